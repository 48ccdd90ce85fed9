/*
 * Keeps one visible flag per integration, and for some a second flag for the 11th edition, in step
 * with remote configuration. A check picks the cells for its integration, races the cloud answer
 * against a timer and writes the outcome into them. A refresh does this for the viewers once the
 * connection is known to be up. Menus and other callers read the result through isVisible and
 * isOffered, which never ask the server themselves.
 */
#include "app/export/integration_visibility_service.h"

#include "app/account/account_session.h"
#include "app/account/connectivity_utils.h"
#include "app/base/service_registry.h"
#include "app/util/clock.h"
#include "app/util/error_text.h"
#include "core/util/log.h"

#include <memory>

namespace tallyhorn {

IntegrationVisibilityService::IntegrationVisibilityService() : IntegrationVisibilityService(Dependencies{}) {}

IntegrationVisibilityService::IntegrationVisibilityService(Dependencies deps) : deps_(std::move(deps)) {}

// These texts are also what byDisplayName compares against, so changing one changes which menu
// name is recognised. The empty result is reached only by a value outside the enumeration.
std::string_view IntegrationVisibilityService::displayName(Integration integration) {
    switch (integration) {
        case Integration::armyAssist: return "Army Assist";
        case Integration::war40k: return "WAR 40K";
        case Integration::auspexArray: return "Auspex Array";
        case Integration::adeptusMinimus: return "Adeptus Minimus";
        case Integration::daimon: return "Daimon (UnitCrunch)";
        case Integration::pennonfell: return "Pennonfell";
        case Integration::missionTerminal: return "Mission Terminal";
        case Integration::gameDatacards: return "Game Datacards";
        case Integration::findMyList: return "Find My List";
    }
    return "";
}

// The keys are kept apart from the display names because they cannot be derived from them
// reliably: "Daimon (UnitCrunch)" has the key "daimonunitcrunch".
std::string_view IntegrationVisibilityService::configKey(Integration integration) {
    switch (integration) {
        case Integration::armyAssist: return "armyassist";
        case Integration::war40k: return "war40k";
        case Integration::auspexArray: return "auspexarray";
        case Integration::adeptusMinimus: return "adeptusminimus";
        case Integration::daimon: return "daimonunitcrunch";
        case Integration::pennonfell: return "pennonfell";
        case Integration::missionTerminal: return "missionterminal";
        case Integration::gameDatacards: return "gamedatacards";
        case Integration::findMyList: return "findmylist";
    }
    return "";
}

// Must name the same two exceptions for which eleventhFlag returns null; a new integration without
// that flag has to be entered in both places.
bool IntegrationVisibilityService::hasEleventhFlag(Integration integration) {
    return integration != Integration::pennonfell && integration != Integration::missionTerminal;
}

// The comparison is exact, so "Army Assist" is found and "army assist" is not. The list is written
// out because neither `all` nor `viewers` holds all nine values; a new integration has to be added
// here too.
std::optional<Integration> IntegrationVisibilityService::byDisplayName(std::string_view name) {
    for (const Integration i : {Integration::armyAssist, Integration::war40k, Integration::auspexArray, Integration::adeptusMinimus,
                                Integration::daimon, Integration::pennonfell, Integration::missionTerminal,
                                Integration::gameDatacards, Integration::findMyList})
        if (displayName(i) == name) return i;
    return std::nullopt;
}

RxValueCell<bool>& IntegrationVisibilityService::visibleFlag(Integration integration) {
    switch (integration) {
        case Integration::armyAssist: return armyAssistVisible;
        case Integration::war40k: return war40kVisible;
        case Integration::auspexArray: return auspexArrayVisible;
        case Integration::adeptusMinimus: return adeptusMinimusVisible;
        case Integration::daimon: return daimonUnitCrunchVisible;
        case Integration::pennonfell: return pennonfellVisible;
        case Integration::missionTerminal: return missionTerminalVisible;
        case Integration::gameDatacards: return gameDatacardsVisible;
        case Integration::findMyList: return findMyListVisible;
    }
    // A reference has to refer to something, so a value outside the enumeration ends up at this
    // cell.
    return armyAssistVisible;
}

RxValueCell<bool>* IntegrationVisibilityService::eleventhFlag(Integration integration) {
    switch (integration) {
        case Integration::armyAssist: return &armyAssistEleventh;
        case Integration::war40k: return &war40kEleventh;
        case Integration::auspexArray: return &auspexArrayEleventh;
        case Integration::adeptusMinimus: return &adeptusMinimusEleventh;
        case Integration::daimon: return &daimonUnitCrunchEleventh;
        case Integration::gameDatacards: return &gameDatacardsEleventh;
        case Integration::findMyList: return &findMyListEleventh;
        case Integration::pennonfell:
        case Integration::missionTerminal: return nullptr;
    }
    return nullptr;
}

// The cast is needed because visibleFlag hands out a writable cell and is not const; here the cell
// is only read.
bool IntegrationVisibilityService::isVisible(Integration integration) const {
    return const_cast<IntegrationVisibilityService*>(this)->visibleFlag(integration).value();
}

// The visible flag is required in both cases, the 11th-edition flag only for such lists. With
// Pennonfell visible, an older list gives true, while an 11th-edition list gives false because
// there is no flag to consult.
bool IntegrationVisibilityService::isOffered(Integration integration, bool eleventhEdition) const {
    if (!isVisible(integration)) return false;
    if (!eleventhEdition) return true;
    const RxValueCell<bool>* eleventh = const_cast<IntegrationVisibilityService*>(this)->eleventhFlag(integration);
    return eleventh && eleventh->value();
}

// An account passed in through the dependencies is used as it is. The registered one counts only
// when it has a cloud client; otherwise the result is null, which the check treats as having no
// cloud.
AccountSession* IntegrationVisibilityService::account() const {
    if (deps_.account) return deps_.account;
    AccountSession* registered = ServiceRegistry::shared().find<AccountSession>();
    return registered && registered->hasCloudClient() ? registered : nullptr;
}

Future<void> IntegrationVisibilityService::checkRemoteVisibility(Integration integration) {
    const std::string name(displayName(integration));
    RxValueCell<bool>& visible = visibleFlag(integration);
    RxValueCell<bool>* eleventh = eleventhFlag(integration);
    Log::info("Checking " + name + " config...");
    AccountSession* cloud = account();
    if (!cloud) {
        Log::warning("Firebase service not available, defaulting " + name + " to false");
        // Written even if an earlier check had set true, so an old approval does not outlast the
        // loss of the cloud client.
        visible.set(false);
        if (eleventh) eleventh->set(false);
        co_return;
    }
    AccountSession::IntegrationConfig config;
    std::string failure;
    try {
        // The first of the answer and the limit settles the check; a late answer is dropped.
        Promise<AccountSession::IntegrationConfig> settled;
        Clock& clock = deps_.clock ? *deps_.clock : Clock::system();
        // The timer and the reading hold copies of one promise. Testing it first keeps a timer
        // that fires after the answer from logging a timeout.
        const Clock::TimerId timer = clock.schedule(checkLimit, [settled, name]() mutable {
            if (settled.isDone()) return;
            Log::warning(name + " config check timed out at app controller level, defaulting to false");
            settled.setValue(AccountSession::IntegrationConfig{});
        });
        // Everything is passed as a parameter rather than captured: the coroutine frame keeps its
        // parameters, whereas captures would die with the temporary lambda at the end of this
        // statement. Detaching lets the reading go on after the timer has settled the check.
        [](AccountSession* cloud, std::string key, std::string label,
           Promise<AccountSession::IntegrationConfig> settled) -> Future<void> {
            try {
                Future<AccountSession::IntegrationConfig> reading = cloud->getIntegrationConfig(std::move(key), std::move(label));
                const AccountSession::IntegrationConfig answer = co_await reading;
                settled.setValue(answer);
            } catch (...) {
                // Nobody awaits the detached reading, so its error has to travel through the
                // promise to reach the check.
                settled.setError(std::current_exception());
            }
        }(cloud, std::string(configKey(integration)), name, settled).detach();
        Future<AccountSession::IntegrationConfig> outcome = settled.future();
        config = co_await lifetime_.guard(outcome);
        // Not reached when the wait throws; the timer then stays scheduled and relies on its own
        // isDone test.
        clock.cancel(timer);
    } catch (...) {
        failure = describeError(std::current_exception());
    }
    if (!failure.empty()) {
        Log::error("Error checking " + name + " config: " + failure);
        visible.set(false);
        if (eleventh) eleventh->set(false);
        co_return;
    }
    visible.set(config.visible);
    if (eleventh) eleventh->set(config.eleventh);
    Log::info(name + " config check completed: visible=" + (config.visible ? "true" : "false") +
              ", 11th=" + (config.eleventh ? "true" : "false"));
}

Future<void> IntegrationVisibilityService::refreshExportVisibility() {
    try {
        // An error while asking for the connection state ends in the outer catch, before any check
        // has started, so the flags keep their values.
        Future<bool> asking = deps_.isOffline ? deps_.isOffline() : ConnectivityUtils::isOffline();
        const bool offline = co_await lifetime_.guard(asking);
        if (offline) {
            Log::info("Skipping export visibility refresh - offline");
            co_return;
        }
        std::vector<Future<void>> checks;
        // Every check is called before the first one is awaited, so their waits can overlap. One
        // after another, seven checks of up to 4 seconds each could take 28 seconds.
        for (const Integration integration : viewers) checks.push_back(checkRemoteVisibility(integration));
        for (auto& check : checks) co_await lifetime_.guard(check);
    } catch (...) {
        Log::error("Error refreshing export visibility: " + describeError(std::current_exception()));
    }
}

}  // namespace tallyhorn
