/*
 * Paints a finished match as a card of fixed layout: heading, result, five rounds, totals and
 * final scores. One routine, draw(), does both measuring and painting: it walks down the card with
 * a running y and returns the height, and without a painter it only measures. The size hint, the
 * widget's painting and the exported image all go through it, so they agree as long as every
 * change of y happens with and without a painter. The static helpers turn the record into the
 * texts that draw() places.
 */
#include "ui/games/match_result_image.h"

#include "app/util/qt_text.h"
#include "ui/theme/app_colors.h"
#include "ui/theme/text_style.h"

#include <QtGui/QPainter>
#include <QtGui/QPainterPath>

#include <algorithm>

namespace tallyhorn {
namespace {

constexpr int kPad = 16;
constexpr int kHead = 36;
constexpr int kGap = 12;
// Fills the result chip when the match was neither won nor lost; the orange below it colours the
// line about a conceded match.
const QColor kDraw = QColor::fromRgba(0xFF8A6A2A);
const QColor kOrange = QColor::fromRgba(0xFFFF9800);

// Gives "Label (disposition)", or the label alone when the disposition is absent or empty.
QString sideText(const PlayerScore& side) {
    QString out = toQString(side.label);
    if (side.disposition && !side.disposition->empty()) out += " (" + toQString(*side.disposition) + ")";
    return out;
}

// Spacing is in pixels between letters; 0 leaves the font's own spacing untouched.
QFont fontOf(double size, int weight = QFont::Normal, double spacing = 0) {
    QFont f = TextStyle::font(size, weight);
    if (spacing != 0) f.setLetterSpacing(QFont::AbsoluteSpacing, spacing);
    return f;
}

// Column rectangles of a row: head, player's two cells, gap, opponent's two cells.
struct Columns {
    QRect head, p1, p2, o1, o2, pBoth, oBoth;
};
// Splits what is left after the head and the gap into four equal cells. For a card 400 wide the
// inner width is 368, so a cell gets (368 - 36 - 12) / 4 = 80, and the cells start at 52, 132, 224
// and 304. Rounding down can leave up to 3 pixels unused at the right.
Columns columns(int left, int width, int top, int height) {
    const int share = (width - kHead - kGap) / 4;
    Columns c;
    c.head = QRect(left, top, kHead, height);
    c.p1 = QRect(left + kHead, top, share, height);
    // QRect::right() is the last pixel inside the rectangle, so the neighbour starts one further
    // on.
    c.p2 = QRect(c.p1.right() + 1, top, share, height);
    c.o1 = QRect(c.p2.right() + 1 + kGap, top, share, height);
    c.o2 = QRect(c.o1.right() + 1, top, share, height);
    c.pBoth = c.p1.united(c.p2);
    c.oBoth = c.o1.united(c.o2);
    return c;
}

}  // namespace

MatchResultImage::MatchResultImage(MatchRecord record, QWidget* parent) : QWidget(parent), record_(std::move(record)) {
    setObjectName(QStringLiteral("matchResultImage"));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
}

// Leaves 24 pixels of the window free until the card reaches 400: a window of 380 gives 356, and
// from 424 on it stays at 400.
int MatchResultImage::cardWidth(int windowWidth) { return std::min(windowWidth - 24, 400); }

QString MatchResultImage::scoreText(const MatchRecord& r) {
    if (r.game().wtcScoring) return "WTC " + toQString(r.wtcLabel()) + QStringLiteral("   \u00B7   ") + toQString(r.scoreLabel()) + " VP";
    return toQString(r.scoreLabel()) + " VP";
}

QString MatchResultImage::concededText(const MatchRecord& r) {
    if (!r.isConceded()) return {};
    // Index 0 is the player and any other value the opponent. The dereference relies on
    // isConceded() being true only when concededBy is set.
    const PlayerScore& side = *r.game().concededBy == 0 ? r.game().player : r.game().opponent;
    return toQString(side.label) + " conceded";
}

// Gives the primary and the secondary total, in that order. A side with an overridden final score
// shows its plain sums; otherwise both go through the label with the cap of 45.
std::pair<QString, QString> MatchResultImage::totalsOf(const PlayerScore& side) {
    const std::int64_t primary = side.primaryTotal();
    const std::int64_t secondary = side.secondaryTotal();
    if (side.finalScoreOverride) return {QString::number(primary), QString::number(secondary)};
    return {toQString(cappedScoreLabel(primary, 45)), toQString(cappedScoreLabel(secondary, 45))};
}

// Uses the same exception for overridden scores as totalsOf(), so keep the two in step: the note
// explains the totals printed there.
bool MatchResultImage::showsCapNote(const MatchRecord& r) {
    const auto capped = [](const PlayerScore& s) { return !s.finalScoreOverride && s.isCapped(); };
    return capped(r.game().player) || capped(r.game().opponent);
}

// Lists the cards that count for one round, as "name: points". A card that scored 0 in the round
// is still listed; one with no entry for it is not.
QStringList MatchResultImage::secondaryLines(const PlayerScore& side, int round) {
    QStringList out;
    for (const auto& card : side.secondaries) {
        std::optional<std::int64_t> points;
        for (const auto& [r, vp] : card.roundScores)
            if (r == round) points = vp;
        // A card without any per-round scores is shown in the round it was resolved, with its
        // single score or 0. Resolved in round 3 for 5 points, it adds a line ending in ": 5"
        // there and nothing in the other rounds.
        if (!points && card.roundScores.empty() && card.roundResolved == round) points = card.scoredVp.value_or(0);
        if (points) out << toQString(card.name) + ": " + QString::number(*points);
    }
    return out;
}

QSize MatchResultImage::sizeHint() const {
    // A widget without a parent is its own window, and measuring itself would make the hint depend
    // on its current size; it gets 400 instead.
    const int w = window() && window() != this ? cardWidth(window()->width()) : 400;
    return {w, heightForWidth(w)};
}

int MatchResultImage::heightForWidth(int width) const { return draw(nullptr, width); }

// Paints afresh and not from the screen, so the widget need not be visible. The layout is done at
// normal size and the painter enlarges it: a card 400 wide at scale 2 gives an image 800 wide with
// the same line breaks and proportions.
QImage MatchResultImage::capture(double scale) const {
    const int w = width() > 0 ? width() : 400;
    const int h = draw(nullptr, w);
    QImage image(QSize(qRound(w * scale), qRound(h * scale)), QImage::Format_ARGB32_Premultiplied);
    // Keeps the corners outside the rounded card transparent.
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.scale(scale, scale);
    draw(&p, w);
    p.end();
    return image;
}

void MatchResultImage::paintEvent(QPaintEvent*) {
    QPainter p(this);
    draw(&p, width());
}

// Returns the height of the card for the width. A null painter means measuring only, so drawing
// has to stay behind a check of p while y must advance regardless.
int MatchResultImage::draw(QPainter* p, int width) const {
    const GameScoreState& g = record_.game();
    const QColor primary = AppColors::primaryText();
    const QColor secondary = AppColors::secondaryText();
    const int inner = width - 2 * kPad;
    int y = kPad;
    // Writes one full-width line at y, shortened with an ellipsis if too long, and moves y below
    // it.
    const auto textRow = [&](const QString& text, const QFont& font, const QColor& colour, Qt::Alignment align = Qt::AlignLeft) {
        const QFontMetrics m(font);
        const QRect r(kPad, y, inner, m.height());
        if (p) {
            p->setFont(font);
            p->setPen(colour);
            p->drawText(r, align | Qt::AlignVCenter, m.elidedText(text, Qt::ElideRight, inner));
        }
        y += m.height();
    };
    // Unlike textRow, this leaves y alone, because several cells share a row; the caller advances
    // y once the row is complete.
    const auto cell = [&](const QRect& r, const QString& text, const QFont& font, const QColor& colour, Qt::Alignment align = Qt::AlignCenter) {
        if (!p) return;
        p->setFont(font);
        p->setPen(colour);
        p->drawText(r, align, QFontMetrics(font).elidedText(text, Qt::ElideRight, r.width()));
    };
    // Draws its line in the middle of the given height and uses up all of that height.
    const auto divider = [&](int height) {
        if (p) {
            p->setPen(AppColors::cardBorder());
            p->drawLine(kPad, y + height / 2, kPad + inner, y + height / 2);
        }
        y += height;
    };

    if (p) {
        p->setRenderHint(QPainter::Antialiasing);
        QPainterPath card;
        // The background needs the full height before anything is laid out, so draw() first calls
        // itself to measure. That call has no painter and skips this block, which ends the
        // recursion.
        card.addRoundedRect(QRectF(0, 0, width, draw(nullptr, width)), 18, 18);
        p->setClipPath(card);
        p->fillPath(card, AppColors::rosterEditorBackground());
    }
    textRow(toQString(record_.name()), fontOf(18, QFont::Bold), primary);
    y += 4;
    textRow(sideText(g.player) + "  vs  " + sideText(g.opponent), fontOf(12), secondary);
    y += 10;
    {
        const QFont chipFont = fontOf(13, QFont::Bold);
        const QString chipText = toQString(record_.resultLabelFor(g.wtcScoring)).toUpper();
        const QFontMetrics m(chipFont);
        // The chip fits its text with 10 pixels at either side and 4 above and below.
        const QRect chip(kPad, y, m.horizontalAdvance(chipText) + 20, m.height() + 8);
        if (p) {
            // Colour and label are both asked for with the match's own scoring mode, so they
            // describe the same result.
            const MatchResult result = record_.resultFor(g.wtcScoring);
            const QColor bg = result == MatchResult::win    ? AppColors::eitherPlayerStratagem()
                              : result == MatchResult::loss ? AppColors::opponentTurnStratagem()
                                                            : kDraw;
            QPainterPath path;
            path.addRoundedRect(QRectF(chip), 6, 6);
            p->fillPath(path, bg);
        }
        cell(chip, chipText, chipFont, primary);
        // Starts 10 pixels after the chip and ends at the inner right edge: with a chip 80 wide on
        // a 400 card, it starts at 106 and is 278 wide.
        cell(QRect(chip.right() + 11, y, inner - chip.width() - 10, chip.height()), scoreText(record_), fontOf(13, QFont::DemiBold), primary,
             Qt::AlignLeft | Qt::AlignVCenter);
        y += chip.height();
    }
    if (record_.isConceded()) {
        y += 4;
        textRow(concededText(record_), fontOf(11, QFont::DemiBold), kOrange);
    }
    divider(20);
    {
        const QFont label = fontOf(13, QFont::Bold);
        const int h = QFontMetrics(label).height();
        const Columns c = columns(kPad, inner, y, h);
        cell(c.pBoth, toQString(g.player.label), label, primary);
        cell(c.oBoth, toQString(g.opponent.label), label, primary);
        y += h + 2;
        const QFont heads = fontOf(10, QFont::Bold, 0.3);
        const int hh = QFontMetrics(heads).height();
        const Columns d = columns(kPad, inner, y, hh);
        for (const QRect& r : {d.p1, d.o1}) cell(r, "PRI", heads, secondary);
        for (const QRect& r : {d.p2, d.o2}) cell(r, "SEC", heads, secondary);
        y += hh;
    }
    y += 4;
    const QFont number = fontOf(14);
    const int numberHeight = QFontMetrics(number).height();
    for (int round = 1; round <= 5; ++round) {
        // Remembered before the padding so that the band painted at the end of the round covers
        // the whole row.
        const int top = y;
        y += 4;
        const BattleRoundRow pr = g.player.roundFor(round);
        const BattleRoundRow orow = g.opponent.roundFor(round);
        const Columns c = columns(kPad, inner, y, numberHeight);
        cell(c.head, "R" + QString::number(round), fontOf(12, QFont::Bold), secondary, Qt::AlignLeft | Qt::AlignVCenter);
        cell(c.p1, QString::number(pr.primary), number, primary);
        cell(c.p2, QString::number(pr.secondary), number, primary);
        cell(c.o1, QString::number(orow.primary), number, primary);
        cell(c.o2, QString::number(orow.secondary), number, primary);
        y += numberHeight;
        const QStringList mine = secondaryLines(g.player, round);
        const QStringList theirs = secondaryLines(g.opponent, round);
        if (!mine.isEmpty() || !theirs.isEmpty()) {
            y += 2;
            const QFont lineFont = fontOf(10);
            // Includes 3 pixels of space above each line, which the cells below skip with y + 3.
            const int lh = QFontMetrics(lineFont).height() + 3;
            const int half = (inner - kHead) / 2;
            // Runs to the longer of the two lists; with two lines against one, the second line
            // leaves the opponent's half empty.
            for (int i = 0; i < std::max(mine.size(), theirs.size()); ++i) {
                if (i < mine.size()) cell(QRect(kPad + kHead, y + 3, half, lh - 3), mine[i], lineFont, secondary, Qt::AlignLeft | Qt::AlignVCenter);
                if (i < theirs.size())
                    cell(QRect(kPad + kHead + half, y + 3, half, lh - 3), theirs[i], lineFont, secondary, Qt::AlignRight | Qt::AlignVCenter);
                y += lh;
            }
        }
        y += 4;
        // Rounds 2 and 4 get a band. It is painted last because the row's height depends on its
        // lines, and at 4% opacity it leaves the text beneath readable.
        if (p && round % 2 == 0) {
            QColor band = primary;
            band.setAlphaF(0.04);
            QPainterPath path;
            path.addRoundedRect(QRectF(kPad, top, inner, y - top), 6, 6);
            p->fillPath(path, band);
        }
    }
    // The row appears if either side scored here, and then shows a 0 for the other. The numbers
    // stand in the primary columns, and the secondary ones stay empty.
    if (g.player.endOfBattlePrimary != 0 || g.opponent.endOfBattlePrimary != 0) {
        y += 4;
        const Columns c = columns(kPad, inner, y, numberHeight);
        cell(c.head, "End", fontOf(12, QFont::Bold), secondary, Qt::AlignLeft | Qt::AlignVCenter);
        cell(c.p1, QString::number(g.player.endOfBattlePrimary), number, primary);
        cell(c.o1, QString::number(g.opponent.endOfBattlePrimary), number, primary);
        y += numberHeight + 4;
    }
    divider(16);
    {
        const QFont bold = fontOf(14, QFont::Bold);
        const int h = QFontMetrics(bold).height();
        const Columns c = columns(kPad, inner, y, h);
        cell(c.head, "Total", fontOf(13, QFont::Bold), primary, Qt::AlignLeft | Qt::AlignVCenter);
        const auto [pp, ps] = totalsOf(g.player);
        const auto [op, os] = totalsOf(g.opponent);
        cell(c.p1, pp, bold, primary);
        cell(c.p2, ps, bold, primary);
        cell(c.o1, op, bold, primary);
        cell(c.o2, os, bold, primary);
        y += h;
    }
    if (showsCapNote(record_)) {
        y += 2;
        textRow("*Capped at 45", fontOf(9), secondary, Qt::AlignHCenter);
    }
    if (g.player.bonusPoints != 0 || g.opponent.bonusPoints != 0) {
        y += 4;
        const QFont f = fontOf(10);
        const int h = QFontMetrics(f).height();
        const Columns c = columns(kPad, inner, y, h);
        // A side without a bonus gets an empty cell while the other side's text keeps its place.
        const auto bonus = [](std::int64_t b) { return b >= 1 ? "Battle ready +" + QString::number(b) : QString(); };
        cell(c.pBoth, bonus(g.player.bonusPoints), f, secondary);
        cell(c.oBoth, bonus(g.opponent.bonusPoints), f, secondary);
        y += h;
    }
    y += 6;
    {
        const QFont big = fontOf(20, QFont::Bold);
        const QFont caption = fontOf(10);
        const int h1 = QFontMetrics(big).height();
        const int h2 = QFontMetrics(caption).height();
        const Columns c = columns(kPad, inner, y, h1);
        cell(c.pBoth, QString::number(g.player.totalScore()), big, primary);
        cell(c.oBoth, QString::number(g.opponent.totalScore()), big, primary);
        // The captions sit directly under the scores, so y moves past both rows only at the end.
        const Columns d = columns(kPad, inner, y + h1, h2);
        cell(d.pBoth, "Total VP", caption, secondary);
        cell(d.oBoth, "Total VP", caption, secondary);
        y += h1 + h2;
    }
    y += 12;
    textRow("Tallyhorn", fontOf(11, QFont::DemiBold, 0.5), AppColors::mutedText(), Qt::AlignHCenter);
    // The bottom padding completes the height that the size hint, the background and the exported
    // image rely on.
    return y + kPad;
}

}  // namespace tallyhorn
