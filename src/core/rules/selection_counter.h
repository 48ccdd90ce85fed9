#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/roster/army_list.h"
#include "core/roster/force.h"
#include "core/roster/selection.h"
#include "core/rules/force_count_memo.h"
#include "core/rules/rule_subject.h"
#include "core/rules/rules_engine_options.h"
#include "core/rules/rules_host.h"
#include "core/rules/unit_validation_memo.h"

namespace tallyhorn {

// Where a selection stands among its siblings (the list that holds it).
struct SiblingLocation {
    const SelectionList* siblings = nullptr;
    std::size_t position = 0;
};

// Roster categories: each whose entry id is the child id counts 1.
std::int64_t countMatchingCategories(const std::vector<Category>& categories, std::string_view childId);
// The first selection of the tree (the selection first) whose entry path ends in the scope.
const Selection* findSelectionWithScope(const Selection& selection, std::string_view scope);
// The named cost of the selections and their subtrees, each line times its selection's number.
double sumNamedCost(const SelectionList& selections, std::string_view costName);
double sumNamedCost(const Selection& selection, std::string_view costName);

// The counts that the data's conditions and repeats ask of the roster under edit: selections,
// models, attachment groups and costs within a scope, with the memo that keeps the counts of
// forces for the length of a pass.
class SelectionCounter {
public:
    explicit SelectionCounter(RulesHost& host) : host_(host) {}
    SelectionCounter(const SelectionCounter&) = delete;
    SelectionCounter& operator=(const SelectionCounter&) = delete;

    // Matching selections in a list: a selection whose path (or, failing that, one of its
    // categories) names the child id counts its number and is not looked into further.
    std::int64_t countMatchingSelections(const SelectionList& items, std::string_view childId,
                                         const SelectionCountOptions& options = {}) const;
    // The same over the list holding the selection alone.
    std::int64_t countMatchingSelections(const Selection& item, std::string_view childId,
                                         const SelectionCountOptions& options = {}) const;
    // Matching selections in a scope for a subject.
    std::int64_t countMatchingSelectionsInScope(const RuleSubject& subject, std::string_view scope,
                                                std::string_view childId, const Selection& topLevelSelection,
                                                const ScopeCountOptions& options = {});
    // The parent of the subject in the roster tree; never nothing (the placeholder "Default
    // Selection" has an empty id).
    const Selection& getParentSelection(const RuleSubject& subject, const SelectionList& topSelections,
                                        const Selection& topLevelSelection);

    // The models of a selection and its children (and, when asked, all the way down).
    std::int64_t countModels(const Selection& item, const ModelCountOptions& options = {}) const;
    std::int64_t countModelsWithScope(const RuleSubject& subject, std::string_view scope,
                                      const Selection& topLevelSelection, bool includeChildSelections);
    std::int64_t associationGroupCount(const RuleSubject& subject, std::string_view scope, std::string_view childId,
                                       bool includeChildSelections, const Selection& topLevelSelection,
                                       bool models = false);
    // The selection's attachment partners whose path or categories name the child id (all of
    // them for an empty id or "any").
    std::int64_t attachmentLinkCount(const Selection& selection, std::string_view childId) const;
    double sumCostAcrossScope(std::string_view costName, std::string_view scope, const RuleSubject& subject,
                              const Selection& topLevelSelection);
    const Selection* costScopeAnchor(std::string_view scope, const RuleSubject& subject,
                                     const Selection& topLevelSelection) const;

    // Where the selection stands among its siblings; absent when no force holds it.
    std::optional<SiblingLocation> locateSelectionSiblings(const Selection& selection) const;

    // The force that holds the top-level selection (or, failing that, the subject); the first
    // force when neither is in the roster; null without a roster or forces.
    const Force* forceOf(const RuleSubject& subject, const Selection& topLevelSelection) const;
    // The roster's first force, or an empty force.
    const Force& firstForce() const;

    // A count over a force (the first force for the roster) described by value, held in the
    // pass's memo and written into `recording` while one is taken.
    std::int64_t forceCount(const Force* force, const ForceCountQuery& query);
    // While set, what a unit's validation reads beyond its own tree is written here: the force
    // counts, and the mark of reads that cannot be asked again by value.
    UnitReads* recording = nullptr;
    // While set, force counts are summed from each unit's share held there.
    UnitValidationMemo* shares = nullptr;
    void markUnrepeatable() const {
        if (recording) recording->unrepeatable = true;
    }

    // The counts of forces held for the length of a pass (and, while tracked, kept up to date
    // through the edits of a text import).
    ForceCountMemo forceCountMemo;

    // While the modifier pass walks the list's units one at a time, only the unit being walked
    // changes: a force count is then the held shares of the other units plus a fresh count of
    // that unit, so the pass stays linear in the list's size. Outside these walks (and while a
    // text import tracks its sums) every force count is counted afresh.
    void beginUnitWalks(const ArmyList& list);
    // The unit about to be walked; the one walked before keeps no share, it may have changed.
    void walkingUnit(const Selection* unit);
    void endUnitWalks();
    bool inUnitWalks() const { return unitWalks_.on; }

private:
    // The counts of every id over a force, in one walk of its trees, for as long as a read-only
    // pass holds (the trees cannot change under it): by [last segment only][into children].
    struct ForceIdCounts {
        const Force* force = nullptr;
        std::uint64_t generation = 0;
        bool built = false;
        std::unordered_map<std::string_view, std::int64_t> counts[2][2];
    };
    const ForceIdCounts& forceIdCounts(const Force& force);
    ForceIdCounts forceIdCounts_;

    std::int64_t countInSelection(const Selection& selection, std::string_view childId, bool lastOnly,
                                  bool includeChildren, bool oneLevel) const;
    // The count of the query within one top-level selection; a force's is the sum of its units'.
    std::int64_t countInUnit(const Selection& unit, const ForceCountQuery& query) const;

    // The units' shares of the force counts asked during the modifier pass's unit walks.
    struct UnitWalks {
        bool on = false;
        const ArmyList* list = nullptr;
        const Selection* active = nullptr;
        // Units walked so far, in order: their shares are counted again when next asked.
        std::vector<const Selection*> walked;
        struct ForceUnits {
            const Force* force = nullptr;
            std::vector<const Selection*> units;
            std::unordered_map<const Selection*, std::size_t> index;
        };
        std::vector<ForceUnits> forces;
        struct Held {
            std::size_t force = 0;
            std::vector<std::int64_t> per;
            std::int64_t settled = 0;
            std::size_t synced = 0;  // how much of `walked` is counted in
        };
        std::unordered_map<std::string, Held> byKey;
    };
    std::int64_t heldForceShares(const Force& force, const std::string& key, const ForceCountQuery& query);
    UnitWalks unitWalks_;
    bool selectionMatches(const Selection& selection, std::string_view childId, bool lastOnly) const;
    std::int64_t scopeCountForce(const Force* force, std::string_view childId, const char* keyPrefix);

    // Where each selection of the list was last found, by id: the force's index and the
    // positions down the tree to it. A place is followed and its id checked before it answers
    // (the passes rewrite the tree between asks); one that no longer holds the id is looked for
    // afresh and kept again.
    struct SiblingPlaces {
        const ArmyList* list = nullptr;
        std::unordered_map<std::string, std::vector<std::uint32_t>> places;
    };
    std::optional<SiblingLocation> heldSiblingPlace(const ArmyList& list, const std::string& id) const;
    mutable SiblingPlaces siblingPlaces_;

    RulesHost& host_;
};

}  // namespace tallyhorn
