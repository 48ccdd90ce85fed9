/*
 * Shows finished matches as a searchable list beside a split pane that holds statistics or an
 * opened match. Until the history service can be found there is just the header and a placeholder;
 * tryBindService then builds the rest once. From there, changes to records, invitations, list
 * filter and palette go through rebuildBody, which renews the split when needed, the statistics,
 * the chip and the list, while typing in the search renews the list alone. Tiles keep a record's
 * id and look the record up again when acted on. Starting a game and editing go through callbacks
 * shared by the screens.
 */
#include "ui/games/match_history_screen.h"

#include "app/games/game_tracking_controller.h"
#include "app/games/match_history_service.h"
#include "app/base/service_registry.h"
#include "app/util/qt_text.h"
#include "ui/games/match_detail_body.h"
#include "ui/games/match_history_format.h"
#include "ui/games/match_invitation_section.h"
#include "ui/games/match_stats_screen.h"
#include "ui/games/play_game_title.h"
#include "ui/theme/app_colors.h"
#include "ui/theme/app_icons.h"
#include "ui/theme/app_theme.h"
#include "ui/theme/warning_ink.h"
#include "ui/theme/layout_utils.h"
#include "ui/base/navigation_service.h"
#include "ui/base/play_tab_root.h"
#include "ui/base/route_tables.h"
#include "ui/base/split_pane_controller.h"
#include "ui/theme/text_style.h"
#include "ui/widgets/arrow_nav.h"
#include "ui/widgets/message_dialog.h"
#include "ui/base/search_shortcut_target.h"
#include "ui/widgets/split_pane.h"

#include <QtGui/QContextMenuEvent>
#include <QtGui/QKeyEvent>
#include <QtGui/QMouseEvent>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtGui/QAction>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QMenu>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QStackedLayout>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace tallyhorn {
namespace {

const QString kDetailTab = QStringLiteral("detail");
const QColor kDeleteRed = QColor(0xE5, 0x39, 0x35);
const QColor kConcededOrange = QColor(0xFF, 0x98, 0x00);

// One table for all screens, made at first use. Setting it does not signal anything: the game
// button's enabled state is read in refreshGameButton and the edit button's visibility when a tile
// is built, so the actions should be set before the screens are made.
MatchHistoryActions& wired() {
    static MatchHistoryActions a;
    return a;
}

QLabel* text(const QString& value, double size, int weight, const QColor& colour, const QString& objectName = {}) {
    auto* label = new QLabel(value);
    // Names, labels and tags are free text; as plain text, a name such as "<b>x</b>" is shown
    // letter by letter instead of being taken as markup.
    label->setTextFormat(Qt::PlainText);
    if (!objectName.isEmpty()) label->setObjectName(objectName);
    TextStyle::apply(label, size, weight);
    // The palette's text colours by their role, fitted to every surface and made again on a
    // switch; a colour of its own (a result's) is kept.
    AppTheme::followInk(label, colour, QStringLiteral(" background: transparent;"));
    return label;
}

QLabel* chip(const QString& value, const QColor& colour, const QString& objectName) {
    auto* label = text(value, 10, QFont::DemiBold, colour, objectName);
    // The chip's ink by its role (a secondary one read on every surface), made again on a switch.
    // A hue of its own (the conceded amber) is moved to read on its tint over the tile's card.
    AppTheme::styleWith(label, [ink = AppTheme::inkRole(colour)] {
        const QColor hue = ink();
        QColor fill = hue;
        fill.setAlphaF(0.16);
        const QColor card = AppColors::cardBackground();
        // The alpha is read back from the colour so that the sum uses the value it really stores.
        // The blend then gives the opaque colour the eye sees: a channel of 255 over a card
        // channel of 32 gives 255 * 0.16 + 32 * 0.84 = 67.68, rounded to 68.
        const double a = fill.alphaF();
        const auto blend = [a](int top, int bottom) { return static_cast<int>(std::lround(top * a + bottom * (1 - a))); };
        const QColor under(blend(hue.red(), card.red()), blend(hue.green(), card.green()), blend(hue.blue(), card.blue()));
        // A little over the ratio: the drawn blend rounds differently by a step.
        const QColor c = AppTheme::readable(hue, under, 4.6);
        return QStringLiteral("color: %1; background: %2; border: 1px solid %1; border-radius: 4px; padding: 0px 4px;")
            .arg(AppTheme::css(c), AppTheme::css(fill));
    });
    return label;
}

QToolButton* iconButton(const QString& objectName, const QString& icon, const QString& fallback, const QString& tooltip,
                        std::function<QColor()> colour) {
    auto* b = new QToolButton;
    b->setObjectName(objectName);
    b->setToolTip(tooltip);
    // The button has an icon and no caption, so the tooltip doubles as the name screen readers
    // announce.
    b->setAccessibleName(tooltip);
    b->setAutoRaise(true);
    AppIcons::attach(b, icon, std::move(colour), fallback);
    return b;
}

// One line cut with an ellipsis to the room it has.
class ElidedLabel : public QLabel {
public:
    ElidedLabel(const QString& full, double size, int weight, const QColor& colour, const QString& objectName) : full_(full) {
        setObjectName(objectName);
        setTextFormat(Qt::PlainText);
        TextStyle::apply(this, size, weight);
        setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(AppTheme::css(colour)));
        // The label's width is ignored by layouts. Otherwise a long text would hold its column
        // wide, and since resizeEvent sets a new text, the label's own size hint would feed back
        // into the layout that had just sized it. The minimum of 40 keeps it from vanishing.
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        setMinimumWidth(40);
        setAccessibleName(full);
        setToolTip(full);
        setText(full);
    }
    const QString& fullText() const { return full_; }

protected:
    void resizeEvent(QResizeEvent* event) override {
        QLabel::resizeEvent(event);
        // The cut starts from the full text, not from the text now shown, so words cut in a narrow
        // window come back when it grows.
        setText(fontMetrics().elidedText(full_, Qt::ElideRight, width()));
    }

private:
    QString full_;
};

