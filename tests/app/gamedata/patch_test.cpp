// Data patches: the patch file, the applier and the service with its disk cache, on real data
// served by the raw-file stand-in.
#include "app/gamedata/catalogue_service.h"
#include "app/gamedata/data_patch.h"
#include "app/gamedata/data_patch_applier.h"
#include "app/gamedata/data_patch_service.h"
#include "app/reference/catalogue_reference_provider.h"
#include "core/gamedata/catalogue_parser.h"
#include "core/util/log.h"

#include "app/gamedata/game_data_test_support.h"
#include "support/servers/github_stand_in.h"
#include "support/test_data.h"

#include <QtCore/QDir>
#include <QtCore/QElapsedTimer>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>

#include <gtest/gtest.h>

#include <algorithm>
#include <nlohmann/json.hpp>

namespace tallyhorn {
namespace {

using test::awaitFuture;

// Owner, repository, branch and file, in the order of a raw-file URL path.
const QString kPatchPath = "tallyhorn/Tallyhorn-Releases/main/data_patches.json";

// Looks through the top-level shared entries only, not through groups or nested entries. The
// pointer leads into the catalogue passed in and is valid only as long as that lives; null means
// not found.
const SelectionEntry* findEntry(const Catalogue& catalogue, const std::string& id) {
    for (const auto& entry : catalogue.sharedSelectionEntries)
        if (entry.id == id) return &entry;
    return nullptr;
}

// ---- The patch file --------------------------------------------------------------------------

TEST(PatchFileTest, ItemsBreakingTheirRulesAreDroppedOneByOne) {
    // An item is judged on its own, so a bad one does not take its neighbours with it. Of the
    // costs, "b" has no new value, "c" wants to create a cost without a costTypeId, and "junk" is
    // no object; "a" and "d" stay.
    const auto set = DataPatchSet::fromJsonString(R"({"schemaVersion":1,"patches":[
      {"id":7,"gameSystems":["wh40k-10e"],
       "costs":[{"entryId":"a","newValue":85},{"entryId":"b"},{"entryId":"c","newValue":"1","create":true},
                {"entryId":"d","newValue":85.0,"create":true,"costTypeId":"pts-id"}, "junk"],
       "costModifiers":[{"entryId":"e","newValue":"5","occurrence":"1"},{"entryId":"f","newValue":"5","occurrence":1,"conditionChildId":""}],
       "stepperThresholds":[{"entryId":"g","newValue":"2"},{"entryId":"h","newValue":"x"}],
       "addStepperTaxes":[{"entryId":"i","field":"pts","amount":10,"threshold":0},{"entryId":"j","field":"pts","amount":10,"threshold":2.0},
                          {"entryId":"k","field":"pts","amount":"10.5","threshold":2},{"entryId":"l","field":"pts","amount":"ten","threshold":1}]},
      {"id":"no systems","costs":[{"entryId":"z","newValue":"1"}]}, 3]})");
    ASSERT_TRUE(set);
    // The patch without systems is still kept in the set. The bare 3 is not a patch and is
    // dropped.
    ASSERT_EQ(set->patches.size(), 2u);
    const DataPatch& patch = set->patches[0];
    // A numeric id is taken over as text.
    EXPECT_EQ(patch.id, "7");
    ASSERT_EQ(patch.costs.size(), 2u);
    EXPECT_EQ(patch.costs[0].newValue, "85");
    EXPECT_EQ(patch.costs[0].costName, "pts");
    // A number keeps its written form: 85.0 does not become 85. That matters because the applier
    // compares values as text.
    EXPECT_EQ(patch.costs[1].newValue, "85.0");
    EXPECT_TRUE(patch.costs[1].create);
    ASSERT_EQ(patch.costModifiers.size(), 2u);
    // An optional field of the wrong kind is ignored and the item stays: the occurrence here is
    // the text "1", not a number. The empty conditionChildId of the second item is treated the
    // same way.
    EXPECT_FALSE(patch.costModifiers[0].occurrence);
    EXPECT_EQ(patch.costModifiers[1].occurrence, std::optional<std::int64_t>(1));
    EXPECT_FALSE(patch.costModifiers[1].conditionChildId);
    // The new threshold "x" is not a number, so only "g" is left.
    ASSERT_EQ(patch.stepperThresholds.size(), 1u);
    ASSERT_EQ(patch.addStepperTaxes.size(), 1u);
    // Only "k" keeps the rules: "i" has threshold 0, "j" has 2.0 where a whole number is needed,
    // and the amount of "l" is no number. An amount such as "10.5" is allowed.
    EXPECT_EQ(patch.addStepperTaxes[0].entryId, "k");
    EXPECT_EQ(set->repos(), std::vector<std::string>{"wh40k-10e"});
    EXPECT_EQ(set->patchesForRepo("wh40k-10e").size(), 1u);
    // Repository names are matched with upper and lower case kept apart.
    EXPECT_TRUE(set->patchesForRepo("WH40K-10e").empty());
    EXPECT_FALSE(set->isEmpty());
}

