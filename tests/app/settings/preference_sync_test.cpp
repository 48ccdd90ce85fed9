/*
 * Covers how local preferences and the rows of an account on a server are brought together. Local
 * account changes are marked dirty and offered for pushing, a confirmation clears the mark, and
 * incoming rows are adopted unless they would overwrite a change the server has not seen. The
 * tests play the server themselves by passing rows and confirmations straight to the store. Rows
 * change memory only, so a batch has to be finished with commit() to reach the file.
 */
#include "app/settings/preference_merge.h"
#include "app/settings/preference_store.h"

#include "app/support/preference_store_fixture.h"

#include <gtest/gtest.h>

#include <QtCore/QStringList>
#include <nlohmann/json.hpp>

namespace tallyhorn {
namespace {

// Has microseconds, finer than the store's own millisecond stamps, so a server stamp that lost
// precision would not compare equal.
const UtcTime serverTime = *UtcTime::parseIso8601("2025-01-02T03:04:05.678901Z");

class PreferenceSyncTest : public PreferenceStoreFixture {
protected:
    std::unique_ptr<PreferenceStore> store = makeStore();
    QStringList remote;
    void SetUp() override {
        // Records only the keys announced as changed from the server; the tests use it to tell a
        // silent merge from one that listeners hear of.
        QObject::connect(store.get(), &PreferenceStore::remoteChanged, [this](const QString& key) { remote << key; });
    }
};

// The second argument is the entry as it was sent, or null for a row that was merely pulled. A
// dirty entry gives way only when it still equals what was sent, because then the row is the
// answer to that very change. If the user has changed it since, the local value stays.
TEST(ResolveServerRowTest, AdoptsUnlessTheLocalEntryHasAnUnseenChange) {
    const PrefEntry clean{"a", UtcTime{5}, false, false};
    const PrefEntry dirty{"b", UtcTime{7}, false, true};
    const PrefEntry sentSame{"b", UtcTime{7}, false, true};
    const PrefEntry sentOlder{"a", UtcTime{5}, false, true};
    EXPECT_EQ(resolveServerRow(nullptr, nullptr), ServerRowAction::adopt);
    EXPECT_EQ(resolveServerRow(&clean, nullptr), ServerRowAction::adopt);
    EXPECT_EQ(resolveServerRow(&dirty, nullptr), ServerRowAction::keepLocal);
    EXPECT_EQ(resolveServerRow(&dirty, &sentSame), ServerRowAction::adopt);
    EXPECT_EQ(resolveServerRow(&dirty, &sentOlder), ServerRowAction::keepLocal);
}

// Five entries are made and two are pending. The screen and pane settings are device scope and
// never leave the machine, and the row from the server arrives clean, so it is not sent back.
TEST_F(PreferenceSyncTest, PendingPushHoldsOnlyDirtyAccountEntries) {
    store->set(Prefs::theme, QStringLiteral("ocean")).detach();
    store->set(Prefs::keepScreenAwake, false).detach();
    store->setEntry(Prefs::unitDefaults, "u", Json{{"a", 1}}).detach();
    store->setEntry(Prefs::panes, "p.tab", 2).detach();
    store->applyServerRow("mystery", false, serverTime, 1);
    const auto pending = store->pendingPush();
    ASSERT_EQ(pending.size(), 2u);
    EXPECT_EQ(pending[0].first, "theme");
    EXPECT_EQ(pending[1].first, "unitDefault/u");
}

// Confirmation compares the entry with what was sent. Ocean is confirmed after berry has replaced
// it, so berry stays dirty and goes out with the next push; clearing the mark here would lose the
// newer change on the server.
TEST_F(PreferenceSyncTest, APushConfirmedForAnOlderStampLeavesTheNewerChangeDirty) {
    store->set(Prefs::theme, QStringLiteral("ocean")).detach();
    const PrefEntry sent = store->pendingPush().at(0).second;
    store->set(Prefs::theme, QStringLiteral("berry")).detach();  // changed while the push ran
    store->confirmPushed("theme", sent);
    EXPECT_TRUE(store->entry("theme")->dirty);
    const PrefEntry resent = store->pendingPush().at(0).second;
    EXPECT_EQ(resent.value, "berry");
    store->confirmPushed("theme", resent);
    EXPECT_FALSE(store->entry("theme")->dirty);

    store->setEntry(Prefs::unitDefaults, "u", Json{{"a", 1}}).detach();
    store->removeEntry(Prefs::unitDefaults, "u").detach();
    // Once the server knows of a deletion the marker has done its work, so confirming it erases
    // the entry.
    store->confirmPushed("unitDefault/u", *store->entry("unitDefault/u"));
    EXPECT_EQ(store->entry("unitDefault/u"), nullptr);
}

TEST_F(PreferenceSyncTest, ServerRowsAreMergedByScopeAndDirtiness) {
    auto& theme = store->stringRx(Prefs::theme);

    // Device settings are not taken from the server, even if it holds rows for them.
    store->applyServerRow("keepScreenAwake", false, serverTime, false);
    store->applyServerRow("pane/editor.tab", false, serverTime, 3);
    EXPECT_EQ(store->entry("keepScreenAwake"), nullptr);
    EXPECT_EQ(store->entry("pane/editor.tab"), nullptr);

    // An unregistered key is kept, so a setting this program does not know is not lost, but no
    // change is announced for it.
    store->applyServerRow("futureSetting", false, serverTime, "x");
    ASSERT_NE(store->entry("futureSetting"), nullptr);
    EXPECT_TRUE(remote.isEmpty());

    store->set(Prefs::theme, QStringLiteral("ocean")).detach();
    const PrefEntry sent = *store->entry("theme");
    store->applyServerRow("theme", false, serverTime, "brick");
    EXPECT_EQ(store->get(Prefs::theme), "ocean");  // a dirty local change wins over a pulled row
    store->applyServerRow("theme", false, serverTime, "brick", &sent);
    EXPECT_EQ(store->get(Prefs::theme), "brick");  // the answer to exactly what was sent
    EXPECT_EQ(theme.value(), "brick");
    EXPECT_FALSE(store->entry("theme")->dirty);
    EXPECT_EQ(store->entry("theme")->updatedAt, serverTime);
    EXPECT_EQ(remote, QStringList{"theme"});

    // The same value again: the entry takes the server's stamp, nobody is told.
    store->applyServerRow("theme", false, serverTime.plusMillis(5), "brick");
    EXPECT_EQ(store->entry("theme")->updatedAt, serverTime.plusMillis(5));
    EXPECT_EQ(remote.size(), 1);

    // A deleted row erases the entry without leaving a marker, since the server already knows. The
    // observable returns to the default, and listeners are told because the value changed from
    // brick.
    store->applyServerRow("theme", true, serverTime.plusMillis(9), nullptr);
    EXPECT_EQ(store->entry("theme"), nullptr);
    EXPECT_EQ(theme.value(), "standard_dark");
    EXPECT_EQ(remote, (QStringList{"theme", "theme"}));
    settle();
    EXPECT_EQ(writes(), 1);  // rows save nothing by themselves; only the local set above did
    store->commit().detach();
    settle();
    EXPECT_NE(fileText().indexOf("futureSetting"), -1);
}

// The argument lists the keys the server holds. With all three listed nothing is marked; with only
// the theme listed, wtcScoring and the target become dirty, which gives 2. The screen setting is
// missing from the list too but is device scope, so it is neither counted nor marked.
TEST_F(PreferenceSyncTest, MarkMissingForPushOffersCleanAccountEntriesTheServerLacks) {
    store->applyServerRow("theme", false, serverTime, "ocean");
    store->applyServerRow("wtcScoring", false, serverTime, true);
    store->applyServerRow("mathhammer.target/t", false, serverTime, Json{{"a", 1}});
    store->set(Prefs::keepScreenAwake, false).detach();
    EXPECT_EQ(store->markMissingForPush({"theme", "wtcScoring", "mathhammer.target/t"}), 0);
    EXPECT_EQ(store->markMissingForPush({"theme"}), 2);
    EXPECT_TRUE(store->entry("wtcScoring")->dirty);
    EXPECT_FALSE(store->entry("theme")->dirty);
    EXPECT_FALSE(store->entry("keepScreenAwake")->dirty);
}

// Clearing follows scope as well as policy. The player name, the favourites, the three account
// collections and the unknown server key go. The pane and recent entries stay even though their
// collections are registered with the clear policy, because they belong to the device.
TEST_F(PreferenceSyncTest, SignOutClearsWhatBelongsToTheAccountAndKeepsTheRest) {
    settle(store->setOwner("uid-1"));
    EXPECT_NE(fileText().indexOf("\"ownerUid\":\"uid-1\""), -1);
    store->set(Prefs::theme, QStringLiteral("ocean")).detach();
    store->set(Prefs::playerName, QStringLiteral("Sam")).detach();
    store->set(Prefs::createRosterFavoriteCatalogues, QStringList{"Orks"}).detach();
    store->set(Prefs::keepScreenAwake, false).detach();
    store->setEntry(Prefs::unitDefaults, "u", Json{{"a", 1}}).detach();
    store->setEntry(Prefs::mathhammerTargets, "t", Json{{"a", 1}}).detach();
    store->setEntry(Prefs::druCalcTargets, "dv", Json::array({1})).detach();
    store->setEntry(Prefs::panes, "editor.tab", 1).detach();
    store->setEntry(Prefs::referenceRecent, "all", Json::array()).detach();
    store->applyServerRow("futureSetting", false, serverTime, "x");
    auto& player = store->stringRx(Prefs::playerName);

    settle(store->resetForSignOut());
    EXPECT_EQ(store->keys(), (std::vector<std::string>{"theme", "keepScreenAwake", "pane/editor.tab",
                                                       "referenceRecent/all"}));
    EXPECT_EQ(player.value(), "");
    EXPECT_FALSE(store->ownerUid());
    const Json onDisk = Json::parse(fileText().toStdString());
    EXPECT_FALSE(onDisk.contains("ownerUid"));
    EXPECT_EQ(onDisk["entries"]["theme"]["value"], "ocean");
    // The kept theme loses its link to the old account: its stamp goes back to the start of the
    // epoch, and it is dirty so that it is offered in the next push.
    EXPECT_EQ(onDisk["entries"]["theme"]["updatedAt"], "1970-01-01T00:00:00.000Z");
    EXPECT_EQ(onDisk["entries"]["theme"]["dirty"], true);
    EXPECT_FALSE(onDisk["entries"]["keepScreenAwake"].contains("updatedAt"));
}

}  // namespace
}  // namespace tallyhorn
