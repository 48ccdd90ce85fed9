#pragma once

#include "ui/widgets/role_labels.h"
#include "ui/widgets/wrap_label.h"

namespace tallyhorn {

// A word-wrapped plain-text label that knows when its text fits: at any width at least as wide
// as its text on one line it is that line's height, with nothing laid out. A tile's profile
// values are dozens of short texts each asked for its height at every width its column takes
// while the tile is laid out (a grid's columns settle a pixel or two apart), and a label shapes
// its text again for each.
class FittingLabel : public WrapLabel {
public:
    using WrapLabel::WrapLabel;
    int heightForWidth(int width) const override;
};

// The same in the theme's muted colour (its class is what the style sheet's rule names).
class MutedFittingLabel : public MutedWrapLabel {
public:
    using MutedWrapLabel::MutedWrapLabel;
    int heightForWidth(int width) const override;
};

}  // namespace tallyhorn
