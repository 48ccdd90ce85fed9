#include "ui/unit_editor/edit_selection_screen.h"

#include "ui/account/sync_status_icon.h"
#include "app/sync/list_sync_editing.h"
#include "app/sync/sync_lifecycle.h"
#include "core/drumvale/profiles/dru_profile_order.h"
#include "core/reference/edition_reference_source.h"
#include "ui/drumvale/kit/dru_term_tip.h"
#include "ui/drumvale/style/dru_style.h"
#include "ui/reference/game_term_description.h"

#include "app/reference/detachment_dispositions.h"
#include "app/shell/edit_pipeline.h"
#include "app/shell/game_data_service.h"
#include "app/lists/list_lifecycle.h"
#include "app/settings/preference_source.h"
#include "app/lists/list_store.h"
#include "app/settings/preference_store.h"
#include "app/settings/prefs.h"
#include "core/rules/rules_state.h"
#include "app/shell/edit_session.h"
#include "app/shell/list_document.h"
#include "app/lists/list_sync.h"
#include "core/rules/constraint_violation.h"
#include "core/roster/army_list.h"
#include "core/roster/installed_system_key.h"
#include "core/gamedata/catalogue.h"
#include "core/gamedata/game_system.h"
#include "core/gamedata/game_data_ids.h"
#include "core/rules/rules_host.h"
#include "app/base/service_registry.h"
#include "core/gamedata/game_profiles.h"
#include "core/rules/profile_resolution.h"
#include "core/roster/force.h"
#include "core/rules/cost_names.h"
#include "core/rules/cost_service.h"
#include "core/rules/force_unique_use.h"
#include "core/rules/profile_modifier_service.h"
#include "core/rules/rules_engine.h"
#include "core/rules/unit_size_options.h"
#include "core/structure/detachments.h"
#include "core/structure/keyword_display.h"
#include "core/structure/option_order.h"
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
#include "ui/reference/keyword_chip.h"
#include "ui/unit_editor/option_tile.h"
#include "ui/unit_editor/profile_order.h"
#include "ui/unit_editor/subfaction_host_tiles.h"
#include "core/edit/model_edits.h"
#include "core/edit/option_count_edit.h"
#include "core/edit/option_count_rules.h"
#include "ui/unit_editor/unit_profile_blocks.h"
#include "ui/widgets/generic_profile_list.h"
#include "ui/widgets/collapsible_card.h"
#include "ui/widgets/flow_layout.h"
#include "ui/base/page.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QEvent>
#include <QtCore/QPointer>
#include <QtCore/QTimer>
#include <QtCore/QVariantMap>
#include <QtGui/QKeyEvent>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QProgressBar>
#include <QtWidgets/QRadioButton>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QStackedLayout>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QVBoxLayout>

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <unordered_set>
#include <utility>

#include "core/structure/model_loadout_arrangement.h"

namespace tallyhorn {

using namespace unit_editor_paths;

namespace {

QString q(std::string_view s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }

// The unit is priced in the game system its document's rules state reads.
CostNames editorCostNames(const RulesState& state, const ArmyList& list) { return CostNames::of(list, state.gameSystem()); }

EditSelectionScreen::ReferenceHooks& hooks() {
    static EditSelectionScreen::ReferenceHooks h;
    return h;
}

bool contains(std::string_view text, std::string_view part) { return !part.empty() && text.find(part) != std::string_view::npos; }

bool isSpecialHeaderlessName(const std::string& name) {
    return name == "Detachment" || name == "Detachments" || name == "Detachment Choice" || name == "Show/Hide Options" ||
           name == "Battle Size";
}

std::string trimmedLower(std::string_view text) {
    std::string out;
    for (char c : text) out += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    const auto b = out.find_first_not_of(" \t\r\n");
    const auto e = out.find_last_not_of(" \t\r\n");
    return b == std::string::npos ? std::string() : out.substr(b, e - b + 1);
}

// Detachment points among display costs ("Detachment Points" or "DP", any case).
double detachmentPointsOf(const std::vector<Cost>& costs) {
    double total = 0;
    for (const auto& c : costs) {
        const std::string name = trimmedLower(c.name);
        if (name != "detachment points" && name != "dp") continue;
        try {
            total += std::stod(c.value);
        } catch (...) {
        }
    }
    return total;
}

QLabel* smallLabel(const QString& text, const QColor& color, QWidget* parent, const QString& name) {
    auto* label = new QLabel(text, parent);
    label->setObjectName(name);
    label->setWordWrap(true);
    TextStyle::apply(label, 12);
    label->setStyleSheet(QStringLiteral("color: %1;").arg(color.name()));
    return label;
}

// The icon of the set that stands for a button's glyph, empty when it has none.
QString iconFor(const QString& glyph) {
    if (glyph == QStringLiteral("\u2212")) return QStringLiteral("minus");
    if (glyph == QStringLiteral("+")) return QStringLiteral("plus");
    if (glyph == QStringLiteral("\u2190")) return QStringLiteral("arrow-left");
    if (glyph == QStringLiteral("reference")) return QStringLiteral("book-open-variant");
    return {};
}

// An option's control whose click shows in the frame that shows what the click changed: a Qt
// button repaints itself at once on press and again on release, two frames of their own before
// the edit's, each painting the window down to the control. Its pressed look is drawn only for a
// press held longer than a click: a press and its release handled on two turns of the event loop
// (as a real window's input often is) would paint a frame between them.
template <class Button>
class OneFrameButton : public Button {
public:
    using Button::Button;

protected:
    void mousePressEvent(QMouseEvent* event) override {
        const QPointer<QWidget> self(this);
        withoutPaints([&] { Button::mousePressEvent(event); }, false);
        if (self && this->isDown()) showPressedWhenHeld();
    }
    void mouseReleaseEvent(QMouseEvent* event) override {
        withoutPaints([&] { Button::mouseReleaseEvent(event); }, true);
    }
    // Space presses and releases the control as the pointer does, with the same immediate
    // repaints.
    void keyPressEvent(QKeyEvent* event) override {
        if (event->key() != Qt::Key_Space || event->isAutoRepeat()) return Button::keyPressEvent(event);
        const QPointer<QWidget> self(this);
        withoutPaints([&] { Button::keyPressEvent(event); }, false);
        if (self && this->isDown()) showPressedWhenHeld();
    }
    void keyReleaseEvent(QKeyEvent* event) override {
        if (event->key() != Qt::Key_Space || event->isAutoRepeat()) return Button::keyReleaseEvent(event);
        withoutPaints([&] { Button::keyReleaseEvent(event); }, true);
    }

private:
    static constexpr std::chrono::milliseconds kHeldPress{150};

    void showPressedWhenHeld() {
        QTimer::singleShot(kHeldPress, this, [this] {
            if (this->isDown()) this->update();
        });
    }

    // Handles the event with the control's immediate repaints off; when `paint`, it asks for its
    // paint in the coming frame.
    template <class Handle>
    void withoutPaints(Handle&& handle, bool paint) {
        const QPointer<QWidget> self(this);
        if (!this->updatesEnabled()) {
            handle();
            return;
        }
        // A widget whose updates are off is not repainted at once.
        this->setAttribute(Qt::WA_UpdatesDisabled, true);
        handle();
        if (!self) return;
        this->setAttribute(Qt::WA_UpdatesDisabled, false);
        if (paint) this->update();
    }
};

QToolButton* roundButton(const QString& text, const QString& name, QWidget* parent, bool optionControl = false) {
    auto* b = optionControl ? new OneFrameButton<QToolButton>(parent) : new QToolButton(parent);
    b->setObjectName(name);
    b->setText(text);
    b->setIconSize(QSize(22, 22));
    if (const QString icon = iconFor(text); !icon.isEmpty())
        AppIcons::attach(b, icon, [] { return AppColors::primaryText(); }, text == QStringLiteral("reference") ? QStringLiteral("Ref") : text);
    b->setMinimumSize(32, 32);
    b->setAutoRaise(true);
    b->setCursor(Qt::PointingHandCursor);
    return b;
}

// What tests and tools read off a tile: where it stands in the roster and what it offers.
void describeTile(QWidget* tile, const SelectionEntry& entry, const Selection& parent, const Selection* existing,
                  const std::string& groupPath) {
    tile->setProperty("optionId", q(entry.id));
    tile->setProperty("entryType", q(entry.type));
    tile->setProperty("parentId", q(parent.id));
    tile->setProperty("existingId", existing ? q(existing->id) : QString());
    tile->setProperty("groupPath", q(groupPath));
}

QWidget* spacer(QWidget* parent) {
    auto* w = new QWidget(parent);
    w->setObjectName(QStringLiteral("entrySpacer"));
    w->setFixedHeight(4);
    return w;
}

}  // namespace

void EditSelectionScreen::setReferenceHooks(ReferenceHooks h) { hooks() = std::move(h); }
const EditSelectionScreen::ReferenceHooks& EditSelectionScreen::referenceHooks() { return hooks(); }

QString EditSelectionScreen::headerKey(const Selection& unit) { return q(unit.entryId + "_" + unit.id + "_" + unit.id); }

// ---- Frame ---------------------------------------------------------------------------------------

namespace {

// The id of the list's top-level unit that holds the selection (the unit itself when it is one).
bool holds(const Selection& from, const Selection& wanted) {
    if (&from == &wanted) return true;
    for (const auto& child : from.children())
        if (holds(*child, wanted)) return true;
    return false;
}
const std::string* topLevelIdOf(const ArmyList& list, const Selection& selection) {
    for (const auto& force : list.forces())
        for (const auto& unit : force->selections)
            if (holds(*unit, selection)) return &unit->id;
    return nullptr;
}

}  // namespace

EditSelectionScreen::Services EditSelectionScreen::Services::registered() {
    ServiceRegistry& registry = ServiceRegistry::shared();
    const PreferenceSource* preferences = registry.find<PreferenceSource>();
    ListLifecycle* lists = registry.find<ListLifecycle>();
    return {registry.find<EditPipeline>(), registry.find<GameDataService>(), lists ? &lists->listStore() : nullptr,
            preferences ? &preferences->preferences() : nullptr, registry.find<SyncLifecycle>()};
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
    const std::string* top = shown && list ? topLevelIdOf(*list, *shown) : nullptr;
    const bool mine = !top || change.has(EditChange::listReplaced) || change.has(EditChange::structureChanged) ||
                      change.has(EditChange::selectedChanged) || (change.has(EditChange::unitsChanged) && change.unitIds.empty()) ||
                      change.names(*top);
    if (!mine) return;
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
    if (firstBuildWaits_) rebuildNow();
    QWidget::showEvent(event);
    appBar_->setVisible(!isEmbedded());
}

void EditSelectionScreen::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // Sent before the screen is shown in its new place: the rows are there on its first frame.
    if (event->type() == QEvent::ParentChange && firstBuildWaits_ && parentWidget()) rebuildNow();
}

