#pragma once

#include <QtWidgets/QDialog>

#include <functional>

// Qt headers first (moc reads this header in C++17 mode).
#include "app/util/future.h"

class QPushButton;

namespace tallyhorn {

// The one-time announcement that Drumvale can be built here, shown shortly after the home
// screen first appears, while a remote switch allows it; offers to add the game system.
class DruLaunchAnnouncement {
public:
    // The installation's seen mark in the key-value store.
    static constexpr const char* seenKey = "announcement_seen_dru-launch-2026-10";

    // Shows the dialog at most once per installation, and tries at most once per process:
    // not when already seen, switched off, `canShow` says no, or a dialog or sheet is open.
    // The seen mark is written before the dialog opens.
    static Future<void> maybeShow(std::function<bool()> canShow, std::function<void()> onAddGame);
    // Opens the dialog over the window; a tap outside closes it.
    static QDialog* show(std::function<void()> onAddGame);

    static void resetForTests();

private:
    static Future<bool> switchedOn();
};

// The announcement itself: three features and, while no Drumvale system is installed, "Add
// Drumvale", which closes it before it runs `onAddGame`.
class DruAnnouncementDialog : public QDialog {
    Q_OBJECT
public:
    explicit DruAnnouncementDialog(std::function<void()> onAddGame, QWidget* parent = nullptr);

    // Whether a Drumvale game system is installed (then nothing is offered).
    static bool installed();
    QPushButton* addButton() const { return add_; }
    QPushButton* notNowButton() const { return notNow_; }

private:
    QWidget* feature(const QString& icon, QColor colour, const QString& title, const QString& text);

    std::function<void()> onAddGame_;
    QPushButton* add_ = nullptr;
    QPushButton* notNow_ = nullptr;
};

}  // namespace tallyhorn
