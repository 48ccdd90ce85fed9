/*
 * Saves an opponent through one store object and reads it back through another over the same
 * key-value store, so what is found has really been written. The cases cover whole army lists and
 * bare factions, the split between a list's own opponent and the shared one set last, and damaged
 * or older stored text. Calls ending in result() wait for the outcome on the spot, while the tests
 * of background work use awaitFuture, which lets the event loop go on. Two of the tests depend on
 * that loop running: one checks the thread of a write, the other overlaps reads and writes.
 */
#include "app/games/opponent_list_store.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <mutex>
#include <thread>

#include <QtCore/QTimer>

#include "app/games/game_tracking_controller.h"
#include "core/roster/force.h"
#include "app/settings/key_value_store.h"
#include "core/building/update_passes.h"
#include "core/roster/army_list.h"
#include "core/roster/army_list_parser.h"
#include "core/building/building_world.h"
#include "core/util/log.h"
#include "app/gamedata/game_data_test_support.h"
#include "support/test_data.h"

namespace tallyhorn {
namespace {

struct LogCapture {
    std::vector<std::string> lines;
    // The sink holds this object's address and is declared after lines, so it is removed before
    // the vector it fills.
    ScopedLogSink sink{[this](LogLevel, std::string_view line) { lines.emplace_back(line); }, LogLevel::debug};
    bool has(std::string_view prefix) const {
        for (const auto& l : lines)
            if (l.rfind(prefix, 0) == 0) return true;
        return false;
    }
};

// A real list: the first faction catalogue of the 11th-edition data with three of its root
// entries added, one of them twice.
std::shared_ptr<ArmyList> realList(const test::RealGameData& data) {
    for (const auto& [id, catalogue] : data.byId) {
        // Passes over library catalogues and those with fewer than three root entries, as the code
        // below needs indices 0 to 2.
        if (catalogue->library) continue;
        test::BuildingWorld world(data, catalogue);
        const auto roots = world.state.sharedData().selectionEntriesFromLinks.toVector();
        if (roots.size() < 3) continue;
        auto [list, force] = world.freshList();
        list->disposition = "Aggressive";
        // Index 0 comes twice, so the list has two separate selections of one name. The unit count
        // has to add them up.
        for (std::size_t i : {std::size_t{0}, std::size_t{1}, std::size_t{2}, std::size_t{0}}) addSelectionFromEntry(world.state, *force, roots[i]);
        runUpdatePasses(world.state.rules(), *list);
        return list;
    }
    // Reached when no catalogue qualifies; the caller asserts on it.
    return nullptr;
}

// Units counted afresh from the roster text: top-level selections of each force that are not
// only configuration, by trimmed name.
std::map<std::string, std::int64_t> countFromXml(const ArmyList& list) {
    std::map<std::string, std::int64_t> counts;
    for (const auto& force : list.forces())
        for (const auto& s : force->selections) {
            // Starts as true only when there is at least one category, and the loop then keeps it
            // true while each category is one of the two names. A selection without categories
            // therefore counts as a unit, and so does one that has any other category.
            bool config = s->categories && !s->categories->empty();
            if (s->categories)
                for (const auto& c : *s->categories) config = config && (c.name == "Configuration" || c.name == "Order of Battle");
            std::string name = s->name;
            while (!name.empty() && name.back() == ' ') name.pop_back();
            while (!name.empty() && name.front() == ' ') name.erase(0, 1);
            // A number of 0 or less counts as 1. Two selections of the same name with numbers 1
            // and 3 give 4.
            if (!config && !name.empty()) counts[name] += s->number > 1 ? s->number : 1;
        }
    return counts;
}

TEST(OpponentListStoreRealData, ListSavedAndLoadedInANewStore) {
    TALLYHORN_REQUIRE_GAME_DATA(dir, "wh40k-11e");
    const test::RealGameData& data = test::realGameData(dir);
    ScopedLogSink quiet([](LogLevel, std::string_view) {}, LogLevel::error);
    auto list = realList(data);
    ASSERT_TRUE(list);
    auto kv = KeyValueStore::memory();
    OpponentListStore first(kv.get());
    first.save(list, "uid-7", "").result();
    // The empty user name and the missing faction leave no key behind, so a reader cannot mistake
    // them for stored values.
    EXPECT_FALSE(kv->contains(OpponentListStore::ownerUsernameKey));
    EXPECT_FALSE(kv->contains(OpponentListStore::factionKey));

    OpponentListStore second(kv.get());
    second.load().result();
    ASSERT_TRUE(second.list);
    // Compares the generated XML, which covers the whole roster as it is stored, instead of single
    // fields.
    EXPECT_EQ(ArmyListParser::generateXml(*second.list), ArmyListParser::generateXml(*list));
    EXPECT_EQ(second.computeKey(), "list:" + list->id);
    EXPECT_EQ(second.computeKey(), first.computeKey());
    EXPECT_EQ(second.computeLabel(), list->name);
    EXPECT_EQ(second.disposition, "Aggressive");
    EXPECT_EQ(second.ownerUserId, "uid-7");
    EXPECT_EQ(second.ownerUsername, "");

    const auto counts = GameTrackingController::snapshotUnitCounts(second.list.get());
    std::map<std::string, std::int64_t> snapshot;
    // Adds up by name and then compares sizes: if the snapshot listed a name twice, the map would
    // have fewer entries than the list.
    for (const auto& u : counts) snapshot[u.name] += u.count;
    EXPECT_EQ(snapshot.size(), counts.size()) << "one entry per name";
    // The expected counts come from a list parsed again from the XML and from separate counting
    // code, so an error in the controller's counting does not hide in both sides.
    const ArmyList reread = ArmyListParser::parseArmyList(ArmyListParser::generateXml(*list));
    EXPECT_EQ(snapshot, countFromXml(reread));
    EXPECT_FALSE(counts.empty());
}

// Records each write of a value: its key, its size and the thread it ran on.
class WriteRecordingStore : public KeyValueStore {
public:
    struct Write {
        std::string key;
        std::size_t bytes;
        std::thread::id thread;
    };
    std::optional<std::string> getString(std::string_view key) const override { return inner->getString(key); }
    // Takes the lock because a write may run on another thread than the one that made the store.
    // The lock covers the note alone, and the value is passed on after its release.
    void setString(std::string_view key, std::string_view value) override {
        {
            std::lock_guard lock(mutex);
            writes.push_back({std::string(key), value.size(), std::this_thread::get_id()});
        }
        inner->setString(key, value);
    }
    void remove(std::string_view key) override { inner->remove(key); }
    std::vector<std::string> keys() const override { return inner->keys(); }

