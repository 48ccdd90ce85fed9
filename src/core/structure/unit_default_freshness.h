#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "core/gamedata/selection_entry.h"
#include "core/util/shared_list.h"

namespace tallyhorn {

struct Catalogue;

// How a saved unit default stands against the game data loaded now.
enum class UnitDefaultVerdict {
    current,      // made on these options: apply as saved
    unstamped,    // an old default without stamp whose picks are still offered: stamp and apply
    stale,        // the options changed under it: drop it
    dataBehind,   // made on newer data than is loaded: keep it, do not apply
};

// "UnitDefaultVerdict." followed by the value's name.
std::string toString(UnitDefaultVerdict verdict);

// What a unit entry offers now.
struct UnitOptions {
    std::string dataFingerprint;           // SHA-1 of the option-tree text, 40 lowercase hex digits
    std::set<std::string> offeredIds;      // entry, group, link and link-target ids met on the way
};

// The stamp a saved unit default carries and the test run before it is applied. The stamp is a
// fingerprint of the unit's option tree (ids, names, types, hidden flags, group defaults and
// constraints, in order), so any change of what the unit offers changes it; the revisions of the
// loaded catalogues tell a default made on newer data apart from one the data has outgrown.
class UnitDefaultFreshness {
public:
    // Finds a shared entry by id; null when there is none.
    using EntryResolver = std::function<const SelectionEntry*(std::string_view id)>;

    // The fingerprint and offered ids of the unit entry's option tree.
    static UnitOptions optionsOf(const SelectionEntry& unit, const EntryResolver& resolve,
                                 const SharedList<SelectionEntryGroup>& sharedGroups);
    // The text the fingerprint is taken over (the unit entry's children, written in order).
    static std::string optionTreeText(const SelectionEntry& unit, const EntryResolver& resolve,
                                      const SharedList<SelectionEntryGroup>& sharedGroups,
                                      std::set<std::string>* offeredIds = nullptr);

    // Catalogue id to revision, for the catalogues whose revision reads as an integer; a later
    // catalogue with the same id wins.
    static std::map<std::string, std::int64_t> revisionsOf(const std::vector<const Catalogue*>& catalogues);

    // The verdict on a saved default ("dataFingerprint", "dataRevisions", "childSelections").
    static UnitDefaultVerdict check(const nlohmann::ordered_json& saved, const UnitOptions& options,
                                    const std::map<std::string, std::int64_t>& loaded);
};

}  // namespace tallyhorn
