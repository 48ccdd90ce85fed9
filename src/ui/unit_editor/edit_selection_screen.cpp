#include "ui/unit_editor/edit_selection_screen.h"

#include "ui/account/sync_status_icon.h"
#include "app/sync/list_sync_editing.h"
#include "app/sync/sync_lifecycle.h"
#include "app/reference/detachment_dispositions.h"
#include "app/shell/edit_pipeline.h"
#include "app/shell/game_data_service.h"
#include "app/settings/preference_source.h"
#include "app/settings/preference_store.h"
#include "app/settings/prefs.h"
#include "core/rules/rules_state.h"
#include "app/shell/edit_session.h"
#include "app/shell/list_document.h"
#include "core/roster/army_list.h"
#include "core/gamedata/game_data_ids.h"
#include "core/rules/rules_host.h"
#include "app/base/service_registry.h"
#include "app/util/qt_text.h"
#include "core/gamedata/game_profiles.h"
#include "core/rules/cost_names.h"
#include "core/rules/cost_service.h"
#include "core/util/log.h"
#include "ui/widgets/constraint_violations_dialog.h"
#include "ui/theme/app_colors.h"
#include "ui/theme/app_icons.h"
#include "ui/theme/app_theme.h"
#include "ui/widgets/view_state_keeper.h"
#include "ui/widgets/pending_layouts.h"
#include "ui/base/app_snackbar.h"
#include "ui/base/navigation_service.h"
#include "ui/base/route_arguments.h"
#include "ui/base/route_tables.h"
#include "ui/theme/text_style.h"
#include "ui/unit_editor/subfaction_host_tiles.h"
#include "core/edit/model_edits.h"
#include "core/edit/option_count_edit.h"
#include "core/edit/option_count_rules.h"
#include "ui/base/page.h"

#include <QtCore/QEvent>
#include <QtCore/QPointer>
#include <QtCore/QTimer>
#include <QtCore/QVariantMap>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QStackedLayout>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QVBoxLayout>

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <utility>

