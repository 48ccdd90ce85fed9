/*
 * Settles which model of a stack carries which item and keeps the answer as text on the stack.
 * Children are pooled by slot key, the stored rows are fitted to the current counts by reflow, and
 * the editing operations reorder those rows and write them back through store. Row i of each slot
 * belongs to model i, so the rows at one index together form that model's loadout. store replaces
 * the whole text, so its callers hand it the rows of all slots, not just the changed one.
 */
#include "core/structure/model_loadout_arrangement.h"

#include <algorithm>
#include <unordered_map>

#include "core/roster/entry_path.h"

namespace tallyhorn {
namespace {

// The prefixes keep a group id and an item key with the same text in separate slots. Children of
// one group compete for the same slot, while an ungrouped child shares one only with children of
// its own item key.
std::string slotKeyOf(const Selection& child) {
    const std::string_view group = EntryPath::lastNonEmptyOf(child.entryGroupId);
    if (!group.empty()) return "g:" + std::string(group);
    return "u:" + ModelLoadoutArrangement::itemKey(child);
}

// A row's form, its keys joined by "+"; rows with the same form are the same loadout.
std::string formOf(const std::vector<std::string>& row) {
    // The joined text depends on item order, so equal loadouts match only because reflow leaves
    // its rows sorted: b and a arrive as a, b and give "a+b".
    std::string form;
    for (std::size_t k = 0; k < row.size(); ++k) {
        if (k) form += '+';
        form += row[k];
    }
    return form;
}

}  // namespace

bool ModelLoadoutArrangement::isStack(const Selection& s) { return s.type == "model" && s.number > 1; }

bool ModelLoadoutArrangement::isArranged(const Selection& s) { return s.loadout && !s.loadout->empty(); }

bool ModelLoadoutArrangement::hasChoices(const Selection& s) { return isStack(s) && !pools(s).empty(); }

std::string ModelLoadoutArrangement::itemKey(const Selection& s) {
    const std::string_view key = EntryPath::lastNonEmptyOf(s.entryId);
    return key.empty() ? s.name : std::string(key);
}

LoadoutPools ModelLoadoutArrangement::pools(const Selection& s) {
    LoadoutPools pools;
    if (!isStack(s)) return pools;
    for (const auto& child : s.children()) {
        // With 5 models, a child totalling 5 or 10 is the same for each model and stays out; a
        // total of 7 leaves 2 over, so all 7 are pooled. The isStack test above also keeps the
        // divisor from being zero.
        if (child->type == "model" || child->number < 1 || child->number % s.number == 0) continue;
        std::string key = slotKeyOf(*child);
        if (auto* pool = pools.find(key)) pool->push_back(child.get());
        else pools.set(std::move(key), {child.get()});
    }
    return pools;
}

std::vector<LoadoutSlot> ModelLoadoutArrangement::loadoutSlots(const Selection& s) {
    std::vector<LoadoutSlot> result;
    if (!isStack(s)) return result;
    const StoredLoadout stored = LoadoutText::parse(s.loadout);
    for (auto& [key, pool] : pools(s)) {
        LoadoutSlot slot;
        slot.rows = reflow(pool, s.number, stored.find(key));
        slot.key = key;
        slot.pool = std::move(pool);
        result.push_back(std::move(slot));
    }
    return result;
}

// Stored keys are honoured first, up to the totals held, and what is left goes to the emptiest
// rows. For 3 models holding A twice and B once, stored rows A, A, A become A, A, B: the third A
// exceeds the total, and B fills the empty row. A null `stored` means everything is balanced in.
LoadoutRows ModelLoadoutArrangement::reflow(const std::vector<const Selection*>& pool, std::int64_t modelCount,
                                            const LoadoutRows* stored) {
    InsertionOrderedMap<std::int64_t> remaining;
    for (const Selection* child : pool) {
        std::string key = itemKey(*child);
        if (auto* count = remaining.find(key)) *count += child->number;
        else remaining.set(std::move(key), child->number);
    }
    const auto n = static_cast<std::size_t>(std::max<std::int64_t>(modelCount, 0));
    LoadoutRows rows(n);
    if (stored) {
        for (std::size_t i = 0; i < n && i < stored->size(); ++i)
            for (const auto& key : (*stored)[i]) {
                auto* count = remaining.find(key);
                if (!count || *count < 1) continue;  // no longer held, or beyond the totals
                --*count;
                rows[i].push_back(key);
            }
    }
    // Without rows there is no place for an item, and rows[fewest] would read past an empty
    // vector.
    if (n > 0) {
        for (auto& [key, count] : remaining)
            for (; count > 0; --count) {
                std::size_t fewest = 0;
                // The strict comparison gives ties to the lowest index, so the result is
                // repeatable: 7 of one item over 5 empty rows gives 2, 2, 1, 1, 1.
                for (std::size_t i = 1; i < n; ++i)
                    if (rows[i].size() < rows[fewest].size()) fewest = i;
                rows[fewest].push_back(key);
            }
    }
    for (auto& row : rows) std::sort(row.begin(), row.end());
    return rows;
}

void ModelLoadoutArrangement::store(Selection& s, const std::vector<LoadoutSlot>& slots) {
    // Clearing the text, rather than writing an empty arrangement, makes isArranged report false
    // again.
    if (slots.empty()) {
        s.loadout.reset();
        return;
    }
    StoredLoadout entries;
    for (const auto& slot : slots) entries.set(slot.key, slot.rows);
    s.loadout = LoadoutText::write(entries);
}

bool ModelLoadoutArrangement::applyRows(Selection& s, const std::vector<LoadoutModelRow>& rows) {
    if (!isStack(s) || rows.size() != static_cast<std::size_t>(s.number)) return false;
    const LoadoutPools allPools = pools(s);
    // Slots are collected here and stored only after the last check, so a refusal halfway leaves
    // the stack unchanged.
    std::vector<LoadoutSlot> noted;
    for (const auto& [key, pool] : allPools) {
        LoadoutSlot slot;
        slot.key = key;
        slot.pool = pool;
        std::map<std::string, std::int64_t> wanted;
        for (const auto& modelRow : rows) {
            auto& list = slot.rows.emplace_back();
            // A model without this key still gets an empty row; skipping it would shift later rows
            // onto the wrong models.
            if (auto it = modelRow.find(key); it != modelRow.end()) list = it->second;
            std::sort(list.begin(), list.end());
            for (const auto& item : list) ++wanted[item];
        }
        std::map<std::string, std::int64_t> held;
        for (const Selection* child : pool) held[itemKey(*child)] += child->number;
        // Comparing whole maps catches missing, surplus and unknown items alike: held A 2, B 1
        // refuses wanted A 3 although both sum to 3.
        if (held != wanted) return false;
        noted.push_back(std::move(slot));
    }
    // The loop above looks up pool keys only, so items under another key would be dropped
    // unnoticed without this pass. An empty list under such a key is accepted.
    for (const auto& modelRow : rows)
        for (const auto& [key, items] : modelRow)
            if (!items.empty() && !allPools.contains(key)) return false;
    store(s, noted);
    return true;
}

// Ignored calls return before store, so they never turn an automatic stack into an arranged one.
void ModelLoadoutArrangement::swap(Selection& s, std::string_view key, std::int64_t i, std::int64_t j) {
    auto all = loadoutSlots(s);
    auto slot = std::find_if(all.begin(), all.end(), [&](const LoadoutSlot& x) { return x.key == key; });
    if (slot == all.end() || i == j || i < 0 || j < 0) return;
    const auto count = static_cast<std::int64_t>(slot->rows.size());
    if (i >= count || j >= count) return;
    std::swap(slot->rows[static_cast<std::size_t>(i)], slot->rows[static_cast<std::size_t>(j)]);
    store(s, all);
}

// The usual row is the most frequent form, and the first seen wins a tie. Forms a, b, a, c, b, b
// make b usual and return indexes 3, 0, 2: c occurs once, a twice. The stable sort keeps equally
// rare rows in model order.
std::vector<std::size_t> ModelLoadoutArrangement::specials(const LoadoutSlot& slot) {
    if (slot.rows.empty()) return {};
    std::vector<std::string> forms;
    std::unordered_map<std::string, std::size_t> counts;
    for (const auto& row : slot.rows) ++counts[forms.emplace_back(formOf(row))];
    std::string usual = forms.front();
    for (const auto& form : forms)
        if (counts[form] > counts[usual]) usual = form;
    std::vector<std::size_t> result;
    for (std::size_t i = 0; i < forms.size(); ++i)
        if (forms[i] != usual) result.push_back(i);
    std::stable_sort(result.begin(), result.end(),
                     [&](std::size_t a, std::size_t b) { return counts[forms[a]] < counts[forms[b]]; });
    return result;
}

// Each slot is reordered by itself, so items of different slots that shared a model may part. Rows
// x, x, y, x become y, x, x, x.
void ModelLoadoutArrangement::concentrate(Selection& s) {
    auto all = loadoutSlots(s);
    for (auto& slot : all) {
        const auto special = specials(slot);
        std::vector<bool> isSpecial(slot.rows.size(), false);
        LoadoutRows rows;
        for (std::size_t i : special) {
            isSpecial[i] = true;
            rows.push_back(slot.rows[i]);
        }
        for (std::size_t i = 0; i < slot.rows.size(); ++i)
            if (!isSpecial[i]) rows.push_back(slot.rows[i]);
        slot.rows = std::move(rows);
    }
    store(s, all);
}

// The tally in `taken` carries over from slot to slot, which keeps specials of different slots
// apart. With 5 models and one special in each of two slots, the first goes to model 0 and the
// second, finding a 1 there, to model 1.
void ModelLoadoutArrangement::spread(Selection& s) {
    auto all = loadoutSlots(s);
    std::vector<std::int64_t> taken;  // specials placed on each model over all slots so far
    for (auto& slot : all) {
        const std::size_t n = slot.rows.size();
        taken.resize(std::max(taken.size(), n), 0);
        const auto special = specials(slot);
        std::vector<bool> isSpecial(n, false);
        for (std::size_t i : special) isSpecial[i] = true;
        std::vector<std::optional<std::size_t>> placed(n);  // position -> source model
        for (std::size_t source : special) {
            std::optional<std::size_t> best;
            for (std::size_t p = 0; p < n; ++p)
                if (!placed[p] && (!best || taken[p] < taken[*best])) best = p;
            if (!best) break;
            placed[*best] = source;
            ++taken[*best];
        }
        std::size_t nextOther = 0;
        // The open positions number exactly the rows that are not special, so each row is used
        // once and the item totals stay the same.
        for (std::size_t p = 0; p < n; ++p) {
            if (placed[p]) continue;
            while (nextOther < n && isSpecial[nextOther]) ++nextOther;
            if (nextOther >= n) break;
            placed[p] = nextOther++;
        }
        LoadoutRows rows(n);
        for (std::size_t p = 0; p < n; ++p)
            if (placed[p]) rows[p] = slot.rows[*placed[p]];
        slot.rows = std::move(rows);
    }
    store(s, all);
}

// Dropping the text is enough, because loadoutSlots then gives reflow no stored rows and the items
// are balanced anew.
void ModelLoadoutArrangement::resetToAutomatic(Selection& s) { s.loadout.reset(); }

}  // namespace tallyhorn
