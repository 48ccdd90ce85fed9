/*
 * Shows one army list on a page: an app bar on top, the list's roster panel below it and a
 * companion pane that can hold the other side, the scoring views or a datasheet. The constructor
 * builds an empty frame and queues runStart, a coroutine that settles the list, its game data, the
 * stored opponent and the saved tracking marks before finishLoading fills the body. Both sides'
 * panels draw from one shared OverlaySources, so a new list, opponent or side is written there
 * first. After that rebuildPanels gives the existing panels new inputs, or rebuildBody makes new
 * ones. The view can close during any wait, so its coroutines hold a guarded pointer and test it
 * before touching the view again.
 */
#include "ui/games/game_tracking_screen.h"
#include "ui/theme/role_widgets.h"
#include "ui/widgets/game_system_title.h"
#include "ui/view/view_roster_screen.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QTimer>
#include <QtWidgets/QDialog>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QListWidget>
#include <QtWidgets/QMenu>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QStackedLayout>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QVBoxLayout>

#include <exception>

#include "app/shell/list_library.h"
#include "app/games/game_tracking_controller.h"
#include "app/games/opponent_list_store.h"
#include "app/overlay/overlay_push_schedule.h"
#include "app/reference/reference_source_resolver.h"
#include "app/overlay/overlay_service.h"
#include "app/overlay/overlay_state_builder.h"
#include "app/settings/key_value_store.h"
#include "app/settings/preference_store.h"
#include "app/settings/prefs.h"
#include "app/lists/list_lifecycle.h"
#include "app/shell/edit_pipeline.h"
#include "app/shell/game_data_service.h"
#include "app/shell/list_document.h"
#include "core/edit/detail_edits.h"
#include "app/lists/list_store.h"
#include "core/rules/rules_engine.h"
#include "core/rules/rules_state.h"
#include "core/rules/shared_entry_index.h"
#include "app/base/service_registry.h"
#include "app/util/qt_text.h"
#include "app/view/game_tracking_hooks.h"
#include "app/view/locked_view_marker.h"
#include "app/view/roster_view_state.h"
#include "core/gamedata/game_data_ids.h"
#include "core/gamedata/game_profiles.h"
#include "core/reference/edition_reference_source.h"
#include "core/gamedata/reference_records.h"
#include "core/roster/army_list.h"
#include "core/roster/army_list_metadata.h"
#include "core/roster/points_limit.h"
#include "core/rules/cost_names.h"
#include "core/rules/cost_service.h"
#include "core/structure/detachments.h"
#include "core/util/log.h"
#include "ui/library/freeze/list_freeze_dialog.h"
#include "ui/base/list_export_entry.h"
#include "ui/list_editor/list_editor_screen.h"
#include "ui/theme/app_colors.h"
#include "ui/theme/app_icons.h"
#include "ui/base/app_root.h"
#include "ui/theme/app_theme.h"
#include "ui/base/app_snackbar.h"
#include "ui/base/live_join_handoff.h"
#include "ui/base/navigation_service.h"
#include "ui/reference/reference_panes.h"
#include "ui/base/route_arguments.h"
#include "ui/base/route_tables.h"
#include "ui/theme/text_style.h"
#include "ui/view/horizontal_swipe_blocker.h"
#include "ui/view/roster_panel.h"
#include "ui/widgets/keep_screen_awake.h"
#include "ui/widgets/message_dialog.h"
#include "ui/base/page.h"
#include "ui/widgets/split_pane.h"

#include <QtGui/QShowEvent>

#include <algorithm>
#include <vector>

namespace tallyhorn {
namespace {

// The generic stratagems (the "Core Rules" pseudo-detachment) of the list's own edition: a list
// under edit in another tab may have made another game the active one.
Future<std::vector<Stratagem>> genericStratagemsLoad(const std::string& gameSystemId) {
    // An empty system id gives nothing to look an edition up by, so only then does the active game
    // decide.
    const EditionReferenceSource source =
        gameSystemId.empty() ? ReferenceSourceResolver::forActiveEdition() : EditionReferenceSource::forSystemId(gameSystemId);
    return ReferenceSourceResolver::providerOf(source)->getGenericStratagems();
}

QString viewRosterScreenQ(const std::string& s) { return QString::fromStdString(s); }

// A document's state knows the list's game system; without one (a borrowed document makes its
// state only when asked) the list's own cost lines name its points.
CostNames viewRosterCostNames(ListDocument* document, const ArmyList& list) {
    return CostNames::of(list, document && document->holdsRulesState() ? document->rulesState().gameSystem() : nullptr);
}

// Turns a captured exception into text for a log line or a snackbar. An exception_ptr can't be
// read directly, so it is thrown again and caught by type. A null pointer, or a thrown value that
// is no std::exception, ends at "unknown error".
std::string describe(std::exception_ptr error) {
    try {
        if (error) std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
    }
    return "unknown error";
}

// The views alive, in the order they started: each tab may show one, and a view that starts in
// one tab leaves another tab's where it is.
std::vector<QPointer<ViewRosterScreen>>& mounted() {
    // The one shared vector is returned by reference: the constructor appends to it and the
    // destructor erases from it. Views that have gone are dropped on each call, so a caller may
    // dereference the entries it gets without testing them for null.
    static std::vector<QPointer<ViewRosterScreen>> screens;
    std::erase_if(screens, [](const QPointer<ViewRosterScreen>& view) { return view.isNull(); });
    return screens;
}

// Set once the application has begun to quit: a locked view that goes then keeps its marker.
bool& quitting() {
    static bool flag = false;
    return flag;
}

// Declared ahead because confirmStoredOpponent calls it, while its definition further down needs
// the address of confirmStoredOpponent.
ViewRosterScreen::OpponentDialogs& dialogs();
// Empty until setGameStartFlow installs a flow, so it has to be tested before it is called;
// openGameTracking and startGameInPlace log a warning when it is empty.
ViewRosterScreen::GameStartFlow& gameStartFlow() {
    static ViewRosterScreen::GameStartFlow flow;
    return flow;
}

GameTrackingController* tracking() { return ServiceRegistry::shared().find<GameTrackingController>(); }

// While this is true the opponent comes from the live game, so choosing, confirming and clearing
// one are refused with a message. Without a registered tracking controller it is false.
bool liveGameLinked() {
    GameTrackingController* t = tracking();
    return t && t->liveLocked().value();
}

// The default "Set Opponent" dialog: one of the user's saved lists becomes the opponent.
Future<bool> pickSavedListAsOpponent(OpponentListStore& store, std::shared_ptr<ArmyList> playerList) {
    if (liveGameLinked()) {
        AppSnackbar::show(QStringLiteral("Live game in progress"),
                          QStringLiteral("Leave the live game before changing your opponent."));
        co_return false;
    }
    ListLibrary* library = ServiceRegistry::shared().find<ListLibrary>();
    if (!library) co_return false;
    std::vector<ArmyListMetadata> lists = library->store().armyListMetadata().value();
    QDialog dialog(AppRoot::current());
    dialog.setObjectName(QStringLiteral("setOpponentDialog"));
    dialog.setWindowTitle(QStringLiteral("Set Opponent"));
    auto* column = new QVBoxLayout(&dialog);
    auto* picker = new QListWidget(&dialog);
    picker->setObjectName(QStringLiteral("setOpponentLists"));
    // Runs parallel to the picker's rows, not to `lists`, because the player's own list is left
    // out of both. With saved lists A, B and C and B being the player's, row 1 shows C and ids[1]
    // is C, while lists[1] would be B.
    std::vector<std::string> ids;
    for (const auto& entry : lists) {
        if (playerList && entry.id == playerList->id) continue;
        picker->addItem(viewRosterScreenQ(entry.displayName()));
        ids.push_back(entry.id);
    }
    column->addWidget(new QLabel(QStringLiteral("Choose the opponent's list"), &dialog));
    column->addWidget(picker);
    auto* buttons = new QHBoxLayout();
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), &dialog);
    auto* set = new QPushButton(QStringLiteral("Set"), &dialog);
    buttons->addStretch(1);
    buttons->addWidget(cancel);
    buttons->addWidget(set);
    column->addLayout(buttons);
    QObject::connect(cancel, &QPushButton::clicked, &dialog, &QDialog::reject);
    QObject::connect(set, &QPushButton::clicked, &dialog, &QDialog::accept);
    // currentRow() is -1 when no row is chosen, and the cast to size_t below would make a huge
    // index of it. Pressing Set with nothing chosen therefore counts as a cancel.
    if (dialog.exec() != QDialog::Accepted || picker->currentRow() < 0) co_return false;
    const std::string id = ids[static_cast<std::size_t>(picker->currentRow())];
    std::shared_ptr<ArmyList> chosen = co_await library->store().loadFullArmyList(id);
    if (!chosen) co_return false;
    co_await store.save(chosen);
    // The answer is what the store holds after the save, so the caller goes on to show an opponent
    // only when there is a list to show.
    co_return store.list != nullptr;
}