namespace tallyhorn {

namespace {

EditSelectionScreen::ReferenceHooks& hooks() {
    static EditSelectionScreen::ReferenceHooks h;
    return h;
}

}  // namespace

void EditSelectionScreen::setReferenceHooks(ReferenceHooks h) { hooks() = std::move(h); }
const EditSelectionScreen::ReferenceHooks& EditSelectionScreen::referenceHooks() { return hooks(); }

EditSelectionScreen::Services EditSelectionScreen::Services::registered() {
    ServiceRegistry& registry = ServiceRegistry::shared();
    const PreferenceSource* preferences = registry.find<PreferenceSource>();
    return {registry.find<EditPipeline>(), registry.find<GameDataService>(), preferences ? &preferences->preferences() : nullptr,
            registry.find<SyncLifecycle>()};
}

EditSelectionScreen::EditSelectionScreen(const QVariant& arguments, bool embedded, QWidget* parent)
    : EditSelectionScreen(arguments, Services::registered(), embedded, parent) {}

EditSelectionScreen::EditSelectionScreen(const QVariant& arguments, Services services, bool embedded, QWidget* parent)
    : EditSelectionScreen(arguments, services, embedded, parent, false) {}

EditSelectionScreen* EditSelectionScreen::standingBy(const QVariant& arguments, QWidget* parent) {
    return new EditSelectionScreen(arguments, Services::registered(), false, parent, true);
}

EditSelectionScreen::EditSelectionScreen(const QVariant& arguments, Services services, bool embedded, QWidget* parent, bool standingBy)
    : QWidget(parent), services_(services.complete() ? services : Services{}), arguments_(arguments), embedded_(embedded),
      standingBy_(standingBy) {
    setObjectName(QStringLiteral("editSelectionScreen"));
    AppTheme::onRestyle(this, [this] {
        freshAll_ = true;
        violationsDrawn_.reset();
        scheduleRebuild();
    });
    stack_ = new QStackedLayout(this);

    stack_->addWidget(new LoadingPage(QStringLiteral("editSelectionLoading"), this));

    auto* failedPage = new QWidget(this);
    auto* failedLayout = new QVBoxLayout(failedPage);
    auto* failedText = new QLabel(QStringLiteral("This unit could not be opened."), failedPage);
    failedText->setObjectName(QStringLiteral("editSelectionFailed"));
    failedLayout->addWidget(failedText, 0, Qt::AlignCenter);
    stack_->addWidget(failedPage);

    auto* content = new QWidget(this);
    content->setObjectName(QStringLiteral("editSelectionContent"));
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    appBar_ = buildAppBar();
    appBar_->setParent(content);
    column->addWidget(appBar_);
    scroll_ = new QScrollArea(content);
    scroll_->setObjectName(QStringLiteral("editSelectionBody"));
    scroll_->setWidgetResizable(true);
    scroll_->setFrameShape(QFrame::NoFrame);
    column->addWidget(scroll_, 1);
    stack_->addWidget(content);

    if (services_.complete()) {
        auto redraw = [this] { scheduleRebuild(); };
        // The document of the list it was opened for, else the list under edit's.
        std::shared_ptr<ListDocument> opened;
        if (const auto given = armyListFromArguments(arguments_); given && !given->id.empty()) opened = services_.pipeline->documents().find(given->id);
        setDocument(opened ? std::move(opened) : services_.pipeline->documents().editorDocument());
        connect(&services_.pipeline->constraintViolations, &RxValueCellBase::changed, this, [this] { updateAppBar(); });
        connect(&services_.pipeline->totalPoints, &RxValueCellBase::changed, this, [this] { updateAppBar(); });
        connect(&services_.preferences->boolRx(Prefs::unitCardsStartExpanded), &RxValueCellBase::changed, this, redraw);
        connect(&services_.preferences->boolRx(Prefs::selectionGroupsStartExpanded), &RxValueCellBase::changed, this, redraw);
    }
    connect(&SubfactionHostTiles::openedPart(), &RxValueCellBase::changed, this, [this] { scheduleRebuild(); });
    ensureDataLoaded();
    setupSyncListener();
    // A sign-in after the screen opened brings a sync service of its own.
    if (SyncLifecycle* sync = services_.sync)
        connect(&sync->isSyncInitialized, &RxValueCellBase::changed, this, [this] { setupSyncListener(); });
}

void EditSelectionScreen::setDocument(std::shared_ptr<ListDocument> document) {
    disconnect(documentFollow_);
    document_ = std::move(document);
    if (document_)
        documentFollow_ = connect(document_.get(), &ListDocument::changed, this,
                                  [this](const EditChange& change) { followDocument(change); });
}

std::shared_ptr<ArmyList> EditSelectionScreen::currentList() const {
    return document_ && !document_->isDeleted() ? document_->list() : nullptr;
}

RulesState& EditSelectionScreen::rulesState() const {
    if (!document_) throw std::logic_error("EditSelectionScreen: the rules state was read before a document was set");
    return document_->rulesState();
}

void EditSelectionScreen::followDocument(const EditChange& change) {
    updateAppBar();
    // The rows show this unit alone: a change naming only other units (the passes name this one
    // too when they changed it, for its list row or for its other views, as a profile value) or
    // only the list's own details leaves them as drawn, and the controls built for them stay live.
    const Selection* shown = unit();
    const auto list = currentList();
    const std::string* top = shown && list ? UnitEditorModel::topLevelIdOf(*list, *shown) : nullptr;
    const bool mine = !top || change.has(EditChange::listReplaced) || change.has(EditChange::structureChanged) ||
                      change.has(EditChange::selectedChanged) || (change.has(EditChange::unitsChanged) && change.unitIds.empty()) ||
                      change.names(*top);
    if (!mine) {
        // Rows of options an army takes once name the other unit that holds one: that unit
        // renamed, or taking or giving one up, reaches those rows alone.
        constexpr unsigned holding = EditChange::unitEdited | EditChange::unitAdded | EditChange::unitRemoved |
                                     EditChange::unitVisibilityChanged;
        const bool othersHold = std::any_of(change.unitKinds.begin(), change.unitKinds.end(), [](unsigned k) { return (k & holding) != 0; });
        if (othersHold && !builder_.rowsReadingOtherUnits().empty()) {
            patchHeldRows_ = true;
            scheduleRedrawAfterEdit();
        }
        return;
    }
    ++treeRevision_;
    // The selections it names are patched on the next turn, with those of the changes after it;
    // one that reaches further redraws everything.
    if (wholeRedrawDue_ || !patchable(change)) {
        scheduleRebuild();
        return;
    }
    for (const std::string& id : *change.selectionsOf(shown->id))
        if (std::find(patchNamed_.begin(), patchNamed_.end(), id) == patchNamed_.end()) patchNamed_.push_back(id);
    for (std::size_t i = 0; i < change.unitIds.size() && i < change.unitKinds.size(); ++i)
        if (change.unitIds[i] != shown->id && (change.unitKinds[i] & EditChange::unitCostChanged)) patchOthersPriced_ = true;
    scheduleRedrawAfterEdit();
}

bool EditSelectionScreen::patchable(const EditChange& change) const {
    const Selection* shown = unit();
    if (!shown || shown != drawnUnit_ || !shown->selections) return false;
    constexpr unsigned further = EditChange::listReplaced | EditChange::structureChanged | EditChange::selectedChanged;
    if ((change.kinds & further) != 0 || !change.selectionsOf(shown->id)) return false;
    // Edited, priced, validated, given other profile values, or with selections hidden, shown,
    // pruned or restored (what came and went is found from the unit itself): what its rows show
    // follows the selections named. Its categories changing reaches its whole build.
    constexpr unsigned followed = EditChange::unitEdited | EditChange::unitCostChanged | EditChange::unitValidationChanged |
                                  EditChange::unitProfilesChanged | EditChange::unitVisibilityChanged;
    return ((change.kindsOf(shown->id) | change.viewKindsOf(shown->id)) & ~followed) == 0;
}

void EditSelectionScreen::setupSyncListener() {
    SyncLifecycle* lifecycle = services_.sync;
    ListSyncEditing* sync = lifecycle ? ListSyncEditing::of(lifecycle->syncService()) : nullptr;
    RxValueCell<bool>* changed = sync ? sync->listsChangedFlag() : nullptr;
    disconnect(syncFlashConnection_);
    // A sync that moved a list lights the sync icon for a second.
    if (changed) syncFlashConnection_ = flashWhenRaised(*changed, this, syncFlash);
}

EditSelectionScreen::~EditSelectionScreen() {
    *alive_ = false;
    loaded_.setValue();
}

void EditSelectionScreen::showEvent(QShowEvent* event) {
    if (firstBuildWaits_) catchUp();
    QWidget::showEvent(event);
    appBar_->setVisible(!isEmbedded());
}

void EditSelectionScreen::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // Sent before the screen is shown in its new place: the rows are there on its first frame.
    if (event->type() == QEvent::ParentChange && firstBuildWaits_ && parentWidget()) rebuildNow();
}

