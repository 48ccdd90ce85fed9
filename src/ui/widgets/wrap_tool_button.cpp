/*
 * Measures and paints a text-only button whose text wraps to the width it is given. A layout
 * learns from the minimum hint how narrow the button may get and from the height for a width how
 * tall it then becomes. The size answers and the painted text's rectangle take the room around the
 * text from one place, and measuring and painting use the same flags, so the lines break alike in
 * both.
 */
#include "ui/widgets/wrap_tool_button.h"

#include <QtGui/QPainter>
#include <QtWidgets/QStyleOptionToolButton>
#include <QtWidgets/QStylePainter>

#include <algorithm>

namespace tallyhorn {
namespace {

// Centred, as a plain tool button draws its text.
constexpr int kFlags = Qt::TextWordWrap | Qt::AlignCenter;

}  // namespace

WrapToolButton::WrapToolButton(QWidget* parent) : QToolButton(parent) {
    setToolButtonStyle(Qt::ToolButtonTextOnly);
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

QSize WrapToolButton::padding() const {
    QStyleOptionToolButton option;
    initStyleOption(&option);
    // With no text and an empty content size, the style's answer is only the room it adds around a
    // text.
    option.text.clear();
    const QSize empty = style()->sizeFromContents(QStyle::CT_ToolButton, &option, QSize(0, 0), this);
    return empty.expandedTo(QSize(0, 0));
}

QSize WrapToolButton::sizeHint() const {
    const QFontMetrics metrics(font());
    const QSize text = metrics.size(Qt::TextSingleLine, this->text());
    return text + padding();
}

QSize WrapToolButton::minimumSizeHint() const {
    // The longest word: narrower than that a word would be cut.
    const QFontMetrics metrics(font());
    int widest = 0;
    for (const QString& word : text().split(QLatin1Char(' '), Qt::SkipEmptyParts)) widest = std::max(widest, metrics.horizontalAdvance(word));
    return QSize(widest, metrics.height()) + padding();
}

int WrapToolButton::heightForWidth(int width) const {
    // Text and font are compared at each call, because setText is not virtual and cannot be
    // overridden to drop the stored heights.
    if (text() != measuredText_ || font() != measuredFont_) {
        measured_.fill({-1, -1});
        measuredText_ = text();
        measuredFont_ = font();
    }
    for (const auto& [w, h] : measured_)
        if (w == width) return h;
    const QSize pad = padding();
    const QFontMetrics metrics(font());
    // The text gets the width less the padding: at 120 with a padding of 16 it wraps at 104. The
    // large height only leaves room for any number of lines.
    const QRect lines = metrics.boundingRect(QRect(0, 0, std::max(1, width - pad.width()), 100000), kFlags, text());
    // An empty text still gets the height of one line.
    const int height = std::max(lines.height(), metrics.height()) + pad.height();
    measured_[nextMeasured_] = {width, height};
    // The slots are refilled in turn, so a fifth width replaces the oldest of four.
    nextMeasured_ = (nextMeasured_ + 1) % measured_.size();
    return height;
}

bool WrapToolButton::event(QEvent* event) {
    switch (event->type()) {
    case QEvent::FontChange:
    case QEvent::StyleChange:
    case QEvent::Polish:
        measured_.fill({-1, -1});
        break;
    default:
        break;
    }
    return QToolButton::event(event);
}

QRect WrapToolButton::textRect() const {
    const QSize pad = padding();
    // An odd padding is split unevenly, 7 into 3 on the left and 4 on the right, so the text keeps
    // exactly the width heightForWidth wrapped it at.
    return rect().adjusted(pad.width() / 2, pad.height() / 2, -(pad.width() - pad.width() / 2), -(pad.height() - pad.height() / 2));
}

void WrapToolButton::paintEvent(QPaintEvent*) {
    // The style draws the button without its text (its hover, press and focus look), then the
    // text is drawn wrapped in the same colour the style would use.
    QStylePainter painter(this);
    QStyleOptionToolButton option;
    initStyleOption(&option);
    const QString text = option.text;
    option.text.clear();
    painter.drawComplexControl(QStyle::CC_ToolButton, option);
    painter.setFont(font());
    painter.setPen(option.palette.color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::ButtonText));
    painter.drawText(textRect(), kFlags, text);
}

}  // namespace tallyhorn
