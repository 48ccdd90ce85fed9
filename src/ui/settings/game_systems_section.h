#pragma once

#include <QtCore/QPointer>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtWidgets/QWidget>

// Qt headers first (moc reads this header in C++17 mode).
#include "app/util/future.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

class QLabel;
class QVBoxLayout;

namespace tallyhorn {

struct AppStatus;
class GameDataService;
class ListStore;
class MessageDialog;
class SettingsScreenState;

// Where the data-version lines come from; unset members read the program's services.
struct DataVersionSources {
    std::function<std::optional<std::int64_t>()> tenthEditionVersion;
    std::function<std::optional<std::int64_t>()> eleventhEditionVersion;
    // The points hotfixes loaded on this device; none when the hotfix service is not registered.
    std::function<std::optional<int>()> publishedPatchCount;
    std::function<bool()> hotfixesEnabled;

    // The program's services.
    static DataVersionSources live();
};

// The "Game Systems" section of the settings screen: the installed game systems with the time
// of their last download and a delete button each, then the versions of the local reference
// data and the points hotfixes on this device.
class GameSystemsSection : public QWidget {
    Q_OBJECT
public:
    // What it shows: the loading flag and the installed systems; without them, no system.
    struct Services {
        AppStatus* status = nullptr;
        GameDataService* gameData = nullptr;
        static Services registered();
        explicit operator bool() const { return status && gameData; }
    };
    explicit GameSystemsSection(Services services, QWidget* parent = nullptr);

    // The lines under the systems, in order; empty when there is nothing to say.
    static Future<std::vector<QString>> dataVersionLines(DataVersionSources sources = DataVersionSources::live());

    // Asks whether to delete the installed game system (and, when ticked, the lists built with
    // it) and does it; completes when the dialog's work is done.
    static Future<void> showDeleteConfirmation(QString systemId);
    // The saved lists built with an installed game system.
    static std::vector<std::string> listsBuiltWith(ListStore& store, const QString& systemId);

    // Draws the systems and the version lines again (and asks their answers again).
    void redraw();
    void setVersionSources(DataVersionSources sources);

private:
    void redrawSystems();
    void redrawVersions();
    static Future<void> fillLastUpdated(QPointer<QLabel> label, QString systemId);
    static Future<void> fillVersions(QPointer<GameSystemsSection> self, int generation);

    Services services_;
    DataVersionSources sources_ = DataVersionSources::live();
    QVBoxLayout* systemsHost_ = nullptr;
    QWidget* systems_ = nullptr;
    QLabel* versions_ = nullptr;
    int versionGeneration_ = 0;
};

// The section's content for the settings screen.
QWidget* buildGameSystemsSettings(SettingsScreenState& state, QWidget* parent);

}  // namespace tallyhorn