// The column's content kept at a readable width, centred on wide layouts.
class ReadableColumn : public QWidget {
public:
    explicit ReadableColumn(int maxWidth) : maxWidth_(maxWidth) {}

protected:
    void resizeEvent(QResizeEvent* event) override {
        QWidget::resizeEvent(event);
        // A resize can arrive before a layout is set. The insets are worked out from the new
        // width, so room beyond maxWidth_ turns into side margins.
        if (layout()) layout()->setContentsMargins(readableInsetsFor(width(), maxWidth_));
    }

private:
    int maxWidth_;
};

// One match of the list: a tap opens it, a right click opens its menu, Enter opens it from the
// keyboard and Delete asks to delete it.
class MatchTile : public QFrame {
public:
    // Set by MatchHistoryScreen::tile after construction. While onOpen or onDelete is empty, its
    // click or key goes on to QFrame as if the tile had no use for it.
    std::function<void()> onOpen;
    std::function<void()> onDelete;
    std::function<void(const QPoint&)> onMenu;

    // Writes the whole style anew, with a 2px accent border for the open match and a 1px one
    // otherwise. The selector is built from the object name, so that must be set first. The
    // "selected" property is what refreshSelection compares to skip tiles that already look right.
    void setSelected(bool selected) {
        setStyleSheet(QStringLiteral("QFrame#%1 { background: %2; border: %3px solid %4; border-radius: 8px; }")
                          .arg(objectName(), AppTheme::css(AppColors::cardBackground()), selected ? QStringLiteral("2") : QStringLiteral("1"),
                               AppTheme::css(selected ? AppColors::accentColor() : AppColors::listItemBorder())));
        setProperty("selected", selected);
    }

protected:
    void mouseReleaseEvent(QMouseEvent* event) override {
        // The release counts only inside the tile, so pressing and then dragging off before
        // letting go opens nothing.
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && onOpen) {
            event->accept();
            onOpen();
            return;
        }
        QFrame::mouseReleaseEvent(event);
    }
    void contextMenuEvent(QContextMenuEvent* event) override {
        event->accept();
        if (onMenu) onMenu(event->globalPos());
    }
    void keyPressEvent(QKeyEvent* event) override {
        // The Enter key of the number pad comes with KeypadModifier set, so it must be let
        // through. Combinations with Ctrl, Shift or Alt are left to the widgets above.
        if (event->modifiers() == Qt::NoModifier || event->modifiers() == Qt::KeypadModifier) {
            if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && onOpen) {
                event->accept();
                onOpen();
                return;
            }
            if (event->key() == Qt::Key_Delete && onDelete) {
                event->accept();
                onDelete();
                return;
            }
        }
        QFrame::keyPressEvent(event);
    }
};

}  // namespace

// Replaces the whole table, so an action left empty in the new one is switched off, not kept from
// before.
void MatchHistoryScreen::setActions(MatchHistoryActions a) { wired() = std::move(a); }

void MatchHistoryScreen::resetActionsForTests() { wired() = MatchHistoryActions{}; }

// A record must belong to the filtered list, when there is one, and also match the search. The
// search is trimmed, ignores case and looks for a part of the match name, either side's label or a
// tag.
bool MatchHistoryScreen::passes(const MatchRecord& record, const std::optional<std::string>& listId, const QString& search) {
    const GameScoreState& game = record.game();
    if (listId && game.listId != *listId) return false;
    const QString query = search.trimmed().toLower();
    if (query.isEmpty()) return true;
    // The leading "#" is dropped for tags alone. For "#gt" the name and labels are searched for
    // "#gt" as typed, then the tags for "gt".
    const QString tagQuery = query.startsWith(QLatin1Char('#')) ? query.mid(1).trimmed() : query;
    for (const std::string* field : {&record.name(), &game.player.label, &game.opponent.label})
        if (toQString(*field).toLower().contains(query)) return true;
    // A lone "#" leaves an empty tag query, and since a string contains the empty string, going on
    // would let through every record that has a tag.
    if (tagQuery.isEmpty()) return false;
    for (const std::string& tag : game.tags)
        if (toQString(tag).toLower().contains(tagQuery)) return true;
    return false;
}

