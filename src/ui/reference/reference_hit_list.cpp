/*
 * Draws a list of section headers and clickable cards in one widget, without a child widget per
 * row. layoutRows() computes a rectangle for each row, and painting, hit testing and scrolling all
 * read those rectangles. Rows are counted in two ways: by row, headers included, and by card,
 * headers left out; cards_ translates a card index to its row. The current card, the pressed card
 * and the index given to the open callback are card indices.
 */
#include "ui/reference/reference_hit_list.h"

#include "ui/reference/reference_look.h"
#include "ui/theme/app_colors.h"
#include "ui/theme/app_icons.h"
#include "ui/theme/app_theme.h"
#include "ui/theme/text_style.h"

#include <QtGui/QKeyEvent>
#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtWidgets/QScrollArea>

#include <algorithm>

namespace tallyhorn {
namespace {

// The card look of ReferenceCard, drawn instead of built.
constexpr int headerAbove = 16;
constexpr int headerBelow = 8;
// Also follows the last card, and is the margin kept around a card scrolled into view.
constexpr int cardGap = 8;
constexpr int padLeft = 16;
constexpr int padRight = 12;
constexpr int padVertical = 10;
constexpr int iconSize = 20;
constexpr int iconGap = 16;
constexpr int chevronSize = 20;
constexpr int subtitleGap = 2;
constexpr qreal radius = 12;

// Fonts are made on each call rather than stored, so that measuring and drawing ask for them in
// the same way.
QFont headerFont() { return TextStyle::font(14, QFont::DemiBold); }
QFont titleFont() { return TextStyle::font(16, QFont::Medium); }
QFont subtitleFont() { return TextStyle::font(13); }

}  // namespace

ReferenceHitList::ReferenceHitList(std::vector<Row> rows, OnOpen onOpen, QWidget* parent)
    : QWidget(parent), rows_(std::move(rows)), onOpen_(std::move(onOpen)) {
    setFocusPolicy(Qt::StrongFocus);
    // Without tracking, move events come only while a button is held, and the hand cursor would
    // not follow the pointer.
    setMouseTracking(true);
    setAttribute(Qt::WA_OpaquePaintEvent, false);
    // For the rows header, A, B, header, C this gives cards_ = {1, 2, 4}, so card 2 is row 4.
    for (std::size_t i = 0; i < rows_.size(); ++i)
        if (!rows_[i].header) cards_.push_back(static_cast<int>(i));
    if (!cards_.empty()) current_ = 0;
    // Laid out here so that the size hints give the full height before the first resize.
    layoutRows();
}

// Stacks the rows from the top. Heights depend on fonts and on which parts a row has, never on the
// width, since long text is elided, not wrapped. With a 19 px title line and a 16 px subtitle
// line, a card is 20 + 37 = 57 high and the next row starts 65 lower; without the subtitle the 20
// px chevron decides and the card is 40 high.
void ReferenceHitList::layoutRows() {
    const int headerHeight = headerAbove + QFontMetrics(headerFont()).height() + headerBelow;
    const int titleHeight = QFontMetrics(titleFont()).height();
    const int subtitleHeight = QFontMetrics(subtitleFont()).height();
    rects_.clear();
    rects_.reserve(rows_.size());
    int y = 0;
    const int w = std::max(1, width());
    for (const Row& row : rows_) {
        if (row.header) {
            rects_.emplace_back(0, y, w, headerHeight);
            y += headerHeight;
            continue;
        }
        const int texts = titleHeight + (row.subtitle.isEmpty() ? 0 : subtitleGap + subtitleHeight);
        const int h = padVertical * 2 + std::max({texts, row.icon.isEmpty() ? 0 : iconSize, chevronSize});
        rects_.emplace_back(0, y, w, h);
        y += h + cardGap;
    }
    // A resize runs through here too, so the minimum height is touched only when it really
    // changes; a mere change of width must not set off another layout round.
    if (height_ != y) {
        height_ = y;
        setMinimumHeight(height_);
        updateGeometry();
    }
}

QSize ReferenceHitList::sizeHint() const { return {320, height_}; }
QSize ReferenceHitList::minimumSizeHint() const { return {120, height_}; }

void ReferenceHitList::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    layoutRows();
}

int ReferenceHitList::cardNamed(const QString& title) const {
    for (int i = 0; i < cardCount(); ++i)
        if (card(i).title == title) return i;
    return -1;
}

QStringList ReferenceHitList::headers() const {
    QStringList out;
    for (const Row& row : rows_)
        if (row.header) out << row.title;
    return out;
}

// An index out of range gives a null rectangle, which revealCurrent() relies on for an empty list.
QRect ReferenceHitList::cardRect(int index) const {
    if (index < 0 || index >= cardCount()) return {};
    return rects_[static_cast<std::size_t>(cards_[static_cast<std::size_t>(index)])];
}

