#include "app/shell/list_library.h"
#include "core/util/text_sanitization_utils.h"

#include "app/account/account_session.h"
#include "app/drumvale/force/force_sync_service.h"
#include "app/gamedata/data_version_reconcile.h"
#include "app/gamedata/system_dir_utils.h"
#include "app/lists/folder_repository.h"
#include "app/lists/list_editing.h"
#include "app/lists/list_store.h"
#include "app/shell/edit_session.h"
#include "app/sync/sync_lifecycle.h"
#include "core/building/force_builder.h"
#include "core/edit/detail_edits.h"
#include "core/gamedata/catalogue.h"
#include "core/gamedata/game_profiles.h"
#include "core/gamedata/game_system.h"
#include "core/roster/army_list.h"
#include "core/roster/army_list_metadata.h"
#include "core/roster/army_list_parser.h"
#include "core/roster/points_limit.h"
#include "core/roster/unique_id.h"
#include "core/rules/cost_names.h"
#include "core/rules/cost_service.h"
#include "core/rules/rules_engine.h"
#include "core/rules/rules_state.h"
#include "core/util/log.h"

#include <fmt/format.h>

#include <algorithm>
#include <stdexcept>

namespace tallyhorn {
namespace {

std::string gameSystemIdOf(const std::string& key) { return key.substr(0, key.find('_')); }

}  // namespace

ListLibrary::ListLibrary(Dependencies deps) : deps_(std::move(deps)) {
    if (!deps_.store || !deps_.folders || !deps_.sync || !deps_.editing || !deps_.rulesState || !deps_.session ||
        !deps_.dispositionFor || !deps_.dataVersionOf || !deps_.errorMessage || !deps_.isLoading)
        throw std::logic_error("ListLibrary needs the store, the folders, sync, the edit pipeline and the game data");
}

Future<std::shared_ptr<ArmyList>> ListLibrary::createRoster(std::string name, std::string gameSystemKey,
                                                              std::string catalogueName, ForceEntry forceEntry) {
    // The list keeps the game-system id apart from the installed key with its branch.
    const std::string key = systemDirWithBranch(gameSystemKey);
    Log::info(fmt::format("Creating roster \"{}\" (gameSystem: {}, catalogue: {})", name, key, catalogueName));
    const std::string id = generateUniqueId();
    auto list = std::make_shared<ArmyList>(id, name, gameSystemIdOf(key), ForceList{},
                                           PointsLimit::rosterLimitsFor(gameSystemIdOf(key), deps_.rulesState->gameSystem()));
    list->gameSystemName = key;
    list->catalogue = catalogueName;
    const Catalogue* loaded = deps_.rulesState->catalogue();
    // The force's root entries (Battle Size, Detachment, ...) come from the shared-entry index: a
    // caller that did not build it for the data just loaded still gets a complete list.
    deps_.rulesState->rules().index().populateSharedSelectionEntries();
    // Built in a state that holds the new list: the data's conditions on what the force holds
    // (a notice hidden once the force holds anything) count this list, not the one under edit.
    const std::unique_ptr<RulesState> own = deps_.editing->asideState(list);
    Force& force = addForceFromEntry(*own, *list, forceEntry, catalogueName);
    // The roster file names the force's catalogue by id and revision as well.
    const auto& lastLoad = deps_.session->lastCatalogueLoad();
    const bool loadedUnderName = lastLoad && lastLoad->succeeded && (lastLoad->systemKey == QString::fromStdString(gameSystemKey) || lastLoad->systemKey == QString::fromStdString(key)) &&
                                 lastLoad->name == QString::fromStdString(catalogueName);
    stampForceCatalogue(force, loaded, catalogueName, loadedUnderName);
    if (GameProfiles::forSystemId(key).tracksDataVersion)
        DataVersionReconcile::stamp(*list, deps_.dataVersionOf(QString::fromStdString(key)));
    // A new list, not open yet: the edit is applied to it before its first save.
    Future<std::optional<std::string>> choosing = deps_.dispositionFor(list);
    if (const std::optional<std::string> chosen = co_await lifetime_.guard(choosing)) SetDispositionEdit(chosen).apply(*list);
    Future<void> saving = deps_.store->saveArmyList(list, false, false);
    co_await lifetime_.guard(saving);
    if (const auto failure = deps_.errorMessage->value(); failure && failure->startsWith("Failed to save army list"))
        throw std::runtime_error(failure->toStdString());
    deps_.store->putSummaryForNewList(*list);
    co_return list;
}

Future<std::shared_ptr<ArmyList>> ListLibrary::importArmyList(std::shared_ptr<ArmyList> source) {
    std::string name = QString::fromStdString(source->name).trimmed().toStdString();
    if (name.empty()) {
        for (int n = 1;; ++n) {
            const std::string candidate = fmt::format("Imported List {}", n);
            const auto& all = deps_.store->armyListMetadata().value();
            if (std::none_of(all.begin(), all.end(), [&](const ArmyListMetadata& m) { return m.name == candidate; })) {
                name = candidate;
                break;
            }
        }
    }
    ArmyList::Changes changes;
    changes.id = generateUniqueId();
    changes.name = name;
    auto list = std::make_shared<ArmyList>(source->copyWith(changes));
    Log::info(fmt::format("Importing army list: {}, gameSystem: {}, catalogue: {}", name, list->gameSystemName, list->catalogue));
    Future<void> saving = deps_.store->saveArmyList(list, false, false);
    co_await lifetime_.guard(saving);
    {
        auto folders = deps_.folders->folders().value();
        for (auto& folder : folders)
            if (folder.id == "all") folder.addArmyListId(QString::fromStdString(list->id));
        deps_.folders->folders().assign(std::move(folders));
    }
    deps_.folders->saveFolders();
    deps_.sync->triggerFolderSync();
    Future<void> scanning = deps_.store->loadArmyLists();
    co_await lifetime_.guard(scanning);
    Log::info(fmt::format("Import completed - armyListMetadata length: {}", deps_.store->armyListMetadata().value().size()));
    co_return list;
}

Future<void> ListLibrary::duplicateArmyList(std::string sourceId, std::string newName, QString folderId) {
    try {
        Log::info(fmt::format("Starting duplication of list: {}", sourceId));
        Future<std::shared_ptr<ArmyList>> reading = deps_.store->loadFullArmyList(sourceId);
        auto source = co_await lifetime_.guard(reading);
        // The copy gets selections of its own: the forces of a copyWith are shared.
        auto copy = std::make_shared<ArmyList>(ArmyListParser::parseArmyList(ArmyListParser::generateXml(*source)));
        copy->id = generateUniqueId();
        copy->name = newName;
        std::int64_t points = 0;
        const CostNames names = CostNames::ofList(*copy);
        for (const auto& force : copy->forces())
            for (const auto& s : force->selections) points += CostService::calculateSelectionPoints(*s, names);
        copy->points = points;
        Future<void> saving = deps_.store->saveArmyList(copy, false, false);
        co_await lifetime_.guard(saving);
        deps_.store->putSummaryForNewList(*copy);
        auto folders = deps_.folders->folders().value();
        for (auto& folder : folders)
            if (folder.id == folderId) folder.addArmyListId(QString::fromStdString(copy->id));
        deps_.folders->folders().assign(std::move(folders));
        deps_.folders->saveFolders();
        deps_.sync->triggerFolderSync();
        Log::info(fmt::format("Duplicate completed - armyListMetadata length: {}", deps_.store->armyListMetadata().value().size()));
        Log::info(fmt::format("Army list duplicated successfully: {} with {} points", newName, points));
    } catch (const std::exception& e) {
        Log::error(fmt::format("Error duplicating army list: {}", e.what()));
        deps_.errorMessage->set(QString::fromStdString(fmt::format("Failed to duplicate army list: {}", e.what())));
        throw;
    }
}

Future<void> ListLibrary::renameArmyList(std::string id, std::string newName) {
    // A pasted name may carry carriage returns, DEL and other characters no name shows.
    newName = TextSanitizationUtils::withoutControlCharacters(newName);
    if (newName.empty()) throw std::invalid_argument("List name cannot be empty");
    try {
        auto& all = deps_.store->armyListMetadata().edit();
        auto it = std::find_if(all.begin(), all.end(), [&](const ArmyListMetadata& m) { return m.id == id; });
        if (it == all.end()) co_return;
        it->name = newName;
        // An open list (the editor's or a view's) is renamed in its document, whose save writes it,
        // so that its next save keeps the new name; a list not open, or one whose catalogue did not
        // load (it refuses edits and saves), is renamed in its file.
        Future<bool> renaming = deps_.editing->applyToListById(id, RenameListEdit(newName));
        co_await lifetime_.guard(renaming);
        deps_.store->debouncedMetadataRefresh();
    } catch (const std::exception& e) {
        Log::error(fmt::format("Error renaming army list: {}", e.what()));
        throw;
    }
}

std::optional<QString> ListLibrary::getListNameValidationError(const QString& name) {
    if (name.trimmed().isEmpty()) return QString("List name cannot be empty");
    static const QString forbidden = "<>:\"/\\|?*";
    for (const QChar c : forbidden)
        if (name.contains(c)) return QString("List name cannot contain: < > : \" / \\ | ? *");
    return std::nullopt;
}

Future<std::shared_ptr<ArmyList>> ListLibrary::loadSharedList(std::string shareId) {
    Log::debug("Loading shared list: " + shareId);
    deps_.isLoading->set(true);
    std::shared_ptr<ArmyList> result;
    try {
        Future<std::optional<std::string>> reading = deps_.sync->account().getSharedList(shareId);
        const std::optional<std::string> roster = co_await lifetime_.guard(reading);
        if (roster) result = std::make_shared<ArmyList>(ArmyListParser::parseArmyList(*roster));
    } catch (const std::exception& e) {
        // The caller only learns that there is no list; the reason stays in the log.
        Log::warning(fmt::format("Could not load shared list {}: {}", shareId, e.what()));
        result.reset();
    }
    deps_.isLoading->set(false);
    co_return result;
}

Future<bool> ListLibrary::deleteArmyList(std::string id) {
    // The companion game's force sync reads the list's tie while the file is still there.
    try {
        Future<void> recording = DruForceSyncService::listDeleting(id);
        co_await lifetime_.guard(recording);
    } catch (const std::exception& e) {
        Log::warning(std::string("Could not record the force of a deleted list: ") + e.what());
    }
    // The store closes the list's open copies once its file is gone (closeOpenCopies).
    Future<bool> deleting = deps_.store->deleteArmyList(id);
    co_return co_await lifetime_.guard(deleting);
}

}  // namespace tallyhorn
