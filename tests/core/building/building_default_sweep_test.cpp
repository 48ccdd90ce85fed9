// Default builds on real data: a unit built with its defaults holds every option its data
// requires, within the option's limits. A required option left out shows as "requires min of"
// on the fresh unit, one taken too often as "limited to max of".

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <iostream>
#include <iterator>
#include <set>
#include <variant>

#include "building_world.h"
#include "core/building/update_passes.h"
#include "core/rules/constraints_service.h"
#include "core/util/log.h"
#include "support/test_data.h"

namespace tallyhorn::test {
namespace {

std::vector<std::string> childNames(const Selection& s) {
    std::vector<std::string> out;
    for (const auto& c : s.children()) out.push_back(c->name + " x" + std::to_string(c->number));
    return out;
}

// The limits of option groups some of whose options lie in a library that is not installed
// (four 11th-edition libraries are missing from the test data): the defaults cannot be judged by
// them, as the option they would take may be one of those.
std::set<std::string> limitsWithMissingOptions(BuildingWorld& world) {
    std::set<std::string> out;
    if (world.missingLibraries.empty()) return out;
    RulesEngine& engine = world.state.rules();
    std::set<const void*> seen;
    std::function<void(const SelectionEntry&)> entry;
    std::function<void(const SelectionEntryGroup&)> group = [&](const SelectionEntryGroup& g) {
        if (!seen.insert(&g).second) return;
        for (const auto& l : g.entryLinks) {
            const LinkTarget target = engine.index().getSelectionEntryFromEntryLink(l, {.allowGroups = true});
            if (std::visit([](const auto& t) { return t.id.empty(); }, target))
                for (const auto& c : g.constraints) out.insert(c.id);
        }
        for (const auto& e : g.selectionEntries) entry(e);
        for (const auto& sub : g.selectionEntryGroups) group(sub);
    };
    entry = [&](const SelectionEntry& e) {
        if (!seen.insert(&e).second) return;
        for (const auto& c : e.selectionEntries) entry(c);
        for (const auto& g : e.selectionEntryGroups) group(g);
    };
    const SharedGameData& shared = world.state.sharedData();
    for (const auto& e : shared.sharedSelectionEntries) entry(e);
    for (const auto& g : shared.sharedSelectionEntryGroups) group(g);
    for (const auto& e : shared.selectionEntriesFromLinks) entry(e);
    return out;
}

std::vector<std::string> countViolations(RulesEngine& engine, ArmyList& list, const std::set<std::string>& unjudged = {}) {
    std::vector<std::string> out;
    for (const auto& v : engine.counts().forceCountMemo.run([&] { return ConstraintsService(engine.controller()).validateArmyList(list); }))
        if ((v.message.find(": requires min of") != std::string::npos ||
             v.message.find(": requires max of") != std::string::npos) &&
            !unjudged.count(v.constraint.id))
            out.push_back(v.message);
    return out;
}

// The count violations inside a fresh list's one unit: those of the list without the unit (the
// force's own rules) and those of the unit's own limits in its force are other matters.
std::vector<std::string> unitViolations(BuildingWorld& world, ArmyList& list, Force& force, const Selection& unit,
                                        const std::set<std::string>& unjudged = {}) {
    RulesEngine& engine = world.state.rules();
    std::vector<std::string> out = countViolations(engine, list, unjudged);
    auto taken = std::move(force.selections.back());
    force.selections.pop_back();
    runUpdatePasses(engine, list);
    for (const auto& m : countViolations(engine, list)) {
        auto it = std::find(out.begin(), out.end(), m);
        if (it != out.end()) out.erase(it);
    }
    force.selections.push_back(std::move(taken));
    runUpdatePasses(engine, list);
    // The Warlord is the list's to choose (the mandatory Warlord picks one), never a default. A
    // unit's own limit across the list (Company Heroes only beside a Captain or a Lieutenant) and
    // the limits of its categories (daemons allied to Chaos Space Marines only beside a matching
    // mark) are the list's rules, not option limits.
    std::set<std::string> listLimits;
    for (const auto& c : unit.constraints)
        if (c.scope == "roster") listLimits.insert(unit.name + ": requires " + c.type + " of ");
    std::set<std::string> categoryNames;
    std::function<void(const Selection&)> collect = [&](const Selection& s) {
        for (const auto& c : s.categories.value_or(std::vector<Category>{})) categoryNames.insert(c.name);
        for (const auto& child : s.children()) collect(*child);
    };
    collect(unit);
    auto limitedName = [](const std::string& m) {
        const auto end = m.find(": requires ");
        const auto start = m.rfind(" > ", end);
        return start == std::string::npos || end == std::string::npos ? std::string() : m.substr(start + 3, end - start - 3);
    };
    std::erase_if(out, [&](const std::string& m) {
        return m.starts_with(unit.name + " (in force):") || m.find("> Warlord:") != std::string::npos ||
               std::any_of(listLimits.begin(), listLimits.end(), [&](const std::string& p) { return m.starts_with(p); }) ||
               categoryNames.count(limitedName(m));
    });
    return out;
}

// The broken limits found are exactly the known ones: a new one fails, and so does a mended one
// still on the list.
void expectOnlyKnownBreaks(const std::set<std::string>& found, const std::set<std::string>& known) {
    std::vector<std::string> fresh, mended;
    std::set_difference(found.begin(), found.end(), known.begin(), known.end(), std::back_inserter(fresh));
    std::set_difference(known.begin(), known.end(), found.begin(), found.end(), std::back_inserter(mended));
    for (const auto& f : fresh) std::cout << "  new: " << f << "\n";
    for (const auto& f : mended) std::cout << "  no longer broken: " << f << "\n";
    EXPECT_TRUE(fresh.empty()) << fresh.size() << " new; first: " << fresh.front();
    EXPECT_TRUE(mended.empty()) << "mended, take it off the known list: " << mended.front();
}

TEST(RosterBuildingDefaults, CadreFirebladeTakesBothOfItsRequiredWeapons) {
    TALLYHORN_REQUIRE_GAME_DATA(dir, "wh40k-10e");
    const RealGameData& data = realGameData(dir);
    auto tau = data.byFileName("T'au Empire.cat");
    ASSERT_TRUE(tau);
    ScopedLogSink quiet([](LogLevel, std::string_view) {}, LogLevel::error);
    BuildingWorld world(data, tau);
    const SelectionEntry* root = world.rootEntry("Cadre Fireblade");
    ASSERT_TRUE(root);
    auto [list, force] = world.freshList();
    Selection& unit = addSelectionFromEntry(world.state, *force, *root);
    runUpdatePasses(world.state.rules(), *list);
    const auto names = childNames(unit);
    for (const char* weapon : {"Fireblade pulse rifle x1", "Close combat weapon x1"})
        EXPECT_NE(std::find(names.begin(), names.end(), weapon), names.end()) << weapon;
    EXPECT_EQ(unitViolations(world, *list, *force, unit), std::vector<std::string>{});
}

// Every unit of six large catalogues, built with its defaults. Units whose data hides them
// are passed over, as a list never offers them.
TEST(RosterBuildingDefaults, DefaultBuildsOfLargeCataloguesKeepTheirOptionLimits) {
    TALLYHORN_REQUIRE_GAME_DATA(dir, "wh40k-10e");
    const RealGameData& data = realGameData(dir);
    ScopedLogSink quiet([](LogLevel, std::string_view) {}, LogLevel::error);
    // Default builds that still break a limit of their options, each judged the data's own
    // (none at present). Listed so that a new one fails and a mended one is noticed.
    const std::set<std::string> known = {};
    int units = 0;
    std::set<std::string> found;
    for (const char* file : {"T'au Empire.cat", "Imperium - Space Marines.cat", "Imperium - Astra Militarum.cat",
                             "Imperium - Adepta Sororitas.cat", "Chaos - Chaos Space Marines.cat", "Aeldari - Craftworlds.cat"}) {
        auto catalogue = data.byFileName(file);
        ASSERT_TRUE(catalogue) << file;
        BuildingWorld world(data, catalogue);
        forEachFreshUnit(world, [&](const SelectionEntry& root, ArmyList& list, Force& force, Selection& unit) {
            ++units;
            for (const auto& m : unitViolations(world, list, force, unit))
                found.insert(std::string(file) + " / " + root.name + ": " + m);
        });
    }
    std::cout << "units built " << units << ", option limits broken " << found.size() << " (known " << known.size()
              << ")\n";
    EXPECT_GT(units, 550);
    expectOnlyKnownBreaks(found, known);
}

// Every unit of every faction catalogue of both editions, built with its defaults: none starts
// with an option limit broken inside it, which its own defaults would have met. Those were limits
// that follow the unit's size (one special weapon per ten models, taken by two models) and
// options that close others, read while the unit was still growing.
class RosterBuildingEveryDefault : public ::testing::TestWithParam<std::string> {};

TEST_P(RosterBuildingEveryDefault, FreshUnitsStartWithinTheirOptionLimits) {
    auto dir = gameDataDir(GetParam());
    if (!dir) TALLYHORN_SKIP_WITHOUT_DATA() << "game data '" << GetParam() << "' not found";
    const RealGameData& data = realGameData(*dir);
    ScopedLogSink quiet([](LogLevel, std::string_view) {}, LogLevel::error);
    int units = 0;
    std::set<std::string> found;
    for (const auto& [id, catalogue] : data.byId) {
        if (catalogue->library) continue;
        BuildingWorld world(data, catalogue);
        const std::set<std::string> unjudged = limitsWithMissingOptions(world);
        forEachFreshUnit(world, [&](const SelectionEntry& root, ArmyList& list, Force& force, Selection& unit) {
            ++units;
            for (const auto& m : unitViolations(world, list, force, unit, unjudged))
                found.insert(data.fileOfId.at(id) + " / " + root.name + ": " + m);
        });
    }
    std::cout << "[" << GetParam() << "] units built " << units << ", starting with a broken option limit "
              << found.size() << "\n";
    EXPECT_GT(units, 500);
    expectOnlyKnownBreaks(found, {});
}

INSTANTIATE_TEST_SUITE_P(RosterBuildingRealData, RosterBuildingEveryDefault, ::testing::Values("wh40k-10e", "wh40k-11e"),
                         [](const auto& info) { return info.param == "wh40k-10e" ? std::string("Tenth") : std::string("Eleventh"); });

}  // namespace
}  // namespace tallyhorn::test
