/*
 * Builds roster units from import recipes and moves their options towards what the text states.
 * addAndConverge finds the datasheet, adds it, and repeats plan, apply and rebuild until a plan
 * has nothing left to do, changes nothing or the rounds run out; keyword upgrades, warlord and
 * enhancements follow. Further passes take all units as pairs of recipe and id, to plan again,
 * place deferred enhancements, and compare points. Since update passes may replace selections,
 * units are held by id and looked up again after a rebuild. Trouble with a unit becomes a warning
 * and does not stop the import.
 */
#include "core/textimport/unit_convergence.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <iterator>
#include <map>
#include <memory>
#include <tuple>
#include <unordered_map>

#include "core/building/size_defaults.h"
#include "core/building/update_passes.h"
#include "core/roster/army_list.h"
#include "core/building/child_selection_builder.h"
#include "core/roster/child_selection_ops.h"
#include "core/roster/force.h"
#include "core/roster/selection.h"
#include "core/building/unit_builder.h"
#include "core/rules/cost_names.h"
#include "core/rules/cost_service.h"
#include "core/rules/rules_engine.h"
#include "core/rules/rules_state.h"
#include "core/textimport/catalogue_resolution.h"
#include "core/textimport/import_name_matcher.h"
#include "core/textimport/list_text_lines.h"
#include "core/util/log.h"
#include "core/util/regex.h"

