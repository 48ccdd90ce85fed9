// Whole real lists replayed onto the complete 11th-edition catalogues in core alone: the units,
// their attachments, the Warlord and the per-model arrangement, with the finalisation's total
// and constraints. The match rate (units built without a warning of their own) is printed.

#include <gtest/gtest.h>

#include <algorithm>
#include <iostream>
#include <set>
#include <string>
#include <vector>

#include "../rules/rules_real_data.h"
#include "import_exact_support.h"
#include "core/roster/army_list.h"
#include "core/rules/cost_names.h"
#include "core/rules/constraints_service.h"
#include "core/rules/cost_service.h"
#include "core/rules/rules_state.h"
#include "core/textimport/import_name_matcher.h"
#include "core/textimport/real_list_texts.h"
#include "core/textimport/roster_replay_engine.h"
#include "core/textimport/text_format_registry.h"
#include "core/textimport/text_import_pipeline.h"
#include "support/test_data.h"

namespace tallyhorn {
namespace {

// Each real list's text parsed, with its catalogue loaded into a state of its own, handed on
// quietly; a list whose text or catalogue is missing fails the test and is skipped.
template <class F>
void forEachRealList(const test::RealGameData& data, F&& each) {
    for (const auto& list : test::realLists()) {
        SCOPED_TRACE(list.what);
        const auto parsed = parseTextFormat(list.text);
        const std::shared_ptr<const Catalogue> catalogue = data.byFileName(list.catalogue + ".json");
        if (!parsed || !catalogue) {
            ADD_FAILURE() << (parsed ? "no catalogue " + list.catalogue : std::string("the text does not parse"));
            continue;
        }
        RulesState state;
        test::loadRealCatalogue(state, data, catalogue);
        ScopedLogSink quiet([](LogLevel, std::string_view) {}, LogLevel::error);
        each(list, parsed->first, state);
    }
}

// The ordered tree of a list: every selection's name, count and slot, children in their order.
std::string orderedTree(const ArmyList& list) {
    std::string out;
    const auto walk = [&](const auto& self, const Selection& s, int depth) -> void {
        out += std::string(depth * 2, ' ') + std::to_string(s.number) + "x " + s.name + " [" + s.entryId + "|" +
               s.entryGroupId + "]\n";
        for (const auto& c : s.children()) self(self, *c, depth + 1);
    };
    for (const auto& force : list.forces())
        for (const auto& s : force->selections) walk(walk, *s, 0);
    return out;
}

// A text imports to one tree whatever the heap held before: the first import is kept alive while
// the second runs, so that the second's selections land at other addresses. An action that told
// a removed child by its address once acted on a new child given the freed address.
TEST(UnitImportRealData, AnImportBuildsTheSameTreeEachTime) {
    TALLYHORN_REQUIRE_GAME_DATA(dir, "wh40k-11e");
    const test::RealGameData& data = test::realGameData(dir);
    forEachRealList(data, [&](const test::RealList& list, const ImportRecipe& recipe, RulesState& state) {
        const auto importOnce = [&]() {
            ReplayAttempt attempt = textimport::beginHeaderReplay(state, recipe, list.catalogue);
            attempt.engine->applyDisposition({list.disposition});
            attempt.engine->applyUnits();
            attempt.engine->finalizeList();
            return attempt;
        };
        const ReplayAttempt first = importOnce();
        const std::string firstTree = orderedTree(*first.list);
        const ReplayAttempt second = importOnce();
        EXPECT_EQ(orderedTree(*second.list), firstTree);
    });
}

// What each entry offers is resolved once for the loaded data and kept across imports: a second
// import of the same text resolves none again and builds the same tree; a rebuilt index (new
// data) resolves them anew, so nothing read from the replaced lists is served.
TEST(UnitImportRealData, WhatAnEntryOffersIsResolvedOnceWhileTheDataStaysTheSame) {
    TALLYHORN_REQUIRE_GAME_DATA(dir, "wh40k-11e");
    const test::RealGameData& data = test::realGameData(dir);
    forEachRealList(data, [&](const test::RealList& list, const ImportRecipe& recipe, RulesState& state) {
        const auto importOnce = [&](std::int64_t& resolved) {
            ReplayAttempt attempt = textimport::beginHeaderReplay(state, recipe, list.catalogue);
            attempt.engine->applyDisposition({list.disposition});
            attempt.engine->applyUnits();
            attempt.engine->finalizeList();
            resolved = attempt.engine->convergence->stats().optionListsResolved;
            return orderedTree(*attempt.list);
        };
        std::int64_t first = 0, again = 0, rebuilt = 0;
        const std::string tree = importOnce(first);
        EXPECT_GT(first, 0);
        EXPECT_EQ(importOnce(again), tree);
        EXPECT_EQ(again, 0);
        state.populateSharedSelectionEntries();
        EXPECT_EQ(importOnce(rebuilt), tree);
        EXPECT_EQ(rebuilt, first);
    });
}

TEST(UnitImportRealData, WholeListsImportAsWritten) {
    TALLYHORN_REQUIRE_GAME_DATA(dir, "wh40k-11e");
    const test::RealGameData& data = test::realGameData(dir);
    std::size_t units = 0, clean = 0, lines = 0, linesMatched = 0;
    for (const auto& list : test::realLists()) {
        SCOPED_TRACE(list.what);
        const auto parsed = parseTextFormat(list.text);
        ASSERT_TRUE(parsed);
        const ImportRecipe& recipe = parsed->first;
        const std::shared_ptr<const Catalogue> catalogue = data.byFileName(list.catalogue + ".json");
        ASSERT_TRUE(catalogue);
        RulesState state;
        test::loadRealCatalogue(state, data, catalogue);
        ScopedLogSink quiet([](LogLevel, std::string_view) {}, LogLevel::error);
        ReplayAttempt attempt = textimport::beginHeaderReplay(state, recipe, list.catalogue);
        // What the reference data gives these detachments; a single one is chosen by itself.
        attempt.engine->applyDisposition({list.disposition});
        attempt.engine->applyUnits();
        const std::int64_t total = attempt.engine->finalizeList();
        const auto& warnings = attempt.engine->warnings;

        for (const auto& w : warnings) {
            const std::string text = toString(w);
            EXPECT_EQ(text.find("No matching datasheet"), std::string::npos) << text;
            EXPECT_EQ(text.find("List total is"), std::string::npos) << text;
            EXPECT_EQ(text.find("Constraint: "), std::string::npos) << text;
        }
        EXPECT_EQ(total, recipe.claimedPoints.value_or(-1));
        EXPECT_EQ(attempt.engine->unitSelections.size(), recipe.units.size());
        const auto& built = attempt.list->forces().front()->selections;
        std::vector<std::string> attached;
        for (const auto& s : built)
            if (s->attached)
                for (const auto& host : built)
                    if (host->id == *s->attached) attached.push_back(s->name + " -> " + host->name);
        EXPECT_EQ(attached, list.attached);
        std::string warlord;
        for (const auto& s : built) {
            std::vector<const Selection*> todo{s.get()};
            while (!todo.empty()) {
                const Selection* x = todo.back();
                todo.pop_back();
                for (const auto& c : x->children()) {
                    if (c->name == "Warlord") warlord = s->name;
                    todo.push_back(c.get());
                }
            }
        }
        EXPECT_EQ(warlord, list.warlord);
        EXPECT_EQ(test::arrangementsOf(*attempt.list), list.arranged);
        if (!list.models.empty()) {
            auto got = test::modelsOf(*attempt.list);
            auto want = list.models;
            std::sort(got.begin(), got.end());
            std::sort(want.begin(), want.end());
            EXPECT_EQ(got, want);
        }

        for (const auto& want : list.gear) {
            const auto arrow = want.find(" > "), colon = want.rfind(": ");
            EXPECT_EQ(test::gearCount(*attempt.list, want.substr(0, arrow), want.substr(arrow + 3, colon - arrow - 3)),
                      std::stoll(want.substr(colon + 2)))
                << want;
        }

        std::set<std::string> warned;
        for (const auto& w : warnings)
            if (w.stage == ImportStage::unit && w.unitName) {
                warned.insert(*w.unitName);
                std::cout << "  [" << list.what << "] " << toString(w) << "\n";
            }
        // The line rate: item lines whose name the built unit carries with the stated count.
        for (const auto& [unitRecipe, id] : attempt.engine->unitSelections) {
            const Selection* unit = nullptr;
            for (const auto& s : built)
                if (s->id == id) unit = s.get();
            if (!unit) continue;
            // Lines of one name are summed: a stack is often written as several lines.
            std::vector<std::pair<std::string, std::int64_t>> stated;
            for (const auto& g : unitRecipe->itemGroups)
                for (const auto& item : g.items) {
                    auto it = std::find_if(stated.begin(), stated.end(), [&](const auto& x) {
                        return ImportNameMatcher::normalize(x.first) == ImportNameMatcher::normalize(item.name);
                    });
                    if (it == stated.end()) stated.emplace_back(item.name, item.count);
                    else it->second += item.count;
                }
            for (const auto& [name, count] : stated) {
                // A model line also counts the variants named after its model ("Pathfinders
                // w/ ..."), unless the models of its very name make up its count ("7x Jakhal"
                // beside "1x Jakhal w/ mauler chainblade").
                std::int64_t named = 0, variants = 0;
                std::vector<const Selection*> todo;
                for (const auto& c : unit->children()) todo.push_back(c.get());
                while (!todo.empty()) {
                    const Selection* x = todo.back();
                    todo.pop_back();
                    const std::string base = x->name.substr(0, x->name.find(" w/"));
                    if (ImportNameMatcher::score(name, x->name) >= 90) named += x->number;
                    else if (x->type == "model" && ImportNameMatcher::score(name, base) >= 90) variants += x->number;
                    for (const auto& c : x->children()) todo.push_back(c.get());
                }
                const std::int64_t carried = named == count ? named : named + variants;
                ++lines;
                if (carried == count) ++linesMatched;
                else
                    std::cout << "  [" << list.what << "] line " << unitRecipe->name << ": " << count << "x " << name
                              << " (carried " << carried << ")\n";
            }
        }
        units += recipe.units.size();
        for (const auto& u : recipe.units)
            if (!warned.count(u.name)) ++clean;
    }
    std::cout << "Units matched without a warning: " << clean << " of " << units << "; item lines carried as stated: "
              << linesMatched << " of " << lines << "\n";
}

// While the units come in one by one the list's total is kept from the units already built, and
// each unit's points from its own tree: after every unit, and after the finalisation, both are
// what a count from scratch gives.
TEST(UnitImportRealData, RunningTotalsEqualAFreshCountAfterEveryUnit) {
    TALLYHORN_REQUIRE_GAME_DATA(dir, "wh40k-11e");
    const test::RealGameData& data = test::realGameData(dir);
    forEachRealList(data, [&](const test::RealList& list, const ImportRecipe& recipe, RulesState& state) {
        ReplayAttempt attempt = textimport::beginHeaderReplay(state, recipe, list.catalogue);
        attempt.engine->applyDisposition({list.disposition});
        attempt.engine->beginUnits();
        for (std::size_t i = 0; i < attempt.engine->recipe().units.size(); ++i) {
            attempt.engine->applyUnit(i);
            EXPECT_EQ(attempt.list->points, CostService::calculateTotalPoints(*attempt.list, CostNames::of(state.gameSystem())))
                << "after " << attempt.engine->recipe().units[i].name;
        }
        attempt.engine->finishUnits();
        const std::int64_t total = attempt.engine->finalizeList();
        EXPECT_EQ(total, CostService::calculateTotalPoints(*attempt.list, CostNames::of(state.gameSystem())));
    });
}

// The finalisation reports the broken rules of the list it returns, as a fresh check of that list
// finds them: each real list with its units three times over breaks the data's limits.
TEST(UnitImportRealData, TheFinalisationReportsWhatAFreshCheckOfTheBuiltListFinds) {
    TALLYHORN_REQUIRE_GAME_DATA(dir, "wh40k-11e");
    const test::RealGameData& data = test::realGameData(dir);
    forEachRealList(data, [&](const test::RealList& list, const ImportRecipe& text, RulesState& state) {
        ImportRecipe recipe = text;
        for (int copy = 0; copy < 2; ++copy)
            for (std::size_t i = 0; i < text.units.size(); ++i) {
                UnitRecipe unit = text.units[i];
                unit.attachGroup.reset();
                unit.attachRole.reset();
                recipe.units.push_back(std::move(unit));
            }
        ReplayAttempt attempt = textimport::beginHeaderReplay(state, recipe, list.catalogue);
        attempt.engine->applyDisposition({list.disposition});
        attempt.engine->applyUnits();
        attempt.engine->finalizeList();
        std::vector<std::string> reported;
        for (const auto& w : attempt.engine->warnings)
            if (w.stage == ImportStage::finalize && w.message.rfind("Constraint: ", 0) == 0) reported.push_back(w.message);
        std::vector<std::string> fresh;
        for (const auto& v : ConstraintsService(state).validateArmyList(*attempt.list))
            fresh.push_back("Constraint: " + v.message);
        EXPECT_FALSE(fresh.empty());
        EXPECT_EQ(reported, fresh);
    });
}

}  // namespace
}  // namespace tallyhorn
