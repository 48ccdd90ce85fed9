#include "app/shell/controller_sync_host.h"

#include "app/base/service_registry.h"
#include "app/lists/folder_repository.h"
#include "app/lists/list_store.h"
#include "app/shell/app_controller.h"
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

AppController* ControllerSyncHost::controller() { return ServiceRegistry::shared().find<AppController>(); }

std::optional<ArmyListMetadata> ControllerSyncHost::summaryOf(const std::string& id) const {
    if (AppController* c = controller())
        for (const auto& m : c->listStore().armyListMetadata().value())
            if (m.id == id) return m;
    return std::nullopt;
}

bool ControllerSyncHost::removeSummary(const std::string& id) {
    AppController* c = controller();
    if (!c) return false;
    auto list = c->listStore().armyListMetadata().value();
    const auto before = list.size();
    list.erase(std::remove_if(list.begin(), list.end(), [&](const ArmyListMetadata& m) { return m.id == id; }), list.end());
    if (list.size() == before) return false;
    c->listStore().armyListMetadata().assign(std::move(list));
    return true;
}

std::set<std::string> ControllerSyncHost::corruptListIds() const {
    AppController* c = controller();
    return c ? c->listStore().corruptListIds().value() : std::set<std::string>{};
}

Future<void> ControllerSyncHost::refreshArmyListMetadata() {
    AppController* c = controller();
    return c ? c->listStore().refreshArmyListMetadata() : Future<void>::ready();
}

std::vector<Folder> ControllerSyncHost::repositoryFolders() const {
    AppController* c = controller();
    return c ? c->library().folders().folders().value() : std::vector<Folder>{};
}

void ControllerSyncHost::saveRepositoryFolders(std::vector<Folder> folders) {
    AppController* c = controller();
    if (!c) return;
    c->library().folders().folders().assign(std::move(folders));
    try {
        c->library().folders().saveFolders(false);
    } catch (const std::exception&) {
        // The repository has set the error message; sync keeps its own copy.
    }
}

void ControllerSyncHost::listFileRemoved(const std::string& id) {
    if (AppController* c = controller()) c->pipeline().closeDeletedList(id);
}

void ControllerSyncHost::listFileWritten(const std::string& id) {
    AppController* c = controller();
    if (!c) return;
    const std::optional<QString> path = c->listStore().filePathOf(id);
    if (!path) return;
    try {
        QFile file(*path);
        if (!file.open(QIODevice::ReadOnly)) throw std::runtime_error(file.errorString().toStdString());
        const QByteArray bytes = file.readAll();
        auto list = std::make_shared<ArmyList>(
            ArmyListParser::parseArmyList(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size()))));
        list->id = id;
        // Not the store's throttled scan: the written list is shown at once.
        c->listStore().putSummaryForNewList(*list);
        // A view holding the list takes the written copy: its next tap must not save the older
        // one back over it.
        if (const auto open = c->pipeline().documents().find(id); open && !open->isUnderEdit()) {
            Log::info("List " + id + " was written by sync while open in a view; the view shows the written copy");
            c->pipeline().showInViews(list);
        }
    } catch (const std::exception& e) {
        Log::warning("Could not show the list sync wrote (" + id + "); the next scan reads it: " + e.what());
    }
}

void ControllerSyncHost::showSnackbar(const std::string& title, const std::string& message) {
    if (AppController* c = controller())
        c->snackbars.show(QString::fromStdString(title), QString::fromStdString(message), std::chrono::seconds(6),
                          SnackbarRequest::Position::bottom);
}

}  // namespace tallyhorn
