/*
 * Builds the list-sync part of the settings screen and runs the set-up behind its "Initialize
 * Sync" button. makeListSyncContent() stops when nobody is signed in; otherwise it returns a
 * ListSyncContent, which swaps its body between a paused notice, a waiting block and a SyncBlock
 * as the session and the service change. The waiting block's button starts runSyncSetup(), which
 * shows progress through the screen state's syncStatusText. Services are fetched through
 * SettingsSyncAccess when they are needed, because a sign-out can remove them while these widgets
 * are still shown.
 */
#include "ui/settings/list_sync_section.h"

#include "ui/settings/preference_sections.h"

#include "app/account/auth_session_state.h"
#include "app/account/secure_storage_service.h"
#include "app/sync/list_sync_service.h"
#include "app/util/clock.h"
#include "app/util/error_text.h"
#include "core/util/log.h"
#include "ui/settings/settings_screen_state.h"
#include "ui/theme/app_colors.h"
#include "ui/theme/app_icons.h"
#include "ui/base/app_root.h"
#include "ui/base/app_snackbar.h"
#include "ui/theme/app_theme.h"
#include "ui/base/navigation_service.h"
#include "ui/theme/text_style.h"

#include <QtCore/QDateTime>
#include <QtCore/QPointer>
#include <QtGui/QKeyEvent>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QDialog>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QProgressBar>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QVBoxLayout>

#include <chrono>
#include <memory>
#include <nlohmann/json.hpp>

