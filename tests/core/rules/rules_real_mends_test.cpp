// Validation, scopes, category modifiers and points on real data, checked against the data files:
// - every option that a fresh 10th-edition unit must hold (a "min" per parent), removed, is
//   reported once, by name;
// - The Sanguinor (Blood Angels), Chaos Spawn (Chaos Space Marines) and Krootox Rampagers
//   (T'au Empire) are limited per force through a "max" in scope "parent" on the unit itself;
// - Gaslands offers its Sponsor only in the game-system file and counts in " Cans";
// - The Silent King (Necrons) carries "Character" and "The Silent King" on his model, not on the
//   unit: a list saved when the unit carried them must lose them when it is recalculated.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <iostream>
#include <map>
#include <set>

#include <fmt/format.h>

#include "../building/building_world.h"
#include "core/building/update_passes.h"
#include "core/roster/army_list_parser.h"
#include "core/building/child_selection_builder.h"
#include "core/rules/constraints_service.h"
#include "core/rules/cost_names.h"
#include "core/rules/cost_service.h"
#include "core/util/log.h"
#include "support/test_data.h"

namespace tallyhorn::test {
namespace {

std::vector<std::string> messagesOf(const std::optional<std::vector<ConstraintViolation>>& violations) {
    std::vector<std::string> out;
    if (violations)
        for (const auto& v : *violations) out.push_back(v.message);
    return out;
}

std::string_view lastSegmentOf(std::string_view path) {
    const auto pos = path.rfind("::");
    return pos == std::string_view::npos ? path : path.substr(pos + 2);
}

// The messages of `after` that `before` does not have (as multisets).
std::vector<std::string> added(std::vector<std::string> before, const std::vector<std::string>& after) {
    std::vector<std::string> out;
    for (const auto& m : after) {
        auto it = std::find(before.begin(), before.end(), m);
        if (it != before.end()) before.erase(it);
        else out.push_back(m);
    }
    return out;
}

// Takes out, one option at a time, every required direct child of every fresh unit of the
// repository's faction catalogues, and expects one report of the option's own limit, by name.
// With `afterUpdate`, the list is judged as the editor judges it: by the update passes that run
// after the removal.
void expectRequiredChildrenReported(const std::string& repository, bool afterUpdate = false) {
    auto dirFound = gameDataDir(repository);
    if (!dirFound) TALLYHORN_SKIP_WITHOUT_DATA() << "game data '" << repository << "' not found";
    const RealGameData& data = realGameData(*dirFound);
    ScopedLogSink quiet([](LogLevel, std::string_view) {}, LogLevel::error);
    int units = 0, unitsWithRequired = 0, required = 0;
    std::vector<std::string> failures;
    for (const auto& [id, catalogue] : data.byId) {
        if (catalogue->library) continue;
        BuildingWorld world(data, catalogue);
        RulesEngine& engine = world.state.rules();
        const auto roots = world.state.sharedData().selectionEntriesFromLinks.toVector();
        for (const auto& root : roots) {
            if (root.type != "unit" && root.type != "model") continue;
            auto [list, force] = world.freshList();
            Selection& unit = addSelectionFromEntry(world.state, *force, root);
            runUpdatePasses(engine, *list);
            // A unit that its data hides (a detachment's or Legends' unit) is not validated at all.
            if (unit.hidden || engine.conditions().isEntryHidden(root, &unit)) continue;
            ++units;
            // Each report as its constraint's id and its message.
            auto validate = [&, l = list] {
                std::vector<std::string> out;
                if (afterUpdate) {
                    runUpdatePasses(engine, *l);
                    for (const auto& v : engine.modifierPass().lastViolations.value_or(std::vector<ConstraintViolation>{}))
                        out.push_back(v.constraint.id + "|" + v.message);
                    return out;
                }
                for (const auto& v : engine.counts().forceCountMemo.run([&] { return ConstraintsService(world.state).validateArmyList(*l); }))
                    out.push_back(v.constraint.id + "|" + v.message);
                return out;
            };
            const std::vector<std::string> before = validate();
            std::set<std::string> seen;
            bool any = false;
            for (std::size_t i = 0; i < unit.children().size(); ++i) {
                const Selection& child = *unit.children()[i];
                const SelectionEntry& entry = engine.index().getSharedEntryForSelection(child);
                if (entry.id.empty() || !seen.insert(entry.id).second) continue;
                bool isRequired = false;
                std::set<std::string> ownIds;
                for (const auto& c : ConstraintsService(world.state).processConstraintModifiers(entry.constraints, child, entry, unit)) {
                    ownIds.insert(c.id);
                    if (c.type == "min" && c.scope == "parent" && c.field == "selections" && c.value >= 1) isRequired = true;
                }
                if (!isRequired) continue;
                ++required;
                any = true;
                const std::string entryId = entry.id, name = entry.name;
                // Take out every selection of the option, then put them back where they were.
                auto& children = *unit.selections;
                std::vector<std::pair<std::size_t, std::unique_ptr<Selection>>> taken;
                for (std::size_t k = children.size(); k-- > 0;)
                    if (lastSegmentOf(children[k]->entryId) == entryId) {
                        taken.emplace_back(k, std::move(children[k]));
                        children.erase(children.begin() + static_cast<std::ptrdiff_t>(k));
                    }
                const auto fresh = added(before, validate());
                for (auto it = taken.rbegin(); it != taken.rend(); ++it)
                    children.insert(children.begin() + static_cast<std::ptrdiff_t>(it->first), std::move(it->second));
                // Other rules may break as well (a model group's minimum, sometimes a group of the
                // same name); exactly one report is the option's own, and it names the option.
                // (Data reuses constraint ids between a group and its entry: both the id and the
                // name at the end of the path must be the option's.)
                const auto own = std::count_if(fresh.begin(), fresh.end(), [&](const std::string& m) {
                    const std::string text = m.substr(m.find('|') + 1);
                    return ownIds.count(m.substr(0, m.find('|'))) &&
                           (text.starts_with(name + ":") || text.find(" > " + name + ":") != std::string::npos);
                });
                const bool named = own == 1;
                if (!named) {
                    std::string got;
                    for (const auto& m : fresh) got += " [" + m + "]";
                    failures.push_back(data.fileOfId.at(id) + " / " + root.name + " without " + name + ":" +
                                       (got.empty() ? " nothing" : got));
                }
            }
            if (any) ++unitsWithRequired;
        }
    }
    std::cout << "[" << repository << "] units " << units << ", with required children " << unitsWithRequired
              << ", required children removed " << required << ", not reported once by name " << failures.size()
              << "\n";
    for (std::size_t i = 0; i < failures.size() && i < 20; ++i) std::cout << "  " << failures[i] << "\n";
    EXPECT_GT(unitsWithRequired, 500);
    EXPECT_TRUE(failures.empty()) << failures.size() << " of " << required << "; first: " << failures.front();
}

TEST(RulesRealMends, EveryRequiredDirectChildOfAFresh10eUnitIsReportedWhenMissing) {
    expectRequiredChildrenReported("wh40k-10e");
}

TEST(RulesRealMends, EveryRequiredDirectChildOfAFresh10eUnitIsReportedByTheUpdatePasses) {
    expectRequiredChildrenReported("wh40k-10e", true);
}

TEST(RulesRealMends, EveryRequiredDirectChildOfAFresh11eUnitIsReportedWhenMissing) {
    expectRequiredChildrenReported("wh40k-11e");
}

TEST(RulesRealMends, ParentLimitsOfTopLevelUnitsCountInTheirForce) {
    TALLYHORN_REQUIRE_GAME_DATA(dir, "wh40k-10e");
    const RealGameData& data = realGameData(dir);
    ScopedLogSink quiet([](LogLevel, std::string_view) {}, LogLevel::error);
    struct Case {
        const char* file;
        const char* unit;
        int allowed;
    } cases[] = {{"Imperium - Blood Angels.cat", "The Sanguinor", 1},
                 {"Chaos - Chaos Space Marines.cat", "Chaos Spawn", 3},
                 {"Chaos - World Eaters.cat", "Chaos Spawn", 3},
                 {"Chaos - Emperor's Children.cat", "Chaos Spawn", 3},
                 {"T'au Empire.cat", "Krootox Rampagers", 3}};
    for (const auto& c : cases) {
        auto catalogue = data.byFileName(c.file);
        ASSERT_TRUE(catalogue) << c.file;
        BuildingWorld world(data, catalogue);
        const SelectionEntry* root = world.rootEntry(c.unit);
        ASSERT_NE(root, nullptr) << c.unit;
        auto [list, force] = world.freshList();
        auto limitMessages = [&, l = list] {
            runUpdatePasses(world.state.rules(), *l);
            std::vector<std::string> out;
            for (const auto& m : messagesOf(world.state.rules().modifierPass().lastViolations))
                if (m.find(c.unit) != std::string::npos && m.find("max of " + std::to_string(c.allowed)) != std::string::npos)
                    out.push_back(m);
            return out;
        };
        for (int i = 0; i < c.allowed; ++i) addSelectionFromEntry(world.state, *force, *root);
        EXPECT_TRUE(limitMessages().empty()) << c.file << " / " << c.unit;
        addSelectionFromEntry(world.state, *force, *root);
        const auto got = limitMessages();
        ASSERT_EQ(got.size(), 1u) << c.file << " / " << c.unit;
        EXPECT_EQ(got.front(), fmt::format("{}: requires max of {}, but has {}", c.unit, c.allowed, c.allowed + 1));
    }
}

TEST(RulesRealMends, AGaslandsTeamOffersItsSponsorAndTotalsItsCans) {
    TALLYHORN_REQUIRE_GAME_DATA(dir, "gaslands");
    const RealGameData& data = realGameData(dir);
    ScopedLogSink quiet([](LogLevel, std::string_view) {}, LogLevel::error);
    auto catalogue = data.byFileName("Gaslands.cat");
    ASSERT_TRUE(catalogue);
    BuildingWorld world(data, catalogue);
    ASSERT_NE(world.rootEntry("Sponsor"), nullptr) << "the game system's own root entry link";
    auto [list, force] = world.freshList();
    // The Sponsor is required once per team (min 1 in the roster), so a new team starts with it.
    std::vector<std::string> names;
    for (const auto& s : force->selections) names.push_back(s->name);
    EXPECT_EQ(std::count(names.begin(), names.end(), "Sponsor"), 1) << "a new team's selections";
    const SelectionEntry* car = world.rootEntry("Car");
    ASSERT_NE(car, nullptr);
    addSelectionFromEntry(world.state, *force, *car);
    addSelectionFromEntry(world.state, *force, *car);
    const std::int64_t total = runUpdatePasses(world.state.rules(), *list);
    const double cans = independentPoints(*list, " Cans");
    EXPECT_GT(cans, 0);
    EXPECT_EQ(total, std::llround(cans));
    EXPECT_EQ(CostService::getTotalCostText(*list, CostNames::of(world.state.gameSystem())), fmt::format("{} Cans", total));
    std::cout << "[gaslands] two Cars and a Sponsor: " << total << " Cans\n";
    for (const auto& m : messagesOf(world.state.rules().modifierPass().lastViolations))
        EXPECT_EQ(m.find("Sponsor: at least"), std::string::npos) << m;
}

TEST(RulesRealMends, AGaslandsCarTakesARamWithinItsBuildSlots) {
    TALLYHORN_REQUIRE_GAME_DATA(dir, "gaslands");
    const RealGameData& data = realGameData(dir);
    ScopedLogSink quiet([](LogLevel, std::string_view) {}, LogLevel::error);
    auto catalogue = data.byFileName("Gaslands.cat");
    ASSERT_TRUE(catalogue);
    BuildingWorld world(data, catalogue);
    RulesEngine& engine = world.state.rules();
    const SelectionEntry* car = world.rootEntry("Car");
    ASSERT_NE(car, nullptr);
    // The Ram, somewhere below the Car's "Options" group, with the path of groups it is in.
    std::optional<SelectionEntry> ram;
    std::string groupPath;
    std::function<bool(const SelectionEntryGroup&, const std::string&)> find = [&](const SelectionEntryGroup& g,
                                                                                   const std::string& path) {
        const std::string here = path.empty() ? g.id.str() : path + "::" + g.id;
        for (const auto& e : g.selectionEntries)
            if (e.name == "Ram") {
                ram = e;
                groupPath = here;
                return true;
            }
        for (const auto& sub : g.selectionEntryGroups)
            if (find(sub, here)) return true;
        return false;
    };
    for (const auto& l : car->entryLinks) {
        LinkTarget t = engine.index().getSelectionEntryFromEntryLink(l, {.allowGroups = true, .groupOnly = true});
        if (auto* g = std::get_if<SelectionEntryGroup>(&t); g && g->name == "Options" && find(*g, "")) break;
    }
    ASSERT_TRUE(ram) << "a Ram among the Car's options";
    auto [list, force] = world.freshList();
    Selection& unit = addSelectionFromEntry(world.state, *force, *car);
    addSelectionToSelection(world.state, unit, *ram, {.entryLinkId = std::nullopt, .selectionEntryGroupId = groupPath, .topLevelSection = &unit});
    runUpdatePasses(engine, *list);
    for (const auto& m : messagesOf(engine.modifierPass().lastViolations)) EXPECT_EQ(m.find("Options"), std::string::npos) << m;
    // The build slots the Car has used show beside its cans.
    EXPECT_NE(CostService::getSelectionCostText(unit, *list, CostNames::of(world.state.gameSystem())).find("Build Slots"), std::string::npos)
        << CostService::getSelectionCostText(unit, *list, CostNames::of(world.state.gameSystem()));
}

TEST(RulesRealMends, ReopenedSilentKingOfOlderDataValidatesLikeAFreshOne) {
    TALLYHORN_REQUIRE_GAME_DATA(dir, "wh40k-10e");
    const RealGameData& data = realGameData(dir);
    ScopedLogSink quiet([](LogLevel, std::string_view) {}, LogLevel::error);
    auto catalogue = data.byFileName("Necrons.cat");
    ASSERT_TRUE(catalogue);
    BuildingWorld world(data, catalogue);
    RulesEngine& engine = world.state.rules();
    const SelectionEntry* root = world.rootEntry("The Silent King");
    ASSERT_NE(root, nullptr);
    auto [list, force] = world.freshList();
    Selection& king = addSelectionFromEntry(world.state, *force, *root);
    runUpdatePasses(engine, *list);
    const auto freshMessages = messagesOf(engine.modifierPass().lastViolations);
    auto categoryIds = [](const Selection& s) {
        std::vector<std::string> ids;
        for (const auto& c : s.categories.value_or(std::vector<Category>{})) ids.push_back(c.entryId);
        return ids;
    };
    const auto freshCategories = categoryIds(king);
    for (const auto& m : freshMessages) EXPECT_EQ(m.find("The Silent King"), std::string::npos) << m;

    // The file of the older data: the unit itself carries the model's two categories.
    king.categories->push_back(Category{false, "9cfd-1c32-585f-7d5c", "old-1", "Character", {}, {}});
    king.categories->push_back(Category{false, "b3d2-4ee4-ee72-af89", "old-2", "The Silent King", {}, {}});
    auto reopened = std::make_shared<ArmyList>(ArmyListParser::parseArmyList(ArmyListParser::generateXml(*list)));
    world.state.setArmyList(reopened);
    const Selection& reopenedKing = *reopened->forces().front()->selections.back();
    ASSERT_EQ(reopenedKing.name, "The Silent King");
    // An ordinary update keeps what the file says, and the unit breaks the one-per-force limit
    // of its own category.
    runUpdatePasses(engine, *reopened);
    const auto stale = added(freshMessages, messagesOf(engine.modifierPass().lastViolations));
    ASSERT_EQ(stale.size(), 1u);
    EXPECT_NE(stale.front().find("max of 1"), std::string::npos) << stale.front();
    // The recalculation after a data change leaves the categories the entry now gives.
    runUpdatePasses(engine, *reopened, nullptr, {.reassessHidden = true, .recalculate = true});
    EXPECT_EQ(categoryIds(reopenedKing), freshCategories);
    EXPECT_EQ(messagesOf(engine.modifierPass().lastViolations), freshMessages);
}

}  // namespace
}  // namespace tallyhorn::test
