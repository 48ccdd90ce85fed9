/*
 * Turns list sync's requests into calls on the list library, the edit pipeline and the snackbars,
 * keeping no state of its own. While the needed service is not registered, queries answer empty
 * and changes do nothing. After sync writes a list file, the file is parsed, its summary goes into
 * the store, and then a view that has the list open gets the new copy. After a removal the
 * pipeline closes the list.
 */
#include "app/shell/controller_sync_host.h"

#include "app/base/service_registry.h"
#include "app/lists/folder_repository.h"
#include "app/lists/list_store.h"
#include "app/base/snackbar_requests.h"
#include "app/shell/edit_pipeline.h"
#include "app/shell/list_library.h"
#include "app/shell/list_document.h"
#include "core/roster/army_list.h"
#include "core/roster/army_list_metadata.h"
#include "core/roster/army_list_parser.h"
#include "core/util/log.h"

#include <QtCore/QFile>

#include <algorithm>
#include <chrono>
#include <stdexcept>
#include <string_view>

namespace tallyhorn {

namespace {

// The saved lists and their folders, looked up at every use: they may go first.
ListLibrary* library() { return ServiceRegistry::shared().find<ListLibrary>(); }

}  // namespace

std::optional<ArmyListMetadata> ControllerSyncHost::summaryOf(const std::string& id) const {
    if (ListLibrary* c = library())
        for (const auto& m : c->store().armyListMetadata().value())
            if (m.id == id) return m;
    return std::nullopt;
}

// Edits a copy of the summaries and assigns it back once. When no entry has the id, the cell is
// not assigned at all and the result is false; duplicates of the id go together.
bool ControllerSyncHost::removeSummary(const std::string& id) {
    ListLibrary* c = library();
    if (!c) return false;
    auto list = c->store().armyListMetadata().value();
    const auto before = list.size();
    list.erase(std::remove_if(list.begin(), list.end(), [&](const ArmyListMetadata& m) { return m.id == id; }), list.end());
    if (list.size() == before) return false;
    c->store().armyListMetadata().assign(std::move(list));
    return true;
}

std::set<std::string> ControllerSyncHost::corruptListIds() const {
    ListLibrary* c = library();
    return c ? c->store().corruptListIds().value() : std::set<std::string>{};
}

Future<void> ControllerSyncHost::refreshArmyListMetadata() {
    ListLibrary* c = library();
    // Without a library the caller gets a completed future, so awaiting it does not hang.
    return c ? c->store().refreshArmyListMetadata() : Future<void>::ready();
}

std::vector<Folder> ControllerSyncHost::repositoryFolders() const {
    ListLibrary* c = library();
    return c ? c->folders().folders().value() : std::vector<Folder>{};
}

void ControllerSyncHost::saveRepositoryFolders(std::vector<Folder> folders) {
    ListLibrary* c = library();
    if (!c) return;
    // The cell takes the new folders before the save is tried, so they stay in memory even when
    // saving throws.
    c->folders().folders().assign(std::move(folders));
    try {
        c->folders().saveFolders(false);
    } catch (const std::exception&) {
        // The repository has set the error message; sync keeps its own copy.
    }
}

void ControllerSyncHost::listFileRemoved(const std::string& id) {
    if (EditPipeline* pipeline = ServiceRegistry::shared().find<EditPipeline>()) pipeline->closeDeletedList(id);
}

void ControllerSyncHost::listFileWritten(const std::string& id) {
    ListLibrary* c = library();
    if (!c) return;
    const std::optional<QString> path = c->store().filePathOf(id);
    if (!path) return;
    try {
        QFile file(*path);
        if (!file.open(QIODevice::ReadOnly)) throw std::runtime_error(file.errorString().toStdString());
        const QByteArray bytes = file.readAll();
        // Reading and parsing come before any change to shared state: a file that cannot be opened
        // or parsed throws here and leaves the summary and the views as they were.
        auto list = std::make_shared<ArmyList>(
            ArmyListParser::parseArmyList(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size()))));
        // The id sync used wins over the one in the file, so that the summary and the search for
        // an open document below both use the id the caller knows.
        list->id = id;
        // Not the store's throttled scan: the written list is shown at once.
        c->store().putSummaryForNewList(*list);
        // A view holding the list takes the written copy: its next tap must not save the older
        // one back over it.
        EditPipeline* pipeline = ServiceRegistry::shared().find<EditPipeline>();
        // A document under edit is passed over, so the copy being edited is not replaced from
        // here.
        if (const auto open = pipeline ? pipeline->documents().find(id) : nullptr; open && !open->isUnderEdit()) {
            Log::info("List " + id + " was written by sync while open in a view; the view shows the written copy");
            pipeline->showInViews(list);
        }
    } catch (const std::exception& e) {
        Log::warning("Could not show the list sync wrote (" + id + "); the next scan reads it: " + e.what());
    }
}

void ControllerSyncHost::showSnackbar(const std::string& title, const std::string& message) {
    if (SnackbarRequests* snackbars = ServiceRegistry::shared().find<SnackbarRequests>())
        snackbars->show(QString::fromStdString(title), QString::fromStdString(message), std::chrono::seconds(6),
                          SnackbarRequest::Position::bottom);
}

}  // namespace tallyhorn
