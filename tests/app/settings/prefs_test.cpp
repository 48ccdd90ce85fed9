/*
 * Pins down the registry of settings: which keys exist, what each starts with, where it belongs,
 * what signing out does to it and how raw JSON becomes a valid value. The expected table is
 * written out by hand, so any change to a registered setting has to be repeated here on purpose.
 * Settings with a fixed key and collections with a key prefix are looked up in different ways and
 * are tested apart. Decoding is the gate between stored or received data and the typed reads.
 */
#include "app/settings/prefs.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <set>

namespace tallyhorn {
namespace {

constexpr auto device = PrefScope::device;
constexpr auto account = PrefScope::account;
constexpr auto keep = PrefSignOut::keep;
constexpr auto clear = PrefSignOut::clear;

// One expected row. The default is held as JSON because the number type counts as well: 1.0 must
// stay a float and 8080 an integer.
struct Registered {
    const char* key;
    Json defaultValue;
    PrefScope scope;
    PrefSignOut signOut;
};

// Every setting of the application with its default, scope and sign-out policy.
const std::vector<Registered>& expectedRegistry() {
    // Built on the first call and then shared, so the returned reference stays valid for the whole
    // run.
    static const std::vector<Registered> table{
        {"theme", "standard_dark", account, keep},
        {"fontSizeMultiplier", 1.0, device, keep},
        {"wideLayoutsEnabled", true, device, keep},
        {"showFactionFolders", false, account, keep},
        {"showDetachmentsOn11eTiles", false, account, keep},
        {"unitCardsStartExpanded", true, account, keep},
        {"selectionGroupsStartExpanded", true, account, keep},
        {"swipeToCopyEnabled", true, account, keep},
        {"allListsSortBy", "lastModified", account, keep},
        {"allListsSortAscending", false, account, keep},
        {"playerName", "", account, clear},
        {"teamName", "", account, clear},
        {"wtcScoring", false, account, keep},
        {"showGameSetupGuide", true, account, keep},
        {"advancedGameTracking", false, account, keep},
        {"keepScreenAwake", true, device, keep},
        {"showHobbyStatus", false, account, keep},
        {"showHobbyPoints", false, account, keep},
        {"hobbyFactionsStartExpanded", false, account, keep},
        {"enableDataHotfixes", true, account, keep},
        {"dataUpdateMode", "auto", device, keep},
        {"dismissedDataUpdateSignature", "", device, keep},
        {"activeGameSystemId", "wh40k-10e", device, keep},
        {"createRosterLastPicks", Json::object(), device, keep},
        {"createRosterFavoriteCatalogues", Json::array(), account, clear},
        {"mathhammer.modifiers", Json::object(), device, keep},
        {"mathhammer.targetOrder", Json::array(), account, keep},
        {"mathhammer.hiddenDefaultTargets", Json::array(), account, keep},
        {"druCalc.modifiers", Json::object(), device, keep},
        {"overlayEnabled", false, device, keep},
        {"overlayPort", 8080, device, keep},
        {"overlaySettings", Json::object(), device, keep},
        {"playGamePick", "", device, keep},
        {"referenceGamePick", "", device, keep},
    };
    return table;
}

TEST(PrefsTest, RegistersEverySettingWithItsDefaultScopeAndSignOutPolicy) {
    // Equal sizes plus a successful lookup of every expected key mean that nothing extra is
    // registered, as long as no key stands twice in the table. It is an assertion because the rest
    // says little once the counts differ.
    ASSERT_EQ(Prefs::all().size(), expectedRegistry().size());
    for (const auto& expected : expectedRegistry()) {
        const Pref* pref = Prefs::byKey(expected.key);
        ASSERT_NE(pref, nullptr) << expected.key;
        EXPECT_EQ(compactJson(pref->defaultValue), compactJson(expected.defaultValue)) << expected.key;
        // Compared apart from the text, so that a default of the wrong JSON type is caught
        // directly.
        EXPECT_EQ(pref->defaultValue.type(), expected.defaultValue.type()) << expected.key;
        EXPECT_EQ(pref->scope, expected.scope) << expected.key;
        EXPECT_EQ(pref->signOut, expected.signOut) << expected.key;
        // A default always decodes to itself.
        EXPECT_EQ(compactJson(pref->decode(pref->defaultValue)), compactJson(pref->defaultValue)) << expected.key;
    }
    // The typed names point at registered keys.
    EXPECT_EQ(Prefs::theme.record().key, "theme");
    EXPECT_EQ(Prefs::overlayPort.record().key, "overlayPort");
    EXPECT_EQ(Prefs::mathhammerTargetOrder.record().key, "mathhammer.targetOrder");
}

TEST(PrefsTest, CollectionsAndScopesByKey) {
    ASSERT_EQ(Prefs::collections().size(), 5u);
    const std::vector<std::tuple<const char*, PrefScope, PrefSignOut>> collections{
        {"mathhammer.target/", account, clear}, {"unitDefault/", account, clear}, {"druCalc.targets/", account, clear},
        {"pane/", device, clear}, {"referenceRecent/", device, clear}};
    // Matched by position, so the order of the collections is part of what is checked.
    for (std::size_t i = 0; i < collections.size(); ++i) {
        const auto& [prefix, scope, signOut] = collections[i];
        EXPECT_EQ(Prefs::collections()[i].prefix, prefix);
        EXPECT_EQ(Prefs::collections()[i].scope, scope);
        EXPECT_EQ(Prefs::collections()[i].signOut, signOut);
    }
    EXPECT_EQ(Prefs::mathhammerTargets.keyFor("t1"), "mathhammer.target/t1");

    // A member key has no record of its own, so byKey() gives null, while scopeOf() still answers
    // through the collection whose prefix it starts with. Code that holds such a key must not
    // count on a record being there.
    EXPECT_EQ(Prefs::byKey("mathhammer.target/t1"), nullptr);
    EXPECT_EQ(Prefs::scopeOf("mathhammer.target/t1"), account);
    EXPECT_EQ(Prefs::collectionFor("mathhammer.target/t1"), &Prefs::collections()[0]);
    EXPECT_EQ(Prefs::scopeOf("pane/editor.ratio"), device);
    EXPECT_EQ(Prefs::scopeOf("keepScreenAwake"), device);
    EXPECT_EQ(Prefs::scopeOf("theme"), account);
    EXPECT_EQ(Prefs::scopeOf("somethingElse"), std::nullopt);
    // The slash is part of the prefix, so the bare word belongs to no collection.
    EXPECT_EQ(Prefs::collectionFor("pane"), nullptr);
}

// Bad input is handled by kind. A font size outside 0.5 to 2.0 is pulled to the nearer limit, so 3
// gives 2.0, but a port out of range falls back to 8080. A value of the wrong type gives the
// default, with 9000.0 counting as wrong for a port, and a list only loses the members that are
// not strings.
TEST(PrefsTest, DecodingNeverLetsAnInvalidValueThrough) {
    struct Case {
        const char* key;
        Json raw;
        Json expected;
    };
    // The text "true" is tried on two switches because one is not enough: keepScreenAwake gives
    // true either way, and only showFactionFolders, whose default is false, shows that the text is
    // not read as a boolean.
    const Case cases[] = {
        {"fontSizeMultiplier", 3, 2.0},
        {"fontSizeMultiplier", 0.1, 0.5},
        {"fontSizeMultiplier", 1.25, 1.25},
        {"fontSizeMultiplier", "big", 1.0},
        {"overlayPort", 70000, 8080},
        {"overlayPort", 0, 8080},
        {"overlayPort", 9000, 9000},
        {"overlayPort", 9000.0, 8080},
        {"overlayPort", "9000", 8080},
        {"allListsSortBy", "size", "lastModified"},
        {"allListsSortBy", "points", "points"},
        {"mathhammer.targetOrder", Json::array({"a", 1, "b"}), Json::array({"a", "b"})},
        {"mathhammer.targetOrder", "x", Json::array()},
        {"dataUpdateMode", "never", "auto"},
        {"dataUpdateMode", "off", "off"},
        {"keepScreenAwake", "true", true},
        {"showFactionFolders", "true", false},
        {"showFactionFolders", true, true},
        {"overlaySettings", Json::array(), Json::object()},
        {"overlaySettings", Json{{"b", 1}, {"a", 2}}, Json{{"b", 1}, {"a", 2}}},
        {"theme", 5, "standard_dark"},
        {"theme", nullptr, "standard_dark"},
    };
    for (const auto& c : cases) {
        // The lookup is used without a null check, so each key in the cases has to be a registered
        // setting and not a collection member.
        const Json decoded = Prefs::byKey(c.key)->decode(c.raw);
        EXPECT_EQ(compactJson(decoded), compactJson(c.expected)) << c.key << " <- " << compactJson(c.raw);
        // An integer 3 given for the font size must come out as a float, not just as an equal
        // number, so the kind of number is checked too.
        EXPECT_EQ(decoded.is_number_float(), c.expected.is_number_float()) << c.key << " <- " << compactJson(c.raw);
    }
}

}  // namespace
}  // namespace tallyhorn
