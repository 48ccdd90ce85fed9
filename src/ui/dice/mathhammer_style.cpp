/*
 * Turns colours into style sheets for buttons and cards, derives two further colours from the
 * palette, and holds the wording of three notes. pill() makes its sheet once, at the call, so new
 * colours need another call, while card() hands AppTheme a function that reads the palette each
 * time it runs.
 */
#include "ui/dice/mathhammer_style.h"

#include "ui/theme/app_colors.h"
#include "ui/theme/app_theme.h"
#include "ui/theme/text_style.h"

#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QWidget>

namespace tallyhorn::mathhammer_style {

void pill(QAbstractButton* button, const QColor& fill, const QColor& border, const QColor& text, bool bold) {
    button->setStyleSheet(QStringLiteral("QAbstractButton { background: %1; border: 1px solid %2; color: %3; border-radius: 14px;"
                                         " padding: 5px 12px; }"
                                         "QAbstractButton:focus { border: 2px solid %4; }")
                              .arg(AppTheme::css(fill), AppTheme::css(border), AppTheme::css(AppTheme::readable(text, fill)),
                                   AppTheme::css(AppTheme::focusRing())));
    TextStyle::apply(button, 13, bold ? QFont::Bold : QFont::Normal);
}

QColor chipText() {
    const QColor fill = AppColors::chipBackground();
    // 4.5 is the WCAG AA minimum contrast for normal text. Below it the dark text is the starting
    // point, and readable() still gets the fill to check it against.
    const QColor text = AppColors::primaryText();
    // The light chip of the dark palettes takes the dark text.
    if (AppTheme::contrast(text, fill) >= 4.5) return text;
    return AppTheme::readable(AppColors::darkText(), fill);
}

QString expectedKillsNote() {
    return QStringLiteral("Avg Kills: the expected number of whole models destroyed, at most the unit's size. The weapons "
                          "fire in order at the same unit, each on what the ones before it left.");
}

QString simulatedKillsNote() {
    return QStringLiteral("Models Killed: whole models destroyed in each simulated run, the weapons firing in order at "
                          "the same unit, as the results' Avg Kills count them.");
}

QString estimateNote() {
    return QStringLiteral("≈ an estimate: this attack has more dice than the exact calculation follows.");
}

void card(QWidget* widget) {
    // A plain QWidget paints no style sheet background without this attribute.
    widget->setAttribute(Qt::WA_StyledBackground);
    // Made again on a palette switch: an open calculator kept the old palette's dark cards.
    const QString name = widget->objectName().replace(QLatin1Char('.'), QStringLiteral("\\."));
    // The name is copied now, so the object name must be set before card() is called. Its dots are
    // escaped because "#a.b" would select on a class b.
    AppTheme::styleWith(widget, [name] {
        return QStringLiteral("#%1 { background: %2; border: 1px solid %3; border-radius: 8px; }"
                              "QLabel, QRadioButton, QCheckBox { color: %4; }")
            .arg(name, AppTheme::css(AppColors::cardBackground()), AppTheme::css(AppColors::cardBorder()), AppTheme::css(AppColors::primaryText()));
    });
}

QColor oddTint(const QColor& base) {
    const QColor t = AppColors::primaryText();
    // Works per channel and truncates: 255 mixed with 0 gives 244.8, so 244.
    auto mix = [](int a, int b) { return static_cast<int>(a * 0.96 + b * 0.04); };
    return QColor(mix(base.red(), t.red()), mix(base.green(), t.green()), mix(base.blue(), t.blue()));
}

}  // namespace tallyhorn::mathhammer_style
