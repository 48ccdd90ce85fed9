#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>

#include <nlohmann/json_fwd.hpp>

#include "core/gamedata/selection_entry.h"

namespace tallyhorn {

// A force type that a roster force is made from. Equal by id and name only.
struct ForceEntry {
    std::string id;
    std::string name;
    SharedList<CategoryLink> categoryLinks = SharedList<CategoryLink>::empty_list();
    SharedList<Constraint> constraints = SharedList<Constraint>::empty_list();
    SharedList<Modifier> modifiers = SharedList<Modifier>::empty_list();
    // Marked hidden by the data: a force that only another force's data can make visible, not
    // one a new list starts from.
    bool hidden = false;

    bool operator==(const ForceEntry& other) const { return id == other.id && name == other.name; }
    // Field by field, for tests that compare two readings of the same data.
    bool sameFields(const ForceEntry& other) const {
        return *this == other && hidden == other.hidden && categoryLinks == other.categoryLinks &&
               constraints == other.constraints && modifiers == other.modifiers;
    }
};

// A cost type of the game system.
struct CostType {
    std::string id;
    std::string name;
    std::optional<double> defaultCostLimit;    // absent unless a positive number
    bool hidden = false;                       // not shown; never the points cost type

    bool operator==(const CostType&) const = default;
};

struct ProfileType {
    std::string id;
    std::string name;

    bool operator==(const ProfileType&) const = default;
};

struct Publication {
    std::string id;
    std::string name;
    std::string shortName;
    std::string publisher;
    std::string publicationDate;

    nlohmann::ordered_json toJson() const;
    bool operator==(const Publication&) const = default;
};

// A parsed game-system file.
struct GameSystem {
    std::string id;
    std::string name;
    std::string type;
    SharedList<CostType> costTypes = SharedList<CostType>::empty_list();
    SharedList<CategoryEntry> categoryEntries = SharedList<CategoryEntry>::empty_list();
    SharedList<SelectionEntry> sharedSelectionEntries = SharedList<SelectionEntry>::empty_list();
    SharedList<SelectionEntryGroup> sharedSelectionEntryGroups;  // absent when none
    SharedList<ForceEntry> forceEntries = SharedList<ForceEntry>::empty_list();
    SharedList<Rule> sharedRules = SharedList<Rule>::empty_list();
    SharedList<Profile> sharedProfiles = SharedList<Profile>::empty_list();
    // Root entry links and root selection entries of the game-system file itself.
    SharedList<EntryLink> entryLinks = SharedList<EntryLink>::empty_list();
    SharedList<SelectionEntry> selectionEntries = SharedList<SelectionEntry>::empty_list();
    // Written in the older data format, whose forces ("forceTypes") and entries ("entries") are
    // not read: such a system offers nothing to build a list from.
    bool olderFormat = false;
};

// The cost type lists are totalled in: the first named "pts", else the first that is not hidden
// (a game system such as Gaslands counts in " Cans"); null without a game system or such a type.
inline const CostType* pointsCostType(const GameSystem* gameSystem) {
    if (!gameSystem) return nullptr;
    for (const auto& type : gameSystem->costTypes)
        if (type.name == "pts") return &type;
    for (const auto& type : gameSystem->costTypes)
        if (!type.hidden) return &type;
    return nullptr;
}

}  // namespace tallyhorn

template <>
struct std::hash<tallyhorn::ForceEntry> {
    std::size_t operator()(const tallyhorn::ForceEntry& e) const noexcept {
        return std::hash<std::string>()(e.id) ^ std::hash<std::string>()(e.name);
    }
};
