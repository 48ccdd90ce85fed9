/*
 * Shows one game as a column of sections: a deployment form before the battle and a scoring form
 * during it. rebuild() takes in the mission tables that have arrived, picks the form and hands
 * each section a key made of the values it shows; section() builds a new widget when that key has
 * changed. Buttons and sheets do not edit the panel's copy of the game: they call the tracking
 * controller, and a new state comes in through setGame(). Finished loads, the live lock, the
 * tracking preference and a change of width lead to rebuild() as well. Steps that wait for a
 * dialog or sheet are coroutines, and the panel can be gone when they go on.
 */
#include "ui/games/game_tracking_panel.h"
#include <QtCore/QEvent>

#include "app/games/game_tracking_controller.h"
#include "app/reference/reference_source_resolver.h"
#include "app/settings/preference_source.h"
#include "app/settings/preference_store.h"
#include "app/settings/prefs.h"
#include "app/util/qt_text.h"
#include "core/gamedata/game_data_ids.h"
#include "app/base/service_registry.h"
#include "core/games/game_tracking_rules.h"
#include "core/games/secondary_deck_service.h"
#include "ui/games/game_tracking_screen.h"
#include "ui/games/game_tracking_widgets.h"
#include "ui/games/live_game_sheet.h"
#include "ui/theme/app_colors.h"
#include "ui/theme/app_theme.h"
#include "ui/base/app_snackbar.h"
#include "ui/theme/layout_utils.h"
#include "ui/theme/text_style.h"
#include "ui/widgets/collapsible_card.h"
#include "ui/widgets/flow_layout.h"
#include "ui/widgets/message_dialog.h"

#include <QtCore/QSignalBlocker>
#include <QtCore/QTimer>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLayout>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QVBoxLayout>

#include <algorithm>
#include <nlohmann/json.hpp>
#include <set>

