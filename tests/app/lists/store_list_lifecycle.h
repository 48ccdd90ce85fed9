#pragma once

#include "app/base/rx_value_cell.h"
#include "app/gamedata/data_update_gate.h"
#include "app/lists/list_lifecycle.h"
#include "app/lists/list_store.h"
#include "app/util/clock.h"

#include <QtCore/QString>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace tallyhorn::test {

// The saved lists over a real list store (in the test's data folder) with no sync service of
// their own. Saves go to the store, or with `savesToStore` false are only acknowledged.
class StoreListLifecycle : public ListLifecycle {
public:
    explicit StoreListLifecycle(Clock* clock = nullptr, bool savesToStore = true) : savesToStore_(savesToStore) {
        ListStore::Dependencies deps;
        deps.gate = &gate_;
        deps.clock = clock;
        deps.errorMessage = &errorMessage;
        deps.totalPoints = &totalPoints;
        store_ = std::make_unique<ListStore>(std::move(deps));
    }
    ListStore& listStore() override { return *store_; }
    DataUpdateGate& gate() override { return gate_; }
    ListSync* syncService() const override { return nullptr; }
    Future<void> saveArmyList(std::shared_ptr<ArmyList> list, bool isReload, bool skipFolderSync, GateContext context) override {
        if (!savesToStore_) return Future<void>::ready();
        return store_->saveArmyList(std::move(list), isReload, skipFolderSync, context);
    }
    Future<std::shared_ptr<ArmyList>> importArmyList(std::shared_ptr<ArmyList> list) override {
        return Future<std::shared_ptr<ArmyList>>::ready(std::move(list));
    }
    Future<bool> deleteArmyList(std::string) override { return Future<bool>::ready(false); }

    RxValueCell<std::optional<QString>> errorMessage;
    RxValueCell<std::int64_t> totalPoints{0};

private:
    bool savesToStore_;
    DataUpdateGate gate_;
    std::unique_ptr<ListStore> store_;
};

}  // namespace tallyhorn::test
