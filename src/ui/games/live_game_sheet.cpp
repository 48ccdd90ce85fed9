/*
 * Runs the flows of a live game played on two devices, plus the sheet and the banner that report
 * its state. The start dialog leads to hosting or to entering a code; both pass the same check for
 * a running game, wait in a lobby dialog, and leave the session if no game comes of it. The flows
 * are coroutines that suspend on dialogs, so what a button or tap chose is kept in shared holders
 * and dialogs are held through guarded pointers. The sheet and the banner keep no copy of the
 * session: both redraw from the same six observable cells of the service.
 */
#include "ui/games/live_game_sheet.h"

#include <cmath>

#include <QtCore/QPointer>
#include <QtCore/QUrl>
#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QVBoxLayout>

#include "app/gamedata/game_system_service.h"
#include "app/games/game_tracking_controller.h"
#include "app/games/live_game_service.h"
#include "app/games/opponent_list_store.h"
#include "app/lists/list_lifecycle.h"
#include "app/lists/list_store.h"
#include "core/roster/army_list_metadata.h"
#include "app/shell/deep_link_parser.h"
#include "app/base/service_registry.h"
#include "core/gamedata/game_data_ids.h"
#include "core/roster/army_list.h"
#include "core/util/log.h"
#include "ui/games/game_start_flow.h"
#include "ui/games/live_lobby_dialogs.h"
#include "ui/widgets/list_selection_sheet.h"
#include "ui/theme/app_colors.h"
#include "ui/base/app_root.h"
#include "ui/base/app_snackbar.h"
#include "ui/theme/app_theme.h"
#include "ui/theme/warning_ink.h"
#include "ui/base/main_tab_shell_controller.h"
#include "ui/base/navigation_service.h"
#include "ui/base/route_arguments.h"
#include "ui/theme/text_style.h"
#include "ui/widgets/bottom_sheet.h"
#include "ui/widgets/message_dialog.h"