namespace tallyhorn {

namespace {

// The last "::" segment of an entry path: a selection's own id.
std::string ownId(std::string_view entryId) {
    const auto at = entryId.rfind("::");
    return std::string(at == std::string_view::npos ? entryId : entryId.substr(at + 2));
}

// The "::" segments of a path, empty pieces dropped.
std::vector<std::string_view> segments(std::string_view path) {
    // The pieces are views into path, so they live only as long as the text behind it. An empty
    // path gives an empty list, which the group checks treat as no match.
    std::vector<std::string_view> out;
    std::size_t start = 0;
    while (start <= path.size()) {
        const auto at = path.find("::", start);
        const auto end = at == std::string_view::npos ? path.size() : at;
        if (end > start) out.push_back(path.substr(start, end - start));
        if (at == std::string_view::npos) break;
        start = at + 2;
    }
    return out;
}

// Does no range check: the caller must make sure both lists hold length pieces from their starting
// points.
bool segEq(const std::vector<std::string_view>& a, std::size_t aFrom, const std::vector<std::string_view>& b,
           std::size_t bFrom, std::size_t length) {
    for (std::size_t i = 0; i < length; ++i)
        if (a[aFrom + i] != b[bFrom + i]) return false;
    return true;
}

// A selection's slot: its entry id and its group path.
std::string slotKey(const Selection& s) { return s.entryId + "|" + s.entryGroupId; }

// Compares addresses and does not read the child, so it can be asked about a selection that has
// already been taken out of the tree.
bool isChildOf(const Selection& parent, const Selection* child) {
    for (const auto& c : parent.children())
        if (c.get() == child) return true;
    return false;
}

// The selection is the root or lies anywhere below it.
bool inTree(const Selection& root, const Selection* target) {
    if (&root == target) return true;
    for (const auto& c : root.children())
        if (inTree(*c, target)) return true;
    return false;
}

// Adds the time of its own life to a total.
class StopWatch {
public:
    explicit StopWatch(double& total) : total_(total), start_(std::chrono::steady_clock::now()) {}
    // Adding the time in the destructor covers early returns as well as the normal end of the
    // scope.
    ~StopWatch() { total_ += std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count(); }
    StopWatch(const StopWatch&) = delete;
    StopWatch& operator=(const StopWatch&) = delete;

private:
    double& total_;
    std::chrono::steady_clock::time_point start_;
};

// The values 90 and 100 give "[90, 100]"; an empty list gives "[]".
std::string listText(std::vector<std::int64_t> values) {
    std::string out = "[";
    for (std::size_t i = 0; i < values.size(); ++i) out += (i ? ", " : "") + std::to_string(values[i]);
    return out + "]";
}

}  // namespace

// The set finds repeats and the vector keeps the order of first insertion, so walking the texts
// gives a steady order. False means the text was there already.
bool OrderedTexts::insert(const std::string& text) {
    if (!seen_.insert(text).second) return false;
    order_.push_back(text);
    return true;
}

// Records what the text asks for under a parent. Hard wishes go into wanted, together with the
// group path they were meant for; soft ones are seen by isProtected but not by wantedIn. So a soft
// wish survives the trimming of an overfull group but does not by itself keep its place when a new
// choice clears its exact group.
void UnitPlan::want(const Selection* parent, const std::string& entryId, const std::string& groupPath,
                    const std::string& exclusiveGroupId, bool soft) {
    if (soft) {
        softWanted[parent].insert(entryId);
    } else {
        wanted[parent].insert(entryId);
        wantedSlots[parent][entryId].insert(groupPath);
    }
    if (!groupPath.empty()) wantedGroups[parent].insert(groupPath);
    // Recorded only when it says more than the group path already does.
    if (!exclusiveGroupId.empty() && exclusiveGroupId != groupPath) exclusiveGroups[parent].insert(exclusiveGroupId);
}

const OrderedTexts& UnitPlan::wantedIn(const Selection* parent) const {
    // One shared empty list, so that a reference can be returned for a parent without wishes too.
    static const OrderedTexts none;
    const OrderedTexts* found = wanted.find(parent);
    return found ? *found : none;
}

bool UnitPlan::isProtected(const Selection* parent, const std::string& entryId) const {
    if (const auto* hard = wanted.find(parent); hard && hard->contains(entryId)) return true;
    if (const auto* soft = softWanted.find(parent); soft && soft->contains(entryId)) return true;
    return false;
}

UnitConvergence::UnitConvergence(RulesState& state, std::shared_ptr<ArmyList> list,
                                 std::vector<ImportWarning>& warnings)
    : state_(state), list_(std::move(list)), warnings_(warnings) {}

void UnitConvergence::warn(const UnitRecipe& recipe, std::string message) {
    warnings_.push_back({ImportStage::unit, std::move(message), recipe.name});
}

// The unit may have gone during an update pass, so callers test the result for null before using
// it.
Selection* UnitConvergence::findUnit(const std::string& id) { return unitPlaces_.find(*list_, id); }

// The look-up returns a reference, and an entry with an empty id stands for no entry; this turns
// that case into null.
const SelectionEntry* UnitConvergence::entryFor(const Selection& selection) {
    const SelectionEntry& entry = state_.getSharedEntryForSelection(selection);
    return entry.id.empty() ? nullptr : &entry;
}

namespace {

// Keyed by the identities of the entry's child lists; each value holds those lists, so that no
// other list can take their addresses meanwhile. The store goes with each new generation of the
// shared data.
struct ImportCandidateStore {
    struct Kept {
        SharedList<SelectionEntry> entries;
        SharedList<SelectionEntryGroup> groups;
        SharedList<EntryLink> links;
        std::vector<EntryCandidate> candidates;
    };
    std::map<std::tuple<const void*, const void*, const void*>, std::unique_ptr<Kept>> byLists;
};

}  // namespace

// Resolves the options of an entry on first demand and hands out the kept list afterwards. Entries
// that share the same three child lists share one result, because the key is made of the lists'
// identities and not of the entry's id.
const std::vector<EntryCandidate>& UnitConvergence::candidatesOf(const SelectionEntry& entry) {
    // Nothing below is freed while the loaded data keeps its generation: a reference handed out
    // stays valid for the import (the index is not rebuilt during one).
    auto& store = state_.rules().index().derivedStore<ImportCandidateStore>().byLists;
    const auto key = std::make_tuple(entry.selectionEntries.identity(), entry.selectionEntryGroups.identity(),
                                     entry.entryLinks.identity());
    if (const auto it = store.find(key); it != store.end()) return it->second->candidates;
    // The finder keeps views into the shared tables; the copies keep the entry's lists whole meanwhile.
    auto kept = std::make_unique<ImportCandidateStore::Kept>(
        ImportCandidateStore::Kept{entry.selectionEntries, entry.selectionEntryGroups, entry.entryLinks, {}});
    const SelectionEntry own = entry;
    kept->candidates = EntryCandidateFinder::childCandidates(state_, own);
    // Counts lists actually resolved; a hit in the store returns earlier and is not counted.
    ++stats_.optionListsResolved;
    return store.emplace(key, std::move(kept)).first->second->candidates;
}

// ---- Datasheet and driver -----------------------------------------------------------------------

namespace {

// The normalised names of the data's root entries, kept with the loaded data.
struct RootEntryNameStore {
    NormalizedNames names;
};

}  // namespace

// Tries the whole name first, then what follows a dash in it, and last decides whether a near
// match can be believed. Each failure adds its own warning and returns nothing; success returns a
// copy of the entry.
std::optional<SelectionEntry> UnitConvergence::resolveUnitEntry(const UnitRecipe& recipe) {
    constexpr int kMinScore = 75;
    const auto& roots = state_.sharedData().selectionEntriesFromLinks;
    auto& rootNames = state_.rules().index().derivedStore<RootEntryNameStore>().names;
    const auto byName = [](const SelectionEntry* e) -> const std::string& { return e->name; };
    // Whether an entry is hidden depends on the list and costs a condition walk, its name's score
    // does not: only the few entries whose name could match are asked, in the data's order, so the
    // best visible match is the one all visible entries would give.
    const auto bestVisible = [&](const std::string& query) {
        const std::string normalQuery = ImportNameMatcher::normalize(query);
        std::vector<const SelectionEntry*> candidates;
        for (const SelectionEntry& e : roots) {
            // An exact name scores 100 without the matcher. Otherwise the query is normalised once
            // and the entries' normalised names come from the store, so a roster of many units
            // does not normalise them again for each one.
            const int s = e.name == query ? 100
                                          : ImportNameMatcher::scoreNormalized(query, normalQuery, e.name,
                                                                               rootNames.of(e.name));
            if (s >= kMinScore && !state_.isEntryHidden(e)) candidates.push_back(&e);
        }
        return ImportNameMatcher::bestMatch(query, candidates, byName, kMinScore);
    };

    auto match = bestVisible(recipe.name);
    if (!match) {
        // The dash must have blanks on both sides, so a hyphenated name stays whole. "A - B - C"
        // is tried as "B C" and then as "C"; the longest tail that matches wins.
        static const Regex dash(Regex::expandSpaceClass("(?<!\\s)\\s++[-\u2013\u2014]\\s++"));
        const std::vector<std::string> parts = dash.split(recipe.name);
        for (std::size_t i = 1; i < parts.size() && !match; ++i) {
            const std::vector<std::string> tail(parts.begin() + static_cast<std::ptrdiff_t>(i), parts.end());
            match = bestVisible(listtext::trimmed(listtext::join(tail, " ")));
        }
    }
    // Worked out for the first unit that gets here and kept for the later ones. Without a
    // catalogue the list is empty and the doubt below does not apply.
    if (!missingLibraries_) {
        const Catalogue* catalogue = state_.catalogue();
        const std::vector<Catalogue>* libraries = state_.libraries();
        missingLibraries_ = catalogue ? missingLibraryNames(*catalogue, libraries ? std::span<const Catalogue>(*libraries)
                                                                                  : std::span<const Catalogue>())
                                      : std::vector<std::string>{};
    }
    // With a library missing, a name the installed data has only a near match for ("Land
    // Speeder" beside "Land Speeder Vengeance") is most likely that library's own datasheet: no
    // stand-in is built for it. (A name with no match at all is told as ever, below; the header
    // named the missing library.)
    constexpr int kSureScore = 90;
    // Scores from 75 up to 89 are near matches. With a library missing, an 82 is refused here
    // while a 90 goes through; with none missing, both are accepted.
    if (match && match->score < kSureScore && !missingLibraries_->empty()) {
        std::string names;
        for (const auto& n : *missingLibraries_) names += (names.empty() ? "" : ", ") + listtext::quoted(n);
        warn(recipe, "No matching datasheet in the installed game data (only the near name " +
                         listtext::quoted(match->candidate->name) + "): the catalogue needs the " +
                         (missingLibraries_->size() == 1 ? "library " : "libraries ") + names + ", which " +
                         (missingLibraries_->size() == 1 ? "is" : "are") + " not installed; the unit is not imported");
        return std::nullopt;
    }
    if (!match) {
        warn(recipe, "No matching datasheet in the catalogue");
        return std::nullopt;
    }
    if (match->ambiguous) warn(recipe, "Several datasheets match; using " + listtext::quoted(match->candidate->name));
    return *match->candidate;
}

// Returns the unit to its catalogue state first, so that a repeated call does not start from what
// the last one left, then fills in the size defaults and runs the update passes. Those may replace
// selections: pointers to the unit or into it must be fetched again afterwards.
void UnitConvergence::rebuildUnit(Selection& unit, bool recalculate) {
    StopWatch watch(stats_.updateSeconds);
    state_.resetSelectionToCatalogState(unit);
    repopulateSizeDefaults(state_.rules(), unit, false);
    runUpdatePasses(state_.rules(), *list_, recalculate ? nullptr : &unit,
                    {.reassessHidden = true, .recalculate = recalculate});
}

// Returns the finished unit, or null when no datasheet was found, the unit was not added, or an
// update pass removed it. A non-null result is the object as it stands after the last rebuild.
Selection* UnitConvergence::addAndConverge(Force& force, const UnitRecipe& recipe) {
    const std::optional<SelectionEntry> entry = resolveUnitEntry(recipe);
    if (!entry) return nullptr;
    const std::size_t before = force.selections.size();
    addSelectionFromEntry(state_, force, *entry, [] {});
    // Whether the add worked is read from the list itself: it must have grown, and the new unit is
    // then its last element.
    if (force.selections.size() <= before) {
        warn(recipe, "Could not add unit to the roster");
        return nullptr;
    }
    // Held by id: the update passes may prune or replace the selection.
    const std::string unitId = force.selections.back()->id;
    state_.setSelectedSelection(force.selections.back().get());
    // The datasheet's defaults and modifiers before the first plan reads the unit.
    rebuildUnit(*force.selections.back(), false);

    // Looks the unit up again and makes the object found the selected one, since a rebuild may
    // have put a new object in place of the old.
    const auto unitNow = [&]() -> Selection* {
        Selection* unit = findUnit(unitId);
        state_.setSelectedSelection(unit);
        return unit;
    };
    // A round whose plan changes nothing leaves the unit as the plan found it: that plan is the
    // last one, and its warnings are said. Else the unit is planned once more when the rounds end.
    std::optional<UnitPlan> last;
    for (int round = 0; round < maxRounds; ++round) {
        Selection* unit = unitNow();
        if (!unit) break;
        UnitPlan plan = planHoldingWarnings(*unit, recipe);
        // An empty plan means the unit matches its recipe in this very shape. Noting it lets
        // reconvergeOnce skip the unit while the shape stays the same.
        if (plan.actions.empty()) settledShapes_[unitId] = {&recipe, shapeOf(*unit)};
        // applyPlan runs only when there are actions. If none of them changes anything, another
        // round would plan the same again, so this plan is kept for its warnings and the rounds
        // end.
        if (plan.actions.empty() || applyPlan(plan) == 0) {
            last = std::move(plan);
            break;
        }
        // The next plan must see the unit after its defaults and modifiers have answered the new
        // counts. The pointer still holds here because applyPlan only changes what lies below the
        // unit.
        rebuildUnit(*unit, false);
    }
    Selection* unit = unitNow();
    if (!unit) {
        warn(recipe, "Could not add unit to the roster");
        return nullptr;
    }
    // The rounds ran out while actions still took effect, so a fresh plan is needed to know what
    // remains undone. It is not applied.
    if (!last) {
        last = planHoldingWarnings(*unit, recipe);
        if (last->actions.empty()) settledShapes_[unitId] = {&recipe, shapeOf(*unit)};
    }
    // Warnings of earlier rounds were dropped together with their plans, so a problem met in each
    // round is told once.
    for (auto& message : last->heldWarnings) warn(recipe, std::move(message));
    if (!last->actions.empty()) warnUnconverged(last->actions, recipe);
    // The plan holds raw pointers into the unit's tree, which the rebuilds below may free. It must
    // go first.
    last.reset();
    if (applyKeywordUpgrades(*unit, recipe)) {
        rebuildUnit(*unit, true);
        unit = unitNow();
        if (!unit) return nullptr;
    }
    // The unit stands as its last rebuild left it; only a warlord or an enhancement added after
    // that needs another (one rebuild per unit less, each costing more as the list grows).
    const bool addsMore = recipe.isWarlord || !recipe.moreEnhancements.empty() ||
                          (recipe.enhancement && !recipe.enhancement->empty());
    if (!addsMore) return unitNow();
    // The warlord goes first because applyWarlord only adds options, so the reference stays good.
    // applyEnhancement can rebuild the unit, after which the unit must be looked up again.
    applyWarlord(*unit, recipe);
    applyEnhancement(*unit, recipe);
    unit = unitNow();
    if (!unit) return nullptr;
    rebuildUnit(*unit, false);
    return unitNow();
}

// Runs one round over units that already stand and tells whether any of them changed. It starts no
// update passes itself; after true, that is left to the caller.
bool UnitConvergence::reconvergeOnce(const UnitSelections& units) {
    bool changed = false;
    for (const auto& [recipe, id] : units) {
        Selection* unit = findUnit(id);
        if (!unit) continue;
        state_.setSelectedSelection(unit);
        std::string shape = shapeOf(*unit);
        // The same recipe and the same shape as when a plan came out empty would give an empty
        // plan again, so the planning is saved.
        if (const auto it = settledShapes_.find(id);
            it != settledShapes_.end() && it->second.first == recipe && it->second.second == shape) {
            ++stats_.replansSkipped;
            continue;
        }
        const UnitPlan plan = planActions(*unit, *recipe, true);
        // Only a unit with nothing to do is noted as settled. One that was changed, or could not
        // be, is planned afresh next time.
        if (plan.actions.empty()) settledShapes_[id] = {recipe, std::move(shape)};
        else if (applyPlan(plan) > 0) changed = true;
    }
    return changed;
}

std::string UnitConvergence::shapeOf(const Selection& unit) {
    // Everything a plan reads of the tree, and more: the data's constraints by identity, the
    // children in order.
    std::string out;
    const auto write = [&](auto& self, const Selection& s) -> void {
        for (const std::string* text : {&s.id, &s.name, &s.entryId, &s.entryGroupId, &s.type}) {
            // The length before each text keeps neighbouring fields apart: "ab" and "c" give
            // "2:ab1:c", while "a" and "bc" give "1:a2:bc". Without it two different trees could
            // give the same shape.
            out += std::to_string(text->size());
            out += ':';
            out += *text;
        }
        out += '#';
        out += std::to_string(s.number);
        out += s.hidden ? 'h' : 'v';
        out += std::to_string(reinterpret_cast<std::uintptr_t>(s.constraints.identity()));
        // The brackets mark the depth, so a selection below another and one beside it give
        // different shapes.
        out += '[';
        for (const auto& child : s.children()) self(self, *child);
        out += ']';
    };
    write(write, unit);
    return out;
}

// Reads the present count through the plan's own pointers, so it must run before anything rebuilds
// the unit.
void UnitConvergence::warnUnconverged(const std::vector<PlannedAction>& actions, const UnitRecipe& recipe) {
    for (const auto& a : actions)
        warn(recipe, "Could not set " + listtext::quoted(a.candidate.entry.name) + " to " + std::to_string(a.number) +
                         " (currently " + std::to_string(a.existing ? a.existing->number : 0) + ")");
    Log::debug("[textImport] " + recipe.name + ": " + std::to_string(actions.size()) + " unconverged action(s)");
}

void UnitConvergence::planChosen(UnitPlan& plan, Selection& parent, const EntryCandidate& candidate,
                                 std::int64_t count) {
    // One action per parent and entry: the first one planned stays and a later count for the same
    // entry is ignored.
    const bool planned = std::any_of(plan.actions.begin(), plan.actions.end(), [&](const PlannedAction& a) {
        return a.parent == &parent && a.candidate.entry.id == candidate.entry.id;
    });
    // Noted even when no action follows, because the child is already planned or already has its
    // count. Otherwise an action for a neighbour in the same group could push it out.
    plan.want(&parent, candidate.entry.id, candidate.group, candidate.exclusivePrefix);
    if (planned) return;
    Selection* existing = existingChild(parent, candidate);
    if ((existing ? existing->number : 0) == count) return;
    plan.actions.push_back({&parent, candidate, count, existing});
}

// ---- Group paths and children -------------------------------------------------------------------

bool UnitConvergence::storageInExactGroup(const std::optional<std::string>& stored, const std::string& group) {
    // The shorter path must equal the tail of the longer one, whichever of the two it is. Stored
    // "g1::g2" fits group "g2", and stored "g2" fits "g1::g2", but stored "g2::g3" does not fit
    // "g2": that child sits in a group further down. An empty path on either side fits nothing.
    if (!stored || stored->empty() || group.empty()) return false;
    const auto s = segments(*stored);
    const auto g = segments(group);
    if (s.empty() || g.empty()) return false;
    if (s.size() < g.size()) return segEq(s, 0, g, g.size() - s.size(), s.size());
    return segEq(s, s.size() - g.size(), g, 0, g.size());
}

// The wider test: the group may stand anywhere in the stored path, so what lies in its subgroups
// counts too. Stored "g1::g2::g3" fits "g2" here but not in storageInExactGroup. Use this one to
// count what fills a group and the exact one to find what sits directly in it.
bool UnitConvergence::qualifierInStoragePath(const std::optional<std::string>& stored, const std::string& group) {
    if (!stored || stored->empty() || group.empty()) return false;
    const auto s = segments(*stored);
    const auto g = segments(group);
    if (s.empty() || g.empty()) return false;
    if (s.size() < g.size()) return segEq(s, 0, g, g.size() - s.size(), s.size());
    for (std::size_t start = 0; start + g.size() <= s.size(); ++start)
        if (segEq(s, start, g, 0, g.size())) return true;
    return false;
}

// Makes a candidate out of a selection that already exists. Only id, name, type and group are
// filled; link, limits and child lists keep their defaults, so it describes the child without
// offering options below it.
EntryCandidate UnitConvergence::leafCandidate(const Selection& child) {
    EntryCandidate c;
    c.entry.id = ownId(child.entryId);
    c.entry.name = child.name;
    c.entry.type = child.type;
    c.group = child.entryGroupId;
    return c;
}

// Returns the first child with the same own id. A candidate without a group accepts a child from
// any group; one with a group needs the exact group, so the same weapon in another slot is not
// taken for this one.
Selection* UnitConvergence::existingChild(Selection& parent, const EntryCandidate& candidate) {
    for (const auto& child : parent.children()) {
        if (ownId(child->entryId) != candidate.entry.id) continue;
        if (!candidate.group.empty() && !storageInExactGroup(child->entryGroupId, candidate.group)) continue;
        return child.get();
    }
    return nullptr;
}

// The highest minimum wins when several apply, and 0 stands for no minimum. Constraints with
// another scope are passed over.
std::int64_t UnitConvergence::minPerParent(const SelectionEntry& entry) {
    std::int64_t best = 0;
    for (const Constraint& c : entry.constraints)
        if (c.type == "min" && c.scope == "parent" && c.value > best) best = c.value;
    return best;
}

// ---- Applying -----------------------------------------------------------------------------------

bool UnitConvergence::candidateSubtreeCarries(const SelectionEntry& entry, const std::string& name, int depth) {
    // Depths 0, 1 and 2 are searched, three levels of options in all. The bound also ends the
    // search in data whose options lead back to themselves.
    if (depth > 2) return false;
    for (const auto& child : candidatesOf(entry)) {
        // Models are passed over together with everything below them.
        if (child.entry.type == "model") continue;
        if (ImportNameMatcher::score(name, child.entry.name) >= 90) return true;
        if (candidateSubtreeCarries(child.entry, name, depth + 1)) return true;
    }
    return false;
}

// Takes the matching children out of the list but keeps them alive in retired_, since later
// actions of the same plan may still hold pointers to them. The partition is stable, so the
// children that stay keep their order.
template <typename Pred>
void UnitConvergence::retireWhere(std::vector<std::unique_ptr<Selection>>& list, Pred pred) {
    const auto kept = std::stable_partition(list.begin(), list.end(),
                                            [&](const std::unique_ptr<Selection>& s) { return !pred(s); });
    std::move(kept, list.end(), std::back_inserter(retired_));
    list.erase(kept, list.end());
}

// Applies the actions in order and returns how many changed something. A return of 0 is what ends
// the rounds in addAndConverge.
int UnitConvergence::applyPlan(const UnitPlan& plan) {
    int applied = 0;
    for (const auto& action : plan.actions)
        if (applyAction(action, plan)) ++applied;
    // Freed only after the last action has made its checks against these objects.
    retired_.clear();
    return applied;
}

// Carries a change of a selection's count down to its children. The count must already be the new
// one, because the old one is worked out as number minus change.
void UnitConvergence::scaleModelChildren(Selection& selection, std::int64_t change) {
    if (change == 0 || !selection.selections) return;
    const std::int64_t oldCount = selection.number - change;
    std::vector<Selection*> children;
    for (auto& [group, members] : ChildSelectionOps::childrenByEntryGroup(selection))
        children.insert(children.end(), members.begin(), members.end());
    // Children to be dropped are only noted during the loop and taken out after it, so the
    // pointers gathered above stay valid throughout.
    std::vector<const Selection*> removed;
    for (Selection* c : children) {
        std::string lower = c->name;
        std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char ch) { return std::tolower(ch); });
        // A child with "upgrade" in its name does not grow with the models; it is only cut back
        // when it outnumbers them.
        if (lower.find("upgrade") != std::string::npos) {
            if (c->number > selection.number) c->number = selection.number;
            continue;
        }
        // Going from 5 to 10 models, a child with 10 has 2 per model and gains 10. A child with 3
        // does not divide evenly and counts as 1 per model, gaining 5 before its limit is applied.
        const std::int64_t perModel = oldCount >= 1 && c->number % oldCount == 0 ? c->number / oldCount : 1;
        const std::int64_t childChange = perModel * change;
        if (change < 0) {
            // Going from 5 to 3 models, a child with 5 drops to 3, while a single one would reach
            // -1 and is removed instead.
            if (c->number + childChange < 1) {
                removed.push_back(c);
                continue;
            }
            c->number += childChange;
        } else {
            c->number += childChange;
            // The child's own maximum caps the growth, but not below the minimum it must have:
            // with a maximum of 2 and a required 3, the cap is 3.
            if (const auto max = ChildSelectionOps::absoluteChildMax(*c))
                c->number = std::min(c->number, std::max(*max, ChildSelectionOps::requiredChildMin(selection, *c)));
        }
        scaleModelChildren(*c, childChange);
    }
    if (!removed.empty()) {
        auto& list = selection.ensureChildren();
        retireWhere(list, [&](const std::unique_ptr<Selection>& s) {
            return std::find(removed.begin(), removed.end(), s.get()) != removed.end();
        });
    }
}

