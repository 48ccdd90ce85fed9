// Wrapping labels whose look is a rule of a style sheet that names their class (see
// ui/theme/role_widgets.h for why a class and not a property).
#pragma once

#include "ui/widgets/wrap_label.h"

namespace tallyhorn {

// Text in the theme's muted colour.
class MutedWrapLabel : public WrapLabel {
    Q_OBJECT
public:
    using WrapLabel::WrapLabel;
};

// Text in the theme's secondary colour.
class SecondaryWrapLabel : public WrapLabel {
    Q_OBJECT
public:
    using WrapLabel::WrapLabel;
};

// Text on the list-item colour (a light row or tile), in the ink that reads on it, and in its
// secondary ink.
class ListItemWrapLabel : public WrapLabel {
    Q_OBJECT
public:
    using WrapLabel::WrapLabel;
};
class ListItemSecondaryWrapLabel : public WrapLabel {
    Q_OBJECT
public:
    using WrapLabel::WrapLabel;
};

}  // namespace tallyhorn
