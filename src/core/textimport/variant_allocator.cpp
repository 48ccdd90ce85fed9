/*
 * Works out how many of each variant and bundle the item counts of a text imply, and turns that
 * into planned changes under the host selection. Candidates and text lines are first gathered into
 * Tables as keys, demands and numbered variables, then the solver runs on the equations built from
 * them, and only then is the plan written. Without equations or a solution the plan is left
 * untouched. Lines are marked consumed step by step as the solution explains them, and the
 * remaining ones are placed where exactly one column can take them.
 */
#include "core/textimport/variant_allocator.h"

#include <algorithm>
#include <map>
#include <set>

#include "core/roster/selection.h"
#include "core/textimport/import_name_matcher.h"
#include "core/textimport/unit_convergence.h"
#include "core/textimport/variant_allocation_solver.h"

namespace tallyhorn {

namespace {

// A small insertion-ordered map from text keys; the tables here hold a handful of keys.
template <typename V>
struct Keyed {
    std::vector<std::pair<std::string, V>> items;
    // Inserts an empty value for an unknown key, as std::map does. Entries live in a vector,
    // though, so a reference or pointer handed out earlier may dangle once another key is
    // inserted.
    V& operator[](const std::string& key) {
        for (auto& [k, v] : items)
            if (k == key) return v;
        return items.emplace_back(key, V{}).second;
    }
    const V* find(const std::string& key) const {
        for (const auto& [k, v] : items)
            if (k == key) return &v;
        return nullptr;
    }
    V valueOr(const std::string& key, V fallback) const {
        const V* v = find(key);
        return v ? *v : fallback;
    }
};

// The set answers lookups while the vector keeps insertion order, so the same input gives the
// equations in the same order.
struct KeySet {
    std::vector<std::string> order;
    std::set<std::string> seen;
    bool insert(const std::string& key) {
        if (!seen.insert(key).second) return false;
        order.push_back(key);
        return true;
    }
    bool contains(const std::string& key) const { return seen.count(key) > 0; }
};

std::string keyOf(std::string_view name) { return ImportNameMatcher::normalize(name); }

// Leading separators are dropped first, so "::A::B" and "A" both give "A"; subgroups thus fall
// together under their outermost group.
std::string variantAllocatorFirstSegment(std::string_view path) {
    while (path.starts_with("::")) path.remove_prefix(2);
    const auto at = path.find("::");
    return std::string(at == std::string_view::npos ? path : path.substr(0, at));
}

bool isModel(const EntryCandidate& c) { return c.entry.type == "model"; }

bool hasPositiveParentMin(const SelectionEntry& entry) {
    return std::any_of(entry.constraints.begin(), entry.constraints.end(), [](const Constraint& c) {
        return c.type == "min" && c.scope == "parent" && c.value > 0;
    });
}

// Does every token of the line have a partner among the tokens of the name?
bool namedIn(const NameTokens::Tokens& line, std::string_view name) {
    // A line without tokens would count as named in everything, so callers skip such lines first.
    const auto tokens = NameTokens::tokens(name);
    return std::all_of(line.begin(), line.end(), [&](const std::string& t) { return NameTokens::hasPartner(t, tokens); });
}

}  // namespace

// The working tables of one allocation.
struct VariantAllocator::Tables {
    struct ChoiceGroup {
        std::size_t column = 0;
        std::string key;
        std::int64_t min = 0;
        std::vector<EntryCandidate> options;
    };
    // A group of choices offered by an option of another group. group and option are positions in
    // groups and its options, so neither may be reordered once these are filled.
    struct NestedGroup {
        std::size_t group = 0;
        std::size_t option = 0;
        std::int64_t min = 0;
        std::vector<EntryCandidate> options;
    };
    using PerColumn = std::map<std::size_t, std::int64_t>;

    // Variants come first, then bundles; variantCount marks the border.
    std::vector<EntryCandidate> columns;
    std::size_t variantCount = 0;
    // How many models one instance of a column stands for: 1 for a variant, the result of
    // bundleModelWeight for a bundle.
    std::vector<std::int64_t> weights;
    std::int64_t modelCount = 0;
    NameTokens::Tokens unitTokens;

