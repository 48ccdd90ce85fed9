#include "app/hobby/hobby_collection_service.h"

#include "app/base/store_recovery.h"
#include "app/util/atomic_file.h"
#include "core/util/log.h"
#include "hobby_test_device.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>

#include <filesystem>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace tallyhorn {
namespace {

using namespace std::chrono_literals;
using Json = nlohmann::ordered_json;

// In microseconds, the unit of DateTime::micros: 24 * 3600 * 1,000,000.
constexpr std::int64_t kDay = 86'400'000'000;

// Matches by prefix, so a path ending in "t1" would also count requests for "t10". The collection
// path alone covers the entry paths below it too, and the method tells pulls from pushes.
int countRequests(test::MirrorStandIn& stand, const std::string& method, const QString& prefix) {
    int n = 0;
    for (const auto& r : stand.server().requests())
        if (r.method == method && r.path.startsWith(prefix)) ++n;
    return n;
}

class HobbyCollectionServiceTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        stand.installEnvironment();
    }

    DateTime at(std::int64_t offsetMicros = 0) const { return DateTime{clock.now().micros + offsetMicros, true}; }
    // Builds a server-side body through the entry's own toJson, so it has the format the service
    // reads. The offset is added to the clock's time at the moment of the call, not to the time of
    // any existing entry.
    Json entryJson(const std::string& id, std::int64_t offsetMicros, const Json& counts, const std::string& notes = "") const {
        HobbyCollectionEntry e(id, "Name " + id, "Faction", "sys", {}, at(offsetMicros), {}, 0, notes);
        for (auto it = counts.begin(); it != counts.end(); ++it) e.stageCounts.set(it.key(), it->get<std::int64_t>());
        return e.toJson();
    }
    auto& server(const std::string& uid = "uA") { return stand.hobby().account(uid); }
    bool logged(const std::string& part) const {
        for (const auto& l : lines)
            if (l.find(part) != std::string::npos) return true;
        return false;
    }
    QString folder(const char* name) const { return dir.filePath(name) + "/hobby_collection"; }
    // Reads the disk and not the service's memory. A file that cannot be opened gives a null
    // value, while broken JSON throws and fails the test.
    Json fileJson(const HobbyCollectionService& s) const {
        QFile file(s.filePath());
        if (!file.open(QIODevice::ReadOnly)) return Json();
        return Json::parse(file.readAll().toStdString());
    }
    static bool hasTombstone(const HobbyCollectionService& s, const std::string& id) {
        for (const auto& t : s.tombstones())
            if (t.first == id) return true;
        return false;
    }
    static HobbyCounts counts(std::initializer_list<std::pair<std::string, std::int64_t>> values) {
        HobbyCounts out;
        for (const auto& [k, v] : values) out.set(k, v);
        return out;
    }
    // The first counts are what one instance holds after the edit, the second what it held before;
    // leaving out the second means a new instance. The entry's totals move by the difference.
    void edit(HobbyCollectionService& s, const std::string& id, const HobbyCounts& now, const HobbyCounts& before = {}) {
        s.applyInstanceEdit("Faction", "sys", "Name " + id, now, before, id);
    }

    QTemporaryDir dir;
    test::FakeClock clock;
    test::MirrorStandIn stand;
    // Its initializer already uses clock, stand and, through folder(), dir, so those three have to
    // be declared above it.
    test::HobbyDevice device{clock, folder("one")};
    std::vector<std::string> lines;
    ScopedLogSink sink{[this](LogLevel, std::string_view text) { lines.emplace_back(text); }, LogLevel::debug};
};

// ---- edits ----

TEST_F(HobbyCollectionServiceTest, AnInstanceEditTakesOutOnlyItsOwnShare) {
    device.online = false;
    auto& s = device.make();
    s.start();
    // One entry sums all instances of a unit: 3 + 2 = 5 painted. Taking out the first instance
    // subtracts its own 3 and leaves the other's 2.
    edit(s, "sq", counts({{"t::painted", 3}}));
    edit(s, "sq", counts({{"t::painted", 2}}));  // a second unit of the same entry
    ASSERT_EQ(s.entryFor("sq")->stageCounts, counts({{"t::painted", 5}}));
    edit(s, "sq", {}, counts({{"t::painted", 3}}));
    EXPECT_EQ(s.entryFor("sq")->stageCounts, counts({{"t::painted", 2}}));

    // Only this edit gives a group label and an estimate of 17 points. The next one leaves both
    // out, which must not be read as clearing them.
    s.applyInstanceEdit("Faction", "sys", "Squad", counts({{"t::built", 1}}), {}, "sq", InsertionOrderedMap<std::string>{{"t", "Trooper"}}, 17);
    s.applyInstanceEdit("Faction", "sys", "Squad", counts({{"t::built", 2}}), counts({{"t::built", 1}}), "sq");
    const HobbyCollectionEntry& e = *s.entryFor("sq");
    EXPECT_EQ(*e.groupNames.find("t"), "Trooper") << "labels are kept";
    EXPECT_EQ(e.pointsPerModel, 17) << "an edit without an estimate keeps the old one";
    EXPECT_EQ(e.name, "Squad");
    s.applyInstanceEdit("Faction", "sys", "Nameless", counts({{"built", 1}}), {}, "");
    EXPECT_EQ(s.entryList.value().size(), 1u) << "an empty unit id changes nothing";
    const int revision = static_cast<int>(s.revision.value());
    // No counts before or after, for an id that is not stored. A revision step here would refresh
    // every listener for nothing.
    edit(s, "ghost", {}, {});
    EXPECT_EQ(s.revision.value(), revision) << "nothing to store and nothing to delete";
    device.settle();
    EXPECT_EQ(s.cursor().pendingUpserts().count("sq"), 1u) << "offline pushes wait";
}

