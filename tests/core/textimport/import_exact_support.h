#pragma once

// A text imported onto a real 11th-edition catalogue in core alone, and the text exporter of our
// layouts as the program sets it up, for the import tests that read real data.

#include <algorithm>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "../rules/rules_real_data.h"
#include "core/building/association_slots.h"
#include "core/export/roster_text_exporter.h"
#include "core/roster/army_list.h"
#include "core/roster/force.h"
#include "core/roster/selection.h"
#include "core/rules/cost_names.h"
#include "core/rules/cost_service.h"
#include "core/rules/rules_state.h"
#include "core/structure/display_categories.h"
#include "core/textimport/roster_replay_engine.h"
#include "core/textimport/text_format_registry.h"
#include "core/textimport/text_import_pipeline.h"

#include <gtest/gtest.h>

namespace tallyhorn::test {

struct ExactImport {
    std::shared_ptr<ArmyList> list;
    std::vector<std::string> warnings;  // the parser's, then the replay's
    std::int64_t total = -1;
};

// The rules state over a real catalogue and its libraries, with its shared entries indexed.
inline void loadRealCatalogue(RulesState& state, const RealGameData& data, const std::shared_ptr<const Catalogue>& catalogue) {
    std::set<std::string> missing;
    state.setGameData(data.gameSystem, catalogue, data.librariesOf(*catalogue, missing));
    state.populateSharedSelectionEntries();
}

// Parsed, its header and units replayed and the list finalised on the named catalogue (its file
// name without ".json"); an unreadable text or an unknown catalogue fails the test.
inline ExactImport importExactly(const RealGameData& data, const std::string& text, const std::string& catalogueFile) {
    ExactImport out;
    const auto parsed = parseTextFormat(text);
    if (!parsed) {
        ADD_FAILURE() << "no reader takes the text";
        return out;
    }
    const std::shared_ptr<const Catalogue> catalogue = data.byFileName(catalogueFile + ".json");
    if (!catalogue) {
        ADD_FAILURE() << "no catalogue " << catalogueFile;
        return out;
    }
    RulesState state;
    loadRealCatalogue(state, data, catalogue);
    ScopedLogSink quiet([](LogLevel, std::string_view) {}, LogLevel::error);
    ReplayAttempt attempt = textimport::beginHeaderReplay(state, parsed->first, catalogueFile);
    attempt.engine->applyUnits();
    out.total = attempt.engine->finalizeList();
    out.list = attempt.list;
    for (const auto& w : parsed->first.warnings) out.warnings.push_back(toString(w));
    for (const auto& w : attempt.engine->warnings) out.warnings.push_back(toString(w));
    return out;
}

// The numbers of the selections named `name` below the units, summed.
inline std::int64_t numberBelowUnits(const ArmyList& list, const std::string& name) {
    std::int64_t n = 0;
    std::function<void(const Selection&)> walk = [&](const Selection& s) {
        if (s.name == name) n += s.number;
        for (const auto& c : s.children()) walk(*c);
    };
    for (const auto& unit : list.forces().front()->selections)
        for (const auto& c : unit->children()) walk(*c);
    return n;
}

// Per unit, its name, its points and every selection below it with its number, sorted: what a
// round trip must keep, wargear doubled or a second bundle included.
inline std::vector<std::string> exactUnitsOf(const ArmyList& list) {
    std::vector<std::string> units;
    for (const auto& force : list.forces())
        for (const auto& s : force->selections) {
            std::vector<std::string> below;
            std::vector<std::pair<const Selection*, std::string>> todo{{s.get(), ""}};
            while (!todo.empty()) {
                const auto [x, path] = todo.back();
                todo.pop_back();
                for (const auto& c : x->children()) {
                    const std::string at = path + "/" + c->name;
                    below.push_back(at + " x" + std::to_string(c->number));
                    todo.emplace_back(c.get(), at);
                }
            }
            std::sort(below.begin(), below.end());
            std::string line = s->name + " (" + std::to_string(CostService::calculateSelectionPoints(*s, CostNames::ofList(list))) + ")";
            for (const auto& b : below) line += " " + b;
            units.push_back(line);
        }
    std::sort(units.begin(), units.end());
    return units;
}

// Our text layouts with the system's categories and the export's association preparation over
// the host's catalogue; without a host the list goes as it is.
inline RosterTextExporter realDataTextExporter(RulesHost* host) {
    RosterTextExporter::Providers p;
    p.categoriesProvider = [](const ArmyList&) {
        std::vector<std::string> names;
        for (const auto& c : kSystemCategories) names.emplace_back(c.name);
        return names;
    };
    p.exportPreparer = [host](const ArmyList& l) { return host ? AssociationService(*host).prepareForExport(l) : l; };
    return RosterTextExporter(p);
}

}  // namespace tallyhorn::test
