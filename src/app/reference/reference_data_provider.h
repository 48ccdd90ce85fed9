#pragma once

#include "app/util/future.h"
#include "core/reference/reference_unit.h"
#include "core/reference/unit_details.h"

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tallyhorn {

// Every rules-reference query of the program. Answers are empty when there is nothing to show;
// only getDispositionsForDetachmentName may fail (a missing cache), and its callers catch that.
// Map answers keyed by records keep the records' order of reading (records have no equality).
// This base is the null provider: every answer is empty.
class ReferenceDataProvider {
public:
    template <class T>
    using Pairs = std::vector<std::pair<T, std::string>>;

    virtual ~ReferenceDataProvider() = default;

    // Factions and units.
    virtual Future<std::vector<std::string>> getAllFactions() { return Future<std::vector<std::string>>::ready({}); }
    virtual Future<std::vector<Unit>> getUnitsByFaction(std::string factionName, bool includeLegends = false);
    virtual Future<std::vector<Unit>> getAllUnits() { return Future<std::vector<Unit>>::ready({}); }
    virtual Future<std::vector<std::pair<Unit, std::vector<std::string>>>> getUnitsWithFactions();
    virtual Future<std::vector<std::pair<std::string, std::vector<std::string>>>> getUnitKeywordsIndex();
    // Everything a datasheet shows, keys in a fixed order; the empty map for an unknown id.
    virtual Future<UnitDetails> getUnitDetails(std::string datasheetId);

    // Detachments.
    virtual Future<std::vector<std::string>> getDetachmentsByFaction(std::string factionName);
    virtual Future<std::vector<std::string>> getAllDetachments() { return Future<std::vector<std::string>>::ready({}); }
    virtual Future<std::vector<std::pair<std::string, std::string>>> getDetachmentsWithFactions();
    virtual Future<std::vector<DetachmentRule>> getDetachmentRules(std::string detachmentName);
    virtual Future<std::vector<std::string>> getDetachmentUniqueKeywords(std::string detachmentName);
    virtual Future<std::vector<std::pair<std::string, std::int64_t>>> getDetachmentPoints(std::string factionName);
    virtual Future<std::vector<std::string>> getDispositionsForDetachmentName(std::string detachmentName);
    virtual Future<std::vector<std::pair<std::string, std::vector<std::string>>>> getDetachmentDispositionLabels();

    // Army rules.
    virtual Future<std::vector<ArmyRule>> getArmyRulesByFaction(std::string factionName);
    virtual Future<std::vector<ArmyRule>> getArmyRules(std::string detachmentName, std::vector<std::string> factionNames,
                                                       std::vector<std::string> rosterDetachments, bool firstRun = true);

    // Stratagems, enhancements and weapon abilities.
    virtual Future<std::vector<Stratagem>> getStratagemsByDetachment(std::string detachmentName);
    virtual Future<std::vector<Stratagem>> getGenericStratagems() { return Future<std::vector<Stratagem>>::ready({}); }
    virtual Future<Pairs<Stratagem>> getAllStratagemsWithDetachments() { return Future<Pairs<Stratagem>>::ready({}); }
    virtual Future<std::vector<Enhancement>> getEnhancementsByDetachment(std::string detachmentName);
    virtual Future<Pairs<Enhancement>> getAllEnhancementsWithDetachments() { return Future<Pairs<Enhancement>>::ready({}); }
    virtual Future<std::vector<std::pair<std::string, std::string>>> getWeaponAbilities();

    // Core rules and Chapter Approved.
    virtual Future<std::vector<RuleSection>> getCoreRuleSections(std::optional<std::string> sectionId = std::nullopt);
    virtual Future<std::vector<RuleSection>> getChapterApprovedSections(std::optional<std::string> parentId = std::nullopt);
    virtual Future<std::vector<RuleContainer>> getSectionContainers(std::string sectionId);
    virtual Future<std::vector<CoreRuleSearchEntry>> getCoreRulesSearchIndex();
    virtual Future<std::vector<CoreRuleSearchEntry>> getChapterApprovedSearchIndex();
    virtual Future<bool> hasChapterApproved() { return Future<bool>::ready(false); }

    // Missions.
    virtual Future<bool> hasPrimaryMissions() { return Future<bool>::ready(false); }
    virtual Future<PrimaryMissionData> getPrimaryMissionData() { return Future<PrimaryMissionData>::ready({}); }
    virtual Future<bool> hasSecondaryMissions() { return Future<bool>::ready(false); }
    virtual Future<SecondaryMissionData> getSecondaryMissionData() { return Future<SecondaryMissionData>::ready({}); }

    // Whether the reference has core rules to show; read after one of the provider's queries
    // has completed (a provider that loads lazily knows only then).
    virtual bool hasCoreRules() const { return false; }
};

// The provider of a game without reference data.
class EmptyReferenceProvider : public ReferenceDataProvider {
public:
    // The one instance that serves everywhere.
    static const std::shared_ptr<EmptyReferenceProvider>& shared();
};

}  // namespace tallyhorn