// Builds the header in either case, then the body if the history service is already registered, or
// else a placeholder. Members made in bindService, such as primary_ and listHost_, must not be
// used before service_ is set.
MatchHistoryScreen::MatchHistoryScreen(QWidget* parent)
    : Page(QStringLiteral("Match History"), parent), service_(ServiceRegistry::shared().find<MatchHistoryService>()) {
    setObjectName(QStringLiteral("matchHistoryScreen"));
    body()->setContentsMargins(0, 0, 0, 0);
    // Tiles and the filter chip write palette colours straight into their style sheets, so a
    // palette switch has to build them again. Before the service is bound there is no body to
    // rebuild.
    AppTheme::onRestyle(this, [this] {
        if (service_) rebuildBody();
    });
    pane_ = new SplitPaneController(kDetailTab, QStringLiteral("match_history"), {}, 0.5, true, this);

    // The Play tab's title with its game picker stands where the page's title stands.
    auto* title = new PlayGameTitle(this);
    title->setObjectName(QStringLiteral("playGameTitle"));
    if (auto* header = qobject_cast<QHBoxLayout*>(titleLabel()->parentWidget()->layout())) {
        // The page's own title is hidden, not removed, so it keeps its place in the layout and the
        // index taken here stays right for the insertion.
        const int at = header->indexOf(titleLabel());
        titleLabel()->hide();
        // The whole middle of the header: the title centres its text itself.
        header->insertWidget(at, title, 1);
    }
    gameButton_ = iconButton(QStringLiteral("matchGameButton"), QStringLiteral("scoreboard-outline"), QStringLiteral("\u25A6"),
                             QStringLiteral("Start a game"), [] { return AppColors::primaryText(); });
    connect(gameButton_, &QToolButton::clicked, this, [this] {
        // The table is read at the click, not when connecting, so an action replaced in the
        // meantime is the one that runs.
        if (wired().startGame) wired().startGame(this);
    });
    addHeaderAction(gameButton_);
    auto* stats = iconButton(QStringLiteral("matchStatsButton"), QStringLiteral("chart-box-outline"), QStringLiteral("\u2197"),
                             QStringLiteral("Stats"), [] { return AppColors::primaryText(); });
    connect(stats, &QToolButton::clicked, this, [this] {
        QVariant arguments;
        // The filter travels under the key "listId", which the "/match-stats" route in
        // registerMatchHistoryScreens reads back. With no filter the argument stays an invalid
        // QVariant, which the route reads as an empty map and so as all lists.
        if (listFilterId_) arguments = QVariantMap{{QStringLiteral("listId"), toQString(*listFilterId_)}};
        if (auto opened = NavigationService::toNamed(QStringLiteral("/match-stats"), arguments)) opened->detach();
    });
    addHeaderAction(stats);
    if (auto* tracking = ServiceRegistry::shared().find<GameTrackingController>())
        connect(&tracking->activeGame(), &RxValueCellBase::changed, this, [this] {
            refreshGameButton();
            // A game just ended: its record goes to the history, which may have come since.
            tryBindService();
        });
    refreshGameButton();

    auto* holder = new QWidget;
    host_ = new QVBoxLayout(holder);
    host_->setContentsMargins(0, 0, 0, 0);
    body()->addWidget(holder, 1);
    if (service_) {
        bindService();
        return;
    }
    // The history is registered with the network services, after the tabs are built: until
    // then the placeholder waits, and the screen takes the history when it appears.
    unbound_ = placeholder();
    host_->addWidget(unbound_);
}

// Called on each show and whenever the tracked game changes. Once service_ is set it returns at
// once, which matters because a second bindService would add another toggle button and connect the
// signals twice.
void MatchHistoryScreen::tryBindService() {
    if (service_) return;
    service_ = ServiceRegistry::shared().find<MatchHistoryService>();
    if (service_) bindService();
}

// Builds the body's widgets once and connects them to the service. The connections and the first
// filter come last, because their handlers fill the hosts made above them.
void MatchHistoryScreen::bindService() {
    if (unbound_) {
        host_->removeWidget(unbound_);
        // deleteLater acts only once control is back in the event loop, so the placeholder is
        // hidden now to keep it from showing beside the new body.
        unbound_->hide();
        unbound_->deleteLater();
    }
    toggle_ = new SplitPaneToggleButton(pane_, this);
    toggle_->setObjectName(QStringLiteral("matchPaneToggle"));
    addHeaderAction(toggle_);

    // The primary side: the placeholder or the history column.
    auto* primary = new QWidget;
    primary->setObjectName(QStringLiteral("matchHistoryPrimary"));
    primary_ = new QStackedLayout(primary);
    // The order in the stack is fixed: index 0 is the placeholder and index 1 the history column.
    // rebuildBody switches between them by these numbers.
    primary_->addWidget(placeholder());
    column_ = new ReadableColumn(1080);
    column_->setObjectName(QStringLiteral("matchHistoryColumn"));
    auto* column = new QVBoxLayout(column_);
    column->setSpacing(0);
    auto* invitations = new QWidget;
    invitationsHost_ = new QVBoxLayout(invitations);
    invitationsHost_->setContentsMargins(0, 0, 0, 0);
    column->addWidget(invitations);

    searchRow_ = new QWidget;
    auto* searchLayout = new QHBoxLayout(searchRow_);
    searchLayout->setContentsMargins(12, 8, 12, 4);
    search_ = new QLineEdit;
    search_->setObjectName(QStringLiteral("matchSearch"));
    search_->setPlaceholderText(QStringLiteral("Search matches..."));
    // Without the icon the field gets no action, as an empty one would still take up room at its
    // left edge.
    if (AppIcons::has(QStringLiteral("magnify"))) {
        QAction* magnify = search_->addAction(QIcon(), QLineEdit::LeadingPosition);
        AppIcons::follow(magnify, QStringLiteral("magnify"), [] { return AppColors::secondaryText(); },
                         [magnify](const QIcon& icon) { magnify->setIcon(icon); });
    }
    auto* clear = new QToolButton;
    clear->setObjectName(QStringLiteral("matchSearchClear"));
    clear->setText(QStringLiteral("\u2715"));
    clear->setToolTip(QStringLiteral("Clear"));
    clear->setAutoRaise(true);
    clear->hide();
    searchLayout->addWidget(search_, 1);
    searchLayout->addWidget(clear);
    // Typing rebuilds the list alone and leaves the split, statistics and chip as they are. The
    // clear button empties the field, which comes back through this same handler, so searchText_
    // has one writer here.
    connect(search_, &QLineEdit::textChanged, this, [this, clear](const QString& value) {
        clear->setVisible(!value.isEmpty());
        searchText_ = value;
        rebuildList();
    });
    connect(clear, &QToolButton::clicked, this, [this] { search_->clear(); });
    SearchShortcutTarget::attach(search_);
    column->addWidget(searchRow_);

    chip_ = new QWidget;
    chip_->setObjectName(QStringLiteral("listFilterChipRow"));
    column->addWidget(chip_);
    auto* list = new QWidget;
    listHost_ = new QVBoxLayout(list);
    listHost_->setContentsMargins(0, 0, 0, 0);
    column->addWidget(list, 1);
    auto* noRecords = text(QStringLiteral("No completed games yet."), 14, QFont::Normal, AppColors::secondaryText(), QStringLiteral("noCompletedGames"));
    noRecords->setAlignment(Qt::AlignCenter);
    noRecords_ = noRecords;
    column->addWidget(noRecords_, 1);
    primary_->addWidget(column_);
    // The column has no parent yet; rebuildSplit hands it to the SplitPane at the first
    // rebuildBody below.
    primaryWidget_ = primary;

    connect(&service_->records, &RxValueCellBase::changed, this, [this] { rebuildBody(); });
    connect(&service_->invites, &RxValueCellBase::changed, this, [this] { rebuildBody(); });
    connect(pane_, &SplitPaneController::changed, this, [this] { refreshSelection(); });
    // A filter may have been left before this screen was bound, so it is taken once by hand; the
    // connection after it serves those left later.
    takePendingFilter();
    connect(&service_->pendingListId, &RxValueCellBase::changed, this, [this] { takePendingFilter(); });
    // Needed even after takePendingFilter, which returns without building anything when no filter
    // was waiting.
    rebuildBody();
}