namespace tallyhorn {
namespace {

using namespace std::chrono_literals;

// Covers the set-up and the first sync together, as the timer is cancelled after both. Reaching
// the limit closes the dialogs and reports it, but does not stop the coroutine.
constexpr auto kSetupLimit = 20s;

// Fixed status colours that do not follow the theme, unlike the error colour, which is asked from
// AppColors. The grey also serves as the background of "Sync Now" during a sync.
const QColor kSyncingOrange(0xFF, 0x98, 0x00);
const QColor kActiveGreen(0x4C, 0xAF, 0x50);
const QColor kDisabledGrey(0x9E, 0x9E, 0x9E);

QLabel* textLabel(const QString& name, const QString& text, QWidget* parent, double size = 14, int weight = QFont::Normal) {
    auto* label = new QLabel(text, parent);
    label->setObjectName(name);
    label->setWordWrap(true);
    TextStyle::apply(label, size, weight);
    return label;
}

// An unknown icon leaves the label blank but at its fixed 24 by 24 size, so the text beside it
// stays in place. The pixmap is made for the parent's pixel ratio to stay sharp on scaled screens.
// The iconName property is set in both cases.
QLabel* iconLabel(const QString& name, const QString& icon, const QColor& colour, QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setObjectName(name);
    label->setFixedSize(24, 24);
    if (AppIcons::has(icon)) label->setPixmap(AppIcons::pixmap(icon, colour, 22, parent ? parent->devicePixelRatioF() : 1.0));
    label->setProperty("iconName", icon);
    return label;
}

QProgressBar* smallSpinner(QWidget* parent, int width = 40) {
    auto* spinner = new QProgressBar(parent);
    // Equal minimum and maximum turn the bar into a busy indicator with no percentage.
    spinner->setRange(0, 0);
    spinner->setTextVisible(false);
    spinner->setFixedSize(width, 6);
    return spinner;
}

QWidget* pausedNotice(QWidget* parent) {
    auto* box = new QWidget(parent);
    box->setObjectName(QStringLiteral("sync_paused_notice"));
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    const QColor error = AppColors::errorText();
    auto* row = new QHBoxLayout();
    row->setSpacing(8);
    row->addWidget(iconLabel(QStringLiteral("sync_paused_icon"), QStringLiteral("sync_problem"), error, box));
    auto* title = textLabel(QStringLiteral("sync_paused_title"), QStringLiteral("Sync Paused: Session Expired"), box, 15, QFont::Bold);
    title->setStyleSheet(QStringLiteral("color: %1;").arg(AppTheme::css(error)));
    row->addWidget(title, 1);
    layout->addLayout(row);
    auto* text = textLabel(QStringLiteral("sync_paused_text"),
                           QStringLiteral("Sync is paused because your session has expired. Your lists and data are safe on this device. "
                                          "Please sign in again in the Account section above to resume syncing."),
                           box);
    text->setStyleSheet(QStringLiteral("color: %1;").arg(AppTheme::css(AppTheme::secondaryTextOn(AppColors::cardBackground()))));
    layout->addWidget(text);
    return box;
}

// The dialog of "Initialize Sync": a spinner, its title and the screen's step text.
class SyncSetupDialog final : public QDialog {
public:
    // Copies the current status text into its label and then follows the cell, so the caller sets
    // the first step's text before building the dialog. The cell is the sender of the connection
    // and the dialog its receiver; when either is destroyed the handler is no longer called.
    SyncSetupDialog(SettingsScreenState& state, QWidget* parent) : QDialog(parent) {
        setObjectName(QStringLiteral("syncSetupDialog"));
        setModal(true);
        setWindowFlags(windowFlags() & ~Qt::WindowCloseButtonHint & ~Qt::WindowContextHelpButtonHint);
        AppTheme::styleWith(this, [] {
            return QStringLiteral("QDialog#syncSetupDialog { background: %1; border: 1px solid %2; border-radius: 12px; }")
                              .arg(AppTheme::css(AppColors::cardBackground()), AppTheme::css(AppColors::cardBorder()));
        });
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(24, 24, 24, 24);
        auto* spinner = smallSpinner(this, 200);
        layout->addWidget(spinner, 0, Qt::AlignHCenter);
        layout->addSpacing(16);
        auto* title = textLabel(QStringLiteral("syncSetupTitle"), QStringLiteral("Initializing Sync"), this, 18, QFont::Bold);
        title->setAlignment(Qt::AlignCenter);
        title->setStyleSheet(QStringLiteral("color: %1;").arg(AppTheme::css(AppColors::primaryText())));
        layout->addWidget(title);
        layout->addSpacing(8);
        status_ = textLabel(QStringLiteral("syncSetupStatus"), state.syncStatusText.value(), this);
        status_->setAlignment(Qt::AlignCenter);
        status_->setStyleSheet(QStringLiteral("color: %1;").arg(AppTheme::css(AppTheme::secondaryTextOn(AppColors::cardBackground()))));
        layout->addWidget(status_);
        setMinimumWidth(340);
        connect(&state.syncStatusText, &RxValueCellBase::changed, this,
                [this, cell = &state.syncStatusText] { status_->setText(cell->value()); });
    }

protected:
    void keyPressEvent(QKeyEvent* event) override {
        if (event->key() == Qt::Key_Escape) return;  // only the set-up closes it
        QDialog::keyPressEvent(event);
    }

private:
    QLabel* status_;
};

// The sync block: follows the service's syncing flag and re-reads the last sync time and the
// automatic-sync choice whenever a sync starts or ends.
class SyncBlock final : public QWidget {
public:
    // The service reference is used during construction to read and connect to its cells, and is
    // not kept. Later calls go through service(), and the two cells are held weakly because they
    // belong to a service that may go away first.
    SyncBlock(SettingsScreenState& state, ListSyncService& sync, SettingsSyncAccess access, QWidget* parent)
        : QWidget(parent), state_(&state), access_(std::move(access)), syncingCell_(&sync.isSyncingRx()),
          problemCell_(&sync.lastSyncProblem()) {
        setObjectName(QStringLiteral("sync_block"));
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(10);

        auto* statusRow = new QHBoxLayout();
        statusRow->setSpacing(8);
        statusIcon_ = new QLabel(this);
        statusIcon_->setObjectName(QStringLiteral("sync_status_icon"));
        statusIcon_->setFixedSize(24, 24);
        statusText_ = textLabel(QStringLiteral("sync_status_text"), QString(), this, 15, QFont::Bold);
        statusRow->addWidget(statusIcon_);
        statusRow->addWidget(statusText_, 1);
        layout->addLayout(statusRow);

        // Why the last sync did not go through, under the status that says it failed.
        problem_ = textLabel(QStringLiteral("sync_problem_text"), QString(), this, 13);
        problem_->setWordWrap(true);
        problem_->hide();
        layout->addWidget(problem_);

        lastSynced_ = textLabel(QStringLiteral("last_synced"), QString(), this, 13);
        lastSynced_->setStyleSheet(QStringLiteral("color: %1;").arg(AppTheme::css(AppTheme::secondaryTextOn(AppColors::cardBackground()))));
        lastSynced_->hide();
        layout->addWidget(lastSynced_);

        auto* switchRow = new QHBoxLayout();
        auto* switchLabel = textLabel(QStringLiteral("automatic_sync_label"), QStringLiteral("Enable Automatic Sync"), this, 15, QFont::Bold);
        switch_ = new SettingsSwitch(this);
        switch_->setObjectName(QStringLiteral("automatic_sync_switch"));
        switch_->setAccessibleName(QStringLiteral("Enable Automatic Sync"));
        switchLabel->setBuddy(switch_);
        switchRow->addWidget(switchLabel, 1);
        switchRow->addWidget(switch_, 0, Qt::AlignRight);
        layout->addLayout(switchRow);
        // Connected before the first refresh(), which is harmless because refresh() blocks the
        // switch's signals. So setAutomatic() runs for a user's click and not for the initial
        // state.
        connect(switch_, &QAbstractButton::toggled, this, [this](bool on) { setAutomatic(on); });

        auto* explanation = textLabel(QStringLiteral("automatic_sync_explanation"),
                                      QStringLiteral("Automatic synchronization ensures your lists are always up to date:\n"
                                                     "• Performs full synchronization upon application launch and every 5 minutes thereafter\n"
                                                     "• Automatically saves changes to the active list (with a short delay)\n"
                                                     "• If disabled, the manual sync button below will be the only sync trigger"),
                                      this, 13);
        explanation->setStyleSheet(QStringLiteral("color: %1;").arg(AppTheme::css(AppTheme::mutedTextOn(AppColors::cardBackground()))));
        layout->addWidget(explanation);

        syncNow_ = new QPushButton(QStringLiteral("Sync Now"), this);
        syncNow_->setObjectName(QStringLiteral("sync_now_button"));
        syncNow_->setMinimumHeight(36);
        if (AppIcons::has(QStringLiteral("sync"))) syncNow_->setIcon(AppIcons::icon(QStringLiteral("sync"), AppTheme::onPrimaryButton()));
        connect(syncNow_, &QPushButton::clicked, this, [this] { syncNow(); });
        layout->addWidget(syncNow_, 0, Qt::AlignLeft);

        // The flag changes both at the start and at the end of a sync, so one connection covers
        // the two.
        connect(syncingCell_, &RxValueCellBase::changed, this, [this] {
            refresh();
            readLastSyncTime();
        });
        // Completion triggers a read of its own, so the line does not depend on the flag changing
        // after the new time is stored.
        connect(&sync.syncCompleted(), &RxValueCellBase::changed, this, [this] { readLastSyncTime(); });
        connect(&sync.lastSyncProblem(), &RxValueCellBase::changed, this, [this] { refresh(); });
        automatic_ = sync.automaticSyncEnabled();
        refresh();
        readLastSyncTime();
    }

private:
    ListSyncService* service() const {
        // The service may have been removed (a sign-out) while this block is still shown.
        if (!syncingCell_) return nullptr;
        // Reached only while the cell this block was built with still exists. After that the block
        // gets no service, even if access_.current already offers a new one; ListSyncContent
        // builds a new block for that one.
        return access_.current ? access_.current() : nullptr;
    }

