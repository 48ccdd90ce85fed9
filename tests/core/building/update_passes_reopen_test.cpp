// Opening a list keeps what the player chose: the passes of the reopen road (everything reset and
// recalculated, hidden selections assessed again) take nothing out of a unit the data hides once
// it is added (its models stay with it), nor the options a link to a group declares itself.

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>

#include "../rules/rules_fixture.h"
#include "building_world.h"
#include "core/building/unit_builder.h"
#include "core/building/update_passes.h"
#include "core/roster/army_list_parser.h"
#include "core/util/log.h"
#include "support/test_data.h"

namespace tallyhorn::test {
namespace {

// Each selection by id: name and number.
std::map<std::string, std::pair<std::string, std::int64_t>> choicesOf(const ArmyList& list) {
    std::map<std::string, std::pair<std::string, std::int64_t>> out;
    std::function<void(const Selection&)> visit = [&](const Selection& s) {
        out[s.id] = {s.name, s.number};
        for (const auto& c : s.children()) visit(*c);
    };
    for (const auto& f : list.forces())
        for (const auto& s : f->selections) visit(*s);
    return out;
}

// The list written and read back, then run through the passes a list's opening runs.
std::shared_ptr<ArmyList> reopen(RulesState& state, const ArmyList& list) {
    auto reopened = std::make_shared<ArmyList>(ArmyListParser::parseArmyList(ArmyListParser::generateXml(list)));
    state.setArmyList(reopened);
    runUpdatePasses(state.rules(), *reopened, nullptr, {.reassessHidden = true, .recalculate = true});
    return reopened;
}

bool holdsName(const std::map<std::string, std::pair<std::string, std::int64_t>>& choices, const std::string& name) {
    for (const auto& [id, c] : choices)
        if (c.first == name) return true;
    return false;
}

// A unit hidden once the roster holds it, with a model; its link to an empty shared group declares
// the unit's required tactica itself.
TEST(UpdatePassesReopen, AHiddenUnitKeepsItsModelsAndALinkKeepsTheOptionsItDeclares) {
    RulesWorld w;
    w.gameSystem->name = "Other Game";
    SelectionEntry model = entry("M", "Warqueen", "model");
    model.constraints = SharedList<Constraint>({Constraint("min", 1, "selections", "parent", false, "one")});
    SelectionEntry tactica = entry("T", "Legion Tactica");
    tactica.constraints = SharedList<Constraint>({Constraint("min", 1, "selections", "parent", false, "tmin")});
    EntryLink rites = link("lR", "R", "selectionEntryGroup");
    rites.selectionEntries = SharedList<SelectionEntry>({tactica});
    SelectionEntry unit = entry("U", "Oathsworn", "unit");
    unit.selectionEntries = SharedList<SelectionEntry>({model});
    unit.entryLinks = SharedList<EntryLink>({rites});
    unit.modifiers = SharedList<Modifier>(
        {modifier("set", "hidden", "true", {condition("selections", "roster", "U", "atLeast", 1, true)})});
    w.catalogue->sharedSelectionEntries = SharedList<SelectionEntry>({unit});
    w.catalogue->sharedSelectionEntryGroups = SharedList<SelectionEntryGroup>({group("R", "Rite of War")});
    RulesEngine& engine = w.load();
    Force& force = w.addForce();
    addSelectionFromEntry(w.state, force, unit);
    runUpdatePasses(engine, *w.list);
    const auto before = choicesOf(*w.list);
    ASSERT_TRUE(holdsName(before, "Warqueen"));
    ASSERT_TRUE(holdsName(before, "Legion Tactica"));
    EXPECT_EQ(choicesOf(*reopen(w.state, *w.list)), before);
}

struct SavedList {
    const char* repository;
    const char* gameSystemFile;  // the folder's game system of that name; null: the folder's only one
    const char* catalogue;
    std::vector<const char*> roots;
    std::vector<const char*> held;  // choices that were dropped on opening
};

// The game system of that file with the catalogues written for it.
const RealGameData& realGameDataOf(const std::filesystem::path& dir, const char* gameSystemFile) {
    if (!gameSystemFile) return realGameData(dir);
    static std::map<std::string, std::unique_ptr<RealGameData>> cache;
    auto& slot = cache[(dir / gameSystemFile).string()];
    if (slot) return *slot;
    slot = std::make_unique<RealGameData>();
    ScopedLogSink quiet([](LogLevel, std::string_view) {}, LogLevel::error);
    slot->gameSystem = std::make_shared<GameSystem>(GameDataFile::readGameSystem(dir / gameSystemFile));
    const std::string wanted = "gameSystemId=\"" + slot->gameSystem->id + "\"";
    for (const auto& f : std::filesystem::directory_iterator(dir)) {
        if (f.path().extension() != ".cat") continue;
        if (readFile(f.path()).substr(0, 4096).find(wanted) == std::string::npos) continue;
        auto c = std::make_shared<Catalogue>(GameDataFile::readCatalogue(f.path()));
        slot->fileOfId[c->id] = f.path().filename().string();
        slot->byId[c->id] = std::move(c);
    }
    return *slot;
}

TEST(UpdatePassesReopenRealData, OpeningAListKeepsEveryChoiceAndItsTotal) {
    const SavedList lists[] = {
        {"age-of-sigmar-4th", nullptr, "Slaves to Darkness - Tribes of the Snow Peaks.cat", {"The Oathsworn Kin"},
         {"Warqueen Tanari", "Broken Nadja", "Dendrel Direbrand"}},
        {"horus-heresy-3rd-edition", nullptr, "Shattered Legions.cat", {"Rite of War"},
         {"Legion Tactica", "Gambit", "Advanced Reaction"}},
        {"wh40k-killteam", "2021 - Kill Team.gst", "2021 - Troupe.cat", {"Player (Leader)"}, {"Power weapon"}},
    };
    int checked = 0;
    for (const SavedList& saved : lists) {
        auto dir = gameDataDir(saved.repository);
        if (!dir) continue;
        const RealGameData& data = realGameDataOf(*dir, saved.gameSystemFile);
        auto catalogue = data.byFileName(saved.catalogue);
        ASSERT_TRUE(catalogue) << saved.catalogue;
        ScopedLogSink quiet([](LogLevel, std::string_view) {}, LogLevel::error);
        BuildingWorld world(data, catalogue);
        auto [list, force] = world.freshList();
        for (const char* name : saved.roots) {
            const SelectionEntry* root = world.rootEntry(name);
            ASSERT_TRUE(root) << saved.catalogue << " / " << name;
            addSelectionFromEntry(world.state, *force, *root);
            runUpdatePasses(world.state.rules(), *list);
        }
        const auto before = choicesOf(*list);
        for (const char* name : saved.held) ASSERT_TRUE(holdsName(before, name)) << saved.catalogue << ": " << name;
        const std::int64_t points = list->points;
        auto reopened = reopen(world.state, *list);
        EXPECT_EQ(choicesOf(*reopened), before) << saved.catalogue;
        EXPECT_EQ(reopened->points, points) << saved.catalogue;
        ++checked;
    }
    if (checked == 0) TALLYHORN_SKIP_WITHOUT_DATA() << "game data not found";
}

}  // namespace
}  // namespace tallyhorn::test
