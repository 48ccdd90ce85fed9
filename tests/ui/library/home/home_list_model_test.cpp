// The home screen's list logic without widgets: the "All Lists" order and search (checked against
// the list library's own comparison), the games in view, faction sections, folder order and
// moves, the tile's second line and menu, and the names the dialogs propose.
#include "ui/library/home/home_list_model.h"
#include "ui/support/ui_async.h"

#include <QtCore/QDir>
#include <QtCore/QFile>

#include <gtest/gtest.h>

#include <chrono>
#include <random>

namespace tallyhorn {
namespace {

// Builds a list entry with usable defaults, so a test spells out only what it is about. The system
// name is derived as the id plus "_main"; tests that need another name overwrite it afterwards.
ArmyListMetadata meta(std::string id, std::string name, std::string catalogue = "Imperium - Space Marines",
                      std::string systemId = "wh40k-10e", std::int64_t points = 0) {
    ArmyListMetadata m;
    m.id = std::move(id);
    m.name = std::move(name);
    m.catalogue = std::move(catalogue);
    m.gameSystemId = systemId;
    m.gameSystemName = systemId + "_main";
    m.points = points;
    return m;
}

// Reduces lists to their ids in order, so one comparison checks both which lists are present and
// how they are sorted.
std::vector<std::string> ids(const std::vector<ArmyListMetadata>& lists) {
    std::vector<std::string> out;
    for (const auto& l : lists) out.push_back(l.id);
    return out;
}

// The name is the id in capitals, which keeps the two fields distinguishable.
Folder folder(QString id, QStringList listIds) {
    Folder f;
    f.id = id;
    f.name = id.toUpper();
    f.armyListIds = listIds;
    return f;
}

// The screen's precomputed-key sort must give the library comparison's order for every key and
// direction, ties and absent values included.
TEST(HomeListModelTest, AllListsOrderMatchesTheLibraryComparison) {
    // A fixed seed makes a failure repeatable.
    std::mt19937 rng(7);
    // Few values for sixty lists force many ties. The pool also holds a repeated name, names that
    // differ in case, a non-ASCII letter and an empty name.
    const std::vector<std::string> names = {"b", "A", "alpha", "Beta", "b", "Zed", "émile", ""};
    const std::vector<std::string> catalogues = {"Imperium - Space Marines", "Chaos - Death Guard", "Orks", "A - B - C", ""};
    std::vector<ArmyListMetadata> lists;
    for (int i = 0; i < 60; ++i) {
        // Every third list belongs to the 11th edition, and points take one of four values from 0
        // to 1500.
        auto m = meta("id" + std::to_string(i), names[rng() % names.size()], catalogues[rng() % catalogues.size()],
                      i % 3 ? "wh40k-10e" : "wh40k-11e", static_cast<std::int64_t>(rng() % 4) * 500);
        // Detachment and force name are each left unset about half the time and the date about a
        // third of the time, so that absent values meet present ones in the sort. Dates span only
        // five different seconds, which makes them tie as well.
        if (rng() % 2) m.detachment = names[rng() % names.size()];
        if (rng() % 2) m.forceName = rng() % 2 ? "Army Roster" : "crusade";
        if (rng() % 3) m.lastModified = std::chrono::system_clock::time_point(std::chrono::seconds(rng() % 5));
        lists.push_back(m);
    }
    for (const auto& [key, label] : homeSortOptions()) {
        for (bool ascending : {true, false}) {
            auto shown = HomeListModel::allListsShown(lists, key, ascending, "");
            // Comparing neighbours is enough to check the whole order. The comparison is given the
            // direction itself, so a result of at most 0 means "in order" for ascending and
            // descending alike.
            for (std::size_t i = 1; i < shown.size(); ++i)
                ASSERT_LE(ArmyListSort::compare(shown[i - 1], shown[i], ascending, key.toStdString()), 0)
                    << key.toStdString() << (ascending ? " asc" : " desc") << " at " << i;
            // Lists without a name are left out of "All Lists".
            for (const auto& l : shown) EXPECT_FALSE(l.name.empty());
        }
    }
}

TEST(HomeListModelTest, AllListsSearchAndTies) {
    // The last two entries lack an id and a name respectively. Neither is shown, which is why at
    // most three of the five lists appear below.
    std::vector<ArmyListMetadata> lists = {meta("1", "b", "Orks", "wh40k-10e", 1000), meta("2", "A", "Orks", "wh40k-10e", 1000),
                                           meta("3", "Gate Keepers", "Imperium - Adeptus Custodes", "wh40k-10e", 500),
                                           meta("", "no id"), meta("5", "")};
    // Equal points: names ascending whatever the direction.
    EXPECT_EQ(ids(HomeListModel::allListsShown(lists, "points", false, "")), (std::vector<std::string>{"2", "1", "3"}));
    // List 3 leads with 500 points. Lists 2 and 1 tie at 1000 and keep the order "A" before "b",
    // just as in the descending case.
    EXPECT_EQ(ids(HomeListModel::allListsShown(lists, "points", true, "")), (std::vector<std::string>{"3", "2", "1"}));
    // Blanks only match everything; the match ignores case and looks at the faction too.
    EXPECT_EQ(HomeListModel::allListsShown(lists, "name", true, "   ").size(), 3u);
    // Blanks around the search text are trimmed before matching.
    EXPECT_EQ(ids(HomeListModel::allListsShown(lists, "name", true, "  GATE ")), (std::vector<std::string>{"3"}));
    // The word occurs only in the catalogue "Imperium - Adeptus Custodes", not in the list's name.
    EXPECT_EQ(ids(HomeListModel::allListsShown(lists, "name", true, "custodes")), (std::vector<std::string>{"3"}));
    EXPECT_TRUE(HomeListModel::allListsShown(lists, "name", true, "nothing like it").empty());
}

TEST(HomeListModelTest, GamesInViewAndTheGameFilter) {
    std::vector<ArmyListMetadata> lists = {meta("1", "a", "Gaslands", "gaslands"), meta("2", "b"),
                                           meta("3", "c", "X", "wh40k-11e")};
    // Games come from the installed directories and the saved lists together. "gaslands_main" and
    // the list's "gaslands" count as one game, and both 40k editions share the key "wh40k", which
    // leaves two entries.
    const auto games = HomeListModel::gamesInView({"gaslands_main"}, lists);
    ASSERT_EQ(games.size(), 2u);
    EXPECT_EQ(games[0].gameKey, "wh40k");  // first whatever the order met
    EXPECT_EQ(games[1].gameKey, "gaslands");
    const std::string filter = InstalledGames::effectiveFilter("wh40k", games);
    // The filter works by game rather than by edition, so the 10th and 11th edition lists both
    // remain.
    EXPECT_EQ(ids(HomeListModel::listsInView(lists, filter)), (std::vector<std::string>{"2", "3"}));
    // A chosen game no longer in view, or a single game, filters nothing.
    EXPECT_EQ(InstalledGames::effectiveFilter("drumvale", games), "");
    // With only one game in view, even a choice that matches it gives no filter.
    EXPECT_EQ(InstalledGames::effectiveFilter("wh40k", HomeListModel::gamesInView({}, {meta("2", "b")})), "");
}

TEST(HomeListModelTest, FactionSections) {
    // The section key is the second part of the catalogue name, so "A - B - C" goes under "B". A
    // name without a separator is used whole, and an empty catalogue gets an empty key. List 6 has
    // no name and is dropped, so no "Orks" section appears beside "orks".
    std::vector<ArmyListMetadata> lists = {meta("1", "x", "Imperium - Space Marines"), meta("2", "y", "orks"),
                                           meta("3", "z", "Imperium - Space Marines"), meta("4", "w", "A - B - C"),
                                           meta("5", "v", ""), meta("6", "", "Orks")};
    const auto groups = HomeListModel::factionGroups(lists);
    std::vector<std::string> keys;
    for (const auto& g : groups) keys.push_back(g.key);
    // Code-unit order: the empty key first, capitals before lower case.
    EXPECT_EQ(keys, (std::vector<std::string>{"", "B", "Space Marines", "orks"}));
    EXPECT_EQ(ids(groups[2].lists), (std::vector<std::string>{"1", "3"}));
    const Folder f = HomeListModel::factionFolder(groups[2]);
    // The id is the key in lower case with blanks turned into underscores, behind the prefix
    // "faction_". The name keeps the original spelling.
    EXPECT_EQ(f.id, "faction_space_marines");
    EXPECT_EQ(f.name, "Space Marines");
    EXPECT_EQ(f.listIds(), (QStringList{"1", "3"}));
}

TEST(HomeListModelTest, FolderOrderAndMoves) {
    std::vector<ArmyListMetadata> lists = {meta("1", "a"), meta("2", ""), meta("3", "c"), meta("4", "d")};
    // By position in the folder; an empty name still shows in a folder; unknown ids are skipped.
    EXPECT_EQ(ids(HomeListModel::folderLists(folder("f", {"3", "x", "2", "1"}), lists)),
              (std::vector<std::string>{"3", "2", "1"}));
    // A folder that holds no ids shows nothing, rather than falling back to the whole set of
    // lists.
    EXPECT_TRUE(HomeListModel::folderLists(Folder{}, lists).empty());

    // The folder "all" sits in the stored order but is not among the visible folders, so moves
    // have to step over it.
    std::vector<Folder> all = {folder("a", {}), folder("all", {}), folder("b", {}), folder("c", {})};
    auto order = [](const std::vector<Folder>& folders) {
        QStringList out;
        for (const auto& f : folders) out << f.id;
        return out;
    };
    // Moving "b" up puts it before "a", its nearest visible neighbour. Swapping it with the hidden
    // "all" would change nothing on screen.
    EXPECT_EQ(order(HomeListModel::movedFolder(all, "b", true)), (QStringList{"b", "a", "all", "c"}));
    // Moving down works the same way: "a" passes "all" and lands directly behind "b".
    EXPECT_EQ(order(HomeListModel::movedFolder(all, "a", false)), (QStringList{"all", "b", "a", "c"}));
    // The last folder cannot go further down, nor the first further up; both calls return the
    // order unchanged.
    EXPECT_EQ(order(HomeListModel::movedFolder(all, "c", false)), order(all));
    EXPECT_EQ(order(HomeListModel::movedFolder(all, "a", true)), order(all));
    EXPECT_EQ(order(HomeListModel::visibleFolders(all)), (QStringList{"a", "b", "c"}));
    // The drop position is counted with the dragged item still in its place. Taking item 0 out
    // shifts the later ones left by one, so position 3 becomes 2. An upward move from 3 to 1 needs
    // no such correction.
    EXPECT_EQ(HomeListModel::dropTarget(0, 3), 2);
    EXPECT_EQ(HomeListModel::dropTarget(3, 1), 1);
}

TEST(HomeListModelTest, SecondLine) {
    // One row gives the fields that shape the tile's second line, and "what" names the row in a
    // failure message.
    struct Case {
        const char* what;
        std::string systemId;
        std::string systemName;
        std::optional<std::string> detachment;
        std::optional<std::string> disposition;
        std::optional<std::string> forceName;
        bool showDetachments;
        std::string expected;
    };
    // The 10th edition shows the detachment even with the flag off. The 11th shows the
    // disposition, or "No disposition", and adds the detachment only when asked. A branch other
    // than "main" is appended, and "TH" from the system name appears only without such a branch.
    // "Crusade" is recognised for 40k alone, so the other game's force of that name adds nothing.
    const std::vector<Case> cases = {
        {"10e", "wh40k-10e", "wh40k-10e_main", "D", {}, {}, false, "Space Marines - D - 10e"},
        {"11e disposition", "wh40k-11e_main", "x", "D", "P", {}, false, "Space Marines - P - 11e"},
        {"11e both", "wh40k-11e_main", "x", "D", "P", {}, true, "Space Marines - D - P - 11e"},
        {"11e no disposition", "wh40k-11e", "x", "D", {}, {}, false, "Space Marines - No disposition - 11e"},
        {"11e no disposition, detachments shown", "wh40k-11e", "x", "D", {}, {}, true, "Space Marines - D - No disposition - 11e"},
        {"11e neither", "wh40k-11e_main", "x", {}, {}, {}, false, "Space Marines - No disposition - 11e"},
        {"branch", "wh40k-10e_beta", "TH", "D", {}, {}, false, "Space Marines - D - 10e - beta"},
        {"TH without branch", "wh40k-10e_main", "wh40k-TH", {}, {}, {}, false, "Space Marines - 10e - TH"},
        {"crusade", "wh40k-10e", "n", {}, {}, "Crusade Force", false, "Space Marines - 10e - Crusade"},
        {"generic", "gaslands", "gaslands_main", {}, {}, {}, false, "Space Marines"},
        {"another game's force named Crusade", "horus-heresy-3rd-edition", "Horus Heresy 3rd Edition", {}, {},
         "Crusade Force Organization Chart", false, "Space Marines"},
        {"drumvale", "drumvale_main", "drumvale_main", {}, {}, {}, false, "Space Marines - Dru"},
    };
    for (const auto& c : cases) {
        auto m = meta("1", "n");
        m.gameSystemId = c.systemId;
        // Replaces the name that meta derived, because some rows depend on an id and a system name
        // that disagree.
        m.gameSystemName = c.systemName;
        m.detachment = c.detachment;
        m.disposition = c.disposition;
        m.forceName = c.forceName;
        EXPECT_EQ(HomeListModel::secondLine(m, c.showDetachments), c.expected) << c.what;
    }
}

// The tile's points say the installed game system's cost name, read from its game-system file.
TEST(HomeListModelTest, PointsLabelSaysTheGameSystemsCostName) {
    // The label is read from files on disk, so the test installs its own small game systems under
    // BSData in a temporary directory.
    test::TemporaryDataDirectory data;
    auto writeSystem = [&](const QString& dir, const QString& costTypes) {
        QDir().mkpath(data.path() + "/BSData/" + dir);
        QFile file(data.path() + "/BSData/" + dir + "/System.gst");
        // A failed assertion leaves only this lambda, not the whole test; the rows below would
        // then fail on their labels.
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(("<?xml version=\"1.0\"?>\n<gameSystem id=\"g\" name=\"G\"><costTypes>" + costTypes +
                    "</costTypes><sharedSelectionEntries/></gameSystem>").toUtf8());
    };
    // The cost names start with a blank that has to be trimmed to give "35 Cans". Of the two
    // visible cost types, the first one supplies the name.
    writeSystem("gaslands_main", R"(<costType id="c" name=" Cans" hidden="false"/><costType id="b" name=" Build Slots"/>)");
    // The first cost type is hidden and must be passed over, which leaves "pts" as the name.
    writeSystem("mixed_main", R"(<costType id="h" name="Hidden" hidden="true"/><costType id="p" name="pts"/><costType id="c" name="Cans"/>)");
    struct Case {
        const char* what;
        std::string systemId, systemName;
        std::optional<std::int64_t> limit;
        std::string expected;
    };
    // A system name without "_main" still finds the installed directory, and a system with no
    // directory falls back to "pts". A limit goes between the points and the unit, as in "35 / 50
    // Cans".
    const std::vector<Case> cases = {
        {"built-in game", "wh40k-10e", "wh40k-10e_main", {}, "35 pts"},
        {"cost name of the data", "gaslands", "gaslands_main", {}, "35 Cans"},
        {"without the branch", "gaslands", "gaslands", {}, "35 Cans"},
        {"with a limit", "gaslands", "gaslands_main", 50, "35 / 50 Cans"},
        {"points first", "mixed", "mixed_main", {}, "35 pts"},
        {"not installed", "other", "other_main", {}, "35 pts"},
    };
    for (const auto& c : cases) {
        auto m = meta("1", "n", "C", c.systemId, 35);
        m.gameSystemName = c.systemName;
        m.pointsLimit = c.limit;
        EXPECT_EQ(HomeListModel::pointsLabel(m).toStdString(), c.expected) << c.what;
    }
}

TEST(HomeListModelTest, MenuItems) {
    // Compares the items by their values, since a label can change with the list's state, as
    // "Unfreeze" does below.
    auto values = [](const std::vector<HomeMenuItem>& items) {
        QStringList out;
        for (const auto& i : items) out << i.value;
        return out;
    };
    auto list = meta("1", "n");
    EXPECT_EQ(values(HomeListModel::menuItems(list, "all", false)),
              (QStringList{"view", "match_history", "hobby_summary", "duplicate", "rename", "edit", "freeze", "move", "delete"}));
    // "All Lists" and faction sections are not folders a list was put into, so neither offers
    // removal. The ordinary folder "f1" does.
    EXPECT_EQ(values(HomeListModel::menuItems(list, "faction_orks", false)).contains("remove_from_folder"), false);
    EXPECT_EQ(values(HomeListModel::menuItems(list, "f1", false)).contains("remove_from_folder"), true);
    // With the last argument true, match history, freeze, move and delete are left out.
    EXPECT_EQ(values(HomeListModel::menuItems(list, "tournaments", true)),
              (QStringList{"view", "hobby_summary", "duplicate", "rename", "edit"}));
    // A frozen list offers "Unfreeze" even where its game cannot freeze, and dims "Edit".
    auto frozen = meta("2", "n", "c", "drumvale");
    // Having a value in frozenAt is what marks the list as frozen.
    frozen.frozenAt = "2026-01-01T00:00:00Z";
    const auto items = HomeListModel::menuItems(frozen, "all", false);
    auto freeze = std::find_if(items.begin(), items.end(), [](const HomeMenuItem& i) { return i.value == "freeze"; });
    // Must stop the test when the item is absent, because the next line reads through the
    // iterator.
    ASSERT_NE(freeze, items.end());
    EXPECT_EQ(freeze->label, "Unfreeze");
    auto edit = std::find_if(items.begin(), items.end(), [](const HomeMenuItem& i) { return i.value == "edit"; });
    EXPECT_TRUE(edit->dimmed);
    // The same game without the frozen mark has no such entry, so the item above is there only to
    // let a frozen list be released.
    EXPECT_FALSE(values(HomeListModel::menuItems(meta("3", "n", "c", "drumvale"), "all", false)).contains("freeze"));
}

TEST(HomeListModelTest, ProposedDuplicateNames) {
    // The numbers 2 and 3 are taken, so proposals for "Army" have to skip them.
    const std::vector<ArmyListMetadata> saved = {meta("1", "Army"), meta("2", "Army 2"), meta("3", "Army 3")};
    // A trailing number is raised by one and a name without one starts at 2, moving on until the
    // name is free. "Army" therefore tries 2 and 3 before settling on 4, and "Army 2" gets there
    // by way of 3. Leading zeros are lost, so "007" becomes 8. The twenty-digit number is larger
    // than a 64-bit integer can hold, yet must still carry correctly into a twenty-first digit.
    const std::vector<std::pair<QString, QString>> cases = {
        {"Army", "Army 4"}, {"Army 9", "Army 10"}, {"Army 007", "Army 8"}, {"12", "13"},
        {"Game 2025", "Game 2026"}, {"Roster 99999999999999999999", "Roster 100000000000000000000"},
        {"", " 2"}, {"Army 2", "Army 4"}};
    for (const auto& [name, expected] : cases)
        EXPECT_EQ(HomeListModel::proposedDuplicateName(name, saved), expected) << name.toStdString();
}

TEST(HomeListModelTest, DialogTextsAndLocalSubmissionLists) {
    // The "[Homebrew]" mark sits in the catalogue, not in the name, and shows up in the question
    // as "[HB]" behind the name.
    auto list = meta("1", "Strike", "Imperium - Space Marines [Homebrew]");
    EXPECT_EQ(HomeListModel::deleteQuestion(list), "Are you sure you want to delete \"Strike [HB]\"?");
    // The optional note follows the question as a sentence of its own.
    EXPECT_EQ(HomeListModel::deleteQuestion(list, "It is linked."),
              "Are you sure you want to delete \"Strike [HB]\"? It is linked.");
    EXPECT_EQ(HomeListModel::deleteFolderQuestion("Tourney"),
              "Are you sure you want to delete \"Tourney\"? All rosters in this folder will remain in \"All Lists\".");
    const std::vector<ArmyListMetadata> lists = {meta("1", "Same"), meta("2", "Same"), meta("3", "Other")};
    // Without an id the name decides, and of two lists called "Same" the later one is taken.
    EXPECT_EQ(HomeListModel::localListOf(lists, std::nullopt, "Same")->id, "2");
    // A given id outranks the name: list 1 is found although the name asked for belongs to list 3.
    EXPECT_EQ(HomeListModel::localListOf(lists, std::string("1"), "Other")->id, "1");
    // An id that matches no list gives no result. There is no fallback to the name, even though
    // two lists bear it.
    EXPECT_FALSE(HomeListModel::localListOf(lists, std::string("9"), "Same"));
}

}  // namespace
}  // namespace tallyhorn
