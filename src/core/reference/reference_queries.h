#pragma once

#include "core/reference/reference_tables.h"
#include "core/reference/unit_details.h"

#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tallyhorn {

// The synchronous queries of the 10th-edition reference over one loaded table object: factions,
// units, the keyword index, detachments and their stratagems. The caches derived from the
// tables (units by faction, phases by stratagem) are tied to the table object's identity and
// are rebuilt when a different object is handed in, even one of equal content. Queries throw on
// broken data; the service around them turns failures into empty answers.
class ReferenceQueries {
public:
    // Factions that at least one detachment links to, by display name, distinct and sorted.
    std::vector<std::string> getAllFactions(const ReferenceTablesPtr& tables) const;
    // The units of a faction found by name or common name in any letter case; legends units
    // only when asked. Sorted by name, one unit per lower-cased name, current before legends.
    std::vector<Unit> getUnitsByFaction(const ReferenceTablesPtr& tables, const std::string& factionName,
                                        bool includeLegends = false);
    std::vector<Unit> getAllUnits(const ReferenceTablesPtr& tables) const;
    // Each unit with its one faction display name, in datasheet order.
    std::vector<std::pair<Unit, std::vector<std::string>>> getUnitsWithFactions(const ReferenceTablesPtr& tables) const;
    // Datasheet id to its keyword names, in datasheet order.
    std::vector<std::pair<std::string, std::vector<std::string>>> getUnitKeywordsIndex(const ReferenceTablesPtr& tables) const;
    // The id of the first faction keyword whose name or common name is exactly this one.
    static std::optional<std::string> factionKeywordIdByName(const ReferenceTables& tables, const std::string& name);

    // The first detachment row whose name has the same order-free key (or the same key once
    // accents are dropped); null for none.
    static const ReferenceJson* findDetachmentByName(const ReferenceTables& tables, const std::optional<std::string>& name);
    std::vector<std::string> getDetachmentsByFaction(const ReferenceTablesPtr& tables, const std::string& factionName) const;
    std::vector<std::string> getAllDetachments(const ReferenceTablesPtr& tables) const;
    std::vector<std::pair<std::string, std::string>> getDetachmentsWithFactions(const ReferenceTablesPtr& tables) const;
    std::vector<DetachmentRule> getDetachmentRules(const ReferenceTablesPtr& tables, const std::string& detachmentName) const;
    std::vector<std::string> getDetachmentUniqueKeywords(const ReferenceTablesPtr& tables,
                                                         const std::string& detachmentName) const;
    std::vector<std::string> getDispositionsForDetachmentName(const ReferenceTablesPtr& tables,
                                                              const std::string& detachmentName) const;

    Stratagem stratagemFromRaw(const ReferenceTablesPtr& tables, const ReferenceJson& row);
    std::vector<Stratagem> getStratagemsByDetachment(const ReferenceTablesPtr& tables, const std::string& detachmentName);
    // The stratagems of the pseudo-detachment "Core Rules".
    std::vector<Stratagem> getGenericStratagems(const ReferenceTablesPtr& tables);
    // Every stratagem but those of combat patrols, with its detachment's name ("Core Rules" for
    // none); without phases or secondary effects.
    std::vector<std::pair<Stratagem, std::string>> getAllStratagemsWithDetachments(const ReferenceTablesPtr& tables) const;

    // The enhancements of a detachment with descriptions and what they grant, sorted by name.
    std::vector<Enhancement> getEnhancementsByDetachment(const ReferenceTablesPtr& tables, const std::string& detachmentName) const;
    std::vector<std::pair<Enhancement, std::string>> getAllEnhancementsWithDetachments(const ReferenceTablesPtr& tables) const;
    // Weapon ability name to description, in table order; a repeated name keeps its first place.
    std::vector<std::pair<std::string, std::string>> getWeaponAbilities(const ReferenceTablesPtr& tables) const;

