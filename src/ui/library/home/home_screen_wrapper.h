#pragma once

#include <QtCore/QDateTime>
#include <QtCore/QPointer>
#include <QtWidgets/QWidget>

// Qt headers first (moc reads this header in C++17 mode).
#include "app/util/future.h"

#include <optional>

class QStackedLayout;

#include "ui/library/home/home_screen.h"

namespace tallyhorn {

class HomeScreen;

// The first tab's root page: a loading page until the start preferences are loaded (the status's
// `isDataReady`), then the home screen. Two seconds after it is created it checks for a newer
// release of the program and shows the moved-installation notice; a resume a day after the last
// check that found the computer online checks again.
class HomeScreenWrapper : public QWidget {
    Q_OBJECT
public:
    explicit HomeScreenWrapper(QWidget* parent = nullptr);
    explicit HomeScreenWrapper(HomeScreen::Services services, QWidget* parent = nullptr);

    // The home screen once the data is ready, else null.
    HomeScreen* homeScreen() const { return home_; }

    // The release check: online test, then the check and, for a newer release, its offer.
    Future<void> checkForUpdates();
    // Back in the foreground: repeats the release check once a day; whether it started.
    bool handleResumed();
    // When the last release check started that found the computer online (none before).
    const std::optional<QDateTime>& lastUpdateCheck() const { return lastUpdateCheck_; }
    void setLastUpdateCheckForTests(std::optional<QDateTime> when) { lastUpdateCheck_ = std::move(when); }

protected:
    // Logs the home screen's first frame: the end of start-up as the player sees it.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void refresh();

    HomeScreen::Services services_;
    QStackedLayout* stack_;
    QWidget* loading_;
    HomeScreen* home_ = nullptr;  // a child of the wrapper
    std::optional<QDateTime> lastUpdateCheck_;
};

}  // namespace tallyhorn
