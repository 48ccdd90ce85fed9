/*
 * Checks the text, colours and painted shape of a small win-loss-draw badge, first through its
 * getters over a table of cases and then by rendering it into an image and sampling pixels.
 */
#include "ui/widgets/match_record_badge.h"

#include "ui/theme/app_colors.h"

#include <QtGui/QImage>
#include <QtGui/QPainter>

#include <gtest/gtest.h>

namespace tallyhorn {
namespace {

TEST(MatchRecordBadge, TextsAndColours) {
    struct Case {
        int wins, losses, draws;
        const char* suffix;
        std::optional<double> rate;
        const char* text;
        bool positive;
    };
    // The draw part is left out at zero, and its letter is the suffix. The rate is a fraction
    // shown as a whole percentage: 0.666 gives 67%, and 0.125 is 12.5, which rounds up to 13%.
    // Equal wins and losses count as positive, so 2-2 and 0-0 take the win colours.
    const Case cases[] = {
        {3, 1, 0, "D", std::nullopt, "3W 1L", true},
        {3, 1, 1, "D", std::nullopt, "3W 1L 1D", true},
        {2, 2, 4, "T", 0.666, "2W 2L 4T \u00B7 67%", true},
        {1, 7, 0, "T", 0.125, "1W 7L \u00B7 13%", false},  // half away from zero
        {0, 0, 0, "D", std::nullopt, "0W 0L", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        MatchRecordBadge badge(c.wins, c.losses, c.draws, c.suffix, c.rate, "Public match record");
        EXPECT_EQ(badge.text(), QString::fromUtf8(c.text));
        EXPECT_EQ(badge.positive(), c.positive);
        EXPECT_EQ(badge.toolTip(), "Public match record");
        EXPECT_EQ(badge.foreground(), c.positive ? AppColors::eitherPlayerStratagem() : AppColors::darkText());
        if (c.positive) EXPECT_NEAR(badge.background().alphaF(), 0.18, 0.01) << "the win colour at 18 %";
        else EXPECT_EQ(badge.background(), AppColors::pointsBackgroundAlt());
    }
}

TEST(MatchRecordBadge, PaintsItsChipBehindTheText) {
    MatchRecordBadge badge(1, 7, 0, "D", std::nullopt, "");
    // The badge is never shown, so no layout gives it a size.
    badge.resize(badge.sizeHint());
    ASSERT_GT(badge.width(), badge.height());
    QImage image(badge.size(), QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    badge.render(&image, QPoint(), QRegion(), QWidget::RenderFlags());  // the chip alone, no window background
    // Halfway along the top edge is clear of the rounded corners, since the badge is wider than it
    // is high.
    const QColor edge = image.pixelColor(badge.width() / 2, 1);
    EXPECT_EQ(edge.alpha(), AppColors::pointsBackgroundAlt().alpha()) << "the chip fills its top edge";
    EXPECT_LT(image.pixelColor(0, 0).alpha(), edge.alpha()) << "rounded corners";
}

}  // namespace
}  // namespace tallyhorn