TEST_F(HobbyCollectionServiceTest, EmptyingTheLastInstanceDeletesUnlessANoteKeepsIt) {
    device.online = false;
    auto& s = device.make();
    s.start();
    edit(s, "plain", counts({{"built", 2}}));
    edit(s, "noted", counts({{"built", 2}}));
    // The note is trimmed before it is stored, so surrounding spaces never make two notes differ.
    s.saveUnitNote("Faction", "sys", "Noted", "  magnetised  ", "noted");
    EXPECT_EQ(s.entryFor("noted")->notes, "magnetised");
    edit(s, "plain", {}, counts({{"built", 2}}));
    edit(s, "noted", {}, counts({{"built", 2}}));
    EXPECT_EQ(s.entryFor("plain"), nullptr);
    ASSERT_EQ(s.tombstones().size(), 1u);
    EXPECT_EQ(s.tombstones()[0].first, "plain");
    ASSERT_NE(s.entryFor("noted"), nullptr);
    EXPECT_TRUE(s.entryFor("noted")->stageCounts.empty());

    // The entry is kept by counts or by a note, and it goes when the last of the two goes,
    // whichever that is. Here the counts went first.
    s.saveUnitNote("Faction", "sys", "Noted", "", "noted");
    EXPECT_EQ(s.entryFor("noted"), nullptr) << "clearing the note of an entry without counts deletes it";
    EXPECT_EQ(s.tombstones().size(), 2u);
    // If the tombstone stayed, the next sync could send a deletion for a unit that exists again.
    edit(s, "plain", counts({{"primed", 1}}));
    EXPECT_EQ(s.tombstones().size(), 1u) << "storing an id removes its tombstone";
}

TEST_F(HobbyCollectionServiceTest, NotesAndArmyNotes) {
    auto& s = device.make();
    s.start();
    s.saveUnitNote("Faction", "sys", "Squad", "Blue", "sq");
    // Trims to the same text as the stored note, so only the first save counts as a change and
    // only one POST is expected.
    s.saveUnitNote("Faction", "sys", "Squad", " Blue ", "sq");
    device.settle();
    EXPECT_EQ(countRequests(stand, "POST", "/api/hobby-collection/sq"), 1) << "an unchanged note is neither written nor pushed";
    s.saveUnitNote("F", "s", "X", "note", std::string(kHobbyStageConfigId));
    s.saveUnitNote("F", "s", "X", "", "empty-none");
    EXPECT_EQ(s.allEntries().size(), 1u) << "reserved ids and empty notes without an entry are ignored";

    // Army notes are found by name without regard to case or outer spaces. They are stored as
    // entries under an id derived from the name, which is why entryList has to filter them out.
    s.saveArmyNote(" Space Wolves ", "Grey-blue armour ");
    EXPECT_EQ(s.armyNoteFor("space wolves"), "Grey-blue armour");
    EXPECT_EQ(s.entryList.value().size(), 1u) << "army notes are not listed";
    // Saving an empty army note is a deletion, and it goes to the server under the derived id.
    s.saveArmyNote("Space Wolves", "");
    EXPECT_EQ(s.armyNoteFor("Space Wolves"), "");
    device.settle();
    EXPECT_EQ(server().deleted.count(hobbyArmyNoteUnitId("Space Wolves")), 1u);
}