namespace tallyhorn {
namespace {

// Shared by every panel: a live peer's start request is being answered.
bool answeringStartRequest = false;

// Made without a parent: the layout it is added to takes it over. Wrapping is on from the start,
// so a caller that needs one line, such as the side names, has to turn it off.
QLabel* label(const QString& value, double size, int weight = QFont::Normal, std::optional<QColor> colour = std::nullopt,
              const QString& objectName = {}) {
    auto* l = new QLabel(value);
    l->setWordWrap(true);
    TextStyle::apply(l, size, weight);
    if (colour) l->setStyleSheet(QStringLiteral("color:%1;").arg(colour->name()));
    if (!objectName.isEmpty()) l->setObjectName(objectName);
    return l;
}

QLabel* heading(const QString& value, double size = 16) { return label(value, size, QFont::Bold); }

// The action runs with the button as its context object, so it cannot be called once the button is
// gone. The colours are given as a function rather than a finished string, which leaves it to
// styleWith() to ask for them.
QPushButton* accentButton(const QString& text, const QString& objectName, std::function<void()> action, bool enabled = true) {
    auto* b = new QPushButton(text);
    b->setObjectName(objectName);
    // An empty action disables the button even when `enabled` is true. startBlock() leaves its
    // action empty while choices are missing, and a click then has nothing to call.
    b->setEnabled(enabled && static_cast<bool>(action));
    // White reads on a deep accent only: the light accents of some palettes take a dark label.
    AppTheme::styleWith(b, [] { return QStringLiteral("QPushButton{background:%1;color:%4;border:none;border-radius:8px;padding:8px 14px;font-weight:600;}"
                                    "QPushButton:disabled{background:%2;color:%3;}")
                         .arg(AppColors::accentColor().name(), AppColors::secondaryBackground().name(), AppTheme::mutedTextOnAny().name(),
                              AppTheme::css(AppTheme::readable(QColor(Qt::white), AppColors::accentColor()))); });
    if (action) QObject::connect(b, &QPushButton::clicked, b, [action = std::move(action)] { action(); });
    return b;
}

// Unlike accentButton(), this does not test the action: an empty std::function would throw on the
// click, so callers must pass a real one.
QPushButton* textButton(const QString& text, const QString& objectName, std::function<void()> action) {
    auto* b = new QPushButton(text);
    b->setObjectName(objectName);
    b->setFlat(true);
    // A flat button on the page or a card: the accent moved until it reads on both.
    AppTheme::styleWith(b, [] {
        // The page is checked twice on purpose. Moving the colour until it reads on the card can
        // spoil it for the page, so the second line below checks the result against the page
        // again.
        const QColor ink = AppTheme::readable(AppTheme::readable(AppColors::accentColor(), AppColors::primaryBackground()), AppColors::cardBackground());
        return QStringLiteral("color:%1;").arg(AppTheme::css(AppTheme::readable(ink, AppColors::primaryBackground())));
    });
    QObject::connect(b, &QPushButton::clicked, b, [action = std::move(action)] { action(); });
    return b;
}

QWidget* dividerLine() {
    auto* line = new QFrame;
    line->setFrameShape(QFrame::HLine);
    AppTheme::styleWith(line, [] { return QStringLiteral("color:%1;").arg(AppColors::cardBorder().name()); });
    return line;
}

// The result points into `data` and lasts no longer than that table does. Null means the id is not
// in the table, which callers have to expect for cards stored with a game.
const SecondaryMission* missionById(const SecondaryMissionData& data, const std::string& id) {
    for (const SecondaryMission& m : data.missions)
        if (m.id == id) return &m;
    return nullptr;
}

// Names as a list stores them and as the mission tables spell them may differ in case and spaces.
QString dispositionFolded(const std::string& name) { return QString::fromStdString(name).simplified().toCaseFolded(); }

// Gives the table's id for a name, comparing both in folded form: " Hold  The Line " and "hold the
// line" are equal. None comes back for a missing table, a missing or blank name, and a name the
// table does not have, so callers that need the cause ask primaryMissingReason().
std::optional<std::string> dispositionId(const PrimaryMissionData* data, const std::optional<std::string>& name) {
    if (!data || !name || dispositionFolded(*name).isEmpty()) return std::nullopt;
    const QString wanted = dispositionFolded(*name);
    for (const ForceDisposition& d : data->dispositions)
        if (dispositionFolded(d.name) == wanted) return d.id;
    return std::nullopt;
}

// A name made of spaces alone counts as no disposition, because folding trims it to nothing.
bool hasDisposition(const std::optional<std::string>& name) { return name && !dispositionFolded(*name).isEmpty(); }

// Why no primary mission can be shown, saying what is truly missing: the mission tables, a side's
// disposition, or a disposition the tables do not know.
QString primaryMissingReason(const PrimaryMissionData* data, const GameScoreState& game) {
    // The sides are tested before the tables because loading the tables cannot supply a
    // disposition. With both the tables and your disposition missing, the text therefore speaks of
    // your list and not of being offline.
    const bool mine = hasDisposition(game.player.disposition);
    const bool theirs = hasDisposition(game.opponent.disposition);
    if (!mine && !theirs) return QStringLiteral("Both players need a force disposition to resolve the primary missions.");
    if (!mine) return QStringLiteral("Your list has no force disposition, so the primary missions cannot be resolved.");
    if (!theirs) return QStringLiteral("Your opponent has no force disposition, so the primary missions cannot be resolved.");
    if (!data)
        return QStringLiteral("Primary mission data unavailable. Primary points can still be entered on the scoreboard; "
                              "retry once you are online to see the missions.");
    // Both names are present and the tables are loaded by now, so what is left is a name the
    // tables do not know. Two sides with the same unknown name, spelled alike, are listed once.
    QStringList unknown;
    for (const auto* name : {&game.player.disposition, &game.opponent.disposition})
        if (!dispositionId(data, *name) && !unknown.contains(QString::fromStdString(**name))) unknown << QString::fromStdString(**name);
    return QStringLiteral("No primary mission is known for the force disposition %1.").arg(unknown.join(QStringLiteral(" or ")));
}

// A section's key: the values it shows, so that an equal key needs no new widgets.
std::string keyOf(std::initializer_list<std::int64_t> values) {
    // The comma after each number keeps neighbours apart: {1, 12} gives "1,12," and {11, 2} gives
    // "11,2,". Without it both would read "112" and a changed section would be taken for an
    // unchanged one.
    std::string key;
    for (std::int64_t v : values) key += std::to_string(v) + ",";
    return key;
}

// Unset needs a value of its own: with 0 for both, going from no answer to "false" would leave the
// key equal and the old widgets in place.
std::int64_t triState(std::optional<bool> value) { return value ? (*value ? 1 : 0) : -1; }

// The whole side as JSON, for a section that shows totals, names and dispositions together: a
// change in any field that toJson() writes builds the section again.
std::string sideKey(const PlayerScore& side) { return side.toJson().dump(); }

// Narrower than sideKey(): the label, the approach and the cards. An edit of primary points or
// command points leaves this key equal, so the card tiles stay. The "p" tells an approach still to
// be chosen from the same approach already chosen.
std::string cardsKey(const PlayerScore& side) {
    std::string key = side.label + "|" + std::to_string(static_cast<int>(side.approach)) + (side.approachPending ? "p|" : "|");
    for (const SecondaryCardEntry& card : side.secondaries) key += card.toJson().dump();
    return key;
}

// Declared ahead because the two overloads call each other: a widget hands its layout on, and the
// layout hands on its widgets and inner layouts.
void collectTabStops(QLayout* layout, std::vector<QWidget*>& out);

// The focusable widgets under `widget` in the order they are laid out.
void collectTabStops(QWidget* widget, std::vector<QWidget*>& out) {
    // The widget itself goes before its children. Children are reached through layouts alone, so a
    // widget placed without one is not found.
    if (widget->focusPolicy() & Qt::TabFocus) out.push_back(widget);
    if (QLayout* layout = widget->layout()) collectTabStops(layout, out);
}

// Items that are neither a widget nor a layout, such as stretches, are passed over.
void collectTabStops(QLayout* layout, std::vector<QWidget*>& out) {
    for (int i = 0; i < layout->count(); ++i) {
        QLayoutItem* item = layout->itemAt(i);
        if (QWidget* w = item->widget()) collectTabStops(w, out);
        else if (QLayout* inner = item->layout()) collectTabStops(inner, out);
    }
}

// A section built again joins the window's focus chain at its end; Tab follows the screen
// order again once the chain is laid in layout order.
void orderTabChain(QWidget* root) {
    // Neighbours are linked pair by pair: for stops A, B, C that is A to B and then B to C. The
    // loop starts at 1, so a page with no stop or a single one is left as it is.
    std::vector<QWidget*> stops;
    collectTabStops(root, stops);
    for (std::size_t i = 1; i < stops.size(); ++i) QWidget::setTabOrder(stops[i - 1], stops[i]);
}

}  // namespace

// A table load the caller does not pass is requested here from the eleventh edition's reference.
// The controller is looked up and may be absent: the game is still shown then, but the actions
// that need the controller do nothing.
GameTrackingPanel::GameTrackingPanel(GameScoreState game, bool showLayoutButton, std::optional<Future<PrimaryMissionData>> primaryMissions,
                                     std::optional<Future<SecondaryMissionData>> secondaryMissions, QWidget* parent)
    : QWidget(parent), controller_(ServiceRegistry::shared().find<GameTrackingController>()), game_(std::move(game)),
      showLayoutButton_(showLayoutButton) {
    setObjectName(QStringLiteral("gameTrackingPanel"));
    layout_ = new QVBoxLayout(this);
    layout_->setContentsMargins(12, 12, 12, 12);
    if (!primaryMissions || !secondaryMissions) {
        auto provider = ReferenceSourceResolver::providerOf(EditionReferenceSource::forEdition(Edition::eleventh()));
        if (!primaryMissions) primaryMissions = provider->getPrimaryMissionData();
        if (!secondaryMissions) secondaryMissions = provider->getSecondaryMissionData();
    }
    primaryLoad_ = *primaryMissions;
    secondaryLoad_ = *secondaryMissions;
    // A load can finish after the panel has been deleted. The callbacks therefore hold a QPointer,
    // which turns null with the panel, instead of a bare `this`.
    QPointer<GameTrackingPanel> self = this;
    primaryLoad_.onFinished([self] {
        if (self) self->rebuild();
    });
    secondaryLoad_.onFinished([self] {
        if (self) self->rebuild();
    });
    // The live lock decides whether the opponent's side can be edited and which start block is
    // shown, so a change of it has to go through rebuild() even when the game itself is the same.
    if (controller_)
        connect(&controller_->liveLocked(), &RxValueCellBase::changed, this, [this] { rebuild(); });
    // This preference decides whether an empty battle log is shown, see battleLogSection().
    if (auto* app = ServiceRegistry::shared().find<PreferenceSource>())
        connect(&app->preferences().boolRx(Prefs::advancedGameTracking), &RxValueCellBase::changed, this, [this] { rebuild(); });
    // The page is drawn at once with whatever has arrived. The question about the layout is
    // answered later and brings its own rebuild() if it changes something.
    rebuild();
    refreshLayoutAvailable();
}

GameTrackingPanel::~GameTrackingPanel() = default;

// The flag belongs to the process and not to a panel: left set by one test, it would make
// answerStartRequest() return at once in the next.
void GameTrackingPanel::resetForTests() { answeringStartRequest = false; }

// The panel works on its own copy of the game. Code that goes on after a dialog has to ask the
// controller for the present state, as manageFixed() does, since this copy may be behind by then
// or gone with the panel.
void GameTrackingPanel::setGame(GameScoreState game) {
    game_ = std::move(game);
    rebuild();
    refreshLayoutAvailable();
}

// Null covers three cases: not loaded yet, failed, and loaded but empty. Callers tell the first
// from the others with primaryLoad_.isReady(). The pointer leads into primary_, so it must not be
// kept past a retry, which resets it.
const PrimaryMissionData* GameTrackingPanel::primaryData() const {
    return primary_ && !primary_->isEmpty() ? &*primary_ : nullptr;
}

const SecondaryMissionData* GameTrackingPanel::secondaryData() const {
    return secondary_ && !secondary_->isEmpty() ? &*secondary_ : nullptr;
}

// Also true while the load is running: the secondaries still count as something to choose, and the
// game cannot start without them merely because the tables are slow. It turns false once the load
// has ended without a usable table, which opens the start without secondaries.
bool GameTrackingPanel::secondariesAvailable() const { return !secondaryLoad_.isReady() || secondaryData(); }

namespace {

// The reference's secondary missions, downloaded first when no copy is here.
Future<SecondaryMissionData> refetchedSecondaryMissions() {
    // The download's answer is not looked at: when it gives false, the read below still runs and
    // yields whatever the provider has. An exception on the way ends up in the returned future,
    // which rebuild() turns into an empty table.
    const EditionReferenceSource source = EditionReferenceSource::forEdition(Edition::eleventh());
    if (ReferenceSourceResolver::remoteDataMissing(source)) {
        Future<bool> fetched = ReferenceSourceResolver::fetchRemote(source);
        co_await fetched;
    }
    Future<SecondaryMissionData> missions = ReferenceSourceResolver::providerOf(source)->getSecondaryMissionData();
    co_return co_await missions;
}

// The primary missions read again once `fetch` (the reference download) is over, whatever it gave.
Future<PrimaryMissionData> primaryMissionsAfter(Future<SecondaryMissionData> fetch) {
    // A failed secondary load says nothing about the primary missions. Without this catch its
    // exception would pass into primaryLoad_, and primary tables that can be read would be
    // reported as missing.
    try {
        (void)co_await fetch;
    } catch (...) {
    }
    const EditionReferenceSource source = EditionReferenceSource::forEdition(Edition::eleventh());
    Future<PrimaryMissionData> missions = ReferenceSourceResolver::providerOf(source)->getPrimaryMissionData();
    co_return co_await missions;
}

}  // namespace

// Both mission tables come from the one reference: a retry fetches it once and reads again
// whichever of the two is missing.
void GameTrackingPanel::retrySecondaries() {
    // Decided before anything is reset. A primary load that is still running does not count as
    // missing and is left to finish.
    const bool primaryMissing = primaryLoad_.isReady() && !primaryData();
    // rebuild() takes a table only while this optional is unset, and a failed load has filled it
    // with an empty table. Without the reset the retried table would never be taken in. The deck
    // is derived from the same table, so it goes too.
    secondary_.reset();
    deck_ = {};
    secondaryLoad_ = refetchedSecondaryMissions();
    QPointer<GameTrackingPanel> self = this;
    secondaryLoad_.onFinished([self] {
        if (self) self->rebuild();
    });
    if (primaryMissing) {
        primary_.reset();
        // secondaryLoad_ must already hold the new fetch here: the primary read waits on that
        // future, which is how one download serves both tables.
        primaryLoad_ = primaryMissionsAfter(secondaryLoad_);
        primaryLoad_.onFinished([self] {
            if (self) self->rebuild();
        });
    }
    // Puts "Loading…" on the page at once; the callbacks above replace it when the loads end.
    rebuild();
}

// setGame() calls this for each new state, score edits included. The question is asked again only
// when the match, the layout image or a disposition differs from the last time.
void GameTrackingPanel::refreshLayoutAvailable() {
    const std::string key = game_.matchId + "|" + game_.layoutBaseImage.value_or("") + "|" + game_.player.disposition.value_or("") + "|" +
                            game_.opponent.disposition.value_or("");
    if (key == layoutKey_) return;
    // Stored before the question is asked, because the callback compares against it. With A asked
    // and then B, the answer for A finds B here and is dropped.
    layoutKey_ = key;
    QPointer<GameTrackingPanel> self = this;
    Future<bool> answer = MatchLayoutViewer::available(game_);
    // The callback holds its own copy of the future so that it can read the result. An error
    // counts as "not available".
    answer.onFinished([self, key, answer] {
        const bool available = !answer.hasError() && answer.result();
        // A late answer about an earlier state of the game is dropped.
        if (!self || self->layoutKey_ != key || available == self->layoutAvailable_) return;
        self->layoutAvailable_ = available;
        self->rebuild();
    });
}

// Your own side is never locked here, and without a controller neither side is. Sections that
// offer actions for the opponent put this value into their keys, so that buttons come and go with
// the lock.
bool GameTrackingPanel::readOnly(bool isOpponent) const {
    return isOpponent && controller_ && controller_->liveLocked().value();
}

// The order matters: tables first, then the width, then the container, then the sections. The
// section keys read the tables and wide_, so anything taken in later would show up only at the
// next call.
void GameTrackingPanel::rebuild() {
    // The loads run once per panel; their tables are taken once they are in.
    if (!primary_ && primaryLoad_.isReady()) primary_ = primaryLoad_.hasError() ? PrimaryMissionData{} : primaryLoad_.result();
    // A failed load is stored as an empty table. secondary_ is then set, so later calls do not
    // come back to the load, and secondaryData() reports the table as missing. The deck is made in
    // the same step to keep the two in line.
    if (!secondary_ && secondaryLoad_.isReady()) {
        secondary_ = secondaryLoad_.hasError() ? SecondaryMissionData{} : secondaryLoad_.result();
        deck_ = deckTableOf(*secondary_);
    }
    wide_ = hasWideRoom(sectionWidth(), 744);
    const bool deployment = game_.inDeployment;
    // Both forms number their sections from 0, so slots of one form mean nothing in the other. The
    // first call and a switch between deployment and battle therefore start with a new container
    // and empty slots.
    if (!content_ || contentIsDeployment_ != deployment) {
        if (content_) {
            content_->hide();
            content_->deleteLater();
        }
        slots_.clear();
        // These widgets live inside the container that is about to be deleted. Forgetting them
        // makes battleLogSection() start afresh instead of updating rows on their way out.
        logCard_ = nullptr;
        log_ = nullptr;
        logEmpty_ = nullptr;
        content_ = new QWidget;
        content_->setObjectName(deployment ? QStringLiteral("deploymentView") : QStringLiteral("battleView"));
        auto* column = new QVBoxLayout(content_);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(12);
        column->addStretch(1);  // the sections go above it
        contentIsDeployment_ = deployment;
        layout_->addWidget(content_);
    }
    const bool changed = deployment ? deploymentView() : battleView();
    content_->show();  // at once, not on the layout's later turn
    // Laying the chain walks the whole content, so it is done only after a section was really
    // built.
    if (changed) orderTabChain(content_);

    const bool live = controller_ && controller_->liveLocked().value();
    // The other player has confirmed the start, you have not, and nothing is left to choose: time
    // to ask you. The dialog waits for the next turn of the event loop so that this rebuild ends
    // first. Further rebuilds may queue the question again; answerStartRequest() checks everything
    // anew and lets one through.
    if (deployment && live && game_.opponentStartConfirmed && !game_.playerStartConfirmed && deploymentMissing(game_, secondariesAvailable()).empty()) {
        QPointer<GameTrackingPanel> self = this;
        QTimer::singleShot(0, this, [self] {
            if (self) self->answerStartRequest().detach();
        });
    }
}

// Keeps the widget of one slot in step with its key and tells whether it was built. The index is
// both the slot's identity and its place in the column. `build` may return null for a section that
// has nothing to show: the key is still stored, and the slot stays empty until the key changes.
bool GameTrackingPanel::section(std::size_t index, const std::string& key, const std::function<QWidget*()>& build) {
    if (slots_.size() <= index) slots_.resize(index + 1);
    Slot& slot = slots_[index];
    if (slot.key == key) return false;
    auto* column = static_cast<QVBoxLayout*>(content_->layout());
    // In the column after the sections before it that are there.
    int at = 0;
    // Looks back for the nearest earlier section that has a widget. With sections 0 and 1 at
    // positions 0 and 1 and slot 2 empty, section 3 goes in at 2. If none is there, it goes to the
    // top.
    for (std::size_t i = index; i-- > 0;)
        if (slots_[i].widget) {
            at = column->indexOf(slots_[i].widget) + 1;
            break;
        }
    if (slot.widget) {
        // Hidden now and deleted later: the rebuild may have been set off by a click on a button
        // inside this very widget, and deleting it at once would destroy the sender while its
        // signal is still being handled.
        slot.widget->hide();
        slot.widget->deleteLater();
    }
    slot.key = key;
    slot.widget = build();
    if (QWidget* w = slot.widget) {
        column->insertWidget(at, w);
        // A view that hid itself (the live banner without a live game) stays hidden.
        if (!(w->testAttribute(Qt::WA_WState_ExplicitShowHide) && w->testAttribute(Qt::WA_WState_Hidden))) w->show();
    }
    return true;
}

// ---- battle view ----

std::string GameTrackingPanel::primaryKey(bool scoring) const {
    // The primary scores are left out because the section shows none; scorePrimary() reads them
    // when a tile is clicked. `scoring` is in the key since it decides whether the tiles can be
    // clicked.
    return keyOf({scoring, primaryLoad_.isReady(), primaryData() != nullptr, wide_, readOnly(true)}) + game_.player.disposition.value_or("") + "|" +
           game_.opponent.disposition.value_or("");
}

// Used by the deployment form as well as the battle form. Whether a tile is folded out is not in
// it: that is kept in expanded_ and handed to the new tile.
std::string GameTrackingPanel::secondariesKey() const {
    return keyOf({secondaryLoad_.isReady(), secondaryData() != nullptr, wide_, readOnly(true)}) + cardsKey(game_.player) + "||" +
           cardsKey(game_.opponent);
}

// Each section is built again only when what it shows has changed: an edit of one score leaves
// the battle log, the cards and the tiles as they are.
bool GameTrackingPanel::battleView() {
    // The calls below are joined with |= because it runs its right side each time. With || the
    // first section that changed would keep the later ones from being brought up to date.
    bool changed = false;
    changed |= section(0, "", [] { return new LiveGameBanner; });
    GameTrackingController* c = controller_;
    const bool canRetreat = c && c->canRetreatTurn();
    const bool canAdvance = c && c->canAdvanceTurn();
    // What the controller allows is part of the key, so the arrows are renewed even when round and
    // half stay the same.
    changed |= section(1, keyOf({game_.currentRound, game_.bottomOfRound, triState(game_.playerWentFirst), canRetreat, canAdvance}),
                       [this] { return turnBar(); });
    changed |= section(2, keyOf({triState(isPlayersTurn(game_))}) + sideKey(game_.player) + sideKey(game_.opponent), [this] { return summary(); });
    changed |= section(3, keyOf({game_.player.cp(), game_.opponent.cp(), readOnly(true)}), [this] { return commandPoints(); });
    changed |= section(4, primaryKey(true), [this] { return primarySection(true); });
    changed |= section(5, secondariesKey(), [this] { return secondarySection(); });
    changed |= battleLogSection(6);
    changed |= section(7, keyOf({showLayoutButton_ && layoutAvailable_}), [this] { return bottomButtons(); });
    return changed;
}

// The layout button needs both the caller's wish and a positive answer from
// refreshLayoutAvailable(); the way back to deployment is offered either way.
QWidget* GameTrackingPanel::bottomButtons() {
    auto* row = new QWidget;
    auto* buttons = new QHBoxLayout(row);
    buttons->setContentsMargins(0, 0, 0, 0);
    buttons->addStretch(1);
    if (showLayoutButton_ && layoutAvailable_) {
        QPointer<GameTrackingPanel> self = this;
        buttons->addWidget(textButton(QStringLiteral("View layout"), QStringLiteral("viewLayout"), [self] {
            if (self) MatchLayoutViewer::open(self, self->game_).detach();
        }));
    }
    GameTrackingController* c = controller_;
    buttons->addWidget(textButton(QStringLiteral("Back to deployment setup"), QStringLiteral("backToDeployment"), [c] {
        if (c) c->reopenDeployment();
    }));
    buttons->addStretch(1);
    return row;
}

QWidget* GameTrackingPanel::turnBar() {
    auto* box = new QWidget;
    box->setObjectName(QStringLiteral("turnBar"));
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    GameTrackingController* c = controller_;
    std::function<void()> previous;
    std::function<void()> next;
    // The game runs from the top of round 1 to the bottom of round 5. At round 5 top the forward
    // step is still open; at round 5 bottom `next` stays empty, whatever the controller allows.
    // The backward step ends at round 1 top in the same way.
    const bool firstTop = !game_.bottomOfRound && game_.currentRound <= 1;
    const bool lastBottom = game_.bottomOfRound && game_.currentRound >= 5;
    if (!firstTop && c && c->canRetreatTurn()) previous = [c] { c->retreatTurn(); };
    if (!lastBottom && c && c->canAdvanceTurn()) next = [c] { c->advanceTurn(); };
    auto* stepper = new StepperControl(toQString(game_.turnLabel()), 150, QStringLiteral("chevron-left"), previous, QStringLiteral("chevron-right"), next);
    stepper->setObjectName(QStringLiteral("turnStepper"));
    column->addWidget(stepper, 0, Qt::AlignHCenter);
    // Without a known first player there is no answer to whose turn it is, and the line is left
    // out.
    if (const auto mine = isPlayersTurn(game_)) {
        QLabel* whose = *mine ? label(QStringLiteral("Your turn"), 13, QFont::DemiBold, AppTheme::accentTextOn(AppColors::primaryBackground()))
                              : label(QStringLiteral("Opponent's turn"), 13, QFont::Normal, AppTheme::secondaryTextOn(AppColors::primaryBackground()));
        whose->setObjectName(QStringLiteral("whoseTurn"));
        whose->setAlignment(Qt::AlignCenter);
        column->addWidget(whose);
    }
    return box;
}

QWidget* GameTrackingPanel::summary() {
    auto* row = new QWidget;
    row->setObjectName(QStringLiteral("summary"));
    auto* h = new QHBoxLayout(row);
    h->setContentsMargins(0, 0, 0, 0);
    const std::optional<bool> mine = isPlayersTurn(game_);
    // The palette's secondary text is made for the page; these lines sit on the card.
    for (bool isOpponent : {false, true}) {
        const PlayerScore& side = isOpponent ? game_.opponent : game_.player;
        // True for the card of the side whose turn it is: when it is your turn, *mine is true,
        // which differs from false for your card and equals true for the opponent's. With the turn
        // unknown neither card stands out.
        const bool highlighted = mine && *mine != isOpponent;
        auto* card = new QFrame;
        card->setObjectName(isOpponent ? QStringLiteral("summary:opponent") : QStringLiteral("summary:player"));
        card->setProperty("highlighted", highlighted);
        // The rule names the card by its object name because QLabel is a QFrame too: a plain
        // QFrame rule would draw the border around each label inside. The colon in the name is
        // escaped, since a bare one would start a pseudo-state in a style sheet.
        card->setStyleSheet(QStringLiteral("QFrame#%1{border:%2px solid %3;border-radius:8px;background:%4;}")
                                .arg(card->objectName().replace(':', QStringLiteral("\\:")))
                                .arg(highlighted ? 2 : 1)
                                .arg((highlighted ? AppColors::accentColor() : AppColors::cardBorder()).name(), AppColors::cardBackground().name()));
        auto* v = new QVBoxLayout(card);
        const Qt::Alignment align = isOpponent ? Qt::AlignRight : Qt::AlignLeft;
        const auto names = gameSideNames(game_.player.label, game_.opponent.label);
        QLabel* name = label(toQString(isOpponent ? names.second : names.first), 14, QFont::DemiBold);
        name->setWordWrap(false);
        name->setAlignment(align);
        v->addWidget(name);
        if (side.disposition && !side.disposition->empty()) {
            QLabel* d = label(toQString(*side.disposition), 11, QFont::Normal, AppTheme::secondaryTextOn(AppColors::cardBackground()));
            d->setAlignment(align);
            v->addWidget(d);
        }
        QLabel* hero = heroTotal(side.totalScore());
        hero->setAlignment(align);
        v->addWidget(hero);
        // A side with a final score override shows its totals as plain numbers; otherwise the
        // label is made with the cap of 45 for primary and secondary each.
        const QString primary = side.finalScoreOverride ? QString::number(side.primaryTotal()) : toQString(cappedScoreLabel(side.primaryTotal(), 45));
        const QString secondary = side.finalScoreOverride ? QString::number(side.secondaryTotal()) : toQString(cappedScoreLabel(side.secondaryTotal(), 45));
        QLabel* line = label(QStringLiteral("Primary %1   Secondary %2").arg(primary, secondary), 12, QFont::Normal, AppTheme::secondaryTextOn(AppColors::cardBackground()),
                             QStringLiteral("summaryLine"));
        line->setAlignment(align);
        v->addWidget(line);
        if (showsCapNote(side)) {
            QLabel* note = label(QStringLiteral("*Capped at 45"), 11, QFont::Normal, AppTheme::secondaryTextOn(AppColors::cardBackground()), QStringLiteral("summaryCapNote"));
            note->setAlignment(align);
            v->addWidget(note);
        }
        h->addWidget(card, 1);
    }
    return row;
}

QWidget* GameTrackingPanel::commandPoints() {
    auto* box = new QWidget;
    box->setObjectName(QStringLiteral("commandPoints"));
    auto* v = new QVBoxLayout(box);
    v->setContentsMargins(0, 0, 0, 0);
    v->addWidget(label(QStringLiteral("Command Points"), 13, QFont::DemiBold));
    auto* h = new QHBoxLayout;
    QPointer<GameTrackingPanel> self = this;
    GameTrackingController* c = controller_;
    for (bool isOpponent : {false, true}) {
        const PlayerScore& side = isOpponent ? game_.opponent : game_.player;
        std::function<void()> minus;
        std::function<void()> plus;
        // An empty function means the step is not offered. At 0 CP minus is empty and plus
        // remains, so this stepper does not take a side below zero; on a locked side both are
        // empty. Spending goes straight to the controller, while gaining goes through
        // gainExtraCp(), which may have to ask first.
        if (!readOnly(isOpponent) && side.cp() >= 1) minus = [c, isOpponent] { if (c) c->spendCp(isOpponent); };
        if (!readOnly(isOpponent)) plus = [self, isOpponent] { if (self) self->gainExtraCp(isOpponent).detach(); };
        auto* stepper = new StepperControl(QString::number(side.cp()), 32, QStringLiteral("minus"), minus, QStringLiteral("plus"), plus);
        stepper->setObjectName(isOpponent ? QStringLiteral("cpStepper:opponent") : QStringLiteral("cpStepper:player"));
        if (isOpponent) h->addStretch(1);
        h->addWidget(stepper);
    }
    v->addLayout(h);
    return box;
}

Future<void> GameTrackingPanel::gainExtraCp(bool isOpponent) {
    // The controller is copied to a local before the wait. The panel may be deleted while the
    // question is open, so what follows a wait, here and in the other coroutines, uses locals and
    // parameters, or tests a QPointer first.
    GameTrackingController* c = controller_;
    if (!c) co_return;
    if (c->hasGainedExtraCp(isOpponent)) {
        Future<QString> asked = MessageDialog::ask(QStringLiteral("Extra CP already gained"),
                                                   QStringLiteral("This player has already gained an extra CP this round. Override the limit and gain another?"),
                                                   {QStringLiteral("Cancel"), QStringLiteral("Override")});
        const QString answer = co_await asked;
        // Whatever is not "Override" ends it, so an answer other than the two buttons counts as a
        // refusal.
        if (answer != QStringLiteral("Override")) co_return;
    }
    c->gainExtraCp(isOpponent);
}

void GameTrackingPanel::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    followWidth();
}

