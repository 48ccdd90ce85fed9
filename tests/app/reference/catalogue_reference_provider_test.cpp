#include "app/gamedata/catalogue_service.h"
#include "app/gamedata/game_data_hooks.h"
#include "app/gamedata/game_system_service.h"
#include "app/reference/catalogue_reference_provider.h"
#include "core/gamedata/catalogue_read_cache.h"
#include "app/reference/reference_search_service.h"
#include "app/reference/reference_service.h"
#include "app/reference/stratagem_service.h"
#include "app/util/atomic_file.h"
#include "core/rules/points_cost.h"

#include "../gamedata/game_data_test_support.h"
#include "support/event_loop_file_reads.h"
#include "support/test_data.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QThread>

#include <gtest/gtest.h>

#include <cmath>
#include <nlohmann/json.hpp>
#include <functional>
#include <mutex>
#include <set>

namespace tallyhorn::test {
namespace {

// A profile of the catalogue-derived kind for data whose built-in profile has another reference.
GameProfile catalogueDerivedProfile(GameProfile base) {
    base.referenceKind = ReferenceKind::catalogueDerived;
    return base;
}

// Installs a real repository's files (links to them) under BSData/<id> of the data directory,
// with the given side files in meta/.
void installSystem(const ScopedDataDirectory& dir, const std::filesystem::path& source, const QString& systemId,
                   const std::map<QString, std::string>& sideFiles = {}) {
    const QString target = dir.filePath("BSData/" + systemId);
    QDir().mkpath(target);
    for (const auto& entry : std::filesystem::directory_iterator(source))
        QFile::link(QString::fromStdString(entry.path().string()),
                    target + "/" + QString::fromStdString(entry.path().filename().string()));
    for (const auto& [name, text] : sideFiles) writeStringAtomic(target + "/meta/" + name, text);
}

// The points a root link of the catalogue should show: the first points cost of the link, then
// of the entry, halves away from zero.
std::int64_t expectedPoints(const EntryLink& link, const SelectionEntry& entry, const std::string& typeId) {
    std::vector<Cost> costs;
    if (link.cost) costs.push_back(*link.cost);
    for (const auto& c : entry.costs) costs.push_back(c);
    for (const auto& c : costs)
        if (c.typeId == typeId || c.name == "pts") return static_cast<std::int64_t>(std::round(std::stod(c.value)));
    return 0;
}

struct RealGame {
    const char* repository;
    const char* systemId;
};

class CatalogueReferenceRealData : public ::testing::TestWithParam<RealGame> {};

TEST_P(CatalogueReferenceRealData, EveryFactionLoadsWithItsUnitsPointsAndIds) {
    TALLYHORN_REQUIRE_GAME_DATA(data, GetParam().repository);
    ScopedDataDirectory dir;
    CapturedLog log;
    const QString systemId = GetParam().systemId;
    installSystem(dir, data, systemId);
    auto provider = std::make_shared<CatalogueReferenceProvider>(
        systemId.toStdString(), catalogueDerivedProfile(GameProfiles::forSystemId(systemId.toStdString())));

    const auto factions = awaitFuture(provider->getAllFactions());
    ASSERT_FALSE(factions.empty());
    EXPECT_TRUE(std::is_sorted(factions.begin(), factions.end()));
    const GameSystem gameSystem = CatalogueService::parseGameSystemFromFile(
        QString::fromStdString(CatalogueService::findGameSystemFile(QString::fromStdString(data.string()))->toStdString()));
    const std::string pointsType = PointsCost::typeIdOf(&gameSystem);
    std::size_t unitCount = 0;
    for (const auto& faction : factions) {
        SCOPED_TRACE(faction);
        EXPECT_EQ(faction.find("Library"), std::string::npos);
        EXPECT_EQ(faction.find("Unaligned"), std::string::npos);
        // A faction whose units all come from other factions' catalogues (Ynnari) has none of its own.
        const auto units = awaitFuture(provider->getUnitsByFaction(faction));
        unitCount += units.size();
        // The points of each unit against the catalogue read on its own.
        const Catalogue catalogue = CatalogueService::parseCatalogueFromFile(
            QString::fromStdString((data / (faction + ".cat")).string()));
        std::map<std::string, std::int64_t> expected;
        CatalogueService service;
        const Catalogue loaded = awaitFuture(service.loadCatalogue(systemId, QString::fromStdString(faction)));
        std::map<std::string, const SelectionEntry*> shared;
        for (const auto& e : loaded.sharedSelectionEntries) shared.emplace(e.id, &e);
        for (const auto& library : service.loadedLibraries())
            for (const auto& e : library.sharedSelectionEntries) shared.emplace(e.id, &e);
        for (const auto& e : gameSystem.sharedSelectionEntries) shared.emplace(e.id, &e);
        for (const auto& link : catalogue.entryLinks) {
            const auto target = shared.find(link.targetId);
            if (target != shared.end()) expected.emplace(target->second->id, expectedPoints(link, *target->second, pointsType));
        }
        for (const auto& unit : units) {
            ASSERT_TRUE(expected.count(unit.id)) << unit.name;
            EXPECT_EQ(unit.data->at("points").get<std::int64_t>(), expected[unit.id]) << unit.name;
        }
        // Every unit found again by its entry id, the faction named or not.
        for (std::size_t i = 0; i < units.size(); i += std::max<std::size_t>(1, units.size() / 7)) {
            const auto back = awaitFuture(provider->getUnitById(units[i].id, faction));
            ASSERT_TRUE(back);
            EXPECT_EQ(back->name, units[i].name);
        }
    }
    EXPECT_GT(unitCount, 0u);
    const auto all = awaitFuture(provider->getAllUnits());
    EXPECT_EQ(all.size(), unitCount);
    for (const auto& unit : all) {
        const auto back = awaitFuture(provider->getUnitById(unit.id, ""));
        ASSERT_TRUE(back) << unit.name;
        EXPECT_EQ(back->id, unit.id);
    }
    EXPECT_FALSE(awaitFuture(provider->getUnitById("", factions.front())));
    EXPECT_TRUE(awaitFuture(provider->getUnitDetails("no-such-unit")).empty());
    EXPECT_FALSE(provider->hasCoreRules());  // no side file, no sections
    EXPECT_FALSE(log.contains("[CatalogueReference] could not read"));

    // The search index over the whole game.
    ReferenceSearchService search;
    const GameProfile profile = catalogueDerivedProfile(GameProfiles::forSystemId(systemId.toStdString()));
    const EditionReferenceSource source{profile.edition, profile, systemId.toStdString()};
    EXPECT_EQ(source.cacheKey(), "catalogueDerived:" + systemId.toStdString());
    search.setSourceHook([&] { return std::make_pair(source, std::shared_ptr<ReferenceDataProvider>(provider)); });
    awaitFuture(search.loadSearchCache());
    ASSERT_TRUE(search.isLoaded());
    const auto hits = awaitFuture(search.search(all.front().name));
    ASSERT_FALSE(hits.empty());
    EXPECT_EQ(hits.front().name, all.front().name);
}

INSTANTIATE_TEST_SUITE_P(Games, CatalogueReferenceRealData,
                         ::testing::Values(RealGame{"wh40k-10e", "wh40k-10e_main"}, RealGame{"gaslands", "gaslands_main"}),
                         [](const auto& info) { return std::string(info.param.repository) == "gaslands" ? "Gaslands" : "Wh40k10e"; });

// Every faction of a whole-game read links the same libraries (Age of Sigmar's armies of renown
// each link their army's library, most of them only by id): each file is read once for them all.
TEST(CatalogueReferenceProvider, AWholeGameReadReadsEachCatalogueFileOnce) {
    TALLYHORN_REQUIRE_GAME_DATA(data, "age-of-sigmar-4th");
    ScopedDataDirectory dir;
    installSystem(dir, data, "age-of-sigmar-4th_main");
    auto provider = std::make_shared<CatalogueReferenceProvider>(
        "age-of-sigmar-4th_main", catalogueDerivedProfile(GameProfiles::forSystemId("age-of-sigmar-4th_main")));
    const auto units = awaitFuture(provider->getAllUnits());
    EXPECT_GT(units.size(), 500u);
    std::size_t files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(data)) files += entry.path().extension() == ".cat";
    EXPECT_LE(provider->readCache().textsRead(), files);
    EXPECT_GT(provider->readCache().textsReused(), 0u);
}

TEST(CatalogueReferenceProvider, SideFilesGiveLoreSectionsAndTerms) {
    TALLYHORN_REQUIRE_GAME_DATA(data, "gaslands");
    ScopedDataDirectory dir;
    // The first unit of the real catalogue gets a tagline through the id file.
    installSystem(dir, data, "gaslands_main",
                  {{"reference.json", R"({"sections":[{"id":"core","title":"Core","entries":[
                      {"id":"wipeout","name":"Wipeout","type":"special-rule","summary":"Destroyed."}]}],
                      "units":[{"key":"first","tagline":" Fast and loud "}]})"},
                   {"ids.json", ""}});
    auto provider = std::make_shared<CatalogueReferenceProvider>("gaslands_main", catalogueDerivedProfile(GameProfiles::forSystemId("gaslands")));
    const auto factions = awaitFuture(provider->getAllFactions());
    ASSERT_FALSE(factions.empty());
    EXPECT_TRUE(provider->hasCoreRules());
    const auto units = awaitFuture(provider->getUnitsByFaction(factions.front()));
    ASSERT_FALSE(units.empty());
    // An empty id file is unreadable JSON: a warning, and no lore.
    EXPECT_FALSE(awaitFuture(provider->getUnitDetails(units.front().id)).contains("tagline"));

    writeStringAtomic(dir.filePath("BSData/gaslands_main/meta/ids.json"),
                      R"({"units":{"first":{"id":")" + units.front().id + R"("}}})");
    auto fresh = std::make_shared<CatalogueReferenceProvider>("gaslands_main", catalogueDerivedProfile(GameProfiles::forSystemId("gaslands")));
    const UnitDetails details = awaitFuture(fresh->getUnitDetails(units.front().id));
    ASSERT_TRUE(details.json("tagline"));
    EXPECT_EQ(*details.json("tagline"), "Fast and loud");
    EXPECT_TRUE(details.contains("optionGroups"));
    EXPECT_TRUE(details.contains("profiles"));
    EXPECT_EQ(awaitFuture(fresh->describeTerm("Wipeout*"))->text, "Destroyed.");
    EXPECT_EQ(awaitFuture(fresh->getCoreRuleSections(std::string("core"))).size(), 0u);
    EXPECT_EQ(awaitFuture(fresh->getSectionContainers("core")).size(), 1u);
    EXPECT_EQ(fresh->loadedTermSummaries(), nullptr);
    EXPECT_EQ(awaitFuture(fresh->termSummaries()).size(), 1u);
    EXPECT_NE(fresh->loadedTermSummaries(), nullptr);
}