QWidget* EditSelectionScreen::body() const {
    if (firstBuildWaits_) const_cast<EditSelectionScreen*>(this)->rebuildNow();
    return body_;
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
        auto pendingLoadGameSystem = services.gameData->loadGameSystem(q(list->gameSystemName.empty() ? list->gameSystemId : list->gameSystemName));
        co_await pendingLoadGameSystem;
        auto pendingLoadCatalogue = services.gameData->loadCatalogue(q(list->gameSystemName.empty() ? list->gameSystemId : list->gameSystemName),
                                                              q(list->catalogue));
        co_await pendingLoadCatalogue;
        // Another catalogue's data is in memory when this one failed: nothing is recalculated.
        if (const auto refusal = services.pipeline->editRefusalFor(*list)) {
            Log::warning("EditSelectionScreen: " + refusal->toStdString());
            if (self)
                if (auto* failed = self->findChild<QLabel*>(QStringLiteral("editSelectionFailed"))) failed->setText(*refusal);
            throw std::runtime_error(refusal->toStdString());
        }
        std::shared_ptr<ArmyList> loaded = co_await services.store->loadFullArmyList(list->id);
        if (!loaded) throw std::runtime_error("the list could not be read");
        EditPipeline::UpdateOptions options;
        options.reassessHidden = true;
        options.isReload = true;
        services.pipeline->openForEdit(loaded, options).detach();
        // The list read is the one under edit now: its document is the one to follow.
        if (self && (!self->document_ || self->document_->id() != loaded->id))
            self->setDocument(services.pipeline->documents().find(loaded->id));
        // Built only when the data changed (the load invalidates a replaced model's index).
        if (const auto opened = services.pipeline->documents().find(loaded->id))
            opened->rulesState().rules().index().populateSharedSelectionEntries();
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
        expanded_.insert(headerKey(*selected));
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
    auto* back = roundButton(QStringLiteral("\u2190"), QStringLiteral("editSelectionBack"), bar);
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
    reference_ = roundButton(QStringLiteral("reference"), QStringLiteral("editSelectionReference"), bar);
    reference_->setToolTip(QStringLiteral("Reference"));
    connect(reference_, &QToolButton::clicked, this, [this] {
        const auto list = currentList();
        if (Selection* s = unit(); list && s && hooks().openReferenceFor) hooks().openReferenceFor(*list, *s);
    });
    row->addWidget(reference_);
    violations_ = roundButton(QString(), QStringLiteral("editSelectionViolations"), bar);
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
    title_->setText(q(homebrewListDisplayName(list->name, list->catalogue)));
    points_->setText(q(CostService::getTotalCostText(*list, editorCostNames(rulesState(), *list), true)));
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

std::optional<std::vector<std::string>> EditSelectionScreen::cachedDispositions(const std::string& name) const {
    auto it = dispositions_.find(name);
    if (it == dispositions_.end()) return std::nullopt;
    return it->second.value_or(std::vector<std::string>{});
}

GameProfile EditSelectionScreen::gameProfile() const {
    const auto list = currentList();
    return GameProfiles::forSystemId(list ? list->gameSystemId : std::string());
}

std::optional<std::string> EditSelectionScreen::gameSystemId() const {
    const auto list = currentList();
    if (!list) return std::nullopt;
    // The installed folder: the game's own reference (terms, keywords) is read from it.
    return installedSystemKey(*list);
}

bool EditSelectionScreen::isOstvaneBranch() const {
    const auto list = currentList();
    if (!list) return false;
    const auto at = list->gameSystemId.find('_');
    return at != std::string::npos && list->gameSystemId.substr(at + 1) == "ostvane";
}

bool EditSelectionScreen::isDetachmentScreen() const {
    Selection* s = unit();
    if (!s || !services_.pipeline) return false;
    const std::string& name = rulesState().getSharedEntryForSelection(*s).name;
    return name == "Detachment" || name == "Detachments" || name == "Detachment Choice";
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
    const bool patched = !whole && !named.empty() && patchNamedRows(named);
    patchOthersPriced_ = false;
    if (!patched) rebuildNow();
}

void EditSelectionScreen::refreshAssociationSlots() {
    Selection* s = unit();
    if (!s || s->id.empty()) {
        slots_.clear();
        return;
    }
    AssociationService associations(rulesState());
    slots_ = associations.slotsForUnit(*s);
    if (!slots_.empty()) associations.reconcileUnit(*s, slots_);
}

bool EditSelectionScreen::controlTargets(int builtAt, const SelectionRef& parentRef, const SelectionRef& existingRef,
                                         Selection*& parent, Selection*& existing) const {
    parent = existing = nullptr;
    if (!builtForCurrentTree(builtAt)) return false;
    parent = resolve(parentRef);
    existing = resolve(existingRef);
    return parent && (existingRef.isNone() || existing);
}

bool EditSelectionScreen::builtForCurrentTree(int builtAt) const {
    if (builtAt == treeRevision_) return true;
    Log::debug("EditSelectionScreen: ignoring a control built before the last change of the list");
    return false;
}

EditSelectionScreen::SelectionRef EditSelectionScreen::refTo(const Selection* selection) {
    if (!selection) return {};
    // Placeholders live in this screen's own (mutable) store.
    if (selection->id.empty()) return {std::string(), const_cast<Selection*>(selection)};
    return {selection->id, nullptr};
}

namespace {
Selection* findById(Selection& from, const std::string& id) {
    if (from.id == id) return &from;
    for (const auto& child : from.children())
        if (Selection* found = findById(*child, id)) return found;
    return nullptr;
}
}  // namespace

namespace {
// The chosen selection a direct option of the parent stands for.
Selection* chosenChild(Selection& parent, std::string_view childEntryId) {
    for (auto& c : parent.children())
        if (lastSegment(c->entryId) == childEntryId) return c.get();
    return nullptr;
}
// The chosen selection an option reached through a link stands for.
Selection* chosenThroughLink(Selection& parent, const std::string& linkId, std::string_view targetId) {
    for (auto& c : parent.children())
        if (c->entryId.find(linkId) != std::string::npos) return c.get();
    for (auto& c : parent.children())
        if (lastSegment(c->entryId) == targetId && c->entryGroupId.empty()) return c.get();
    return nullptr;
}
}  // namespace

Selection* EditSelectionScreen::resolve(const SelectionRef& ref) const {
    if (ref.placeholder) return ref.placeholder;
    if (ref.id.empty()) return nullptr;
    Selection* top = unit();
    Selection* found = top ? findById(*top, ref.id) : nullptr;
    if (!found) Log::debug(fmt::format("EditSelectionScreen: selection {} is no longer in the unit", ref.id));
    return found;
}

// What a row's controls act on. A kept row's binding takes the values of each redraw that keeps
// it, so its controls always act on the option as the last redraw found it.
struct EditSelectionScreen::TileBinding {
    int built = 0;          // the tree revision the values were taken at
    QString key;            // the row's key, the prefix of its blocks' keys
    SelectionEntry entry;   // the option (or the group's entry for group rows)
    SelectionEntryGroup group;  // group rows: the group
    SelectionRef parent, existing, shown;
    std::optional<std::string> linkId;
    std::string groupPath;
    bool detachment = false;    // the option stands under a detachment
    // What a patch builds the row again from: where it comes from, and what its builder was given.
    RowOrigin origin;
    QPointer<QWidget> into;
    // Entry of a group: the options as the group listed them, this one's place among them, and
    // the group.
    std::shared_ptr<const std::vector<OptionRecord>> records;
    std::size_t recordAt = 0;
    std::shared_ptr<const SelectionEntryGroup> groupOf;
    bool singleChoice = false, severalChoice = false;
    std::string parentGroupName;  // group: the group path above it
};

Selection& EditSelectionScreen::placeholderFor(const QString& key) {
    const Selection& none = UnitOptionEdits::placeholder();
    if (auto it = placeholders_.find(key); it != placeholders_.end()) return *it->second;
    std::unique_ptr<Selection> stand;
    if (auto it = unclaimedPlaceholders_.find(key); it != unclaimedPlaceholders_.end()) {
        stand = std::move(it->second);
        unclaimedPlaceholders_.erase(it);
        // The same address for the kept row, as the options' rules first made it.
        *stand = Selection(none.id, none.name, none.entryId, none.number);
    } else {
        stand = std::make_unique<Selection>(none.id, none.name, none.entryId, none.number);
    }
    return *placeholders_.emplace(key, std::move(stand)).first->second;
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
        if (!edits_) return;
        switch (kind) {
            case OptionCountEdit::Kind::plus: edits_->handleAdd(entry, parent, existing, groupPath); break;
            case OptionCountEdit::Kind::minus: edits_->handleRemove(entry, parent, existing); break;
            case OptionCountEdit::Kind::tick: edits_->handleSingleSelection(entry, parent, ticked, entryLinkId, existing); break;
            case OptionCountEdit::Kind::groupChoice:
                edits_->swapGroupChoice(entry, parent, ticked, groupPath, entryLinkId, existing);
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

QString EditSelectionScreen::uniqueKey(const QString& key) const {
    const QHash<QString, Kept>& taken = redrawing_ ? keeping_ : kept_;
    const auto free = [&](const QString& k) {
        const auto it = taken.find(k);
        return it == taken.end() || !it->widget;
    };
    if (free(key)) return key;
    for (int n = 2;; ++n)
        if (const QString next = key + QLatin1Char('#') + QString::number(n); free(next)) return next;
}

namespace {

// A widget no redraw shows any more: out of its parent at once (so nothing finds it there), and
// deleted later, as it may hold the control whose click led here.
void letGo(QWidget* w) {
    w->hide();
    w->setParent(nullptr);
    w->deleteLater();
}

}  // namespace

QWidget* EditSelectionScreen::reclaim(const QString& key, const QString& look, const TileBinding* fresh) {
    // Only a redraw takes widgets back: content built on opening a row is new.
    if (!redrawing_) return nullptr;
    const auto it = kept_.find(key);
    if (it == kept_.end() || !it->widget || it->look != look) return nullptr;
    Kept kept = *it;
    kept_.erase(it);
    if (fresh && kept.binding) *kept.binding = *fresh;
    // The layout it goes into moves it, when it goes elsewhere than before.
    keeping_.insert(key, kept);
    return kept.widget;
}

void EditSelectionScreen::keep(const QString& key, const QString& look, QWidget* widget, std::shared_ptr<TileBinding> binding) {
    if (!widget) return;
    (redrawing_ ? keeping_ : kept_).insert(key, Kept{widget, look, std::move(binding)});
}

void EditSelectionScreen::relayout(QVBoxLayout* layout, const std::vector<QWidget*>& widgets, bool stretch) {
    std::vector<QWidget*> held;
    bool stretched = false;
    for (int i = 0; i < layout->count(); ++i) {
        QLayoutItem* item = layout->itemAt(i);
        if (QWidget* w = item->widget()) held.push_back(w);
        else stretched = item->spacerItem() != nullptr && i == layout->count() - 1;
    }
    if (held != widgets || stretched != stretch) {
        while (QLayoutItem* item = layout->takeAt(0)) {
            if (QWidget* w = item->widget(); w && std::find(widgets.begin(), widgets.end(), w) == widgets.end()) dropped_.push_back(w);
            delete item;
        }
        for (QWidget* w : widgets) layout->addWidget(w);
        if (stretch) layout->addStretch(1);
    }
    for (QWidget* w : widgets) {
        placed_.insert(w);
        // Shown now, not on the layout's later turn: no frame shows the row missing.
        showWithParent(w);
    }
    if (!redrawing_) {
        for (const QPointer<QWidget>& w : dropped_)
            if (w) letGo(w);
        dropped_.clear();
    }
}

void EditSelectionScreen::rebuildNow() {
    rebuildPending_ = false;
    firstBuildWaits_ = false;
    // Everything is redrawn: what was due to be patched with it.
    wholeRedrawDue_ = false;
    patchNamed_.clear();
    patchOthersPriced_ = false;
    if (loading_ || failed_ || !services_.pipeline) return;
    ++redraws_;
    rowsShown_ = rowsTouched_ = rowsMade_ = rowsPatched_ = 0;
    patchedRows_.clear();
    lastRedrawPatched_ = false;
    // What the user looks at survives the redraw: an edit keeps the scroll position and the
    // focused option.
    const ViewStateKeeper::State view = ViewStateKeeper::capture(scroll_);
    if (freshAll_ && body_) {
        // Colours and sizes changed: nothing drawn before is kept.
        freshAll_ = false;
        kept_.clear();
        if (QWidget* old = scroll_->takeWidget()) {
            old->hide();
            old->deleteLater();
        }
        body_ = nullptr;
        column_ = nullptr;
    }
    if (!body_) {
        auto* page = new QWidget();
        page->setObjectName(QStringLiteral("editSelectionPage"));
        page->setStyleSheet(OptionTile::pageStyleSheet());
        auto* centre = new QHBoxLayout(page);
        centre->setContentsMargins(16, 16, 16, 16);
        auto* bodyWidget = new QWidget(page);
        bodyWidget->setObjectName(QStringLiteral("editSelectionColumn"));
        bodyWidget->setMaximumWidth(960);
        bodyWidget->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
        centre->addStretch(1);
        centre->addWidget(bodyWidget, 1000);
        centre->addStretch(1);
        auto* column = new QVBoxLayout(bodyWidget);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(6);
        body_ = page;
        column_ = bodyWidget;
        scroll_->setWidget(page);
    }
    // The stand-ins and the edit helper that rows let go of this time outlive them by one redraw.
    previousPlaceholders_ = std::move(unclaimedPlaceholders_);
    unclaimedPlaceholders_ = std::move(placeholders_);
    placeholders_.clear();
    previousEdits_ = std::move(edits_);
    redrawing_ = true;
    keeping_.clear();
    placed_.clear();

    std::vector<QWidget*> shown;
    refreshAssociationSlots();
    Selection* selected = unit();
    const auto list = currentList();
    if (selected && !selected->id.empty() && std::exchange(awaitsFirstUnit_, false) && services_.preferences &&
        services_.preferences->boolRx(Prefs::unitCardsStartExpanded).value())
        expanded_.insert(headerKey(*selected));
    if (selected && list) {
        // The screen's own rules change only stand-ins (options under an option not chosen);
        // changes of the list are edits applied through the session.
        edits_ = std::make_unique<UnitOptionEdits>(rulesState(), *selected, UnitOptionEdits::HandOff());
        const SelectionEntry entry = rulesState().getSharedEntryForSelection(*selected);
        const GameProfile profile = gameProfile();
        const auto part = SubfactionHostTiles::partFor(*selected, profile);
        if (part == SubfactionHostPart::faction) {
            shown.push_back(new SubfactionHostFactionDetails(*list, *selected, column_));
        } else {
            if (part != SubfactionHostPart::subfaction && !isSpecialHeaderlessName(entry.name))
                shown.push_back(buildHeaderCard(*selected, entry, column_));
            shown.push_back(buildSelectionsEntries(entry, *selected, std::string(), column_, QStringLiteral("unit|") + q(selected->id)));
        }
    }
    relayout(static_cast<QVBoxLayout*>(column_->layout()), shown, true);

    // What this redraw did not take back goes.
    redrawing_ = false;
    for (const Kept& left : std::as_const(kept_))
        if (left.widget) dropped_.push_back(left.widget);
    for (const QPointer<QWidget>& w : dropped_)
        if (w && !placed_.contains(w)) letGo(w);
    dropped_.clear();
    placed_.clear();
    kept_ = std::move(keeping_);
    keeping_.clear();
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

namespace {
// What a group's row counts: its picks, or its models where the picks are models.
QString groupCountText(Selection& parent, const std::string& groupPath) {
    const auto inGroup = UnitOptionEdits::childrenInGroup(parent, groupPath);
    bool modelsOnly = false;
    if (!inGroup.empty()) {
        const Selection& first = *inGroup.front();
        bool kidsAllModels = !first.children().empty();
        for (const auto& c : first.children())
            if (c->type != "model") kidsAllModels = false;
        modelsOnly = first.type == "model" || kidsAllModels;
    }
    return QString::number(UnitOptionEdits::countSelectionsInGroupRecursively(parent, groupPath, modelsOnly));
}

// Each "::"-separated part of a path.
std::vector<std::string_view> segmentsOf(std::string_view path) {
    std::vector<std::string_view> out;
    while (!path.empty()) {
        const auto at = path.find("::");
        out.push_back(path.substr(0, at));
        if (at == std::string_view::npos) break;
        path.remove_prefix(at + 2);
    }
    return out;
}

bool sharesSegment(std::string_view a, std::string_view b) {
    const auto left = segmentsOf(a);
    for (std::string_view part : segmentsOf(b))
        if (std::find(left.begin(), left.end(), part) != left.end()) return true;
    return false;
}

}  // namespace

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
    // for it (an edit before it redraws everything, as it always did).
    constexpr int idleFirst = 100;
    QTimer::singleShot(idleFirst, this, [this, revision = treeRevision_] {
        Selection* top = unit();
        if (preEditTaken_ || !top || top != drawnUnit_ || rebuildPending_ || firstBuildWaits_ || revision != treeRevision_ ||
            drawnRevision_ != treeRevision_ || loading_ || failed_)
            return;
        drawnFacts_ = unitFactsOf(*top);
        drawnHidden_ = dependenciesFor(*top).hiddenNow(rulesState(), *top);
        drawnHiddenKey_ = dependenciesKey_;
        preEditTaken_ = true;
    });
}

bool EditSelectionScreen::patchNamedRows(const std::vector<std::string>& named) {
    Selection* top = unit();
    const auto list = currentList();
    if (loading_ || failed_ || freshAll_ || !body_ || !column_ || !top || !list || top != drawnUnit_ || !preEditTaken_ ||
        !drawnFacts_.count(top->id))
        return false;
    // A detachment's choices, a subfaction host's parts and per-model upgrades read the whole
    // list or unit.
    if (isDetachmentScreen() || SubfactionHostTiles::partFor(*top, gameProfile())) return false;
    // Associations and loadouts: their rows follow the whole unit.
    refreshAssociationSlots();
    if (!slots_.empty()) return false;

    // The selections that came, went or changed since the last redraw, the named ones first.
    const UnitFacts now = unitFactsOf(*top);
    std::vector<std::string> changed;
    const auto note = [&](const std::string& id) {
        if (std::find(changed.begin(), changed.end(), id) == changed.end()) changed.push_back(id);
    };
    for (const std::string& id : named) {
        // Named outside this unit as it was and as it is: where it shows is not known here.
        if (!now.count(id) && !drawnFacts_.count(id)) return false;
        note(id);
    }
    for (const auto& [id, facts] : now)
        if (const auto was = drawnFacts_.find(id); was == drawnFacts_.end() || !was->second.sameAs(facts)) note(id);
    for (const auto& [id, facts] : drawnFacts_)
        if (!now.count(id)) note(id);
    const auto factsOf = [&](const std::string& id) -> const SelectionFacts& {
        const auto it = now.find(id);
        return it != now.end() ? it->second : drawnFacts_.at(id);
    };

    // What the rows are built from elsewhere in the unit: the conditions of its options.
    RulesState& state = rulesState();
    const SelectionEntry& entry = state.getSharedEntryForSelection(*top);
    const OptionDependencies& dependencies = dependenciesFor(*top);
    if (dependenciesKey_ != drawnHiddenKey_) return false;
    std::vector<const SelectionFacts*> changedFacts;
    for (const std::string& id : changed)
        if (id != top->id) changedFacts.push_back(&factsOf(id));
    // An option or group that a condition hides or shows now changes the unit's rows, not one
    // row: those whose hiding conditions count what changed are looked at again.
    const auto costChanged = [&](const std::string& type) {
        if (patchOthersPriced_) return true;
        const auto costOf = [&](const SelectionFacts& facts) {
            for (const auto& [id, value] : facts.costs)
                if (id == type) return value;
            return std::string();
        };
        for (const auto& [id, facts] : now) {
            const auto was = drawnFacts_.find(id);
            if (costOf(facts) != (was == drawnFacts_.end() ? std::string() : costOf(was->second))) return true;
        }
        for (const auto& [id, facts] : drawnFacts_)
            if (!now.count(id) && !costOf(facts).empty()) return true;
        return false;
    };
    for (const std::size_t at : dependencies.hidesTurnedBy(changedFacts, costChanged))
        if (at >= drawnHidden_.size() || dependencies.hiddenAt(state, *top, at) != drawnHidden_[at]) return false;
    // The rows kept now, by the selection they stand under.
    std::map<std::string, std::vector<QString>> rowsUnder;
    for (auto it = kept_.cbegin(); it != kept_.cend(); ++it) {
        const TileBinding* b = it->binding.get();
        if (!it->widget || !b || b->origin.kind == RowKind::other) continue;
        if (!b->parent.placeholder && !b->parent.id.empty()) rowsUnder[b->parent.id].push_back(it.key());
    }
    std::vector<QString> rows;
    const auto take = [&](const QString& key) {
        if (std::find(rows.begin(), rows.end(), key) == rows.end()) rows.push_back(key);
    };
    for (const std::string& id : changed) {
        const bool wasThere = drawnFacts_.count(id) != 0, isThere = now.count(id) != 0;
        const SelectionFacts& facts = factsOf(id);
        if (id == top->id) {
            // The unit itself: its count or its categories reach every row.
            if (!isThere || !wasThere || !drawnFacts_.at(id).sameAs(now.at(id))) return false;
            continue;
        }
        // The rows under it are built from its count (a choice of one, a count of its group):
        // a selection with rows of its own that came, went or was counted again reaches them.
        if (rowsUnder.count(id) && (!wasThere || !isThere || drawnFacts_.at(id).number != now.at(id).number)) return false;
        // The row that shows it, and the rows of the groups that count it, under its parent and
        // above it.
        for (std::string parentId = facts.parentId; !parentId.empty();) {
            const auto under = rowsUnder.find(parentId);
            for (const QString& key : under != rowsUnder.end() ? under->second : std::vector<QString>{}) {
                const TileBinding& b = *kept_.value(key).binding;
                const std::string_view entryId = lastSegment(facts.entryId);
                bool shows = false;
                if (parentId == facts.parentId) switch (b.origin.kind) {
                        case RowKind::option: shows = entryId == b.origin.matchId; break;
                        case RowKind::linkOption:
                            shows = facts.entryId.find(b.origin.matchId) != std::string::npos ||
                                    (entryId == b.origin.linkTarget && facts.entryGroupId.empty());
                            break;
                        case RowKind::groupEntry: shows = entryId == lastSegment(b.entry.id); break;
                        default: break;
                    }
                if (!shows && b.existing.id == id) shows = true;
                const bool counts = b.origin.kind == RowKind::group && !facts.entryGroupId.empty() && sharesSegment(facts.entryGroupId, b.groupPath);
                if (!shows && !counts) continue;
                // A row built anew would be keyed apart from the one it stands for, and an open
                // one shows the selections under it.
                auto* tile = qobject_cast<OptionTile*>(kept_.value(key).widget.data());
                if (!tile || key.contains(QLatin1Char('#')) || (shows && tile->isOpen())) return false;
                take(key);
            }
            if (parentId == top->id) break;
            const auto up = now.find(parentId);
            if (up == now.end()) break;
            parentId = up->second.parentId;
        }
    }
    // The rows of the options whose conditions count what changed: their controls and profiles
    // are worked out again (a group's choice reaches its entries' rows: everything is redrawn).
    const std::unordered_set<std::string> readers = dependencies.readersOf(changedFacts);
    // A condition nobody shows (it counts for no option or group of the unit): not known here.
    if (readers.count(std::string())) return false;
    if (!readers.empty())
        for (auto it = kept_.cbegin(); it != kept_.cend(); ++it) {
            const TileBinding* b = it->binding.get();
            if (!it->widget || !b || b->origin.kind == RowKind::other) continue;
            if (b->origin.kind == RowKind::group) {
                if (readers.count(b->group.id.str())) return false;
                continue;
            }
            if (!readers.count(std::string(lastSegment(b->entry.id)))) continue;
            auto* tile = qobject_cast<OptionTile*>(it->widget.data());
            if (!tile || it.key().contains(QLatin1Char('#')) || tile->isOpen()) return false;
            take(it.key());
        }
    // Every row is built again from its parent as it stands now.
    for (const QString& key : rows) {
        const TileBinding& b = *kept_.value(key).binding;
        if (!resolve(b.parent) || !b.into) return false;
    }

    QWidget* header = nullptr;
    if (!isSpecialHeaderlessName(entry.name) && !(header = kept_.value(QStringLiteral("header|") + headerKey(*top)).widget)) return false;

    ++redraws_;
    rowsTouched_ = rowsMade_ = rowsPatched_ = 0;
    patchedRows_.clear();
    lastRedrawPatched_ = true;
    const ViewStateKeeper::State view = ViewStateKeeper::capture(scroll_);
    redrawing_ = true;
    keeping_.clear();
    placed_.clear();
    // The widget a row's builder gave takes the place of the one shown before.
    const auto place = [&](QWidget* before, QWidget* after) {
        if (!after || after == before || !before) return;
        if (QWidget* holder = before->parentWidget(); holder && holder->layout()) {
            delete holder->layout()->replaceWidget(before, after);
            showWithParent(after);
        }
        dropped_.push_back(before);
    };
    const int shownBefore = rowsShown_;
    // The header: the unit's cost and profiles.
    if (header) {
        const SelectionEntry unitEntry = entry;
        place(header, buildHeaderCard(*top, unitEntry, column_));
    }
    for (const QString& key : rows) {
        const Kept kept = kept_.value(key);
        if (!kept.widget || !kept.binding) continue;
        const TileBinding b = *kept.binding;
        Selection* parent = resolve(b.parent);
        if (!parent || !b.into) continue;
        QWidget* after = nullptr;
        switch (b.origin.kind) {
            case RowKind::option:
                after = buildSelectionTile(b.entry, chosenChild(*parent, b.origin.matchId), *parent, b.groupPath, std::nullopt, b.into,
                                           b.origin);
                break;
            case RowKind::linkOption:
                after = buildSelectionTile(b.entry, chosenThroughLink(*parent, b.origin.matchId, b.origin.linkTarget), *parent,
                                           b.groupPath, b.linkId, b.into, b.origin);
                break;
            case RowKind::groupEntry:
                if (b.records && b.groupOf && b.recordAt < b.records->size())
                    after = buildEntryTile((*b.records)[b.recordAt], *b.groupOf, *parent, b.groupPath, b.singleChoice, b.severalChoice,
                                           b.into, b.records, b.recordAt, b.groupOf);
                break;
            case RowKind::group: {
                // Its count alone: its entries are rows of their own, patched when named.
                auto* tile = qobject_cast<OptionTile*>(kept.widget.data());
                const QString countText = groupCountText(*parent, b.groupPath);
                const QString rowState = q(b.groupPath + '\x1f' + parent->id) + QLatin1Char('\x1f') + countText;
                ++rowsPatched_;
                if (lastRedrawPatched_) patchedRows_.emplace_back(tile);
                if (tile && tile->property("rowState").toString() != rowState) {
                    ++rowsTouched_;
                    tile->setProperty("rowState", rowState);
                    if (auto* count = tile->findChild<QLabel*>(QStringLiteral("groupCount")); count && count->text() != countText)
                        count->setText(countText);
                }
                break;
            }
            case RowKind::other: break;
        }
        place(kept.widget, after);
    }
    redrawing_ = false;
    // The rows it went through take their places among those it left as they were.
    for (auto it = keeping_.cbegin(); it != keeping_.cend(); ++it) kept_.insert(it.key(), it.value());
    keeping_.clear();
    for (const QPointer<QWidget>& w : dropped_)
        if (w && !placed_.contains(w)) letGo(w);
    dropped_.clear();
    placed_.clear();
    // The rows left as they were see the tree as it is now: nothing they act on changed.
    for (const Kept& k : std::as_const(kept_))
        if (k.binding) k.binding->built = treeRevision_;
    // A row made anew took the place of the one it stands for.
    rowsShown_ = shownBefore;
    // What the unit holds now, as the rows show it: the next edit's change is held against it.
    drawnFacts_ = now;
    drawnRevision_ = treeRevision_;
    preEditTaken_ = true;
    ViewStateKeeper::restore(scroll_, view);
    updateAppBar();
    if (isVisible()) deliverPendingLayouts(/*alsoDeferredPaints=*/true);
    return true;
}

// ---- Header, notes, profiles, rules, keywords --------------------------------------------------

QWidget* EditSelectionScreen::buildHeaderCard(Selection& unit, const SelectionEntry& entry, QWidget* parent) {
    const QString key = headerKey(unit);
    const QString rowKey = uniqueKey(QStringLiteral("header|") + key);
    const auto list = currentList();
    const QString cost = list ? q(CostService::getSelectionCostText(unit, *list, editorCostNames(rulesState(), *list), true)) : QString();
    const QString look = q(unit.name) + QStringLiteral("|cost:") + QString::number(!cost.isEmpty());
    auto* card = qobject_cast<CollapsibleCard*>(reclaim(rowKey, look));
    if (card) {
        if (auto* chip = card->findChild<QLabel*>(QStringLiteral("costChip")); chip && chip->text() != cost) chip->setText(cost);
    } else {
        card = new CollapsibleCard(q(unit.name), expanded_.contains(key), parent);
        card->setObjectName(QStringLiteral("unitHeaderCard"));
        // Made in the header's row, where it stays: no restyle as it is put in.
        if (!cost.isEmpty()) card->addHeaderWidget(makeCostChip(cost, card->headerButton()->parentWidget()));
        connect(card, &CollapsibleCard::expandedChanged, this, [this, key](bool open) {
            if (open) expanded_.insert(key);
            else expanded_.remove(key);
        });
        keep(rowKey, look, card);
    }
    std::vector<QWidget*> blocks;
    if (!entry.profiles.empty())
        if (QWidget* p = buildProfile(entry.profiles, entry, unit, card, rowKey)) blocks.push_back(p);
    if (QWidget* r = buildRules(entry.rules, contains(entry.name, "Detachment"), card, rowKey)) blocks.push_back(r);
    if (QWidget* k = buildCategoryLinks(entry.categoryLinks, entry.type, unit, card, rowKey)) blocks.push_back(k);
    if (QWidget* n = buildNotes(unit, card, rowKey)) blocks.push_back(n);
    relayout(card->body(), blocks);
    return card;
}

QWidget* EditSelectionScreen::buildNotes(const Selection& selection, QWidget* parent, const QString& key) {
    if (!selection.notes || selection.notes->empty()) return nullptr;
    const QString look = q(*selection.notes);
    if (QWidget* kept = reclaim(key + QStringLiteral("|notes"), look)) return kept;
    auto* card = new CollapsibleCard(QStringLiteral("Notes"), false, parent);
    card->setObjectName(QStringLiteral("notesCard"));
    auto* text = new QLabel(q(*selection.notes), card);
    text->setObjectName(QStringLiteral("notesText"));
    text->setWordWrap(true);
    text->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    TextStyle::apply(text, 14);
    card->body()->addWidget(text);
    keep(key + QStringLiteral("|notes"), look, card);
    return card;
}

namespace {

// Everything of the profiles a block draws, so that a block showing the same is kept.
QString profilesLook(const std::vector<Profile>& profiles) {
    std::string out;
    for (const auto& p : profiles) {
        out += "\x1e" + p.id + '\x1f' + p.name + '\x1f' + p.typeId + '\x1f' + p.typeName + (p.hidden ? "\x1fh" : "\x1fv") +
               (p.isModified ? "\x1fm" : "\x1fu");
        for (const auto& c : p.characteristics) {
            out += '\x1d' + c.name + '\x1f' + c.typeId + '\x1f' + c.value + (c.isModified ? "\x1fm" : "\x1fu");
            for (const auto& t : c.modifiedTokens) out += '\x1c' + t;
        }
    }
    return q(out);
}

}  // namespace

QWidget* EditSelectionScreen::buildProfile(const SharedList<Profile>& profiles, const SelectionEntry& entry, const Selection& shown,
                                           QWidget* parent, const QString& key) {
    Selection* top = unit();
    RulesEngine& engine = rulesState().rules();
    std::vector<Profile> copies;
    for (const auto& p : profiles)
        if (!engine.conditions().isEntryHidden(p, top)) copies.push_back(p.deepCopy());
    if (copies.empty()) return nullptr;
    for (auto& copy : copies) {
        if (copy.modifiers.empty()) continue;
        ProfileModifierService::applyProfileLocalModifiersForDisplay(
            [&](const Modifier& m) { return top && engine.conditions().evaluateModifier(m, RuleSubject(entry), *top); },
            [&](const Modifier& m) { return engine.conditions().evaluateRepeat(m, RuleSubject(entry), shown, false, top); }, copy);
    }
    bool ownFound = false;
    const auto arranged = ProfileOrder::arrange(std::move(copies), entry.name, &ownFound);
    const bool wh40k = gameProfile().isWh40k();
    const std::optional<std::string> systemId = gameSystemId();
    const QString blockKey = key + QStringLiteral("|profile");
    const QString look = QStringLiteral("%1|%2|%3|").arg(wh40k).arg(ownFound).arg(q(systemId.value_or(std::string()))) + profilesLook(arranged);
    if (QWidget* kept = reclaim(blockKey, look)) return kept;
    if (wh40k) {
        QWidget* block = UnitProfileBlocks::wh40kProfiles(arranged, ownFound, parent);
        keep(blockKey, look, block);
        return block;
    }
    // The screen's title already names the unit, so its own profile goes without a heading.
    GenericProfileList::Options options;
    if (ownFound && !arranged.empty()) options.primaryProfileId = arranged.front().id;
    // Drumvale lists its profiles in the game's own order: stat line, weapons, wargear, abilities.
    std::vector<Profile> shownProfiles = systemId && druStyled(*systemId) ? druOrderedProfiles(arranged) : arranged;
    const EditionReferenceSource source = EditionReferenceSource::forSystemId(systemId.value_or(std::string()));
    QPointer<EditSelectionScreen> self(this);
    if (source.isAvailable()) {
        const SelectionRef shownRef = refTo(&shown);
        options.onKeyword = [self, source, shownRef](const std::string& keyword) {
            if (!self) return;
            // The keyword's description when the reference has one, else its reference page.
            Future<bool> described = GameTermDescription::show(self, q(keyword), source);
            described.onFinished([self, described, shownRef, keyword] {
                const bool shown = !described.hasError() && described.result();
                if (shown || !self) return;
                if (Selection* now = self->resolve(shownRef)) self->navigateToReferenceWithKeyword(*now, q(keyword));
            });
        };
    }
    options.onTerm = [self, source](const std::string& term) {
        if (self) GameTermDescription::show(self, q(term), source).detach();
    };
    auto* list = new GenericProfileList(std::move(shownProfiles), std::move(options), parent);
    list->setObjectName(QStringLiteral("profileBlock"));
    keep(blockKey, look, list);
    return list;
}

QWidget* EditSelectionScreen::buildRules(const SharedList<Rule>& rules, bool showAll, QWidget* parent, const QString& key) {
    std::vector<Rule> kept;
    Selection* top = unit();
    for (const auto& r : rules)
        if (showAll || !rulesState().rules().conditions().isEntryHidden(r, top)) kept.push_back(r);
    if (kept.empty()) return nullptr;
    std::string look = showAll ? "all" : "shown";
    for (const auto& r : kept) look += "\x1e" + r.id + '\x1f' + r.name + '\x1f' + r.description;
    const QString blockKey = key + QStringLiteral("|rules");
    if (QWidget* again = reclaim(blockKey, q(look))) return again;
    QWidget* block = UnitProfileBlocks::rules(kept, showAll, parent);
    keep(blockKey, q(look), block);
    return block;
}

QWidget* EditSelectionScreen::buildCategoryLinks(const SharedList<CategoryLink>& links, const std::string& type,
                                                 const Selection& shown, QWidget* parent, const QString& key) {
    std::vector<const CategoryLink*> kept;
    for (const auto& link : links)
        if (!KeywordDisplay::isHiddenCategory(link.name, type)) kept.push_back(&link);
    if (kept.empty()) return nullptr;
    std::string look = gameSystemId().value_or(std::string());
    for (const CategoryLink* link : kept) look += '\x1e' + link->name;
    const QString blockKey = key + QStringLiteral("|keywords");
    if (QWidget* again = reclaim(blockKey, q(look))) return again;
    auto* card = new CollapsibleCard(QStringLiteral("Keywords"), true, parent);
    card->setObjectName(QStringLiteral("keywordsCard"));
    auto* row = new QWidget(card);
    auto* flow = new FlowLayout(row, 6, 6);
    const SelectionRef shownRef = refTo(&shown);
    for (const CategoryLink* link : kept) {
        const QString keyword = q(link->name);
        auto* chip = new KeywordChip(keyword, QString(), [this, shownRef, keyword] {
            if (Selection* now = resolve(shownRef)) navigateToReferenceWithKeyword(*now, keyword);
        });
        // Drumvale's lists explain the keyword when the pointer rests on it; other games show the chip alone.
        flow->addWidget(new DruTermTip(gameSystemId(), keyword, std::nullopt, chip, false, row));
    }
    card->body()->addWidget(row);
    keep(blockKey, q(look), card);
    return card;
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
                NavigationService::toNamed(QStringLiteral("/reference-unit"),
                                           QVariantMap{{QStringLiteral("unit"), unitFound}, {QStringLiteral("initialQuery"), keyword}});
            } catch (const std::exception& e) {
                Log::error(std::string("[Reference] Error navigating to reference with keyword: ") + e.what());
            }
        });
    } catch (const std::exception& e) {
        Log::error(std::string("[Reference] Error navigating to reference with keyword: ") + e.what());
    }
}

