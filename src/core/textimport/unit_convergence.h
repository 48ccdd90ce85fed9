#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <tuple>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/building/entry_candidate_finder.h"
#include "core/textimport/import_recipe.h"
#include "core/textimport/name_tokens.h"
#include "core/textimport/unit_places.h"

namespace tallyhorn {

class ArmyList;
class RulesState;
struct Force;
struct Selection;

// One change a planning pass wants made to the roster.
struct PlannedAction {
    Selection* parent = nullptr;      // the selection the child is added or changed under
    EntryCandidate candidate;         // the option to add, or one made from the existing child
    std::int64_t number = 0;          // the count the child shall have; 0 removes it
    Selection* existing = nullptr;    // the child to change or remove; null adds a new one
};

// A small map keyed by selection identity that keeps its keys in insertion order.
template <typename V>
class SelectionKeyed {
public:
    V& operator[](const Selection* key) {
        for (auto& [k, v] : items_)
            if (k == key) return v;
        return items_.emplace_back(key, V{}).second;
    }
    const V* find(const Selection* key) const {
        for (const auto& [k, v] : items_)
            if (k == key) return &v;
        return nullptr;
    }
    const std::vector<std::pair<const Selection*, V>>& items() const { return items_; }

private:
    std::vector<std::pair<const Selection*, V>> items_;
};

// Ordered set of texts: insertion order kept, each text once.
class OrderedTexts {
public:
    bool insert(const std::string& text);
    bool contains(const std::string& text) const { return seen_.count(text) > 0; }
    bool empty() const { return order_.empty(); }
    const std::vector<std::string>& items() const { return order_; }

private:
    std::vector<std::string> order_;
    std::set<std::string> seen_;
};

// Everything one planning pass over one unit decides: its actions and the memory of what the
// text asked for, which protects existing children from the closing removals.
struct UnitPlan {
    Selection* unit = nullptr;                    // the unit planned; actions act inside its tree
    std::vector<PlannedAction> actions;
    SelectionKeyed<OrderedTexts> wanted;          // hard wants: entry ids per parent
    SelectionKeyed<OrderedTexts> softWanted;      // protected because something named lies below
    SelectionKeyed<OrderedTexts> wantedGroups;    // group paths of wanted options (non-empty only)
    SelectionKeyed<OrderedTexts> exclusiveGroups; // outermost single-choice prefixes of wanted options
    SelectionKeyed<std::map<std::string, OrderedTexts>> wantedSlots;  // per wanted id, its group paths
    OrderedTexts consumedNames;                   // normalised names another line already covers
    std::set<const ItemRecipe*> consumedItems;    // lines variant allocation accounted for
    std::vector<std::string> heldWarnings;        // what a plan that holds its warnings would say

    void want(const Selection* parent, const std::string& entryId, const std::string& groupPath,
              const std::string& exclusiveGroupId = "", bool soft = false);
    const OrderedTexts& wantedIn(const Selection* parent) const;
    bool isProtected(const Selection* parent, const std::string& entryId) const;
};

// The recipe units an import built and the ids of their unit selections, in recipe order. Ids,
// not pointers: the update passes may replace selections between the steps that read this.
using UnitSelections = std::vector<std::pair<const UnitRecipe*, std::string>>;

// Builds one recipe unit after another in the import's roster: adds the datasheet with the
// catalogue's defaults, then plans and applies what the text states in at most four rounds
// scoped to the unit, and reports what still differs. One instance per import.
class UnitConvergence {
public:
    static constexpr int maxRounds = 4;

    // The state must be the installed rules host holding the list for every call.
    UnitConvergence(RulesState& state, std::shared_ptr<ArmyList> list, std::vector<ImportWarning>& warnings);

    // Adds the unit to the force and converges it; null when it could not be built (warned).
    Selection* addAndConverge(Force& force, const UnitRecipe& recipe);
    // One quiet re-plan of every unit against the finished list; true when anything was applied.
    bool reconvergeOnce(const UnitSelections& units);
    // Enhancements that waited for the other members of their attached group.
    void applyDeferredEnhancements(const UnitSelections& units);
    // Compares each unit's points (attached groups first as a whole) with the text's claim.
    void verifyPoints(const UnitSelections& units);
    // Units of one datasheet that the data prices by their place among its units (a second
    // Celestian Sacresants costs more): two that each came in at the points the text states for
    // the other change places in the roster, so each holds the points the text gives it. Our own
    // layouts write units by section and name, not in the roster's order.
    void orderByStatedPoints(const UnitSelections& units);