// Handles an action whose count is more than one slot can hold when the same entry is also offered
// in other slots. False means nothing was done and applyAction should carry on as usual.
bool UnitConvergence::spreadOverSlots(const PlannedAction& action, const UnitPlan& plan) {
    if (action.number < 1) return false;
    Selection& parent = *action.parent;
    const SelectionEntry* parentEntry = entryFor(parent);
    if (!parentEntry) return false;
    const std::string id = action.existing ? ownId(action.existing->entryId) : action.candidate.entry.id.str();
    const auto& candidates = candidatesOf(*parentEntry);
    const EntryCandidate* own = nullptr;
    for (const auto& c : candidates)
        if (c.entry.id == id && !c.group.empty() &&
            (action.existing ? storageInExactGroup(action.existing->entryGroupId, c.group) : c.group == action.candidate.group)) {
            own = &c;
            break;
        }
    // Without a known limit of at least 1 for the slot there is no telling when it is full, so
    // nothing is spread.
    if (!own || !own->groupMax || *own->groupMax < 1) return false;
    const std::int64_t models = std::max<std::int64_t>(parent.number, 1);
    // Limits count per model: a slot with a maximum of 2 on a parent of 3 models holds 6. A parent
    // count below 1 is taken as 1.
    const std::int64_t capacity = *own->groupMax * models;
    if (action.number <= capacity) return false;
    std::vector<const EntryCandidate*> others;
    // Groups nested in one another are left out, since the inner one lies inside the outer and is
    // not a separate slot.
    for (const auto& c : candidates)
        if (c.entry.id == id && c.group != own->group && !c.group.empty() && c.groupMax && *c.groupMax > 0 &&
            !c.group.starts_with(own->group + "::") && !own->group.starts_with(c.group + "::"))
            others.push_back(&c);
    if (others.empty()) return false;
    // Two copies of one weapon in two slots (a Carnifex's two pairs of crushing claws): each
    // slot takes what it holds, the last one what is left, so that too many still shows.
    PlannedAction here = action;
    here.number = capacity;
    if (!here.existing) here.candidate = *own;
    std::int64_t left = action.number - capacity;
    // This call passes through spreadOverSlots again, but at exactly the capacity it is no longer
    // too large and is applied in the ordinary way.
    applyAction(here, plan);
    for (std::size_t i = 0; i < others.size() && left > 0; ++i) {
        const EntryCandidate& o = *others[i];
        const std::int64_t room = *o.groupMax * models;
        const std::int64_t take = i + 1 == others.size() ? left : std::min(left, room);
        // Looked up at this point and not before the loop, because the action just applied may
        // have added or removed children.
        Selection* existing = existingChild(parent, o);
        applyAction({&parent, o, take, existing}, plan);
        left -= take;
    }
    return true;
}

