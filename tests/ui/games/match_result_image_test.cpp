/*
 * Checks the shareable result card of a match: the static helpers that word its score, concession,
 * capped totals and secondary lines, and then the pixel size and transparency of the captured
 * picture. Games are built by gameWith(), changed where a case needs it, and turned into records
 * by recordOf().
 */
#include "ui/games/match_result_image.h"

#include "core/games/match_fixtures.h"

#include <gtest/gtest.h>

namespace tallyhorn {
namespace {

using test::gameWith;
using test::utc;

// The fixed date keeps the records independent of the day the tests run.
MatchRecord recordOf(const GameScoreState& g) { return MatchRecord::fromGame(g, utc(2025, 5, 1)); }

TEST(MatchResultImage, ScoreAndConcessionLines) {
    // The WTC part appears only for the game built with true; the same 72 to 65 without it shows
    // victory points alone.
    EXPECT_EQ(MatchResultImage::scoreText(recordOf(gameWith(72, 65, true))), QString::fromUtf8("WTC 11\u20139   \u00B7   72\u201365 VP"));
    EXPECT_EQ(MatchResultImage::scoreText(recordOf(gameWith(72, 65, false))), QString::fromUtf8("72\u201365 VP"));
    GameScoreState conceded = gameWith(10, 60);
    conceded.opponent.label = "Bob";
    // Sides count from 0 with the player first, so 1 names the opponent.
    conceded.concededBy = 1;
    EXPECT_EQ(MatchResultImage::concededText(recordOf(conceded)), "Bob conceded");
    EXPECT_EQ(MatchResultImage::concededText(recordOf(gameWith(1, 2))), "");
}

TEST(MatchResultImage, CappedTotalsAndTheirNote) {
    GameScoreState g = gameWith(0, 20);
    g.player.rounds[0].primary = 30;
    // Primary points add up to 30 + 20 = 50 but count for at most 45, and the asterisk points to
    // the cap note.
    g.player.rounds[1].primary = 20;  // 50 primary
    const MatchRecord capped = recordOf(g);
    EXPECT_EQ(MatchResultImage::totalsOf(capped.game().player).first, "45*");
    EXPECT_TRUE(MatchResultImage::showsCapNote(capped));
    // A final score override lifts the cap: the primary total reads its full 50 with no asterisk,
    // and the 70 does not appear in it.
    g.player.finalScoreOverride = 70;
    const MatchRecord overridden = recordOf(g);
    EXPECT_EQ(MatchResultImage::totalsOf(overridden.game().player).first, "50");
    EXPECT_FALSE(MatchResultImage::showsCapNote(overridden));
    g.opponent.rounds[2].primary = 50;
    EXPECT_TRUE(MatchResultImage::showsCapNote(recordOf(g))) << "unless the opponent is capped";
}

TEST(MatchResultImage, SecondaryLinesPerRound) {
    PlayerScore side = PlayerScore::fresh({"Me"});
    // The first card has no per-round scores and is listed in the round it was resolved; the
    // second is listed in the rounds found in roundScores, here 1 and 2.
    side.secondaries = {{.name = "Late", .roundResolved = 3, .status = SecondaryCardStatus::scored, .scoredVp = 4},
                        {.name = "Per round", .status = SecondaryCardStatus::scored, .scoredVp = 5, .roundScores = {{1, 0}, {2, 5}}}};
    EXPECT_EQ(MatchResultImage::secondaryLines(side, 1), QStringList{"Per round: 0"}) << "0 recorded points still give a line";
    EXPECT_EQ(MatchResultImage::secondaryLines(side, 2), QStringList{"Per round: 5"});
    EXPECT_EQ(MatchResultImage::secondaryLines(side, 3), QStringList{"Late: 4"}) << "resolved in round 3 only";
    EXPECT_TRUE(MatchResultImage::secondaryLines(side, 4).isEmpty());
}

TEST(MatchResultImage, ThePngIsTwiceTheCardWidth) {
    // The card is the window less 24, at most 400: 300 gives 276, 424 gives exactly 400, and 900
    // is held at 400. At scale 2 the pictures are 552, 800 and 800 wide.
    for (int window : {300, 424, 900}) {
        SCOPED_TRACE(window);
        MatchResultImage image(recordOf(gameWith(72, 65, true)));
        const int w = MatchResultImage::cardWidth(window);
        image.resize(w, image.heightForWidth(w));
        const QImage png = image.capture(2.0);
        EXPECT_EQ(png.width(), 2 * std::min(window - 24, 400));
        EXPECT_EQ(png.height(), 2 * image.heightForWidth(w));
        EXPECT_EQ(png.pixelColor(png.width() / 2, png.height() / 2).alpha(), 255) << "an opaque card";
        EXPECT_EQ(png.pixelColor(0, 0).alpha(), 0) << "rounded corners";
    }
}

}  // namespace
}  // namespace tallyhorn
