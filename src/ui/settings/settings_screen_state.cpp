/*
 * Funnels changes of the listed value cells into the single `changed` signal and tells whether a
 * registered text field has the focus, which holds back the screen's dependency check.
 */
#include "ui/settings/settings_screen_state.h"

namespace tallyhorn {

SettingsScreenState::SettingsScreenState(QObject* parent) : QObject(parent) {
    for (RxValueCellBase* cell : std::initializer_list<RxValueCellBase*>{
             &signedIn, &email, &username, &statusCheckRunning, &syncStatusText, &selectedThemeId, &fontScale}) {
        connect(cell, &RxValueCellBase::changed, this, &SettingsScreenState::changed);
    }
}

Future<void> SettingsScreenState::runStatusCheck() {
    // Without a callback the check counts as finished at once.
    if (checkLoginStatus) return checkLoginStatus();
    return Future<void>::ready();
}

void SettingsScreenState::addTextField(QWidget* field) {
    if (field) textFields_.append(QPointer<QWidget>(field));
}

bool SettingsScreenState::hasTextFieldFocus() const {
    for (const QPointer<QWidget>& field : textFields_) {
        if (field && field->hasFocus()) return true;
    }
    return false;
}

}  // namespace tallyhorn