QWidget* EditSelectionScreen::body() const {
    if (firstBuildWaits_) const_cast<EditSelectionScreen*>(this)->catchUp();
    return builder_.page();
}

bool EditSelectionScreen::isEmbedded() const {
    if (embedded_) return true;
    for (const QWidget* w = parentWidget(); w; w = w->parentWidget())
        if (w->objectName() == QStringLiteral("paneBodies")) return true;
    return false;
}

Selection* EditSelectionScreen::unit() const {
    return document_ && !document_->isDeleted() ? document_->session().selected() : nullptr;
}

void EditSelectionScreen::ensureDataLoaded() {
    if (!services_.complete()) {
        Log::error("EditSelectionScreen: Error loading data: no edit pipeline");
        leaveForMissingData();
        return;
    }
    const auto list = currentList();
    Selection* selected = unit();
    const bool unitGiven = selected && !selected->id.empty();
    if (list && !list->id.empty() && (unitGiven || (standingBy_ && !selected)) && rulesState().gameSystem() &&
        rulesState().catalogue() && !services_.pipeline->editRefusalFor(*list)) {
        finishLoading();
        return;
    }
    if (standingBy_) {
        // Made ahead, it loads nothing: what a load would need, the first open does.
        setProperty("paneReusable", false);
        loading_ = false;
        failed_ = true;
        stack_->setCurrentIndex(1);
        loaded_.setValue();
        return;
    }
    // The rest waits one turn of the event loop, so that an editor built for the list editor's
    // pane already sits in it and leaves by showing its failure instead of navigating away.
    QPointer<EditSelectionScreen> self(this);
    QTimer::singleShot(0, this, [self] {
        if (self) self->loadFromArguments();
    });
}

void EditSelectionScreen::loadFromArguments() {
    Log::warning("EditSelectionScreen: Missing required data, attempting to load...");
    QVariant args = arguments_;
    if (!args.isValid() || args.isNull()) args = RouteTables::currentArguments();
    if (!args.isValid() || args.isNull()) {
        Log::error("EditSelectionScreen: No arguments provided");
        leaveForMissingData();
        return;
    }
    std::shared_ptr<ArmyList> given = armyListFromArguments(args);
    if (!given || given->id.empty()) {
        Log::error("EditSelectionScreen: Invalid or missing army list in arguments");
        leaveForMissingData();
        return;
    }
    runLoad(QPointer<EditSelectionScreen>(this), services_, given).detach();
}