MatchHistoryScreen::~MatchHistoryScreen() {
    // The pane controller is disposed of before the base class destroys the child widgets.
    if (pane_) pane_->dispose();
    // Held outside any split pane only between two panes; otherwise the pane owns it.
    if (primaryWidget_ && !primaryWidget_->parent()) delete primaryWidget_.data();
}

void MatchHistoryScreen::showEvent(QShowEvent* event) {
    Page::showEvent(event);
    tryBindService();
    // The Play tab's first page (inside the tab's root) has nowhere to go back to.
    if (auto* back = findChild<QToolButton*>(QStringLiteral("pageBack"))) back->hide();
}

QWidget* MatchHistoryScreen::placeholder() {
    auto* box = new QWidget;
    box->setObjectName(QStringLiteral("matchHistoryPlaceholder"));
    auto* v = new QVBoxLayout(box);
    v->addStretch(1);
    auto* icon = text(QStringLiteral("\u25A6"), 48, QFont::Normal, AppColors::mutedText(), QStringLiteral("placeholderIcon"));
    // Setting a pixmap replaces the label's text, so the glyph stays as the picture only where the
    // icon is not available. The pixel ratio keeps the 64-pixel icon sharp on scaled displays.
    if (AppIcons::has(QStringLiteral("scoreboard-outline")))
        icon->setPixmap(AppIcons::pixmap(QStringLiteral("scoreboard-outline"), AppColors::mutedText(), 64, devicePixelRatioF()));
    icon->setAlignment(Qt::AlignCenter);
    v->addWidget(icon);
    auto* title = text(QStringLiteral("No games yet."), 16, QFont::DemiBold, AppColors::primaryText(), QStringLiteral("placeholderTitle"));
    title->setAlignment(Qt::AlignCenter);
    // The page is made once: its texts follow a palette switch themselves.
    AppTheme::styleWith(title, [] { return QStringLiteral("color: %1; background: transparent;").arg(AppTheme::css(AppColors::primaryText())); });
    v->addWidget(title);
    auto* hint = text(QStringLiteral("Start tracking a game from a roster in VS mode (the scoreboard button). Completed games show up here."),
                      13, QFont::Normal, AppColors::secondaryText(), QStringLiteral("placeholderHint"));
    hint->setAlignment(Qt::AlignCenter);
    hint->setWordWrap(true);
    AppTheme::styleWith(hint, [] {
        return QStringLiteral("color: %1; background: transparent;").arg(AppTheme::css(AppTheme::secondaryTextOn(AppColors::primaryBackground())));
    });
    v->addWidget(hint);
    v->addStretch(1);
    return box;
}

// Brings the button in line with the tracked game: tooltip, accessible name, "inProgress" property
// and colour. With no tracking controller registered it shows the plain start state.
void MatchHistoryScreen::refreshGameButton() {
    auto* tracking = ServiceRegistry::shared().find<GameTrackingController>();
    const bool active = tracking && tracking->game();
    gameButton_->setToolTip(active ? QStringLiteral("Resume game in progress") : QStringLiteral("Start a game"));
    gameButton_->setAccessibleName(gameButton_->toolTip());
    gameButton_->setProperty("inProgress", active);
    AppIcons::attach(gameButton_, QStringLiteral("scoreboard-outline"),
                     active ? std::function<QColor()>([] { return AppColors::accentColor(); }) : std::function<QColor()>([] { return AppColors::primaryText(); }),
                     QStringLiteral("\u25A6"));
    // Without the icon the button shows a text glyph, which takes its colour from the style sheet.
    if (!AppIcons::has(QStringLiteral("scoreboard-outline")))
        gameButton_->setStyleSheet(QStringLiteral("color: %1;").arg(AppTheme::css(active ? AppColors::accentColor() : AppColors::primaryText())));
    // Without the game start wired in, the button does nothing.
    gameButton_->setEnabled(static_cast<bool>(wired().startGame));
}

// Takes over a list filter that another part of the program left in the service. Only a change of
// the id is listened for, so the name should be set before the id or it may be read too early.
void MatchHistoryScreen::takePendingFilter() {
    if (!service_) return;
    std::optional<std::string> id = service_->pendingListId.value();
    if (!id) return;
    std::optional<std::string> name = service_->pendingListName.value();
    setListFilter(std::move(id), std::move(name));
    // Emptied once taken, so that a screen made later does not apply the same filter again. Should
    // this set the signal off, the nested call finds no id and returns.
    service_->pendingListId.set(std::nullopt);
    service_->pendingListName.set(std::nullopt);
}