// ---- Entry lists ---------------------------------------------------------------------------------

QWidget* EditSelectionScreen::buildSelectionsEntries(const SelectionEntry& entry, Selection& parent, const std::string& groupPath,
                                                     QWidget* into, const QString& scope) {
    const QString boxKey = uniqueKey(scope + QStringLiteral("|entries"));
    QWidget* box = reclaim(boxKey, QString());
    if (!box) {
        box = new QWidget(into);
        box->setObjectName(QStringLiteral("entryList"));
        auto* layout = new QVBoxLayout(box);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(4);
        keep(boxKey, QString(), box);
    }
    std::vector<Item> items;
    Selection* top = unit();
    const SharedGameData& shared = rulesState().sharedData();
    const auto spacerAt = [&](int n) {
        const QString key = boxKey + QStringLiteral("|spacer") + QString::number(n);
        QWidget* s = reclaim(key, QString());
        if (!s) {
            s = spacer(box);
            keep(key, QString(), s);
        }
        return s;
    };

    if (!entry.selectionEntries.empty()) {
        items.push_back({0, spacerAt(0)});
        for (const auto& child : entry.selectionEntries) {
            if (rulesState().isEntryHidden(child, top)) continue;
            Selection* existing = chosenChild(parent, child.id);
            const SelectionEntry resolved = resolveProfiles(rulesState(), child, shared.sharedProfiles, shared.sharedSelectionEntries,
                                                            shared.sharedInfoGroups, shared.sharedRules);
            if (QWidget* tile = buildSelectionTile(resolved, existing, parent, groupPath, std::nullopt, box,
                                                   {RowKind::option, child.id.str(), std::string()}))
                items.push_back({optionRank(resolved.name), tile});
        }
    }
    if (!entry.selectionEntryGroups.empty()) {
        items.push_back({0, spacerAt(1)});
        buildSelectionEntryGroups(entry, parent, groupPath, items, box);
    }
    if (!entry.entryLinks.empty()) buildEntryLinks(entry.entryLinks, parent, groupPath, items, box);

    std::stable_sort(items.begin(), items.end(), [](const Item& a, const Item& b) { return a.rank < b.rank; });
    std::vector<QWidget*> widgets;
    for (const auto& item : items) widgets.push_back(item.widget);
    relayout(static_cast<QVBoxLayout*>(box->layout()), widgets);
    return box;
}

