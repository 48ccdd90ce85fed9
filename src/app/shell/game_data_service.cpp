#include "app/shell/game_data_service.h"

#include "app/gamedata/catalogue_service.h"
#include "app/gamedata/game_system_service.h"
#include "app/gamedata/system_dir_utils.h"
#include "app/reference/reference_game_selection.h"
#include "app/reference/reference_search_service.h"
#include "app/settings/preference_store.h"
#include "app/settings/prefs.h"
#include "app/shell/edit_session.h"
#include "app/util/clock.h"
#include "core/util/background_release.h"
#include "core/building/selection_pruning.h"
#include "core/gamedata/catalogue.h"
#include "core/gamedata/game_profiles.h"
#include "core/gamedata/game_system.h"
#include "core/roster/army_list.h"
#include "core/rules/rules_engine.h"
#include "core/rules/rules_state.h"
#include "core/util/log.h"

#include <fmt/format.h>

#include <stdexcept>

namespace tallyhorn {
namespace {

// A catalogue whose libraries are not all installed; its text is meant for the player.
class MissingLibraryError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

}  // namespace

QString GameDataService::missingLibrariesMessage(const QString& catalogueName, const std::vector<std::string>& libraries) {
    QStringList names;
    for (const auto& n : libraries) names << QStringLiteral("\"%1\"").arg(QString::fromStdString(n));
    names.removeDuplicates();
    const bool one = names.size() == 1;
    return QStringLiteral("%1 needs the %2 %3, which %4 not installed. Update the game data "
                          "(Check for Updates, or add the game system again), then try again.")
        .arg(catalogueName, one ? QStringLiteral("library") : QStringLiteral("libraries"), names.join(QStringLiteral(", ")),
             one ? QStringLiteral("is") : QStringLiteral("are"));
}

GameDataService::GameDataService(Dependencies deps) : deps_(std::move(deps)), catalogues_(deps_.catalogues) {
    if (!deps_.gameSystems || !catalogues_ || !deps_.gate || !deps_.clock || !deps_.editorSession || !deps_.editorState ||
        !deps_.preferences)
        throw std::logic_error("the game data needs its game systems, catalogues, gate, clock, session, state and preferences");
}

GameDataService::~GameDataService() { *alive_ = false; }

void GameDataService::setLoading(bool loading) {
    if (deps_.isLoading) deps_.isLoading->set(loading);
}

void GameDataService::setError(std::optional<QString> message) {
    if (deps_.errorMessage) deps_.errorMessage->set(std::move(message));
}

Future<void> GameDataService::loadGameSystems() {
    Log::debug("Game data: loading game systems");
    setLoading(true);
    setError(std::nullopt);
    try {
        Future<std::shared_ptr<const QStringList>> reading = deps_.gameSystems->getDownloadedGameSystems();
        auto systems = co_await lifetime_.guard(reading);
        if (systems) gameSystems.set(*systems);
    } catch (const std::exception& e) {
        Log::error(fmt::format("Game data: error loading game systems: {}", e.what()));
        setError(QString::fromUtf8(e.what()));
    }
    setLoading(false);
    Log::info(fmt::format("Game data: game systems loaded. Count: {}", gameSystems.value().size()));
}

Future<void> GameDataService::loadGameSystem(QString key, GateContext context) {
    return deps_.gate->consumer<void>(context, [this, alive = alive_, key]() -> Future<void> {
        // The gate may let the load in after the controller went.
        if (!*alive) return Future<void>::failed(std::make_exception_ptr(OwnerGone()));
        return [](GameDataService* self, QString key) -> Future<void> {
            if (self->gameSystemCell.value() && self->catalogues_->gameSystemInUseIs(key)) co_return;
            self->setLoading(true);
            try {
                Future<GameSystem> loading = self->catalogues_->loadGameSystem(key);
                GameSystem system = co_await self->lifetime_.guard(loading);
                std::shared_ptr<const GameSystem> previousSystem = self->gameSystemCell.value();
                self->gameSystemCell.set(std::make_shared<const GameSystem>(std::move(system)));
                self->catalogues_->noteGameSystemInUse(key);
                if (RulesEngine* engine = self->deps_.editorState().existingEngine()) engine->index().invalidatePopulation();
                self->catalogues_->modelRelease().release(std::move(previousSystem));
            } catch (const std::exception& e) {
                Log::error(fmt::format("Error loading game system: {}", e.what()));
                self->setError(QString::fromUtf8(e.what()));
                self->setLoading(false);
                throw;
            }
            self->setLoading(false);
        }(this, key);
    });
}

Future<void> GameDataService::loadCatalogue(QString key, QString catalogueName, GateContext context) {
    return deps_.gate->consumer<void>(context, [this, alive = alive_, key, catalogueName]() -> Future<void> {
        if (!*alive) return Future<void>::failed(std::make_exception_ptr(OwnerGone()));
        return [](GameDataService* self, QString key, QString name) -> Future<void> {
            self->lastCatalogueLoadFailed_ = false;
            if (self->holdsCatalogue(key, name)) {
                if (!self->catalogueCell.value()) {
                    // The model kept when its list closed comes back with the index built over
                    // it, unless the game system in use is no longer the one it was built over.
                    CatalogueService::KeptCatalogue kept = self->catalogues_->takeKeptCatalogue();
                    self->catalogueCell.set(std::move(kept.catalogue));
                    self->librariesCell.set(std::move(kept.libraries));
                    if (RulesEngine* engine = self->deps_.editorState().existingEngine()) {
                        if (engine->index().restoreKept(kept.index)) SelectionPruning::forgetIndexedGroups();
                        else engine->index().invalidatePopulation();
                    }
                    self->catalogues_->modelRelease().release(std::move(kept.index));
                    self->catalogues_->modelRelease().release(std::move(kept.gameSystem));
                }
                self->deps_.editorSession().catalogueLoadSucceeded(key, name);
                co_return;
            }
            self->setLoading(true);
            try {
                Future<Catalogue> loading = self->catalogues_->loadCatalogue(key, name);
                Catalogue catalogue = co_await self->lifetime_.guard(loading);
                // A library that is not installed loads as an empty one: a list built on the
                // rest would lack that library's units and choices without a word.
                if (const auto missing = self->catalogues_->missingLibraries(); !missing.empty())
                    throw MissingLibraryError(missingLibrariesMessage(name, missing).toStdString());
                std::shared_ptr<const Catalogue> previousCatalogue = self->catalogueCell.value();
                std::shared_ptr<const std::vector<Catalogue>> previousLibraries = self->librariesCell.value();
                self->catalogueCell.set(std::make_shared<const Catalogue>(std::move(catalogue)));
                self->librariesCell.set(std::make_shared<const std::vector<Catalogue>>(self->catalogues_->takeLoadedLibraries()));
                self->catalogues_->noteCatalogueInUse(key, name);
                if (RulesEngine* engine = self->deps_.editorState().existingEngine()) engine->index().invalidatePopulation();
                // Freeing a replaced model takes a good part of a load; when these are its last
                // references the worker frees it (the cells' observers have moved on by now).
                self->catalogues_->modelRelease().release(std::move(previousCatalogue));
                self->catalogues_->modelRelease().release(std::move(previousLibraries));
                self->deps_.editorSession().catalogueLoadSucceeded(key, name);
                Log::info(fmt::format("Loaded Catalogue: {}", name.toStdString()));
            } catch (const std::exception& e) {
                self->lastCatalogueLoadFailed_ = true;
                Log::error(fmt::format("Error loading catalogue: {}", e.what()));
                std::optional<QString> userText;
                if (dynamic_cast<const MissingLibraryError*>(&e)) userText = QString::fromUtf8(e.what());
                else if (name.endsWith(" [Homebrew]"))
                    userText = QString(
                        "This list uses a homebrew pack that is not installed on this device. Import the pack file under "
                        "Settings > Homebrew Data, then open the list again.");
                // The catalogue in memory stays the previous one: the session refuses to edit or
                // save a list of this catalogue against it.
                self->deps_.editorSession().catalogueLoadFailed(key, name, QString::fromUtf8(e.what()), userText);
                self->setError(userText ? *userText : QString::fromUtf8(e.what()));
            }
            self->setLoading(false);
        }(this, key, catalogueName);
    });
}

ListGameData GameDataService::loadedGameData() const {
    return {gameSystemCell.value(), catalogueCell.value(), librariesCell.value()};
}

Future<ListGameData> GameDataService::loadGameDataFor(QString key, QString catalogueName, GateContext context) {
    const std::shared_ptr<ArmyList> edited = deps_.editorSession().list();
    const bool loadedIsTheList = gameSystemCell.value() && catalogueCell.value() && catalogues_->gameSystemInUseIs(key) &&
                                 catalogues_->catalogueInUseIs(key, catalogueName);
    if (!edited || loadedIsTheList) {
        std::exception_ptr systemFailure;
        try {
            Future<void> system = loadGameSystem(key, context);
            co_await lifetime_.guard(system);
        } catch (const OwnerGone&) {
            throw;
        } catch (...) {
            systemFailure = std::current_exception();
        }
        if (!systemFailure && !catalogueName.isEmpty()) {
            Future<void> catalogue = loadCatalogue(key, catalogueName, context);
            co_await lifetime_.guard(catalogue);
        }
        ListGameData loaded = loadedGameData();
        // The loaded catalogue stays another's when this one failed to load.
        if (systemFailure || catalogueName.isEmpty() || lastCatalogueLoadFailed_) {
            loaded.catalogue.reset();
            loaded.libraries.reset();
        }
        if (systemFailure) std::rethrow_exception(systemFailure);
        co_return loaded;
    }
    // Another list is under edit: its data stays loaded, this list's is read beside it.
    Future<ListGameData> aside = deps_.gate->consumer<ListGameData>(context, [this, alive = alive_, key, catalogueName]() -> Future<ListGameData> {
        if (!*alive) return Future<ListGameData>::failed(std::make_exception_ptr(OwnerGone()));
        return [](GameDataService* self, QString key, QString name) -> Future<ListGameData> {
            ListGameData data;
            if (self->gameSystemCell.value() && self->catalogues_->gameSystemInUseIs(key)) {
                data.gameSystem = self->gameSystemCell.value();
            } else {
                Future<GameSystem> loading = self->catalogues_->loadGameSystem(key);
                data.gameSystem = std::make_shared<const GameSystem>(co_await self->lifetime_.guard(loading));
            }
            if (name.isEmpty()) co_return data;
            // As a load into the cells, a failed catalogue leaves the list with its game system alone.
            std::optional<std::string> failure;
            try {
                Future<Catalogue> loading = self->catalogues_->loadCatalogue(key, name);
                Catalogue catalogue = co_await self->lifetime_.guard(loading);
                std::vector<Catalogue> libraries = self->catalogues_->takeLoadedLibraries();
                if (const auto missing = self->catalogues_->missingLibraries(); !missing.empty())
                    throw MissingLibraryError(missingLibrariesMessage(name, missing).toStdString());
                data.catalogue = std::make_shared<const Catalogue>(std::move(catalogue));
                data.libraries = std::make_shared<const std::vector<Catalogue>>(std::move(libraries));
            } catch (const OwnerGone&) {
                throw;
            } catch (const std::exception& e) {
                failure = e.what();
            }
            if (failure) Log::error(fmt::format("Error loading catalogue {} beside the list under edit: {}", name.toStdString(), *failure));
            else Log::info(fmt::format("Loaded Catalogue {} beside the list under edit", name.toStdString()));
            co_return data;
        }(this, key, catalogueName);
    });
    co_return co_await lifetime_.guard(aside);
}

bool GameDataService::holdsCatalogue(const QString& key, const QString& catalogueName) const {
    return (catalogueCell.value() || catalogues_->hasKeptCatalogue()) && catalogues_->catalogueInUseIs(key, catalogueName);
}

void GameDataService::releaseEditedList(const std::shared_ptr<ArmyList>& closed) {
    if (!closed || deps_.editorSession().list() != closed) return;
    deps_.editorSession().setList(nullptr);
    std::shared_ptr<const Catalogue> catalogue = catalogueCell.value();
    std::shared_ptr<const std::vector<Catalogue>> libraries = librariesCell.value();
    // Taken while the cells still show what it was built over; a reopen of the kept catalogue
    // puts it back instead of building it again.
    std::shared_ptr<KeptSharedIndex> keptIndex;
    if (RulesEngine* engine = deps_.editorState().existingEngine()) keptIndex = engine->index().takeForReopen();
    catalogueCell.set(nullptr);
    librariesCell.set(nullptr);
    // The index is rebuilt from what is left (the game system), so the replaced lists and the
    // caches over them are retired with the catalogue.
    if (RulesEngine* engine = deps_.editorState().existingEngine()) {
        // What the passes kept of the closed list goes with it: its pending effects, retired
        // units and memos (the units' validations, modifier walks and force counts) point into
        // its tree, which nothing else holds now.
        engine->modifierPass().forgetRoster();
        engine->modifierPass().profileModifierState = {};
        engine->index().invalidatePopulation();
        engine->index().populateSharedSelectionEntries(true);
    }
    SharedGameData& shared = deps_.editorState().sharedData();
    shared.selectionEntriesFromLinks = SharedList<SelectionEntry>::empty_list();
    ++shared.generation;
    SelectionPruning::forgetIndexedGroups();
    std::shared_ptr<const GameSystem> indexedSystem = keptIndex ? gameSystemCell.value() : nullptr;
    catalogues_->keepClosedCatalogue(
        {std::move(catalogue), std::move(libraries), std::move(keptIndex), std::move(indexedSystem)});
    if (!catalogues_->hasKeptCatalogue()) return;
    // Kept for a list opened again soon; a while at the home screen gives its memory back.
    const std::uint64_t kept = ++keptCatalogueSerial_;
    deps_.clock->schedule(kKeptCatalogueIdle, [this, alive = alive_, kept] {
        if (*alive && !stopped_ && kept == keptCatalogueSerial_ && !catalogueCell.value())
            catalogues_->releaseKeptCatalogue();
    });
}

Future<void> GameDataService::loadCatalogues(QString key) {
    setLoading(true);
    try {
        Future<QStringList> listing = catalogues_->loadCatalogues(key);
        QStringList names = co_await lifetime_.guard(listing);
        catalogueNames.set(names);
        Log::debug(fmt::format("Loaded Catalogues: {}", names.size()));
    } catch (const std::exception& e) {
        Log::error(fmt::format("Error loading catalogues: {}", e.what()));
        setError(QString::fromUtf8(e.what()));
    }
    setLoading(false);
}

Future<void> GameDataService::selectGameSystem(QString key) {
    selectedGameSystem.set(key);
    loadCatalogues(key).detach();
    return loadGameSystem(key);
}

void GameDataService::setActiveGameSystem(const QString& id) {
    if (id.isEmpty()) return;
    // The Reference tab follows the newly set game, even when the same game is set again.
    ReferenceGameSelection::clear();
    if (id == activeGameSystemId.value()) return;
    const bool otherGame = !(GameProfiles::forSystemId(id.toStdString()) ==
                             GameProfiles::forSystemId(activeGameSystemId.value().toStdString()));
    if (otherGame) ReferenceSearchService::instance().clearCache();
    activeGameSystemId.set(id);
    deps_.preferences().set(Prefs::activeGameSystemId, id).detach();
}

QString GameDataService::formatGameSystemName(const QString& key) { return gameSystemDisplayName(key); }

InstalledDataIndex& GameDataService::installedData() const { return catalogues_->installedData(); }

}  // namespace tallyhorn