    // Army rules of a faction found by its exact name or common name.
    std::vector<ArmyRule> getArmyRulesByFaction(const ReferenceTablesPtr& tables, const std::string& factionName) const;
    // Army rules of one detachment of a roster, scoped by the roster's faction candidates and
    // all its detachments; the name of the roster's catalogue (when it has one) stands in for
    // candidates it has none of.
    std::vector<ArmyRule> getArmyRules(const ReferenceTablesPtr& tables, const std::string& detachmentName,
                                       const std::vector<std::string>& factionNames,
                                       const std::vector<std::string>& rosterDetachments,
                                       const std::optional<std::string>& rosterCatalogue, bool firstRun = true) const;
    static std::vector<std::string> scopeFactionKeywordIds(const ReferenceJson& tables, const std::vector<std::string>& ids,
                                                           const std::vector<std::string>& factionNames,
                                                           const std::vector<std::string>& detachmentNames);
    static std::string armyRuleDescription(const ReferenceJson& tables, const std::string& ruleId);
    // The ids with the factions' unlinked book rules added (then ordered by display order).
    static std::vector<std::string> withOrphanArmyRuleIds(const ReferenceJson& tables, std::vector<std::string> ids,
                                                          const std::vector<std::string>& factionKeywordIds);

    // Core rules and Chapter Approved.
    std::vector<RuleSection> getCoreRuleSections(const ReferenceTablesPtr& tables, const std::optional<std::string>& sectionId);
    std::vector<RuleSection> getChapterApprovedSections(const ReferenceTablesPtr& tables,
                                                        const std::optional<std::string>& parentId) const;
    std::vector<RuleContainer> getSectionContainers(const ReferenceTablesPtr& tables, const std::string& sectionId) const;
    std::vector<CoreRuleSearchEntry> getCoreRulesSearchIndex(const ReferenceTablesPtr& tables);
    std::vector<CoreRuleSearchEntry> getChapterApprovedSearchIndex(const ReferenceTablesPtr& tables) const;
    bool hasChapterApproved(const ReferenceTablesPtr& tables) const;
    // Kept until the tables object changes; a miss is searched again next time.
    std::optional<std::string> resolveCoreRulesPublicationId(const ReferenceTablesPtr& tables);
    static std::optional<std::string> resolveChapterApprovedPublicationId(const ReferenceTables& tables);
    // The top-level core sections listed; empty lists them all (the 11th edition).
    void setCoreRulesTopSectionNames(std::vector<std::string> names) { coreRulesTopSectionNames_ = std::move(names); }

    // Missions; never fail (a broken table gives the empty record after a warning).
    static bool hasPrimaryMissions(const ReferenceTablesPtr& tables);
    static bool hasSecondaryMissions(const ReferenceTablesPtr& tables);
    static PrimaryMissionData getPrimaryMissionData(const ReferenceTablesPtr& tables);
    static SecondaryMissionData getSecondaryMissionData(const ReferenceTablesPtr& tables);

    // Everything a unit's datasheet shows; empty for an unknown id. Throws on broken data.
    UnitDetails getUnitDetails(const ReferenceTablesPtr& tables, const std::string& datasheetId) const;
    // The unit names a "Leader" or "Support" text lists after its "can be attached to the
    // following units" header, bullets and markup removed.
    static std::vector<std::string> attachTargetNames(const std::string& ruleText);

    // The plain letter for each accented Latin letter of the reference's table; others unchanged.
    static std::string normalizeDiacritics(const std::string& text);
    // "Codex Supplement:", "Codex:" and "Index:" prefixes removed (any case), then trimmed.
    static std::string stripPublicationPrefix(const std::string& name);
    // An all-capitals title in capitalised words.
    static std::string titleCaseIfAllCaps(const std::string& title);

private:
    void resetCoreRulesIfChanged(const ReferenceTablesPtr& tables);
    std::vector<const ReferenceJson*> topSections(const ReferenceJson& tables, const std::string& publicationId,
                                                  bool chapterApproved) const;
    static std::vector<RuleSection> childSections(const ReferenceJson& tables, const std::string& parentId);
    std::vector<CoreRuleSearchEntry> searchIndex(const ReferenceJson& tables, const std::string& publicationId,
                                                 bool chapterApproved) const;

    const std::vector<std::string>& phasesForStratagem(const ReferenceTablesPtr& tables, const std::string& id);

    ReferenceTablesPtr unitsByFactionSource_;
    std::map<std::string, std::vector<Unit>> unitsByFaction_;  // by lower-cased faction name
    ReferenceTablesPtr phasesSource_;
    std::map<std::string, std::vector<std::string>> phasesByStratagemId_;
    ReferenceTablesPtr coreRulesSource_;
    std::optional<std::string> coreRulesPublicationId_;
    std::vector<std::string> coreRulesTopSectionNames_ = {"Core Concepts", "The Battle Round", "Datasheets and Abilities",
                                                          "Further Rules",  "FAQs",             "Updates & Errata"};
};

}  // namespace tallyhorn
