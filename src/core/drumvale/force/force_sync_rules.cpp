/*
 * Compares a list, the base kept in its tie and the server's force, and answers which side moved,
 * what a merged payload holds, which untied lists and forces belong together and what a conflicted
 * copy is called. On the list side a change is found by content, on the force side by version
 * number. The merge works field by field and gives up on the first real disagreement it cannot
 * settle. Nothing is kept between calls, so the functions can be called in any order.
 */
#include "core/drumvale/force/force_sync_rules.h"

#include <algorithm>
#include <set>

#include "core/util/text_utils.h"
#include "core/util/utf16.h"

namespace tallyhorn {

namespace {

// Name and data version are left out on purpose of the comparison: a renamed force still counts as
// a partner, and matchUntied uses the name only to rank.
bool same(const DruForcePayload& a, const DruForcePayload& b) {
    return a.faction == b.faction && a.subfaction == b.subfaction && a.sameUnits(b);
}

// The list's value when the list changed it (noting a conflict when the force changed it to
// something else), else the force's.
template <class T, class Equal>
const T& forceSyncRulesPick(const T& base, const T& list, const T& force, Equal equal, bool& conflict) {
    // With base A, list A and force B the result is B; with list B and force B it is B without a
    // conflict; with list B and force C the flag is set. The flag is never cleared here, so one
    // variable can collect conflicts over several calls. The result refers to one of the
    // arguments, which must outlive it.
    if (!equal(list, base)) {
        if (!equal(force, base) && !equal(list, force)) conflict = true;
        return list;
    }
    return force;
}

}  // namespace

bool DruForceSyncRules::listChanged(const DruForcePayload& list, const DruForceTie& tie) { return !list.sameContent(tie.base); }

DruSyncAction DruForceSyncRules::decide(const DruForcePayload& list, const DruForceTie& tie, const Force& force) {
    const bool listSide = listChanged(list, tie);
    // Only a higher server version counts as a change. With a tie at 4, a force at 5 has moved,
    // while one at 4 has not, even if its payload differs.
    const bool forceSide = tie.version < force.version;
    if (listSide && forceSide) return DruSyncAction::both;
    if (listSide) return DruSyncAction::push;
    if (forceSide) return DruSyncAction::pull;
    return DruSyncAction::none;
}

std::optional<DruForcePayload> DruForceSyncRules::merge(const DruForcePayload& base, const DruForcePayload& list,
                                                        const DruForcePayload& force) {
    // From here on both factions are equal, so the result can take the list's, even where the base
    // had another.
    if (list.faction != force.faction) return std::nullopt;
    bool conflict = false;
    const auto equal = [](const auto& a, const auto& b) { return a == b; };
    const std::string& name = forceSyncRulesPick(base.name, list.name, force.name, equal, conflict);
    const std::optional<std::string>& subfaction = forceSyncRulesPick(base.subfaction, list.subfaction, force.subfaction, equal, conflict);
    // Whole payloads go in but are compared by units alone, so only the units of the chosen one
    // may be used; its name and subfaction were picked separately.
    const DruForcePayload& units =
        forceSyncRulesPick(base, list, force, [](const DruForcePayload& a, const DruForcePayload& b) { return a.sameUnits(b); }, conflict);
    if (conflict) return std::nullopt;
    return DruForcePayload{list.dataVersion, name, list.faction, subfaction, units.units};
}

std::vector<std::pair<std::string, std::string>> DruForceSyncRules::matchUntied(const std::vector<UntiedList>& lists,
                                                                                const std::vector<Force>& forces) {
    using Clock = std::chrono::system_clock;
    // Looks at all forces, including ones that an earlier list will take, so it is a rank for the
    // order below and not a promise of that pair.
    const auto hasExactTwin = [&](const UntiedList& list) {
        return std::any_of(forces.begin(), forces.end(),
                           [&](const Force& f) { return same(list.payload, f.payload) && f.payload.name == list.payload.name; });
    };
    std::vector<std::pair<bool, const UntiedList*>> order;
    for (const UntiedList& list : lists) order.emplace_back(hasExactTwin(list), &list);
    // Lists with an exact twin choose first, otherwise a list with the same units but another name
    // could take their force. Within each group the latest change goes first, and a list without a
    // time counts as changed at the clock's epoch.
    std::sort(order.begin(), order.end(), [](const auto& a, const auto& b) {
        if (a.first != b.first) return a.first;
        return a.second->changed.value_or(Clock::time_point{}) > b.second->changed.value_or(Clock::time_point{});
    });

    std::set<std::string> used;
    std::vector<std::pair<std::string, std::string>> pairs;
    for (const auto& entry : order) {
        // Named, not bound: the sort's lambda captures it (clang 14 refuses to capture
        // structured bindings).
        const auto& list = entry.second;
        std::vector<const Force*> candidates;
        for (const Force& f : forces)
            if (!used.contains(f.id) && same(list->payload, f.payload)) candidates.push_back(&f);
        if (candidates.empty()) continue;
        // A force of the same name wins, then the later time text. A missing time compares as
        // empty text and so comes after any other, and the stable sort keeps the given order for
        // equals.
        std::stable_sort(candidates.begin(), candidates.end(), [&](const Force* a, const Force* b) {
            const bool aNamed = a->payload.name == list->payload.name;
            const bool bNamed = b->payload.name == list->payload.name;
            if (aNamed != bNamed) return aNamed;
            return a->updatedAt.value_or("") > b->updatedAt.value_or("");
        });
        // Marking the force as used keeps the pairs one to one.
        used.insert(candidates.front()->id);
        pairs.emplace_back(list->id, candidates.front()->id);
    }
    return pairs;
}

std::string DruForceSyncRules::conflictedCopyName(const std::string& name) {
    std::size_t pos = 0;
    std::size_t count = 0;
    // The position moves by the bytes of each decoded character and the count by one, so 46
    // two-byte characters leave the position at 92 and the cut never splits a character.
    while (pos < name.size() && count < 46) {
        pos += utf16::decodeAt(name, pos).bytes;
        ++count;
    }
    std::string cut = name;
    // A name that fits is left whole, trailing white space included.
    if (pos < name.size()) {
        cut = name.substr(0, pos);
        // Trailing white space of the cut name goes.
        while (!cut.empty()) {
            // Steps back over UTF-8 continuation bytes to the start of the last character, so that
            // white space of several bytes is tested and removed as one. For E3 80 80 the start
            // moves from 2 to 0.
            std::size_t start = cut.size() - 1;
            while (start > 0 && (static_cast<unsigned char>(cut[start]) & 0xC0) == 0x80) --start;
            if (!TextUtils::isWhitespace(utf16::decodeAt(cut, start).value)) break;
            cut.resize(start);
        }
    }
    return cut + " (conflicted copy)";
}

}  // namespace tallyhorn