// Clamping makes the arrow keys stop at the first and last card. The empty check must come first,
// as the clamp's upper bound would otherwise be -1, below its lower one.
void ReferenceHitList::setCurrentCard(int index) {
    if (cards_.empty()) return;
    index = std::clamp(index, 0, cardCount() - 1);
    if (index == current_) return;
    current_ = index;
    revealCurrent();
    update();
}

void ReferenceHitList::open(int index) {
    if (index < 0 || index >= cardCount() || !onOpen_) return;
    // The owner may replace this list while opening; the callback is copied first.
    const OnOpen onOpen = onOpen_;
    onOpen(index);
}

void ReferenceHitList::revealCurrent() {
    const QRect r = cardRect(current_);
    if (r.isNull()) return;
    for (QWidget* p = parentWidget(); p; p = p->parentWidget())
        if (auto* area = qobject_cast<QScrollArea*>(p)) {
            if (!area->widget()) return;
            const QPoint centre = mapTo(area->widget(), r.center());
            // The margin is measured from the card's centre: for a card 57 high it is 28 + 8 = 36
            // px up and down, which covers the card and its gap. Only the nearest scroll area is
            // moved.
            area->ensureVisible(centre.x(), centre.y(), 0, r.height() / 2 + cardGap);
            return;
        }
}

int ReferenceHitList::cardAt(QPoint pos) const {
    for (int i = 0; i < cardCount(); ++i)
        if (cardRect(i).contains(pos)) return i;
    return -1;
}

void ReferenceHitList::paintEvent(QPaintEvent* event) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRect dirty = event->rect();
    const QFont header = headerFont();
    const QFont title = titleFont();
    const QFont subtitle = subtitleFont();
    const QFontMetrics titleMetrics(title);
    const QFontMetrics subtitleMetrics(subtitle);
    // Headers stand on the page, the rest on the cards: each reads on its own (the secondary text
    // as it is fell to 1.7:1 on a mid-tone card).
    const QColor headerInk = AppTheme::secondaryTextOn(AppColors::primaryBackground());
    const QColor secondary = AppTheme::secondaryTextOn(AppColors::cardBackground());
    const QColor primary = AppColors::primaryText();
    const QColor iconColour = ReferenceLook::current().hitIconColor();
    const qreal dpr = devicePixelRatioF();
    const QPixmap chevron = AppIcons::pixmap(QStringLiteral("chevron_right"), secondary, chevronSize, dpr);
    // QWidget repaints on gaining or losing focus by default, so the ring follows without a focus
    // handler here.
    const bool focused = hasFocus();
    int cardIndex = -1;
    for (std::size_t i = 0; i < rows_.size(); ++i) {
        const Row& row = rows_[i];
        const QRect r = rects_[i];
        // Counted before rows outside the dirty area are skipped; otherwise a partial repaint
        // would put the focus ring on the wrong card.
        if (!row.header) ++cardIndex;
        if (!r.intersects(dirty)) continue;
        if (row.header) {
            p.setFont(header);
            p.setPen(headerInk);
            const QRect text = r.adjusted(0, headerAbove, 0, -headerBelow);
            p.drawText(text, Qt::AlignLeft | Qt::AlignVCenter, QFontMetrics(header).elidedText(row.title, Qt::ElideRight, text.width()));
            continue;
        }
        const bool ring = focused && cardIndex == current_;
        const qreal line = ring ? 2.0 : 1.0;
        QPainterPath shape;
        // Inset by half the line, because a pen draws centred on its path; even the 2 px ring then
        // stays inside the card's rectangle.
        shape.addRoundedRect(QRectF(r).adjusted(line / 2, line / 2, -line / 2, -line / 2), radius, radius);
        p.fillPath(shape, AppColors::cardBackground());
        p.setPen(QPen(ring ? primary : AppColors::cardBorder(), line));
        p.drawPath(shape);

        int x = r.left() + padLeft;
        if (!row.icon.isEmpty()) {
            const QPixmap glyph = AppIcons::pixmap(row.icon, iconColour, iconSize, dpr);
            if (!glyph.isNull()) p.drawPixmap(QRect(x, r.center().y() - iconSize / 2, iconSize, iconSize), glyph);
            // Moves on even when the glyph is missing, matching textRects(), which reserves the
            // space whenever an icon is named.
            x += iconSize + iconGap;
        }
        const int right = r.right() - padRight - chevronSize;
        if (!chevron.isNull())
            p.drawPixmap(QRect(right, r.center().y() - chevronSize / 2, chevronSize, chevronSize), chevron);
        else {
            p.setFont(title);
            p.setPen(secondary);
            p.drawText(QRect(right, r.top(), chevronSize, r.height()), Qt::AlignCenter, QStringLiteral("\u203A"));
        }
        const auto [titleRect, subtitleRect] = textRects(i);
        p.setFont(title);
        p.setPen(primary);
        p.drawText(titleRect, Qt::AlignLeft | Qt::AlignVCenter, titleMetrics.elidedText(row.title, Qt::ElideRight, titleRect.width()));
        if (!row.subtitle.isEmpty()) {
            p.setFont(subtitle);
            p.setPen(secondary);
            p.drawText(subtitleRect, Qt::AlignLeft | Qt::AlignVCenter, subtitleMetrics.elidedText(row.subtitle, Qt::ElideRight, subtitleRect.width()));
        }
    }
}