Future<void> EditSelectionScreen::runLoad(QPointer<EditSelectionScreen> self, Services services,
                                          std::shared_ptr<ArmyList> list) {
    try {
        Log::info("EditSelectionScreen: Loading data for army list: " + list->name);
        auto pendingLoadGameSystem = services.gameData->loadGameSystem(toQString(list->gameSystemName.empty() ? list->gameSystemId : list->gameSystemName));
        co_await pendingLoadGameSystem;
        auto pendingLoadCatalogue = services.gameData->loadCatalogue(toQString(list->gameSystemName.empty() ? list->gameSystemId : list->gameSystemName),
                                                              toQString(list->catalogue));
        co_await pendingLoadCatalogue;
        // Another catalogue's data is in memory when this one failed: nothing is recalculated.
        if (const auto refusal = services.pipeline->editRefusalFor(*list)) {
            Log::warning("EditSelectionScreen: " + refusal->toStdString());
            if (self)
                if (auto* failed = self->findChild<QLabel*>(QStringLiteral("editSelectionFailed"))) failed->setText(*refusal);
            throw std::runtime_error(refusal->toStdString());
        }
        // As its open document holds it (the file is read only when none does).
        Future<std::shared_ptr<ListDocument>> opening = services.pipeline->documents().open(list->id);
        const std::shared_ptr<ListDocument> opened = co_await opening;
        std::shared_ptr<ArmyList> loaded = opened->list();
        if (!loaded) throw std::runtime_error("the list could not be read");
        EditPipeline::UpdateOptions options;
        options.reassessHidden = true;
        options.isReload = true;
        services.pipeline->openForEdit(loaded, options).detach();
        // The list read is the one under edit now: its document is the one to follow.
        if (self && (!self->document_ || self->document_->id() != loaded->id))
            self->setDocument(services.pipeline->documents().find(loaded->id));
        // Built only when the data changed (the load invalidates a replaced model's index).
        if (const auto underEdit = services.pipeline->documents().find(loaded->id))
            underEdit->rulesState().rules().index().populateSharedSelectionEntries();
        Log::info("EditSelectionScreen: Data loading completed");
        if (self) self->finishLoading();
    } catch (const std::exception& e) {
        Log::error(std::string("EditSelectionScreen: Error loading data: ") + e.what());
        if (self) self->leaveForMissingData();
    }
}

void EditSelectionScreen::finishLoading() {
    loading_ = false;
    Selection* selected = unit();
    if (services_.preferences && services_.preferences->boolRx(Prefs::unitCardsStartExpanded).value() && selected && !selected->id.empty())
        builder_.expanded().insert(headerKey(*selected));
    awaitsFirstUnit_ = !selected;
    stack_->setCurrentIndex(2);
    appBar_->setVisible(!isEmbedded());
    updateAppBar();
    if (parentWidget()) rebuildNow();
    else firstBuildWaits_ = true;
    loaded_.setValue();
}

void EditSelectionScreen::leaveForMissingData() {
    if (!isEmbedded()) {
        loading_ = false;
        failed_ = true;
        loaded_.setValue();
        NavigationService::offAllNamed(QStringLiteral("/"));
        return;
    }
    failed_ = true;
    loading_ = false;
    stack_->setCurrentIndex(1);
    loaded_.setValue();
}

QWidget* EditSelectionScreen::buildAppBar() {
    auto* bar = new QWidget(this);
    bar->setObjectName(QStringLiteral("editSelectionAppBar"));
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(12, 6, 12, 6);
    auto* back = UnitEditorBuilder::roundButton(QStringLiteral("\u2190"), QStringLiteral("editSelectionBack"), bar);
    connect(back, &QToolButton::clicked, this, [] { NavigationService::back(); });
    row->addWidget(back);
    auto* titles = new QVBoxLayout();
    title_ = new QLabel(bar);
    title_->setObjectName(QStringLiteral("editSelectionTitle"));
    title_->setAlignment(Qt::AlignCenter);
    TextStyle::apply(title_, 18, QFont::Bold);
    points_ = new QLabel(bar);
    points_->setObjectName(QStringLiteral("editSelectionPoints"));
    points_->setAlignment(Qt::AlignCenter);
    TextStyle::apply(points_, 16);
    titles->addWidget(title_);
    titles->addWidget(points_);
    row->addLayout(titles, 1);
    reference_ = UnitEditorBuilder::roundButton(QStringLiteral("reference"), QStringLiteral("editSelectionReference"), bar);
    reference_->setToolTip(QStringLiteral("Reference"));
    connect(reference_, &QToolButton::clicked, this, [this] {
        const auto list = currentList();
        if (Selection* s = unit(); list && s && hooks().openReferenceFor) hooks().openReferenceFor(*list, *s);
    });
    row->addWidget(reference_);
    violations_ = UnitEditorBuilder::roundButton(QString(), QStringLiteral("editSelectionViolations"), bar);
    connect(violations_, &QToolButton::clicked, this, [this] {
        if (services_.pipeline) ConstraintViolationsDialog::show(services_.pipeline->getViolationMessages());
    });
    row->addWidget(violations_);
    if (SyncLifecycle* sync = services_.sync)
        row->addWidget(SyncStatusIcon::following(*sync, &syncFlash, bar));
    return bar;
}

QString EditSelectionScreen::titleText() const { return title_ ? title_->text() : QString(); }
QString EditSelectionScreen::pointsText() const { return points_ ? points_->text() : QString(); }

