#pragma once

#include "app/drumvale/force/force_services.h"
#include "app/util/future.h"
#include "app/util/lifetime.h"
#include "core/drumvale/force/force_code.h"
#include "core/drumvale/force/force_keys.h"
#include "core/drumvale/force/force_tie.h"

#include <QtCore/QMetaObject>
#include <QtCore/QObject>
#include <QtCore/QString>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tallyhorn {

class ArmyList;

// One saved Drumvale list as the force sync sees it.
struct DruSyncList {
    std::string id;
    std::optional<DruForcePayload> payload;  // none when the list cannot be a force
    std::optional<DruForceTie> tie;
    std::optional<std::chrono::system_clock::time_point> changed;  // the summary's last change
};

// A list made from a force: its id and the force read back from it.
struct DruForceListMade {
    std::string id;
    DruForcePayload payload;
};

// The force sync's one door to the saved lists: lists the Drumvale ones as forces with their
// ties, says whether lists may change now, signals changes, and makes the few changes the sync
// makes (create from a force, copy, rebuild from a force, delete, record a tie). Keeps no state;
// every operation reads the saved lists through their lifecycle. Operations the sync runs answer
// nothing instead of failing (with a log line), except `stamp`.
class AppDruForceListStore {
public:
    struct Dependencies {
        // Else the registered ones (the game data, the edit pipeline and the lists' lifecycle are
        // required); without the game-system service, the systems as the game data last listed them.
        DruForceServices services;
        // Whether the user interface is at a point where lists may be swapped (the main tabs at
        // their roots, nothing open over them); unset counts as safe.
        std::function<bool()> safeToApplyData;
    };

    explicit AppDruForceListStore(Dependencies deps);
    AppDruForceListStore() : AppDruForceListStore(Dependencies{}) {}

    Future<std::vector<DruSyncList>> lists() const;
    // A game-data update runs in the background or applies its changes.
    bool busy() const;
    // Calls the listener once for every change of the saved lists' summaries, until the context
    // goes or the connection is dropped.
    QMetaObject::Connection changes(QObject* context, std::function<void()> listener) const;

    Future<std::optional<DruForceListMade>> create(DruForcePayload payload) const;
    Future<std::optional<std::string>> copy(std::string id, std::string name) const;
    Future<std::optional<DruForcePayload>> replace(std::string id, DruForcePayload payload,
                                                   std::function<DruForceTie(const DruForcePayload&)> tieFor) const;
    Future<void> remove(std::string id) const;
    bool canReplace(const std::string& id) const;
    Future<std::optional<DruForceTie>> tieOf(std::string id) const;
    // Records the tie in the saved list (none removes it); failures reach the caller.
    Future<void> stamp(std::string id, std::optional<DruForceTie> tie) const;

private:
    struct Resolved {
        QString systemDir;
        std::string factionName;
        DruForceKeys keys;
    };
    Future<std::shared_ptr<ArmyList>> read(std::string id) const;
    Future<std::optional<Resolved>> resolve(DruForcePayload payload, std::optional<QString> systemDir) const;
    static std::optional<DruForcePayload> payloadOf(const ArmyList& list, const DruForceKeys& keys);

    DruForceServices services_;
    GameDataLoading& gameData_;
    ListEditing& editing_;
    ListLifecycle& lists_;
    std::function<bool()> safeToApplyData_;

private:
    // Last: it ends first, so work still waiting when the service goes is given up, not resumed.
    Lifetime lifetime_;
};

}  // namespace tallyhorn
