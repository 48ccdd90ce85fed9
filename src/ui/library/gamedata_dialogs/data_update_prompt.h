#pragma once

#include <QtCore/QDateTime>
#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtCore/QString>

// Qt headers first (moc reads this header in C++17 mode).
#include "app/gamedata/data_update_gate.h"
#include "app/util/future.h"
#include "ui/library/gamedata_dialogs/update_status_modal.h"

#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <string>

namespace tallyhorn {

// The user-facing side of game-data updates for the home screen: the check a few seconds after
// set-up and on a late resume (applied in the background, asked first, or skipped, by the
// "dataUpdateMode" setting), the foreground update with its progress dialog, the manual check
// of the update button, and the result dialog or message they end in.
class DataUpdatePrompt : public QObject {
    Q_OBJECT
public:
    // What the prompt asks of its surroundings; unset members take the defaults noted.
    struct Hooks {
        // The home screen is still shown (default: while the prompt's owner lives).
        std::function<bool()> isMounted;
        // The home screen's page is the top page of its tab and no list view is open.
        std::function<bool()> isHomeOnTop;
        // The computer is online (default: online).
        std::function<Future<bool>()> isOnline;
        // The pre-check: system key to new commit id (default: the registered GitHub service).
        std::function<Future<std::map<std::string, std::string>>()> checkForAvailableUpdates;
        // The hotfix change token (default: the registered data-patch service).
        std::function<Future<std::optional<std::string>>()> pendingChangeToken;
        // The update itself, inside the background sweep's context or none (default: the
        // registered saved-list data updates).
        std::function<Future<UpdateResultSections>(std::function<void(const std::string&)>, GateContext)> runUpdate;
        // How long the check waits before it starts.
        std::chrono::milliseconds preCheckDelay{3000};
    };

    DataUpdatePrompt();
    explicit DataUpdatePrompt(Hooks hooks, QObject* parent = nullptr);

    // One exact set of pending updates: "<key>@<commit>" per update and "hotfixes@<token>",
    // sorted and joined with ",".
    static QString updateSignature(const std::map<std::string, std::string>& updates,
                                   const std::optional<std::string>& hotfixToken);
    // The prompt's message for the updates (in the map's order) and the hotfix flag.
    static QString promptMessage(const std::map<std::string, std::string>& updates, bool hotfixes);

    Future<void> maybePromptDataUpdates();
    Future<void> runBackgroundDataUpdate();
    Future<void> startUpdateProcess();
    Future<void> showUpdateStatusPopup();

    // The local time of the last check that passed the "off" and online tests.
    const std::optional<QDateTime>& lastDataUpdateCheck() const { return lastCheck_; }
    void setLastDataUpdateCheck(std::optional<QDateTime> time) { lastCheck_ = std::move(time); }
    // The progress dialog's current text ("" before the first message).
    QString progressText() const { return progressText_; }

signals:
    void progressTextChanged(const QString& text);

private:
    static Future<void> runCheck(QPointer<DataUpdatePrompt> self);
    static Future<void> runBackground(QPointer<DataUpdatePrompt> self);
    static Future<void> runForeground(QPointer<DataUpdatePrompt> self);
    static Future<void> runManual(QPointer<DataUpdatePrompt> self);
    bool mounted() const;
    Future<bool> online() const;
    void setProgressText(const QString& text);

    Hooks hooks_;
    std::optional<QDateTime> lastCheck_;
    QString progressText_;
};

}  // namespace tallyhorn