void GameTrackingPanel::followWidth() {
    // The two sides stand side by side only with room for both. A little slack before going
    // back to stacked keeps a scroll bar that comes and goes from flipping the arrangement.
    const double width = sectionWidth();
    // The test depends on the present arrangement. At a width of 730 a panel already side by side
    // is measured as 754, a stacked one as 730. rebuild() is called only when the arrangement
    // should flip, not for each step of a resize.
    if (wide_ ? !hasWideRoom(width + 24, 744) : hasWideRoom(width, 744)) rebuild();
}

// The width the sections can really use. A scroll area's content sits in its viewport, hence the
// look at the parent's parent. A panel held at 900 in a view of 600, with margins of 12 on each
// side, gives 600 - 24 = 576.
double GameTrackingPanel::sectionWidth() const {
    const QMargins m = layout_->contentsMargins();
    int w = width();
    // In a scroll area the panel can be held wider than the view by its own two columns; the
    // room that counts is what the view shows.
    if (QWidget* view = parentWidget(); view && qobject_cast<QScrollArea*>(view->parentWidget())) w = std::min(w, view->width());
    return w - m.left() - m.right();
}

bool GameTrackingPanel::event(QEvent* event) {
    // The panel can be moved into a scroll area after it was made. The new parent is watched
    // because a panel held at its minimum width gets no resize of its own when the view becomes
    // narrower.
    if (event->type() == QEvent::ParentChange && parentWidget()) parentWidget()->installEventFilter(this);
    return QWidget::event(event);
}