// Carries out one planned change: set a count, remove a child, or add a new one after making room
// in its group. True means the tree was changed, which applyPlan counts.
bool UnitConvergence::applyAction(const PlannedAction& action, const UnitPlan& plan) {
    StopWatch watch(stats_.applyingSeconds);
    // An earlier action of the same plan may have removed the parent or the child: such an
    // action has nothing left to act on.
    if (plan.unit && !inTree(*plan.unit, action.parent)) return false;
    if (action.existing && !isChildOf(*action.parent, action.existing)) return false;
    if (spreadOverSlots(action, plan)) return true;
    Selection& parent = *action.parent;
    if (action.existing) {
        Selection& child = *action.existing;
        // A count that is already right must not be reported as a change, or the rounds would go
        // on without need.
        if (child.number == action.number) return false;
        if (action.number > 0) {
            const std::int64_t old = child.number;
            // Set before the children are scaled, because scaleModelChildren takes the old count
            // as the new number minus the change.
            child.number = action.number;
            if (!child.children().empty()) scaleModelChildren(child, action.number - old);
            return true;
        }
        const std::string key = slotKey(child);
        auto& list = parent.ensureChildren();
        // A target of 0 clears the whole slot: each child with the same entry id and group path
        // goes, not only the one the action names.
        retireWhere(list, [&](const std::unique_ptr<Selection>& s) { return slotKey(*s) == key; });
        return true;
    }
    if (action.number < 1) return false;
    const EntryCandidate& c = action.candidate;
    if (!c.group.empty()) {
        const OrderedTexts& wanted = plan.wantedIn(&parent);
        const auto* slots = plan.wantedSlots.find(&parent);
        // A wish without a path is at home in any group. Otherwise one path must equal the other
        // or be its tail, so "g2" and "g1::g2" agree.
        const auto compatible = [](const std::string& wantedPath, const std::string& stored) {
            return wantedPath.empty() || wantedPath == stored || stored.ends_with("::" + wantedPath) ||
                   wantedPath.ends_with("::" + stored);
        };
        // Decides who keeps a place in the group the new choice enters: the same entry reached by
        // the same link, or a child the text wants in this very slot.
        const auto stays = [&](const Selection& child) {
            const std::string id = ownId(child.entryId);
            if (id == c.entry.id) {
                if (c.link.empty()) return true;
                // The piece before an entry's own id names the link it came through: in "l1::e1",
                // "l1" is compared with the candidate's link. The same entry by a different link
                // gives way.
                const auto segs = segments(child.entryId);
                return segs.size() >= 2 && segs[segs.size() - 2] == c.link;
            }
            if (!wanted.contains(id)) return false;
            bool here = true;
            if (slots) {
                if (const auto it = slots->find(id); it != slots->end() && !it->second.empty()) {
                    here = std::any_of(it->second.items().begin(), it->second.items().end(),
                                       [&](const std::string& p) { return compatible(p, child.entryGroupId); });
                }
            }
            if (!here) return false;
            // In a group with room for one, a wanted child still gives way when the new choice has
            // an option of that name inside it, since the two could not stand side by side.
            if (c.groupMax && *c.groupMax == 1 && candidateSubtreeCarries(c.entry, child.name, 0)) return false;
            return true;
        };
        auto& list = parent.ensureChildren();
        retireWhere(list, [&](const std::unique_ptr<Selection>& s) {
            return storageInExactGroup(s->entryGroupId, c.group) && !stays(*s);
        });
        // Second step, once the exact group is cleared: count what the group holds, its subgroups
        // included. With a maximum of 1 and 5 models the limit is 5, so 3 new ones beside 4 held
        // make 7 and are too many. Then all unprotected others go, not just as many as would be
        // enough.
        if (c.groupMax) {
            std::int64_t total = action.number;
            for (const auto& s : list)
                if (qualifierInStoragePath(s->entryGroupId, c.group)) total += s->number;
            const std::int64_t limit = *c.groupMax * std::max<std::int64_t>(parent.number, 1);
            if (total > limit)
                retireWhere(list, [&](const std::unique_ptr<Selection>& s) {
                    return qualifierInStoragePath(s->entryGroupId, c.group) && ownId(s->entryId) != c.entry.id &&
                           !plan.isProtected(&parent, ownId(s->entryId));
                });
        }
    }
    AddSelectionOptions options;
    options.selectionEntryGroupId = c.group;
    if (!c.link.empty()) options.entryLinkId = c.link;
    options.numberToAdd = action.number;
    options.warlordAllowed = true;
    addSelectionToSelection(state_, parent, c.entry, options);
    return true;
}