namespace tallyhorn {
namespace {

// Looked up afresh on each call. The result can be null, so the sheet and the banner test it
// before use.
LiveGameService* liveService() { return ServiceRegistry::shared().find<LiveGameService>(); }

// An unset username and an empty one both give the fallback, so a sentence built around the name
// has no gap in it.
QString peerOr(const LiveGameService& s, const QString& fallback) {
    const auto& name = s.peerUsername.value();
    return name && !name->empty() ? QString::fromStdString(*name) : fallback;
}

// Null means there is no list to play, for whatever reason. A missing game system or a failed load
// has already been reported in a snackbar by then, while closing the picker stays silent, so the
// caller can just stop.
Future<std::shared_ptr<const ArmyList>> pickLiveGameList() {
    // Shared between this coroutine and the tap callback, which is moved into the sheet. Still
    // empty after the sheet closes means nothing was picked.
    auto picked = std::make_shared<std::optional<ArmyListMetadata>>();
    ListSelectionOptions options;
    options.title = QStringLiteral("Choose Your List");
    options.subtitle = QStringLiteral("Pick the list you are playing. Your opponent will see it. Game tracking is for 11th edition lists, so only those are shown.");
    options.emptyMessage = QStringLiteral("No 11th edition lists yet. Create one in the Horn tab first.");
    // The id is what the full list is loaded by further down, so an entry without one could not be
    // opened after the pick.
    options.where = [](const ArmyListMetadata& m) { return !m.id.empty() && !m.name.empty() && isEleventhEditionList(m); };
    // The pick is stored before the sheet is dismissed, because the coroutine waiting on the sheet
    // reads it as soon as it resumes.
    options.onItemTap = [picked](BottomSheet* sheet, ArmyListMetadata list) -> Future<void> {
        *picked = std::move(list);
        if (sheet) sheet->dismiss();
        return Future<void>::ready();
    };
    auto pendingPick = showListSelectionSheet(std::move(options));
    (void)co_await pendingPick;
    if (!*picked) co_return nullptr;
    const ArmyListMetadata meta = **picked;
    // Stays false when the service is not registered or gives no set of systems, so an unknown
    // state is handled like a system that is not downloaded.
    bool installed = false;
    if (GameSystemService* systems = ServiceRegistry::shared().find<GameSystemService>()) {
        auto downloaded = co_await systems->getDownloadedGameSystems();
        installed = downloaded && downloaded->contains(QString::fromStdString(meta.gameSystemName));
    }
    const QString display = QString::fromStdString(homebrewListDisplayName(meta.name, meta.catalogue));
    if (!installed) {
        AppSnackbar::show(QStringLiteral("Game System Required"),
                          QStringLiteral("Download \"") + QString::fromStdString(meta.gameSystemName) + QStringLiteral("\" before playing this list."));
        co_return nullptr;
    }
    // A missing service, a null list and an exception from the loader all end in the one handler:
    // the log gets the list's id and the cause, the player gets the display name. The handler does
    // not return, so control falls through to the null result at the end.
    try {
        ListLifecycle* app = ServiceRegistry::shared().find<ListLifecycle>();
        if (!app) throw std::runtime_error("no saved lists");
        std::shared_ptr<ArmyList> list = co_await app->listStore().loadFullArmyList(meta.id);
        if (!list) throw std::runtime_error("not found");
        co_return list;
    } catch (const std::exception& e) {
        Log::error("Live game: failed to load list " + meta.id + ": " + e.what());
        AppSnackbar::error(QStringLiteral("Error"), QStringLiteral("Could not load \"") + display + QStringLiteral("\"."));
    }
    co_return nullptr;
}

// Puts the list in the roster view, locked. A navigation error is logged and goes no further: the
// live game has already begun when this runs, and the join must still go on to game tracking.
void stageRoster(const std::shared_ptr<const ArmyList>& list) {
    QVariantMap args;
    // QVariant matches on the exact type, so the argument is stored as a pointer to a non-const
    // list and has to be read back as that. The cast copies nothing: the view shares this same
    // object.
    args.insert(QStringLiteral("armyList"), QVariant::fromValue(std::const_pointer_cast<ArmyList>(list)));
    args.insert(QStringLiteral("startLocked"), true);
    try {
        (void)NavigationService::offAllNamed(QStringLiteral("/view-roster"), args, 1);
    } catch (const std::exception& e) {
        Log::error(std::string("Live game: could not show the list: ") + e.what());
    }
}

// Switches the shell to the tracking tab, if there is a shell, and then resets that route. A
// navigation error is logged and does not undo the tab switch or reach the caller.
void openGameTracking() {
    if (auto* shell = ServiceRegistry::shared().find<MainTabShellController>()) shell->setIndex(2);
    try {
        (void)NavigationService::offAllNamed(QStringLiteral("/game-tracking"), {}, 3);
    } catch (const std::exception& e) {
        Log::error(std::string("Live game: could not open game tracking: ") + e.what());
    }
}

}  // namespace

// True when neither a live link nor a tracked game is in the way; otherwise it tells the player
// and returns false. A null service counts as free, so with both null the answer is true, and
// callers have to test the services they need themselves.
bool LiveGameFlows::canStartLiveGame(const GameServices& services) {
    LiveGameService* live = services.live;
    GameTrackingController* controller = services.controller;
    if ((!live || !live->isLinked()) && (!controller || !controller->hasActiveGame())) return true;
    AppSnackbar::show(QStringLiteral("Game in progress"), QStringLiteral("End your current game before starting a live game."));
    return false;
}

// Title and message for a join result. Success gives an empty pair, and so does a number outside
// the enum, through the last return. The switch has no default, which lets a compiler warn when a
// new result is added without a text.
std::pair<QString, QString> LiveGameFlows::joinResultText(int result) {
    switch (static_cast<LiveJoinResult>(result)) {
    case LiveJoinResult::joined: return {};
    case LiveJoinResult::invalidCode: return {QStringLiteral("Invalid code"), QStringLiteral("Live game codes are 4 letters and numbers.")};
    case LiveJoinResult::busy: return {QStringLiteral("Game in progress"), QStringLiteral("End your current game before joining another one.")};
    case LiveJoinResult::notFound: return {QStringLiteral("Not found"), QStringLiteral("No live game was found for that code.")};
    case LiveJoinResult::unavailable:
        return {QStringLiteral("Unavailable"), QStringLiteral("That live game already has two players, or has started.")};
    case LiveJoinResult::expired: return {QStringLiteral("Code expired"), QStringLiteral("That code has expired. Ask your opponent for a new one.")};
    case LiveJoinResult::failed: return {QStringLiteral("Could not join"), QStringLiteral("Check that you are signed in and online, then try again.")};
    }
    return {};
}

// Resolves to the outcome of the chosen flow, or to false when the dialog is closed without a
// choice.
Future<bool> LiveGameFlows::showLiveGameStart(std::shared_ptr<const ArmyList> list, GameServices services) {
    MessageDialog* dialog = MessageDialog::open(
        QStringLiteral("Live game"),
        QStringLiteral("Play on two devices. You both start here: one of you shows a code and the other scans or types it. Then you set the game "
                       "up together and each score your own side."),
        {QStringLiteral("Cancel")});
    dialog->setObjectName(QStringLiteral("liveGameStartDialog"));
    // Written by the two added buttons and read after the dialog ends. Empty stands for Cancel or
    // any other way of closing, which matches neither branch below.
    auto choice = std::make_shared<QString>();
    QPointer<MessageDialog> guard(dialog);
    const std::vector<std::pair<QString, QString>> choices{{QStringLiteral("Show My Code"), QStringLiteral("host")},
                                                           {QStringLiteral("Scan or Enter a Code"), QStringLiteral("join")}};
    for (const std::pair<QString, QString>& option : choices) {
        const QString value = option.second;
        auto* button = new QPushButton(option.first, dialog);
        button->setObjectName(QStringLiteral("liveStart:") + value);
        // Push buttons in a QDialog are auto-default, so without this the Enter key could pick one
        // of the choices.
        button->setAutoDefault(false);
        // The choice is set before the dialog is finished, since finishing it is what lets the
        // waiting coroutine go on to read the choice.
        QObject::connect(button, &QPushButton::clicked, dialog, [guard, choice, value] {
            *choice = value;
            if (guard) static_cast<QDialog*>(guard.data())->done(QDialog::Accepted);
        });
        dialog->content()->addWidget(button);
    }
    (void)co_await dialog->result();
    if (*choice == QStringLiteral("host")) co_return co_await hostLiveGame(list, services);
    if (*choice == QStringLiteral("join")) co_return co_await showJoinLiveGameDialog(list, services);
    co_return false;
}

// True only when the guest joined and the set-up ran to its end. Every other way out after the
// lobby reaches the clean-up at the bottom, so an abandoned lobby is not left open for the guest.
Future<bool> LiveGameFlows::hostLiveGame(std::shared_ptr<const ArmyList> list, GameServices services) {
    if (!services.live || !canStartLiveGame(services)) co_return false;
    const bool joined = co_await HostLobbyDialog::show(list, *services.live);
    if (joined) {
        // The service has written the guest's list into the stored opponent; a long one is read
        // off the event loop.
        OpponentListStore store(services.store, list ? list->id : std::string());
        Future<bool> reading = store.loadOffTheEventLoop();
        (void)co_await reading;
        // Fetched after the waits rather than before them, because the window may have changed
        // meanwhile. With no window the set-up is skipped and the lobby is left.
        QWidget* context = AppRoot::current();
        if (context && co_await GameStartFlow::run(context, list, store, true, services)) co_return true;
    }
    // Reached both when the lobby was closed and when the set-up was abandoned. The test limits
    // leaving to a session this device still hosts as a lobby.
    if (LiveGameService* live = services.live; live && live->isLobbyHost()) live->leave();
    co_return false;
}

// Asks for a code or a link and hands it to joinLiveGame. Cancel, closing the dialog and a blank
// field all give false without a message.
Future<bool> LiveGameFlows::showJoinLiveGameDialog(std::shared_ptr<const ArmyList> list, GameServices services) {
    MessageDialog* dialog = MessageDialog::open(
        QStringLiteral("Join live game"), QStringLiteral("Enter the code shown on your opponent's device, or paste the link they sent you."),
        {QStringLiteral("Cancel"), QStringLiteral("Join")});
    dialog->setObjectName(QStringLiteral("joinLiveGameDialog"));
    auto* field = new QLineEdit(dialog);
    field->setObjectName(QStringLiteral("joinCodeField"));
    field->setPlaceholderText(QStringLiteral("Code"));
    QFont f = field->font();
    f.setPointSizeF(18 * 0.75);
    f.setLetterSpacing(QFont::AbsoluteSpacing, 2);
    // Changes how the text is drawn, not what it holds: typing ab12 shows AB12 but the field still
    // contains ab12. The case is left to normalizeCode, and a pasted link reaches the parser
    // exactly as pasted.
    f.setCapitalization(QFont::AllUppercase);
    field->setFont(f);
    dialog->content()->addWidget(field);
    // Found by object name, which carries the button's label, so renaming the button above means
    // changing this string too. The colour comes from a callback so that it can be worked out
    // again for another palette.
    if (auto* join = dialog->findChild<QPushButton*>(QStringLiteral("dialogButton:Join")))
        AppTheme::styleWith(join, [] { return QStringLiteral("color: %1;").arg(AppTheme::css(AppTheme::readable(AppColors::accentColor(), AppColors::primaryText()))); });
    // A copy that outlives the dialog. The field is the dialog's child and may be gone by the time
    // the result arrives, so it is not read after the wait.
    auto text = std::make_shared<QString>();
    QObject::connect(field, &QLineEdit::textChanged, dialog, [text](const QString& t) { *text = t; });
    field->setFocus();
    const QString pressed = co_await dialog->result();
    if (pressed != QStringLiteral("Join") || text->trimmed().isEmpty()) co_return false;
    // No further confirmation is asked for, as pressing Join was one.
    co_return co_await joinLiveGame(liveCodeFromScan(*text), list, false, services);
}

// Takes the code out of a live game link, or gives the text back unchanged. A bare code such as
// AB12 parses as a relative URL without a scheme and so skips the link parser. A link without a
// code also comes back whole, and joinLiveGame's normalizeCode decides on it.
QString LiveGameFlows::liveCodeFromScan(const QString& text) {
    const QUrl url(text.trimmed(), QUrl::StrictMode);
    if (url.isValid() && !url.scheme().isEmpty())
        if (auto code = DeepLinkParser::liveCodeFromUri(url)) return *code;
    return text;
}

// The checks run from cheap to costly: the code's form, the player's consent, a game in the way,
// and then the list and the connection. A null given list means two things: the player picks one
// here, and that list is staged in the roster view once the game begins.
Future<bool> LiveGameFlows::joinLiveGame(QString codeText, std::shared_ptr<const ArmyList> given, bool confirm, GameServices services) {
    const std::optional<std::string> code = LiveGameService::normalizeCode(codeText.toStdString());
    if (!code) {
        AppSnackbar::error(QStringLiteral("Invalid code"), QStringLiteral("Live game codes are 4 letters and numbers."));
        co_return false;
    }
    if (confirm) {
        // Arguments built first: GCC 12 cannot keep a braced list alive across a co_await.
        const QStringList buttons{QStringLiteral("Cancel"), QStringLiteral("Join")};
        const QString question = QStringLiteral("Join the live game with code ") + QString::fromStdString(*code) +
                                 QStringLiteral("? You set the game up together, then each score your own side.");
        auto pendingAsk = MessageDialog::ask(QStringLiteral("Join live game?"), question, buttons);
        const QString answer = co_await pendingAsk;
        if (answer != QStringLiteral("Join")) co_return false;
    }
    // Comes after the question, so a game that began while it was open still stops the join.
    if (!canStartLiveGame(services)) co_return false;
    std::shared_ptr<const ArmyList> list = given;
    // The picker has already told the player about any failure, so a null list ends the join
    // without another message.
    if (!list) list = co_await pickLiveGameList();
    if (!list) co_return false;
    LiveGameService* live = services.live;
    // Tested before joining, because the guest lobby below takes both by reference. Testing later
    // could leave a joined session with no dialog to show it.
    if (!live || !services.controller) co_return false;

    // Has no buttons, so the code closes it itself. The guarded pointer turns null if the dialog
    // is destroyed while the join is running, and the close below is then skipped.
    QPointer<MessageDialog> progress = MessageDialog::open(QString(), QString(), {}, false);
    progress->setObjectName(QStringLiteral("liveConnectingDialog"));
    if (auto* t = progress->findChild<QLabel*>(QStringLiteral("dialogTitle"))) t->hide();
    progress->content()->addWidget(new QLabel(QStringLiteral("Connecting..."), progress));
    const LiveJoinResult result = co_await live->join(*code, list);
    // Closed before the result is handled, so it does not stay up over the snackbar or the lobby.
    if (progress) static_cast<QDialog*>(progress.data())->done(QDialog::Rejected);

    // No structured binding here: GCC 12 miscompiles them inside coroutines.
    const std::pair<QString, QString> texts = joinResultText(static_cast<int>(result));
    // Busy is a plain notice, since the player can clear it by ending a game; the other failures
    // are shown as errors.
    if (result == LiveJoinResult::busy) AppSnackbar::show(texts.first, texts.second);
    else if (result != LiveJoinResult::joined) AppSnackbar::error(texts.first, texts.second);
    if (result != LiveJoinResult::joined) co_return false;

    const bool began = co_await GuestLobbyDialog::show(*live, *services.controller);
    if (began) {
        // Tracking is opened last because it also switches the shell's tab, which makes it the
        // view the player ends up on.
        if (!given) stageRoster(list);
        openGameTracking();
        co_return true;
    }
    // The lobby closed without a start. Leave is called only while the link is still up and the
    // game has not begun: a dropped link needs no leaving, and a started game must not lose its
    // link here.
    if (live->link.value() && !live->started.value()) live->leave();
    co_return false;
}

// Builds the labels and the button once, then fills them from the service's cells, so the sheet
// follows the session while it is open. Without a link it shows one line saying so and hides the
// rest.
Future<void> LiveGameFlows::showLiveGameSheet() {
    LiveGameService* live = liveService();
    if (!live) co_return;
    MessageDialog* dialog = MessageDialog::open(QStringLiteral("Live game"), QString(), {QStringLiteral("Close")});
    dialog->setObjectName(QStringLiteral("liveGameSheet"));
    auto* linked = new QLabel(dialog);
    linked->setObjectName(QStringLiteral("liveSheetLinked"));
    linked->setWordWrap(true);
    linked->setTextFormat(Qt::PlainText);  // it names the peer
    auto* status = new QLabel(dialog);
    status->setObjectName(QStringLiteral("liveSheetStatus"));
    status->setWordWrap(true);
    status->setTextFormat(Qt::PlainText);
    auto* note = new QLabel(QStringLiteral("You each score your own side and end your own turns. To enter their scores yourself, unlink first."), dialog);
    note->setWordWrap(true);
    auto* leave = new QPushButton(dialog);
    leave->setObjectName(QStringLiteral("liveSheetLeave"));
    followWarning(leave, QColor(0xF4, 0x43, 0x36));
    // Keeps the Enter key from ending the link.
    leave->setAutoDefault(false);
    dialog->content()->addWidget(linked);
    dialog->content()->addWidget(status);
    dialog->content()->addWidget(note);
    dialog->content()->addWidget(leave, 0, Qt::AlignLeft);
    QPointer<MessageDialog> guard(dialog);
    // The labels and the button are captured as plain pointers. They are the dialog's children, so
    // the guard on the dialog covers them as well. The service is also a plain pointer and has to
    // outlive the sheet.
    const auto redraw = [guard, live, linked, status, note, leave] {
        if (!guard) return;
        const auto& link = live->link.value();
        linked->setVisible(link.has_value());
        note->setVisible(link.has_value());
        leave->setVisible(link.has_value());
        QString text;
        if (!link) text = QStringLiteral("This game is not linked to another device.");
        else {
            linked->setText(QStringLiteral("Linked with ") + peerOr(*live, QStringLiteral("your opponent")) + QStringLiteral("."));
            leave->setText(link->isHost ? QStringLiteral("Stop sharing") : QStringLiteral("Leave live game"));
            // Whether there is another player in the session at all. A guest always has the host
            // opposite, so the joined cell matters to the host alone: a host whose guest has gone
            // gets false and the last message below.
            const bool peerSide = !link->isHost || live->guestJoined.value();
            // The order matters. Being out of contact comes first because it changes who may
            // score, then this device's own connection, and the peer's presence is consulted only
            // once that connection is online.
            if (live->outOfContact.value())
                text = QStringLiteral("Out of contact, so you can score both sides for now. When you are both connected again, the most recent "
                                      "edit of each side is kept.");
            else if (live->connection.value() != LiveConnection::online) text = QStringLiteral("Reconnecting...");
            else if (peerSide && live->peerOnline.value()) text = QStringLiteral("Connected.");
            else if (peerSide) text = QStringLiteral("They are offline right now. Their side will catch up when they reconnect.");
            else text = QStringLiteral("Your opponent has left the live game.");
        }
        status->setText(text);
        // Smaller when it sits under the linked line, larger when it is the sheet's only text.
        TextStyle::apply(status, link ? 12 : 14);
    };
    // The cells report changes, not their present values, so the first filling has to be done by
    // hand.
    redraw();
    const std::vector<RxValueCellBase*> cells{&live->link,       &live->connection,   &live->guestJoined,
                                              &live->peerOnline, &live->peerUsername, &live->outOfContact};
    // The dialog is the connection's context, so Qt drops these connections when it is destroyed.
    for (RxValueCellBase* cell : cells) QObject::connect(cell, &RxValueCellBase::changed, dialog, redraw);
    // Leaving can change the cells and so run the redraw while the sheet is still open. The guard
    // is tested afterwards, in case the dialog has gone by then.
    QObject::connect(leave, &QPushButton::clicked, dialog, [guard, live] {
        live->leave();
        if (guard) static_cast<QDialog*>(guard.data())->done(QDialog::Accepted);
    });
    (void)co_await dialog->result();
}

// ---- Banner ---------------------------------------------------------------------------------

LiveGameBanner::LiveGameBanner(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("liveGameBanner"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(10, 6, 10, 6);
    row->setSpacing(8);
    icon_ = new QLabel(this);
    row->addWidget(icon_);
    label_ = new QLabel(this);
    label_->setWordWrap(true);
    label_->setTextFormat(Qt::PlainText);  // it names the peer
    TextStyle::apply(label_, 12);
    row->addWidget(label_, 1);
    // The service is looked up once for these connections, so it must be registered before the
    // banner is built; without it nothing here triggers a later refresh.
    if (LiveGameService* live = liveService())
        for (RxValueCellBase* cell : std::initializer_list<RxValueCellBase*>{&live->link, &live->connection, &live->guestJoined,
                                                                            &live->peerOnline, &live->peerUsername, &live->outOfContact})
            connect(cell, &RxValueCellBase::changed, this, [this] { refresh(); });
    // Needs both labels to exist, and sets the state that the icon's colour depends on.
    refresh();
    // The mark's colour is the palette's: made again on every switch.
    AppTheme::onRestyle(icon_, [this] { icon_->setStyleSheet(iconStyle()); });
}

// The mark in its hue, read against the banner's tint over the page.
QString LiveGameBanner::iconStyle() const {
    const QColor colour = live_ ? AppColors::accentColor() : QColor(0xFF, 0x98, 0x00);
    const QColor page = AppColors::primaryBackground();
    // Mixes one channel at 15 percent hue over 85 percent page, the opaque equivalent of the
    // translucent fill in paintEvent; change both together. With the orange's green channel of 152
    // on a page value of 255 it gives 22.8 + 216.75 = 239.55, rounded to 240.
    const auto blend = [&](int a, int b) { return static_cast<int>(std::lround(a * 0.15 + b * 0.85)); };
    const QColor tint(blend(colour.red(), page.red()), blend(colour.green(), page.green()), blend(colour.blue(), page.blue()));
    return QStringLiteral("color: %1;").arg(AppTheme::css(AppTheme::readable(colour, tint)));
}

// Empty while the banner is hidden. The second test covers a banner that has been shown inside a
// parent that is not on screen yet: it is not visible, but not hidden either, and its text still
// counts.
QString LiveGameBanner::text() const { return isVisible() || !isHidden() ? label_->text() : QString(); }

// Brings text, mark and visibility in line with the service. It may run at any time and any number
// of times, as it works everything out anew and keeps just the live flag for painting.
void LiveGameBanner::refresh() {
    LiveGameService* live = liveService();
    if (!live || !live->link.value()) {
        label_->clear();
        // Reset with the text, so the accent colour does not linger from a session that has ended.
        live_ = false;
        hide();
        return;
    }
    const QString name = peerOr(*live, QStringLiteral("your opponent"));
    const bool online = live->connection.value() == LiveConnection::online;
    QString text;
    // Set true in just one branch below, the one where both sides are connected; every other
    // linked state keeps the orange hue and the hollow mark.
    live_ = false;
    // Out of contact has two causes, told apart by this device's own connection: online means the
    // peer is away, otherwise the connection here is down. Past the reconnecting branch this
    // device is known to be online, so the remaining tests concern the peer.
    if (live->outOfContact.value() && online) text = QStringLiteral("Live game: ") + name + QStringLiteral(" is offline. You can score both sides until they are back.");
    else if (live->outOfContact.value()) text = QStringLiteral("Live game: no connection. You can score both sides; it syncs when you reconnect.");
    else if (!online) text = QStringLiteral("Live game: reconnecting...");
    else if (live->link.value()->isHost && !live->guestJoined.value()) text = QStringLiteral("Live game: your opponent has left.");
    else if (live->peerOnline.value()) {
        text = QStringLiteral("Live with ") + name + QStringLiteral(". You each score your own side.");
        live_ = true;
    } else text = QStringLiteral("Live game: ") + name + QStringLiteral(" is offline.");
    label_->setText(text);
    icon_->setText(live_ ? QStringLiteral("\u25C9") : QStringLiteral("\u25CE"));
    icon_->setStyleSheet(iconStyle());
    show();
    // The fill and border depend on the live flag, so the banner itself must be repainted even
    // when its size and visibility stay the same.
    update();
}

void LiveGameBanner::mousePressEvent(QMouseEvent* event) {
    // An event handler cannot wait for the sheet, so the future is detached and the coroutine runs
    // on until the sheet closes.
    if (event->button() == Qt::LeftButton) LiveGameFlows::showLiveGameSheet().detach();
}

void LiveGameBanner::paintEvent(QPaintEvent*) {
    const QColor colour = live_ ? AppColors::accentColor() : QColor(0xFF, 0x98, 0x00);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QColor fill = colour;
    fill.setAlphaF(0.15);
    p.setBrush(fill);
    p.setPen(QPen(colour, 1));
    // The half-pixel inset keeps the one-pixel border inside the widget: at a width of 100 the
    // outline runs from 0.5 to 99.5, and the pen covers 0 to 100 instead of being cut at the edge.
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
}

}  // namespace tallyhorn
