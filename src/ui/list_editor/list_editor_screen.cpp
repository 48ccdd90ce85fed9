/*
 * Shows one army list for editing: the list is resolved from the route's argument, its game
 * system, catalogue and document are loaded behind a loading page, and the builder then draws the
 * cards. After that the document drives the page: its signals mark what changed in pending_, and
 * one queued rebuild patches the named cards or builds the body again. list_ is the copy the page
 * was opened with or last reloaded, while currentList() reads the document and is what drawing and
 * edits go by. loading_ holds back rebuilds and pages made ahead until finishLoading() clears it.
 * The load and sync coroutines can outlive the page, so they test a QPointer to it after a wait
 * before they touch it.
 */
#include "ui/list_editor/list_editor_screen.h"
#include "ui/list_editor/list_editor_parts.h"
#include "app/reference/reference_service.h"

#include "ui/base/list_export_entry.h"
#include "ui/base/page_parent.h"

#include "ui/account/sync_status_icon.h"

#include "app/homebrew/homebrew_list_opening.h"
#include "app/settings/preference_store.h"
#include "app/settings/prefs.h"
#include "app/lists/list_lifecycle.h"
#include "app/lists/unit_defaults.h"
#include "app/shell/edit_pipeline.h"
#include "app/shell/game_data_service.h"
#include "app/base/snackbar_requests.h"
#include "app/lists/list_store.h"
#include "app/lists/unit_defaults.h"
#include "core/rules/rules_state.h"
#include "app/shell/edit_session.h"
#include "app/shell/list_document.h"
#include "app/gamedata/data_version_reconcile.h"
#include "core/rules/constraint_violation.h"
#include "core/roster/army_list.h"
#include "core/gamedata/catalogue.h"
#include "core/gamedata/game_system.h"
#include "core/edit/list_edit.h"
#include "core/edit/unit_edits.h"
#include "app/base/service_registry.h"
#include "app/lists/list_sync.h"
#include "app/sync/list_sync_editing.h"
#include "app/sync/sync_lifecycle.h"
#include "app/util/error_text.h"
#include "app/util/later_turn.h"
#include "core/reference/edition_reference_source.h"
#include "ui/base/app_snackbar.h"
#include "ui/base/snackbar_queue.h"
#include "ui/unit_editor/edit_selection_screen.h"
#include "ui/unit_editor/unit_reference_hooks.h"
#include "core/gamedata/game_profiles.h"
#include "core/rules/cost_names.h"
#include "core/util/log.h"
#include "core/util/memory_return.h"
#include "ui/list_editor/add_unit_candidates.h"
#include "ui/list_editor/add_unit_sheet.h"
#include "ui/widgets/pending_layouts.h"
#include "ui/widgets/constraint_violations_dialog.h"
#include "ui/list_editor/edit_roster_dialogs.h"
#include "ui/list_editor/editor_categories.h"
#include "ui/widgets/editor_dialog.h"
#include "ui/hobby/hobby_unit_controls.h"
#include "ui/theme/app_colors.h"
#include "ui/theme/app_icons.h"
#include "ui/theme/app_theme.h"
#include "ui/theme/layout_utils.h"
#include "ui/base/navigation_service.h"
#include "ui/reference/reference_panes.h"
#include "ui/base/route_tables.h"
#include "ui/base/split_pane_controller.h"
#include "ui/theme/text_style.h"
#include "ui/widgets/arrow_nav.h"
#include "ui/base/page.h"
#include "ui/widgets/bottom_sheet.h"
#include "ui/widgets/split_pane.h"
#include "ui/widgets/points_unit.h"

#include <QtCore/QPointer>
#include <QtCore/QCoreApplication>
#include <QtCore/QTimer>
#include <QtCore/QVariantMap>
#include <QtWidgets/QApplication>
#include <QtWidgets/QFrame>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QStackedLayout>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QVBoxLayout>

#include <algorithm>
#include <utility>
#include <cstdint>

#include <fmt/format.h>

