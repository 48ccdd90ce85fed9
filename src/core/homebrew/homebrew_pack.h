#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "core/homebrew/hb_detachment.h"
#include "core/homebrew/hb_id.h"
#include "core/homebrew/hb_unit.h"
#include "core/homebrew/hb_wargear.h"
#include "core/roster/insertion_ordered_map.h"

namespace tallyhorn {

// One homebrew pack: units, weapons, detachments and rules added to one base catalogue of one
// installed game system. Holders share one record (std::shared_ptr) and see each other's edits.
// Sets returned by the operations below are insertion-ordered lists without repeats.
struct HomebrewPack {
    // The schema version every written document carries.
    static constexpr std::int64_t schemaVersion = 3;

    std::string id = hbNewId();                    // names the pack's directory, seeds its ids
    std::string name{};
    std::string description{};
    std::string author{};
    std::string gameSystemId{};                    // the installed game system's directory name
    std::string baseCatalogueName{};               // the base catalogue's file name, no extension
    std::int64_t revision = 1;                     // raised by each edited save
    std::string origin = "local";                  // "local" or "imported"
    std::optional<std::string> upstreamPackId{};   // the pack this one was installed a copy of
    bool markEntryNames = false;                   // compiled entry names end in " [HB]"
    bool localEdits = false;                       // an imported pack edited here
    bool aheadOfReference = false;                 // the pack's rule texts stand for the official
    InsertionOrderedMap<std::string> referenceStamps{};  // "army", "detachment:<name>" to stamp
    std::vector<HbRule> armyRules{};
    std::vector<HbArmyRuleChange> armyRuleChanges{};
    std::vector<HbUnit> units{};
    std::vector<HbDetachment> detachments{};
    std::vector<std::string> removedDetachments{}; // official detachments hidden
    std::vector<std::string> removedUnits{};       // official units hidden
    std::vector<std::string> keywords{};           // the pack's own new keywords
    std::vector<std::vector<std::string>> exclusiveKeywordGroups{};  // one keyword per army each

    // Reads a pack document; older documents migrate (their top-level weapons move into units).
    // Throws FormatError on a value of the wrong JSON type or a document that is not an object.
    static HomebrewPack fromJson(const nlohmann::ordered_json& json);
    // The pack document, keys in their fixed order.
    nlohmann::ordered_json toJson() const;

    // Base catalogue name, " - " and the pack name, trimmed as a whole.
    std::string catalogueName() const;
    // Names of the official army rules the pack removes, as stored.
    std::vector<std::string> removedArmyRules() const;
    // The members of the touched exclusive groups that the keywords do not carry.
    std::vector<std::string> exclusiveRivalsOf(const std::vector<std::string>& keywords) const;
    // Per group in which the keywords carry more than one member: those members.
    std::vector<std::vector<std::string>> exclusiveClashesOf(const std::vector<std::string>& keywords) const;
    // Names of official detachments to hide: the removals and the replaced ones, trimmed.
    std::vector<std::string> hiddenOfficialDetachments() const;
    // The weapons of all units, each id once (first found wins); the units' own objects.
    std::vector<const HbWeapon*> allWeapons() const;
    std::vector<HbWeapon*> allWeapons();
    // The first of `allWeapons` with exactly this id; null for none or a null id.
    const HbWeapon* weaponById(const std::optional<std::string>& weaponId) const;
    HbWeapon* weaponById(const std::optional<std::string>& weaponId);

    bool operator==(const HomebrewPack&) const = default;
};

}  // namespace tallyhorn
