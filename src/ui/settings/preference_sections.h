#pragma once

#include <QtWidgets/QAbstractButton>

// Qt headers first (moc reads this header in C++17 mode).
#include "app/util/future.h"

#include <string>

class QLabel;
class QPushButton;

namespace tallyhorn {

// A two-state switch drawn as a track with a round thumb, the thumb green while on. Space and a
// click toggle it, like any checkable button.
class SettingsSwitch : public QAbstractButton {
    Q_OBJECT
public:
    explicit SettingsSwitch(QWidget* parent = nullptr);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
};

// The controls the settings sections are made of. Every control shows the current value of one
// registered preference, follows its changes (another device's through preference sync
// included) and stores each change at once.
namespace settingsui {

// Stores a registered preference through the application controller (the preference store
// itself when no controller is registered).
Future<void> savePreference(const std::string& key, const QString& text);
Future<void> savePreference(const std::string& key, bool flag);

// A help line: 12 pixels, muted, line height 1.4, wrapped.
QLabel* helpText(const QString& text, QWidget* parent);
// The bold text at the left and a switch bound to the boolean preference `key` at the right;
// the switch is named after the key.
QWidget* switchRow(const QString& text, const char* key, QWidget* parent);
// A row of a bold title over a help line with the switch at the right; the whole row toggles.
QWidget* switchTile(const QString& title, const QString& subtitle, const char* key, QWidget* parent);
// The bold text with a chevron at the right; the whole row opens `route`.
QPushButton* linkRow(const QString& text, const QString& route, QWidget* parent);

}  // namespace settingsui

// The content of the "List Building", "Homebrew Data", "Game Tracking" and "Hobby Tracking"
// sections of the settings screen.
class PreferenceSections {
public:
    static QWidget* listBuilding(QWidget* parent);
    static QWidget* homebrew(QWidget* parent);
    static QWidget* gameTracking(QWidget* parent);
    static QWidget* hobby(QWidget* parent);
};

}  // namespace tallyhorn