TEST(PatchFileTest, OnlyJsonObjectsGiveASet) {
    EXPECT_FALSE(DataPatchSet::fromJsonString("not json"));
    EXPECT_FALSE(DataPatchSet::fromJsonString("[1]"));
    // Valid JSON whose patch holds no items gives a set that is empty, which callers can tell from
    // no set at all, the answer for unreadable text.
    const auto empty = DataPatchSet::fromJsonString(R"({"patches":[{"id":"a","gameSystems":["x"]}]})");
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->isEmpty());
}

TEST(PatchFileTest, AFileNestedTooDeeplyIsRefusedNotACrash) {
    // Values nested this deep once overflowed the stack when an item's value was printed.
    const auto nested = [](int depth) {
        // The wrapping objects and arrays add five levels, so nested(50) comes to 55, below the
        // limit of 64, while nested(200000) is far beyond it.
        return R"({"patches":[{"id":"a","gameSystems":["x"],"costs":[{"entryId":"e","newValue":)" +
               std::string(depth, '[') + std::string(depth, ']') + "}]}]}";
    };
    std::vector<std::string> lines;
    // Declared after the vector it writes to, so the sink is gone before the vector is.
    ScopedLogSink sink([&](LogLevel, std::string_view line) { lines.emplace_back(line); });
    EXPECT_FALSE(DataPatchSet::fromJsonString(nested(200000)));
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(),
                            [](const std::string& l) { return l.find("nest deeper than 64 levels") != std::string::npos; }));
    const auto shallow = DataPatchSet::fromJsonString(nested(50));
    ASSERT_TRUE(shallow);
    ASSERT_EQ(shallow->patches.at(0).costs.size(), 1u);
    // A value that is neither text nor number is kept as its JSON text, so the item survives
    // although the value is of no use as points.
    EXPECT_EQ(shallow->patches[0].costs[0].newValue, std::string(50, '[') + std::string(50, ']'));
}

// ---- The applier -----------------------------------------------------------------------------

Catalogue smallCatalogue() {
    // The three modifiers of e1 share type, field and value, and the middle one alone has a
    // condition. A patch can therefore pick it only by its occurrence or by the condition's child
    // id. The entry without costs and the group serve the create cases.
    return CatalogueParser::parseCatalogue(R"(<?xml version="1.0"?>
<catalogue id="cat" name="Small" revision="1" library="false" xmlns="http://www.battlescribe.net/schema/catalogueSchema">
  <sharedSelectionEntries>
    <selectionEntry id="e1" name="Unit" type="unit">
      <costs><cost name="pts" typeId="pts-id" value="85.0"/><cost name="CP" typeId="cp-id" value="1"/></costs>
      <modifiers>
        <modifier type="set" field="pts-id" value="100"/>
        <modifier type="set" field="pts-id" value="100"><conditions><condition type="atLeast" childId="x" field="selections" scope="self" value="1"/></conditions></modifier>
        <modifier type="set" field="pts-id" value="100"/>
      </modifiers>
    </selectionEntry>
    <selectionEntry id="e2" name="No costs" type="upgrade"/>
  </sharedSelectionEntries>
  <sharedSelectionEntryGroups>
    <selectionEntryGroup id="g1" name="Group"/>
  </sharedSelectionEntryGroups>
</catalogue>)");
}

