#pragma once

#include "app/base/rx_value_cell.h"
#include "app/util/future.h"
#include "app/util/json.h"

#include <QtCore/QString>

#include <string>

namespace tallyhorn {

class PreferenceStore;

// The settings job of the application: the stored settings read into the state that follows them
// (at start and after each resume), a setting stored by key, and the "All Lists" sort. The
// controller owns it; registered with the controller, the screens find it in the registry. It
// lives in the shell because reading the settings restores the Reference and Play picks, which
// the settings folder may not reach.
class AppPreferences {
public:
    struct Dependencies {
        PreferenceStore* store = nullptr;                    // else PreferenceStore::to()
        RxValueCell<QString>* activeGameSystemId = nullptr;  // required: takes the stored game system
    };

    explicit AppPreferences(Dependencies deps);
    AppPreferences(const AppPreferences&) = delete;
    AppPreferences& operator=(const AppPreferences&) = delete;

    // The store read and written (callers read settings there).
    PreferenceStore& store() const;
    // Restores the active game system and the Reference and Play picks from the store.
    Future<void> loadAllPreferences();
    // Stores a registered preference by key (unregistered keys are only logged).
    Future<void> savePreference(std::string key, Json value);
    // Sets the "All Lists" sort settings; a sort field outside the seven is refused with a warning.
    void setAllListsSortBy(const QString& value);
    void setAllListsSortAscending(bool value);

private:
    PreferenceStore* store_;
    RxValueCell<QString>& activeGameSystemId_;
};

}  // namespace tallyhorn
