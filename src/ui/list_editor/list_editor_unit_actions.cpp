// The list editor's unit actions: the one table of what a unit's menu offers and runs, and the
// steps they take on the unit resolved once per click (copy, remove, deploy, defaults, the unit
// editor and the datasheet that follow a tap).
#include "ui/list_editor/list_editor_screen.h"
#include "ui/list_editor/list_editor_parts.h"

#include "app/base/service_registry.h"
#include "app/lists/unit_defaults.h"
#include "app/reference/reference_service.h"
#include "app/shell/edit_pipeline.h"
#include "app/shell/edit_session.h"
#include "app/shell/game_data_service.h"
#include "app/shell/list_document.h"
#include "core/edit/list_edit.h"
#include "core/edit/unit_edits.h"
#include "core/gamedata/game_profiles.h"
#include "core/roster/army_list.h"
#include "core/roster/force.h"
#include "core/rules/cost_service.h"
#include "core/rules/rules_state.h"
#include "core/util/log.h"
#include "ui/base/app_snackbar.h"
#include "ui/base/navigation_service.h"
#include "ui/base/route_tables.h"
#include "ui/base/split_pane_controller.h"
#include "ui/hobby/hobby_unit_controls.h"
#include "ui/list_editor/edit_roster_dialogs.h"
#include "ui/list_editor/unit_summary.h"
#include "ui/reference/open_list_reference.h"
#include "ui/reference/reference_panes.h"
#include "ui/unit_editor/subfaction_host_tiles.h"
#include "ui/widgets/editor_dialog.h"

#include <QtCore/QPointer>

