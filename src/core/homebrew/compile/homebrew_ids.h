#pragma once

#include <string>
#include <string_view>

namespace tallyhorn {

// The ids of everything a homebrew pack contributes to game data. Each id is a pure function of
// the pack id and a short key naming the element, so the compiler, the overlay and the pack
// store compute the same id independently, on every machine and in every run.
class HomebrewIds {
public:
    HomebrewIds() = delete;

    // The id of `key` in the pack: four groups of four lower-case hexadecimal digits.
    static std::string make(std::string_view packId, std::string_view key);

    // The compiled catalogue's own id.
    static std::string catalogue(std::string_view packId) { return make(packId, "catalogue"); }
    // The entry of a pack unit.
    static std::string unit(std::string_view packId, std::string_view unitId) { return of(packId, "unit:", unitId); }
    // A model entry (a model type's id with any suffix the compiler appends).
    static std::string model(std::string_view packId, std::string_view key) { return of(packId, "model:", key); }
    // A unit's group of model entries.
    static std::string modelGroup(std::string_view packId, std::string_view unitId) {
        return of(packId, "modelgroup:", unitId);
    }
    // A weapon entry.
    static std::string weapon(std::string_view packId, std::string_view weaponId) {
        return of(packId, "weapon:", weaponId);
    }
    // The target of the links to a pack army rule.
    static std::string rule(std::string_view packId, std::string_view ruleId) { return of(packId, "rule:", ruleId); }
    // A category entry created for the pack, by keyword or category name.
    static std::string category(std::string_view packId, std::string_view name) {
        return of(packId, "category:", name);
    }
    // A detachment's entry.
    static std::string detachment(std::string_view packId, std::string_view detachmentId) {
        return of(packId, "detachment:", detachmentId);
    }
    // An enhancement's (or upgrade's) entry.
    static std::string enhancement(std::string_view packId, std::string_view enhancementId) {
        return of(packId, "enhancement:", enhancementId);
    }
    // A detachment's group of enhancements.
    static std::string enhancementGroup(std::string_view packId, std::string_view detachmentId) {
        return of(packId, "enhgroup:", detachmentId);
    }
    // A detachment's group of upgrades.
    static std::string upgradeGroup(std::string_view packId, std::string_view detachmentId) {
        return of(packId, "upggroup:", detachmentId);
    }

private:
    static std::string of(std::string_view packId, std::string_view prefix, std::string_view argument);
};

}  // namespace tallyhorn
