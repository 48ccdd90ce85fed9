/*
 * Checks how preferences from the old storage places are turned into entries of the new form.
 * LegacyPreferenceSources holds the raw old values, either filled in by a test or gathered by
 * read(), and build() converts them in one pass, taking the time from a fake clock. The tests look
 * at which keys appear, in what order, with which value, stamp and dirty flag. Bad input is
 * treated in two ways: a source that cannot be read is logged and skipped, while a malformed
 * hidden-target list makes build() throw.
 */
#include "app/settings/legacy_preference_import.h"

#include "app/base/service_registry.h"
#include "app/support/fake_clock.h"
#include "core/util/log.h"

#include <gtest/gtest.h>

#include <QtCore/QRegularExpression>

#include <map>
#include <nlohmann/json.hpp>
#include <stdexcept>

namespace tallyhorn {
namespace {

using Entries = LegacyPreferenceImport::Entries;

// Returns the first match as a pointer into the given entries, so the result is valid only while
// that list lives unchanged. A missing key gives nullptr.
const PrefEntry* find(const Entries& entries, const std::string& key) {
    for (const auto& [k, e] : entries)
        if (k == key) return &e;
    return nullptr;
}

// Each test fills sources first and then calls build(), which reads them as they are at that
// moment.
class LegacyPreferenceImportTest : public ::testing::Test {
protected:
    test::FakeClock clock;
    LegacyPreferenceSources sources;
    Entries build() { return LegacyPreferenceImport::build(sources, clock); }
};

TEST_F(LegacyPreferenceImportTest, NothingOldGivesNothing) { EXPECT_TRUE(build().empty()); }

TEST_F(LegacyPreferenceImportTest, OnlyValuesOtherThanTheDefaultAreTakenWithTheirScopesStamp) {
    // Several of these values must leave no trace: showHobbyStatus false, overlayPort 0, the null
    // teamName and the migration marker give no entries. autoAcceptDataUpdates false does not keep
    // its name but becomes dataUpdateMode with the value ask.
    sources.deviceSettings = {{"keepScreenAwake", false},   {"showHobbyStatus", false}, {"playerName", "Sam"},
                              {"overlayPort", 0},          {"fontSizeMultiplier", 7},  {"teamName", nullptr},
                              {"active_game_system_id", "wh40k-11e"}, {"autoAcceptDataUpdatesDefaultOnMigrated", true},
                              {"autoAcceptDataUpdates", false}};
    sources.allListsSortBy = "points";
    sources.allListsSortAscending = "TRUE";
    sources.shared = {{"selected_theme", "ocean"}, {"wide_layouts_enabled", true}};
    const Entries entries = build();

    std::vector<std::string> keys;
    // The order is the importer's own and not that of the input: fontSizeMultiplier comes before
    // playerName although it was listed after it.
    for (const auto& [k, e] : entries) keys.push_back(k);
    EXPECT_EQ(keys, (std::vector<std::string>{"fontSizeMultiplier", "playerName", "keepScreenAwake", "dataUpdateMode",
                                              "activeGameSystemId", "theme", "allListsSortBy"}));

    const PrefEntry* awake = find(entries, "keepScreenAwake");
    EXPECT_EQ(awake->value, false);
    // The two scopes differ here: keepScreenAwake arrives without a stamp and not dirty, while
    // playerName carries the legacy stamp and is marked dirty.
    EXPECT_FALSE(awake->updatedAt);
    EXPECT_FALSE(awake->dirty);
    const PrefEntry* player = find(entries, "playerName");
    EXPECT_EQ(player->value, "Sam");
    EXPECT_EQ(player->updatedAt, PrefEntry::legacyStamp);
    EXPECT_TRUE(player->dirty);
    // The stored 7 is out of range and is cut down to 2.0.
    EXPECT_EQ(find(entries, "fontSizeMultiplier")->value, 2.0);
    EXPECT_EQ(find(entries, "dataUpdateMode")->value, "ask");
    EXPECT_EQ(find(entries, "theme")->value, "ocean");
    EXPECT_EQ(find(entries, "allListsSortAscending"), nullptr);  // only the exact text "true" counts
}

TEST_F(LegacyPreferenceImportTest, DiceTargetsModifiersAndOrderComeFromTheOldMembers) {
    // The target order and the hidden targets are JSON texts inside string values, so they are
    // parsed a second time. In customIndices the 2 hides the third custom target, and the x is
    // ignored because it is no index.
    sources.deviceSettings = {{"mathhammer_reroll_hits", "ones"},
                              {"mathhammer_target_order", R"(["t2","t1"])"},
                              {"mathhammer_hidden_targets", R"({"defaultTargets":["marine"],"customIndices":[2,"x"]})"}};
    // One target for each kind of id: a text, a number that becomes the text 7 in the key, and
    // none at all, for which an id is generated.
    sources.customTargets = {Json{{"id", "t1"}, {"name", "One"}}, Json{{"id", 7}}, Json{{"name", "No id"}}};
    const Entries entries = build();

    EXPECT_EQ(compactJson(find(entries, "mathhammer.modifiers")->value), R"({"mathhammer_reroll_hits":"ones"})");
    EXPECT_EQ(compactJson(find(entries, "mathhammer.targetOrder")->value), R"(["t2","t1"])");
    EXPECT_EQ(compactJson(find(entries, "mathhammer.hiddenDefaultTargets")->value), R"(["marine"])");

    const PrefEntry* first = find(entries, "mathhammer.target/t1");
    ASSERT_NE(first, nullptr);
    // The position is the index in the old list. Index 0 is not among the hidden ones, so hidden
    // is false.
    EXPECT_EQ(compactJson(first->value), R"({"id":"t1","name":"One","hidden":false,"position":0})");
    EXPECT_TRUE(first->dirty);
    ASSERT_NE(find(entries, "mathhammer.target/7"), nullptr);

    // A generated id is made of the clock's milliseconds, the list index 2 and a last part of up
    // to four digits that the test cannot foresee. It therefore searches by prefix and checks the
    // rest by pattern.
    const std::string generatedPrefix = "mathhammer.target/" + std::to_string(clock.now().millis()) + "_2_";
    const PrefEntry* generated = nullptr;
    for (const auto& [k, e] : entries)
        if (k.starts_with(generatedPrefix)) generated = &e;
    ASSERT_NE(generated, nullptr);
    EXPECT_TRUE(QRegularExpression("^\\d+_2_\\d{1,4}$")
                    .match(QString::fromStdString(generated->value["id"].get<std::string>()))
                    .hasMatch());
    // This is the target at index 2, the one customIndices names.
    EXPECT_EQ(generated->value["hidden"], true);
    EXPECT_EQ(generated->value["position"], 2);
}

TEST_F(LegacyPreferenceImportTest, AHiddenTargetListThatIsNoListEndsTheImport) {
    // Here customIndices is an object where a list is expected. Unlike a single bad element, which
    // is skipped, this ends the whole import with an exception.
    sources.deviceSettings = {{"mathhammer_hidden_targets", R"({"customIndices":{"0":true}})"}};
    EXPECT_THROW(build(), std::runtime_error);
}

TEST_F(LegacyPreferenceImportTest, UnitDefaultsCalculatorTargetsAndPanes) {
    // Of the three units only u1 survives: the empty id and the null configuration are dropped.
    sources.deviceSettings = {{"unit_default_configs", R"({"u1":{"a":1},"":{"b":2},"u2":null})"}};
    // Some old keys compete for one new entry. For drumvale the v1 list wins over v2, so n is 1.
    // The pane key's tab 2 wins over the companion tab 5, while the companion visibility is taken
    // because no pane key supplies it. A targets key without a version suffix and the bare pane.
    // give nothing.
    sources.shared = {{"dru_calc_modifiers", R"({"cover":true})"},
                      {"dru_calc_targets_drumvale_v1", R"([{"n":1}])"},
                      {"dru_calc_targets_drumvale_v2", R"([{"n":2}])"},
                      {"dru_calc_targets_other", "[]"},
                      {"pane.view_roster.tab", 2},
                      {"view_roster_companion_tab", 5},
                      {"view_roster_companion_visible", true},
                      {"pane.", 1}};
    const Entries entries = build();
    EXPECT_NE(find(entries, "unitDefault/u1"), nullptr);
    EXPECT_EQ(find(entries, "unitDefault/"), nullptr);
    EXPECT_EQ(find(entries, "unitDefault/u2"), nullptr);
    EXPECT_EQ(compactJson(find(entries, "druCalc.modifiers")->value), R"({"cover":true})");
    EXPECT_EQ(compactJson(find(entries, "druCalc.targets/drumvale")->value), R"([{"n":1}])");
    EXPECT_EQ(find(entries, "druCalc.targets/other"), nullptr);
    EXPECT_EQ(find(entries, "pane/view_roster.tab")->value, 2);
    EXPECT_EQ(find(entries, "pane/view_roster.visible")->value, true);
    EXPECT_FALSE(find(entries, "pane/view_roster.tab")->dirty);
    EXPECT_EQ(find(entries, "pane/"), nullptr);
}

// Old places that fail are logged and read as empty; the import goes on with the rest.
TEST(LegacyPreferenceSourcesTest, UnreadablePlacesCountAsEmpty) {
    // Two of the four reads throw. The sort field is read before the sort direction fails, so the
    // field must survive and only the direction stays unset.
    class BrokenSecure : public LegacySecureSettings {
    public:
        Json getAllDeviceSettings() override { throw std::runtime_error("locked"); }
        std::vector<Json> getCustomTargetsData() override { return {Json{{"id", "x"}}}; }
        std::optional<std::string> getAllListsSortBy() override { return "name"; }
        std::optional<std::string> getAllListsSortAscending() override { throw std::runtime_error("gone"); }
    } secure;
    class Shared : public LegacySharedPreferences {
    public:
        std::vector<std::pair<std::string, Json>> all() override { return {{"selected_theme", "ocean"}}; }
    } shared;
    std::vector<std::string> warnings;
    // The line is a view that need not outlive the call, so it is copied into the vector. The sink
    // is declared after that vector and is removed before it is destroyed.
    ScopedLogSink sink([&](LogLevel level, std::string_view line) {
        if (level == LogLevel::warning) warnings.emplace_back(line);
    });
    const auto sources = LegacyPreferenceSources::read(&secure, &shared);
    EXPECT_TRUE(sources.deviceSettings.empty());
    EXPECT_EQ(sources.customTargets.size(), 1u);
    EXPECT_EQ(sources.allListsSortBy, "name");
    EXPECT_FALSE(sources.allListsSortAscending);
    EXPECT_EQ(sources.shared.size(), 1u);
    // The comparison is complete and ordered: one warning for each failed place with the
    // exception's text at its end, and none for the places that worked.
    EXPECT_EQ(warnings, (std::vector<std::string>{"Old device settings not read: locked", "Old list sort not read: gone"}));

    // Null sources are allowed and count as having nothing stored.
    const auto none = LegacyPreferenceSources::read(nullptr, nullptr);
    EXPECT_TRUE(none.customTargets.empty());
}

}  // namespace
}  // namespace tallyhorn