    // Sets every part that depends on the service from its current state, so it can be called at
    // any time and in any order. Without a service it shows no sync and no problem, and automatic_
    // keeps the last value read.
    void refresh() {
        ListSyncService* sync = service();
        const bool syncing = sync && sync->isSyncing();
        if (sync) automatic_ = sync->automaticSyncEnabled();
        const QString problem = sync && problemCell_ ? QString::fromStdString(sync->lastSyncProblem().value()) : QString();
        const SyncStatusLook look = syncStatusLook(syncing, automatic_, !problem.isEmpty());
        problem_->setText(problem);
        problem_->setStyleSheet(QStringLiteral("color: %1;").arg(AppTheme::css(AppColors::errorText())));
        // Hidden during a sync, when the old problem no longer describes what is going on. It does
        // not depend on the switch: with automatic sync off, a failed manual sync still shows its
        // reason under "Automatic Sync Disabled".
        problem_->setVisible(!syncing && !problem.isEmpty());
        if (AppIcons::has(look.icon)) statusIcon_->setPixmap(AppIcons::pixmap(look.icon, look.colour, 22, devicePixelRatioF()));
        statusIcon_->setProperty("iconName", look.icon);
        statusText_->setText(look.text);
        statusText_->setStyleSheet(QStringLiteral("color: %1;").arg(AppTheme::css(look.colour)));
        {
            // Without the blocker, setChecked() would emit toggled when the value differs, and
            // setAutomatic() would store the choice as if the user had made it.
            const QSignalBlocker blocker(switch_);
            switch_->setChecked(automatic_);
        }
        // The button is greyed but stays enabled; syncNow() is what ignores clicks during a sync.
        syncNow_->setProperty("syncing", syncing);
        syncNow_->setStyleSheet(syncing ? QStringLiteral("QPushButton#sync_now_button { background-color: %1; color: %2; }")
                                              .arg(AppTheme::css(kDisabledGrey), AppTheme::css(AppColors::darkText()))
                                        : QString());
    }

