/*
 * Looks for newer game data and brings it in, silently or after a question, then reports the
 * outcome. A check gathers system keys with their commits and an optional hotfix token, and ends
 * in a background run or a question; an accepted question, like the manual check, leads to the
 * foreground run with its progress dialog. Each flow is a static coroutine holding the prompt by
 * QPointer, since the prompt can be destroyed while one is suspended. The signature stored in the
 * preferences keeps a refused question from returning until the pending set changes.
 */
#include "ui/library/gamedata_dialogs/data_update_prompt.h"
#include <QtCore/QCoreApplication>

#include "app/gamedata/data_patch_service.h"
#include "app/gamedata/data_update_gate.h"
#include "app/gamedata/data_update_mode.h"
#include "app/gamedata/github_service.h"
#include "app/shell/game_data_service.h"
#include "app/lists/saved_list_data_updates.h"
#include "app/settings/preference_store.h"
#include "app/settings/prefs.h"
#include "app/base/service_registry.h"
#include "core/util/log.h"
#include "ui/theme/app_colors.h"
#include "ui/base/app_root.h"
#include "ui/base/app_snackbar.h"
#include "ui/theme/app_theme.h"
#include "ui/base/navigation_service.h"
#include "ui/widgets/message_dialog.h"

#include <QtCore/QStringList>
#include <QtCore/QTimer>
#include <QtWidgets/QLabel>
#include <QtWidgets/QProgressBar>
#include <QtWidgets/QVBoxLayout>

#include <algorithm>