void EditSelectionScreen::buildSelectionEntryGroups(const SelectionEntry& entry, Selection& parent, const std::string& groupPath,
                                                    std::vector<Item>& items, QWidget* into) {
    Selection* top = unit();
    for (const auto& group : entry.selectionEntryGroups) {
        if (rulesState().rules().conditions().isEntryHidden(group, top) || !hasUnhiddenElements(group)) continue;
        if (QWidget* tile = buildSelectionGroupTile(group, parent, groupPath, into)) items.push_back({optionRank(group.name), tile});
    }
}

void EditSelectionScreen::buildEntryLinks(const SharedList<EntryLink>& links, Selection& parent, const std::string& groupPath,
                                          std::vector<Item>& items, QWidget* into) {
    Selection* top = unit();
    const SharedGameData& shared = rulesState().sharedData();
    for (const auto& link : links) {
        LinkTarget target = rulesState().rules().index().getSelectionEntryFromEntryLink(link, {.allowGroups = true});
        if (auto* e = std::get_if<SelectionEntry>(&target)) {
            if (e->id.empty() || rulesState().isEntryHidden(*e, top)) continue;
            const SelectionEntry resolved =
                resolveProfiles(rulesState(), *e, shared.sharedProfiles, shared.sharedSelectionEntries, shared.sharedInfoGroups, shared.sharedRules);
            Selection* existing = chosenThroughLink(parent, link.id.str(), link.targetId.view());
            if (QWidget* tile = buildSelectionTile(resolved, existing, parent, groupPath, link.id, into,
                                                   {RowKind::linkOption, link.id.str(), link.targetId.str()}))
                items.push_back({optionRank(resolved.name), tile});
        } else if (auto* g = std::get_if<SelectionEntryGroup>(&target)) {
            if (g->id.empty() || rulesState().rules().conditions().isEntryHidden(*g, top)) continue;
            const SelectionEntryGroup resolved =
                resolveProfiles(rulesState(), *g, shared.sharedProfiles, shared.sharedSelectionEntries, shared.sharedInfoGroups, shared.sharedRules);
            if (QWidget* tile = buildSelectionGroupTile(resolved, parent, std::string(), into))
                items.push_back({optionRank(resolved.name), tile});
        }
    }
}

