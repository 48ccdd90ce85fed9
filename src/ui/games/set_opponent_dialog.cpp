/*
 * Lets the player choose whom a game is played against and stores the result in the opponent
 * store. The static confirm and show are the entry points: confirm offers a stored opponent again,
 * and show opens the dialog and waits for its result. Inside, each way has its own body in a
 * stack, and one action button runs the import, pick or save that belongs to the way shown. A live
 * game is only noted as a choice; show starts it after the dialog has closed. The asynchronous
 * steps hold a guarded pointer and test it after a wait, because the dialog can be deleted
 * meanwhile.
 */
#include "ui/games/set_opponent_dialog.h"

#include <QtWidgets/QCheckBox>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPlainTextEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QRadioButton>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QStackedWidget>
#include <QtWidgets/QVBoxLayout>

#include "app/account/connectivity_utils.h"
#include "app/account/account_session.h"
#include "app/gamedata/game_system_service.h"
#include "app/games/live_game_service.h"
#include "app/games/opponent_list_store.h"
#include "app/reference/reference_source_resolver.h"
#include "app/shell/game_data_service.h"
#include "app/lists/list_lifecycle.h"
#include "app/lists/list_store.h"
#include "core/roster/army_list_metadata.h"
#include "app/base/service_registry.h"
#include "app/textimport/text_import_11e_service.h"
#include "core/gamedata/game_data_ids.h"
#include "core/roster/army_list.h"
#include "core/roster/army_list_parser.h"
#include "core/roster/list_links.h"
#include "core/textimport/text_format_registry.h"
#include "core/util/format_error.h"
#include "core/util/log.h"
#include "ui/games/live_game_sheet.h"
#include "ui/widgets/list_selection_sheet.h"
#include "ui/theme/app_colors.h"
#include "ui/base/app_root.h"
#include "ui/base/app_snackbar.h"
#include "ui/theme/app_theme.h"
#include "ui/theme/text_style.h"
#include "ui/widgets/bottom_sheet.h"
#include "ui/widgets/message_dialog.h"
#include "ui/widgets/sheet_yield.h"