// The patches need no id or systems, as the applier is handed its patches directly and leaves the
// choice by system to the caller. Text that is not valid JSON throws.
DataPatch patchOf(const std::string& json) {
    return DataPatch::fromJson(nlohmann::ordered_json::parse(json));
}

TEST(PatchApplierTest, ChangesOnlyExpectedValuesAndCountsTheRest) {
    struct Case {
        const char* name;
        const char* patch;
        // Counts the changes made. An item whose target is not in the catalogue adds to neither
        // counter.
        int applied;
        // Counts items whose target was found but no longer has the expected value, or already has
        // what the item would create.
        int expired;
        // May be empty where the two counters say enough.
        std::function<void(const Catalogue&)> check;
    };
    // Values are compared as text, so "85" misses the stored "85.0" and counts as expired.
    // Creating a CP cost on e1 expires too, since that cost is there already. The group and the
    // unknown id give 0 and 0.
    const std::vector<Case> cases = {
        {"85 does not match 85.0", R"({"costs":[{"entryId":"e1","expectedOldValue":"85","newValue":"90"}]})", 0, 1,
         [](const Catalogue& c) { EXPECT_EQ(findEntry(c, "e1")->costs[0].value, "85.0"); }},
        {"cost name or type id", R"({"costs":[{"entryId":"e1","costName":"pts-id","expectedOldValue":"85.0","newValue":"90"}]})", 1, 0,
         [](const Catalogue& c) { EXPECT_EQ(findEntry(c, "e1")->costs[0].value, "90"); }},
        {"second occurrence only", R"({"costModifiers":[{"entryId":"e1","expectedOldValue":"100","newValue":"110","occurrence":1}]})", 1, 0,
         [](const Catalogue& c) {
             // Occurrences count from zero, so 1 is the middle of three equal modifiers. The outer
             // two have to keep their value.
             const auto& m = findEntry(c, "e1")->modifiers;
             EXPECT_EQ(m[0].value, "100");
             EXPECT_EQ(m[1].value, "110");
             EXPECT_EQ(m[2].value, "100");
         }},
        {"condition child id", R"({"costModifiers":[{"entryId":"e1","expectedOldValue":"100","newValue":"120","conditionChildId":"x"}]})", 1, 0,
         [](const Catalogue& c) { EXPECT_EQ(findEntry(c, "e1")->modifiers[1].value, "120"); }},
        {"create on an entry without costs", R"({"costs":[{"entryId":"e2","newValue":"5","create":true,"costTypeId":"pts-id"}]})", 1, 0,
         [](const Catalogue& c) {
             ASSERT_EQ(findEntry(c, "e2")->costs.size(), 1u);
             EXPECT_EQ(findEntry(c, "e2")->costs[0].typeId, "pts-id");
         }},
        {"create on a group is skipped", R"({"costs":[{"entryId":"g1","newValue":"5","create":true,"costTypeId":"pts-id"}]})", 0, 0, {}},
        {"create over an existing cost", R"({"costs":[{"entryId":"e1","costName":"CP","newValue":"2","create":true,"costTypeId":"cp-id"}]})", 0, 1, {}},
        {"unknown id", R"({"costs":[{"entryId":"nope","newValue":"1"}]})", 0, 0, {}},
    };
    for (const Case& c : cases) {
        // A fresh catalogue for each case, so that no case sees the changes of the one before.
        Catalogue catalogue = smallCatalogue();
        DataPatchApplier applier({patchOf(c.patch)});
        applier.applyToCatalogue(catalogue);
        EXPECT_EQ(applier.applied(), c.applied) << c.name;
        EXPECT_EQ(applier.expired(), c.expired) << c.name;
        // Calling an empty std::function would throw.
        if (c.check) c.check(catalogue);
    }
}