void EditSelectionScreen::updateAppBar() {
    if (!services_.pipeline || loading_) return;
    const auto list = currentList();
    if (!list) return;
    title_->setText(toQString(homebrewListDisplayName(list->name, list->catalogue)));
    points_->setText(toQString(CostService::getTotalCostText(*list, CostNames::of(*list, rulesState().gameSystem()), true)));
    Selection* s = unit();
    const bool referenceShown = hooks().available && hooks().available(*list) && s && (s->type == "unit" || s->type == "model");
    reference_->setVisible(referenceShown);
    const bool red = services_.pipeline->hasConstraintViolations();
    // A sheet set again restyles the button: only a change of state does.
    if (violationsDrawn_ == red) return;
    violationsDrawn_ = red;
    violations_->setProperty("hasViolations", red);
    const QColor status = red ? AppTheme::statusBad(AppColors::primaryBackground()) : AppTheme::statusGood(AppColors::primaryBackground());
    violations_->setStyleSheet(QStringLiteral("QToolButton { color: %1; }").arg(status.name()));
    AppIcons::attach(violations_, red ? QStringLiteral("alert-circle-outline") : QStringLiteral("check-circle-outline"),
                     [red] {
                         const QColor surface = AppColors::primaryBackground();
                         return red ? AppTheme::statusBad(surface) : AppTheme::statusGood(surface);
                     },
                     red ? QStringLiteral("\u26A0") : QStringLiteral("\u2714"));
}

GameProfile EditSelectionScreen::gameProfile() const {
    const auto list = currentList();
    return GameProfiles::forSystemId(list ? list->gameSystemId : std::string());
}

bool EditSelectionScreen::isDetachmentScreen() const {
    Selection* s = unit();
    if (!s || !services_.pipeline) return false;
    return UnitEditorModel::isDetachmentName(rulesState().getSharedEntryForSelection(*s).name);
}

bool EditSelectionScreen::is11e() const {
    const auto list = currentList();
    return list && EditionUtils::editionFor(list->gameSystemId).isEleventh();
}

void EditSelectionScreen::scheduleRebuild() {
    wholeRedrawDue_ = true;
    scheduleRedrawAfterEdit();
}

void EditSelectionScreen::scheduleRedrawAfterEdit() {
    if (rebuildPending_ || loading_ || failed_ || firstBuildWaits_) return;
    // Hidden in a shown window (the side pane keeps the page for the next unit opened): the rows
    // catch up when the page is shown again, not on every edit made meanwhile.
    if (!isVisible() && window()->isVisible()) {
        firstBuildWaits_ = true;
        return;
    }
    rebuildPending_ = true;
    QTimer::singleShot(0, this, [this] {
        if (rebuildPending_) redrawDue();
    });
}

void EditSelectionScreen::redrawDue() {
    rebuildPending_ = false;
    const bool whole = std::exchange(wholeRedrawDue_, false);
    const std::vector<std::string> named = std::exchange(patchNamed_, {});
    const bool held = std::exchange(patchHeldRows_, false);
    const bool patched = !whole && (!named.empty() || held) && patchNamedRows(named, held);
    patchOthersPriced_ = false;
    if (!patched) rebuildNow();
}

void EditSelectionScreen::catchUp() {
    firstBuildWaits_ = false;
    // Changes heard while hidden (made on another screen) that named their selections are
    // patched as they would have been on screen.
    if (builder_.page() && !wholeRedrawDue_ && (!patchNamed_.empty() || patchHeldRows_)) redrawDue();
    else rebuildNow();
}

bool EditSelectionScreen::groupsStartExpanded() const {
    return services_.preferences->boolRx(Prefs::selectionGroupsStartExpanded).value();
}

const std::optional<std::vector<std::string>>* EditSelectionScreen::dispositions(const std::string& detachment) const {
    const auto it = dispositions_.find(detachment);
    return it == dispositions_.end() ? nullptr : &it->second;
}

void EditSelectionScreen::chooseDisposition(const std::string& disposition) {
    services_.pipeline->setDisposition(disposition).detach();
    scheduleRebuild();
}

bool EditSelectionScreen::isHomebrewDetachment(const std::string& name) const {
    return hooks().isHomebrewDetachment && hooks().isHomebrewDetachment(name);
}

void EditSelectionScreen::arrangeLoadout(const std::string& stackId, const ArrangeLoadoutEdit::Change& change) {
    Selection* top = unit();
    if (!document_ || !top) return;
    takePreEdit();
    document_->session().apply(ArrangeLoadoutEdit(top->id, stackId, change)).detach();
    scheduleRedrawAfterEdit();
}