namespace tallyhorn {
namespace {

// A game system as the player knows it: a directory key ("wh40k-11e_main") becomes its name.
QString setOpponentSystemName(const std::string& system) {
    // A text with a space is taken to be a display name already and is returned unchanged.
    const QString text = QString::fromStdString(system);
    return text.contains(QLatin1Char(' ')) ? text : GameDataService::formatGameSystemName(text);
}

// One slot for the whole process, null until a provider is set. It returns a reference so that the
// setter can write through it.
std::shared_ptr<ReferenceDataProvider>& opponentProviderOverride() {
    static std::shared_ptr<ReferenceDataProvider> p;
    return p;
}

// One way to set an opponent: its id, the text in the selector and the text on the action button.
struct WayText {
    int id;
    const char* label;
    const char* action;
};
// The order here is the order in the selector. The ids do not follow it, so a way is always looked
// up by id and never by its position.
constexpr WayText kWays[] = {
    {SetOpponentDialog::live, "Live Game (two devices)", "Join"},
    {SetOpponentDialog::shareCode, "Import from Share Code", "Import"},
    {SetOpponentDialog::ownList, "My Lists", "Choose"},
    {SetOpponentDialog::text, "Import from Text", "Import"},
    {SetOpponentDialog::faction, "Select Faction & Detachment", "Confirm"},
};

LiveGameService* opponentLiveService() { return ServiceRegistry::shared().find<LiveGameService>(); }

// True while a live game is linked. Without a live game service there can be no link, so the
// answer is false.
bool liveLinked() {
    LiveGameService* live = opponentLiveService();
    return live && live->link.value().has_value();
}

// A live game needs a signed-in account and the network; without them it only fails.
bool liveGameReachable() {
    // Each missing part counts as unreachable: no session, no network, no user, or a user for whom
    // isReal is false.
    AccountSession* session = ServiceRegistry::shared().find<AccountSession>();
    if (!session || session->isOffline()) return false;
    const std::optional<AccountUser> user = session->currentUser();
    return user && user->isReal();
}

// The first way shown when the live game is not: a share code needs the cloud, the player's own
// lists are always at hand.
int setOpponentFallbackWay() {
    AccountSession* session = ServiceRegistry::shared().find<AccountSession>();
    return session && session->hasCloudClient() && !session->isOffline() ? SetOpponentDialog::shareCode : SetOpponentDialog::ownList;
}

// Takes the second part of a name split at " - ": "A - B" and "A - B - C" both give "B", and "A"
// stays as it is. A hyphen without spaces around it does not split the name.
QString simplifiedFaction(const std::string& catalogue) {
    const QString name = QString::fromStdString(catalogue);
    const QStringList pieces = name.split(QStringLiteral(" - "));
    return pieces.size() > 1 ? pieces[1] : name;
}

// The name is taken by value because the coroutine still needs it after its wait, when a caller's
// temporary would be gone. A missing service or an empty answer counts as not installed, so the
// imports ask for the download and do not fail.
Future<bool> systemInstalled(std::string name) {
    GameSystemService* systems = ServiceRegistry::shared().find<GameSystemService>();
    if (!systems) co_return false;
    auto installed = co_await systems->getDownloadedGameSystems();
    co_return installed && installed->contains(QString::fromStdString(name));
}

QLabel* muted(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setWordWrap(true);
    TextStyle::apply(label, 12);
    // The colour is derived from the dialog background and computed inside the function, so it can
    // follow a palette switch together with that background.
    AppTheme::styleWith(label, [] { return QStringLiteral("color: %1;").arg(AppTheme::css(AppTheme::secondaryTextOn(AppColors::modalBackground()))); });
    return label;
}

QLabel* centred(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setWordWrap(true);
    label->setAlignment(Qt::AlignCenter);
    TextStyle::apply(label, 14);
    return label;
}

}  // namespace

// The override holds for every dialog from now on. Passing null returns to the provider of the
// active edition.
void SetOpponentDialog::setProviderForTests(std::shared_ptr<ReferenceDataProvider> provider) { opponentProviderOverride() = std::move(provider); }

// Resolved at each call, so a dialog follows the override or the edition in force when it loads.
std::shared_ptr<ReferenceDataProvider> SetOpponentDialog::provider() const {
    if (opponentProviderOverride()) return opponentProviderOverride();
    return ReferenceSourceResolver::providerOf(ReferenceSourceResolver::forActiveEdition());
}

// Needs the live game service, a list of the player's own and a list of the eleventh edition. Both
// confirm and the constructor use this, so the Live Game button and the live way are offered under
// the same condition. Being signed in and online is not part of it; that only decides which way is
// shown first.
bool SetOpponentDialog::livePlayAllowed(const ArmyList* playerList) {
    if (!opponentLiveService() || !playerList) return false;
    return EditionUtils::editionFor(playerList->gameSystemId).isEleventh();
}

// Builds one line for each part that is known and skips empty ones. With a list, the faction comes
// from its catalogue and the stored faction is not used. A store holding only the faction "X"
// gives "Faction: X", and one with nothing to show gives "Opponent".
QString SetOpponentDialog::describe(const OpponentListStore& store) {
    QStringList lines;
    if (store.list) {
        const std::string display = homebrewListDisplayName(store.list->name, store.list->catalogue);
        if (!display.empty()) lines << QStringLiteral("Name: ") + QString::fromStdString(display);
    }
    const QString faction = store.list ? simplifiedFaction(store.list->catalogue) : QString::fromStdString(store.faction);
    if (!faction.isEmpty()) lines << QStringLiteral("Faction: ") + faction;
    if (!store.disposition.empty()) lines << QStringLiteral("Disposition: ") + QString::fromStdString(store.disposition);
    return lines.isEmpty() ? QStringLiteral("Opponent") : lines.join(QLatin1Char('\n'));
}

// Finishes with true when the game can go on with the opponent in the store, and with false on a
// cancel or refusal. The store is held by reference across the waits, so it must outlive the
// returned future.
Future<bool> SetOpponentDialog::confirm(OpponentListStore& store, std::shared_ptr<const ArmyList> playerList) {
    // With neither a list nor a faction there is nothing to confirm. This goes first because show
    // makes its own check for a running live game, with a message that fits it.
    if (!store.list && store.faction.empty()) co_return co_await show(store, playerList);
    if (liveLinked()) {
        AppSnackbar::show(QStringLiteral("Live game in progress"), QStringLiteral("Leave the live game before starting another one."));
        co_return false;
    }
    const bool live = livePlayAllowed(playerList.get());
    QStringList buttons{QStringLiteral("Cancel")};
    // The live button comes and goes with the edition and list, so the answer is matched by its
    // text below. The texts here and in the comparisons must stay the same.
    if (live) buttons << QStringLiteral("Live Game");
    buttons << QStringLiteral("New Opponent") << QStringLiteral("Use Opponent");
    MessageDialog* dialog = MessageDialog::open(QStringLiteral("Opponent"), QStringLiteral("Your current VS opponent:"), buttons);
    dialog->setObjectName(QStringLiteral("confirmOpponentDialog"));
    auto* description = muted(describe(store), dialog);
    description->setObjectName(QStringLiteral("opponentDescription"));
    TextStyle::apply(description, 13);
    dialog->content()->addWidget(description);
    dialog->content()->addSpacing(12);
    auto* question = new QLabel(live ? QStringLiteral("Play a live game on two devices, use this opponent, or set a new one?")
                                     : QStringLiteral("Use them for this game, or set a new opponent?"),
                                dialog);
    question->setWordWrap(true);
    dialog->content()->addWidget(question);
    const QString answer = co_await dialog->result();
    if (answer == QStringLiteral("Use Opponent")) co_return true;
    if (answer == QStringLiteral("Live Game")) {
        const bool ok = co_await LiveGameFlows::showLiveGameStart(playerList);
        // The peer's list, stored by the live game, may be long: read off the event loop.
        if (ok) {
            // Awaited before the return, so that a caller who gets true does not read the store
            // while it is still loading.
            Future<bool> reading = store.loadOffTheEventLoop();
            (void)co_await reading;
        }
        co_return ok;
    }
    if (answer == QStringLiteral("New Opponent")) co_return co_await show(store, playerList);
    // Cancel lands here, as does any other answer that matches none of the buttons above.
    co_return false;
}

// Opens the dialog and waits until it has closed. True means that an opponent was stored or a live
// game was set up. As in confirm, the store must outlive the returned future.
Future<bool> SetOpponentDialog::show(OpponentListStore& store, std::shared_ptr<const ArmyList> playerList) {
    // Checked before the dialog is made, because storing another opponent during a linked game
    // would change whom that game is played against.
    if (liveLinked()) {
        AppSnackbar::show(QStringLiteral("Live game in progress"), QStringLiteral("Leave the live game before changing your opponent."));
        co_return false;
    }
    auto* dialog = new SetOpponentDialog(store, playerList, AppRoot::current());
    if (AppRoot* root = AppRoot::current()) root->addModal(dialog, false);
    dialog->open();
    // The dialog deletes itself on closing, so after the wait it may only be reached through this
    // guard.
    QPointer<SetOpponentDialog> guard(dialog);
    const bool stored = co_await dialog->result();
    // A live choice closes the dialog with false, like a cancel. Only this value tells the two
    // apart, so it has to be read before the result is used.
    const std::optional<QString> choice = guard ? guard->liveChoice() : std::nullopt;
    if (choice && playerList) {
        // Two awaits in one conditional expression crash GCC 12; one each.
        bool ok = false;
        if (*choice == QStringLiteral("host")) ok = co_await LiveGameFlows::hostLiveGame(playerList);
        else ok = co_await LiveGameFlows::showJoinLiveGameDialog(playerList);
        if (ok) {
            Future<bool> reading = store.loadOffTheEventLoop();
            (void)co_await reading;
        }
        co_return ok;
    }
    co_return stored;
}

// Builds all bodies at once, including those of ways that are not offered. The first setWay comes
// last because it touches the selector, the stack, the input fields and the buttons, which must
// all exist by then.
SetOpponentDialog::SetOpponentDialog(OpponentListStore& store, std::shared_ptr<const ArmyList> playerList, QWidget* parent)
    : QDialog(parent), store_(store), playerList_(std::move(playerList)) {
    setObjectName(QStringLiteral("setOpponentDialog"));
    setWindowTitle(QStringLiteral("Set Opponent"));
    setModal(true);
    // The own-list sheet opens in the main window, which this dialog blocks.
    new SheetYield(this);
    setAttribute(Qt::WA_DeleteOnClose);
    setMinimumWidth(280);
    setMaximumWidth(1000);
    // Made again on a palette switch: its texts follow the palette, so must what they sit on.
    AppTheme::styleWith(this, [] { return QStringLiteral("QDialog#setOpponentDialog { background: %1; }").arg(AppTheme::css(AppColors::modalBackground())); });
    // Only the live way can be missing from the offered ones. Both fallback ways are therefore
    // always present, and the first setWay cannot be refused.
    const bool live = livePlayAllowed(playerList_.get());
    for (const WayText& w : kWays)
        if (w.id != SetOpponentDialog::live || live) ways_.push_back(w.id);
    way_ = live && liveGameReachable() ? SetOpponentDialog::live : setOpponentFallbackWay();

    auto* column = new QVBoxLayout(this);
    auto* title = new QLabel(QStringLiteral("Set Opponent"), this);
    title->setObjectName(QStringLiteral("dialogTitle"));
    TextStyle::apply(title, 18, QFont::DemiBold);
    column->addWidget(title);
    selector_ = new QComboBox(this);
    selector_->setObjectName(QStringLiteral("opponentWaySelector"));
    // Each entry carries its way id as item data. Without the live way all positions shift by one,
    // so an index alone would not name a way.
    for (int id : ways_)
        for (const WayText& w : kWays)
            if (w.id == id) selector_->addItem(QString::fromUtf8(w.label), id);
    column->addWidget(selector_);
    column->addSpacing(16);
    bodies_ = new QStackedWidget(this);
    bodies_->setMaximumHeight(400);
    column->addWidget(bodies_, 1);

    // Way 5, live.
    auto* liveBody = new QWidget(bodies_);
    // The number in each body's object name must equal the id of its way, because setWay finds the
    // body by that name.
    liveBody->setObjectName(QStringLiteral("wayBody:5"));
    {
        auto* l = new QVBoxLayout(liveBody);
        // The player's list may be null here even though the live way needs one, since this body
        // is built in any case.
        const QString display = playerList_ ? QString::fromStdString(homebrewListDisplayName(playerList_->name, playerList_->catalogue)) : QString();
        l->addWidget(centred(QStringLiteral("Play \"") + display +
                                 QStringLiteral("\" on two devices. Your opponent opens this on their device with their own list. One of you "
                                                "shows a code and the other scans or types it."),
                             liveBody));
        l->addSpacing(16);
        for (const auto& [label, value] : {std::pair{QStringLiteral("Show My Code"), QStringLiteral("host")},
                                           std::pair{QStringLiteral("Scan or Enter a Code"), QStringLiteral("join")}}) {
            auto* b = new QPushButton(label, liveBody);
            b->setObjectName(QStringLiteral("liveWay:") + value);
            // Push buttons in a QDialog are auto-default, so Enter could press one of them. It is
            // switched off on these buttons to leave Enter to the action button.
            b->setAutoDefault(false);
            connect(b, &QPushButton::clicked, this, [this, value = value] {
                // Stored before the close, since close delivers the result and show then reads the
                // choice.
                liveChoice_ = value;
                close(false);
            });
            l->addWidget(b);
        }
        l->addStretch(1);
    }
    // Way 0, share code.
    auto* shareBody = new QWidget(bodies_);
    shareBody->setObjectName(QStringLiteral("wayBody:0"));
    {
        auto* l = new QVBoxLayout(shareBody);
        shareField_ = new QLineEdit(shareBody);
        shareField_->setObjectName(QStringLiteral("shareCodeField"));
        shareField_->setPlaceholderText(QStringLiteral("Enter list ID or URL"));
        l->addWidget(shareField_);
        l->addWidget(muted(QStringLiteral("Find the list ID using the copy code\nbutton on the shared list page"), shareBody));
        l->addStretch(1);
        connect(shareField_, &QLineEdit::textChanged, this, [this] { refreshControls(); });
    }
    // Way 4, own lists.
    auto* ownBody = new QWidget(bodies_);
    ownBody->setObjectName(QStringLiteral("wayBody:4"));
    {
        auto* l = new QVBoxLayout(ownBody);
        l->addWidget(centred(QStringLiteral("Use one of your own saved lists as the opponent."), ownBody));
        l->addSpacing(16);
        auto* b = new QPushButton(QStringLiteral("Choose a List"), ownBody);
        b->setObjectName(QStringLiteral("chooseOwnList"));
        b->setAutoDefault(false);
        connect(b, &QPushButton::clicked, this, [this] { pickOwnList().detach(); });
        l->addWidget(b);
        l->addStretch(1);
    }
    // Way 3, pasted text.
    auto* textBody = new QWidget(bodies_);
    textBody->setObjectName(QStringLiteral("wayBody:3"));
    {
        auto* l = new QVBoxLayout(textBody);
        textField_ = new QPlainTextEdit(textBody);
        textField_->setObjectName(QStringLiteral("listTextField"));
        textField_->setPlaceholderText(QStringLiteral("Paste an 11th edition list text export"));
        l->addWidget(textField_, 1);
        l->addWidget(muted(QStringLiteral("Warhammer app, New Recruit (tournament), and Tallyhorn (Detailed Text or WTC Text) exports are supported."),
                           textBody));
    }
    // Way 1, faction and detachments.
    auto* factionBody = new QWidget(bodies_);
    factionBody->setObjectName(QStringLiteral("wayBody:1"));
    {
        auto* l = new QVBoxLayout(factionBody);
        factionBox_ = new QComboBox(factionBody);
        factionBox_->setObjectName(QStringLiteral("factionBox"));
        factionBox_->setPlaceholderText(QStringLiteral("Select Faction"));
        l->addWidget(factionBox_);
        l->addSpacing(16);
        auto* scroll = new QScrollArea(factionBody);
        scroll->setWidgetResizable(true);
        scroll->setFrameShape(QFrame::NoFrame);
        detachmentList_ = new QWidget(scroll);
        detachmentLayout_ = new QVBoxLayout(detachmentList_);
        detachmentLayout_->setContentsMargins(0, 0, 0, 0);
        scroll->setWidget(detachmentList_);
        l->addWidget(scroll, 1);
        // The activated signal comes only from the user. That lets chooseFaction set the index
        // itself without calling itself again.
        connect(factionBox_, &QComboBox::activated, this, [this](int index) { chooseFaction(factionBox_->itemText(index)); });
    }
    // The order in the stack has no meaning, as setWay searches by object name.
    for (QWidget* b : {liveBody, shareBody, ownBody, textBody, factionBody}) bodies_->addWidget(b);

    busyLabel_ = muted(QString(), this);
    busyLabel_->setObjectName(QStringLiteral("opponentBusy"));
    column->addWidget(busyLabel_);
    auto* row = new QHBoxLayout();
    row->addStretch(1);
    cancel_ = new QPushButton(QStringLiteral("Cancel"), this);
    cancel_->setObjectName(QStringLiteral("dialogButton:Cancel"));
    cancel_->setAutoDefault(false);
    action_ = new QPushButton(this);
    action_->setObjectName(QStringLiteral("opponentAction"));
    // Enter presses this button, whichever way is shown.
    action_->setDefault(true);
    row->addWidget(cancel_);
    row->addWidget(action_);
    column->addLayout(row);
    connect(cancel_, &QPushButton::clicked, this, [this] { pressCancel(); });
    connect(action_, &QPushButton::clicked, this, [this] { pressAction(); });
    connect(selector_, &QComboBox::activated, this, [this](int index) { setWay(selector_->itemData(index).toInt()); });

    setWay(way_);
    // Runs detached and fills the faction box when the answer comes. The other ways can be used
    // meanwhile.
    loadFactions(this).detach();
}

// Ignores a way that is not offered and any change while an import runs, so the body on view
// always belongs to the running work. Setting the selector keeps it right when the call comes from
// code, and raises no activated signal.
void SetOpponentDialog::setWay(int way) {
    if (busy_ || std::find(ways_.begin(), ways_.end(), way) == ways_.end()) return;
    way_ = way;
    selector_->setCurrentIndex(selector_->findData(way));
    for (int i = 0; i < bodies_->count(); ++i)
        if (bodies_->widget(i)->objectName() == QStringLiteral("wayBody:%1").arg(way)) bodies_->setCurrentIndex(i);
    // Only the two ways with an input field take the focus.
    if (way == shareCode) shareField_->setFocus();
    else if (way == text) textField_->setFocus();
    refreshControls();
}

QString SetOpponentDialog::actionLabel() const {
    for (const WayText& w : kWays)
        if (w.id == way_) return QString::fromUtf8(w.action);
    return {};
}

// The one place that turns the busy state into what the controls allow. The action button stays
// enabled with an empty field; pressAction decides whether there is anything to do.
void SetOpponentDialog::refreshControls() {
    action_->setText(actionLabel());
    action_->setEnabled(!busy_);
    cancel_->setEnabled(!busy_);
    selector_->setEnabled(!busy_);
    busyLabel_->setVisible(busy_);
}

void SetOpponentDialog::setBusy(bool busy) {
    busy_ = busy;
    refreshControls();
}

// Every way out of the dialog ends here. The flag makes sure the result is set once, so a second
// close changes nothing. The result is delivered before done, because done hides the dialog and
// starts its deletion.
void SetOpponentDialog::close(bool stored) {
    if (closed_) return;
    closed_ = true;
    result_.setValue(stored);
    done(stored ? QDialog::Accepted : QDialog::Rejected);
}

// Qt calls this for Escape and for the window's close button. When it returns early the dialog
// stays visible, and the close is ignored.
void SetOpponentDialog::reject() {
    if (busy_) return;  // an import runs: the dialog stays until it ends
    close(false);
}

void SetOpponentDialog::pressCancel() {
    if (!busy_) close(false);
}

// Runs the work of the way shown. Input that is not complete, such as an empty code or a faction
// without a ticked detachment, does nothing and leaves the dialog open.
void SetOpponentDialog::pressAction() {
    if (busy_) return;
    switch (way_) {
    case live:
        // The action button joins a game, the same as the second button in the live body. Hosting
        // is reached only through the first one.
        liveChoice_ = QStringLiteral("join");
        close(false);
        break;
    case shareCode:
        if (!shareField_->text().isEmpty()) importShare(this).detach();
        break;
    case text: importText(this).detach(); break;
    case ownList: pickOwnList().detach(); break;
    case faction:
        if (faction_ && !ticked_.empty()) {
            QPointer<SetOpponentDialog> self(this);
            // A disposition is saved only when a ticked detachment is its source. Otherwise an
            // empty text is stored, which describe leaves out.
            const std::string disposition = dispositionSource_ ? disposition_.value_or("") : std::string();
            // The save may finish after the dialog is gone, so the handler closes it through the
            // guard.
            store_.saveFactionDetachment(*faction_, ticked_, disposition).onFinished([self] {
                if (self) self->close(true);
            });
        }
        break;
    }
}

// ---- Way 0 ----------------------------------------------------------------------------------

Future<void> SetOpponentDialog::importShare(QPointer<SetOpponentDialog> self) {
    // The three early exits below come before the busy state is set, so they have nothing to
    // reset.
    const bool offline = co_await ConnectivityUtils::isOffline();
    if (!self) co_return;
    if (offline) {
        AppSnackbar::plain(QStringLiteral("No Internet"), QStringLiteral("Please connect to the internet to import a list."));
        co_return;
    }
    AccountSession* account = ServiceRegistry::shared().find<AccountSession>();
    if (!account || !account->hasCloudClient()) {
        AppSnackbar::plain(QStringLiteral("Not available yet"), QStringLiteral("Importing a shared list is not available yet."));
        co_return;
    }
    self->setBusy(true);
    self->busyLabel_->setText(QStringLiteral("Importing list..."));
    try {
        // The field takes a bare id or a whole link; this reduces the text to the id the account
        // is asked for.
        const std::string id = extractListIdFromUrl(self->shareField_->text().toStdString());
        Future<std::optional<SharedArmyList>> fetching = account->getSharedArmyList(id);
        const std::optional<SharedArmyList> shared = co_await fetching;
        if (!self) co_return;
        if (!shared) {
            AppSnackbar::plain(QStringLiteral("Error"), QStringLiteral("List not found."));
        } else {
            // Turns the shared system name into a directory key. One variant word is replaced by
            // "main", and a name without an underscore gets "_main" added: "wh40k-11e" becomes
            // "wh40k-11e_main", while "wh40k-11e_main" stays as it is.
            QString system = QString::fromStdString(shared->gameSystemName).replace(QStringLiteral("Rustwagon"), QStringLiteral("main"));
            if (!system.contains(QLatin1Char('_'))) system += QStringLiteral("_main");
            const bool installed = co_await systemInstalled(system.toStdString());
            if (!self) co_return;
            // The roster is parsed only when its game system is installed. Otherwise the user is
            // told which one to download, and the dialog stays open for another try.
            if (!installed) {
                AppSnackbar::plain(QStringLiteral("Game System Required"), QStringLiteral("Please download the ") + setOpponentSystemName(system.toStdString()) +
                                                                                  QStringLiteral(" game system first."));
            } else {
                auto list = std::make_shared<const ArmyList>(ArmyListParser::parseArmyList(shared->rosterData));
                // The owner's id and name are stored with the list. A share without them gives
                // empty texts.
                auto pendingSave = self->store_.save(list, shared->ownerUserId.value_or(""), shared->ownerUsername.value_or(""));
                co_await pendingSave;
                if (!self) co_return;
                self->setBusy(false);
                self->close(true);
                co_return;
            }
        }
    } catch (const std::exception& e) {
        // The cause is read from the error text, and the first match wins: a text with both "401"
        // and "network" is reported as an authentication error. The dialog is not touched in this
        // block because it may be gone.
        const std::string t = e.what();
        QString message = QStringLiteral("Failed to import list");
        if (t.find("401") != std::string::npos || t.find("UNAUTHENTICATED") != std::string::npos)
            message = QStringLiteral("Authentication error. Please try again.");
        else if (t.find("404") != std::string::npos) message = QStringLiteral("List not found. Please check the ID and try again.");
        else if (t.find("network") != std::string::npos || t.find("connection") != std::string::npos)
            message = QStringLiteral("Network error. Please check your connection and try again.");
        AppSnackbar::plain(QStringLiteral("Import Failed"), message, std::chrono::seconds(4));
    }
    // Reached on each path that stored nothing, so that the user can correct the code and try
    // again.
    if (self) self->setBusy(false);
}

// ---- Way 3 ----------------------------------------------------------------------------------

Future<void> SetOpponentDialog::importText(QPointer<SetOpponentDialog> self) {
    // Text made only of white space is empty after the trim and is treated as missing.
    const std::string listText = self->textField_->toPlainText().trimmed().toStdString();
    if (listText.empty()) {
        AppSnackbar::show(QStringLiteral("Missing Text"), QStringLiteral("Please paste a list text export."));
        co_return;
    }
    // The format is checked before the busy state and any lookup, so an unsupported text is
    // refused at once.
    if (!sniffTextFormat(listText)) {
        AppSnackbar::show(QStringLiteral("Unsupported Format"),
                          QStringLiteral("Supported formats: 11th edition exports from the official Warhammer app, New Recruit (tournament format), "
                                         "and Tallyhorn Detailed Text or WTC Text exports."));
        co_return;
    }
    self->setBusy(true);
    self->busyLabel_->setText(QStringLiteral("Importing list..."));
    // Text imports accept one edition only, so the system is fixed here and not read from the
    // text.
    auto pendingSystemInstalled = systemInstalled("wh40k-11e_main");
    const bool installed = co_await pendingSystemInstalled;
    if (!self) co_return;
    if (!installed) {
        AppSnackbar::show(QStringLiteral("Game System Required"), QStringLiteral("Please download the ") + setOpponentSystemName("wh40k-11e_main") +
                                                                             QStringLiteral(" game system first."));
        self->setBusy(false);
        co_return;
    }
    try {
        TextImport11eService* importer = ServiceRegistry::shared().find<TextImport11eService>();
        // Registers the service on first use, so the next import finds the same one.
        if (!importer) importer = &ServiceRegistry::shared().put(std::make_shared<TextImport11eService>());
        ImportResult result = co_await importer->importText(listText);
        if (!self) co_return;
        if (!result.list) throw std::runtime_error("the import gave no list");
        // Copied into a list that can still be changed, because the name may have to be filled in
        // before saving.
        auto list = std::make_shared<ArmyList>(*result.list);
        // A name that is empty or only white space would leave the opponent unnamed, so it gets a
        // fixed one.
        if (QString::fromStdString(list->name).trimmed().isEmpty()) list->name = "Opponent List";
        co_await self->store_.save(list);
        if (!self) co_return;
        const std::size_t warnings = result.warnings.size();
        self->setBusy(false);
        self->close(true);
        // The opponent counts as set in spite of warnings. The message comes after the close, and
        // the count was taken from the local result, so nothing here needs the dialog.
        if (warnings > 0)
            AppSnackbar::show(QStringLiteral("Imported with Warnings"),
                              QString::number(warnings) + QStringLiteral(" part(s) of the text could not be matched exactly."));
        co_return;
    } catch (const FormatError& e) {
        // The first two handlers show the error's own text to the user. The general one below logs
        // its text and shows a fixed sentence; it has to stay last, since handlers are tried in
        // order.
        Log::error(std::string("Opponent text import format error: ") + e.what());
        AppSnackbar::error(QStringLiteral("Import Failed"), QString::fromUtf8(e.what()));
    } catch (const StateError& e) {
        Log::error(std::string("Opponent text import error: ") + e.what());
        AppSnackbar::error(QStringLiteral("Import Failed"), QString::fromUtf8(e.what()));
    } catch (const std::exception& e) {
        Log::error(std::string("Opponent text import error: ") + e.what());
        AppSnackbar::error(QStringLiteral("Import Failed"), QStringLiteral("Failed to import the list text."));
    }
    if (self) self->setBusy(false);
}

// ---- Way 4 ----------------------------------------------------------------------------------

Future<void> SetOpponentDialog::pickOwnList() { return pickOwn(this); }

// Waits for the selection sheet, then loads the picked list in full and saves it as the opponent.
// The busy test at the start stops a pick during another import.
Future<void> SetOpponentDialog::pickOwn(QPointer<SetOpponentDialog> self) {
    if (!self || self->busy_) co_return;
    // Shared by the tap handler and this coroutine, so it lives as long as either needs it. It
    // stays empty when the sheet is closed without a tap, and that is how a cancelled pick is
    // recognised.
    auto picked = std::make_shared<std::optional<ArmyListMetadata>>();
    ListSelectionOptions options;
    options.title = QStringLiteral("Choose Opponent List");
    options.subtitle = QStringLiteral("Pick one of your own lists to play against.");
    options.onItemTap = [picked](BottomSheet* sheet, ArmyListMetadata list) -> Future<void> {
        *picked = std::move(list);
        if (sheet) sheet->dismiss();
        return Future<void>::ready();
    };
    auto pendingPick = showListSelectionSheet(std::move(options));
    (void)co_await pendingPick;
    if (!self || !*picked) co_return;
    // A copy of its own, since the id and name are still needed for the messages after the waits.
    const ArmyListMetadata meta = **picked;
    self->setBusy(true);
    self->busyLabel_->setText(QStringLiteral("Loading list..."));
    try {
        const bool installed = co_await systemInstalled(meta.gameSystemName);
        if (!self) co_return;
        if (!installed) {
            AppSnackbar::show(QStringLiteral("Game System Required"),
                              QStringLiteral("Download \"") + setOpponentSystemName(meta.gameSystemName) + QStringLiteral("\" before using this list."));
        } else {
            ListLifecycle* app = ServiceRegistry::shared().find<ListLifecycle>();
            if (!app) throw std::runtime_error("no saved lists");
            // The sheet gives only the metadata, so the whole list is read by its id. A missing
            // list store or an unreadable list is thrown and ends in the same error message.
            std::shared_ptr<ArmyList> list = co_await app->listStore().loadFullArmyList(meta.id);
            if (!list) throw std::runtime_error("the list could not be read");
            if (!self) co_return;
            co_await self->store_.save(list);
            if (!self) co_return;
            self->setBusy(false);
            self->close(true);
            co_return;
        }
    } catch (const std::exception& e) {
        Log::error("Set opponent: failed to load own list " + meta.id + ": " + e.what());
        AppSnackbar::error(QStringLiteral("Error"), QStringLiteral("Could not load \"") +
                                                        QString::fromStdString(homebrewListDisplayName(meta.name, meta.catalogue)) +
                                                        QStringLiteral("\"."));
    }
    if (self) self->setBusy(false);
}

// ---- Way 1 ----------------------------------------------------------------------------------

Future<void> SetOpponentDialog::loadFactions(QPointer<SetOpponentDialog> self) {
    // Runs one load at a time and none once factions are present. After an empty answer or a
    // failure the list is still empty, so a further call would load again.
    if (!self || !self->factions_.empty() || self->loadingFactions_) co_return;
    self->loadingFactions_ = true;
    try {
        std::vector<std::string> factions = co_await self->provider()->getAllFactions();
        if (!self) co_return;
        self->factions_ = std::move(factions);
        self->factionBox_->clear();
        for (const auto& f : self->factions_) self->factionBox_->addItem(QString::fromStdString(f));
        // Adding the first item to an empty combo box selects it. Resetting the index shows the
        // placeholder instead, so no faction looks chosen before the user picks one.
        self->factionBox_->setCurrentIndex(-1);
        // An empty list says why instead of staying silently empty.
        if (self->factions_.empty())
            self->factionBox_->setPlaceholderText(
                QStringLiteral("No factions: the reference data is not on this device. Go online and open the Reference tab."));
    } catch (const std::exception& e) {
        Log::error(std::string("Error loading factions: ") + e.what());
    }
    // Reset after a failure too, since a flag left set would block any later load.
    if (self) self->loadingFactions_ = false;
}

QStringList SetOpponentDialog::factions() const {
    QStringList out;
    for (const auto& f : factions_) out << QString::fromStdString(f);
    return out;
}

// The faction is set before the load starts, because loadDetachments compares its own faction with
// this one to tell whether its answer is still wanted. A name missing from the box clears the
// selection shown.
void SetOpponentDialog::chooseFaction(const QString& faction) {
    if (busy_) return;
    faction_ = faction.toStdString();
    factionBox_->setCurrentIndex(factionBox_->findText(faction));
    loadDetachments(this, *faction_).detach();
}

// Clears everything that belonged to the previous faction and fills it again in three steps:
// detachments, points, dispositions. The faction is passed by value because it is compared after
// each wait. If A is chosen and then B, the late answer for A finds B set and is dropped.
Future<void> SetOpponentDialog::loadDetachments(QPointer<SetOpponentDialog> self, std::string faction) {
    self->detachments_.clear();
    self->ticked_.clear();
    self->dispositionSource_.reset();
    self->disposition_.reset();
    self->points_.clear();
    self->dispositions_.clear();
    self->rebuildDetachments();
    try {
        auto provider = self->provider();
        std::vector<std::string> detachments = co_await provider->getDetachmentsByFaction(faction);
        // Answers for a faction no longer chosen are dropped: the rows show the chosen one's.
        if (!self || self->faction_ != faction) co_return;
        self->detachments_ = std::move(detachments);
        // The names are shown as soon as they are known. Points and dispositions join them in the
        // rebuild at the end, and a tick made in between is kept.
        self->rebuildDetachments();
        auto points = co_await provider->getDetachmentPoints(faction);
        if (!self || self->faction_ != faction) co_return;
        for (const auto& [name, dp] : points) self->points_[name] = dp;
        auto labels = co_await provider->getDetachmentDispositionLabels();
        if (!self || self->faction_ != faction) co_return;
        for (const auto& [name, list] : labels) self->dispositions_[name] = list;
    } catch (const std::exception& e) {
        // A failure keeps what has already arrived. If only the points cannot be read, the
        // detachments are still listed, without them.
        Log::error(std::string("Error loading detachments: ") + e.what());
    }
    if (self && self->faction_ == faction) self->rebuildDetachments();
}

// Gives one title for each detachment in the same order, since rebuildDetachments pairs the two by
// index. A detachment worth 2 points reads "Name (2DP)", and one with unknown points shows just
// its name.
QStringList SetOpponentDialog::detachmentTitles() const {
    QStringList out;
    for (const auto& d : detachments_) {
        auto it = points_.find(d);
        out << QString::fromStdString(d) + (it != points_.end() ? QStringLiteral(" (%1DP)").arg(it->second) : QString());
    }
    return out;
}

// Takes over a disposition only when the detachment has exactly one, since with several the user
// has to choose. In every other case both fields are cleared. They are set and cleared as a pair,
// so a disposition never stays without its source.
void SetOpponentDialog::pickDispositionFrom(const std::optional<std::string>& detachment) {
    if (detachment) {
        auto it = dispositions_.find(*detachment);
        if (it != dispositions_.end() && it->second.size() == 1) {
            dispositionSource_ = detachment;
            disposition_ = it->second.front();
            return;
        }
    }
    dispositionSource_.reset();
    disposition_.reset();
}

// Keeps the ticked detachments in the order they were ticked. A call that changes nothing adds no
// duplicate.
void SetOpponentDialog::setTicked(const QString& detachmentText, bool ticked) {
    if (busy_) return;
    const std::string d = detachmentText.toStdString();
    const bool isTicked = std::find(ticked_.begin(), ticked_.end(), d) != ticked_.end();
    if (ticked && !isTicked) {
        ticked_.push_back(d);
        // The first detachment with a single disposition sets it. Later ticks leave it alone, so
        // they cannot overrule an earlier or chosen one.
        if (!dispositionSource_) pickDispositionFrom(d);
    } else if (!ticked && isTicked) {
        ticked_.erase(std::remove(ticked_.begin(), ticked_.end(), d), ticked_.end());
        // Only removing the source needs a new one. With A, B and C ticked, A the source and B
        // offering two dispositions, unticking A moves on to C. If none of the rest has exactly
        // one, the disposition is cleared.
        if (dispositionSource_ == d) {
            std::optional<std::string> next;
            for (const auto& t : ticked_) {
                auto it = dispositions_.find(t);
                if (it != dispositions_.end() && it->second.size() == 1) {
                    next = t;
                    break;
                }
            }
            pickDispositionFrom(next);
        }
    }
    rebuildDetachments();
}

// A choice by the user replaces the automatic one and makes this detachment the source, so
// unticking it later drops the choice.
void SetOpponentDialog::chooseDisposition(const QString& detachment, const QString& label) {
    dispositionSource_ = detachment.toStdString();
    disposition_ = label.toStdString();
    rebuildDetachments();
}

// Makes all rows again from the stored state. The check boxes and radio buttons hold nothing of
// their own, so each change goes into the fields first and then through here.
void SetOpponentDialog::rebuildDetachments() {
    while (QLayoutItem* item = detachmentLayout_->takeAt(0)) {
        if (QWidget* w = item->widget()) {
            // The rebuild is often started by a signal from a check box or radio button in one of
            // these rows. Late deletion lets that signal finish, and hiding removes the old row
            // from view until then.
            w->hide();
            w->deleteLater();
        }
        // Taking an item from a layout passes its ownership to the caller. The closing stretch is
        // such an item without a widget.
        delete item;
    }
    if (!faction_) return;
    if (detachments_.empty()) {
        detachmentLayout_->addWidget(muted(QStringLiteral("No detachments found"), detachmentList_));
        return;
    }
    const QStringList titles = detachmentTitles();
    for (std::size_t i = 0; i < detachments_.size(); ++i) {
        const std::string d = detachments_[i];
        auto* row = new QWidget(detachmentList_);
        auto* l = new QVBoxLayout(row);
        l->setContentsMargins(0, 0, 0, 0);
        auto* box = new QCheckBox(titles[static_cast<int>(i)], row);
        box->setObjectName(QStringLiteral("detachment:") + QString::fromStdString(d));
        // Set before the signal is connected; the other way round, restoring a tick would call
        // setTicked and start another rebuild.
        box->setChecked(std::find(ticked_.begin(), ticked_.end(), d) != ticked_.end());
        connect(box, &QCheckBox::toggled, this, [this, d](bool on) { setTicked(QString::fromStdString(d), on); });
        l->addWidget(box);
        auto it = dispositions_.find(d);
        if (it != dispositions_.end() && !it->second.empty()) {
            QStringList labels;
            for (const auto& s : it->second) labels << QString::fromStdString(s);
            auto* sub = muted(QStringLiteral("Disposition: ") + labels.join(QStringLiteral(" or ")), row);
            sub->setContentsMargins(24, 0, 0, 0);
            l->addWidget(sub);
            // The choices appear under ticked detachments only, so an unticked one cannot become
            // the source.
            if (box->isChecked())
                for (const QString& label : labels) {
                    auto* option = new QRadioButton(labels.size() < 2 ? QStringLiteral("Use Disposition") : QStringLiteral("Use ") + label, row);
                    option->setObjectName(QStringLiteral("disposition:") + QString::fromStdString(d) + QStringLiteral(":") + label);
                    // Automatic exclusion works only among siblings, and each row is a parent of
                    // its own. The single choice across all rows comes from the stored pair
                    // instead, which the rebuild shows.
                    option->setAutoExclusive(false);
                    // The source is compared as well as the label, because two detachments can
                    // offer the same disposition.
                    option->setChecked(dispositionSource_ == d && disposition_ == label.toStdString());
                    // Clicking the selected option again stores the same choice, and the rebuild
                    // shows it checked, so a click cannot clear it.
                    connect(option, &QRadioButton::clicked, this, [this, d, label] { chooseDisposition(QString::fromStdString(d), label); });
                    l->addWidget(option);
                }
        }
        detachmentLayout_->addWidget(row);
    }
    // Takes up the spare height, so that a few rows stay at the top and are not spread over the
    // scroll area.
    detachmentLayout_->addStretch(1);
}

}  // namespace tallyhorn
