/*
 * Shows the held Drumvale matches as a list of tappable cards beside a split pane, or a card for
 * linking an account while none is linked. The constructor sets up the pane controller, the header
 * actions and the subscriptions; later changes of account, history or pane queue one rebuild()
 * through a zero timer. rebuild() narrows the history to listId_, then either swaps just the list
 * inside the current split pane or, when splitKey() gives a new value, replaces the whole content.
 * Card taps and the Stats button go out through named routes, which registerDruMatchScreens()
 * binds to full pages.
 */
#include "ui/drumvale/match/dru_match_history_screen.h"

#include "app/drumvale/account/dru_account_service.h"
#include "app/drumvale/match/dru_list_record_service.h"
#include "app/drumvale/match/dru_match_history_service.h"
#include "app/shell/game_data_service.h"
#include "app/base/service_registry.h"
#include "app/util/qt_text.h"
#include "core/drumvale/match/dru_match_text.h"
#include "core/drumvale/match/dru_match_views.h"
#include "ui/drumvale/account/dru_account_section.h"
#include "ui/drumvale/kit/dru_art_image.h"
#include "ui/drumvale/kit/dru_small_widgets.h"
#include "ui/drumvale/kit/dru_ui.h"
#include "ui/drumvale/match/dru_match_detail_screen.h"
#include "ui/drumvale/match/dru_match_page.h"
#include "ui/drumvale/match/dru_match_stats_screen.h"
#include "ui/games/play_game_title.h"
#include "ui/theme/app_icons.h"
#include "ui/theme/layout_utils.h"
#include "ui/base/navigation_service.h"
#include "ui/base/play_tab_root.h"
#include "ui/base/route_tables.h"
#include "ui/base/split_pane_controller.h"
#include "ui/widgets/arrow_nav.h"
#include "ui/widgets/split_pane.h"

#include <QtCore/QTimer>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QProgressBar>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QVBoxLayout>