TEST(PatchApplierTest, DuplicateTaxIsAddedOnceAndItsThresholdPatched) {
    Catalogue catalogue = smallCatalogue();
    DataPatchApplier taxes({patchOf(R"({"addStepperTaxes":[{"entryId":"e1","field":"pts","amount":"10","threshold":1}]})")});
    taxes.applyToCatalogue(catalogue);
    EXPECT_EQ(taxes.applied(), 1);
    // A reference into the modifier list, so it is used only before the next applier runs: an
    // added modifier could move the list's memory.
    const Modifier& tax = findEntry(catalogue, "e1")->modifiers.back();
    EXPECT_EQ(tax.field, "pts-id");  // the cost named "pts" gives its type id
    EXPECT_TRUE(DataPatchApplier::isDuplicateTaxModifier(tax, "e1"));
    // Whether a modifier is such a tax depends on the entry it is asked about, because the tax
    // counts copies of its own entry.
    EXPECT_FALSE(DataPatchApplier::isDuplicateTaxModifier(tax, "e2"));

    // The same patch on the same catalogue has to find the tax it added and count as expired.
    // Otherwise the price would rise with each further pass.
    DataPatchApplier again({patchOf(R"({"addStepperTaxes":[{"entryId":"e1","field":"pts","amount":"10","threshold":1}]})")});
    again.applyToCatalogue(catalogue);
    EXPECT_EQ(again.applied(), 0);
    EXPECT_EQ(again.expired(), 1);

    // Works on the tax added above, so it has to run after it. The patch gives its values as text,
    // while the threshold in the catalogue is a number: "1" matches 1 and "2" is stored as 2.
    DataPatchApplier threshold({patchOf(R"({"stepperThresholds":[{"entryId":"e1","expectedOldValue":"1","newValue":"2"}]})")});
    threshold.applyToCatalogue(catalogue);
    EXPECT_EQ(threshold.applied(), 1);
    // The threshold sits two levels down, in the first inner group of the modifier's first
    // condition group.
    EXPECT_EQ(findEntry(catalogue, "e1")->modifiers.back().conditionGroups[0].localConditionGroups[0].value, 2);
}

// ---- The service over the raw-file stand-in, on real data -------------------------------------

const char* kRealPatch = R"({"schemaVersion":1,"patches":[{"id":"hotfix-1","gameSystems":["wh40k-10e"],
  "costs":[{"entryId":"bb83-db85-6ce1-9a61","costName":"pts","expectedOldValue":"75","newValue":"80"}],
  "costModifiers":[{"entryId":"bb83-db85-6ce1-9a61","modifierType":"set","field":"pts","expectedOldValue":"150","newValue":"160"}],
  "addStepperTaxes":[{"entryId":"25e4-ead-faac-2531","field":"pts","amount":"10","threshold":1}]}]})";

// The fixture's service takes the patch file from standIn and is registered as the shared
// instance, which is how a CatalogueService finds it without being given one. A test publishes a
// file, refreshes the service and then loads a catalogue, which comes back patched.
class PatchServiceTest : public ::testing::Test {
protected:
    void SetUp() override {
        standIn.installEnvironment();
        // Reads the flag at the time of asking, so a test can switch patches off halfway without
        // building a new service.
        probes.enabled = [this] { return enabled; };
        service = std::make_unique<DataPatchService>(probes);
        DataPatchService::setInstance(service.get());
    }
    // The service is destroyed along with the fixture, so the shared pointer has to be cleared
    // first or it would dangle into the next test.
    void TearDown() override { DataPatchService::setInstance(nullptr); }

    // Puts the file where an install would, without a download.
    void installBloodAngels(const std::filesystem::path& dir) {
        const QString folder = dataDir.filePath("BSData/wh40k-10e_main");
        // QFile::copy does not create folders, so this one has to exist first.
        QDir().mkpath(folder);
        QFile::copy(QString::fromStdString((dir / "Imperium - Blood Angels.cat").string()),
                    folder + "/Imperium - Blood Angels.cat");
    }
    // Uses a new CatalogueService for each call, so the file is read again and patched by the
    // rules that hold at that moment.
    Catalogue loadBloodAngels() {
        CatalogueService catalogues;
        return awaitFuture(catalogues.loadCatalogue("wh40k-10e_main", "Imperium - Blood Angels"));
    }

    test::ScopedDataDirectory dataDir;
    test::GitHubStandIn standIn;
    bool enabled = true;
    DataPatchService::Probes probes;
    std::unique_ptr<DataPatchService> service;
};

