/*
 * Checks the three-way merge of folders with a table of cases, each giving a base, a local side
 * and a server side. One parameterized test runs the merge on a case, turns each merged folder
 * into a line of text and compares the lines in order, then compares the counters as JSON. Two
 * further tests fix the key order of the counters and the fingerprint text, which the merge test
 * itself uses to show that its inputs did not change.
 */
#include "app/lists/folder_merge.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <ostream>

namespace tallyhorn {
namespace {

// Three fixed and different times, so the printed result shows which of them the merge chose: now
// for a deletion found by the merge, removedAt for one that was already marked.
const UtcTime now = UtcTime::fromMillis(1'750'000'000'000);
const UtcTime created = UtcTime::fromMillis(1'600'000'000'000);
const UtcTime removedAt = UtcTime::fromMillis(1'700'000'000'000);

// A small builder for the table: calls can be chained, as in F("f", "A").createdAt(created). By
// default the folder has an empty list of ids; passing nullopt gives a folder without a list,
// which the merge treats differently.
struct F {
    Folder folder;
    F(const char* id, const char* name, std::optional<QStringList> ids = QStringList()) {
        folder.id = id;
        folder.name = name;
        folder.armyListIds = std::move(ids);
    }
    F& createdAt(UtcTime t) {
        folder.createdAt = t;
        return *this;
    }
    F& deletedAt(UtcTime t) {
        folder.deletedAt = t;
        return *this;
    }
    // Implicit on purpose of use: the braces of a std::vector<Folder> take F values through this
    // conversion.
    operator Folder() const { return folder; }
};

// The merged folder in a form that compares and prints in one line.
std::string describe(const Folder& f) {
    // A folder reads like "f 'A' [] created 2020-09-13T12:26:40.000Z". A missing list and an empty
    // one print alike, so these lines cannot tell them apart.
    std::string text = f.id.toStdString() + " '" + f.name.toStdString() + "' [" + f.listIds().join(",").toStdString() + "]";
    if (f.createdAt) text += " created " + f.createdAt->toIso8601().toStdString();
    if (f.deletedAt) text += " deleted " + f.deletedAt->toIso8601().toStdString();
    return text;
}

struct MergeCase {
    const char* name;
    std::vector<Folder> base, ours, theirs;
    std::vector<Folder> expected;
    FolderMergeStats stats;
};

// GoogleTest finds this overload by argument type and prints the case name in place of the
// struct's raw bytes.
void PrintTo(const MergeCase& c, std::ostream* os) { *os << c.name; }

// All five values are plain ints, so their order is the only thing that tells them apart in the
// table.
FolderMergeStats stats(int addedOurs, int addedTheirs, int deleted, int membershipChanges, int conflicts) {
    return {addedOurs, addedTheirs, deleted, membershipChanges, conflicts};
}

// In the "list ids" case the local side drops b and adds d, and the server adds e: 3 membership
// changes, leaving a, c, d, e. When both sides bring the same new folder with a,b and b,c, each
// side's ids count, so there are 4 changes for 3 merged ids, and the folder counts once, as added
// by us.
const MergeCase mergeCases[] = {
    {"both renamed differently: the server's name wins",
     {F("f", "A")}, {F("f", "B")}, {F("f", "C")},
     {F("f", "C")}, stats(0, 0, 0, 0, 1)},
    {"both renamed alike: no conflict",
     {F("f", "A")}, {F("f", "B")}, {F("f", "B")},
     {F("f", "B")}, stats(0, 0, 0, 0, 0)},
    {"only the local side renamed",
     {F("f", "A")}, {F("f", "B")}, {F("f", "A")},
     {F("f", "B")}, stats(0, 0, 0, 0, 0)},
    {"only the server renamed",
     {F("f", "A")}, {F("f", "A")}, {F("f", "C")},
     {F("f", "C")}, stats(0, 0, 0, 0, 0)},
    {"a local removal wins over a server rename",
     {F("f", "A", QStringList{"x"})}, {}, {F("f", "C", QStringList{"x", "y"})},
     {F("f", "C", QStringList()).deletedAt(now)}, stats(0, 0, 1, 0, 0)},
    {"gone on both sides",
     {F("f", "A").createdAt(created)}, {}, {},
     {F("f", "A").createdAt(created).deletedAt(now)}, stats(0, 0, 1, 0, 0)},
    {"a server deletion marker keeps its time and the local creation time",
     {F("f", "A")}, {F("f", "B", QStringList{"x"}).createdAt(created)}, {F("f", "A").deletedAt(removedAt)},
     {F("f", "B").createdAt(created).deletedAt(removedAt)}, stats(0, 0, 1, 0, 0)},
    {"list ids: additions of both sides, removals win, base order first",
     {F("f", "A", QStringList{"a", "b", "c"})},
     {F("f", "A", QStringList{"a", "c", "d"})},
     {F("f", "A", QStringList{"b", "a", "c", "e"})},
     {F("f", "A", QStringList{"a", "c", "d", "e"})}, stats(0, 0, 0, 3, 0)},
    {"a side without a list keeps the base's ids",
     {F("f", "A", QStringList{"a", "b"})}, {F("f", "A", std::nullopt)}, {F("f", "A", QStringList{"b"})},
     {F("f", "A", QStringList{"b"})}, stats(0, 0, 0, 1, 0)},
    {"the same new folder on both sides",
     {}, {F("n", "New", QStringList{"a", "b"})}, {F("n", "New", QStringList{"b", "c"})},
     {F("n", "New", QStringList{"a", "b", "c"})}, stats(1, 0, 0, 4, 0)},
    {"the same new id with different names: the server's name wins",
     {}, {F("n", "Mine")}, {F("n", "Theirs")},
     {F("n", "Theirs")}, stats(1, 0, 0, 0, 1)},
    {"result order: base, then new local folders, then new server folders",
     {F("b1", "B1"), F("b2", "B2")},
     {F("o1", "O1"), F("b2", "B2"), F("b1", "B1")},
     {F("t1", "T1"), F("b1", "B1"), F("b2", "B2"), F("o1", "O1")},
     {F("b1", "B1"), F("b2", "B2"), F("o1", "O1"), F("t1", "T1")}, stats(1, 1, 0, 0, 0)},
    {"deletion markers keep their place",
     {F("a", "A"), F("b", "B"), F("c", "C")},
     {F("a", "A"), F("b", "B").deletedAt(removedAt), F("c", "C")},
     {F("a", "A"), F("b", "B"), F("c", "C")},
     {F("a", "A"), F("b", "B").deletedAt(removedAt), F("c", "C")}, stats(0, 0, 1, 0, 0)},
    {"a later folder of one list replaces an earlier one with its id",
     {}, {F("d", "First"), F("d", "Second")}, {},
     {F("d", "Second")}, stats(1, 0, 0, 0, 0)},
    {"creation time: base, then ours, then theirs",
     {F("f", "A")}, {F("f", "A")}, {F("f", "A").createdAt(created)},
     {F("f", "A").createdAt(created)}, stats(0, 0, 0, 0, 0)},
};

class FolderMergeTest : public ::testing::TestWithParam<MergeCase> {};

TEST_P(FolderMergeTest, MergesAsTheCaseSays) {
    const MergeCase& c = GetParam();
    // Copies taken before the merge, to compare with the inputs afterwards. The fingerprint covers
    // ids, names, list ids and deletion, but not times or folder order.
    const std::vector<Folder> baseCopy = c.base, oursCopy = c.ours, theirsCopy = c.theirs;
    const FolderMergeResult result = mergeFolders(c.base, c.ours, c.theirs, now);

    std::vector<std::string> got, expected;
    for (const auto& f : result.folders) got.push_back(describe(f));
    for (const auto& f : c.expected) expected.push_back(describe(f));
    EXPECT_EQ(got, expected);
    EXPECT_EQ(compactJson(result.stats.toMap()), compactJson(c.stats.toMap()));

    // The inputs are left as they were.
    EXPECT_EQ(foldersFingerprint(c.base), foldersFingerprint(baseCopy));
    EXPECT_EQ(foldersFingerprint(c.ours), foldersFingerprint(oursCopy));
    EXPECT_EQ(foldersFingerprint(c.theirs), foldersFingerprint(theirsCopy));
}

// The cases get numbered test names by their place in the table, so a case added in the middle
// shifts the numbers after it.
INSTANTIATE_TEST_SUITE_P(Cases, FolderMergeTest, ::testing::ValuesIn(mergeCases));

TEST(FolderMergeStatsTest, MapHasTheCountersInOrder) {
    // Five different values, so two exchanged counters would show.
    EXPECT_EQ(compactJson(stats(1, 2, 3, 4, 5).toMap()),
              R"({"addedOurs":1,"addedTheirs":2,"deleted":3,"membershipChanges":4,"conflicts":5})");
}

TEST(FoldersFingerprintTest, IgnoresOrderAndTimesButNotListIdOrder) {
    const std::vector<Folder> folders{F("b", "Two", QStringList{"x", "y"}), F("a", "One", std::nullopt),
                                      F("c", "Gone").deletedAt(removedAt)};
    // Folders are ordered by id although b was given first. A deleted folder shrinks to "~c|"
    // without its name, and a folder without a list has nothing after its second bar.
    EXPECT_EQ(foldersFingerprint(folders), "a|One|;b|Two|x,y;~c|");
    EXPECT_EQ(foldersFingerprint({}), "");

    // Besides order and times, folder a differs here by having an empty list instead of none; both
    // give the same fingerprint.
    const std::vector<Folder> reordered{F("c", "Gone").deletedAt(now), F("a", "One").createdAt(created),
                                        F("b", "Two", QStringList{"x", "y"})};
    EXPECT_EQ(foldersFingerprint(reordered), foldersFingerprint(folders));
    const std::vector<Folder> idsSwapped{F("b", "Two", QStringList{"y", "x"}), F("a", "One"),
                                         F("c", "Gone").deletedAt(now)};
    EXPECT_NE(foldersFingerprint(idsSwapped), foldersFingerprint(folders));
}

}  // namespace
}  // namespace tallyhorn
