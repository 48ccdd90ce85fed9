#pragma once

#include <QtCore/QString>

#include "app/util/future.h"
#include "core/reference/layout_image.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

class QWidget;

namespace tallyhorn {

// The bottom sheet that offers a matchup's layouts: a tap previews one full screen and its pick
// button chooses it; "Draw random" previews a layout drawn at random.
class LayoutPickSheet {
public:
    static QString defaultTitle() { return QStringLiteral("Choose Layout"); }

    // The chosen layout's base image, or none when dismissed; with no layouts none at once and
    // nothing shown. `onChosen` hears whether the chosen layout was drawn at random.
    static Future<std::optional<std::string>> show(QWidget* context, std::vector<LayoutImage> layouts,
                                                   std::optional<std::string> currentBaseImage = std::nullopt,
                                                   std::function<void(bool)> onChosen = {},
                                                   QString title = defaultTitle());

    // Where "Draw random" gets its index below `count` (tests); unset: a fresh unseeded generator.
    static void setRandomIndexForTests(std::function<int(int count)> pick);
};

}  // namespace tallyhorn
