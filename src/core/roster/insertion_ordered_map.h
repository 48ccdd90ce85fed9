#pragma once

#include <algorithm>
#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tallyhorn {

// A small map from text keys to values that keeps its entries in insertion order, which is the
// order in which the screens show them and the roster file writes them. Rosters hold only a
// handful of counters and notes, so lookups scan the entries.
template <typename V>
class InsertionOrderedMap {
public:
    using value_type = std::pair<std::string, V>;
    using iterator = typename std::vector<value_type>::iterator;
    using const_iterator = typename std::vector<value_type>::const_iterator;

    InsertionOrderedMap() = default;
    InsertionOrderedMap(std::initializer_list<value_type> entries) {
        for (const auto& e : entries) set(e.first, e.second);
    }

    // The value under the key, or null.
    V* find(std::string_view key) {
        auto it = locate(key);
        return it == entries_.end() ? nullptr : &it->second;
    }
    const V* find(std::string_view key) const {
        auto it = std::find_if(entries_.begin(), entries_.end(),
                               [&](const value_type& e) { return e.first == key; });
        return it == entries_.end() ? nullptr : &it->second;
    }
    bool contains(std::string_view key) const { return find(key) != nullptr; }

    // Replaces the value of an existing key where it stands, else appends the entry.
    void set(std::string key, V value) {
        if (V* existing = find(key)) {
            *existing = std::move(value);
            return;
        }
        entries_.emplace_back(std::move(key), std::move(value));
    }

    // Removes the entry under exactly this key; false when there is none.
    bool erase(std::string_view key) {
        auto it = locate(key);
        if (it == entries_.end()) return false;
        entries_.erase(it);
        return true;
    }

    std::size_t size() const { return entries_.size(); }
    bool empty() const { return entries_.empty(); }
    iterator begin() { return entries_.begin(); }
    iterator end() { return entries_.end(); }
    const_iterator begin() const { return entries_.begin(); }
    const_iterator end() const { return entries_.end(); }

    friend bool operator==(const InsertionOrderedMap&, const InsertionOrderedMap&) = default;

private:
    iterator locate(std::string_view key) {
        return std::find_if(entries_.begin(), entries_.end(),
                            [&](const value_type& e) { return e.first == key; });
    }
    std::vector<value_type> entries_;
};

}  // namespace tallyhorn
