#pragma once

#include <QtCore/QPointer>
#include <QtCore/QString>
#include <QtWidgets/QDialog>

// Qt headers first (moc reads this header in C++17 mode).
#include "app/util/future.h"
#include "app/util/json.h"

#include <functional>
#include <optional>
#include <vector>

class QLabel;
class QScrollArea;
class QLineEdit;
class QMenu;
class QProgressBar;
class QPushButton;
class QToolButton;

namespace tallyhorn {

struct AppStatus;
class GameSystemService;

// The dialog in which the user installs a game system: a predefined one from the release
// repository's list, a GitHub repository address, or a mirror link "r2:<repo>[:<branch>]".
// An installed system is refused, the download's progress is shown, and the outcome is reported
// in a second dialog.
class AddGameSystemModal : public QDialog {
    Q_OBJECT
public:
    // One entry of the predefined-systems menu.
    struct GameSystem {
        QString name;
        QString url;
        bool operator==(const GameSystem&) const = default;
    };
    // A GitHub repository address read into its parts.
    struct GitHubLink {
        QString owner;
        QString repository;
        QString branch;
        QString systemDir() const { return repository + QLatin1Char('_') + branch; }
    };

    explicit AddGameSystemModal(std::function<void()> onSystemAdded, QWidget* parent = nullptr);
    ~AddGameSystemModal() override;

    // Opens the dialog over the application root (a click outside does not close it).
    static AddGameSystemModal* open(std::function<void()> onSystemAdded);
    // The same, with the link field filled in (an empty link leaves it empty).
    static AddGameSystemModal* open(std::function<void()> onSystemAdded, const std::optional<QString>& gameSystemLink);

    // The entries of "game_systems" then "game_systems_v2"; malformed elements are skipped.
    static std::vector<GameSystem> parsePredefinedSystems(const Json& decoded);
    // Reads a repository address; throws std::runtime_error with the message the user sees.
    static GitHubLink parseGitHubLink(const QString& text);
    // The address of the predefined systems file.
    static QString predefinedSystemsUrl();

    // The Add button.
    Future<void> handleAddButtonPress();
    // A progress text of the download.
    void handleProgress(const QString& text);
    Future<void> loadPredefinedSystems();
    // The texts the menu would show now (and, like opening it, a new fetch while it is empty).
    QStringList menuEntries();
    void choosePredefined(int index);

    QLineEdit* linkField() const { return linkField_; }
    bool isDownloading() const { return isDownloading_; }
    bool isLoadingSystems() const { return isLoadingSystems_; }
    bool systemsLoadFailed() const { return systemsLoadFailed_; }
    const std::vector<GameSystem>& predefinedSystems() const { return predefinedSystems_; }
    QString statusMessage() const { return statusMessage_; }
    QString validationMessage() const;

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    static Future<void> runAdd(QPointer<AddGameSystemModal> self);
    static Future<void> runLoad(QPointer<AddGameSystemModal> self);
    void setDownloading(bool downloading);
    void fitToContent();
    void finish();
    void rebuildMenu();

    std::function<void()> onSystemAdded_;
    AppStatus* appStatus_;  // its loading flag is up while a system downloads
    QLineEdit* linkField_;
    QLabel* validation_;
    QToolButton* menuButton_;
    QMenu* menu_;
    QProgressBar* spinner_;
    QScrollArea* scroll_ = nullptr;
    QLabel* status_;
    QPushButton* cancel_;
    QPushButton* add_;
    std::vector<GameSystem> predefinedSystems_;
    bool isLoadingSystems_ = false;
    bool systemsLoadFailed_ = false;
    // The last load got no answer at all (no connection), as opposed to a server's refusal.
    bool systemsLoadOffline_ = false;
    // The last load was answered that the file is not there.
    bool systemsLoadAbsent_ = false;
    bool isDownloading_ = false;
    QString statusMessage_;
};

}  // namespace tallyhorn