namespace tallyhorn {

// ---- Shared with the editor's other files (list_editor_parts.h) ---------------------------------

namespace list_editor_parts {

// A missing document and a deleted one give the same null, so a caller has one test to make before
// it reads the catalogue or the game system through the result.
RulesState* documentState(const std::shared_ptr<ListDocument>& document) {
    return document && !document->isDeleted() ? &document->rulesState() : nullptr;
}

// The lookup hands back a reference and so cannot say "none" with a null; an entry with an empty
// id is read as no match, and the unit's own name stands in, as it does without a state.
std::string entryNameOr(RulesState* state, const Selection& unit) {
    if (!state) return unit.name;
    const SelectionEntry& entry = state->getSharedEntryForSelection(unit);
    return entry.id.empty() ? unit.name : entry.name;
}

std::shared_ptr<ArmyList> listIn(const QVariant& value) {
    // canConvert() also accepts types that Qt can convert, so the exact type is compared too: a
    // variant that holds anything else gives null rather than a converted value.
    if (value.canConvert<std::shared_ptr<ArmyList>>() && value.metaType() == QMetaType::fromType<std::shared_ptr<ArmyList>>())
        return value.value<std::shared_ptr<ArmyList>>();
    return nullptr;
}

// The key depends on the list's id alone: for a list with id "abc" it is "unit-editor:abc"
// whichever unit is opened. An argument that is no list gives an empty key.
QString unitEditorReuseKey(const QVariant& args) {
    const auto list = listIn(args);
    return list ? QStringLiteral("unit-editor:") + QString::fromStdString(list->id) : QString();
}

// Three keys have labels of their own; any other key is shown with its first letter raised and the
// rest lowered, so "copy" becomes "Copy". Underscores are kept, which is why the keys of several
// words are spelled out here. An empty key gives an empty label.
QString menuLabel(const std::string& key) {
    if (key == "save_default") return QStringLiteral("Save as default config");
    if (key == "reset_default") return QStringLiteral("Reset default config");
    if (key == "hobby") return QStringLiteral("Hobby status");
    const QString text = QString::fromStdString(key);
    return text.left(1).toUpper() + text.mid(1).toLower();
}

bool hobbyTrackable(const ArmyList& list, const Selection& unit) {
    const auto named = [&unit](std::string_view name) {
        // categories may be null; such a unit counts as carrying neither of the names tested
        // below.
        return unit.categories && std::any_of(unit.categories->begin(), unit.categories->end(), [&](const Category& c) { return c.name == name; });
    };
    // The game has to support hobby tracking at all, and one excluded category among the unit's
    // categories is enough to rule the unit out.
    return GameProfiles::forSystemId(list.gameSystemId).hasHobbyTracking && !named("Configuration") && !named("Order of Battle");
}

CostNames costNames(const std::shared_ptr<ListDocument>& document, const ArmyList& list) {
    // With no document, or a deleted one, the names are made from the list and a null game system.
    const RulesState* state = documentState(document);
    return CostNames::of(list, state ? state->gameSystem() : nullptr);
}

}  // namespace list_editor_parts

namespace {

QString listEditorScreenQ(const std::string& text) { return QString::fromStdString(text); }

// The registered sign-in and sync lifecycle; null without one.
SyncLifecycle* registeredSync() { return ServiceRegistry::shared().find<SyncLifecycle>(); }

// The list sync service while one is signed in.
ListSync* currentSync() {
    // Null both when no lifecycle is registered and when the lifecycle has no service at the
    // moment, so the result is asked for anew at each use and not kept.
    SyncLifecycle* lifecycle = registeredSync();
    return lifecycle ? lifecycle->syncService() : nullptr;
}

// Both kinds are accepted because the caller reads them through toMap(), which converts a hash.
bool isMap(const QVariant& v) { return v.typeId() == QMetaType::QVariantMap || v.typeId() == QMetaType::QVariantHash; }

using RowCard = ListEditorBuilder::RowCard;

}  // namespace

// ---- Arguments ---------------------------------------------------------------------------------

QVariant ListEditorScreen::argumentsFor(const std::shared_ptr<ArmyList>& list) { return QVariant::fromValue(list); }

// Tries the argument itself, then the "armyList" value of a map, then the list of the document
// open in the editor. The result is not null: when all three fail, the exception is caught below
// and a placeholder list is returned, so the constructor can use list_ without a test.
std::shared_ptr<ArmyList> ListEditorScreen::validateAndGetArmyList(const QVariant& arguments) {
    try {
        const QVariant args = arguments.isValid() ? arguments : RouteTables::currentArguments();
        std::shared_ptr<ArmyList> list;
        if (auto direct = list_editor_parts::listIn(args)) {
            Log::debug("EditRosterScreen: Using direct ArmyList from arguments");
            list = direct;
        } else if (isMap(args)) {
            const QVariant value = args.toMap().value(QStringLiteral("armyList"));
            // A missing or null value lets the search go on to the open document. A value of
            // another type throws instead, so a wrong argument does not quietly open some other
            // list.
            if (value.isValid() && !value.isNull()) {
                list = list_editor_parts::listIn(value);
                if (!list) throw std::runtime_error("the \"armyList\" argument is not an army list");
                Log::debug("EditRosterScreen: Using ArmyList from map arguments");
            }
        }
        if (!list) {
            if (auto* pipeline = ServiceRegistry::shared().find<EditPipeline>()) {
                // The document is tested as well as its list, since either can be absent while
                // nothing is being edited.
                if (const auto open = pipeline->documents().editorDocument(); open && open->list()) {
                    list = open->list();
                    Log::debug("EditRosterScreen: Using ArmyList from controller as fallback: " + list->name);
                }
            }
        }
        if (!list) {
            Log::error("EditRosterScreen: No army list available from controller or arguments");
            throw std::runtime_error("No army list available from controller or arguments");
        }
        return list;
    } catch (const std::exception& e) {
        Log::error(std::string("EditRosterScreen: Error validating arguments: ") + e.what());
        // The empty id is the mark of the placeholder: the constructor leaves the page on seeing
        // it, and the destructor skips the sync unmarking for it.
        return std::make_shared<ArmyList>("", "Error", "");
    }
}

// ---- Start -------------------------------------------------------------------------------------

void ListEditorScreen::adoptDocument() {
    // Looked up by id, so the list must have been handed to the pipeline before. When nothing is
    // found no signal is connected, and currentList() goes on answering null.
    document_ = pipeline_->documents().find(list_->id);
    if (!document_) return;
    // The body follows the document: another copy of the list rebuilds it whole, an edit the
    // cards of the units it names.
    connect(document_.get(), &ListDocument::changed, this, [this](const EditChange& change) {
        ++listRevision_;
        // Merged rather than replaced, as several changes can arrive before the one queued rebuild
        // in which followHeard() deals with them.
        heard_.merge(change);
        // The header follows every change (the list's name, its total).
        updateTitle();
        // follow() records what the change touched and tells whether the body needs drawing for
        // it; the header above is brought up to date either way.
        if (pending_.follow(change)) scheduleRebuild();
    });
    // The status and the units' marks show this list's violations, whatever else is put under edit.
    connect(&document_->violations(), &RxValueCellBase::changed, this, [this] {
        updateStatusIcon();
        builder_.updateViolationMarks();
    });
    // A deleted list is shown no more: its editor goes back empty.
    connect(document_.get(), &ListDocument::deleted, this, [this] {
        ++listRevision_;
        updateTitle();
        // For a deleted document currentList() and documentState() answer null, so the rebuild
        // finds the page not ready and draws the loading bar in place of the cards.
        rebuildAllCards();
    });
    // Put under edit just now: drawn as a list replaced.
    ++listRevision_;
    // Nothing is drawn by this during the load: scheduleRebuild() returns while loading_ is set,
    // but the mark stays in pending_ for the rebuild in finishLoading().
    rebuildAllCards();
}


ListEditorScreen::Services ListEditorScreen::Services::registered() {
    const ServiceRegistry& registry = ServiceRegistry::shared();
    // The members are filled by position, so this order has to follow their declaration. A service
    // that is not registered is left null, and complete() is what the constructor asks before it
    // uses them.
    return {registry.find<EditPipeline>(), registry.find<GameDataService>(), registry.find<ListLifecycle>(),
            registry.find<UnitDefaults>(), registry.find<SnackbarRequests>()};
}

ListEditorScreen::ListEditorScreen(const QVariant& arguments, QWidget* parent)
    : ListEditorScreen(arguments, Services::registered(), parent) {}

// pipeline_ is set only when the services are complete, so a test of pipeline_ further on stands
// for gameData, lists and the others as well. A lone services_ member can be set while pipeline_
// is null, which is why lists is tested by itself where the header is made.
ListEditorScreen::ListEditorScreen(const QVariant& arguments, Services services, QWidget* parent)
    : QWidget(parent), services_(services), pipeline_(services.complete() ? services.pipeline : nullptr),
      list_(validateAndGetArmyList(arguments)) {
    setObjectName(QStringLiteral("editRosterScreen"));
    setProperty("tallyhornPage", true);
    setAttribute(Qt::WA_StyledBackground);
    // The order of adding matters: the loading page is index 0 and the content, added further
    // down, is index 1, the one finishLoading() switches to.
    stack_ = new QStackedLayout(this);
    stack_->addWidget(new LoadingPage(QStringLiteral("editRosterLoading"), this));

    auto* content = new QWidget(this);
    content->setObjectName(QStringLiteral("editRosterContent"));
    AppTheme::styleWith(content, [] { return QStringLiteral("#editRosterContent { background: %1; }").arg(AppColors::rosterEditorBackground().name()); });
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    // Routes the side pane takes over: opening one of them shows its page in a tab of the pane
    // instead of on top of the editor.
    QHash<QString, PaneClaim> claims;
    claims.insert(QStringLiteral("/edit-selection"),
                  PaneClaim{QStringLiteral("unit"),
                            [this](const QVariant& args) {
                                auto entry = std::make_shared<PaneEntry>(
                                    [args]() -> QWidget* {
                                        return RouteTables::buildHorn(RouteSettings{QStringLiteral("/edit-selection"), args});
                                    },
                                    [this]() -> QString {
                                        // Read each time the title is asked for, not once when the
                                        // entry is made, because a reused page moves from unit to
                                        // unit with the session's selection.
                                        Selection* s = document_ && !document_->isDeleted() ? document_->session().selected() : nullptr;
                                        return s ? listEditorScreenQ(s->name) : QString();
                                    },
                                    nullptr, QStringLiteral("/edit-selection"), args);
                                // prepareUnitEditor() gives its entry the same key, so a page made
                                // ahead there matches the entry a unit's route brings here.
                                entry->reuseKey = list_editor_parts::unitEditorReuseKey(args);
                                return entry;
                            },
                            true});
    // Reference pages open in a "datasheet" tab where the list's edition has a reference.
    const bool datasheetTab = EditionReferenceSource::forSystemId(list_->gameSystemId).isAvailable();
    // The same flag decides on the claims here and on the tab below, so a datasheet route is not
    // claimed for a tab that the pane lacks.
    if (datasheetTab) {
        const QHash<QString, PaneClaim> pages = ReferencePanes::datasheetPaneClaims();
        for (auto it = pages.begin(); it != pages.end(); ++it) claims.insert(it.key(), it.value());
    }
    // Made before the datasheet follower, the header and the split pane, which all take this
    // controller. The tab key "unit" has to be spelled as in the claims and in the closeAll()
    // calls.
    split_ = new SplitPaneController(QStringLiteral("unit"), QStringLiteral("edit_roster"), claims, 0.5, true, this);
    datasheet_ = new DatasheetFollow(split_, QStringList{QStringLiteral("unit")}, this);
    connect(datasheet_, &DatasheetFollow::pagesWanted, this, [this] { prepareDatasheetsLater(true); });
    // The pane shown or its Unit tab chosen: the editor's page is made where none stands.
    connect(split_, &SplitPaneController::changed, this, [this] { prepareUnitEditorLater(); });

    // The lifecycle is passed only along with a working pipeline; otherwise the header is built
    // without a sync icon.
    column->addWidget(builder_.buildHeader(this, split_, pipeline_ ? registeredSync() : nullptr, &syncFlash));
    // The connection's context object is the warning label, so the connection ends with the label
    // it serves.
    if (services_.lists)
        connect(&services_.lists->listStore().unsavedLists(), &RxValueCellBase::changed, builder_.unsavedMark(), [this] { showSaveState(); });
    QScrollArea* scroll = builder_.makeScroll(content);
    std::vector<PaneTab> tabs;
    // The prompt is what the tab shows while no unit page stands in it; prepareUnitEditor() or the
    // opening of a unit puts a page there.
    tabs.push_back(PaneTab{QStringLiteral("unit"), QStringLiteral("Unit"),
                           [] { return new PanePrompt(QStringLiteral("Tap a unit to edit it here.")); }, true});
    tabs.push_back(PaneTab{QStringLiteral("add"), QStringLiteral("Add units"), [this] { return buildDockPane(); }, true});
    if (datasheetTab) tabs.push_back(ReferencePanes::datasheetPaneTab(true));
    splitPane_ = new SplitPane(split_, scroll, std::move(tabs), true, 320, content);
    column->addWidget(splitPane_, 1);
    stack_->addWidget(content);

    // The button is a child of the content but in no layout, so that it can float over the cards;
    // updateFab() places it by hand and raises it.
    fab_ = new QToolButton(content);
    fab_->setObjectName(QStringLiteral("addUnitFab"));
    fab_->setToolTip(QStringLiteral("Add unit"));
    TextStyle::apply(fab_, 24, QFont::Bold);
    // Half of 56 is the 28 pixel radius in the style below, which makes the button a circle. The 2
    // pixel border has the fill's colour until focus changes it, so taking the focus does not
    // alter the button's size.
    fab_->setFixedSize(56, 56);
    SnackbarQueue::keepClear(fab_);
    fab_->setIconSize(QSize(28, 28));
    AppTheme::styleWith(fab_, [] {
        return QStringLiteral("QToolButton { background: %1; color: %2; border: 2px solid %1; border-radius: 28px; }"
                              "QToolButton:focus { border-color: %3; }")
            .arg(AppColors::accentColor().name(), AppTheme::floatingButtonText().name(), AppTheme::focusRing().name());
    });
    // The cards are made from the palette and the text scale: all of them are made again.
    AppTheme::onRestyle(this, [this] {
        // While the list loads only the mark is kept, and the first build draws with the new look
        // anyway.
        pending_.rebuildAll();
        scheduleRebuild();
        if (builder_.statusButton()) updateStatusIcon();
    });
    AppIcons::attach(fab_, QStringLiteral("plus"), [] { return AppTheme::floatingButtonText(); }, QStringLiteral("+"));
    connect(fab_, &QToolButton::clicked, this, [this] { openAddUnitBrowser(); });
    connect(split_, &SplitPaneController::changed, this, [this] { updateFab(); });
    stack_->setCurrentIndex(0);

    // Without the services there is nothing to load, so the page leaves the loading page at once
    // and stops before any connection that needs them.
    if (!pipeline_) {
        Log::error("EditRosterScreen: the edit pipeline and its services are not registered");
        finishLoading();
        return;
    }
    // A catalogue that comes or goes decides both on the floating button and on whether
    // rebuildBody() has anything to draw, so both are refreshed.
    connect(&services_.gameData->catalogueCell, &RxValueCellBase::changed, this, [this] {
        updateFab();
        rebuildAllCards();
    });
    connect(&services_.gameData->gameSystemCell, &RxValueCellBase::changed, this, [this] { rebuildAllCards(); });
    // The rows' swipe directions follow the swipe-to-copy setting.
    connect(&PreferenceStore::to().boolRx(Prefs::swipeToCopyEnabled), &RxValueCellBase::changed, this, [this] { rebuildAllCards(); });

    if (list_->id.empty()) {
        Log::error("EditRosterScreen: Invalid army list - missing ID");
        // Put off by a turn because the page is still being constructed and has yet to be placed
        // in its navigator; if it stands in none by then, nothing is closed.
        QTimer::singleShot(0, this, [this] {
            if (Navigator::of(this)) NavigationService::back();
        });
        return;
    }
    // Has to come before adoptDocument(), which finds the document by the list's id and connects
    // nothing when there is none.
    pipeline_->loadArmyList(list_);
    adoptDocument();
    setupSyncListener();
    // A sign-in after the editor opened brings a sync service of its own, a sign-out takes it away.
    if (SyncLifecycle* sync = registeredSync())
        connect(&sync->isSyncInitialized, &RxValueCellBase::changed, this, [this] { setupSyncListener(); });
    Log::info("Initializing EditRosterScreen for: " + list_->name);
    Log::debug("  Catalogue: " + list_->catalogue);
    Log::debug("  Game System: " + list_->gameSystemName);
    updateTitle();
    updateStatusIcon();
    QPointer<ListEditorScreen> self(this);
    // Ends the wait, not the load: after 15 seconds the editor is shown as it stands, while the
    // coroutine goes on. When that ends, finishLoading() returns at once, and later changes of the
    // document or the catalogue are drawn through their signals.
    QTimer::singleShot(15000, this, [this] {
        if (!loading_) return;
        Log::error("Loading sequence timed out after 15 seconds");
        Log::debug("Loading sequence terminated due to error: Loading sequence timed out");
        finishLoading();
    });
    // The services and the list go in as copies, so the coroutine can run on after the page has
    // been closed.
    Future<void> load = runLoad(self, services_, list_);
    // The future is captured by its own callback so that its error can be read there.
    load.onFinished([self, load] {
        if (!self) return;
        if (load.hasError()) {
            try {
                std::rethrow_exception(load.error());
            } catch (const std::exception& e) {
                Log::debug(std::string("Loading sequence terminated due to error: ") + e.what());
            } catch (...) {
            }
        }
        // Reached after a failure as well as a success, so a failed load does not leave the page
        // on its loading picture.
        self->finishLoading();
    });
}

ListEditorScreen::~ListEditorScreen() {
    // Cut before the document is let go, so that none of its signals reaches a page that is half
    // taken down.
    if (document_) disconnect(document_.get(), nullptr, this, nullptr);
    // Let go first: a document nobody else holds closes with the editor.
    document_.reset();
    if (pipeline_ && list_ && !list_->id.empty())
        if (ListSync* sync = currentSync()) {
            // The counterpart of the marking in setupSyncListener(), under the same test for an
            // empty id. The service is asked for anew, as it may have gone or been replaced since
            // then.
            sync->unmarkListBeingEdited(list_->id);
            Log::info("Unmarked list as being edited: " + list_->id);
        }
    if (split_) split_->dispose();
    // Closing the editor lets go of the list it opened (the next open reads it again), unless
    // another editor has put its own list under edit meanwhile.
    if (pipeline_) services_.gameData->releaseEditedList(list_);
    // Dropped only after the calls above, which still need the list and its id.
    list_.reset();
    // The freed pages go back to the system once the page's widgets are gone too.
    QTimer::singleShot(0, QCoreApplication::instance(), [] { returnFreedMemory(); });
    // Settled here too, so that whoever waits for the load is not left waiting when the page
    // closes before finishLoading() has run.
    loaded_.setValue();
}

// Runs the opening in a fixed order: game system, catalogue, index, document, recalculation,
// repairs, then a sync that is not waited for. It works on its own copies of the services and the
// list and tests self before it touches the page. A page that has gone ends it quietly; a refused
// load throws, and the constructor's callback logs that.
Future<void> ListEditorScreen::runLoad(QPointer<ListEditorScreen> self, Services services, std::shared_ptr<ArmyList> list) {
    const QString systemName = QString::fromStdString(list->gameSystemName);
    Log::info("Loading game system: " + list->gameSystemName);
    Future<void> system = services.gameData->loadGameSystem(systemName);
    // The failure is carried out of the handler in this flag because C++ does not allow co_await
    // inside a catch block, and the dialog below has to be waited for.
    bool systemFailed = false;
    try {
        co_await system;
        Log::info("Game system loaded successfully.");
    } catch (const std::exception& e) {
        Log::error(std::string("Error loading game system: ") + e.what());
        systemFailed = true;
    }
    if (systemFailed) {
        if (!self) co_return;
        // Turns the dialog's closing into something the coroutine can wait for: the callback
        // fulfils the promise, and only then does the load end with its error.
        Promise<void> closed;
        self->showGameSystemNotFound(systemName, [closed]() mutable { closed.setValue(); });
        Future<void> dialogClosed = closed.future();
        co_await dialogClosed;
        throw std::runtime_error("Game system not found");
    }
    // The open's steps take a turn of the event loop each, so the window answers in between.
    co_await laterTurn();
    if (!self) co_return;
    Log::info("Loading catalogue and library...");
    const QString catalogueName = QString::fromStdString(list->catalogue);
    // Another catalogue's entries go before this one is read; the same catalogue's stay indexed.
    if (!services.gameData->holdsCatalogue(systemName, catalogueName))
        services.pipeline->documents().stateOf(*list).sharedData().selectionEntriesFromLinks = SharedList<SelectionEntry>::empty_list();
    // Not caught here: an exception from this wait ends the whole load and is logged where the
    // constructor handles the result.
    Future<void> catalogue = services.gameData->loadCatalogue(systemName, catalogueName);
    co_await catalogue;
    // The data in memory is another catalogue's when this one failed to load: nothing is
    // recalculated or saved against it.
    if (const auto refusal = services.pipeline->editRefusalFor(*list)) {
        Log::warning("EditRosterScreen: not opening " + list->name + ": " + refusal->toStdString());
        if (!self) co_return;
        Promise<void> closed;
        // Waited for in the same way as the game system's dialog, with the pipeline's refusal as
        // the text shown.
        self->showCatalogueNotLoaded(*refusal, [closed]() mutable { closed.setValue(); });
        Future<void> dialogClosed = closed.future();
        co_await dialogClosed;
        throw std::runtime_error("Catalogue not loaded");
    }
    co_await laterTurn();
    if (!self) co_return;
    // The index is filled before the list is recalculated and its rows are made, which both come
    // further down.
    RulesState& state = services.pipeline->documents().stateOf(*list);
    if (const auto* libraries = state.libraries())
        for (const auto& library : *libraries) Log::debug("Library: " + library.name);
    // Every load that replaced the data dropped the index, so an index still standing is this data's.
    state.rules().index().populateSharedSelectionEntries();
    Log::info("Catalogue and library loaded successfully.");
    if (!self) co_return;
    const std::string id = list->id;
    // The list as its document holds it now (what was edited or synced into it while the data
    // loaded included): read from the file only when no document holds it any more.
    Future<std::shared_ptr<ListDocument>> opening = services.pipeline->documents().open(id);
    const std::shared_ptr<ListDocument> opened = co_await opening;
    if (!self) co_return;
    // This may be a different object from the list the page was opened with, so list_ is replaced
    // by it below and the later steps work on this one.
    std::shared_ptr<ArmyList> loaded = opened->list();
    Log::debug(fmt::format("Opened army list in initState: id={}, name={}, forces={}", loaded->id, loaded->name,
                           loaded->forces().size()));
    self->list_ = loaded;
    // Recalculation is requested here, at the first opening; the reloads after a sync leave that
    // option at its default.
    EditPipeline::UpdateOptions options;
    options.recalculate = true;
    options.reassessHidden = true;
    options.isReload = true;
    // The save is not waited for here but registered as the last one, so that lastSave() can give
    // it to whoever has to wait for it.
    Future<void> saved = services.pipeline->openForEdit(loaded, options);
    EditRosterDialogs::setLastSave(saved);
    // A list saved under older mirror data is re-fitted before the editor shows it.
    // A list built on a homebrew pack follows the pack's changes since it was last opened.
    Future<HomebrewListRepairReport> repaired = repairHomebrewListOnOpen(*services.pipeline, services.pipeline->documents().stateOf(*loaded), *services.snackbars, loaded);
    // Finished before the next step starts, as both work on the same list object.
    co_await repaired;
    Future<DataReconcileReport> reconciled = services.pipeline->reconcileDataVersion(loaded);
    co_await reconciled;
    // The editor's rows are built on a turn of their own once this ends.
    co_await laterTurn();
    if (!self) co_return;
    // The server's copy may be newer than the file: one single-list sync, then the check below.
    if (ListSyncEditing* sync = ListSyncEditing::of(currentSync())) {
        // Not waited for, so the list is shown from the local copy while the server is asked.
        Future<SyncResult> syncing = sync->syncSingleListOnly(id);
        syncing.onFinished([self, syncing] {
            // A failed sync is passed over and the list shown stays as it is.
            if (!self || syncing.hasError()) return;
            self->checkAfterFirstSync(syncing.result()).detach();
        });
    }
}

// Replaces the shown list by the file's copy when the first sync has downloaded a different one.
// Its waits can outlast the page, so the list is looked up again and compared by id after the
// reading.
Future<void> ListEditorScreen::checkAfterFirstSync(SyncResult result) {
    QPointer<ListEditorScreen> self(this);
    Log::info("syncSingleList completed in initState with result: " + syncResultText(result));
    // Only a download wrote the file: otherwise the document holds what the file holds.
    if (result != SyncResult::remoteDownloaded) co_return;
    auto current = currentList();
    if (!current) co_return;
    const std::string id = current->id;
    std::shared_ptr<ArmyList> reloaded;
    try {
        Future<std::shared_ptr<ArmyList>> reading = services_.lists->listStore().loadFullArmyList(id);
        reloaded = co_await reading;
    } catch (const std::exception& e) {
        // After a failed read reloaded stays null, and the test below then keeps the list that is
        // shown.
        Log::warning(std::string("Reloading the list after sync failed: ") + e.what());
    }
    if (!self || !reloaded) co_return;
    current = currentList();
    // During the read the list may have been deleted or another put in its place; the copy just
    // read would then belong to the wrong editor.
    if (!current || current->id != id) co_return;
    // Number of forces, name and points decide: two copies with 2 forces and the same name but
    // 1990 and 2000 points count as different and lead to the swap, while equal values in all
    // three leave the page untouched.
    if (reloaded->forces().size() == current->forces().size() && reloaded->name == current->name &&
        reloaded->points == current->points)
        co_return;
    Log::info("Reloaded army list from disk after sync: id=" + reloaded->id + ", name=" + reloaded->name);
    // Closed before the swap, because a unit page standing in the tab was opened with the list
    // object that is about to be replaced.
    split_->closeAll(QStringLiteral("unit"));
    list_ = reloaded;
    EditPipeline::UpdateOptions options;
    options.reassessHidden = true;
    options.isReload = true;
    pipeline_->openForEdit(reloaded, options).detach();
    rebuildAllCards();
}

// Syncs the list after an edit in the side pane and swaps in the downloaded copy. The id is taken
// by value since the coroutine outlives the call, and the caller's string may be gone after the
// first wait.
Future<void> ListEditorScreen::syncAfterSelectionEdit(std::string listId) {
    QPointer<ListEditorScreen> self(this);
    ListSyncEditing* sync = pipeline_ ? ListSyncEditing::of(currentSync()) : nullptr;
    if (!sync) co_return;
    Future<SyncResult> syncing = sync->syncSingleListOnly(listId);
    const SyncResult result = co_await syncing;
    // Looks at self and the document afresh at each call, so one test covers a closed page, a
    // deleted list and a different list now being shown.
    auto isCurrent = [&] {
        auto list = self ? self->currentList() : nullptr;
        return list && list->id == listId;
    };
    if (result != SyncResult::remoteDownloaded || !isCurrent()) co_return;
    self->split_->closeAll(QStringLiteral("unit"));
    std::shared_ptr<ArmyList> reloaded;
    try {
        Future<std::shared_ptr<ArmyList>> reading = self->services_.lists->listStore().loadFullArmyList(listId);
        reloaded = co_await reading;
    } catch (const std::exception& e) {
        Log::warning(std::string("Reloading the list after sync failed: ") + e.what());
    }
    if (!reloaded || !isCurrent()) co_return;
    // Closed a second time because a unit can have been opened while the file was being read, and
    // its page would belong to the old copy.
    self->split_->closeAll(QStringLiteral("unit"));
    self->list_ = reloaded;
    EditPipeline::UpdateOptions options;
    options.reassessHidden = true;
    options.isReload = true;
    self->pipeline_->openForEdit(reloaded, options).detach();
    self->rebuildAllCards();
}

// Runs at the opening and again at each sign-in or sign-out. The old flash connection is cut
// first, so repeated calls do not stack up flashes and a sign-out leaves none behind.
void ListEditorScreen::setupSyncListener() {
    disconnect(syncFlashConnection_);
    ListSync* current = pipeline_ ? currentSync() : nullptr;
    if (!current) return;
    // The list is the editor's, whichever sync service came first (marking it again is harmless).
    if (list_ && !list_->id.empty()) {
        current->markListBeingEdited(list_->id);
        Log::info("Marked list as being edited: " + list_->id);
    }
    ListSyncEditing* sync = ListSyncEditing::of(current);
    // The flag is null when the service does not offer the editing interface or has no such flag;
    // the connection then stays cut.
    if (RxValueCell<bool>* completed = sync ? sync->syncCompletedFlag() : nullptr)
        syncFlashConnection_ = flashWhenRaised(*completed, this, syncFlash);
}

// Called from the end of the load, from the timeout and from the constructor without services; the
// first call does the work and later ones return here.
void ListEditorScreen::finishLoading() {
    if (!loading_) return;
    // Cleared before the calls below, because rebuildNow(), updateFab() and the prepare functions
    // hold back while it is set.
    loading_ = false;
    stack_->setCurrentIndex(1);
    updateTitle();
    updateStatusIcon();
    updateFab();
    // Built directly and not through the queue, so the rows are there before the waiters on
    // loaded_ are told.
    rebuildNow();
    // Points estimates the collection lacks come from this list; its changes redraw the chips.
    if (auto list = currentList()) HobbyUnitControls::follow(this, *list, [this] { rebuildAllCards(); });
    loaded_.setValue();
    prepareDatasheetsLater(true);
    prepareUnitEditorLater();
}

void ListEditorScreen::openHobbyStatus(const std::string& unitId) {
    // The status view can report after the editor has been closed, hence the guarded pointer in
    // the callback.
    QPointer<ListEditorScreen> self(this);
    const Selection* unit = resolveUnit(unitId);
    if (!unit) return;
    HobbyUnitControls::openStatus(currentList(), *unit, [self] {
        if (self) self->rebuildAllCards();
    });
}

// Tells the user, goes to the app's home when the dialog is closed, and then runs `closed`, on
// which runLoad() is waiting.
void ListEditorScreen::showGameSystemNotFound(const QString& name, std::function<void()> closed) {
    auto* dialog = new EditorDialog(QStringLiteral("gameSystemNotFound"), QStringLiteral("Game System Not Found"));
    auto* text = new QLabel(QStringLiteral("The game system \"%1\" could not be found. Please download it first.").arg(name), dialog);
    text->setWordWrap(true);
    TextStyle::apply(text, 14);
    dialog->content()->addWidget(text);
    dialog->addButton(QStringLiteral("OK"), [dialog] { dialog->accept(); });
    // finished comes with any closing of a QDialog, accepted or rejected, so the load is not left
    // waiting. The context is the dialog and not this page, so the callback also runs when the
    // page has already gone.
    connect(dialog, &QDialog::finished, dialog, [closed](int) {
        NavigationService::goToAppHome();
        closed();
    });
    dialog->present();
}

void ListEditorScreen::showCatalogueNotLoaded(const QString& text, std::function<void()> closed) {
    auto* dialog = new EditorDialog(QStringLiteral("catalogueNotLoaded"), QStringLiteral("Catalogue Not Loaded"));
    auto* label = new QLabel(text, dialog);
    label->setObjectName(QStringLiteral("catalogueNotLoadedText"));
    label->setWordWrap(true);
    TextStyle::apply(label, 14);
    dialog->content()->addWidget(label);
    dialog->addButton(QStringLiteral("OK"), [dialog] { dialog->accept(); });
    // Home is opened first and `closed` runs after it, so the load resumes with the navigation
    // already requested.
    connect(dialog, &QDialog::finished, dialog, [closed](int) {
        NavigationService::goToAppHome();
        closed();
    });
    dialog->present();
}

// ---- App bar -----------------------------------------------------------------------------------

QString ListEditorScreen::titleText() const { return builder_.titleText(); }
QString ListEditorScreen::pointsText() const { return builder_.pointsText(); }

void ListEditorScreen::updateTitle() {
    auto list = currentList();
    // Without a list the header keeps what it last showed.
    if (!list) return;
    builder_.showHeader(ListEditorModel::header(*list, list_editor_parts::costNames(document_, *list)));
    showSaveState();
}

void ListEditorScreen::showSaveState() {
    const auto list = currentList();
    // The store's set is keyed by list id. A missing list or store counts as saved, so the warning
    // is hidden.
    builder_.showUnsaved(list && services_.lists && services_.lists->listStore().unsavedLists().value().count(list->id) > 0);
}

void ListEditorScreen::updateStatusIcon() {
    // Red exactly when the violations dialog would have something to list.
    builder_.showStatus(document_ && !ConstraintViolationsDialog::shownMessages(document_->violationMessages()).empty());
}

void ListEditorScreen::showViolations() {
    if (document_) ConstraintViolationsDialog::show(document_->violationMessages());
}

void ListEditorScreen::viewList() {
    if (auto list = currentList()) NavigationService::toNamed(QStringLiteral("/view-roster"), argumentsFor(list));
}

void ListEditorScreen::exportList() {
    // Without a registered export entry the button has no effect.
    if (auto* entry = ServiceRegistry::shared().find<ListExportEntry>()) entry->open(this, currentList());
}

const RxValueCell<std::optional<QString>>& ListEditorScreen::datasheetShown() const { return datasheet_->shownId; }

// Shows the floating button only when the list is loaded, there is a catalogue to add from, and
// the side pane does not already offer the adding. It is called again whenever one of these may
// have changed.
void ListEditorScreen::updateFab() {
    if (!fab_) return;
    const RulesState* state = pipeline_ ? list_editor_parts::documentState(document_) : nullptr;
    const bool hasCatalogue = state && state->catalogue();
    const bool paneTakesIt = isWideLayout(this) && split_->isShown();
    fab_->setVisible(!loading_ && hasCatalogue && !paneTakesIt);
    fab_->raise();
    // Keeps 24 pixels from the right and bottom edges: in a content area of 1000 by 700 the 56
    // pixel button goes to x = 920, y = 620.
    if (QWidget* host = fab_->parentWidget()) fab_->move(host->width() - fab_->width() - 24, host->height() - fab_->height() - 24);
}

bool ListEditorScreen::eventFilter(QObject* watched, QEvent* event) {
    // A dock that is out of date is refreshed when it comes into view. The work waits for the next
    // turn so that the column is not refilled in the middle of its own show event, and the event
    // itself is passed on.
    if (watched == dockHost_ && event->type() == QEvent::Show && dockDirty_)
        QTimer::singleShot(0, this, [this] { refreshDock(); });
    return QWidget::eventFilter(watched, event);
}

void ListEditorScreen::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    updateFab();
    // The side pane says it is shown only once it is laid out, after this: asked again then, so
    // that the button does not stay over the docked add-units list.
    QTimer::singleShot(0, this, [this] { updateFab(); });
}

