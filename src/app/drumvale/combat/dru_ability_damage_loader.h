#pragma once

#include "app/util/future.h"
#include "core/drumvale/combat/dru_ability_damage.h"

#include <optional>
#include <string>

namespace tallyhorn {

// Reads "meta/ability-damage.json" of an installed game system. Nothing for an empty id, a
// missing file or one that cannot be read or decoded (logged) or used.
Future<std::optional<DruAbilityDamageFile>> loadDruAbilityDamageFile(const std::string& gameSystemId);

}  // namespace tallyhorn