bool GameTrackingPanel::eventFilter(QObject* watched, QEvent* event) {
    // An earlier parent may still send its events here; the comparison with the present parent
    // leaves those out. The event itself is passed on to the base class and not swallowed.
    if (watched == parentWidget() && event->type() == QEvent::Resize) followWidth();
    return QWidget::eventFilter(watched, event);
}

// Side by side, both get the same share of the width and are aligned to the top, since the two
// sides often differ in height. The divider is drawn only when they are stacked. The box takes
// over both widgets.
QWidget* GameTrackingPanel::bothPlayers(QWidget* player, QWidget* opponent, bool divider) {
    auto* box = new QWidget;
    if (wide_) {
        auto* h = new QHBoxLayout(box);
        h->setContentsMargins(0, 0, 0, 0);
        h->setSpacing(16);
        h->addWidget(player, 1, Qt::AlignTop);
        h->addWidget(opponent, 1, Qt::AlignTop);
    } else {
        auto* v = new QVBoxLayout(box);
        v->setContentsMargins(0, 0, 0, 0);
        v->addWidget(player);
        if (divider) v->addWidget(dividerLine());
        v->addWidget(opponent);
    }
    return box;
}

// Serves both forms: `scoring` is false in deployment, where the tiles only inform. It ends early
// with a loading line or a hint when the pair of missions cannot be worked out.
QWidget* GameTrackingPanel::primarySection(bool scoring) {
    auto* box = new QWidget;
    box->setObjectName(QStringLiteral("primarySection"));
    auto* v = new QVBoxLayout(box);
    v->setContentsMargins(0, 0, 0, 0);
    v->addWidget(heading(QStringLiteral("Primary Mission")));
    if (!primaryLoad_.isReady()) {
        v->addWidget(label(QStringLiteral("Loading\u2026"), 12, QFont::Normal, AppColors::secondaryText(), QStringLiteral("primaryLoading")));
        return box;
    }
    const PrimaryMissionData* data = primaryData();
    const auto mine = dispositionId(data, game_.player.disposition);
    const auto theirs = dispositionId(data, game_.opponent.disposition);
    if (!data || !mine || !theirs) {
        QLabel* hint = label(primaryMissingReason(data, game_), 13, QFont::Normal, AppColors::secondaryText(), QStringLiteral("primaryHint"));
        hint->setWordWrap(true);
        v->addWidget(hint);
        // Retry is offered only when the tables are what is missing. For a missing or unknown
        // disposition a new download would change nothing, so the hint stands alone.
        if (!data && hasDisposition(game_.player.disposition) && hasDisposition(game_.opponent.disposition)) {
            QPointer<GameTrackingPanel> self = this;
            v->addWidget(textButton(QStringLiteral("Retry"), QStringLiteral("primaryRetry"), [self] {
                if (self) self->retrySecondaries();
            }),
                         0, Qt::AlignLeft);
        }
        return box;
    }
    QPointer<GameTrackingPanel> self = this;
    auto block = [&](bool isOpponent) -> QWidget* {
        // The order of the arguments counts: the side's own disposition first, the other side's
        // second. The two players can therefore have different missions from the same pair.
        const std::optional<PrimaryMission> mission = isOpponent ? data->missionFor(*theirs, *mine) : data->missionFor(*mine, *theirs);
        std::function<void()> onScore;
        // Without a handler the tile offers no scoring: in deployment, on a locked side, and when
        // the tables have no mission for this pair. The handler keeps a copy of the mission, as a
        // retry can replace the table it came from.
        if (scoring && mission && !readOnly(isOpponent)) {
            PrimaryMission m = *mission;
            onScore = [self, isOpponent, m] { if (self) self->scorePrimary(isOpponent, m).detach(); };
        }
        const std::string key = isOpponent ? "primary_opp" : "primary_you";
        auto* tile = new PrimaryMissionBlock(isOpponent ? QStringLiteral("Opponent's Primary Mission") : QStringLiteral("Your Primary Mission"),
                                             mission, onScore, expanded_[key], [self, key](bool e) { if (self) self->expanded_[key] = e; });
        tile->setObjectName(QString::fromStdString(key));
        return tile;
    };
    v->addWidget(bothPlayers(block(false), block(true), false));
    return box;
}

