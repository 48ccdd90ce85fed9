#pragma once

#include "core/drumvale/force/force_keys.h"

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tallyhorn {

// The art side file of a Drumvale system ("meta/art.json"): picture addresses by the game's own
// keys. Holds the decoded object as it came and reads it at every question, so a malformed part
// only costs the pictures under it. Copies share the object.
class DruArt {
public:
    // The art without pictures: every question answers nothing.
    static const DruArt& none();
    // The art of a decoded value; anything but an object gives `none()`.
    static DruArt fromJson(const nlohmann::ordered_json& json);

    std::optional<std::string> factionIcon(std::string_view factionKey) const;
    // The faction's accent as 0xFFRRGGBB, read from "#rrggbb".
    std::optional<std::uint32_t> accent(std::string_view factionKey) const;
    // The loadout's portrait when it has one in that size, else the unit's.
    std::optional<std::string> portrait(std::optional<std::string_view> unitKey,
                                        std::optional<std::string_view> loadoutKey = std::nullopt, bool large = false) const;
    std::optional<std::string> upgradeIcon(std::string_view upgradeKey) const;
    // Keyed by the ability's name exactly as the data writes it.
    std::optional<std::string> standardAbilityIcon(std::string_view abilityName) const;
    std::optional<std::string> wargearIcon() const;
    std::optional<std::string> logo() const;
    std::optional<std::string> attackIcon(bool melee) const;
    std::optional<std::string> statIcon(std::string_view statName) const;
    // The "resonance" stat's icon stands in for abilities without one of their own.
    std::optional<std::string> abilityFallbackIcon() const { return statIcon("resonance"); }
    // Every usable stat icon in file order (whether the system has stat icons at all).
    std::vector<std::string> statIcons() const;
    std::optional<std::string> abilityIcon(std::optional<std::string_view> factionKey, std::string_view abilityName) const;
    // The first faction (file order) with an icon for the ability.
    std::optional<std::string> abilityIconInAnyFaction(std::string_view abilityName) const;

    // The slug abilities are keyed by: "Warrior's Resolve" gives "warriors-resolve".
    static std::string abilityKey(std::string_view name);
    // The key stats are looked up by: trimmed, trailing "*" dropped, lower case.
    static std::string statKey(std::string_view name);
    // Whether a value is a usable picture address: an https URI with a host.
    static bool isLink(const nlohmann::ordered_json& value);

    bool isEmpty() const;

private:
    explicit DruArt(std::shared_ptr<const nlohmann::ordered_json> json) : json_(std::move(json)) {}
    const nlohmann::ordered_json* root() const { return json_.get(); }

    std::shared_ptr<const nlohmann::ordered_json> json_;
};

// A system's art joined with its key tables, so views can ask by catalogue entry id or faction
// name. Without key tables the questions by id and by name answer nothing.
class DruArtIndex {
public:
    DruArtIndex() : art_(DruArt::none()) {}
    DruArtIndex(DruArt art, std::optional<DruForceKeys> keys);

    const DruArt& art() const { return art_; }
    const DruForceKeys* keys() const { return keys_ ? &*keys_ : nullptr; }

    // The unit's portrait, replaced by that of the first picked entry that is one of its loadouts.
    std::optional<std::string> portraitByEntryId(std::optional<std::string_view> entryId, bool large = false,
                                                 const std::vector<std::string>& pickEntryIds = {}) const;
    std::optional<std::string> upgradeIconByEntryId(std::optional<std::string_view> entryId) const;
    std::optional<std::string> factionIconByName(std::optional<std::string_view> factionName) const;
    std::optional<std::uint32_t> accentByName(std::optional<std::string_view> factionName) const;
    // The faction's icon for the ability, else the entry's upgrade icon, else the fallback icon.
    std::optional<std::string> abilityIconByName(std::optional<std::string_view> factionName, std::string_view abilityName,
                                                 std::optional<std::string_view> entryId) const;

private:
    std::optional<std::string> factionKeyOf(std::optional<std::string_view> factionName) const;

    DruArt art_;
    std::optional<DruForceKeys> keys_;
};

}  // namespace tallyhorn
