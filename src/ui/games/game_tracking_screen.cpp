/*
 * Shows the game in progress, lets the user pick its layout, and ends it into the match history.
 * The controller's activeGame value drives the display: on its changed signal the widgets here
 * pass the new game to the view they already have, or build a view when none fits. The tracking
 * screen decides between the two by match id and window width, so code that wants a fresh build
 * clears the id first. Dialogs and loads are coroutines that can resume after their widget has
 * gone, hence the QPointers and visibility checks after a wait. Ending runs from the choice
 * dialog, through a score sheet where scores are needed, to archiving, which comes last.
 */
#include "ui/games/game_tracking_screen.h"

#include "app/games/game_tracking_controller.h"
#include "app/games/live_game_service.h"
#include "app/games/match_archive.h"
#include "app/reference/layout_image_service.h"
#include "app/reference/reference_source_resolver.h"
#include "app/base/service_registry.h"
#include "app/util/qt_text.h"
#include "ui/games/game_tracking_panel.h"
#include "ui/games/game_tracking_widgets.h"
#include "ui/games/live_game_sheet.h"
#include "ui/games/play_game_title.h"
#include "ui/games/scoreboard_grid.h"
#include "ui/reference/layout_fullscreen_view.h"
#include "ui/reference/layout_pick_sheet.h"
#include "ui/theme/app_colors.h"
#include "ui/theme/app_theme.h"
#include "ui/theme/app_icons.h"
#include "ui/base/app_snackbar.h"
#include "ui/base/navigator.h"
#include "ui/theme/layout_utils.h"
#include "ui/base/navigation_service.h"
#include "ui/base/route_tables.h"
#include "ui/theme/text_style.h"
#include "ui/widgets/keep_screen_awake.h"
#include "ui/widgets/message_dialog.h"
#include "ui/widgets/split_pane.h"

#include <QtCore/QTimer>
#include <QtWidgets/QLabel>
#include <QtWidgets/QMenu>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QVBoxLayout>

