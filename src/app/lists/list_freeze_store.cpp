#include "app/lists/list_freeze_store.h"

#include "app/lists/list_editing.h"
#include "app/lists/list_lifecycle.h"
#include "app/lists/list_store.h"
#include "app/base/service_registry.h"
#include "core/edit/detail_edits.h"
#include "core/roster/army_list.h"
#include "core/roster/army_list_metadata.h"
#include "core/structure/list_freezing.h"
#include "core/util/date_time.h"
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
    // One write: an open list (the editor's or a view's) takes the stamp in its document, whose
    // save writes the whole open copy; any other in its file. A copy read from the file and saved
    // beside the open one would drop what the open copy holds that its file does not yet. A list
    // that cannot be read fails here, before anything is changed.
    const std::optional<std::string> stamp = ListFreezeService::stampFor(frozen, DateTime::nowUtc());
    Future<bool> writing = editing.applyToListById(listId, SetFrozenStampEdit(stamp, false));
    co_await writing;

    // The summary follows the save (the badge and the menu read it at once).
    std::vector<ArmyListMetadata> entries = lists.listStore().armyListMetadata().value();
    bool found = false;
    for (auto& entry : entries)
        if (entry.id == listId) entry.frozenAt = stamp, found = true;
    if (found) lists.listStore().armyListMetadata().assign(std::move(entries));
    Log::info(ListFreezeService::changeLogLine(listId, frozen));
}

}  // namespace tallyhorn
