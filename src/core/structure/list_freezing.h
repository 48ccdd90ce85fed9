#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/util/date_time.h"

namespace tallyhorn {

class ArmyList;
struct ArmyListMetadata;

// The texts of the dialog that freezes or unfreezes a list.
struct FreezeDialogTexts {
    std::string title;                         // "Freeze List" or "Unfreeze List"
    std::string body;
    std::string confirm;                       // "Freeze" or "Unfreeze"
    std::string cancel;                        // "Cancel"
};

// A frozen list stays exactly as it is: data updates, points hotfixes and reconciliation skip
// it, and it opens read-only. The state is the list's `frozenAt` stamp (UTC, ISO 8601; absent
// or empty when not frozen). These are the pieces the dialog and the controller's store step
// are built from.
class ListFreezeService {
public:
    // The badge: "Frozen", followed by the local date of the stamp ("Frozen Tue, Dec 15") when
    // the stamp reads as a date-time.
    static std::string label(const std::optional<std::string>& frozenAt);
    // The dialog for a list that is frozen now (offering to unfreeze it) or not.
    static FreezeDialogTexts dialogTexts(bool isFrozen, std::string_view listName);

    // The stamp to store: the time in UTC as ISO 8601 when freezing, none when unfreezing.
    static std::optional<std::string> stampFor(bool frozen, const DateTime& nowUtc);
    // Stores the state on the list; returns the stamp stored.
    static std::optional<std::string> applyTo(ArmyList& list, bool frozen, const DateTime& nowUtc = DateTime::nowUtc());
    // Replaces the saved-list summary of the list (by id) with a fresh one, keeping the
    // replaced entry's modification time; false when the list has no entry.
    static bool refreshMetadata(std::vector<ArmyListMetadata>& entries, const ArmyList& list);
    // The info line logged after a change: "List frozen: <id>" or "List unfrozen: <id>".
    static std::string changeLogLine(std::string_view listId, bool frozen);
    // The line the roster panel shows under the badge.
    static std::string panelNote(const std::optional<std::string>& frozenAt);
};

}  // namespace tallyhorn