TEST_F(PatchServiceTest, PatchChangesRealCostsOnceAndIsIdempotent) {
    TALLYHORN_REQUIRE_GAME_DATA(dir, "wh40k-10e");
    installBloodAngels(dir);
    standIn.setRawFile(kPatchPath, kRealPatch, "\"v1\"");
    // True means that the set of patches changed. It has to be in place before the catalogue is
    // loaded, as patches are applied during loading.
    ASSERT_TRUE(awaitFuture(service->refresh()));

    const Catalogue patched = loadBloodAngels();
    const SelectionEntry* intercessors = findEntry(patched, "bb83-db85-6ce1-9a61");
    ASSERT_NE(intercessors, nullptr);
    // The file on disk says 75, the value the patch expects. The modifier below goes from 150 to
    // 160 in the same way.
    EXPECT_EQ(intercessors->costs[0].value, "80");
    EXPECT_EQ(intercessors->modifiers[0].value, "160");
    const SelectionEntry* guard = findEntry(patched, "25e4-ead-faac-2531");
    ASSERT_NE(guard, nullptr);
    EXPECT_TRUE(DataPatchApplier::isDuplicateTaxModifier(guard->modifiers.back(), guard->id));

    // Applying the same patches to the patched catalogue changes nothing.
    Catalogue twice = patched;
    // Run by hand, because a second load would start from the unpatched file again.
    DataPatchApplier applier(service->patchSet()->patchesForRepo("wh40k-10e"));
    applier.applyToCatalogue(twice);
    // The cost is now 80 where the patch expects 75, and the tax is recognised as present, so no
    // item applies. The comparison of the whole catalogues shows that nothing else moved either.
    EXPECT_EQ(applier.applied(), 0);
    EXPECT_EQ(twice, patched);

    // Switched off, loading applies nothing.
    enabled = false;
    // The original 75 comes back because patches change the loaded catalogue and not the installed
    // file. The temporary catalogue lives until the end of this statement, long enough for the
    // pointer into it.
    EXPECT_EQ(findEntry(loadBloodAngels(), "bb83-db85-6ce1-9a61")->costs[0].value, "75");
}

// The reference made from the installed catalogues reads them on a worker and applies the
// patches on the event loop's thread: its units carry the patched points as a list's load does.
TEST_F(PatchServiceTest, TheCataloguesReferenceShowsThePatchedPoints) {
    TALLYHORN_REQUIRE_GAME_DATA(dir, "wh40k-10e");
    installBloodAngels(dir);
    QFile::copy(QString::fromStdString((dir / "Warhammer 40,000.gst").string()), dataDir.filePath("BSData/wh40k-10e_main/Warhammer 40,000.gst"));
    standIn.setRawFile(kPatchPath, kRealPatch, "\"v1\"");
    ASSERT_TRUE(awaitFuture(service->refresh()));
    GameProfile profile = GameProfiles::wh40k10e();
    // Makes the profile take its reference from the installed catalogues. It changes this copy
    // only.
    profile.referenceKind = ReferenceKind::catalogueDerived;
    const auto pointsOfIntercessors = [&] {
        // A new provider for each call, so that the second reading cannot return units kept from
        // the first.
        auto provider = std::make_shared<CatalogueReferenceProvider>("wh40k-10e_main", profile);
        for (const Unit& unit : awaitFuture(provider->getUnitsByFaction("Imperium - Blood Angels")))
            if (unit.id == "bb83-db85-6ce1-9a61") return unit.data->at("points").get<std::int64_t>();
        // Stands for "unit not found" and cannot be mistaken for a real number of points.
        return std::int64_t{-1};
    };
    EXPECT_EQ(pointsOfIntercessors(), 80);
    enabled = false;
    // The unpatched 75 shows that the 80 above came from the patch and not from the catalogue.
    EXPECT_EQ(pointsOfIntercessors(), 75);
}

