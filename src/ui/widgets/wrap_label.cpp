#include "ui/widgets/wrap_label.h"

#include <QtCore/QEvent>

namespace tallyhorn {

WrapLabel::WrapLabel(const QString& text, QWidget* parent) : QLabel(text, parent) { setWordWrap(true); }

int WrapLabel::heightForWidth(int width) const {
    // The text is compared, not followed: QLabel::setText is not virtual.
    if (measured_ != text()) {
        measured_ = text();
        heights_.fill({0, 0});
    }
    for (const auto& [w, h] : heights_)
        if (w == width && w != 0) return h;
    const int height = QLabel::heightForWidth(width);
    heights_[next_] = {width, height};
    next_ = (next_ + 1) % heights_.size();
    return height;
}

void WrapLabel::changeEvent(QEvent* event) {
    // A font, a style sheet or the margins that come with them change every height.
    switch (event->type()) {
        case QEvent::FontChange:
        case QEvent::StyleChange:
        case QEvent::ContentsRectChange:
        case QEvent::LayoutDirectionChange:
            heights_.fill({0, 0});
            break;
        default:
            break;
    }
    QLabel::changeEvent(event);
}

}  // namespace tallyhorn
