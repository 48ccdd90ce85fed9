/*
 * Wires the game screens together by handing function pointers and lambdas to static setters. The
 * two helpers adapt the start flow and the layout sheet to the signatures those setters take.
 * installGameStartHooks() registers them, then the opponent dialogs, and last the join hand-off,
 * which depends on the live service.
 */
#include "ui/shell/game_start_hooks.h"

#include "app/games/live_game_service.h"
#include "app/games/opponent_list_store.h"
#include "core/roster/army_list.h"
#include "ui/games/game_start_flow.h"
#include "ui/games/live_game_sheet.h"
#include "ui/games/set_opponent_dialog.h"
#include "ui/reference/layout_pick_sheet.h"
#include "ui/base/live_join_handoff.h"
#include "ui/view/view_roster_screen.h"

namespace tallyhorn {
namespace {

// The store is held by reference across the await, so it must outlive the whole flow.
Future<void> startFromListView(QWidget* screen, std::shared_ptr<ArmyList> list, OpponentListStore& store, bool navigate) {
    auto pendingRun = GameStartFlow::run(screen, std::move(list), store, navigate);
    (void)co_await pendingRun;
}

// The start flow's layout step: the layout sheet, nothing marked as current yet.
Future<std::optional<std::string>> pickLayout(QWidget* context, std::vector<LayoutImage> layouts, QString title,
                                              std::function<void(bool)> onChosen) {
    return LayoutPickSheet::show(context, std::move(layouts), std::nullopt, std::move(onChosen), std::move(title));
}

}  // namespace

void installGameStartHooks(LiveGameService* live) {
    ViewRosterScreen::setGameStartFlow(&startFromListView);
    GameStartFlow::setLayoutPicker(&pickLayout);
    ViewRosterScreen::OpponentDialogs dialogs;
    dialogs.show = [](OpponentListStore& store, std::shared_ptr<ArmyList> playerList) { return SetOpponentDialog::show(store, std::move(playerList)); };
    dialogs.confirm = [](OpponentListStore& store, std::shared_ptr<ArmyList> playerList) {
        return SetOpponentDialog::confirm(store, std::move(playerList));
    };
    ViewRosterScreen::setOpponentDialogs(std::move(dialogs));
    // The list view's hooks are already set at this point, so they are in place even without a
    // live service.
    if (!live) {
        LiveJoinHandoff::install(nullptr, {});
        return;
    }
    // The hand-off gets a pointer into the service, so live must outlive its use there.
    LiveJoinHandoff::install(&live->pendingJoinCode, [](const QString& code, std::shared_ptr<ArmyList> list, bool confirm) {
        LiveGameFlows::joinLiveGame(code, std::move(list), confirm).detach();
    });
}

}  // namespace tallyhorn