// A name without an id is dropped, as there is nothing for it to name. An id without a name is
// allowed, and the chip then reads "List: This list". Before the service is bound the filter is
// just stored, and the first rebuildBody applies it.
void MatchHistoryScreen::setListFilter(std::optional<std::string> id, std::optional<std::string> name) {
    if (!id) name.reset();
    listFilterId_ = std::move(id);
    listFilterName_ = std::move(name);
    if (service_) rebuildBody();
}

// The id of the match on top of the pane, or nothing while the pane is hidden or shows its base
// page. It is read from the entry's arguments, where openMatch puts it, so the two must agree on
// the format.
std::optional<std::string> MatchHistoryScreen::selectedMatchId() const {
    if (!split_ || !pane_->isShown() || !pane_->visible()) return std::nullopt;
    PaneEntryPtr top = pane_->topOf(kDetailTab);
    if (!top) return std::nullopt;
    return top->arguments.toString().toStdString();
}

// The one place where the body is brought up to date after a change of records, invitations,
// filter or palette. Repeated calls are harmless: the split and statistics are kept when nothing
// they depend on has changed, while invitations, chip and list are made anew.
void MatchHistoryScreen::rebuildBody() {
    if (!service_) return;
    const std::vector<MatchRecord>& records = service_->records.value();
    const std::vector<MatchInvite>& invites = service_->invites.value();
    const bool enabled = !records.empty();
    // The split is replaced only when the history turns from empty to filled or back. Going from 0
    // records to 1 rebuilds it; going from 1 to 2 keeps it, and with it the match open in the
    // pane.
    if (!split_ || splitEnabled_ != enabled) rebuildSplit();
    // An open match's pane takes a renamed match's new name.
    else split_->refreshTitle();
    refreshStats();
    if (toggle_) toggle_->setVisible(enabled);
    // The placeholder needs both to be empty. With no records but one invitation the column is
    // shown, holding the invitation above "No completed games yet."
    primary_->setCurrentIndex(records.empty() && invites.empty() ? 0 : 1);

    // takeAt hands over the layout item but not its widget, so both have to be disposed of. The
    // widget goes through deleteLater because this rebuild may have been set off by a signal from
    // inside it.
    while (QLayoutItem* item = invitationsHost_->takeAt(0)) {
        if (QWidget* w = item->widget()) {
            w->hide();
            w->deleteLater();
        }
        delete item;
    }
    if (!invites.empty()) invitationsHost_->addWidget(new MatchInvitationSection(service_, invites, this));
    searchRow_->setVisible(!records.empty());
    chip_->setVisible(!records.empty() && listFilterId_.has_value());
    listHost_->parentWidget()->setVisible(!records.empty());
    noRecords_->setVisible(records.empty());
    refreshChip();
    rebuildList();
}

void MatchHistoryScreen::rebuildSplit() {
    const bool enabled = service_ && !service_->records.value().empty();
    splitEnabled_ = enabled;
    // The pane's base page: the statistics of the current list filter, made afresh (with a new
    // filter of their own) whenever the list filter changes.
    PaneTab tab{kDetailTab, QStringLiteral("Match"),
                [this]() -> QWidget* {
                    auto* host = new QWidget;
                    host->setObjectName(QStringLiteral("matchStatsHost"));
                    auto* layout = new QVBoxLayout(host);
                    layout->setContentsMargins(0, 0, 0, 0);
                    statsHost_ = host;
                    // Forgets the filter of the previous page. Otherwise refreshStats would find
                    // the same filter, take the new host for filled and leave it empty.
                    statsFilter_.reset();
                    refreshStats();
                    return host;
                },
                false};
    if (split_) {
        // The column is taken out before the old split is deleted, since a deleted widget takes
        // its children with it. The search text, the hosts and their connections therefore live on
        // in the new split.
        primaryWidget_->setParent(nullptr);
        host_->removeWidget(split_);
        split_->hide();
        split_->deleteLater();
    }
    split_ = new SplitPane(pane_, primaryWidget_, {tab}, enabled, 320);
    split_->setObjectName(QStringLiteral("matchHistorySplit"));
    host_->addWidget(split_);
}

// Makes a new statistics page when the list filter differs from the one last used, and otherwise
// leaves the page alone, so new records or a palette switch do not replace it here. Does nothing
// until the pane has built its host.
void MatchHistoryScreen::refreshStats() {
    if (!statsHost_ || (statsFilter_ && *statsFilter_ == listFilterId_)) return;
    statsFilter_ = listFilterId_;
    QLayout* layout = statsHost_->layout();
    while (QLayoutItem* item = layout->takeAt(0)) {
        if (QWidget* w = item->widget()) {
            w->hide();
            w->deleteLater();
        }
        delete item;
    }
    auto* stats = new MatchStatsScreen(listFilterId_, true);
    stats->setProperty("identity", QStringLiteral("match_history_stats:") + toQString(listFilterId_.value_or(std::string())));
    layout->addWidget(stats);
}

