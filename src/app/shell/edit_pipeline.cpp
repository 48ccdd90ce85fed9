#include "app/shell/edit_pipeline.h"

#include "app/base/snackbar_requests.h"
#include "app/gamedata/bsdata_r2_service.h"
#include "app/gamedata/catalogue_service.h"
#include "app/gamedata/data_version_reconcile.h"
#include "app/gamedata/system_dir_utils.h"
#include "app/lists/list_store.h"
#include "app/reference/detachment_dispositions.h"
#include "app/shell/edit_session.h"
#include "app/shell/game_data_service.h"
#include "app/shell/list_document.h"
#include "app/shell/rules_passes.h"
#include "core/building/added_unit_prices.h"
#include "core/building/update_passes.h"
#include "core/edit/data_version_edit.h"
#include "core/edit/detail_edits.h"
#include "core/gamedata/catalogue.h"
#include "core/gamedata/game_data_ids.h"
#include "core/gamedata/game_profiles.h"
#include "core/gamedata/game_system.h"
#include "core/roster/army_list.h"
#include "core/roster/detachment_names.h"
#include "core/rules/constraint_violation.h"
#include "core/rules/constraints_service.h"
#include "core/rules/cost_names.h"
#include "core/rules/cost_service.h"
#include "core/rules/rules_engine.h"
#include "core/rules/rules_state.h"
#include "core/structure/display_categories.h"
#include "core/util/log.h"

#include <algorithm>
#include <stdexcept>

#include <fmt/format.h>

