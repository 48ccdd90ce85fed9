// The server's side of the force sync: the mirror of the account's forces with its cache file,
// and the deletions in both directions.
#include "app/drumvale/force/force_sync_service.h"

#include "app/drumvale/account/dru_account_service.h"
#include "app/base/service_registry.h"
#include "app/base/store_recovery.h"
#include "app/util/atomic_file.h"
#include "core/drumvale/force/force_sync_rules.h"
#include "core/util/log.h"

#include <QtCore/QFile>

#include <cxxabi.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <nlohmann/json.hpp>
#include <typeinfo>

namespace tallyhorn {

namespace {

constexpr const char* kForceMirrorTag = "[DruForceSync]";

// Gives the exception's type, such as "std::runtime_error", and not its message. The demangled
// name is allocated with malloc, hence std::free; if demangling fails, the raw type name is used.
std::string mirrorErrorName(const std::exception& e) {
    int status = 0;
    std::unique_ptr<char, void (*)(void*)> readable(abi::__cxa_demangle(typeid(e).name(), nullptr, nullptr, &status), std::free);
    return status == 0 && readable ? std::string(readable.get()) : std::string(typeid(e).name());
}

std::string quoted(const std::string& text) { return "\"" + text + "\""; }

}  // namespace

// ---- The cache file ----------------------------------------------------------------------------

void DruForceSyncService::readCache() {
    // run, dropMirror and recordDeletion all call this before they touch the mirror, and only the
    // first call reads the file.
    if (cacheRead_) return;
    cacheRead_ = true;  // a failed read is not repeated in this process
    QFile file(cachePath());
    if (!file.exists()) return;
    try {
        // Thrown only to reach the handler below, so a file that cannot be opened is treated like
        // one that cannot be parsed.
        if (!file.open(QIODevice::ReadOnly)) throw std::runtime_error("the file could not be opened");
        const nlohmann::json saved = nlohmann::json::parse(file.readAll().toStdString());
        mirror_.read(saved);
    } catch (const std::exception& e) {
        Log::warning(std::string(kForceMirrorTag) + " could not read the saved forces: " + mirrorErrorName(e));
        // The next sync rewrites the cache: what could not be read is kept beside it first.
        file.close();
        StoreRecovery::shared().keepAsideFile(cachePath(), "the saved Drumvale forces", mirrorErrorName(e));
    }
}

// A failed write is only logged. The mirror in memory stays as it is, and the next call writes it
// whole again.
void DruForceSyncService::writeCache() {
    try {
        writeStringAtomic(cachePath(), mirror_.toJson().dump(), deps_.fileOps ? *deps_.fileOps : FileOps::standard());
    } catch (const std::exception& e) {
        Log::warning(std::string(kForceMirrorTag) + " could not save the forces: " + mirrorErrorName(e));
    }
}

void DruForceSyncService::adoptAccount(const std::string& accountId) {
    // Refusals are kept by list id without an account, so they are forgotten when adopt answers
    // true.
    if (mirror_.adopt(accountId)) refused_.clear();
}

void DruForceSyncService::dropMirror() {
    // The read comes first so that cacheRead_ is set: a later readCache then cannot bring the
    // dropped forces back. It also keeps an unreadable file aside before writeCache replaces it.
    readCache();
    mirror_.drop();
    refused_.clear();
    writeCache();
}

// ---- Reading the changes -----------------------------------------------------------------------

Future<std::set<std::string>> DruForceSyncService::pull() {
    // Brings the mirror up to date and gives the ids of the forces deleted on the server, which
    // applyDeletions needs. When nothing could be read it throws Stop, which ends the pass
    // quietly.
    std::optional<DruForcesPage> page;
    try {
        // The mark of the last read is sent only when the mirror is complete. Otherwise the
        // request goes without a mark, and apply is told so by its second argument.
        auto reading = api().changes(mirror_.haveAll ? mirror_.since : std::nullopt);
        page = co_await lifetime_.guard(reading);
    } catch (...) {
        // Must come before the Stop, or the end of the owner would be taken for an unreachable
        // server.
        rethrowIfOwnerGone();
        throw Stop{};
    }
    if (!page) throw Stop{};
    const std::set<std::string> deleted = mirror_.apply(*page, !mirror_.haveAll);
    // A force fewer: lists the server held back for the force limit may fit now.
    if (!deleted.empty()) std::erase_if(refused_, [](const auto& entry) { return entry.second.code == "force-limit"; });
    Log::info(std::string(kForceMirrorTag) + " read " + std::to_string(page->forces.size()) + " changed and " + std::to_string(page->deleted.size()) +
              " deleted force(s), " + std::to_string(mirror_.forces().size()) + " held");
    co_return deleted;
}

// ---- Deletions made here -----------------------------------------------------------------------

Future<void> DruForceSyncService::listDeleting(std::string listId) {
    auto* service = ServiceRegistry::shared().find<DruForceSyncService>();
    // Without the service there is nothing to record, and the caller gets a finished future it can
    // wait on as usual.
    if (!service) return Future<void>::ready();
    return service->recordDeletion(std::move(listId));
}

Future<void> DruForceSyncService::recordDeletion(std::string listId) {
    if (deleting_.count(listId)) co_return;  // the sync deletes it itself
    auto reading = store().tieOf(listId);
    // Only the tie connects the list with its force, so it must still be in the store at this
    // point. A list without one leaves no pending deletion.
    const std::optional<DruForceTie> tie = co_await lifetime_.guard(reading);
    if (!tie) co_return;
    // writeCache below replaces the whole file, so what it holds must be loaded before the new
    // entry is added.
    readCache();
    mirror_.deletes.push_back({tie->account, tie->id, tie->version});
    tied_.erase(listId);
    if (states.value().count(listId)) {
        auto next = states.value();
        next.erase(listId);
        states.set(std::move(next));
    }
    // Saved before the sync is asked for, so the deletion outlasts a restart. If no account is
    // linked, schedule does nothing and the entry waits in the cache.
    writeCache();
    schedule(true);
}

Future<void> DruForceSyncService::sendDeletes() {
    // Works on a copy, because recordDeletion can add to mirror_.deletes during a wait and so
    // invalidate the iterators of a loop over it.
    const std::vector<DruPendingDelete> pending = mirror_.deletes;
    for (const DruPendingDelete& entry : pending) {
        if (entry.account != accountId_) continue;  // waits for its own account
        auto sending = api().remove(entry.id, entry.version);
        const DruForceWrite outcome = co_await lifetime_.guard(sending);
        // The entry is still pending here, so this deletion and those after it are tried again in
        // a later pass.
        if (std::holds_alternative<DruForceUnreachable>(outcome) || std::holds_alternative<DruForceUnlinked>(outcome)) throw Stop{};
        // Looked up again by value after the wait, since its position may have changed.
        if (const auto it = std::find(mirror_.deletes.begin(), mirror_.deletes.end(), entry); it != mirror_.deletes.end())
            mirror_.deletes.erase(it);
        if (std::holds_alternative<DruForceRefused>(outcome) || std::holds_alternative<DruForceMissing>(outcome) ||
            std::holds_alternative<DruForceDeleted>(outcome)) {
            mirror_.erase(entry.id);
        } else if (const auto* conflict = std::get_if<DruForceConflict>(&outcome)) {
            // Changed in the game after the list's last sync: the force lives on as one made there.
            mirror_.put(conflict->force);
            mirror_.released[conflict->force.id] = entry.account;
            Log::info(std::string(kForceMirrorTag) + " a force edited in the game outlived its deleted list");
        }
    }
}

// ---- Deletions made in the game ----------------------------------------------------------------

Future<std::vector<DruSyncList>> DruForceSyncService::applyDeletions(std::vector<DruSyncList> lists, std::set<std::string> deleted) {
    // Gives back the same lists when none is affected, else a fresh read of the store. The
    // pointers below point into the parameter, which must not change until the loops are done.
    if (deleted.empty()) co_return lists;
    std::vector<const DruSyncList*> kept;
    std::vector<const DruSyncList*> doomed;
    for (const DruSyncList& list : lists) {
        if (!list.tie || list.tie->account != accountId_ || !deleted.count(list.tie->id)) continue;
        // A list edited since its last sync is kept, so the edits are not lost. One without a
        // payload cannot show an edit and is set to be deleted.
        if (list.payload && DruForceSyncRules::listChanged(*list.payload, *list.tie)) kept.push_back(&list);
        else doomed.push_back(&list);
    }
    if (kept.empty() && doomed.empty()) co_return lists;
    // Exactly askBeyond lists still go without a question. The kept ones do not count.
    if (static_cast<int>(doomed.size()) > askBeyond) {
        auto asking = confirmDeletes(static_cast<int>(doomed.size()));
        const bool remove = co_await lifetime_.guard(asking);
        if (!remove) {
            // A refusal covers all of them: they join the kept lists and lose their ties below.
            kept.insert(kept.end(), doomed.begin(), doomed.end());
            doomed.clear();
        }
    }
    // Kept lists go back to the game as new forces in this pass.
    for (const DruSyncList* list : kept) {
        auto untying = store().stamp(list->id, std::nullopt);
        co_await lifetime_.guard(untying);
    }
    std::vector<std::string> names;
    for (const DruSyncList* list : doomed) {
        names.push_back(quoted(list->payload ? list->payload->name : list->id));
        auto removing = deleteOwn(list->id);
        co_await lifetime_.guard(removing);
    }
    if (!names.empty()) {
        std::string text;
        for (const std::string& name : names) text += (text.empty() ? "" : ", ") + name;
        // The names A and B give the text "A", "B" were deleted here too. The name A alone gives
        // "A" was deleted here too.
        text += names.size() == 1 ? " was deleted here too." : " were deleted here too.";
        notice("Deleted in Drumvale", text);
        Log::info(std::string(kForceMirrorTag) + " " + std::to_string(names.size()) + " list(s) deleted after the game deleted them, " +
                  std::to_string(kept.size()) + " kept");
    }
    // The loops above changed ties and lists in the store only, so the copies in this function are
    // out of date.
    auto rereading = store().lists();
    co_return co_await lifetime_.guard(rereading);
}

// While the id is in deleting_, recordDeletion ignores the list, so a deletion that came from the
// game is not sent back to it. The id must be taken out on failure too, or a later deletion by the
// user would go unrecorded.
Future<void> DruForceSyncService::deleteOwn(std::string listId) {
    deleting_.insert(listId);
    try {
        auto removing = store().remove(listId);
        co_await lifetime_.guard(removing);
    } catch (...) {
        deleting_.erase(listId);
        throw;
    }
    deleting_.erase(listId);
}

Future<bool> DruForceSyncService::confirmDeletes(int count) {
    // Without anyone to ask, nothing is deleted: the lists go back to the game instead.
    if (!deps_.confirmDeletes) return Future<bool>::ready(false);
    return deps_.confirmDeletes(count);
}

// ---- The delete questions ----------------------------------------------------------------------

std::string DruForceSyncService::deleteNote(const std::vector<std::string>& listIds) {
    const auto* service = ServiceRegistry::shared().find<DruForceSyncService>();
    return service ? service->noteFor(listIds) : std::string();
}

std::string DruForceSyncService::noteFor(const std::vector<std::string>& listIds) const {
    // Counts by tied_, which is as recent as the last setStates, less the deletions recorded
    // since.
    const auto count = std::count_if(listIds.begin(), listIds.end(), [this](const std::string& id) { return tied_.count(id) > 0; });
    if (count == 0) return {};
    if (listIds.size() == 1) return "It is also deleted in Drumvale.";
    // With three lists, one of them tied, the note speaks of "the list"; with two tied it says
    // "The 2 lists". A single list has its own wording above.
    if (count == 1) return "The list synced with Drumvale is also deleted there.";
    return "The " + std::to_string(count) + " lists synced with Drumvale are also deleted there.";
}

}  // namespace tallyhorn