Future<bool> confirmStoredOpponent(OpponentListStore& store, std::shared_ptr<ArmyList> playerList) {
    if (liveGameLinked()) {
        AppSnackbar::show(QStringLiteral("Live game in progress"),
                          QStringLiteral("Leave the live game before starting another one."));
        co_return false;
    }
    // With neither a list nor a faction there is nothing to name in the question. The picker opens
    // instead, and storing an opponent there counts as the confirmation. A faction alone is enough
    // for the question, which names the opponent by the store's label.
    if (!store.list && store.faction.empty()) {
        const bool stored = co_await dialogs().show(store, playerList);
        co_return stored;
    }
    const QStringList buttons{QStringLiteral("Cancel"), QStringLiteral("Confirm")};
    const QString message = QStringLiteral("Play against %1?").arg(viewRosterScreenQ(store.computeLabel()));
    const QString title = QStringLiteral("Opponent");
    const QString answer = co_await MessageDialog::ask(title, message, buttons);
    co_return answer == QLatin1String("Confirm");
}

// Starts out with the two functions above; setOpponentDialogs replaces them for all views at once,
// since the object is shared.
ViewRosterScreen::OpponentDialogs& dialogs() {
    static ViewRosterScreen::OpponentDialogs d{&pickSavedListAsOpponent, &confirmStoredOpponent};
    return d;
}

QToolButton* appBarButton(QWidget* parent, const QString& name, const QString& icon, const QString& fallback,
                          const QString& tooltip) {
    auto* b = new QToolButton(parent);
    b->setObjectName(name);
    if (!tooltip.isEmpty()) b->setToolTip(tooltip);
    b->setAutoRaise(true);
    b->setIconSize(QSize(24, 24));
    AppIcons::attach(b, icon, [] { return AppColors::primaryText(); }, fallback);
    return b;
}

}  // namespace

// ---- Construction and the start-up ------------------------------------------------------------

ViewRosterScreen::ViewRosterScreen(const QVariant& arguments, QWidget* parent)
    : QWidget(parent),
      pipeline_(ServiceRegistry::shared().find<EditPipeline>()),
      gameData_(ServiceRegistry::shared().find<GameDataService>()),
      lists_(ServiceRegistry::shared().find<ListLifecycle>()),
      library_(ServiceRegistry::shared().find<ListLibrary>()),
      arguments_(arguments) {
    setObjectName(QStringLiteral("viewRosterScreen"));
    setProperty("tallyhornPage", true);
    setAttribute(Qt::WA_StyledBackground);
    // Shared rather than owned outright, because the overlay service can go on reading the lists
    // after the view has closed; initializeOverlayService hands it a share.
    sources_ = std::make_shared<OverlaySources>();
    sources_->state = std::make_shared<RosterViewState>();
    sources_->opponent = std::make_shared<OpponentListStore>();
    sources_->state->tracking = nullptr;
    // The hooks are a function-local static, so the raw pointer stays valid even when the shared
    // view state outlives this view. With no controller registered the state keeps a null pointer.
    if (tracking()) {
        static ControllerTrackingHooks hooks;
        sources_->state->tracking = &hooks;
    }
    mounted().push_back(this);
    Log::debug("ViewRosterScreen initState");
    // The panels draw the palette's colours and the text scale into their tiles.
    AppTheme::onRestyle(this, [this] {
        // A restyle may come before the frame below has been made, and then there is nothing to
        // paint. During the start-up there are no panels yet either, and rebuildPanels only draws
        // the header again.
        if (!content_) return;
        paintContent();
        rebuildPanels();
    });

    split_ = new SplitPaneController(QStringLiteral("vs"), QStringLiteral("view_roster"),
                                     ReferencePanes::datasheetPaneClaims(), 0.5, true, this);
    datasheet_ = new DatasheetFollow(split_, QStringList{QStringLiteral("datasheet")}, this);

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* inner = new QWidget();
    // setLoading switches by index: page 0 is the loading page and page 1 the content, so the two
    // must be added in this order.
    stack_ = new QStackedLayout(inner);
    stack_->addWidget(new LoadingPage(QStringLiteral("viewRosterLoading"), inner));
    content_ = new QWidget(inner);
    content_->setObjectName(QStringLiteral("viewRosterContent"));
    column_ = new QVBoxLayout(content_);
    column_->setContentsMargins(0, 0, 0, 0);
    column_->setSpacing(0);
    header_ = buildHeader();
    column_->addWidget(header_);
    stack_->addWidget(content_);
    // A locked screen stays awake whatever the setting says.
    awake_ = new KeepScreenAwake(inner, false, this);
    outer->addWidget(awake_);
    swipeBlocker_ = new HorizontalSwipeBlocker(this);
    stack_->setCurrentIndex(0);

    connect(&OpponentListStore::replacedExternally(), &RxValueCellBase::changed, this,
            [this] { reloadOpponentSlot().detach(); });
    // The start-up runs on a later turn of the event loop, when the frame is complete and the
    // constructor has returned. With the view as the timer's context, a view deleted before that
    // turn never starts.
    QTimer::singleShot(0, this, [this] { runStart(QPointer<ViewRosterScreen>(this), arguments_).detach(); });
}

ViewRosterScreen::~ViewRosterScreen() {
    *alive_ = false;
    // The panels go first, while the state they were handed is still held here.
    delete awake_;
    awake_ = nullptr;
    // Qt clears guarded pointers only in the base class destructors, which run after this one, so
    // mounted() would still hand out this view as alive. It is taken out by hand, and current()
    // can't return a view that is half destroyed.
    std::erase(mounted(), QPointer<ViewRosterScreen>(this));
    // The schedule calls updateOverlay on this view, so it must not outlast it.
    overlayPushes_.reset();
    split_->dispose();
    // Only a view that is left clears the marker; quitting while locked keeps it, so that the
    // next start reopens the list locked.
    if (!(locked_ && (quitting() || QCoreApplication::closingDown()))) LockedViewMarker::clear();
}

ViewRosterScreen* ViewRosterScreen::current() {
    const auto& views = mounted();
    // Searched from the newest view, so of several visible ones the last started wins. When none
    // is visible the newest is still returned; null therefore means that no view is alive, which
    // is what the hook set in registerViewRosterScreens asks.
    for (auto it = views.rbegin(); it != views.rend(); ++it)
        if ((*it)->isVisible()) return it->data();
    return views.empty() ? nullptr : views.back().data();
}

bool ViewRosterScreen::anyLocked() {
    const auto& views = mounted();
    return std::any_of(views.begin(), views.end(), [](const QPointer<ViewRosterScreen>& view) { return view->isLocked(); });
}

void ViewRosterScreen::noteApplicationQuitting(bool value) { quitting() = value; }

std::shared_ptr<ArmyList> ViewRosterScreen::liveGameList() {
    ViewRosterScreen* view = current();
    if (!view) return nullptr;
    auto list = view->sources_->playerList;
    // A view still starting up has no player's list yet and gives null, as does a list of any
    // edition but the 11th.
    if (!list || !EditionUtils::editionFor(list->gameSystemId).isEleventh()) return nullptr;
    return list;
}

void ViewRosterScreen::setOpponentDialogs(OpponentDialogs d) {
    // A missing half is filled with its default, so dialogs() keeps two callable functions and its
    // callers need no test. Passing an empty OpponentDialogs puts both defaults back.
    if (!d.show) d.show = &pickSavedListAsOpponent;
    if (!d.confirm) d.confirm = &confirmStoredOpponent;
    dialogs() = std::move(d);
}

void ViewRosterScreen::setGameStartFlow(GameStartFlow flow) { gameStartFlow() = std::move(flow); }

RosterPanel* ViewRosterScreen::mainPanel() const { return mainPanel_.data(); }
RosterPanel* ViewRosterScreen::companionPanel() const { return companionPanel_.data(); }
RosterViewState& ViewRosterScreen::viewState() const { return *sources_->state; }
OpponentListStore& ViewRosterScreen::opponentStore() const { return *sources_->opponent; }
std::shared_ptr<ArmyList> ViewRosterScreen::playerList() const { return sources_->playerList; }
bool ViewRosterScreen::isViewingOpponent() const { return sources_->state->isShowingOpponent; }

Future<void> ViewRosterScreen::applyDetachmentReference(bool isOpponent, std::vector<std::string> names,
                                                        std::optional<std::string> catalogue, std::string gameSystemId,
                                                        QPointer<ViewRosterScreen> self) {
    // The reference look-up is synchronous, against the reference of the list's own game.
    DetachmentReferenceData data = detachment_utils::loadDetachmentReferenceData(names, catalogue, gameSystemId);
    // Nothing is written once the view has gone. From here on the side's whole reference is
    // replaced, so rules of an earlier choice of detachments don't linger beside the new ones.
    if (!self) co_return;
    RosterReferenceData& ref = self->viewState().side(isOpponent).reference;
    ref.detachmentBundles = data.bundles;
    ref.stratagems = data.allStratagems();
    ref.detachmentRules = data.allRules();
    ref.armyRules = data.armyRules;
    // Only the first name is kept as the detachment's name: for "A" and "B" it is "A", although
    // both were looked up above. It has to be read before `names` is moved away on the next line.
    ref.detachmentName = names.empty() ? std::nullopt : std::optional<std::string>(names.front());
    // Records which choice the player's rules were read for; followDetachments compares the list
    // against it to see whether another look-up is due. The opponent's side keeps no such record.
    if (!isOpponent) self->playerDetachments_ = std::move(names);
    co_return;
}