Future<void> GameTrackingPanel::scorePrimary(bool isOpponent, PrimaryMission mission) {
    GameTrackingController* c = controller_;
    if (!c) co_return;
    // This refers into game_, which setGame() replaces, so it is read only while the arguments are
    // filled in and not after the wait.
    const PlayerScore& side = isOpponent ? game_.opponent : game_.player;
    // The round is fixed when the sheet opens. Points entered after the turn has moved on still go
    // to the round the sheet was opened for.
    const std::int64_t round = game_.currentRound;
    PrimarySheetArgs args;
    args.roundCap = side.maxPrimaryFor(round);
    args.jointRoom = side.primaryRoomWithEndOfBattle(round);
    args.roundScore = side.roundFor(round).primary;
    args.endOfBattleScore = side.endOfBattlePrimary;
    args.mission = std::move(mission);
    args.round = round;
    // Scores are handed to the controller from inside the sheet, through these callbacks; when the
    // sheet closes there is no result left to apply.
    args.onRoundScore = [c, isOpponent, round](std::int64_t v) { c->setRoundPrimary(isOpponent, round, v); };
    args.onEndOfBattleScore = [c, isOpponent](std::int64_t v) { c->setEndOfBattlePrimary(isOpponent, v); };
    Future<void> shown = showPrimaryScoreSheet(this, std::move(args));
    co_await shown;
}

QWidget* GameTrackingPanel::secondarySection() {
    auto* box = new QWidget;
    box->setObjectName(QStringLiteral("secondarySection"));
    auto* v = new QVBoxLayout(box);
    v->setContentsMargins(0, 0, 0, 0);
    v->addWidget(heading(QStringLiteral("Secondaries")));
    if (!secondaryLoad_.isReady()) {
        v->addWidget(label(QStringLiteral("Loading\u2026"), 12, QFont::Normal, AppColors::secondaryText()));
        return box;
    }
    if (!secondaryData()) {
        v->addWidget(label(QStringLiteral("Secondary mission data unavailable."), 13, QFont::Normal, AppColors::secondaryText(),
                           QStringLiteral("secondaryHint")));
        return box;
    }
    auto side = [this](bool isOpponent) {
        auto* column = new QWidget;
        column->setObjectName(isOpponent ? QStringLiteral("secondaries:opponent") : QStringLiteral("secondaries:player"));
        auto* cv = new QVBoxLayout(column);
        cv->setContentsMargins(0, 0, 0, 0);
        const auto names = gameSideNames(game_.player.label, game_.opponent.label);
        QLabel* caption = label(toQString(isOpponent ? names.second : names.first), 12, QFont::Bold);
        caption->setWordWrap(false);
        cv->addWidget(caption);
        cv->addWidget(secondarySide(isOpponent));
        return column;
    };
    v->addWidget(bothPlayers(side(false), side(true), true));
    return box;
}

QWidget* GameTrackingPanel::secondarySide(bool isOpponent) {
    // Requires loaded tables: secondarySection() has returned before this call when
    // secondaryData() is null.
    const SecondaryMissionData& data = *secondaryData();
    const PlayerScore& side = isOpponent ? game_.opponent : game_.player;
    const bool tactical = side.approach == SecondaryApproach::tactical;
    const bool ro = readOnly(isOpponent);
    QPointer<GameTrackingPanel> self = this;
    GameTrackingController* c = controller_;
    auto* box = new QWidget;
    auto* v = new QVBoxLayout(box);
    v->setContentsMargins(0, 0, 0, 0);
    // Drawing and the discard pile exist for tactical play only; a fixed side and a locked side
    // get just their cards below.
    if (!ro && tactical) {
        auto* deckRow = new QWidget;
        auto* flow = new FlowLayout(deckRow, 8, 8);
        // The click handler gets its own copy of the deck table, so it does not reach into a panel
        // that may be gone.
        DeckMissionTable deck = deck_;
        flow->addWidget(accentButton(QStringLiteral("Draw Card"), QStringLiteral("drawCard"), [self, c, isOpponent, deck] {
            if (!c) return;
            if (!c->drawSecondary(isOpponent, deck) && self) self->deckExhausted();
        }));
        flow->addWidget(accentButton(QStringLiteral("Record Draw"), QStringLiteral("recordDraw"), [self, isOpponent] {
            if (self) self->recordDraw(isOpponent).detach();
        }));
        const auto pile = side.discardPile();
        if (!pile.empty())
            flow->addWidget(accentButton(QStringLiteral("Discarded (%1)").arg(pile.size()), QStringLiteral("discardPile"), [self, isOpponent] {
                if (self) self->openDiscardPile(isOpponent).detach();
            }));
        v->addWidget(deckRow);
    }
    const auto hand = side.hand();
    if (hand.empty()) {
        const QString line = ro ? QStringLiteral("No cards in hand.")
                                : tactical ? QStringLiteral("No cards in hand. Draw to begin.") : QStringLiteral("No fixed missions chosen yet.");
        v->addWidget(label(line, 12, QFont::Normal, AppColors::secondaryText(), QStringLiteral("emptyHand")));
    }
    for (const SecondaryCardEntry& card : hand) {
        // Null when the stored card's mission is not in the loaded table. The tile is still shown
        // for the card, without mission details.
        const SecondaryMission* mission = missionById(data, card.missionId);
        SecondaryCardTile::Actions actions;
        if (!ro) {
            // The numbers are the cases of cardAction(): 0 return, 1 recycle, 2 discard, 3
            // finalise. They are offered for tactical cards only; a fixed card can just be scored.
            // Each handler copies its card, because `hand` is a local that ends with this call.
            if (tactical) {
                actions.onReturnCard = [self, isOpponent, card] { if (self) self->cardAction(isOpponent, card, 0).detach(); };
                actions.onRecycleCard = [self, isOpponent, card] { if (self) self->cardAction(isOpponent, card, 1).detach(); };
                actions.onDiscardCard = [self, isOpponent, card] { if (self) self->cardAction(isOpponent, card, 2).detach(); };
                // Sending a card off is offered once it holds points: with no score or 0 the
                // action stays empty.
                if (card.scoredVp.value_or(0) > 0)
                    actions.onSendOff = [self, isOpponent, card] { if (self) self->cardAction(isOpponent, card, 3).detach(); };
            }
            std::optional<SecondaryMission> m = mission ? std::optional<SecondaryMission>(*mission) : std::nullopt;
            actions.onScoreCard = [self, isOpponent, card, m] {
                // A card whose mission is not in the table cannot be scored here.
                if (self && m) self->scoreCard(isOpponent, card, *m).detach();
            };
        }
        // The side is part of the key, so the same mission held by both players folds in and out
        // separately. For your own card it reads "sec_false_" followed by the mission id.
        const std::string key = std::string("sec_") + (isOpponent ? "true" : "false") + "_" + card.missionId;
        auto* tile = new SecondaryCardTile(card, mission ? std::optional<SecondaryMission>(*mission) : std::nullopt, actions, expanded_[key],
                                           [self, key](bool e) { if (self) self->expanded_[key] = e; });
        tile->setObjectName(QString::fromStdString(key));
        v->addWidget(tile);
    }
    return box;
}

