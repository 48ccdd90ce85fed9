#include "ui/view/fitting_label.h"

#include <optional>

namespace tallyhorn {

namespace {

std::optional<int> fittingHeight(const QLabel& label, int width) {
    if (label.textFormat() != Qt::PlainText || !label.wordWrap()) return std::nullopt;
    // The hint is the text at the width it would take; its least height is its lines unwrapped.
    // The same height means nothing wrapped at the hint's width, so nothing wraps wider.
    const QSize hint = label.sizeHint();
    if (width >= hint.width() && label.minimumSizeHint().height() == hint.height()) return hint.height();
    return std::nullopt;
}

}  // namespace

int FittingLabel::heightForWidth(int width) const {
    if (const auto height = fittingHeight(*this, width)) return *height;
    return WrapLabel::heightForWidth(width);
}

int MutedFittingLabel::heightForWidth(int width) const {
    if (const auto height = fittingHeight(*this, width)) return *height;
    return MutedWrapLabel::heightForWidth(width);
}

}  // namespace tallyhorn