// The steps depend on each other: the list names its game data, the data goes into the borrowed
// document, and the document's list is what the opponent and the tracking marks are read for. A
// failed reference look-up, for either side, is logged and the list opens without it. Other
// failures reach the handler at the end, which still shows the list if one was found.
Future<void> ViewRosterScreen::runStart(QPointer<ViewRosterScreen> self, QVariant arguments) {
    if (!self) co_return;
    // Declared outside the try block because the failure path decides by it: with a list the view
    // opens with whatever has loaded, without one it goes back.
    std::shared_ptr<ArmyList> list;
    std::exception_ptr failure;
    try {
        QVariant args = arguments.isValid() ? arguments : RouteTables::currentArguments();
        list = armyListFromArguments(args);
        if (list) Log::debug("ViewRosterScreen: Using ArmyList from arguments");
        if (args.typeId() == QMetaType::QVariantMap) {
            const QVariantMap map = args.toMap();
            if (map.value(QStringLiteral("isProfileView")).toBool()) self->profileView_ = true;
            const bool startLocked = map.value(QStringLiteral("startLocked")).toBool();
            // Both flags open the view locked, but only startLocked writes the marker;
            // restoreLocked leaves it as it stands. The buttons and the swipe blocker take up the
            // flag when finishLoading updates the header.
            if (startLocked || map.value(QStringLiteral("restoreLocked")).toBool()) self->locked_ = true;
            if (startLocked && list && !list->id.empty()) LockedViewMarker::save(list->id);
        }
        if (!list && self->pipeline_) {
            if (const auto open = self->pipeline_->documents().editorDocument()) list = open->list();
            if (list) Log::debug("ViewRosterScreen: Using the list under edit as fallback: " + list->name);
        }
        if (!list) throw std::runtime_error("no list to show");
        GameDataService* gameData = self->gameData_;
        // Thrown with a list in hand, so the view still opens through the failure path.
        // borrowDocument returns at once there when either service is missing, and the list is
        // shown as it was handed over.
        if (!gameData || !self->pipeline_) throw std::runtime_error("the game data or the edit pipeline is not registered");

        // Arguments are named first: GCC 12 mishandles temporaries inside co_await expressions.
        const QString systemKey = viewRosterScreenQ(list->gameSystemName.empty() ? list->gameSystemId : list->gameSystemName);
        const QString catalogueName = viewRosterScreenQ(list->catalogue);
        // The list's own game data: another list under edit keeps its loaded data.
        Future<ListGameData> gameDataLoad = gameData->loadGameDataFor(systemKey, catalogueName);
        std::vector<std::string> detachmentNames = detachment_utils::selectedDetachmentNames(*list);
        std::optional<std::string> catalogue;
        if (!list->catalogue.empty()) catalogue = list->catalogue;
        std::exception_ptr refFailure;
        try {
            Future<void> reference = applyDetachmentReference(false, detachmentNames, catalogue, list->gameSystemId, self);
            co_await reference;
        } catch (...) {
            refFailure = std::current_exception();
        }
        if (refFailure)
            Log::warning("ViewRosterScreen: detachment reference load failed; continuing without it: " + describe(refFailure));
        // Asked for before the reference look-up and collected only here. A failure of this load
        // has no handler of its own and ends the normal start-up.
        ListGameData listData = co_await gameDataLoad;
        if (!self) co_return;
        // Must be in place before borrowDocument, which passes it on to the document it opens.
        self->gameDataOfList_ = std::move(listData);
        std::exception_ptr genericFailure;
        try {
            Future<std::vector<Stratagem>> generic = genericStratagemsLoad(list->gameSystemId);
            std::vector<Stratagem> stratagems = co_await generic;
            if (self) self->viewState().player.reference.genericStratagems = std::move(stratagems);
        } catch (...) {
            genericFailure = std::current_exception();
        }
        if (genericFailure)
            Log::warning("ViewRosterScreen: generic stratagems load failed; continuing without it: " + describe(genericFailure));
        if (!self) co_return;
        // The panel's categories come from the catalogue; without it the units still show.
        if (!self->gameDataOfList_ || !self->gameDataOfList_->catalogue)
            Log::warning("ViewRosterScreen: the list's catalogue did not load; continuing without it");

        // Set first as the fallback: borrowDocument replaces both with the document's list when
        // there is a document, and leaves them alone in a profile view.
        self->sources_->playerList = list;
        self->sources_->shownList = list;
        // An open list is shown as its document holds it, not as the file was read.
        self->borrowDocument(list);
        // The document may hold another object for the same list. From here on the ids, marks and
        // kills must be read for the list shown, not for the one from the arguments.
        list = self->playerList();

        // The opponent is the one set for this list: another list's opponent is not this game's.
        OpponentListStore& store = self->opponentStore();
        store.setForList(list->id);
        // A live game's opponent list may be long: it is read off the event loop.
        Future<bool> opponentRead = store.loadOffTheEventLoop();
        // The result isn't needed here, since the next step goes by what the store holds.
        co_await opponentRead;
        if (!self) co_return;
        // Rules can be looked up from a list, or from a faction with at least one detachment; a
        // faction alone names nothing to look up. Usage marks are kept by list id, so they are
        // loaded only when there is a list.
        if (store.list || (!store.faction.empty() && !store.detachments.empty())) {
            std::exception_ptr oppFailure;
            try {
                co_await self->loadOpponentReferenceData();
            } catch (...) {
                oppFailure = std::current_exception();
            }
            if (oppFailure)
                Log::warning("ViewRosterScreen: opponent reference load failed; continuing without it: " + describe(oppFailure));
            if (!self) co_return;
            if (store.list) self->viewState().loadUsage(store.list->id, true);
        }

        KeyValueStore& kv = KeyValueStore::to();
        const auto last = kv.getString("last_loaded_list_id");
        RosterViewState& state = self->viewState();
        // Marks last only while the same list is opened again. If the last list was "a" and this
        // one is "b", the tracking for "b" is reset; if it was "a" and this is "a", the saved
        // marks are loaded. A missing or empty entry, as on a first run, also loads them.
        if (last && !last->empty() && *last != list->id) {
            state.resetInGameTrackingForList(list->id, "list-switch");
        } else {
            state.loadUsage(list->id, false);
            Log::debug("VIEW ROSTER INIT: loaded saved state for " + list->id + ": " +
                       std::to_string(state.player.usage.usedWeaponCounts.size()) + " weapons, " +
                       std::to_string(state.player.usage.usedAbilityCounts.size()) + " abilities");
        }
        // Comes after both branches, so that a reset can't wipe the kills taken over from a game
        // in progress between this list and this opponent.
        state.rehydrateKillsFromGame(list->id, store.computeKey());
        // Caught on its own: a failed write only spoils the comparison at the next start, while
        // the outer handler would skip the overlay as well.
        try {
            kv.setString("last_loaded_list_id", list->id);
        } catch (const std::exception& e) {
            Log::warning(std::string("ViewRosterScreen: could not store the last loaded list: ") + e.what());
        }
        self->finishLoading();
        self->initializeOverlayService();
        co_return;
    } catch (...) {
        failure = std::current_exception();
    }
    Log::error("ViewRosterScreen: Error initializing: " + describe(failure));
    if (!self) co_return;
    // The future is settled before going back, so that whoever waits for the view to load is
    // released even though nothing will be shown.
    if (!list) {
        self->loaded_.setValue();
        NavigationService::back();
        co_return;
    }
    // The failure may have come before or after the list was borrowed, so it is borrowed here in
    // either case. Only places that are still empty are filled afterwards, because borrowDocument
    // may just have put the document's own list there.
    self->borrowDocument(list);
    if (!self->sources_->playerList) self->sources_->playerList = list;
    if (!self->sources_->shownList) self->sources_->shownList = list;
    self->finishLoading();
}

void ViewRosterScreen::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // A view opened in another tab made its own list's game the active one: shown again, this
    // view's list is the one shown, and what works in the active game (the calculator opened from
    // here) works in this list's.
    const std::shared_ptr<ArmyList>& list = sources_->playerList;
    // Left out while loading, as borrowDocument sets the active game during the start-up. The
    // comparison keeps a plain hide and show from setting the same game again.
    if (gameData_ && list && !loading_ && gameData_->activeGameSystemId.value() != viewRosterScreenQ(list->gameSystemId))
        gameData_->setActiveGameSystem(viewRosterScreenQ(list->gameSystemId));
}

void ViewRosterScreen::borrowDocument(const std::shared_ptr<ArmyList>& list) {
    if (!gameData_ || !pipeline_ || !list) return;
    // The Reference tab follows the game of the list shown.
    gameData_->setActiveGameSystem(viewRosterScreenQ(list->gameSystemId));
    // Another user's list is not one of ours, whatever its id says: it is priced in a state of its
    // own.
    if (profileView_) {
        // The state is kept as long as it belongs to this very list object, so a second call
        // doesn't price the list afresh. document_ stays null in a profile view: nothing is
        // followed, and the panels draw the list that was handed over.
        if (!priced_ || priced_->list() != list) priced_ = pipeline_->documents().aside(list, gameDataOfList_);
        return;
    }
    // runStart can come here a second time from its failure path. Without dropping the old
    // connections first, each change would be followed twice.
    disconnect(documentFollow_);
    disconnect(documentDeleted_);
    document_ = pipeline_->documents().borrow(list, gameDataOfList_);
    priced_ = document_;
    // Without a document the list stays as it was handed over and no changes are followed.
    if (!document_) return;
    takeDocumentList();
    documentFollow_ = connect(document_.get(), &ListDocument::changed, this,
                              [this](const EditChange& change) { followDocument(change); });
    documentDeleted_ = connect(document_.get(), &ListDocument::deleted, this, [this] { onListDeleted(); });
}

