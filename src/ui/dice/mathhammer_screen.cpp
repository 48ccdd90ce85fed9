/*
 * Runs the damage calculator screen, whose state sits in one calculation object shared by the
 * weapon table, the modifier panel, the results and the target editor. Startup is a coroutine: it
 * takes the unit from the route arguments or a stored record, loads settings and targets, then
 * builds the widgets. Changes follow one path: a handler edits the calculation, refreshes the
 * views that depend on it, then requests a save. The results widget exists once and moves between
 * the input column and the side pane. Coroutines hold a shared alive flag and check it after
 * waiting, because the screen may be gone by then.
 */
#include "ui/dice/mathhammer_screen.h"

#include "app/dice/mathhammer_record_storage.h"
#include "app/util/future.h"
#include "app/dice/mathhammer_storage.h"
#include "app/reference/reference_source_resolver.h"
#include "app/settings/preference_store.h"
#include "app/gamedata/game_data_loading.h"
#include "app/util/qt_text.h"
#include "core/roster/army_list.h"
#include "core/gamedata/game_data_ids.h"
#include "app/base/service_registry.h"
#include "core/dice/dice_format.h"
#include "core/dice/mathhammer_calculation.h"
#include "core/dice/mathhammer_record.h"
#include "core/rules/cost_names.h"
#include "core/dice/mathhammer_targets.h"
#include "core/roster/selection.h"
#include "core/util/log.h"
#include "core/dice/mathhammer_modifier_panel.h"
#include "ui/dice/custom_target_editor.h"
#include "ui/dice/mathhammer_attacker_bar.h"
#include "ui/dice/mathhammer_modifier_panel.h"
#include "ui/dice/mathhammer_results_section.h"
#include "ui/dice/mathhammer_style.h"
#include "ui/dice/mathhammer_weapon_table.h"
#include "ui/theme/app_colors.h"
#include "ui/theme/app_icons.h"
#include "ui/base/app_snackbar.h"
#include "ui/theme/app_theme.h"
#include "ui/theme/layout_utils.h"
#include "ui/base/split_pane_controller.h"
#include "ui/theme/text_style.h"
#include "ui/widgets/message_dialog.h"
#include "ui/widgets/split_pane.h"
#include "ui/base/navigation_service.h"
#include "ui/base/route_tables.h"
#include "ui/widgets/flow_layout.h"
#include "ui/base/page.h"

#include <QtCore/QDateTime>
#include <QtCore/QEvent>
#include <QtCore/QTimer>
#include <QtWidgets/QHBoxLayout>
#include <QtGui/QRegularExpressionValidator>
#include <QtWidgets/QDialog>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QStackedWidget>
#include <QtWidgets/QVBoxLayout>

