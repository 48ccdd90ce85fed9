#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>

#include "core/gamedata/selection_entry.h"

namespace tallyhorn {

struct Selection;

// Whether catalogue entries and groups are hidden for a top-level selection, held while a pass
// that changes nothing in the roster runs: validation asks it for every option of every unit,
// and most options are asked again under every group and link that reaches them. An answer
// depends only on the object's hide modifiers, its id and kind, the top-level selection and the
// roster, so it is keyed on those; the modifier lists are held so that their identity cannot
// be taken by another list while the answer lives.
class HiddenMemo {
public:
    struct Key {
        const void* modifiers = nullptr;
        const void* modifierGroups = nullptr;
        const Selection* top = nullptr;
        std::string id;
        std::string name;
        std::string topId;
        std::string topEntryId;
        bool group = false;
        bool hidden = false;
        bool ignoreVisibilityToggles = false;
        bool operator==(const Key&) const = default;
    };

    // The held answer under the key, when one is held for this generation of the roster's
    // counts; a new generation drops every answer first.
    std::optional<bool> find(std::uint64_t generation, const Key& key);
    void put(const Key& key, bool hidden, SharedList<Modifier> modifiers, SharedList<ModifierGroup> groups);
    // Drops every answer (and the lists they hold).
    void clear() {
        if (!answers_.empty()) answers_.clear();
    }

private:
    struct KeyHash {
        std::size_t operator()(const Key& k) const;
    };
    struct Answer {
        bool hidden = false;
        SharedList<Modifier> modifiers;
        SharedList<ModifierGroup> groups;
    };
    std::uint64_t generation_ = 0;
    std::unordered_map<Key, Answer, KeyHash> answers_;
};

}  // namespace tallyhorn
