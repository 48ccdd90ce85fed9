#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/roster/insertion_ordered_map.h"

namespace tallyhorn {

// Named counters of a list or a unit, in display order.
using CounterMap = InsertionOrderedMap<std::int64_t>;
// Named notes of a list (title to text), in display order.
using NoteMap = InsertionOrderedMap<std::string>;

// The cleaning and the bookkeeping rules shared by the counters and notes of lists and units.
struct CountersNotes {
    static constexpr std::size_t maxNameLength = 50;    // counter names, note titles, unit names
    static constexpr std::size_t maxNoteLength = 1000;  // note texts

    // A counter name, note title or unit name as stored: cleaned, without line breaks, trimmed,
    // at most 50 characters.
    static std::string nameForm(std::string_view name);
    // A counter name: the name form without "::", which separates name and value in the saved
    // counter lines (a name holding it would be lost on the next read).
    static std::string counterNameForm(std::string_view name);
    // A note text as stored: cleaned, line breaks kept, at most 1000 characters; trimmed only
    // when asked (list notes keep their leading and trailing blanks).
    static std::string noteForm(std::string_view text, bool trim);

    // The key under which a copy of `base` goes: "<base> Copy" when free, else the first free
    // "<base> Copy <n>" for n = 1, 2, ...
    template <typename V>
    static std::string copyKey(const InsertionOrderedMap<V>& map, const std::string& base) {
        std::string key = base + " Copy";
        if (!map.contains(key)) return key;
        for (std::size_t n = 1;; ++n) {
            key = base + " Copy " + std::to_string(n);
            if (!map.contains(key)) return key;
        }
    }

    // Removes the entry under exactly this key; a map left empty becomes absent.
    template <typename V>
    static void removeEntry(std::optional<InsertionOrderedMap<V>>& map, std::string_view key) {
        if (!map) return;
        map->erase(key);
        if (map->empty()) map.reset();
    }

    // Copies the counter under exactly this name to the next free copy key of its name form.
    static void duplicateCounter(std::optional<CounterMap>& counters, std::string_view name);
    // Adds delta to the counter under the key (already in name form), a missing one counting 0.
    static void incrementBy(CounterMap& counters, std::string key, std::int64_t delta);
};

}  // namespace tallyhorn