void ViewRosterScreen::onListDeleted() {
    AppSnackbar::plain(QStringLiteral("List deleted"), QStringLiteral("This list was deleted; its changes are no longer saved."),
                       std::chrono::seconds(3));
    leaveDeletedList(5);
}

void ViewRosterScreen::leaveDeletedList(int tries) {
    // Only the screen shown goes back: one under another would take the other with it. The
    // navigator drops a back that comes within 100 ms of the last one (a player's double click),
    // so one dropped that way is tried again until the view has gone.
    if (tries <= 0 || !isVisible() || locked_) return;
    NavigationService::back();
    // 150 ms lies beyond the navigator's 100 ms window. Starting from 5, the tries fall at about
    // 0, 150, 300, 450 and 600 ms, and then it gives up. The timer goes with the view, and a view
    // that is hidden or has been locked meanwhile stops at the test above.
    QTimer::singleShot(150, this, [this, tries] { leaveDeletedList(tries - 1); });
}

void ViewRosterScreen::takeDocumentList() {
    std::shared_ptr<ArmyList> current = document_ ? document_->list() : nullptr;
    if (!current) return;
    // Both must point to the document's current object, since followDocument tells a replaced list
    // by comparing pointers. The second assignment moves `current` away, so it has to come last.
    sources_->playerList = current;
    sources_->shownList = std::move(current);
}

void ViewRosterScreen::followDocument(const EditChange& change) {
    // Objects are compared, not ids: a list read again has the same id but is another object, and
    // the panels would go on drawing the old one.
    if (change.has(EditChange::listReplaced) || (document_ && document_->list() != sources_->playerList)) {
        // The editor read the list again, or took the view's copy: the panels show the new one.
        takeDocumentList();
        rebuildPanels();
        return;
    }
    if (followDetachments()) return;
    // The player's panel follows the document itself.
    updateHeader();
}

// True means the panels were made again, header included, so followDocument has nothing left to
// do. While the view is loading it stays out of the way, as runStart reads the detachments itself.
bool ViewRosterScreen::followDetachments() {
    const std::shared_ptr<ArmyList>& list = sources_->playerList;
    if (!list || loading_) return false;
    std::vector<std::string> names = detachment_utils::selectedDetachmentNames(*list);
    // The names are compared in order, so {A, B} after {B, A} also counts as a new choice and
    // costs one more look-up.
    if (names == playerDetachments_) return false;
    // The rules and stratagem sections stand above every unit tile and are made from the
    // detachments' reference as a whole: another choice of detachments makes the panels again.
    std::optional<std::string> catalogue;
    if (!list->catalogue.empty()) catalogue = list->catalogue;
    // Looked up once per choice, also when the look-up fails.
    playerDetachments_ = names;
    // The new reference has to be in the view state before the panels are made again on the next
    // line. If applyDetachmentReference ever had to wait for something, they would be drawn with
    // the rules of the former choice.
    applyDetachmentReference(false, std::move(names), std::move(catalogue), list->gameSystemId, this).detach();
    rebuildPanels();
    return true;
}

// started_ allows reloadOpponentSlot to rebuild the body; an opponent arriving earlier is shown by
// the body made here. The future is settled only if it isn't already, so the failure path of
// runStart may call this again.
void ViewRosterScreen::finishLoading() {
    started_ = true;
    setLoading(false);
    updateHeader();
    if (!loaded_.isDone()) loaded_.setValue();
}

// Leaving the loading state makes the body anew, before the page is switched, so the content comes
// up complete and in step with the sources. Entering it leaves the old panels in place behind the
// loading page.
void ViewRosterScreen::setLoading(bool loading) {
    loading_ = loading;
    if (!loading_) rebuildBody();
    stack_->setCurrentIndex(loading_ ? 0 : 1);
}

// ---- The app bar --------------------------------------------------------------------------------

QWidget* ViewRosterScreen::buildHeader() {
    auto* header = new QWidget(content_);
    header->setObjectName(QStringLiteral("viewRosterHeader"));
    // At least the bar's usual height, taller when large text needs it (a fixed one cut its lines).
    header->setMinimumHeight(56);
    header->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(8, 0, 8, 0);
    back_ = appBarButton(header, QStringLiteral("viewRosterBack"), QStringLiteral("arrow-left"), QStringLiteral("\u2190"),
                         QStringLiteral("Go back"));
    connect(back_, &QToolButton::clicked, this, [this] { goBack(); });
    row->addWidget(back_);
    auto* titles = new QVBoxLayout();
    titles->setSpacing(0);
    title_ = new QLabel(header);
    title_->setObjectName(QStringLiteral("viewRosterTitle"));
    title_->setAlignment(Qt::AlignCenter);
    title_->setTextFormat(Qt::PlainText);
    TextStyle::apply(title_, 17, QFont::DemiBold);
    points_ = new QLabel(header);
    points_->setObjectName(QStringLiteral("viewRosterPoints"));
    points_->setAlignment(Qt::AlignCenter);
    points_->setTextFormat(Qt::PlainText);
    TextStyle::apply(points_, 16);
    AppTheme::onRestyle(points_, [this] { showPointsColour(); });
    // The 11th-edition force disposition the list is built for, under its total.
    disposition_ = new SecondaryLabel(header);
    disposition_->setObjectName(QStringLiteral("viewRosterDisposition"));
    disposition_->setAlignment(Qt::AlignCenter);
    disposition_->setTextFormat(Qt::PlainText);
    disposition_->setProperty("secondary", true);
    TextStyle::apply(disposition_, 13);
    disposition_->hide();
    titles->addWidget(title_);
    titles->addWidget(points_);
    titles->addWidget(disposition_);
    row->addLayout(titles, 1);
    return header;
}

