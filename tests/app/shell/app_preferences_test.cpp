// The settings job on its own, over an in-memory preference store: what reading the settings
// restores, and the "All Lists" sort it refuses.
#include "app/shell/app_preferences.h"

#include "app/gamedata/game_data_test_support.h"
#include "app/games/play_game_selection.h"
#include "app/reference/reference_game_selection.h"
#include "app/settings/preference_store.h"
#include "app/settings/prefs.h"

#include <gtest/gtest.h>

#include <memory>

namespace tallyhorn {
namespace {

using test::awaitFuture;

// The fixture gives each test a fresh in-memory store and a fresh active game system cell, so no
// stored setting passes between tests.
class AppPreferencesTest : public ::testing::Test {
protected:
    // The picks are reached through static functions and so outlive the fixture. Without this, the
    // "drumvale" pick of one test would still stand in the next, which may expect an empty one.
    void TearDown() override {
        PlayGameSelection::reset();
        ReferenceGameSelection::clear();
    }

    std::unique_ptr<PreferenceStore> prefs = PreferenceStore::memory();
    RxValueCell<QString> activeGameSystemId{"wh40k-10e"};
    // Takes pointers to the two members above, so it must stay declared after them: members are
    // built in declaration order and destroyed in reverse.
    AppPreferences preferences{{prefs.get(), &activeGameSystemId}};
};

TEST_F(AppPreferencesTest, SortSettingsRefuseUnknownFields) {
    EXPECT_EQ(preferences.store().stringRx(Prefs::allListsSortBy).value(), "lastModified");
    preferences.setAllListsSortBy("points");
    EXPECT_EQ(preferences.store().stringRx(Prefs::allListsSortBy).value(), "points");
    test::CapturedLog log;
    preferences.setAllListsSortBy("colour");
    EXPECT_TRUE(log.contains("Invalid All Lists sort preference: colour"));
    // The refused value leaves the last accepted one, "points", in place; it does not fall back to
    // "lastModified".
    EXPECT_EQ(prefs->get(Prefs::allListsSortBy), "points");
    preferences.setAllListsSortAscending(true);
    EXPECT_TRUE(preferences.store().boolRx(Prefs::allListsSortAscending).value());
    // Compares addresses, not values: both must hand out the same cell, so that a screen following
    // either one sees the same changes.
    EXPECT_EQ(&preferences.store().boolRx(Prefs::allListsSortAscending), &prefs->boolRx(Prefs::allListsSortAscending));
}

TEST_F(AppPreferencesTest, ReadingTheSettingsRestoresTheGameSystemAndThePicksThatAreStored) {
    // Nothing stored: the active game system stays and no pick is made.
    awaitFuture(preferences.loadAllPreferences());
    EXPECT_EQ(activeGameSystemId.value(), "wh40k-10e");
    EXPECT_EQ(PlayGameSelection::picked().value(), "");

    awaitFuture(preferences.savePreference(Prefs::activeGameSystemId.key, Json("drumvale")));
    awaitFuture(preferences.savePreference(Prefs::playGamePick.key, Json("drumvale")));
    // Unlike the play pick on purpose, so that restoring one pick into the other's place would
    // show.
    awaitFuture(preferences.savePreference(Prefs::referenceGamePick.key, Json("wh40k-11e_main")));
    EXPECT_EQ(activeGameSystemId.value(), "wh40k-10e") << "storing a setting restores nothing";
    awaitFuture(preferences.loadAllPreferences());
    EXPECT_EQ(activeGameSystemId.value(), "drumvale");
    EXPECT_EQ(PlayGameSelection::picked().value(), "drumvale");
    EXPECT_EQ(ReferenceGameSelection::picked().value(), "wh40k-11e_main");
}

}  // namespace
}  // namespace tallyhorn
