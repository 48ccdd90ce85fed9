// The update passes on a realistic 2,000-point Space Marines list of real 10th-edition data.

#include <gtest/gtest.h>

#include <cmath>

#include "core/building/update_passes.h"
#include "core/roster/army_list_parser.h"
#include "core/building/child_selection_builder.h"
#include "core/building/force_builder.h"
#include "core/building/unit_builder.h"
#include "core/rules/constraints_service.h"
#include "core/rules/cost_names.h"
#include "core/rules/cost_service.h"
#include "core/rules/rules_numbers.h"
#include "core/util/log.h"
#include "rules_real_list.h"
#include "support/test_data.h"

namespace tallyhorn::test {
namespace {

// Builds army lists from real data with the unit builders and compares points, violation messages
// and Warlord counts with values the tests work out themselves. Three tests start from
// RealListWorld and run the update passes, which return the points and leave the violations in the
// engine's modifier pass, to be read after the run. The last test sets up its own Orks state and
// looks only at what adding units does, with no update pass.
std::vector<std::string> messages(const std::vector<ConstraintViolation>& violations) {
    std::vector<std::string> out;
    for (const auto& v : violations) out.push_back(v.message);
    return out;
}

// Works out the points separately from the engine, as a check on it. Each node's cost is
// multiplied by its own number only, not by its parent's: a unit of 100 with a child costing 5 and
// numbered 3 gives 115. A number below 1 counts as 1, and a cost that does not parse counts as 0.
double treePoints(const Selection& s) {
    double sum = 0;
    if (s.costs)
        for (const auto& c : *s.costs)
            if (c.name == "pts") sum += rules_numbers::parseDecimal(c.value).value_or(0.0) * (s.number > 1 ? s.number : 1);
    for (const auto& child : s.children()) sum += treePoints(*child);
    return sum;
}

TEST(RulesRealList, PointsViolationsAndAStableSecondRun) {
    TALLYHORN_REQUIRE_GAME_DATA(dir, "wh40k-10e");
    ScopedLogSink quiet([](LogLevel, std::string_view) {}, LogLevel::error);
    RealListWorld w(realGameData(dir));
    // Stops here because a unit missing from the data would make the totals below meaningless.
    ASSERT_TRUE(w.missing.empty()) << w.missing.front();
    auto& engine = w.engine();
    const std::int64_t points = runUpdatePasses(engine, *w.list, nullptr, {.reassessHidden = true, .recalculate = true});
    double expected = 0;
    for (const auto& s : w.force->selections) expected += treePoints(*s);
    // Has to hold before the violations are dereferenced further down.
    ASSERT_TRUE(engine.modifierPass().lastViolations);
    EXPECT_EQ(points, std::llround(expected));
    EXPECT_EQ(w.list->points, points);
    // An empty list would satisfy the two equalities above with 0 points; these bounds show that
    // the units and their options were really added.
    EXPECT_GE(points, 1800);
    EXPECT_GE(w.selectionCount(), 140u);
    // A Warlord is chosen and every unit is legal as built: nothing to report.
    EXPECT_EQ(messages(*engine.modifierPass().lastViolations), std::vector<std::string>{});

    // A second run without an edit changes nothing, in either mode.
    const std::string before = ArmyListParser::generateXml(*w.list);
    // Held as a copy, so that the comparison after the next run is not of an object with itself.
    const auto violations = *engine.modifierPass().lastViolations;
    // Default options here, the full recalculation three lines on; both must arrive at the same
    // points and the same XML.
    EXPECT_EQ(runUpdatePasses(engine, *w.list), points);
    EXPECT_EQ(ArmyListParser::generateXml(*w.list), before);
    EXPECT_EQ(*engine.modifierPass().lastViolations, violations);
    EXPECT_EQ(runUpdatePasses(engine, *w.list, nullptr, {.reassessHidden = true, .recalculate = true}), points);
    EXPECT_EQ(ArmyListParser::generateXml(*w.list), before);

    // The per-run count memo changes no result: validation outside any run agrees.
    EXPECT_EQ(ConstraintsService(w.state).validateArmyList(*w.list), violations);
}

TEST(RulesRealList, EditsShowInPointsAndViolations) {
    TALLYHORN_REQUIRE_GAME_DATA(dir, "wh40k-10e");
    ScopedLogSink quiet([](LogLevel, std::string_view) {}, LogLevel::error);
    RealListWorld w(realGameData(dir));
    auto& engine = w.engine();
    const std::int64_t points = runUpdatePasses(engine, *w.list, nullptr, {.reassessHidden = true, .recalculate = true});
    // A second Captain takes the Warlord too: two Warlords.
    Selection* captain = nullptr;
    for (const auto& s : w.force->selections)
        if (s->name == "Captain") captain = s.get();
    ASSERT_NE(captain, nullptr);
    auto copy = captain->clone();
    // The clone is detached so that the two Captains do not both lead the same squad.
    copy->attached.reset();
    // Taken from the original's whole tree after the first run, so the expected total is the old
    // points plus exactly this amount.
    const std::int64_t captainPoints = CostService::calculateSelectionPoints(*captain, CostNames::of(w.state.gameSystem()));
    w.force->addSelection(std::move(copy));
    EXPECT_EQ(runUpdatePasses(engine, *w.list, nullptr, {.reassessHidden = true, .recalculate = true}),
              points + captainPoints);
    auto got = messages(*engine.modifierPass().lastViolations);
    // Looks for this one message among the others, since a second Captain may bring further
    // violations.
    EXPECT_NE(std::find(got.begin(), got.end(), "Force must have exactly one Warlord, but has 2"), got.end());
}

// Gives the unit the Warlord option of its own entry links, as the unit editor's tick does.
void takeWarlord(RealListWorld& w, Selection& unit) {
    const SelectionEntry& entry = w.state.rules().index().getSharedEntryForSelection(unit);
    // Only links directly on the unit's entry are searched, not those inside its groups.
    for (const auto& l : entry.entryLinks) {
        if (l.name != "Warlord") continue;
        LinkTarget target = w.state.rules().index().getSelectionEntryFromEntryLink(l);
        // Nothing is added if the link leads to a group or to no entry, and the caller is not
        // told; the test below therefore counts the Warlords afterwards.
        if (auto* e = std::get_if<SelectionEntry>(&target); e && !e->id.empty()) {
            AddSelectionOptions options;
            options.entryLinkId = l.id;
            options.warlordAllowed = true;
            options.topLevelSection = &unit;
            addSelectionToSelection(w.state, unit, *e, options);
        }
        return;
    }
}

// Counts by selection name through the whole tree, adding each match's number, so a unit with one
// Warlord option numbered 1 gives 1.
std::int64_t warlordsOf(const Selection& s) {
    std::int64_t n = s.name == "Warlord" ? s.number : 0;
    for (const auto& c : s.children()) n += warlordsOf(*c);
    return n;
}

// A second Warlord given to the Lieutenant is reported against the Lieutenant, not the Captain
// who was the Warlord first, nor any unit that merely could take one; the report carries the
// unit it belongs to.
TEST(RulesRealList, ASecondWarlordIsReportedAgainstTheUnitThatTookIt) {
    TALLYHORN_REQUIRE_GAME_DATA(dir, "wh40k-10e");
    ScopedLogSink quiet([](LogLevel, std::string_view) {}, LogLevel::error);
    RealListWorld w(realGameData(dir));
    Selection* lieutenant = nullptr;
    for (const auto& s : w.force->selections)
        if (s->name == "Lieutenant") lieutenant = s.get();
    ASSERT_NE(lieutenant, nullptr);
    // RealListWorld has already made the Captain the Warlord, so this is the second one.
    takeWarlord(w, *lieutenant);
    ASSERT_EQ(warlordsOf(*lieutenant), 1);
    runUpdatePasses(w.engine(), *w.list, nullptr, {.reassessHidden = true, .recalculate = true});
    ASSERT_TRUE(w.engine().modifierPass().lastViolations);
    std::vector<std::string> warlordReports;
    for (const auto& v : *w.engine().modifierPass().lastViolations) {
        // Messages starting with "Force must" concern the whole force and name no unit, so they
        // are left out; the remaining Warlord messages must all point at the Lieutenant.
        if (v.message.find("Warlord") == std::string::npos || v.message.starts_with("Force must")) continue;
        warlordReports.push_back(v.message);
        EXPECT_TRUE(v.message.starts_with("Lieutenant > ")) << v.message;
        EXPECT_EQ(v.selectionId, lieutenant->id) << v.message;
    }
    // With no matching report the loop would check nothing and still pass.
    EXPECT_FALSE(warlordReports.empty()) << "the category's maximum of one Warlord is reported";
}

// Ghazghkull must be the Warlord: the first one takes it from the Warboss, a second one (itself
// over its limit of one) does not take a second Warlord.
TEST(RulesRealList, ASecondCompulsoryWarlordIsNotTakenByItself) {
    TALLYHORN_REQUIRE_GAME_DATA(dir, "wh40k-10e");
    ScopedLogSink quiet([](LogLevel, std::string_view) {}, LogLevel::error);
    const RealGameData& data = realGameData(dir);
    RulesState state;
    auto catalogue = data.byFileName("Orks.cat");
    ASSERT_NE(catalogue, nullptr);
    std::set<std::string> missingLibraries;
    state.setGameData(data.gameSystem, catalogue, data.librariesOf(*catalogue, missingLibraries));
    state.rules().index().populateSharedSelectionEntries(true);
    auto list = std::make_shared<ArmyList>("list", "Waaagh", data.gameSystem->id);
    list->catalogue = catalogue->name;
    state.setArmyList(list);
    // The first force entry is the fallback when no name contains "Army Roster"; if several do,
    // the last one is used.
    const ForceEntry* main = &data.gameSystem->forceEntries.front();
    for (const auto& f : data.gameSystem->forceEntries)
        if (f.name.find("Army Roster") != std::string::npos) main = &f;
    Force& force = addForceFromEntry(state, *list, *main, catalogue->name);
    auto entryNamed = [&](const std::string& name) -> const SelectionEntry* {
        for (const auto& e : state.sharedData().selectionEntriesFromLinks)
            if (e.name == name) return &e;
        return nullptr;
    };
    const SelectionEntry* ghaz = entryNamed("Ghazghkull Thraka");
    ASSERT_NE(ghaz, nullptr);
    // Copied, so that the second add does not depend on a pointer into the state's shared list
    // after the first add has changed the state.
    const SelectionEntry ghazEntry = *ghaz;
    addSelectionFromEntry(state, force, ghazEntry);
    addSelectionFromEntry(state, force, ghazEntry);
    std::vector<std::int64_t> warlords;
    for (const auto& s : force.selections)
        if (s->name == "Ghazghkull Thraka") warlords.push_back(warlordsOf(*s));
    // The order follows the force's selections: the first one added holds the Warlord, the second
    // none. The extra parentheses keep the macro from splitting the braced list at its comma.
    EXPECT_EQ(warlords, (std::vector<std::int64_t>{1, 0}));
    std::int64_t total = 0;
    for (const auto& s : force.selections) total += warlordsOf(*s);
    // Counted over every unit in the force, so a Warlord left on a unit of another name would show
    // up here.
    EXPECT_EQ(total, 1);
}

}  // namespace
}  // namespace tallyhorn::test
