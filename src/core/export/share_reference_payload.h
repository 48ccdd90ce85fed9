#pragma once

#include "core/account/shared_army_list.h"

#include <nlohmann/json.hpp>

#include <array>
#include <optional>
#include <string>

namespace tallyhorn {

class ArmyList;

// The rules a reader of a shared list needs without game data: the army rules, and the rules
// and stratagems of each chosen detachment, from the active rules reference.
struct ShareReferencePayload {
    std::string firstDetachment;  // as the list has it (a homebrew mark kept)
    nlohmann::ordered_json armyRules = nlohmann::ordered_json::array();        // {"name", "description"}
    nlohmann::ordered_json detachmentRules = nlohmann::ordered_json::array();  // all detachments', in order
    nlohmann::ordered_json stratagems = nlohmann::ordered_json::array();       // all detachments', in order
    nlohmann::ordered_json detachments = nlohmann::ordered_json::array();      // {"name", "rules", "stratagems"}
};

// Nothing for a list without a chosen detachment; failures of the reference pass on.
std::optional<ShareReferencePayload> buildShareReferencePayload(const ArmyList& list);

// The shared list record of a list and its roster XML. `texts` are the "simple", "short",
// "detailed" and "wtc" exports (absent when they could not be made); the force code is the
// companion game's, for its lists only.
SharedArmyList sharedArmyListOf(const ArmyList& list, std::string rosterXml,
                                const std::optional<std::array<std::string, 4>>& texts,
                                std::optional<std::string> forceCode = std::nullopt);

}  // namespace tallyhorn
