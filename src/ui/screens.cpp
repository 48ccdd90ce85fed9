/*
 * Connects the program's screens at start-up. One function runs the register function of each
 * screen and settings section, and on the way fills the shared HomeHooks and AboutHooks objects
 * with functions that open dialogs or run the update check. The hooks hold plain callables, so a
 * screen that calls one needs no include of the dialog behind it. Nothing is opened here: the
 * dialogs and the update check start when a hook is called later.
 */
#include "ui/screens.h"

#include "app/update/update_service.h"
#include "ui/about/about_screen.h"
#include "ui/dice/mathhammer_screen.h"
#include "ui/drumvale/account/dru_account_settings.h"
#include "ui/drumvale/match/dru_match_history_screen.h"
#include "ui/drumvale/calc/dru_calculator_screen.h"
#include "ui/games/game_tracking_screen.h"
#include "ui/games/match_editor_dialog.h"
#include "ui/games/match_game_start.h"
#include "ui/games/match_history_screen.h"
#include "ui/library/create/create_options.h"
#include "ui/library/create/create_screens.h"
#include "ui/library/freeze/list_freeze_dialog.h"
#include "ui/library/gamedata_dialogs/add_game_system_dialog.h"
#include "ui/library/home/home_hooks.h"
#include "ui/library/home/home_routes.h"
#include "ui/list_editor/list_editor_screen.h"
#include "ui/snackbar_bridge.h"
#include "ui/update/update_dialogs.h"
#include "ui/unit_editor/unit_editor_screens.h"
#include "ui/unit_editor/unit_reference_hooks.h"
#include "ui/reference/reference_screens.h"
#include "ui/settings/general_settings.h"
#include "ui/settings/appearance_section.h"
#include "ui/settings/settings_screen.h"
#include "ui/view/view_roster_screen.h"
#include "ui/settings/data_and_overlay_settings.h"
#include "ui/settings/account_settings.h"
#include "ui/social/profile_feed_screen.h"
#include "ui/homebrew/homebrew_screens.h"
#include "ui/social/own_profile_screen.h"
#include "ui/social/public_profile_view_screen.h"
#include "ui/hobby/hobby_progress_screen.h"
#include "ui/hobby/hobby_stages_screen.h"
#include "ui/hobby/hobby_summary_screen.h"
#include "ui/social/post_detail_screen.h"

namespace tallyhorn {
namespace {

// Turns empty text into "not given", so that the import dialog can tell a missing text or name
// from one that was handed over.
std::optional<QString> nonEmpty(const QString& text) {
    if (text.isEmpty()) return std::nullopt;
    return text;
}

void installHomeHooks() {
    HomeHooks& hooks = HomeHooks::shared();
    // The widget argument is dropped in this hook and the two below, so these dialogs learn
    // nothing from here about the widget that asked for them.
    hooks.addGameSystem = [](QWidget*, std::optional<QString> link, std::function<void()> onDone) {
        AddGameSystemModal::open(std::move(onDone), link);
    };
    hooks.importList = [](QWidget*, const QString& text, const QString& name) {
        CreateOptions::showImportListDialog(nonEmpty(text), nonEmpty(name));
    };
    hooks.freezeToggle = [](QWidget*, bool frozen, const std::string& listId, const QString& displayName) {
        ListFreezeDialog::confirmToggle(frozen, listId, displayName);
    };
}

// The About screen's "Check for Updates" goes through the release check and its dialog.
void installAboutHooks() {
    AboutHooks& hooks = AboutHooks::shared();
    // The check is passed on as a function and not run here; it starts when the hook is called.
    hooks.checkForUpdates = [] { return releaseUpdateAvailable(&UpdateService::checkForUpdates); };
    hooks.showUpdateDialog = &UpdateDialogs::showUpdateDialog;
}

}  // namespace

void registerScreens() {
    registerHomeScreens();
    registerCreateRosterScreens();
    registerListEditorScreens();
    registerUnitEditorScreens();
    registerMathhammerScreens();
    registerViewRosterScreens();
    installHomeHooks();
    installUnitReferenceHooks();
    registerReferenceScreens();
    registerGameTrackingScreens();
    registerMatchHistoryScreens();
    // The aggregate is filled by position: the match editor first, then the start of a game from
    // the history. Swapping the members of MatchHistoryActions would swap the two actions if their
    // types allow it.
    MatchHistoryScreen::setActions(MatchHistoryActions{&openMatchEditor, &startGameFromMatchHistory});
    SnackbarBridge::install();
    registerAboutScreens();
    installAboutHooks();
    registerDataAndOverlaySettings();
    registerGeneralSettings();
    registerAccountSettings();
    registerDruAccountSettings();
    registerDruMatchScreens();
    registerDruCalculatorScreen();
    registerSettingsScreens();
    registerAppearanceSettings();
    registerProfileFeedScreens();
    registerHomebrewScreens();
    registerOwnProfileScreens();
    registerPublicProfileViewScreens();
    registerHobbyProgressScreen();
    registerHobbyStagesScreen();
    registerHobbySummaryScreen();
    registerPostDetailScreens();
}

}  // namespace tallyhorn