    // Planning and applying; public so that their cases can be shown one by one.
    UnitPlan planActions(Selection& unit, const UnitRecipe& recipe, bool quiet);
    bool applyAction(const PlannedAction& action, const UnitPlan& plan);
    // Applies every action of the plan; the count of those that changed the roster.
    int applyPlan(const UnitPlan& plan);
    // An action asking more of one entry than its slot holds, applied over the parent's other
    // slots that offer the entry; false when it is not such an action.
    bool spreadOverSlots(const PlannedAction& action, const UnitPlan& plan);
    void planChosen(UnitPlan& plan, Selection& parent, const EntryCandidate& candidate, std::int64_t count);
    std::optional<SelectionEntry> resolveUnitEntry(const UnitRecipe& recipe);
    bool tryApplyEnhancement(Selection& unit, const std::string& name);
    bool applyKeywordUpgrades(Selection& unit, const UnitRecipe& recipe);
    void applyWarlord(Selection& unit, const UnitRecipe& recipe);
    void applyEnhancement(Selection& unit, const UnitRecipe& recipe);
    void applyOwnEnhancement(Selection& unit, const UnitRecipe& recipe);

    // The recipe units whose enhancement waits for their group.
    const std::vector<const UnitRecipe*>& deferredEnhancements() const { return deferred_; }

    // Group-path tests: one path's "::" segments end the other's; the stored path lies in the group.
    static bool storageInExactGroup(const std::optional<std::string>& stored, const std::string& group);
    static bool qualifierInStoragePath(const std::optional<std::string>& stored, const std::string& group);
    // A candidate made from an existing child that has no catalogue candidate.
    static EntryCandidate leafCandidate(const Selection& child);
    // The first child of the parent holding the candidate's entry in the candidate's group.
    static Selection* existingChild(Selection& parent, const EntryCandidate& candidate);
    // Its bracketed tail removed: "Artificer Armour (Aura)" becomes "Artificer Armour".
    static std::string stripTrailingParenthetical(std::string_view text);
    // The largest positive per-parent minimum of the entry; 0 without one.
    static std::int64_t minPerParent(const SelectionEntry& entry);

    // Where an import's time went, for the benchmark's figures.
    struct Stats {
        double planningSeconds = 0;  // planning passes, the final and the second pass included
        double applyingSeconds = 0;  // applying planned actions
        double updateSeconds = 0;    // the update passes run by this engine
        std::int64_t plans = 0;
        std::int64_t matcherCalls = 0;  // names scored while planning
        std::int64_t optionListsResolved = 0;  // entries whose options were not yet kept with the data
        std::int64_t replansSkipped = 0;  // re-plans of units that stood as a plan had found nothing to do
    };
    const Stats& stats() const { return stats_; }

private:
    struct Pass;

    void warn(const UnitRecipe& recipe, std::string message);
    // A plan that says its warnings (unlike a quiet one) but holds them in the plan: they are
    // said only when it turns out to be the unit's last plan.
    UnitPlan planHoldingWarnings(Selection& unit, const UnitRecipe& recipe);
    UnitPlan planPass(Selection& unit, const UnitRecipe& recipe, bool quiet, bool holdWarnings);
    void warnUnconverged(const std::vector<PlannedAction>& actions, const UnitRecipe& recipe);
    void rebuildUnit(Selection& unit, bool recalculate);
    Selection* findUnit(const std::string& id);
    // Kept with the loaded data (across imports): what an entry offers depends only on its child
    // lists and the shared data, and every plan asks it again of the same datasheets and models.
    const std::vector<EntryCandidate>& candidatesOf(const SelectionEntry& entry);
    const SelectionEntry* entryFor(const Selection& selection);
    bool unitHasCategory(const Selection& unit, const std::string& keyword) const;
    bool addsCategoryNamed(const SelectionEntry& entry, const std::string& keyword);
    void scaleModelChildren(Selection& selection, std::int64_t change);
    // What a plan reads of a unit's tree, written out: two trees of one shape plan alike.
    static std::string shapeOf(const Selection& unit);
    // Moves the children the predicate names out of the list into retired_.
    template <typename Pred>
    void retireWhere(std::vector<std::unique_ptr<Selection>>& list, Pred pred);
    bool candidateSubtreeCarries(const SelectionEntry& entry, const std::string& name, int depth);

    RulesState& state_;
    std::shared_ptr<ArmyList> list_;
    std::vector<ImportWarning>& warnings_;
    std::vector<const UnitRecipe*> deferred_;
    std::int64_t matcherCalls_ = 0;
    NameTokens::Tokens factionTokens_;  // words of the list's catalogue name
    std::optional<std::vector<std::string>> missingLibraries_;  // of the loaded catalogue, found once
    Stats stats_;
    // Children removed by the plan being applied. A later action of the same plan tells a removed
    // child by its address; freed, that address could be reused by a child added meanwhile, and
    // the action would act on the wrong one.
    std::vector<std::unique_ptr<Selection>> retired_;
    // Per unit id, the recipe and the shape of the unit when a plan of it last found nothing to
    // do: the re-plan of a unit still of that shape, for the same recipe, would find nothing either.
    std::unordered_map<std::string, std::pair<const UnitRecipe*, std::string>> settledShapes_;
    UnitPlaces unitPlaces_;
};

}  // namespace tallyhorn