void ViewRosterScreen::updateHeader() {
    if (!title_) return;
    // The actions depend on the flags the start-up reads; they are laid out again each time.
    auto* row = static_cast<QHBoxLayout*>(header_->layout());
    // Items 0 and 1 are the back button and the column of titles from buildHeader, and they stay.
    // Everything from index 2 on is taken out, always at index 2, because the rest moves up after
    // each removal.
    while (row->count() > 2) {
        QLayoutItem* item = row->takeAt(2);
        // Deleted later, not at once: this can run inside the click of one of these very buttons,
        // as when the lock button calls toggleLock. The layout item is no widget and can go
        // immediately.
        if (QWidget* w = item->widget()) w->deleteLater();
        delete item;
    }
    actions_.clear();
    // The old buttons are on their way out, so the pointers must not be used any more. In a
    // profile view they stay null, as neither button is made there.
    vs_ = nullptr;
    lock_ = nullptr;
    if (profileView_) {
        auto* import = appBarButton(header_, QStringLiteral("importProfileList"), QStringLiteral("download"),
                                    QStringLiteral("Import"), QStringLiteral("Import to my lists"));
        connect(import, &QToolButton::clicked, this, [this] { importProfileList().detach(); });
        row->addWidget(import);
        actions_ << import->objectName();
    } else {
        auto* toggle = new SplitPaneToggleButton(split_, header_);
        toggle->setObjectName(QStringLiteral("splitPaneToggle"));
        row->addWidget(toggle);
        actions_ << toggle->objectName();
        vs_ = new QToolButton(header_);
        vs_->setObjectName(QStringLiteral("vsButton"));
        vs_->setText(QStringLiteral("VS"));
        TextStyle::apply(vs_, 12, QFont::Bold);
        // Copied into the style function for the life of this button. Switching sides rebuilds the
        // body, which ends in updateHeader and a new button, so the copy needn't follow the flag.
        const bool showing = isViewingOpponent();
        // On the page: the opponent's amber moved to read there, else the page's text; both made
        // again on a switch.
        AppTheme::styleWith(vs_, [showing] {
            const QColor colour = showing ? AppTheme::readable(QColor(0xFF, 0x98, 0x00), AppColors::primaryBackground()) : AppColors::primaryText();
            return QStringLiteral("QToolButton { color: %1; border: 2px solid %1; border-radius: 4px; padding: 2px 6px; }").arg(AppTheme::css(colour));
        });
        vs_->setToolTip(showing ? QStringLiteral("View your list")
                                : (hasOpponent() ? QStringLiteral("View opponent list") : QStringLiteral("Set opponent list")));
        connect(vs_, &QToolButton::clicked, this, [this] { toggleOpponentView().detach(); });
        row->addWidget(vs_);
        actions_ << vs_->objectName();
        if (is11eList()) {
            auto* track = appBarButton(header_, QStringLiteral("trackGameButton"), QStringLiteral("scoreboard-outline"),
                                       QStringLiteral("Track"), QStringLiteral("Track game"));
            connect(track, &QToolButton::clicked, this, [this] { openGameTracking().detach(); });
            row->addWidget(track);
            actions_ << track->objectName();
        } else if (sources_->shownList) {
            // Where an 11th-edition list starts its game, other lists say why they cannot.
            const QString why = QStringLiteral("Game tracking is for 11th edition lists only.");
            // Drawn muted, as a way that is not open; pressed, it says why.
            auto* track = new QToolButton(header_);
            track->setObjectName(QStringLiteral("trackGameUnavailable"));
            track->setToolTip(why);
            track->setAccessibleDescription(why);
            track->setAutoRaise(true);
            track->setIconSize(QSize(24, 24));
            AppIcons::attach(track, QStringLiteral("scoreboard-outline"), [] { return AppColors::secondaryText(); }, QStringLiteral("Track"));
            const QString system = gameSystemTitle(sources_->shownList->gameSystemName);
            connect(track, &QToolButton::clicked, this, [why, system] {
                AppSnackbar::plain(QStringLiteral("Game Tracking"),
                                   system.isEmpty() ? why : why + QStringLiteral(" This list is of ") + system + QStringLiteral("."));
            });
            row->addWidget(track);
            actions_ << track->objectName();
        }
        lock_ = new QToolButton(header_);
        lock_->setObjectName(QStringLiteral("lockButton"));
        lock_->setAutoRaise(true);
        lock_->setCheckable(true);
        lock_->setChecked(locked_);
        lock_->setIconSize(QSize(24, 24));
        const bool locked = locked_;
        AppIcons::attach(lock_, locked ? QStringLiteral("lock") : QStringLiteral("lock-open-variant"),
                         [locked] { return locked ? AppTheme::readable(QColor(0x4C, 0xAF, 0x50), AppColors::primaryBackground(), 3.0) : AppColors::primaryText(); },
                         locked ? QStringLiteral("\U0001F512") : QStringLiteral("\U0001F513"));
        connect(lock_, &QToolButton::clicked, this, [this] { toggleLock(); });
        row->addWidget(lock_);
        actions_ << lock_->objectName();
        auto* more = appBarButton(header_, QStringLiteral("viewRosterOverflow"), QStringLiteral("dots-vertical"),
                                  QStringLiteral("\u22EE"), QString());
        connect(more, &QToolButton::clicked, this, [this] { showOverflowMenu(); });
        row->addWidget(more);
        actions_ << more->objectName();
    }

    // The lock's effects on the frame are applied here from the flag: the back button, keeping the
    // screen awake and blocking swipes. Code that changes locked_ must therefore call updateHeader
    // afterwards, as toggleLock does.
    back_->setEnabled(!locked_);
    back_->setToolTip(locked_ ? QStringLiteral("Screen is locked - unlock to navigate back") : QStringLiteral("Go back"));
    back_->setStyleSheet(locked_ ? QStringLiteral("QToolButton { color: rgba(128, 128, 128, 128); }") : QString());
    awake_->setForceAwake(locked_);
    swipeBlocker_->setActive(locked_);

    // Title and points.
    const std::shared_ptr<ArmyList> shown = document_ ? document_->list() : sources_->playerList;
    const ArmyList* current = shown.get();
    QString name = current ? viewRosterScreenQ(homebrewListDisplayName(current->name, current->catalogue)) : QString();
    QString points = current ? viewRosterScreenQ(CostService::getTotalCostText(*current, viewRosterCostNames(document_.get(), *current), true)) : QString();
    if (isViewingOpponent()) {
        const OpponentListStore& store = opponentStore();
        if (store.list) {
            name = viewRosterScreenQ(homebrewListDisplayName(store.list->name, store.list->catalogue)) + QStringLiteral(" (Opponent)");
            points = viewRosterScreenQ(CostService::getTotalCostText(*store.list, CostNames::ofList(*store.list), true));
        } else if (!store.faction.empty() && !store.detachments.empty()) {
            // An opponent known only by faction and detachments gets a made-up title: faction "X"
            // with "A" and "B" reads "X - A, B (Opponent)". There is no list to add up, so the
            // points stay empty.
            QStringList parts;
            for (const auto& d : store.detachments) parts << viewRosterScreenQ(d);
            name = viewRosterScreenQ(store.faction) + QStringLiteral(" - ") + parts.join(QStringLiteral(", ")) + QStringLiteral(" (Opponent)");
            points.clear();
        } else if (!store.faction.empty()) {
            points.clear();
        }
    }
    title_->setText(name);
    points_->setText(points);
    // Over the limit the total warns, as the editor's does.
    const ArmyList* counted = isViewingOpponent() ? opponentStore().list.get() : current;
    bool over = false;
    QString disposition;
    if (counted && !points.isEmpty()) {
        const CostNames names = counted == current ? viewRosterCostNames(document_.get(), *counted) : CostNames::ofList(*counted);
        // A crusade force is measured by its deployed points, any other list by its total. Only
        // more than the limit counts as over: with a limit of 2000, a total of 2000 is fine and
        // 2005 warns. A list without a limit doesn't warn.
        const auto limit = PointsLimit::forList(*counted);
        const std::int64_t total = CostService::isCrusadeForce(*counted) ? CostService::calculateDeployedPoints(*counted, names)
                                                                         : CostService::calculateTotalPoints(*counted, names);
        over = limit && total > *limit;
    }
    // The disposition of the list being counted comes first. The one stored for the opponent is
    // used only while the opponent is shown and has no list.
    if (counted && counted->disposition && !counted->disposition->empty()) disposition = viewRosterScreenQ(*counted->disposition);
    else if (isViewingOpponent() && !opponentStore().list && !opponentStore().disposition.empty())
        disposition = viewRosterScreenQ(opponentStore().disposition);
    // Kept as a property on the label, so that a palette switch can choose the colour again
    // through showPointsColour without counting the points again.
    points_->setProperty("overLimit", over);
    showPointsColour();
    disposition_->setText(disposition);
    disposition_->setVisible(!disposition.isEmpty());
}

void ViewRosterScreen::showPointsColour() {
    const QString sheet = points_->property("overLimit").toBool()
                              ? QStringLiteral("QLabel { color: %1; }").arg(AppTheme::overLimitText(AppColors::primaryBackground()).name())
                              : QString();
    // updateHeader runs on ordinary edits of the list, and setting a style sheet makes Qt style
    // the label again even when the text is the same.
    if (points_->styleSheet() != sheet) points_->setStyleSheet(sheet);
}

QString ViewRosterScreen::titleText() const { return title_ ? title_->text() : QString(); }
// isHidden() asks for the label's own flag. isVisible() would also be false while the window or
// the content page isn't on screen, and the text would seem to be missing.
QString ViewRosterScreen::dispositionText() const { return disposition_ && !disposition_->isHidden() ? disposition_->text() : QString(); }
QString ViewRosterScreen::pointsText() const { return points_ ? points_->text() : QString(); }
QStringList ViewRosterScreen::appBarActions() const { return actions_; }

// A faction alone counts as an opponent here, without a list or detachments. That is less than
// runStart asks for before it looks up the opponent's rules.
bool ViewRosterScreen::hasOpponent() const {
    const OpponentListStore& store = opponentStore();
    return store.list || !store.faction.empty();
}

std::shared_ptr<ArmyList> ViewRosterScreen::opponentList() const {
    // The panel edits counters of its list in memory; the store's copy stays as stored.
    const OpponentListStore& store = opponentStore();
    // The cast only drops the const: the caller gets the very object the store points to, or null
    // when the opponent is known without a list.
    return std::const_pointer_cast<ArmyList>(store.list);
}

bool ViewRosterScreen::is11eList() const {
    auto list = sources_->shownList;
    return list && EditionUtils::editionFor(list->gameSystemId).isEleventh();
}

// Finds the player's list among the saved ones by id. Nothing is returned for a list that isn't
// stored here, and the menu then offers neither export nor freeze. The entry is a copy, so it
// stays valid when the stored metadata changes.
std::optional<ArmyListMetadata> ViewRosterScreen::ownSavedList() const {
    auto list = sources_->playerList;
    if (!list || !lists_) return std::nullopt;
    for (const auto& entry : lists_->listStore().armyListMetadata().value())
        if (entry.id == list->id) return entry;
    return std::nullopt;
}

// ---- Lock, back, overflow -----------------------------------------------------------------------

void ViewRosterScreen::toggleLock() {
    locked_ = !locked_;
    // The marker is written at the moment of locking, not when the view closes, so it is there
    // even if the application ends without closing the view.
    if (locked_) {
        auto list = sources_->playerList ? sources_->playerList : sources_->shownList;
        if (list) LockedViewMarker::save(list->id);
    } else {
        LockedViewMarker::clear();
    }
    updateHeader();
}

// The app bar's button is disabled while the view is locked; the test here stops the other ways of
// calling this. The result tells the caller whether the view was asked to go.
bool ViewRosterScreen::goBack() {
    if (locked_) {
        AppSnackbar::plain(QStringLiteral("Screen Locked"), QStringLiteral("Unlock to navigate back."), std::chrono::seconds(1));
        return false;
    }
    NavigationService::back();
    return true;
}

