#include "app/lists/list_freeze_store.h"

#include "app/shell/app_controller.h"
#include "app/lists/list_store.h"
#include "app/shell/edit_session.h"
#include "app/base/service_registry.h"
#include "core/edit/detail_edits.h"
#include "core/roster/army_list.h"
#include "core/roster/army_list_metadata.h"
#include "core/structure/list_freezing.h"
#include "core/util/format_error.h"
#include "core/util/log.h"

#include <stdexcept>

namespace tallyhorn {

Future<void> ListFreezeStore::setFrozen(std::string listId, bool frozen) {
    auto* controller = ServiceRegistry::shared().find<AppController>();
    if (!controller) throw StateError("The application controller is not running");
    return setFrozen(*controller, std::move(listId), frozen);
}

Future<void> ListFreezeStore::setFrozen(AppController& controller, std::string listId, bool frozen) {
    // A list that cannot be read fails here, before anything is changed.
    Future<std::shared_ptr<ArmyList>> loading = controller.listStore().loadFullArmyList(listId);
    std::shared_ptr<ArmyList> list = co_await loading;
    const std::optional<std::string> stamp = ListFreezeService::applyTo(*list, frozen);
    Future<void> saving = controller.saveArmyList(list);
    co_await saving;

    std::vector<ArmyListMetadata> entries = controller.listStore().armyListMetadata().value();
    if (ListFreezeService::refreshMetadata(entries, *list)) controller.listStore().armyListMetadata().assign(std::move(entries));

    if (const auto& open = controller.armyListCell.value(); open && open->id == listId) {
        Future<void> applied = controller.editSession().apply(SetFrozenStampEdit(stamp));
        co_await applied;
    }
    Log::info(ListFreezeService::changeLogLine(listId, frozen));
}

}  // namespace tallyhorn
