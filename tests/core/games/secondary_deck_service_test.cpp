/*
 * Checks drawing from a deck of secondary missions, using a table of four missions and a side that
 * holds a few cards. The tests cover which missions are open to a draw, what a draw returns, and
 * which cap a card gets for each approach. Table and side are built afresh inside each test, so
 * nothing carries over between them. The draw accepts a picker function, which lets one test force
 * the choice while another leaves it to chance.
 */
#include "core/games/secondary_deck_service.h"

#include <gtest/gtest.h>

namespace tallyhorn {
namespace {

// Builds one objective with a scoring row per pair; a cap of nullopt gives a row without a cap.
DeckObjective rows(std::vector<std::pair<std::string, std::optional<std::int64_t>>> typed) {
    DeckObjective o;
    for (auto& [type, cap] : typed) o.scoring.push_back({type, cap});
    return o;
}

// A small table: two plain deck missions, one fixed-only, one fixed with a standard row.
DeckMissionTable table() {
    // Order matters here: the candidates are expected in table order, and the cap test picks its
    // missions by position, 0 for "a" up to 3 for "fs".
    return {{
        {"a", "Assassination", false, {rows({{"tactical", 5}, {"fixed", 4}})}},
        {"b", "Behind Enemy Lines", false, {rows({{"standard", 3}}), rows({{"standard", 8}})}},
        {"fo", "Fixed Only", true, {rows({{"fixed", 6}})}},
        {"fs", "Fixed Standard", true, {rows({{"standard", std::nullopt}})}},
    }};
}

std::vector<std::string> ids(const std::vector<DeckMission>& missions) {
    std::vector<std::string> out;
    for (const auto& m : missions) out.push_back(m.id);
    return out;
}

TEST(SecondaryDeck, WhichMissionsCanBeDrawn) {
    struct Case {
        const char* what;
        std::vector<std::pair<std::string, SecondaryCardStatus>> cards;
        std::vector<std::string> drawable;
    };
    using S = SecondaryCardStatus;
    // The second case covers inHand, scored and retired; discarded is covered by the third, where
    // "b" stays out while the recycled "a" comes back.
    const std::vector<Case> cases = {
        {"fixed-only missions are never in the deck", {}, {"a", "b", "fs"}},
        {"held, scored, discarded and retired block", {{"a", S::inHand}, {"b", S::scored}, {"fs", S::retired}}, {}},
        {"a recycled mission is drawable again", {{"a", S::recycled}, {"b", S::discarded}}, {"a", "fs"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PlayerScore side = PlayerScore::fresh({.label = "S"});
        for (auto& [id, status] : c.cards) side.secondaries.push_back({.missionId = id, .status = status});
        EXPECT_EQ(ids(SecondaryDeckService::drawableCandidates(table(), side)), c.drawable);
    }
}

TEST(SecondaryDeck, DrawsANewCardOrNothing) {
    PlayerScore side = PlayerScore::fresh({.label = "S"});
    // The picker receives the number of candidates and returns an index. An empty side leaves "a",
    // "b" and "fs", so n - 1 = 2 picks "fs".
    auto card = SecondaryDeckService::drawRandom(table(), side, 3, [](std::size_t n) { return n - 1; });
    ASSERT_TRUE(card);
    EXPECT_EQ(*card, (SecondaryCardEntry{.missionId = "fs", .name = "Fixed Standard", .roundDrawn = 3}));
    // With all three held there is no candidate left, so the draw returns an empty optional.
    // Taking back the last card below makes "fs" the only possible result.
    for (const char* id : {"a", "b", "fs"}) side.secondaries.push_back({.missionId = id});
    EXPECT_FALSE(SecondaryDeckService::drawRandom(table(), side, 3));
    // The platform-seeded draw stays among the candidates.
    side.secondaries.pop_back();
    for (int i = 0; i < 20; ++i) EXPECT_EQ(SecondaryDeckService::drawRandom(table(), side, 1)->missionId, "fs");
}

TEST(SecondaryDeck, CapForCardPerApproach) {
    const auto t = table();
    struct Case {
        std::size_t mission;
        SecondaryApproach approach;
        std::optional<std::int64_t> cap;
    };
    // Mission 1 has two objectives with standard rows capped at 3 and 8, and 8 is expected for
    // both approaches.
    const std::vector<Case> cases = {
        {0, SecondaryApproach::tactical, 5}, {0, SecondaryApproach::fixed, 4},
        {1, SecondaryApproach::tactical, 8}, {1, SecondaryApproach::fixed, 8},  // standard rows for both
        {2, SecondaryApproach::tactical, std::nullopt},                          // no tactical nor standard rows
        {3, SecondaryApproach::fixed, std::nullopt},                             // no capped row
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(t.missions[c.mission].id + " " + std::string(nameOf(c.approach)));
        EXPECT_EQ(SecondaryDeckService::capForCard(t.missions[c.mission], c.approach), c.cap);
    }
}

}  // namespace
}  // namespace tallyhorn
