#pragma once

#include "app/base/rx_value_cell.h"
#include "app/gamedata/data_update_gate.h"
#include "app/shell/list_game_data.h"
#include "app/util/future.h"
#include "app/util/lifetime.h"

#include <QtCore/QString>
#include <QtCore/QStringList>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace tallyhorn {

class ArmyList;
class CatalogueService;
class Clock;
class EditSession;
class GameSystemService;
class InstalledDataIndex;
class PreferenceStore;
class RulesState;
struct Catalogue;
struct GameSystem;

// The game data of the running program: the installed game systems and the active one, the game
// system, catalogue and libraries in memory, the catalogue kept after its list closed, and the
// record of each catalogue load (a failed one makes the edit session refuse that catalogue's
// lists). Screens that show or load game data are handed it; the controller makes it and is
// found under it in the registry.
class GameDataService {
public:
    struct Dependencies {
        GameSystemService* gameSystems = nullptr;            // required: the installed systems
        std::shared_ptr<CatalogueService> catalogues;        // required: the readers and the kept catalogue
        DataUpdateGate* gate = nullptr;                      // required: loads wait for data updates
        Clock* clock = nullptr;                              // required: the kept catalogue's idle release
        // The editor's session (it records the catalogue loads) and the rules state over the data.
        std::function<EditSession&()> editorSession;
        std::function<RulesState&()> editorState;
        std::function<PreferenceStore&()> preferences;      // the active game system is stored there
        // The program's status cells a load reports in.
        RxValueCell<std::optional<QString>>* errorMessage = nullptr;
        RxValueCell<bool>* isLoading = nullptr;
    };

    // What the player is told of a catalogue that needs libraries the installed data lacks.
    static QString missingLibrariesMessage(const QString& catalogueName, const std::vector<std::string>& libraries);

    explicit GameDataService(Dependencies deps);
    ~GameDataService();
    GameDataService(const GameDataService&) = delete;
    GameDataService& operator=(const GameDataService&) = delete;

    // ---- What is installed and loaded ----------------------------------------------------------
    RxValueCell<QStringList> gameSystems;                  // the installed game-system folders
    RxValueCell<std::optional<QString>> selectedGameSystem;  // picked in the create dialog
    RxValueCell<QStringList> catalogueNames;               // of the selected game system
    RxValueCell<QString> activeGameSystemId{"wh40k-10e"};  // the game the tabs show
    RxValueCell<std::shared_ptr<const GameSystem>> gameSystemCell;
    RxValueCell<std::shared_ptr<const Catalogue>> catalogueCell;
    RxValueCell<std::shared_ptr<const std::vector<Catalogue>>> librariesCell;

    // ---- Loading -------------------------------------------------------------------------------
    Future<void> loadGameSystems();
    Future<void> loadGameSystem(QString key, GateContext context = {});
    Future<void> loadCatalogue(QString key, QString catalogueName, GateContext context = {});
    Future<void> loadCatalogues(QString key);
    // The game data a list shown beside the editor reads: the loaded data when it is the list's or
    // no list is under edit (then loaded as `loadGameSystem` and `loadCatalogue` load it), else
    // read aside for that list alone, so that the list under edit keeps the data it is priced
    // against. A failed part is absent (an aside load records nothing in the editor's session).
    Future<ListGameData> loadGameDataFor(QString key, QString catalogueName, GateContext context = {});
    // The loaded data as it is now.
    ListGameData loadedGameData() const;
    // Selects a game system in the create dialog: its catalogue names and the system itself.
    Future<void> selectGameSystem(QString key);
    // Whether the catalogue in memory, or kept since its list closed, is that one, loaded from
    // files unchanged since: loading it again reads nothing (one in use keeps its index too).
    bool holdsCatalogue(const QString& key, const QString& catalogueName) const;
    // Whether the last catalogue load failed.
    bool lastCatalogueLoadFailed() const { return lastCatalogueLoadFailed_; }
    // The last load's error message, as the program shows it; none when there is no status cell.
    std::optional<QString> errorMessage() const { return deps_.errorMessage ? deps_.errorMessage->value() : std::nullopt; }
    // How long a closed list's catalogue stays kept while no list is open.
    static constexpr std::chrono::seconds kKeptCatalogueIdle{60};
    // The list editor closed: lets go of the list under edit and of the catalogue data loaded for
    // it (an editor reads the list again when it opens, and the catalogue unless the catalogue
    // service kept it). Nothing is let go while another list is under edit.
    void releaseEditedList(const std::shared_ptr<ArmyList>& closed);

    // Sets the game the tabs show and stores it; the Reference tab follows even the same game.
    void setActiveGameSystem(const QString& id);
    static QString formatGameSystemName(const QString& key);

    CatalogueService& catalogueService() { return *catalogues_; }
    // What the installed files hold (the installed game systems' index the readers use).
    InstalledDataIndex& installedData() const;
    // The program is closing: a kept catalogue's idle release no longer runs.
    void stop() { stopped_ = true; }

private:
    void setLoading(bool loading);
    void setError(std::optional<QString> message);

    Dependencies deps_;
    std::shared_ptr<CatalogueService> catalogues_;
    bool lastCatalogueLoadFailed_ = false;
    bool stopped_ = false;
    // Each catalogue kept at a list's close; an idle release lets go only of the one it was for.
    std::uint64_t keptCatalogueSerial_ = 0;
    // False once the service is gone; the gate and the timers test it first.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    // Last: its coroutines resumed after the service went are given up (OwnerGone).
    Lifetime lifetime_;
};

}  // namespace tallyhorn