QWidget* EditSelectionScreen::countControls(QWidget* into, std::int64_t count, std::function<void()> minus, std::function<void()> plus) {
    auto* box = new QWidget(into);
    box->setObjectName(QStringLiteral("optionStepper"));
    auto* row = new QHBoxLayout(box);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(2);
    auto* m = roundButton(QStringLiteral("\u2212"), QStringLiteral("optionMinus"), box, true);
    auto* label = new QLabel(QString::number(count), box);
    label->setObjectName(QStringLiteral("optionCount"));
    label->setMinimumWidth(24);
    label->setAlignment(Qt::AlignCenter);
    auto* p = roundButton(QStringLiteral("+"), QStringLiteral("optionPlus"), box, true);
    connect(m, &QToolButton::clicked, this, std::move(minus));
    connect(p, &QToolButton::clicked, this, std::move(plus));
    row->addWidget(m);
    row->addWidget(label);
    row->addWidget(p);
    return box;
}

// ---- Selection tiles -----------------------------------------------------------------------------

std::vector<QWidget*> EditSelectionScreen::optionContent(const TileBinding& b, bool withRules, bool indented, QWidget* host) {
    std::vector<QWidget*> widgets;
    // Opened after a change but before the redraw: built from the unit as it is now.
    Selection* shown = resolve(b.shown);
    if (!shown) return widgets;
    if (QWidget* p = buildProfile(b.entry.profiles, b.entry, *shown, host, b.key)) widgets.push_back(p);
    if (withRules)
        if (QWidget* r = buildRules(b.entry.rules, b.detachment, host, b.key)) widgets.push_back(r);
    if (QWidget* k = buildCategoryLinks(b.entry.categoryLinks, b.entry.type, *shown, host, b.key)) widgets.push_back(k);
    QWidget* sub = buildSelectionsEntries(b.entry, *shown, b.groupPath, host, b.key);
    if (indented) sub->setContentsMargins(16, 0, 0, 0);
    widgets.push_back(sub);
    return widgets;
}

void EditSelectionScreen::fillBelow(OptionTile* tile, const SelectionEntry& entry, bool association, Selection& shown) {
    QVBoxLayout* below = tile->below();
    std::vector<QWidget*> held;
    for (int i = 0; i < below->count(); ++i)
        if (QWidget* w = below->itemAt(i)->widget()) held.push_back(w);
    // The rows and the table shown before are kept when they show the same (they are of the
    // same model and stack): a count changed elsewhere in the unit redraws neither.
    std::vector<QWidget*> widgets;
    if (entry.type == "model") {
        if (!association)
            if (QWidget* rows = buildAssociationRows(shown, tile, held)) widgets.push_back(rows);
        if (QWidget* table = buildLoadoutTable(shown, tile, held)) widgets.push_back(table);
    }
    if (held == widgets) return;
    while (QLayoutItem* item = below->takeAt(0)) {
        if (QWidget* w = item->widget(); w && std::find(widgets.begin(), widgets.end(), w) == widgets.end()) letGo(w);
        delete item;
    }
    for (QWidget* w : widgets) {
        below->addWidget(w);
        showWithParent(w);
    }
}