void ListEditorScreen::goBack() {
    // The save is started and registered as the last one, but the page goes back without waiting
    // for it.
    if (auto list = currentList(); pipeline_ && list) EditRosterDialogs::setLastSave(pipeline_->saveArmyList(list));
    NavigationService::back();
}

Future<void> ListEditorScreen::lastSave() const { return EditRosterDialogs::lastSave(); }

// The gate for everything that draws or edits: it gives the document's list, not list_, and null
// before a document is adopted or once it is deleted. Callers test for null each time, also after
// a wait.
std::shared_ptr<ArmyList> ListEditorScreen::currentList() const {
    return document_ && !document_->isDeleted() ? document_->list() : nullptr;
}

// The pointer leads into the list held by the document and is good only as long as that list and
// force stay, so it is looked up by id at each use.
Force* ListEditorScreen::forceById(const std::string& forceId) const {
    auto list = currentList();
    return list ? ListEditorModel::forceByKey(*list, forceId) : nullptr;
}

Future<void> ListEditorScreen::applyEdit(ListEdit&& edit) {
    // A future that is already finished lets callers chain on the result without a case of their
    // own for a missing or deleted document.
    if (!document_ || document_->isDeleted()) return Future<void>::ready();
    Future<void> save = document_->session().apply(edit);
    EditRosterDialogs::setLastSave(save);
    return save;
}