    std::unique_ptr<KeyValueStore> inner = KeyValueStore::memory();
    std::mutex mutex;
    std::vector<Write> writes;
};

// A peer's list taken in a live game is written once, off the event loop's thread, and every
// reader finds it: the list it was taken for, the latest offered to another list, the shared one.
TEST(OpponentListStore, APeersListIsWrittenOnceOffTheEventLoop) {
    ArmyList peer("peer-list", "Their List", "wh40k-10e");
    // The 200'000 spaces make the list text far larger than names and ids, so its writes can be
    // told apart by their size.
    const std::string xml = ArmyListParser::generateXml(peer) + std::string(200000, ' ');
    WriteRecordingStore kv;
    OpponentListStore live(&kv, "mine");
    test::awaitFuture(live.save(std::make_shared<const ArmyList>(peer), xml, "uid-9", "them"));
    ASSERT_TRUE(live.list);
    EXPECT_EQ(live.ownerUsername, "them");
    std::size_t textWrites = 0;
    for (const auto& w : kv.writes) {
        // Smaller writes, such as the owner's id, may run on any thread; the rule concerns the
        // long text.
        if (w.bytes < xml.size()) continue;
        ++textWrites;
        EXPECT_NE(w.thread, std::this_thread::get_id()) << w.key << " written on the event loop's thread";
    }
    EXPECT_EQ(textWrites, 1u);
    // Three ways to the same list: by the id it was saved for, as the latest one offered to a list
    // without its own, and through the shared keys with no list id.
    for (const auto& [forList, latest] : {std::pair{std::string("mine"), false}, {std::string("other"), true}, {std::string(), false}}) {
        SCOPED_TRACE(forList);
        OpponentListStore reader(&kv, forList);
        reader.load(latest).result();
        ASSERT_TRUE(reader.list);
        EXPECT_EQ(reader.list->name, "Their List");
        EXPECT_EQ(reader.ownerUserId, "uid-9");
    }
    EXPECT_TRUE([&] {
        // The same read as above but without asking for the latest, so nothing of another list may
        // show up.
        OpponentListStore other(&kv, "other");
        other.load().result();
        return other.isUnset();
    }()) << "another list does not take it as its own";
}

// A long list with many units, as a peer may send one.
std::shared_ptr<const ArmyList> longList(const std::string& id, const std::string& name, int units) {
    // The number of units decides how long parsing takes: 6000 make a slow read, 3 a quick one.
    // The unit ids begin with the list's id, so two lists do not share them.
    auto list = std::make_shared<ArmyList>(id, name, "wh40k-10e");
    auto force = std::make_shared<Force>("f", "Army Roster", "c", "Cat", "1");
    for (int i = 0; i < units; ++i) {
        auto unit = std::make_unique<Selection>(id + "-u" + std::to_string(i), "Unit " + std::to_string(i), "e" + std::to_string(i), 1);
        unit->costs = std::vector<Cost>{Cost{"pts", "points", "85"}};
        force->addSelection(std::move(unit));
    }
    list->addForce(force);
    return list;
}

// The stored opponent read off the event loop: its timers go on firing while a long list is
// parsed; of reads and writes that overlap, the one asked for last decides, whichever ends first;
// a store gone before its read ends is left alone.
TEST(OpponentListStore, ALongListIsReadOffTheEventLoopAndTheLastAskedDecides) {
    auto kv = KeyValueStore::memory();
    OpponentListStore writer(kv.get(), "mine");
    writer.save(longList("first", "First", 6000)).result();

    // A second object on the same keys, so its list can come only from the read and not from the
    // writer's memory.
    OpponentListStore view(kv.get(), "mine");
    int ticks = 0;
    QTimer ticker;
    ticker.setInterval(1);
    QObject::connect(&ticker, &QTimer::timeout, [&ticks] { ++ticks; });
    ticker.start();
    Future<bool> reading = view.loadOffTheEventLoop();
    EXPECT_FALSE(reading.isReady()) << "the list was parsed on the event loop";
    // Stays at -1 if the callback does not run, so the check for more than 0 fails in that case
    // too.
    int ticksWhenRead = -1;
    reading.onFinished([&] { ticksWhenRead = ticks; });
    EXPECT_TRUE(test::awaitFuture(reading));
    EXPECT_GT(ticksWhenRead, 0) << "no timer fired while the list was read";
    ASSERT_TRUE(view.list);
    EXPECT_EQ(view.list->name, "First");

    // This read has 6000 units to parse and the one started after the save has 3, so the older one
    // is expected to end last. Its result is false, and the view keeps "Second". The save goes
    // through the writer, so what outdates the first read is the view's own newer request.
    Future<bool> older = view.loadOffTheEventLoop();
    writer.save(longList("second", "Second", 3)).result();
    Future<bool> newer = view.loadOffTheEventLoop();
    EXPECT_TRUE(test::awaitFuture(newer));
    EXPECT_FALSE(test::awaitFuture(older)) << "the read asked for first ended last and was dropped";
    ASSERT_TRUE(view.list);
    EXPECT_EQ(view.list->name, "Second");

    Future<bool> outdated = view.loadOffTheEventLoop();
    // This time the view itself writes while its read is under way. The read must not put the old
    // list back over the faction just set.
    view.saveFactionDetachment("Orks", {"War Horde"}, "").result();
    EXPECT_FALSE(test::awaitFuture(outdated));
    EXPECT_FALSE(view.list) << "the write after the read stays";
    EXPECT_EQ(view.faction, "Orks");

    writer.save(longList("third", "Third", 6000)).result();
    Future<bool> orphaned;
    {
        // The store is destroyed at the end of this block while its read may still be running. The
        // future lives outside, and it has to end with false instead of staying open or touching
        // the destroyed store.
        OpponentListStore gone(kv.get(), "mine");
        orphaned = gone.loadOffTheEventLoop();
    }
    EXPECT_FALSE(test::awaitFuture(orphaned));
}

TEST(OpponentListStore, FactionOnlyAndTheOlderDetachmentText) {
    auto kv = KeyValueStore::memory();
    OpponentListStore store(kv.get());
    store.saveFactionDetachment("Orks", {"Waaagh", "Bully Boyz"}, "").result();
    // The empty disposition and the absent list are not stored at all.
    EXPECT_FALSE(kv->contains(OpponentListStore::dispositionKey));
    EXPECT_FALSE(kv->contains(OpponentListStore::listKey));
    OpponentListStore again(kv.get());
    again.load().result();
    // The key joins the detachments with "|" and sets the faction and the detachments off with
    // "::".
    EXPECT_EQ(again.computeKey(), "fac:Orks::Waaagh|Bully Boyz::");
    EXPECT_EQ(again.computeLabel(), "Orks");

    struct Case {
        std::string stored;
        std::vector<std::string> expected;
    };
    // Detachments may be stored as a JSON array or as plain text. Text that is not JSON becomes a
    // single entry, and "42" does too, since it is valid JSON but no array. Empty text gives no
    // entry at all.
    for (const Case& c : std::vector<Case>{{"Alpha Host", {"Alpha Host"}}, {"", {}}, {"42", {"42"}}, {"[\"A\",\"B\"]", {"A", "B"}}}) {
        SCOPED_TRACE(c.stored);
        kv->setString(OpponentListStore::detachmentKey, c.stored);
        OpponentListStore older(kv.get());
        older.load().result();
        EXPECT_EQ(older.detachments, c.expected);
    }

    store.clearPersisted().result();
    // Clearing removes the detachment text written directly above as well, and it resets the
    // object in memory, whose label falls back to "Opponent".
    EXPECT_TRUE(kv->keys().empty());
    EXPECT_EQ(store.computeLabel(), "Opponent");
}

// Each list keeps its own opponent; the shared keys hold the one set last, for that list alone.
TEST(OpponentListStore, EachListKeepsItsOwnOpponent) {
    auto kv = KeyValueStore::memory();
    // Builds a new store for each question, so the answer comes from the stored keys. "-" stands
    // for no opponent.
    const auto loaded = [&](const std::string& listId, bool latestWhenUnset = false) {
        OpponentListStore s(kv.get(), listId);
        s.load(latestWhenUnset).result();
        return s.isUnset() ? std::string("-") : s.computeLabel();
    };
    OpponentListStore forA(kv.get(), "A");
    forA.saveFactionDetachment("Orks", {"Waaagh"}, "").result();
    OpponentListStore forB(kv.get(), "B");

    struct Case {
        const char* step;
        std::function<void()> act;
        std::string a, b, c, shared, cLatest;
    };
    // The steps run in order on one store, so each row builds on those before it. Clearing A
    // leaves the shared keys alone because B was set last; clearing B empties them. In the last
    // row C keeps "Tau" even when it asks for the latest, since its own opponent goes before
    // "Eldar".
    const std::vector<Case> cases{
        {"set for A", [] {}, "Orks", "-", "-", "Orks", "Orks"},
        {"set for B", [&] { forB.saveFactionDetachment("Necrons", {"Awakened"}, "").result(); }, "Orks", "Necrons", "-", "Necrons", "Necrons"},
        {"A cleared, B's stays shared", [&] { forA.clearPersisted().result(); }, "-", "Necrons", "-", "Necrons", "Necrons"},
        {"B cleared", [&] { forB.clearPersisted().result(); }, "-", "-", "-", "-", "-"},
        // A live game writes the shared keys marked for its list: that list sees it, no other.
        {"written for C", [&] { OpponentListStore(kv.get(), "C").saveFactionDetachment("Tau", {"Kauyon"}, "").result(); }, "-", "-", "Tau",
         "Tau", "Tau"},
        // Written for no list: the latest, offered by a start that asks, shown on no list.
        {"written for none", [&] { OpponentListStore(kv.get()).saveFactionDetachment("Eldar", {"Host"}, "").result(); }, "-", "-", "Tau",
         "Eldar", "Tau"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.step);
        c.act();
        EXPECT_EQ(loaded("A"), c.a);
        EXPECT_EQ(loaded("B"), c.b);
        EXPECT_EQ(loaded("C"), c.c);
        EXPECT_EQ(loaded(""), c.shared);
        EXPECT_EQ(loaded("C", true), c.cLatest);
    }
    EXPECT_EQ(loaded("D", true), "Eldar") << "a list without its own is offered the latest";
    // The last write was made for no list, so the mark that C's write had set must be gone;
    // otherwise "Eldar" would count as C's opponent.
    EXPECT_EQ(kv->getString(OpponentListStore::forListKey), std::nullopt);
}

TEST(OpponentListStore, BrokenXmlLogsAndLeavesTheStoreEmpty) {
    auto kv = KeyValueStore::memory();
    kv->setString(OpponentListStore::listKey, "<roster name='x'><forces>");
    kv->setString(OpponentListStore::ownerUidKey, "u");
    OpponentListStore store(kv.get());
    // Set before the load to show that a failed load also clears what the object held, and the
    // stored owner "u" must not remain without its list.
    store.faction = "stale";
    LogCapture log;
    store.load().result();
    EXPECT_TRUE(log.has("Error loading opponent list: "));
    EXPECT_FALSE(store.list);
    EXPECT_EQ(store.faction, "");
    EXPECT_EQ(store.ownerUserId, "");
    // With nothing set, the key is "fac:" followed by two bare "::" separators, hence five colons.
    EXPECT_EQ(store.computeKey(), "fac:::::");
}

}  // namespace
}  // namespace tallyhorn
