#pragma once

// A scripted editing session on a real 10th- or 11th-edition list: units added, a leader
// attached, every option of the first units ticked and unticked, model lines taken past their
// size and back, a unit duplicated and removed, one unit taken past its roster limit. What runs
// the passes after each edit is the test's own.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "core/building/force_builder.h"
#include "core/building/size_defaults.h"
#include "core/building/unit_builder.h"
#include "core/edit/list_edit.h"
#include "core/edit/option_count_edit.h"
#include "core/edit/unit_edits.h"
#include "core/rules/rules_state.h"
#include "rules_real_data.h"

namespace tallyhorn::test {

struct ScriptedSession {
    RulesState state;
    std::shared_ptr<ArmyList> list;
    Force* force = nullptr;
    int edits = 0;
    std::size_t violations = 0;

    ScriptedSession(const RealGameData& data, const std::string& catalogueFile) {
        auto catalogue = data.byFileName(catalogueFile);
        if (!catalogue) return;
        std::set<std::string> missing;
        state.setGameData(data.gameSystem, catalogue, data.librariesOf(*catalogue, missing));
        state.rules().index().populateSharedSelectionEntries(true);
        list = std::make_shared<ArmyList>("list", "Session", data.gameSystem->id);
        list->catalogue = catalogue->name;
        state.setArmyList(list);
        const ForceEntry* main = &data.gameSystem->forceEntries.front();
        for (const auto& f : data.gameSystem->forceEntries)
            if (f.name.find("Army Roster") != std::string::npos) main = &f;
        force = &addForceFromEntry(state, *list, *main, catalogue->name);
        force->catalogueId = catalogue->id;
    }

    const SelectionEntry* rootNamed(const std::string& name) {
        for (const auto& e : state.sharedData().selectionEntriesFromLinks)
            if (e.name == name) return &e;
        return nullptr;
    }

    // What runs the passes after an edit, the edited unit already reset as the application
    // resets it; the session's violations are read from the engine afterwards.
    std::function<void(const EditPasses&, const std::string& what)> passes;

    // The edit applied and the passes run on it as the application runs them.
    void applyAndCompare(ListEdit& edit, const std::string& what) {
        edit.apply(*list);
        const EditPasses run = edit.passes();
        if (!run.run) return;
        ++edits;
        RulesEngine& engine = state.rules();
        if (!run.rebuildUnitId.empty())
            if (Selection* unit = list_edit_lookup::topLevelUnit(*list, run.rebuildUnitId)) {
                engine.catalogueReset().resetSelectionToCatalogState(*unit);
                repopulateSizeDefaults(engine, *unit, run.sizeChanged);
            }
        passes(run, what);
        violations = engine.modifierPass().lastViolations ? engine.modifierPass().lastViolations->size() : 0;
    }

    Selection* unitById(const std::string& id) { return list_edit_lookup::topLevelUnit(*list, id); }

    // Every option offered right below the unit (its own entries and links, and those of its
    // groups) ticked and then unticked again.
    void tickEveryOption(const std::string& unitId) {
        Selection* unit = unitById(unitId);
        if (!unit) return;
        const SelectionEntry entry = state.rules().index().getSharedEntryForSelection(*unit);
        std::vector<std::pair<SelectionEntry, std::optional<std::string>>> options;
        auto collect = [&](const SharedList<SelectionEntry>& entries, const SharedList<EntryLink>& links) {
            for (const auto& e : entries) options.emplace_back(e, std::nullopt);
            for (const auto& l : links) {
                LinkTarget target = state.rules().index().getSelectionEntryFromEntryLink(l);
                if (auto* e = std::get_if<SelectionEntry>(&target); e && !e->id.empty()) options.emplace_back(*e, l.id);
            }
        };
        collect(entry.selectionEntries, entry.entryLinks);
        for (const auto& g : entry.selectionEntryGroups) collect(g.selectionEntries, g.entryLinks);
        for (const auto& [option, linkId] : options) {
            unit = unitById(unitId);
            if (!unit) return;
            std::set<std::string> before;
            for (const auto& c : unit->children()) before.insert(c->id);
            OptionCountEdit tick(state, OptionCountEdit::Kind::tick, {unitId, unitId, ""}, option);
            tick.ticked(true, linkId);
            applyAndCompare(tick, "ticking " + option.name + " on " + unit->name);
            unit = unitById(unitId);
            if (!unit) return;
            std::string added;
            for (const auto& c : unit->children())
                if (!before.count(c->id) && c->entryId.ends_with(option.id)) added = c->id;
            if (added.empty()) continue;
            OptionCountEdit untick(state, OptionCountEdit::Kind::tick, {unitId, unitId, added}, option);
            untick.ticked(false, linkId);
            applyAndCompare(untick, "unticking " + option.name + " on " + unit->name);
        }
    }