QString EditSelectionScreen::dispositionLook(const std::string& name) const {
    // What the disposition lines under a detachment show.
    std::string out = "dispositions|" + name;
    if (is11e()) {
        const auto it = dispositions_.find(name);
        if (it == dispositions_.end()) out += "|unknown";
        else if (it->second)
            for (const auto& d : *it->second) out += '\x1f' + d;
        const auto list = currentList();
        const auto chosen = list ? detachment_utils::selectedDetachmentNames(*list) : std::vector<std::string>{};
        if (std::find(chosen.begin(), chosen.end(), name) != chosen.end()) out += "|chosen:" + (list->disposition ? *list->disposition : "");
    }
    if (hooks().isHomebrewDetachment && hooks().isHomebrewDetachment(name)) out += "|homebrew";
    return q(out);
}

// ---- Option rows ---------------------------------------------------------------------------------

struct EditSelectionScreen::OptionRow {
    const SelectionEntry* entry = nullptr;
    Selection* parent = nullptr;
    Selection* existing = nullptr;
    Selection* shown = nullptr;
    std::string groupPath;
    bool inGroup = false;        // an entry of a group: its edits name the group
    QString objectName;          // "selectionTile:<name>" or "entryTile:<name>"
    QString rowKey;              // the row's key among this redraw's rows
    QString look;                // what is not set in place on a kept row
    QString openKey;             // the key its open or closed state is kept under
    // badge, single (a tick of its own), groupSingle (one of the group), several (a tick that
    // adds or removes), automatic (a count the rules set) or stepper.
    QString control;
    bool leaf = false;           // nothing to open
    bool association = false;
    bool ticked = false;
    std::int64_t count = 0;
    std::optional<std::string> holder;  // the other unit that holds it
    bool dispositionLines = false;
    std::optional<QString> costText;    // entries of a group show their cost
    Selection* actsOn = nullptr;        // the chosen selection its control changes
    std::optional<std::string> linkId;  // the entry link it was reached through
    bool detachment = false;            // the option stands under a detachment
    // What a patch builds it again from.
    RowOrigin origin;
    std::shared_ptr<const std::vector<OptionRecord>> records;
    std::size_t recordAt = 0;
    std::shared_ptr<const SelectionEntryGroup> groupOf;
    bool singleChoice = false, severalChoice = false;
};

QWidget* EditSelectionScreen::placeOptionRow(const OptionRow& row, QWidget* into) {
    const SelectionEntry& entry = *row.entry;
    auto fresh = std::make_shared<TileBinding>();
    fresh->built = treeRevision_;
    fresh->key = row.rowKey;
    fresh->origin = row.origin;
    fresh->into = into;
    fresh->records = row.records;
    fresh->recordAt = row.recordAt;
    fresh->groupOf = row.groupOf;
    fresh->singleChoice = row.singleChoice;
    fresh->severalChoice = row.severalChoice;
    fresh->entry = entry;
    fresh->parent = refTo(row.parent);
    fresh->existing = refTo(row.actsOn);
    fresh->shown = refTo(row.shown);
    fresh->linkId = row.linkId;
    fresh->groupPath = row.groupPath;
    fresh->detachment = row.detachment;
    const QString countText = row.association ? (row.count != 0 ? QString::number(row.count) + QStringLiteral(" assigned")
                                                                : QStringLiteral("Unassigned"))
                                              : QString::number(row.count);
    const bool checkHeld = row.control == QStringLiteral("single") || row.control == QStringLiteral("groupSingle");
    ++rowsShown_;
    // Everything a kept row sets in place; a row showing the same as last time is left alone.
    const QString state = q(entry.id + '\x1f' + entry.type + '\x1f' + row.parent->id + '\x1f' +
                            (row.existing ? row.existing->id : std::string()) + '\x1f' + row.groupPath) +
                          QLatin1Char('\x1f') + row.costText.value_or(QStringLiteral("\x1e")) + QLatin1Char('\x1f') + countText +
                          QLatin1Char('\x1f') + QString::number(row.ticked) + QString::number(checkHeld && row.holder);
    if (auto* tile = qobject_cast<OptionTile*>(reclaim(row.rowKey, row.look, fresh.get()))) {
        ++rowsPatched_;
        if (lastRedrawPatched_) patchedRows_.emplace_back(tile);
        // The same option as before: its count, tick, cost and place are set in place.
        if (tile->property("rowState").toString() != state) {
            ++rowsTouched_;
            tile->setProperty("rowState", state);
            describeTile(tile, entry, *row.parent, row.existing, row.groupPath);
            if (row.costText) tile->setCostText(*row.costText);
            if (auto* badge = tile->findChild<QLabel*>(QStringLiteral("associationBadge")); badge && badge->text() != countText)
                badge->setText(countText);
            if (auto* label = tile->findChild<QLabel*>(QStringLiteral("optionCount")); label && label->text() != countText)
                label->setText(countText);
            if (auto* check = tile->findChild<QCheckBox*>(QStringLiteral("optionCheck")); check && checkHeld)
                check->setEnabled(!row.holder);
        }
        // The box follows the list even when the row is unchanged: a click the rules refused
        // ticked it on screen alone.
        if (auto* check = tile->findChild<QCheckBox*>(QStringLiteral("optionCheck")); check && check->isChecked() != row.ticked)
            check->setChecked(row.ticked);
        tile->refreshContent();
        tile->setOpen(expanded_.contains(row.openKey));
        fillBelow(tile, entry, row.association, *row.shown);
        return tile;
    }

    ++rowsTouched_;
    ++rowsMade_;
    auto* tile = new OptionTile(q(entry.name), row.leaf, into);
    tile->setObjectName(row.objectName);
    tile->setProperty("rowState", state);
    describeTile(tile, entry, *row.parent, row.existing, row.groupPath);
    if (row.costText) tile->setCostText(*row.costText);
    tile->setProperty("control", row.control);
    const std::shared_ptr<TileBinding> b = fresh;
    const bool inGroup = row.inGroup;
    // The edit of a control, on the selections its row was last drawn for.
    const auto act = [this, b](OptionCountEdit::Kind kind, const std::string& groupPath = {}, bool state = false,
                               const std::optional<std::string>& linkId = std::nullopt) {
        Selection *parentPtr, *existingPtr;
        if (controlTargets(b->built, b->parent, b->existing, parentPtr, existingPtr))
            applyOption(kind, b->entry, *parentPtr, existingPtr, groupPath, state, linkId);
    };
    if (row.association) {
        tile->setControl(smallLabel(countText, AppColors::secondaryText(), tile->controlParent(), QStringLiteral("associationBadge")));
    } else if (row.control == QStringLiteral("automatic")) {
        auto* label = new QLabel(countText, tile->controlParent());
        label->setObjectName(QStringLiteral("optionCount"));
        label->setMinimumWidth(24);
        label->setAlignment(Qt::AlignCenter);
        tile->setControl(label);
    } else if (row.control == QStringLiteral("stepper")) {
        tile->setControl(countControls(
            tile->controlParent(), row.count, [act] { act(OptionCountEdit::Kind::minus); },
            [act, b, inGroup] { act(OptionCountEdit::Kind::plus, inGroup ? b->groupPath : std::string()); }));
    } else {
        auto* check = new OneFrameButton<QCheckBox>(tile->controlParent());
        check->setObjectName(QStringLiteral("optionCheck"));
        check->setChecked(row.ticked);
        if (checkHeld) check->setEnabled(!row.holder);
        const QString control = row.control;
        connect(check, &QCheckBox::clicked, this, [act, b, control](bool state) {
            if (control == QStringLiteral("single")) act(OptionCountEdit::Kind::tick, {}, state, b->linkId);
            else if (control == QStringLiteral("groupSingle")) act(OptionCountEdit::Kind::groupChoice, b->groupPath, state, b->linkId);
            else if (state) act(OptionCountEdit::Kind::plus, b->groupPath);
            else act(OptionCountEdit::Kind::minus);
        });
        tile->setControl(check, 24);
    }

    if (row.dispositionLines) tile->setSubtitle(dispositionSubtitle(entry.name, tile));
    else if (row.holder)
        tile->setSubtitle(smallLabel(QStringLiteral("In use by ") + q(*row.holder), AppColors::mutedText(), tile, QStringLiteral("heldByNote")));

    // An option's own content shows its rules when its selection has any and is indented under
    // it; an entry of a group shows them always, flush with the group.
    tile->setContentBuilder([this, b, inGroup](QVBoxLayout* layout, QWidget* host) {
        const Selection* shownNow = resolve(b->shown);
        const bool withRules = inGroup || (shownNow && shownNow->rules.isPresent());
        relayout(layout, optionContent(*b, withRules, !inGroup, host));
    });
    tile->setOpen(expanded_.contains(row.openKey));
    connect(tile, &OptionTile::toggled, this, [this, key = row.openKey](bool open) {
        if (open) expanded_.insert(key);
        else expanded_.remove(key);
    });
    fillBelow(tile, entry, row.association, *row.shown);
    keep(row.rowKey, row.look, tile, b);
    return tile;
}

QWidget* EditSelectionScreen::buildSelectionTile(const SelectionEntry& entry, Selection* existing, Selection& parent,
                                                 const std::string& groupPath, const std::optional<std::string>& entryLinkId,
                                                 QWidget* into, const RowOrigin& origin) {
    if (isUiSuppressedName(entry.name)) return nullptr;
    OptionRow row;
    row.origin = origin;
    row.entry = &entry;
    row.parent = &parent;
    row.existing = existing;
    row.groupPath = groupPath;
    row.objectName = QStringLiteral("selectionTile:") + q(entry.name);
    // Not the chosen selection's id: a row whose option is chosen by its click is the same row.
    row.rowKey = uniqueKey(q("option|" + entry.id + "|" + parent.id + "|" + groupPath + "|" + entryLinkId.value_or(std::string())));
    Selection& shown = existing ? *existing : placeholderFor(row.rowKey);
    row.shown = &shown;
    row.openKey = q(entry.id + "_" + shown.id + "_" + parent.id);
    row.association = AssociationService::entryHasAssociation(entry);
    row.holder = heldByOtherUnit(entry, !shown.id.empty());
    const bool hasContent = !entry.selectionEntries.empty() || !entry.entryLinks.empty() || !entry.selectionEntryGroups.empty() ||
                            !entry.profiles.empty() || !entry.categoryLinks.empty() || !shown.rules.empty();
    row.leaf = !hasContent;
    row.count = UnitOptionEdits::getAggregateCount(parent, existing);
    UnitOptionEdits* edits = edits_.get();
    if (row.association) {
        row.control = QStringLiteral("badge");
    } else if (edits->hasSingleSelectionConstraint(entry, existing, parent)) {
        row.control = QStringLiteral("single");
        if (existing && !existing->entryId.empty()) {
            const std::string pathKey = selectionPathKey(*existing);
            for (const auto& c : parent.children())
                if (selectionPathKey(*c) == pathKey) row.ticked = true;
        }
    } else if (edits->isAutomaticCount(entry, parent, entryLinkId)) {
        row.control = QStringLiteral("automatic");
    } else {
        row.control = QStringLiteral("stepper");
    }
    const GameProfile profile = gameProfile();
    row.dispositionLines = contains(parent.name, profile.subfactionHostName);
    row.look = q(entry.name) + QStringLiteral("|") + row.control + QStringLiteral("|") + QString::number(hasContent) + QStringLiteral("|") +
               (row.dispositionLines ? dispositionLook(entry.name) : row.holder ? q("held:" + *row.holder) : QString());

    row.actsOn = existing && !existing->id.empty() ? existing : nullptr;
    row.linkId = entryLinkId;
    row.detachment = contains(parent.name, "Detachment");
    return placeOptionRow(row, into);
}