// ---- Keywords, Warlord and enhancements ---------------------------------------------------------

bool UnitConvergence::unitHasCategory(const Selection& unit, const std::string& keyword) const {
    // A unit without a category list has no keywords. Both sides are normalised before they are
    // compared.
    if (!unit.categories) return false;
    const std::string key = ImportNameMatcher::normalize(keyword);
    return std::any_of(unit.categories->begin(), unit.categories->end(),
                       [&](const Category& c) { return ImportNameMatcher::normalize(c.name) == key; });
}

// Looks at the entry's own modifiers and at those directly in its modifier groups for one that
// adds a category of this name. Whether the modifier's conditions hold at present is not examined.
bool UnitConvergence::addsCategoryNamed(const SelectionEntry& entry, const std::string& keyword) {
    const std::string key = ImportNameMatcher::normalize(keyword);
    const auto& categories = state_.sharedData().sharedCategoryEntries;
    const auto adds = [&](const Modifier& m) {
        if (m.type != "add" || m.field != "category") return false;
        // The modifier names its category by id, so the name must be looked up. An id absent from
        // the shared categories counts as no match.
        for (const CategoryEntry& c : categories)
            if (c.id == m.value) return ImportNameMatcher::normalize(c.name) == key;
        return false;
    };
    for (const Modifier& m : entry.modifiers)
        if (adds(m)) return true;
    for (const ModifierGroup& g : entry.modifierGroups)
        for (const Modifier& m : g.modifiers)
            if (adds(m)) return true;
    return false;
}

