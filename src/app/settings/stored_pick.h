#pragma once

#include "app/settings/pref.h"
#include "app/base/rx_value_cell.h"
#include "app/util/json.h"

#include <QtCore/QString>

namespace tallyhorn {

class PreferenceStore;

// An observable text pick kept as one device preference (the Play and Reference tabs' game
// picks). Writes only when the pick changes; restoring from the store writes nothing.
class StoredPick {
public:
    explicit StoredPick(PrefHandle<QString> pref) : pref_(pref) {}

    RxValueCell<QString>& picked() { return picked_; }
    void pick(const QString& value);
    // Takes a stored value when it is a text.
    void restore(const Json& stored);
    // The store written to (null: the registered one). Tests set their own.
    void setPreferenceStore(PreferenceStore* store) { store_ = store; }
    // Forgets the pick without writing (tests).
    void reset();

private:
    PrefHandle<QString> pref_;
    RxValueCell<QString> picked_;
    PreferenceStore* store_ = nullptr;
};

}  // namespace tallyhorn
