#pragma once

#include "ui/base/page.h"

// Qt headers first (moc reads this header in C++17 mode).
#include "app/lists/folder.h"
#include "app/util/future.h"
#include "app/util/json.h"
#include "core/gamedata/game_system.h"

#include <QtCore/QPointer>
#include <QtCore/QSet>

#include <optional>
#include <nlohmann/json.hpp>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QToolButton;

namespace tallyhorn {

class EditPipeline;
class GameDataService;
class ListLibrary;

// The page of "/create-roster": the user names a new list and picks its game system, faction
// catalogue, force entry and optionally a folder. Unambiguous choices are made for the user;
// the last game system and force entry are remembered on the device, favourite catalogues on
// the account. Creating loads the data, builds and saves the list, files it and opens the editor.
class CreateRosterScreen : public Page {
    Q_OBJECT
public:
    explicit CreateRosterScreen(QWidget* parent = nullptr);
    ~CreateRosterScreen() override;

    // The force-entry filter: entries the data hides and "Boarding" entries never pass, "Crusade"
    // ones not for game-system keys that contain "TH".
    static bool passesForceEntryFilter(const ForceEntry& entry, const QString& gameSystemKey);
    // The catalogue choices: names without "Library", "Unaligned" or "Ynnari", sorted, the
    // favourites first.
    static QStringList catalogueChoices(const QStringList& names, const QSet<QString>& favourites);
    // The names without those whose files the data marks as libraries.
    static QStringList withoutLibraries(const QString& gameSystemKey, const QStringList& names);

    // The state, read by tests.
    const std::optional<QString>& chosenGameSystem() const { return chosenGameSystem_; }
    const std::optional<QString>& chosenCatalogue() const { return chosenCatalogue_; }
    const std::optional<ForceEntry>& chosenForceEntry() const { return chosenForceEntry_; }
    const std::optional<Folder>& chosenFolder() const { return chosenFolder_; }
    bool isCreating() const { return isCreating_; }
    const QSet<QString>& favoriteCatalogues() const { return favoriteCatalogues_; }
    bool forceEntryShown() const;

    // The user's choices, as the drop-downs make them.
    void chooseGameSystem(const QString& key);
    void chooseCatalogue(const QString& name);
    void chooseForceEntry(const QString& name);
    void chooseFolder(const std::optional<QString>& folderId);
    // The create button.
    void create();
    void toggleFavorite(const QString& name);

private:
    void start();
    void loadLastPicks();
    void setupAutoSelection();
    static Future<void> applyGameSystem(QPointer<CreateRosterScreen> self, QString key);
    void autoSelectForceEntry(const GameSystem* system);
    // The force entries offered: the game system's, then the chosen catalogue's own, filtered.
    std::vector<ForceEntry> offeredForceEntries(const GameSystem* system) const;
    // Reads the chosen catalogue's own force entries (outside Warhammer 40,000) off the UI thread.
    static Future<void> readCatalogueForceEntries(QPointer<CreateRosterScreen> self, QString key, QString name);
    void saveLastPicks();
    static Future<void> runCreate(QPointer<CreateRosterScreen> self, QString name);
    void setCreating(bool creating);

    void rebuildGameSystems();
    void rebuildCatalogues();
    void rebuildForceEntries();
    void rebuildFolders();
    void refreshStar();

    // What the page works through (found in the registry); without any of them it offers nothing.
    struct Services {
        GameDataService* gameData = nullptr;  // the installed systems, their catalogues, the loads
        ListLibrary* library = nullptr;       // the new list and its folder
        EditPipeline* pipeline = nullptr;     // the loaded system's force entries; the new list put under edit
        explicit operator bool() const { return gameData && library && pipeline; }
    };
    Services services_;
    QLineEdit* nameField_ = nullptr;
    QComboBox* gameSystemBox_ = nullptr;
    QLabel* noSystemsHint_ = nullptr;  // shown while no game system is installed
    QLabel* catalogueLabel_ = nullptr;
    QComboBox* catalogueBox_ = nullptr;
    QToolButton* starButton_ = nullptr;
    QWidget* forceRow_ = nullptr;
    QComboBox* forceBox_ = nullptr;
    QComboBox* folderBox_ = nullptr;
    QPushButton* createButton_ = nullptr;

    std::optional<QString> chosenGameSystem_;
    std::optional<QString> chosenCatalogue_;
    std::optional<ForceEntry> chosenForceEntry_;
    // The chosen catalogue's own force entries, once read (Kill Team's kill-team forces).
    std::vector<ForceEntry> catalogueForceEntries_;
    std::optional<Folder> chosenFolder_;
    bool isCreating_ = false;
    Json lastPicks_ = Json::object();
    QSet<QString> favoriteCatalogues_;
    std::vector<QMetaObject::Connection> workers_;
};

}  // namespace tallyhorn
