#pragma once

// A realistic 2,000-point Space Marines list on real 10th-edition data, built the way the editor
// builds it (units with their required and default options), with a Captain attached to a squad.

#include <algorithm>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "core/building/child_selection_builder.h"
#include "core/building/force_builder.h"
#include "core/building/unit_builder.h"
#include "core/rules/rules_state.h"
#include "rules_real_data.h"

namespace tallyhorn::test {

struct RealListWorld {
    RulesState state;
    std::shared_ptr<ArmyList> list;
    Force* force = nullptr;
    std::vector<std::string> missing;  // unit names the data did not have

    // The units of the list, in the order added; `copies` repeats the whole list that often, and
    // `copies` 0 makes a list of the first six units alone (about 500 points).
    static const std::vector<std::string>& unitNames() {
        static const std::vector<std::string> names = {
            "Captain",          "Lieutenant",       "Intercessor Squad",    "Intercessor Squad",
            "Assault Intercessor Squad", "Hellblaster Squad", "Terminator Squad", "Redemptor Dreadnought",
            "Infernus Squad",   "Eliminator Squad", "Outrider Squad",       "Inceptor Squad",
            "Devastator Squad", "Aggressor Squad",  "Ballistus Dreadnought", "Librarian",
            "Scout Squad",      "Repulsor"};
        return names;
    }

    RealListWorld(const RealGameData& data, int copies = 1) {
        auto catalogue = data.byFileName("Imperium - Space Marines.cat");
        std::set<std::string> missingLibraries;
        state.setGameData(data.gameSystem, catalogue, data.librariesOf(*catalogue, missingLibraries));
        state.rules().index().populateSharedSelectionEntries(true);
        list = std::make_shared<ArmyList>("list", "Strike Force", data.gameSystem->id);
        list->catalogue = catalogue->name;
        state.setArmyList(list);
        const ForceEntry* main = &data.gameSystem->forceEntries.front();
        for (const auto& f : data.gameSystem->forceEntries)
            if (f.name.find("Army Roster") != std::string::npos) main = &f;
        force = &addForceFromEntry(state, *list, *main, catalogue->name);
        force->catalogueId = catalogue->id;
        const std::size_t units = copies == 0 ? 6 : unitNames().size();
        for (int copy = 0; copy < std::max(copies, 1); ++copy)
            for (std::size_t at = 0; at < units; ++at) {
                const std::string& name = unitNames()[at];
                const SelectionEntry* root = nullptr;
                for (const auto& e : state.sharedData().selectionEntriesFromLinks)
                    if (e.name == name) {
                        root = &e;
                        break;
                    }
                if (!root) {
                    if (copy == 0) missing.push_back(name);
                    continue;
                }
                addSelectionFromEntry(state, *force, *root);
            }
        // The first Captain leads the first Intercessor Squad.
        Selection* captain = nullptr;
        Selection* squad = nullptr;
        for (const auto& s : force->selections) {
            if (!captain && s->name == "Captain") captain = s.get();
            if (!squad && s->name == "Intercessor Squad") squad = s.get();
        }
        if (captain && squad) captain->attached = squad->id;
        // The Captain is the Warlord.
        if (captain) {
            const SelectionEntry& entry = state.rules().index().getSharedEntryForSelection(*captain);
            for (const auto& l : entry.entryLinks) {
                if (l.name != "Warlord") continue;
                LinkTarget target = state.rules().index().getSelectionEntryFromEntryLink(l);
                if (auto* e = std::get_if<SelectionEntry>(&target); e && !e->id.empty()) {
                    AddSelectionOptions options;
                    options.entryLinkId = l.id;
                    options.warlordAllowed = true;
                    options.topLevelSection = captain;
                    addSelectionToSelection(state, *captain, *e, options);
                }
                break;
            }
        }
    }

    RulesEngine& engine() { return state.rules(); }

    std::size_t selectionCount() const {
        std::size_t n = 0;
        std::function<void(const Selection&)> visit = [&](const Selection& s) {
            ++n;
            for (const auto& c : s.children()) visit(*c);
        };
        for (const auto& s : force->selections) visit(*s);
        return n;
    }
};

}  // namespace tallyhorn::test