TEST_F(HobbyCollectionServiceTest, ResettingCountsKeepsOrDropsNotedEntries) {
    for (bool clearNotes : {false, true}) {
        SCOPED_TRACE(clearNotes ? "notes cleared" : "notes kept");
        // Both rounds use the same folder, so without this the second service would load the
        // entries and tombstones of the first.
        QFile::remove(folder("one") + "/index.json");
        device.online = false;
        auto& s = device.make();
        s.start();
        edit(s, "a", counts({{"built", 1}}));
        edit(s, "b", counts({{"built", 1}}));
        s.saveUnitNote("Faction", "sys", "B", "keep me", "b");
        s.saveUnitNote("Faction", "sys", "C", "only a note", "c");
        // Gives the reserved id a real entry, so that the clearCounts call below has something it
        // must leave alone.
        s.saveStageConfig(builtInHobbyStages());
        // With notes kept, a is deleted, b loses its counts only and c is untouched: one
        // tombstone. With notes cleared all three go: three tombstones. The unknown id "missing"
        // adds none in either round.
        s.clearCounts({"a", "b", "c", "missing", std::string(kHobbyStageConfigId)}, clearNotes);
        EXPECT_EQ(s.entryFor("a"), nullptr);
        EXPECT_NE(s.entryFor(kHobbyStageConfigId), nullptr) << "reserved ids are never reset";
        if (clearNotes) {
            EXPECT_EQ(s.entryFor("b"), nullptr);
            EXPECT_EQ(s.entryFor("c"), nullptr);
            EXPECT_EQ(s.tombstones().size(), 3u);
        } else {
            ASSERT_NE(s.entryFor("b"), nullptr);
            EXPECT_TRUE(s.entryFor("b")->stageCounts.empty());
            EXPECT_EQ(s.entryFor("b")->notes, "keep me");
            EXPECT_NE(s.entryFor("c"), nullptr);
            EXPECT_EQ(s.tombstones().size(), 1u);
        }
    }
}

TEST_F(HobbyCollectionServiceTest, StageConfigurationMigrationAndClearing) {
    device.online = false;
    auto& s = device.make();
    s.start();
    std::vector<HobbyStage> stages = builtInHobbyStages();
    stages.push_back({"cwash", "Washed", 0x223344, true});
    s.saveStageConfig(stages);
    EXPECT_EQ(kHobbyStages(), stages) << "saving applies the pipeline";
    // A count key is either a bare stage or a group and a stage joined by "::". The three forms
    // check that a migration stays inside its group.
    edit(s, "sq", counts({{"t::cwash", 2}, {"t::based", 1}, {"cwash", 4}, {"g::cwash", 1}}));
    const DateTime before = s.entryFor("sq")->updatedAt;
    // Moves time on so that the stamp set by the migration can be told from the one set by the
    // edit.
    clock.advance(1s);
    s.migrateStage("cwash", "based");
    const HobbyCollectionEntry& e = *s.entryFor("sq");
    // In group t, 2 moved plus 1 already there gives 3. With 4 ungrouped and 1 in group g, that
    // makes the 8 models counted across groups below.
    EXPECT_EQ(e.stageCounts, counts({{"t::based", 3}, {"based", 4}, {"g::based", 1}})) << "per group, added to what is there";
    EXPECT_GT(e.updatedAt.micros, before.micros);
    EXPECT_EQ(s.modelsInStage("based"), 8);

    const std::int64_t revision = s.revision.value();
    s.migrateStage("cwash", "based");
    EXPECT_EQ(s.revision.value(), revision) << "nothing left to move: no refresh";

    // The result is not awaited, so the stages and the file must already be reset when the call
    // returns.
    s.clearLocalStore().detach();
    EXPECT_EQ(kHobbyStages(), builtInHobbyStages());
    const Json j = fileJson(s);
    // Clearing the store leaves no tombstones, since a tombstone would be sent to the server as a
    // deletion at the next sync. No owner is written either, so the next account can adopt the
    // store.
    EXPECT_EQ(j, Json::parse(R"({"entries":[],"deletedIds":[],"deletedAt":{}})"));
}

TEST_F(HobbyCollectionServiceTest, TheQuietBackfillNeitherDatesNorPushes) {
    auto& s = device.make();
    s.start();
    edit(s, "a", counts({{"built", 1}}));
    edit(s, "b", counts({{"built", 1}}));
    s.applyInstanceEdit("Faction", "sys", "C", counts({{"built", 1}}), {}, "c", {}, 30);
    device.settle();
    const int posts = countRequests(stand, "POST", "/api/hobby-collection/");
    const DateTime stamp = s.entryFor("a")->updatedAt;
    clock.advance(1s);
    // The ids cover each outcome: a has no estimate and takes 12, b is offered 0 and stays without
    // one, c keeps its 30, and zzz is not stored and is ignored.
    s.quietPointsBackfill({{"a", 12}, {"b", 0}, {"c", 99}, {"zzz", 5}});
    device.settle();
    EXPECT_EQ(s.entryFor("a")->pointsPerModel, 12);
    EXPECT_EQ(s.entryFor("b")->pointsPerModel, 0);
    EXPECT_EQ(s.entryFor("c")->pointsPerModel, 30) << "an estimate is never overwritten";
    // A new stamp would let this entry win over a real edit from another device, although the user
    // changed nothing.
    EXPECT_EQ(s.entryFor("a")->updatedAt, stamp);
    EXPECT_EQ(countRequests(stand, "POST", "/api/hobby-collection/"), posts);
    EXPECT_EQ(fileJson(s)["entries"][0]["pointsPerModel"], 12) << "but written";
}

