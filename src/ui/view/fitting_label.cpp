#include "ui/view/fitting_label.h"

namespace tallyhorn {

int FittingLabel::heightForWidth(int width) const {
    if (textFormat() == Qt::PlainText && wordWrap()) {
        // The hint is the text at the width it would take; its least height is its lines unwrapped.
        // The same height means nothing wrapped at the hint's width, so nothing wraps wider.
        const QSize hint = sizeHint();
        if (width >= hint.width() && minimumSizeHint().height() == hint.height()) return hint.height();
    }
    return WrapLabel::heightForWidth(width);
}

}  // namespace tallyhorn
