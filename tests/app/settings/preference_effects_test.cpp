/*
 * Checks the link between stored preferences and what they act on while the program runs. A change
 * enters through the store, by a local set or a server row, and the installed effects call back
 * into the fixture, which counts the results. The palette callback writes to the same store, so
 * the tests also cover a change made while another is being handled.
 */
#include "app/settings/preference_effects.h"

#include "app/settings/preference_store.h"
#include "app/support/fake_clock.h"

#include <gtest/gtest.h>

namespace tallyhorn {
namespace {

class PreferenceEffectsTest : public ::testing::Test {
protected:
    test::FakeClock clock;
    std::unique_ptr<PreferenceStore> store = PreferenceStore::memory(clock);
    QString currentTheme = QStringLiteral("standard_dark");
    QStringList applied;
    int refreshes = 0;
    // Declared last and so destroyed first, before the store and the members that the callbacks
    // use.
    PreferenceEffects effects;

    PreferenceEffects::Targets targets() {
        return {[this] { return currentTheme; },
                [this](const QString& name) {
                    // The name becomes current before it is written back, so a nested notification
                    // finds it already in force.
                    applied << name;
                    currentTheme = name;
                    store->set(Prefs::theme, name).detach();  // the palette writes the name back, as it does
                },
                [this] { ++refreshes; }};
    }
};

TEST_F(PreferenceEffectsTest, APulledThemeSwitchesThePaletteWithoutAnyScreen) {
    store->applyServerRow("theme", false, UtcTime{0}, "berry");  // before installation: nothing happens
    effects.install(*store, targets());
    EXPECT_TRUE(applied.isEmpty());

    store->applyServerRow("theme", false, UtcTime{1}, "ocean");
    EXPECT_EQ(applied, QStringList{"ocean"});
    currentTheme = QStringLiteral("forest");
    store->set(Prefs::theme, QStringLiteral("forest")).detach();  // already in force: no second switch
    EXPECT_EQ(applied, QStringList{"ocean"});
}

TEST_F(PreferenceEffectsTest, EveryHotfixSwitchRefreshesAndReinstallingDoesNotDoubleUp) {
    effects.install(*store, targets());
    // With doubled connections the two switches below would count four refreshes.
    effects.install(*store, targets());
    store->set(Prefs::enableDataHotfixes, false).detach();
    store->set(Prefs::enableDataHotfixes, true).detach();
    EXPECT_EQ(refreshes, 2);

    store->set(Prefs::theme, QStringLiteral("cream")).detach();
    EXPECT_EQ(applied, QStringList{"cream"});

    effects.dispose();
    store->set(Prefs::enableDataHotfixes, false).detach();
    EXPECT_EQ(refreshes, 2);
}

}  // namespace
}  // namespace tallyhorn
