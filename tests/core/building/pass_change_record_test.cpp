// What the update passes record of their own writes, held to what comparing every unit before
// and after them finds, over scripted sessions on real 10th- and 11th-edition lists: after every
// edit, on the editor's road and on the full one, the same units are named for the same kinds,
// while the units no pass wrote into are not looked at.

#include <gtest/gtest.h>

#include <algorithm>
#include <iostream>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "../rules/rules_scripted_session.h"
#include "core/building/update_passes.h"
#include "core/util/log.h"
#include "pass_snapshot.h"
#include "support/test_data.h"

namespace tallyhorn::test::pass_change_record {
namespace {

class PassChangeRecordOnRealLists : public ::testing::TestWithParam<ScriptedSessionCase> {};

TEST_P(PassChangeRecordOnRealLists, NamesWhatComparingEveryUnitFindsAfterEveryEdit) {
    const ScriptedSessionCase& c = GetParam();
    TALLYHORN_REQUIRE_GAME_DATA(dir, c.edition);
    ScopedLogSink quiet([](LogLevel, std::string_view) {}, LogLevel::error);
    ScriptedSession s(realGameData(dir), c.catalogueFile);
    if (!s.list) GTEST_SKIP() << c.catalogueFile << " is not in the data";
    int runs = 0;
    unsigned kindsSeen = 0;
    std::size_t editorUnits = 0, editorUnitsWritten = 0, selectionsNamed = 0;
    auto compare = [&](const UpdatePassOptions& options, const std::string& what) {
        RulesEngine& engine = s.state.rules();
        std::size_t units = 0;
        for (const auto& force : s.list->forces()) units += force->selections.size();
        const PassSnapshot snapshot(*s.list, engine.modifierPass().lastViolations);
        const SelectionSnapshot selections(*s.list);
        PassChanges recorded;
        runUpdatePasses(engine, *s.list, nullptr, options, recorded);
        const PassChanges found = snapshot.finish(*s.list, engine.modifierPass().lastViolations);
        EXPECT_EQ(namedBy(recorded), namedBy(found)) << what;
        // Found at the writes: no unit was written out whole to be compared.
        EXPECT_EQ(recorded.unitsCompared, 0u) << what;
        // Inside each unit, the selections that changed are named, and no others (a selection
        // new in the list may be named under the unit it was added to).
        std::set<std::string> fresh;
        const auto changed = selections.changed(*s.list, fresh);
        for (const auto& [unitId, ids] : changed) {
            const auto& named = recorded.selectionsOf(unitId);
            for (const std::string& id : ids)
                EXPECT_NE(std::find(named.begin(), named.end(), id), named.end()) << what << ": " << id << " in " << unitId;
        }
        for (const auto& unit : recorded.units)
            for (const std::string& id : unit.selectionIds) {
                const auto it = changed.find(unit.id);
                EXPECT_TRUE((it != changed.end() && it->second.count(id)) || fresh.count(id)) << what << ": " << id << " in " << unit.id;
                ++selectionsNamed;
            }
        ++runs;
        for (const auto& unit : found.units) kindsSeen |= unit.kinds;
        if (!options.recalculate) {
            editorUnits += units;
            editorUnitsWritten += recorded.unitsWritten;
        }
    };
    s.passes = [&](const EditPasses& passes, const std::string& what) {
        compare({.reassessHidden = passes.reassessHidden, .recalculate = passes.recalculate}, "editor's passes after " + what);
        // The full passes after it, as a list opened or read again gets them.
        compare({.reassessHidden = true, .recalculate = true}, "full passes after " + what);
    };
    playSession(s, c);
    EXPECT_GE(runs, 40);
    // The session changed costs, categories and violations (no edit in it makes the passes hide
    // or prune anything: the fixture of the passes' changes does).
    EXPECT_EQ(kindsSeen & (PassChanges::cost | PassChanges::categories | PassChanges::validation),
              PassChanges::cost | PassChanges::categories | PassChanges::validation);
    // The editor's passes wrote into fewer units than the list had: the rest were not looked at.
    EXPECT_LT(editorUnitsWritten, editorUnits);
    EXPECT_GT(selectionsNamed, 0u);
    std::cout << c.edition << ": " << runs << " runs compared; the editor's passes wrote into " << editorUnitsWritten
              << " of " << editorUnits << " units\n";
}

INSTANTIATE_TEST_SUITE_P(RealLists, PassChangeRecordOnRealLists, ::testing::ValuesIn(realSessionCases()), sessionCaseName);

}  // namespace
}  // namespace tallyhorn::test::pass_change_record
