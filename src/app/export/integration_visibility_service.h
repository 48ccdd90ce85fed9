#pragma once

#include "app/base/rx_value_cell.h"
#include "app/util/future.h"
#include "app/util/lifetime.h"

#include <array>
#include <chrono>
#include <functional>
#include <optional>
#include <string_view>

namespace tallyhorn {

class AccountSession;
class Clock;

// The outside viewers and integrations whose visibility the maker's server switches remotely.
enum class Integration {
    armyAssist,
    war40k,
    auspexArray,
    adeptusMinimus,
    daimon,  // UnitCrunch
    pennonfell,  // the tournament platform
    missionTerminal,
    gameDatacards,
    findMyList,
};

// The remote on/off flags of the outside integrations: one configuration document per key in
// the cloud document store ("visible" and "11th"), copied into observable flags. Every flag is
// false until a check has set it, and any doubt (no cloud client, an error, 4 seconds without
// an answer) sets it false; an offline refresh leaves the flags as they are.
class IntegrationVisibilityService {
public:
    struct Dependencies {
        AccountSession* account = nullptr;  // else the registered one; none: no cloud, all false
        Clock* clock = nullptr;             // else Clock::system()
        // Whether the program is offline (ConnectivityUtils::isOffline when empty).
        std::function<Future<bool>()> isOffline;
    };

    IntegrationVisibilityService();
    explicit IntegrationVisibilityService(Dependencies deps);
    virtual ~IntegrationVisibilityService() = default;

    // The integrations the start-up checks, in order (Game Datacards and Find My List are first
    // read by a refresh).
    static constexpr std::array<Integration, 7> all{Integration::armyAssist,     Integration::war40k,
                                                    Integration::auspexArray,    Integration::adeptusMinimus,
                                                    Integration::daimon,         Integration::pennonfell,
                                                    Integration::missionTerminal};
    // The seven viewers a refresh re-reads, in order.
    static constexpr std::array<Integration, 7> viewers{Integration::armyAssist,     Integration::war40k,
                                                        Integration::auspexArray,    Integration::adeptusMinimus,
                                                        Integration::daimon,         Integration::gameDatacards,
                                                        Integration::findMyList};
    // The name used in log lines ("Army Assist", "Daimon (UnitCrunch)", ...).
    static std::string_view displayName(Integration integration);
    // The configuration document's key ("armyassist", ...).
    static std::string_view configKey(Integration integration);
    // Whether the integration has an 11th-edition flag (all but Pennonfell and Mission Terminal).
    static bool hasEleventhFlag(Integration integration);
    // The integration named as the export menu names it ("Army Assist", ...), if any.
    static std::optional<Integration> byDisplayName(std::string_view name);

    // The sixteen flags.
    RxValueCell<bool> armyAssistVisible{false};
    RxValueCell<bool> war40kVisible{false};
    RxValueCell<bool> auspexArrayVisible{false};
    RxValueCell<bool> adeptusMinimusVisible{false};
    RxValueCell<bool> daimonUnitCrunchVisible{false};
    RxValueCell<bool> pennonfellVisible{false};
    RxValueCell<bool> missionTerminalVisible{false};
    RxValueCell<bool> gameDatacardsVisible{false};
    RxValueCell<bool> findMyListVisible{false};
    RxValueCell<bool> armyAssistEleventh{false};
    RxValueCell<bool> war40kEleventh{false};
    RxValueCell<bool> auspexArrayEleventh{false};
    RxValueCell<bool> adeptusMinimusEleventh{false};
    RxValueCell<bool> daimonUnitCrunchEleventh{false};
    RxValueCell<bool> gameDatacardsEleventh{false};
    RxValueCell<bool> findMyListEleventh{false};

    RxValueCell<bool>& visibleFlag(Integration integration);
    // Null for Pennonfell and Mission Terminal.
    RxValueCell<bool>* eleventhFlag(Integration integration);

    // Reads the integration's document and sets its flags; never fails.
    virtual Future<void> checkRemoteVisibility(Integration integration);
    // Re-reads the seven viewers' documents together; skipped while offline; never fails.
    virtual Future<void> refreshExportVisibility();
    // The visible flag.
    virtual bool isVisible(Integration integration) const;
    // Whether the viewer may be offered for a list (of the 11th edition or not).
    bool isOffered(Integration integration, bool eleventhEdition) const;

    // How long a check waits for its document.
    static constexpr std::chrono::seconds checkLimit{4};

private:
    AccountSession* account() const;

    Dependencies deps_;
    // Last: a check still waiting on the server when the service goes is given up, not resumed.
    Lifetime lifetime_;
};

}  // namespace tallyhorn
