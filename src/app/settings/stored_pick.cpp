/*
 * Keeps a text pick in an observable cell and sends each changed pick to the preference store
 * without waiting for the save.
 */
#include "app/settings/stored_pick.h"

#include "app/settings/preference_store.h"

#include <nlohmann/json.hpp>

namespace tallyhorn {

void StoredPick::pick(const QString& value) {
    if (picked_.value() == value) return;
    picked_.set(value);
    // Looked up at each changed pick, so setPreferenceStore takes effect from the next one.
    PreferenceStore& store = store_ ? *store_ : PreferenceStore::to();
    store.set(pref_, value).detach();
}

void StoredPick::restore(const Json& stored) {
    if (!stored.is_string()) return;
    picked_.set(QString::fromStdString(stored.get<std::string>()));
}

void StoredPick::reset() {
    picked_.set(QString());
    store_ = nullptr;
}

}  // namespace tallyhorn
