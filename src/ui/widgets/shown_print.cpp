/*
 * Turns a widget tree into text that can be compared with another tree's. `shownPrint` starts at
 * the root and `printOne` recurses depth first, appending one entry per widget to a single shared
 * string. State common to all widgets comes first, then what the particular kind of widget
 * displays.
 */
#include "ui/widgets/shown_print.h"

#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPlainTextEdit>
#include <QtWidgets/QProgressBar>
#include <QtWidgets/QTextEdit>
#include <QtWidgets/QWidget>

#include <QtCore/QVariant>

namespace tallyhorn {
namespace {

// Only the size and pixel ratio count, as in " pix=96x96@2", so different pictures of equal size
// print alike.
void printPixmap(QString& out, const QPixmap& pixmap) {
    if (pixmap.isNull()) return;
    out += QStringLiteral(" pix=%1x%2@%3").arg(pixmap.width()).arg(pixmap.height()).arg(pixmap.devicePixelRatio());
}

// Each level adds one leading space, so the same widgets nested differently give different prints.
void printOne(QString& out, const QWidget* w, const QWidget* root, int depth) {
    out += QString(depth, QLatin1Char(' '));
    out += QLatin1String(w->metaObject()->className());
    out += QLatin1Char('#') + w->objectName();
    // Not yet shown trees and shown ones answer alike: hidden means hidden by the builder.
    if (w != root && !w->isVisibleTo(root)) out += QStringLiteral(" hidden");
    // Qt disables children along with their parent, so one disabled container marks its whole
    // subtree.
    if (!w->isEnabled()) out += QStringLiteral(" off");
    if (!w->toolTip().isEmpty()) out += QStringLiteral(" tip=") + w->toolTip();
    if (!w->styleSheet().isEmpty()) out += QStringLiteral(" css=") + w->styleSheet();
    out += QStringLiteral(" font=") + w->font().toString();
    // An unset property gives an invalid variant and prints nothing.
    if (const QVariant acted = w->property(kShownPrintData); acted.isValid()) out += QStringLiteral(" data=") + acted.toString();
    if (const auto* label = qobject_cast<const QLabel*>(w)) {
        out += QStringLiteral(" text=") + label->text();
        printPixmap(out, label->pixmap());
    } else if (const auto* button = qobject_cast<const QAbstractButton*>(w)) {
        out += QStringLiteral(" text=") + button->text();
        // Buttons that cannot be checked print neither word.
        if (button->isCheckable()) out += button->isChecked() ? QStringLiteral(" on") : QStringLiteral(" unset");
        if (!button->icon().isNull()) out += QStringLiteral(" icon");
    } else if (const auto* field = qobject_cast<const QLineEdit*>(w)) {
        out += QStringLiteral(" text=") + field->text() + QStringLiteral(" hint=") + field->placeholderText();
    } else if (const auto* plain = qobject_cast<const QPlainTextEdit*>(w)) {
        out += QStringLiteral(" text=") + plain->toPlainText();
    } else if (const auto* rich = qobject_cast<const QTextEdit*>(w)) {
        // HTML rather than plain text, so a change of formatting alone alters the print.
        out += QStringLiteral(" text=") + rich->toHtml();
    } else if (const auto* bar = qobject_cast<const QProgressBar*>(w)) {
        // A bar from 0 to 10 standing at 3 prints " bar=0-10:3".
        out += QStringLiteral(" bar=%1-%2:%3").arg(bar->minimum()).arg(bar->maximum()).arg(bar->value());
    }
    out += QLatin1Char('\n');
    for (const QObject* child : w->children()) {
        const auto* widget = qobject_cast<const QWidget*>(child);
        // Layouts and other non-widgets are skipped, as are dialogs and menus that are windows of
        // their own.
        if (!widget || widget->isWindow()) continue;
        // A scroll area's bars come and go with its size and move as the player scrolls.
        if (widget->objectName().startsWith(QLatin1String("qt_scrollarea_")) && widget->objectName().endsWith(QLatin1String("container"))) continue;
        printOne(out, widget, root, depth + 1);
    }
}

}  // namespace

// A null root gives an empty string.
QString shownPrint(const QWidget* root) {
    QString out;
    if (root) printOne(out, root, root, 0);
    return out;
}

}  // namespace tallyhorn
