/*
 * Works out from a unit's text lines which model of a stack carries which wargear, and applies
 * that to the roster. For each unit, capture gathers the model names and walks the stacks in the
 * selection tree; captureStack turns the recipe's items into rows, checks them against the stack
 * and maps their gear to the options of each slot. The finished rows, one per model, go to
 * ModelLoadoutArrangement::applyRows, whose answer decides whether the stack is reported as
 * adopted. Names are matched by score, so spelling variants and plurals are accepted.
 */
#include "core/textimport/loadout_capture.h"

#include <algorithm>
#include <map>

#include "core/roster/selection.h"
#include "core/structure/model_loadout_arrangement.h"
#include "core/textimport/import_name_matcher.h"
#include "core/util/log.h"

namespace tallyhorn {

namespace {

// One model line of the text: its count and the wargear after it by name as written.
struct Row {
    std::int64_t count = 0;
    std::vector<std::pair<std::string, std::int64_t>> gear;

    // Adds up repeated names, so gear listed twice under one model line is totalled before it is
    // divided among the models.
    void add(const std::string& name, std::int64_t n) {
        for (auto& [g, c] : gear)
            if (g == name) {
                c += n;
                return;
            }
        gear.emplace_back(name, n);
    }
};

// Walks down through children that are not models; a selection with no such child is itself a
// leaf. Repeated names are kept.
void collectLeaves(const Selection& s, std::vector<std::string>& out) {
    bool hasOther = false;
    for (const auto& c : s.children())
        if (c->type != "model") hasOther = true;
    if (!hasOther) {
        out.push_back(s.name);
        return;
    }
    for (const auto& c : s.children())
        if (c->type != "model") collectLeaves(*c, out);
}

}  // namespace

// Depth first, a selection before its children. The pointers refer into the given tree and own
// nothing.
std::vector<Selection*> LoadoutCapture::stacks(Selection& selection) {
    std::vector<Selection*> out;
    if (ModelLoadoutArrangement::isStack(selection)) out.push_back(&selection);
    for (const auto& c : selection.children()) {
        auto below = stacks(*c);
        out.insert(out.end(), below.begin(), below.end());
    }
    return out;
}

std::set<std::string> LoadoutCapture::modelNames(const Selection& selection) {
    std::set<std::string> out;
    if (selection.type == "model") out.insert(selection.name);
    for (const auto& c : selection.children()) {
        auto below = modelNames(*c);
        out.insert(below.begin(), below.end());
    }
    return out;
}

std::vector<std::string> LoadoutCapture::leafNames(const Selection& selection) {
    std::vector<std::string> out;
    bool hasOther = false;
    for (const auto& c : selection.children())
        if (c->type != "model") hasOther = true;
    if (!hasOther) return {selection.name};
    for (const auto& c : selection.children())
        if (c->type != "model") collectLeaves(*c, out);
    return out;
}

// Returns false before applying anything when the text does not give a clear split of the stack;
// otherwise the result is that of applyRows.
bool LoadoutCapture::captureStack(const UnitRecipe& recipe, Selection& stack, const std::set<std::string>& models) {
    for (const auto& g : recipe.itemGroups)
        if (g.modelCount) return false;
    std::vector<Row> rows;
    bool open = false;
    for (const auto& g : recipe.itemGroups)
        for (const auto& item : g.items) {
            // 90 admits equal, normalised-equal and plural names but not a mere prefix, which
            // scores 75. This test must come before the one on models, because that set can hold
            // the stack's own name too.
            if (ImportNameMatcher::score(item.name, stack.name) >= 90) {
                rows.push_back({item.count, {}});
                open = true;
            } else if (std::any_of(models.begin(), models.end(),
                                   [&](const std::string& m) { return ImportNameMatcher::score(item.name, m) >= 90; })) {
                // Another model's line ends the row, so the gear after it is not credited to this
                // stack. Gear before the first matching line is passed over in the same way.
                open = false;
            } else if (open) {
                rows.back().add(item.name, item.count);
            }
        }
    if (rows.size() < 2) return false;
    std::int64_t sum = 0;
    for (const auto& r : rows) sum += r.count;
    // The rows must account for every model: 1 and 4 fit a stack of 5, while 1 and 3 leave it
    // untouched.
    if (sum != stack.number) return false;

    const std::vector<LoadoutSlot> slots = ModelLoadoutArrangement::loadoutSlots(stack);
    std::vector<LoadoutModelRow> perModel;
    for (const auto& row : rows) {
        // Also keeps the division below from meeting a zero count.
        if (row.count < 1) return false;
        std::vector<std::pair<std::string, std::int64_t>> each;
        // The text gives totals for the row: 8 of an item on 4 models is 2 each. A total that does
        // not divide evenly, such as 3 on 2 models, is left out.
        for (const auto& [name, n] : row.gear)
            if (n % row.count == 0) each.emplace_back(name, n / row.count);
        const auto carried = [&](const std::string& option) {
            // Takes the highest count among matching names rather than their sum.
            std::int64_t best = 0;
            for (const auto& [name, n] : each)
                if (ImportNameMatcher::score(name, option) >= 90) best = std::max(best, n);
            return best;
        };
        LoadoutModelRow map;
        for (const auto& slot : slots) {
            struct Kept {
                const Selection* option;
                std::int64_t number;
                std::set<std::string> leaves;
            };
            std::vector<Kept> kept;
            for (const Selection* option : slot.pool) {
                std::int64_t number = carried(option->name);
                const std::vector<std::string> leaves = leafNames(*option);
                // An option the text does not name can still be recognised by its leaves. It
                // counts as often as its scarcest leaf: leaves carried 2 and 1 times give 1, and a
                // missing leaf gives 0.
                if (number < 1) {
                    std::int64_t smallest = 0;
                    bool first = true;
                    for (const auto& leaf : leaves) {
                        const std::int64_t v = carried(leaf);
                        if (first || v < smallest) smallest = v;
                        first = false;
                    }
                    number = leaves.empty() ? 0 : smallest;
                }
                if (number < 1) continue;
                std::set<std::string> normalized;
                for (const auto& leaf : leaves) normalized.insert(ImportNameMatcher::normalize(leaf));
                kept.push_back({option, number, std::move(normalized)});
            }
            std::vector<std::string> items;
            for (const auto& k : kept) {
                // The fuller bundle wins over an option whose leaves it holds.
                const bool covered = std::any_of(kept.begin(), kept.end(), [&](const Kept& other) {
                    // std::includes needs sorted ranges, which the sets provide. The strict size
                    // test keeps two options with equal leaves from ruling each other out.
                    return &other != &k && other.leaves.size() > k.leaves.size() &&
                           std::includes(other.leaves.begin(), other.leaves.end(), k.leaves.begin(), k.leaves.end());
                });
                if (covered) continue;
                // The key is repeated once for each copy a single model carries.
                for (std::int64_t i = 0; i < k.number; ++i) items.push_back(ModelLoadoutArrangement::itemKey(*k.option));
            }
            // Each slot gets an entry, an empty list when no option was recognised.
            map[slot.key] = std::move(items);
        }
        // Models of one row share the same loadout, and the sum check above makes perModel as long
        // as the stack's number.
        for (std::int64_t i = 0; i < row.count; ++i) perModel.push_back(map);
    }
    return ModelLoadoutArrangement::applyRows(stack, perModel);
}

// Each unit's selection and recipe must be set, as both are dereferenced unchecked. Returns "unit
// > stack" for each adopted stack.
std::vector<std::string> LoadoutCapture::capture(const std::vector<Unit>& units) {
    std::vector<std::string> adopted;
    for (const auto& u : units) {
        const std::set<std::string> names = modelNames(*u.selection);
        for (Selection* stack : stacks(*u.selection)) {
            if (!ModelLoadoutArrangement::hasChoices(*stack)) continue;
            if (captureStack(*u.recipe, *stack, names)) adopted.push_back(u.selection->name + " > " + stack->name);
        }
    }
    std::string line = "Text import: loadout arrangements adopted: " + std::to_string(adopted.size());
    if (!adopted.empty()) {
        line += " (";
        for (std::size_t i = 0; i < adopted.size(); ++i) line += (i ? ", " : "") + adopted[i];
        line += ")";
    }
    Log::debug(line);
    return adopted;
}

}  // namespace tallyhorn