namespace tallyhorn {
namespace {

// Suspends a coroutine without blocking the event loop. The timer callback holds its own copy of
// the promise, so it can complete the future after this function has returned.
Future<void> wait(std::chrono::milliseconds duration) {
    Promise<void> done;
    QTimer::singleShot(duration, QCoreApplication::instance(), [done]() mutable { done.setValue(); });
    return done.future();
}

// Even a zero wait goes through the event loop, so work queued there, such as the closing of a
// dialog, can run first.
Future<void> nextTurn() { return wait(std::chrono::milliseconds(0)); }

QString displayName(const std::string& key) { return GameDataService::formatGameSystemName(QString::fromStdString(key)); }

std::string modeNow() { return DataUpdateMode::normalize(PreferenceStore::to().get(Prefs::dataUpdateMode.record())); }

// Null means there is no such title, but a section that is found may still be empty, so callers
// test both. The pointer leads into the given result and is valid only while that lives.
const std::vector<std::string>* section(const UpdateResultSections& result, const std::string& title) {
    for (const auto& [name, entries] : result)
        if (name == title) return &entries;
    return nullptr;
}

// A question with two buttons, made outside the coroutines: GCC 12 mishandles non-trivial
// temporaries inside a co_await expression.
Future<QString> askTwo(const char* title, const QString& message, const char* first, const char* second) {
    // The answer comes back as a button's text and callers compare it with the same literals, so a
    // label changed at a call must change in its comparison too.
    QStringList buttons;
    buttons << QString::fromLatin1(first) << QString::fromLatin1(second);
    return MessageDialog::ask(QString::fromLatin1(title), message, buttons);
}

}  // namespace

DataUpdatePrompt::DataUpdatePrompt() : DataUpdatePrompt(Hooks()) {}

// Fills in just the hooks left unset. The default hooks capture nothing, and that matters: a
// coroutine lambda keeps its captures in the closure, not in the coroutine's frame, so they would
// dangle if the hooks went away during an await.
DataUpdatePrompt::DataUpdatePrompt(Hooks hooks, QObject* parent) : QObject(parent), hooks_(std::move(hooks)) {
    if (!hooks_.checkForAvailableUpdates) {
        hooks_.checkForAvailableUpdates = []() -> Future<std::map<std::string, std::string>> {
            GitHubService* github = ServiceRegistry::shared().find<GitHubService>();
            // The throw ends in runCheck's catch, which logs it and shows no prompt.
            if (!github) throw std::runtime_error("the GitHub service is not available");
            Future<std::map<std::string, std::string>> checked = github->checkForAvailableUpdates();
            co_return co_await checked;
        };
    }
    if (!hooks_.pendingChangeToken) {
        hooks_.pendingChangeToken = []() -> Future<std::optional<std::string>> {
            DataPatchService* patches = ServiceRegistry::shared().find<DataPatchService>();
            // Without the patch service there is simply no token, and the check goes on with the
            // system updates alone.
            if (!patches) co_return std::nullopt;
            Future<std::optional<std::string>> probed = patches->pendingChangeToken();
            co_return co_await probed;
        };
    }
    if (!hooks_.runUpdate) {
        hooks_.runUpdate = [](std::function<void(const std::string&)> progress, GateContext context) -> Future<UpdateResultSections> {
            SavedListDataUpdates* updates = ServiceRegistry::shared().find<SavedListDataUpdates>();
            if (!updates) throw std::runtime_error("the saved lists' data updates are not available");
            Future<RepositoryUpdateResult> checked = updates->checkAllGameSystemsForUpdates(std::move(progress), context);
            RepositoryUpdateResult result = co_await checked;
            co_return result.toMap();
        };
    }
}

bool DataUpdatePrompt::mounted() const { return !hooks_.isMounted || hooks_.isMounted(); }

Future<bool> DataUpdatePrompt::online() const { return hooks_.isOnline ? hooks_.isOnline() : Future<bool>::ready(true); }

// The text is stored before the signal goes out, so a slot that reads progressText() sees the new
// value.
void DataUpdatePrompt::setProgressText(const QString& text) {
    progressText_ = text;
    emit progressTextChanged(text);
}

// The finished strings are sorted because the map's order is not theirs: keys "a" and "a-b" with
// commits 1 and 2 and token 7 give "a-b@2,a@1,hotfixes@7", as '-' sorts before '@'.
QString DataUpdatePrompt::updateSignature(const std::map<std::string, std::string>& updates, const std::optional<std::string>& hotfixToken) {
    QStringList items;
    for (const auto& [key, commit] : updates) items << QString::fromStdString(key + "@" + commit);
    if (hotfixToken) items << QString::fromStdString("hotfixes@" + *hotfixToken);
    std::sort(items.begin(), items.end());
    return items.join(QLatin1Char(','));
}

// Needs at least one update or the hotfix flag, or the list would be a lone bullet; runCheck
// returns earlier when both are missing.
QString DataUpdatePrompt::promptMessage(const std::map<std::string, std::string>& updates, bool hotfixes) {
    QStringList names;
    for (const auto& entry : updates) names << displayName(entry.first);
    if (hotfixes) names << QStringLiteral("Points hotfixes");
    return QStringLiteral("Updated data is available for:\n\n\u2022 ") + names.join(QStringLiteral("\n\u2022 ")) +
           QStringLiteral("\n\nWould you like to update now?");
}

// A member coroutine would hold a bare this across its awaits; the static ones get a QPointer that
// turns null with the prompt's destruction.
Future<void> DataUpdatePrompt::maybePromptDataUpdates() { return runCheck(this); }
Future<void> DataUpdatePrompt::runBackgroundDataUpdate() { return runBackground(this); }
Future<void> DataUpdatePrompt::startUpdateProcess() { return runForeground(this); }
Future<void> DataUpdatePrompt::showUpdateStatusPopup() { return runManual(this); }

// A failed test ends the check quietly. The mode is read after the delay, so a change made
// meanwhile counts.
Future<void> DataUpdatePrompt::runCheck(QPointer<DataUpdatePrompt> self) {
    std::string failure;
    try {
        co_await wait(self->hooks_.preCheckDelay);
        if (!self || !self->mounted()) co_return;
        const std::string mode = modeNow();
        if (mode == DataUpdateMode::off) co_return;
        const bool isOnline = co_await self->online();
        if (!self || !isOnline) co_return;
        // Stamped before the request, so a fetch that fails still counts as a check.
        self->lastCheck_ = QDateTime::currentDateTime();
        Future<std::map<std::string, std::string>> checked = self->hooks_.checkForAvailableUpdates();
        auto updates = co_await checked;
        if (!self) co_return;
        std::optional<std::string> token;
        // The patch service must be registered even when a hook replaces the probe. In automatic
        // mode the token stays empty, so the test below goes by the system updates alone.
        if (mode == DataUpdateMode::ask && PreferenceStore::to().get(Prefs::enableDataHotfixes) &&
            ServiceRegistry::shared().find<DataPatchService>())
        {
            Future<std::optional<std::string>> probed = self->hooks_.pendingChangeToken();
            token = co_await probed;
        }
        if (!self || !self->mounted() || (updates.empty() && !token)) co_return;
        if (mode == DataUpdateMode::autoApply) {
            QStringList keys;
            for (const auto& entry : updates) keys << QString::fromStdString(entry.first);
            Log::info("Auto-accepting game data updates for: " + keys.join(QStringLiteral(", ")).toStdString());
            // Accepting for the user also clears the remembered refusal. Both calls are detached,
            // so the check waits for neither the preference nor the update.
            PreferenceStore::to().set(Prefs::dismissedDataUpdateSignature, QString()).detach();
            self->runBackgroundDataUpdate().detach();
            co_return;
        }
        AppRoot* root = AppRoot::current();
        // The question is not stacked on an open dialog or sheet. Moving the stamp back 86400
        // seconds makes this check look a day old to readers of lastDataUpdateCheck(), so a
        // deferral does not pass for a fresh check.
        if (root && (root->isDialogOpen() || root->isBottomSheetOpen())) {
            Log::debug("Deferring game data update prompt: another dialog is open");
            self->lastCheck_ = QDateTime::currentDateTime().addSecs(-86400);
            co_return;
        }
        if ((self->hooks_.isHomeOnTop && !self->hooks_.isHomeOnTop()) || NavigationService::rosterViewShown()) {
            Log::debug("Deferring game data update prompt: roster screen open");
            self->lastCheck_ = QDateTime::currentDateTime().addSecs(-86400);
            co_return;
        }
        const QString signature = updateSignature(updates, token);
        // A refusal holds for one exact set: after refusing "a@1" the user is not asked while only
        // that is pending, but "a@2" or an added hotfix token asks again.
        if (signature == PreferenceStore::to().get(Prefs::dismissedDataUpdateSignature)) co_return;
        if (!self->mounted()) co_return;
        Future<QString> asked = askTwo("Game Data Updates Available", promptMessage(updates, token.has_value()), "Not Now", "Update");
        const QString answer = co_await asked;
        // An answer that is neither label stores nothing, so the same set can be asked about at a
        // later check.
        if (answer == QLatin1String("Not Now")) {
            PreferenceStore::to().set(Prefs::dismissedDataUpdateSignature, signature).detach();
        } else if (answer == QLatin1String("Update")) {
            PreferenceStore::to().set(Prefs::dismissedDataUpdateSignature, QString()).detach();
            // The update starts from the event loop instead of inside this coroutine, and the
            // pointer is tested again there because the prompt can be destroyed in between.
            runOnNextTurn([self] {
                if (self) self->startUpdateProcess().detach();
            });
        }
    } catch (const std::exception& e) {
        failure = e.what();
    }
    if (!failure.empty()) Log::debug("Data update pre-check failed: " + failure);
}

Future<void> DataUpdatePrompt::runBackground(QPointer<DataUpdatePrompt> self) {
    std::string failure;
    try {
        DataUpdateGate* gate = ServiceRegistry::shared().find<DataUpdateGate>();
        // With a sweep already running this call ends without queuing another.
        if (!gate || gate->isSweepRunning() || !self) co_return;
        // The hook is copied out of the prompt, so the work does not depend on the prompt staying
        // alive. It gets an empty progress function, as a background run displays no progress.
        auto run = self->hooks_.runUpdate;
        std::function<Future<UpdateResultSections>(GateContext)> work = [run](GateContext context) { return run({}, context); };
        std::function<bool()> safe = [] { return NavigationService::isSafeForDataApply(); };
        Future<UpdateResultSections> swept = gate->runBackground<UpdateResultSections>(work, safe);
        UpdateResultSections result = co_await swept;
        co_await nextTurn();
        // Removed branches win over the short message, because the status dialog lists the updated
        // systems as well. With neither, the run ends silently. The prompt is not used from here
        // on, so the outcome appears even if it is gone.
        if (const auto* removed = section(result, "Removed Branches"); removed && !removed->empty()) {
            UpdateStatusModal::open(result);
            co_return;
        }
        if (const auto* updated = section(result, "Updated"); updated && !updated->empty()) {
            QStringList names;
            for (const std::string& key : *updated) names << displayName(key);
            AppSnackbar::show(QStringLiteral("Game Data Updated"), names.join(QStringLiteral(", ")));
        }
    } catch (const std::exception& e) {
        failure = e.what();
    }
    if (!failure.empty()) Log::error("Background data update failed: " + failure);
}

Future<void> DataUpdatePrompt::runForeground(QPointer<DataUpdatePrompt> self) {
    if (!self) co_return;
    // Clears what an earlier run left before the new dialog is connected.
    self->setProgressText(QString());
    auto* dialog = MessageDialog::open(QStringLiteral("Updating Game Systems"), QString(), QStringList(), false);
    dialog->setObjectName(QStringLiteral("updateProgressDialog"));
    auto* area = new QWidget(dialog);
    area->setFixedSize(350, 180);
    auto* column = new QVBoxLayout(area);
    auto* spinner = new QProgressBar(area);
    spinner->setRange(0, 0);
    spinner->setTextVisible(false);
    column->addWidget(spinner);
    auto* text = new QLabel(QStringLiteral("Updating game systems..."), area);
    text->setObjectName(QStringLiteral("updateProgressText"));
    text->setWordWrap(true);
    text->setAlignment(Qt::AlignCenter);
    column->addWidget(text);
    auto* hint = new QLabel(QStringLiteral("Please keep the app open during update"), area);
    hint->setObjectName(QStringLiteral("updateProgressHint"));
    hint->setAlignment(Qt::AlignCenter);
    AppTheme::styleWith(hint, [] { return QStringLiteral("color: %1;").arg(AppTheme::css(AppTheme::mutedTextOnAny())); });
    hint->hide();
    column->addWidget(hint);
    dialog->content()->addWidget(area);
    // The dialog is the connection's context, so the slot goes away with it and cannot touch
    // deleted labels. The hint follows the raw text, not the shown one: an empty text displays
    // "Updating game systems..." with the hint hidden, "Finishing background update..." hides it
    // too, and a text containing "Updating" brings it up.
    connect(self.data(), &DataUpdatePrompt::progressTextChanged, dialog, [text, hint](const QString& progress) {
        text->setText(progress.isEmpty() ? QStringLiteral("Updating game systems...") : progress);
        hint->setVisible(progress.contains(QStringLiteral("Updating")));
    });

    std::string failure;
    UpdateResultSections result;
    try {
        DataUpdateGate* gate = ServiceRegistry::shared().find<DataUpdateGate>();
        // A running sweep is taken over first, and the update below waits until that future
        // completes.
        if (gate && gate->isSweepRunning()) {
            self->setProgressText(QStringLiteral("Finishing background update..."));
            const GateContext none;
            Future<void> handedOver = gate->takeOver(none);
            co_await handedOver;
            if (self) self->setProgressText(QString());
        }
        if (!self) co_return;
        auto run = self->hooks_.runUpdate;
        std::function<void(const std::string&)> onProgress = [self](const std::string& message) {
            if (self) self->setProgressText(QString::fromStdString(message));
        };
        Future<UpdateResultSections> updated = run(onProgress, GateContext());
        result = co_await updated;
    } catch (const std::exception& e) {
        failure = e.what();
    }
    // Reached after success and after an exception alike, because the catch only notes the
    // failure. The progress dialog has no buttons, so it has to be closed from here.
    NavigationService::closeDialog();
    if (!failure.empty()) {
        Log::error("Error during update process: " + failure);
        AppSnackbar::plain(QStringLiteral("Error"), QStringLiteral("Failed to check for updates: ") + QString::fromStdString(failure));
        co_return;
    }
    co_await nextTurn();
    // Systems already up to date are entries too, so they lead to the dialog; the message is for a
    // result whose sections are all empty or absent.
    if (UpdateStatusModal::hasEntries(result)) {
        UpdateStatusModal::open(result);
    } else {
        AppSnackbar::error(QStringLiteral("No Updates"),
                           QStringLiteral("No updates could be checked or an error may have occurred. Please check your internet connection."));
    }
}

// Looks neither at the update mode nor at the remembered refusal, and leaves the time of the last
// check alone. Only the connection and the user's answer decide.
Future<void> DataUpdatePrompt::runManual(QPointer<DataUpdatePrompt> self) {
    if (!self) co_return;
    const bool isOnline = co_await self->online();
    if (!self) co_return;
    if (!isOnline) {
        AppSnackbar::plain(QStringLiteral("No Internet"), QStringLiteral("Please connect to the internet to check for updates."));
        co_return;
    }
    Future<QString> asked = askTwo("Check for Updates",
                                   QStringLiteral("This process may take a few minutes (depending on connection speed and number of "
                                                  "updates). Would you like to continue?"),
                                   "Cancel", "Continue");
    const QString answer = co_await asked;
    if (answer == QLatin1String("Continue"))
        runOnNextTurn([self] {
            if (self) self->startUpdateProcess().detach();
        });
}

}  // namespace tallyhorn