// ---- Option groups -------------------------------------------------------------------------------

bool EditSelectionScreen::hasUnhiddenElements(const SelectionEntryGroup& group) {
    Selection* top = unit();
    RulesEngine& engine = rulesState().rules();
    for (const auto& e : group.selectionEntries)
        if (!engine.conditions().isEntryHidden(engine.index().getProcessedSelectionEntry(e), top)) return true;
    for (const auto& g : group.selectionEntryGroups)
        if (!engine.conditions().isEntryHidden(g, top)) return true;
    for (const auto& link : group.entryLinks) {
        LinkTarget target = engine.index().getSelectionEntryFromEntryLink(link, {.allowGroups = true});
        if (auto* e = std::get_if<SelectionEntry>(&target); e && !e->id.empty() && !engine.conditions().isEntryHidden(*e, top)) return true;
        if (auto* g = std::get_if<SelectionEntryGroup>(&target); g && !g->id.empty() && !engine.conditions().isEntryHidden(*g, top)) return true;
    }
    return false;
}

QWidget* EditSelectionScreen::buildSelectionGroupTile(const SelectionEntryGroup& group, Selection& parent,
                                                      const std::string& parentGroupName, QWidget* into) {
    Selection* top = unit();
    if (isUiSuppressedName(group.name) || rulesState().isEntryHidden(group, top) || !hasUnhiddenElements(group)) return nullptr;
    const QString key = q("group_" + group.id + "_" + parent.id);
    const auto list = currentList();
    std::vector<std::string> collapsed{"Crusade"};
    if (list && CostService::isCrusadeForce(*list)) collapsed.push_back("Enhancement");
    if (!expanded_.contains(key)) {
        const bool collapsedName = std::any_of(collapsed.begin(), collapsed.end(), [&](const std::string& n) {
            return contains(group.name, n) || contains(parentGroupName, n);
        });
        if (!collapsedName && services_.preferences->boolRx(Prefs::selectionGroupsStartExpanded).value()) expanded_.insert(key);
    }
    const std::string groupPath = parentGroupName.empty() ? group.id.str() : parentGroupName + "::" + group.id;
    const QString countText = groupCountText(parent, groupPath);
    const QString rowKey = uniqueKey(q("group|" + groupPath + "|" + parent.id));
    const QString look = q(group.name);
    auto fresh = std::make_shared<TileBinding>();
    fresh->built = treeRevision_;
    fresh->key = rowKey;
    fresh->group = group;
    fresh->parent = refTo(&parent);
    fresh->groupPath = groupPath;
    fresh->origin.kind = RowKind::group;
    fresh->parentGroupName = parentGroupName;
    fresh->into = into;

    ++rowsShown_;
    const QString state = q(groupPath + '\x1f' + parent.id) + QLatin1Char('\x1f') + countText;
    if (auto* tile = qobject_cast<OptionTile*>(reclaim(rowKey, look, fresh.get()))) {
        ++rowsPatched_;
        if (lastRedrawPatched_) patchedRows_.emplace_back(tile);
        if (tile->property("rowState").toString() != state) {
            ++rowsTouched_;
            tile->setProperty("rowState", state);
            tile->setProperty("groupPath", q(groupPath));
            tile->setProperty("parentId", q(parent.id));
            if (auto* count = tile->findChild<QLabel*>(QStringLiteral("groupCount")); count && count->text() != countText)
                count->setText(countText);
        }
        tile->refreshContent();
        tile->setOpen(expanded_.contains(key));
        return tile;
    }

    ++rowsTouched_;
    ++rowsMade_;
    auto* tile = new OptionTile(q(group.name), false, into);
    tile->setObjectName(QStringLiteral("groupTile:") + q(group.name));
    tile->setProperty("rowState", state);
    tile->setProperty("groupPath", q(groupPath));
    tile->setProperty("parentId", q(parent.id));
    auto* count = new QLabel(countText, tile->controlParent());
    count->setObjectName(QStringLiteral("groupCount"));
    tile->setControl(count, 0);
    const std::shared_ptr<TileBinding> b = fresh;
    tile->setContentBuilder([this, b](QVBoxLayout* layout, QWidget* host) {
        // After a change the body is drawn again on the next turn; until then the group stays empty.
        std::vector<QWidget*> widgets;
        if (builtForCurrentTree(b->built))
            if (Selection* parentNow = resolve(b->parent)) widgets = fillGroupContent(b->group, *parentNow, b->groupPath, host);
        relayout(layout, widgets);
    });
    tile->setOpen(expanded_.contains(key));
    connect(tile, &OptionTile::toggled, this, [this, key](bool open) {
        if (open) expanded_.insert(key);
        else expanded_.remove(key);
    });
    keep(rowKey, look, tile, b);
    return tile;
}

std::vector<QWidget*> EditSelectionScreen::fillGroupContent(const SelectionEntryGroup& group, Selection& parent,
                                                            const std::string& groupPath, QWidget* host) {
    Selection* top = unit();
    RulesEngine& engine = rulesState().rules();
    const auto list = currentList();
    std::vector<OptionRecord> options;
    for (const auto& e : group.selectionEntries) {
        SelectionEntry processed = engine.index().getProcessedSelectionEntry(e);
        if (isUiSuppressedName(processed.name) || rulesState().isEntryHidden(processed, top)) continue;
        options.push_back({std::move(processed), std::nullopt, std::nullopt});
    }
    bool singleChoice = edits_->isSingleChoiceGroup(group, parent);
    const bool ostvaneDetachment = isOstvaneBranch() && contains(group.name, "Detachment");
    if (ostvaneDetachment) singleChoice = false;

    std::vector<QWidget*> childGroups;
    Log::debug(fmt::format("Processing {} child groups for {}", group.selectionEntryGroups.size(), group.name));
    std::unordered_set<std::string> groupIds;
    for (const auto& g : group.selectionEntryGroups) groupIds.insert(g.id);
    for (const auto& g : group.selectionEntryGroups) {
        if (engine.conditions().isEntryHidden(g, top)) {
            Log::debug("Skipping hidden child group: " + g.name);
            continue;
        }
        Log::debug("Building child group: " + g.name);
        if (QWidget* t = buildSelectionGroupTile(g, parent, groupPath, host)) childGroups.push_back(t);
    }
    for (const auto& link : group.entryLinks) {
        LinkTarget target = engine.index().getSelectionEntryFromEntryLink(link, {.allowGroups = true});
        if (auto* g = std::get_if<SelectionEntryGroup>(&target)) {
            if (g->id.empty() || engine.conditions().isEntryHidden(*g, top) || groupIds.count(g->id)) continue;
            groupIds.insert(g->id);
            if (QWidget* t = buildSelectionGroupTile(*g, parent, groupPath, host)) childGroups.push_back(t);
        } else if (auto* e = std::get_if<SelectionEntry>(&target)) {
            if (e->name == "Default Entry" || rulesState().isEntryHidden(*e, top)) continue;
            options.push_back({*e, link.id, std::nullopt});
        }
    }
    if (list && isHomebrewCatalogueName(list->catalogue))
        options = option_order_utils::digitLeadingNamesLast(options, [](const OptionRecord& o) { return o.entry.name; });
    const bool detachmentScreen = isDetachmentScreen();
    if (detachmentScreen && top) {
        for (auto& o : options) o.displayCosts = UnitSizeOptions::aggregateEntryCostsForDisplay(engine, o.entry, *top);
        std::stable_sort(options.begin(), options.end(), [](const OptionRecord& a, const OptionRecord& b) {
            return option_order_utils::compareDetachmentOptions(a.entry.name, detachmentPointsOf(*a.displayCosts), b.entry.name,
                                                                detachmentPointsOf(*b.displayCosts)) < 0;
        });
    }
    bool severalChoice = ostvaneDetachment;
    if (!ostvaneDetachment && detachmentScreen && !singleChoice && parent.number <= 1 && !options.empty())
        severalChoice = std::all_of(options.begin(), options.end(),
                                    [&](const OptionRecord& o) { return edits_->isSingleSelectionOption(o.entry, parent); });

    std::vector<QWidget*> widgets;
    // Shared by the entries' rows: a patch builds one again from them.
    const auto records = std::make_shared<const std::vector<OptionRecord>>(std::move(options));
    const auto sharedGroup = std::make_shared<const SelectionEntryGroup>(group);
    for (std::size_t i = 0; i < records->size(); ++i)
        if (QWidget* t = buildEntryTile((*records)[i], group, parent, groupPath, singleChoice, severalChoice, host, records, i, sharedGroup))
            widgets.push_back(t);
    widgets.insert(widgets.end(), childGroups.begin(), childGroups.end());
    return widgets;
}

QWidget* EditSelectionScreen::buildEntryTile(const OptionRecord& option, const SelectionEntryGroup& group, Selection& parent,
                                             const std::string& groupPath, bool singleChoice, bool severalChoice, QWidget* into,
                                             const std::shared_ptr<const std::vector<OptionRecord>>& records, std::size_t at,
                                             const std::shared_ptr<const SelectionEntryGroup>& sharedGroup) {
    const auto inGroup = UnitOptionEdits::childrenInGroup(parent, groupPath);
    const std::string_view optionId = lastSegment(option.entry.id);
    Selection* existing = nullptr;
    std::int64_t count = 0;
    for (Selection* c : inGroup) {
        if (lastSegment(c->entryId) != optionId) continue;
        if (!existing) existing = c;
        count += c->number;
    }
    const SharedGameData& shared = rulesState().sharedData();
    const SelectionEntry entry = resolveProfiles(rulesState(), option.entry, shared.sharedProfiles, shared.sharedSelectionEntries,
                                                 shared.sharedInfoGroups, shared.sharedRules);
    Selection* top = unit();
    const auto list = currentList();
    QString costText;
    if (list && top) {
        SelectionEntry priced = entry;
        priced.costs = SharedList<Cost>(option.displayCosts ? *option.displayCosts
                                                            : UnitSizeOptions::aggregateEntryCostsForDisplay(rulesState().rules(), entry, *top));
        costText = q(CostService::getSelectionEntryCostText(priced, *list, editorCostNames(rulesState(), *list)));
    }
    OptionRow row;
    row.entry = &entry;
    row.parent = &parent;
    row.existing = existing;
    row.groupPath = groupPath;
    row.inGroup = true;
    row.objectName = QStringLiteral("entryTile:") + q(entry.name);
    row.origin.kind = RowKind::groupEntry;
    row.records = records;
    row.recordAt = at;
    row.groupOf = sharedGroup;
    row.singleChoice = singleChoice;
    row.severalChoice = severalChoice;
    row.costText = costText;
    row.count = count;
    row.association = AssociationService::entryHasAssociation(entry);
    row.holder = heldByOtherUnit(entry, count > 0);
    if (row.association) {
        row.control = QStringLiteral("badge");
    } else if (singleChoice) {
        row.control = QStringLiteral("groupSingle");
        for (const auto& c : parent.children())
            if (storageInExactGroup(c->entryGroupId, groupPath) && lastSegment(c->entryId) == optionId) row.ticked = true;
    } else if (severalChoice) {
        row.control = QStringLiteral("several");
        row.ticked = count > 0;
    } else {
        row.control = QStringLiteral("stepper");
    }
    const GameProfile profile = gameProfile();
    row.dispositionLines = contains(group.name, profile.subfactionTerm);
    row.rowKey = uniqueKey(q("entry|" + parent.id + "|" + groupPath + "|" + entry.id + "|" + option.entryLinkId.value_or(std::string())));
    row.look = q(entry.name) + QStringLiteral("|") + row.control + QStringLiteral("|") +
               (row.dispositionLines ? dispositionLook(entry.name) : row.holder ? q("held:" + *row.holder) : QString());
    // Open or closed as the user left it across the redraw after every edit (a tick inside a
    // model must not fold the model away): one tile per parent, group and entry, whichever of
    // the entry's selections it shows.
    row.openKey = q("entry_" + parent.id + "_" + groupPath + "_" + std::string(lastSegment(entry.id)));
    Selection& shown = existing ? *existing : placeholderFor(row.rowKey);
    row.shown = &shown;

    row.actsOn = existing;
    row.linkId = option.entryLinkId;
    row.detachment = contains(group.name, "Detachment");
    return placeOptionRow(row, into);
}