namespace tallyhorn {

// Packs the route arguments under the keys that readArguments() looks up, so a key renamed here
// must be renamed there too. The candidates source is left out when it is empty; the reader then
// gets an empty function and the screen offers no way to add attackers.
QVariant mathhammerArguments(const MathhammerSelectionArgument& selection, const MathhammerProfilesArgument& profiles,
                             const MathhammerCountsArgument& counts, MathhammerCandidatesArgument candidates) {
    QVariantMap map;
    map.insert(QStringLiteral("selection"), QVariant::fromValue(selection));
    map.insert(QStringLiteral("weaponProfiles"), QVariant::fromValue(profiles));
    map.insert(QStringLiteral("profileCounts"), QVariant::fromValue(counts));
    if (candidates) map.insert(QStringLiteral("attackerCandidates"), QVariant::fromValue(std::move(candidates)));
    return map;
}

namespace {

// Fills in just the four fields the route argument can supply. The rest of the node keeps its
// defaults, so nothing may read costs from it.
Selection selectionOf(const MathhammerSelectionArgument& a) {
    Selection s;
    s.id = a.id;
    s.name = a.name;
    s.entryId = a.entryId;
    s.number = a.number;
    return s;
}

// The editor's number fields: digits only, and too long a text counts as not given.
int parsedOr(const QString& text, int fallback) {
    // Empty text fails to parse as well, so in saveCustomTarget() a cleared number becomes 1 and
    // cleared points become 0. A typed "0" does parse, stays 0 and is left to the caller's range
    // check.
    bool ok = false;
    const int v = text.trimmed().toInt(&ok);
    return ok ? v : fallback;
}

// Returns a pointer into the vector, which holds until the list is changed or reloaded, so callers
// look it up afresh instead of keeping it. Entries that are not objects are skipped, and with
// duplicate ids the first one wins. Null means no such target.
nlohmann::json* customTargetById(std::vector<nlohmann::json>& list, const std::string& id) {
    const auto it = std::find_if(list.begin(), list.end(),
                                 [&](const nlohmann::json& t) { return t.is_object() && t.value("id", std::string()) == id; });
    return it == list.end() ? nullptr : &*it;
}

// Neighbouring literals join into one paragraph and the comma ends it, so a lost comma would
// silently merge two paragraphs. The text is read as UTF-8 and joined with blank lines in
// showHelpDialog().
const char* const kHelpParagraphs[] = {
    "This screen helps you quickly and conveniently estimate average damage of your unit's selected weapon loadout into a "
    "variety of targets. Weapon keywords are already factored in, but any other abilities (including datasheet abilities) "
    "will need to be added as modifiers.",
    "Click on any characteristic value (A, BS/WS, S, AP, D) to temporarily modify it to simulate specific models or weapons "
    "getting extra buffs or debuffs. Use the export button to share result summaries in image form for easy sharing or text "
    "form to easily construct comparison spreadsheets.",
    "Add custom targets to simulate specific defensive profiles. You can also apply conditional target defensive modifiers "
    "to simulate various defensive abilities.",
    "For detailed probability analysis, use the Monte Carlo simulation feature (available via the button next to each "
    "target). This runs 10k dice simulations for your configuration to show you the full distribution and statisticss of "
    "results, and the probability of achieving specific outcomes at each attack step.",
};

// Holds the results region in the side pane; hands it back before the pane's page goes.
class ResultsHolder : public QWidget {
public:
    // Remembers the region without taking it in; placeResults() does the reparenting into this
    // layout once the pane's page exists.
    ResultsHolder(QWidget* region, QWidget* keeper) : region_(region), keeper_(keeper) {
        setObjectName(QStringLiteral("mathhammer.resultsPane"));
        setAttribute(Qt::WA_StyledBackground);
        auto* v = new QVBoxLayout(this);
        v->setContentsMargins(8, 8, 8, 8);
    }
    // A child widget dies with its parent, and the results must outlive the pane's page. The
    // region goes back to the keeper only if it still sits inside this holder, since
    // placeResults() may have moved it to the column already.
    ~ResultsHolder() override {
        if (region_ && region_->parentWidget() && isAncestorOf(region_)) {
            region_->hide();
            region_->setParent(keeper_);
        }
        // The simulation view that stands in for the results goes back with them.
        for (QWidget* w : findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
            if (w->property("keepWithResults").toBool() && keeper_) {
                w->hide();
                w->setParent(keeper_);
            }
    }

private:
    // Guarded pointers, because the screen can delete the region before this holder goes; both
    // then read as null in the destructor.
    QPointer<QWidget> region_;
    QPointer<QWidget> keeper_;
};

}  // namespace

MathHammerScreen::MathHammerScreen(const QVariant& arguments, QWidget* parent)
    : QWidget(parent), calc_(std::make_unique<MathhammerCalculation>()) {
    setObjectName(QStringLiteral("mathhammer.screen"));
    PreferenceStore& prefs = PreferenceStore::to();
    modifiers_ = std::make_unique<MathhammerModifierStore>(prefs, Clock::system());
    targets_ = std::make_unique<MathhammerTargetStore>(prefs, Clock::system());
    secure_ = MathhammerRecordStorage::storage();
    // Remote reloads wait for the first load of custom targets.
    targets_->watchRemoteChanges([this] {
        if (customTargetsLoaded_) reloadTargets();
    });

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    stack_ = new QStackedWidget(this);
    layout->addWidget(stack_);
    // The first widget added to the stack becomes its current one, so this page shows until
    // buildMainView() switches to the real one.
    auto* loadingPage = new Page(QString(), stack_);
    auto* loadingText = new QLabel(QStringLiteral("Loading mathhammer..."), loadingPage);
    loadingText->setAlignment(Qt::AlignCenter);
    loadingPage->body()->addWidget(loadingText);
    stack_->addWidget(loadingPage);

    // Started from the event loop, because start() can navigate back and that must not happen
    // while the screen is still being constructed. The arguments are copied into the closure, and
    // naming this as the context drops the call if the screen goes first.
    QTimer::singleShot(0, this, [this, arguments] { start(arguments).detach(); });
}

// The order matters. The flag turns false first, so a coroutine that resumes later stops before it
// touches a member. The dialogs are deleted by hand because, as plain children, they would outlive
// the members their handlers use. The flush comes while calc_ still exists, as the scheduled save
// reads the settings from it.
MathHammerScreen::~MathHammerScreen() {
    *alive_ = false;
    // The results region goes first, so the pane's holder has nothing to hand back to a screen
    // that is being destroyed.
    delete results_;
    results_ = nullptr;
    if (editor_) delete editor_.data();
    if (helpDialog_) delete helpDialog_.data();
    if (rangeDialog_) delete rangeDialog_.data();
    modifiers_->flush();
    if (split_) split_->dispose();
    MathhammerRecordStorage::clear(secure_).detach();
    Log::debug("MathHammer: Cleared persistent data from storage");
}

// Only the selection is required, and it must have a non-empty id; the other keys may be missing
// and then yield empty values. On false the caller leaves the screen.
bool MathHammerScreen::readArguments(const QVariant& arguments) {
    const QVariantMap map = arguments.toMap();
    const QVariant selection = map.value(QStringLiteral("selection"));
    if (!selection.canConvert<MathhammerSelectionArgument>()) {
        Log::error("MathHammer: selection argument is null");
        Log::error("MathHammer: Available args keys: " + map.keys().join(QStringLiteral(", ")).toStdString());
        return false;
    }
    selection_ = selection.value<MathhammerSelectionArgument>();
    if (selection_.id.empty()) {
        Log::error("MathHammer: selection.id is empty");
        return false;
    }
    calc_->weaponProfiles = map.value(QStringLiteral("weaponProfiles")).value<MathhammerProfilesArgument>();
    calc_->profileCounts = map.value(QStringLiteral("profileCounts")).value<MathhammerCountsArgument>();
    candidates_ = map.value(QStringLiteral("attackerCandidates")).value<MathhammerCandidatesArgument>();
    return true;
}

// Takes the arguments by value, so they live in the coroutine's own frame and survive a
// suspension. It ends in one of two ways: the main view is built and ready() is emitted, or the
// screen navigates back.
Future<void> MathHammerScreen::start(QVariant arguments) {
    const std::shared_ptr<bool> alive = alive_;
    try {
        // The stored record is used only when there are no arguments at all. A filled map with a
        // bad selection does not fall back to it but leaves the screen through the branch below.
        if (!arguments.isValid() || arguments.toMap().isEmpty()) {
            Log::warning("MathHammer: No arguments provided - attempting to load from persistent storage");
            const DecodedRecord decoded = co_await MathhammerRecordStorage::load(secure_);
            if (!*alive) co_return;
            if (!decoded.record) {
                Log::error(decoded.problem == RecordProblem::missing
                               ? "MathHammer: No arguments and no persistent data, navigating back"
                               : "MathHammer: Invalid persistent data format, navigating back");
                NavigationService::back();
                co_return;
            }
            Log::info("MathHammer: Loading data from persistent storage");
            // The record written by saveRecord() holds no points, so a restored selection starts
            // with 0.
            selection_ = {decoded.record->selectionId, decoded.record->selectionName, decoded.record->selectionEntryId,
                          decoded.record->selectionNumber, 0};
            calc_->weaponProfiles = decoded.record->weaponProfiles;
            calc_->profileCounts = decoded.record->profileCounts;
            Log::info("MathHammer: Successfully loaded from persistent storage");
        } else if (!readArguments(arguments)) {
            NavigationService::back();
            co_return;
        }
        // The rebuilt selection carries no costs: the opener counted the unit's points on the roster
        // node itself, in the list's own cost names.
        MathhammerAttacker first(calc_->profileCounts, selectionOf(selection_), calc_->weaponProfiles, CostNames{});
        first.setPoints(selection_.points);
        calc_->attackers.add(std::move(first));
        if (calc_->weaponProfiles.empty()) Log::warning("MathHammer: No weapon profiles provided");
        Log::debug("MathHammer: " + selection_.name + " with " + std::to_string(calc_->weaponProfiles.size()) + " weapon profiles");
        // Without the service the system id stays empty. is11eRules() then answers false and
        // referenceSource() falls back to the active edition.
        if (GameDataLoading* gameData = ServiceRegistry::shared().find<GameDataLoading>()) gameSystemId_ = toStdString(gameData->activeSystemId());
        calc_->is11eRules = is11eRules();
        calc_->settings = modifiers_->load();
        // The order around loading_ matters. While it is still true, reloadTargets() fills the
        // calculation without refreshing widgets that do not exist yet. It must be false before
        // buildMainView(), because refresh() returns at once while loading and the new view would
        // stay empty.
        reloadTargets();
        customTargetsLoaded_ = true;
        loading_ = false;
        buildMainView();
        saveRecord();
        emit ready();
    } catch (const std::exception& e) {
        Log::error(std::string("MathHammer: Error initializing: ") + e.what());
        // An exception can also arrive after the screen has closed; navigating back then would
        // leave some other screen.
        if (*alive) NavigationService::back();
    }
}

// An unknown system id counts as not being the eleventh edition.
bool MathHammerScreen::is11eRules() const {
    return !gameSystemId_.empty() && EditionUtils::editionFor(gameSystemId_).isEleventh();
}

EditionReferenceSource MathHammerScreen::referenceSource() const {
    return gameSystemId_.empty() ? ReferenceSourceResolver::forActiveEdition() : EditionReferenceSource::forSystemId(gameSystemId_);
}

// Replaces the three lists as a whole, so pointers and indexes into the old ones are void
// afterwards. An open editor survives this because it finds its target by id.
void MathHammerScreen::reloadTargets() {
    calc_->customTargets = targets_->loadCustomTargets();
    calc_->hiddenTargets = targets_->loadHiddenTargets();
    calc_->targetOrder = targets_->loadTargetOrder();
    // An open editor whose target went away with the reload has nothing left to edit.
    if (editor_ && !customTargetById(calc_->customTargets, editor_->targetId())) {
        Log::info("MathHammer: the edited custom target was removed elsewhere; closing its editor");
        editor_->reject();
    }
    if (!loading_) refreshResults();
}

void MathHammerScreen::saveRecord() {
    // With no selection or no profiles there is nothing worth restoring, so storage is left as it
    // is.
    if (selection_.id.empty() || calc_->weaponProfiles.empty()) return;
    // Combines the id of the unit the screen was opened with, the title of the whole attacker
    // group and the profiles now in the calculation. A restore therefore brings back a single
    // attacker under that title instead of the separate units.
    MathhammerRecord record{selection_.id, calc_->attackers.title(), selection_.entryId, selection_.number,
                            calc_->weaponProfiles, calc_->profileCounts};
    // Requested now, so it precedes the delete of a later disposal.
    MathhammerRecordStorage::save(secure_, record).detach();
    Log::debug("MathHammer: Data saved to storage for fallback");
}

void MathHammerScreen::saveTargets() { targets_->saveCustomTargets(calc_->customTargets).detach(); }

int MathHammerScreen::attackerPoints() const { return calc_->attackers.points(); }

// Runs once, at the end of loading. The widgets are created empty; the refresh() near the end
// fills them, which is why the weapon table, the modifier panel and the results must all exist by
// then. placeResults() comes last, as it needs both the column and the pane.
void MathHammerScreen::buildMainView() {
    auto* page = new Page(QString(), stack_);
    page->setObjectName(QStringLiteral("mathhammer.main"));
    // A QWidget subclass does not paint a stylesheet background by itself; this attribute makes it
    // do so.
    page->setAttribute(Qt::WA_StyledBackground);
    // The dots in the object names are escaped because a selector would otherwise read
    // "#mathhammer.main" as the id "mathhammer" with the class "main" and match nothing.
    AppTheme::styleWith(page, [] {
        return QStringLiteral("QWidget#mathhammer\\.main, QWidget#mathhammer\\.column, QWidget#mathhammer\\.resultsPane"
                              " { background: %1; } QLabel { color: %2; }")
            .arg(AppTheme::css(AppColors::rosterEditorBackground()), AppTheme::css(AppColors::primaryText()));
    });
    // refresh() writes the colours of the two weapon type buttons into their style sheets as fixed
    // values, so a theme change has to run it again.
    AppTheme::onRestyle(page, [this] { refresh(); });
    title_ = page->titleLabel();
    title_->setObjectName(QStringLiteral("mathhammer.title"));
    points_ = new QLabel(page);
    points_->setObjectName(QStringLiteral("mathhammer.points"));
    TextStyle::apply(points_, 16);
    page->addHeaderAction(points_);

    // The toggle button in the header and the pane below share this controller, so pressing the
    // button reaches placeResults() through its changed signal.
    split_ = new SplitPaneController(QStringLiteral("results"), QStringLiteral("mathhammer"), {}, 0.4, true, this);
    page->addHeaderAction(new SplitPaneToggleButton(split_, page));
    auto* help = new QToolButton(page);
    help->setObjectName(QStringLiteral("mathhammer.help"));
    help->setToolTip(QStringLiteral("Help"));
    help->setAccessibleName(QStringLiteral("Help"));
    help->setAutoRaise(true);
    help->setIconSize(QSize(24, 24));
    AppIcons::attach(help, QStringLiteral("help-circle-outline"), [] { return AppColors::primaryText(); }, QStringLiteral("?"));
    connect(help, &QToolButton::clicked, this, &MathHammerScreen::showHelpDialog);
    page->addHeaderAction(help);
    auto* exportButton = new QToolButton(page);
    exportButton->setObjectName(QStringLiteral("mathhammer.export"));
    exportButton->setToolTip(QStringLiteral("Export summary"));
    exportButton->setAccessibleName(exportButton->toolTip());
    exportButton->setAutoRaise(true);
    exportButton->setIconSize(QSize(24, 24));
    AppIcons::attach(exportButton, QStringLiteral("share-variant"), [] { return AppColors::primaryText(); }, QStringLiteral("⇪"));
    connect(exportButton, &QToolButton::clicked, this, [this] { showExportSummaryDialog(); });
    page->addHeaderAction(exportButton);

    // The input column.
    auto* scroll = new QScrollArea();
    scroll->setObjectName(QStringLiteral("mathhammer.inputs"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* column = new QWidget(scroll);
    column->setObjectName(QStringLiteral("mathhammer.column"));
    column->setAttribute(Qt::WA_StyledBackground);
    column_ = new QVBoxLayout(column);
    column_->setContentsMargins(12, 8, 12, 12);
    column_->setSpacing(10);
    scroll->setWidget(column);

    auto* toggle = new QFrame(column);
    toggle->setObjectName(QStringLiteral("mathhammer.weaponType"));
    mathhammer_style::card(toggle);
    auto* toggleRow = new QHBoxLayout(toggle);
    toggleRow->setContentsMargins(2, 2, 2, 2);
    toggleRow->setSpacing(0);
    ranged_ = new QPushButton(QStringLiteral("Ranged"), toggle);
    melee_ = new QPushButton(QStringLiteral("Melee"), toggle);
    ranged_->setObjectName(QStringLiteral("mathhammer.ranged"));
    melee_->setObjectName(QStringLiteral("mathhammer.melee"));
    for (QPushButton* b : {ranged_, melee_}) {
        b->setCheckable(true);
        toggleRow->addWidget(b, 1);
    }
    // The two buttons are not in an exclusive group. A click has already flipped the pressed one
    // by the time this runs, and refresh() sets both from isRanged, so pressing the active half
    // leaves it on.
    connect(ranged_, &QPushButton::clicked, this, [this] { setRanged(true); });
    connect(melee_, &QPushButton::clicked, this, [this] { setRanged(false); });
    column_->addWidget(toggle);

    // The attacker bar is replaced on each refresh; this lasting host keeps its place in the
    // column.
    attackerHost_ = new QWidget(column);
    attackerHost_->setObjectName(QStringLiteral("mathhammer.attackerHost"));
    auto* ah = new QVBoxLayout(attackerHost_);
    ah->setContentsMargins(0, 0, 0, 0);
    column_->addWidget(attackerHost_);

    // The callback refreshes the results and the simulation but leaves the table alone, so the
    // table is not rebuilt in the middle of its own handler.
    weapons_ = new MathhammerWeaponTable(*calc_, [this] {
        refreshResults();
        updateMonteCarloData();
    }, column);
    // The handlers are matched by position. The last two have the same signature, so swapping them
    // would still compile and remove the wrong kind of keyword.
    weapons_->setEditHandlers({[this](const Profile& p, const std::string& name) { showEditCharacteristicDialog(p, name); },
                               [this](const Profile& p) { showAddWeaponKeywordsDialog(p); },
                               [this](const Profile& p, const std::string& k) { removeWeaponKeyword(p, k); },
                               [this](const Profile& p, const std::string& k) { removePrintedKeyword(p, k); }});
    column_->addWidget(weapons_);

    // Position counts here too: the range dialog and the reset both take no arguments and could be
    // swapped unnoticed.
    modifierPanel_ = new MathhammerModifierPanel(
        {[this](const std::string& key, int value) { applySetting(key, value); }, [this] { showWithinRangeDialog(); },
         [this] { resetSettings(); }},
        column);
    column_->addWidget(modifierPanel_);
    modifierSummary_ = new QLabel(column);
    modifierSummary_->setObjectName(QStringLiteral("mathhammer.activeModifiers"));
    modifierSummary_->setWordWrap(true);
    AppTheme::styleWith(modifierSummary_, [] { return QStringLiteral("color: %1;").arg(AppTheme::css(AppColors::secondaryText())); });
    column_->addWidget(modifierSummary_);

    results_ = new MathhammerResultsSection(column);
    column_->addWidget(results_);
    column_->addStretch(1);

    std::vector<PaneTab> tabs;
    tabs.push_back(PaneTab{QStringLiteral("results"), QStringLiteral("Results"),
                           [this]() -> QWidget* {
                               auto* paneScroll = new QScrollArea();
                               paneScroll->setObjectName(QStringLiteral("mathhammer.resultsScroll"));
                               paneScroll->setWidgetResizable(true);
                               paneScroll->setFrameShape(QFrame::NoFrame);
                               auto* holder = new ResultsHolder(results_, this);
                               paneScroll->setWidget(holder);
                               paneHolder_ = holder;
                               // Queued because the scroll area returned here is not in the pane
                               // yet. Back in the event loop the page is in place and the results
                               // can move into it.
                               QMetaObject::invokeMethod(this, [this] { placeResults(); }, Qt::QueuedConnection);
                               return paneScroll;
                           },
                           false});
    splitPane_ = new SplitPane(split_, scroll, std::move(tabs), true, 320, page);
    splitPane_->installEventFilter(this);
    page->body()->setContentsMargins(0, 0, 0, 0);
    page->body()->addWidget(splitPane_, 1);
    connect(split_, &SplitPaneController::changed, this, [this] { placeResults(); });

    stack_->addWidget(page);
    stack_->setCurrentWidget(page);
    refresh();
    placeResults();
}

// An event filter runs before the watched widget handles the event, so at this point the pane has
// not decided anything yet. The queued call sees the outcome. The event itself is passed on as
// usual.
bool MathHammerScreen::eventFilter(QObject* watched, QEvent* event) {
    // The pane decides on a resize whether it shows its side; the results follow it.
    if (watched == splitPane_ && (event->type() == QEvent::Resize || event->type() == QEvent::Show))
        QMetaObject::invokeMethod(this, [this] { placeResults(); }, Qt::QueuedConnection);
    return QWidget::eventFilter(watched, event);
}

// The holder is null until the pane has built its results page, so the results stay in the column
// up to then even in a wide window.
bool MathHammerScreen::resultsSideBySide() const {
    return splitPane_ && split_ && isWideLayout(this) && split_->isShown() && paneHolder_;
}

// Safe to repeat: when the results already sit where they belong, only the simulation view is
// placed. That matters because resizes, pane changes and page creation all end up here.
void MathHammerScreen::placeResults() {
    if (!results_ || !column_) return;
    const bool side = resultsSideBySide();
    // The column's layout sits on the column widget, so its parent widget is where the results
    // live in the narrow form.
    QWidget* target = side ? paneHolder_.data() : column_->parentWidget();
    if (results_->parentWidget() == target) {
        placeMonteCarlo();
        return;
    }
    results_->setParent(target);
    if (side) {
        static_cast<QVBoxLayout*>(target->layout())->addWidget(results_);
        static_cast<QVBoxLayout*>(target->layout())->addStretch(1);
    } else {
        // Back at the end of the column, before its closing stretch.
        column_->insertWidget(column_->count() - 1, results_);
    }
    // Reparenting hides a widget, so it must be shown again. The refresh after it lets the section
    // choose its table or card form for the width of the new place.
    results_->show();
    refreshResults();
    placeMonteCarlo();
}

// Updates the whole screen from the calculation. Changes that touch neither the title, the
// attackers nor the weapon type call refreshResults() alone.
void MathHammerScreen::refresh() {
    if (loading_ || !results_) return;
    title_->setText(toQString(calc_->attackers.title()));
    const int points = attackerPoints();
    points_->setText(points > 0 ? QString::number(points) + QStringLiteral(" pts") : QString());
    points_->setVisible(points > 0);
    ranged_->setChecked(calc_->isRanged);
    melee_->setChecked(!calc_->isRanged);
    // arg() fills the lowest marker still open, so the chained calls must follow the order
    // background, text colour, focus ring.
    const QString half = QStringLiteral("QPushButton { background: %1; color: %2; border: none; border-radius: 6px; padding: 8px; font-weight: bold; }"
                                        "QPushButton:focus { border: 2px solid %3; }");
    ranged_->setStyleSheet(half.arg(calc_->isRanged ? AppTheme::css(AppColors::yourTurnStratagem()) : QStringLiteral("transparent"),
                                    calc_->isRanged ? QStringLiteral("white") : AppTheme::css(AppColors::primaryText()),
                                    AppTheme::css(AppTheme::focusRing())));
    melee_->setStyleSheet(half.arg(!calc_->isRanged ? AppTheme::css(AppColors::opponentTurnStratagem()) : QStringLiteral("transparent"),
                                   !calc_->isRanged ? QStringLiteral("white") : AppTheme::css(AppColors::primaryText()),
                                   AppTheme::css(AppTheme::focusRing())));
    refreshAttackerBar();
    refreshWeapons();
    refreshResults();
}

void MathHammerScreen::refreshWeapons() {
    if (weapons_) weapons_->rebuild();
}

// Replaces the bar instead of updating it. The old one is hidden at once, so it does not linger
// beside the new one, but deleted later, since the refresh may come from an action started in that
// bar.
void MathHammerScreen::refreshAttackerBar() {
    auto* layout = attackerHost_->layout();
    while (QLayoutItem* item = layout->takeAt(0)) {
        if (QWidget* w = item->widget()) {
            w->hide();
            w->deleteLater();
        }
        delete item;
    }
    // Adding needs both a source of candidates and a free place; otherwise the bar receives an
    // empty function in place of the action.
    const bool canAdd = candidates_ && calc_->attackers.units().size() < MathhammerAttackers::kMaxAttackers;
    auto* bar = new MathhammerAttackerBar(
        calc_->attackers, canAdd ? std::function<void()>([this] { pickAttacker().detach(); }) : std::function<void()>(),
        [this](const MathhammerAttacker& a) {
            // The id is copied because the attacker behind the reference may be gone when the
            // queued call runs. The call is queued because removing an attacker replaces the bar
            // whose handler this is.
            const std::string id = a.id();
            QMetaObject::invokeMethod(this, [this, id] { removeAttacker(id); }, Qt::QueuedConnection);
        },
        attackerHost_);
    layout->addWidget(bar);
    attackerHost_->setVisible(bar->hasContent());
}

// Pushes the settings into the modifier panel and its summary, then hands the results section a
// fresh set of inputs. The section keeps no link to the calculation except through these
// callbacks, so a change to the calculation shows up only after a call to this.
void MathHammerScreen::refreshResults() {
    if (loading_ || !results_) return;
    // The modifier panel and its summary follow the settings in force.
    modifierPanel_->setState(calc_->settings, calc_->isRanged, calc_->is11eRules);
    QStringList labels;
    for (const std::string& l : activeModifierLabels(calc_->settings, calc_->isRanged, calc_->is11eRules)) labels << toQString(l);
    modifierSummary_->setText(labels.join(QStringLiteral(", ")));
    modifierSummary_->setVisible(!labels.isEmpty());

    // Comes before the inputs are handed over, so the breakdowns the section asks for are read
    // after the cache check.
    calc_->checkCache();
    MathhammerResultsSection::Inputs in;
    in.targets = calc_->targetDefinitions();
    // The written return type is needed. Without it the lambda would return a copy, and the
    // reference handed out by the std::function would point at a destroyed temporary.
    in.breakdownsFor = [this](const nlohmann::json& t) -> const std::vector<WeaponBreakdown>& { return calc_->breakdownsFor(t); };
    in.pointsKilledPerPoint = [this](double kills, const nlohmann::json& t) { return pointsKilledPerPoint(kills, t, attackerPoints()); };
    in.hasWeapons = !calc_->weaponProfiles.empty();
    // The limit of 10 is applied here and not in addCustomTarget(), which relies on the section
    // not offering the action.
    in.canAddCustomTarget = calc_->customTargets.size() < 10;
    in.hasHiddenTargets = calc_->hasHiddenTargets();
    // Queued, like several actions below, because refreshResults() makes the section rebuild its
    // widgets, and the one that was clicked should first finish its own handler.
    in.onAddCustomTarget = [this] { QMetaObject::invokeMethod(this, [this] { addCustomTarget(); }, Qt::QueuedConnection); };
    in.onAddReferenceTarget = [this] { QMetaObject::invokeMethod(this, [this] { addReferenceCustomTarget(); }, Qt::QueuedConnection); };
    in.onUnhideAll = [this] { QMetaObject::invokeMethod(this, [this] { unhideAll(); }, Qt::QueuedConnection); };
    in.onReorder = [this](int from, int to) { reorderTargets(from, to); };
    in.onEditCustomTarget = [this](int index) { showEditCustomTargetDialog(index); };
    in.onToggleHide = [this](const std::string& name, std::optional<int> index) {
        QMetaObject::invokeMethod(this, [this, name, index] { toggleHide(name, index); }, Qt::QueuedConnection);
    };
    in.onDeleteCustomTarget = [this](int index) { confirmDeleteCustomTarget(index).detach(); };
    // The target is copied into the queued call, as the section's inputs may have been replaced by
    // the time it runs.
    in.onMonteCarlo = [this](const nlohmann::json& target) {
        QMetaObject::invokeMethod(this, [this, target] { openMonteCarloDetail(target); }, Qt::QueuedConnection);
    };
    results_->setInputs(std::move(in));
}

void MathHammerScreen::setRanged(bool ranged) {
    calc_->isRanged = ranged;
    refresh();
    updateMonteCarloData();
}

// Asks the source again on each call and leaves out units that already attack, so a unit cannot be
// offered twice. Without a source the list is empty.
std::vector<MathhammerAttacker> MathHammerScreen::pickableCandidates() const {
    std::vector<MathhammerAttacker> out;
    if (!candidates_) return out;
    for (MathhammerAttacker& a : candidates_())
        if (!calc_->attackers.contains(a.id())) out.push_back(std::move(a));
    return out;
}

Future<void> MathHammerScreen::pickAttacker() {
    const std::shared_ptr<bool> alive = alive_;
    const std::optional<MathhammerAttacker> picked = co_await showMathhammerUnitPicker(this, pickableCandidates());
    // A pick that completes after the screen closed is dropped.
    if (!*alive || !picked) co_return;
    addAttacker(*picked);
}

// A refused unit changes nothing and returns false. Otherwise applyAttackers() must run before the
// rest, so that the views and the stored record work from the new group and not from the old one.
bool MathHammerScreen::addAttacker(const MathhammerAttacker& attacker) {
    if (!calc_->attackers.add(attacker)) return false;
    calc_->applyAttackers();
    refresh();
    updateMonteCarloData();
    saveRecord();
    return true;
}

// The mirror of addAttacker(), with the same order of steps; false means no attacker was removed
// and nothing was refreshed or saved.
bool MathHammerScreen::removeAttacker(const std::string& selectionId) {
    if (!calc_->attackers.remove(selectionId)) return false;
    calc_->applyAttackers();
    refresh();
    updateMonteCarloData();
    saveRecord();
    return true;
}

void MathHammerScreen::applySetting(const std::string& key, int value) {
    changeSettings([&](MathhammerSettings& s) { setModifierControlValue(s, key, value); });
}

// The way in for changes to single settings. The save is given a function and not a value, so it
// reads the settings as they are when it runs, and several quick changes end with the latest one
// stored.
void MathHammerScreen::changeSettings(const std::function<void(MathhammerSettings&)>& change) {
    change(calc_->settings);
    modifiers_->scheduleSave([this] { return calc_->settings; });
    refreshResults();
    updateMonteCarloData();
}

// Unlike changeSettings(), this clears the stored settings instead of scheduling a write of the
// defaults.
void MathHammerScreen::resetSettings() {
    calc_->settings = MathhammerSettings{};
    refreshResults();
    updateMonteCarloData();
    modifiers_->clear().detach();
}

// Opened with show(), so the code returns at once and the buttons act later through apply, which
// checks the alive flag. The pointer kept in rangeDialog_ lets the destructor close a dialog that
// is still open.
void MathHammerScreen::showWithinRangeDialog() {
    auto* dialog = new QDialog(this);
    dialog->setObjectName(QStringLiteral("mathhammer.withinRangeDialog"));
    dialog->setWindowTitle(QStringLiteral("Within Range"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setModal(true);
    AppTheme::styleWith(dialog, [] { return QStringLiteral("QDialog { background: %1; }").arg(AppTheme::css(AppColors::cardBackground())); });
    auto* v = new QVBoxLayout(dialog);
    auto* title = new QLabel(QStringLiteral("Within Range"), dialog);
    TextStyle::apply(title, 16, QFont::Bold);
    v->addWidget(title);
    auto* note = new QLabel(QStringLiteral("Distance to the target, in inches. Rapid Fire and Melta apply to each weapon when this "
                                           "distance is within half that weapon's range."),
                            dialog);
    note->setWordWrap(true);
    TextStyle::apply(note, 12);
    AppTheme::styleWith(note, [] { return QStringLiteral("color: %1;").arg(AppTheme::css(AppColors::secondaryText())); });
    v->addWidget(note);
    v->addWidget(new QLabel(QStringLiteral("Inches (1–99)"), dialog));
    // A distance of 0 means none is set, so the field then starts empty instead of showing "0".
    auto* field = new QLineEdit(calc_->settings.withinRange >= 1 ? QString::number(calc_->settings.withinRange) : QString(), dialog);
    field->setObjectName(QStringLiteral("mathhammer.withinRangeField"));
    field->setMaxLength(2);
    // Together with the length limit of 2 this keeps the input to at most two digits, so 99 is the
    // largest distance that can be typed.
    field->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("\\d*")), field));
    v->addWidget(field);
    auto* buttons = new QHBoxLayout();
    auto* clear = new QPushButton(QStringLiteral("Clear"), dialog);
    clear->setObjectName(QStringLiteral("mathhammer.withinRangeClear"));
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), dialog);
    cancel->setObjectName(QStringLiteral("mathhammer.withinRangeCancel"));
    auto* set = new QPushButton(QStringLiteral("Set"), dialog);
    set->setObjectName(QStringLiteral("mathhammer.withinRangeSet"));
    // Buttons in a dialog become the default when focused unless this is off; with it off, Enter
    // in the field leads to Set.
    clear->setAutoDefault(false);
    cancel->setAutoDefault(false);
    set->setDefault(true);
    for (QPushButton* b : {clear, cancel, set}) buttons->addWidget(b);
    v->addLayout(buttons);
    const std::shared_ptr<bool> alive = alive_;
    auto apply = [this, dialog, alive](const QString& text) {
        if (!*alive) return;
        setWithinRangeText(text);
        dialog->accept();
    };
    // Clearing takes the same path as setting, with 0 standing for no distance, so it is saved and
    // refreshed like other changes.
    connect(clear, &QPushButton::clicked, dialog, [apply] { apply(QStringLiteral("0")); });
    connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
    connect(set, &QPushButton::clicked, dialog, [apply, field] { apply(field->text()); });
    rangeDialog_ = dialog;
    dialog->show();
    field->setFocus();
}

void MathHammerScreen::setWithinRangeText(const QString& text) {
    const int distance = withinRangeFromText(text.toStdString());
    changeSettings([distance](MathhammerSettings& s) { s.withinRange = distance; });
}

void MathHammerScreen::showHelpDialog() {
    auto* dialog = new QDialog(this);
    dialog->setObjectName(QStringLiteral("mathhammer.helpDialog"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setModal(true);
    AppTheme::styleWith(dialog, [] { return QStringLiteral("QDialog { background: %1; }").arg(AppTheme::css(AppColors::cardBackground())); });
    auto* v = new QVBoxLayout(dialog);
    auto* scroll = new QScrollArea(dialog);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* body = new QWidget(scroll);
    auto* bv = new QVBoxLayout(body);
    auto* icon = new QLabel(body);
    icon->setPixmap(AppIcons::pixmap(QStringLiteral("help-circle-outline"), AppColors::accentColor(), 32));
    // Shows a plain question mark if the icon could not be rendered.
    if (icon->pixmap().isNull()) icon->setText(QStringLiteral("?"));
    bv->addWidget(icon, 0, Qt::AlignHCenter);
    bv->addSpacing(16);
    QStringList paragraphs;
    for (const char* p : kHelpParagraphs) paragraphs << QString::fromUtf8(p);
    auto* text = new QLabel(paragraphs.join(QStringLiteral("\n\n")), body);
    text->setObjectName(QStringLiteral("mathhammer.helpText"));
    text->setWordWrap(true);
    TextStyle::apply(text, 14);
    AppTheme::styleWith(text, [] { return QStringLiteral("color: %1;").arg(AppTheme::css(AppColors::secondaryText())); });
    bv->addWidget(text);
    scroll->setWidget(body);
    v->addWidget(scroll, 1);
    auto* close = new QPushButton(QStringLiteral("Close"), dialog);
    close->setObjectName(QStringLiteral("mathhammer.helpClose"));
    close->setDefault(true);
    AppTheme::styleWith(close, [] { return QStringLiteral("QPushButton { color: %1; }").arg(AppTheme::css(AppColors::accentColor())); });
    connect(close, &QPushButton::clicked, dialog, &QDialog::accept);
    v->addWidget(close, 0, Qt::AlignRight);
    dialog->resize(480, 420);
    helpDialog_ = dialog;
    dialog->show();
    close->setFocus();
}

// Appends a target with the weakest profile and opens its editor. The new entry is stored right
// away, so it stays even if the editor is cancelled.
void MathHammerScreen::addCustomTarget() {
    const std::string id = targets_->newTargetId();
    // The number in the name comes from the count: with two targets present the new one is "Custom
    // Target 3". After a deletion a name can therefore occur twice, which is harmless because
    // targets are told apart by id.
    const int position = static_cast<int>(calc_->customTargets.size());
    calc_->customTargets.push_back({{"id", id}, {"name", "Custom Target " + std::to_string(position + 1)},
                                    {"number", 1}, {"toughness", 1}, {"wounds", 1}, {"save", 6}, {"invul", 0},
                                    {"feelNoPain", 0}, {"damageModifier", 0}, {"hitModifierOption", "none"},
                                    {"woundModifierOption", "none"}, {"apModifierOption", "none"},
                                    {"keywords", nlohmann::json::array()}});
    // Without a stored order the targets follow their default sequence and nothing has to be
    // added; with one, the new id goes at its end.
    if (calc_->targetOrder) calc_->targetOrder->push_back(customOrderId(id));
    refreshResults();
    saveTargets();
    targets_->saveTargetOrder(calc_->targetOrder).detach();
    // After the next frame, the new target's editor.
    const std::shared_ptr<bool> alive = alive_;
    QTimer::singleShot(0, this, [this, alive] {
        if (*alive && !calc_->customTargets.empty()) showEditCustomTargetDialog(static_cast<int>(calc_->customTargets.size()) - 1);
    });
}

CustomTargetEditor* MathHammerScreen::editor() const { return editor_.data(); }

// Returns null for an index out of range or a target without an id, since the editor finds its
// target by id alone. An editor that is already open is rejected first, so there is one at a time.
CustomTargetEditor* MathHammerScreen::showEditCustomTargetDialog(int customIndex) {
    if (customIndex < 0 || customIndex >= static_cast<int>(calc_->customTargets.size())) return nullptr;
    const nlohmann::json& t = calc_->customTargets[static_cast<std::size_t>(customIndex)];
    const std::string id = t.is_object() ? t.value("id", std::string()) : std::string();
    if (id.empty()) return nullptr;
    if (editor_) editor_->reject();
    CustomTargetEditor::Host host;
    // Looks the target up on each request, because a pointer kept by the editor would dangle after
    // a reload or a deletion.
    host.find = [this](const std::string& targetId) { return customTargetById(calc_->customTargets, targetId); };
    host.changed = [this] {
        refreshResults();
    };
    host.save = [this](const std::string& targetId, const QString& name, const QString& number, const QString& toughness,
                       const QString& wounds, const QString& points) {
        return saveEditedTarget(targetId, name, number, toughness, wounds, points);
    };
    // Turns the id back into the current index, which may differ from the one the editor was
    // opened with. An unknown id gives a finished false.
    host.remove = [this](const std::string& targetId) -> Future<bool> {
        for (std::size_t i = 0; i < calc_->customTargets.size(); ++i)
            if (calc_->customTargets[i].is_object() && calc_->customTargets[i].value("id", std::string()) == targetId)
                return confirmDeleteCustomTarget(static_cast<int>(i));
        return Future<bool>::ready(false);
    };
    editor_ = new CustomTargetEditor(std::move(host), id, customIndex, this);
    // Choices made in the editor reach storage with the save that follows its closing.
    connect(editor_, &QDialog::rejected, this, [this] { saveTargets(); });
    editor_->show();
    editor_->field(QStringLiteral("name"))->setFocus();
    return editor_;
}

// The save itself is immediate; this wraps its result in the future that the editor's host
// expects.
Future<bool> MathHammerScreen::saveEditedTarget(const std::string& id, const QString& name, const QString& number,
                                                const QString& toughness, const QString& wounds, const QString& points) {
    const bool saved = saveCustomTarget(id, name, number, toughness, wounds, points);
    co_return saved;
}

// All checks come before the first write, so a rejected input leaves the target as it was. False
// means that the target is gone or that the values were invalid, and only the second case shows a
// message.
bool MathHammerScreen::saveCustomTarget(const std::string& id, const QString& name, const QString& number,
                                        const QString& toughness, const QString& wounds, const QString& points) {
    // By id: a remote reload while the editor is open cannot point its writes at another target.
    nlohmann::json* target = customTargetById(calc_->customTargets, id);
    if (!target) return false;
    // Trimmed before the cut, so leading blanks do not use up the 20 characters.
    const QString trimmed = name.trimmed().left(20);
    const int n = parsedOr(number, 1), t = parsedOr(toughness, 1), w = parsedOr(wounds, 1);
    // For example "0" or "100" as the toughness is refused, while an empty field has already
    // become 1 and passes.
    const bool valid = !trimmed.isEmpty() && n >= 1 && n <= 99 && t >= 1 && t <= 99 && w >= 1 && w <= 99;
    if (!valid) {
        AppSnackbar::error(QStringLiteral("Invalid Input"),
                           QStringLiteral("Please enter valid values (1-99 for numbers, non-empty name)"));
        return false;
    }
    (*target)["name"] = trimmed.toStdString();
    (*target)["number"] = n;
    (*target)["toughness"] = t;
    (*target)["wounds"] = w;
    (*target)["points"] = parsedOr(points, 0);
    if (!target->contains("keywords")) (*target)["keywords"] = nlohmann::json::array();
    refreshResults();
    saveTargets();
    return true;
}

// Custom targets carry a hidden flag in their own data, while the others are listed by name in
// hiddenTargets; whether an index is given decides which one is flipped.
void MathHammerScreen::toggleHide(const std::string& name, std::optional<int> customIndex) {
    if (customIndex) {
        if (*customIndex < 0 || *customIndex >= static_cast<int>(calc_->customTargets.size())) return;
        nlohmann::json& t = calc_->customTargets[static_cast<std::size_t>(*customIndex)];
        // The type is checked before reading, since get<bool>() throws on another type. A missing
        // or non-boolean flag counts as visible.
        const bool hidden = t.contains("hidden") && t["hidden"].is_boolean() && t["hidden"].get<bool>();
        t["hidden"] = !hidden;
    } else {
        auto& hidden = calc_->hiddenTargets;
        const auto it = std::find(hidden.begin(), hidden.end(), name);
        if (it == hidden.end()) hidden.push_back(name);
        else hidden.erase(it);
    }
    refreshResults();
    targets_->saveHiddenTargets(calc_->hiddenTargets).detach();
    saveTargets();
}

// Has to undo both ways of hiding that toggleHide() uses: the list of names and the flag in each
// custom target.
void MathHammerScreen::unhideAll() {
    calc_->hiddenTargets.clear();
    for (nlohmann::json& t : calc_->customTargets)
        if (t.is_object()) t["hidden"] = false;
    refreshResults();
    targets_->saveHiddenTargets(calc_->hiddenTargets).detach();
    saveTargets();
}

// Starts from the order on display, so the first move creates a stored order if there was none.
// The new index is passed on as the section counts it, with the moved entry still in place: with
// A, B, C, moving A to slot 2 puts it between B and C.
void MathHammerScreen::reorderTargets(int oldIndex, int newIndex) {
    std::vector<std::string> ids;
    for (const auto& t : calc_->targetDefinitions()) ids.push_back(t["_orderId"].get<std::string>());
    calc_->targetOrder = reorderedTargetIds(std::move(ids), oldIndex, newIndex);
    // Belongs directly before refreshResults(), whose checkCache() call is the one it concerns. A
    // new order changes no damage figures.
    calc_->skipNextSignatureCheck();
    refreshResults();
    targets_->saveTargetOrder(calc_->targetOrder).detach();
}

// Resolves to true only once the target is really removed; cancelling, a closed screen or a target
// that has gone meanwhile all give false.
Future<bool> MathHammerScreen::confirmDeleteCustomTarget(int customIndex) {
    if (customIndex < 0 || customIndex >= static_cast<int>(calc_->customTargets.size())) co_return false;
    const std::shared_ptr<bool> alive = alive_;
    const nlohmann::json& t = calc_->customTargets[static_cast<std::size_t>(customIndex)];
    // The id and name are copied before the wait, as the reference into the list may be invalid
    // once the dialog returns.
    const std::string id = t.is_object() ? t.value("id", std::string()) : std::string();
    const std::string name = customTargetName(t, customIndex);
    // Built before the await: string literals inside a co_await expression trip the compiler.
    const QString title = QString::fromLatin1("Delete Custom Target");
    const QString message = QString::fromUtf8("Are you sure you want to delete \"%1\"? This cannot be undone.").arg(toQString(name));
    const QString yes = QString::fromLatin1("Delete");
    const QStringList buttons{QString::fromLatin1("Cancel"), yes};
    const QString answer = co_await MessageDialog::ask(title, message, buttons);
    if (answer != yes || !*alive) co_return false;
    // A target without an id cannot be found again by id, so its position is used, with the upper
    // bound checked once more in case the list shrank during the dialog.
    if (id.empty()) {
        if (customIndex >= static_cast<int>(calc_->customTargets.size())) co_return false;
        calc_->customTargets.erase(calc_->customTargets.begin() + customIndex);
        refreshResults();
        co_await targets_->saveCustomTargets(calc_->customTargets);
        co_return true;
    }
    // Looked up again: the list may have changed while the dialog was open.
    if (!customTargetById(calc_->customTargets, id)) co_return false;
    deleteCustomTarget(id);
    co_return true;
}

// Takes the target out of the list, the stored order and the calculation's per-target data, so no
// trace of its id is left behind. An unknown id does nothing and saves nothing.
void MathHammerScreen::deleteCustomTarget(const std::string& id) {
    auto& list = calc_->customTargets;
    const auto it = std::find_if(list.begin(), list.end(),
                                 [&](const nlohmann::json& t) { return t.is_object() && t.value("id", std::string()) == id; });
    if (it == list.end()) return;
    list.erase(it);
    const std::string orderId = customOrderId(id);
    if (calc_->targetOrder) std::erase(*calc_->targetOrder, orderId);
    calc_->forget(orderId);
    refreshResults();
    saveTargets();
    targets_->saveHiddenTargets(calc_->hiddenTargets).detach();
    targets_->saveTargetOrder(calc_->targetOrder).detach();
}

// Each opening of the route creates a new screen. Opened without arguments, it tries to restore
// the stored record.
void registerMathhammerScreens() {
    RouteTables::setScreen(QStringLiteral("/mathhammer"), [](const QString&, const QVariant& arguments) -> QWidget* {
        return new MathHammerScreen(arguments);
    });
}

}  // namespace tallyhorn
