#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

namespace tallyhorn {

class ArmyList;
struct Force;
struct Selection;

// What a per-unit memo is valid for: one list, its forces (by identity and id: rules read the
// forces' ids) and one generation of the game data.
class UnitMemoOwner {
public:
    // Takes the list and data of a new pass; false when they are not those of the last one.
    bool renew(const ArmyList& list, std::uint64_t dataGeneration);
    void clear();

private:
    const ArmyList* list_ = nullptr;
    std::vector<std::pair<const Force*, std::string>> forces_;
    std::uint64_t dataGeneration_ = 0;
};

// The records a pass keeps of each top-level unit for the next one: a unit the pass does not see
// loses its record at the pass's end, and another list, other forces or other data drop them all.
template <typename Record>
class UnitMemoStore {
public:
    // Starts a pass; false when what was held has been dropped.
    bool begin(const ArmyList& list, std::uint64_t dataGeneration) {
        seen_.clear();
        if (owner_.renew(list, dataGeneration)) return true;
        records_.clear();
        return false;
    }
    // The unit's held record, if any; the unit counts as seen by this pass.
    const Record* find(const Selection* unit) {
        seen_.insert(unit);
        auto it = records_.find(unit);
        return it == records_.end() ? nullptr : &it->second;
    }
    void store(const Selection* unit, Record record) {
        seen_.insert(unit);
        records_.insert_or_assign(unit, std::move(record));
    }
    void forget(const Selection* unit) {
        seen_.insert(unit);
        records_.erase(unit);
    }
    // Drops the records of units this pass did not see.
    void finish() {
        std::erase_if(records_, [&](const auto& item) { return !seen_.count(item.first); });
        seen_.clear();
    }
    void clear() {
        records_.clear();
        seen_.clear();
        owner_.clear();
    }
    bool empty() const { return records_.empty(); }

private:
    UnitMemoOwner owner_;
    std::unordered_map<const Selection*, Record> records_;
    std::unordered_set<const Selection*> seen_;
};

}  // namespace tallyhorn