namespace tallyhorn {
namespace {

bool isEleventhEdition(const ArmyList& list) { return EditionUtils::editionFor(list.gameSystemId).isEleventh(); }

bool hasText(const std::optional<std::string>& text) { return text && !text->empty(); }

// Takes in the units the update passes reported. A cost, category or visibility change reaches
// the unit's row, and the rows that name it are named with it; a changed characteristic value or
// violation reaches only the unit's other views (its row's warning mark follows the violations
// in place), so such a unit is named for those alone, unless something else names its row. A
// unit whose own categories changed may move to another category, so the forces are looked at
// again.
void addPassChanges(ArmyList& list, const PassChanges& passes, EditChange& change) {
    for (const auto& unit : passes.units) {
        unsigned row = 0;
        if (unit.kinds & PassChanges::cost) row |= EditChange::unitCostChanged;
        if (unit.kinds & PassChanges::categories) row |= EditChange::unitCategoriesChanged;
        if (unit.kinds & (PassChanges::visibility | PassChanges::shown)) row |= EditChange::unitVisibilityChanged;
        // Re-pointed at the end of a chain: its row and its new host's name each other.
        if (unit.kinds & PassChanges::attachment) row |= EditChange::unitNeighbourChanged;
        unsigned views = 0;
        if (unit.kinds & PassChanges::profiles) views |= EditChange::unitProfilesChanged;
        if (unit.kinds & PassChanges::validation) views |= EditChange::unitValidationChanged;
        if (row != 0 || !list_edit_lookup::topLevelUnit(list, unit.id)) {
            list_edit_lookup::addUnitWithNeighbours(list, change, unit.id, row | views);
        } else {
            change.addViewUnit(unit.id, views);
        }
        change.addSelections(unit.id, unit.selectionIds);
    }
    // What a force shows: its units and their categories. A unit the passes added or took out is
    // named for its categories too.
    if (passes.any(PassChanges::categories) || passes.any(PassChanges::shown)) change.kinds |= EditChange::structureChanged;
}

// Takes in the selections a unit's rebuild before the passes changed, as the list stands after
// them; the edit named the unit already.
void nameRebuiltSelections(const PassChanges& rebuilt, EditChange& change) {
    for (const auto& unit : rebuilt.units) change.addSelections(unit.id, unit.selectionIds);
}

}  // namespace

class EditPipeline::GameDataSource : public RulesStateSource {
public:
    explicit GameDataSource(const GameDataService& data) : data_(data) {}
    const GameSystem* gameSystem() const override { return data_.gameSystemCell.value().get(); }
    const Catalogue* catalogue() const override { return data_.catalogueCell.value().get(); }
    const std::vector<Catalogue>* libraries() const override { return data_.librariesCell.value().get(); }
    // The lists and their units are each document's own.
    ArmyList* armyList() const override { return nullptr; }
    Selection* selectedSelection() const override { return nullptr; }

private:
    const GameDataService& data_;
};

EditPipeline::EditPipeline(Dependencies deps)
    : deps_(std::move(deps)), rulesPasses_(deps_.rulesPasses ? deps_.rulesPasses : std::make_shared<RulesPasses>()) {
    if (!deps_.gameData || !deps_.store || !deps_.snackbars || !deps_.dispositions)
        throw std::logic_error("EditPipeline needs the game data, the list store, the messages and the dispositions");
    gameDataSource_ = std::make_unique<GameDataSource>(*deps_.gameData);
    documents_ = std::make_unique<ListDocuments>(*gameDataSource_);
    documents_->setLoadedGameData([gameData = deps_.gameData] { return gameData->loadedGameData(); });
    // The index a data swap replaces is freed off the UI thread, as the replaced models are (in
    // every document's state).
    *indexSharing_ = documents_.get();
    documents_->setPrepareState([this](RulesState& state) { prepareAside(state); });
    // A list opened by id is read from its file only when no document holds it.
    documents_->setReader([this](const std::string& id) { return store().loadFullArmyList(id); });
    editSession().setWriter([this](const std::shared_ptr<ArmyList>& list, const EditPasses& passes, EditChange& change) {
        return writeEdit(list, passes, change);
    });
    // The points shown are the list under edit's: another list put under edit brings its own,
    // as its cost lines name them until the passes run (reading a file no longer sets them).
    const auto& listCell = documents_->editorListCell();
    QObject::connect(&listCell, &RxValueCellBase::changed, [this, &listCell] {
        const std::shared_ptr<ArmyList>& current = listCell.value();
        if (!current || current == pointsList_.lock()) return;
        pointsList_ = current;
        totalPoints.set(CostService::calculateTotalPoints(*current, CostNames::ofList(*current)));
    });
    // The list under edit's points and violations are its document's: what is written here (the
    // passes' results, a file read while nothing is under edit) reaches the document of that list.
    QObject::connect(&totalPoints, &RxValueCellBase::changed, [this] {
        if (const auto document = documentUnderEdit()) ListDocuments::publish(*document, totalPoints.value(), nullptr);
    });
    QObject::connect(&constraintViolations, &RxValueCellBase::changed, [this] {
        if (const auto document = documentUnderEdit()) ListDocuments::publish(*document, std::nullopt, &constraintViolations.value());
    });
    documents_->setBorrowedWriter([this](ListDocument& document) -> EditSession::Writer {
        return [this, &document](const std::shared_ptr<ArmyList>& list, const EditPasses& passes, EditChange& change) {
            return writeBorrowedEdit(document, list, passes, change);
        };
    });
}

EditPipeline::~EditPipeline() { *indexSharing_ = nullptr; }

void EditPipeline::prepareAside(RulesState& state) {
    state.setRetiredListRelease(deps_.gameData->catalogueService().sharedModelRelease());
    // An index built over the same game data by any state held open is taken over, not built again.
    state.setIndexSharing([sharing = indexSharing_](const Catalogue* catalogue, const GameSystem* gameSystem,
                                                     const std::vector<Catalogue>* libraries) -> const SharedEntryIndex* {
        return *sharing ? (*sharing)->builtIndexOver(catalogue, gameSystem, libraries) : nullptr;
    });
}

EditSession& EditPipeline::editSession() { return documents_->editorSession(); }
const EditSession& EditPipeline::editSession() const { return documents_->editorSession(); }
RulesState& EditPipeline::rulesState() { return documents_->editorState(); }
const RulesState& EditPipeline::rulesState() const { return documents_->editorState(); }
// The catalogue loads are recorded by the editor's session, the one that loads them.
std::optional<QString> EditPipeline::editRefusalFor(const ArmyList& list) const { return editSession().refusalFor(list); }
bool EditPipeline::hasConstraintViolations() const { return !constraintViolations.value().empty(); }
std::shared_ptr<ArmyList> EditPipeline::listUnderEdit() const { return documents_->editorListCell().value(); }

std::shared_ptr<ListDocument> EditPipeline::documentUnderEdit() const {
    // A list staged for the passes is not yet its document's: the registry hears of it at the
    // refresh that announces it.
    const std::shared_ptr<ListDocument> document = documents_->editorDocument();
    const std::shared_ptr<ArmyList>& list = listUnderEdit();
    return document && list && document->id() == list->id ? document : nullptr;
}

void EditPipeline::publishToDocument(const ArmyList& list, std::optional<std::int64_t> points,
                                     const std::vector<ConstraintViolation>* violations) {
    if (const auto document = documents_->find(list.id); document && !document->isDeleted())
        ListDocuments::publish(*document, points, violations);
}

void EditPipeline::loadArmyList(std::shared_ptr<ArmyList> list) {
    if (!list) return;
    ListStore::removeOrphanDaemonToggles(*list);
    editSession().setList(list);
    deps_.gameData->setActiveGameSystem(QString::fromStdString(list->gameSystemId));
    Log::info(fmt::format("Loaded ArmyList: {}", list->name));
    backfillDispositionOnLoad(list).detach();
}

Future<std::optional<std::string>> EditPipeline::dispositionToSelect(std::shared_ptr<ArmyList> list) {
    if (!list || !isEleventhEdition(*list) || hasText(list->disposition)) co_return std::nullopt;
    try {
        const auto names = selectedDetachmentNames(*list);
        if (names.size() != 1) co_return std::nullopt;
        // Named first: GCC 12 destroys a temporary of a co_await expression twice.
        Future<std::vector<std::string>> asking = deps_.dispositions->dispositionsForDetachment(names.front(), DispositionQuery{list->gameSystemId, &rulesState()});
        const std::vector<std::string> allowed = co_await lifetime_.guard(asking);
        if (allowed.size() == 1 && !allowed.front().empty()) co_return allowed.front();
    } catch (const std::exception& e) {
        Log::warning(fmt::format("Failed to auto-select disposition: {}", e.what()));
    }
    co_return std::nullopt;
}

Future<bool> EditPipeline::applyToList(const std::shared_ptr<ArmyList>& list, ListEdit& edit) {
    if (!list) return Future<bool>::ready(false);
    const std::shared_ptr<ListDocument> document = documents_->find(list->id);
    if (document && document->session().list() && document->session().list()->id == list->id) {
        // An open list: its document's session runs what follows the edit and tells its followers.
        // A caller's other copy of it is not written: its save would undo the document's edits.
        EditSession& session = document->session();
        bool changed = false;
        const auto watch = QObject::connect(&session, &EditSession::changed, [&changed](const EditChange&) { changed = true; });
        Future<void> saved = session.apply(edit);
        QObject::disconnect(watch);
        return [](Future<void> saved, bool changed) -> Future<bool> {
            co_await saved;
            co_return changed;
        }(std::move(saved), changed);
    }
    // A copy of a list deleted since (not made again): its file stays deleted.
    if (wasDeleted(list->id)) {
        Log::warning(fmt::format("Not editing army list {}: it was deleted", list->name));
        return Future<bool>::ready(false);
    }
    // A list that is not open: no screen shows it, no pass needs to run; its file is saved.
    if (edit.apply(*list).empty()) return Future<bool>::ready(false);
    if (!edit.passes().save) return Future<bool>::ready(true);
    return [](EditPipeline* self, std::shared_ptr<ArmyList> list) -> Future<bool> {
        Future<void> saving = self->saveArmyList(list);
        co_await self->lifetime_.guard(saving);
        co_return true;
    }(this, list);
}

Future<bool> EditPipeline::applyToListById(std::string id, std::shared_ptr<ListEdit> edit, GateContext context) {
    if (!edit) co_return false;
    // An open list whose catalogue did not load refuses edits and saves: its file takes the edit
    // (the open copy saves nothing over it).
    const auto takingEdits = [this](const std::string& id) -> std::shared_ptr<ArmyList> {
        const std::shared_ptr<ListDocument> document = documents_->find(id);
        const std::shared_ptr<ArmyList> open = document ? document->list() : nullptr;
        return open && !document->session().refusalFor(*open) ? open : nullptr;
    };
    if (const auto open = takingEdits(id)) {
        Future<bool> applying = applyToList(open, *edit);
        co_return co_await lifetime_.guard(applying);
    }
    // Waiting from here on: an end of the program before its save is handed in applies it to the
    // file itself. Each road takes it before applying it, so it is applied once.
    const auto waiting = store().holdFileEdit(id, edit);
    // A save asked for before still writes the file: the edit goes on top of what it writes. Inside
    // a data-update phase such a save waits for the phase, so the file is taken as it is.
    if (context.isEmpty()) {
        Future<void> settled = store().whenSavesSettled(id);
        co_await lifetime_.guard(settled);
        // Opened meanwhile: the document's copy is the one that is saved from now on.
        if (const auto open = takingEdits(id)) {
            if (!store().takeFileEdit(waiting)) co_return waiting->changed;
            Future<bool> applying = applyToList(open, *edit);
            co_return co_await lifetime_.guard(applying);
        }
    }
    Future<std::shared_ptr<ArmyList>> reading = store().loadFullArmyList(id);
    std::shared_ptr<ArmyList> list;
    try {
        list = co_await lifetime_.guard(reading);
    } catch (...) {
        rethrowIfOwnerGone();
        store().takeFileEdit(waiting);
        throw;
    }
    if (!store().takeFileEdit(waiting)) co_return waiting->changed;
    if (edit->apply(*list).empty()) co_return false;
    if (edit->passes().save) {
        // The file's own copy with only this edit on it: a catalogue that did not load (which
        // refuses the open copy's saves) has written nothing into it.
        Future<void> saving = store().saveArmyList(list, false, true, context);
        co_await lifetime_.guard(saving);
    }
    co_return true;
}

bool EditPipeline::wasDeleted(const std::string& id) const {
    if (!deletedLists_.contains(id)) return false;
    const auto& saved = store().armyListMetadata().value();
    return std::none_of(saved.begin(), saved.end(), [&](const ArmyListMetadata& m) { return m.id == id; });
}

void EditPipeline::putUnderEdit(std::shared_ptr<ArmyList> list) { editSession().setList(std::move(list)); }

Future<void> EditPipeline::applyToListUnderEdit(ListEdit& edit) { return editSession().apply(edit); }

std::shared_ptr<ArmyList> EditPipeline::openList(const std::string& id) const {
    // Before the documents are made (the store's first scan may run that early) nothing is open.
    const std::shared_ptr<ListDocument> document = documents_->find(id);
    return document ? document->list() : nullptr;
}

void EditPipeline::showInViews(const std::shared_ptr<ArmyList>& list) {
    if (const auto viewed = documents_->find(list->id); viewed && !viewed->isUnderEdit()) viewed->session().setList(list);
}

Future<void> EditPipeline::backfillDispositionOnLoad(std::shared_ptr<ArmyList> list) {
    Future<std::optional<std::string>> choosing = dispositionToSelect(list);
    const std::optional<std::string> chosen = co_await lifetime_.guard(choosing);
    if (!chosen) co_return;
    SetDispositionEdit edit(chosen);
    Future<bool> applying = applyToList(list, edit);
    if (co_await lifetime_.guard(applying)) store().refreshListMetadataFor(*list);
}

Future<void> EditPipeline::syncDispositionToDetachments(std::shared_ptr<ArmyList> list) {
    if (!list || !isEleventhEdition(*list)) co_return;
    try {
        std::vector<std::string> allowed;
        for (const auto& name : selectedDetachmentNames(*list)) {
            Future<std::vector<std::string>> asking = deps_.dispositions->dispositionsForDetachment(name, DispositionQuery{list->gameSystemId, &rulesState()});
            const std::vector<std::string> forOne = co_await lifetime_.guard(asking);
            for (const auto& d : forOne)
                if (std::find(allowed.begin(), allowed.end(), d) == allowed.end()) allowed.push_back(d);
        }
        const std::optional<std::string> current = hasText(list->disposition) ? list->disposition : std::nullopt;
        std::optional<std::string> next;
        if (current && std::find(allowed.begin(), allowed.end(), *current) != allowed.end())
            next = current;
        else if (allowed.size() == 1)
            next = allowed.front();
        if (next == current) co_return;
        SetDispositionEdit edit(next);
        Future<bool> applying = applyToList(list, edit);
        if (co_await lifetime_.guard(applying)) store().refreshListMetadataFor(*list);
    } catch (const std::exception& e) {
        Log::warning(fmt::format("Failed to sync disposition to detachments: {}", e.what()));
    }
}

Future<void> EditPipeline::setDisposition(std::string disposition) {
    auto list = listUnderEdit();
    if (!list || list->disposition == disposition) co_return;
    Future<void> saved = editSession().apply(SetDispositionEdit(disposition));
    co_await lifetime_.guard(saved);
    store().refreshListMetadataFor(*list);
}

Future<void> EditPipeline::backfillMetadataDispositions() {
    try {
        const std::vector<ArmyListMetadata> summaries = store().armyListMetadata().value();
        for (const auto& m : summaries) {
            if (EditionUtils::baseIdOf(m.gameSystemId).find("wh40k-11e") == std::string::npos) continue;
            if (hasText(m.disposition) || !hasText(m.detachment)) continue;
            if (m.detachments && m.detachments->find(',') != std::string::npos) continue;
            // The saved list's own edition answers, whatever game is open; its game data is not loaded.
            Future<std::vector<std::string>> asking = deps_.dispositions->dispositionsForDetachment(*m.detachment, DispositionQuery{m.gameSystemId, &rulesState()});
            const std::vector<std::string> allowed = co_await lifetime_.guard(asking);
            if (allowed.size() != 1 || allowed.front().empty()) continue;
            auto& live = store().armyListMetadata().edit();
            const auto it = std::find_if(live.begin(), live.end(), [&](const ArmyListMetadata& e) { return e.id == m.id; });
            if (it == live.end()) continue;
            it->disposition = allowed.front();
            store().armyListMetadata().refresh();
        }
    } catch (const std::exception& e) {
        Log::warning(fmt::format("Failed to backfill metadata dispositions: {}", e.what()));
    }
}

std::vector<CategoryEntry> EditPipeline::baseDisplayCategories(RulesState& state, const ArmyList& list, bool withEntryLinks) {
    const std::vector<ForceEntry> forceEntries = forceEntriesFor(state.gameSystem(), state.catalogue());
    const std::vector<SelectionEntry> rootEntries =
        withEntryLinks ? state.sharedData().selectionEntriesFromLinks.toVector() : std::vector<SelectionEntry>{};
    return displayCategoriesForGame(GameProfiles::forSystemId(list.gameSystemId), forceEntries, list.forces(), rootEntries,
                                    state.sharedData().sharedCategoryEntries);
}

std::vector<CategoryEntry> EditPipeline::displayCategoriesFor(const ArmyList* list) {
    const ArmyList* current = rulesState().armyList();
    if (!list) list = current;
    if (!list) {
        const ArmyList none("", "", deps_.gameData->activeGameSystemId.value().toStdString());
        return ::tallyhorn::displayCategoriesForList(baseDisplayCategories(rulesState(), none, true), nullptr);
    }
    if (current && (list == current || list->id == current->id))
        return ::tallyhorn::displayCategoriesForList(baseDisplayCategories(rulesState(), *list, true), list);
    // A list a view reads through its document is read in the document's state, over the game
    // data it was opened with.
    if (const auto document = documents_->find(list->id); document && !document->isUnderEdit())
        return displayCategoriesIn(document->rulesState(), *list);
    return ::tallyhorn::displayCategoriesForList(baseDisplayCategories(rulesState(), *list, false), list);
}

std::vector<CategoryEntry> EditPipeline::displayCategoriesIn(RulesState& state, const ArmyList& list) {
    const bool own = state.catalogue() && state.catalogue()->name == list.catalogue;
    if (own) state.rules().index().populateSharedSelectionEntries();
    return ::tallyhorn::displayCategoriesForList(baseDisplayCategories(state, list, own), &list);
}

AddedUnitPrices& EditPipeline::addedUnitPrices() {
    if (!addedUnitPrices_) addedUnitPrices_ = std::make_unique<AddedUnitPrices>();
    addedUnitPrices_->use(deps_.gameData->gameSystemCell.value(), deps_.gameData->catalogueCell.value(),
                          deps_.gameData->librariesCell.value());
    return *addedUnitPrices_;
}

Future<void> EditPipeline::openForEdit(std::shared_ptr<ArmyList> list, UpdateOptions options) {
    return updateArmyList(std::move(list), options);
}

Future<void> EditPipeline::openForEdit(std::shared_ptr<ArmyList> list) { return updateArmyList(std::move(list), UpdateOptions{}); }

Future<void> EditPipeline::recomputeOpenList(UpdateOptions options) {
    return updateArmyList(listUnderEdit(), options);
}

Future<void> EditPipeline::updateArmyList(std::shared_ptr<ArmyList> list, UpdateOptions options) {
    if (!list) return Future<void>::ready();
    if (const auto refusal = editSession().refusalFor(*list)) {
        Log::warning(fmt::format("Not updating army list {}: {}", list->name, refusal->toStdString()));
        return Future<void>::ready();
    }
    // The list under edit is the one the passes evaluate; the selected unit is looked up again,
    // as units may have been removed since.
    const bool replaced = listUnderEdit() != list;
    if (replaced) {
        editSession().stageList(list);
        // Its points are the passes' below.
        pointsList_ = list;
    }
    editSession().resolveSelected();
    if (options.selectionOnly && !replaced && !options.reassessHidden && !options.recalculate && selectionFreeRun_ &&
        selectionFreeRun_->list.lock() == list && selectionFreeRun_->catalogue == deps_.gameData->catalogueCell.value().get() &&
        selectionFreeRun_->gameSystem == deps_.gameData->gameSystemCell.value().get())
        return Future<void>::ready();
    const std::int64_t pointsBefore = totalPoints.value();
    const RulesPassResult result =
        runPasses(list, options.modifierScope, {.reassessHidden = options.reassessHidden, .recalculate = options.recalculate});
    totalPoints.set(result.points);
    if (store().replaceSummaryKeepingTime(*list)) store().debouncedMetadataRefresh();
    const bool violationsPublished = !options.modifierScope && result.violations;
    if (violationsPublished) constraintViolations.set(*result.violations);
    deps_.gameData->setActiveGameSystem(QString::fromStdString(list->gameSystemId));
    // A list staged above is put under edit now (its document opens); the same list again is only
    // announced, below.
    if (replaced) editSession().refreshListCell();
    // A list put under edit just now has its document from the refresh on.
    publishToDocument(*list, result.points, violationsPublished ? &*result.violations : nullptr);
    // A bare update tells nothing of what its caller changed: every unit is named, unless the
    // caller changed nothing, when the units the passes changed are.
    EditChange change;
    if (replaced) change.kinds |= EditChange::listReplaced;
    if (pointsBefore != result.points) change.kinds |= EditChange::pointsChanged;
    if (violationsPublished) change.kinds |= EditChange::violationsChanged;
    if (!replaced && options.callerChanged) {
        change.kinds |= EditChange::structureChanged;
        for (const auto& force : list->forces())
            for (const auto& unit : force->selections) change.addUnit(unit->id);
    } else if (!replaced) {
        addPassChanges(*list, result.changes, change);
    }
    editSession().announce(std::move(change));
    if (!options.persist) return Future<void>::ready();
    // A list opened or read again is written only where the passes changed its text.
    return options.isReload ? store().saveReadList(list) : store().saveArmyList(list);
}

void EditPipeline::recomputeAside(std::unique_ptr<RulesState>& aside, const std::shared_ptr<ArmyList>& list,
                                   const UpdateOptions& options) {
    if (!aside) {
        aside = std::make_unique<RulesState>();
        prepareAside(*aside);
    }
    if (!aside->catalogue()) {
        aside->setGameData(deps_.gameData->gameSystemCell.value(), deps_.gameData->catalogueCell.value(), deps_.gameData->librariesCell.value());
        aside->rules().index().populateSharedSelectionEntries();
    }
    const bool held = aside->armyList() == list.get();
    aside->setArmyList(list);
    rulesPasses_->run(*aside, *list, nullptr, {.reassessHidden = options.reassessHidden, .recalculate = options.recalculate});
    if (!held) aside->setArmyList(nullptr);
}

std::unique_ptr<RulesState> EditPipeline::asideState(const std::shared_ptr<ArmyList>& list) {
    auto state = std::make_unique<RulesState>();
    prepareAside(*state);
    state->setGameData(deps_.gameData->gameSystemCell.value(), deps_.gameData->catalogueCell.value(), deps_.gameData->librariesCell.value());
    state->setArmyList(list);
    state->rules().index().populateSharedSelectionEntries();
    return state;
}

RulesPassResult EditPipeline::runPasses(const std::shared_ptr<ArmyList>& list, Selection* scope, const UpdatePassOptions& options) {
    const std::uint64_t readsBefore = rulesState().selectionReads();
    RulesPassResult result = rulesPasses_->run(rulesState(), *list, scope, options);
    // A scoped run looked at one unit: what the others would have asked is not known.
    if (!scope && rulesState().selectionReads() == readsBefore)
        selectionFreeRun_ = SelectionFreeRun{list, deps_.gameData->catalogueCell.value().get(), deps_.gameData->gameSystemCell.value().get()};
    else
        selectionFreeRun_.reset();
    return result;
}

Future<void> EditPipeline::writeEdit(const std::shared_ptr<ArmyList>& list, const EditPasses& passes, EditChange& change) {
    if (!passes.run) {
        if (passes.validate) {
            const std::vector<ConstraintViolation> violations = ConstraintsService(rulesState()).validateArmyList(*list);
            constraintViolations.set(violations);
            publishToDocument(*list, std::nullopt, &violations);
            change.kinds |= EditChange::violationsChanged;
        }
        if (store().replaceSummaryKeepingTime(*list)) store().debouncedMetadataRefresh();
        return passes.save ? store().saveEditedList(list) : Future<void>::ready();
    }
    // What the rebuild writes is named with what the passes write after it.
    std::optional<PassChangeRecord> rebuilt;
    if (!passes.rebuildUnitId.empty())
        if (Selection* unit = list_edit_lookup::topLevelUnit(*list, passes.rebuildUnitId))
            rebuildUnit(rulesState().rules(), *unit, passes.sizeChanged, &rebuilt.emplace(*list, std::nullopt));
    const std::int64_t pointsBefore = totalPoints.value();
    const RulesPassResult result = runPasses(list, nullptr, {.reassessHidden = passes.reassessHidden, .recalculate = passes.recalculate});
    if (rebuilt) nameRebuiltSelections(rebuilt->finish(*list, std::nullopt), change);
    totalPoints.set(result.points);
    if (pointsBefore != result.points) change.kinds |= EditChange::pointsChanged;
    if (store().replaceSummaryKeepingTime(*list)) store().debouncedMetadataRefresh();
    if (result.violations) {
        constraintViolations.set(*result.violations);
        change.kinds |= EditChange::violationsChanged;
    }
    publishToDocument(*list, result.points, result.violations ? &*result.violations : nullptr);
    // The passes add the units whose costs, categories, visibility or validation they changed, and
    // the structure when what a force shows changed.
    addPassChanges(*list, result.changes, change);
    if (passes.syncDisposition) syncDispositionToDetachments(list).detach();
    return passes.save ? store().saveEditedList(list) : Future<void>::ready();
}

Future<void> EditPipeline::writeBorrowedEdit(ListDocument& document, const std::shared_ptr<ArmyList>& list,
                                              const EditPasses& passes, EditChange& change) {
    // The passes read the game data the document was opened with: they run only when it is the
    // list's own.
    const Catalogue* own = passes.run ? document.rulesState().catalogue() : nullptr;
    const bool ownData = own && own->name == list->catalogue && !editSession().refusalFor(*list);
    if (passes.run && ownData) {
        RulesState& state = document.rulesState();
        // Run under another state's selected unit: what this one's would give is not known.
        if (selectionFreeRun_ && selectionFreeRun_->list.lock() == list) selectionFreeRun_.reset();
        std::optional<PassChangeRecord> rebuilt;
        if (!passes.rebuildUnitId.empty())
            if (Selection* unit = list_edit_lookup::topLevelUnit(*list, passes.rebuildUnitId))
                rebuildUnit(state.rules(), *unit, passes.sizeChanged, &rebuilt.emplace(*list, std::nullopt));
        const std::int64_t pointsBefore = list->points;
        const RulesPassResult result =
            rulesPasses_->run(state, *list, nullptr, {.reassessHidden = passes.reassessHidden, .recalculate = passes.recalculate});
        if (rebuilt) nameRebuiltSelections(rebuilt->finish(*list, std::nullopt), change);
        if (pointsBefore != result.points) change.kinds |= EditChange::pointsChanged;
        if (result.violations) change.kinds |= EditChange::violationsChanged;
        ListDocuments::publish(document, result.points, result.violations ? &*result.violations : nullptr);
        addPassChanges(*list, result.changes, change);
    } else if (!passes.run && passes.validate) {
        // Validated as the editor's edits are, in the document's own state where that is the list's.
        const Catalogue* data = document.rulesState().catalogue();
        if (data && data->name == list->catalogue && !editSession().refusalFor(*list)) {
            const std::vector<ConstraintViolation> violations = ConstraintsService(document.rulesState()).validateArmyList(*list);
            ListDocuments::publish(document, std::nullopt, &violations);
            change.kinds |= EditChange::violationsChanged;
        }
    } else if (passes.run) {
        Log::info(fmt::format("Army list {} is not under edit and its game data is not loaded: saved without the update passes",
                              list->name));
    }
    if (store().replaceSummaryKeepingTime(*list)) store().debouncedMetadataRefresh();
    if (!passes.save) return Future<void>::ready();
    // A list that refuses edits is not saved (saveArmyList says why).
    return editSession().refusalFor(*list) ? saveArmyList(list) : store().saveEditedList(list);
}

void EditPipeline::closeDeletedList(const std::string& id) {
    if (const auto& open = editSession().list(); open && open->id == id) {
        Log::info("The deleted list was open in the editor; it is closed there");
        editSession().setList(nullptr);
    }
    // A view still showing it would write it back at its next tap.
    if (documents_->find(id)) Log::info("The deleted list was open in a view; it is closed there");
    documents_->closeDeleted(id);
    deletedLists_.insert(id);
}

Future<void> EditPipeline::saveArmyList(std::shared_ptr<ArmyList> list, bool isReload, bool skipFolderSync, GateContext context) {
    if (list)
        if (const auto refusal = editSession().refusalFor(*list)) {
            Log::warning(fmt::format("Not saving army list {}: {}", list->name, refusal->toStdString()));
            return Future<void>::ready();
        }
    return store().saveArmyList(std::move(list), isReload, skipFolderSync, context);
}

std::vector<std::string> EditPipeline::getViolationMessages() const {
    std::vector<std::string> out;
    for (const auto& violation : constraintViolations.value())
        if (std::find(out.begin(), out.end(), violation.message) == out.end()) out.push_back(violation.message);
    return out;
}

Future<DataReconcileReport> EditPipeline::reconcileDataVersion(std::shared_ptr<ArmyList> list) {
    DataReconcileReport report;
    if (!list) co_return report;
    try {
        const GameProfile profile = GameProfiles::forSystemId(list->gameSystemId);
        if (!profile.tracksDataVersion) co_return report;
        const QString systemDir = QString::fromStdString(systemDirWithBranch(list->gameSystemName));
        const auto version = dataVersionOf(systemDir);
        if (!DataVersionReconcile::isStale(*list, version)) co_return report;
        // The repair is an edit of the list: through its document when it is open (its passes run
        // in the document's rules state and its save writes it), else to the list given.
        const std::shared_ptr<ListDocument> document = documents_->find(list->id);
        const std::shared_ptr<ArmyList> current = document ? document->list() : list;
        const std::int64_t pointsBefore = current->points;
        DataVersionRepairEdit repair(document ? document->rulesState() : rulesState(),
                                     DataVersionReconcile::loadAliasIds(systemDir), version);
        Future<bool> applying = applyToList(current, repair);
        co_await lifetime_.guard(applying);
        report = repair.report();
        report.pointsBefore = pointsBefore;
        report.pointsAfter = current->points;
        if (report.edited() || pointsBefore != current->points)
            deps_.snackbars->show(QString::fromStdString(std::string(profile.displayName) + " data updated"),
                           QString::fromStdString(current->name + ": " + report.summary(3)), std::chrono::seconds(8));
    } catch (const std::exception& e) {
        Log::error(fmt::format("Error reconciling list data version: {}", e.what()));
    }
    co_return report;
}

// ---- List operations --------------------------------------------------------------------------

std::optional<std::string> EditPipeline::dataVersionOf(const QString& systemDir) const {
    return deps_.dataVersionOf ? deps_.dataVersionOf(systemDir) : BsdataR2Service::localVersion(systemDir);
}

}  // namespace tallyhorn
