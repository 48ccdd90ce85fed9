/*
 * Draws a match record as one line of text on a rounded chip. The static text function formats the
 * record, and the size hint, the painting and the accessible name all use its result. Whether the
 * record is positive picks both colours.
 */
#include "ui/widgets/match_record_badge.h"

#include "ui/theme/app_colors.h"
#include "ui/theme/text_style.h"

#include <QtGui/QPainter>
#include <QtGui/QPainterPath>

#include <cmath>

namespace tallyhorn {
namespace {

constexpr int kPadX = 6;
constexpr int kPadY = 2;
constexpr qreal kRadius = 4;

// Shared by sizeHint and paintEvent: measuring with another font than the one drawn would clip the
// text or leave it loose.
QFont badgeFont() { return TextStyle::font(11, QFont::DemiBold); }

}  // namespace

MatchRecordBadge::MatchRecordBadge(int wins, int losses, int draws, QString drawSuffix, std::optional<double> winRate,
                                   QString tooltip, QWidget* parent)
    : QWidget(parent), wins_(wins), losses_(losses), draws_(draws), drawSuffix_(std::move(drawSuffix)), winRate_(winRate) {
    setObjectName(QStringLiteral("matchRecordBadge"));
    setToolTip(tooltip);
    setAccessibleName(text());
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

// Draws are left out at zero. The win rate is a fraction, so 0.625 becomes 62.5 and shows as 63%.
QString MatchRecordBadge::text(int wins, int losses, int draws, const QString& drawSuffix, std::optional<double> winRate) {
    QString out = QStringLiteral("%1W %2L").arg(wins).arg(losses);
    if (draws > 0) out += QStringLiteral(" %1%2").arg(draws).arg(drawSuffix);
    if (winRate) out += QStringLiteral(" \u00B7 %1%").arg(static_cast<long long>(std::round(*winRate * 100.0)));
    return out;
}

QColor MatchRecordBadge::foreground() const { return positive() ? AppColors::eitherPlayerStratagem() : AppColors::darkText(); }

// A positive record gets its text colour at 18% opacity, so the text stands out on it. A record of
// 0 to 0 counts as positive.
QColor MatchRecordBadge::background() const {
    if (!positive()) return AppColors::pointsBackgroundAlt();
    QColor c = AppColors::eitherPlayerStratagem();
    c.setAlphaF(0.18);
    return c;
}

// Adds the padding that paintEvent takes off again: 12 to the width and 4 to the height.
QSize MatchRecordBadge::sizeHint() const {
    const QFontMetrics metrics(badgeFont());
    return {metrics.horizontalAdvance(text()) + 2 * kPadX, metrics.height() + 2 * kPadY};
}

void MatchRecordBadge::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath chip;
    chip.addRoundedRect(QRectF(rect()), kRadius, kRadius);
    p.fillPath(chip, background());
    p.setFont(badgeFont());
    p.setPen(foreground());
    p.drawText(rect().adjusted(kPadX, kPadY, -kPadX, -kPadY), Qt::AlignCenter, text());
}

}  // namespace tallyhorn
