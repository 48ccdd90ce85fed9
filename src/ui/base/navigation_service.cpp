/*
 * Opens, replaces and closes pages by route name, choosing a navigator for each request. While a
 * data update is being applied, toNamed(), offAllNamed() and offAndToNamed() hand themselves to
 * afterDataUpdate(), which runs the same call again once the wait is over. Otherwise they resolve
 * a tab navigator and push there, falling back to the root navigator only if rootPushBlocked()
 * lets the route through. back() pops later from the event loop behind a guard, which a successful
 * push lifts. Held routes, guard and hooks sit in one static state without a lock, so calls belong
 * on the GUI thread.
 */
#include "ui/base/navigation_service.h"

#include "app/dice/mathhammer_record_storage.h"
#include "app/gamedata/data_update_gate.h"
#include "app/shell/edit_pipeline.h"
#include "app/shell/list_document.h"
#include "app/util/qt_text.h"
#include "core/rules/rules_state.h"
#include "core/roster/army_list.h"
#include "app/base/service_registry.h"
#include "core/dice/mathhammer_record.h"
#include "core/util/log.h"
#include "ui/theme/app_colors.h"
#include "ui/base/app_root.h"
#include "ui/base/lifecycle_observer.h"
#include "ui/base/main_tab_shell_controller.h"
#include "ui/base/route_arguments.h"
#include "ui/base/route_tables.h"
#include "ui/base/split_pane_controller.h"
#include "ui/base/navigator.h"

#include <QtCore/QPointer>
#include <QtCore/QSet>
#include <QtCore/QTimer>
#include <QtWidgets/QDialog>
#include <QtWidgets/QLabel>
#include <QtWidgets/QProgressBar>
#include <QtWidgets/QVBoxLayout>

#include <fmt/format.h>