TEST_F(PatchServiceTest, ConditionalFetchCacheAndWithdrawal) {
    EXPECT_FALSE(awaitFuture(service->refresh()));  // nothing published, nothing cached
    EXPECT_FALSE(QFileInfo::exists(DataPatchService::cacheFile()));

    standIn.setRawFile(kPatchPath, kRealPatch, "\"v1\"");
    // Asking for the token only looks: the refresh that follows still reports a change.
    EXPECT_EQ(awaitFuture(service->pendingChangeToken()), std::optional<std::string>("\"v1\""));
    EXPECT_TRUE(awaitFuture(service->refresh()));
    EXPECT_EQ(service->etag(), std::optional<std::string>("\"v1\""));
    standIn.server().clearRequests();
    EXPECT_FALSE(awaitFuture(service->refresh()));  // 304
    // The ETag of the last fetch goes out with the request, which is what lets the server answer
    // that nothing changed.
    EXPECT_EQ(standIn.server().requests().at(0).header("if-none-match"), "\"v1\"");
    // No token means that nothing is waiting to be fetched.
    EXPECT_EQ(awaitFuture(service->pendingChangeToken()), std::nullopt);

    // A restart reads the cache; an unreadable published file never replaces it.
    DataPatchService restarted(probes);
    // The cache path is static, so this second service finds the file that the first one wrote.
    awaitFuture(restarted.initialize());
    EXPECT_TRUE(restarted.loadedFromDisk());
    EXPECT_EQ(restarted.publishedPatchCount(), 1);
    // Published without an ETag, so the token has to be made from something else.
    standIn.setRawFile(kPatchPath, "{broken", "");
    // The token falls back on the length of the file: "{broken" has 7 characters.
    EXPECT_EQ(awaitFuture(restarted.pendingChangeToken()), std::optional<std::string>("len7"));
    EXPECT_FALSE(awaitFuture(restarted.refresh()));
    // The patches read from the cache stay in force while the published file cannot be read.
    EXPECT_EQ(restarted.publishedPatchCount(), 1);

    standIn.removeRawFile(kPatchPath);
    // A missing file means something different once patches are cached: at the start of this test
    // it was no change, here it is one.
    EXPECT_EQ(awaitFuture(restarted.pendingChangeToken()), std::optional<std::string>("withdrawn"));
    EXPECT_TRUE(awaitFuture(restarted.refresh()));
    EXPECT_FALSE(restarted.patchSet());
    // There is no set left, yet the system that had patches is still named: its lists have to be
    // loaded again to lose the patched values.
    EXPECT_EQ(restarted.reposToRefresh(), std::set<std::string>{"wh40k-10e"});
    // Both files have to go. An ETag left behind could get an answer of "unchanged" for patches
    // that are no longer kept.
    EXPECT_FALSE(QFileInfo::exists(DataPatchService::cacheFile()));
    EXPECT_FALSE(QFileInfo::exists(DataPatchService::etagFile()));
}

TEST_F(PatchServiceTest, ChangedPatchesReloadListsOfPatchedSystems) {
    std::vector<std::string> refreshed;
    // Two systems are installed, but the patch names just wh40k-10e. It matches the folder
    // wh40k-10e_main, and gaslands_main must be left alone.
    probes.installedSystems = [] { return Future<std::vector<std::string>>::ready({"gaslands_main", "wh40k-10e_main"}); };
    probes.refreshGameSystemArmyLists = [&refreshed](std::string dir) {
        refreshed.push_back(dir);
        return Future<void>::ready();
    };
    // Built after the probes have been filled in. It stands beside the fixture's own service,
    // which has no part in this test.
    DataPatchService withLists(probes);
    standIn.setRawFile(kPatchPath, kRealPatch, "\"v1\"");
    awaitFuture(withLists.initialize());  // no auto-mode probe: fetches in the background
    QElapsedTimer waited;
    waited.start();
    // The fetch finishes after initialize has returned, and its answers arrive through the event
    // loop, so the loop has to be kept running here. After ten seconds the wait gives up and the
    // comparison below fails on an empty list.
    while (refreshed.empty() && waited.elapsed() < 10000)
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 50);
    // Exactly one entry: the patched system is reloaded, and not more than once up to here.
    EXPECT_EQ(refreshed, std::vector<std::string>{"wh40k-10e_main"});
}

}  // namespace
}  // namespace tallyhorn