namespace tallyhorn {
namespace {

// Null when no controller is registered, so callers test the result before use. It is looked up on
// each call, not cached.
GameTrackingController* trackingController() { return ServiceRegistry::shared().find<GameTrackingController>(); }

// Returned without a parent; the layout it is added to takes ownership.
QLabel* noActiveGame() {
    auto* label = new QLabel(QStringLiteral("No active game."));
    label->setObjectName(QStringLiteral("noActiveGame"));
    label->setAlignment(Qt::AlignCenter);
    TextStyle::apply(label, 15);
    return label;
}

// Makes one header button. The tip doubles as the accessible name, as the button shows an icon and
// no text, and the object name is what styles or tests can find it by.
QToolButton* action(const QString& icon, const QString& tip, const QString& objectName, const QColor& colour) {
    auto* b = new QToolButton;
    b->setObjectName(objectName);
    b->setToolTip(tip);
    b->setAccessibleName(tip);
    b->setAutoRaise(true);
    // The palette's text colour is asked again on every switch (a fixed one stayed light on the
    // light palette).
    std::function<QColor()> role = [colour] { return colour; };
    // The colour arrives as a plain value, so comparing it with the palette's current one tells
    // which role the caller meant. A colour that matches neither test stays fixed as given. Should
    // a palette have equal text and accent colours, the accent test below wins, because it runs
    // second.
    if (colour == AppColors::primaryText()) role = &AppColors::primaryText;
    // The accent, as an icon on the bar's card colour (2.1:1 there in some palettes as it is).
    if (colour == AppColors::accentColor()) role = [] { return AppTheme::readable(AppColors::accentColor(), AppColors::cardBackground(), 3.0); };
    AppIcons::attach(b, icon, role, tip);
    return b;
}

// Wraps a widget for scrolling and takes ownership of it. With maxWidth 0 the widget fills the
// viewport; above 0 it is capped, centred and given 8 pixels of margin.
QScrollArea* scrolling(QWidget* inner, int maxWidth = 0) {
    auto* scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    if (maxWidth > 0) {
        auto* holder = new QWidget;
        auto* h = new QHBoxLayout(holder);
        h->setContentsMargins(8, 8, 8, 8);
        inner->setMaximumWidth(maxWidth);
        // As wide as the room allows up to the most, centred.
        h->addStretch(1);
        // The stretch of 1000 against 1 and 1 gives the widget nearly all the width until it meets
        // its cap. A viewport of 1200 leaves 1184 inside the margins: the widget stops at 680 and
        // the side stretches share the other 504, about 252 each. At 600 the cap is not reached
        // and the widget takes almost all of the 584.
        h->addWidget(inner, 1000, Qt::AlignTop);
        h->addStretch(1);
        scroll->setWidget(holder);
    } else {
        scroll->setWidget(inner);
    }
    return scroll;
}

// The grid of the game in progress, redrawn as it changes; "No active game." without one.
class ActiveScoreboard : public QWidget {
public:
    ActiveScoreboard() {
        setObjectName(QStringLiteral("activeScoreboard"));
        layout_ = new QVBoxLayout(this);
        layout_->setContentsMargins(0, 0, 0, 0);
        // The signal reports later changes only, so the refresh after it draws the state that
        // exists now. Passing this as context drops the connection when the widget is destroyed.
        if (auto* c = trackingController()) connect(&c->activeGame(), &RxValueCellBase::changed, this, [this] { refresh(); });
        refresh();
    }

private:
    void refresh() {
        GameTrackingController* c = trackingController();
        const GameScoreState* game = c ? c->game() : nullptr;
        // No match id is compared here: an existing grid is handed whatever game is current, even
        // one of another match. Only going from no game to a game, or back, replaces the content.
        if (game && grid_) {
            grid_->setGame(*game);
            return;
        }
        // Refresh can run inside a signal, so the old content is deleted later, from the event
        // loop. Until then it still exists, and hiding it keeps it from showing beside its
        // replacement.
        if (content_) {
            content_->hide();
            content_->deleteLater();
        }
        // The old grid lives until the deferred deletion, so its QPointer would not be null yet.
        // Without this reset, a game arriving before then would go to the hidden grid.
        grid_ = nullptr;
        if (game) {
            grid_ = new ScoreboardGrid(*game);
            content_ = scrolling(grid_, 680);
        } else {
            content_ = noActiveGame();
        }
        layout_->addWidget(content_);
        content_->show();  // at once, not on the layout's later turn
    }

    QVBoxLayout* layout_;
    // Guarded pointers, because the widgets belong to the Qt parent chain and not to this class;
    // grid_ sits inside content_ and goes with it.
    QPointer<QWidget> content_;
    QPointer<ScoreboardGrid> grid_;
};

// The panel of the game in progress, handed every new game; made anew for another match.
class ActiveTrackingPanel : public QWidget {
public:
    explicit ActiveTrackingPanel(bool showLayoutButton) : showLayoutButton_(showLayoutButton) {
        setObjectName(QStringLiteral("activeTrackingPanel"));
        layout_ = new QVBoxLayout(this);
        layout_->setContentsMargins(0, 0, 0, 0);
        if (auto* c = trackingController()) connect(&c->activeGame(), &RxValueCellBase::changed, this, [this] { refresh(); });
        refresh();
    }

private:
    void refresh() {
        GameTrackingController* c = trackingController();
        const GameScoreState* game = c ? c->game() : nullptr;
        // The id must match as well, unlike in ActiveScoreboard: the panel keeps state of its own,
        // such as which parts are expanded, that should not carry over to another match.
        if (game && panel_ && matchId_ == game->matchId) {
            panel_->setGame(*game);
            return;
        }
        if (content_) {
            content_->hide();
            content_->deleteLater();
        }
        panel_ = nullptr;
        // Kept in step with panel_, and empty when there is no game.
        matchId_ = game ? game->matchId : std::string();
        if (game) {
            // No mission loads are passed, so the panel gets its defaults for them; the tracking
            // screen passes its own.
            panel_ = new GameTrackingPanel(*game, showLayoutButton_);
            content_ = scrolling(panel_);
        } else {
            content_ = noActiveGame();
        }
        layout_->addWidget(content_);
        content_->show();  // at once, not on the layout's later turn
    }