namespace tallyhorn {
namespace {

struct NavigationServiceState {
    // Keyed by route name alone: a second request for a held route counts as a repeat even when
    // its arguments differ.
    QSet<QString> heldPushes;
    bool backInProgress = false;
    std::uint64_t backSerial = 0;  // the back whose guard is up; a later one or a push ends it
    std::function<bool()> rosterViewShown;
    std::function<bool()> rosterViewLocked;
    std::function<bool()> listSyncRunning;
};

NavigationServiceState& navigationServiceState() {
    static NavigationServiceState s;
    return s;
}

// Looked up on each call rather than kept; a null result is what sends navigation to the root
// navigator.
MainTabShellController* shell() { return ServiceRegistry::shared().find<MainTabShellController>(); }

DataUpdateGate* gate() { return ServiceRegistry::shared().find<DataUpdateGate>(); }

// With no gate registered nothing is ever held.
bool gateRaised() {
    DataUpdateGate* g = gate();
    return g && g->isApplying();
}

// A double press of back pops one page; a page pushed after it is a new page, whose back counts.
void releaseBackGuard() {
    auto& state = navigationServiceState();
    // The new serial matters as much as the cleared flag: it makes the pending timer of the
    // earlier back stale, so that timer cannot lower the guard of a back that starts after this
    // push.
    ++state.backSerial;
    state.backInProgress = false;
}

// The guard is released only after pushNamed() returns. If the route is unknown and it throws, no
// new page exists and a running back keeps its guard.
Future<QVariant> pushReleasingBack(Navigator& nav, const QString& route, const QVariant& arguments) {
    Future<QVariant> pushed = nav.pushNamed(route, arguments);
    releaseBackGuard();
    return pushed;
}

std::string idText(std::optional<int> id) { return id ? std::to_string(*id) : "none"; }

// The dialog shown while a held navigation waits for a long update; it cannot be dismissed.
class UpdateProgressDialog : public QDialog {
public:
    explicit UpdateProgressDialog(QWidget* parent) : QDialog(parent) {
        setObjectName(QStringLiteral("dataUpdateProgressDialog"));
        setModal(true);
        setWindowFlag(Qt::FramelessWindowHint);
        setStyleSheet(QStringLiteral("QDialog { background: %1; } QLabel { color: %2; }")
                          .arg(AppColors::modalBackground().name(QColor::HexArgb), AppColors::primaryText().name(QColor::HexArgb)));
        auto* layout = new QVBoxLayout(this);
        auto* bar = new QProgressBar(this);
        bar->setRange(0, 0);
        layout->addWidget(bar);
        layout->addSpacing(16);
        layout->addWidget(new QLabel(QStringLiteral("Finishing game data update..."), this));
    }
    void reject() override {}  // neither Escape nor back closes it
    // Calls done() directly, since reject() is empty here and could not close the dialog.
    void finish() { QDialog::done(0); }
};

}  // namespace

void NavigationService::setRosterViewShownHook(std::function<bool()> hook) { navigationServiceState().rosterViewShown = std::move(hook); }
void NavigationService::setRosterViewLockedHook(std::function<bool()> hook) { navigationServiceState().rosterViewLocked = std::move(hook); }
void NavigationService::setListSyncRunningHook(std::function<bool()> hook) { navigationServiceState().listSyncRunning = std::move(hook); }
bool NavigationService::rosterViewShown() { return navigationServiceState().rosterViewShown && navigationServiceState().rosterViewShown(); }
bool NavigationService::rosterViewLocked() { return navigationServiceState().rosterViewLocked && navigationServiceState().rosterViewLocked(); }

void NavigationService::resetForTests() {
    navigationServiceState().heldPushes.clear();
    // The serial is not reset: a timer left over from an earlier back could otherwise match the
    // number of a new one and lower its guard too soon.
    navigationServiceState().backInProgress = false;
}

bool NavigationService::isBackInProgress() { return navigationServiceState().backInProgress; }

// Yields no id for "/" even inside the shell, so a request for home skips the tab navigators and
// reaches rootPushBlocked(), which turns it into a tab switch.
std::optional<int> NavigationService::nestedIdIfInShell(const std::optional<QString>& route) {
    MainTabShellController* c = shell();
    if (!c) return std::nullopt;
    if (route && *route == QLatin1String("/")) return std::nullopt;
    return c->currentNavigatorId();
}

Navigator* NavigationService::navigatorFor(std::optional<int> id) {
    if (!id) return nullptr;
    MainTabShellController* c = shell();
    return c ? c->navigator(*id) : nullptr;
}

Navigator* NavigationService::rootNavigator() {
    AppRoot* root = AppRoot::current();
    return root ? root->rootNavigator() : nullptr;
}

QString NavigationService::currentRouteName(std::optional<int> id) {
    Navigator* nav = navigatorFor(id);
    if (!nav || nav->topRouteName().isEmpty()) return QStringLiteral("unknown");
    return nav->topRouteName();
}

std::optional<Future<QVariant>> NavigationService::toNamed(const QString& route, const QVariant& arguments,
                                                           std::optional<int> id, bool preventDuplicates, bool allowPane) {
    if (gateRaised()) {
        // The tab is settled now, not at the retry, so the page opens on the tab that was selected
        // when it was asked for, even if the user changes tabs during the wait.
        const std::optional<int> fixed = id ? id : nestedIdIfInShell(route);
        return afterDataUpdate(route, arguments, [=] { return toNamed(route, arguments, fixed, preventDuplicates, allowPane); });
    }
    if (!id) id = nestedIdIfInShell(route);
    Log::info("Navigating to: " + toStdString(route) + (arguments.isValid() ? " (with arguments)" : ""));

    // Panes are asked before the duplicate check, so preventDuplicates has no effect on a route
    // that a pane claims. A claimed page is new too, hence the released guard.
    if (allowPane) {
        Navigator* target = id ? navigatorFor(id) : rootNavigator();
        if (auto claimed = PaneRouter::tryClaim(route, arguments, target)) {
            releaseBackGuard();
            return claimed;
        }
    }

    if (id) {
        Navigator* nav = navigatorFor(id);
        // A missing navigator does not end the call; it goes on to the root path below.
        if (!nav) {
            Log::warning(fmt::format("Navigator state is null for nested navigator {}", *id));
        } else {
            // Compares names only: the same route with other arguments is skipped as well.
            if (preventDuplicates && currentRouteName(id) == route) {
                Log::warning("Already on " + toStdString(route) + ", skipping navigation");
                return std::nullopt;
            }
            Log::info(fmt::format("Pushing to nested navigator {}", *id));
            try {
                Future<QVariant> pushed = pushReleasingBack(*nav, route, arguments);
                const bool canPopAfter = nav->canPop();
                // Only logs. A pushed page lies above the tab's first one, so canPop() should
                // still hold one event loop turn later. In the error, "canPop after push: true,
                // later: false" means that the stack shrank to its first page in between.
                QTimer::singleShot(0, nav, [nav = QPointer<Navigator>(nav), canPopAfter, navId = *id, route] {
                    if (!nav) return;
                    if (nav->canPop()) Log::debug(fmt::format("Route successfully pushed to nested navigator {}", navId));
                    else
                        Log::error(fmt::format("Route {} was not pushed to nested navigator {} (canPop after push: {}, later: {})",
                                               toStdString(route), navId, canPopAfter, nav->canPop()));
                });
                return pushed;
            } catch (const std::exception& e) {
                Log::error(fmt::format("Push of {} on nested navigator {} failed: {}", toStdString(route), *id, e.what()));
                Log::error(fmt::format("Failed to push to nested navigator {}: {}", *id, e.what()));
                // A failed push is passed on and does not fall through to the root navigator.
                throw;
            }
        }
    }

    // No result here can also mean that home was reached by switching tabs, not only that the
    // route was refused.
    if (rootPushBlocked(route)) return std::nullopt;
    Log::warning("Not in nested navigator context, using root navigator (fallback)");
    Navigator* root = rootNavigator();
    if (!root) return std::nullopt;
    return pushReleasingBack(*root, route, arguments);
}

// A stack of first, A, B ends as first, route; the futures of A and B complete with an invalid
// QVariant. The pops come before the push, so if the push throws, the navigator is left at its
// first page.
std::optional<Future<QVariant>> NavigationService::offAllNamed(const QString& route, const QVariant& arguments, std::optional<int> id) {
    if (gateRaised()) {
        const std::optional<int> fixed = id ? id : nestedIdIfInShell(route);
        return afterDataUpdate(route, arguments, [=] { return offAllNamed(route, arguments, fixed); });
    }
    Log::info("Navigating to: " + toStdString(route) + " (clearing all routes)" + (arguments.isValid() ? " (with arguments)" : ""));
    if (!id) id = nestedIdIfInShell(route);
    if (Navigator* nav = navigatorFor(id)) {
        try {
            nav->popToFirst();
            return pushReleasingBack(*nav, route, arguments);
        } catch (const std::exception& e) {
            Log::error(fmt::format("Failed to offAllNamed on nested navigator {}: {}", *id, e.what()));
            throw;
        }
    }
    // Checked before the root stack is popped, so a refused route leaves that stack as it was.
    if (rootPushBlocked(route)) return std::nullopt;
    Navigator* root = rootNavigator();
    if (!root) return std::nullopt;
    root->popToFirst();
    return pushReleasingBack(*root, route, arguments);
}

std::optional<Future<QVariant>> NavigationService::offAndToNamed(const QVariant& armyList, std::optional<int> id) {
    const QString route = QStringLiteral("/edit-roster");
    if (gateRaised()) {
        const std::optional<int> fixed = id ? id : nestedIdIfInShell(route);
        // The list travels as the route's arguments, where afterDataUpdate() finds it and loads it
        // before the retry.
        return afterDataUpdate(route, armyList, [=] { return offAndToNamed(armyList, fixed); });
    }
    Log::info("Navigating to: /edit-roster (replacing all routes) (with arguments)");
    if (!id) id = nestedIdIfInShell(route);
    if (Navigator* nav = navigatorFor(id)) {
        try {
            nav->popToFirst();
            return pushReleasingBack(*nav, route, armyList);
        } catch (const std::exception& e) {
            Log::error(fmt::format("Failed to offAndToNamed on nested navigator {}: {}", *id, e.what()));
            throw;
        }
    }
    if (rootPushBlocked(route)) return std::nullopt;
    Navigator* root = rootNavigator();
    if (!root) return std::nullopt;
    root->popToFirst();
    return pushReleasingBack(*root, route, armyList);
}

std::optional<Future<QVariant>> NavigationService::toNamedWithValidation(const QVariant& arguments) {
    Log::info("Navigating to: /mathhammer (with arguments)");
    // Tested here, ahead of toNamed(), so a repeat is dropped at once: it is neither held during
    // an update nor offered to a pane.
    if (currentRouteName(nestedIdIfInShell()) == QLatin1String("/mathhammer")) {
        Log::warning("Already on /mathhammer, skipping navigation");
        return std::nullopt;
    }
    return toNamed(QStringLiteral("/mathhammer"), arguments);
}

// True means the caller must not push, either because the request was handled here or because the
// route is refused.
bool NavigationService::rootPushBlocked(const QString& route) {
    if (route == QLatin1String("/")) {
        if (MainTabShellController* c = shell()) {
            // Selecting the current tab again resets it, and only then does index 0 take over. In
            // the other order currentIndex would already be 0, and Build would be reset instead of
            // the tab being left.
            c->setIndex(c->currentIndex.value());
            c->setIndex(0);
            Log::info("Home requested inside shell: reset current tab, switched to Build");
            return true;
        }
    }
    if (RouteTables::isRootRoute(route)) return false;
    Log::error("Refused root push of unregistered route " + toStdString(route) +
               ": it would resolve to / and mount a second tab shell");
    return true;
}

// Route, arguments and retry are taken by value because the coroutine still uses them after it
// suspends, when the caller's objects may be gone.
Future<QVariant> NavigationService::afterDataUpdate(QString route, QVariant arguments,
                                                    std::function<std::optional<Future<QVariant>>()> retry) {
    if (navigationServiceState().heldPushes.contains(route)) {
        Log::debug("Navigation to " + toStdString(route) + " already held, ignoring repeat");
        co_return QVariant();
    }
    navigationServiceState().heldPushes.insert(route);
    Log::info("Holding navigation to " + toStdString(route) + " until the data update applies");

    // The dialog is a child of the root, which may be destroyed during the wait; the pointer then
    // turns null and the cleanup skips it.
    QPointer<UpdateProgressDialog> dialog;
    auto* timer = new QTimer();
    timer->setSingleShot(true);
    // Runs 300 ms into the wait, so a shorter update shows no dialog. It captures a local of the
    // coroutine by reference, so the timer has to be deleted before the coroutine ends.
    QObject::connect(timer, &QTimer::timeout, [&dialog] {
        AppRoot* root = AppRoot::current();
        if (!gateRaised() || !root) return;
        dialog = new UpdateProgressDialog(root);
        root->addModal(dialog, false);
        dialog->open();
    });
    timer->start(300);

    // The exception is kept until the timer, the dialog and the held entry are cleaned up.
    // Rethrown earlier, it would leave the route in heldPushes, and later holds of it would be
    // ignored as repeats.
    std::exception_ptr failure;
    try {
        if (DataUpdateGate* g = gate()) co_await g->waitForApply(GateContext());
    } catch (...) {
        failure = std::current_exception();
    }
    timer->stop();
    delete timer;
    if (dialog) {
        dialog->finish();
        dialog->deleteLater();
    }
    // Must come before retry(): if another update has begun, the retry holds the same route again,
    // and a leftover entry would make it look like a repeat and drop it.
    navigationServiceState().heldPushes.remove(route);
    if (failure) std::rethrow_exception(failure);
    // A held "/edit-roster" with a list makes that list current before the editor opens.
    if (route == QLatin1String("/edit-roster")) {
        // Only arguments that are themselves a shared_ptr to an ArmyList are loaded; a list drawn
        // from arguments of another type is not.
        if (auto list = armyListFromArguments(arguments); list && arguments.metaType() == QMetaType::fromType<std::shared_ptr<ArmyList>>()) {
            if (EditPipeline* pipeline = ServiceRegistry::shared().find<EditPipeline>()) pipeline->loadArmyList(list);
        }
    }
    // Waits for the page's own result, so the caller's future completes when the page closes, as
    // it would without the hold. If the retry opens nothing, it completes with an invalid
    // QVariant.
    std::optional<Future<QVariant>> next = retry();
    if (!next) co_return QVariant();
    co_return co_await *next;
}

void NavigationService::back(const QVariant& result, std::optional<int> id) {
    if (navigationServiceState().backInProgress) {
        Log::warning("Back navigation already in progress, ignoring duplicate call");
        return;
    }
    if (!id) id = nestedIdIfInShell();
    Log::info(fmt::format("Going back from: {} (navigator id: {})", toStdString(currentRouteName(id)), idText(id)));
    if (!id) {
        Log::error("ERROR: Cannot determine navigator ID for back navigation");
        return;
    }
    // Raised before the checks below, so each early return has to lower it again or further backs
    // would be ignored.
    navigationServiceState().backInProgress = true;
    const std::uint64_t serial = ++navigationServiceState().backSerial;
    Navigator* nav = navigatorFor(id);
    if (!nav) {
        Log::error(fmt::format("ERROR: Navigator state is null for ID {}", *id));
        navigationServiceState().backInProgress = false;
        return;
    }
    if (!nav->canPop()) {
        Log::info(fmt::format("At initial route of nested navigator {} - cannot pop further. Ignoring back navigation to prevent app closure.", *id));
        navigationServiceState().backInProgress = false;
        return;
    }
    // The timer has no context object on purpose of the guard: tied to the navigator, it would be
    // cancelled when that is destroyed, and the guard would stay up. The QPointer covers that case
    // instead.
    QTimer::singleShot(0, [nav = QPointer<Navigator>(nav), navId = *id, result, serial] {
        Log::info(fmt::format("Attempting pop on nested navigator {}", navId));
        try {
            if (nav) nav->pop(result);
        } catch (const std::exception& e) {
            Log::error(fmt::format("Pop failed on nested navigator {}: {}", navId, e.what()));
        }
        // Only this back's guard: a push since, or a later back, has its own.
        QTimer::singleShot(100, [serial] {
            // Example: back 5 pops, a push raises the serial to 6, and the next back takes 7. The
            // timer of back 5 finds 7 and leaves the flag alone; the timer of back 7 clears it.
            if (navigationServiceState().backSerial == serial) navigationServiceState().backInProgress = false;
        });
    });
}

void NavigationService::closeDialog() {
    AppRoot* root = AppRoot::current();
    if (!root) return;
    // A false from closeTopModal() ends the loop even if a dialog is still open, so it cannot spin
    // forever.
    while (root->isDialogOpen() && root->closeTopModal()) {
    }
}

// Inside the shell this only switches tabs; unlike a request for "/", it does not first reselect
// the tab being left.
void NavigationService::goToAppHome() {
    if (MainTabShellController* c = shell()) {
        c->setIndex(0);
        Log::info("Switched to Build tab");
        return;
    }
    toNamed(QStringLiteral("/"));
}

void NavigationService::openSettings() {
    MainTabShellController* c = shell();
    if (c && c->wideLayout) {
        // Selecting a tab that is already selected would reset it, so an open settings tab is left
        // as it is.
        if (c->currentIndex.value() != 4) c->setIndex(4);
        return;
    }
    toNamed(QStringLiteral("/settings"));
}

// Each check can veto. Navigator 1 must exist and show its first page, while navigator 5 counts
// only once it is built.
bool NavigationService::isSafeForDataApply() {
    Navigator* horn = navigatorFor(1);
    if (!horn || horn->canPop()) return false;
    if (Navigator* settings = navigatorFor(5); settings && settings->canPop()) return false;
    if (rosterViewShown()) return false;
    if (AppRoot* root = AppRoot::current()) {
        if (root->isDialogOpen() || root->isBottomSheetOpen()) return false;
    }
    if (navigationServiceState().listSyncRunning && navigationServiceState().listSyncRunning()) return false;
    // If no lifecycle state has been recorded yet, this check does not veto.
    if (auto lifecycle = LifecycleObserver::lastState(); lifecycle && *lifecycle != AppLifecycleState::resumed) return false;
    return true;
}

// Looks at the editor's document, not at the page: a list with both an id and a name must be open
// there. An exception counts as no.
bool NavigationService::canUseFallbackForRoute(const QString& route) {
    if (route != QLatin1String("/edit-roster") && route != QLatin1String("/view-roster")) return false;
    try {
        EditPipeline* pipeline = ServiceRegistry::shared().find<EditPipeline>();
        const auto open = pipeline ? pipeline->documents().editorDocument() : nullptr;
        const std::shared_ptr<ArmyList> list = open ? open->list() : nullptr;
        if (list && !list->id.empty() && !list->name.empty()) {
            Log::debug("FALLBACK CHECK - Controller has valid armyList: " + list->name);
            return true;
        }
        Log::debug("FALLBACK CHECK - Controller armyList is invalid or not available");
    } catch (const std::exception& e) {
        Log::error("Error checking fallback for route " + toStdString(route) + ": " + e.what());
    }
    return false;
}

// Pages other than the three named routes, and "unknown" when there is no shell, are left alone. A
// failure is logged and goes no further.
Future<void> NavigationService::checkNavigationSafety() {
    try {
        const std::optional<int> id = nestedIdIfInShell();
        const QString name = currentRouteName(id);
        Log::debug("NAVIGATION SAFETY CHECK - Current route: " + toStdString(name));
        if (name == QLatin1String("/view-roster") && rosterViewShown()) co_return;
        if (name != QLatin1String("/mathhammer") && name != QLatin1String("/view-roster") && name != QLatin1String("/edit-roster"))
            co_return;
        if (canUseFallbackForRoute(name)) {
            Log::info("Navigation safety: Using fallback for " + toStdString(name) + " (controller has valid data)");
            co_return;
        }
        // A calculator opened without arguments restores its stored record; only that lets it stay.
        if (name == QLatin1String("/mathhammer")) {
            const DecodedRecord record = co_await MathhammerRecordStorage::load(MathhammerRecordStorage::storage());
            if (mathhammerRecordUsable(record)) {
                Log::debug("MATHHAMMER PERSISTENT DATA CHECK - Valid persistent data found");
                co_return;
            }
            Log::debug("MATHHAMMER PERSISTENT DATA CHECK - No valid persistent data found");
        }
        Log::warning("Navigation safety: Missing arguments for " + toStdString(name) + ", redirecting to home");
        // Inside the shell this pushes nothing: "/" ends in rootPushBlocked(), which resets the
        // current tab and switches to Build.
        offAllNamed(QStringLiteral("/"));
    } catch (const std::exception& e) {
        Log::error(std::string("Navigation safety check failed: ") + e.what());
    }
}

}  // namespace tallyhorn