std::vector<ViewRosterScreen::OverflowItem> ViewRosterScreen::overflowItems() const {
    std::vector<OverflowItem> items;
    const auto own = ownSavedList();
    if (own) {
        items.push_back({QStringLiteral("export"), QStringLiteral("Export"), true});
        const bool frozen = own->frozenAt && !own->frozenAt->empty();
        // A list that is already frozen gets the entry whatever its game's profile says, since it
        // could not be unfrozen otherwise. An unfrozen one needs a game that allows freezing.
        if (frozen || GameProfiles::forSystemId(own->gameSystemId).canFreeze)
            items.push_back({QStringLiteral("freeze"), frozen ? QStringLiteral("Unfreeze list") : QStringLiteral("Freeze list"), true});
    }
    // The map may also hold closed units, with the value false, so a map with entries isn't proof
    // that something is open: {"u1": false} leaves the entry disabled.
    bool anyOpen = false;
    for (const auto& [id, open] : viewState().expandedUnits) anyOpen = anyOpen || open;
    items.push_back({QStringLiteral("collapse"), QStringLiteral("Collapse all units"), anyOpen});
    items.push_back({QStringLiteral("reset"), QStringLiteral("Reset in-game tracking"), true});
    return items;
}

void ViewRosterScreen::showOverflowMenu() {
    QMenu menu(this);
    menu.setObjectName(QStringLiteral("viewRosterOverflowMenu"));
    for (const auto& item : overflowItems()) {
        QAction* action = menu.addAction(item.label);
        action->setData(item.value);
        action->setEnabled(item.enabled);
    }
    QWidget* anchor = header_;
    // Returns when the menu closes, with null if nothing was chosen. The menu opens just below the
    // header, 200 pixels in from its right edge.
    QAction* chosen = menu.exec(anchor->mapToGlobal(QPoint(anchor->width() - 200, anchor->height())));
    if (chosen) handleOverflowSelection(chosen->data().toString());
}

void ViewRosterScreen::handleOverflowSelection(const QString& value) {
    const auto own = ownSavedList();
    if (value == QLatin1String("export")) {
        if (own) exportList();
    } else if (value == QLatin1String("freeze")) {
        if (!own) return;
        const bool frozen = own->frozenAt && !own->frozenAt->empty();
        // Copied out of `own`, a local that may be gone by the time the dialog is answered and the
        // callback runs.
        const std::string id = own->id;
        QPointer<ViewRosterScreen> self(this);
        ListFreezeDialog::confirmToggle(frozen, id, viewRosterScreenQ(own->displayName()), [self, id] {
            if (!self || !self->sources_->playerList) return;
            // Taken from the saved entry after the dialog has done its work, not made up here, so
            // the shown list carries the same stamp as the stored one. It stays empty after
            // unfreezing, or when the entry is gone, and the edit then clears the stamp.
            std::optional<std::string> stamp;
            for (const auto& entry : self->lists_->listStore().armyListMetadata().value())
                if (entry.id == id) stamp = entry.frozenAt;
            // The freeze wrote the file: the shown list follows, through its session when it is open.
            self->pipeline_->applyToList(self->sources_->playerList, SetFrozenStampEdit(stamp)).detach();
            self->rebuildPanels();
        });
    } else if (value == QLatin1String("collapse")) {
        viewState().collapseAllUnits();
        rebuildPanels();
        updateOverlay();
    } else if (value == QLatin1String("reset")) {
        auto list = sources_->shownList;
        if (!list) return;
        QPointer<ViewRosterScreen> self(this);
        // The view and the id are passed as parameters, not captured. A coroutine copies its
        // parameters into its own frame, while captures live in the lambda object, a temporary
        // that is gone before the dialog is answered.
        [](QPointer<ViewRosterScreen> self, std::string id) -> Future<void> {
            const QStringList buttons{QStringLiteral("Cancel"), QStringLiteral("Reset")};
            const QString title = QStringLiteral("Reset in-game tracking");
            const QString text = QStringLiteral("Clear the killed units and used weapons and abilities of this list?");
            const QString answer = co_await MessageDialog::ask(title, text, buttons);
            if (!self || answer != QLatin1String("Reset")) co_return;
            // The id belongs to the side in view: the opponent's list if the opponent is shown and
            // has one, else the list shown. The state is cleared before the panels and the overlay
            // are refreshed, because both read it.
            self->viewState().resetInGameTrackingForList(id, "menu");
            self->rebuildPanels();
            self->updateOverlay();
        }(self, isViewingOpponent() && opponentList() ? opponentList()->id : list->id).detach();
    }
}

void ViewRosterScreen::exportList() {
    auto list = sources_->playerList;
    if (!list || !gameData_ || !pipeline_) return;
    QPointer<ViewRosterScreen> self(this);
    // Takes all it needs as parameters, for the same reason as the reset question above: captures
    // would be lost at the first wait. The shared pointer also keeps the list alive if the view
    // closes during the load.
    [](QPointer<ViewRosterScreen> self, std::shared_ptr<ArmyList> list, GameDataService* gameData, EditPipeline* pipeline) -> Future<void> {
        std::exception_ptr failure;
        try {
            const QString systemKey = viewRosterScreenQ(list->gameSystemName);
            const QString catalogueName = viewRosterScreenQ(list->catalogue);
            // Read beside the list under edit when that is another list: its data stays loaded.
            Future<ListGameData> loading = gameData->loadGameDataFor(systemKey, catalogueName);
            const ListGameData data = co_await loading;
            // The export reads the list in its document's state: its shared entries are built
            // there when that state is over the data just read.
            RulesState& state = pipeline->documents().stateOf(*list);
            if (data.catalogue && data.catalogue.get() == state.catalogue()) state.rules().index().populateSharedSelectionEntries();
        } catch (...) {
            failure = std::current_exception();
        }
        if (failure)
            Log::warning("ViewRosterScreen: catalogue load for export failed; labels may be incomplete: " + describe(failure));
        if (!self) co_return;
        if (auto* entry = ServiceRegistry::shared().find<ListExportEntry>()) entry->open(self, list);
        else Log::warning("ViewRosterScreen: no export dialog is installed");
    }(self, list, gameData_, pipeline_).detach();
}

Future<void> ViewRosterScreen::importProfileList() {
    QPointer<ViewRosterScreen> self(this);
    ListLibrary* library = library_;
    // Without a library the list is left null on purpose, so that the check below turns a missing
    // library and a missing list into the same failure message.
    std::shared_ptr<ArmyList> list = library ? playerList() : nullptr;
    std::exception_ptr failure;
    try {
        if (!list) throw std::runtime_error("no list is open");
        std::shared_ptr<ArmyList> stored = co_await library->importArmyList(list);
        const std::string name = stored ? homebrewListDisplayName(stored->name, stored->catalogue) : list->name;
        AppSnackbar::show(QStringLiteral("Imported"), viewRosterScreenQ(name) + QStringLiteral(" added to your lists"));
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) AppSnackbar::error(QStringLiteral("Import Failed"), QStringLiteral("Could not import list: ") + viewRosterScreenQ(describe(failure)));
    // The view goes back whether the import worked or not; the snackbar shown before that tells
    // the user which it was.
    if (self) NavigationService::back();
}

// ---- The body: the main side and the companion pane --------------------------------------------

namespace {

// What one side's roster panel is handed by the view.
RosterPanel::Inputs panelInputsFor(ViewRosterScreen* view, const OverlaySources& sources, bool isOpponent, bool locked,
                                   bool profileView, DatasheetFollow* datasheet, const RosterPanel::Services& services,
                                   std::shared_ptr<ArmyList> opponentList, const std::shared_ptr<ListDocument>& document,
                                   const std::shared_ptr<ListDocument>& priced) {
    // Used both for new panels and for refreshing existing ones, so the two ways can't hand out
    // different inputs. An input that changes while the view is open reaches a panel only through
    // another call.
    RosterPanel::Inputs in;
    // Both sides are read over the game data the player's list was opened with.
    in.priced = priced;
    in.armyList = isOpponent ? std::move(opponentList) : sources.shownList;
    // The player's side reads its list's open document.
    if (!isOpponent && document && sources.shownList && document->id() == sources.shownList->id) in.document = document;
    in.isOpponent = isOpponent;
    in.state = sources.state.get();
    auto player = sources.playerList ? sources.playerList : sources.shownList;
    in.listId = player ? player->id : std::string();
    in.opponentKey = sources.opponent->computeKey();
    in.isLocked = locked;
    in.isProfileView = profileView;
    // The callbacks below hold a guarded pointer because a panel may still call them when the view
    // has gone; they then do nothing, or return a finished future.
    QPointer<ViewRosterScreen> self(view);
    if (isOpponent) {
        in.onClearOpponentList = [self]() -> Future<void> {
            if (!self) return Future<void>::ready();
            return self->clearOpponentList();
        };
    }
    in.sideKey = isOpponent ? "opp" : "player";
    in.onOverlayUpdate = [self] {
        if (self) self->updateOverlay();
    };
    in.datasheetFollow = datasheet;
    in.services = services;
    // The primary mission card needs both dispositions; only 11th-edition lists have one.
    if (player && sources.shownList && EditionUtils::editionFor(sources.shownList->gameSystemId).isEleventh())
        in.playerDisposition = player->disposition;
    if (!sources.opponent->disposition.empty()) in.opponentDisposition = sources.opponent->disposition;
    return in;
}

}  // namespace

