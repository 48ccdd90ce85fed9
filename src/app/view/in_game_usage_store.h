#pragma once

#include <string>
#include <string_view>

#include "core/view/in_game_usage.h"

namespace tallyhorn {

class KeyValueStore;

// The used counts of one side of the list view, kept in the key-value store under one key per
// list, kind and side. The maps are the panel's to change; saves write the whole map.
class InGameUsageStore : public UsageCounts {
public:
    // `store` null: the registered key-value store.
    explicit InGameUsageStore(KeyValueStore* store = nullptr) : store_(store) {}

    UsageCountMap loadUsedWeaponCounts(std::string_view listId, bool isOpponent) const;
    UsageCountMap loadUsedAbilityCounts(std::string_view listId, bool isOpponent) const;
    // Write the whole map of that kind; an empty list id writes nothing. Failures are logged
    // and leave the counts in memory as they are.
    void saveUsedWeapons(bool isOpponent, std::string_view listId) const;
    void saveUsedAbilities(bool isOpponent, std::string_view listId) const;
    // Removes all six keys of the list.
    void clearPersisted(std::string_view listId) const;

private:
    KeyValueStore& kv() const;
    UsageCountMap load(const std::string& key, const std::string& legacyKey, const char* what) const;
    KeyValueStore* store_;
};

}  // namespace tallyhorn
