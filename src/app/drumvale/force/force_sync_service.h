#pragma once

#include "app/drumvale/account/dru_link_status.h"
#include "app/drumvale/force/dru_force_list_store.h"
#include "app/drumvale/force/forces_api.h"
#include "app/base/lifecycle_service.h"
#include "app/base/rx_value_cell.h"
#include "app/util/clock.h"
#include "app/util/future.h"
#include "app/util/lifetime.h"
#include "core/drumvale/force/force_mirror.h"
#include "core/drumvale/force/remote_force.h"

#include <QtCore/QString>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

class QObject;

namespace tallyhorn {

class DruAccountService;
class FileOps;
class SnackbarRequests;

// Where one Drumvale list stands with its force.
enum class DruListSyncKind { synced, pending, refused, notPlayable, locked, relink };

struct DruListSyncState {
    DruListSyncKind kind = DruListSyncKind::pending;
    std::vector<std::string> messages;  // for the user, often none

    friend bool operator==(const DruListSyncState&, const DruListSyncState&) = default;
};

// Keeps every list of the Drumvale game system in two-way step with a force of the linked
// Drumvale account: new lists become forces and forces made in the game become lists, a change
// on one side reaches the other (merged when both changed, else kept apart in a copy), and
// deletions go both ways. Passes run on their triggers, never two at once; each ends by
// publishing one state per list. The server's side is mirrored and kept, with the unsent
// deletions, in "dru_forces.json". Lists are read and changed only through the list store.
class DruForceSyncService {
public:
    struct Dependencies {
        DruAccountService* account = nullptr;         // else the registered one
        std::shared_ptr<AppDruForceListStore> store;  // else one over the registered controller
        Clock* clock = nullptr;                       // else the system clock
        QString directory;                            // of the cache file; else the application-data directory
        FileOps* fileOps = nullptr;                   // else the standard file steps
        SnackbarRequests* notices = nullptr;          // else the registered ones (the controller's)
        // Asks whether to delete this many lists the game deleted; true deletes. Unset: they are kept.
        std::function<Future<bool>(int count)> confirmDeletes;
        // The main tabs' selected index while the tab shell exists (else none).
        std::function<RxValueCell<int>*()> tabIndex;
    };

    static constexpr std::chrono::milliseconds debounce{2000};
    static constexpr std::chrono::milliseconds openingWait{1500};
    static constexpr std::chrono::seconds tabResync{30};
    static constexpr int askBeyond = 5;  // more deletions than this are asked about

    DruForceSyncService();
    explicit DruForceSyncService(Dependencies deps);
    ~DruForceSyncService();
    DruForceSyncService(const DruForceSyncService&) = delete;
    DruForceSyncService& operator=(const DruForceSyncService&) = delete;

    // Per list id; replaced whole at the end of each pass.
    RxValueCell<std::map<std::string, DruListSyncState>> states;

    // Installs the triggers: the link status, list changes, and a first pass when linked.
    void onInit();
    // Ends the timer and the watches.
    void onClose();
    // A resume or a pause syncs at once.
    void didChangeAppLifecycleState(AppLifecycleState state);
    // Back online syncs at once.
    void onlineChanged(bool online);
    // Starts a sync loop, or joins the running one (which then runs one more pass).
    Future<void> syncNow();

    // Lets a tied list catch up with the game before it opens, waiting at most `openingWait`.
    static Future<void> beforeOpening(std::string listId);
    // Called before the application deletes a list: its force is deleted at the next pass.
    static Future<void> listDeleting(std::string listId);
    // The sentence a delete question adds for these lists, or empty.
    static std::string deleteNote(const std::vector<std::string>& listIds);

    QString cachePath() const;
    const DruForceMirror& mirror() const { return mirror_; }
    bool isTied(const std::string& listId) const { return tied_.count(listId) > 0; }
    bool isRunning() const { return running_.isValid() && !running_.isReady(); }

private:
    // A write the server refused, held back until the list changes.
    struct Refusal {
        std::optional<std::string> code;
        DruForcePayload payload;
        std::string reason;
        bool retry = false;
    };
    // Ends a pass quietly: the server cannot be reached or the link cannot be used.
    struct Stop {};

    DruAccountService* account() const;
    AppDruForceListStore& store();
    DruForcesApi& api();
    Clock& clock() const;
    std::optional<DruLinked> linked() const;
    void notice(const std::string& title, const std::string& message);

    // The loop and the pass (force_sync_service.cpp).
    void schedule(bool now = false);
    void onStatus(const DruLinkStatus& status);
    void watchHornTab();
    Future<void> loop();
    Future<void> run();
    void setStates(const std::vector<DruSyncList>& lists);
    Future<void> waitBeforeOpening(std::string listId);

    // The mirror, its file and the deletions (force_mirror.cpp).
    void readCache();
    void writeCache();
    void adoptAccount(const std::string& accountId);
    void dropMirror();
    Future<std::set<std::string>> pull();
    Future<void> recordDeletion(std::string listId);
    Future<void> sendDeletes();
    Future<std::vector<DruSyncList>> applyDeletions(std::vector<DruSyncList> lists, std::set<std::string> deleted);
    Future<bool> confirmDeletes(int count);
    std::string noteFor(const std::vector<std::string>& listIds) const;

    // The steps that settle each list (force_sync_steps.cpp).
    Future<void> settle(DruSyncList list, DruForceTie tie, std::vector<std::string> listIds);
    Future<void> push(std::string listId, DruForcePayload payload, DruForceTie tie);
    Future<void> create(std::string listId, DruForcePayload payload);
    // The outcomes an overwrite and a merge's write handle alike; false for the others.
    Future<bool> overwritten(std::string listId, DruForcePayload payload, std::string forceId, DruForceWrite outcome);
    Future<void> both(std::string listId, DruForcePayload payload, DruForceTie tie, DruRemoteForce force);
    Future<bool> bringIn(std::string listId, DruRemoteForce force, DruForceTie tie);
    Future<void> tieTo(std::string listId, DruRemoteForce force);
    Future<void> tieUntied(std::vector<DruSyncList> lists);
    Future<void> deleteOwn(std::string listId);
    void refuse(const std::string& listId, const DruForcePayload& payload, const DruForceRefused& refused);
    bool wasRefused(const std::string& listId, const DruForcePayload& payload) const;
    DruForceTie tieOf(const DruRemoteForce& force) const;

    Dependencies deps_;
    std::shared_ptr<AppDruForceListStore> store_;
    std::unique_ptr<DruForcesApi> api_;
    std::set<std::string> tied_;
    std::string accountId_;
    Future<void> running_;
    bool again_ = false;
    std::optional<Clock::TimerId> timer_;
    std::optional<UtcTime> lastSync_;
    bool watchingTab_ = false;
    std::unique_ptr<QObject> subscriptions_;
    bool cacheRead_ = false;
    DruForceMirror mirror_;
    std::set<std::string> deleting_;
    std::map<std::string, Refusal> refused_;
    Lifetime lifetime_;  // last
};

}  // namespace tallyhorn
