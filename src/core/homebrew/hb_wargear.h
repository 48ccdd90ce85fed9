#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "core/homebrew/hb_id.h"
#include "core/homebrew/hb_small_records.h"

namespace tallyhorn {

// One firing mode of a pack weapon. Characteristics are texts kept exactly as written ("D6+1").
struct HbWeaponProfile {
    std::string name{};                      // empty means the weapon's name
    bool melee = false;                      // melee: no range, `skill` is WS; else BS
    std::string range = "24\"";
    std::string attacks = "1";
    std::string skill = "4+";
    std::string strength = "4";
    std::string ap = "0";
    std::string damage = "1";
    std::string keywords{};                  // weapon keywords separated by commas

    // "Melee · A3 WS3+ S5 AP-1 D2 · Lethal Hits" or "24\" · A1 BS4+ S4 AP0 D1".
    std::string summary() const;

    // Absent keys read as empty texts, not as the construction defaults.
    static HbWeaponProfile fromJson(const nlohmann::ordered_json& json);
    nlohmann::ordered_json toJson() const;
    bool operator==(const HbWeaponProfile&) const = default;
};

// A weapon a pack unit carries, compiled once however many units use it.
struct HbWeapon {
    std::string id = hbNewId();              // options refer to the weapon by it
    std::string name{};
    std::vector<HbWeaponProfile> profiles = {HbWeaponProfile{}};  // never empty after a read
    bool selectOne = false;                  // the profiles are alternatives per attack
    std::int64_t maxPerUnit = 0;             // cap per unit over every carrier; 0 means none
    std::int64_t perModels = 0;              // with a cap: allowed per this many models; 0 flat

    // The profiles' summaries joined by " | ".
    std::string summary() const;

    static HbWeapon fromJson(const nlohmann::ordered_json& json);
    nlohmann::ordered_json toJson() const;
    bool operator==(const HbWeapon&) const = default;
};

// A reference from an option to a pack weapon (by id) or an official weapon (by name, entry id).
struct HbWeaponRef {
    std::optional<std::string> weaponId{};       // a pack weapon when neither null nor empty
    std::optional<std::string> baseWeaponName{}; // an official weapon's name
    std::optional<std::string> baseWeaponId{};   // that weapon's entry id, when known

    // True when the reference names a pack weapon; the official fields are then not used.
    bool isPackWeapon() const { return weaponId && !weaponId->empty(); }

    static HbWeaponRef fromJson(const nlohmann::ordered_json& json);
    nlohmann::ordered_json toJson() const;
    bool operator==(const HbWeaponRef&) const = default;
};

// One alternative of a wargear slot: weapons, an upgrade, or both.
struct HbWeaponOption {
    std::vector<HbWeaponRef> weapons{};      // given together; repeats allowed
    std::string upgradeName{};               // not blank: the option is an upgrade of this name
    std::string upgradeText{};               // the upgrade's rules text
    std::vector<HbStatMod> statMods{};       // changes for the model that takes the option
    std::int64_t pts = 0;                    // extra points; 0 is free
    std::int64_t maxPerUnit = 0;             // models of the unit that may take it; 0 no limit

    // True when `upgradeName` is not blank.
    bool isUpgrade() const;

    // Also reads the older single-weapon form ("weaponId" / "baseWeaponName" on the option).
    static HbWeaponOption fromJson(const nlohmann::ordered_json& json);
    nlohmann::ordered_json toJson() const;
    bool operator==(const HbWeaponOption&) const = default;
};

// One wargear choice of a model type. One option is fixed wargear (or an optional extra);
// several are alternatives with the first as the default.
struct HbWargearSlot {
    std::string id = hbNewId();
    std::string name{};                      // empty lets the compiler call it "Wargear"
    bool optional = false;                   // the player may take none of the options
    std::vector<HbWeaponOption> options{};

    static HbWargearSlot fromJson(const nlohmann::ordered_json& json);
    nlohmann::ordered_json toJson() const;
    bool operator==(const HbWargearSlot&) const = default;
};

}  // namespace tallyhorn
