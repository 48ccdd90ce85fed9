/*
 * Runs the two modal lobbies of a live game: the host's, which opens a lobby and shows its code,
 * and the guest's, which shows the proposed setup and sends an answer. Both listen to cells of the
 * shared LiveGameService and rebuild their widgets from its current values, so there is no
 * separate view state to keep in step beyond a few flags. show() opens the dialog and returns a
 * future; finish() settles that future once and closes the dialog, which then deletes itself. The
 * host side also has a coroutine for opening the lobby and a timer for the code's expiry.
 */
#include "ui/games/live_lobby_dialogs.h"

#include <QtGui/QClipboard>
#include <QtGui/QGuiApplication>
#include <QtGui/QKeyEvent>
#include <QtCore/QTimer>
#include <QtWidgets/QGridLayout>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QProgressBar>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QVBoxLayout>

#include "app/games/game_tracking_controller.h"
#include "app/games/live_game_service.h"
#include "app/base/service_registry.h"
#include "app/util/clock.h"
#include "core/gamedata/game_data_ids.h"
#include "core/games/live_setup.h"
#include "core/roster/army_list.h"
#include "ui/theme/app_colors.h"
#include "ui/base/app_root.h"
#include "ui/base/app_snackbar.h"
#include "ui/theme/app_theme.h"
#include "ui/theme/warning_ink.h"
#include "ui/base/platform_service.h"
#include "ui/theme/text_style.h"
#include "ui/widgets/dialog_fit.h"
#include "ui/widgets/qr_code_image.h"

