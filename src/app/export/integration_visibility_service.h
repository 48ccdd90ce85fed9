#pragma once

#include "app/util/future.h"

#include <array>
#include <string_view>

namespace tallyhorn {

// The outside viewers and integrations whose visibility the maker's server switches remotely.
enum class Integration {
    armyAssist,
    war40k,
    auspexArray,
    adeptusMinimus,
    daimon,  // UnitCrunch
    pennonfell,  // the tournament platform
    missionTerminal,
};

// The remote on/off flags of the outside integrations. This base knows of no server: every
// check completes at once and every integration stays hidden, so the program runs without one.
class IntegrationVisibilityService {
public:
    virtual ~IntegrationVisibilityService() = default;

    // The integrations in the order the start checks them.
    static constexpr std::array<Integration, 7> all{Integration::armyAssist,     Integration::war40k,
                                                    Integration::auspexArray,    Integration::adeptusMinimus,
                                                    Integration::daimon,         Integration::pennonfell,
                                                    Integration::missionTerminal};
    // The name used in log lines ("Army Assist", "Daimon (UnitCrunch)", ...).
    static std::string_view displayName(Integration integration) {
        switch (integration) {
            case Integration::armyAssist: return "Army Assist";
            case Integration::war40k: return "WAR 40K";
            case Integration::auspexArray: return "Auspex Array";
            case Integration::adeptusMinimus: return "Adeptus Minimus";
            case Integration::daimon: return "Daimon (UnitCrunch)";
            case Integration::pennonfell: return "Pennonfell";
            case Integration::missionTerminal: return "Mission Terminal";
        }
        return "";
    }

    // Asks the server whether the integration is to be shown; may fail.
    virtual Future<void> checkRemoteVisibility(Integration integration) {
        (void)integration;
        return Future<void>::ready();
    }
    // Runs every check again (after the connection returns).
    virtual Future<void> refreshExportVisibility() { return Future<void>::ready(); }
    virtual bool isVisible(Integration integration) const {
        (void)integration;
        return false;
    }
};

}  // namespace tallyhorn
