/*
 * Builds one Qt style sheet as text from the colours AppColors gives at the moment of the call.
 * styleSheet() appends rule after rule, turning palette colours into text through css(), and
 * apply() sets the result on the application. Nothing is kept between calls, so a palette change
 * shows only after another apply(). Rules find their widgets by class, object name or dynamic
 * property, so those names must match what the widgets set.
 */
#include "ui/shell/app_theme.h"

#include "ui/shell/app_colors.h"

#include <QtWidgets/QApplication>

namespace tallyhorn {

// The alpha is kept: opaque black becomes #ff000000, where a plain name() would drop it.
QString AppTheme::css(const QColor& colour) { return colour.name(QColor::HexArgb); }

QString AppTheme::styleSheet() {
    const bool light = AppColors::isLight();
    // Buttons are filled with the primary text colour, so their label needs a contrasting shade:
    // white on a light palette, the dark text colour otherwise.
    const QString onPrimary = light ? QStringLiteral("#FFFFFFFF") : css(AppColors::darkText());
    const QString fieldFill = light ? QStringLiteral("#CCFFFFFF") : QStringLiteral("#FF212121");
    QColor indicator = AppColors::accentColor();
    // css() writes this alpha as hex 59, which is 89 of 255, so the rail's colour shows through
    // the checked item.
    indicator.setAlphaF(0.35);
    QString s;
    s += QStringLiteral("QWidget#appRoot, QWidget[tallyhornPage=\"true\"] { background-color: %1; }\n").arg(css(AppColors::primaryBackground()));
    s += QStringLiteral("QLabel { color: %1; background: transparent; }\n").arg(css(AppColors::primaryText()));
    // Qt matches property selectors when it polishes a widget, so a property changed later needs a
    // re-polish to show.
    s += QStringLiteral("QLabel[muted=\"true\"] { color: %1; }\n").arg(css(AppColors::mutedText()));
    s += QStringLiteral("QLabel[secondary=\"true\"] { color: %1; }\n").arg(css(AppColors::secondaryText()));
    s += QStringLiteral("QWidget#pageHeader { background-color: %1; border-bottom: 1px solid %2; }\n")
             .arg(css(AppColors::cardBackground()), css(AppColors::cardBorder()));
    s += QStringLiteral("QWidget#navigationRail, QWidget#bottomBar { background-color: %1; }\n").arg(css(AppColors::cardBackground()));
    s += QStringLiteral("QWidget#bottomBar { border-top: 1px solid %1; }\n").arg(css(AppColors::cardBorder()));
    s += QStringLiteral("QWidget#railDivider { background-color: %1; }\n").arg(css(AppColors::cardBorder()));
    s += QStringLiteral("QToolButton[navItem=\"true\"] { color: %1; background: transparent; border: none; border-radius: 14px; padding: 4px 2px; }\n")
             .arg(css(AppColors::mutedText()));
    s += QStringLiteral("QToolButton[navItem=\"true\"]:checked { color: %1; font-weight: 600; }\n").arg(css(AppColors::primaryText()));
    s += QStringLiteral("QToolButton[navItem=\"true\"][rail=\"true\"]:checked { background-color: %1; }\n").arg(css(indicator));
    // This plain rule comes after the navItem ones yet does not override them, because an
    // attribute selector is more specific than a bare class name.
    s += QStringLiteral("QToolButton { color: %1; background: transparent; border: none; }\n").arg(css(AppColors::primaryText()));
    s += QStringLiteral("QPushButton { background-color: %1; color: %2; border: none; border-radius: 6px; padding: 6px 14px; }\n")
             .arg(css(AppColors::primaryText()), onPrimary);
    s += QStringLiteral("QPushButton[flat=\"true\"] { background: transparent; color: %1; }\n").arg(css(AppColors::accentColor()));
    s += QStringLiteral("QLineEdit, QPlainTextEdit, QTextEdit { background-color: %1; color: %2; border: 1px solid %3; border-radius: 4px; padding: 6px; selection-background-color: %4; }\n")
             .arg(fieldFill, css(AppColors::primaryText()), css(AppColors::cardBorder()), css(AppColors::accentColor()));
    s += QStringLiteral("QLineEdit:focus, QPlainTextEdit:focus, QTextEdit:focus { border: 2px solid %1; }\n").arg(css(AppColors::primaryText()));
    s += QStringLiteral("QCheckBox { color: %1; }\n").arg(css(AppColors::primaryText()));
    s += QStringLiteral("QDialog { background-color: %1; }\n").arg(css(AppColors::cardBackground()));
    s += QStringLiteral("QWidget#bottomSheet { background-color: %1; border-top-left-radius: 12px; border-top-right-radius: 12px; }\n")
             .arg(css(AppColors::modalBackground()));
    s += QStringLiteral("QWidget#collapsibleCard { background-color: %1; border: 1px solid %2; border-radius: 12px; }\n")
             .arg(css(AppColors::cardBackground()), css(AppColors::cardBorder()));
    // The child selectors reach the viewport and the widget inside it, so the page background
    // shows through.
    s += QStringLiteral("QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; border: none; }\n");
    s += QStringLiteral("QToolTip { background-color: %1; color: %2; border: 1px solid %3; }\n")
             .arg(css(AppColors::tooltipBackground()), css(AppColors::tooltipText()), css(AppColors::tooltipBorder()));
    s += QStringLiteral("QMenu { background-color: %1; color: %2; border: 1px solid %3; }\n")
             .arg(css(AppColors::dropdownBackground()), css(AppColors::primaryText()), css(AppColors::cardBorder()));
    s += QStringLiteral("QMenu::item:selected { background-color: %1; }\n").arg(css(AppColors::primaryTextWithOpacity10()));
    return s;
}

void AppTheme::apply() {
    // qApp is null until an application object exists; the call then does nothing.
    if (qApp) qApp->setStyleSheet(styleSheet());
}

}  // namespace tallyhorn