// Adds, for each stated keyword the unit lacks, the first option that grants it. True tells the
// caller that the unit needs a rebuild.
bool UnitConvergence::applyKeywordUpgrades(Selection& unit, const UnitRecipe& recipe) {
    if (recipe.keywords.empty()) return false;
    const SelectionEntry* entry = entryFor(unit);
    if (!entry) return false;
    const auto& candidates = candidatesOf(*entry);
    bool added = false;
    for (const auto& keyword : recipe.keywords) {
        if (unitHasCategory(unit, keyword)) continue;
        const auto it = std::find_if(candidates.begin(), candidates.end(),
                                     [&](const EntryCandidate& c) { return addsCategoryNamed(c.entry, keyword); });
        if (it == candidates.end()) {
            warn(recipe, "No upgrade grants the " + listtext::quoted(keyword) + " keyword");
            continue;
        }
        // The upgrade may be there already, for instance added for an earlier keyword in this
        // loop, and is then not added twice.
        if (existingChild(unit, *it)) continue;
        AddSelectionOptions options;
        options.selectionEntryGroupId = it->group;
        if (!it->link.empty()) options.entryLinkId = it->link;
        options.warlordAllowed = true;
        addSelectionToSelection(state_, unit, it->entry, options);
        added = true;
    }
    return added;
}

// Searches the unit's own options first and then those of its direct children. The first option
// found ends the search, whether it had to be added or was set already.
void UnitConvergence::applyWarlord(Selection& unit, const UnitRecipe& recipe) {
    if (!recipe.isWarlord) return;
    const SelectionEntry* entry = entryFor(unit);
    if (!entry) return;
    // Gathered completely before anything is added, so that adding an option cannot disturb the
    // walk over the unit's children.
    std::vector<std::pair<Selection*, std::vector<EntryCandidate>>> hosts;
    hosts.emplace_back(&unit, candidatesOf(*entry));
    for (const auto& child : unit.children())
        if (const SelectionEntry* e = entryFor(*child)) hosts.emplace_back(child.get(), candidatesOf(*e));
    for (auto& [host, candidates] : hosts)
        for (const auto& c : candidates) {
            if (c.entry.name != "Warlord") continue;
            if (!existingChild(*host, c)) {
                AddSelectionOptions options;
                options.selectionEntryGroupId = c.group;
                if (!c.link.empty()) options.entryLinkId = c.link;
                options.warlordAllowed = true;
                addSelectionToSelection(state_, *host, c.entry, options);
            }
            return;
        }
    warn(recipe, "No Warlord option on this datasheet");
}

// Cuts one bracket at the end together with the blanks before it: "Blade (Aura)" gives "Blade",
// and "Blade (A) (B)" gives "Blade (A)". Text without a closing bracket at its end comes back
// unchanged.
std::string UnitConvergence::stripTrailingParenthetical(std::string_view text) {
    static const Regex tail(Regex::expandSpaceClass("(?<!\\s)\\s*+\\([^)]*+\\)\\s*+$"));
    return tail.replaceFirst(text, "");
}

