/*
 * Checks the reference search index, the list of recent results and the choice of the game whose
 * reference is used. The search service builds an index from a provider's factions, detachments
 * and units and keeps it under the key of its source; a search waits for a load in progress, and a
 * cleared cache or another key leads to a new one. The providers defined here let a test decide
 * when data arrives or fails. Much of the state is process-wide (the shared search service, the
 * picked game, the registry and the provider seams), so tests put it back when they end.
 */
#include "app/reference/reference_game_selection.h"
#include "app/reference/reference_hooks.h"
#include "app/reference/reference_source_resolver.h"
#include "app/base/service_registry.h"
#include "core/structure/detachment_reference.h"
#include "app/reference/reference_recent_results.h"
#include "app/reference/reference_search_service.h"
#include "app/reference/stratagem_service.h"
#include "app/util/atomic_file.h"
#include "app/settings/preference_store.h"
#include "app/settings/prefs.h"
#include "app/shell/app_preferences.h"

#include "../gamedata/game_data_test_support.h"
#include "../shell/controller_fixture.h"
#include "support/servers/reference_site_stand_in.h"
#include "support/test_data.h"

#include <filesystem>
#include <functional>
#include <utility>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace tallyhorn::test {
namespace {

// A provider whose factions arrive when the test says so; everything else is empty.
class SlowProvider : public EmptyReferenceProvider {
public:
    // Holds a load open until a test sets a value or an error. The promise keeps its outcome, so a
    // later load gets the same answer at once.
    Promise<std::vector<std::string>> factions;
    // Counts faction requests, which the tests read as the number of index loads.
    int calls = 0;
    bool coreRules = true;
    Future<std::vector<std::string>> getAllFactions() override {
        ++calls;
        return factions.future();
    }
    // One unit in two factions, so that a search can give a hit for each and has to choose their
    // order.
    Future<std::vector<std::pair<Unit, std::vector<std::string>>>> getUnitsWithFactions() override {
        auto row = std::make_shared<const ReferenceJson>(ReferenceJson{{"id", "u1"}});
        return Future<std::vector<std::pair<Unit, std::vector<std::string>>>>::ready(
            {{Unit{"u1", "Intercessor Squad", row}, {"Space Marines", "Dark Angels"}}});
    }
    // The keyword does not occur in the unit's name, so a search for it can succeed only through
    // this index.
    Future<std::vector<std::pair<std::string, std::vector<std::string>>>> getUnitKeywordsIndex() override {
        return Future<std::vector<std::pair<std::string, std::vector<std::string>>>>::ready({{"u1", {"Battleline"}}});
    }
    bool hasCoreRules() const override { return coreRules; }
};

// The hook reads source and provider each time it is called, so a test can switch the source
// between two searches. It captures this, so the world must stay where it was built.
struct SearchWorld {
    ReferenceSearchService service;
    std::shared_ptr<SlowProvider> provider = std::make_shared<SlowProvider>();
    EditionReferenceSource source = EditionReferenceSource::forSystemId("wh40k-11e_main");
    SearchWorld() {
        service.setSourceHook([this] { return std::make_pair(source, std::shared_ptr<ReferenceDataProvider>(provider)); });
    }
};

TEST(ReferenceSearchService, AColdSearchWaitsForTheRunningLoad) {
    SearchWorld w;
    CapturedLog log;
    EXPECT_TRUE(awaitFuture(w.service.search("   ")).empty());
    EXPECT_EQ(w.provider->calls, 0);  // blanks touch no provider
    // Starts the load without waiting for it; it stops at the factions promise, which is not set
    // yet.
    w.service.loadSearchCache().detach();
    auto hits = w.service.search("battleline", std::string("Dark Angels"));
    auto found = w.service.lookup(ReferenceItemType::faction, "Orks");
    // Gives every continuation that is due its turn. A search that did not wait for the load would
    // be finished after this.
    runDueResumptions();
    EXPECT_FALSE(hits.isReady());
    w.provider->factions.setValue(std::vector<std::string>{"Orks", "Space Marines"});
    const auto results = awaitFuture(hits);
    // One hit for each of the unit's two factions. The faction passed to the search comes first,
    // although the provider names Space Marines before Dark Angels.
    ASSERT_EQ(results.size(), 2u);
    EXPECT_EQ(results[0].factionName, "Dark Angels");
    ASSERT_TRUE(awaitFuture(found));
    EXPECT_EQ(w.provider->calls, 1);
    EXPECT_FALSE(log.contains("Search cache not available"));
    // The single detachment counted here is the added Core Rules one, since the provider itself
    // has none.
    EXPECT_TRUE(log.contains("[ReferenceSearchService] Cache loaded for edition \"11th\": 2 factions, 1 detachments, 1 units"));
    // A 40k source with core rules gains the pseudo-detachment.
    const auto core = awaitFuture(w.service.search("core"));
    ASSERT_EQ(core.size(), 1u);
    EXPECT_EQ(core[0].type, ReferenceItemType::detachment);
    EXPECT_EQ(core[0].factionName, "Core Rules");

    // Same key: no reload; cleared: loads again; another source: loads again.
    awaitFuture(w.service.loadSearchCache());
    EXPECT_EQ(w.provider->calls, 1);
    // Dropping the index is what makes the next search ask the provider again, so the count goes
    // from 1 to 2.
    w.service.clearCache();
    awaitFuture(w.service.search("orks"));
    EXPECT_EQ(w.provider->calls, 2);
    // This game has no reference source, so the provider returned by the hook is passed over and
    // its count stays at 2.
    w.source = EditionReferenceSource::forSystemId("gaslands_main");
    EXPECT_TRUE(awaitFuture(w.service.search("orks")).empty());  // unavailable: the empty provider
    EXPECT_EQ(w.service.cacheKey(), "none:");
    EXPECT_EQ(w.provider->calls, 2);
}

TEST(ReferenceSearchService, AFailedLoadKeepsNoIndexAndTriesAgain) {
    SearchWorld w;
    CapturedLog log;
    // The load fails inside the search. The caller gets an empty result and the error goes to the
    // log instead of being thrown.
    w.provider->factions.setError(std::make_exception_ptr(std::runtime_error("disk gone")));
    EXPECT_TRUE(awaitFuture(w.service.search("orks")).empty());
    EXPECT_TRUE(log.contains("[ReferenceSearchService] Error loading search cache: disk gone"));
    EXPECT_TRUE(log.contains("[ReferenceSearchService] Search cache not available"));
    // A failed load must not count as an empty index, or later searches would never try again. The
    // lookup below does try and meets the same stored error.
    EXPECT_FALSE(w.service.isLoaded());
    EXPECT_EQ(awaitFuture(w.service.lookup(ReferenceItemType::faction, "Orks")), std::nullopt);
}

// The index the program uses (the Reference tab's source, the shared 10th-edition reference) is
// built before the first download has arrived, empty; once the data is there a search finds it,
// however the data came: through the reference service or as a file another run wrote.
TEST(ReferenceSearchService, TheIndexIsBuiltAgainOnceTheReferenceDataArrives) {
    const auto fixture = [](const char* name) { return std::filesystem::path(TALLYHORN_TEST_FIXTURES) / "reference" / name; };
    // The two routes differ in who knows about the data. The first goes through the service; the
    // second only writes the file at the service's path, so the search has to notice it without
    // being told.
    const std::pair<const char*, std::function<void(StratagemService&)>> arrivals[] = {
        {"the service downloads it", [](StratagemService& reference) { awaitFuture(reference.refreshCache()); }},
        {"the file is written by another run",
         [&fixture](StratagemService& reference) { writeStringAtomic(reference.cacheFile(), readFile(fixture("processed_data.json"))); }},
    };
    for (const auto& [how, arrive] : arrivals) {
        SCOPED_TRACE(how);
        // A new directory for each route, so that the second round does not find the first one's
        // file.
        ScopedDataDirectory dir;
        ReferenceSiteStandIn site;
        site.bundle = QByteArray::fromStdString(readFile(fixture("bundle.js")));
        site.installEnvironment();
        ReferenceGameSelection::reset();
        auto& search = ReferenceSearchService::instance();
        // An empty hook brings back the program's own choice of source.
        search.setSourceHook({});
        search.clearCache();
        StratagemService& reference = *StratagemService::shared();
        // The shared service keeps its data between tests, so it is emptied to begin without any.
        reference.setCachedData(nullptr);

        EXPECT_TRUE(awaitFuture(search.search("Necrons")).empty());
        // The starting point that matters: an index that is loaded but empty, which must not be
        // taken as final.
        EXPECT_TRUE(search.isLoaded()) << "the index was built without the data";
        arrive(reference);
        const auto hits = awaitFuture(search.search("Necrons"));
        EXPECT_FALSE(hits.empty()) << "the search still reads the index built before the data arrived";

        search.clearCache();
        reference.setCachedData(nullptr);  // its file goes with the data directory
    }
}

TEST(ReferenceRecentResults, RecordsPerSourceAndWritesOnlyChanges) {
    auto store = PreferenceStore::memory();
    // Only a plain pointer is handed over, so it has to be taken back before the store is
    // destroyed at the end of the test.
    ReferenceRecentResults::setPreferenceStore(store.get());
    const std::string key = "vuvi40v:wh40k-11e";
    const ReferenceSearchResult unit{"Intercessor Squad", ReferenceItemType::unit, std::string(), std::string("Space Marines")};
    const ReferenceSearchResult faction{"Orks", ReferenceItemType::faction, std::string("Orks"), std::nullopt};
    awaitFuture(ReferenceRecentResults::record(key, unit));
    awaitFuture(ReferenceRecentResults::record(key, faction));
    // Taken as a copy, so that it still holds the old value after the next call to record.
    const Json stored = *store->entryOf(Prefs::referenceRecent, key);
    // The newest result comes first. The faction is written only when the result's last field is
    // set: the unit has "Space Marines" there, while the Orks result leaves it unset and is stored
    // with name and type alone.
    EXPECT_EQ(compactJson(stored),
              R"([{"name":"Orks","type":"faction"},{"name":"Intercessor Squad","type":"unit","faction":"Space Marines"}])");
    // The same first hit again leaves the stored value as it was.
    awaitFuture(ReferenceRecentResults::record(key, faction));
    EXPECT_EQ(compactJson(*store->entryOf(Prefs::referenceRecent, key)), compactJson(stored));
    EXPECT_TRUE(ReferenceRecentResults::read("thirtyNineK:wh40k-10e").empty());
    // The stored entry's full name is the preference name, a slash and the source key.
    EXPECT_EQ(store->entry("referenceRecent/" + key) != nullptr, true);
    // Malformed stored elements are skipped.
    awaitFuture(store->setEntry(Prefs::referenceRecent, key, Json::parse(R"([{"name":"A","type":"x"},{"name":"B","type":"stratagem"}])")));
    // Of the two elements "x" is no known type and is dropped, while "stratagem" is kept, so one
    // bad element does not cost the whole list.
    ASSERT_EQ(ReferenceRecentResults::read(key).size(), 1u);
    awaitFuture(ReferenceRecentResults::clear(key));
    EXPECT_TRUE(ReferenceRecentResults::read(key).empty());
    ReferenceRecentResults::setPreferenceStore(nullptr);
}

class ReferenceWiringTest : public ControllerFixture {
protected:
    void SetUp() override { ReferenceGameSelection::setPreferenceStore(prefs.get()); }
    // The selection and the search service outlive the fixture, so the pick and the index are
    // dropped before the next test.
    void TearDown() override {
        ReferenceGameSelection::reset();
        ReferenceSearchService::instance().clearCache();
    }
};

TEST_F(ReferenceWiringTest, SettingTheActiveGameDropsThePickAndAnotherGamesIndex) {
    auto controller = makeController();
    ReferenceGameSelection::pick("drumvale_main");
    EXPECT_EQ(prefs->get(Prefs::referenceGamePick).toStdString(), "drumvale_main");
    // Setting the game that is already active still clears the pick, both in memory and in the
    // stored preference.
    controller->gameData().setActiveGameSystem(controller->gameData().activeGameSystemId.value());  // the same game
    EXPECT_EQ(ReferenceGameSelection::picked().value().toStdString(), "");
    EXPECT_EQ(prefs->get(Prefs::referenceGamePick).toStdString(), "");

    // Another branch of the same game keeps the index; another game drops it.
    auto provider = std::make_shared<SlowProvider>();
    provider->factions.setValue(std::vector<std::string>{"Orks"});
    auto& search = ReferenceSearchService::instance();
    // The provider is captured by value, so the hook keeps it alive for as long as it is
    // installed.
    search.setSourceHook([provider] {
        return std::make_pair(EditionReferenceSource::forSystemId("wh40k-10e"), std::shared_ptr<ReferenceDataProvider>(provider));
    });
    awaitFuture(search.loadSearchCache());
    // The index was built for wh40k-10e. The new id differs only in the branch after the
    // underscore, so the index still fits; drumvale_main below is another game and drops it.
    controller->gameData().setActiveGameSystem("wh40k-10e_beta");
    EXPECT_TRUE(search.isLoaded());
    controller->gameData().setActiveGameSystem("drumvale_main");
    EXPECT_FALSE(search.isLoaded());
    search.setSourceHook({});

    // Loading the preferences restores a stored text pick and ignores anything else.
    awaitFuture(prefs->setByKey("referenceGamePick", Json("wh40k-11e_main")));
    awaitFuture(controller->appPreferences().loadAllPreferences());
    EXPECT_EQ(ReferenceGameSelection::picked().value().toStdString(), "wh40k-11e_main");
    ReferenceGameSelection::restore(Json(42));
    EXPECT_EQ(ReferenceGameSelection::picked().value().toStdString(), "wh40k-11e_main");
}

TEST_F(ReferenceWiringTest, TheDetachmentSeamAndTheSourcesFollowTheActiveGame) {
    auto controller = makeController();
    // The test owns the controller; the empty deleter lets the registry refer to it without
    // freeing it.
    ServiceRegistry::shared().put<AppController>(std::shared_ptr<AppController>(controller.get(), [](AppController*) {}));
    installDetachmentReferenceSeam();
    controller->gameData().setActiveGameSystem("drumvale_main");
    ASSERT_TRUE(activeReferenceProvider());
    // This game's reference is derived from its catalogue, unlike the 10th edition's provider
    // checked below.
    EXPECT_TRUE(activeReferenceProvider()->isCatalogueDerived());
    controller->gameData().setActiveGameSystem("wh40k-11e_main");
    const auto eleventh = activeReferenceProvider();
    controller->gameData().setActiveGameSystem("wh40k-10e_main");
    const auto tenth = activeReferenceProvider();
    ASSERT_TRUE(eleventh && tenth);
    // The two editions must not share a provider, or one would show the other's rules.
    EXPECT_NE(eleventh, tenth);
    EXPECT_FALSE(tenth->isCatalogueDerived());
    controller->gameData().setActiveGameSystem("gaslands_main");
    // A game without a reference gives a null provider here, while the resolver answers with a
    // source whose key is "none:".
    EXPECT_EQ(activeReferenceProvider(), nullptr);
    EXPECT_EQ(ReferenceSourceResolver::forActiveEdition().cacheKey(), "none:");

    // The tab: a picked game when installed, else the active one, else an installed 40k game.
    controller->gameData().gameSystems.set({"gaslands_main", "drumvale_main", "wh40k-10e_main"});
    // The active gaslands_main is installed, so it is used and gives no reference, even though a
    // 40k game is installed too.
    EXPECT_EQ(ReferenceSourceResolver::forReferenceTab().cacheKey(), "none:");
    ReferenceGameSelection::pick("drumvale_main");
    // The pick goes before the active game, because drumvale_main is among the installed ones.
    EXPECT_EQ(ReferenceSourceResolver::forReferenceTab().cacheKey(), "catalogueDerived:drumvale_main");
    // Now the active game is no longer installed and the pick is cleared, so the last choice
    // applies: wh40k-10e_main is taken although drumvale_main stands first in the list.
    controller->gameData().gameSystems.set({"drumvale_main", "wh40k-10e_main"});
    ReferenceGameSelection::clear();
    EXPECT_EQ(ReferenceSourceResolver::forReferenceTab().cacheKey(), "thirtyNineK:wh40k-10e");
    // Both seams and the registry entry outlive the test while the controller does not, so they
    // are emptied here.
    setActiveReferenceProvider({});
    setEditionReferenceProvider({});
    ServiceRegistry::shared().remove<AppController>();
}

}  // namespace
}  // namespace tallyhorn::test