void ViewRosterScreen::fillPanelInputs(RosterPanel* panel, bool isOpponent) {
    panel->setInputs(panelInputsFor(this, *sources_, isOpponent, locked_, profileView_, datasheet_, RosterPanel::Services{pipeline_, gameData_, lists_}, opponentList(), document_, priced_));
}

RosterPanel* ViewRosterScreen::newPanel(bool isOpponent, const QString& objectName) {
    auto* panel = new RosterPanel(panelInputsFor(this, *sources_, isOpponent, locked_, profileView_, datasheet_, RosterPanel::Services{pipeline_, gameData_, lists_}, opponentList(), document_, priced_));
    panel->setObjectName(objectName);
    return panel;
}

void ViewRosterScreen::rebuildPanels() {
    // The companion panel takes the side the main panel doesn't show. The panel widgets themselves
    // stay and only get new inputs; either pointer is null while its panel hasn't been built.
    if (mainPanel_) fillPanelInputs(mainPanel_, isViewingOpponent());
    if (companionPanel_) fillPanelInputs(companionPanel_, !isViewingOpponent());
    updateHeader();
}

QWidget* ViewRosterScreen::buildCompanionVsPane() {
    // The flag describes the main panel. When that shows the player, the companion shows the
    // opponent, which is why the same value serves as newPanel's isOpponent argument below. The
    // prompt is needed only in that case, as the player's side has a list to show.
    const bool showingPlayer = !isViewingOpponent();
    if (showingPlayer && !hasOpponent()) {
        // Cleared so that rebuildPanels doesn't go on filling a panel left over from an earlier
        // pane.
        companionPanel_ = nullptr;
        QPointer<ViewRosterScreen> self(this);
        auto* prompt = new PanePrompt(QStringLiteral("No opponent set."), QStringLiteral("Set opponent"), [self] {
            if (self) self->setOpponentFromCompanion().detach();
        });
        prompt->setObjectName(QStringLiteral("vsPanePrompt"));
        return prompt;
    }
    RosterPanel* panel = newPanel(showingPlayer, QStringLiteral("companionRosterPanel"));
    companionPanel_ = panel;
    return panel;
}

namespace {

// A game pane that follows the game as it starts and ends: the start prompt without a game, the
// game's own view with one. Built once per tab, so it must swap itself when the game comes or goes.
class ViewRosterGamePane : public QWidget {
public:
    ViewRosterGamePane(QString tab, std::function<void()> onStart) : tab_(std::move(tab)), onStart_(std::move(onStart)) {
        setObjectName(tab_ + QStringLiteral("Pane"));
        layout_ = new QVBoxLayout(this);
        layout_->setContentsMargins(0, 0, 0, 0);
        if (GameTrackingController* t = tracking())
            connect(&t->activeGame(), &RxValueCellBase::changed, this, [this] { refresh(); });
        refresh();
    }

private:
    void refresh() {
        GameTrackingController* t = tracking();
        const bool hasGame = t && t->game();
        if (content_ && shownGame_ == hasGame) return;  // the game's own view follows each change itself
        if (content_) {
            // Deletion waits for the event loop, so the old content is hidden at once and doesn't
            // stand beside the new one. It can't be deleted on the spot either: the start button
            // inside the prompt may be what led to this call.
            content_->hide();
            content_->deleteLater();
        }
        shownGame_ = hasGame;
        if (hasGame) {
            content_ = tab_ == QStringLiteral("scoreboard") ? makeActiveScoreboard() : makeActiveTrackingPanel(true);
            content_->setObjectName(tab_ + QStringLiteral("PaneGame"));
        } else {
            content_ = new PanePrompt(QStringLiteral("No active game."), QStringLiteral("Start game"), onStart_);
            content_->setObjectName(tab_ + QStringLiteral("PanePrompt"));
        }
        layout_->addWidget(content_);
        content_->show();
    }

    QString tab_;
    std::function<void()> onStart_;
    QVBoxLayout* layout_;
    QPointer<QWidget> content_;
    bool shownGame_ = false;
};

}  // namespace

QWidget* ViewRosterScreen::buildNoGamePane(const QString& tab) {
    QPointer<ViewRosterScreen> self(this);
    return new ViewRosterGamePane(tab, [self] {
        if (self) self->startGameInPlace().detach();
    });
}

void ViewRosterScreen::rebuildBody() {
    // The old pane is deleted later because the call can come from inside it, for example from the
    // button in the opponent's panel that clears the opponent. It leaves the layout right away to
    // make room for the new one.
    if (splitPane_) {
        column_->removeWidget(splitPane_);
        splitPane_->deleteLater();
        splitPane_ = nullptr;
    }
    RosterPanel* main = newPanel(isViewingOpponent(), QStringLiteral("mainRosterPanel"));
    mainPanel_ = main;

    std::vector<PaneTab> tabs;
    tabs.push_back(PaneTab{QStringLiteral("vs"), QStringLiteral("VS"), [this] { return buildCompanionVsPane(); }, false});
    if (is11eList()) {
        tabs.push_back(PaneTab{QStringLiteral("scoring"), QStringLiteral("Scoring"),
                               [this] { return buildNoGamePane(QStringLiteral("scoring")); }, false});
        tabs.push_back(PaneTab{QStringLiteral("scoreboard"), QStringLiteral("Scoreboard"),
                               [this] { return buildNoGamePane(QStringLiteral("scoreboard")); }, false});
    }
    // The datasheet pane only where the list's game has a reference to show.
    const auto shown = sources_->shownList;
    if (EditionReferenceSource::forSystemId(shown ? shown->gameSystemId : std::string()).isAvailable())
        tabs.push_back(ReferencePanes::datasheetPaneTab());
    // The ids are copied before the tabs are moved into the split pane, since `tabs` holds nothing
    // usable after that.
    companionTabIds_.clear();
    for (const auto& tab : tabs) companionTabIds_ << tab.id;
    splitPane_ = new SplitPane(split_, main, std::move(tabs), !profileView_, 320, content_);
    column_->addWidget(splitPane_, 1);
    paintContent();
    updateHeader();
}

void ViewRosterScreen::paintContent() {
    // The page behind the bar and the side panes takes the palette, as their texts do; a companion
    // game's list paints its own dark page in its roster panel (a dark page here left the bar's
    // and the panes' palette texts dark on dark in the light palettes).
    content_->setStyleSheet(QStringLiteral("#viewRosterContent { background: %1; }").arg(AppColors::rosterEditorBackground().name()));
}

// ---- The opponent slot ---------------------------------------------------------------------------

Future<void> ViewRosterScreen::loadOpponentReferenceData() {
    OpponentListStore& store = opponentStore();
    std::vector<std::string> names;
    std::optional<std::string> catalogue;
    // The opponent's list's own game; one known by its detachments alone plays the player's.
    std::string gameSystemId = sources_->playerList ? sources_->playerList->gameSystemId : std::string();
    if (store.list) {
        names = detachment_utils::selectedDetachmentNames(*store.list);
        if (!store.list->catalogue.empty()) catalogue = store.list->catalogue;
        if (!store.list->gameSystemId.empty()) gameSystemId = store.list->gameSystemId;
    } else {
        names = store.detachments;
    }
    QPointer<ViewRosterScreen> self(this);
    Future<void> reference = applyDetachmentReference(true, names, catalogue, gameSystemId, self);
    Future<std::vector<Stratagem>> generic = genericStratagemsLoad(gameSystemId);
    // What the look-ups need was copied out of the store before this first wait, so an opponent
    // replaced meanwhile can't be read half old and half new. A failure of either load is passed
    // on to the caller.
    co_await reference;
    std::vector<Stratagem> stratagems = co_await generic;
    if (self) self->viewState().opponent.reference.genericStratagems = std::move(stratagems);
}

Future<void> ViewRosterScreen::loadOpponentDataAfterSet() {
    QPointer<ViewRosterScreen> self(this);
    // The reference comes first and may throw; the opponent's usage marks and the kills are then
    // not loaded, and the caller has to deal with the failure.
    co_await loadOpponentReferenceData();
    if (!self) co_return;
    OpponentListStore& store = opponentStore();
    if (store.list) viewState().loadUsage(store.list->id, true);
    auto player = sources_->playerList ? sources_->playerList : sources_->shownList;
    viewState().rehydrateKillsFromGame(player ? player->id : std::string(), store.computeKey());
}

Future<void> ViewRosterScreen::reloadOpponentSlot() {
    QPointer<ViewRosterScreen> self(this);
    std::exception_ptr failure;
    try {
        // The live game replaces the opponent each time the peer sends a list: it is read off the
        // event loop, and only the read asked for last goes on.
        Future<bool> reading = opponentStore().loadOffTheEventLoop();
        const bool newest = co_await reading;
        // A read overtaken by a newer one ends here without touching the view, and the newer one
        // does the rest. If three lists arrive in a row, the body is rebuilt once, for the third.
        if (!self || !newest) co_return;
        co_await loadOpponentDataAfterSet();
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) Log::error("Error reloading opponent slot: " + describe(failure));
    // Also done after a failure, because the store may hold the new opponent already and the
    // panels would still show the former one. Before the start-up has finished nothing is rebuilt,
    // as finishLoading will do it.
    if (self && started_) self->rebuildBody();
}

