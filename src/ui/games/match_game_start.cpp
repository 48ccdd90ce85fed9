/*
 * Takes the user from the match history into a tracked game through a chain of awaited steps. A
 * game already in progress is reopened instead of starting another. Otherwise the user picks a
 * list, its game system is checked, the full list is loaded and the opponent is confirmed; only
 * then does the app switch to the list and run the start flow. Cancelling or failing at any of
 * those steps ends the run before it has navigated anywhere.
 */
#include "app/util/qt_text.h"
#include "ui/games/match_game_start.h"

#include <QtCore/QPointer>
#include <QtCore/QVariantMap>
#include <QtWidgets/QLabel>

#include "app/gamedata/game_system_service.h"
#include "app/games/game_tracking_controller.h"
#include "app/games/opponent_list_store.h"
#include "app/lists/list_lifecycle.h"
#include "app/lists/list_store.h"
#include "core/roster/army_list_metadata.h"
#include "app/base/service_registry.h"
#include "core/roster/army_list.h"
#include "core/util/log.h"
#include "ui/games/game_start_flow.h"
#include "ui/games/set_opponent_dialog.h"
#include "ui/widgets/list_selection_sheet.h"
#include "ui/theme/app_colors.h"
#include "ui/theme/app_theme.h"
#include "ui/theme/app_icons.h"
#include "ui/base/app_snackbar.h"
#include "ui/base/navigation_service.h"
#include "ui/base/route_arguments.h"
#include "ui/widgets/bottom_sheet.h"