// ---- Associations, loadouts, holders -------------------------------------------------------------

namespace {

// The per-model rows of the association upgrades, with what each row's buttons act on; a redraw
// that finds the same names and counts keeps the rows and hands them the slots anew.
class AssociationRowsBox : public QWidget {
public:
    using QWidget::QWidget;
    QString look;
    std::vector<std::pair<AssociationSlot, std::string>> targets;  // slot and model id, per row
};

}  // namespace

QWidget* EditSelectionScreen::buildAssociationRows(const Selection& model, QWidget* into, const std::vector<QWidget*>& held) {
    Selection* top = unit();
    if (slots_.empty() || model.id.empty() || model.number <= 0 || !top) return nullptr;
    const auto options = AssociationService::optionsForModel(*top, model, slots_);
    if (options.empty()) return nullptr;
    QString look = q(model.id);
    std::vector<std::pair<AssociationSlot, std::string>> targets;
    for (const auto& option : options) {
        look += QChar(0x1e) + q(option.name()) + QChar(0x1f) + QString::number(option.assigned) + QChar(0x1f) +
                QString::number(option.addable >= 1);
        targets.emplace_back(option.slot, option.model ? option.model->id : std::string());
    }
    for (QWidget* w : held)
        if (auto* kept = dynamic_cast<AssociationRowsBox*>(w); kept && kept->look == look) {
            kept->targets = std::move(targets);
            return kept;
        }
    auto* box = new AssociationRowsBox(into);
    box->look = look;
    box->targets = std::move(targets);
    box->setObjectName(QStringLiteral("associationRows"));
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(16, 0, 0, 0);
    for (std::size_t i = 0; i < options.size(); ++i) {
        const auto& option = options[i];
        auto* row = new QWidget(box);
        row->setObjectName(QStringLiteral("associationRow:") + q(option.name()));
        auto* h = new QHBoxLayout(row);
        h->setContentsMargins(0, 0, 0, 0);
        h->addWidget(smallLabel(q(option.name()), AppColors::secondaryText(), row, QStringLiteral("associationName")), 1);
        auto* minus = roundButton(QStringLiteral("\u2212"), QStringLiteral("associationMinus"), row);
        minus->setEnabled(option.assigned >= 1);
        auto* count = new QLabel(QString::number(option.assigned), row);
        count->setObjectName(QStringLiteral("associationCount"));
        auto* plus = roundButton(QStringLiteral("+"), QStringLiteral("associationPlus"), row);
        plus->setEnabled(option.addable >= 1);
        const QColor dim = [] {
            QColor c = AppColors::secondaryText();
            c.setAlpha(90);
            return c;
        }();
        for (QToolButton* b : {minus, plus})
            b->setStyleSheet(QStringLiteral("QToolButton { color: %1; } QToolButton:disabled { color: %2; }")
                                 .arg(AppColors::primaryText().name(), dim.name(QColor::HexArgb)));
        // The row's slot as the last redraw found it, looked up at click time.
        const auto act = [this, box, i](int change) {
            if (i >= box->targets.size()) return;
            const auto target = box->targets[i];
            adjustAssociation(target.first, target.second, change);
        };
        connect(minus, &QToolButton::clicked, this, [act] { act(-1); });
        connect(plus, &QToolButton::clicked, this, [act] { act(1); });
        h->addWidget(minus);
        h->addWidget(count);
        h->addWidget(plus);
        column->addWidget(row);
    }
    return box;
}

void EditSelectionScreen::adjustAssociation(const AssociationSlot& slot, const std::string& modelId, int change) {
    Selection* top = unit();
    if (!document_ || !top || modelId.empty()) return;
    takePreEdit();
    document_->session().apply(AssignAssociationEdit(document_->rulesState(), top->id, slot, modelId, change)).detach();
    scheduleRedrawAfterEdit();
}

QWidget* EditSelectionScreen::buildLoadoutTable(Selection& stack, QWidget* into, const std::vector<QWidget*>& held) {
    if (stack.id.empty() || !ModelLoadoutArrangement::hasChoices(stack)) return nullptr;
    auto& state = loadoutStates_[stack.id];
    if (!state) state = std::make_shared<ModelLoadoutTable::State>();
    // The stack's table shown before follows the stack as the redraw finds it.
    for (QWidget* w : held)
        if (auto* kept = qobject_cast<ModelLoadoutTable*>(w); kept && kept->stackId() == stack.id && &kept->state() == state.get()) {
            kept->follow(stack);
            return kept;
        }
    const std::string stackId = stack.id;
    return new ModelLoadoutTable(
        stack, state, [this, stackId](const LoadoutSlot& slot) {
            Selection* top = unit();
            Selection* now = top ? findById(*top, stackId) : nullptr;
            return now ? loadoutSlotTitle(slot, *now) : QString();
        },
        [this, stackId](const ArrangeLoadoutEdit::Change& change) {
            Selection* top = unit();
            if (!document_ || !top) return;
            takePreEdit();
            document_->session().apply(ArrangeLoadoutEdit(top->id, stackId, change)).detach();
            scheduleRedrawAfterEdit();
        },
        into);
}

QString EditSelectionScreen::loadoutSlotTitle(const LoadoutSlot& slot, const Selection& stack) {
    if (const auto groupId = slot.groupId()) {
        const SelectionEntry& entry = rulesState().getSharedEntryForSelection(stack);
        std::unordered_set<std::string> visited;
        const SharedList<SelectionEntryGroup>& sharedGroups = rulesState().sharedData().sharedSelectionEntryGroups;
        std::function<std::optional<std::string>(const SharedList<SelectionEntryGroup>&, const SharedList<EntryLink>&)> search =
            [&](const SharedList<SelectionEntryGroup>& groups, const SharedList<EntryLink>& links) -> std::optional<std::string> {
            for (const auto& g : groups) {
                if (g.id == *groupId) return g.name;
                if (!visited.insert(g.id).second) continue;
                if (auto found = search(g.selectionEntryGroups, g.entryLinks)) return found;
            }
            for (const auto& link : links) {
                if (link.type != "selectionEntryGroup") continue;
                for (const auto& g : sharedGroups) {
                    if (g.id != link.targetId) continue;
                    if (g.id == *groupId) return g.name;
                    if (visited.insert(g.id).second)
                        if (auto found = search(g.selectionEntryGroups, g.entryLinks)) return found;
                    break;
                }
            }
            return std::nullopt;
        };
        if (auto name = search(entry.selectionEntryGroups, entry.entryLinks); name && !name->empty()) return q(*name);
    }
    QStringList names;
    for (const Selection* s : slot.pool)
        if (!names.contains(q(s->name))) names << q(s->name);
    return names.join(QStringLiteral(" / "));
}

std::optional<std::string> EditSelectionScreen::heldByOtherUnit(const SelectionEntry& entry, bool chosenHere) {
    if (chosenHere) return std::nullopt;
    const auto list = currentList();
    if (!list || gameProfile().isWh40k()) return std::nullopt;
    return ForceUniqueUse::heldByOther(entry, *list, unit());
}

// ---- Dispositions and the detachment reference ---------------------------------------------------

QWidget* EditSelectionScreen::dispositionSubtitle(const std::string& name, QWidget* into) {
    auto* box = new QWidget(into);
    box->setObjectName(QStringLiteral("dispositionSubtitle"));
    auto* row = new QHBoxLayout(box);
    row->setContentsMargins(0, 0, 0, 0);
    auto* left = new QVBoxLayout();
    row->addLayout(left, 1);
    if (is11e()) {
        auto it = dispositions_.find(name);
        if (it == dispositions_.end()) {
            ensureDispoResolved(name);
        } else if (it->second && !it->second->empty()) {
            const auto list = currentList();
            const auto chosenNames = list ? detachment_utils::selectedDetachmentNames(*list) : std::vector<std::string>{};
            const bool chosen = std::find(chosenNames.begin(), chosenNames.end(), name) != chosenNames.end();
            for (const auto& d : *it->second) {
                if (chosen) {
                    auto* radio = new QRadioButton(q(d), box);
                    radio->setObjectName(QStringLiteral("dispositionLine:") + q(d));
                    QFont f = radio->font();
                    f.setItalic(true);
                    radio->setFont(f);
                    const bool current = list && list->disposition && *list->disposition == d;
                    radio->setChecked(current);
                    radio->setAutoExclusive(false);
                    connect(radio, &QRadioButton::clicked, this, [this, d, current, radio] {
                        if (current) {
                            radio->setChecked(true);
                            return;
                        }
                        services_.pipeline->setDisposition(d).detach();
                        scheduleRebuild();
                    });
                    left->addWidget(radio);
                } else {
                    auto* label = new QLabel(QStringLiteral("<i>%1</i>").arg(q(d).toHtmlEscaped()), box);
                    label->setObjectName(QStringLiteral("dispositionLine:") + q(d));
                    left->addWidget(label);
                }
            }
        }
    }
    const bool homebrew = hooks().isHomebrewDetachment && hooks().isHomebrewDetachment(name);
    if (!homebrew) row->addWidget(detachmentReferenceButton(name, box));
    return box;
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

QWidget* EditSelectionScreen::detachmentReferenceButton(const std::string& name, QWidget* into) {
    auto* button = roundButton(QStringLiteral("reference"), QStringLiteral("detachmentReference"), into);
    button->setToolTip(q(gameProfile().subfactionTerm) + QStringLiteral(" reference"));
    connect(button, &QToolButton::clicked, this, [this, name] { navigateToDetachmentReference(name); });
    return button;
}

void EditSelectionScreen::navigateToDetachmentReference(const std::string& name) {
    QPointer<EditSelectionScreen> self(this);
    auto noMatch = [self, name] {
        if (self) AppSnackbar::error(QString(), QStringLiteral("No reference found for ") + q(name));
    };
    if (!hooks().findMatchingDetachmentName) {
        noMatch();
        return;
    }
    try {
        auto found = hooks().findMatchingDetachmentName(name);
        found.onFinished([found, self, noMatch] {
            try {
                const QString match = found.result();
                if (match.isEmpty()) {
                    noMatch();
                    return;
                }
                NavigationService::toNamed(QStringLiteral("/reference-detachment"),
                                           QVariantMap{{QStringLiteral("detachmentName"), match}});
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
