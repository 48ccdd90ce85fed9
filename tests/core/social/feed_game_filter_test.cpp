/*
 * Checks how a social feed is narrowed by game, both when posts are requested and among posts
 * already at hand. FeedGameFilter starts from the offered and the chosen game keys and derives the
 * query, the label and the subfaction term from them. Its starting choice comes from the installed
 * games, and a later choice yields a new filter with the same offer. PostGames works on the posts
 * instead: it finds which games occur in them and keeps those of one key. A post without a game
 * counts as Warhammer 40,000 there.
 */
#include "core/social/feed_game_filter.h"
#include "core/social/post_games.h"

#include "core/gamedata/game_profiles.h"

#include <gtest/gtest.h>

namespace tallyhorn {
namespace {

using Keys = std::vector<std::string>;

// A game without a built-in profile.
const std::string kGeneric = "moonfall-skirmish";

TEST(FeedGameFilter, OneGameOffersNoChoice) {
    // With fewer than two games there is nothing to choose, whether the choice is full, empty or
    // the filter is default-built. The query is then absent rather than "all", and the term is
    // still "Detachment".
    for (const FeedGameFilter& f : {FeedGameFilter(Keys{"wh40k"}, Keys{"wh40k"}), FeedGameFilter(), FeedGameFilter(Keys{"wh40k"}, Keys{})}) {
        EXPECT_FALSE(f.isOffered());
        EXPECT_FALSE(f.query());
        EXPECT_FALSE(f.isNarrowed());
        EXPECT_EQ(f.subfactionTerm(), "Detachment");
    }
}

TEST(FeedGameFilter, QueryLabelAndTermsFollowTheChoice) {
    struct Case {
        const char* what;
        Keys offered, chosen;
        std::optional<std::string> query;
        std::string label;
        bool narrowed;
        std::string term;
    };
    const std::string dru(GameProfiles::drumvale().displayName);
    // The query joins the chosen keys with commas in offered order, so choosing the generic game
    // and then wh40k gives "wh40k,moonfall-skirmish". Once the choice covers every offered game it
    // becomes "all" and no longer counts as narrowed. Offering wh40k twice still makes two games,
    // so choosing both is a full choice. The term is "Subfaction" only in the rows that leave
    // drumvale as the sole choice.
    const Case cases[] = {
        {"one of two", {"wh40k", "drumvale"}, {"drumvale"}, "drumvale", dru, true, "Subfaction"},
        {"40k alone", {"wh40k", "drumvale"}, {"wh40k"}, "wh40k", "Warhammer 40,000", true, "Detachment"},
        {"offered order, not choice order", {"wh40k", "drumvale", kGeneric}, {kGeneric, "wh40k"}, "wh40k," + kGeneric, "2 games", true, "Detachment"},
        {"full choice", {"wh40k", "drumvale"}, {"drumvale", "wh40k"}, "all", "All games", false, "Detachment"},
        {"generic game has no term", {"wh40k", kGeneric}, {kGeneric}, kGeneric, FeedGameFilter::nameOf(kGeneric), true, "Detachment"},
        {"repeated offers count once", {"wh40k", "drumvale", "wh40k"}, {"wh40k", "drumvale"}, "all", "All games", false, "Detachment"},
        {"unoffered chosen key is dropped", {"wh40k", "drumvale"}, {"drumvale", kGeneric}, "drumvale", dru, true, "Subfaction"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const FeedGameFilter f(c.offered, c.chosen);
        EXPECT_TRUE(f.isOffered());
        EXPECT_EQ(f.query(), c.query);
        EXPECT_EQ(f.label(), c.label);
        EXPECT_EQ(f.isNarrowed(), c.narrowed);
        EXPECT_EQ(f.subfactionTerm(), c.term);
    }
}

TEST(FeedGameFilter, NamesOfGames) {
    EXPECT_EQ(FeedGameFilter::nameOf("wh40k"), "Warhammer 40,000");
    EXPECT_EQ(FeedGameFilter::nameOf("wh40k-11e"), "Warhammer 40,000") << "every edition reads the same";
    EXPECT_EQ(FeedGameFilter::nameOf("drumvale"), std::string(GameProfiles::drumvale().displayName));
    EXPECT_EQ(FeedGameFilter::nameOf(kGeneric), std::string(GameProfiles::generic(kGeneric).displayName));
}

TEST(FeedGameFilter, ChooseNeverEndsEmpty) {
    // The filter is const and choose returns a new one, so each check below starts from the same
    // choice of wh40k.
    const FeedGameFilter start(Keys{"wh40k", "drumvale", kGeneric}, Keys{"wh40k"});
    EXPECT_EQ(start.choose(Keys{"drumvale", kGeneric}).chosen(), (Keys{"drumvale", kGeneric})) << "given order kept";
    // "other" is not offered and is dropped, which leaves nothing chosen. An empty choice turns
    // into all offered games.
    EXPECT_EQ(start.choose(Keys{"other"}).chosen(), (Keys{"wh40k", "drumvale", kGeneric}));
    EXPECT_EQ(start.choose(Keys{}).query(), "all");
    EXPECT_EQ(start.choose(Keys{"drumvale"}).offered(), start.offered());
}

TEST(FeedGameFilter, InitialChoiceFromInstalledGames) {
    struct Case {
        const char* what;
        Keys offered, installed, chosen;
    };
    // Installed ids are reduced to their game key, so "ba5e-wh40k-10e_main" counts as wh40k. The
    // result follows the offered order, not the installed one. If no installed game is offered,
    // wh40k alone is chosen, or everything when wh40k is not offered either.
    const Case cases[] = {
        {"installed games, offered order", {kGeneric, "wh40k", "drumvale"}, {"drumvale", "ba5e-wh40k-10e_main"}, {"wh40k", "drumvale"}},
        {"an edition id gives its game key", {"drumvale", "wh40k"}, {"wh40k-11e"}, {"wh40k"}},
        {"nothing installed: 40k alone", {"drumvale", "wh40k"}, {}, {"wh40k"}},
        {"installed but not offered: 40k", {"drumvale", "wh40k"}, {kGeneric + "-other"}, {"wh40k"}},
        {"no 40k offered: everything", {"drumvale", kGeneric}, {}, {"drumvale", kGeneric}},
        {"nothing offered", {}, {"drumvale"}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(FeedGameFilter::initial(c.offered, c.installed).chosen(), c.chosen);
    }
}

// A missing game and an empty string are different inputs here, and the tests below use both.
PostFeedItem postOf(std::optional<std::string> game, std::int64_t id) {
    PostFeedItem p;
    p.postId = id;
    p.game = std::move(game);
    return p;
}

std::vector<std::int64_t> ids(const std::vector<PostFeedItem>& posts) {
    std::vector<std::int64_t> out;
    for (const auto& p : posts) out.push_back(p.postId);
    return out;
}

TEST(PostGames, MissingAndEmptyGamesAreWarhammer) {
    const std::vector<PostFeedItem> posts{postOf(std::nullopt, 1), postOf("wh40k", 2), postOf("", 3)};
    ASSERT_EQ(PostGames::of(posts).size(), 1u);
    EXPECT_EQ(PostGames::of(posts)[0], GameProfiles::wh40k10e());
    // All three posts belong to one game, so there is nothing to filter. The effective key is
    // empty and every post is shown, even for "drumvale", which none of them has.
    for (const char* key : {"wh40k", "", "drumvale"}) {
        EXPECT_EQ(PostGames::effective(posts, key), "");
        EXPECT_EQ(ids(PostGames::shown(posts, key)), (std::vector<std::int64_t>{1, 2, 3}));
    }
}

TEST(PostGames, WarhammerFirstThenFirstAppearanceAndFiltering) {
    const std::vector<PostFeedItem> posts{postOf("drumvale", 1), postOf(std::nullopt, 2), postOf(kGeneric, 3), postOf("drumvale", 4),
                                          postOf("", 5)};
    // The drumvale post comes first, yet Warhammer leads the list; the other games follow in order
    // of first appearance, each once.
    const std::vector<GameProfile> games = PostGames::of(posts);
    ASSERT_EQ(games.size(), 3u);
    EXPECT_EQ(games[0], GameProfiles::wh40k10e());
    EXPECT_EQ(games[1], GameProfiles::drumvale());
    EXPECT_EQ(games[2].gameKey, kGeneric);

    EXPECT_EQ(ids(PostGames::shown(posts, "drumvale")), (std::vector<std::int64_t>{1, 4}));
    // Post 2 has no game and post 5 an empty one, so both are found under "wh40k" although neither
    // contains that key.
    EXPECT_EQ(ids(PostGames::shown(posts, "wh40k")), (std::vector<std::int64_t>{2, 5}));
    EXPECT_EQ(ids(PostGames::shown(posts, kGeneric)), (std::vector<std::int64_t>{3}));
    EXPECT_EQ(PostGames::effective(posts, "horus"), "") << "a key no post has shows everything";
    EXPECT_EQ(ids(PostGames::shown(posts, "horus")).size(), posts.size());
    EXPECT_EQ(PostGames::effective(posts, ""), "");
}

}  // namespace
}  // namespace tallyhorn
