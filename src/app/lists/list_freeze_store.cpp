#include "app/lists/list_freeze_store.h"

#include "app/lists/list_editing.h"
#include "app/lists/list_lifecycle.h"
#include "app/lists/list_store.h"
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
    auto* lists = ServiceRegistry::shared().find<ListLifecycle>();
    auto* editing = ServiceRegistry::shared().find<ListEditing>();
    if (!lists || !editing) throw StateError("The application controller is not running");
    return setFrozen(*lists, *editing, std::move(listId), frozen);
}

Future<void> ListFreezeStore::setFrozen(ListLifecycle& lists, ListEditing& editing, std::string listId, bool frozen) {
    // A list that cannot be read fails here, before anything is changed.
    Future<std::shared_ptr<ArmyList>> loading = lists.listStore().loadFullArmyList(listId);
    std::shared_ptr<ArmyList> list = co_await loading;
    const std::optional<std::string> stamp = ListFreezeService::applyTo(*list, frozen);
    Future<void> saving = lists.saveArmyList(list);
    co_await saving;

    std::vector<ArmyListMetadata> entries = lists.listStore().armyListMetadata().value();
    if (ListFreezeService::refreshMetadata(entries, *list)) lists.listStore().armyListMetadata().assign(std::move(entries));

    // The open copy follows (the editor's or a view's), so that its next save keeps the stamp.
    if (const auto open = editing.openList(listId)) {
        Future<bool> applied = editing.applyToList(open, SetFrozenStampEdit(stamp));
        co_await applied;
    }
    Log::info(ListFreezeService::changeLogLine(listId, frozen));
}

}  // namespace tallyhorn
