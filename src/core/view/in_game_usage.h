#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/gamedata/profile.h"
#include "core/roster/insertion_ordered_map.h"

namespace tallyhorn {

struct Selection;

// Usage id -> uses marked (always at least 1), in the order the uses were first marked.
using UsageCountMap = InsertionOrderedMap<std::int64_t>;

// The used one-shot weapons and once-per-battle abilities of one side of the list view.
struct UsageCounts {
    UsageCountMap usedWeaponCounts;
    UsageCountMap usedAbilityCounts;

    std::int64_t weaponUsedCount(std::string_view id) const;
    std::int64_t abilityUsedCount(std::string_view id) const;
    void clear();
};

// What kind of counter a profile's name row carries.
enum class UsageKind { none, oneShotWeapon, oncePerBattleAbility };

// The rules of in-game usage marks: identifiers, which profiles count, the stored text form.
struct InGameUsage {
    // "<top id>::<owner entry id, or owner id when empty>::<profile id>".
    static std::string weaponId(const Selection& owner, const Profile& profile, const Selection& topLevel);
    static std::string abilityId(const Selection& owner, const Profile& profile, const Selection& topLevel) {
        return weaponId(owner, profile, topLevel);
    }
    static bool hasOneShotKeyword(const Profile& profile);
    static bool hasOncePerBattleDescription(const Profile& profile);
    static bool isWeaponProfile(const Profile& profile);
    static bool isAbilityProfile(const Profile& profile);

    // Parses the stored text: "id:count" items joined by ","; see the store for the rules.
    static UsageCountMap parseCounts(std::string_view text);
    // The stored text of a map: items "id:count" joined by ",", in map order.
    static std::string formatCounts(const UsageCountMap& counts);

    // Stored keys. The side word is "opponent" or "player1"; the legacy keys carry none.
    static std::string weaponsKey(std::string_view listId, bool isOpponent);
    static std::string abilitiesKey(std::string_view listId, bool isOpponent);
    static std::string legacyWeaponsKey(std::string_view listId);
    static std::string legacyAbilitiesKey(std::string_view listId);

    // The first selection of the tree (pre-order) holding a profile with this id, or with this
    // name and type name; null when none.
    static const Selection* findSelectionContainingProfile(const Selection& root, const Profile& profile);

    // Counting rules of the tiles' used markers.
    static std::int64_t maxWeaponCountForSelection(const Selection& selection);
    static std::int64_t usedWeaponCountForSelection(const UsageCounts& store, const Selection& selection,
                                                    const Selection& topLevel);
    static bool hasUsedWeapons(const UsageCounts& store, const Selection& selection, const Selection& topLevel);
    // Without a top-level selection the selection itself is the top.
    static bool hasUsedAbilities(const UsageCounts& store, const Selection& selection,
                                 const Selection* topLevel = nullptr);

    // The counter of a shown profile of a tile (kind, id, limit, used count).
    struct Counter {
        UsageKind kind = UsageKind::none;
        std::string id;          // empty when no owner holds the profile
        std::int64_t limit = 1;
        std::int64_t used = 0;
        // " (used)" or " (<n> used)" when used, else empty.
        std::string labelSuffix() const;
    };
    // `isWeaponTable`/`isOtherTable` say which table shows the profile; `count` is its count in
    // the grouped profiles.
    static Counter counterFor(const UsageCounts& store, const Profile& profile, const Selection& tile,
                              bool isWeaponTable, bool isOtherTable, std::int64_t count);

    // One more use, at most `max`; true when the count changed.
    static bool increment(UsageCountMap& map, const std::string& id, std::int64_t max);
    // One use back; the last one removes the entry; true when the count changed.
    static bool decrement(UsageCountMap& map, const std::string& id);
};

}  // namespace tallyhorn
