#pragma once

#include "app/base/rx_value_cell.h"
#include "app/util/future.h"

#include <QtCore/QList>
#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtCore/QString>
#include <QtWidgets/QWidget>

#include <functional>

namespace tallyhorn {

// The values the settings screen's sections share: the sign-in status that the account section
// keeps and the list sync and administrator sections read, the chosen theme and font scale, and
// the text fields whose focus a redraw or a dependency check must not disturb. One per open
// settings screen; the screen owns it.
class SettingsScreenState : public QObject {
    Q_OBJECT
public:
    explicit SettingsScreenState(QObject* parent = nullptr);

    RxValueCell<bool> signedIn{false};
    RxValueCell<QString> email;
    RxValueCell<QString> username;
    // True while the sign-in status check runs.
    RxValueCell<bool> statusCheckRunning{false};
    RxValueCell<QString> syncStatusText{QStringLiteral("Initializing sync service...")};
    RxValueCell<QString> selectedThemeId{QStringLiteral("standard_dark")};
    RxValueCell<double> fontScale{1.0};

    // The sign-in status check, set by the account section; the screen runs it when it is first
    // shown and in its first dependency check. Unset: a finished future.
    std::function<Future<void>()> checkLoginStatus;
    Future<void> runStatusCheck();

    // The widget dialogs and sheets of the sections open over (the screen).
    QWidget* screen() const { return screen_; }
    void setScreen(QWidget* screen) { screen_ = screen; }

    // Text fields whose focus holds off the dependency check.
    void addTextField(QWidget* field);
    bool hasTextFieldFocus() const;

signals:
    // Any of the observable values above changed; observed entries are built again.
    void changed();

private:
    QPointer<QWidget> screen_;
    QList<QPointer<QWidget>> textFields_;
};

}  // namespace tallyhorn
