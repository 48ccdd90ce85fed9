#pragma once

#include <cstdint>
#include <optional>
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
struct MissionMatchup {
    std::string friendlyDispositionId;
    std::string oppositionDispositionId;
    std::string primaryMissionId;
};
struct MissionScoring {
    std::string criteria;
    std::int64_t victoryPoints = 0;
    bool mutuallyExclusive = false;
};
struct MissionObjective {
    std::string name;
    std::string when;
    std::vector<MissionScoring> scoring;
};
struct MissionAction {
    std::string name, starts, units, useLimit, restriction, completes, effect;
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
    std::vector<std::pair<std::string, PrimaryMission>> missionsById;  // in stored order

    bool isEmpty() const { return dispositions.empty() || matchups.empty(); }
};

struct SecondaryScoring {
    std::string scoringType = "standard";
    std::string criteria;
    std::int64_t victoryPoints = 0;
    std::optional<std::int64_t> victoryPointCap;
    bool mutuallyExclusive = false;
};
struct SecondaryObjective {
    std::string name;
    std::string when;
    std::vector<SecondaryScoring> scoring;
};
struct SecondaryMission {
    std::string id;
    std::string name;
    std::optional<std::string> description;
    bool fixed = false;
    std::vector<SecondaryObjective> objectives;
    std::vector<MissionAction> actions;
};
struct SecondaryMissionData {
    std::vector<SecondaryMission> missions;

    bool isEmpty() const { return missions.empty(); }
};

}  // namespace tallyhorn