    // Reads the stored record without waiting for it. The block may be replaced before the answer
    // comes, hence the weak pointer; the handler keeps its own copy of the future to read the
    // result from. A failed read leaves the line as it was, while a missing record or a time that
    // is no string hides it.
    void readLastSyncTime() {
        SecureStorageService* storage = access_.storage ? access_.storage() : nullptr;
        if (!storage) return;
        const QPointer<SyncBlock> self(this);
        auto read = storage->getSyncData();
        read.onFinished([self, read] {
            if (!self || read.hasError()) return;
            const std::optional<nlohmann::json> record = read.result();
            QString time;
            if (record) {
                auto it = record->find("lastSyncTime");
                if (it != record->end() && it->is_string()) time = QString::fromStdString(it->get<std::string>());
            }
            const QString line = lastSyncedLine(time);
            self->lastSynced_->setText(line);
            self->lastSynced_->setVisible(!line.isEmpty());
        });
    }

    // Refreshes at once for quick feedback and again when the store has finished. Both refreshes
    // take the value from the service, so the switch ends up showing what the service holds, even
    // after a failed store. Without a service the click is not stored.
    void setAutomatic(bool on) {
        ListSyncService* sync = service();
        if (!sync) return;
        automatic_ = on;
        const QPointer<SyncBlock> self(this);
        auto stored = sync->setAutomaticSyncEnabled(on);
        stored.onFinished([self, stored] {
            if (stored.hasError()) Log::error("Could not store the automatic-sync choice: " + describeError(stored.error()));
            if (self) self->refresh();
        });
        refresh();
    }

    void syncNow() {
        ListSyncService* sync = service();
        // Checked again here because the button remains clickable while a sync runs; a second
        // click must not start another one.
        if (!sync || sync->isSyncing() || !access_.syncWithFeedback) return;
        QWidget* over = state_ && state_->screen() ? state_->screen() : window();
        access_.syncWithFeedback(over, *sync).detach();
    }

    QPointer<SettingsScreenState> state_;
    SettingsSyncAccess access_;
    // Both cells are weak pointers that turn null when the cells are destroyed; service() and
    // refresh() rely on that to notice that the service has gone.
    QPointer<RxValueCellBase> syncingCell_;
    QPointer<RxValueCellBase> problemCell_;
    QLabel* statusIcon_;
    QLabel* problem_;
    QLabel* statusText_;
    QLabel* lastSynced_;
    QAbstractButton* switch_;
    QPushButton* syncNow_;
    bool automatic_ = true;
};

// The section's content: which form shows follows the session's expiry and the coming and
// going of the list sync service on its own.
class ListSyncContent final : public QWidget {
public:
    // Follows two signals, the session's expiry and the registration of the service, and answers
    // both with rebuild(). An access function that is unset or gives nothing is skipped, and the
    // form then simply does not react to that source.
    ListSyncContent(SettingsScreenState& state, SettingsSyncAccess sync, Clock* clock, QWidget* parent)
        : QWidget(parent), state_(&state), sync_(std::move(sync)), clock_(clock) {
        setObjectName(QStringLiteral("list_sync_content"));
        layout_ = new QVBoxLayout(this);
        layout_->setContentsMargins(0, 0, 0, 0);
        if (AuthSessionState* session = sync_.session ? sync_.session() : nullptr)
            connect(&session->isExpired(), &RxValueCellBase::changed, this, [this] { rebuild(); });
        if (RxValueCellBase* cell = sync_.registrationChanged ? sync_.registrationChanged() : nullptr)
            connect(cell, &RxValueCellBase::changed, this, [this] { rebuild(); });
        rebuild();
    }

private:
    enum class Form { none, paused, waiting, block };