// Places the texts for both paintEvent() and drawnTexts(), so the icon and chevron sums here must
// match those in paintEvent(). In a list 320 wide, a card with an icon has its text at 16 + 36 =
// 52; the chevron starts at 319 - 12 - 20 = 287, which leaves 287 - 52 - 8 = 227 for the text.
std::pair<QRect, QRect> ReferenceHitList::textRects(std::size_t i) const {
    const Row& row = rows_[i];
    const QRect r = rects_[i];
    const int x = r.left() + padLeft + (row.icon.isEmpty() ? 0 : iconSize + iconGap);
    const int right = r.right() - padRight - chevronSize;
    const int textWidth = std::max(0, right - x - 8);
    const int titleHeight = QFontMetrics(titleFont()).height();
    const int subtitleHeight = QFontMetrics(subtitleFont()).height();
    const int textsHeight = titleHeight + (row.subtitle.isEmpty() ? 0 : subtitleGap + subtitleHeight);
    const int y = r.center().y() - textsHeight / 2;
    const QRect titleRect(x, y, textWidth, titleHeight);
    // QRect::bottom() is the last row inside the rectangle, hence the 1 before the gap. A null
    // subtitle rectangle tells drawnTexts() that there is none.
    return {titleRect, row.subtitle.isEmpty() ? QRect() : QRect(x, titleRect.bottom() + 1 + subtitleGap, textWidth, subtitleHeight)};
}

// Gives the full texts with their rectangles, even where painting shortens them with an ellipsis.
// Headers are left out.
QVariantList ReferenceHitList::drawnTexts() const {
    QVariantList out;
    for (std::size_t i = 0; i < rows_.size() && i < rects_.size(); ++i) {
        if (rows_[i].header) continue;
        const auto [title, subtitle] = textRects(i);
        out << QVariantMap{{QStringLiteral("rect"), title}, {QStringLiteral("text"), rows_[i].title}};
        if (!subtitle.isNull()) out << QVariantMap{{QStringLiteral("rect"), subtitle}, {QStringLiteral("text"), rows_[i].subtitle}};
    }
    return out;
}

void ReferenceHitList::mousePressEvent(QMouseEvent* event) {
    pressed_ = event->button() == Qt::LeftButton ? cardAt(event->position().toPoint()) : -1;
    if (pressed_ >= 0) {
        // Set directly, not through setCurrentCard(): a scroll at this point would move the card
        // from under the pointer before the release.
        current_ = pressed_;
        update();
    }
    QWidget::mousePressEvent(event);
}

void ReferenceHitList::mouseReleaseEvent(QMouseEvent* event) {
    const int released = event->button() == Qt::LeftButton ? cardAt(event->position().toPoint()) : -1;
    // The press is forgotten on any release, so it cannot pair with a later one. Pressing card 1
    // and releasing on card 2, a header or a gap opens nothing.
    const int pressed = std::exchange(pressed_, -1);
    if (released >= 0 && released == pressed) return open(released);
    QWidget::mouseReleaseEvent(event);
}

void ReferenceHitList::mouseMoveEvent(QMouseEvent* event) {
    setCursor(cardAt(event->position().toPoint()) >= 0 ? Qt::PointingHandCursor : Qt::ArrowCursor);
    QWidget::mouseMoveEvent(event);
}

void ReferenceHitList::keyPressEvent(QKeyEvent* event) {
    // Keypad keys carry their own modifier, so it is let through for the keypad's Enter.
    // Combinations with other modifiers go to the base class.
    if (event->modifiers() == Qt::NoModifier || event->modifiers() == Qt::KeypadModifier) {
        switch (event->key()) {
        case Qt::Key_Up: return setCurrentCard(current_ - 1);
        case Qt::Key_Down: return setCurrentCard(current_ + 1);
        case Qt::Key_Home: return setCurrentCard(0);
        case Qt::Key_End: return setCurrentCard(cardCount() - 1);
        case Qt::Key_Return:
        case Qt::Key_Enter:
        case Qt::Key_Space: return open(current_);
        default: break;
        }
    }
    QWidget::keyPressEvent(event);
}

void ReferenceHitList::changeEvent(QEvent* event) {
    // The text scale or the palette changed: measure and draw again.
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange || event->type() == QEvent::PaletteChange) {
        layoutRows();
        // Needed besides the layout, since a new palette alone leaves all heights as they were and
        // layoutRows() then requests nothing.
        update();
    }
    QWidget::changeEvent(event);
}

}  // namespace tallyhorn