void MatchHistoryScreen::refreshChip() {
    // A widget can have just one layout, so the old one must go before the new row is installed.
    // Deleting a layout leaves its widgets behind as children of chip_, hence the loop after it;
    // direct children are enough, as they take their own with them.
    delete chip_->layout();
    for (QWidget* w : chip_->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        w->hide();
        // The close button's click leads here through setListFilter and rebuildBody, so the button
        // is still handling its signal and must outlive this call.
        w->deleteLater();
    }
    if (!listFilterId_) return;
    auto* row = new QHBoxLayout(chip_);
    row->setContentsMargins(12, 2, 12, 4);
    auto* box = new QFrame;
    box->setObjectName(QStringLiteral("listFilterChip"));
    QColor tint = AppColors::accentColor();
    tint.setAlphaF(0.18);
    box->setStyleSheet(QStringLiteral("QFrame#listFilterChip { background: %1; border: 1px solid %2; border-radius: 14px; }")
                           .arg(AppTheme::css(tint), AppTheme::css(AppColors::accentColor())));
    box->setMaximumWidth(280);
    auto* inner = new QHBoxLayout(box);
    inner->setContentsMargins(10, 3, 4, 3);
    const bool named = listFilterName_ && !listFilterName_->empty();
    const QString full = QStringLiteral("List: ") + (named ? toQString(*listFilterName_) : QStringLiteral("This list"));
    auto* label = new ElidedLabel(full, 12, QFont::DemiBold, AppColors::primaryText(), QStringLiteral("listFilterChipText"));
    // ElidedLabel's width is ignored by layouts, so without a minimum this left-aligned chip would
    // shrink to 40 pixels. A text 150 wide gets 152; one 400 wide is held to 280 - 44 = 236 and
    // cut with an ellipsis.
    label->setMinimumWidth(std::min(label->fontMetrics().horizontalAdvance(full) + 2, 280 - 44));
    inner->addWidget(label, 1);
    auto* close = new QToolButton;
    close->setObjectName(QStringLiteral("listFilterChipClose"));
    close->setText(QStringLiteral("\u2715"));
    close->setToolTip(QStringLiteral("Clear list filter"));
    close->setAutoRaise(true);
    connect(close, &QToolButton::clicked, this, [this] { setListFilter(std::nullopt, std::nullopt); });
    inner->addWidget(close);
    row->addWidget(box, 0, Qt::AlignLeft);
    row->addStretch(1);
}

