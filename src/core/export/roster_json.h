#pragma once

#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace tallyhorn {

class ArmyList;
struct SelectionEntryGroup;

// A list in the JSON form of a roster file, with its element and attribute names, for outside
// viewers. Keys keep the order they are written in.
class RosterJson {
public:
    // Shared group id to group name, built once per document.
    using GroupNames = std::unordered_map<std::string, std::string>;

    // The document of a list (already the export copy: this reads it as it is).
    static nlohmann::ordered_json build(const ArmyList& list, const GroupNames& groupNames = {});
    // Id to name of the groups and, recursively, the groups nested in them; a later id wins.
    static GroupNames groupNameMap(std::span<const SelectionEntryGroup> sharedGroups);
    static GroupNames groupNameMap(const std::vector<SelectionEntryGroup>& sharedGroups);
    // The group names along an entry-group id, joined with "::"; nothing when none is known.
    static std::optional<std::string> groupNamePath(std::string_view entryGroupId, const GroupNames& names);
    // An integer, else a floating-point number ("2.0" stays a float), else the text itself.
    static nlohmann::ordered_json parseNumeric(std::string_view text);
    // The type id of the first "pts" cost with a type id, forces and selections in order, depth first.
    static std::optional<std::string> findCostTypeId(const ArmyList& list);

    // The roster schema's namespace, written under "xmlns".
    static constexpr std::string_view kNamespace = "http://www.battlescribe.net/schema/rosterSchema";
};

}  // namespace tallyhorn
