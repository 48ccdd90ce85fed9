// The shared-entry index and link resolution over every loadable catalogue of real data.

#include <gtest/gtest.h>

#include <set>

#include "rules_fixture.h"
#include "rules_real_data.h"
#include "support/test_data.h"

namespace tallyhorn::test {
namespace {

// Builds the shared-entry index for each non-library catalogue in turn and checks that no entry is
// listed twice and that a root link stays unresolved only if its target is in none of the loaded
// shared lists. checkEveryCatalogue does this work and returns its tallies in an Outcome, on which
// the two tests place their bounds, one for each data folder. The parsed data is shared between
// calls through realGameData, while the RulesState is new for each catalogue, so no index carries
// over to the next.
void collectSharedIds(const SharedList<SelectionEntry>& entries, const SharedList<SelectionEntryGroup>& groups,
                      std::set<std::string>& out) {
    for (const auto& e : entries) out.insert(e.id);
    for (const auto& g : groups) out.insert(g.id);
}

struct Outcome {
    int catalogues = 0;
    int rootLinks = 0;
    // Root links that came back with an empty id.
    int knownMissing = 0;
    std::set<std::string> missingLibraries;  // names of linked libraries not in the data
};

// Returns a value, so gtest's ASSERT macros, which need a void function, cannot be used here; a
// failed EXPECT is recorded and the loop goes on.
Outcome checkEveryCatalogue(const RealGameData& data) {
    Outcome outcome;
    for (const auto& [id, catalogue] : data.byId) {
        // A library is covered only through the catalogues that link to it, directly or by way of
        // another library.
        if (catalogue->library) continue;
        SCOPED_TRACE(data.fileOfId.at(id));
        std::set<std::string> missingLibraries;
        auto libraries = data.librariesOf(*catalogue, missingLibraries);
        // librariesOf reports bare ids, so the names come from this catalogue's own links; a
        // library missing further down the chain leaves no name.
        for (const auto& l : catalogue->catalogueLinks)
            if (missingLibraries.count(l.targetId)) outcome.missingLibraries.insert(l.name);
        RulesState state;
        state.setArmyList(std::make_shared<ArmyList>("l", "L", "wh40k"));
        state.setGameData(data.gameSystem, catalogue, libraries);
        auto& engine = state.rules();
        EXPECT_NO_THROW(engine.index().populateSharedSelectionEntries(true));
        ++outcome.catalogues;

        const auto& index = state.sharedData().sharedSelectionEntries;
        // Kept for as long as the game data is loaded: none keeps the room its appends grew into.
        const SharedGameData& kept = state.sharedData();
        EXPECT_EQ(index.capacity(), index.size());
        EXPECT_EQ(kept.sharedRules.capacity(), kept.sharedRules.size());
        EXPECT_EQ(kept.sharedProfiles.capacity(), kept.sharedProfiles.size());
        EXPECT_EQ(kept.sharedInfoGroups.capacity(), kept.sharedInfoGroups.size());
        EXPECT_EQ(kept.sharedCategoryEntries.capacity(), kept.sharedCategoryEntries.size());
        // The same entry may be listed through several links: E via L1 and E via L2 are two keys,
        // while E via L1 twice fails.
        std::set<std::pair<std::string, std::string>> keys;
        for (const auto& e : index)
            EXPECT_TRUE(keys.insert({e.id, e.entryLinkid}).second) << "twice in the index: " << e.id << " via "
                                                                   << e.entryLinkid;

        // Only the top level of the shared lists is gathered, groups included; a target nested
        // inside another entry would count as missing.
        std::set<std::string> known;
        collectSharedIds(catalogue->sharedSelectionEntries, catalogue->sharedSelectionEntryGroups, known);
        collectSharedIds(data.gameSystem->sharedSelectionEntries, data.gameSystem->sharedSelectionEntryGroups, known);
        for (const auto& lib : *libraries)
            collectSharedIds(lib.sharedSelectionEntries, lib.sharedSelectionEntryGroups, known);

        for (const auto& link : catalogue->entryLinks) {
            ++outcome.rootLinks;
            // Declared outside the macro so that it outlives it; if the call throws, a
            // default-constructed target is what gets examined.
            LinkTarget resolved;
            EXPECT_NO_THROW(resolved = engine.index().getSelectionEntryFromEntryLink(link, {.allowGroups = true}));
            const std::string resolvedId = std::visit([](const auto& t) { return t.id; }, resolved);
            if (resolvedId.empty()) {
                EXPECT_FALSE(known.count(link.targetId)) << "target present but not resolved: " << link.targetId;
                ++outcome.knownMissing;
                continue;
            }
            EXPECT_EQ(resolvedId, link.targetId);
            // The path a new unit gets resolves back to the same entry.
            Selection unit("u", "U", link.id + "::" + link.targetId, 1);
            // For a link L to entry E the path is "L::E", and the lookup must give E. Links of
            // another type, such as to a group, skip this step.
            if (link.type == "selectionEntry") {
                EXPECT_EQ(engine.index().getSharedEntryForSelection(unit).id, link.targetId);
            }
        }
    }
    return outcome;
}

TEST(RulesRealData, EveryRootLinkOf10eResolves) {
    TALLYHORN_REQUIRE_GAME_DATA(dir, "wh40k-10e");
    const auto& data = realGameData(dir);
    ASSERT_TRUE(data.gameSystem);
    EXPECT_TRUE(data.unreadable.empty()) << data.unreadable.front();
    const auto outcome = checkEveryCatalogue(data);
    // Without lower bounds, a folder that yielded no catalogues would pass with nothing checked.
    EXPECT_GE(outcome.catalogues, 30);
    EXPECT_GT(outcome.rootLinks, 1000);
    std::cout << "10e: " << outcome.catalogues << " catalogues, " << outcome.rootLinks << " root links, "
              << outcome.knownMissing << " with targets missing from the data\n";
}

TEST(RulesRealData, EveryRootLinkOf11eResolvesOrIsAKnownGap) {
    TALLYHORN_REQUIRE_GAME_DATA(dir, "wh40k-11e");
    const auto& data = realGameData(dir);
    ASSERT_TRUE(data.gameSystem);
    const auto outcome = checkEveryCatalogue(data);
    EXPECT_GE(outcome.catalogues, 25);
    std::cout << "11e: " << outcome.catalogues << " catalogues, " << outcome.rootLinks << " root links, "
              << outcome.knownMissing << " with targets missing from the data; libraries absent from the snapshot:";
    for (const auto& name : outcome.missingLibraries) std::cout << " \"" << name << "\"";
    std::cout << "\n";
    // This fails once no catalogue directly links an absent library, so completing the data folder
    // means changing this expectation.
    EXPECT_FALSE(outcome.missingLibraries.empty()) << "the snapshot lacks some libraries";
}

}  // namespace
}  // namespace tallyhorn::test
