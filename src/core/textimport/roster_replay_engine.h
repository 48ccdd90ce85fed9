#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/roster/unit_default_hook.h"
#include "core/building/entry_candidate_finder.h"
#include "core/textimport/import_recipe.h"
#include "core/textimport/unit_convergence.h"
#include "core/textimport/unit_places.h"

namespace tallyhorn {

class ArmyList;
class RulesState;
struct Selection;

// While an import step runs: its working state holds the roster as its list, and no saved unit
// default of the user is applied (those belong to the editor's lists and are read against the
// editor's catalogue; the import builds what the text says).
class ImportHostScope {
public:
    ImportHostScope(RulesState& state, const std::shared_ptr<ArmyList>& list);
    ImportHostScope(const ImportHostScope&) = delete;
    ImportHostScope& operator=(const ImportHostScope&) = delete;

private:
    ScopedUnitDefaultHook defaults_;
};

// One replay of an import recipe onto a new roster, built in a working state of the import's
// own (never the editor's): the list header here, units in a later step.
class RosterReplayEngine {
public:
    RosterReplayEngine(RulesState& state, ImportRecipe recipe, std::shared_ptr<ArmyList> list);
    ~RosterReplayEngine();
    RosterReplayEngine(const RosterReplayEngine&) = delete;
    RosterReplayEngine& operator=(const RosterReplayEngine&) = delete;

    const ImportRecipe& recipe() const { return recipe_; }
    const std::shared_ptr<ArmyList>& list() const { return list_; }

    // The warnings of this replay in the order they arose (the header's: stage header, no unit).
    std::vector<ImportWarning> warnings;
    // Set once a detachment of the detachment line was added.
    bool detachmentResolved = false;

    // The battle size and the detachments, in this order. The disposition follows once the
    // caller has looked up what the chosen detachments grant.
    void applyBattleSizeAndDetachments();
    void applyBattleSize();
    void applyDetachments();
    // Whether the roster takes a disposition (11th-edition rosters do).
    bool wantsDisposition() const;
    // Sets the disposition from the text's wish and the dispositions the detachments grant;
    // `lookupFailure` is why the grants could not all be read (the warning names it then).
    void applyDisposition(const std::vector<std::string>& granted, const std::optional<std::string>& lookupFailure = std::nullopt);

    // The units, in text order. The caller may instead run the steps one by one: beginUnits,
    // applyUnit for each recipe unit in order, then finishUnits (so that it can give the event
    // loop a turn between units).
    void applyUnits();
    void beginUnits();
    void applyUnit(std::size_t index);
    // Deferred enhancements, points, attached groups, sole hosts and loadouts.
    void finishUnits();
    // Recomputes the roster, re-plans every unit once, and compares the total and the
    // constraints; returns the total.
    std::int64_t finalizeList();

    // The unit builder of this import (made by beginUnits) and the units it built.
    std::unique_ptr<UnitConvergence> convergence;
    UnitSelections unitSelections;

    // The selectable catalogue entries under a selection's catalogue entry.
    std::vector<EntryCandidate> candidatesFor(const Selection& selection);
    // The candidates a detachment line names (several parts split at ","), or none.
    std::optional<std::vector<EntryCandidate>> resolveDetachmentCandidates(std::string_view line,
                                                                           const std::vector<EntryCandidate>& candidates);
    // The candidates one detachment name stands for, or none.
    std::optional<std::vector<EntryCandidate>> resolveDetachmentLine(std::string_view line,
                                                                     const std::vector<EntryCandidate>& candidates);

private:
    // The detachments a part of the line joins with a connector word that do resolve, into kept;
    // the names that do not, into missing (the whole part when none resolves).
    void keepJoinedNames(std::string_view part, const std::vector<EntryCandidate>& candidates,
                         std::vector<EntryCandidate>& kept, std::vector<std::string>& missing);
    // The line cut at one " and " (or its like) into two parts that both resolve, or none.
    std::optional<std::vector<EntryCandidate>> splitAtConnector(std::string_view line,
                                                                const std::vector<EntryCandidate>& candidates);
    Selection* forceSelectionContaining(std::string_view text) const;
    void replaceChildren(Selection& selection, const std::vector<EntryCandidate>& chosen, bool recalculate);
    void rebuildTopLevel(Selection& selection, const SelectionEntry& entry, bool recalculate);
    void warn(std::string message);
    void applyAttachments();
    void attachSoleHosts();
    Selection* unitById(const std::string& id);

    void stopTrackingCounts();

    RulesState& state_;
    ImportRecipe recipe_;
    std::shared_ptr<ArmyList> list_;
    // The units are built one at a time: the engine keeps the force's counts up to date instead
    // of recounting every selection for each unit.
    bool trackingCounts_ = false;
    UnitPlaces unitPlaces_;
};

}  // namespace tallyhorn