// ---- Body --------------------------------------------------------------------------------------

void ListEditorScreen::rebuildAllCards() {
    pending_.rebuildAll();
    scheduleRebuild();
}

// Folds the changes of a turn into one rebuild: with three edits in a row the first queues it and
// the other two only add to pending_. During the load nothing is queued, since finishLoading()
// builds the body itself.
void ListEditorScreen::scheduleRebuild() {
    if (rebuildPending_ || loading_) return;
    rebuildPending_ = true;
    QTimer::singleShot(0, this, [this] {
        // A direct rebuildNow() in the meantime has cleared the flag and done the work already.
        if (!rebuildPending_) return;
        // Nobody sees a covered editor: its rows catch up when it is shown.
        if (!isVisible() && builder_.bodyReady()) {
            // Cleared here as well, or later calls of scheduleRebuild() would take a rebuild to be
            // queued still and return. A body that is not ready yet is built even while hidden.
            rebuildPending_ = false;
            rebuildWhenShown_ = true;
            return;
        }
        rebuildNow();
    });
}

void ListEditorScreen::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // exchange() takes the flag down as it reads it, so the rebuild that was put off runs once.
    if (std::exchange(rebuildWhenShown_, false)) rebuildNow();
    prepareDatasheetsLater(true);
    prepareUnitEditorLater();
}

