// Saved unit defaults: the stored record, its catalogue context, replay onto a new unit, and the
// freshness verdicts after a data update (stale records cleared, newer-data records kept).
#include "app/lists/unit_defaults.h"

#include "app/gamedata/game_data_test_support.h"
#include "app/settings/preference_store.h"
#include "app/settings/prefs.h"
#include "app/base/snackbar_requests.h"
#include "core/rules/rules_state.h"
#include "core/util/sha1.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace tallyhorn {
namespace {

// Checks that a configured unit can be saved as the default of its entry and replayed onto a new
// unit of that entry. The fixture holds one army list, one catalogue with a revision and one
// shared unit entry; `defaults` looks these up through `state` and keeps its records in `prefs`.
// Several tests save first, then change the options, the revision or the catalogue name and apply
// again, so that the outcome is replayed, left alone or cleared. The order matters, because saving
// stamps the record with the data loaded at that moment.
SelectionEntry option(const std::string& id) { return SelectionEntry(id, "Option " + id, false, "upgrade"); }

// The id stays "unit-1" whatever the options are, so units built with different options find the
// same saved record and differ only in their fingerprint.
SelectionEntry unitEntry(std::vector<SelectionEntry> options) {
    SelectionEntry unit("unit-1", "Assault Squad", false, "unit");
    unit.selectionEntries = SharedList<SelectionEntry>(std::move(options));
    return unit;
}

// Members are built in the order they are declared, and `defaults` takes references to `prefs`,
// `state` and `snackbars`, so it has to stay below them.
class UnitDefaultTest : public ::testing::Test {
protected:
    UnitDefaultTest() {
        auto list = std::make_shared<ArmyList>("l1", "List", "wh40k-10e");
        // The storage key takes its first part from this name, not from the "wh40k-10e" given to
        // the constructor; the catalogue name is the second part.
        list->gameSystemName = "wh40k-10e_main";
        list->catalogue = "Imperium - Blood Angels";
        state.setArmyList(list);
        loadCatalogue("5");
        setShared(unitEntry({option("a"), option("b")}));
    }
    // The revision is text here but is stamped as a number: "5" under "cat-1" becomes 5 in
    // `dataRevisions`. A test may call this again after saving to put the device on other data.
    void loadCatalogue(const std::string& revision) {
        auto catalogue = std::make_shared<Catalogue>();
        catalogue->id = "cat-1";
        catalogue->revision = revision;
        state.setGameData(nullptr, catalogue);
    }
    // The entry is kept twice: `entry_` is what tests hand to the apply call, and the shared copy
    // is what saving takes its stamp from. Changing just one of them would compare a record
    // against options it was not saved from.
    void setShared(SelectionEntry entry) {
        entry_ = entry;
        state.sharedData().sharedSelectionEntries = SharedList<SelectionEntry>(std::vector<SelectionEntry>{entry});
    }
    // The unit as the user configured it: three models' worth, a note and two of option "a".
    Selection configuredUnit() {
        // The entry id is a path through a link. The part after the last "::" names the entry, so
        // this unit is stored under "unit-1".
        Selection unit("s1", "Assault Squad", "link-9::unit-1", 3);
        unit.notes = "deep strike";
        auto child = std::make_unique<Selection>("c1", "Option a", "link-9::unit-1::a", 2);
        unit.addChild(std::move(child));
        return unit;
    }
    // Has number 1, no notes and no children, so anything else found on it after applying came
    // from the record.
    Selection freshUnit() { return Selection("s2", "Assault Squad", "link-9::unit-1", 1); }