    Keyed<std::string> display;
    // Amount of a key that one instance of each column brings by requirement.
    Keyed<PerColumn> required;
    KeySet optionalKeys;
    Keyed<KeySet> subGear;
    std::vector<ChoiceGroup> groups;
    std::map<std::pair<std::size_t, std::size_t>, Keyed<std::int64_t>> optionSubGear;
    std::vector<NestedGroup> nested;
    std::map<std::pair<std::size_t, std::size_t>, Keyed<std::int64_t>> nestedSubGear;
    // A key enters suppressed only while its demand is 0. Its equation would demand none of
    // something the text expresses another way.
    KeySet groupOptionKeys, subGearKeys, equationKeys, nameBaked, suppressed;
    Keyed<std::int64_t> demand;
    // Lines are told apart by address, so two lines with the same name keep separate entries.
    std::vector<std::pair<const ItemRecipe*, std::string>> matched;
    std::vector<const ItemRecipe*> consumed;
    std::vector<const ItemRecipe*> evidence;

    // Variables are numbered columns first, then group options, then nested options; the offsets
    // give each group's first variable. With 3 columns and groups of 2 and 4 options, groupOffset
    // is 3 and 5, and nested options start at 9. Only columns can have bounds.
    std::size_t n = 0;
    std::vector<std::size_t> groupOffset, nestedOffset;
    std::vector<std::optional<std::int64_t>> bounds;

    void addRequired(const std::string& key, const std::string& name, std::size_t column, std::int64_t count) {
        display[key] = name;
        required[key][column] += count;
    }
    std::int64_t demandOf(const std::string& key) const { return demand.valueOr(key, 0); }
    const std::string* matchedKey(const ItemRecipe* line) const {
        for (const auto& [l, k] : matched)
            if (l == line) return &k;
        return nullptr;
    }
    bool isConsumed(const ItemRecipe* line) const {
        return std::find(consumed.begin(), consumed.end(), line) != consumed.end();
    }

    // Builds one equation per kept key, group and nested group, and one for the model count. A key
    // without demand still yields an equation, which forces whatever brings that key to 0; the two
    // flags and suppressed decide where that would be too strict.
    std::vector<AllocationEquation> buildEquations(bool dropZeroDemand, bool withNameBaked) const {
        std::vector<AllocationEquation> out;
        for (const std::string& key : equationKeys.order) {
            if (!withNameBaked && nameBaked.contains(key)) continue;
            const PerColumn* req = required.find(key);
            // An item that several columns require may just go unmentioned in the text. With a
            // single requiring column the equation stays and forces that column to 0.
            if (dropZeroDemand && demandOf(key) == 0 && req && req->size() >= 2) continue;
            if (suppressed.contains(key)) continue;
            AllocationEquation eq{std::vector<std::int64_t>(n, 0), demandOf(key)};
            if (req)
                for (const auto& [column, count] : *req) eq.coefficients[column] += count;
            for (std::size_t g = 0; g < groups.size(); ++g)
                for (std::size_t o = 0; o < groups[g].options.size(); ++o) {
                    // An option whose own gear includes the key contributes that gear's count,
                    // even if the option bears the same name; the else keeps it from being counted
                    // a second time.
                    const auto sub = optionSubGear.find({g, o});
                    if (sub != optionSubGear.end() && sub->second.find(key))
                        eq.coefficients[groupOffset[g] + o] += *sub->second.find(key);
                    else if (keyOf(groups[g].options[o].entry.name) == key)
                        eq.coefficients[groupOffset[g] + o] += 1;
                }
            for (std::size_t g = 0; g < nested.size(); ++g)
                for (std::size_t o = 0; o < nested[g].options.size(); ++o) {
                    const auto sub = nestedSubGear.find({g, o});
                    if (sub != nestedSubGear.end() && sub->second.find(key))
                        eq.coefficients[nestedOffset[g] + o] += *sub->second.find(key);
                    else if (keyOf(nested[g].options[o].entry.name) == key)
                        eq.coefficients[nestedOffset[g] + o] += 1;
                }
            out.push_back(std::move(eq));
        }
        // The options a group's instances chose equal its minimum times the instances.
        for (std::size_t g = 0; g < groups.size(); ++g) {
            AllocationEquation eq{std::vector<std::int64_t>(n, 0), 0};
            for (std::size_t o = 0; o < groups[g].options.size(); ++o) eq.coefficients[groupOffset[g] + o] = 1;
            // Moved to the left-hand side, so the right is 0: with a minimum of 2, three instances
            // need chosen options adding up to 6.
            eq.coefficients[groups[g].column] -= groups[g].min;
            out.push_back(std::move(eq));
        }
        for (std::size_t g = 0; g < nested.size(); ++g) {
            AllocationEquation eq{std::vector<std::int64_t>(n, 0), 0};
            for (std::size_t o = 0; o < nested[g].options.size(); ++o) eq.coefficients[nestedOffset[g] + o] = 1;
            // The instances here are those of the chosen outer option, so an outer option at 0
            // forces its nested options to 0 as well.
            eq.coefficients[groupOffset[nested[g].group] + nested[g].option] -= nested[g].min;
            out.push_back(std::move(eq));
        }
        AllocationEquation models{std::vector<std::int64_t>(n, 0), modelCount};
        for (std::size_t c = 0; c < columns.size(); ++c) models.coefficients[c] = weights[c];
        out.push_back(std::move(models));
        return out;
    }