void ListEditorScreen::prepareDatasheetsLater(bool fromTheTop) {
    // While the list loads nothing is made ahead: the open's end asks again, so the moment idle
    // counts from the frame that shows the list, not from the loading page's.
    if (loading_) return;
    // Starting over also works while a turn is queued: that turn then begins with the first unit.
    if (fromTheTop) nextDatasheetPage_ = 0;
    if (datasheetsQueued_ || !datasheet_ || !datasheet_->inView()) return;
    datasheetsQueued_ = true;
    // From the top (the tab came into view, the screen was shown) once the window has drawn what
    // brought it and stood idle a moment; then a page a turn.
    constexpr int idleFirst = 100;
    // Without fromTheTop the delay is 0, so each further page gets its own turn and input is
    // handled in between.
    QTimer::singleShot(fromTheTop ? idleFirst : 0, this, [this] {
        datasheetsQueued_ = false;
        prepareNextDatasheet();
    });
}

void ListEditorScreen::prepareNextDatasheet() {
    auto list = currentList();
    if (!list || loading_ || !isVisible() || !datasheet_->inView()) return;
    // Units are counted across the forces: with 3 units in the first force and 2 in the second,
    // page 3 is the second force's first unit. At page 5 the loops end without a match, nothing
    // more is queued, and the chain stops.
    std::size_t index = 0;
    for (const auto& force : list->forces())
        for (const auto& unit : force->selections)
            if (index++ == nextDatasheetPage_) {
                // Moved on before the page is requested, so a page that cannot be made is not
                // tried again on the next turn.
                ++nextDatasheetPage_;
                followDatasheet(unit->id, false, true).detach();
                prepareDatasheetsLater();
                return;
            }
}

