// Real lists saved and opened again: the passes that run when a list is reopened keep every
// choice whose entry the data still declares; two models of one entry with different wargear
// stay two, each with its own wargear.

#include "core/building/update_passes.h"
#include <gtest/gtest.h>

#include <functional>
#include <map>

#include "building_world.h"
#include "core/roster/army_list_parser.h"
#include "core/util/log.h"
#include "support/test_data.h"

namespace tallyhorn::test {
namespace {

struct SavedList {
    const char* edition;
    const char* catalogue;
    std::vector<const char*> units;
};

// Each selection of the list by its id: entry path and number.
std::map<std::string, std::pair<std::string, std::int64_t>> reopenChoices(const ArmyList& list) {
    std::map<std::string, std::pair<std::string, std::int64_t>> out;
    std::function<void(const Selection&)> visit = [&](const Selection& s) {
        out[s.id] = {s.entryId, s.number};
        for (const auto& c : s.children()) visit(*c);
    };
    for (const auto& f : list.forces())
        for (const auto& s : f->selections) visit(*s);
    return out;
}

// Splits the first model of the unit that stands for several models and carries wargear into
// two models of one entry with different wargear: one copy keeps its first weapon only.
bool splitAModel(Selection& unit) {
    if (!unit.selections) return false;
    for (auto& model : *unit.selections) {
        if (model->type != "model" || model->number < 2 || model->children().size() < 2) continue;
        const std::int64_t copies = model->number;
        auto single = model->clone();
        single->number = 1;
        for (auto& c : *single->selections) c->number = std::max<std::int64_t>(c->number / copies, 1);
        single->selections->erase(single->selections->begin() + 1, single->selections->end());
        model->number = copies - 1;
        for (auto& c : *model->selections)
            if (c->number % copies == 0) c->number = c->number / copies * (copies - 1);
        unit.selections->push_back(std::move(single));
        return true;
    }
    return false;
}

TEST(RosterBuildingReopen, RealListsKeepEveryChoiceTheDataStillDeclares) {
    const SavedList lists[] = {
        {"wh40k-10e", "Tyranids.cat", {"Termagants", "Hive Tyrant", "Neurogaunts"}},
        {"wh40k-10e", "T'au Empire.cat", {"Strike Team", "Cadre Fireblade", "Stealth Battlesuits"}},
        {"wh40k-11e", "Necrons.json", {"Necron Warriors", "Overlord", "Immortals"}},
    };
    int checked = 0;
    for (const SavedList& saved : lists) {
        auto dir = gameDataDir(saved.edition);
        if (!dir) continue;
        const RealGameData& data = realGameData(*dir);
        auto catalogue = data.byFileName(saved.catalogue);
        ASSERT_TRUE(catalogue) << saved.catalogue;
        ScopedLogSink quiet([](LogLevel, std::string_view) {}, LogLevel::error);
        BuildingWorld world(data, catalogue);
        RulesEngine& engine = world.state.rules();
        auto [list, force] = world.freshList();
        std::vector<Selection*> units;
        for (const char* name : saved.units) {
            const SelectionEntry* root = world.rootEntry(name);
            ASSERT_TRUE(root) << saved.catalogue << " / " << name;
            units.push_back(&addSelectionFromEntry(world.state, *force, *root));
            runUpdatePasses(engine, *list);
        }
        bool split = false;
        for (Selection* unit : units)
            if (!split) split = splitAModel(*unit);
        ASSERT_TRUE(split) << saved.catalogue << ": no unit of several models with wargear";
        const auto before = reopenChoices(*list);

        // Opened as saved (the data unchanged), and opened after a data change, when the list is
        // rebuilt from the catalogue: every choice stays, and the two models stay two.
        for (const bool recalculate : {false, true}) {
            auto reopened =
                std::make_shared<ArmyList>(ArmyListParser::parseArmyList(ArmyListParser::generateXml(*list)));
            world.state.setArmyList(reopened);
            runUpdatePasses(engine, *reopened, nullptr,
                                   {.skipPopulate = false, .reassessHidden = recalculate, .recalculate = recalculate});
            const auto after = reopenChoices(*reopened);
            for (const auto& [id, choice] : before) {
                Selection probe(id, "", choice.first, choice.second);
                if (engine.index().getSharedEntryForSelection(probe).id.empty()) continue;
                ++checked;
                auto it = after.find(id);
                ASSERT_NE(it, after.end()) << saved.catalogue << (recalculate ? " (rebuilt)" : "") << ": "
                                           << choice.first << " was lost";
                EXPECT_EQ(it->second, choice) << saved.catalogue << ": " << choice.first;
            }
        }
    }
    if (checked == 0) TALLYHORN_SKIP_WITHOUT_DATA() << "game data not found";
    EXPECT_GT(checked, 30);
}

}  // namespace
}  // namespace tallyhorn::test
