#pragma once

#include "core/gamedata/reference_records.h"

#include <QtCore/QString>
#include <QtGui/QColor>

#include <optional>
#include <vector>

class QWidget;

namespace tallyhorn {

// The "Combat" section of the Drumvale rules: numbered stages, grouped modifiers, notes, plain
// passages and the live roll chart with a legend from the chart zones that follow it. A
// section without containers shows the roll chart alone.
class DruCombatPage {
public:
    // The views of the section in order. The view of the highlighted title is drawn highlighted;
    // with `anchor`, the first such view also carries the page's highlight anchor.
    static std::vector<QWidget*> build(const std::vector<RuleContainer>& containers, bool anchor,
                                       const std::optional<QString>& highlightedTitle);

    // The colour of a modifier's change: green for a plus, red for a minus (sign or hyphen),
    // cyan for both, ink for neither.
    static QColor changeColour(const QString& valueLine);
};

}  // namespace tallyhorn