void ListEditorScreen::prepareUnitEditorLater() {
    if (loading_ || unitEditorQueued_) return;
    // One request at a time: showing the screen and the pane's changes can both ask within the
    // same moment.
    unitEditorQueued_ = true;
    // As the datasheet pages: after the frame that brought the screen and a moment idle.
    constexpr int idleFirst = 100;
    QTimer::singleShot(idleFirst, this, [this] {
        unitEditorQueued_ = false;
        prepareUnitEditor();
    });
}

void ListEditorScreen::prepareUnitEditor() {
    const QString tab = QStringLiteral("unit");
    auto list = currentList();
    // The conditions are checked when the timer fires, not when it was set, as the pane may have
    // been hidden or a unit opened during the wait. A page already standing in the tab is left
    // alone.
    if (!list || loading_ || !isVisible() || !split_->isShown() || split_->activeTab() != tab || split_->topOf(tab)) return;
    const QVariant args = argumentsFor(list);
    // The header made for it ahead is the one the claimed route's entry shows.
    auto entry = std::make_shared<PaneEntry>([args]() -> QWidget* { return EditSelectionScreen::standingBy(args, PageParent::current()); },
                                             std::function<QString()>(), nullptr, QStringLiteral("/edit-selection"), args);
    // The same key as in the claim of "/edit-selection", so that the unit opened next can use this
    // page instead of a new one.
    entry->reuseKey = list_editor_parts::unitEditorReuseKey(args);
    split_->prepare(tab, entry);
}

