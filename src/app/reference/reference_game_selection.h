#pragma once

#include "app/base/rx_value_cell.h"
#include "app/util/json.h"
#include "core/reference/edition_reference_source.h"

#include <QtCore/QString>
#include <QtCore/QStringList>

#include <vector>

namespace tallyhorn {

class PreferenceStore;

// The Reference tab's picked game: an installed system id, or empty to follow the active game.
// Stored as the device preference "referenceGamePick".
class ReferenceGameSelection {
public:
    // The observable pick.
    static RxValueCell<QString>& picked();
    // Sets the pick and writes the preference; an equal id changes nothing.
    static void pick(const QString& systemId);
    // Follows the active game again.
    static void clear() { pick(QString()); }
    // Takes a value read from the preference store when it is a text; writes nothing.
    static void restore(const Json& stored);
    // The picker's entries for the installed ids (empty unless two games have a reference).
    static std::vector<ReferenceGameChoice> choices(const QStringList& installedIds);

    // The store the pick is written to (null: the registered one). Tests set their own.
    static void setPreferenceStore(PreferenceStore* store);
    // Forgets the pick without writing (tests).
    static void reset();
};

}  // namespace tallyhorn
