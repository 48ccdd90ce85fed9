/*
 * Checks how HomebrewCompileContext turns a directory of JSON documents into lookup tables, and
 * when load() reuses an earlier result. SystemFixture keeps four documents in memory; a test edits
 * them, and its build() writes them out before building the context. Tests that damage or delete
 * files must call write() first and then the static build(), since the fixture's own build() would
 * restore those files. The context cache is shared by the whole process, so the cache test empties
 * it at its start and end.
 */
#include "core/homebrew/compile/homebrew_compile_context.h"

#include "core/util/format_error.h"
#include "core/util/log.h"
#include "hb_fixture.h"
#include "support/test_data.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

namespace tallyhorn {
namespace {

using test::HbTempDir;
using test::writeJson;

// The category link's target id, such as "f-Faction: Test", matches no category entry in these
// documents, so the faction can be recognised only by the link's name. An empty faction leaves the
// list of links empty.
HbJson unit(const std::string& id, const std::string& name, const std::string& faction) {
    HbJson u = {{"id", id}, {"name", name}, {"type", "unit"}, {"categoryLinks", HbJson::array()}};
    if (!faction.empty()) u["categoryLinks"].push_back({{"name", faction}, {"targetId", "f-" + faction}});
    return u;
}

// Without a name the link has no "name" member at all, and the unit then appears under its
// target's own name. With one, the link's name is shown instead.
HbJson rootLink(const std::string& targetId, const std::string& name = {}) {
    HbJson link = {{"id", "l-" + targetId}, {"type", "selectionEntry"}, {"targetId", targetId}};
    if (!name.empty()) link["name"] = name;
    return link;
}

// The extra pair of braces around the profile makes "profiles" an array holding one object. With
// one level fewer the pairs would turn into an object themselves.
HbJson weapon(const std::string& id, const std::string& name, const char* type = "Ranged Weapons") {
    return {{"id", id}, {"name", name}, {"type", "upgrade"}, {"profiles", {{{"name", name}, {"typeName", type}}}}};
}

// The id doubles as the name, so a catalogue with the id "base-1" stored in "Base.json" can be
// found as "Base" only through its file name.
HbJson catalogue(const std::string& id) { return {{"catalogue", {{"id", id}, {"name", id}}}}; }

// A base catalogue with two libraries: "Lib A" is found by its file name although its id differs
// from the link's target; the second link names no file and is found by target id.
struct SystemFixture {
    // Declared first, so the directory exists before the documents are filled in and is removed
    // after them. The documents are public for tests to alter, and changes reach the disk with the
    // next write().
    HbTempDir dir;
    HbJson system = test::fixtureGameSystem();
    HbJson base = catalogue("base-1");
    HbJson libA = catalogue("lib-a");
    HbJson libB = catalogue("lib-b");

    SystemFixture() {
        auto& b = base["catalogue"];
        b["catalogueLinks"] = {{{"id", "cl1"}, {"name", "Lib A"}, {"targetId", "not-lib-a"}, {"importRootEntries", true}},
                               {{"id", "cl2"}, {"name", "Renamed B"}, {"targetId", "lib-b"}}};
        // Two of these names test exclusion. "Infantry" already exists in the game system under
        // another id, and "Trooper" is also the name of a unit. Neither may appear among the
        // keyword categories, which leaves "Battleline", "Faction: Test" and the library's
        // "Vehicle".
        b["categoryEntries"] = {{{"id", "cat-fac"}, {"name", "Faction: Test"}},
                                {{"id", "cat-inf-2"}, {"name", "Infantry"}},
                                {{"id", "cat-bl"}, {"name", "Battleline"}},
                                {{"id", "cat-trooper"}, {"name", "Trooper"}}};
        // "Deadly Demise" repeats a rule of the game system, with another id and no description.
        // Its id must lose to the earlier one, yet the name still has to appear among the faction
        // rule texts with an empty text.
        b["rules"] = {{{"id", "rule-oath"}, {"name", "Oath"}, {"description", "Swear."}},
                      {{"id", "rule-dd-2"}, {"name", "Deadly Demise"}}};
        b["sharedSelectionEntries"] = {unit("u-trooper", "Trooper", "Faction: Test"),
                                       unit("u-captain", "Captain", "Faction: Test"),
                                       {{"id", "upg-1"}, {"name", "Banner"}, {"type", "upgrade"}}};
        // The last two links must yield no root unit: "upg-1" is an upgrade, and "missing" has no
        // entry behind it. The captain's link carries a name of its own, which replaces "Captain".
        b["entryLinks"] = {rootLink("u-trooper"), rootLink("u-captain", "Captain on Foot"),
                           rootLink("upg-1"), rootLink("missing")};
        libA["catalogue"]["categoryEntries"] = {{{"id", "cat-vehicle"}, {"name", "Vehicle"}}};
        libA["catalogue"]["sharedSelectionEntries"] = {unit("u-tank", "Tank", "Faction: Other")};
        libA["catalogue"]["entryLinks"] = {rootLink("u-tank")};
        libA["catalogue"]["sharedRules"] = {{{"id", "rule-lib"}, {"name", "Library Rule"}, {"description", "Lib."}}};
    }

