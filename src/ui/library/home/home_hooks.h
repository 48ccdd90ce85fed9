#pragma once

#include <QtCore/QString>

#include <functional>
#include <optional>
#include <string>

class QWidget;

namespace tallyhorn {

// The home screen's seams towards screens and services that live elsewhere in the program (the
// add-game-system modal, the import dialog, the freeze confirmation, the connectivity check, the
// homebrew pack store) and towards its plain messages. Whoever provides one of them installs it
// at start-up; an unset hook does the harmless thing noted beside it.
struct HomeHooks {
    // Where the screen's messages go: kind "plain" (the routing layer's plain message), "show"
    // or "error" (AppSnackbar). Default: AppSnackbar.
    std::function<void(const QString& kind, const QString& title, const QString& message)> messages;
    // Opens the add-game-system modal, with a repository address or none (default: a plain
    // "Add Game System" notice that the download is not available here).
    std::function<void(QWidget* parent, std::optional<QString> gameSystemLink, std::function<void()> onDone)>
        addGameSystem;
    // Opens the import dialog with a list text and name, both empty from the "+" sheet (default:
    // a plain "Import List" notice).
    std::function<void(QWidget* parent, const QString& text, const QString& name)> importList;
    // Asks to freeze or unfreeze a list and does it (default: nothing, logged).
    std::function<void(QWidget* parent, bool frozen, const std::string& listId, const QString& displayName)> freezeToggle;
    // Whether the computer is online (default: the connectivity test; tests answer at once).
    std::function<bool()> isOnline;
    // Whether a list's homebrew pack is missing on this computer (default: the homebrew pack store).
    std::function<bool(const std::string& gameSystemName, const std::string& catalogueName)> isHomebrewPackMissing;
    // The companion-game sentence added to a delete question for a list id (default: none).
    std::function<QString(const std::string& listId)> deleteNote;

    static HomeHooks& shared();
    // Back to the defaults (tests).
    static void reset();

    void notice(const QString& title, const QString& message) const { post("plain", title, message); }
    void show(const QString& title, const QString& message) const { post("show", title, message); }
    void error(const QString& title, const QString& message) const { post("error", title, message); }
    void post(const QString& kind, const QString& title, const QString& message) const;
    bool online() const { return isOnline ? isOnline() : true; }
};

}  // namespace tallyhorn
