/*
 * Works out which units can be added to a force, under which category each is offered and what
 * adding it costs. forForce takes the force's categories, collects their entries and prices each
 * one, either by searching the entry's own data for a cost or through AddedUnitPrices, depending
 * on the list's game system. CandidateMemo keeps hidden flags, roster reads and searched prices
 * between calls. Its follow must see each roster touch, since that is where outdated answers are
 * dropped; a change of the root entries clears them as well.
 */
#include "ui/list_editor/add_unit_candidates.h"

#include "app/shell/edit_pipeline.h"
#include "app/shell/list_document.h"
#include "core/building/added_unit_prices.h"
#include "core/rules/rules_state.h"
#include "core/roster/force.h"
#include "core/roster/army_list.h"
#include "core/gamedata/game_profiles.h"
#include "core/roster/points_limit.h"
#include "core/roster/unique_id.h"
#include "core/rules/force_unique_use.h"
#include "core/rules/rules_engine.h"
#include "ui/list_editor/editor_categories.h"
#include "ui/widgets/points_unit.h"

#include <QtCore/QString>

#include <cmath>

namespace tallyhorn {
namespace {

// A cost as the data writes it: "90", or "40.0" in systems whose files keep decimals.
double costNumber(const std::string& text) {
    bool ok = false;
    const double value = QString::fromStdString(text).trimmed().toDouble(&ok);
    // Text that is not a number counts as 0, which the callers treat as no price.
    return ok ? value : 0;
}

std::optional<Cost> ownPrice(const SelectionEntry& entry, const std::string& points) {
    // A matching cost of zero is passed over, so an entry listing "0.0" still has its children
    // searched.
    for (const auto& cost : entry.costs)
        if (cost.name == points && costNumber(cost.value) != 0) return cost;
    return std::nullopt;
}

// Rounds to the nearest whole number, halves away from zero: "40.0" gives 40 and "12.5" gives 13.
std::int64_t wholeNumber(const std::string& text) { return std::llround(costNumber(text)); }

}  // namespace

// Depth first: the entry's own price wins, then its direct children, then the children of its
// groups, stopping at the first nonzero result. With children priced 0 and 40, the answer is 40
// and the groups are never looked at.
Cost AddUnitCandidates::findCostRecursively(RulesState& state, const SelectionEntry& entry) {
    const std::optional<Cost> found = ownPrice(entry, pointsCostNameOf(state.gameSystem()));
    if (!found) {
        for (const auto& child : entry.selectionEntries) {
            Cost cost = findCostRecursively(state, child);
            if (costNumber(cost.value) != 0) return cost;
        }
        for (const auto& group : entry.selectionEntryGroups)
            for (const auto& child : group.selectionEntries) {
                Cost cost = findCostRecursively(state, child);
                if (costNumber(cost.value) != 0) return cost;
            }
        return Cost{"", "", "0"};
    }
    // Modifiers work on selections, so a throwaway one with a fresh id carries the price through
    // them. A price modified to 0 is returned as 0, and a calling parent then moves on to its next
    // child.
    Selection probe(generateUniqueId(), entry.name, entry.id, 1);
    probe.costs = std::vector<Cost>{*found};
    state.rules().modifierPass().handleModifiers(probe);
    if (probe.costs)
        for (const auto& cost : *probe.costs)
            if (cost.name == found->name) return cost;
    // Reached when no cost of that name is left after the modifiers; the unmodified price stands.
    return *found;
}

// Collects the roster facts a price found by findCostRecursively depends on. Without an own price
// it merges every descendant's reads, not just those of the child that supplied the price, because
// a roster change can make a different child the first with a nonzero cost.
RosterReads AddUnitCandidates::costReads(RulesState& state, const SelectionEntry& entry) {
    RosterReads reads;
    if (const std::optional<Cost> own = ownPrice(entry, pointsCostNameOf(state.gameSystem())))
        return costReadsOf(entry, *own);
    // The entries findCostRecursively looks into when the entry has no price of its own.
    const auto add = [&reads](const RosterReads& more) {
        reads.ids.insert(reads.ids.end(), more.ids.begin(), more.ids.end());
        reads.anything = reads.anything || more.anything;
        reads.costs = reads.costs || more.costs;
        reads.selected = reads.selected || more.selected;
    };
    for (const auto& child : entry.selectionEntries) add(costReads(state, child));
    for (const auto& group : entry.selectionEntryGroups)
        for (const auto& child : group.selectionEntries) add(costReads(state, child));
    return reads;
}

void CandidateMemo::forget() {
    roots_ = SharedList<SelectionEntry>();
    hidden_.clear();
    reads_.clear();
    prices_.clear();
}

EditorCategories::HiddenCache& CandidateMemo::hidden(const SharedList<SelectionEntry>& roots) {
    // Other root entries: the data was read again, nothing known holds.
    if (roots.identity() != roots_.identity()) {
        // hidden_ and reads_ are keyed by the addresses of root entries, so they mean nothing for
        // another set of roots.
        hidden_.clear();
        reads_.clear();
        prices_.clear();
        roots_ = roots;
    }
    return hidden_;
}

const RosterReads& CandidateMemo::readsOf(const SelectionEntry& root) {
    auto it = reads_.find(&root);
    if (it == reads_.end()) it = reads_.emplace(&root, rosterReadsOf(root)).first;
    return it->second;
}

// Drops what the touch may have outdated and returns whether the categories shown may differ. A
// touch that alters only prices can return false although prices were dropped.
bool CandidateMemo::follow(EditPipeline& pipeline, const ArmyList* list, const RosterTouch& touch) {
    if (touch.empty()) return false;
    if (touch.everything) {
        forget();
        return true;
    }
    bool shownMayDiffer = touch.primaryCategories;
    // Called for its side effect: it brings roots_ in line with the current data before the loop
    // below walks it.
    hidden((list ? pipeline.documents().stateOf(*list) : pipeline.documents().editorState()).sharedData().selectionEntriesFromLinks);
    for (const SelectionEntry& root : roots_) {
        if (!touch.reaches(readsOf(root))) continue;
        // Hidden or shown again, or filed elsewhere: the categories a force shows may follow.
        shownMayDiffer = true;
        // Only the hidden flag goes; the reads are derived from the entry alone and stay valid.
        hidden_.erase(&root);
    }
    // Categories have conditions of their own, but checking them is needless once a root has
    // already settled the answer.
    if (!shownMayDiffer)
        for (const CategoryEntry& category : pipeline.displayCategoriesFor(list))
            if (touch.reaches(rosterReadsOf(category))) {
                shownMayDiffer = true;
                break;
            }
    // Runs whatever the result so far, since a price can depend on the roster when visibility does
    // not.
    for (auto it = prices_.begin(); it != prices_.end();)
        it = touch.reaches(it->second.reads) ? prices_.erase(it) : std::next(it);
    return shownMayDiffer;
}

std::int64_t CandidateMemo::points(RulesState& state, const SelectionEntry& entry) {
    // Keyed by id rather than address, because forForce passes entries from a temporary result
    // whose addresses do not last.
    if (const auto it = prices_.find(entry.id); it != prices_.end()) return it->second.points;
    ++priced_;
    const std::int64_t points = wholeNumber(AddUnitCandidates::findCostRecursively(state, entry).value);
    // The reads are stored beside the price so that follow can tell which touches outdate it.
    prices_.emplace(entry.id, Price{points, AddUnitCandidates::costReads(state, entry)});
    return points;
}

// An empty result means the entry is not blocked.
std::optional<std::string> AddUnitCandidates::blockedReason(const ArmyList& list, const SelectionEntry& entry) {
    if (GameProfiles::forSystemId(list.gameSystemId).isWh40k()) return std::nullopt;
    if (ForceUniqueUse::alreadyInForce(entry, list)) return std::string("One per force");
    return std::nullopt;
}

namespace {

// The loaded game data, held by whoever loaded it, for prices worked out within one call.
template <typename T>
std::shared_ptr<const T> borrowed(const T* data) {
    // Aliases an empty shared_ptr, so the result owns nothing and never deletes; the data must
    // outlive every use of it.
    return std::shared_ptr<const T>(std::shared_ptr<const T>(), data);
}

// The caller's prices when they are of the list's data, else `local` made for it.
AddedUnitPrices& pricesOfListData(const RulesState& loaded, AddedUnitPrices* kept, AddedUnitPrices& local) {
    // All three pointers must match, as prices worked out from another catalogue, game system or
    // library set would not apply to this list.
    if (kept && kept->catalogue() == loaded.catalogue() && kept->gameSystem() == loaded.gameSystem() &&
        kept->libraries() == loaded.libraries())
        return *kept;
    // The returned reference may be to `local`, so the caller has to keep that object alive while
    // using it.
    local.use(borrowed(loaded.gameSystem()), borrowed(loaded.catalogue()), borrowed(loaded.libraries()));
    return local;
}

}  // namespace

// The memo serves only the 40k branch, where the force plays no part in the price; the other
// branch uses only `prices`.
std::int64_t AddUnitCandidates::addingCost(EditPipeline& pipeline, const ArmyList& list, const Force& force,
                                           const SelectionEntry& entry, CandidateMemo* memo, AddedUnitPrices* prices) {
    RulesState& state = pipeline.documents().stateOf(list);
    if (GameProfiles::forSystemId(list.gameSystemId).isWh40k())
        return memo ? memo->points(state, entry) : wholeNumber(findCostRecursively(state, entry).value);
    AddedUnitPrices local;
    return pricesOfListData(state, prices, local).points(list, force, entry);
}

std::vector<AddUnitCandidate> AddUnitCandidates::forForce(EditPipeline& pipeline, const ArmyList& list, const Force& force,
                                                        const std::vector<CategoryEntry>* shown, CandidateMemo* memo,
                                                        AddedUnitPrices* prices) {
    RulesState& state = pipeline.documents().stateOf(list);
    AddedUnitPrices local;
    const bool wh40k = GameProfiles::forSystemId(list.gameSystemId).isWh40k();
    AddedUnitPrices* added = wh40k ? nullptr : &pricesOfListData(state, prices, local);
    EditorCategories::HiddenCache own;
    // One cache serves both the category and the entry lookups below, so visibility found by the
    // first can be reused by the second.
    EditorCategories::HiddenCache& cache = memo ? memo->hidden(state.sharedData().selectionEntriesFromLinks) : own;
    const auto categories = shown ? *shown : EditorCategories::visibleCategoriesForForce(pipeline, list, force, &cache);
    std::vector<const CategoryEntry*> offering;
    std::vector<std::size_t> at;
    for (std::size_t i = 0; i < categories.size(); ++i) {
        if (categories[i].name == "Configuration") continue;
        offering.push_back(&categories[i]);
        // Keeps the position in the full category list. For Configuration, A, B the offered
        // indexes are 0 and 1 but the recorded positions are 1 and 2.
        at.push_back(i);
    }
    auto entries = EditorCategories::selectionEntriesForCategories(state, offering, &cache);
    std::vector<AddUnitCandidate> out;
    for (std::size_t k = 0; k < offering.size(); ++k)
        for (auto& entry : entries[k]) {
            // Priced before the entry is moved from on the next line. A null `added` means 40k,
            // which goes through addingCost and the memo.
            const std::int64_t points = added ? added->points(list, force, entry) : addingCost(pipeline, list, force, entry, memo);
            out.push_back(AddUnitCandidate{std::move(entry), offering[k]->name, static_cast<int>(at[k]), points});
        }
    return out;
}

std::optional<std::int64_t> AddUnitCandidates::pointsLimit(const ArmyList& list) { return PointsLimit::forList(list); }

}  // namespace tallyhorn