void EditSelectionScreen::applyOption(OptionCountEdit::Kind kind, const SelectionEntry& entry, Selection& parent,
                                      Selection* existing, const std::string& groupPath, bool ticked,
                                      const std::optional<std::string>& entryLinkId) {
    Selection* top = unit();
    if (!services_.pipeline || !top) return;
    if (parent.id.empty()) {
        // An option under an option not chosen yet: the stand-in is this screen's own, outside
        // the list, and changes through the rules alone.
        // Nothing of the list changed: no edit, no pass, no save; the screen shows the stand-in again.
        UnitOptionEdits* edits = builder_.edits();
        if (!edits) return;
        switch (kind) {
            case OptionCountEdit::Kind::plus: edits->handleAdd(entry, parent, existing, groupPath); break;
            case OptionCountEdit::Kind::minus: edits->handleRemove(entry, parent, existing); break;
            case OptionCountEdit::Kind::tick: edits->handleSingleSelection(entry, parent, ticked, entryLinkId, existing); break;
            case OptionCountEdit::Kind::groupChoice:
                edits->swapGroupChoice(entry, parent, ticked, groupPath, entryLinkId, existing);
                break;
        }
        scheduleRebuild();
        return;
    }
    OptionCountEdit edit(rulesState(), kind, {top->id, parent.id, existing ? existing->id : std::string()}, entry);
    edit.inGroup(groupPath).ticked(ticked, entryLinkId);
    takePreEdit();
    if (document_) document_->session().apply(edit).detach();
    // The redraw follows on the next turn, not inside the click: the rows the change named, or
    // everything when the rules refused the edit (it puts back the box the click ticked).
    scheduleRedrawAfterEdit();
}

void EditSelectionScreen::rebuildNow() {
    rebuildPending_ = false;
    firstBuildWaits_ = false;
    // Everything is redrawn: what was due to be patched with it.
    wholeRedrawDue_ = false;
    patchNamed_.clear();
    patchOthersPriced_ = false;
    patchHeldRows_ = false;
    if (loading_ || failed_ || !services_.pipeline) return;
    ++redraws_;
    // What the user looks at survives the redraw: an edit keeps the scroll position and the
    // focused option.
    const ViewStateKeeper::State view = ViewStateKeeper::capture(scroll_);
    // Colours and sizes changed: nothing drawn before is kept.
    const bool fresh = freshAll_ && builder_.page();
    if (fresh) freshAll_ = false;
    Selection* selected = unit();
    const auto list = currentList();
    if (selected && !selected->id.empty() && std::exchange(awaitsFirstUnit_, false) && services_.preferences &&
        services_.preferences->boolRx(Prefs::unitCardsStartExpanded).value())
        builder_.expanded().insert(headerKey(*selected));
    builder_.redrawWhole(scroll_, fresh);
    // The unit drawn; what it holds is taken once the window is idle.
    drawnUnit_ = selected && list ? selected : nullptr;
    drawnRevision_ = treeRevision_;
    preEditTaken_ = false;
    if (drawnUnit_) takeDrawnStateWhenIdle();
    ViewStateKeeper::restore(scroll_, view);
    updateAppBar();
    // On screen: laid out now, before the frame that follows, so a row or the header's cost chip
    // that changed size is drawn once where it ends up, not again in a second frame. A widget
    // shown here (the header's profile block made anew) asks for its paint on a later turn: that
    // too is asked now, or it would come as a frame of its own after the edit's.
    if (isVisible()) deliverPendingLayouts(/*alsoDeferredPaints=*/true);
}

const OptionDependencies& EditSelectionScreen::dependenciesFor(const Selection& unit) {
    RulesState& state = rulesState();
    const SelectionEntry& entry = state.getSharedEntryForSelection(unit);
    const std::string key = entry.id.str() + '|' + std::to_string(state.sharedData().generation) + '|' +
                            std::to_string(reinterpret_cast<std::uintptr_t>(state.catalogue()));
    if (!dependencies_ || dependenciesKey_ != key) {
        dependencies_ = OptionDependencies::of(state, entry);
        dependenciesKey_ = key;
    }
    return *dependencies_;
}

void EditSelectionScreen::takePreEdit() {
    // Only while the rows show the unit as it is: an edit made before the redraw of the last one
    // is followed by a whole redraw.
    Selection* top = unit();
    if (!top || top != drawnUnit_ || rebuildPending_ || firstBuildWaits_ || treeRevision_ != drawnRevision_) preEditTaken_ = false;
}

void EditSelectionScreen::takeDrawnStateWhenIdle() {
    // Read a moment after the frame that showed the rows: the first edit's click does not wait
    // for it (an edit before it redraws everything, as it always did). One timer, started again
    // by each redraw: a timer of its own per redraw piled up while redraws came faster.
    constexpr int idleFirst = 100;
    if (!drawnStateTimer_) {
        drawnStateTimer_ = new QTimer(this);
        drawnStateTimer_->setSingleShot(true);
        drawnStateTimer_->setInterval(idleFirst);
        connect(drawnStateTimer_, &QTimer::timeout, this, [this] { takeDrawnState(); });
    }
    drawnStateTimer_->start();
}