// Draws at once, whoever asks. Both flags are cleared first, which makes a rebuild still queued or
// put off until showing drop out.
void ListEditorScreen::rebuildNow() {
    rebuildPending_ = false;
    rebuildWhenShown_ = false;
    if (loading_) return;
    // Before refreshDock(): the body's pass leaves the categories it found in shownThisRebuild_,
    // and they are dropped once the dock has been refreshed, as the next change may alter them.
    rebuildBody();
    refreshDock();
    shownThisRebuild_.reset();
    updateFab();
    // The rows shown and the cards they changed, painted in the coming frame.
    if (builder_.bodyReady()) deliverPendingLayouts(/*alsoDeferredPaints=*/true);
    if (!focusAfterRebuild_.isEmpty()) {
        // The row that took the removed one's place keeps the keyboard where it was.
        const QString name = std::exchange(focusAfterRebuild_, QString());
        QTimer::singleShot(0, this, [this, name] {
            // Looked up by name because a rebuild can replace the row widgets. A name that no
            // longer exists, or a row that is hidden, leaves the focus alone.
            if (auto* row = findChild<ArrowNavItem*>(name); row && row->isVisibleTo(this)) row->focusRow(true);
        });
    }
}

// Tries the cheapest way first: patch the named cards; else work out the visible categories and
// patch if the body was built for the same ones; else build everything.
void ListEditorScreen::rebuildBody() {
    auto list = currentList();
    RulesState* state = pipeline_ ? list_editor_parts::documentState(document_) : nullptr;
    const bool ready = state && list && state->catalogue() && state->gameSystem();
    // Takes the pending marks out, so from here on this copy is the sole record of what has to be
    // drawn.
    const ListEditorModel::Pending pending = pending_.take();
    if (pending.allCards) rosterCounts_.reset();
    // Comes before looksAgain(), which is given shownMayDiffer_.
    followHeard();
    // The forces and the categories they show are looked at again only when a change said they
    // may differ and reached what they read; the cards the named units stood in, or stand in
    // now, are built again.
    const bool lookAgain = pending.looksAgain(shownMayDiffer_);
    // patchCards() stands last because it alters the cards: it must run only when the other tests
    // hold. When it returns false it has done nothing, so the ways below start from an untouched
    // body.
    if (ready && builder_.bodyReady() && !lookAgain && builder_.patchCards(pending.units, pending.details)) return;
    std::vector<std::vector<CategoryEntry>> shown;
    if (ready) {
        // One cache serves all forces of this pass, and it is tied to the current shared entries.
        EditorCategories::HiddenCache& cache = candidateMemo_.hidden(state->sharedData().selectionEntriesFromLinks);
        for (const auto& force : list->forces())
            shown.push_back(EditorCategories::visibleCategoriesForForce(*pipeline_, *list, *force, &cache));
        shownThisRebuild_ = shown;
        shownMayDiffer_ = false;
        ++categoryLookups_;
    }
    // When all cards are marked, the rows that a patch would keep are out of date too, for
    // instance after a change of theme, so patching is ruled out.
    if (ready && builder_.bodyReady() && !pending.allCards && builder_.builtAs(*list, shown) &&
        builder_.patchCards(pending.units, pending.details))
        return;
    // When not ready, `shown` is empty and the builder draws the loading bar.
    builder_.buildWhole(ready, shown);
}

// ---- Selection-entries dialog of a category -----------------------------------------------------

Future<void> ListEditorScreen::openEntryReference(SelectionEntry entry, std::string catalogue, QPointer<QWidget> tile) {
    // The hook is optional: with none set the book button does nothing.
    const auto& find = EditSelectionScreen::referenceHooks().findMatchingUnit;
    if (!find) co_return;
    // Keeps the exception beyond the handler, so that it can be described and logged after the
    // catch block.
    std::exception_ptr failure;
    try {
        Future<QVariant> finding = find(entry.name, catalogue, entry.id);
        const QVariant found = co_await finding;
        if (!found.isValid()) {
            // The tile stands for the dialog: once it is gone the message is dropped, whereas a
            // page that was found is opened all the same.
            if (tile) AppSnackbar::error(QString(), QStringLiteral("No reference found for ") + listEditorScreenQ(entry.name));
            co_return;
        }
        NavigationService::toNamed(QStringLiteral("/reference-unit"), found);
        co_return;
    } catch (...) {
        failure = std::current_exception();
    }
    Log::error("[Reference] Error navigating to reference: " + describeError(failure));
    Log::error("[Reference] Stack trace: (not recorded)");
    if (tile) AppSnackbar::error(QString(), QStringLiteral("Error loading reference"));
}