// ---- the file ----

TEST_F(HobbyCollectionServiceTest, StoreFileEdges) {
    QDir().mkpath(folder("one"));
    const QString path = folder("one") + "/index.json";
    struct Case {
        const char* what;
        std::string content;
        std::vector<std::string> entries;
        std::vector<std::string> tombstones;
        std::optional<std::string> owner;
        bool logsFailure;
    };
    // The expectations fix the order of reading: entries, then deletedAt, then deletedIds, then
    // ownerUid. So y, which has a time, comes before x, which is only listed, and in the last case
    // the bad deletedIds stops the load before the owner is reached. Bad single elements are
    // skipped without a failed load, and a top-level array reads as an empty store.
    const Case cases[] = {
        {"an array", "[1,2,3]", {}, {}, std::nullopt, false},
        {"broken JSON", "{\"entries\": [", {}, {}, std::nullopt, true},
        {"ids without a unit id, bad elements, repeats",
         R"({"entries":[{"unitId":"a","updatedAt":"2024-01-01T00:00:00Z"},{"name":"no id"},{"unitId":""},7,{"unitId":"a","name":"later"}],"ownerUid":"u9"})",
         {"a"}, {}, "u9", false},
        {"a deletion listed without a time is at the epoch",
         R"({"entries":[],"deletedIds":["x","y"],"deletedAt":{"y":"2024-02-02T00:00:00Z","z":"not a time"}})",
         {}, {"y", "x"}, std::nullopt, false},
        {"what comes before a damaged part stays",
         R"({"entries":[{"unitId":"kept"}],"deletedAt":{"t":"2024-02-02T00:00:00Z"},"deletedIds":"oops","ownerUid":"lost"})",
         {"kept"}, {"t"}, std::nullopt, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        lines.clear();
        // Replaces the file before a new service is made, because the content is read by start().
        writeStringAtomic(path, std::string_view(c.content));
        auto& s = device.make();
        s.start();
        std::vector<std::string> ids, tombs;
        for (const auto& e : s.allEntries()) ids.push_back(e.unitId);
        for (const auto& t : s.tombstones()) tombs.push_back(t.first);
        EXPECT_EQ(ids, c.entries);
        EXPECT_EQ(tombs, c.tombstones);
        EXPECT_EQ(s.owner(), c.owner);
        EXPECT_EQ(logged("HobbyCollection: load failed: "), c.logsFailure);
        // A time of 0 makes an undated deletion the oldest possible one.
        if (!s.tombstones().empty() && s.tombstones().back().first == "x") {
            EXPECT_EQ(s.tombstones().back().second.micros, 0);
        }
        if (!ids.empty() && ids[0] == "a") {
            EXPECT_EQ(s.entryFor("a")->name, "later") << "a later element replaces an earlier one";
        }
    }
}

TEST_F(HobbyCollectionServiceTest, TheFileReadsBackAsWritten) {
    device.online = false;
    auto& s = device.make();
    s.start();
    s.applyInstanceEdit("Guard", "sys", "Squad", counts({{"t::painted", 2}}), {}, "sq", InsertionOrderedMap<std::string>{{"t", "Trooper"}}, 8);
    s.saveUnitNote("Guard", "sys", "Squad", "Drybrushed", "sq");
    // Stored and then deleted, so that the file has a tombstone to read back as well as an entry.
    edit(s, "gone", counts({{"built", 1}}));
    s.deleteEntry("gone");
    const Json written = fileJson(s);
    const DateTime deletedAt = s.tombstones().at(0).second;
    std::vector<std::string> keys;
    for (auto it = written.begin(); it != written.end(); ++it) keys.push_back(it.key());
    // There is no ownerUid key, because no account has adopted this store yet.
    EXPECT_EQ(keys, (std::vector<std::string>{"entries", "deletedIds", "deletedAt"}));
    auto& again = device.make();
    again.start();
    EXPECT_EQ(again.entryFor("sq")->toJson(), written["entries"][0]);
    ASSERT_EQ(again.tombstones().size(), 1u);
    EXPECT_EQ(again.tombstones()[0].second, deletedAt);
}

// The marker keeps a missing file apart from an empty one, which a plain empty result would not.
QByteArray contentOf(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

TEST_F(HobbyCollectionServiceTest, AnUnreadableStoreOrEntryIsKeptAsideAndTheRestKeepsWorking) {
    device.online = false;
    QByteArray written;
    {
        auto& s = device.make();
        s.start();
        edit(s, "squad", counts({{"painted", 3}}));
        s.saveUnitNote("Faction", "sys", "Name squad", "Drybrushed", "squad");
        edit(s, "tank", counts({{"built", 1}}));
        s.saveArmyNote("Guard", "Blue trim");
        edit(s, "gone", counts({{"built", 1}}));
        s.deleteEntry("gone");
        // The exact bytes of a good index; the cases below damage copies of it.
        written = contentOf(s.filePath());
    }
    const QString path = folder("one") + "/index.json";
    struct Case {
        const char* what;
        QByteArray content;
        std::vector<std::string> loaded;
    };
    const std::string note = hobbyArmyNoteUnitId("Guard");
    // The first cut only removes closing brackets after the last entry, so all three entries can
    // still be read. The second ends inside "tank", so that entry is lost and so is the army note
    // behind it. The third is valid JSON with a 42 among the entries.
    const Case cases[] = {
        {"an index cut by two bytes", written.left(written.size() - 2), {"squad", "tank", note}},
        {"an index cut inside its second entry", written.left(written.indexOf("\"tank\"") + 10), {"squad"}},
        {"a bad element inside a good index", QByteArray(written).replace("\"entries\":[", "\"entries\":[42,"), {"squad", "tank", note}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Also removes the .corrupt copy of the previous case, which could otherwise pass for this
        // one's.
        for (const QString& name : QDir(folder("one")).entryList(QDir::Files)) QFile::remove(folder("one") + "/" + name);
        writeBytesAtomic(path, c.content);
        // The recovery list is shared by the whole process and keeps growing, so the test compares
        // against its size before the load.
        const auto keptBefore = StoreRecovery::shared().keptAside().size();
        auto& s = device.make();
        s.start();
        std::vector<std::string> ids;
        for (const auto& e : s.allEntries()) ids.push_back(e.unitId);
        EXPECT_EQ(ids, c.loaded);
        EXPECT_EQ(contentOf(path + ".corrupt"), c.content) << "kept aside as it was";
        EXPECT_EQ(StoreRecovery::shared().keptAside().size(), keptBefore + 1);

        // This save writes a good index over the damaged one. From here on the copy kept aside is
        // the only place where the unreadable part still exists.
        s.saveArmyNote("Orks", "Rust");  // a later save
        EXPECT_EQ(contentOf(path + ".corrupt"), c.content) << "a save leaves the copy";
        auto& again = device.make();
        again.start();
        ids.clear();
        for (const auto& e : again.allEntries()) ids.push_back(e.unitId);
        // Entries keep their stored order, so the new army note comes last.
        std::vector<std::string> want = c.loaded;
        want.push_back(hobbyArmyNoteUnitId("Orks"));
        EXPECT_EQ(ids, want) << "the save kept every readable entry";
        if (again.entryFor("squad")) {
            EXPECT_EQ(again.entryFor("squad")->notes, "Drybrushed");
            EXPECT_EQ(again.entryFor("squad")->totalTracked(), 3);
        }
        // The second load reads a repaired index and has nothing more to report.
        EXPECT_EQ(StoreRecovery::shared().keptAside().size(), keptBefore + 1) << "told once";
    }
}

// Fails the rename, as a kill between writing and replacing would leave it.
class FailingRename : public FileOps {
public:
    void rename(const QString& from, const QString& to) override {
        // Thrown before the base class is reached, so the target file is never touched.
        if (fail) throw std::filesystem::filesystem_error("killed", std::make_error_code(std::errc::io_error));
        FileOps::rename(from, to);
    }
    bool fail = false;
};

TEST_F(HobbyCollectionServiceTest, AFailedPersistLeavesTheOldFile) {
    FailingRename ops;
    device.fileOps = &ops;
    device.online = false;
    auto& s = device.make();
    s.start();
    edit(s, "first", counts({{"built", 1}}));
    const Json before = fileJson(s);
    // Switched on only after the first entry is on disk, so there is an old file that the failed
    // write has to leave intact.
    ops.fail = true;
    edit(s, "second", counts({{"built", 1}}));
    EXPECT_TRUE(logged("HobbyCollection: persist failed: "));
    EXPECT_EQ(fileJson(s), before);
    EXPECT_NE(s.entryFor("second"), nullptr) << "memory keeps the change";
    // The name filter is all files, so a temporary left beside the index would show up here.
    EXPECT_EQ(QDir(QFileInfo(s.filePath()).absolutePath()).entryList(QDir::Files), QStringList{"index.json"}) << "no temporary left";
}

// ---- sync ----

TEST_F(HobbyCollectionServiceTest, TheFirstSyncComesAfterTheLoadThenEveryFiveMinutes) {
    auto& s = device.make();
    s.start();
    // One step short of the 3 s delay: 2900 ms sends nothing, and the next 100 ms bring the first
    // pull.
    clock.advance(2900ms);
    device.settle();
    EXPECT_EQ(countRequests(stand, "GET", "/api/hobby-collection"), 0);
    clock.advance(100ms);
    device.settle();
    EXPECT_EQ(countRequests(stand, "GET", "/api/hobby-collection"), 1);
    EXPECT_EQ(s.owner(), "uA");
    clock.advance(300s);
    device.settle();
    EXPECT_EQ(countRequests(stand, "GET", "/api/hobby-collection"), 2);
    s.onClose();
    // Long enough for two more five-minute rounds, had the timer survived onClose().
    clock.advance(600s);
    device.settle();
    EXPECT_EQ(countRequests(stand, "GET", "/api/hobby-collection"), 2) << "closed: no more syncs";
}

TEST_F(HobbyCollectionServiceTest, TheLaterTimeWinsAndEqualTimesChangeNothing) {
    struct Case {
        const char* what;
        // In microseconds, so the copies in the first two cases are one millisecond apart.
        std::int64_t serverOffset;  // server's updatedAt minus the local one
        bool replaced, uploaded;
    };
    const Case cases[] = {
        {"server later", 1000, true, false},
        {"server earlier", -1000, false, true},
        {"equal", 0, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case gets its own id, such as u-1000 or u-0, so the server copy of one case cannot
        // affect the next.
        const std::string id = std::string("u-") + std::to_string(c.serverOffset);
        // Keeps the edit from reaching the server before the test has put its own copy there.
        device.online = false;
        auto& s = device.make();
        s.start();
        edit(s, id, counts({{"built", 1}}));
        const DateTime local = s.entryFor(id)->updatedAt;
        // entryJson adds its offset to the present time, so subtracting the present here leaves
        // the local time plus the case's offset.
        stand.hobby().putEntry("uA", entryJson(id, local.micros - clock.now().micros + c.serverOffset, Json{{"painted", 4}}));
        const int posts = countRequests(stand, "POST", QString::fromStdString("/api/hobby-collection/" + id));
        device.online = true;
        test::waitFor(s.sync());
        device.settle();
        // The local copy only has "built" and the server's only "painted", so the key shows which
        // one won.
        EXPECT_EQ(s.entryFor(id)->stageCounts.find("painted") != nullptr, c.replaced);
        EXPECT_EQ(countRequests(stand, "POST", QString::fromStdString("/api/hobby-collection/" + id)) - posts, c.uploaded ? 1 : 0);
    }
}

TEST_F(HobbyCollectionServiceTest, DeletionsFromTheServerLoseOnlyToLaterLocalChanges) {
    struct Case {
        const char* what;
        std::optional<std::int64_t> deletedOffset;  // deletion time minus the local updatedAt; none: no time
        bool kept;
    };
    // On equal times the deletion wins, whereas two copies of an entry with equal times are left
    // as they are. A deletion without a time also wins over the local entry.
    const Case cases[] = {
        {"deleted before the local change", -5000, true},
        {"deleted after it", 5000, false},
        {"deleted at the same time", 0, false},
        {"deleted without a time", std::nullopt, false},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string id = "d" + std::to_string(n++);
        auto& s = device.make();
        s.start();
        test::waitFor(s.sync());  // adopt the account first
        edit(s, id, counts({{"built", 1}}));
        // Lets the push finish, so the server holds the entry before the test deletes it there.
        device.settle();
        const DateTime local = s.entryFor(id)->updatedAt;
        const std::string when = c.deletedOffset ? DateTime{local.micros + *c.deletedOffset, true}.toIso8601() : "";
        stand.hobby().deleteEntry("uA", id, when);
        test::waitFor(s.sync());
        device.settle();
        EXPECT_EQ(s.entryFor(id) != nullptr, c.kept);
        EXPECT_EQ(server().entries.count(id) == 1, c.kept) << "a kept entry is uploaded again";
        EXPECT_EQ(hasTombstone(s, id), !c.kept);
        for (const auto& [tid, when] : s.tombstones())
            if (tid == id) {
                // The tombstone takes the server's deletion time, or the present time if the
                // server gave none.
                EXPECT_EQ(when.micros, c.deletedOffset ? local.micros + *c.deletedOffset : clock.now().micros);
            }
        // Gives the next case an empty store without this case's entry or tombstone.
        QFile::remove(folder("one") + "/index.json");
    }
}

TEST_F(HobbyCollectionServiceTest, OfflineEditsGoUpWithTheNextDelta) {
    auto& s = device.make();
    s.start();
    // Adopts the account and completes a first pull; the pull after it can then ask for changes
    // only.
    test::waitFor(s.sync());
    device.settle();
    device.online = false;
    edit(s, "offline", counts({{"primed", 2}}));
    device.settle();
    EXPECT_EQ(s.cursor().pendingUpserts().count("offline"), 1u);
    device.online = true;
    test::waitFor(s.sync());
    device.settle();
    const auto& requests = stand.server().requests();
    // Searches from the end, because the first pull is in the same list and the test is about the
    // latest one.
    const auto pull = std::find_if(requests.rbegin(), requests.rend(), [](const auto& r) { return r.method == "GET"; });
    ASSERT_NE(pull, requests.rend());
    EXPECT_TRUE(pull->query.contains("since")) << "a delta pull";
    EXPECT_EQ(server().entries.count("offline"), 1u);
    EXPECT_TRUE(s.cursor().pendingUpserts().empty());

    // A refused push stays pending as well.
    stand.hobby().writeStatus = 503;
    edit(s, "refused", counts({{"primed", 1}}));
    device.settle();
    EXPECT_EQ(s.cursor().pendingUpserts().count("refused"), 1u);
    // Back to ordinary answers. The entry is not edited again, so only its place in the pending
    // set can bring it to the server.
    stand.hobby().writeStatus = 0;
    test::waitFor(s.sync());
    device.settle();
    EXPECT_EQ(server().entries.count("refused"), 1u);
}

TEST_F(HobbyCollectionServiceTest, AnAnswerWithoutNotesKeepsTheLocalNotes) {
    auto& s = device.make();
    s.start();
    test::waitFor(s.sync());
    s.saveUnitNote("Faction", "sys", "Sq", "Layered", "sq");
    device.settle();
    // 60 s later than now, so the server's counts win. Its note is left out of the answer by the
    // next line, and a missing note must not be taken for an empty one.
    stand.hobby().putEntry("uA", entryJson("sq", 60'000'000, Json{{"painted", 3}}, "server note"));
    stand.hobby().dropNotes = true;
    test::waitFor(s.sync());
    device.settle();
    EXPECT_EQ(s.entryFor("sq")->stageCounts, counts({{"painted", 3}}));
    EXPECT_EQ(s.entryFor("sq")->notes, "Layered");

    // An answer of an empty list counts as one with notes.
    EXPECT_TRUE(HobbyCollectionApiService::readAll(Json::parse(R"({"entries":[]})")).notesIncluded);
    // An entry without a notes key shows that the server does not report notes, whereas an empty
    // list gives no such sign.
    EXPECT_FALSE(HobbyCollectionApiService::readAll(Json::parse(R"({"entries":[{"unitId":"x"}]})")).notesIncluded);
}

TEST_F(HobbyCollectionServiceTest, ANoteTheServerLostIsSentAgain) {
    auto& s = device.make();
    s.start();
    test::waitFor(s.sync());
    s.saveUnitNote("Faction", "sys", "Sq", "Layered", "sq");
    device.settle();
    // The server kept the upload's time but not its note.
    server().entries["sq"].body["notes"] = "";
    // Sets the present apart from the time of the first save, so the new stamp can be seen.
    clock.advance(10s);
    RemoteHobbyCollection answer;
    answer.entries.push_back(HobbyCollectionEntry::fromJson(server().entries["sq"].body));
    answer.delta = true;
    // Both sides have the same updatedAt here, yet the local note is sent again. The entry is
    // stamped with the present time, which makes it newer than the copy that lost the note.
    s.reconcile(answer);
    device.settle();
    EXPECT_EQ(server().entries["sq"].body["notes"], "Layered");
    EXPECT_EQ(s.entryFor("sq")->updatedAt.micros, clock.now().micros);
}

TEST_F(HobbyCollectionServiceTest, OldTombstonesAreDroppedByAFullAnswer) {
    struct Case {
        const char* what;
        std::int64_t age;
        bool sent, kept;
    };
    // The limit itself is still inside: at exactly 97 days the deletion is sent and kept, and one
    // microsecond more drops it unsent.
    const Case cases[] = {
        {"97 days old", 97 * kDay, true, true},
        {"older than 97 days", 97 * kDay + 1, false, false},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string id = "t" + std::to_string(n++);
        QDir().mkpath(folder("one"));
        // Written by hand, since a tombstone of this age cannot come from a deletion made now. The
        // owner matches the signed-in account, so the sync does not clear the store as belonging
        // to another one.
        const Json file = {{"entries", Json::array()},
                           {"deletedIds", Json::array({id})},
                           {"deletedAt", {{id, DateTime{clock.now().micros - c.age, true}.toIso8601()}}},
                           {"ownerUid", "uA"}};
        writeStringAtomic(folder("one") + "/index.json", std::string_view(file.dump()));
        auto& s = device.make();
        s.start();
        test::waitFor(s.sync());
        device.settle();
        EXPECT_EQ(countRequests(stand, "DELETE", QString::fromStdString("/api/hobby-collection/" + id)), c.sent ? 1 : 0);
        EXPECT_EQ(hasTombstone(s, id), c.kept);
        if (c.sent) {
            const DateTime sentAt{clock.now().micros - c.age, true};
            // The server gets the time of the deletion itself. With the time of sending, an old
            // deletion could beat a later edit from another device.
            EXPECT_EQ(server().deleted[id].at, sentAt.toIso8601()) << "sent with its time";
        }
    }
}

TEST_F(HobbyCollectionServiceTest, OnlyTheValueTrueMakesADeltaAnswer) {
    // A string "true" or a 1 does not count. Taking a full answer for a delta, or the reverse,
    // would change what an absent entry means.
    const struct {
        const char* body;
        bool delta;
    } cases[] = {{R"({"delta":true})", true}, {R"({"delta":"true"})", false}, {R"({"delta":1})", false}, {R"({})", false}};
    for (const auto& c : cases) EXPECT_EQ(HobbyCollectionApiService::readAll(Json::parse(c.body)).delta, c.delta) << c.body;
    // A wrong type for a known key fails the whole answer, so nothing of it is applied.
    EXPECT_THROW(HobbyCollectionApiService::readAll(Json::parse(R"({"entries":{}})")), std::exception);
    EXPECT_THROW(HobbyCollectionApiService::readAll(Json::parse(R"({"serverTime":5})")), std::exception);
}

TEST_F(HobbyCollectionServiceTest, AFailedPullChangesNothing) {
    const struct {
        int status;
        const char* body;
        const char* log;
    } cases[] = {{500, "{}", "[HobbyCollectionApi] getAll failed: HTTP 500"},
                 {200, "[]", "[HobbyCollectionApi] getAll error: "},
                 {200, R"({"deletedIds":"x"})", "[HobbyCollectionApi] getAll error: "}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        lines.clear();
        auto& s = device.make();
        s.start();
        test::waitFor(s.sync());  // the account adopted: its cursor and pending sets start here
        device.settle();
        // The edit has to stay unsent, so that there is a pending entry the failed pull could
        // lose.
        device.online = false;
        edit(s, "pending", counts({{"built", 1}}));
        device.settle();
        device.online = true;
        const std::optional<std::string> cursorBefore = s.cursor().serverTime();
        stand.hobby().fetchStatus = c.status;
        stand.hobby().fetchBody = c.body;
        test::waitFor(s.sync());
        device.settle();
        EXPECT_TRUE(logged(c.log));
        EXPECT_EQ(s.cursor().pendingUpserts().count("pending"), 1u);
        // A cursor moved by a failed pull would make the next delta start too late and miss
        // changes.
        EXPECT_EQ(s.cursor().serverTime(), cursorBefore) << "no cursor recorded";
        // The next round begins with a sync that has to succeed.
        stand.hobby().fetchStatus = 0;
    }
}

TEST_F(HobbyCollectionServiceTest, AccountsKeepTheirOwnCollections) {
    // Edits made signed out are adopted by the first account and uploaded.
    device.uid.reset();
    // The sync below has neither a user id nor a token to work with, and the store stays without
    // an owner.
    device.token.token.reset();
    auto& s = device.make();
    s.start();
    edit(s, "early", counts({{"built", 1}}));
    device.settle();
    test::waitFor(s.sync());
    EXPECT_FALSE(s.owner().has_value()) << "signed out: no sync";
    // The store has no owner yet, so uA takes it over with its contents instead of clearing it.
    device.signIn("uA");
    test::waitFor(s.sync());
    device.settle();
    EXPECT_EQ(s.owner(), "uA");
    EXPECT_EQ(server("uA").entries.count("early"), 1u);

    // Another account on this device starts from its own server copy.
    stand.hobby().putEntry("uB", entryJson("bees", 0, Json{{"painted", 1}}));
    // Now the store belongs to uA, so the sync clears it before pulling. Without that, "early"
    // would be uploaded into the second account.
    device.signIn("uB");
    test::waitFor(s.sync());
    device.settle();
    EXPECT_TRUE(logged("HobbyCollection: signed-in account changed, clearing local store"));
    EXPECT_EQ(s.owner(), "uB");
    EXPECT_EQ(s.entryFor("early"), nullptr);
    EXPECT_NE(s.entryFor("bees"), nullptr);
    EXPECT_EQ(server("uB").entries.count("early"), 0u) << "nothing of the first account reaches the second";
    // The new owner is on disk too, so a restart does not take the store for unowned and hand it
    // to whoever signs in next.
    EXPECT_EQ(fileJson(s)["ownerUid"], "uB");
}

TEST_F(HobbyCollectionServiceTest, ASyncedStageConfigurationTakesEffect) {
    auto& s = device.make();
    s.start();
    // The configuration travels as an ordinary entry under a reserved id, with its JSON in the
    // name field. That is how it syncs like any unit, and why entryList has to leave it out.
    HobbyCollectionEntry config(std::string(kHobbyStageConfigId), R"({"o":["based","painted"]})", "", "", {}, at(1000));
    stand.hobby().putEntry("uA", config.toJson());
    test::waitFor(s.sync());
    device.settle();
    // The built-in pipeline is replaced by the sync alone, without a call to saveStageConfig:
    // "based" leads the received order and so leads the stages.
    EXPECT_EQ(kHobbyStages().front().id, "based");
    EXPECT_TRUE(s.entryList.value().empty()) << "the configuration is not a unit";
}

}  // namespace
}  // namespace tallyhorn