namespace tallyhorn {

// ---- Unit actions ------------------------------------------------------------------------------

struct ListEditorScreen::UnitAction {
    // Compared as Latin-1 text in handleUnitAction and handed out by unitMenuKeys, so a key must
    // be unique in the table: the first match runs.
    const char* key;
    const char* label;
    // Asked when the menu's keys are gathered. handleUnitAction runs an action by its key without
    // asking this again.
    bool (*offered)(const ListEditorScreen& screen, const ArmyList& list, const Selection& unit);
    // The unit is a reference into the open list, good for the call itself. Whatever outlives the
    // call has to copy the id or the name it needs.
    void (*run)(ListEditorScreen& screen, const std::shared_ptr<ListDocument>& document, Selection& unit);
};

// The order of the rows is the order of the menu. A new action is one more row here: the menu
// keys, the label lookup and the dispatch all walk this table.
const std::vector<ListEditorScreen::UnitAction>& ListEditorScreen::unitActions() {
    using S = ListEditorScreen;
    // It captures nothing, as the table's plain function pointers require. That is also why each
    // action is handed the screen as a parameter instead of capturing it.
    const auto always = [](const S&, const ArmyList&, const Selection&) { return true; };
    // Built on the first call and kept for the life of the program, so the reference returned
    // stays valid.
    static const std::vector<UnitAction> actions = {
        {"edit", "Edit", always,
         [](S& s, const std::shared_ptr<ListDocument>&, Selection& unit) {
             // The editor comes to the front even while the datasheet is in view, unlike a tap on
             // the row (see openSelection). An open datasheet then follows behind it.
             s.openEditor(unit, true);
             if (s.datasheet_->isOpen()) s.followDatasheet(unit, false).detach();
         }},
        {"duplicate", "Duplicate", always,
         [](S& s, const std::shared_ptr<ListDocument>&, Selection& unit) { s.applyEdit(DuplicateUnitEdit(unit.id)).detach(); }},
        {"rename", "Rename", always,
         [](S&, const std::shared_ptr<ListDocument>& d, Selection& unit) { EditRosterDialogs::showRenameDialog(d, unit); }},
        {"notes", "Notes", always,
         [](S&, const std::shared_ptr<ListDocument>& d, Selection& unit) { EditRosterDialogs::showUnitNotesDialog(d, unit); }},
        {"counters", "Counters", always,
         [](S&, const std::shared_ptr<ListDocument>& d, Selection& unit) { EditRosterDialogs::showCountersDialog(d, unit); }},
        {"hobby", "Hobby status", [](const S&, const ArmyList& list, const Selection& unit) { return list_editor_parts::hobbyTrackable(list, unit); },
         [](S& s, const std::shared_ptr<ListDocument>& d, Selection& unit) {
             // The picker calls back later, when the screen may be gone; the guarded pointer turns
             // that call into nothing.
             QPointer<ListEditorScreen> self(&s);
             HobbyUnitControls::openStatus(d->list(), unit, [self] {
                 if (self) self->rebuildAllCards();
             });
         }},
        {"deploy", "Deploy", [](const S&, const ArmyList& list, const Selection& unit) { return CostService::isCrusadeForce(list) && !unit.isDeployed(); },
         [](S& s, const std::shared_ptr<ListDocument>& d, Selection& unit) {
             // A leader and the unit it leads are deployed together, whichever is toggled.
             s.applyEdit(ToggleDeployedEdit(unit.id, CostService::isCrusadeForce(*d->list()))).detach();
         }},
        {"undeploy", "Undeploy", [](const S&, const ArmyList& list, const Selection& unit) { return CostService::isCrusadeForce(list) && unit.isDeployed(); },
         [](S& s, const std::shared_ptr<ListDocument>& d, Selection& unit) {
             // The same toggle as "deploy". The two rows differ in when they are offered: in a
             // crusade force a unit shows exactly one of them, by isDeployed(), and in other lists
             // neither.
             s.applyEdit(ToggleDeployedEdit(unit.id, CostService::isCrusadeForce(*d->list()))).detach();
         }},
        {"attach", "Attach",
         [](const S& s, const ArmyList&, const Selection& unit) {
             // An unset `attached` and an empty one both count as not attached. For a unit that
             // can lead, unset or "" offers "attach", while "u7" offers "detach". Without a rules
             // state neither is offered.
             RulesState* state = s.pipeline_ ? list_editor_parts::documentState(s.document_) : nullptr;
             return state && UnitAttachment::canLead(*state, unit) && !(unit.attached && !unit.attached->empty());
         },
         [](S& s, const std::shared_ptr<ListDocument>& d, Selection& unit) { EditRosterDialogs::showAttachDialog(*s.pipeline_, d, unit); }},
        {"detach", "Detach",
         [](const S& s, const ArmyList&, const Selection& unit) {
             // The mirror of the test for "attach", so a unit that can lead has one of the two at
             // a time. Detaching is the attach edit with an empty target id.
             RulesState* state = s.pipeline_ ? list_editor_parts::documentState(s.document_) : nullptr;
             return state && UnitAttachment::canLead(*state, unit) && unit.attached && !unit.attached->empty();
         },
         [](S& s, const std::shared_ptr<ListDocument>&, Selection& unit) { s.applyEdit(AttachUnitEdit(unit.id, std::string())).detach(); }},
        {"save_default", "Save as default config", always,
         [](S& s, const std::shared_ptr<ListDocument>&, Selection& unit) { s.saveUnitAsDefault(unit); }},
        {"reset_default", "Reset default config", always,
         [](S& s, const std::shared_ptr<ListDocument>&, Selection& unit) { s.resetUnitDefault(unit); }},
        {"remove", "Remove", always, [](S& s, const std::shared_ptr<ListDocument>&, Selection& unit) { s.removeUnit(unit, false); }},
    };
    return actions;
}

// Looks the key up in the action table first, so a menu entry and its handler share one row.
QString ListEditorScreen::labelOfAction(const std::string& key) {
    for (const UnitAction& action : unitActions())
        if (key == action.key) return QString::fromLatin1(action.label);
    // Keys that are no unit action get their label from the general menu labels.
    return list_editor_parts::menuLabel(key);
}

// Without a list the menu is empty, since each row's test needs the list to judge the unit.
std::vector<std::string> ListEditorScreen::unitMenuKeys(const Selection& unit) const {
    std::vector<std::string> keys;
    auto list = currentList();
    if (!list) return keys;
    for (const UnitAction& action : unitActions())
        if (action.offered(*this, *list, unit)) keys.emplace_back(action.key);
    return keys;
}

// Returns null when there is no list or no such unit, and each caller checks for that. Without a
// list `force` is left untouched, so a caller that passes it sets it to null first.
Selection* ListEditorScreen::resolveUnit(const std::string& unitId, Force** force) {
    ++unitLookups_;
    auto list = currentList();
    return list ? list_edit_lookup::topLevelUnit(*list, unitId, force) : nullptr;
}

// The force id is not needed: the unit is found by its own id across the list. A key that is not
// in the table does nothing.
void ListEditorScreen::handleUnitAction(const QString& key, const std::string& unitId, const std::string&) {
    if (!pipeline_ || !document_) return;
    // Found once here; every step of the action is handed the unit.
    Selection* unit = resolveUnit(unitId);
    // The id comes from a row or menu drawn earlier, and the unit may have left the list since
    // then.
    if (!unit) return;
    // Returns straight after the run, because the action may have removed the unit and the
    // reference must not be used again.
    for (const UnitAction& action : unitActions())
        if (key == QLatin1String(action.key)) return action.run(*this, document_, *unit);
}

// The lookup just checks that the unit is still there; the edit finds it again by its id.
void ListEditorScreen::copyUnit(const std::string& unitId, const std::string&) {
    if (resolveUnit(unitId)) applyEdit(DuplicateUnitEdit(unitId)).detach();
}

void ListEditorScreen::removeUnit(const std::string& unitId, const std::string&, bool ask) {
    if (Selection* unit = resolveUnit(unitId)) removeUnit(*unit, ask);
}

void ListEditorScreen::removeUnit(const Selection& unit, bool ask) {
    // Taken now: while the question is open the focus is in its dialog.
    const QString nextFocus = builder_.rowAfterRemoval(unit.id);
    // Holds the id by value, not the unit: the lambda may run after the question is answered, when
    // the reference could be stale.
    auto remove = [this, unitId = unit.id, nextFocus] {
        // Set before the edit, so that the rebuild the edit brings about finds the row to focus.
        focusAfterRebuild_ = nextFocus;
        // When the unit being removed is the selected one, its pane is closed and the selection
        // cleared before the edit, so neither still refers to a unit that has left the list.
        if (document_ && document_->session().selectedRef().selectionId == unitId) {
            split_->closeAll(QStringLiteral("unit"));
            document_->session().clearSelection();
        }
        applyEdit(RemoveUnitEdit(unitId)).detach();
    };
    // Without a question the removal runs within this call, while `unit` was just resolved by the
    // caller.
    if (!ask) return remove();
    EditorDialog::confirmRemoval(QStringLiteral("Remove Unit"), QString::fromStdString(unit.name), [this, remove, unitId = unit.id](bool yes) {
        // The unit may have left the list while the question was open.
        if (yes && resolveUnit(unitId)) remove();
    });
}

void ListEditorScreen::switchDeployment(const std::string& unitId, const std::string&) {
    // Stays null when no force is found, and the edit is then made without the crusade flag. The
    // list can be dereferenced below because a unit was found in it.
    Force* force = nullptr;
    if (!resolveUnit(unitId, &force)) return;
    // A leader and the unit it leads are deployed together, whichever is toggled.
    applyEdit(ToggleDeployedEdit(unitId, force && CostService::isCrusadeForce(*currentList()))).detach();
}

void ListEditorScreen::saveUnitAsDefault(const Selection& unit) {
    // A default belongs to a catalogue entry, so a unit without an entry id has nothing to file it
    // under.
    if (unit.id.empty() || unit.entryId.empty()) {
        EditorSnackbar::confirm(QStringLiteral("Error"), QStringLiteral("Cannot save default: invalid selection"));
        return;
    }
    try {
        // The save is started first and reported when it finishes. The message carries its own
        // copy of the name, so it does not read the unit, which may be gone by then.
        Future<void> saved = services_.unitDefaults->saveUnitDefaultConfig(unit);
        RulesState* state = list_editor_parts::documentState(document_);
        const QString name = QString::fromStdString(list_editor_parts::entryNameOr(state, unit));
        saved.onFinished([name] { EditorSnackbar::confirm(QStringLiteral("Default Saved"), QStringLiteral("Default configuration saved for ") + name); });
    } catch (const std::exception& e) {
        Log::error(std::string("Error saving default config: ") + e.what());
        EditorSnackbar::failure(QStringLiteral("Error"), QStringLiteral("Failed to save default configuration: ") + e.what());
    }
}

void ListEditorScreen::resetUnitDefault(const Selection& unit) {
    if (unit.id.empty() || unit.entryId.empty()) {
        EditorSnackbar::confirm(QStringLiteral("Error"), QStringLiteral("Cannot reset default: invalid selection"));
        return;
    }
    // Derived from the entry's id and not the unit's own, so two units of the same entry reach the
    // same stored default.
    const std::string key = ListEditorModel::defaultKeyOf(unit.entryId);
    // Key and name are worked out before the question opens; its callback captures these copies
    // and not the unit.
    const QString name = QString::fromStdString(list_editor_parts::entryNameOr(list_editor_parts::documentState(document_), unit));
    // With nothing stored the user is told so at once and no question is asked.
    if (!services_.unitDefaults->hasUnitDefaultConfig(key)) {
        EditorSnackbar::confirm(QStringLiteral("No Default"), QStringLiteral("No saved default configuration found for ") + name);
        return;
    }
    EditorDialog::ask(QStringLiteral("resetDefaultDialog"), QStringLiteral("Reset Default Configuration"),
                      QStringLiteral("Are you sure you want to reset the saved default configuration for %1?").arg(name),
                      QStringLiteral("Reset"),
                      [this, key, name](bool yes) {
                          if (!yes) return;
                          try {
                              // Clears the stored default alone. No edit is applied, so the unit
                              // in the list keeps its present configuration.
                              services_.unitDefaults->clearUnitDefaultConfig(key).detach();
                              EditorSnackbar::confirm(QStringLiteral("Default Reset"), QStringLiteral("Default configuration reset for ") + name);
                          } catch (const std::exception& e) {
                              Log::error(std::string("Error resetting default config: ") + e.what());
                              EditorSnackbar::failure(QStringLiteral("Error"), QStringLiteral("Failed to reset default configuration: ") + e.what());
                          }
                      },
                      true);
}

void ListEditorScreen::openSelection(const std::string& unitId) {
    Selection* unit = resolveUnit(unitId);
    if (!unit) return;
    // The tab the user is looking at decides which page leads. With the datasheet in view it stays
    // in front, and the unit editor is updated behind it if it is already open, but not opened
    // anew.
    if (datasheet_->inView()) {
        // The datasheet in view follows the tap; an open unit editor follows behind it.
        if (split_->topOf(QStringLiteral("unit"))) openEditor(*unit, false);
        followDatasheet(*unit, true).detach();
        return;
    }
    // Otherwise the editor leads. A datasheet that is open but out of view is updated without
    // coming forward, so a missing page is not reported.
    openEditor(*unit, true);
    if (datasheet_->isOpen()) followDatasheet(*unit, false).detach();
}

// Answers with an empty optional when there is no rules state, no list or no catalogue entry.
// Callers treat these alike, as "no datasheet".
Future<std::optional<QVariant>> ListEditorScreen::findReferenceUnit(const Selection& unit) {
    auto list = currentList();
    RulesState* state = pipeline_ ? list_editor_parts::documentState(document_) : nullptr;
    if (!state || !list) return Future<std::optional<QVariant>>::ready(std::optional<QVariant>());
    SelectionEntry entry;
    try {
        // A unit whose entry cannot be found throws here. That is logged and answered as "none",
        // so a tap on such a unit still works.
        entry = state->getSharedEntryForSelection(unit);
    } catch (const std::exception& e) {
        Log::warning(std::string("[Reference] No catalogue entry for ") + unit.name + ": " + e.what());
        return Future<std::optional<QVariant>>::ready(std::optional<QVariant>());
    }
    if (entry.id.empty()) return Future<std::optional<QVariant>>::ready(std::optional<QVariant>());
    // As the list's view finds it: the installed catalogues stand in where the edition's
    // reference is not on this device.
    if (!referenceService_) referenceService_ = std::make_shared<ReferenceService>();
    // The service is made on the first lookup and kept by the screen, so later lookups share it.
    return listUnitReferenceArgument(ServiceRegistry::shared().find<GameDataService>(), *list, entry.name, entry.id, referenceService_);
}

// A unit no longer in the list gives a finished future, so callers can wait on it or detach it
// without a check.
Future<void> ListEditorScreen::followDatasheet(std::string unitId, bool bringToFront, bool ahead) {
    const Selection* unit = resolveUnit(unitId);
    return unit ? followDatasheet(*unit, bringToFront, ahead) : Future<void>::ready();
}

// The unit is read only before the first wait: it may leave the list meanwhile.
Future<void> ListEditorScreen::followDatasheet(const Selection& shown, bool bringToFront, bool ahead) {
    // This is a coroutine, and the screen may be destroyed while it waits. After the wait, members
    // are reached through this guarded pointer.
    QPointer<ListEditorScreen> self(this);
    auto list = currentList();
    if (!list) co_return;
    const Selection* unit = &shown;
    // Copied because a coroutine keeps a reference parameter as a reference, which may dangle
    // after the wait.
    const std::string unitId = shown.id;
    const GameProfile& profile = GameProfiles::forSystemId(list->gameSystemId);
    // Such a unit may have a page of its own, shown without a lookup or a wait. When it has none,
    // the ordinary lookup below is used.
    if (SubfactionHostTiles::appliesTo(*unit, profile)) {
        if (const auto page = SubfactionHostTiles::referencePage(*list, *unit, profile)) {
            if (ahead) datasheet_->preparePage(page->first, page->second);
            else datasheet_->showPage(page->first, page->second, bringToFront, QString::fromStdString(unitId));
            co_return;
        }
    }
    const std::string name = unit->name;
    Future<std::optional<QVariant>> finding = findReferenceUnit(*unit);
    const std::optional<QVariant> found = co_await finding;
    // The answer may come after the side pane was hidden; it is then dropped without a message.
    if (!self || !self->split_->isShown()) co_return;
    // Preparing ahead is silent: a page found is built only if the datasheet tab is still in view,
    // and a missing one is passed over. The "No datasheet" message needs a request to come to the
    // front, so following behind the editor says nothing either.
    if (found && ahead) {
        if (self->datasheet_->inView()) self->datasheet_->preparePage(QStringLiteral("/reference-unit"), *found);
    } else if (found) {
        self->datasheet_->showPage(QStringLiteral("/reference-unit"), *found, bringToFront, QString::fromStdString(unitId));
    } else if (bringToFront && !ahead) {
        AppSnackbar::show(QStringLiteral("No datasheet"), QStringLiteral("No reference found for ") + QString::fromStdString(name) + QStringLiteral("."));
    }
}

void ListEditorScreen::openEditor(const std::string& unitId, bool bringToFront) {
    if (Selection* unit = resolveUnit(unitId)) openEditor(*unit, bringToFront);
}

void ListEditorScreen::openEditor(Selection& found, bool bringToFront) {
    auto list = currentList();
    Selection* unit = &found;
    const std::string unitId = found.id;
    if (!list || !document_) return;
    // Selected before the recompute below, which is limited to the selection and so has to find
    // the new unit there.
    document_->session().select(unit);
    EditPipeline::UpdateOptions options;
    options.isReload = true;
    // Opening a unit leaves the list as it was, so there is nothing to save.
    options.persist = false;
    // Opening a unit changes nothing of the list: only what the passes change is redrawn, and
    // they run only when the rules ask for the selected unit.
    options.callerChanged = false;
    options.selectionOnly = true;
    pipeline_->recomputeOpenList(options).detach();
    // When the editor's page or pane entry ends, the list is synced once.
    std::optional<Future<QVariant>> opened;
    // Both branches lead to the "/edit-selection" route with the same arguments; they differ in
    // whether the page comes to the front or is placed in the "unit" pane behind the current tab.
    if (bringToFront) {
        opened = NavigationService::toNamed(QStringLiteral("/edit-selection"), argumentsFor(list));
    } else {
        // Held by value in the factory below, which may be called after this function has
        // returned.
        const QVariant args = argumentsFor(list);
        auto entry = std::make_shared<PaneEntry>([args]() -> QWidget* {
            return RouteTables::buildHorn(RouteSettings{QStringLiteral("/edit-selection"), args});
        });
        // The arguments carry the list and not the unit, which is held by the session's selection
        // set above. The key therefore does not name the unit.
        entry->reuseKey = list_editor_parts::unitEditorReuseKey(args);
        opened = split_->open(QStringLiteral("unit"), std::move(entry), true, false);
    }
    if (opened) {
        QPointer<ListEditorScreen> self(this);
        Future<QVariant> closing = *opened;
        // The editor may close long after this call, so the callback takes a copy of the list's id
        // and the guarded pointer. If the screen is gone by then, it starts no sync.
        closing.onFinished([self, listId = list->id] {
            if (self) self->syncAfterSelectionEdit(listId).detach();
        });
    }
    // Done at every open, whether or not a datasheet page follows: the callers follow with one
    // only while that tab is open.
    datasheet_->markShown(QString::fromStdString(unitId));
}

}  // namespace tallyhorn