    // Lies one level below the temporary directory because load() takes the parent directory and
    // the folder name as separate arguments.
    std::filesystem::path systemDir() const { return dir.path() / "sys_main"; }

    // Overwrites these four files and leaves others in the folder alone, so a test can add further
    // libraries before or after it.
    void write() {
        writeJson(systemDir() / "Test System.json", system);
        writeJson(systemDir() / "Base.json", base);
        writeJson(systemDir() / "Lib A.json", libA);
        writeJson(systemDir() / "Lib B.json", libB);
    }

    // Writes first, so edits made since an earlier build take effect in the new context.
    std::shared_ptr<const HomebrewCompileContext> build() {
        write();
        return HomebrewCompileContext::build(systemDir(), "Base");
    }
};

TEST(HomebrewCompileContextTest, IndexesGameSystemCatalogueAndLibraries) {
    SystemFixture f;
    const auto c = f.build();
    EXPECT_EQ(c->gameSystemId, "sys-1");
    EXPECT_EQ(c->gameSystemRevision, "7");
    EXPECT_EQ(c->baseCatalogueId, "base-1");
    EXPECT_EQ(c->baseCatalogueName, "Base");
    EXPECT_EQ(c->costTypeId(), "pts-id");

    // "Unit" is a known profile type without a "Keywords" characteristic, and "Nope" is no profile
    // type. Both cases give no value instead of an error.
    const std::pair<const char*, std::optional<std::string>> keywordIds[] = {
        {"Ranged Weapons", "r-kw"}, {"Melee Weapons", "m-kw"}, {"Unit", std::nullopt}, {"Nope", std::nullopt}};
    for (const auto& [type, id] : keywordIds) EXPECT_EQ(c->characteristicId(type), id) << type;

    // The game system's "Infantry" and "Deadly Demise" come first and keep their ids.
    EXPECT_EQ(*c->categoryIds.find("Infantry"), "cat-inf");
    EXPECT_EQ(*c->categoryIds.find("Vehicle"), "cat-vehicle");
    EXPECT_EQ(*c->ruleIds.find("Deadly Demise"), "rule-dd");
    EXPECT_EQ(*c->ruleIds.find("Library Rule"), "rule-lib");
    // Faction rule texts leave out the game system's rules; a rule without text gives "".
    EXPECT_FALSE(c->factionRuleTexts.contains("Deep Strike"));
    EXPECT_EQ(*c->factionRuleTexts.find("Oath"), "Swear.");
    EXPECT_EQ(*c->factionRuleTexts.find("Deadly Demise"), "");

    // Keyword categories: neither game-system categories nor unit names, sorted.
    EXPECT_EQ(c->keywordCategoryNames, (std::vector<std::string>{"Battleline", "Faction: Test", "Vehicle"}));

    // Root units under the names their links show, the library's after the catalogue's.
    std::vector<std::string> rootNames;
    for (const auto& entry : c->rootUnitIds) rootNames.push_back(entry.first + "=" + entry.second);
    EXPECT_EQ(rootNames, (std::vector<std::string>{"Trooper=u-trooper", "Captain on Foot=u-captain", "Tank=u-tank"}));
    // The same units as above, but sorted by shown name: "Captain on Foot" moves ahead of
    // "Trooper", and the library's "Tank" lands between them.
    std::vector<std::string> baseNames;
    for (const auto& entry : c->baseEntries) baseNames.push_back(entry.name);
    EXPECT_EQ(baseNames, (std::vector<std::string>{"Captain on Foot", "Tank", "Trooper"}));

    EXPECT_EQ(c->factionCategoryName, "Faction: Test");
    EXPECT_EQ(c->warlordEntryId, "sys-warlord");  // only the game system has one
    // None of the documents has an "Enhancements" group, so the id stays unset and the build still
    // succeeds.
    EXPECT_FALSE(c->enhancementsGroupId);
    ASSERT_EQ(c->catalogueLinks.size(), 2u);
    EXPECT_EQ(c->catalogueLinks[0]["importRootEntries"], true);  // carried along unchanged
    EXPECT_TRUE(c->sharedEntryIds.count("u-tank"));
    EXPECT_TRUE(c->sharedEntryIds.count("sys-warlord"));
    // Stops the test on null before the next line dereferences the pointer.
    ASSERT_NE(c->rawEntry("upg-1"), nullptr);
    EXPECT_EQ((*c->rawEntry("upg-1"))["name"], "Banner");
    EXPECT_EQ(c->rawEntry("nothing"), nullptr);
}

TEST(HomebrewCompileContextTest, LibrariesAreTakenOnceAndFollowedTwoLevels) {
    SystemFixture f;
    // Lib A links the base catalogue and Lib B (seen already) and Lib C; Lib C links Lib D,
    // which is a third level and is not followed.
    f.libA["catalogue"]["catalogueLinks"] = {{{"name", "Base"}, {"targetId", "base-1"}},
                                             {{"name", "Lib B"}, {"targetId", "lib-b"}},
                                             {{"name", "Lib C"}, {"targetId", "lib-c"}}};
    // Closes a circle with Lib A's link to Lib B. The walk ends only if catalogues already taken
    // are remembered.
    f.libB["catalogue"]["catalogueLinks"] = {{{"name", "Lib A"}, {"targetId", "lib-a"}}};
    HbJson libC = catalogue("lib-c");
    libC["catalogue"]["catalogueLinks"] = {{{"name", "Lib D"}, {"targetId", "lib-d"}}};
    libC["catalogue"]["sharedSelectionEntries"] = {{{"id", "c-entry"}, {"name", "From C"}}};
    HbJson libD = catalogue("lib-d");
    libD["catalogue"]["sharedSelectionEntries"] = {{{"id", "d-entry"}, {"name", "From D"}}};
    libD["catalogue"]["categoryEntries"] = {{{"id", "cat-d"}, {"name", "Only In D"}}};
    f.libB["catalogue"]["sharedSelectionEntries"] = {{{"id", "b-entry"}, {"name", "From B"}}};
    // write() does not cover these two libraries, so they are stored here. writeJson creates the
    // system folder, which does not exist at this point.
    writeJson(f.systemDir() / "Lib C.json", libC);
    writeJson(f.systemDir() / "Lib D.json", libD);
    const auto c = f.build();
    EXPECT_TRUE(c->rawEntry("b-entry"));  // found by target id although its link's name matches no file
    EXPECT_TRUE(c->rawEntry("c-entry"));
    // Counted from the base, Lib A is level one, Lib C level two and Lib D level three. Both an
    // entry and a category of Lib D are checked, so neither table may reach further than the
    // other.
    EXPECT_FALSE(c->rawEntry("d-entry"));
    EXPECT_FALSE(c->categoryIds.contains("Only In D"));
}

TEST(HomebrewCompileContextTest, UnresolvedLibraryIsWarnedAndSkipped) {
    SystemFixture f;
    f.base["catalogue"]["catalogueLinks"].push_back({{"name", "Gone"}, {"targetId", "gone-id"}});
    // This link has no name, so the warning has to fall back on the target id.
    f.base["catalogue"]["catalogueLinks"].push_back({{"targetId", "gone-too"}});
    std::vector<std::string> lines;
    // Keeps warnings alone, so messages of other levels cannot disturb the exact comparison.
    // `lines` is declared before the sink and therefore outlives the callback that writes to it.
    ScopedLogSink sink([&](LogLevel level, std::string_view line) {
        if (level == LogLevel::warning) lines.emplace_back(line);
    });
    const auto c = f.build();
    // The broken links cost nothing else: the three root units of the unchanged fixture are still
    // found.
    EXPECT_EQ(c->rootUnitIds.size(), 3u);
    EXPECT_EQ(lines, (std::vector<std::string>{"Homebrew context: library Gone not found for Base",
                                               "Homebrew context: library gone-too not found for Base"}));
}

TEST(HomebrewCompileContextTest, WeaponNamesPreferSharedEntriesByDocument) {
    SystemFixture f;
    // "Bolter" is shared in the game system, the base and Lib A, and the base must win. "Claw" is
    // shared only in the game system and Lib A, where the library wins, although the base has a
    // nested one.
    f.system["gameSystem"]["sharedSelectionEntries"].push_back(weapon("w-sys", "Bolter"));
    f.system["gameSystem"]["sharedSelectionEntries"].push_back(weapon("w-sys-claw", "Claw", "Melee Weapons"));
    f.libA["catalogue"]["sharedSelectionEntries"].push_back(weapon("w-lib", "Bolter"));
    f.libA["catalogue"]["sharedSelectionEntries"].push_back(weapon("w-lib-claw", "Claw", "Melee Weapons"));
    // The base catalogue's "Bolter" is shared; its "Claw" is only nested, which ranks lowest.
    auto& base = f.base["catalogue"]["sharedSelectionEntries"];
    base.push_back(weapon("w-base", "Bolter"));
    HbJson holder = {{"id", "holder"}, {"name", "Holder"}, {"type", "upgrade"},
                     {"selectionEntries", {weapon("w-nested-claw", "Claw", "Melee Weapons"),
                                           weapon("w-nested-1", "Spear"), weapon("w-nested-2", "Spear")}}};
    base.push_back(holder);
    const auto c = f.build();
    EXPECT_EQ(*c->weaponIds.find("Bolter"), "w-base");
    EXPECT_EQ(*c->weaponIds.find("Claw"), "w-lib-claw");
    EXPECT_EQ(*c->weaponIds.find("Spear"), "w-nested-2");  // equal ranks: the last visited
    // Losing the name does not remove an entry: both spears remain reachable by id, while the name
    // leads to one of them.
    EXPECT_TRUE(c->rawEntry("w-nested-1"));
}

// Each row starts from a complete set of files and then damages it, so the message can be traced
// to that single change.
TEST(HomebrewCompileContextTest, FailuresNameWhatIsMissing) {
    struct Case {
        const char* name;
        std::function<void(SystemFixture&)> prepare;
        std::string message;
    };
    const std::vector<Case> cases = {
        {"no game system: tested first", [](SystemFixture& f) {
             // Removing both files makes two errors possible at once. The expected message shows
             // that the game system is looked for before the base catalogue.
             std::filesystem::remove(f.systemDir() / "Test System.json");
             std::filesystem::remove(f.systemDir() / "Base.json");
         }, "No JSON game system file found (homebrew authoring needs an 11e-style JSON game system)"},
        {"no base file", [](SystemFixture& f) { std::filesystem::remove(f.systemDir() / "Base.json"); },
         "Base catalogue \"Base\" not found as a JSON catalogue"},
        {"base file without a catalogue body", [](SystemFixture& f) {
             // The file exists and is valid JSON, but it has no "catalogue" member. It is reported
             // with the same message as an absent file.
             writeJson(f.systemDir() / "Base.json", HbJson{{"something", HbJson::object()}});
         }, "Base catalogue \"Base\" not found as a JSON catalogue"},
    };
    for (const auto& c : cases) {
        SystemFixture f;
        f.write();
        // Must follow write(), and the static build() is called below because f.build() would put
        // the removed files back.
        c.prepare(f);
        try {
            (void)HomebrewCompileContext::build(f.systemDir(), "Base");
            // Without this line a build that succeeds would pass unnoticed, since the checks sit
            // in the catch block.
            ADD_FAILURE() << c.name << ": no failure";
        } catch (const FormatError& e) {
            EXPECT_EQ(e.what(), c.message) << c.name;
        }
    }
    SystemFixture f;
    f.write();
    // The name is compared exactly, letter case included.
    EXPECT_THROW((void)HomebrewCompileContext::build(f.systemDir(), "base"), FormatError);
    // A missing directory has its own exception type that carries the path, so a caller can tell
    // it from unusable content.
    try {
        (void)HomebrewCompileContext::build(f.dir.path() / "absent", "Base");
        ADD_FAILURE() << "no failure for a missing directory";
    } catch (const HomebrewFileSystemError& e) {
        // Both sides are C strings, and EXPECT_EQ would compare their addresses instead of their
        // text.
        EXPECT_STREQ(e.what(), "Game system directory not found");
        EXPECT_EQ(e.path(), f.dir.path() / "absent");
    }
}

TEST(HomebrewCompileContextTest, BrokenFilesAndMistypedMembersFailTheLoad) {
    {
        // A file read before the game system is found must be a JSON object.
        SystemFixture f;
        f.write();
        // The file name sorts ahead of "Base.json" and "Test System.json", which matters when
        // files are taken by name. The first content is cut off and cannot be parsed; the second,
        // below, is valid JSON but an array.
        test::writeText(f.systemDir() / "AAA broken.json", "{\"catalogue\": ");
        EXPECT_THROW((void)HomebrewCompileContext::build(f.systemDir(), "Base"), FormatError);
        test::writeText(f.systemDir() / "AAA broken.json", "[1, 2]");
        EXPECT_THROW((void)HomebrewCompileContext::build(f.systemDir(), "Base"), FormatError);
    }
    {
        SystemFixture f;
        // A cost type with a name but no id fails the whole build instead of being skipped. The
        // error type differs from the FormatError used for unreadable files.
        f.system["gameSystem"]["costTypes"].push_back({{"name", "Crusade"}});
        EXPECT_THROW((void)f.build(), HomebrewTypeError);
    }
    {
        SystemFixture f;
        // An id must be text. Numbers are not converted here, in contrast to the game system's
        // revision, which may be either.
        f.base["catalogue"]["id"] = 12;
        EXPECT_THROW((void)f.build(), HomebrewTypeError);
    }
    {
        // A category whose name is already known needs no id of its own.
        SystemFixture f;
        f.libA["catalogue"]["categoryEntries"].push_back({{"name", "Infantry"}});
        EXPECT_NO_THROW((void)f.build());
    }
}

TEST(HomebrewCompileContextTest, RevisionIsTextAndDefaultsToOne) {
    // The null value marks the case without a revision. The member is erased for it, not stored as
    // null, so the default "1" is tested for absence alone.
    const std::pair<HbJson, std::string> cases[] = {{7, "7"}, {"12b", "12b"}, {nullptr, "1"}};
    for (const auto& [revision, expected] : cases) {
        SystemFixture f;
        if (revision.is_null()) {
            f.system["gameSystem"].erase("revision");
        } else {
            f.system["gameSystem"]["revision"] = revision;
        }
        EXPECT_EQ(f.build()->gameSystemRevision, expected);
    }
}

// A "Detachment" root entry whose chooser group lists the detachments; their category links
// name the dispositions.
HbJson detachmentEntry(const std::string& id) {
    // The group offers detachments in two forms, as entries and as links, and names from both must
    // reach the context.
    HbJson chooser = {{"id", "chooser"}, {"name", "Detachment"}, {"selectionEntries", HbJson::array()},
                      {"entryLinks", {{{"id", "dl"}, {"name", "Linked Host"}, {"type", "selectionEntry"}}}}};
    auto detachment = [](const std::string& name, std::vector<std::string> dispositions) {
        HbJson d = {{"id", "d-" + name}, {"name", name}, {"categoryLinks", HbJson::array()}};
        for (const auto& disposition : dispositions) d["categoryLinks"].push_back({{"name", disposition}});
        return d;
    };
    // Replaces the empty list set above. "Assault" occurs twice to test that names are listed
    // once, and the two "DP Detachment" categories must not be taken for dispositions.
    chooser["selectionEntries"] = {detachment("Swarm", {"Vanguard", "1 DP Detachment"}),
                                   detachment("Assault", {"Vanguard", "Spearhead"}),
                                   detachment("Assault", {"2 DP Detachment"})};
    return {{"id", id}, {"name", "Detachment"}, {"type", "upgrade"}, {"selectionEntryGroups", {chooser}}};
}

TEST(HomebrewCompileContextTest, DetachmentsAndDispositionsComeFromTheChooser) {
    SystemFixture f;
    // The entry needs a root link as well, because the chooser is looked for in a root entry.
    f.base["catalogue"]["sharedSelectionEntries"].push_back(detachmentEntry("det-root"));
    f.base["catalogue"]["entryLinks"].push_back(rootLink("det-root"));
    auto c = f.build();
    // Names come out sorted and without repeats, whereas dispositions keep the order in which they
    // are first met: "Vanguard" from "Swarm", then "Spearhead" from the first "Assault".
    EXPECT_EQ(c->detachmentNames, (std::vector<std::string>{"Assault", "Linked Host", "Swarm"}));
    EXPECT_EQ(c->dispositions, (std::vector<std::string>{"Vanguard", "Spearhead"}));

    // A game system's "Force Disposition" group wins, its names in order, repeats included.
    f.system["gameSystem"]["sharedSelectionEntryGroups"] = {
        {{"id", "fd"}, {"name", "Force Disposition"},
         {"selectionEntries", {{{"name", "Hold"}}, {{"name", "Strike"}}, {{"name", "Hold"}}}}}};
    // Builds from the edited game system. The detachments still name their own dispositions, so
    // this result shows that the group replaces those and is not merged with them.
    c = f.build();
    EXPECT_EQ(c->dispositions, (std::vector<std::string>{"Hold", "Strike", "Hold"}));
}

TEST(HomebrewCompileContextTest, FactionCategoryFollowsTheDecidingCounts) {
    {
        // Equal highest counts: the one counted first wins.
        SystemFixture f;
        auto& b = f.base["catalogue"];
        // The order is B, A, A, B. Faction A is the first to reach two, but B is counted first and
        // must win the tie, so a rule that picks whichever reaches the maximum first would fail
        // here.
        b["sharedSelectionEntries"] = {unit("u1", "One", "Faction: B"), unit("u2", "Two", "Faction: A"),
                                       unit("u3", "Three", "Faction: A"), unit("u4", "Four", "Faction: B")};
        b["entryLinks"] = {rootLink("u1"), rootLink("u2"), rootLink("u3"), rootLink("u4")};
        EXPECT_EQ(f.build()->factionCategoryName, "Faction: B");
    }
    {
        // The catalogue's own units decide over the many units it links from a library.
        SystemFixture f;
        // By root links alone "Faction: Other" would lead with two units to one. The base holds
        // only the trooper of the three itself, so that unit's faction decides.
        f.libA["catalogue"]["sharedSelectionEntries"] = {unit("t1", "T1", "Faction: Other"),
                                                         unit("t2", "T2", "Faction: Other")};
        f.base["catalogue"]["entryLinks"] = {rootLink("t1"), rootLink("t2"), rootLink("u-trooper")};
        EXPECT_EQ(f.build()->factionCategoryName, "Faction: Test");
    }
    {
        // No units of its own: the library that holds the catalogue's detachments decides, and is
        // searched first for the enhancement groups.
        SystemFixture f;
        auto& b = f.base["catalogue"];
        // With its shared entries gone, the base has no unit to decide by. Its links lead to a
        // unit in Lib A and to the detachment root in Lib B.
        b["sharedSelectionEntries"] = HbJson::array();
        b["entryLinks"] = {rootLink("t1"), rootLink("det-root")};
        f.libA["catalogue"]["sharedSelectionEntries"] = {unit("t1", "T1", "Faction: Other"),
                                                         {{"id", "x"}, {"name", "X"}}};
        f.libA["catalogue"]["sharedSelectionEntryGroups"] = {{{"id", "enh-a"}, {"name", "Enhancements"}}};
        // Lib B is linked after Lib A, so plain link order would give "Faction: Other" and
        // "enh-a". Holding the detachments puts Lib B first for both the faction and the
        // enhancement group.
        f.libB["catalogue"]["sharedSelectionEntries"] = {detachmentEntry("det-root"), unit("b1", "B1", "Faction: Mine")};
        f.libB["catalogue"]["entryLinks"] = {rootLink("b1")};
        f.libB["catalogue"]["sharedSelectionEntryGroups"] = {{{"id", "enh-b"}, {"name", "Enhancements"}}};
        const auto c = f.build();
        EXPECT_EQ(c->factionCategoryName, "Faction: Mine");
        EXPECT_EQ(c->enhancementsGroupId, "enh-b");
        EXPECT_EQ(c->detachmentNames.size(), 3u);
    }
}

TEST(HomebrewCompileContextTest, CacheFollowsTheBaseCatalogueFile) {
    // Earlier tests in the same process may have filled the cache, and the size check near the end
    // counts on starting from nothing.
    HomebrewCompileContext::invalidateCache();
    SystemFixture f;
    f.write();
    const auto bsData = f.dir.path();
    const auto first = HomebrewCompileContext::load(bsData, "sys_main", "Base");
    // Comparing shared pointers tests identity, so this passes only if the stored context itself
    // is returned and not an equal one built anew.
    EXPECT_EQ(HomebrewCompileContext::load(bsData, "sys_main", "Base"), first);

    // A changed library alone is not noticed until the cache is emptied.
    f.libA["catalogue"]["categoryEntries"].push_back({{"id", "cat-new"}, {"name", "New Keyword"}});
    // Writes just the library. Calling write() would also rewrite "Base.json" and could change its
    // modification time, which is what the cache watches.
    writeJson(f.systemDir() / "Lib A.json", f.libA);
    EXPECT_EQ(HomebrewCompileContext::load(bsData, "sys_main", "Base"), first);
    HomebrewCompileContext::invalidateCache();
    const auto second = HomebrewCompileContext::load(bsData, "sys_main", "Base");
    EXPECT_NE(second, first);
    EXPECT_TRUE(second->categoryIds.contains("New Keyword"));

    // A rewritten base catalogue file (a new modification time) builds a new context.
    std::filesystem::last_write_time(f.systemDir() / "Base.json",
                                     std::filesystem::last_write_time(f.systemDir() / "Base.json") + std::chrono::seconds(5));
    // The time was moved ahead by five seconds explicitly, so the result does not hang on how
    // finely the file system records times. The content is unchanged, which shows that the time
    // alone triggers the rebuild.
    EXPECT_NE(HomebrewCompileContext::load(bsData, "sys_main", "Base"), second);

    // A failed load stores nothing.
    EXPECT_THROW((void)HomebrewCompileContext::load(bsData, "sys_main", "Missing"), FormatError);
    // One entry remains although two contexts were built since the cache was emptied: the newer
    // one took the place of the older under the same key, and the failed load for "Missing" added
    // none.
    EXPECT_EQ(HomebrewContextCache::shared().size(), 1u);
    // Leaves no context behind for files that are deleted when the fixture goes out of scope.
    HomebrewCompileContext::invalidateCache();
}

TEST(HomebrewCompileContextRealDataTest, IndexesAnInstalledFactionWithItsLibraries) {
    // Installed data varies between revisions, so this test checks lower bounds, order and
    // presence instead of exact lists.
    TALLYHORN_REQUIRE_GAME_DATA(dir, "wh40k-11e");
    const auto c = HomebrewCompileContext::build(dir, "Tyranids");
    EXPECT_FALSE(c->gameSystemId.empty());
    EXPECT_TRUE(c->costTypeId());
    EXPECT_TRUE(c->profileTypes.contains("Unit"));
    EXPECT_TRUE(c->characteristicId("Ranged Weapons"));
    EXPECT_EQ(c->factionCategoryName, "Faction: Tyranids");
    // Units of the linked "Library - Tyranids" are offered as root units.
    EXPECT_GT(c->rootUnitIds.size(), 20u);
    // The comparison is strict, so entries with equal names may stand next to each other and still
    // count as sorted.
    EXPECT_TRUE(std::is_sorted(c->baseEntries.begin(), c->baseEntries.end(),
                               [](const HbBaseEntry& a, const HbBaseEntry& b) { return a.name < b.name; }));
    for (const auto& entry : c->rootUnitIds) {
        // Each offered root unit must lead to its raw entry, including units that come from a
        // linked library. The message gives the shown name of the first one that does not.
        ASSERT_NE(c->rawEntry(entry.second), nullptr) << entry.first;
    }
    EXPECT_FALSE(c->detachmentNames.empty());
    EXPECT_FALSE(c->weaponIds.empty());
    EXPECT_TRUE(c->warlordEntryId);
    EXPECT_TRUE(c->enhancementsGroupId);
    EXPECT_FALSE(c->dispositions.empty());
}

}  // namespace
}  // namespace tallyhorn