// Finds the option by name, adds it and checks that it outlives a rebuild. True also covers an
// option the unit already holds. False means no match was found or the unit was lost. Since the
// unit may be rebuilt here, the caller must look it up again.
bool UnitConvergence::tryApplyEnhancement(Selection& unitIn, const std::string& name) {
    // The unit changes: it is the one the tracked counts count afresh.
    state_.setSelectedSelection(&unitIn);
    const SelectionEntry* entry = entryFor(unitIn);
    if (!entry) return false;
    const std::string unitId = unitIn.id;
    std::vector<std::string> names{name};
    if (const std::string stripped = stripTrailingParenthetical(name); stripped != name) names.push_back(stripped);
    // Compares the stated name, with and without its last bracket, against the option names, again
    // with and without theirs. Id and link together tell the finds apart, so one entry offered
    // through two links stays as two choices.
    const auto matchesIn = [&](const std::vector<EntryCandidate>& candidates) {
        std::vector<EntryCandidate> out;
        std::set<std::string> seen;
        const auto addAll = [&](const auto& matches) {
            for (const auto& m : matches)
                if (seen.insert(m.candidate.entry.id + "|" + m.candidate.link).second) out.push_back(m.candidate);
        };
        for (const auto& n : names) {
            ++matcherCalls_;
            addAll(ImportNameMatcher::allMatches(
                n, candidates, [](const EntryCandidate& c) -> const std::string& { return c.entry.name; }, 90));
            addAll(ImportNameMatcher::allMatches(
                n, candidates, [](const EntryCandidate& c) { return stripTrailingParenthetical(c.entry.name); }, 90));
        }
        return out;
    };
    // Searches the whole tree below root with a stack of its own; root itself is not compared.
    const auto holds = [](const Selection& root, const std::string& id) {
        std::vector<const Selection*> stack{&root};
        while (!stack.empty()) {
            const Selection* s = stack.back();
            stack.pop_back();
            for (const auto& c : s->children()) {
                if (ownId(c->entryId) == id) return true;
                stack.push_back(c.get());
            }
        }
        return false;
    };

    Selection* unit = &unitIn;
    Selection* host = unit;
    std::string hostEntryId;
    std::vector<EntryCandidate> matches = matchesIn(candidatesOf(*entry));
    // Only when the unit offers nothing suitable are its models asked, and the first model with a
    // match becomes the host.
    if (matches.empty()) {
        for (const auto& child : unit->children()) {
            if (child->type != "model") continue;
            const SelectionEntry* e = entryFor(*child);
            if (!e) continue;
            matches = matchesIn(candidatesOf(*e));
            if (!matches.empty()) {
                host = child.get();
                // Kept because a rebuild may replace the model; the entry id then finds its
                // successor.
                hostEntryId = child->entryId;
                break;
            }
        }
    }
    if (matches.empty()) return false;
    const auto apply = [&](Selection& into, const EntryCandidate& m) {
        // A choice takes the place of what its group holds only when the group has no room for
        // it: a group of two ranged weapons keeps the one beside it.
        std::int64_t held = 0;
        for (const auto& c : into.children())
            if (storageInExactGroup(c->entryGroupId, m.group)) held += c->number;
        // With a maximum of 2 and one held, the neighbour stays; with two held, the whole group is
        // cleared. A group without a known limit is treated as full.
        if (!m.group.empty() && (!m.groupMax || held >= *m.groupMax)) {
            auto& list = into.ensureChildren();
            list.erase(std::remove_if(list.begin(), list.end(),
                                      [&](const std::unique_ptr<Selection>& s) {
                                          return storageInExactGroup(s->entryGroupId, m.group);
                                      }),
                       list.end());
        }
        AddSelectionOptions options;
        options.selectionEntryGroupId = m.group;
        if (!m.link.empty()) options.entryLinkId = m.link;
        options.warlordAllowed = true;
        addSelectionToSelection(state_, into, m.entry, options);
    };
    // Takes the matches one after another until one is still present after the rebuild, as the
    // update passes may drop an option again.
    for (const auto& m : matches) {
        if (holds(*unit, m.entry.id)) return true;
        apply(*host, m);
        rebuildUnit(*unit, false);
        unit = findUnit(unitId);
        if (!unit) return false;
        if (!hostEntryId.empty()) {
            Selection* again = nullptr;
            for (const auto& child : unit->children())
                if (child->entryId == hostEntryId) {
                    again = child.get();
                    break;
                }
            // The update may have replaced the child objects; an old host that is gone is not used.
            host = again ? again : unit;
        } else {
            host = unit;
        }
        if (holds(*unit, m.entry.id)) return true;
    }
    // No match outlived its rebuild. The first is added once more, without a rebuild here, and the
    // name counts as found, so the caller gives no warning.
    apply(*host, matches.front());
    return true;
}

void UnitConvergence::applyEnhancement(Selection& unitIn, const UnitRecipe& recipe) {
    // The further choices first written as enhancements (priced wargear) belong to the unit itself.
    if (!recipe.moreEnhancements.empty()) {
        const std::string unitId = unitIn.id;
        for (const auto& name : recipe.moreEnhancements) {
            // Looked up for each name, because the one before may have led to a rebuild that
            // replaced the unit.
            Selection* unit = findUnit(unitId);
            if (!unit || !tryApplyEnhancement(*unit, name)) warn(recipe, listtext::quoted(name) + " not found");
        }
        Selection* unit = findUnit(unitId);
        if (!unit) return;
        applyOwnEnhancement(*unit, recipe);
        return;
    }
    applyOwnEnhancement(unitIn, recipe);
}

void UnitConvergence::applyOwnEnhancement(Selection& unit, const UnitRecipe& recipe) {
    if (!recipe.enhancement || recipe.enhancement->empty()) return;
    if (tryApplyEnhancement(unit, *recipe.enhancement)) return;
    // For a unit attached to others the choice may belong to another member of its group, so the
    // search is put off until those units exist. A unit on its own gets the warning at once.
    if (!recipe.attachGroup) {
        warn(recipe, "Enhancement " + listtext::quoted(*recipe.enhancement) + " not found");
        return;
    }
    // Only the address is kept: the recipe must stay where it is until applyDeferredEnhancements
    // has run.
    deferred_.push_back(&recipe);
}