namespace tallyhorn {
namespace {

// One name ties together the pane claim, the controller, the tab built in rebuild() and the lookup
// in openMatchId(). If one of them used another name, the open match would not be found.
const QString kMatchTab = QStringLiteral("match");
const QColor kDruMatchHistoryScreenInk = QColor::fromRgba(DruPalette::ink);
const QColor kDruMatchHistoryScreenMuted = QColor::fromRgba(DruPalette::mutedInk);
const QColor kAmber = QColor::fromRgba(DruPalette::amber);

// Gives an empty string when the arguments are not a map or hold no "matchId", so callers get a
// value in either case.
QString matchIdOf(const QVariant& arguments) {
    if (arguments.typeId() != QMetaType::QVariantMap) return {};
    return arguments.toMap().value(QStringLiteral("matchId")).toString();
}

// A range of 0 to 0 turns the progress bar into Qt's endless busy animation. The parent may be
// null: the layout gives the bar to the box, and the caller's layout or page takes the box.
QWidget* spinner(QWidget* parent) {
    auto* bar = new QProgressBar(parent);
    bar->setObjectName(QStringLiteral("druSpinner"));
    bar->setRange(0, 0);
    bar->setTextVisible(false);
    bar->setFixedWidth(120);
    auto* box = new QWidget(parent);
    auto* l = new QHBoxLayout(box);
    l->addStretch(1);
    l->addWidget(bar);
    l->addStretch(1);
    return box;
}

}  // namespace

// The services are looked up once and any of them may be null, so later code tests the pointers.
// The order matters: the pane and the header buttons must exist before the closing rebuild(),
// which shows or hides them and builds the split around the pane.
DruMatchHistoryScreen::DruMatchHistoryScreen(QWidget* parent)
    : Page(QStringLiteral("Match History"), parent), account_(ServiceRegistry::shared().find<DruAccountService>()),
      history_(ServiceRegistry::shared().find<DruMatchHistoryService>()),
      records_(ServiceRegistry::shared().find<DruListRecordService>()) {
    setObjectName(QStringLiteral("druMatchHistoryScreen"));
    body()->setContentsMargins(0, 0, 0, 0);
    QHash<QString, PaneClaim> claims;
    // Offers this route to the pane, so a match can open beside the list as an embedded detail
    // screen made by matchEntry().
    claims.insert(QStringLiteral("/dru-match"),
                  PaneClaim{kMatchTab, [this](const QVariant& arguments) { return matchEntry(arguments); }, true});
    pane_ = new SplitPaneController(kMatchTab, QStringLiteral("dru_match_history"), claims, 0.5, true, this);

    // The Play tab's title with its game picker stands where the page's title stands.
    auto* title = new PlayGameTitle(this);
    title->setObjectName(QStringLiteral("playGameTitle"));
    // The page's own label is hidden but stays in the layout, since its position is what places
    // the new title. A hidden widget takes no room, and the stretch of 1 gives the new title the
    // free width.
    if (auto* header = qobject_cast<QHBoxLayout*>(titleLabel()->parentWidget()->layout())) {
        const int at = header->indexOf(titleLabel());
        titleLabel()->hide();
        header->insertWidget(at, title, 1);
    }
    auto* stats = new QToolButton(this);
    stats->setObjectName(QStringLiteral("druStatsButton"));
    stats->setAutoRaise(true);
    stats->setToolTip(QStringLiteral("Stats"));
    AppIcons::attach(stats, QStringLiteral("chart-bar"), [] { return kDruMatchHistoryScreenInk; }, QStringLiteral("Stats"));
    // The filter is read at the click, not when the button is made, so the stats follow the
    // current list. Without a filter the arguments stay an invalid QVariant; with an id but no
    // name, "listName" is a null entry, which textArgument() turns back into nullopt.
    connect(stats, &QToolButton::clicked, this, [this] {
        QVariant arguments;
        if (listId_)
            arguments = QVariantMap{{QStringLiteral("listId"), toQString(*listId_)},
                                    {QStringLiteral("listName"), listName_ ? QVariant(toQString(*listName_)) : QVariant()}};
        if (auto opened = NavigationService::toNamed(QStringLiteral("/dru-match-stats"), arguments)) opened->detach();
    });
    addHeaderAction(stats);
    stats_ = stats;
    // The desktop's stand-in for pulling the list down: a refresh action and F5 while linked.
    auto* refresh = new QToolButton(this);
    refresh->setObjectName(QStringLiteral("druRefreshButton"));
    refresh->setAutoRaise(true);
    refresh->setToolTip(QStringLiteral("Check for new matches (F5)"));
    // Qt does not fire the shortcut of a hidden or disabled button, so F5 follows the visibility
    // and enabled state set in rebuildActions(): it does nothing while unlinked or while a refresh
    // is busy.
    refresh->setShortcut(QKeySequence(Qt::Key_F5));
    AppIcons::attach(refresh, QStringLiteral("sync"), [] { return kDruMatchHistoryScreenInk; }, QStringLiteral("Refresh"));
    connect(refresh, &QToolButton::clicked, this, [this] {
        if (history_) history_->refresh().detach();
    });
    addHeaderAction(refresh);
    refresh_ = refresh;
    toggle_ = new SplitPaneToggleButton(pane_, this);
    toggle_->setObjectName(QStringLiteral("druPaneToggle"));
    addHeaderAction(toggle_);

    // Holds the replaceable content. rebuild() exchanges the single widget in host_ and leaves the
    // page's own body layout alone.
    auto* holder = new QWidget;
    host_ = new QVBoxLayout(holder);
    host_->setContentsMargins(0, 0, 0, 0);
    body()->addWidget(holder, 1);

    // The zero timer fires once control is back in the event loop, so five cells changing in one
    // go lead to one rebuild that sees all five new values. The flag is cleared before rebuild()
    // runs, so a change made during the rebuild queues another instead of being lost. With this as
    // context, the timer's call is dropped if the screen is destroyed first.
    const auto later = [this] {
        // Bursts of changes make one rebuild.
        if (rebuildQueued_) return;
        rebuildQueued_ = true;
        QTimer::singleShot(0, this, [this] {
            rebuildQueued_ = false;
            rebuild();
        });
    };
    if (history_ && account_) {
        for (RxValueCellBase* cell : std::initializer_list<RxValueCellBase*>{&account_->status, &history_->matches, &history_->busy,
                                                                            &history_->message, &history_->updatedAt})
            connect(cell, &RxValueCellBase::changed, this, later);
        if (auto* gameData = ServiceRegistry::shared().find<GameDataService>())
            connect(&gameData->gameSystems, &RxValueCellBase::changed, this, later);
        // A change in which matches belong to which list matters here only under a list filter, so
        // without one the redraw is skipped.
        if (records_) connect(&records_->listOf, &RxValueCellBase::changed, this, [this, later] {
                if (listId_) later();
            });
        // Opening or closing a match in the pane changes which card is highlighted, so the list
        // has to be drawn again.
        connect(pane_, &SplitPaneController::changed, this, later);
        // Every opening checks for new matches.
        history_->refresh().detach();
    }
    // A filter left pending before the screen existed is taken ahead of the first rebuild(), so
    // the list comes up filtered at once. Later ones arrive through the signal; the test for a
    // value passes over changes that leave no id pending.
    if (records_) {
        takeListFilter();
        connect(&records_->pendingListId, &RxValueCellBase::changed, this, [this] {
            if (records_->pendingListId.value()) {
                takeListFilter();
                rebuild();
            }
        });
    }
    rebuild();
}

// The destructor body runs before QWidget deletes the children, so the controller is disposed
// while the screen's widgets still exist.
DruMatchHistoryScreen::~DruMatchHistoryScreen() {
    if (pane_) pane_->dispose();
}

// The button is looked up by object name at each showing; if there is none, nothing happens.
void DruMatchHistoryScreen::showEvent(QShowEvent* event) {
    Page::showEvent(event);
    // The Play tab's first page has nowhere to go back to.
    if (auto* back = findChild<QToolButton*>(QStringLiteral("pageBack"))) back->hide();
}

// Moves the pending filter into this screen, id and name together so that they cannot drift apart.
// With nothing pending the current filter stays. It does not redraw: the caller runs rebuild()
// afterwards.
void DruMatchHistoryScreen::takeListFilter() {
    if (!records_) return;
    if (auto filter = records_->takePendingFilter()) {
        listId_ = filter->listId;
        listName_ = filter->listName;
    }
}

// Passing two empty optionals shows all matches again. The rebuild happens at once, not through
// the queue, and a different id changes splitKey(), so the split pane is replaced as well.
void DruMatchHistoryScreen::setListFilter(std::optional<std::string> id, std::optional<std::string> name) {
    listId_ = std::move(id);
    listName_ = std::move(name);
    rebuild();
}

// Reads the id from the arguments of the topmost entry in the match tab. No entry, or arguments
// that are not a map, give nullopt; a map without "matchId" gives an empty string.
std::optional<std::string> DruMatchHistoryScreen::openMatchId() const {
    const PaneEntryPtr top = pane_->topOf(kMatchTab);
    if (!top || top->arguments.typeId() != QMetaType::QVariantMap) return std::nullopt;
    return matchIdOf(top->arguments).toStdString();
}

// The closures hold the id and the service pointer but not this screen, so the entry does not
// depend on the screen's lifetime, though the history service must outlive it. The title is worked
// out from the held matches at each call, so it can follow a refresh; without a service it is
// asked for with an empty list.
std::shared_ptr<PaneEntry> DruMatchHistoryScreen::matchEntry(const QVariant& arguments) const {
    const QString id = matchIdOf(arguments);
    DruMatchHistoryService* history = history_;
    return std::make_shared<PaneEntry>([id] { return new DruMatchDetailScreen(id, true); },
                                       [history, id] {
                                           const std::vector<DruMatch> held = history ? history->matches.value() : std::vector<DruMatch>{};
                                           return toQString(DruMatchViews::paneTitle(held, id.toStdString()));
                                       },
                                       std::function<std::vector<QWidget*>()>{}, QStringLiteral("/dru-match"), arguments);
}

// Uses the route claimed in the constructor, so the same call serves both the pane and the full
// page. The returned handle may be empty and is tested before it is detached.
void DruMatchHistoryScreen::openMatch(const std::string& id) {
    const QVariantMap arguments{{QStringLiteral("matchId"), toQString(id)}};
    if (auto opened = NavigationService::toNamed(QStringLiteral("/dru-match"), arguments)) opened->detach();
}

// Needs history_ to be set, because the busy flag is read without a test; rebuild() calls this
// only after checking both services. Stats and the toggle depend on the whole history, not the
// filtered list: with 12 matches held and a filter that fits none, both stay visible. Refresh
// needs just a linked account.
void DruMatchHistoryScreen::rebuildActions() {
    const bool linked = account_ && std::holds_alternative<DruLinked>(account_->status.value());
    const bool any = history_ && !history_->matches.value().empty();
    stats_->setVisible(linked && any);
    refresh_->setVisible(linked);
    refresh_->setEnabled(!history_->busy.value());
    toggle_->setVisible(linked && any);
}

// Has three outcomes: replace the list inside the existing split, show a placeholder when a
// service is absent, or build a new split. The first call cannot take the short way, as no split
// exists yet. Replaced widgets are removed with deleteLater(), so a widget whose signal led here
// is not destroyed while its handler is still running.
void DruMatchHistoryScreen::rebuild() {
    // A rebuild keeps the split pane while its tab and state stay the same: a new pane would
    // drop the pages opened in the old one (a match opened in the pane would close at once).
    if (history_ && account_ && split_ && content_ == split_) {
        const bool linked = std::holds_alternative<DruLinked>(account_->status.value());
        const std::vector<DruMatch> shown =
            DruMatchViews::ofList(history_->matches.value(), records_ ? &records_->listOf.value() : nullptr, listId_);
        // The key is worked out from the filtered list, so going from no shown match to one
        // changes ":off" to ":on" and leads to a new split, while going from 3 to 4 keeps the key
        // and the open pages.
        const QString key = splitKey(linked, !shown.empty());
        if (key == splitKey_) {
            rebuildActions();
            auto* layout = static_cast<QVBoxLayout*>(split_->primaryHost()->layout());
            // takeAt() hands over the layout item but not its widget, so each is disposed of
            // separately. Hiding the old list first keeps it from showing beside the new one until
            // the event loop deletes it.
            while (QLayoutItem* item = layout->takeAt(0)) {
                if (QWidget* old = item->widget()) {
                    old->hide();
                    old->deleteLater();
                }
                delete item;
            }
            layout->addWidget(new DruGamePage(linked ? cardList(shown) : connectCard()));
            return;
        }
    }
    if (content_) {
        host_->removeWidget(content_);
        content_->hide();
        content_->deleteLater();
    }
    // Without both services there is neither an account nor a history to read, so the actions are
    // hidden and a spinner fills the page.
    if (!history_ || !account_) {
        stats_->hide();
        refresh_->hide();
        toggle_->hide();
        content_ = new DruGamePage(spinner(nullptr));
        host_->addWidget(content_, 1);
        return;
    }
    rebuildActions();
    const bool linked = std::holds_alternative<DruLinked>(account_->status.value());
    const std::vector<DruMatch> shown =
        DruMatchViews::ofList(history_->matches.value(), records_ ? &records_->listOf.value() : nullptr, listId_);
    QWidget* main = linked ? cardList(shown) : connectCard();
    // Marks the stats screen with its filter: list "7" gives "dru_match_history_stats:7", and no
    // filter gives the ending "null".
    const QString key = QStringLiteral("dru_match_history_stats:") + (listId_ ? toQString(*listId_) : QStringLiteral("null"));
    // Copied because the tab's factory may run after this function has returned. A later filter
    // does not reach these copies; it changes splitKey() and so brings a new split with its own.
    const std::optional<std::string> id = listId_;
    const std::optional<std::string> name = listName_;
    std::vector<PaneTab> tabs{PaneTab{kMatchTab, QStringLiteral("Match"),
                                      [id, name, key]() -> QWidget* {
                                          auto* screen = new DruMatchStatsScreen(id, name, true);
                                          screen->setProperty("paneKey", key);
                                          return screen;
                                      },
                                      false}};
    // The controller is shared by successive splits, while the widget is new. The last argument is
    // true only when an account is linked and the filtered list has a match.
    auto* split = new SplitPane(pane_, new DruGamePage(main), std::move(tabs), linked && !shown.empty());
    split->setObjectName(QStringLiteral("druMatchSplit"));
    content_ = split;
    split_ = split;
    // Records the state this split was built for; the next rebuild() compares against it to decide
    // whether the split can stay.
    splitKey_ = splitKey(linked, !shown.empty());
    host_->addWidget(content_, 1);
}

// Names the states that need a different split. List "7", linked, with matches gives
// "7:linked:on"; no filter and no account gives "null:unlinked:off". Matches count only while
// linked, so an unlinked key ends in ":off" even if some are held.
QString DruMatchHistoryScreen::splitKey(bool linked, bool any) const {
    return (listId_ ? toQString(*listId_) : QStringLiteral("null")) + (linked ? QStringLiteral(":linked") : QStringLiteral(":unlinked")) +
           (linked && any ? QStringLiteral(":on") : QStringLiteral(":off"));
}

// A card is marked as selected only in the wide layout with the pane visible, because otherwise no
// open match stands beside the list. Expects a linked account and both services, as rebuild()
// ensures.
QWidget* DruMatchHistoryScreen::cardList(const std::vector<DruMatch>& shown) {
    const std::optional<std::string> selected = isWideLayout(this) && pane_->visible() ? openMatchId() : std::nullopt;
    QVBoxLayout* column = nullptr;
    QWidget* scroll = DruMatchPage::scrollColumn(1080, &column);
    auto* nav = new ArrowNavList;
    auto* list = new QVBoxLayout(nav);
    list->setContentsMargins(0, 0, 0, 0);
    list->setSpacing(8);
    list->addWidget(statusLine());
    if (listId_) list->addWidget(listFilterChip());
    if (shown.empty()) {
        // An empty list while a refresh is running may still fill, so the busy flag chooses the
        // spinner over the text.
        list->addWidget(empty(history_->busy.value()));
    } else {
        for (const DruMatch& match : shown) {
            auto* item = new ArrowNavItem(card(match, selected && *selected == match.id()), 6);
            item->setObjectName(QStringLiteral("druMatchItem"));
            list->addWidget(item);
        }
    }
    column->addWidget(nav);
    column->addStretch(1);
    return scroll;
}

// Shows the state of the history and, below it, the service's message when there is one. If the
// account is not linked, get_if gives null and the username is passed as empty text.
QWidget* DruMatchHistoryScreen::statusLine() {
    auto* box = new QWidget;
    box->setObjectName(QStringLiteral("druStatusLine"));
    auto* v = new QVBoxLayout(box);
    v->setContentsMargins(12, 12, 12, 0);
    v->setSpacing(4);
    v->addWidget(new DruSectionLabel(QStringLiteral("Matches")));
    const auto* linked = std::get_if<DruLinked>(&account_->status.value());
    const std::string state =
        DruMatchViews::statusText(linked ? linked->username : std::string(), history_->busy.value(), history_->updatedAt.value());
    auto* line = DruMatchPage::text(toQString(state), DruType::body(kDruMatchHistoryScreenMuted, 13), box, QStringLiteral("druStatusText"));
    line->setWordWrap(true);
    v->addWidget(line);
    if (const std::string& message = history_->message.value(); !message.empty()) {
        auto* warning = DruMatchPage::text(toQString(message), DruType::body(QColor(0xFF, 0xA7, 0x26), 13), box, QStringLiteral("druStatusMessage"));
        warning->setWordWrap(true);
        v->addWidget(warning);
    }
    return box;
}

// Shows which list the matches are narrowed to, with a button that clears the filter. The returned
// holder keeps the chip to the left, as the stretch takes the rest of the row.
QWidget* DruMatchHistoryScreen::listFilterChip() {
    auto* row = new QWidget;
    row->setObjectName(QStringLiteral("druListFilterChip"));
    auto* h = new QHBoxLayout(row);
    h->setContentsMargins(10, 4, 6, 4);
    h->setSpacing(4);
    auto* label = DruMatchPage::text(toQString(DruMatchViews::filterChipText(listName_)), DruType::body(kAmber, 13), row,
                                     QStringLiteral("druListFilterText"));
    // Ignored makes the layout disregard the text's own width, so a long list name cannot push the
    // clear button out of the chip. The minimum of 40 keeps a part of it visible.
    label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    label->setMinimumWidth(40);
    h->addWidget(label, 1);
    auto* close = new QToolButton(row);
    close->setObjectName(QStringLiteral("druListFilterClear"));
    close->setAutoRaise(true);
    close->setText(QStringLiteral("\u2715"));
    close->setAccessibleName(QStringLiteral("Show all matches"));
    close->setToolTip(QStringLiteral("Show all matches"));
    // Clearing the filter replaces the content this button belongs to, so the work waits for the
    // event loop and starts after the click has been fully handled.
    connect(close, &QToolButton::clicked, this, [this] { QTimer::singleShot(0, this, [this] { setListFilter({}, {}); }); });
    h->addWidget(close);
    DruBox::Look look;
    // The same amber as the border at alpha 30 of 255, about 12 percent, so the panel behind shows
    // through.
    look.fill = QColor(kAmber.red(), kAmber.green(), kAmber.blue(), 30);
    look.border = kAmber;
    look.radius = 6;
    auto* chip = new DruBox(row, look);
    chip->setMaximumWidth(420);
    auto* holder = new QWidget;
    auto* outer = new QHBoxLayout(holder);
    outer->setContentsMargins(12, 0, 12, 0);
    outer->addWidget(chip);
    outer->addStretch(1);
    return holder;
}

// Lays out a coloured result bar and three rows: result with date, opponent with score, and
// factions with rating change. Parts without content, such as an empty score, get no widget, so
// they leave no gap.
QWidget* DruMatchHistoryScreen::card(const DruMatch& match, bool selected) {
    const QColor colour = DruMatchPage::resultColour(match.result());
    // Copied because the tap handler outlives the match reference, which points into a vector
    // local to rebuild().
    const std::string id = match.id();
    auto* body = new QWidget;
    auto* outer = new QHBoxLayout(body);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(10);
    auto* bar = new QWidget(body);
    bar->setObjectName(QStringLiteral("druResultBar"));
    bar->setFixedWidth(3);
    // Lets the plain QWidget paint the background from its style sheet. The colour goes in through
    // name(), which gives #RRGGBB without alpha.
    bar->setAttribute(Qt::WA_StyledBackground, true);
    bar->setStyleSheet(QStringLiteral("background: %1; border-radius: 1px;").arg(colour.name()));
    outer->addWidget(bar);
    auto* v = new QVBoxLayout();
    v->setSpacing(5);
    auto* first = new QHBoxLayout();
    QString result = toQString(DruMatchText::result(match));
    first->addWidget(DruMatchPage::text(result, DruType::name(14, colour, 800).withLetterSpacing(1.5), body,
                                        QStringLiteral("druCardResult")));
    if (match.byForfeit()) first->addWidget(DruMatchPage::text(QStringLiteral("(forfeit)"), DruType::body(kDruMatchHistoryScreenMuted, 12), body,
                                                               QStringLiteral("druCardForfeit")));
    if (match.isRanked()) first->addWidget(new DruTag(QStringLiteral("Ranked"), QColor::fromRgba(DruPalette::iconCyan), body));
    first->addStretch(1);
    first->addWidget(DruMatchPage::text(DruType::caps(toQString(DruMatchText::date(match.completedAt()))), DruType::micro(kDruMatchHistoryScreenMuted), body,
                                        QStringLiteral("druCardDate")));
    v->addLayout(first);
    auto* second = new QHBoxLayout();
    auto* opponent = DruMatchPage::text(QStringLiteral("vs ") + toQString(match.player(match.opponentNumber()).username),
                                        DruType::name(15, kDruMatchHistoryScreenInk), body, QStringLiteral("druCardOpponent"));
    // Keeps a long username from widening the card: the label takes the room left by the score
    // instead of asking for its full width.
    opponent->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    second->addWidget(opponent, 1);
    if (const QString score = toQString(DruMatchText::score(match)); !score.isEmpty())
        second->addWidget(DruMatchPage::text(score, DruType::value(15, kDruMatchHistoryScreenInk), body, QStringLiteral("druCardScore")));
    v->addLayout(second);
    auto* third = new QHBoxLayout();
    third->setSpacing(4);
    const std::optional<std::string> system = DruMatchPage::artSystem();
    const QFont nameFont = DruType::name(13, kDruMatchHistoryScreenMuted).font();
    const QColor fill = QColor::fromRgba(DruPalette::panel);
    // Your side comes first whatever your player number is: if yourNumber() is 2, player 2's
    // faction is drawn before the opponent's. The " vs " is added on the second pass, so it lands
    // between the two.
    for (int side = 0; side < 2; ++side) {
        const std::string faction = match.player(side == 0 ? match.yourNumber() : match.opponentNumber()).faction;
        if (side == 1) third->addWidget(DruMatchPage::text(QStringLiteral(" vs "), DruType::body(kDruMatchHistoryScreenMuted, 12), body));
        third->addWidget(DruMatchPage::emblem(faction, 18, body));
        auto* name = new DruFactionName(toQString(faction), system, fill, nameFont, kDruMatchHistoryScreenMuted, body);
        name->setObjectName(QStringLiteral("druCardFaction"));
        third->addWidget(name, 1);
    }
    if (const QString change = toQString(DruMatchText::ratingChange(match)); !change.isEmpty())
        third->addWidget(DruMatchPage::ratingTag(change, body));
    v->addLayout(third);
    outer->addLayout(v, 1);

    DruPanel::Options options;
    // No padding on the left lets the result bar sit right at the panel's edge.
    options.padding = QMargins(0, 10, 12, 10);
    options.margin = QMargins(12, 0, 12, 0);
    options.highlighted = selected;
    options.onTap = [this, id] { openMatch(id); };
    auto* panel = new DruPanel(body, options);
    panel->setObjectName(selected ? QStringLiteral("druMatchCardSelected") : QStringLiteral("druMatchCard"));
    panel->setProperty("matchId", toQString(id));
    return panel;
}

// While busy it is too early to say that there are no matches, so a spinner stands in. Otherwise
// the text is chosen by whether a list filter is set, as an empty list can then mean just that the
// filter fits nothing.
QWidget* DruMatchHistoryScreen::empty(bool busy) {
    if (busy) return spinner(nullptr);
    auto* box = new QWidget;
    auto* v = new QVBoxLayout(box);
    v->setSpacing(10);
    auto* diamond = new DruDiamond(10, kAmber, box);
    v->addWidget(diamond, 0, Qt::AlignHCenter);
    auto* label = DruMatchPage::text(toQString(DruMatchViews::emptyHistoryText(listId_.has_value())), DruType::body(kDruMatchHistoryScreenMuted, 14), box,
                                     QStringLiteral("druEmptyText"));
    label->setAlignment(Qt::AlignCenter);
    label->setWordWrap(true);
    v->addWidget(label);
    DruPanel::Options options;
    options.padding = QMargins(20, 22, 20, 22);
    options.margin = QMargins(12, 4, 12, 0);
    return new DruPanel(box, options);
}

// Stands in the list's place while no account is linked. It dereferences account_, so rebuild()
// must have checked it first. Once linking changes the status, the queued rebuild gets a key with
// ":linked" and replaces this card along with its split.
QWidget* DruMatchHistoryScreen::connectCard() {
    QVBoxLayout* column = nullptr;
    QWidget* scroll = DruMatchPage::scrollColumn(760, &column);
    auto* title = new QWidget;
    auto* v = new QVBoxLayout(title);
    v->setContentsMargins(16, 22, 16, 22);
    v->setSpacing(8);
    v->addWidget(new DruWordmark(30), 0, Qt::AlignHCenter);
    auto* heading = DruMatchPage::text(QStringLiteral("Your Drumvale matches"), DruType::name(20, kDruMatchHistoryScreenInk, 700), title,
                                       QStringLiteral("druConnectTitle"));
    heading->setAlignment(Qt::AlignCenter);
    v->addWidget(heading);
    auto* tagline = DruMatchPage::text(DruType::caps(QStringLiteral("Results \u00B7 ratings \u00B7 replays")),
                                       DruType::micro(kDruMatchHistoryScreenMuted).withLetterSpacing(2), title, QStringLiteral("druConnectTagline"));
    tagline->setAlignment(Qt::AlignCenter);
    v->addWidget(tagline);
    DruPanel::Options options;
    options.padding = QMargins(0, 0, 0, 0);
    options.margin = QMargins(12, 12, 12, 8);
    column->addWidget(new DruPanel(new DruGround(title), options));
    DruAccountSection::Options section;
    section.always = false;
    auto* account = new DruAccountSection(*account_, DruAccountSection::Services::registered(), section);
    auto* wrap = new QWidget;
    auto* w = new QVBoxLayout(wrap);
    w->setContentsMargins(12, 0, 12, 0);
    w->addWidget(account);
    column->addWidget(wrap);
    column->addStretch(1);
    return scroll;
}

namespace {

// Keeps "not given" apart from a text: arguments that are no map, a missing key and a null entry
// all give nullopt. The Stats button relies on this when it sends a list id without a name.
std::optional<std::string> textArgument(const QVariant& arguments, const char* key) {
    if (arguments.typeId() != QMetaType::QVariantMap) return std::nullopt;
    const QVariant value = arguments.toMap().value(QString::fromLatin1(key));
    if (value.isNull() || !value.isValid()) return std::nullopt;
    return value.toString().toStdString();
}

}  // namespace

// Binds the Play tab and both routes to their screens, and has to run before they are opened. The
// false passed to the detail and stats screens marks them as full pages; the pane's own versions
// are made with true in matchEntry() and rebuild().
void registerDruMatchScreens() {
    PlayTabRoot::setScreens({}, []() -> QWidget* { return new DruMatchHistoryScreen; });
    RouteTables::setScreen(QStringLiteral("/dru-match"), [](const QString&, const QVariant& arguments) -> QWidget* {
        return new DruMatchDetailScreen(matchIdOf(arguments), false);
    });
    RouteTables::setScreen(QStringLiteral("/dru-match-stats"), [](const QString&, const QVariant& arguments) -> QWidget* {
        return new DruMatchStatsScreen(textArgument(arguments, "listId"), textArgument(arguments, "listName"), false);
    });
}

}  // namespace tallyhorn
