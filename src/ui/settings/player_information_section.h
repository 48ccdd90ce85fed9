#pragma once

#include <QtWidgets/QWidget>

// Qt headers first (moc reads this header in C++17 mode).
#include "app/util/future.h"

class QLabel;
class QLineEdit;

namespace tallyhorn {

class SettingsScreenState;

// The content of the "Player Information" section: the player's and the team's names that the
// WTC text export includes. Both are account settings (they follow the account and are cleared
// at sign-out). The fields are filled once when the content is built; afterwards they keep what
// the user typed until it is saved, by Enter in a field (that field only) or by the button (both).
class PlayerInformationSection : public QWidget {
    Q_OBJECT
public:
    // The longest stored name, in UTF-16 code units.
    static constexpr int maxLength = 100;

    // Registers both fields with `state` so that their focus holds off the screen's checks.
    explicit PlayerInformationSection(SettingsScreenState& state, QWidget* parent = nullptr);

    // A name as it may be stored: control characters other than the tab removed, each line
    // feed and carriage return turned into a blank, at most `maxLength` units (never ending in
    // half a surrogate pair), no white space at the end. Leading white space stays.
    static QString sanitizeText(const QString& text);

    // Fills both fields from the stored names.
    void loadPlayerInfo();
    // Cleans both fields, stores both names and reports the outcome at the bottom of the window.
    Future<void> savePlayerInfo();

    QLineEdit* playerNameField() const { return playerName_; }
    QLineEdit* teamNameField() const { return teamName_; }

private:
    QLineEdit* addField(const QString& label, const QString& hint, const QString& name);
    // Cleans one field and stores it under `key`, without a message.
    void saveField(QLineEdit* field, const char* key);

    QLineEdit* playerName_ = nullptr;
    QLineEdit* teamName_ = nullptr;
};

}  // namespace tallyhorn