// A unit's details are worked out once and kept, in the form its page reads, while the provider
// lives: prepared ahead from a faction in memory or asked for by a page, the next ask is answered
// at once. A unit no faction has is not kept (a faction read later may have it). A change of the
// installed data (what an install, update or removal does) lets the provider go with what it
// kept: the details asked for next are the new data's.
// A unit asked for in a faction that lacks it is looked for only in the factions whose files name
// it, and an entry known in memory to be no unit (the game's battle size, which every faction's
// file names) in none: no other faction is read for either (every installed faction was, with
// each library missing by name searched for through every file, on the event loop).
TEST(CatalogueReferenceProvider, AUnitOutsideTheNamedFactionIsLookedForOnlyWhereAFileNamesIt) {
    TALLYHORN_REQUIRE_GAME_DATA(data, "wh40k-11e");
    ScopedDataDirectory dir;
    installSystem(dir, data, "wh40k-11e_main");
    auto provider = std::make_shared<CatalogueReferenceProvider>("wh40k-11e_main", catalogueDerivedProfile(GameProfiles::forSystemId("wh40k-11e_main")));
    const std::vector<std::string> factions = awaitFuture(provider->getAllFactions());
    ASSERT_GT(factions.size(), 20u);
    const auto read = [&] {
        std::vector<std::string> out;
        for (const auto& f : factions)
            if (provider->hasFaction(f)) out.push_back(f);
        return out;
    };
    struct Case {
        const char* what;
        std::string unitId;
        std::string askedIn;
        std::string foundIn;  // empty: none
        std::vector<std::string> readAfter;
    };
    const std::vector<Case> cases{
        {"the battle size", "564e-fbc6-5266-3ea4", "Necrons", "", {"Necrons"}},
        {"an assassin of the Agents, asked in the Sisters", "efa3-2cf5-dcfb-b976", "Imperium - Adepta Sororitas",
         "Imperium - Agents of the Imperium", {"Imperium - Adepta Sororitas", "Imperium - Agents of the Imperium", "Necrons"}},
        {"the battle size again", "564e-fbc6-5266-3ea4", "Imperium - Adepta Sororitas", "",
         {"Imperium - Adepta Sororitas", "Imperium - Agents of the Imperium", "Necrons"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::optional<Unit> unit = awaitFuture(provider->getUnitById(c.unitId, c.askedIn));
        EXPECT_EQ(unit ? (*unit->data)["factionName"].get<std::string>() : std::string(), c.foundIn);
        EXPECT_EQ(read(), c.readAfter) << "factions read";
    }
    // The details of a unit by id alone are looked for the same way.
    EXPECT_FALSE(awaitFuture(provider->getUnitDetails("efa3-2cf5-dcfb-b976")).empty());
    EXPECT_TRUE(awaitFuture(provider->getUnitDetails("564e-fbc6-5266-3ea4")).empty());
    EXPECT_EQ(read().size(), 3u) << "factions read";
}

TEST(CatalogueReferenceProvider, KeptDetailsAreWorkedOutOnceAndGoWithTheDataTheyWereMadeFrom) {
    TALLYHORN_REQUIRE_GAME_DATA(data, "gaslands");
    ScopedDataDirectory dir;
    CatalogueReferenceProvider::invalidate();
    const auto referenceWithTagline = [](const std::string& tagline) {
        return R"({"units":[{"key":"first","tagline":")" + tagline + R"("}]})";
    };
    installSystem(dir, data, "gaslands_main", {{"reference.json", referenceWithTagline("Fast and loud")}});
    std::string faction, unitId;
    {
        auto look = std::make_shared<CatalogueReferenceProvider>("gaslands_main");
        const auto factions = awaitFuture(look->getAllFactions());
        ASSERT_FALSE(factions.empty());
        faction = factions.front();
        const auto units = awaitFuture(look->getUnitsByFaction(faction));
        ASSERT_FALSE(units.empty());
        unitId = units.front().id;
    }
    writeStringAtomic(dir.filePath("BSData/gaslands_main/meta/ids.json"), R"({"units":{"first":{"id":")" + unitId + R"("}}})");
    const auto taglineOf = [](const CatalogueReferenceProvider::DetailsPtr& details) {
        const auto found = details ? details->find("tagline") : ReferenceJson::const_iterator{};
        return details && found != details->end() && found->is_string() ? found->get<std::string>() : std::string("(none)");
    };

    const auto provider = CatalogueReferenceProvider::forSystem("gaslands_main");
    // Nothing is worked out from a faction not yet in memory: that would read its files.
    EXPECT_FALSE(provider->prepareUnitDetails(unitId, faction));
    EXPECT_FALSE(provider->loadedUnit(unitId, faction));
    ASSERT_FALSE(awaitFuture(provider->getUnitsByFaction(faction)).empty());
    ASSERT_TRUE(provider->loadedUnit(unitId, faction));
    EXPECT_EQ(provider->loadedUnit(unitId, faction)->id, unitId);
    EXPECT_TRUE(provider->prepareUnitDetails(unitId, faction));
    EXPECT_TRUE(provider->prepareUnitDetails(unitId, faction));
    EXPECT_EQ(provider->unitDetailsWorkedOut(), 1u);
    Future<CatalogueReferenceProvider::DetailsPtr> asked = provider->unitDetailsJsonIn(unitId, faction);
    ASSERT_TRUE(asked.isReady()) << "kept details wait for nothing";
    EXPECT_EQ(taglineOf(asked.result()), "Fast and loud");
    EXPECT_EQ(provider->unitDetailsWorkedOut(), 1u);

    // No faction has it: nothing kept, each ask looks again.
    EXPECT_FALSE(provider->prepareUnitDetails("no-such-unit", faction));
    EXPECT_EQ(awaitFuture(provider->unitDetailsJsonIn("no-such-unit", faction)), nullptr);
    EXPECT_EQ(awaitFuture(provider->unitDetailsJsonIn("no-such-unit", faction)), nullptr);
    EXPECT_EQ(provider->unitDetailsWorkedOut(), 3u);

    // The data changes; the provider keeps what it made until the change is announced.
    writeStringAtomic(dir.filePath("BSData/gaslands_main/meta/reference.json"), referenceWithTagline("Slow and quiet"));
    EXPECT_EQ(taglineOf(awaitFuture(provider->unitDetailsJsonIn(unitId, faction))), "Fast and loud");
    GameDataHooks hooks;
    hooks.reference = std::make_shared<StratagemReferenceHooks>(StratagemService::shared());
    GameSystemService::invalidateDownloadedGameSystems(hooks);
    const auto fresh = CatalogueReferenceProvider::forSystem("gaslands_main");
    ASSERT_NE(fresh, provider);
    EXPECT_EQ(fresh->unitDetailsWorkedOut(), 0u);
    EXPECT_EQ(taglineOf(awaitFuture(fresh->unitDetailsJsonIn(unitId, faction))), "Slow and quiet");
    EXPECT_EQ(fresh->unitDetailsWorkedOut(), 1u);
    CatalogueReferenceProvider::invalidate();
}

TEST(CatalogueReferenceProvider, RegistryAndBrokenSideFiles) {
    const auto a = CatalogueReferenceProvider::forSystem("drumvale_main");
    EXPECT_EQ(CatalogueReferenceProvider::forSystem("drumvale_main"), a);
    CatalogueReferenceProvider::invalidate(std::string("drumvale_main"));
    const auto b = CatalogueReferenceProvider::forSystem("drumvale_main");
    EXPECT_NE(b, a);
    CatalogueReferenceProvider::invalidate();
    EXPECT_NE(CatalogueReferenceProvider::forSystem("drumvale_main"), b);
    CatalogueReferenceProvider::invalidate();

    ScopedDataDirectory dir;
    CapturedLog log;
    writeStringAtomic(dir.filePath("BSData/broken_main/meta/reference.json"), R"({"sections":{"a":1}})");
    auto broken = std::make_shared<CatalogueReferenceProvider>("broken_main");
    EXPECT_NE(errorText(broken->getAllFactions()).find("type error"), std::string::npos);
    EXPECT_NE(errorText(broken->getCoreRuleSections()).find("type error"), std::string::npos);
    EXPECT_TRUE(log.contains("[CatalogueReference] no game system for \"broken_main\": "));
}

// Each whole-game query of a fresh reference reads every faction's catalogue and the game: the
// files are read and parsed on a worker while the window goes on drawing, never on the event
// loop's thread (the Reference tab's search, the calculator's list of units and the matching of
// a detachment name held the window for as long as every faction took to read).
TEST(CatalogueReferenceProvider, WholeGameQueriesReadNoFileOnTheEventLoop) {
    ScopedDataDirectory dir;
    installSystem(dir, fixturesDir() / "drumvale" / "drumvale", "drumvale_main");
    using Provider = std::shared_ptr<CatalogueReferenceProvider>;
    struct Query {
        const char* what;
        std::function<std::string(const Provider&)> answer;
    };
    const auto names = [](const auto& items, auto name) {
        std::string out;
        for (const auto& item : items) out += name(item) + ";";
        return out;
    };
    const std::vector<Query> queries{
        {"every unit", [&](const Provider& p) { return names(awaitFuture(p->getAllUnits()), [](const Unit& u) { return u.name; }); }},
        {"units with factions",
         [&](const Provider& p) {
             return names(awaitFuture(p->getUnitsWithFactions()), [](const auto& u) { return u.first.name + "@" + u.second.front(); });
         }},
        {"unit keywords", [&](const Provider& p) { return names(awaitFuture(p->getUnitKeywordsIndex()), [](const auto& k) { return k.first; }); }},
        {"upgrades with detachments",
         [&](const Provider& p) { return names(awaitFuture(p->getAllEnhancementsWithDetachments()), [](const auto& e) { return e.first.name; }); }},
        {"detachments", [&](const Provider& p) { return names(awaitFuture(p->getAllDetachments()), [](const auto& d) { return d; }); }},
        {"the search index",
         [&](const Provider& p) {
             ReferenceSearchService search;
             const GameProfile profile = GameProfiles::forSystemId("drumvale_main");
             const EditionReferenceSource source{profile.edition, profile, "drumvale_main"};
             search.setSourceHook([&] { return std::make_pair(source, std::shared_ptr<ReferenceDataProvider>(p)); });
             return names(awaitFuture(search.search("Pike Line")), [](const ReferenceSearchResult& r) { return r.name; });
         }},
        {"a detachment name matched",
         [&](const Provider& p) { return awaitFuture(ReferenceService(p).findMatchingDetachmentName("Nowhere")).value_or("none"); }},
    };
    const std::map<std::string, std::string> expected{
        {"every unit", "Pike Line;Shield Guard;Rat Tide;Sky Hunter;Old Knight;"},
        {"units with factions", "Pike Line@Wilds;Shield Guard@Wilds;Rat Tide@Wilds;Sky Hunter@Wilds;Old Knight@Wilds;"},
        {"unit keywords", "dv-u-pike;dv-u-guard;dv-u-rats;dv-u-hunter;dv-u-knight;"},
        {"upgrades with detachments", ""},
        {"detachments", ""},
        {"the search index", "Pike Line;"},
        {"a detachment name matched", "none"},
    };
    for (const Query& query : queries) {
        SCOPED_TRACE(query.what);
        const auto provider = std::make_shared<CatalogueReferenceProvider>("drumvale_main");
        const EventLoopFileReads reads;
        EXPECT_EQ(query.answer(provider), expected.at(query.what));
        EXPECT_EQ(reads.text(), "") << "files read on the event loop";
        EXPECT_TRUE(provider->hasFaction("Wilds"));
    }
}


// The Reference tab's index of a game whose reference is its catalogues is made once from every
// faction; when the installed data changes (an update, a reinstall) it is made again from the
// new files, not kept from the old ones until the program restarts.
TEST(CatalogueReferenceProvider, TheSearchIndexIsMadeAgainWhenTheInstalledDataChanges) {
    ScopedDataDirectory dir;
    const std::filesystem::path fixture = fixturesDir() / "drumvale" / "drumvale";
    const QString folder = dir.filePath("BSData/drumvale_main");
    QDir().mkpath(folder);
    for (const char* file : {"Drumvale.gst", "Wilds.cat"})
        ASSERT_TRUE(QFile::copy(QString::fromStdString((fixture / file).string()), folder + "/" + file));
    CatalogueReferenceProvider::invalidate();
    ReferenceSearchService search;
    const GameProfile profile = GameProfiles::forSystemId("drumvale_main");
    const EditionReferenceSource source{profile.edition, profile, "drumvale_main"};
    search.setSourceHook([&] {
        return std::make_pair(source, std::shared_ptr<ReferenceDataProvider>(CatalogueReferenceProvider::forSystem("drumvale_main")));
    });
    const auto found = [&](const char* name) {
        std::string out;
        for (const ReferenceSearchResult& hit : awaitFuture(search.search(name))) out += hit.name + ";";
        return out;
    };
    EXPECT_EQ(found("Pike Line"), "Pike Line;");

    // The update renames the unit.
    std::string text = readFile(fixture / "Wilds.cat");
    for (std::size_t at = text.find("Pike Line"); at != std::string::npos; at = text.find("Pike Line", at)) text.replace(at, 9, "Spear Wall");
    writeStringAtomic(folder + "/Wilds.cat", text);
    GameDataHooks hooks;
    hooks.reference = std::make_shared<StratagemReferenceHooks>(StratagemService::shared());
    GameSystemService::invalidateDownloadedGameSystems(hooks);
    EXPECT_EQ(found("Spear Wall"), "Spear Wall;");
    EXPECT_EQ(found("Pike Line"), "");
    CatalogueReferenceProvider::invalidate();
}

}  // namespace
}  // namespace tallyhorn::test