void GameTrackingPanel::deckExhausted() {
    AppSnackbar::show(QStringLiteral("Deck exhausted"), QStringLiteral("No more Tactical cards left to draw."));
}

Future<void> GameTrackingPanel::recordDraw(bool isOpponent) {
    GameTrackingController* c = controller_;
    const SecondaryMissionData* data = secondaryData();
    if (!c || !data) co_return;
    std::vector<SecondaryMission> candidates;
    // The sheet offers what the deck service still counts as drawable for this side. An id without
    // an entry in the mission table is left out, since the sheet needs the full mission.
    for (const DeckMission& m : SecondaryDeckService::drawableCandidates(deck_, isOpponent ? game_.opponent : game_.player))
        if (const SecondaryMission* full = missionById(*data, m.id)) candidates.push_back(*full);
    DeckMissionTable deck = deck_;
    Future<std::optional<std::vector<std::string>>> asked = showRecordDrawSheet(this, std::move(candidates));
    const auto ids = co_await asked;
    // A closed sheet gives none and an empty pick gives an empty list; neither reaches the
    // controller.
    if (ids && !ids->empty()) c->drawSpecificSecondaries(isOpponent, deck, *ids);
}

Future<void> GameTrackingPanel::openDiscardPile(bool isOpponent) {
    GameTrackingController* c = controller_;
    if (!c) co_return;
    // The sheet shows the pile as it was when opened, from the panel's copy of the game; the card
    // picked is then given to the controller by value.
    Future<std::optional<SecondaryCardEntry>> asked = showDiscardPileSheet(this, (isOpponent ? game_.opponent : game_.player).discardPile());
    const auto card = co_await asked;
    if (card) c->recoverSecondary(isOpponent, *card);
}

// Asks for confirmation and then carries out one of the tactical card actions set up in
// secondarySide(). The card comes by value because its tile may be built again, and the old one
// deleted, while the sheet is open.
Future<void> GameTrackingPanel::cardAction(bool isOpponent, SecondaryCardEntry card, int action) {
    GameTrackingController* c = controller_;
    if (!c) co_return;
    QPointer<GameTrackingPanel> self = this;
    DeckMissionTable deck = deck_;
    switch (action) {
    case 0: {
        Future<std::optional<bool>> asked = showReturnConfirmSheet(this, card.name);
        if (co_await asked) c->returnSecondary(isOpponent, card);
        break;
    }
    case 1: {
        // The controller is asked for the CP, as its state may be newer than the panel's copy. At
        // 0 CP the sheet is told that paying is not possible.
        Future<std::optional<RecycleChoice>> asked = showRecycleConfirmSheet(this, card.name, c->cpOf(isOpponent) > 0);
        const auto choice = co_await asked;
        if (!choice) break;
        const bool drawn = c->recycleSecondary(isOpponent, card, deck);
        if (*choice == RecycleChoice::recycleSpendCp) c->spendCp(isOpponent);
        // The controller has finished with the card by now; the message needs the panel, so this
        // is the one step that is skipped when the panel is gone.
        if (!drawn && self) self->deckExhausted();
        break;
    }
    case 2: {
        // The sheet is told whether an extra CP is still allowed this round. That is why the gain
        // below can go straight to the controller, without the override question that
        // gainExtraCp() of this panel asks.
        Future<std::optional<DiscardChoice>> asked = showDiscardConfirmSheet(this, card.name, !c->hasGainedExtraCp(isOpponent));
        const auto choice = co_await asked;
        if (!choice) break;
        c->discardSecondary(isOpponent, card);
        if (*choice == DiscardChoice::discardGainCp) c->gainExtraCp(isOpponent);
        break;
    }
    case 3: {
        Future<std::optional<bool>> asked = showFinalizeConfirmSheet(this, card.name, card.scoredVp.value_or(0));
        if (co_await asked) c->finalizeSecondary(isOpponent, card);
        break;
    }
    default:
        break;
    }
}

Future<void> GameTrackingPanel::scoreCard(bool isOpponent, SecondaryCardEntry card, SecondaryMission mission) {
    GameTrackingController* c = controller_;
    if (!c) co_return;
    // The round comes from the controller's game, or is 1 without one. The start value and the
    // highest allowed score are both worked out for this round, so they must use the same number.
    const std::int64_t round = c->game() ? c->game()->currentRound : 1;
    const PlayerScore& side = isOpponent ? game_.opponent : game_.player;
    const SecondaryApproach approach = side.approach;
    Future<std::optional<SecondaryScoreResult>> asked =
        showSecondaryScoreSheet(this, approach, card.scoreForRound(round).value_or(0), side.maxSecondarySetFor(card, round), mission);
    const auto result = co_await asked;
    if (!result) co_return;
    // The last argument is true only for a tactical card the player did not want to keep in hand.
    // For a fixed card it is false whatever the sheet answered.
    c->setSecondaryScore(isOpponent, card, result->points, approach == SecondaryApproach::tactical && !result->keepInHand);
}

// Unlike the other sections, the key here says only whether the card is shown. The rows are
// updated in place below, so a new event does not throw away the card and the rows that stay the
// same.
bool GameTrackingPanel::battleLogSection(std::size_t index) {
    auto* app = ServiceRegistry::shared().find<PreferenceSource>();
    const bool advanced = app && app->preferences().boolRx(Prefs::advancedGameTracking).value();
    // With the preference off, a game that already has events still shows its log.
    const bool shown = advanced || !game_.events.empty();
    // The card is made once and then follows the log: its rows are kept by event id.
    bool changed = section(index, keyOf({shown}), [this, shown]() -> QWidget* {
        // The list and the hint were children of the card being replaced, so they are forgotten
        // before a new card is filled.
        log_ = nullptr;
        logEmpty_ = nullptr;
        if (!shown) return nullptr;
        // Looked up with find() because a missing entry has a meaning: the player has not opened
        // or closed the log yet. Reading with [] would create an entry and count as the player's
        // choice from then on.
        const auto found = expanded_.find("battle_log_section");
        auto* card = new CollapsibleCard(QStringLiteral("Battle log"), found != expanded_.end() ? found->second : !game_.events.empty());
        card->setObjectName(QStringLiteral("battleLogSection"));
        QPointer<GameTrackingPanel> self = this;
        QObject::connect(card, &CollapsibleCard::expandedChanged, card, [self](bool e) {
            if (self) self->expanded_["battle_log_section"] = e;
        });
        logCard_ = card;
        return card;
    });
    if (!shown || !logCard_) return changed;
    const bool toggled = expanded_.find("battle_log_section") != expanded_.end();
    if (game_.events.empty()) {
        if (!toggled) {
            // The signal is blocked because expandedChanged writes to expanded_. Without that,
            // folding the card from code would be recorded as the player's choice, and the log
            // would no longer open by itself when events arrive.
            const QSignalBlocker quiet(logCard_.data());
            logCard_->setExpanded(false);
        }
        if (log_) {
            log_->hide();
            log_->deleteLater();
            log_ = nullptr;
            changed = true;
        }
        if (!logEmpty_) {
            logEmpty_ = label(QStringLiteral("No events logged yet."), 12, QFont::Normal, AppColors::secondaryText());
            logCard_->body()->addWidget(logEmpty_);
            changed = true;
        }
        return changed;
    }
    if (logEmpty_) {
        logEmpty_->hide();
        logEmpty_->deleteLater();
        logEmpty_ = nullptr;
    }
    // Until the player opens or closes it, the log is open whenever it holds events.
    if (!toggled) {
        const QSignalBlocker quiet(logCard_.data());
        logCard_->setExpanded(true);
    }
    // setEvents() stands first so that it always runs; with `changed` in front, a newly built card
    // would cut it short.
    if (log_) return log_->setEvents(game_.events, game_.player.label, game_.opponent.label) || changed;
    QPointer<GameTrackingPanel> self = this;
    log_ = new BattleLogList(game_.events, game_.player.label, game_.opponent.label, [self](const GameEvent& e) {
        if (self) self->confirmDeleteEvent(e).detach();
    });
    logCard_->body()->addWidget(log_);
    return true;
}

