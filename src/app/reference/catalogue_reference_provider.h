#pragma once

#include "app/reference/reference_data_provider.h"
#include "app/util/lifetime.h"
#include "core/gamedata/game_profiles.h"
#include "core/gamedata/profile.h"
#include "core/reference/catalogue_reference.h"

#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace tallyhorn {

class CatalogueReadCache;
class InstalledDataIndex;
class HomebrewCatalogues;

// The reference of a game built from its installed catalogues (see catalogue_reference.h for
// the records). One provider per installed system id, held in a registry until invalidated.
// Loads are memoised: the game once, the faction listing once it succeeds, each faction once,
// shared by callers that ask at the same time. Failures are logged and answer empty, but a
// broken side file fails every query that needs the game until the id is invalidated.
class CatalogueReferenceProvider : public EmptyReferenceProvider,
                                   public std::enable_shared_from_this<CatalogueReferenceProvider> {
public:
    using SystemPtr = std::shared_ptr<const catalogue_reference::System>;
    using FactionPtr = std::shared_ptr<const catalogue_reference::Faction>;
    using TermSummaries = std::vector<std::pair<std::string, catalogue_reference::TermSummary>>;

    // `profile` replaces the profile of the system id (tests read real data under a profile of
    // their own).
    explicit CatalogueReferenceProvider(std::string systemId, std::optional<GameProfile> profile = std::nullopt);

    // The registered provider of a system id, created on first request.
    static std::shared_ptr<CatalogueReferenceProvider> forSystem(const std::string& systemId);
    // Drops one system's provider, or every provider without an id. Holders keep theirs.
    static void invalidate(const std::optional<std::string>& systemId = std::nullopt);

    const std::string& systemId() const { return systemId_; }
    // Whether the faction of that name is loaded or loading (adopted or read).
    bool hasFaction(const std::string& name) const { return factionMemo_.count(name) > 0; }

    // Takes models already in memory for this system (the open list's game system, catalogue
    // and libraries) as what a load would read: the game system unless it is loaded or loading,
    // the catalogue as the faction of that name (its file's) unless that one is. Reads no
    // catalogue file; the side files are read when the game system is taken.
    void adopt(std::shared_ptr<const GameSystem> gameSystem, const std::string& factionName, std::shared_ptr<const Catalogue> catalogue,
               std::shared_ptr<const std::vector<Catalogue>> libraries);

    // Faction queries.
    Future<std::vector<std::string>> getAllFactions() override;
    Future<std::vector<Unit>> getUnitsByFaction(std::string factionName, bool includeLegends = false) override;
    Future<std::vector<std::string>> getUnitCategories(std::string factionName);
    Future<std::vector<Enhancement>> getUpgradesByFaction(std::string factionName);
    Future<std::vector<std::string>> getDetachmentsByFaction(std::string factionName) override;
    Future<std::vector<ArmyRule>> getArmyRulesByFaction(std::string factionName) override;
    Future<std::vector<Profile>> getFactionAbilityProfiles(std::string factionName);
    Future<std::string> getFactionIntroduction(std::string factionName);

    // Subfaction queries.
    Future<std::optional<std::string>> getSubfactionFaction(std::string subfactionName);
    Future<std::vector<Profile>> getSubfactionProfiles(std::string subfactionName);
    Future<ReferenceJson> getSubfactionLore(std::string subfactionName);
    Future<std::vector<DetachmentRule>> getDetachmentRules(std::string detachmentName) override;
    Future<std::vector<ArmyRule>> getArmyRules(std::string detachmentName, std::vector<std::string> factionNames,
                                               std::vector<std::string> rosterDetachments, bool firstRun = true) override;
    Future<std::vector<Enhancement>> getEnhancementsByDetachment(std::string detachmentName) override;

    // Whole-game queries (every faction is loaded on first use).
    Future<std::vector<Unit>> getAllUnits() override;
    Future<std::vector<std::pair<Unit, std::vector<std::string>>>> getUnitsWithFactions() override;
    Future<std::vector<std::pair<std::string, std::vector<std::string>>>> getUnitKeywordsIndex() override;
    Future<Pairs<Enhancement>> getAllEnhancementsWithDetachments() override;
    Future<std::vector<std::pair<std::string, std::string>>> getDetachmentsWithFactions() override;
    Future<std::vector<std::string>> getAllDetachments() override;
    Future<UnitDetails> getUnitDetails(std::string unitId) override;
    // The same, the named faction searched first: a unit's own faction answers without every
    // other one being loaded.
    Future<UnitDetails> getUnitDetailsIn(std::string unitId, std::string factionName);
    // The unit of that id, the named faction searched first; none for an empty id. Of the other
    // factions only those in memory and those whose file names the id are searched (the files are
    // read off the event loop), and an id none of them has is remembered as missing.
    Future<std::optional<Unit>> getUnitById(std::string unitId, std::string factionName);
    // The factions, in list order, that may hold a unit whose name matches this one exactly: those
    // in memory and those whose file holds the name's longest word (in any case), found off the
    // event loop. What a search by name looks through instead of every faction.
    Future<std::vector<std::string>> factionsThatMayName(std::string name);

    // A unit's details as its page reads them (getUnitDetailsIn's answer in JSON form), worked
    // out once and kept while the provider lives: the provider goes with its data, so kept
    // details never outlive what they were made from. Null when no faction has the unit.
    using DetailsPtr = std::shared_ptr<const ReferenceJson>;
    Future<DetailsPtr> unitDetailsJsonIn(std::string unitId, std::string factionName);
    // Works out and keeps the details of the unit of that id in the faction of that name, ahead
    // of its page, when that faction is already in memory: reads no file. True when they are
    // kept (now or before).
    bool prepareUnitDetails(const std::string& unitId, const std::string& factionName);
    // The unit of that id in the named faction when that faction is in memory; reads no file.
    std::optional<Unit> loadedUnit(const std::string& unitId, const std::string& factionName) const;
    // How many times a unit's details were worked out from the catalogue.
    std::size_t unitDetailsWorkedOut() const { return detailsWorkedOut_; }

    // Rule sections and terms of the side file.
    Future<std::vector<RuleSection>> getCoreRuleSections(std::optional<std::string> parentId = std::nullopt) override;
    Future<std::vector<RuleContainer>> getSectionContainers(std::string sectionId) override;
    Future<std::vector<CoreRuleSearchEntry>> getCoreRulesSearchIndex() override;
    bool hasCoreRules() const override { return hasSections_; }
    Future<std::optional<RuleContainer>> describeTerm(std::string term);
    // Memoised; once finished also readable at once through loadedTermSummaries().
    Future<TermSummaries> termSummaries();
    const TermSummaries* loadedTermSummaries() const { return termSummaries_ ? &*termSummaries_ : nullptr; }

    // The catalogue files the factions' loads have read, each once however many link it.
    const CatalogueReadCache& readCache() const { return *readCache_; }

private:
    Future<SystemPtr> loadSystem();
    Future<SystemPtr> runLoadSystem();
    SystemPtr buildSystem(std::shared_ptr<const GameSystem> gameSystem);
    std::optional<ReferenceJson> readSideFile(const char* fileName) const;
    Future<FactionPtr> faction(std::string name);
    Future<FactionPtr> runLoadFaction(std::string name);
    // The faction of that name when its load has finished; null otherwise. Reads no file.
    FactionPtr loadedFaction(const std::string& name) const;
    Future<std::vector<FactionPtr>> allFactions();
    // The names, in list order, of the factions in memory and of those whose installed file holds
    // `text` (in any case with `ignoreCase`); a faction with no file in the folder (a compiled
    // homebrew one) is named too. The files are read and searched on a worker thread, once per
    // text. Whoever looks for something a faction's file must name searches these alone.
    Future<std::vector<std::string>> factionsMentioning(std::string text, bool ignoreCase);
    // Whether the entry of that id is known, in memory, to be no unit or model: no faction has it
    // as a unit. Reads no catalogue file.
    Future<bool> knownNotAUnit(std::string id, FactionPtr named);
    // The factions of factionsMentioning, loaded (those that fail to load left out).
    Future<std::vector<FactionPtr>> factionsNaming(std::string text, bool ignoreCase);
    // The subfaction entry of that name and the faction it belongs to (first in list order).
    Future<std::pair<const SelectionEntry*, FactionPtr>> subfaction(std::string name);

    std::string systemId_;
    GameProfile profile_;
    std::optional<std::vector<std::string>> factionNames_;
    std::map<std::string, Future<FactionPtr>> factionMemo_;
    // The catalogue files the factions' loads have read, shared by them.
    std::shared_ptr<CatalogueReadCache> readCache_;
    // The index of the installed files the loads search, one for them all: the program's, found
    // at the first load (a fresh one per load would read every file again for each faction).
    std::shared_ptr<InstalledDataIndex> installedData();
    std::shared_ptr<InstalledDataIndex> installedData_;
    std::optional<Future<SystemPtr>> systemMemo_;
    bool hasSections_ = false;
    std::optional<Future<TermSummaries>> termSummariesMemo_;
    std::optional<TermSummaries> termSummaries_;
    // Kept details by faction name and unit id.
    std::map<std::pair<std::string, std::string>, DetailsPtr> detailsMemo_;
    std::size_t detailsWorkedOut_ = 0;
    // The searches of the installed files, by text and case.
    std::map<std::pair<std::string, bool>, Future<std::vector<std::string>>> mentionsMemo_;
    // Unit ids no faction has.
    std::set<std::string> missingUnits_;

private:
    // Last: it ends first, so work still waiting when the service goes is given up, not resumed.
    Lifetime lifetime_;
};

}  // namespace tallyhorn
