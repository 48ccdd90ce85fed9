/*
 * Lets a test play both sides of a sync, the app's lists and the game's forces, and run it pass by
 * pass. The constructor links the account; a test then calls make() to build the service, and
 * pass() to sync. listHere() and editHere() change the app's side through the store, while forces
 * holds the game's side and records the requests. Helpers that go through sync need make() first.
 * The service's callbacks read safe, deleteAnswer, held and tabCell when called, so a test can
 * switch them between passes.
 */
#pragma once

// The force sync over the small Drumvale system: a controller with the system installed, an
// account linked to the Drumvale stand-in (which keeps forces as the game does), the list store
// over the controller, and the sync service on the account's fake clock, registered so that the
// controller's list deletion and the static entry points reach it.
#include "../account/dru_account_fixture.h"
#include "app/drumvale/force/dru_force_list_store.h"
#include "app/drumvale/force/force_sync_service.h"
#include "app/base/service_registry.h"
#include "force_fixture_world.h"
#include "support/servers/drumvale_stand_in_forces.h"

#include <QtCore/QFile>
#include <nlohmann/json.hpp>

namespace tallyhorn::test {

class DruForceSyncWorld : public DruForceWorld {
protected:
    explicit DruForceSyncWorld(std::vector<std::string> scopes = DrumvaleLinkRoutes::kAllScopes) {
        installSystem();
        account.link.addLink("uA", std::move(scopes));
        account.make();
        account.run(account.service->connect());
    }
    // The registry outlives the fixture and shares ownership of the service, so it must let go
    // here, or the service would live on with pointers into a destroyed account and controller.
    // The event rounds let queued work finish while the members still exist.
    ~DruForceSyncWorld() override {
        if (sync) sync->onClose();
        ServiceRegistry::shared().remove<DruForceSyncService>();
        for (int i = 0; i < 20; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }

    DruForceSyncService& make() {
        DruForceSyncService::Dependencies deps;
        deps.account = account.service.get();
        deps.store = store;
        deps.clock = &account.clock;
        deps.directory = dataDir.path();
        deps.notices = &controller->snackbars;
        // The count is noted before the answer is chosen, so a test can wait for asked to fill
        // while a held promise keeps the pass open.
        deps.confirmDeletes = [this](int count) {
            asked.push_back(count);
            if (held) return held->future();
            return Future<bool>::ready(deleteAnswer);
        };
        deps.tabIndex = [this] { return tabCell; };
        sync = std::make_shared<DruForceSyncService>(std::move(deps));
        ServiceRegistry::shared().put<DruForceSyncService>(sync);
        return *sync;
    }
    // The future also covers a further pass requested while this one runs, so one call can read
    // the changes twice.
    void pass() { account.run(sync->syncNow()); }

    // A list made here from a payload, untied.
    std::string listHere(DruForcePayload p) { return awaitFuture(store->create(std::move(p)))->id; }
    // Changes a list here, keeping its tie as it was.
    void editHere(const std::string& id, DruForcePayload p) {
        // Returning the old tie unchanged leaves its base at the former content, which is how the
        // next pass sees the list as changed. replace() needs some tie, so an untied list gets a
        // placeholder that is stamped off again right away.
        const std::optional<DruForceTie> tie = awaitFuture(store->tieOf(id));
        awaitFuture(store->replace(id, std::move(p), [tie](const DruForcePayload& made) { return tie ? *tie : DruForceTie{"none", 0, made, ""}; }));
        if (!tie) awaitFuture(store->stamp(id, std::nullopt));
    }
    std::optional<DruForceTie> tieOf(const std::string& id) { return awaitFuture(store->tieOf(id)); }
    std::vector<DruSyncList> lists() { return awaitFuture(store->lists()); }
    // Lists without a payload are passed over; among equal names the first in the store's order is
    // returned.
    std::optional<DruSyncList> listNamed(const std::string& name) {
        for (auto& l : lists())
            if (l.payload && l.payload->name == name) return l;
        return std::nullopt;
    }
    std::optional<DruListSyncState> stateOf(const std::string& id) const {
        const auto& all = sync->states.value();
        const auto it = all.find(id);
        if (it == all.end()) return std::nullopt;
        return it->second;
    }
    // The requests of the forces area since the mark.
    std::vector<std::string> callsSince(std::size_t mark) const {
        // The mark is an earlier forces.calls.size(): with a mark of 3 and 5 calls now, the last 2
        // come back. Clearing calls in between would put the start past the end.
        return std::vector<std::string>(forces.calls.begin() + static_cast<std::ptrdiff_t>(mark), forces.calls.end());
    }
    static std::size_t writesIn(const std::vector<std::string>& calls) {
        return static_cast<std::size_t>(std::count_if(calls.begin(), calls.end(), [](const std::string& c) { return c.rfind("GET", 0) != 0; }));
    }
    nlohmann::json cacheFile() const {
        QFile file(sync->cachePath());
        // A file that cannot be opened gives null, and one that is not JSON gives a discarded
        // value instead of an exception.
        if (!file.open(QIODevice::ReadOnly)) return nullptr;
        return nlohmann::json::parse(file.readAll().toStdString(), nullptr, false);
    }
    // Each unit becomes three places, with null for an absent choice: spearmen with a wall and no
    // upgrade is ["spearmen","wall",null].
    static nlohmann::ordered_json wireUnits(const DruForcePayload& p) {
        nlohmann::ordered_json units = nlohmann::ordered_json::array();
        for (const auto& u : p.units)
            units.push_back({u.unit, u.loadout ? nlohmann::ordered_json(*u.loadout) : nullptr, u.upgrade ? nlohmann::ordered_json(*u.upgrade) : nullptr});
        return units;
    }
    static DruForcePayload host(std::string name = "Iron Host") {
        return {"abcdef", std::move(name), "iron", std::string("north"),
                {{"captain", std::string("axe"), std::string("banner")}, {"spearmen", std::string("wall"), std::nullopt}}};
    }

    DruAccountFixture account;
    // Built from parts of account, so it has to be declared after it.
    DrumvaleForceRoutes forces{account.dru, account.link};
    std::shared_ptr<AppDruForceListStore> store = std::make_shared<AppDruForceListStore>(
        AppDruForceListStore::Dependencies{
            {controller.get(), &controller->pipeline(), controller.get(), &controller->snackbars, gameSystems.get()}, [this] { return safe; }});
    // While false, a pass makes no list from a game force but still pairs forces with existing
    // lists.
    bool safe = true;
    bool deleteAnswer = true;
    std::vector<int> asked;
    std::optional<Promise<bool>> held;  // answers the question when set
    RxValueCell<int>* tabCell = nullptr;
    std::shared_ptr<DruForceSyncService> sync;
};

}  // namespace tallyhorn::test