// The event is taken by value, since its row can be removed while the question is open.
Future<void> GameTrackingPanel::confirmDeleteEvent(GameEvent event) {
    GameTrackingController* c = controller_;
    if (!c) co_return;
    // Decides the wording only: a stratagem that cost 2 CP asks about refunding 2, other entries
    // ask plainly. The controller gets the same call in both cases.
    const bool refund = event.type == GameEventType::stratagem && event.cpCost.value_or(0) > 0;
    const QString text = refund ? QStringLiteral("Remove this entry and refund its %1 CP?").arg(*event.cpCost)
                                : QStringLiteral("Remove this entry from the battle log?");
    Future<QString> asked = MessageDialog::ask(QStringLiteral("Delete log entry?"), text, {QStringLiteral("Cancel"), QStringLiteral("Delete")});
    if (co_await asked == QStringLiteral("Delete")) c->deleteEventAndRefund(event.id);
}

// ---- deployment view ----

bool GameTrackingPanel::deploymentView() {
    // As in battleView(), |= makes sure that each section is visited even after one has changed.
    bool changed = false;
    changed |= section(0, "", [] { return new LiveGameBanner; });
    changed |= section(1, "", [] { return heading(QStringLiteral("Deployment"), 22); });
    changed |= section(2, primaryKey(false), [this] { return primarySection(false); });
    // The button is missing until the layout is known to be available. The changed key then builds
    // the row, and section() puts it between its neighbours. Unlike in the battle form,
    // showLayoutButton_ plays no part.
    changed |= section(3, keyOf({layoutAvailable_}), [this]() -> QWidget* {
        if (!layoutAvailable_) return nullptr;
        QPointer<GameTrackingPanel> self = this;
        auto* row = new QWidget;
        auto* h = new QHBoxLayout(row);
        h->setContentsMargins(0, 0, 0, 0);
        h->addWidget(accentButton(QStringLiteral("View Layout"), QStringLiteral("viewLayoutDeployment"), [self] {
            if (self) MatchLayoutViewer::open(self, self->game_).detach();
        }));
        h->addStretch(1);
        return row;
    });
    changed |= section(4, secondariesKey(), [this] { return deploymentSetup(); });
    changed |= section(5, keyOf({triState(game_.playerDeployedFirst)}),
                       [this] { return whoChips(QStringLiteral("Deployed first"), game_.playerDeployedFirst, true); });
    changed |= section(6, keyOf({triState(game_.playerWentFirst)}),
                       [this] { return whoChips(QStringLiteral("First turn"), game_.playerWentFirst, false); });
    const bool live = controller_ && controller_->liveLocked().value();
    // The missing choices go into the key as text, since the block lists them. Making one choice
    // while others remain must renew the line even though the button stays disabled.
    std::string startKey = keyOf({live, game_.playerStartConfirmed});
    for (const std::string& phrase : deploymentMissing(game_, secondariesAvailable())) startKey += "|" + phrase;
    changed |= section(7, startKey, [this] { return startBlock(); });
    return changed;
}

// Offers the choice of secondaries, or explains why there is none. A missing table does not block
// the game: secondariesAvailable() is false then, and the start block goes by that.
QWidget* GameTrackingPanel::deploymentSetup() {
    auto* box = new QWidget;
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    column->addWidget(heading(QStringLiteral("Secondaries")));
    if (!secondaryLoad_.isReady()) {
        column->addWidget(label(QStringLiteral("Loading\u2026"), 12, QFont::Normal, AppColors::secondaryText()));
    } else if (!secondaryData()) {
        column->addWidget(label(QStringLiteral("Secondary mission data unavailable."), 13, QFont::Normal, AppColors::secondaryText(),
                                QStringLiteral("secondaryHint")));
        QLabel* without = label(QStringLiteral("The game can start without secondaries: primary points and command points are "
                                               "tracked as usual. Retry once you are online to choose them."),
                                12, QFont::Normal, AppColors::secondaryText(), QStringLiteral("secondaryWithoutHint"));
        without->setWordWrap(true);
        column->addWidget(without);
        QPointer<GameTrackingPanel> self = this;
        column->addWidget(textButton(QStringLiteral("Retry"), QStringLiteral("secondaryRetry"), [self] {
            if (self) self->retrySecondaries();
        }),
                          0, Qt::AlignLeft);
    } else {
        auto side = [this](bool isOpponent) {
            auto* sideBox = new QWidget;
            sideBox->setObjectName(isOpponent ? QStringLiteral("setup:opponent") : QStringLiteral("setup:player"));
            auto* v = new QVBoxLayout(sideBox);
            v->setContentsMargins(0, 0, 0, 0);
            v->addWidget(label(toQString((isOpponent ? game_.opponent : game_.player).label), 12, QFont::Bold));
            v->addWidget(deploymentSecondaries(isOpponent));
            return sideBox;
        };
        column->addWidget(bothPlayers(side(false), side(true), true));
    }
    return box;
}

QWidget* GameTrackingPanel::deploymentSecondaries(bool isOpponent) {
    const PlayerScore& side = isOpponent ? game_.opponent : game_.player;
    auto* box = new QWidget;
    auto* v = new QVBoxLayout(box);
    v->setContentsMargins(0, 0, 0, 0);
    // The locked side is shown as one line of text. While the approach is pending its stored value
    // is no choice yet, so the summary is held back.
    if (readOnly(isOpponent)) {
        v->addWidget(label(side.approachPending ? QStringLiteral("Waiting for them to choose.") : toQString(secondariesSummary(side)), 13, QFont::Normal,
                           std::nullopt, QStringLiteral("setupReadOnly")));
        return box;
    }
    QPointer<GameTrackingPanel> self = this;
    auto* row = new QHBoxLayout;
    row->addWidget(label(side.approachPending ? QStringLiteral("Choose an approach") : QStringLiteral("Approach"), 13), 1);
    // The toggle gets none while the choice is pending, so that no side of it looks chosen
    // although the score already holds some approach value.
    auto* toggle = new ApproachToggle(side.approachPending ? std::nullopt : std::optional<SecondaryApproach>(side.approach),
                                      [self, isOpponent](SecondaryApproach a) {
                                          if (self) self->pickApproach(isOpponent, a).detach();
                                      });
    toggle->setObjectName(isOpponent ? QStringLiteral("approachToggle:opponent") : QStringLiteral("approachToggle:player"));
    row->addWidget(toggle);
    v->addLayout(row);
    // The picker is for a fixed approach that was really chosen; a tactical side draws its cards
    // during the battle instead.
    if (side.approach == SecondaryApproach::fixed && !side.approachPending) {
        v->addWidget(accentButton(QStringLiteral("Choose fixed missions"), isOpponent ? QStringLiteral("chooseFixed:opponent") : QStringLiteral("chooseFixed:player"),
                                  [self, isOpponent] { if (self) self->manageFixed(isOpponent).detach(); }),
                     0, Qt::AlignLeft);
        std::vector<std::string> names;
        for (const SecondaryCardEntry& c : side.hand()) names.push_back(c.name);
        if (names.empty()) {
            v->addWidget(label(QStringLiteral("No fixed missions chosen yet."), 12, QFont::Normal, AppColors::mutedText()));
        } else {
            QStringList joined;
            for (const auto& n : names) joined << toQString(n);
            v->addWidget(label(joined.join(QStringLiteral(", ")), 12, QFont::Normal, AppColors::secondaryText(), QStringLiteral("fixedNames")));
        }
    }
    return box;
}

// One row for two questions: `deployed` picks the object names and which setter the click calls.
QWidget* GameTrackingPanel::whoChips(const QString& title, std::optional<bool> value, bool deployed) {
    auto* box = new QWidget;
    box->setObjectName(deployed ? QStringLiteral("deployedFirst") : QStringLiteral("firstTurn"));
    auto* v = new QVBoxLayout(box);
    v->setContentsMargins(0, 0, 0, 0);
    v->addWidget(heading(title, 14));
    auto* row = new QHBoxLayout;
    GameTrackingController* c = controller_;
    for (bool own : {true, false}) {
        const QString text = own ? QStringLiteral("You") : QStringLiteral("Opponent");
        auto* chip = new QPushButton(text);
        chip->setObjectName((deployed ? QStringLiteral("deployedFirst:") : QStringLiteral("firstTurn:")) + text);
        chip->setCheckable(true);
        // With no answer yet, comparing the optional to true and to false fails both times, so
        // neither chip is selected.
        const bool selected = value == own;
        chip->setChecked(selected);
        styleChoiceChip(chip, selected, ChipLook::accentFill);
        QObject::connect(chip, &QPushButton::clicked, chip, [c, own, deployed, chip, selected] {
            // A checkable button flips itself on the click. It is put back to the state it was
            // built with, so that the chips show what the game says; the new answer appears when
            // the changed game builds this section again.
            chip->setChecked(selected);
            if (!c) return;
            // Set again even when already selected: both setters clear the start confirmations.
            if (deployed) c->setDeployedFirst(own);
            else c->setWentFirst(own);
        });
        row->addWidget(chip);
    }
    row->addStretch(1);
    v->addLayout(row);
    return box;
}

