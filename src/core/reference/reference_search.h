#pragma once

#include "core/gamedata/reference_records.h"
#include "core/reference/reference_unit.h"

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

namespace tallyhorn {

// The kind of a search hit; the value names are the stored form of recent hits.
enum class ReferenceItemType {
    faction,
    detachment,
    unit,
    coreRule,
    stratagem,
    enhancement,
    weaponAbility,
    primaryMission,
    secondaryMission,
    chapterApproved,
    legendsUnit,
};
std::string_view referenceItemTypeName(ReferenceItemType type);
std::optional<ReferenceItemType> referenceItemTypeFromName(std::string_view name);

// One search hit. The payload is a text, a unit, or for rule containers the map
// {"sectionId", "sectionName"}.
struct ReferenceSearchResult {
    using SectionRef = std::map<std::string, std::string>;
    using Payload = std::variant<std::string, Unit, SectionRef>;

    std::string name;
    ReferenceItemType type = ReferenceItemType::faction;
    Payload payload;
    std::optional<std::string> factionName;
};

// Names, keywords, faction names and queries as search compares them: lower case, apostrophes
// dropped, runs of "-", "_", "." and blanks made one blank, accents folded, everything but a-z,
// 0-9 and blanks dropped, trimmed.
std::string normalizeForMatching(std::string_view text);
// 3 for an equal name, 2 for a prefix, 1 otherwise (both normalised).
int referenceMatchScore(const std::string& normalizedName, const std::string& normalizedQuery);

// The searchable records of one reference source, as the providers answer them, with the
// normalised forms computed once by prepare().
struct ReferenceSearchIndex {
    std::vector<std::string> factions;
    std::vector<std::pair<std::string, std::string>> detachments;  // name -> faction
    std::vector<std::pair<Unit, std::vector<std::string>>> units;  // unit -> factions fielding it
    std::vector<CoreRuleSearchEntry> coreRules;
    std::vector<std::pair<Stratagem, std::string>> stratagems;      // -> detachment name
    std::vector<std::pair<Enhancement, std::string>> enhancements;  // -> detachment name
    std::vector<std::pair<std::string, std::vector<std::string>>> unitKeywords;  // unit id -> keywords
    std::vector<std::pair<std::string, std::string>> weaponAbilities;            // name -> description
    std::vector<std::pair<std::string, std::string>> primaryMissions;            // (id, name), by name
    std::vector<SecondaryMission> secondaryMissions;
    std::vector<CoreRuleSearchEntry> chapterApproved;

    // Computes the normalised forms; call again after changing the records.
    void prepare();

    struct Prepared {
        std::vector<std::string> factions, detachments, units, coreRules, stratagems, enhancements, weaponAbilities,
            primaryMissions, secondaryMissions, chapterApproved;
        std::unordered_map<std::string, std::vector<std::string>> keywordsByUnitId;  // a later entry per id wins
        std::vector<const std::vector<std::string>*> unitKeywords;  // per unit, null without keywords
        std::vector<std::vector<std::string>> unitFactions;         // per unit, its factions normalised
    };
    Prepared normalized;
};

// The primary-mission slot: the missions in stored order, empty names and repeated names
// skipped, as (id, name) pairs sorted by name in code-unit order.
std::vector<std::pair<std::string, std::string>> primaryMissionPairs(const PrimaryMissionData& data);

// At most 40 hits across all kinds, best first; an empty trimmed query gives none.
std::vector<ReferenceSearchResult> searchReferenceIndex(const ReferenceSearchIndex& index, std::string_view query,
                                                        const std::optional<std::string>& priorityFaction);
// The remembered hit of that kind with exactly that name: the candidate of the given faction,
// else the first candidate.
std::optional<ReferenceSearchResult> lookupReferenceIndex(const ReferenceSearchIndex& index, ReferenceItemType type,
                                                          const std::string& name,
                                                          const std::optional<std::string>& faction);

}  // namespace tallyhorn