namespace tallyhorn {
namespace {

// Plain text format matters because peer names and notes pass through here. `muted` picks both the
// smaller size (12, not 14) and the secondary ink.
QLabel* lobbyText(const QString& text, QWidget* parent, bool muted = false) {
    auto* label = new QLabel(text, parent);
    label->setWordWrap(true);
    label->setTextFormat(Qt::PlainText);
    TextStyle::apply(label, muted ? 12 : 14);
    AppTheme::followInk(label, muted ? AppColors::secondaryText() : AppColors::primaryText());
    return label;
}

// A range of 0 to 0 puts QProgressBar in its busy mode, which moves without a known end.
QWidget* spinner(QWidget* parent) {
    auto* bar = new QProgressBar(parent);
    bar->setObjectName(QStringLiteral("lobbySpinner"));
    bar->setRange(0, 0);
    bar->setTextVisible(false);
    bar->setMaximumHeight(6);
    return bar;
}

// Falls back to a neutral name both when no user name has arrived and when it is an empty string,
// so the sentences built from it always have a subject.
QString liveLobbyDialogsPeerName(const LiveGameService& s) {
    const auto& name = s.peerUsername.value();
    return name && !name->empty() ? QString::fromStdString(*name) : QStringLiteral("Your opponent");
}

// Empties a layout for a rebuild. Widgets are deleted later, not at once, because a rebuild can
// run inside the click handler of a button that sits in this very layout (respond() does so).
// Hiding them first takes them off the screen and sets the explicit-hide flag by which bodyText(),
// qrImage() and press() skip them.
void clearLayout(QLayout* layout) {
    while (QLayoutItem* item = layout->takeAt(0)) {
        if (QWidget* w = item->widget()) {
            w->hide();
            w->deleteLater();
        }
        // Nested layouts are emptied before their item goes, since deleting a layout does not
        // delete the widgets it arranges.
        if (QLayout* inner = item->layout()) clearLayout(inner);
        delete item;
    }
}

void styleDialog(QDialog* d) {
    d->setModal(true);
    // The dialog deletes itself after closing, so callers keep the future and coroutines hold a
    // QPointer, not a plain pointer.
    d->setAttribute(Qt::WA_DeleteOnClose);
    d->setMinimumWidth(360);
    AppTheme::styleWith(d, [] { return QStringLiteral("QDialog { background: %1; }").arg(AppTheme::css(AppColors::modalBackground())); });
    keepDialogFitted(d);
}

void openOverRoot(QDialog* d) {
    // The dialog is made known to the root, if there is one, before it opens. open() does not
    // block; the outcome arrives through the dialog's future.
    if (AppRoot* root = AppRoot::current()) root->addModal(d, false);
    d->open();
}

// The host's setup asks for the guest's confirmation. Read with a checked accessor: the setup
// is the peer's JSON, and a step of another type is simply not the confirm step.
bool isConfirmStep(const nlohmann::ordered_json& setup) {
    if (!setup.is_object()) return false;
    auto step = setup.find("step");
    // The order of the tests matters: a missing step must not be dereferenced, and get_ref()
    // throws on a value that is not a string.
    return step != setup.end() && step->is_string() && step->get_ref<const std::string&>() == "confirm";
}

// The peer's user name and setup texts are shown as typed, never as markup.
QLabel* lobbyPlainLabel(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    return label;
}

QLabel* dialogTitle(const QString& text, QWidget* parent) {
    auto* title = lobbyPlainLabel(text, parent);
    title->setObjectName(QStringLiteral("dialogTitle"));
    TextStyle::apply(title, 16, QFont::DemiBold);
    return title;
}

}  // namespace

// ---- Host -----------------------------------------------------------------------------------

HostLobbyDialog::HostLobbyDialog(LiveGameService& service, std::shared_ptr<const ArmyList> playerList, QWidget* parent)
    : QDialog(parent), service_(service), list_(std::move(playerList)) {
    setObjectName(QStringLiteral("hostLobbyDialog"));
    setWindowTitle(QStringLiteral("Live game"));
    styleDialog(this);
    auto* column = new QVBoxLayout(this);
    column->addWidget(dialogTitle(QStringLiteral("Live game"), this));
    body_ = new QWidget(this);
    bodyLayout_ = new QVBoxLayout(body_);
    bodyLayout_->setContentsMargins(0, 0, 0, 0);
    column->addWidget(body_, 1);
    auto* row = new QHBoxLayout();
    row->addStretch(1);
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
    cancel->setObjectName(QStringLiteral("dialogButton:Cancel"));
    // Push buttons in a QDialog are auto-default, so without this Enter could cancel the lobby.
    cancel->setAutoDefault(false);
    // Goes through finish() because reject() is overridden to do nothing, which would leave the
    // future unsettled.
    connect(cancel, &QPushButton::clicked, this, [this] { finish(false); });
    row->addWidget(cancel);
    column->addLayout(row);

    for (RxValueCellBase* cell : std::initializer_list<RxValueCellBase*>{&service_.guestJoined, &service_.peerUsername,
                                                                        &service_.peerListNote})
        connect(cell, &RxValueCellBase::changed, this, [this] { rebuild(); });
    // The success path: the lobby closes only when the guest's list has been received, not already
    // when the guest joins.
    connect(&service_.peerListReceived, &RxValueCellBase::changed, this, [this] {
        if (service_.peerListReceived.value()) finish(true);
    });
    // opening_ starts as true, so this first build shows the spinner. The cells are connected
    // before openLobby() runs, so changes it causes are not missed.
    rebuild();
    openLobby(this).detach();
}

// The dialog has no owner here beyond its Qt parent and its delete-on-close attribute; without a
// root it has no parent at all.
Future<bool> HostLobbyDialog::show(std::shared_ptr<const ArmyList> playerList, LiveGameService& service) {
    auto* dialog = new HostLobbyDialog(service, std::move(playerList), AppRoot::current());
    openOverRoot(dialog);
    return dialog->result();
}

// Static, with a QPointer taken by value, because the dialog may be deleted while the coroutine
// waits. After the wait, no member may be touched before `self` is checked again. It serves the
// first opening, "Try Again" and "New Code", so it resets the state of an earlier attempt.
Future<void> HostLobbyDialog::openLobby(QPointer<HostLobbyDialog> self) {
    if (!self) co_return;
    self->opening_ = true;
    self->expired_ = false;
    self->code_.reset();
    self->rebuild();
    // Taken before the wait so the service can still be reached when the dialog is gone; the
    // service must therefore outlive this coroutine.
    LiveGameService& service = self->service_;
    const std::optional<std::string> code = co_await service.startLobby(self->list_);
    // Cancelled while the lobby was being opened: close it again, so none is left open.
    if (!self || self->finished_) {
        // Leaves only when a code was really given and this side still hosts, so a failed attempt
        // does not end some other link.
        if (code && service.isLobbyHost()) service.leave();
        co_return;
    }
    self->opening_ = false;
    // An empty code means the lobby could not be opened; rebuild() then shows the error and "Try
    // Again". The expiry runs only for a real code.
    self->code_ = code;
    self->stopExpiry();
    if (code) self->startExpiry();
    self->rebuild();
}

// The expired lobby is left first, so that the service is not still hosting it when a new one is
// asked for.
Future<void> HostLobbyDialog::newCode(QPointer<HostLobbyDialog> self) {
    if (!self) co_return;
    self->service_.leave();
    co_await openLobby(self);
}

// The timer's callback holds a plain `this`. Stopping it here covers a dialog destroyed without
// finish(), for example along with its parent.
HostLobbyDialog::~HostLobbyDialog() { stopExpiry(); }

// Restarts the 600 seconds, counted from when the code reached this dialog. Stopping first keeps
// at most one timer pending.
void HostLobbyDialog::startExpiry() {
    stopExpiry();
    expiryTimer_ = service_.clock().schedule(std::chrono::seconds(expirySeconds), [this] {
        // Cleared before anything else, so a later stopExpiry() does not cancel an id that has
        // already fired.
        expiryTimer_ = 0;
        onExpiry();
    });
}

// An id of 0 means no timer is pending, which makes this harmless to call repeatedly.
void HostLobbyDialog::stopExpiry() {
    if (expiryTimer_) service_.clock().cancel(expiryTimer_);
    expiryTimer_ = 0;
}

void HostLobbyDialog::onExpiry() {
    // A guest who joined in time keeps the lobby going.
    if (service_.guestJoined.value()) return;
    expired_ = true;
    rebuild();
}

// The single way out. The flag is set before the promise and done(), so a second call, such as the
// list arriving just after "Cancel", neither settles the future twice nor closes again.
// openLobby() reads the same flag, because the closed dialog can still exist for a while.
void HostLobbyDialog::finish(bool value) {
    if (finished_) return;
    finished_ = true;
    stopExpiry();
    result_.setValue(value);
    done(value ? QDialog::Accepted : QDialog::Rejected);
}

// Escape is accepted here so that it neither reaches QDialog nor travels on to the parent widget.
// Other keys keep their usual dialog meaning.
void HostLobbyDialog::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) {
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

// Joins the non-empty labels of the current body, one per line. With a nameless guest whose list
// is still on its way this gives "Your opponent connected." and then "Getting their list...".
QString HostLobbyDialog::bodyText() const {
    QStringList parts;
    // Replaced widgets are hidden explicitly until they go; new ones are shown on the next turn.
    for (QLabel* label : body_->findChildren<QLabel*>())
        if (!(label->isHidden() && label->testAttribute(Qt::WA_WState_ExplicitShowHide)) && !label->text().isEmpty()) parts << label->text();
    return parts.join(QLatin1Char('\n'));
}

// Null whenever the body shows something other than the code, such as the spinner or the expiry
// text.
QrCodeImage* HostLobbyDialog::qrImage() const {
    for (QrCodeImage* image : body_->findChildren<QrCodeImage*>())
        if (!(image->isHidden() && image->testAttribute(Qt::WA_WState_ExplicitShowHide))) return image;
    return nullptr;
}

// Shows the first state that applies: opening, failed, guest joined, expired, then the code
// itself. A joined guest comes before expiry, so someone who gets in after the code was marked
// expired still appears as connected.
void HostLobbyDialog::rebuild() {
    clearLayout(bodyLayout_);
    QWidget* b = body_;
    if (opening_) {
        bodyLayout_->addWidget(spinner(b));
        return;
    }
    if (!code_) {
        bodyLayout_->addWidget(lobbyText(QStringLiteral("Could not start a live game. Check that you are signed in and online, then try again."), b));
        auto* retry = new QPushButton(QStringLiteral("Try Again"), b);
        retry->setObjectName(QStringLiteral("lobbyTryAgain"));
        connect(retry, &QPushButton::clicked, this, [this] { openLobby(this).detach(); });
        bodyLayout_->addWidget(retry);
        return;
    }
    if (service_.guestJoined.value()) {
        bodyLayout_->addWidget(lobbyText(liveLobbyDialogsPeerName(service_) + QStringLiteral(" connected."), b));
        // No note yet means the list is still awaited; once there is one, its text takes the place
        // of the spinner.
        if (!service_.peerListNote.value()) {
            bodyLayout_->addWidget(spinner(b));
            bodyLayout_->addWidget(lobbyText(QStringLiteral("Getting their list..."), b, true));
        } else {
            bodyLayout_->addWidget(lobbyText(QString::fromStdString(*service_.peerListNote.value()), b));
        }
        return;
    }
    if (expired_) {
        bodyLayout_->addWidget(lobbyText(QStringLiteral("This code has expired."), b));
        auto* again = new QPushButton(QStringLiteral("New Code"), b);
        again->setObjectName(QStringLiteral("lobbyNewCode"));
        // Uses newCode() and not openLobby() directly, since the expired lobby has to be left
        // first.
        connect(again, &QPushButton::clicked, this, [this] { newCode(this).detach(); });
        bodyLayout_->addWidget(again);
        return;
    }
    const QString code = QString::fromStdString(*code_);
    const QString link = QString::fromStdString(LiveGameService::joinLink(*code_));
    const QString display = list_ ? QString::fromStdString(homebrewListDisplayName(list_->name, list_->catalogue)) : QString();
    bodyLayout_->addWidget(lobbyText(QStringLiteral("Playing \"") + display +
                                         QStringLiteral("\". Have your opponent start a live game in Tallyhorn and scan this, or give them the code."),
                                     b));
    // The QR image carries the join link, while the label below shows the bare code for typing.
    bodyLayout_->addWidget(new QrCodeImage(link, 200, b), 0, Qt::AlignHCenter);
    auto* codeLabel = new QLabel(code, b);
    codeLabel->setObjectName(QStringLiteral("lobbyCode"));
    codeLabel->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    QFont f = codeLabel->font();
    TextStyle::apply(codeLabel, 34, QFont::Bold);
    // The font is read again after TextStyle::apply, so the letter spacing is added to the styled
    // font and setFont() does not undo the style.
    f = codeLabel->font();
    f.setLetterSpacing(QFont::AbsoluteSpacing, 8);
    codeLabel->setFont(f);
    codeLabel->setAlignment(Qt::AlignCenter);
    bodyLayout_->addWidget(codeLabel);
    auto* row = new QHBoxLayout();
    row->addStretch(1);
    auto* copy = new QPushButton(QStringLiteral("Copy code"), b);
    copy->setObjectName(QStringLiteral("lobbyCopyCode"));
    copy->setFlat(true);
    copy->setAutoDefault(false);
    // The code is captured by value, so the handler does not depend on code_, which a new attempt
    // resets.
    connect(copy, &QPushButton::clicked, this, [code] {
        if (QClipboard* clipboard = QGuiApplication::clipboard()) clipboard->setText(code);
        AppSnackbar::show(QStringLiteral("Copied"), QStringLiteral("Code copied to clipboard."));
    });
    row->addWidget(copy);
    auto* share = new QPushButton(QStringLiteral("Share link"), b);
    share->setObjectName(QStringLiteral("lobbyShareLink"));
    share->setFlat(true);
    share->setAutoDefault(false);
    connect(share, &QPushButton::clicked, this, [code, link] {
        const QString text = QStringLiteral("Join my Tallyhorn live game with code ") + code + QStringLiteral(": ") + link;
        // Uses the platform's share function when that service is registered and otherwise puts
        // the same text on the clipboard.
        if (PlatformService* platform = ServiceRegistry::shared().find<PlatformService>()) platform->shareText(text);
        else if (QClipboard* clipboard = QGuiApplication::clipboard()) clipboard->setText(text);
    });
    row->addWidget(share);
    row->addStretch(1);
    bodyLayout_->addLayout(row);
    // The 10 minutes are expirySeconds (600 / 60) written out by hand; change both together.
    bodyLayout_->addWidget(lobbyText(QStringLiteral("The code works for 10 minutes. Waiting for your opponent..."), b, true));
}

// ---- Guest ----------------------------------------------------------------------------------

GuestLobbyDialog::GuestLobbyDialog(LiveGameService& service, GameTrackingController& controller, QWidget* parent)
    : QDialog(parent), service_(service), controller_(controller) {
    setObjectName(QStringLiteral("guestLobbyDialog"));
    styleDialog(this);
    auto* column = new QVBoxLayout(this);
    title_ = dialogTitle(QString(), this);
    column->addWidget(title_);
    auto* scroll = new QScrollArea(this);
    // Status and setup rows scroll, while the title and the buttons stay outside the scroll area
    // and remain in reach with a long setup.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* content = new QWidget(scroll);
    auto* contentLayout = new QVBoxLayout(content);
    contentLayout->setContentsMargins(0, 0, 0, 0);
    status_ = lobbyText(QString(), content);
    status_->setObjectName(QStringLiteral("guestLobbyStatus"));
    contentLayout->addWidget(status_);
    rows_ = new QWidget(content);
    // The layout installs itself on rows_. setupRows() and rebuild() cast it back to QGridLayout
    // without a check, so its type must not change here alone; the same goes for the QHBoxLayout
    // of buttons_.
    new QGridLayout(rows_);
    rows_->layout()->setContentsMargins(0, 12, 0, 0);
    contentLayout->addWidget(rows_);
    contentLayout->addStretch(1);
    scroll->setWidget(content);
    column->addWidget(scroll, 1);
    buttons_ = new QWidget(this);
    new QHBoxLayout(buttons_);
    buttons_->layout()->setContentsMargins(0, 0, 0, 0);
    column->addWidget(buttons_);

    connect(&controller_.activeGame(), &RxValueCellBase::changed, this, [this] { check(); });
    // check() may close the dialog, and rebuild() still runs afterwards; that works because
    // closing only schedules the deletion.
    connect(&service_.link, &RxValueCellBase::changed, this, [this] {
        check();
        rebuild();
    });
    connect(&service_.lobbySetup, &RxValueCellBase::changed, this, [this] {
        // An answer belongs to the setup it was given for. When the host changes the setup, the
        // guest is asked afresh.
        answer_.reset();
        rebuild();
    });
    for (RxValueCellBase* cell : std::initializer_list<RxValueCellBase*>{&service_.peerUsername, &service_.peerOnline,
                                                                        &service_.peerListNote})
        connect(cell, &RxValueCellBase::changed, this, [this] { rebuild(); });
    // check() does nothing while the dialog is invisible, as it is during construction. This run
    // on the next turn of the event loop catches a link that ended, or a game that was adopted,
    // before the cells were connected.
    QTimer::singleShot(0, this, [this] { check(); });
    rebuild();
}

Future<bool> GuestLobbyDialog::show(LiveGameService& service, GameTrackingController& controller) {
    auto* dialog = new GuestLobbyDialog(service, controller, AppRoot::current());
    openOverRoot(dialog);
    return dialog->result();
}

// Decides whether the lobby is over: a lost link closes it with false, and an active game with the
// link's match id closes it with true. The link's id must not be empty, so that a game is not
// taken for the host's before the link names a match.
void GuestLobbyDialog::check() {
    if (closed_ || !isVisible()) return;
    const auto& link = service_.link.value();
    if (!link) {
        finish(false);
        return;
    }
    const GameScoreState* game = controller_.game();
    if (game && !link->matchId.empty() && game->matchId == link->matchId) finish(true);
}

void GuestLobbyDialog::respond(bool accept) {
    service_.sendAnswer(accept);
    // Recorded at once, without waiting for the host, so the rebuild swaps the two answer buttons
    // for a status text.
    answer_ = accept;
    rebuild();
}

// Same contract as the host's finish(): the first call wins and later ones are ignored.
void GuestLobbyDialog::finish(bool value) {
    if (closed_) return;
    closed_ = true;
    result_.setValue(value);
    done(value ? QDialog::Accepted : QDialog::Rejected);
}

void GuestLobbyDialog::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) {
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

QString GuestLobbyDialog::statusText() const { return status_->text(); }

// A QGridLayout keeps its row count when items are removed. After a setup of 5 rows is replaced by
// one of 3, rowCount() is still 5 and rows 3 and 4 have no item, hence the null tests.
QStringList GuestLobbyDialog::setupRows() const {
    QStringList out;
    auto* grid = static_cast<QGridLayout*>(rows_->layout());
    for (int r = 0; r < grid->rowCount(); ++r) {
        auto* l = grid->itemAtPosition(r, 0) ? qobject_cast<QLabel*>(grid->itemAtPosition(r, 0)->widget()) : nullptr;
        auto* v = grid->itemAtPosition(r, 1) ? qobject_cast<QLabel*>(grid->itemAtPosition(r, 1)->widget()) : nullptr;
        if (l && v) out << l->text() + QStringLiteral(": ") + v->text();
    }
    return out;
}

// Matches the visible caption, not the object name, and skips replaced or disabled buttons.
// click() runs the handler right away, which may rebuild the row, so the loop ends there.
bool GuestLobbyDialog::press(const QString& button) {
    for (QPushButton* b : buttons_->findChildren<QPushButton*>())
        if (b->text() == button && !(b->isHidden() && b->testAttribute(Qt::WA_WState_ExplicitShowHide)) && b->isEnabled()) {
            b->click();
            return true;
        }
    return false;
}

void GuestLobbyDialog::rebuild() {
    const QString name = liveLobbyDialogsPeerName(service_);
    setWindowTitle(QStringLiteral("Live game with ") + name);
    title_->setText(QStringLiteral("Live game with ") + name);
    const auto& setup = service_.lobbySetup.value();
    const bool confirmStep = setup && isConfirmStep(*setup);
    QString status;
    // The first match wins: a note about the list outranks being offline, which outranks the
    // setup. answer_ is optional and, while empty, equals neither true nor false, so an unanswered
    // confirm step falls through to the headline.
    if (service_.peerListNote.value()) status = QString::fromStdString(*service_.peerListNote.value());
    else if (!service_.peerOnline.value()) status = name + QStringLiteral(" is offline. Waiting for them to reconnect.");
    else if (!setup) status = QStringLiteral("Connected. Waiting for ") + name + QStringLiteral(" to set up the game.");
    else if (confirmStep && answer_ == true) status = QStringLiteral("Confirmed. Waiting for ") + name + QStringLiteral(" to start the game.");
    else if (confirmStep && answer_ == false) status = QStringLiteral("You asked ") + name + QStringLiteral(" to change the setup.");
    else status = QString::fromStdString(LiveSetup::headline(*setup, name.toStdString()));
    status_->setText(status);

    auto* grid = static_cast<QGridLayout*>(rows_->layout());
    clearLayout(grid);
    grid->setVerticalSpacing(3);
    if (setup) {
        int r = 0;
        for (const auto& [label, value] : LiveSetup::lines(*setup, true, name.toStdString())) {
            auto* l = lobbyPlainLabel(QString::fromStdString(label), rows_);
            // A fixed label width keeps the value column in place from one setup to the next.
            l->setFixedWidth(110);
            TextStyle::apply(l, 13);
            AppTheme::followInk(l, AppColors::secondaryText());
            auto* v = lobbyPlainLabel(QString::fromStdString(value), rows_);
            TextStyle::apply(v, 14, QFont::DemiBold);
            grid->addWidget(l, r, 0);
            grid->addWidget(v, r, 1);
            ++r;
        }
    }
    // Hiding the whole widget also drops its top margin of 12 while there is no setup.
    rows_->setVisible(setup.has_value());

    auto* row = static_cast<QHBoxLayout*>(buttons_->layout());
    clearLayout(row);
    // clearLayout() removed the stretch as well, so it is added anew to keep the buttons on the
    // right.
    row->addStretch(1);
    auto* leave = new QPushButton(QStringLiteral("Leave"), buttons_);
    leave->setObjectName(QStringLiteral("guestLeave"));
    leave->setAutoDefault(false);
    followWarning(leave, QColor(0xF4, 0x43, 0x36));
    connect(leave, &QPushButton::clicked, this, [this] { finish(false); });
    row->addWidget(leave);
    // The answer buttons exist only in the confirm step and only until an answer is given; a
    // changed setup clears answer_ and brings them back.
    if (confirmStep && !answer_) {
        auto* change = new QPushButton(QStringLiteral("Ask for a Change"), buttons_);
        change->setObjectName(QStringLiteral("guestAskChange"));
        change->setAutoDefault(false);
        connect(change, &QPushButton::clicked, this, [this] { respond(false); });
        row->addWidget(change);
        auto* confirm = new QPushButton(QStringLiteral("Confirm"), buttons_);
        confirm->setObjectName(QStringLiteral("guestConfirm"));
        // Enter confirms; the other buttons have auto-default switched off so that they cannot
        // take it over.
        confirm->setDefault(true);
        // A filled button: the accent reads on its fill.
        AppTheme::styleWith(confirm, [] { return QStringLiteral("color: %1;").arg(AppTheme::css(AppTheme::readable(AppColors::accentColor(), AppColors::primaryText()))); });
        connect(confirm, &QPushButton::clicked, this, [this] { respond(true); });
        row->addWidget(confirm);
    }
}

}  // namespace tallyhorn