    void rebuild() {
        if (!state_) return;
        AuthSessionState* session = sync_.session ? sync_.session() : nullptr;
        ListSyncService* service = sync_.current ? sync_.current() : nullptr;
        // Expiry wins over the service: an expired session shows the paused notice even while a
        // service exists, and no set-up is started. Otherwise a service gives the block, and its
        // absence gives the waiting form.
        const Form form = session && session->expired() ? Form::paused : service ? Form::block : Form::waiting;
        // Keeps the body when nothing relevant changed; otherwise each signal would throw away the
        // block or start another set-up from the waiting form. A block is also replaced when the
        // service is a different one, since its connections belong to the old service. The first
        // call gets through because form_ starts as none.
        if (form == form_ && (form != Form::block || service == shownService_)) return;
        form_ = form;
        shownService_ = form == Form::block ? service : nullptr;
        // Deleted later and not at once, because the signal that led here may have come from work
        // started inside the old body. Hiding it right away keeps two bodies from being seen
        // together.
        if (body_) body_->deleteLater();
        if (body_) body_->hide();
        switch (form) {
        case Form::paused: body_ = pausedNotice(this); break;
        case Form::block: body_ = new SyncBlock(*state_, *service, sync_, this); break;
        default:
            body_ = waitingBlock();
            // Set up behind the screen; the controller runs one set-up at a time.
            if (sync_.initializeIfNeeded) sync_.initializeIfNeeded().detach();
            break;
        }
        layout_->addWidget(body_);
        body_->show();
    }

    QWidget* waitingBlock() {
        auto* box = new QWidget(this);
        box->setObjectName(QStringLiteral("sync_waiting"));
        auto* layout = new QVBoxLayout(box);
        layout->setContentsMargins(0, 0, 0, 0);
        auto* row = new QHBoxLayout();
        row->setSpacing(8);
        row->addWidget(smallSpinner(box), 0, Qt::AlignVCenter);
        row->addWidget(textLabel(QStringLiteral("sync_waiting_text"), QStringLiteral("Initializing sync service..."), box), 1);
        layout->addLayout(row);
        auto* button = new QPushButton(QStringLiteral("Initialize Sync"), box);
        button->setObjectName(QStringLiteral("initialize_sync_button"));
        button->setMinimumHeight(36);
        connect(button, &QPushButton::clicked, this, [this] {
            // The set-up runs detached and holds its own copy of the access object. Registering
            // the service replaces this waiting box with a SyncBlock, and the set-up has to carry
            // on after that.
            if (state_) runSyncSetup(state_.data(), sync_, clock_).detach();
        });
        layout->addSpacing(8);
        layout->addWidget(button, 0, Qt::AlignLeft);
        return box;
    }