void EditSelectionScreen::takeDrawnState() {
    Selection* top = unit();
    // The redraw's revision: a patch since then took what it drew itself (preEditTaken_).
    if (preEditTaken_ || !top || top != drawnUnit_ || rebuildPending_ || firstBuildWaits_ || drawnRevision_ != treeRevision_ ||
        loading_ || failed_)
        return;
    drawnFacts_ = unitFactsOf(*top);
    drawnName_ = top->name;
    drawnHidden_ = dependenciesFor(*top).hiddenNow(rulesState(), *top);
    drawnHiddenKey_ = dependenciesKey_;
    preEditTaken_ = true;
}

bool EditSelectionScreen::sameNameRules(const std::string& drawn, const std::string& now) const {
    if (drawn == now) return true;
    const GameProfile profile = gameProfile();
    const std::string_view host = profile.subfactionHostName;
    const auto has = [](const std::string& name, std::string_view part) { return !part.empty() && name.find(part) != std::string::npos; };
    return has(drawn, "Detachment") == has(now, "Detachment") && has(drawn, host) == has(now, host);
}

bool EditSelectionScreen::patchNamedRows(const std::vector<std::string>& named, bool withHeldRows) {
    Selection* top = unit();
    const auto list = currentList();
    if (loading_ || failed_ || freshAll_ || !builder_.page() || !builder_.hasColumn() || !top || !list || top != drawnUnit_ ||
        !preEditTaken_ || !drawnFacts_.count(top->id))
        return false;
    // A detachment's choices and a subfaction host's parts read the whole list.
    if (isDetachmentScreen() || SubfactionHostTiles::partFor(*top, gameProfile())) return false;
    // The unit's name decides how the rows of its own options show (a detachment's rules, a
    // subfaction's lines): renamed otherwise, they are drawn again.
    if (!sameNameRules(drawnName_, top->name)) return false;
    // The per-model upgrades as the unit stands now: their rows follow the patch.
    builder_.refreshAssociationSlots();

    // What the rows are built from elsewhere in the unit: the conditions of its options.
    const UnitFacts now = unitFactsOf(*top);
    RulesState& state = rulesState();
    const OptionDependencies& dependencies = dependenciesFor(*top);
    if (dependenciesKey_ != drawnHiddenKey_) return false;
    std::vector<QString> keys;
    const std::vector<UnitEditorModel::ShownRow> shown = builder_.shownRows(keys);
    UnitEditorModel::PatchQuestion question;
    question.unitId = top->id;
    question.drawn = &drawnFacts_;
    question.now = &now;
    question.named = named;
    question.dependencies = &dependencies;
    question.hideTurned = [&](std::size_t at) {
        return at >= drawnHidden_.size() || dependencies.hiddenAt(state, *top, at) != drawnHidden_[at];
    };
    question.othersPriced = patchOthersPriced_;
    question.rows = &shown;
    // Another unit's change alone (nothing of this unit moved, no other unit re-priced): no row of
    // its own options shows anything new, only those naming the other units.
    const auto unmoved = [&] {
        if (!named.empty() || patchOthersPriced_ || now.size() != drawnFacts_.size()) return false;
        for (const auto& [id, facts] : now)
            if (const auto was = drawnFacts_.find(id); was == drawnFacts_.end() || !was->second.sameAs(facts) || was->second.costs != facts.costs)
                return false;
        return true;
    };
    const std::optional<std::vector<std::size_t>> rows =
        withHeldRows && unmoved() ? std::optional<std::vector<std::size_t>>(std::in_place) : UnitEditorModel::rowsToPatch(question);
    if (!rows) return false;
    std::vector<QString> rowKeys;
    rowKeys.reserve(rows->size());
    for (const std::size_t at : *rows) rowKeys.push_back(keys[at]);
    if (withHeldRows)
        for (const QString& key : builder_.rowsReadingOtherUnits()) {
            if (std::find(rowKeys.begin(), rowKeys.end(), key) != rowKeys.end()) continue;
            // Built anew, a row keyed apart would be keyed apart from the one it stands for.
            const auto at = std::find(keys.begin(), keys.end(), key);
            if (at == keys.end() || !shown[static_cast<std::size_t>(at - keys.begin())].tile ||
                shown[static_cast<std::size_t>(at - keys.begin())].keyedApart)
                return false;
            rowKeys.push_back(key);
        }

    const ViewStateKeeper::State view = ViewStateKeeper::capture(scroll_);
    if (!builder_.patchRows(rowKeys)) return false;
    ++redraws_;
    // What the unit holds now, as the rows show it: the next edit's change is held against it.
    drawnFacts_ = now;
    drawnName_ = top->name;
    drawnRevision_ = treeRevision_;
    preEditTaken_ = true;
    ViewStateKeeper::restore(scroll_, view);
    updateAppBar();
    if (isVisible()) deliverPendingLayouts(/*alsoDeferredPaints=*/true);
    return true;
}