    std::optional<std::vector<std::int64_t>> solve(bool withNameBaked) const {
        // The strict reading takes an unmentioned item as absent. If that has no solution, the
        // second one drops items without demand that several columns require: two variants that
        // both need an unmentioned item would otherwise be held at 0 by x + y = 0.
        if (auto s = VariantAllocationSolver::solveIntegerSystem(bounds, buildEquations(false, withNameBaked), n)) return s;
        return VariantAllocationSolver::solveIntegerSystem(bounds, buildEquations(true, withNameBaked), n);
    }
};

VariantAllocator::VariantAllocator(UnitConvergence& engine, GearCandidates gearCandidatesFor)
    : engine_(engine), gearCandidatesFor_(std::move(gearCandidatesFor)) {}

// Adds the minimums of the model children: two children with minimums of 1 and 4 weigh 5. Without
// a required model child the weight is 0, and the bundle has no part in the model count equation.
std::int64_t VariantAllocator::bundleModelWeight(const SelectionEntry& entry) {
    std::int64_t sum = 0;
    for (const auto& c : gearCandidatesFor_(entry))
        if (isModel(c)) sum += UnitConvergence::minPerParent(c.entry);
    return sum;
}

// The first matching constraint decides. A maximum of 0 or less is reported as no bound, not as a
// bound of 0.
std::optional<std::int64_t> VariantAllocator::rawMaxPerParent(const SelectionEntry& entry) {
    for (const Constraint& c : entry.constraints)
        if (c.type == "max" && c.scope == "parent") return c.value > 0 ? std::optional<std::int64_t>(c.value) : std::nullopt;
    return std::nullopt;
}

// Returns the variant with the highest solved count, or the bundle with the highest one if there
// are no variants. The returns for missing equations and for a missing solution come before the
// first change to the plan.
std::optional<EntryCandidate> VariantAllocator::tryVariantAllocation(
    UnitPlan& plan, Selection& host, const ItemRecipe& modelLine, const std::vector<EntryCandidate>& variants,
    const std::vector<const ItemRecipe*>& evidence, const std::vector<EntryCandidate>& bundles,
    const std::string& unitName) {
    Tables t;
    t.unitTokens = NameTokens::tokens(unitName);
    t.columns = variants;
    t.columns.insert(t.columns.end(), bundles.begin(), bundles.end());
    t.variantCount = variants.size();
    t.modelCount = modelLine.count;
    t.evidence = evidence;
    for (std::size_t c = 0; c < t.columns.size(); ++c)
        t.weights.push_back(c < t.variantCount ? 1 : bundleModelWeight(t.columns[c].entry));

    // What each instance of a column brings by requirement, and what it chooses from.
    for (std::size_t i = 0; i < t.columns.size(); ++i) {
        // Collected per column, because the same group name under two columns needs separate
        // choices and separate equations.
        Keyed<Tables::ChoiceGroup> pending;
        for (const auto& child : gearCandidatesFor_(t.columns[i].entry)) {
            const std::int64_t m = UnitConvergence::minPerParent(child.entry);
            if (isModel(child)) {
                // A model inside the column counts only if it is required, and its required gear
                // is multiplied through: 2 models with 3 of an item each make 6 per instance.
                if (m <= 0) continue;
                for (const auto& gear : gearCandidatesFor_(child.entry)) {
                    const std::int64_t d = UnitConvergence::minPerParent(gear.entry);
                    if (!isModel(gear) && d > 0) t.addRequired(keyOf(gear.entry.name), gear.entry.name, i, m * d);
                }
                continue;
            }
            const std::string key = keyOf(child.entry.name);
            if (m >= 1) {
                t.addRequired(key, child.entry.name, i, m);
                for (const auto& gear : gearCandidatesFor_(child.entry)) {
                    const std::int64_t e = UnitConvergence::minPerParent(gear.entry);
                    const std::string gearKey = keyOf(gear.entry.name);
                    // Gear that bears its carrier's name is skipped, or the same item would be
                    // counted twice per instance.
                    if (isModel(gear) || e <= 0 || gearKey == key) continue;
                    t.addRequired(gearKey, gear.entry.name, i, m * e);
                    t.subGear[key].insert(gearKey);
                }
                continue;
            }
            t.display[key] = child.entry.name;
            // Nothing forces a choice here, so the solver gets no equation for the item; lines
            // naming it are left for the placement at the end.
            if (child.group.empty() || child.groupMin.value_or(0) < 1) {
                t.optionalKeys.insert(key);
                continue;
            }
            const std::string groupKey = variantAllocatorFirstSegment(child.group);
            // Must be asked before the lookup below, which creates the entry. The first option
            // seen sets the group's minimum; later ones only join.
            const bool first = pending.find(groupKey) == nullptr;
            Tables::ChoiceGroup& g = pending[groupKey];
            if (first) g = {i, groupKey, child.groupMin.value_or(0), {}};
            g.options.push_back(child);
        }
        for (auto& [key, g] : pending.items) t.groups.push_back(std::move(g));
    }
    for (const auto& g : t.groups)
        for (const auto& o : g.options) t.groupOptionKeys.insert(keyOf(o.entry.name));

    const auto subGearOf = [&](const SelectionEntry& entry) {
        Keyed<std::int64_t> out;
        for (const auto& gear : gearCandidatesFor_(entry)) {
            const std::int64_t d = UnitConvergence::minPerParent(gear.entry);
            if (isModel(gear) || d <= 0) continue;
            t.display[keyOf(gear.entry.name)] = gear.entry.name;
            out[keyOf(gear.entry.name)] += d;
        }
        return out;
    };
    for (std::size_t g = 0; g < t.groups.size(); ++g)
        for (std::size_t o = 0; o < t.groups[g].options.size(); ++o)
            if (auto sub = subGearOf(t.groups[g].options[o].entry); !sub.items.empty()) t.optionSubGear[{g, o}] = sub;
    for (std::size_t g = 0; g < t.groups.size(); ++g)
        for (std::size_t o = 0; o < t.groups[g].options.size(); ++o) {
            Keyed<Tables::NestedGroup> pending;
            for (const auto& child : gearCandidatesFor_(t.groups[g].options[o].entry)) {
                // Required children are already counted by subGearOf, and children outside a
                // mandatory group set no condition, so only mandatory choices become nested
                // groups.
                if (isModel(child) || UnitConvergence::minPerParent(child.entry) >= 1 || child.group.empty() ||
                    child.groupMin.value_or(0) <= 0)
                    continue;
                const std::string groupKey = variantAllocatorFirstSegment(child.group);
                const bool first = pending.find(groupKey) == nullptr;
                Tables::NestedGroup& ng = pending[groupKey];
                if (first) ng = {g, o, child.groupMin.value_or(0), {}};
                ng.options.push_back(child);
            }
            for (auto& [key, ng] : pending.items) t.nested.push_back(std::move(ng));
        }
    for (std::size_t g = 0; g < t.nested.size(); ++g)
        for (std::size_t o = 0; o < t.nested[g].options.size(); ++o) {
            const SelectionEntry& option = t.nested[g].options[o].entry;
            if (auto sub = subGearOf(option); !sub.items.empty()) t.nestedSubGear[{g, o}] = sub;
            t.display[keyOf(option.name)] = option.name;
            t.groupOptionKeys.insert(keyOf(option.name));
        }
    for (const auto& [at, sub] : t.optionSubGear)
        for (const auto& [key, count] : sub.items) t.subGearKeys.insert(key);
    for (const auto& [at, sub] : t.nestedSubGear)
        for (const auto& [key, count] : sub.items) t.subGearKeys.insert(key);

    for (const auto& [key, perColumn] : t.required.items) t.equationKeys.insert(key);
    for (const auto& key : t.groupOptionKeys.order) t.equationKeys.insert(key);
    for (const auto& key : t.subGearKeys.order) t.equationKeys.insert(key);
    {
        // An item that is optional in one column loses its equation even if another column
        // requires it, since an equation over the required counts alone would miss the optional
        // copies.
        KeySet kept;
        for (const auto& key : t.equationKeys.order)
            if (!t.optionalKeys.contains(key)) kept.insert(key);
        t.equationKeys = std::move(kept);
    }
    if (t.equationKeys.order.empty()) return std::nullopt;

    // The text's demand per key.
    std::vector<std::string> matchList;
    for (const auto& key : t.equationKeys.order) matchList.push_back(t.display.valueOr(key, key));
    const auto self = [](const std::string& s) -> const std::string& { return s; };
    for (const ItemRecipe* line : evidence) {
        std::optional<std::string> name;
        // The token match is tried only when there is no best match, and it counts only if exactly
        // one candidate fits. A line that stays unmatched adds no demand.
        if (auto m = ImportNameMatcher::bestMatch(line->name, matchList, self, 60)) name = m->candidate;
        else {
            std::vector<std::string> decorated;
            for (const auto& candidate : matchList)
                if (NameTokens::decoratedTokenMatch(line->name, candidate, t.unitTokens)) decorated.push_back(candidate);
            if (decorated.size() == 1) name = decorated.front();
        }
        if (!name) continue;
        const std::string key = keyOf(*name);
        t.matched.emplace_back(line, key);
        t.demand[key] += line->count;
        // A line matched to a plain requirement is met by its key's equation and can be consumed
        // at once. One that depends on chosen options waits until the choices are known.
        const bool settledByChoice =
            t.groupOptionKeys.contains(key) || (t.subGearKeys.contains(key) && !t.required.find(key));
        if (!settledByChoice) t.consumed.push_back(line);
    }

    t.n = t.columns.size();
    for (const auto& g : t.groups) {
        t.groupOffset.push_back(t.n);
        t.n += g.options.size();
    }
    for (const auto& g : t.nested) {
        t.nestedOffset.push_back(t.n);
        t.n += g.options.size();
    }
    t.bounds.assign(t.n, std::nullopt);
    for (std::size_t c = 0; c < t.columns.size(); ++c) t.bounds[c] = rawMaxPerParent(t.columns[c].entry);

    // A line whose words only some variants carry in their names counts those variants.
    for (const ItemRecipe* line : evidence) {
        if (t.matchedKey(line)) continue;
        const auto lineTokens = NameTokens::tokens(line->name);
        if (lineTokens.empty()) continue;
        std::vector<std::size_t> carriers;
        for (std::size_t v = 0; v < t.variantCount; ++v)
            if (namedIn(lineTokens, t.columns[v].entry.name)) carriers.push_back(v);
        // Words carried by all variants or by none say nothing about how the models are split.
        if (carriers.empty() || carriers.size() == t.variantCount) continue;
        // The prefix sets this key apart from the item keys. With 5 models and a line of 2, the
        // counts of the carrying variants must add up to 2.
        const std::string key = "name-baked:" + keyOf(line->name);
        for (std::size_t v : carriers) t.addRequired(key, line->name, v, 1);
        t.demand[key] += line->count;
        t.nameBaked.insert(key);
    }
    for (const auto& key : t.nameBaked.order) t.equationKeys.insert(key);

    // Equations left out: an option read from its sub-gear, or an item read from its parts.
    for (const auto& [at, sub] : t.optionSubGear) {
        const std::string own = keyOf(t.groups[at.first].options[at.second].entry.name);
        const bool subNamed = std::any_of(sub.items.begin(), sub.items.end(),
                                          [&](const auto& kv) { return t.demandOf(kv.first) > 0; });
        // With the option itself unmentioned, its equation would hold it at 0 and contradict the
        // demand for its gear.
        if (subNamed && t.demandOf(own) == 0) t.suppressed.insert(own);
    }
    for (const auto& [parent, parts] : t.subGear.items) {
        const bool partNamed = std::any_of(parts.order.begin(), parts.order.end(),
                                           [&](const std::string& k) { return t.demandOf(k) > 0; });
        if (t.demandOf(parent) == 0 && partNamed) t.suppressed.insert(parent);
        // The opposite case: a parent written 3 times with its part unmentioned would otherwise
        // ask for 3 of the column through one equation and 0 through the other.
        if (t.demandOf(parent) > 0)
            for (const auto& k : parts.order)
                if (t.demandOf(k) == 0) t.suppressed.insert(k);
    }
    for (const auto& [at, sub] : t.nestedSubGear) {
        const std::string own = keyOf(t.nested[at.first].options[at.second].entry.name);
        const bool subNamed = std::any_of(sub.items.begin(), sub.items.end(),
                                          [&](const auto& kv) { return t.demandOf(kv.first) > 0; });
        if (t.demandOf(own) == 0 && subNamed) t.suppressed.insert(own);
    }

    auto solution = t.solve(true);
    // The name-baked equations rest on wording alone, so they are given up before the whole
    // allocation is.
    if (!solution && !t.nameBaked.order.empty()) solution = t.solve(false);
    if (!solution) return std::nullopt;

    // The solution shapes the plan.
    const auto countOf = [&](std::size_t c) { return (*solution)[c]; };

    // Lines the columns' names explain.
    for (const ItemRecipe* line : evidence) {
        // Compares the line with the solved counts of all columns whose names carry its words,
        // bundles included; a different sum leaves the line open. Name-baked lines are settled
        // here too, since they never enter matched.
        if (t.matchedKey(line) || t.isConsumed(line)) continue;
        const auto lineTokens = NameTokens::tokens(line->name);
        if (lineTokens.empty()) continue;
        std::int64_t sum = 0;
        bool any = false;
        for (std::size_t c = 0; c < t.columns.size(); ++c)
            if (namedIn(lineTokens, t.columns[c].entry.name)) {
                any = true;
                sum += countOf(c);
            }
        if (any && sum == line->count) t.consumed.push_back(line);
    }

    Keyed<std::string> optionalDisplay;
    Keyed<std::vector<std::pair<std::size_t, std::int64_t>>> optionalPerColumn;
    for (const auto& [key, perColumn] : t.required.items) {
        // Keeps the required items that are also offered as a choice or option, so that
        // effectiveCount can later subtract what the requirement covers.
        if (!t.groupOptionKeys.contains(key) && !t.optionalKeys.contains(key)) continue;
        optionalDisplay[key] = t.display.valueOr(key, key);
        auto& per = optionalPerColumn[key];
        for (const auto& [column, count] : perColumn) per.emplace_back(column, count);
    }

    std::optional<std::size_t> modelColumn;
    for (std::size_t c = 0; c < t.columns.size(); ++c) {
        const EntryCandidate& column = t.columns[c];
        const std::int64_t count = countOf(c);
        Selection* existing = UnitConvergence::existingChild(host, column);
        const std::int64_t present = existing ? existing->number : 0;
        if (count > 0) plan.want(&host, column.entry.id, "");
        // A column solved to 0 gets an action only if the host still holds some of it, with 0 as
        // the target.
        if (count != present && (existing || count > 0)) plan.actions.push_back({&host, column, count, existing});
        if (c < t.variantCount && (!modelColumn || count > countOf(*modelColumn))) modelColumn = c;
    }

    // Required wargear of variants that keep their count is topped up to match it.
    for (std::size_t v = 0; v < t.variantCount; ++v) {
        const std::int64_t count = countOf(v);
        Selection* existing = UnitConvergence::existingChild(host, t.columns[v]);
        // Variants whose count changes already have an action from the loop above and are passed
        // over here, as are those with no selection to put gear under.
        if (count <= 0 || !existing || existing->number != count) continue;
        for (const auto& gear : gearCandidatesFor_(t.columns[v].entry)) {
            const std::int64_t m = UnitConvergence::minPerParent(gear.entry);
            const std::string key = keyOf(gear.entry.name);
            if (isModel(gear) || m <= 0 || t.groupOptionKeys.contains(key) || t.optionalKeys.contains(key)) continue;
            Selection* s = UnitConvergence::existingChild(*existing, gear);
            // Any other number is brought to count times the minimum: 4 models with 2 each need 8,
            // whether 6 or 10 are there now.
            if ((s ? s->number : 0) == count * m) continue;
            plan.want(existing, gear.entry.id, gear.group);
            plan.actions.push_back({existing, gear, count * m, s});
        }
    }
    // With variants present a bundle is never returned, even at a higher count. Among equals the
    // first wins.
    if (t.variantCount == 0)
        for (std::size_t c = 0; c < t.columns.size(); ++c)
            if (!modelColumn || countOf(c) > countOf(*modelColumn)) modelColumn = c;

    // The choices of each group, and what they bring.
    Keyed<std::int64_t> optionalMet;
    // Credits a chosen option by the same rule as buildEquations: its own name counts s unless its
    // gear lists that name. An option taken 2 times whose gear includes 3 of an item credits 6 of
    // that item.
    const auto meet = [&](const EntryCandidate& option, const Keyed<std::int64_t>* sub, std::int64_t s) {
        const std::string own = keyOf(option.entry.name);
        if (!sub || !sub->find(own)) optionalMet[own] += s;
        if (sub)
            for (const auto& [key, count] : sub->items) optionalMet[key] += count * s;
    };
    const auto choose = [&](Selection* under, const EntryCandidate& option, std::int64_t s) {
        // Without a selection to work under, nothing is planned for the option; the credit given
        // by meet stands regardless.
        if (!under) return;
        Selection* child = UnitConvergence::existingChild(*under, option);
        if (s > 0) {
            if (child && child->number == s) plan.want(under, option.entry.id, option.group);
            else engine_.planChosen(plan, *under, option, s);
        } else if (child && !plan.wantedIn(under).contains(option.entry.id)) {
            // Reached only if the option is not wanted under the same selection, so a 0 in one
            // group does not remove what the plan already wants through another.
            plan.actions.push_back({under, option, 0, child});
        }
    };
    for (std::size_t g = 0; g < t.groups.size(); ++g) {
        Selection* owner = UnitConvergence::existingChild(host, t.columns[t.groups[g].column]);
        for (std::size_t o = 0; o < t.groups[g].options.size(); ++o) {
            const std::int64_t s = (*solution)[t.groupOffset[g] + o];
            const auto sub = t.optionSubGear.find({g, o});
            if (s > 0) meet(t.groups[g].options[o], sub == t.optionSubGear.end() ? nullptr : &sub->second, s);
            choose(owner, t.groups[g].options[o], s);
        }
    }
    for (std::size_t g = 0; g < t.nested.size(); ++g) {
        const auto& ng = t.nested[g];
        Selection* groupOwner = UnitConvergence::existingChild(host, t.columns[t.groups[ng.group].column]);
        // Both levels must already be selected; if one is missing, owner is null and choose does
        // nothing.
        Selection* owner =
            groupOwner ? UnitConvergence::existingChild(*groupOwner, t.groups[ng.group].options[ng.option]) : nullptr;
        for (std::size_t o = 0; o < ng.options.size(); ++o) {
            const std::int64_t s = (*solution)[t.nestedOffset[g] + o];
            const auto sub = t.nestedSubGear.find({g, o});
            if (s > 0) meet(ng.options[o], sub == t.nestedSubGear.end() ? nullptr : &sub->second, s);
            choose(owner, ng.options[o], s);
        }
    }

    for (const ItemRecipe* line : evidence) {
        const std::string* key = t.matchedKey(line);
        if (t.isConsumed(line) || !key || t.demandOf(*key) <= 0) continue;
        // The demand is the sum of all lines with this key, so this loop consumes them together or
        // not at all.
        if (optionalMet.valueOr(*key, 0) >= t.demandOf(*key)) t.consumed.push_back(line);
    }
    for (const ItemRecipe* line : t.consumed) plan.consumedItems.insert(line);

    // What is left goes to the one column that offers it as an option.
    std::vector<const ItemRecipe*> rest;
    for (const ItemRecipe* line : evidence)
        if (!t.isConsumed(line)) rest.push_back(line);
    if (!rest.empty()) {
        const auto effectiveCount = [&](const ItemRecipe* line) {
            // What the line still asks for after choices and requirements: 5 written, 2 met by
            // options and a column of 2 requiring 1 each leave 1.
            std::int64_t q = line->count;
            if (const std::string* key = t.matchedKey(line)) q -= optionalMet.valueOr(*key, 0);
            std::vector<std::string> names;
            for (const auto& [key, name] : optionalDisplay.items) names.push_back(name);
            if (auto m = ImportNameMatcher::bestMatch(line->name, names, self, 60))
                if (const auto* per = optionalPerColumn.find(keyOf(m->candidate)))
                    for (const auto& [column, count] : *per) q -= count * countOf(column);
            return q;
        };
        std::map<std::string, std::int64_t> budgets;
        const auto budgetKey = [](const EntryCandidate& column, const EntryCandidate& option) {
            return column.entry.id + "|" + option.group;
        };
        const auto hostCapacity = [&](std::size_t column, const EntryCandidate& option) {
            // The smallest maximum applies, and -1 means none was found. Unlike in
            // rawMaxPerParent, a maximum of 0 counts here and leaves no room.
            std::int64_t perModel = -1;
            for (const Constraint& c : option.entry.constraints)
                if (c.type == "max" && c.scope == "parent" && c.value >= 0 && (perModel < 0 || c.value < perModel))
                    perModel = c.value;
            std::int64_t capacity = perModel < 0 ? 1048576 : perModel * countOf(column);
            if (option.groupMax && !option.group.empty()) {
                const std::string k = budgetKey(t.columns[column], option);
                auto it = budgets.find(k);
                // Opened in full on first use, then shared by the options of that group on the
                // column. With a group maximum of 1 and 5 instances, a placed line of 3 leaves 2
                // for the next.
                if (it == budgets.end()) it = budgets.emplace(k, *option.groupMax * countOf(column)).first;
                capacity = std::min(capacity, it->second);
            }
            return capacity;
        };
        // Two lines placed on the same option of one column add up: keeping the first line's
        // count alone would be undone by the next round's plan.
        std::vector<std::pair<std::pair<Selection*, EntryCandidate>, std::int64_t>> placed;
        std::vector<const ItemRecipe*> work = rest;
        bool changed = true;
        // Repeats because each placement can lower a shared group budget, which may rule out one
        // of two hosts for another line and so leave it with a single one. Ends once a pass
        // settles nothing.
        while (changed && !work.empty()) {
            changed = false;
            const auto pass = work;
            for (const ItemRecipe* line : pass) {
                const std::int64_t q = effectiveCount(line);
                if (q <= 0) {
                    plan.consumedItems.insert(line);
                    std::erase(work, line);
                    changed = true;
                    continue;
                }
                std::vector<std::pair<std::size_t, EntryCandidate>> hosts;
                for (std::size_t c = 0; c < t.columns.size(); ++c) {
                    if (countOf(c) <= 0) continue;
                    // Required gear is not offered, since its number follows from the column's
                    // count and not from a leftover line.
                    std::vector<EntryCandidate> offered;
                    for (const auto& o : gearCandidatesFor_(t.columns[c].entry))
                        if (!isModel(o) && !hasPositiveParentMin(o.entry)) offered.push_back(o);
                    const auto m = ImportNameMatcher::bestMatch(
                        line->name, offered, [](const EntryCandidate& x) -> const std::string& { return x.entry.name; }, 60);
                    if (m && hostCapacity(c, m->candidate) >= q) hosts.emplace_back(c, m->candidate);
                }
                // With no host or several, the line stays in work for a later pass; if none
                // settles it, it remains unconsumed.
                if (hosts.size() != 1) continue;
                // Named, not bound: a lambda captures them (clang 14 refuses to capture
                // structured bindings).
                const auto& column = hosts.front().first;
                const auto& option = hosts.front().second;
                // hostCapacity opened this budget while testing the host, so the lookup finds it.
                if (option.groupMax && !option.group.empty())
                    if (auto it = budgets.find(budgetKey(t.columns[column], option)); it != budgets.end()) it->second -= q;
                plan.consumedItems.insert(line);
                std::erase(work, line);
                changed = true;
                Selection* columnSelection = UnitConvergence::existingChild(host, t.columns[column]);
                // The line is consumed and its budget spent, but there is no selection here to
                // place it under.
                if (!columnSelection) continue;
                auto at = std::find_if(placed.begin(), placed.end(), [&](const auto& p) {
                    return p.first.first == columnSelection && p.first.second.entry.id == option.entry.id;
                });
                if (at == placed.end()) placed.push_back({{columnSelection, option}, q});
                else at->second += q;
            }
        }
        for (const auto& [where, total] : placed) engine_.planChosen(plan, *where.first, where.second, total);
    }
    if (!modelColumn) return std::nullopt;
    return t.columns[*modelColumn];
}

}  // namespace tallyhorn