    // The unit's largest model line taken up one at a time until the unit breaks its size (at
    // most `steps` times) and down again: the unit's own violations come and go.
    int overfill(const std::string& unitId, int steps) {
        Selection* unit = unitById(unitId);
        if (!unit) return 0;
        const Selection* line = nullptr;
        for (const auto& c : unit->children())
            if (!line || c->number > line->number) line = c.get();
        if (!line) return 0;
        const std::string lineId = line->id;
        const SelectionEntry entry = state.rules().index().getSharedEntryForSelection(*line);
        if (entry.id.empty()) return 0;
        const std::size_t before = violations;
        int taken = 0;
        while (taken < steps && violations == before) {
            OptionCountEdit plus(state, OptionCountEdit::Kind::plus, {unitId, unitId, lineId}, entry);
            applyAndCompare(plus, "one more " + entry.name);
            ++taken;
        }
        const bool broke = violations > before;
        for (; taken > 0; --taken) {
            OptionCountEdit minus(state, OptionCountEdit::Kind::minus, {unitId, unitId, lineId}, entry);
            applyAndCompare(minus, "one " + entry.name + " fewer");
        }
        EXPECT_EQ(violations, before) << "after taking " << entry.name << " back down";
        return broke ? 1 : 0;
    }

    std::string addUnit(const SelectionEntry& entry) {
        AddUnitEdit add(state, 0, entry);
        applyAndCompare(add, "adding " + entry.name);
        return add.addedId();
    }
};

// The units of each session: some options of each are ticked and unticked, then units are added,
// duplicated and removed.
struct ScriptedSessionCase {
    const char* edition;
    const char* catalogueFile;
    std::vector<std::string> units;
    // A unit the roster allows three of.
    std::string limitedUnit;
};

inline void PrintTo(const ScriptedSessionCase& c, std::ostream* os) { *os << c.edition << " " << c.catalogueFile; }

// The sessions of both editions.
inline std::vector<ScriptedSessionCase> realSessionCases() {
    return {ScriptedSessionCase{"wh40k-10e", "Imperium - Space Marines.cat",
                    {"Captain", "Intercessor Squad", "Lieutenant", "Terminator Squad", "Redemptor Dreadnought",
                     "Scout Squad"},
                    "Terminator Squad"},
        ScriptedSessionCase{"wh40k-11e", "Orks.json",
                    {"Beastboss", "Beast Snagga Boyz", "Warboss (Armageddon)", "Boyz", "Deff Dread", "Flash Gitz"},
                    "Deff Dread"}};
}

inline std::string sessionCaseName(const ::testing::TestParamInfo<ScriptedSessionCase>& info) {
    return std::string(info.param.edition == std::string("wh40k-10e") ? "Tenth" : "Eleventh");
}

// Plays the session's script; the units the data lacks are left out.
inline void playSession(ScriptedSession& s, const ScriptedSessionCase& c) {
    std::vector<std::string> ids;
    for (const auto& name : c.units) {
        // A unit the snapshot of the data lacks is left out.
        const SelectionEntry* root = s.rootNamed(name);
        if (!root) continue;
        const SelectionEntry entry = *root;
        ids.push_back(s.addUnit(entry));
        ASSERT_FALSE(ids.back().empty()) << name;
    }
    ASSERT_GE(ids.size(), 4u) << "too few of the units are in the data";
    // A leader attached to the unit after it, when the data lets it lead.
    {
        AttachUnitEdit attach(ids[0], ids[1]);
        s.applyAndCompare(attach, "attaching");
    }
    for (std::size_t i = 0; i < ids.size() && i < 4; ++i) s.tickEveryOption(ids[i]);
    {
        int broken = 0;
        for (std::size_t i = 1; i < ids.size(); ++i) broken += s.overfill(ids[i], 12);
        EXPECT_GT(broken, 0) << "no unit broke its size";
    }
    {
        DuplicateUnitEdit duplicate(ids[1]);
        s.applyAndCompare(duplicate, "duplicating");
        ASSERT_FALSE(duplicate.copyId().empty());
        s.tickEveryOption(duplicate.copyId());
        RemoveUnitEdit remove(duplicate.copyId());
        s.applyAndCompare(remove, "removing the copy");
    }
    {
        RemoveUnitEdit remove(ids[0]);
        s.applyAndCompare(remove, "removing the leader");
    }
    // A unit taken past its limit on the roster and one of them removed again: the copies left
    // behind are unchanged, but what they break is not.
    if (const SelectionEntry* root = s.rootNamed(c.limitedUnit)) {
        const SelectionEntry entry = *root;
        const std::size_t before = s.violations;
        std::vector<std::string> copies;
        auto held = [&] {
            return std::count_if(s.force->selections.begin(), s.force->selections.end(),
                                 [&](const auto& u) { return u->name == entry.name; });
        };
        while (held() < 4) copies.push_back(s.addUnit(entry));
        EXPECT_GT(s.violations, before) << "four of " << c.limitedUnit << " break no limit";
        RemoveUnitEdit remove(copies.front());
        s.applyAndCompare(remove, "removing one of four " + c.limitedUnit);
        EXPECT_EQ(s.violations, before);
    }
}

}  // namespace tallyhorn::test
