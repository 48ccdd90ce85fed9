#include "ui/widgets/wrap_label.h"

#include <QtCore/QEvent>

namespace tallyhorn {

WrapLabel::WrapLabel(const QString& text, QWidget* parent) : QLabel(text, parent) { setWordWrap(true); }

void WrapLabel::checkMeasured() const {
    // The text is compared, not followed: QLabel::setText is not virtual.
    const std::array<int, 5> insets{margin(), indent(), frameWidth(), int(textFormat()), int(wordWrap())};
    if (measured_ != text() || measuredFont_ != font() || measuredMargins_ != contentsMargins() || measuredInsets_ != insets) {
        measured_ = text();
        measuredFont_ = font();
        measuredMargins_ = contentsMargins();
        measuredInsets_ = insets;
        heights_.fill({0, 0});
        sizeHint_ = minimumSizeHint_ = QSize();
    }
}

QSize WrapLabel::sizeHint() const {
    checkMeasured();
    if (!sizeHint_.isValid()) sizeHint_ = QLabel::sizeHint();
    return sizeHint_;
}

QSize WrapLabel::minimumSizeHint() const {
    checkMeasured();
    if (!minimumSizeHint_.isValid()) minimumSizeHint_ = QLabel::minimumSizeHint();
    return minimumSizeHint_;
}

int WrapLabel::heightForWidth(int width) const {
    checkMeasured();
    for (const auto& [w, h] : heights_)
        if (w == width && w != 0) return h;
    const int height = QLabel::heightForWidth(width);
    heights_[next_] = {width, height};
    next_ = (next_ + 1) % heights_.size();
    return height;
}

void WrapLabel::changeEvent(QEvent* event) {
    // A font or margins change every height (and are compared again when asked); a style change
    // that brings neither keeps them.
    switch (event->type()) {
        case QEvent::FontChange:
        case QEvent::ContentsRectChange:
        case QEvent::LayoutDirectionChange:
            heights_.fill({0, 0});
            sizeHint_ = minimumSizeHint_ = QSize();
            break;
        default:
            break;
    }
    QLabel::changeEvent(event);
}

}  // namespace tallyhorn
