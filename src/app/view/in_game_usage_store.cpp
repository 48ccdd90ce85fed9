/*
 * Reads and writes the used weapon and ability counts of a list as text in the key-value store.
 * Loads return a map without touching the counts held in memory, while saves write out the
 * inherited maps, so a caller must assign a loaded map before it saves again. InGameUsage supplies
 * the keys and the text format. Standard exceptions from the store are logged here rather than
 * passed on.
 */
#include "app/view/in_game_usage_store.h"

#include <exception>

#include "app/settings/key_value_store.h"
#include "core/util/log.h"

namespace tallyhorn {

KeyValueStore& InGameUsageStore::kv() const { return store_ ? *store_ : KeyValueStore::to(); }

// Tries the current key, then the legacy one, which names no side, so both sides of a list fall
// back to the same legacy entry. A load moves nothing: the next save writes the current key, and
// the legacy entry stays until clearPersisted().
UsageCountMap InGameUsageStore::load(const std::string& key, const std::string& legacyKey, const char* what) const {
    try {
        auto text = kv().getString(key);
        // An empty text counts as missing, so it too leads to the legacy key.
        if (!text || text->empty()) {
            text = kv().getString(legacyKey);
            if (text && !text->empty())
                Log::debug(std::string("LOAD USED ") + what + ": Found data in old key format, will migrate on next save");
        }
        if (text && !text->empty()) return InGameUsage::parseCounts(*text);
        return {};
    } catch (const std::exception& e) {
        // The string_view makes this compare characters; == on two const char* would compare
        // addresses.
        Log::error(std::string("Error loading used ") + (std::string_view(what) == "WEAPONS" ? "weapons: " : "abilities: ") +
                   e.what());
        // After a failure the caller gets an empty map, the same result as for a list with nothing
        // stored.
        return {};
    }
}

UsageCountMap InGameUsageStore::loadUsedWeaponCounts(std::string_view listId, bool isOpponent) const {
    return load(InGameUsage::weaponsKey(listId, isOpponent), InGameUsage::legacyWeaponsKey(listId), "WEAPONS");
}

UsageCountMap InGameUsageStore::loadUsedAbilityCounts(std::string_view listId, bool isOpponent) const {
    return load(InGameUsage::abilitiesKey(listId, isOpponent), InGameUsage::legacyAbilitiesKey(listId), "ABILITIES");
}

void InGameUsageStore::saveUsedWeapons(bool isOpponent, std::string_view listId) const {
    try {
        // The check spares building the long message when debug logging is off.
        if (Log::debugEnabled())
            Log::debug("SAVE USED WEAPONS: listId = " + std::string(listId) +
                       ", isViewingOpponent = " + (isOpponent ? "true" : "false") +
                       ", usedWeaponCounts count = " + std::to_string(usedWeaponCounts.size()));
        // Without a list id the key would belong to no particular list, so nothing is written.
        if (listId.empty()) {
            Log::debug("SAVE USED WEAPONS: No listId, skipping save");
            return;
        }
        const std::string key = InGameUsage::weaponsKey(listId, isOpponent);
        const std::string value = InGameUsage::formatCounts(usedWeaponCounts);
        kv().setString(key, value);
        if (Log::debugEnabled()) Log::debug("SAVE USED WEAPONS: Saved to key: " + key + ", value: " + value);
    } catch (const std::exception& e) {
        Log::error(std::string("Error saving used weapons: ") + e.what());
    }
}

void InGameUsageStore::saveUsedAbilities(bool isOpponent, std::string_view listId) const {
    try {
        if (listId.empty()) return;
        kv().setString(InGameUsage::abilitiesKey(listId, isOpponent), InGameUsage::formatCounts(usedAbilityCounts));
    } catch (const std::exception& e) {
        Log::error(std::string("Error saving used abilities: ") + e.what());
    }
}

// Removes the stored entries only; the maps in memory keep their counts until the caller clears
// them.
void InGameUsageStore::clearPersisted(std::string_view listId) const {
    for (const std::string& key :
         {InGameUsage::weaponsKey(listId, false), InGameUsage::weaponsKey(listId, true),
          InGameUsage::legacyWeaponsKey(listId), InGameUsage::abilitiesKey(listId, false),
          InGameUsage::abilitiesKey(listId, true), InGameUsage::legacyAbilitiesKey(listId)}) {
        // The try sits inside the loop so that a failure on one key does not keep the others from
        // being removed.
        try {
            kv().remove(key);
        } catch (const std::exception& e) {
            Log::error("Error clearing " + key + ": " + e.what());
        }
    }
}

}  // namespace tallyhorn