    bool showLayoutButton_;
    std::string matchId_;
    QVBoxLayout* layout_;
    QPointer<QWidget> content_;
    QPointer<GameTrackingPanel> panel_;
};

// The null test comes first, so a destroyed widget is never asked. A page that is alive but
// hidden, for instance behind another one, also counts as not shown.
bool stillShown(const QPointer<QWidget>& widget) { return widget && widget->isVisible(); }

struct MissionLoads {
    GameTrackingScreen::PrimaryLoad primary;
    GameTrackingScreen::SecondaryLoad secondary;
};
// One shared pair for the process, created on first use. Both functions start empty, which the
// screen's constructor takes as the sign to use the real reference source.
MissionLoads& missionLoads() {
    static MissionLoads loads;
    return loads;
}

}  // namespace

// The caller becomes the owner of what these two return, as neither widget is given a parent.
QWidget* makeActiveScoreboard() { return new ActiveScoreboard; }
QWidget* makeActiveTrackingPanel(bool showLayoutButton) { return new ActiveTrackingPanel(showLayoutButton); }

// ---- layout viewer ----

Future<bool> MatchLayoutViewer::available(GameScoreState game) {
    // The game is taken by value, so the coroutine holds its own copy across the waits and does
    // not depend on the controller's game staying alive.
    LayoutImageService* service = ServiceRegistry::shared().find<LayoutImageService>();
    if (!service) co_return false;
    // A failed download or lookup is answered as "no layout", so the caller only has to hide a
    // button.
    try {
        Future<void> downloaded = service->ensureDownloaded();
        co_await downloaded;
        // A chosen layout with a local image settles the answer at once. With none chosen, or no
        // local image for it, the answer depends on whether the two dispositions have any layouts
        // to pick from.
        if (game.layoutBaseImage && !game.layoutBaseImage->empty()) {
            Future<bool> local = service->hasLocalImageFor(*game.layoutBaseImage);
            if (co_await local) co_return true;
        }
        Future<std::vector<LayoutImage>> layouts = service->availableLayoutsForDispositions(game.player.disposition, game.opponent.disposition);
        co_return !(co_await layouts).empty();
    } catch (...) {
        co_return false;
    }
}

// Goes straight to the chosen layout when the game has one, else offers a pick list for the two
// dispositions. Unlike available, it does not catch failures of the service.
Future<void> MatchLayoutViewer::open(QWidget* context, GameScoreState game) {
    LayoutImageService* service = ServiceRegistry::shared().find<LayoutImageService>();
    if (!service) co_return;
    // Taken before the first wait, since the widget may be destroyed during the download; the raw
    // context pointer is not used after this.
    QPointer<QWidget> caller = context;
    Future<void> downloaded = service->ensureDownloaded();
    co_await downloaded;
    if (game.layoutBaseImage && !game.layoutBaseImage->empty()) {
        Future<std::optional<LayoutImage>> found = service->findByBaseImage(*game.layoutBaseImage);
        std::optional<LayoutImage> layout = co_await found;
        // An image the service does not know can still be viewed: the layout is then made from the
        // stored base image alone.
        if (!layout) layout = LayoutImage::fromBaseImage(*game.layoutBaseImage);
        if (layout) {
            if (!stillShown(caller)) co_return;
            Future<std::optional<bool>> viewed = LayoutFullscreenView::open(caller, *layout, false);
            co_await viewed;
            co_return;
        }
    }
    Future<std::vector<LayoutImage>> listed = service->availableLayoutsForDispositions(game.player.disposition, game.opponent.disposition);
    std::vector<LayoutImage> layouts = co_await listed;
    // The check precedes the empty case too, so someone who has left the page gets no late message
    // about it.
    if (!stillShown(caller)) co_return;
    if (layouts.empty()) {
        AppSnackbar::show(QString(), QStringLiteral("No layouts available for this matchup."), std::chrono::seconds(4));
        co_return;
    }
    Future<std::optional<std::string>> picked = LayoutPickSheet::show(caller, std::move(layouts), game.layoutBaseImage);
    // Empty when nothing was picked, which leaves the game's layout as it was. The caller is not
    // checked again, because setting the layout touches only the controller.
    const std::optional<std::string> chosen = co_await picked;
    if (chosen)
        if (auto* c = trackingController()) c->setLayout(*chosen);
}

// ---- tracking screen ----

GameTrackingScreen::GameTrackingScreen(QWidget* parent) : Page(QStringLiteral("Game Tracking"), parent), controller_(trackingController()) {
    setObjectName(QStringLiteral("gameTrackingScreen"));
    body()->setContentsMargins(0, 0, 0, 0);
    // The panel keeps its sections between changes: a new palette or text scale makes it afresh.
    AppTheme::onRestyle(this, [this] {
        // An empty id matches no running game, so rebuild cannot take its reuse path. It stores
        // the real id again before returning.
        shownMatchId_.clear();
        rebuild();
    });
    // The replacement loads are used only when both are set; with just one, both come from the
    // provider. The futures are kept as members, so later panels share these loads and do not
    // start new ones.
    if (missionLoads().primary && missionLoads().secondary) {
        primary_ = missionLoads().primary();
        secondary_ = missionLoads().secondary();
    } else {
        auto provider = ReferenceSourceResolver::providerOf(EditionReferenceSource::forEdition(Edition::eleventh()));
        primary_ = provider->getPrimaryMissionData();
        secondary_ = provider->getSecondaryMissionData();
    }
    // Made before the toggle button and before the first rebuild, as both are given this
    // controller.
    pane_ = new SplitPaneController(QStringLiteral("scoreboard"), QStringLiteral("game_tracking"), {}, 0.6, true, this);

    layoutAction_ = action(QStringLiteral("map-outline"), QStringLiteral("Layout"), QStringLiteral("actionLayout"), AppColors::primaryText());
    connect(layoutAction_, &QToolButton::clicked, this, [this] {
        if (controller_ && controller_->game()) MatchLayoutViewer::open(this, *controller_->game()).detach();
    });
    scoreboardAction_ = action(QStringLiteral("table"), QStringLiteral("Scoreboard"), QStringLiteral("actionScoreboard"), AppColors::primaryText());
    connect(scoreboardAction_, &QToolButton::clicked, this, [] { (void)NavigationService::toNamed(QStringLiteral("/game-scoreboard")); });
    toggle_ = new SplitPaneToggleButton(pane_);
    toggle_->setObjectName(QStringLiteral("actionTogglePane"));
    liveAction_ = action(QStringLiteral("access-point"), QStringLiteral("Live game"), QStringLiteral("actionLive"), AppColors::accentColor());
    connect(liveAction_, &QToolButton::clicked, this, [] { LiveGameFlows::showLiveGameSheet().detach(); });
    endAction_ = action(QStringLiteral("flag"), QStringLiteral("End game"), QStringLiteral("actionEndGame"), AppColors::primaryText());
    connect(endAction_, &QToolButton::clicked, this, [this] { confirmEndGame().detach(); });
    moreAction_ = action(QStringLiteral("dots-vertical"), QStringLiteral("More"), QStringLiteral("actionMore"), AppColors::primaryText());
    moreAction_->setPopupMode(QToolButton::InstantPopup);
    auto* menu = new QMenu(moreAction_);
    QAction* tags = menu->addAction(QStringLiteral("Edit tags"));
    tags->setData(QStringLiteral("tags"));
    QAction* notes = menu->addAction(QStringLiteral("Match notes"));
    notes->setData(QStringLiteral("notes"));
    moreAction_->setMenu(menu);
    connect(tags, &QAction::triggered, this, [this] {
        // The controller pointer is copied so that the sheet's callback captures it and not the
        // screen. The sheet starts from the tags as they are at the moment of the click.
        GameTrackingController* c = controller_;
        if (!c || !c->game()) return;
        MatchArchive* archive = MatchArchive::registered();
        showTagEditorSheet(this, c->game()->tags, [c](const std::vector<std::string>& t) { c->setTags(t); },
                           archive ? archive->knownTags() : std::vector<std::string>{})
            .detach();
    });
    connect(notes, &QAction::triggered, this, [this] {
        GameTrackingController* c = controller_;
        if (!c || !c->game()) return;
        showNotesSheet(this, c->game()->notes, [c](const std::string& n) { c->setNotes(n); }).detach();
    });
    // The order of this list is the order in which the buttons are added to the header.
    for (QWidget* w : std::initializer_list<QWidget*>{layoutAction_, scoreboardAction_, toggle_, liveAction_, endAction_, moreAction_})
        addHeaderAction(w);

    auto* holder = new QWidget;
    // rebuild adds its content to host_, so this has to exist before the first call at the end of
    // the constructor.
    host_ = new QVBoxLayout(holder);
    host_->setContentsMargins(0, 0, 0, 0);
    body()->addWidget(new KeepScreenAwake(holder, false));

    if (controller_)
        connect(&controller_->activeGame(), &RxValueCellBase::changed, this, [this] {
            // Read before rebuild, which overwrites the id. Had a game and now an empty id means
            // the game ended; a page opened without a game has false here and stays open.
            const bool hadGame = !shownMatchId_.empty();
            rebuild();
            refreshLayoutAvailable();
            // Ended elsewhere (the host saved and ended a live game): the page has nothing left
            // to show, so it goes, as it does when the game ends here.
            if (hadGame && shownMatchId_.empty() && !endingHere_) leaveEndedGame();
        });
    // The live button depends on the link as well as on the game, so a link that comes or goes
    // needs its own refresh.
    if (auto* live = ServiceRegistry::shared().find<LiveGameService>())
        connect(&live->link, &RxValueCellBase::changed, this, [this] { refreshActions(); });
    connect(pane_, &SplitPaneController::changed, this, [this] { refreshActions(); });
    // Last, because these two use the buttons, the pane and the host made above. rebuild already
    // sets the buttons, with Layout hidden until the second call has its answer.
    rebuild();
    refreshLayoutAvailable();
}

// Affects screens made afterwards; one that is already open keeps the futures it took in its
// constructor.
void GameTrackingScreen::setMissionLoads(PrimaryLoad primary, SecondaryLoad secondary) {
    missionLoads() = {std::move(primary), std::move(secondary)};
}

// The cast relies on gameBody, which stores nothing but a GameTrackingPanel in panel_. Null before
// the first game and once that panel is deleted.
GameTrackingPanel* GameTrackingScreen::panel() const { return static_cast<GameTrackingPanel*>(panel_.data()); }

GameTrackingScreen::~GameTrackingScreen() {
    if (pane_) pane_->dispose();
}

// Works out every button's visibility from the current state, so it can be called after any change
// and in any order. Without a game all six are hidden.
void GameTrackingScreen::refreshActions() {
    const bool game = controller_ && controller_->game();
    const bool wide = isWideLayout(this);
    auto* live = ServiceRegistry::shared().find<LiveGameService>();
    layoutAction_->setVisible(game && layoutAvailable_);
    // Hidden only while the scoreboard is already visible beside the panel. In a narrow window, or
    // with the pane folded away, this button is the way to it.
    scoreboardAction_->setVisible(game && !(wide && pane_->visible()));
    toggle_->setVisible(game && wide);
    liveAction_->setVisible(game && live && live->link.value().has_value());
    endAction_->setVisible(game);
    moreAction_->setVisible(game);
}

void GameTrackingScreen::refreshLayoutAvailable() {
    // Counted up even when there is no game, so an answer still on its way for the ended game is
    // dropped and cannot bring the Layout button back. If request 3 is pending when a change
    // starts request 4, the answer to 3 finds 4 here and is ignored.
    const int request = ++layoutRequest_;
    if (!controller_ || !controller_->game()) {
        layoutAvailable_ = false;
        refreshActions();
        return;
    }
    // The lookup can outlast the screen, so the callback holds a guarded pointer and tests it
    // before reading any member.
    QPointer<GameTrackingScreen> self = this;
    Future<bool> answer = MatchLayoutViewer::available(*controller_->game());
    answer.onFinished([self, request, answer] {
        // Only the latest request counts: a slow answer about an earlier state is dropped.
        if (!self || request != self->layoutRequest_) return;
        // The error test comes first, so the result is read only from a lookup that succeeded.
        self->layoutAvailable_ = !answer.hasError() && answer.result();
        self->refreshActions();
    });
}

void GameTrackingScreen::resizeEvent(QResizeEvent* event) {
    Page::resizeEvent(event);
    // The companion area exists only in a wide window: a change of width may add or drop it.
    if (isWideLayout(this) != wide_) {
        // rebuild would notice the changed width by itself; clearing the id rules out reuse as
        // well. Resizes that stay on the same side of the wide limit leave the content alone.
        shownMatchId_.clear();
        rebuild();
    }
}

void GameTrackingScreen::rebuild() {
    const GameScoreState* game = controller_ ? controller_->game() : nullptr;
    // The panel is kept only if it still exists, belongs to the same match and was built for the
    // same width class. This is the usual path after a score change, and it keeps the panel's
    // scroll position and sections.
    if (game && panel_ && shownMatchId_ == game->matchId && isWideLayout(this) == wide_) {
        panel()->setGame(*game);
        refreshActions();
        return;
    }
    if (content_) {
        content_->hide();
        content_->deleteLater();
    }
    shownMatchId_ = game ? game->matchId : std::string();
    // Set before gameBody, which reads wide_ to build the split pane.
    wide_ = isWideLayout(this);
    content_ = game ? gameBody(*game) : noActiveGame();
    host_->addWidget(content_);
    content_->show();
    refreshActions();
}

// Builds the panel and the pane around it, and records the panel for later updates. The scoreboard
// tab needs no such record: ActiveScoreboard listens to the controller itself.
QWidget* GameTrackingScreen::gameBody(const GameScoreState& game) {
    auto* panel = new GameTrackingPanel(game, false, primary_, secondary_);
    panel_ = panel;
    PaneTab tab{QStringLiteral("scoreboard"), QStringLiteral("Scoreboard"), [] { return new ActiveScoreboard; }, false};
    return new SplitPane(pane_, scrolling(panel), {tab}, wide_, 320);
}

Future<void> GameTrackingScreen::confirmEndGame() {
    GameTrackingController* c = controller_;
    if (!c || !c->game()) co_return;
    QPointer<GameTrackingScreen> self = this;
    // A copy, so that the totals and names below all come from one state of the game.
    const GameScoreState game = *c->game();
    const std::int64_t mine = game.player.totalScore();
    const std::int64_t theirs = game.opponent.totalScore();
    // A mirror match has one name on both sides: the sides are told apart by who they are.
    const std::pair<std::string, std::string> sideNames = gameSideNames(game.player.label, game.opponent.label);
    const std::string playerName = sideNames.first;
    const std::string opponentName = sideNames.second;
    // With 72 to 65 the button names the player as winner, with 65 to 72 the opponent, and with 70
    // to 70 it says draw. The label only reports the scores; the action behind it is the same in
    // all three cases.
    const QString first = mine == theirs ? QStringLiteral("End game (draw)")
                                         : QStringLiteral("Confirm %1 wins").arg(toQString(mine > theirs ? playerName : opponentName));
    QPointer<MessageDialog> dialog = MessageDialog::open(QStringLiteral("End game?"),
                                                QStringLiteral("Commit this game to your match history. You can start a new game afterwards."),
                                                {QStringLiteral("Cancel")});
    dialog->setObjectName(QStringLiteral("endGameDialog"));
    // Adds one answer to the dialog. The number is also the value the switch at the end of this
    // function acts on, so the two must be changed together.
    auto endButton = [d = dialog.data()](const QString& label, int answer, bool filled) {
        auto* b = new QPushButton(label);
        b->setObjectName(QStringLiteral("endGameChoice:%1").arg(answer));
        // The filled answer's label is worked out for the accent it is drawn on, the others' for
        // the dialog; both again on every switch (white on the accent was 3:1 and less).
        AppTheme::styleWith(b, [filled] {
            // A renamed message dialog is drawn in the card colour, not the dialog one.
            const auto onDialog = [](const QColor& c) {
                // Adjusted for the modal colour first and the card colour second, so the
                // background it is really drawn on has the last word.
                return AppTheme::readable(AppTheme::readable(c, AppColors::modalBackground()), AppColors::cardBackground());
            };
            if (filled) {
                const QColor fill = AppColors::accentColor();
                return QStringLiteral("QPushButton{background:%1;color:%2;border:none;border-radius:8px;padding:10px;font-weight:600;}")
                    .arg(AppTheme::css(fill), AppTheme::css(AppTheme::readable(QColor(Qt::white), fill)));
            }
            return QStringLiteral("QPushButton{background:transparent;color:%1;border:1px solid %1;border-radius:8px;padding:10px;font-weight:600;}")
                .arg(AppTheme::css(onDialog(gameWarningColour())));
        });
        QObject::connect(b, &QPushButton::clicked, d, [d, answer] {
            // Stored before accept, because the accepted handler reads the property while accept
            // runs.
            d->setProperty("endChoice", answer);
            d->accept();
        });
        d->content()->addWidget(b);
        return b;
    };
    endButton(first, 0, true);
    endButton(QStringLiteral("Enter final scores"), 1, false);
    auto* caption = new QLabel(QStringLiteral("Or by concession"));
    TextStyle::apply(caption, 11);
    dialog->content()->addWidget(caption);
    endButton(toQString(playerName + " concedes"), 2, false);
    endButton(toQString(opponentName + " concedes"), 3, false);
    // The answer is kept on our side: the dialog may be gone by the time its future resumes us.
    auto choiceHolder = std::make_shared<QVariant>();
    QObject::connect(dialog, &QDialog::accepted, dialog, [choiceHolder, dialog] {
        if (dialog) *choiceHolder = dialog->property("endChoice");
    });
    // The dialog's own text result is ignored; the chosen number arrives through choiceHolder.
    Future<QString> closed = dialog->result();
    (void)co_await closed;
    const QVariant choice = *choiceHolder;
    // The choice is invalid when the dialog was cancelled or closed, and then the game goes on
    // unchanged. The second test also guards the uses of self below, which is null once the screen
    // is destroyed.
    if (!choice.isValid() || !stillShown(QPointer<QWidget>(self.data()))) co_return;
    Future<void> next;
    // Answers 2 and 3 become concededBy 0 for the player and 1 for the opponent.
    switch (choice.toInt()) {
    case 0: next = self->archiveAndEnd(); break;
    case 1: next = self->enterFinalScores(); break;
    case 2: next = self->concede(0); break;
    default: next = self->concede(1); break;
    }
    co_await next;
}

// concededBy is 0 for the player and 1 for the opponent. The sheet is given the opponent's total
// and name before the player's, so keep that order when changing the call.
Future<void> GameTrackingScreen::concede(std::int64_t concededBy) {
    GameTrackingController* c = controller_;
    if (!c || !c->game()) co_return;
    QPointer<GameTrackingScreen> self = this;
    const GameScoreState game = *c->game();
    Future<std::optional<std::pair<std::int64_t, std::int64_t>>> asked =
        showConcessionSheet(this, concededBy == 1, game.opponent.totalScore(), game.player.totalScore(), game.opponent.label, game.player.label);
    const auto scores = co_await asked;
    // Closing the sheet without scores ends nothing: neither the concession nor the archiving has
    // happened yet.
    if (!scores || !stillShown(QPointer<QWidget>(self.data()))) co_return;
    // Applied before archiving, so the recorded game carries the concession and its scores.
    c->applyConcession(concededBy, scores->first, scores->second);
    Future<void> ended = self->archiveAndEnd();
    co_await ended;
}

// The same steps as concede, but with no conceding side: the sheet gets nullopt for it, and only
// scores are applied.
Future<void> GameTrackingScreen::enterFinalScores() {
    GameTrackingController* c = controller_;
    if (!c || !c->game()) co_return;
    QPointer<GameTrackingScreen> self = this;
    const GameScoreState game = *c->game();
    Future<std::optional<std::pair<std::int64_t, std::int64_t>>> asked =
        showConcessionSheet(this, std::nullopt, game.opponent.totalScore(), game.player.totalScore(), game.opponent.label, game.player.label);
    const auto scores = co_await asked;
    if (!scores || !stillShown(QPointer<QWidget>(self.data()))) co_return;
    // Has to precede archiveAndEnd, which records the game as the controller holds it and then
    // clears it.
    c->applyFinalScores(scores->first, scores->second);
    Future<void> ended = self->archiveAndEnd();
    co_await ended;
}

// Steps back from a page whose game was ended by something other than its own end button.
void GameTrackingScreen::leaveEndedGame() {
    QPointer<GameTrackingScreen> self = this;
    // Runs on a later turn of the event loop, since the caller is still inside the changed handler
    // and popping could remove this page under it. As things may have moved on by then, the
    // conditions are tested inside the timer.
    QTimer::singleShot(0, this, [self] {
        if (!stillShown(QPointer<QWidget>(self.data()))) return;
        Navigator* nav = Navigator::of(self);
        // Pops only if this page is on top with something beneath it; otherwise the pop would take
        // away another page, or the last one.
        if (!nav || !nav->isTop(Navigator::pageOf(self)) || !nav->canPop()) return;
        AppSnackbar::plain(QStringLiteral("Game Ended"), QStringLiteral("The game has ended."));
        nav->pop();
    });
}

// The common last step of all four answers in the end dialog. The controller's part needs no
// screen, so it is not tied to this one being visible.
Future<void> GameTrackingScreen::archiveAndEnd() {
    GameTrackingController* c = controller_;
    if (!c) co_return;
    QPointer<GameTrackingScreen> self = this;
    // Set before the game is cleared, because clearing it fires changed. The handler would
    // otherwise call leaveEndedGame as well, and the page could be left twice.
    endingHere_ = true;
    // Recorded and cleared even if the screen is left meanwhile; only the step back is skipped.
    Future<void> ended = c->archiveAndEndGame(QDateTime::currentDateTime());
    co_await ended;
    // Someone who has already moved on is looking at another page, and going back would close that
    // one.
    if (stillShown(QPointer<QWidget>(self.data()))) NavigationService::back();
}

// ---- scoreboard screen ----

GameScoreboardScreen::GameScoreboardScreen(QWidget* parent) : Page(QStringLiteral("Scoreboard"), parent) {
    setObjectName(QStringLiteral("gameScoreboardScreen"));
    body()->setContentsMargins(0, 0, 0, 0);
    auto* holder = new QWidget;
    host_ = new QVBoxLayout(holder);
    host_->setContentsMargins(0, 0, 0, 0);
    // With a controller, ActiveScoreboard shows the "no game" text itself and switches when a game
    // starts. Without one no change could ever be signalled, so a plain label is enough.
    host_->addWidget(trackingController() ? static_cast<QWidget*>(new ActiveScoreboard) : noActiveGame());
    body()->addWidget(new KeepScreenAwake(holder, false));
}

// Empty because the grid inside follows the controller's game without help from the page.
void GameScoreboardScreen::rebuild() {}

// ---- registration ----

void registerGameTrackingScreens() {
    // The factories ignore both route arguments: the screens take their game from the controller,
    // so a route only has to create a new one.
    RouteTables::setScreen(QStringLiteral("/game-tracking"), [](const QString&, const QVariant&) -> QWidget* { return new GameTrackingScreen; });
    RouteTables::setScreen(QStringLiteral("/game-scoreboard"), [](const QString&, const QVariant&) -> QWidget* { return new GameScoreboardScreen; });
    installPlayGameSelection();
}

}  // namespace tallyhorn
