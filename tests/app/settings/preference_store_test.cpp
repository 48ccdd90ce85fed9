/*
 * Drives the preference store through its whole cycle: typed reads and writes, the delayed save,
 * loading, and recovery from a damaged file. A set changes the value in memory at once and returns
 * a future that completes when the save has ended, so the tests call settle() before they look at
 * the file or the write count. A second store on the same path stands for the next start of the
 * program. File operations can be made to fail or run slowly, and time comes from a fake clock, so
 * saves and stamps can be checked exactly.
 */
#include "app/settings/preference_store.h"

#include "app/gamedata/game_data_test_support.h"
#include "app/support/fake_clock.h"
#include "app/support/preference_store_fixture.h"
#include "app/base/service_registry.h"
#include "app/base/store_recovery.h"
#include "core/util/log.h"

#include <gtest/gtest.h>

#include <QtCore/QCoreApplication>
#include <QtCore/QFile>
#include <nlohmann/json.hpp>

#include <atomic>
#include <thread>

namespace tallyhorn {
namespace {

using namespace std::chrono_literals;

// The second store shares nothing with the first but the file, so the values it returns must have
// been saved and parsed again. settle() has to come before it is made, because a set alone has not
// yet written anything.
TEST_F(PreferenceStoreFixture, TypedReadsGiveDefaultsAndTypedWritesPersist) {
    auto store = makeStore();
    EXPECT_EQ(store->get(Prefs::theme), "standard_dark");
    EXPECT_EQ(store->get(Prefs::overlayPort), 8080);
    EXPECT_DOUBLE_EQ(store->get(Prefs::fontSizeMultiplier), 1.0);
    EXPECT_TRUE(store->get(Prefs::keepScreenAwake));
    EXPECT_TRUE(store->get(Prefs::mathhammerTargetOrder).isEmpty());

    store->set(Prefs::theme, QStringLiteral("ocean")).detach();
    store->set(Prefs::overlayPort, 9000).detach();
    store->set(Prefs::fontSizeMultiplier, 1.5).detach();
    store->set(Prefs::keepScreenAwake, false).detach();
    store->set(Prefs::mathhammerTargetOrder, QStringList{"b", "a"}).detach();
    store->set(Prefs::overlaySettings, Json{{"x", 1}}).detach();
    settle();

    auto reloaded = makeStore();
    settle(reloaded->load());
    EXPECT_EQ(reloaded->get(Prefs::theme), "ocean");
    EXPECT_EQ(reloaded->get(Prefs::overlayPort), 9000);
    EXPECT_DOUBLE_EQ(reloaded->get(Prefs::fontSizeMultiplier), 1.5);
    EXPECT_FALSE(reloaded->get(Prefs::keepScreenAwake));
    EXPECT_EQ(reloaded->get(Prefs::mathhammerTargetOrder), (QStringList{"b", "a"}));
    EXPECT_EQ(compactJson(reloaded->get(Prefs::overlaySettings)), R"({"x":1})");
}

// The whole text is compared, so member order and omitted members count too. The device setting
// carries only its value, while the account setting also has the clock's time and the dirty flag
// that marks it for pushing. A deleted flag that is false is left out.
TEST_F(PreferenceStoreFixture, TheFileHoldsStampsOnlyForAccountSettings) {
    auto store = makeStore();
    store->set(Prefs::keepScreenAwake, false).detach();
    store->set(Prefs::theme, QStringLiteral("berry")).detach();
    settle();
    EXPECT_EQ(fileText(),
              R"({"version":1,"entries":{"keepScreenAwake":{"value":false},)"
              R"("theme":{"value":"berry","updatedAt":"2023-11-14T22:13:20.000Z","dirty":true}}})");
}

// A set is decoded first and then compared with the current value, which is the default when no
// entry exists. Port 70000 decodes to 8080: on an untouched store that is no change and creates no
// entry, but after 9000 it is a change, and the entry stays with 8080 instead of being dropped.
TEST_F(PreferenceStoreFixture, SettingTheCurrentValueWritesNothing) {
    auto store = makeStore();
    int hookCalls = 0;
    store->setPushHook([&] { ++hookCalls; });

    EXPECT_TRUE(store->set(Prefs::showFactionFolders, false).isReady());  // the default
    store->set(Prefs::overlayPort, 70000).detach();  // decodes to the default 8080
    settle();
    EXPECT_EQ(store->entry("showFactionFolders"), nullptr);
    EXPECT_EQ(store->entry("overlayPort"), nullptr);
    EXPECT_EQ(writes(), 0);
    EXPECT_EQ(hookCalls, 0);

    store->set(Prefs::overlayPort, 9000).detach();
    store->set(Prefs::overlayPort, 70000).detach();
    settle();
    EXPECT_EQ(store->entry("overlayPort")->value, Json(8080));

    // The same members in another order count as a change.
    store->set(Prefs::overlaySettings, Json{{"a", 1}, {"b", 2}}).detach();
    settle();
    // Read after settling, so that the saves of the earlier sets are not counted against the
    // reordered one.
    const int before = writes();
    store->set(Prefs::overlaySettings, Json{{"b", 2}, {"a", 1}}).detach();
    settle();
    EXPECT_EQ(writes(), before + 1);
    EXPECT_EQ(compactJson(store->get(Prefs::overlaySettings)), R"({"b":2,"a":1})");
}

// Saves are gathered: sets made in one go share a write, and a second one may pick up what came
// after the first began. The upper bound catches a write per set, and the values read from disk
// catch a set lost between two saves.
TEST_F(PreferenceStoreFixture, TenQuickSetsGiveAtMostTwoWritesHoldingAllValues) {
    auto store = makeStore();
    std::vector<Future<void>> pending;
    for (int i = 0; i < 10; ++i)
        pending.push_back(store->setEntry(Prefs::mathhammerTargets, "t" + std::to_string(i), Json{{"n", i}}));
    for (const auto& f : pending) EXPECT_FALSE(f.isReady());  // each completes once saved
    settle();
    for (const auto& f : pending) EXPECT_TRUE(f.isReady());
    EXPECT_GE(writes(), 1);
    EXPECT_LE(writes(), 2);
    const Json onDisk = Json::parse(fileText().toStdString());
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(onDisk["entries"]["mathhammer.target/t" + std::to_string(i)]["value"]["n"], i);
}

// A new stamp is the clock's time or one millisecond past the key's last stamp, whichever is
// later. With the clock at T, Sam gets T and Ann T+1; after the clock drops to T-60000, Kim still
// gets T+2. Two changes of one key can therefore be told apart by stamp even when the clock stands
// still or runs backwards.
TEST_F(PreferenceStoreFixture, StampsOfOneKeyAlwaysIncrease) {
    auto store = makeStore();
    store->set(Prefs::playerName, QStringLiteral("Sam")).detach();
    store->set(Prefs::playerName, QStringLiteral("Ann")).detach();  // the same millisecond
    const UtcTime first = *store->entry("playerName")->updatedAt;
    EXPECT_EQ(first, clock.now().plusMillis(1));
    clock.setNow(clock.now().plusMillis(-60'000));  // the clock goes back
    store->set(Prefs::playerName, QStringLiteral("Kim")).detach();
    EXPECT_EQ(*store->entry("playerName")->updatedAt, first.plusMillis(1));
}

// Removal depends on scope. A device entry is erased, since no server needs to hear of it, while
// an account entry becomes a marker with a null value that stays dirty until the deletion has been
// pushed. The push hook follows the same split: the pane changes never call it, so one set and one
// removal of the unit default make two calls.
TEST_F(PreferenceStoreFixture, RemovingMembersByScope) {
    auto store = makeStore();
    int hookCalls = 0;
    store->setPushHook([&] { ++hookCalls; });
    store->setEntry(Prefs::panes, "editor.ratio", 0.4).detach();
    store->setEntry(Prefs::unitDefaults, "u1", Json{{"a", 1}}).detach();
    settle();
    EXPECT_EQ(hookCalls, 1);

    store->removeEntry(Prefs::panes, "editor.ratio").detach();
    store->removeEntry(Prefs::unitDefaults, "u1").detach();
    settle();
    EXPECT_EQ(store->entry("pane/editor.ratio"), nullptr);
    const PrefEntry* marker = store->entry("unitDefault/u1");
    ASSERT_NE(marker, nullptr);
    EXPECT_TRUE(marker->deleted);
    EXPECT_TRUE(marker->dirty);
    EXPECT_EQ(hookCalls, 2);
    // Readers of the collection must not see the marker; only entry(), which gives the raw record,
    // shows it.
    EXPECT_EQ(store->entryOf(Prefs::unitDefaults, "u1"), std::nullopt);
    EXPECT_TRUE(store->entriesOf(Prefs::unitDefaults).empty());
    const Json onDisk = Json::parse(fileText().toStdString());
    EXPECT_TRUE(onDisk["entries"]["unitDefault/u1"]["value"].is_null());
    EXPECT_EQ(onDisk["entries"]["unitDefault/u1"]["deleted"], true);

    const int before = writes();
    // Removing something already marked or never present is no change, so the future is ready at
    // once and nothing is saved.
    EXPECT_TRUE(store->removeEntry(Prefs::unitDefaults, "u1").isReady());
    EXPECT_TRUE(store->removeEntry(Prefs::panes, "nothing").isReady());
    settle();
    EXPECT_EQ(writes(), before);
}

// The call works out the difference from the present members: a is missing from the new list and
// becomes a deletion marker, b is equal and stays, and c is added. All of that goes into one
// write. Giving the same members in another order afterwards is no difference, so the write count
// stays where it was.
TEST_F(PreferenceStoreFixture, ReplaceEntriesMakesTheMembersExactlyTheGivenOnesInOneSave) {
    auto store = makeStore();
    store->setEntry(Prefs::mathhammerTargets, "a", Json{{"v", 1}}).detach();
    store->setEntry(Prefs::mathhammerTargets, "b", Json{{"v", 2}}).detach();
    settle();
    const int before = writes();
    store->replaceEntries(Prefs::mathhammerTargets, {{"c", Json{{"v", 3}}}, {"b", Json{{"v", 2}}}}).detach();
    settle();
    EXPECT_EQ(writes(), before + 1);
    const auto members = store->entriesOf(Prefs::mathhammerTargets);
    ASSERT_EQ(members.size(), 2u);
    EXPECT_EQ(members[0].first, "b");
    EXPECT_EQ(members[1].first, "c");
    EXPECT_TRUE(store->entry("mathhammer.target/a")->deleted);

    store->replaceEntries(Prefs::mathhammerTargets, {{"b", Json{{"v", 2}}}, {"c", Json{{"v", 3}}}}).detach();
    settle();
    EXPECT_EQ(writes(), before + 1);
}

// Asking twice for a setting's observable gives the same object, so a reference can be held and
// connected to. It follows a set at once, without waiting for the save, and signals only real
// changes: the second false leaves the count at 1. It carries the decoded value, so a font size of
// 9.0 shows as 2.0.
TEST_F(PreferenceStoreFixture, ObservablesFollowTheirSetting) {
    auto store = makeStore();
    auto& awake = store->boolRx(Prefs::keepScreenAwake);
    EXPECT_EQ(&awake, &store->boolRx(Prefs::keepScreenAwake));
    EXPECT_TRUE(awake.value());
    int changes = 0;
    QObject::connect(&awake, &RxValueCellBase::changed, [&] { ++changes; });
    store->set(Prefs::keepScreenAwake, false).detach();
    store->set(Prefs::keepScreenAwake, false).detach();
    EXPECT_FALSE(awake.value());
    EXPECT_EQ(changes, 1);

    auto& theme = store->stringRx(Prefs::theme);
    auto& font = store->doubleRx(Prefs::fontSizeMultiplier);
    store->set(Prefs::theme, QStringLiteral("forest")).detach();
    store->set(Prefs::fontSizeMultiplier, 9.0).detach();
    EXPECT_EQ(theme.value(), "forest");
    EXPECT_DOUBLE_EQ(font.value(), 2.0);
}

// The known key set in the same way shows that setByKey does store registered settings, so the
// missing entry comes from the unknown name and not from the call itself.
TEST_F(PreferenceStoreFixture, UnknownKeysAreLoggedAndNotStored) {
    auto store = makeStore();
    std::vector<std::string> lines;
    ScopedLogSink sink([&](LogLevel, std::string_view line) { lines.emplace_back(line); });
    store->setByKey("noSuchSetting", true).detach();
    store->setByKey("wtcScoring", true).detach();
    settle();
    EXPECT_EQ(store->entry("noSuchSetting"), nullptr);
    EXPECT_TRUE(store->get(Prefs::wtcScoring));
    EXPECT_NE(std::find(lines.begin(), lines.end(), "Preference not in the registry, not saved: noSuchSetting"),
              lines.end());
}

// A failed write is not reported through the future, which completes without an error; callers
// have to ask lastSaveFailed(). The value stays in memory, and since each save writes all entries,
// the later save of wtcScoring also brings the theme to disk and clears the failure flag.
TEST_F(PreferenceStoreFixture, AFailedSaveKeepsTheValuesAndTheNextSaveWritesThemAll) {
    auto store = makeStore();
    failWrites = true;
    std::vector<std::string> errors;
    ScopedLogSink sink([&](LogLevel level, std::string_view line) {
        if (level == LogLevel::error) errors.emplace_back(line);
    });
    auto saved = store->set(Prefs::theme, QStringLiteral("cream"));
    settle();
    EXPECT_TRUE(saved.isReady());
    EXPECT_FALSE(saved.hasError());
    EXPECT_TRUE(store->lastSaveFailed()) << "callers that report a save can tell";
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_TRUE(errors[0].starts_with("Preferences save failed: "));
    EXPECT_EQ(store->get(Prefs::theme), "cream");
    EXPECT_FALSE(QFile::exists(path));

    failWrites = false;
    store->set(Prefs::wtcScoring, true).detach();
    settle();
    const Json onDisk = Json::parse(fileText().toStdString());
    EXPECT_EQ(onDisk["entries"]["theme"]["value"], "cream");
    EXPECT_EQ(onDisk["entries"]["wtcScoring"]["value"], true);
    EXPECT_FALSE(store->lastSaveFailed());
}

TEST_F(PreferenceStoreFixture, LoadingKeepsWhatTheFileHolds) {
    // Each entry tests one kind of bad or unusual content. The bare number for overlayPort is not
    // an entry and is dropped, a deleted flag that is not a boolean reads as false, and an unknown
    // key is kept, with a null value and no stamp because neither can be read. The time 12:00 at
    // +02:00 becomes 10:00 UTC with its microseconds intact.
    writeFile(R"({"version":1,"ownerUid":"u-1","entries":{)"
              R"("theme":{"value":"matrix","updatedAt":"2024-05-01T12:00:00.123456+02:00","dirty":true},)"
              R"("overlayPort":7,"keepScreenAwake":{"value":false,"deleted":"yes"},)"
              R"("mystery":{"updatedAt":"not a time"}}})");
    auto store = makeStore();
    settle(store->load());
    EXPECT_EQ(store->ownerUid(), QStringLiteral("u-1"));
    EXPECT_EQ(store->keys(), (std::vector<std::string>{"theme", "keepScreenAwake", "mystery"}));
    EXPECT_EQ(store->get(Prefs::theme), "matrix");
    EXPECT_EQ(store->entry("theme")->updatedAt->toIso8601(), "2024-05-01T10:00:00.123456Z");
    EXPECT_FALSE(store->entry("keepScreenAwake")->deleted);
    EXPECT_TRUE(store->entry("mystery")->value.is_null());
    EXPECT_FALSE(store->entry("mystery")->updatedAt);
    EXPECT_EQ(writes(), 0);  // a readable file is not rewritten

    // An object without entries is still a readable file: the owner is taken over and the store is
    // simply empty.
    writeFile(R"({"version":1,"ownerUid":"u-2"})");
    auto withoutEntries = makeStore();
    settle(withoutEntries->load());
    EXPECT_EQ(withoutEntries->ownerUid(), QStringLiteral("u-2"));
    EXPECT_TRUE(withoutEntries->keys().empty());
}

// A file cut short keeps every setting written before the cut: the damaged bytes go aside once,
// the readable settings are written back whole, and older storage is not consulted.
TEST_F(PreferenceStoreFixture, ADamagedFileKeepsEverySettingBeforeTheDamage) {
    // The ordered type keeps members in the order they are added, so the owner and playerName
    // stand at the front and survive both cuts, and the cut falls among the numbered entries.
    nlohmann::ordered_json entries = nlohmann::ordered_json::object();
    entries["playerName"] = {{"value", "Ann"}, {"updatedAt", "2024-05-01T10:00:00.000000Z"}};
    for (int i = 0; i < 200; ++i) entries["modifier." + std::to_string(i)] = {{"value", {{"bonus", i}, {"unit", "u" + std::to_string(i)}}}};
    const std::string whole = nlohmann::ordered_json{{"version", 1}, {"ownerUid", "u-1"}, {"entries", entries}}.dump();
    for (const double kept : {0.95, 0.5}) {
        SCOPED_TRACE(kept);
        const QByteArray cut = QByteArray::fromStdString(whole.substr(0, static_cast<std::size_t>(whole.size() * kept)));
        writeRaw(path, cut);
        // Clears what the previous round set aside, so the comparison below can only see this
        // round's bytes.
        QFile::remove(path + ".corrupt");
        int imports = 0;
        auto store = makeStore([&] {
            ++imports;
            return PreferenceStore::Entries{};
        });
        settle(store->load());
        EXPECT_EQ(imports, 0);
        EXPECT_EQ(store->ownerUid(), QStringLiteral("u-1"));
        EXPECT_EQ(store->entry("playerName")->value, "Ann");
        // Every entry complete before the cut, each whole.
        std::size_t complete = 0;
        for (int i = 0; i < 200; ++i) {
            const std::string key = "modifier." + std::to_string(i);
            // The exact text of one complete entry, for example
            // "modifier.7":{"value":{"bonus":7,"unit":"u7"}}. The closing brace is part of it, so
            // an entry cut anywhere inside is not found and must not be loaded either.
            const std::string written = "\"" + key + "\":" + nlohmann::ordered_json{{"value", entries[key]["value"]}}.dump();
            const bool before = cut.toStdString().find(written) != std::string::npos;
            complete += before;
            const auto* entry = store->entry(key);
            ASSERT_EQ(entry != nullptr, before) << key;
            if (entry) {
                EXPECT_EQ(entry->value, entries[key]["value"]) << key;
            }
        }
        // Keeps the loop from passing with nothing kept at all: if no entry were complete and none
        // loaded, its checks would still agree. Cutting at 95 or 50 percent leaves roughly that
        // share of the 200 entries, and the bounds sit a little below it.
        EXPECT_GE(complete, kept > 0.9 ? 180u : 90u);
        EXPECT_EQ(readRaw(path + ".corrupt"), cut);
        auto again = makeStore();
        settle(again->load());
        // The extra one is playerName, which is not among the numbered entries that were counted.
        EXPECT_EQ(again->keys().size(), complete + 1) << "written back whole";
    }
}

// An unreadable file is set aside as "preferences.json.corrupt" (replacing an older one), the
// settings are rebuilt from older storage, and a fresh file is written.
TEST_F(PreferenceStoreFixture, ACorruptFileIsSetAsideAndTheDefaultsLoad) {
    // The first text is valid JSON but a list and not an object; the second breaks off before any
    // entry is complete. Neither leaves a setting to rescue, so unlike a file with complete
    // entries before the cut, both lead to the importer.
    for (const char* corrupt : {R"(["a list"])", R"({"version":1,"entries":{"theme":)"}) {
        SCOPED_TRACE(corrupt);
        writeFile(corrupt);
        QFile::remove(path + ".corrupt");
        writeRaw(path + ".corrupt", "an older corrupt file");
        int imports = 0;
        auto store = makeStore([&] {
            ++imports;
            // The imported value differs from the default of true, so reading false proves that
            // the import was used. The theme is not imported and falls back to its default.
            return PreferenceStore::Entries{{"keepScreenAwake", PrefEntry{false, std::nullopt, false, false}}};
        });
        settle(store->load());
        EXPECT_EQ(imports, 1);
        EXPECT_EQ(readRaw(path + ".corrupt"), corrupt);
        EXPECT_EQ(store->get(Prefs::theme), "standard_dark");
        EXPECT_FALSE(store->get(Prefs::keepScreenAwake));
        EXPECT_EQ(fileText(), R"({"version":1,"entries":{"keepScreenAwake":{"value":false}}})");
    }
}

// An older file set aside stays beside the newer one, and the user hears of the newer one once.
TEST_F(PreferenceStoreFixture, AnOlderCorruptFileIsKeptBesideTheNewOne) {
    writeFile(R"({"version":1,"entries":{"theme":)");
    QFile::remove(path + ".corrupt");
    // Both names are cleared first, so a file found under the second name later must have been
    // moved there by this load.
    QFile::remove(path + ".corrupt.2");
    writeRaw(path + ".corrupt", "an older corrupt file");
    // The recovery list is shared by the whole process and may already hold entries of other
    // tests, so only the growth is checked.
    const auto keptBefore = StoreRecovery::shared().keptAside().size();
    auto store = makeStore([] { return PreferenceStore::Entries{}; });
    settle(store->load());
    // The newest damaged file takes the plain name and the earlier one moves on to .corrupt.2.
    EXPECT_EQ(readRaw(path + ".corrupt"), R"({"version":1,"entries":{"theme":)");
    EXPECT_EQ(readRaw(path + ".corrupt.2"), "an older corrupt file");
    EXPECT_EQ(StoreRecovery::shared().keptAside().size(), keptBefore + 1);
}

// An import that finds nothing still writes a file with empty entries. One that throws writes
// none, so the old data is not hidden behind an empty file, yet the store accepts and returns new
// values afterwards.
TEST_F(PreferenceStoreFixture, WithoutAFileTheImportRunsOnceAndAFailedImportSavesNothing) {
    auto store = makeStore([] { return PreferenceStore::Entries{}; });
    settle(store->load());
    EXPECT_EQ(fileText(), R"({"version":1,"entries":{}})");

    QFile::remove(path);
    auto failing = makeStore([]() -> PreferenceStore::Entries { throw std::runtime_error("bad old data"); });
    settle(failing->load());
    EXPECT_FALSE(QFile::exists(path));
    failing->set(Prefs::theme, QStringLiteral("brick")).detach();  // still usable
    settle();
    EXPECT_EQ(failing->get(Prefs::theme), "brick");
}

// The program's store writes its file on a worker: a durable write waits on the disk (the
// window froze for up to 775 ms when the side pane's tab was chosen on a busy machine). The save
// still completes once written, holds every value set meanwhile, and the store's end waits for it.
TEST_F(PreferenceStoreFixture, WrittenOffTheLoopTheSaveHoldsEveryValueAndTheEndWaitsForIt) {
    class SlowOps : public CountingOps {
    public:
        // Atomic because the write may run on a worker while the test's thread reads the flag. The
        // thread id below is taken where the object is made, which is the test's own thread.
        std::atomic<bool> onTheLoop{false};
        std::thread::id loop = std::this_thread::get_id();
        void writeDurably(const QString& file, const QByteArray& content) override {
            if (std::this_thread::get_id() == loop) onTheLoop = true;
            // Makes the write last long enough for the second set to arrive while the first is
            // still running.
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            CountingOps::writeDurably(file, content);
        }
    } slow;
    // Completion needs both the Qt event loop and the fake clock's timers, so each round serves
    // both and then gives the worker time. The limit of 5000 rounds turns a save that never
    // completes into a failed check instead of a hang.
    const auto pump = [this](const Future<void>& f) {
        for (int i = 0; i < 5000 && !f.isReady(); ++i) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            clock.runPending();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return f.isReady();
    };
    {
        // The file operations are declared outside this block, so they outlive the store, whose
        // end may still have to wait for a write that uses them.
        auto store = std::make_unique<PreferenceStore>(path, clock, PreferenceStore::Importer(), slow);
        store->writeOffTheLoop();
        Future<void> first = store->set(Prefs::theme, QStringLiteral("cream"));
        // Runs the timer that starts the save; without it the second set would merely join the
        // first write.
        clock.runPending();
        // Set while the first write runs: written by the save after it.
        Future<void> second = store->set(Prefs::wtcScoring, true);
        clock.runPending();
        ASSERT_TRUE(pump(first));
        ASSERT_TRUE(pump(second));
        EXPECT_FALSE(slow.onTheLoop) << "the file was written on the event loop's thread";
        EXPECT_FALSE(store->lastSaveFailed());
        const Json onDisk = Json::parse(fileText().toStdString());
        EXPECT_EQ(onDisk["entries"]["theme"]["value"], "cream");
        EXPECT_EQ(onDisk["entries"]["wtcScoring"]["value"], true);

        // Let go with a write in flight: the file is whole once the store is gone.
        store->set(Prefs::wtcScoring, false).detach();
        clock.runPending();
    }
    // Read only after the block has closed: nothing pumped the last save, so the value on disk
    // shows that the destructor waited for it.
    const Json onDisk = Json::parse(fileText().toStdString());
    EXPECT_EQ(onDisk["entries"]["wtcScoring"]["value"], false);
}

TEST(PreferenceStoreMemoryTest, TheInMemoryStoreNeverWrites) {
    test::FakeClock clock;
    auto store = PreferenceStore::memory(clock);
    EXPECT_TRUE(store->load().isReady());
    auto saved = store->set(Prefs::theme, QStringLiteral("ocean"));
    EXPECT_TRUE(saved.isReady());
    EXPECT_EQ(store->get(Prefs::theme), "ocean");
    // No timer is left waiting, which shows that no save was even planned, not just that none has
    // run yet.
    EXPECT_EQ(clock.pendingTimers(), 0u);
}

// Without a registered store, to() says so and registers the store of the application-data
// directory, so a setting changed then is written to the file the next start reads.
TEST(PreferenceStoreAccessTest, ToGivesTheRegisteredStoreElseRegistersTheDataDirectoryStore) {
    test::ScopedDataDirectory dataDir;
    // The registry and the fallback are static state, so both are emptied before the first call to
    // to(). The temporary data directory is set up earlier still, since the fallback takes its
    // file path from there.
    ServiceRegistry::shared().reset();
    PreferenceStore::resetFallback();
    test::CapturedLog log;
    PreferenceStore& fallback = PreferenceStore::to();
    EXPECT_TRUE(log.contains("no preference store is registered"));
    EXPECT_EQ(ServiceRegistry::shared().find<PreferenceStore>(), &fallback);
    EXPECT_EQ(&PreferenceStore::to(), &fallback);
    EXPECT_EQ(fallback.filePath(), PreferenceStore::defaultFilePath());
    test::awaitFuture(fallback.set(Prefs::theme, QStringLiteral("ocean")));
    EXPECT_TRUE(QFile::exists(PreferenceStore::defaultFilePath()));

    auto registered = std::shared_ptr<PreferenceStore>(PreferenceStore::memory());
    // Registering another store takes the place of the fallback, and to() follows the registry
    // from then on.
    ServiceRegistry::shared().put(registered);
    EXPECT_EQ(&PreferenceStore::to(), registered.get());
    // Cleared again so that later tests do not meet this test's stores.
    ServiceRegistry::shared().reset();
    PreferenceStore::resetFallback();
}

}  // namespace
}  // namespace tallyhorn
