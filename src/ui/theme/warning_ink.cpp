#include "ui/theme/warning_ink.h"

#include "ui/theme/app_colors.h"
#include "ui/theme/app_theme.h"

#include <QtCore/QPointer>
#include <QtWidgets/QWidget>

namespace tallyhorn {

QColor warningInk(const QColor& hue, bool flat) {
    // A filled button is drawn in the primary text colour (the application sheet).
    if (!flat) return AppTheme::readable(hue, AppColors::primaryText());
    // A flat one shows whatever it stands on: the page, a card or a dialog.
    QColor colour = hue;
    const QColor surfaces[] = {AppColors::primaryBackground(), AppColors::cardBackground(), AppColors::modalBackground()};
    for (int round = 0; round < 2; ++round)
        for (const QColor& surface : surfaces) colour = AppTheme::readable(colour, surface);
    return colour;
}

void followWarning(QWidget* button, const QColor& hue, const QString& rest) {
    if (!button) return;
    // Whether it is flat is asked at each make: a dialog may make its buttons flat later.
    QPointer<QWidget> target = button;
    AppTheme::styleWith(button, [target, hue, rest] {
        const bool flat = target && target->property("flat").toBool();
        return QStringLiteral("color: %1;").arg(AppTheme::css(warningInk(hue, flat))) + rest;
    });
}

}  // namespace tallyhorn