namespace tallyhorn {
namespace {

constexpr int kListTab = 1;
constexpr int kPlayTab = 3;


// Does nothing when tracking is already the play tab's current route, so the page is not opened
// twice. A navigation failure is only logged.
void resumeTracking() {
    const QString route = QStringLiteral("/game-tracking");
    if (NavigationService::currentRouteName(kPlayTab) == route) return;
    try {
        (void)NavigationService::toNamed(route, {}, kPlayTab);
    } catch (const std::exception& e) {
        Log::error(std::string("Start game: could not open game tracking: ") + e.what());
    }
}

// The play icon at the end of each offered list.
QWidget* playIcon(const ArmyListMetadata&) {
    auto* icon = new QLabel;
    icon->setObjectName(QStringLiteral("startGamePlayIcon"));
    const QPixmap pixmap = AppIcons::pixmap(QStringLiteral("play"), AppColors::mutedText(), 20);
    // Without a pixmap the label falls back to a text triangle, which takes its colour from the
    // style set below.
    if (pixmap.isNull()) icon->setText(QStringLiteral("\u25B6"));
    else icon->setPixmap(pixmap);
    AppTheme::styleWith(icon, [] { return QStringLiteral("color:%1;").arg(AppTheme::mutedTextOnAny().name()); });
    return icon;
}

Future<std::optional<ArmyListMetadata>> pickList() {
    // Shared between this coroutine and the tap callback, because the callback is moved away with
    // the options and runs later. It stays empty if the sheet closes without a tap, and the caller
    // reads that as a cancel.
    auto picked = std::make_shared<std::optional<ArmyListMetadata>>();
    ListSelectionOptions options;
    options.title = QStringLiteral("Start a Game");
    options.subtitle = QStringLiteral("Choose the list you are playing. Game tracking is for 11th edition lists, so only those are shown.");
    options.emptyMessage = QStringLiteral("No 11th edition lists yet. Create one in the Horn tab first.");
    // Lists lacking an id or a name are left out along with other editions; the id is needed later
    // to load the full list.
    options.where = [](const ArmyListMetadata& m) { return !m.id.empty() && !m.name.empty() && isEleventhEditionList(m); };
    options.trailingBuilder = playIcon;
    // Stores the choice before dismissing the sheet, since closing it is what lets the waiting
    // coroutine continue and read the result.
    options.onItemTap = [picked](BottomSheet* sheet, ArmyListMetadata list) -> Future<void> {
        *picked = std::move(list);
        if (sheet) sheet->dismiss();
        return Future<void>::ready();
    };
    auto closed = showListSelectionSheet(std::move(options));
    (void)co_await closed;
    co_return *picked;
}

// Answers false as well when the service is not registered or returns no list, so the caller then
// asks for a download.
Future<bool> gameSystemInstalled(const std::string& name) {
    GameSystemService* systems = ServiceRegistry::shared().find<GameSystemService>();
    if (!systems) co_return false;
    auto asking = systems->getDownloadedGameSystems();
    const std::shared_ptr<const QStringList> installed = co_await asking;
    // Exact names: a system installed under another name counts as missing.
    co_return installed && installed->contains(toQString(name));
}

// Passes the shared pointer itself, so the view works on the same list object as the start flow. A
// failure is logged and not reported back, so the start goes on regardless.
void showInListTab(const std::shared_ptr<ArmyList>& list) {
    QVariantMap args;
    args.insert(QStringLiteral("armyList"), QVariant::fromValue(list));
    args.insert(QStringLiteral("startLocked"), true);
    try {
        (void)NavigationService::offAllNamed(QStringLiteral("/view-roster"), args, kListTab);
    } catch (const std::exception& e) {
        Log::error(std::string("Start game: could not show the list: ") + e.what());
    }
}

}  // namespace

Future<void> runGameStartFromMatchHistory(QWidget* contextWidget) {
    // Guards the widget before the first wait, as the raw pointer could dangle by the time a later
    // step resumes.
    QPointer<QWidget> context(contextWidget);
    auto* tracker = ServiceRegistry::shared().find<GameTrackingController>();
    if (tracker && tracker->hasActiveGame()) {
        resumeTracking();
        co_return;
    }

    auto picking = pickList();
    const std::optional<ArmyListMetadata> meta = co_await picking;
    if (!meta) co_return;

    auto checking = gameSystemInstalled(meta->gameSystemName);
    const bool installed = co_await checking;
    if (!installed) {
        AppSnackbar::show(QStringLiteral("Game System Required"),
                          QStringLiteral("Download \"") + toQString(meta->gameSystemName) + QStringLiteral("\" before starting a game with this list."));
        co_return;
    }

    std::shared_ptr<ArmyList> list;
    try {
        ListLifecycle* app = ServiceRegistry::shared().find<ListLifecycle>();
        // A missing service and a missing list are thrown so that they share the log entry and
        // message below with real loading errors.
        if (!app) throw std::runtime_error("no saved lists");
        auto loading = app->listStore().loadFullArmyList(meta->id);
        list = co_await loading;
        if (!list) throw std::runtime_error("the list was not found");
    } catch (const std::exception& e) {
        Log::error("Start game: failed to load list " + meta->id + ": " + e.what());
        AppSnackbar::error(QStringLiteral("Error"), QStringLiteral("Could not load \"") + toQString(meta->displayName()) + QStringLiteral("\"."));
        co_return;
    }

    // The list's own opponent, else the one set last, which the confirmation offers to keep.
    OpponentListStore opponents(nullptr, list->id);
    // Has to finish before the confirmation, which reads the opponent from this store.
    auto loadingOpponent = opponents.load(true);
    co_await loadingOpponent;
    auto confirming = SetOpponentDialog::confirm(opponents, list);
    const bool goOn = co_await confirming;
    if (!goOn) co_return;

    showInListTab(list);
    // The widget may have gone during the waits or the switch of page above. The list then stays
    // on display, but no start flow runs.
    if (!context) co_return;
    // Awaited rather than detached because `opponents` lives in this coroutine and has to last
    // until the flow is done with it.
    auto starting = GameStartFlow::run(context, list, opponents);
    (void)co_await starting;
}

// Returns to the caller at the first real wait, while the detached coroutine carries on by itself.
void startGameFromMatchHistory(QWidget* context) { runGameStartFromMatchHistory(context).detach(); }

}  // namespace tallyhorn