    QPointer<SettingsScreenState> state_;
    SettingsSyncAccess sync_;
    Clock* clock_;
    QVBoxLayout* layout_;
    QPointer<QWidget> body_;
    Form form_ = Form::none;
    // Compared with the current service and not dereferenced, so it may outlive the service it
    // points to.
    ListSyncService* shownService_ = nullptr;
};

}  // namespace

// The order of the tests is the order of importance. A running sync hides an earlier failure, and
// a failure is named only while automatic sync is on: not syncing, switched off and failed gives
// "Automatic Sync Disabled".
SyncStatusLook syncStatusLook(bool syncing, bool automaticSync, bool lastSyncFailed) {
    if (syncing) return {QStringLiteral("sync"), kSyncingOrange, QStringLiteral("Syncing...")};
    // Switched on is not the same as working: a failed sync (offline, no answer) says so.
    if (automaticSync && lastSyncFailed) return {QStringLiteral("sync_problem"), AppColors::errorText(), QStringLiteral("Last Sync Failed")};
    if (automaticSync) return {QStringLiteral("check_circle"), kActiveGreen, QStringLiteral("Automatic Sync Active")};
    return {QStringLiteral("sync_disabled"), kDisabledGrey, QStringLiteral("Automatic Sync Disabled")};
}

QString lastSyncedLine(const QString& isoTime) {
    if (isoTime.isEmpty()) return QString();
    QDateTime time = QDateTime::fromString(isoTime, Qt::ISODateWithMs);
    // A second attempt for times the first format does not accept. If neither fits, the result is
    // empty, and the caller hides the line instead of showing a broken time.
    if (!time.isValid()) time = QDateTime::fromString(isoTime, Qt::ISODate);
    if (!time.isValid()) return QString();
    // Shown in local time: a stored 10:00:00Z reads 12:00:00 where the clock is two hours ahead of
    // UTC.
    return QStringLiteral("Last synced: ") + time.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

void setupSyncServiceListener(SettingsScreenState& state, const SettingsSyncAccess& sync) {
    // Found by name among the direct children, so a state has at most one listener however often
    // this is called. The old one is removed before the service is looked up; without a service
    // none remains.
    delete state.findChild<QObject*>(QStringLiteral("syncServiceListener"), Qt::FindDirectChildrenOnly);
    ListSyncService* service = sync.current ? sync.current() : nullptr;
    if (!service) return;
    auto* listener = new QObject(&state);
    listener->setObjectName(QStringLiteral("syncServiceListener"));
    // The sections follow the service themselves; this keeps the screen subscribed while it lives.
    QObject::connect(&service->isSyncingRx(), &RxValueCellBase::changed, listener, [] {});
    Log::info("Sync service listener configured");
}

// Shows the dialog, sets the service up, runs a first sync and closes the dialog, reporting a
// failure in a snackbar. It is a coroutine that can outlive the screen, so it takes the access
// object by value and checks the weak state pointer after each wait. A null state ends it before
// anything is shown.
Future<void> runSyncSetup(SettingsScreenState* screenState, SettingsSyncAccess sync, Clock* clockOrNull) {
    // Must come first: the access functions below are called without checking whether they are
    // set.
    sync = SettingsSyncAccess::registered(std::move(sync));
    Clock& clock = clockOrNull ? *clockOrNull : Clock::system();
    const QPointer<SettingsScreenState> state(screenState);
    if (!state) co_return;
    // The first step's text is there before the dialog is first drawn.
    state->syncStatusText.set(QStringLiteral("Checking authentication..."));
    AppRoot* root = AppRoot::current();
    QWidget* over = state->screen() ? state->screen()->window() : (root ? root->window() : nullptr);
    // Weak, because the dialog deletes itself on closing, and the time limit may close it while
    // the set-up is still waiting.
    const QPointer<SyncSetupDialog> dialog = new SyncSetupDialog(*state, over);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    if (root) root->addModal(dialog, false);
    dialog->open();
    // Closes every open dialog, and this one also when there is no window root to ask.
    const auto closeAll = [dialog] {
        NavigationService::closeDialog();
        // Skipped when the call above has already closed the dialog or it has been deleted.
        if (dialog && dialog->isVisible()) dialog->reject();
    };
    // The handler captures nothing, so it can run after the screen is gone. When no dialog is open
    // any more there is nothing to give up on, and it shows no error.
    const Clock::TimerId limit = clock.schedule(kSetupLimit, [] {
        AppRoot* current = AppRoot::current();
        if (!current || !current->isDialogOpen()) return;
        NavigationService::closeDialog();
        AppSnackbar::error(QStringLiteral("Initialization Timeout"), QStringLiteral("Sync service initialization took too long. Please try again."));
    });
    std::exception_ptr failure;
    try {
        auto setUp = sync.initializeIfNeeded();
        co_await setUp;
        if (state) state->syncStatusText.set(QStringLiteral("Setting up sync data..."));
        // Looked up after the wait, as the set-up is what may have brought the service into being.
        // If there is still none, the first sync is skipped and the dialog closes without a
        // message.
        if (ListSyncService* service = sync.current()) {
            if (state) state->syncStatusText.set(QStringLiteral("Starting initial sync..."));
            QWidget* parent = state && state->screen() ? state->screen() : over;
            auto first = sync.syncWithFeedback(parent, *service);
            co_await first;
        }
        closeAll();
    } catch (...) {
        // Stored instead of passed on, so that both outcomes reach the cancel at the end.
        failure = std::current_exception();
    }
    if (failure) {
        closeAll();
        AppSnackbar::error(QStringLiteral("Initialization Error"),
                           QStringLiteral("Failed to initialize sync service: ") + QString::fromStdString(describeError(failure)));
    }
    // Without this, the timer of a finished run could fire later, close a dialog that has nothing
    // to do with it and report a timeout.
    clock.cancel(limit);
}

// A null result means there is no section to show, so the caller has to check for it. The access
// object is completed before the listener and the content use it, and the returned widget belongs
// to the parent.
QWidget* makeListSyncContent(SettingsScreenState& state, QWidget* parent, SettingsSyncAccess sync, Clock* clock) {
    if (!state.signedIn.value()) {
        Log::info("Not logged in - hiding sync section");
        return nullptr;
    }
    sync = SettingsSyncAccess::registered(std::move(sync));
    setupSyncServiceListener(state, sync);
    return new ListSyncContent(state, std::move(sync), clock, parent);
}

}  // namespace tallyhorn