// Builds one tile for each entry of the category and returns the dialog after presenting it, or
// null when there is no list or rules state to read from.
EditorDialog* ListEditorScreen::showSelectionEntriesModal(const CategoryEntry& category, const std::string& forceId) {
    auto list = currentList();
    RulesState* state = pipeline_ ? list_editor_parts::documentState(document_) : nullptr;
    if (!state || !list) return nullptr;
    auto* dialog = new EditorDialog(QStringLiteral("selectionEntriesDialog"), QStringLiteral("Available Selections for ") + listEditorScreenQ(category.name));
    // Works out to 500 for a host 1200 wide, 418 for 450 (16 off each side) and 344 for 360 (8 off
    // each side). Without a host 800 is assumed, which gives 500.
    const int w = EditorDialog::host() ? EditorDialog::host()->width() : 800;
    const int margin = w >= 400 ? 16 : 8;
    const int width = w >= 400 ? std::min(500, w - 2 * margin) : w - 2 * margin;
    dialog->setFixedWidth(width);
    dialog->setStyleSheet(ListEditorBuilder::bodyStyleSheet());
    auto* scroll = new QScrollArea(dialog);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* column = new QWidget(scroll);
    auto* layout = new QVBoxLayout(column);
    layout->setSpacing(4);
    QPointer<ListEditorScreen> self(this);
    // Entries of a game with a reference get a book button that opens the entry's datasheet.
    const bool withReference =
        category.name != "Configuration" && EditionReferenceSource::forSystemId(list->gameSystemId).isAvailable();
    for (const auto& entry : EditorCategories::selectionEntriesForCategory(*state, category)) {
        // A reason takes the place of the cost in the subtitle, disables the "+" and leaves the
        // tile without a click action.
        const auto reason = AddUnitCandidates::blockedReason(*list, entry);
        auto* tile = new RowCard(column);
        tile->setObjectName(QStringLiteral("entryTile:") + listEditorScreenQ(entry.name));
        auto* row = new QHBoxLayout(tile);
        auto* texts = new QVBoxLayout();
        auto* name = new QLabel(listEditorScreenQ(entry.name), tile);
        TextStyle::apply(name, 16);
        texts->addWidget(name);
        QString subtitle;
        if (reason) subtitle = listEditorScreenQ(*reason);
        else if (const Force* force = forceById(forceId); !GameProfiles::forSystemId(list->gameSystemId).isWh40k() && force) {
            // Priced against the force the entry would join. A cost of 0 leaves the subtitle empty
            // and does not fall through to the branch below, which reads the entry's own cost.
            if (const std::int64_t v = AddUnitCandidates::addingCost(*pipeline_, *list, *force, entry, nullptr, addedPrices()); v != 0)
                subtitle = QStringLiteral("Cost: %1 %2").arg(v).arg(pointsUnitOf(state->gameSystem()));
        } else if (const std::string v = AddUnitCandidates::findCostRecursively(*state, entry).value; v != "0") {
            subtitle = QStringLiteral("Cost: %1 %2").arg(listEditorScreenQ(v), pointsUnitOf(state->gameSystem()));
        }
        if (!subtitle.isEmpty()) {
            auto* sub = new QLabel(subtitle, tile);
            sub->setObjectName(QStringLiteral("entrySubtitle"));
            texts->addWidget(sub);
        }
        row->addLayout(texts, 1);
        if (withReference) {
            auto* book = new QToolButton(tile);
            book->setObjectName(QStringLiteral("entryReference"));
            book->setToolTip(QStringLiteral("Datasheet"));
            book->setAutoRaise(true);
            book->setIconSize(QSize(20, 20));
            AppIcons::attach(book, QStringLiteral("book-open-variant"), [] { return AppColors::primaryText(); }, QStringLiteral("Ref"));
            const QPointer<QWidget> shownTile(tile);
            // The entry and the catalogue name are copied into the handler, since the loop's
            // variables are gone by the time of a click.
            connect(book, &QToolButton::clicked, dialog, [entry, catalogue = list->catalogue, shownTile] {
                openEntryReference(entry, catalogue, shownTile).detach();
            });
            row->addWidget(book);
        }
        auto* add = new QToolButton(tile);
        add->setObjectName(QStringLiteral("entryAdd"));
        add->setText(QStringLiteral("+"));
        add->setEnabled(!reason);
        row->addWidget(add);
        connect(add, &QToolButton::clicked, dialog, [self, forceId, entry, add] {
            if (!self) return;
            // The tick stands from the click until one second after the adding has finished; the
            // guarded pointer covers a dialog closed before then.
            add->setText(QStringLiteral("\u2713"));
            QPointer<QToolButton> button(add);
            self->addUnitKeepingPane(forceId, entry).onFinished([button] {
                QTimer::singleShot(1000, [button] {
                    if (button) button->setText(QStringLiteral("+"));
                });
            });
        });
        // A click on the tile adds the entry and closes the dialog when the adding is done, while
        // the "+" leaves the dialog open for more.
        if (!reason)
            tile->onClick = [self, forceId, entry, dialog = QPointer<EditorDialog>(dialog)] {
                if (!self) return;
                self->addUnitKeepingPane(forceId, entry).onFinished([dialog] {
                    if (dialog) dialog->accept();
                });
            };
        layout->addWidget(tile);
    }
    // Notes and counters are not catalogue entries, so their two tiles are added by hand to this
    // one category.
    if (category.name == "Configuration") {
        auto addTile = [&](const QString& objectName, const QString& title, const QString& text, std::function<void()> tap) {
            auto* tile = new RowCard(column);
            tile->setObjectName(objectName);
            auto* texts = new QVBoxLayout(tile);
            auto* heading = new QLabel(title, tile);
            TextStyle::apply(heading, 16);
            texts->addWidget(heading);
            texts->addWidget(new QLabel(text, tile));
            tile->onClick = [dialog, tap] {
                // This dialog is closed before the action opens the next one, so the two do not
                // stand on top of each other.
                dialog->accept();
                tap();
            };
            layout->addWidget(tile);
        };
        addTile(QStringLiteral("configNotes"), QStringLiteral("Notes"),
                QStringLiteral("Add custom notes on playstyle, matchups, or anything else"),
                [this] { EditRosterDialogs::showNoteEditDialog(document_, {}, {}); });
        addTile(QStringLiteral("configCounters"), QStringLiteral("Counters"), QStringLiteral("Add custom counters to track anything"),
                [this] { EditRosterDialogs::showCounterEditDialog(document_, {}, 0); });
    }
    // Takes up the spare height, so a few tiles stay together at the top.
    layout->addStretch(1);
    scroll->setWidget(column);
    dialog->content()->addWidget(scroll);
    dialog->addButton(QStringLiteral("Close"), [dialog] { dialog->accept(); });
    // Leaves 48 pixels of the host's height but does not go below 240: a host 900 high gives 852,
    // one 250 high gives 240.
    if (QWidget* host = EditorDialog::host()) dialog->resize(width, std::max(240, host->height() - 48));
    dialog->present();
    return dialog;
}

// ---- Registration ------------------------------------------------------------------------------

void registerListEditorScreens() {
    // Ties the route to the editor; it has to run before "/edit-roster" is first opened.
    RouteTables::setScreen(QStringLiteral("/edit-roster"),
                           [](const QString&, const QVariant& arguments) -> QWidget* {
                               // Made in the navigator it opens in: nothing of it is styled twice.
                               return new ListEditorScreen(arguments, PageParent::current());
                           });
}

}  // namespace tallyhorn
