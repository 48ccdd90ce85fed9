#include "core/building/entry_candidate_finder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../rules/rules_fixture.h"
#include "core/util/format_error.h"

namespace tallyhorn {
namespace {

using namespace tallyhorn::test;

Constraint limit(std::string type, std::int64_t value, std::string scope = "parent") {
    return Constraint(std::move(type), value, "selections", std::move(scope), false, "c" + std::to_string(value));
}

SelectionEntryGroup limited(std::string id, std::vector<Constraint> constraints) {
    SelectionEntryGroup g = group(std::move(id));
    g.constraints = SharedList<Constraint>(std::move(constraints));
    return g;
}

struct FinderWorld : RulesWorld {
    SelectionEntry node = entry("node", "Node", "unit");

    FinderWorld() {
        SelectionEntryGroup g1 = limited("g1", {limit("max", 1)});
        g1.selectionEntries = SharedList<SelectionEntry>({entry("a", "A"), entry("b", "B")});
        SelectionEntryGroup g2 = limited("g2", {limit("max", 2), limit("min", 0)});
        g2.selectionEntries = SharedList<SelectionEntry>({entry("c", "C")});
        SelectionEntryGroup g3 = limited("g3", {limit("max", -1), limit("max", 5, "roster")});
        g3.selectionEntries = SharedList<SelectionEntry>({entry("d", "D")});
        g2.selectionEntryGroups = SharedList<SelectionEntryGroup>({g3});
        g1.selectionEntryGroups = SharedList<SelectionEntryGroup>({g2});
        g1.entryLinks = SharedList<EntryLink>({link("lsg", "sg", "selectionEntryGroup")});
        SelectionEntryGroup sg = group("sg");
        sg.selectionEntries = SharedList<SelectionEntry>({entry("e", "E")});
        catalogue->sharedSelectionEntryGroups = SharedList<SelectionEntryGroup>({sg});
        catalogue->sharedSelectionEntries = SharedList<SelectionEntry>({entry("kit", "Kit")});
        node.selectionEntries = SharedList<SelectionEntry>({entry("child", "Child")});
        node.selectionEntryGroups = SharedList<SelectionEntryGroup>({g1});
        node.entryLinks = SharedList<EntryLink>({link("lk", "kit"), link("broken", "missing")});
        load();
    }
};

TEST(EntryCandidateFinder, ListsChildrenGroupsAndLinksInOrder) {
    FinderWorld world;
    const auto found = EntryCandidateFinder::childCandidates(world.state, world.node);
    std::vector<std::string> forms;
    for (const auto& c : found) forms.push_back(toString(c));
    EXPECT_EQ(forms, (std::vector<std::string>{"Child (group: , link: )", "A (group: g1, link: )",
                                               "B (group: g1, link: )", "E (group: g1::sg, link: )",
                                               "C (group: g1::g2, link: )", "D (group: g1::g2::g3, link: )",
                                               "Kit (group: , link: lk)"}));
    ASSERT_EQ(found.size(), 7u);
    // The child: no limits, no prefix.
    EXPECT_FALSE(found[0].groupMax);
    EXPECT_TRUE(found[0].exclusivePrefix.empty());
    // g1 allows one choice: its entries and everything below carry it as the exclusive prefix.
    EXPECT_EQ(found[1].groupMax, 1);
    EXPECT_EQ(found[1].exclusivePrefix, "g1");
    EXPECT_EQ(found[3].groupMax, 1);  // the linked group has no limit of its own
    EXPECT_EQ(found[3].exclusivePrefix, "g1");
    EXPECT_EQ(found[4].groupMax, 2);
    EXPECT_EQ(found[4].groupMin, 0);
    EXPECT_EQ(found[4].exclusivePrefix, "g1");
    // A negative maximum and one of another scope give no limit: the enclosing ones apply.
    EXPECT_EQ(found[5].groupMax, 2);
    EXPECT_EQ(found[5].groupMin, 0);
    // The link directly under the node: its id, no path; the broken link gives nothing.
    EXPECT_EQ(found[6].link, "lk");
    EXPECT_FALSE(found[6].groupMax);
}

// Links are resolved in the game data of a host the caller names; there is no search without one.
template <typename Entry>
concept FoundWithoutAHost = requires(const Entry& e) { EntryCandidateFinder::childCandidates(e); };

TEST(EntryCandidateFinder, NeedsARulesHost) {
    static_assert(!FoundWithoutAHost<SelectionEntry>);
    static_assert(requires(RulesHost& host, const SelectionEntry& e) { EntryCandidateFinder::childCandidates(host, e); });
}

TEST(EntryCandidateFinder, JoinsPaths) {
    EXPECT_EQ(EntryCandidateFinder::joinGroupPath("", "a"), "a");
    EXPECT_EQ(EntryCandidateFinder::joinGroupPath("a", "b"), "a::b");
    EXPECT_EQ(EntryCandidateFinder::joinGroupPath("a", ""), "a");
}

}  // namespace
}  // namespace tallyhorn