Future<void> ViewRosterScreen::toggleOpponentView() {
    QPointer<ViewRosterScreen> self(this);
    if (!hasOpponent()) {
        auto pendingAnswer = dialogs().show(opponentStore(), sources_->playerList);
        const bool stored = co_await pendingAnswer;
        if (!self || !stored) co_return;
        setLoading(true);
        std::exception_ptr failure;
        try {
            co_await loadOpponentDataAfterSet();
        } catch (...) {
            failure = std::current_exception();
        }
        if (!self) co_return;
        if (failure) {
            // The loading page has to go before the failure is passed on, or the view would be
            // stuck behind it. The view stays on the player's side.
            setLoading(false);
            std::rethrow_exception(failure);
        }
        // Set before the loading state ends, because the body built at that point reads the flag
        // to choose the main panel's side.
        viewState().isShowingOpponent = true;
        setLoading(false);
        co_return;
    }
    viewState().isShowingOpponent = !viewState().isShowingOpponent;
    rebuildBody();
}

// Differs from toggleOpponentView in leaving isShowingOpponent alone: the main panel stays on the
// player's list and the new opponent appears in the companion pane. The body is rebuilt after a
// failure too, and only then is the failure passed on.
Future<void> ViewRosterScreen::setOpponentFromCompanion() {
    QPointer<ViewRosterScreen> self(this);
    auto pendingAnswer = dialogs().show(opponentStore(), sources_->playerList);
    const bool stored = co_await pendingAnswer;
    if (!self || !stored) co_return;
    setLoading(true);
    std::exception_ptr failure;
    try {
        co_await loadOpponentDataAfterSet();
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self) co_return;
    setLoading(false);
    if (failure) std::rethrow_exception(failure);
}

Future<void> ViewRosterScreen::clearOpponentList() {
    if (liveGameLinked()) {
        AppSnackbar::show(QStringLiteral("Live game in progress"),
                          QStringLiteral("Leave the live game before changing your opponent."));
        co_return;
    }
    QPointer<ViewRosterScreen> self(this);
    setLoading(true);
    std::exception_ptr failure;
    try {
        co_await opponentStore().clearPersisted();
        // The opponent's tracking is cleared only once the stored opponent has been removed. If
        // the removal fails, the marks are kept, the failure is logged and the view comes back
        // from its loading page.
        if (self) viewState().clearOpponent();
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) Log::error("Error clearing opponent list: " + describe(failure));
    if (self) setLoading(false);
}

Future<bool> ViewRosterScreen::confirmOpponentForNewGame(std::shared_ptr<ArmyList> list) {
    QPointer<ViewRosterScreen> self(this);
    GameTrackingController* t = tracking();
    // A game already running for this same list and opponent is simply continued, with no
    // question. A different list or opponent, or no game, goes through the confirmation.
    if (t && t->game() && t->matches(list->id, opponentStore().computeKey())) co_return true;
    auto player = sources_->playerList ? sources_->playerList : list;
    auto pendingAnswer = dialogs().confirm(opponentStore(), player);
    const bool confirmed = co_await pendingAnswer;
    if (!confirmed || !self) co_return false;
    std::exception_ptr failure;
    try {
        co_await loadOpponentDataAfterSet();
    } catch (...) {
        failure = std::current_exception();
    }
    // A failed load doesn't take back the player's confirmation: the answer is still true and the
    // game starts without that data. The answer is also true if the view closed during the load,
    // so callers must test their own pointer as well.
    if (failure) Log::error("Error loading opponent data: " + describe(failure));
    if (self) rebuildBody();
    co_return true;
}

Future<void> ViewRosterScreen::openGameTracking() {
    auto list = sources_->shownList;
    if (!list || !is11eList()) co_return;
    QPointer<ViewRosterScreen> self(this);
    const bool yes = co_await confirmOpponentForNewGame(list);
    if (!yes || !self) co_return;
    if (gameStartFlow()) co_await gameStartFlow()(self, list, opponentStore(), true);
    else Log::warning("ViewRosterScreen: game tracking is not installed");
}

Future<void> ViewRosterScreen::startGameInPlace() {
    auto list = sources_->shownList;
    if (!list) co_return;
    QPointer<ViewRosterScreen> self(this);
    const bool yes = co_await confirmOpponentForNewGame(list);
    if (!yes || !self) co_return;
    if (gameStartFlow()) co_await gameStartFlow()(self, list, opponentStore(), false);
    else Log::warning("ViewRosterScreen: game tracking is not installed");
    if (!self) co_return;
    auto player = sources_->playerList ? sources_->playerList : list;
    // Starting a game may bring kills that these panels haven't drawn. They are made again only
    // when the call reports something to show, since a rebuild draws every section anew.
    if (viewState().rehydrateKillsFromGame(player->id, opponentStore().computeKey())) rebuildPanels();
}

// ---- The stream overlay --------------------------------------------------------------------------

void ViewRosterScreen::initializeOverlayService() {
    try {
        if (!PreferenceStore::to().get(Prefs::overlayEnabled)) {
            Log::debug("Overlay: Disabled in settings, skipping initialization");
            return;
        }
        OverlayService& service = OverlayService::registered();
        if (!service.isRunning()) {
            Log::debug("Overlay: Service not running, skipping state registration");
            return;
        }
        std::weak_ptr<OverlaySources> weak = sources_;
        EditPipeline* pipeline = pipeline_;
        // updateOverlay does nothing without this flag. It is set only during the start-up, so a
        // view opened while the overlay was disabled or not running pushes nothing later, even if
        // the service is started meanwhile.
        overlayAttached_ = true;
        // Captures no pointer to the view, so it may be called after the view has closed. When the
        // sources have gone as well, it answers with an empty state.
        service.setStateProvider([weak, pipeline] {
            auto sources = weak.lock();
            return sources ? buildOverlayState(*sources, pipeline) : OverlayState{};
        });
        // The provider keeps what it reads alive after the view closes.
        service.keepProviderSources(sources_);
        // The schedule may capture the view directly because the destructor resets it. An existing
        // one is used again, so the view never has two of them pushing.
        if (!overlayPushes_) overlayPushes_ = std::make_unique<OverlayPushSchedule>(Clock::system(), [this] { updateOverlay(); });
        overlayPushes_->start();
    } catch (const std::exception& e) {
        Log::warning(std::string("Could not initialize overlay service: ") + e.what());
    }
}

void ViewRosterScreen::updateOverlay() {
    // Looked up at each push: the registry owns the service.
    OverlayService* overlay = overlayAttached_ ? ServiceRegistry::shared().find<OverlayService>() : nullptr;
    if (!overlay || !overlay->isRunning()) return;
    try {
        OverlayState state = buildOverlayState(*sources_, pipeline_);
        std::optional<std::string> playerId;
        if (state.playerList && sources_->shownList) playerId = sources_->shownList->id;
        std::optional<std::string> opponentId;
        if (state.opponentList && opponentStore().list) opponentId = opponentStore().list->id;
        // Pushes repeat often, so a line is logged only when the id differs from the one logged
        // last. Going from "a" to "a" writes nothing, from "a" to "b" a change, and from "a" to
        // none that the list was cleared.
        if (playerId != lastPlayerLogged_) {
            if (playerId) Log::info("Overlay: Player list loaded/changed: " + (state.playerList->name.empty() ? std::string("Unknown") : state.playerList->name));
            else if (lastPlayerLogged_) Log::info("Overlay: Player list cleared");
            lastPlayerLogged_ = playerId;
        }
        if (opponentId != lastOpponentLogged_) {
            if (opponentId) Log::info("Overlay: Opponent list loaded/changed: " + (state.opponentList->name.empty() ? std::string("Unknown") : state.opponentList->name));
            else if (lastOpponentLogged_) Log::info("Overlay: Opponent list cleared");
            lastOpponentLogged_ = opponentId;
        }
        // The state is moved away here, so the log lines above, which read the lists' names from
        // it, have to come first.
        overlay->setCurrentState(std::move(state));
    } catch (const std::exception& e) {
        // Stopped here because the panels call this from the game aids: a failing overlay must not
        // break off the tap that caused the push.
        Log::error(std::string("Error updating overlay: ") + e.what());
    }
}

// ---- Registration --------------------------------------------------------------------------------

void registerViewRosterScreens() {
    // The hooks set below ask the class's static functions on each call and hold no view, so
    // nothing has to be undone when a view closes.
    RouteTables::setScreen(QStringLiteral("/view-roster"),
                           [](const QString&, const QVariant& arguments) -> QWidget* { return new ViewRosterScreen(arguments); });
    NavigationService::setRosterViewShownHook([] { return ViewRosterScreen::current() != nullptr; });
    NavigationService::setRosterViewLockedHook([] { return ViewRosterScreen::anyLocked(); });
    LiveJoinHandoff::setLiveGameListSource([] { return ViewRosterScreen::liveGameList(); });
    // Notes the quit before the views are destroyed, which lets a locked one keep its marker.
    // Without an application object there is no connection, and the destructor has only
    // closingDown() to go by.
    if (auto* app = QCoreApplication::instance())
        QObject::connect(app, &QCoreApplication::aboutToQuit, app, [] { ViewRosterScreen::noteApplicationQuitting(); });
}

}  // namespace tallyhorn
