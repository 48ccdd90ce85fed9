#pragma once

#include "app/util/future.h"
#include "app/util/json.h"

#include <QtCore/QString>
#include <QtGui/QColor>

#include <functional>
#include <string>

class QLabel;
class QPushButton;
class QWidget;

namespace tallyhorn {

class MessageDialog;

// Small pieces the overlay, game-systems and list-deletion sections of the settings screen share:
// help texts, bold labels, tappable tiles, the red "Delete" of a destructive dialog, and the
// store of a setting.
class SectionRows {
public:
    // 12-pixel muted text with a line height of 1.4, wrapping.
    static QLabel* helpText(const QString& text, QWidget* parent);
    // New text for a help text (line breaks kept); its accessible name is the plain text.
    static void setHelpText(QLabel* label, const QString& text);
    // The named icon at `size` pixels; hidden when the icon set does not hold it.
    static QLabel* icon(const QString& name, const QColor& colour, int size, QWidget* parent);
    // Text of `size` in `weight` and the palette colour `colour` answers.
    static QLabel* text(const QString& text, double size, int weight, QWidget* parent);
    // A flat full-width row: the icon, the bold title and a chevron; `onTap` runs on a click.
    static QPushButton* actionTile(const QString& icon, const QString& title, std::function<void()> onTap,
                                   QWidget* parent);
    // A dialog with "Cancel" and a red "Delete", over the application root; its result is
    // "Delete" only when that was pressed. A click outside closes it (no answer).
    static MessageDialog* openDeleteDialog(const QString& title, const QString& message);
    // Stores a setting as the controller does when one is registered, else straight in the store.
    static Future<void> savePreference(std::string key, Json value);
};

}  // namespace tallyhorn
