/*
 * Decides whether a widget has room for a wide layout and how that room is shared out. The user's
 * switch is kept in one in-process flag, which the width tests and the insets consult but the
 * column count does not. Widths come from the nearest marked ancestor, or else the window.
 */
#include "ui/theme/layout_utils.h"

#include "app/settings/preference_store.h"
#include "app/settings/prefs.h"

#include <QtCore/QVariant>
#include <QtWidgets/QWidget>

#include <algorithm>
#include <cmath>

namespace tallyhorn {
namespace {

bool& wideEnabled() {
    static bool enabled = true;
    return enabled;
}

constexpr const char* kPaneMediaWidth = "tallyhornPaneMediaWidth";

}  // namespace

bool WideLayoutPreference::enabled() { return wideEnabled(); }

void WideLayoutPreference::load() { wideEnabled() = PreferenceStore::to().get(Prefs::wideLayoutsEnabled); }

void WideLayoutPreference::set(bool value) {
    // Memory changes first, so layouts asked straight afterwards already see the new value.
    wideEnabled() = value;
    PreferenceStore::to().set(Prefs::wideLayoutsEnabled, value).detach();
}

void WideLayoutPreference::setForTests(bool value) { wideEnabled() = value; }

double screenWidthAt(const QWidget* widget) {
    for (const QWidget* w = widget; w; w = w->parentWidget()) {
        const QVariant width = w->property(kPaneMediaWidth);
        if (width.isValid()) return width.toDouble();
        // Stops at the window, so a dialog never takes its parent's width.
        if (w->isWindow()) return w->width();
    }
    return 0;
}

bool isWideLayout(const QWidget* widget) {
    return WideLayoutPreference::enabled() && widget && screenWidthAt(widget) >= kWideLayoutWidth;
}

bool hasWideRoom(double width, double minWidth) {
    return WideLayoutPreference::enabled() && std::isfinite(width) && width >= minWidth;
}

void setPaneMediaWidth(QWidget* widget, double width) { widget->setProperty(kPaneMediaWidth, width); }

// An invalid QVariant removes the dynamic property, so lookups climb past this widget again.
void clearPaneMediaWidth(QWidget* widget) { widget->setProperty(kPaneMediaWidth, QVariant()); }

QMargins readableInsetsFor(double available, double maxWidth, QMargins base) {
    if (!WideLayoutPreference::enabled() || !std::isfinite(available) || available <= maxWidth) return base;
    // Available 1000 with maxWidth 700 adds 150 to each side.
    const int side = static_cast<int>(std::lround((available - maxWidth) / 2));
    return QMargins(base.left() + side, base.top(), base.right() + side, base.bottom());
}

int responsiveColumnsFor(double width, double minItemWidth, int maxColumns, double spacing) {
    if (!std::isfinite(width)) return 1;
    // The last column needs no gap, hence the added spacing: (620 + 10) / (200 + 10) gives 3.
    const int columns = static_cast<int>(std::floor((width + spacing) / (minItemWidth + spacing)));
    return std::clamp(columns, 1, std::max(1, maxColumns));
}

}  // namespace tallyhorn