QWidget* GameTrackingPanel::startBlock() {
    auto* box = new QWidget;
    box->setObjectName(QStringLiteral("startBlock"));
    auto* v = new QVBoxLayout(box);
    v->setContentsMargins(0, 0, 0, 0);
    const bool live = controller_ && controller_->liveLocked().value();
    GameTrackingController* c = controller_;
    // After your confirmation in a live game there is nothing left to press but Cancel, which
    // withdraws it and brings the normal block back.
    if (live && game_.playerStartConfirmed) {
        QLabel* waiting = label(QStringLiteral("You confirmed. Waiting for your opponent to confirm."), 13, QFont::Normal, std::nullopt,
                                QStringLiteral("startWaiting"));
        waiting->setAlignment(Qt::AlignCenter);
        v->addWidget(waiting);
        v->addWidget(textButton(QStringLiteral("Cancel"), QStringLiteral("startCancel"), [c] { if (c) c->clearStartConfirms(); }), 0, Qt::AlignHCenter);
        return box;
    }
    const auto missing = deploymentMissing(game_, secondariesAvailable());
    QPointer<GameTrackingPanel> self = this;
    std::function<void()> start;
    // Left empty while choices are missing, which already disables the button; the line below it
    // then names what is still to choose.
    if (missing.empty()) start = [self] { if (self) self->confirmBeginBattle(false).detach(); };
    v->addWidget(accentButton(QStringLiteral("Start Game"), QStringLiteral("startGame"), start, missing.empty()));
    if (!missing.empty()) {
        QLabel* line = label(toQString(stillToChooseLine(missing)), 12, QFont::Normal, AppColors::secondaryText(), QStringLiteral("stillToChoose"));
        line->setAlignment(Qt::AlignCenter);
        v->addWidget(line);
    }
    return box;
}

// Three ways out: a pending choice is simply set, the approach already in use does nothing, and a
// real switch goes to switchApproach(), after a warning if something would be lost.
Future<void> GameTrackingPanel::pickApproach(bool isOpponent, SecondaryApproach approach) {
    GameTrackingController* c = controller_;
    if (!c) co_return;
    const PlayerScore& side = isOpponent ? game_.opponent : game_.player;
    if (side.approachPending) {
        c->setApproach(isOpponent, approach);
        co_return;
    }
    if (side.approach == approach) co_return;
    // Something is lost if secondary points were scored or a card has left the hand. A hand of
    // fresh cards with 0 points is switched without asking.
    const bool touched = side.secondaryTotal() > 0 || std::any_of(side.secondaries.begin(), side.secondaries.end(), [](const SecondaryCardEntry& e) {
                             return e.status != SecondaryCardStatus::inHand;
                         });
    if (touched) {
        const QString name = approach == SecondaryApproach::fixed ? QStringLiteral("Fixed") : QStringLiteral("Tactical");
        Future<QString> asked = MessageDialog::ask(
            QStringLiteral("Switch to %1?").arg(name),
            QStringLiteral("This clears every secondary mission and all secondary points %1 scored so far in this game. Primary points and command points are kept.")
                .arg(isOpponent ? QStringLiteral("this player has") : QStringLiteral("you have")),
            {QStringLiteral("Cancel"), QStringLiteral("Switch and Clear")});
        if (co_await asked != QStringLiteral("Switch and Clear")) co_return;
    }
    c->switchApproach(isOpponent, approach);
}

Future<void> GameTrackingPanel::manageFixed(bool isOpponent) {
    GameTrackingController* c = controller_;
    const SecondaryMissionData* data = secondaryData();
    if (!c || !data) co_return;
    std::vector<std::string> current;
    for (const SecondaryCardEntry& card : (isOpponent ? game_.opponent : game_.player).hand()) current.push_back(card.missionId);
    // A copy of the whole table, because a retry during the wait can reset secondary_ and the
    // panel itself can go; `data` must not be used after the wait.
    const SecondaryMissionData table = *data;
    Future<std::optional<std::vector<std::string>>> asked = showFixedSecondaryPicker(this, current, table.fixedMissions(), isOpponent);
    const auto chosen = co_await asked;
    if (!chosen) co_return;
    // Only the differences are applied. With A and B in hand and B and C picked, C is added here
    // and A is retired below, while B is not touched and keeps what was scored on it.
    for (const std::string& id : *chosen) {
        if (std::find(current.begin(), current.end(), id) != current.end()) continue;
        if (const SecondaryMission* m = missionById(table, id)) c->addFixedSecondary(isOpponent, deckMissionOf(*m));
    }
    // The hand is read again from the controller, since the additions above have changed it. A
    // card is retired only if it was in hand when the picker opened and was not picked, so one
    // that came in during the wait is left alone.
    const GameScoreState* now = c->game();
    if (now) {
        for (const SecondaryCardEntry& card : (isOpponent ? now->opponent : now->player).hand())
            if (std::find(chosen->begin(), chosen->end(), card.missionId) == chosen->end() &&
                std::find(current.begin(), current.end(), card.missionId) != current.end())
                c->retireSecondary(isOpponent, card);
    }
    // A closed picker has returned earlier. Once a pick is applied, earlier start confirmations no
    // longer stand and have to be given again.
    c->clearStartConfirms();
}

// Shows the settings for a last check and confirms the start. `requested` is true when the other
// player asked first; it changes the opening line in a live game and what a refusal does.
Future<void> GameTrackingPanel::confirmBeginBattle(bool requested) {
    GameTrackingController* c = controller_;
    if (!c || !c->game()) co_return;
    // A copy from the controller, so that the lines describe one state throughout.
    const GameScoreState game = *c->game();
    const bool live = c->liveLocked().value();
    QStringList lines;
    if (live)
        lines << (requested ? QStringLiteral("Your opponent is ready to start. Check the settings and confirm.")
                            : QStringLiteral("Your opponent will be asked to confirm too."));
    // The message is shown as rich text, so both parts are escaped; otherwise a "<" in a value
    // would be read as markup.
    auto row = [](const QString& k, const QString& v) { return QStringLiteral("%1: <b>%2</b>").arg(k.toHtmlEscaped(), v.toHtmlEscaped()); };
    if (const auto letter = layoutLetter(game.layoutBaseImage)) lines << row(QStringLiteral("Layout"), toQString(*letter));
    lines << row(QStringLiteral("Deployed first"), game.playerDeployedFirst == true ? QStringLiteral("You") : QStringLiteral("Opponent"));
    lines << row(QStringLiteral("First turn"), game.playerWentFirst == true ? QStringLiteral("You") : QStringLiteral("Opponent"));
    // Taken before the wait and passed on afterwards, so that the start is confirmed on the terms
    // the player has read, even if the tables arrive in the meantime. It also spares a look at the
    // panel, which may be gone by then.
    const bool withoutSecondaries = !secondariesAvailable();
    if (withoutSecondaries) {
        lines << row(QStringLiteral("Secondaries"), QStringLiteral("None (mission data unavailable)"));
    } else {
        lines << row(QStringLiteral("Your secondaries"), toQString(secondariesSummary(game.player)));
        lines << row(QStringLiteral("Opponent's secondaries"), toQString(secondariesSummary(game.opponent)));
    }
    lines << row(QStringLiteral("Scoring"), game.wtcScoring ? QStringLiteral("WTC") : QStringLiteral("Normal"));
    MessageDialog* dialog = MessageDialog::open(QStringLiteral("Start game?"), lines.join(QStringLiteral("<br>")),
                                                {QStringLiteral("Go Back"), QStringLiteral("Start Game")});
    dialog->setObjectName(QStringLiteral("startGameDialog"));
    // The lines are joined with <br> and carry <b> tags, which need the rich text format.
    dialog->messageLabel()->setTextFormat(Qt::RichText);
    Future<QString> answered = dialog->result();
    const QString answer = co_await answered;
    // Refusing a request from the other player clears the confirmations, so that their side is not
    // left waiting for yours. Going back from a start of your own has nothing to withdraw.
    if (answer == QStringLiteral("Start Game")) c->confirmStart(withoutSecondaries);
    else if (requested) c->clearStartConfirms();
}

// Runs a turn of the event loop after rebuild() queued it, so the conditions are tested again on
// the controller's present game: the other player may have cancelled, or you may have confirmed,
// in between.
Future<void> GameTrackingPanel::answerStartRequest() {
    if (answeringStartRequest) co_return;
    GameTrackingController* c = controller_;
    if (!c || !c->game()) co_return;
    const GameScoreState& g = *c->game();
    if (!g.inDeployment || !c->liveLocked().value() || !g.opponentStartConfirmed || g.playerStartConfirmed) co_return;
    // Set right after the tests, with no wait between, so a second panel or a second queued call
    // finds it set. Otherwise each of them would open its own dialog for the same request.
    answeringStartRequest = true;
    try {
        Future<void> asked = confirmBeginBattle(true);
        co_await asked;
    } catch (...) {
        // The flag has to be cleared on a failure too: left set, it would keep later start
        // requests from being answered in any panel.
        answeringStartRequest = false;
        throw;
    }
    answeringStartRequest = false;
}

}  // namespace tallyhorn