// Offers each deferred enhancement to the other members of its attached group, in the order of
// units, and stops at the first that takes it. It needs those members built, so it belongs after
// the units have been added.
void UnitConvergence::applyDeferredEnhancements(const UnitSelections& units) {
    for (const UnitRecipe* r : deferred_) {
        bool placed = false;
        for (const auto& [other, id] : units) {
            if (other == r || other->attachGroup != r->attachGroup) continue;
            Selection* member = findUnit(id);
            if (!member || !tryApplyEnhancement(*member, *r->enhancement)) continue;
            // tryApplyEnhancement may have replaced the unit, so it is fetched anew before the
            // rebuild, which here recalculates as well.
            if (Selection* again = findUnit(id)) {
                state_.setSelectedSelection(again);
                rebuildUnit(*again, true);
            }
            placed = true;
            break;
        }
        if (!placed) warn(*r, "Enhancement " + listtext::quoted(*r->enhancement) + " not found");
    }
}

// ---- Points -------------------------------------------------------------------------------------

void UnitConvergence::orderByStatedPoints(const UnitSelections& units) {
    // Works on the first force only. It corrects units of one name that came out with each other's
    // stated points, by swapping their places in the roster.
    if (list_->forces().empty()) return;
    SelectionList& roster = list_->forces().front()->selections;
    const CostNames names = CostNames::of(state_.gameSystem());
    // A unit's points and place, asked again for each unit of its name, are kept until a swap
    // (whose update passes may change any unit's points).
    std::unordered_map<std::string, std::int64_t> points;
    const auto pointsOf = [&](const std::string& id) -> std::int64_t {
        if (const auto it = points.find(id); it != points.end()) return it->second;
        const Selection* s = findUnit(id);
        // A unit that is gone gets -1, which cannot equal stated points, as only those above 0 are
        // compared.
        return points[id] = s ? CostService::calculateSelectionPoints(*s, names) : -1;
    };
    std::unordered_map<std::string, std::size_t> places;
    const auto placeOf = [&](const std::string& id) {
        // A remembered place is believed only if that id still stands there; otherwise the roster
        // is searched again.
        if (const auto it = places.find(id); it != places.end() && it->second < roster.size() && roster[it->second]->id == id)
            return roster.begin() + static_cast<std::ptrdiff_t>(it->second);
        const auto at = std::find_if(roster.begin(), roster.end(), [&](const auto& s) { return s->id == id; });
        if (at != roster.end()) places[id] = static_cast<std::size_t>(at - roster.begin());
        return at;
    };
    const auto swapPlaces = [&](const std::string& a, const std::string& b) {
        std::iter_swap(placeOf(a), placeOf(b));
        // The passes below may change the points of any unit, so nothing remembered from before
        // the swap may be used after it.
        points.clear();
        places.clear();
        StopWatch watch(stats_.updateSeconds);
        runUpdatePasses(state_.rules(), *list_, nullptr, {.reassessHidden = true, .recalculate = true});
    };
    // Only units of one name change places: each unit is held against the later ones of its name,
    // in the order of the units.
    std::unordered_map<std::string, std::vector<std::size_t>> byName;
    for (std::size_t i = 0; i < units.size(); ++i) byName[units[i].first->name].push_back(i);
    for (std::size_t a = 0; a < units.size(); ++a) {
        const std::vector<std::size_t>& same = byName[units[a].first->name];
        // Starts behind a, so each pair of one name is looked at once and no unit is held against
        // itself.
        for (auto at = std::upper_bound(same.begin(), same.end(), a); at != same.end(); ++at) {
            const std::size_t b = *at;
            const UnitRecipe& first = *units[a].first;
            const UnitRecipe& second = *units[b].first;
            const std::string& firstId = units[a].second;
            const std::string& secondId = units[b].second;
            if (first.points <= 0 || second.points <= 0 || first.points == second.points) continue;
            if (placeOf(firstId) == roster.end() || placeOf(secondId) == roster.end()) continue;
            // Each came in at the other's stated points.
            if (pointsOf(firstId) != second.points || pointsOf(secondId) != first.points) continue;
            swapPlaces(firstId, secondId);
            // Measured again after the passes: unless both units now have their stated points, the
            // swap is undone.
            if (pointsOf(firstId) != first.points || pointsOf(secondId) != second.points) swapPlaces(firstId, secondId);
        }
    }
}

// Compares the points as built with those the text states and warns where they differ. It only
// reports and changes nothing in the roster.
void UnitConvergence::verifyPoints(const UnitSelections& units) {
    struct Built {
        const UnitRecipe* recipe;
        std::int64_t points;
    };
    std::vector<Built> built;
    const CostNames names = CostNames::of(state_.gameSystem());
    for (const auto& [recipe, id] : units)
        if (const Selection* s = findUnit(id)) built.push_back({recipe, CostService::calculateSelectionPoints(*s, names)});
    std::map<int, std::pair<std::int64_t, std::int64_t>> groups;  // claimed, built
    // Attached units are first judged as a group, because an enhancement may have ended up on
    // another member. Stated 100 and 80, built 80 and 100, both make 180, and the group is passed
    // over below.
    for (const auto& b : built)
        if (b.recipe->attachGroup) {
            groups[*b.recipe->attachGroup].first += b.recipe->points;
            groups[*b.recipe->attachGroup].second += b.points;
        }
    std::vector<std::pair<std::string, std::vector<const Built*>>> buckets;
    for (const auto& b : built) {
        if (b.recipe->attachGroup) {
            const auto& g = groups[*b.recipe->attachGroup];
            if (g.first == g.second) continue;
        }
        // One bucket per unit name, in the order in which the names first appear, so the warnings
        // follow the list.
        auto it = std::find_if(buckets.begin(), buckets.end(), [&](const auto& x) { return x.first == b.recipe->name; });
        if (it == buckets.end()) it = buckets.insert(buckets.end(), {b.recipe->name, {}});
        // Points into built, which therefore must not grow from here on.
        it->second.push_back(&b);
    }
    for (const auto& [name, members] : buckets) {
        std::vector<std::int64_t> claimed, have;
        for (const Built* b : members) {
            claimed.push_back(b->recipe->points);
            have.push_back(b->points);
        }
        // Sorted so that units of one name are compared whatever their order: stated 100 and 90
        // agree with built 90 and 100.
        std::sort(claimed.begin(), claimed.end());
        std::sort(have.begin(), have.end());
        if (claimed == have) continue;
        std::int64_t sumClaimed = 0, sumHave = 0;
        for (auto v : claimed) sumClaimed += v;
        for (auto v : have) sumHave += v;
        // Equal sums are accepted too: stated 80 and 110 against built 90 and 100 both make 190,
        // so the total is right and no warning is given.
        if (sumClaimed == sumHave) continue;
        warnings_.push_back({ImportStage::unit,
                             "Built at " + listText(have) + " pts, the text claims " + listText(claimed) + " pts", name});
    }
}

}  // namespace tallyhorn
