// The force sync's pure decisions: which way a tied list moves, the three-way merge, pairing
// untied lists with untied forces, and conflict copy names.
#include "core/drumvale/force/force_sync_rules.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace tallyhorn {
namespace {

using Pairs = std::vector<std::pair<std::string, std::string>>;
using std::chrono::system_clock;

// Builds a payload whose units have a key but neither loadout nor upgrade. The defaults give two
// calls the same subfaction, faction and data version, so a case spells out just the field it is
// about.
DruForcePayload forceSyncRulesForce(std::string name, std::vector<std::string> units, std::optional<std::string> sub = std::nullopt,
                      std::string faction = "iron", std::string version = "aaaaaa") {
    // The data version is the payload's first member although it is the helper's last parameter,
    // so the order of these initialisers matters: swapped strings would still compile.
    DruForcePayload p{std::move(version), std::move(name), std::move(faction), std::move(sub), {}};
    // The vector was taken by value, so its strings can be moved out through a non-const
    // reference.
    for (auto& u : units) p.units.push_back({std::move(u), std::nullopt, std::nullopt});
    return p;
}

// A list counts as changed when its content differs from the tie's base, and the force counts as
// changed when its version is above the tie's. Neither gives none, one alone gives push or pull,
// and the two together give both.
TEST(DruForceSyncRulesTest, DecideComparesContentAndVersions) {
    // The tie remembers force f1 at version 5 and the content that list and force last shared,
    // which is the base for the comparisons below.
    const DruForceTie tie{"f1", 5, forceSyncRulesForce("Host", {"a"}), "acc"};
    struct Case {
        DruForcePayload list;
        std::int64_t forceVersion;
        DruSyncAction action;
    };
    // Version 4 is behind the tie's 5 and asks for nothing, so a differing version is not enough:
    // it has to be higher. A new data version alone is no change of content.
    const Case cases[] = {
        {forceSyncRulesForce("Host", {"a"}), 5, DruSyncAction::none},
        {forceSyncRulesForce("Host", {"a"}), 4, DruSyncAction::none},
        {forceSyncRulesForce("Host", {"a"}, std::nullopt, "iron", "bbbbbb"), 5, DruSyncAction::none},  // only the data version
        {forceSyncRulesForce("Host", {"a", "b"}), 5, DruSyncAction::push},
        {forceSyncRulesForce("Host", {"a"}), 6, DruSyncAction::pull},
        {forceSyncRulesForce("Host 2", {"a"}), 6, DruSyncAction::both},
    };
    for (const Case& c : cases) {
        // The remote content equals the base in all six cases, so the pull at version 6 comes from
        // the version number and not from comparing payloads.
        const DruForceSyncRules::Force remote{"f1", c.forceVersion, forceSyncRulesForce("Host", {"a"}), std::nullopt};
        EXPECT_EQ(DruForceSyncRules::decide(c.list, tie, remote), c.action) << c.list.name << " v" << c.forceVersion;
    }
}

// A three-way merge compares both sides with the base field by field. A field changed on one side
// takes that side's value, a field changed to the same value on both is kept, and differing
// changes give no merge at all.
TEST(DruForceSyncRulesTest, MergeTakesWholeFieldsFromTheSideThatChangedThem) {
    const DruForcePayload base = forceSyncRulesForce("Host", {"a"}, std::string("north"));
    struct Case {
        const char* what;
        DruForcePayload list;
        DruForcePayload remote;
        // Nothing here means the two sides conflict and no merged payload may come back.
        std::optional<DruForcePayload> merged;
    };
    // In the first case the base is Host with unit a. The list added b and the remote took the
    // name Renamed, so the result is Renamed with a and b. Faction is stricter than the other
    // fields: with wild here and iron there the merge fails, even though the remote still has the
    // base's faction. When both moved to wild, the remote's new name merges as usual.
    const Case cases[] = {
        {"name there, units here", forceSyncRulesForce("Host", {"a", "b"}, std::string("north"), "iron", "cccccc"),
         forceSyncRulesForce("Renamed", {"a"}, std::string("north")), forceSyncRulesForce("Renamed", {"a", "b"}, std::string("north"), "iron", "cccccc")},
        {"same new name on both sides", forceSyncRulesForce("Both", {"a"}, std::string("north")), forceSyncRulesForce("Both", {"a"}, std::string("north")),
         forceSyncRulesForce("Both", {"a"}, std::string("north"))},
        {"subfaction cleared here, changed there", forceSyncRulesForce("Host", {"a"}), forceSyncRulesForce("Host", {"a"}, std::string("south")), std::nullopt},
        {"units changed differently on both sides", forceSyncRulesForce("Host", {"b"}, std::string("north")),
         forceSyncRulesForce("Host", {"c"}, std::string("north")), std::nullopt},
        {"factions differ", forceSyncRulesForce("Host", {"a"}, std::string("north"), "wild"), forceSyncRulesForce("Host", {"a"}, std::string("north")),
         std::nullopt},
        {"both moved to the same new faction", forceSyncRulesForce("Host", {"a"}, std::string("north"), "wild"),
         forceSyncRulesForce("Host 2", {"a"}, std::string("north"), "wild"), forceSyncRulesForce("Host 2", {"a"}, std::string("north"), "wild")},
    };
    for (const Case& c : cases) {
        const auto merged = DruForceSyncRules::merge(base, c.list, c.remote);
        // This has to be an assertion that ends the test, because the lines below dereference both
        // optionals.
        ASSERT_EQ(merged.has_value(), c.merged.has_value()) << c.what;
        if (!merged) continue;
        EXPECT_TRUE(merged->sameContent(*c.merged)) << c.what;
        // The merged payload carries the list's data version and not the remote's: in the first
        // case that is cccccc against aaaaaa.
        EXPECT_EQ(merged->dataVersion, c.list.dataVersion) << c.what;
    }
}

// Pairing needs equal content apart from the name; names and times just choose between several
// candidates. In the last case l1 is newer than l2 and takes f1, which leaves l2 without a force.
// There l3 is the newest, but its units are b, a instead of a, b, so unit order counts here, and
// f2 is ruled out by its subfaction.
TEST(DruForceSyncRulesTest, UntiedListsPairWithTheBestForce) {
    // Times are seconds after the clock's epoch. The rules compare them with each other, so small
    // numbers are enough.
    const auto t = [](int seconds) { return system_clock::time_point{} + std::chrono::seconds(seconds); };
    const DruForcePayload content = forceSyncRulesForce("Host", {"a", "b"});
    DruForcePayload other = content;
    // The two payloads differ in name alone, so each can pair with the other and the name can act
    // as the tie-breaker.
    other.name = "Other";
    // Two lists of one content, one force: the list with the force's name wins, whatever its age.
    EXPECT_EQ(DruForceSyncRules::matchUntied({{t(9), "newer", other}, {t(1), "named", content}}, {{"f1", 1, content, "2026-01"}}),
              (Pairs{{"named", "f1"}}));
    // Neither or both named like it: the more recently changed list; no time counts as oldest.
    EXPECT_EQ(DruForceSyncRules::matchUntied({{std::nullopt, "old", other}, {t(5), "recent", other}}, {{"f1", 1, content, std::nullopt}}),
              (Pairs{{"recent", "f1"}}));
    // One list, two equal forces: the one with the list's name, else the later update.
    EXPECT_EQ(DruForceSyncRules::matchUntied({{t(1), "l1", content}}, {{"f1", 1, other, "2026-05"}, {"f2", 1, content, "2026-01"}}),
              (Pairs{{"l1", "f2"}}));
    // Third is the name of neither force, so the update time decides. A force without one counts
    // as older, and f2 wins although f1 comes first.
    EXPECT_EQ(DruForceSyncRules::matchUntied({{t(1), "l1", forceSyncRulesForce("Third", {"a", "b"})}},
                                             {{"f1", 1, other, std::nullopt}, {"f2", 1, content, "2026-01"}}),
              (Pairs{{"l1", "f2"}}));
    // Each force pairs once; other units or subfactions never pair.
    EXPECT_EQ(DruForceSyncRules::matchUntied({{t(2), "l1", content}, {t(1), "l2", content}, {t(3), "l3", forceSyncRulesForce("Host", {"b", "a"})}},
                                             {{"f1", 1, content, std::nullopt}, {"f2", 1, forceSyncRulesForce("Host", {"a", "b"}, std::string("north")), std::nullopt}}),
              (Pairs{{"l1", "f1"}}));
}

// The suffix with its leading blank is 18 characters long, which leaves 64 - 18 = 46 for the
// list's own name.
TEST(DruForceSyncRulesTest, ConflictCopyNamesStayWithinSixtyFourCharacters) {
    EXPECT_EQ(DruForceSyncRules::conflictedCopyName("Host"), "Host (conflicted copy)");
    // Exactly 46 characters still fit whole and give a name of 64.
    const std::string exact(46, 'x');
    EXPECT_EQ(DruForceSyncRules::conflictedCopyName(exact), exact + " (conflicted copy)");
    // Cutting these 50 characters to 46 would leave a blank at the end and so two blanks before
    // the bracket. The trailing blank is dropped, and the result is 45 + 18 = 63 characters.
    const std::string blankAt46 = std::string(45, 'x') + " " + "tail";
    EXPECT_EQ(DruForceSyncRules::conflictedCopyName(blankAt46), std::string(45, 'x') + " (conflicted copy)");
    std::string emoji;
    // One such emoji takes four bytes in UTF-8, so the name is 200 bytes but 50 characters long.
    for (int i = 0; i < 50; ++i) emoji += "😀";
    const std::string named = DruForceSyncRules::conflictedCopyName(emoji);
    // The limit counts code points, not bytes: 46 emoji are kept, which is 184 bytes. A cut at
    // byte 46 would split the twelfth emoji and leave invalid UTF-8.
    EXPECT_EQ(named, emoji.substr(0, 46 * 4) + " (conflicted copy)");
}

}  // namespace
}  // namespace tallyhorn
