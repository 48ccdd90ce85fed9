#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace tallyhorn {

// The value records that every reference provider answers with. They are built once with all
// their fields and only read afterwards. None defines equality: the search indexes key maps by
// the records' addresses, so two records from one row are different keys.

// A stratagem.
struct Stratagem {
    std::string id;
    std::string name;
    std::int64_t cpCost = 0;                   // 0 when the source has none that parses
    std::string whenRules;
    std::string targetRules;
    std::string effectRules;
    std::string restrictionRules;
    std::string key;                           // "yourturn", "opponentsturn", "eitherplayer" (any case) or ""
    std::string secondaryEffect;
    std::int64_t secondaryEffectAdditionalCpCost = 0;
    std::vector<std::string> phases;           // phase texts of the data
};

// An army (faction) rule.
struct ArmyRule {
    std::string id;
    std::string name;
    std::string description;  // may hold "**" around bold words
};

// A rule of a detachment; the description carries the screens' light markup.
struct DetachmentRule {
    std::string id;
    std::string name;
    std::string description;
};

// One block of rules text inside a section.
struct RuleContainer {
    std::string id;
    std::string title;
    std::string subtitle;
    std::string text;
};

// A section or sub-section of the core rules or of Chapter Approved.
struct RuleSection {
    std::string id;
    std::string sectionName;
    std::int64_t displayOrder = 0;
};

// One searchable rule container of the core rules or of Chapter Approved.
struct CoreRuleSearchEntry {
    std::string title;
    std::string searchText;    // lower case: the title, then the container's texts
    std::string sectionId;
    std::string sectionName;
    std::string rootCategory;  // the top-level section's name
};

// Primary missions: the force dispositions, their matchups and the missions by id.
struct ForceDisposition {
    std::string id;
    std::string name;
};
// Directed: the opponent's own mission is found with the two ids swapped.
struct MissionMatchup {
    std::string friendlyForceDispositionId;
    std::string oppositionForceDispositionId;
    std::string primaryMissionId;
};
struct MissionScoring {
    std::string scoringCriteria;
    std::int64_t victoryPoints = 0;
    bool isMutuallyExclusive = false;  // an alternative to the row before it
};
struct MissionObjective {
    std::string name;
    std::string whenText;
    std::vector<MissionScoring> scorings;
    std::optional<std::set<int>> scorableRounds;  // battle rounds 1-5; none when the data gives no period
    bool scorableAtEndOfBattle = false;

    bool hasScorablePeriods() const { return scorableRounds && (!scorableRounds->empty() || scorableAtEndOfBattle); }
};
struct MissionAction {
    std::string name, startsText, unitsText, useLimitText, restrictionText, completesText, effectText;
};
struct PrimaryMission {
    std::string id;
    std::string name;
    std::optional<std::string> description;
    std::vector<MissionObjective> objectives;
    std::vector<MissionAction> actions;
};
struct PrimaryMissionData {
    std::vector<ForceDisposition> dispositions;
    std::vector<MissionMatchup> matchups;
    std::vector<std::pair<std::string, PrimaryMission>> missionsById;  // in order of first appearance

    bool isEmpty() const { return dispositions.empty() || matchups.empty(); }
    // The mission of the first matchup of the pair; none when that one names an unknown mission.
    std::optional<PrimaryMission> missionFor(const std::string& friendlyId, const std::string& oppositionId) const;
};

struct SecondaryScoring {
    std::string scoringType = "standard";  // "fixed", "tactical", "standard" or another value
    std::string scoringCriteria;
    std::int64_t victoryPoints = 0;
    std::optional<std::int64_t> victoryPointsCap;
    bool isMutuallyExclusive = false;
};
struct SecondaryObjective {
    std::string name;
    std::string whenText;
    std::vector<SecondaryScoring> scorings;

    // Scorings by type: "fixed", "tactical", "standard" first (when present), then others as seen.
    std::vector<std::pair<std::string, std::vector<SecondaryScoring>>> scoringByType() const;
};
struct SecondaryMission {
    std::string id;
    std::string name;
    std::optional<std::string> description;
    bool isFixedSecondary = false;
    std::vector<SecondaryObjective> objectives;
    std::vector<MissionAction> actions;

    // The scoring types of all objectives, in first-seen order.
    std::vector<std::string> scoringTypes() const;
    bool isTacticalEligible() const;
};
struct SecondaryMissionData {
    std::vector<SecondaryMission> missions;  // fixed first, each group by name

    bool isEmpty() const { return missions.empty(); }
    std::vector<SecondaryMission> fixedMissions() const;
    std::vector<SecondaryMission> poolMissions() const;
    std::vector<SecondaryMission> tacticalDeckMissions() const;
};

}  // namespace tallyhorn