    test::ScopedDataDirectory dataDir;
    std::unique_ptr<PreferenceStore> prefs = PreferenceStore::memory();
    RulesState state;
    SnackbarRequests snackbars;
    UnitDefaults defaults{*prefs, state, &snackbars};
    SelectionEntry entry_;
};

TEST_F(UnitDefaultTest, SavedConfigIsStampedAndReplayedOntoANewUnit) {
    test::awaitFuture(defaults.saveUnitDefaultConfig(configuredUnit()));
    const auto stored = prefs->entryOf(Prefs::unitDefaults, "wh40k-10e_main::Imperium - Blood Angels::unit-1");
    ASSERT_TRUE(stored.has_value());
    EXPECT_EQ((*stored)["number"], 3);
    EXPECT_EQ((*stored)["notes"], "deep strike");
    // The record keeps the child's full path; shortening it to "a" happens when ids are compared.
    EXPECT_EQ((*stored)["childSelections"][0]["entryId"], "link-9::unit-1::a");
    EXPECT_EQ((*stored)["dataRevisions"]["cat-1"], 5);
    EXPECT_TRUE((*stored)["dataFingerprint"].is_string());

    Selection unit = freshUnit();
    ASSERT_TRUE(defaults.applyUnitDefaultConfig(entry_, unit));
    EXPECT_EQ(unit.number, 3);
    EXPECT_EQ(unit.notes, std::optional<std::string>("deep strike"));
    ASSERT_EQ(unit.children().size(), 1u);
    EXPECT_EQ(UnitDefaults::baseEntryId(unit.children()[0]->entryId), "a");
    EXPECT_EQ(unit.children()[0]->number, 2);
}

// The catalogue name is part of the key, so after the switch the lookup finds no record and the
// fresh unit keeps its number 1.
TEST_F(UnitDefaultTest, ADefaultBelongsToItsGameSystemAndCatalogue) {
    test::awaitFuture(defaults.saveUnitDefaultConfig(configuredUnit()));
    state.armyList()->catalogue = "Imperium - Dark Angels";
    Selection unit = freshUnit();
    EXPECT_FALSE(defaults.applyUnitDefaultConfig(entry_, unit));
    EXPECT_EQ(unit.number, 1);
}

// The revision is still 5, so the record does not count as newer. The picked option "a" is still
// offered too; the swap of "b" for "c" alone changes the fingerprint and makes the stamped record
// stale.
TEST_F(UnitDefaultTest, ChangedOptionsClearTheDefaultAndTellTheUser) {
    test::awaitFuture(defaults.saveUnitDefaultConfig(configuredUnit()));
    setShared(unitEntry({option("a"), option("c")}));
    Selection unit = freshUnit();
    EXPECT_FALSE(defaults.applyUnitDefaultConfig(entry_, unit));
    EXPECT_FALSE(defaults.hasUnitDefaultConfig("unit-1"));
    ASSERT_EQ(snackbars.count(), 1);
    EXPECT_EQ(snackbars.last()->kind, SnackbarRequest::Kind::show);
    EXPECT_EQ(snackbars.last()->title, "Default Cleared");
    EXPECT_EQ(snackbars.last()->message,
              "Assault Squad changed in a data update, so its saved default configuration was cleared.");

    // Kept or applied defaults say nothing; without a sink a cleared one is only logged.
    test::awaitFuture(defaults.saveUnitDefaultConfig(configuredUnit()));
    // The record was saved again after the swap, so its stamp now matches options "a" and "c" and
    // it applies; the count stays at the one message from before.
    Selection again = freshUnit();
    EXPECT_TRUE(defaults.applyUnitDefaultConfig(entry_, again));
    EXPECT_EQ(snackbars.count(), 1);
    // Shares `prefs` and `state` with `defaults` but has no sink, so it finds the record saved
    // above and clears it without a new message.
    UnitDefaults silent{*prefs, state};
    setShared(unitEntry({option("a"), option("d")}));
    Selection quiet = freshUnit();
    EXPECT_FALSE(silent.applyUnitDefaultConfig(entry_, quiet));
    EXPECT_FALSE(silent.hasUnitDefaultConfig("unit-1"));
    EXPECT_EQ(snackbars.count(), 1);
}

// The record holds just ids, numbers and notes for the pick. The rule and the profile have to be
// found again at replay, by following each info link's target id into the shared rules and
// profiles.
TEST_F(UnitDefaultTest, ReplayedOptionsCarryTheProfilesAndRulesTheirLinksName) {
    SelectionEntry a = option("a");
    InfoLink toRule;
    toRule.id = "il-r";
    toRule.name = "Fury";
    toRule.type = "rule";
    toRule.targetId = "rule-fury";
    InfoLink toProfile;
    toProfile.id = "il-p";
    toProfile.name = "Blade";
    toProfile.type = "profile";
    toProfile.targetId = "prof-blade";
    a.infoLinks = SharedList<InfoLink>({toRule, toProfile});
    setShared(unitEntry({a, option("b")}));
    state.sharedData().sharedRules = {Rule("rule-fury", "Fury", "Re-roll charges.", false)};
    Profile blade;
    blade.id = "prof-blade";
    blade.name = "Blade";
    blade.typeName = "Melee Weapons";
    state.sharedData().sharedProfiles = {blade};

    test::awaitFuture(defaults.saveUnitDefaultConfig(configuredUnit()));
    Selection unit = freshUnit();
    ASSERT_TRUE(defaults.applyUnitDefaultConfig(entry_, unit));
    ASSERT_EQ(unit.children().size(), 1u);
    const Selection& child = *unit.children()[0];
    ASSERT_EQ(child.rules.size(), 1u);
    EXPECT_EQ(child.rules.front().name, "Fury");
    ASSERT_TRUE(child.profiles.has_value());
    ASSERT_EQ(child.profiles->size(), 1u);
    EXPECT_EQ(child.profiles->front().id, "prof-blade");
}

// The options differ as in the clearing case, but the record was stamped with revision 5 and the
// device holds 4. The mismatch then says nothing against the record, which must survive until
// newer data is loaded.
TEST_F(UnitDefaultTest, ADefaultMadeOnNewerDataIsNeitherAppliedNorCleared) {
    test::awaitFuture(defaults.saveUnitDefaultConfig(configuredUnit()));
    setShared(unitEntry({option("a"), option("c")}));
    loadCatalogue("4");  // the device holds older data than the default was made on
    Selection unit = freshUnit();
    EXPECT_FALSE(defaults.applyUnitDefaultConfig(entry_, unit));
    EXPECT_TRUE(defaults.hasUnitDefaultConfig("unit-1"));
}

TEST_F(UnitDefaultTest, AnUnstampedRecordWhosePicksAreOfferedIsAppliedAndStamped) {
    // Serializing directly leaves out the revisions and the fingerprint that saving adds, which
    // gives a record without a stamp.
    Json record = UnitDefaults::serializeSelectionConfig(configuredUnit());
    test::awaitFuture(prefs->setEntry(Prefs::unitDefaults, defaults.storageKey("unit-1"), record));
    Selection unit = freshUnit();
    ASSERT_TRUE(defaults.applyUnitDefaultConfig(entry_, unit));
    EXPECT_TRUE(defaults.getUnitDefaultConfig("unit-1")->contains("dataFingerprint"));

    // An unstamped record picking an option that is gone is stale.
    Json gone = record;
    // Without a fingerprint the picks themselves are checked: "z" is not among "a" and "b", so the
    // record is cleared.
    gone["childSelections"][0]["entryId"] = "link-9::unit-1::z";
    test::awaitFuture(prefs->setEntry(Prefs::unitDefaults, defaults.storageKey("unit-1"), gone));
    Selection other = freshUnit();
    EXPECT_FALSE(defaults.applyUnitDefaultConfig(entry_, other));
    EXPECT_FALSE(defaults.hasUnitDefaultConfig("unit-1"));
}

// Stored stamps are compared with freshly computed ones, so a change to the hashed text would make
// existing defaults look stale. The fixed hashes here pin that text.
TEST_F(UnitDefaultTest, TheStampIsTheFingerprintOfTheUnitsOptionTree) {
    test::awaitFuture(defaults.saveUnitDefaultConfig(configuredUnit()));
    const auto stored = prefs->entryOf(Prefs::unitDefaults, defaults.storageKey("unit-1"));
    ASSERT_TRUE(stored.has_value());
    // SHA-1 of "e:a,Option a,upgrade,false()e:b,Option b,upgrade,false()".
    EXPECT_EQ((*stored)["dataFingerprint"], "6adcabe59ccb95ddd3964fb2293e09ef665b4793");

    // Links are expanded through the shared entries; a shared entry without id is never a target.
    SelectionEntry unit = unitEntry({option("a")});
    EntryLink toShared;
    toShared.id = "lk";
    toShared.name = "Link";
    toShared.type = "selectionEntry";
    toShared.targetId = "shared-x";
    unit.entryLinks = SharedList<EntryLink>({toShared});
    SharedGameData shared;
    shared.sharedSelectionEntries = SharedList<SelectionEntry>({unit, option("shared-x")});
    // The link's target "shared-x" exists, so its content goes into the hash as well, and a change
    // inside a shared entry alters the stamp of the units that link to it.
    EXPECT_EQ(UnitDefaults::optionsOf(unit, shared).dataFingerprint, "bcea0fb08e044bfa7ba09ccb3574a4a4b8798312");

    EntryLink toNothing = toShared;
    toNothing.targetId = "";
    unit.entryLinks = SharedList<EntryLink>({toNothing});
    // The link's target and this entry's id are both empty. Matching them would expand the link,
    // but the expected text ends in "()", with nothing inside the link.
    shared.sharedSelectionEntries = SharedList<SelectionEntry>({unit, option("")});
    const UnitOptions options = UnitDefaults::optionsOf(unit, shared);
    EXPECT_EQ(options.dataFingerprint, Sha1::hexOf("e:a,Option a,upgrade,false()l:lk,Link,selectionEntry,,false()"));
}

// With no army list, both context parts of the key fall back to "unknown".
TEST_F(UnitDefaultTest, ContextAndEmptyRecords) {
    state.setArmyList(nullptr);
    EXPECT_EQ(defaults.storageKey("x"), "unknown::unknown::x");
    // Number 1, no notes, no children, and no shared entry to stamp from: an empty record.
    test::awaitFuture(defaults.saveUnitDefaultConfig(Selection("s", "Lone", "other-entry", 1)));
    EXPECT_FALSE(defaults.hasUnitDefaultConfig("other-entry"));
}

}  // namespace
}  // namespace tallyhorn