void EditSelectionScreen::navigateToReferenceWithKeyword(const Selection& selection, const QString& keyword) {
    try {
        const SelectionEntry& entry = rulesState().getSharedEntryForSelection(selection);
        if (entry.id.empty() || !hooks().findMatchingUnit) return;
        const auto list = currentList();
        auto found = hooks().findMatchingUnit(entry.name, list ? list->catalogue : std::string(), entry.id);
        auto alive = alive_;
        found.onFinished([found, keyword, alive] {
            try {
                const QVariant unitFound = found.result();
                if (!unitFound.isValid()) return;
                // The look-up's own arguments (the unit with the game whose reference it is in)
                // take the keyword beside them.
                QVariantMap args = unitFound.typeId() == QMetaType::QVariantMap ? unitFound.toMap()
                                                                                : QVariantMap{{QStringLiteral("unit"), unitFound}};
                args.insert(QStringLiteral("initialQuery"), keyword);
                NavigationService::toNamed(QStringLiteral("/reference-unit"), args);
            } catch (const std::exception& e) {
                Log::error(std::string("[Reference] Error navigating to reference with keyword: ") + e.what());
            }
        });
    } catch (const std::exception& e) {
        Log::error(std::string("[Reference] Error navigating to reference with keyword: ") + e.what());
    }
}

void EditSelectionScreen::adjustAssociation(const AssociationSlot& slot, const std::string& modelId, int change) {
    Selection* top = unit();
    if (!document_ || !top || modelId.empty()) return;
    takePreEdit();
    document_->session().apply(AssignAssociationEdit(document_->rulesState(), top->id, slot, modelId, change)).detach();
    scheduleRedrawAfterEdit();
}

void EditSelectionScreen::ensureDispoResolved(const std::string& name) {
    if (!is11e() || dispositions_.count(name) || dispositionsPending_.count(name)) return;
    dispositionsPending_.insert(name);
    QPointer<EditSelectionScreen> self(this);
    QTimer::singleShot(0, this, [self, name] {
        if (!self) return;
        auto* provider = ServiceRegistry::shared().find<DetachmentDispositions>();
        auto store = [self, name](std::optional<std::vector<std::string>> result) {
            if (!self) return;
            self->dispositionsPending_.erase(name);
            if (result && result->empty()) result.reset();
            self->dispositions_[name] = std::move(result);
            self->scheduleRebuild();
        };
        if (!provider) {
            store(std::nullopt);
            return;
        }
        try {
            // The list's edition answers, with the game data the editor has loaded for it.
            const auto list = self->currentList();
            RulesHost* gameData = self->document_ ? &self->rulesState() : nullptr;
            auto future = provider->dispositionsForDetachment(name, DispositionQuery{list ? list->gameSystemId : std::string(), gameData});
            future.onFinished([future, store, name] {
                try {
                    store(future.result());
                } catch (const std::exception& e) {
                    Log::warning(fmt::format("Failed to resolve disposition for \"{}\": {}", name, e.what()));
                    store(std::nullopt);
                }
            });
        } catch (const std::exception& e) {
            Log::warning(fmt::format("Failed to resolve disposition for \"{}\": {}", name, e.what()));
            store(std::nullopt);
        }
    });
}

void EditSelectionScreen::navigateToDetachmentReference(const std::string& name) {
    QPointer<EditSelectionScreen> self(this);
    auto noMatch = [self, name] {
        if (self) AppSnackbar::error(QString(), QStringLiteral("No reference found for ") + toQString(name));
    };
    if (!hooks().findMatchingDetachmentName) {
        noMatch();
        return;
    }
    try {
        // The list's own game answers, and its page reads that game's reference: another tab's
        // list may have made another game the active one.
        const auto list = currentList();
        const std::string gameSystemId = list ? list->gameSystemId : std::string();
        auto found = hooks().findMatchingDetachmentName(name, gameSystemId);
        found.onFinished([found, self, noMatch, gameSystemId] {
            try {
                const QString match = found.result();
                if (match.isEmpty()) {
                    noMatch();
                    return;
                }
                QVariantMap args{{QStringLiteral("detachmentName"), match}};
                if (!gameSystemId.empty()) args.insert(QStringLiteral("gameSystemId"), toQString(gameSystemId));
                NavigationService::toNamed(QStringLiteral("/reference-detachment"), args);
            } catch (const std::exception& e) {
                Log::error(std::string("[Reference] Error navigating to detachment reference: ") + e.what());
                if (self) AppSnackbar::show(QString(), QStringLiteral("Error loading reference"), std::chrono::seconds(2));
            }
        });
    } catch (const std::exception& e) {
        Log::error(std::string("[Reference] Error navigating to detachment reference: ") + e.what());
        if (self) AppSnackbar::show(QString(), QStringLiteral("Error loading reference"), std::chrono::seconds(2));
    }
}

}  // namespace tallyhorn