// Filters, sorts and builds all tiles anew. The pointers collected below lead into the service's
// records and are used only within this call; what the tiles keep is the id.
void MatchHistoryScreen::rebuildList() {
    if (!service_ || !listHost_) return;
    while (QLayoutItem* item = listHost_->takeAt(0)) {
        if (QWidget* w = item->widget()) {
            w->hide();
            w->deleteLater();
        }
        delete item;
    }
    tiles_.clear();
    std::vector<const MatchRecord*> shown;
    for (const MatchRecord& r : service_->records.value())
        if (passes(r, listFilterId_, searchText_)) shown.push_back(&r);
    // Newest first. The sort is stable, so matches completed at the same time keep the order the
    // service has them in and do not swap places between rebuilds.
    std::stable_sort(shown.begin(), shown.end(), [](const MatchRecord* a, const MatchRecord* b) { return a->completedAt() > b->completedAt(); });
    // An early end is fine here: tiles_ is already empty, so there is no selection to mark.
    if (shown.empty()) {
        auto* none = text(QStringLiteral("No matches found"), 14, QFont::Normal, AppColors::secondaryText(), QStringLiteral("noMatchesFound"));
        none->setAlignment(Qt::AlignCenter);
        listHost_->addWidget(none, 1);
        return;
    }
    auto* scroll = new QScrollArea;
    scroll->setObjectName(QStringLiteral("matchListScroll"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* list = new ArrowNavList;
    list->setObjectName(QStringLiteral("matchList"));
    auto* v = new QVBoxLayout(list);
    v->setContentsMargins(0, 8, 0, 8);
    v->setSpacing(0);
    for (const MatchRecord* r : shown) {
        auto* item = new ArrowNavItem(tile(*r), 6, 0, list);
        item->setContentsMargins(8, 4, 8, 4);
        item->layout()->setContentsMargins(8, 4, 8, 4);
        v->addWidget(item);
    }
    // The stretch takes the spare height, so a few tiles stay together at the top.
    v->addStretch(1);
    scroll->setWidget(list);
    listHost_->addWidget(scroll, 1);
    // New tiles start unselected, so the match open in the pane has to be marked again.
    refreshSelection();
}

// Builds the row for one record. The match's own wtcScoring flag decides the result, its label and
// the score in the coloured box alike, so these three must be given the same flag.
QWidget* MatchHistoryScreen::tile(const MatchRecord& record) {
    const GameScoreState& game = record.game();
    const bool wtc = game.wtcScoring;
    const MatchResult result = record.resultFor(wtc);
    auto* frame = new MatchTile;
    frame->setObjectName(QStringLiteral("matchTile_") + toQString(record.id()));
    frame->setFocusPolicy(Qt::StrongFocus);
    frame->setAccessibleName(toQString(record.name()));
    auto* row = new QHBoxLayout(frame);
    row->setContentsMargins(0, 0, 6, 0);
    row->setSpacing(10);

    auto* box = new QFrame;
    box->setObjectName(QStringLiteral("resultBox"));
    box->setFixedWidth(58);
    // The result colour deep enough for its white label in every palette.
    AppTheme::styleWith(box, [result] {
        return QStringLiteral("QFrame#resultBox { background: %1; border-top-left-radius: 7px; border-bottom-left-radius: 7px; }")
            .arg(AppTheme::css(AppTheme::readable(matchResultColour(result), QColor(Qt::white))));
    });
    // Holds the result's plain colour, while the box itself may be drawn in one shifted for
    // contrast.
    box->setProperty("resultColour", matchResultColour(result));
    auto* boxLines = new QVBoxLayout(box);
    boxLines->setContentsMargins(2, 8, 2, 8);
    boxLines->setSpacing(2);
    auto* resultText = text(toQString(record.resultLabelFor(wtc)).toUpper(), 11, QFont::Bold, QColor(Qt::white), QStringLiteral("resultLabel"));
    resultText->setAlignment(Qt::AlignCenter);
    auto* scoreText = text(toQString(wtc ? record.wtcLabel() : record.scoreLabel()), 12, QFont::DemiBold, QColor(Qt::white), QStringLiteral("resultScore"));
    scoreText->setAlignment(Qt::AlignCenter);
    boxLines->addStretch(1);
    boxLines->addWidget(resultText);
    boxLines->addWidget(scoreText);
    boxLines->addStretch(1);
    row->addWidget(box);

    auto* column = new QVBoxLayout;
    column->setContentsMargins(0, 8, 0, 8);
    column->setSpacing(3);
    auto* nameRow = new QHBoxLayout;
    nameRow->setSpacing(6);
    nameRow->addWidget(new ElidedLabel(toQString(record.name()), 14, QFont::Bold, AppColors::primaryText(), QStringLiteral("tileName")), 1);
    if (game.isEvent) nameRow->addWidget(chip(QStringLiteral("EVENT"), AppColors::accentColor(), QStringLiteral("eventChip")));
    if (game.concededBy) nameRow->addWidget(chip(QStringLiteral("CONCEDED"), kConcededOrange, QStringLiteral("concededChip")));
    column->addLayout(nameRow);
    auto* sides = text(matchSideText(game.player) + QStringLiteral(" vs ") + matchSideText(game.opponent), 12, QFont::Normal,
                       AppColors::secondaryText(), QStringLiteral("tileSides"));
    sides->setWordWrap(true);
    // Long side names wrap to two lines at most: with a line spacing of 15 the limit is 15 * 2 + 2
    // = 32 pixels, and what goes beyond it is clipped.
    sides->setMaximumHeight(sides->fontMetrics().lineSpacing() * 2 + 2);
    column->addWidget(sides);
    const QString date = matchDateText(record.completedAt());
    // When the box shows the WTC score, the ordinary score would be lost, so it goes in front of
    // the date here.
    column->addWidget(text(wtc ? toQString(record.scoreLabel()) + QStringLiteral(" VP   \u00B7   ") + date : date, 11, QFont::Normal,
                           AppColors::mutedText(), QStringLiteral("tileDate")));
    if (!game.tags.empty()) {
        auto* tags = new QHBoxLayout;
        tags->setSpacing(4);
        // Three tags at most get a chip and the rest are counted: five tags give three chips and
        // "+2", exactly three give no counter. That check also keeps the unsigned subtraction
        // below from wrapping round.
        const std::size_t shownTags = std::min<std::size_t>(3, game.tags.size());
        for (std::size_t i = 0; i < shownTags; ++i) tags->addWidget(chip(toQString(game.tags[i]), AppColors::secondaryText(), QStringLiteral("tagChip")));
        if (game.tags.size() > 3)
            tags->addWidget(chip(QStringLiteral("+%1").arg(game.tags.size() - 3), AppColors::secondaryText(), QStringLiteral("tagMoreChip")));
        tags->addStretch(1);
        column->addLayout(tags);
    }
    row->addLayout(column, 1);

    auto* edit = iconButton(QStringLiteral("tileEdit"), QStringLiteral("pencil-outline"), QStringLiteral("\u270E"), QStringLiteral("Edit"),
                            [] { return AppTheme::secondaryTextOnAny(); });
    // Without the editor wired in, there is nothing to edit with.
    edit->setVisible(static_cast<bool>(wired().editRecord));
    auto* remove = iconButton(QStringLiteral("tileDelete"), QStringLiteral("delete-outline"), QStringLiteral("\u2716"), QStringLiteral("Delete"),
                              [] { return AppTheme::secondaryTextOnAny(); });
    row->addWidget(edit, 0, Qt::AlignVCenter);
    row->addWidget(remove, 0, Qt::AlignVCenter);

    // The tile acts on the record as the store holds it when asked.
    const std::string id = record.id();
    // The lookup comes back empty when the record has been deleted since the tile was built, and
    // the action then does nothing.
    const auto current = [this, id]() { return MatchDetailPane::find(id); };
    frame->onOpen = [this, current] {
        if (auto r = current()) openMatch(*r);
    };
    frame->onDelete = [this, current] {
        if (auto r = current()) askDelete(*r);
    };
    frame->onMenu = [this, current](const QPoint& at) {
        if (auto r = current()) showMenu(*r, at);
    };
    connect(edit, &QToolButton::clicked, this, [this, current] {
        if (auto r = current()) editMatch(*r);
    });
    connect(remove, &QToolButton::clicked, this, [this, current] {
        if (auto r = current()) askDelete(*r);
    });
    // Gives the tile its first style. It has to follow setObjectName, as the style's selector uses
    // that name.
    frame->setSelected(false);
    tiles_[id] = frame;
    return frame;
}

// Runs when the pane changes and after a list rebuild. The cast holds because tile() alone fills
// tiles_, and with MatchTile objects; a tile already destroyed reads as null and is passed over.
void MatchHistoryScreen::refreshSelection() {
    const std::optional<std::string> selected = selectedMatchId();
    for (auto& [id, widget] : tiles_) {
        auto* tile = static_cast<MatchTile*>(widget.data());
        if (!tile) continue;
        const bool on = selected && *selected == id;
        // The tile's own accent border marks it; the row's outline stays for keyboard focus.
        if (tile->property("selected").toBool() != on) tile->setSelected(on);
    }
}

// Opens the match in the side pane when that is shown, and in a dialog otherwise. The pane entry
// is made of functions that hold the id, not the record, so they find the match as it is at the
// time they run.
void MatchHistoryScreen::openMatch(const MatchRecord& record) {
    if (split_ && pane_->isShown()) {
        const std::string id = record.id();
        const QString openedName = toQString(record.name());
        // Handed to both the detail pane and the share button, so that sharing refers to the pane
        // it belongs to. Shared ownership keeps the key alive whichever of the two goes first.
        auto key = std::make_shared<MatchCaptureKey>();
        auto entry = std::make_shared<PaneEntry>(
            [id, key]() -> QWidget* { return new MatchDetailPane(id, key); },
            [id, openedName] {
                const auto now = MatchDetailPane::find(id);
                return now ? toQString(now->name()) : openedName;
            },
            [id, key] {
                auto* share = iconButton(QStringLiteral("matchPaneShare"), QStringLiteral("share-variant"), QStringLiteral("\u21EA"),
                                         QStringLiteral("Share / copy image"), [] { return AppColors::primaryText(); });
                // The button is the connection's own context and the lambda does not hold the
                // screen, so it stays valid for as long as the button can be clicked.
                QObject::connect(share, &QToolButton::clicked, share, [id, key, share] {
                    if (const auto now = MatchDetailPane::find(id)) shareMatchImage(key, *now, share);
                });
                return std::vector<QWidget*>{share};
            },
            QString(), QVariant(toQString(id)));
        pane_->open(kDetailTab, entry, true, true).detach();
        pane_->setTab(kDetailTab);
        return;
    }
    showMatchDetailDialog(this, record).detach();
}

void MatchHistoryScreen::editMatch(const MatchRecord& record) {
    if (wired().editRecord) wired().editRecord(this, record);
}

void MatchHistoryScreen::askDelete(const MatchRecord& record) {
    // A coroutine that outlives this call while the dialog is open. Its data comes in as
    // parameters by value, which are copied into the coroutine's frame; captures would sit in the
    // temporary lambda and be gone after the first wait, and the record reference might be too.
    [](QPointer<MatchHistoryScreen> self, std::string id, QString name) -> Future<void> {
        MessageDialog* dialog = MessageDialog::open(
            QStringLiteral("Delete match?"),
            QStringLiteral("Remove \"%1\" from your match history? This also removes it from your other devices.").arg(name),
            {QStringLiteral("Cancel"), QStringLiteral("Delete")});
        dialog->setObjectName(QStringLiteral("deleteMatchDialog"));
        if (auto* yes = dialog->findChild<QPushButton*>(QStringLiteral("dialogButton:Delete")))
            followWarning(yes, kDeleteRed);
        Future<QString> answer = dialog->result();
        const QString pressed = co_await answer;
        // Only an explicit yes, and only while the screen is still there.
        if (!self || pressed != QLatin1String("Delete") || !self->service_) co_return;
        // Started without waiting for the end, so the pane below is dealt with straight away.
        self->service_->deleteRecord(id).detach();
        // Checked again, as the deletion can set off signals whose handlers run before the call
        // returns.
        if (!self) co_return;
        PaneEntryPtr top = self->pane_->topOf(kDetailTab);
        // The pane is closed only if it shows the deleted match: with match A open, deleting B
        // from the list leaves A where it is.
        if (top && top->arguments.toString().toStdString() == id) self->pane_->closeAll(kDetailTab);
    }(QPointer<MatchHistoryScreen>(this), record.id(), toQString(record.name()))
        .detach();
}

// popup returns at once, so the actions run after this method has ended and the record reference
// may be stale. They keep the id and look the record up when triggered; if it has gone, nothing
// happens.
void MatchHistoryScreen::showMenu(const MatchRecord& record, const QPoint& globalPos) {
    auto* menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("matchTileMenu"));
    // The menu is made anew for each right click, so it must delete itself on closing or the
    // screen would gather old ones.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    AppTheme::styleWith(menu, [] { return QStringLiteral("QMenu { background: %1; color: %2; }")
                            .arg(AppTheme::css(AppColors::modalBackground()), AppTheme::css(AppColors::primaryText())); });
    const std::string id = record.id();
    // The menu belongs to the screen: when the screen goes, so does the menu with its actions.
    QAction* open = menu->addAction(QStringLiteral("Open"));
    QAction* edit = menu->addAction(QStringLiteral("Edit"));
    edit->setEnabled(static_cast<bool>(wired().editRecord));
    QAction* remove = menu->addAction(AppIcons::icon(QStringLiteral("delete-outline"), kDeleteRed), QStringLiteral("Delete"));
    remove->setObjectName(QStringLiteral("deleteAction"));
    connect(open, &QAction::triggered, this, [this, id] {
        if (auto r = MatchDetailPane::find(id)) openMatch(*r);
    });
    connect(edit, &QAction::triggered, this, [this, id] {
        if (auto r = MatchDetailPane::find(id)) editMatch(*r);
    });
    connect(remove, &QAction::triggered, this, [this, id] {
        if (auto r = MatchDetailPane::find(id)) askDelete(*r);
    });
    menu->popup(globalPos);
}

// Connects these screens to the navigation: the history as a Play tab screen and the statistics as
// a route of their own. Should run before either is first opened.
void registerMatchHistoryScreens() {
    PlayTabRoot::setScreens([]() -> QWidget* { return new MatchHistoryScreen; }, {});
    RouteTables::setScreen(QStringLiteral("/match-stats"), [](const QString&, const QVariant& arguments) -> QWidget* {
        std::optional<std::string> listId;
        const QVariantMap map = arguments.toMap();
        // A missing and an empty "listId" both leave listId unset, which asks for the statistics
        // without a list filter. The stats button in the history's header is one sender of this
        // argument.
        if (map.contains(QStringLiteral("listId")) && !map.value(QStringLiteral("listId")).toString().isEmpty())
            listId = map.value(QStringLiteral("listId")).toString().toStdString();
        return new MatchStatsScreen(listId, false);
    });
}

}  // namespace tallyhorn
