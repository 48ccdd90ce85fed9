// The passes the editor runs after an edit (modifiers only, the edited unit reset first) against
// the full recalculation, over scripted sessions on real 10th- and 11th-edition lists: after every
// edit both must leave every unit with the same points, categories, visibility and violations.
// Any cheaper road through the passes is held to this.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <iostream>
#include <map>
#include <set>
#include <sstream>

#include "core/building/update_passes.h"
#include "core/rules/cost_names.h"
#include "core/rules/cost_service.h"
#include "core/util/log.h"
#include "rules_scripted_session.h"
#include "support/test_data.h"

namespace tallyhorn::test {
namespace {

// What the passes compute for the list, as text so that a difference shows where it is.
std::string computedState(RulesState& state, const ArmyList& list) {
    std::ostringstream out;
    const CostNames names = CostNames::of(state.gameSystem());
    std::function<void(const Selection&, int)> tree = [&](const Selection& s, int depth) {
        out << std::string(depth * 2, ' ') << s.name << " x" << s.number << (s.hidden ? " hidden" : "");
        if (s.costs)
            for (const auto& c : *s.costs) out << " " << c.name << "=" << c.value;
        if (s.categories)
            for (const auto& c : *s.categories) out << " [" << c.entryId << (c.primary ? "*" : "") << "]";
        out << "\n";
        for (const auto& child : s.children()) tree(*child, depth + 1);
    };
    for (const auto& force : list.forces())
        for (const auto& s : force->selections) {
            out << "unit " << s->id << " points " << CostService::calculateSelectionPoints(*s, names) << "\n";
            tree(*s, 1);
        }
    out << "total " << list.points << "\n";
    if (const auto& v = state.rules().modifierPass().lastViolations)
        for (const auto& violation : *v) out << "violation " << violation.selectionId << ": " << violation.message << "\n";
    return out.str();
}

class PassEquivalence : public ::testing::TestWithParam<ScriptedSessionCase> {};

TEST_P(PassEquivalence, EditorPassesEqualFullPassesAfterEveryEdit) {
    const ScriptedSessionCase& c = GetParam();
    TALLYHORN_REQUIRE_GAME_DATA(dir, c.edition);
    ScopedLogSink quiet([](LogLevel, std::string_view) {}, LogLevel::error);
    ScriptedSession s(realGameData(dir), c.catalogueFile);
    if (!s.list) GTEST_SKIP() << c.catalogueFile << " is not in the data";
    // Units whose violations the editor's passes kept from the pass before, over the session:
    // the cheaper road is taken, so the comparison holds it.
    std::size_t unitsKept = 0;
    // Units whose modifier walk the editor's passes left out as changing nothing.
    std::size_t walksLeftOut = 0;
    // The editor's passes, then the full passes over the same list must find nothing to change.
    s.passes = [&](const EditPasses& passes, const std::string& what) {
        RulesEngine& engine = s.state.rules();
        runUpdatePasses(engine, *s.list, nullptr, {.reassessHidden = passes.reassessHidden, .recalculate = passes.recalculate});
        if (!passes.recalculate) {
            unitsKept += engine.modifierPass().unitValidations.reused;
            walksLeftOut += engine.modifierPass().unitModifiers.skipped;
        }
        const std::string editor = computedState(s.state, *s.list);
        runUpdatePasses(engine, *s.list, nullptr, {.reassessHidden = true, .recalculate = true});
        const std::string full = computedState(s.state, *s.list);
        EXPECT_EQ(editor, full) << "after " << what;
    };
    playSession(s, c);
    EXPECT_GT(unitsKept, 0u);
    EXPECT_GT(walksLeftOut, 0u);
    EXPECT_GE(s.edits, 20);
    std::cout << c.edition << ": " << s.edits << " edits compared\n";
}

INSTANTIATE_TEST_SUITE_P(RealLists, PassEquivalence, ::testing::ValuesIn(realSessionCases()), sessionCaseName);

}  // namespace
}  // namespace tallyhorn::test
