/*
 * Holds hidden answers for one generation at a time. put() takes no generation, so find() must run
 * first to drop outdated answers.
 */
#include "core/rules/hidden_memo.h"

#include <functional>

namespace tallyhorn {

// The key's `name` and `topId` are left out of the hash; keys differing only there share a bucket
// and are told apart by equality.
std::size_t HiddenMemo::KeyHash::operator()(const Key& k) const {
    std::size_t h = std::hash<const void*>()(k.modifiers);
    auto mix = [&h](std::size_t v) { h ^= v + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2); };
    mix(std::hash<const void*>()(k.modifierGroups));
    mix(std::hash<const void*>()(k.top));
    mix(std::hash<std::string>()(k.id));
    mix(std::hash<std::string>()(k.topEntryId));
    // Each flag gets its own bit, so the eight combinations stay distinct.
    mix((k.group ? 1u : 0u) | (k.hidden ? 2u : 0u) | (k.ignoreVisibilityToggles ? 4u : 0u));
    return h;
}

std::optional<bool> HiddenMemo::find(std::uint64_t generation, const Key& key) {
    if (generation != generation_) {
        answers_.clear();
        generation_ = generation;
        return std::nullopt;
    }
    auto it = answers_.find(key);
    if (it == answers_.end()) return std::nullopt;
    return it->second.hidden;
}

void HiddenMemo::put(const Key& key, bool hidden, SharedList<Modifier> modifiers, SharedList<ModifierGroup> groups) {
    answers_.insert_or_assign(key, Answer{hidden, std::move(modifiers), std::move(groups)});
}

}  // namespace tallyhorn
