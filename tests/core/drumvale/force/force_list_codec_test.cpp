// The force list codec on the small Drumvale system: filling a list from a force with every note
// of what could not be placed, and reading a list back into a force.
#include "core/drumvale/force/force_list_codec.h"

#include "core/gamedata/catalogue_parser.h"
#include "core/gamedata/game_system_parser.h"
#include "core/building/force_builder.h"
#include "core/roster/points_limit.h"
#include "core/rules/cost_names.h"
#include "core/rules/cost_service.h"
#include "core/rules/rules_engine.h"
#include "core/rules/rules_state.h"
#include "core/util/format_error.h"
#include "support/drumvale/force_fixture.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace tallyhorn {
namespace {

namespace fixture = test::drumvale;
using ::testing::ElementsAre;

// Parses the small system once for each test and holds what apply and payloadFor work on: the game
// system, the rules state and the key tables.
class DruForceListCodecTest : public ::testing::Test {
protected:
    void SetUp() override {
        gameSystem = std::make_shared<const GameSystem>(GameSystemParser::parseGameSystem(fixture::kGameSystem));
        state.setGameData(gameSystem, std::make_shared<const Catalogue>(CatalogueParser::parseCatalogue(fixture::kCatalogue)));
        // The shared entries are indexed once the game data is set and before any list is built.
        state.rules().index().populateSharedSelectionEntries(true);
    }

    // A new list of the system with its force, as a list built from a force starts.
    std::shared_ptr<ArmyList> freshList(const std::string& name = "Host") {
        auto list = std::make_shared<ArmyList>("l1", name, fixture::kSystemDir, ForceList{},
                                               PointsLimit::rosterLimitsFor(fixture::kSystemDir, gameSystem.get()));
        list->gameSystemName = fixture::kSystemDir;
        list->catalogue = fixture::kFaction;
        // The list is made the state's current one before its force is added, as the force is
        // built through that same state.
        state.setArmyList(list);
        addForceFromEntry(state, *list, gameSystem->forceEntries.front(), fixture::kFaction);
        return list;
    }

    // Gives the direct children only, in their stored order, which lets a test see the loadout and
    // the upgrade of a unit together.
    static std::vector<std::string> childNames(const Selection& s) {
        std::vector<std::string> names;
        for (const auto& c : s.children()) names.push_back(c->name);
        return names;
    }

    // Keeps selections of type "unit" from the first force, which leaves out the "Force Options"
    // selection. The list must have a force, and the pointers last only as long as the list does.
    std::vector<const Selection*> units(const ArmyList& list) {
        std::vector<const Selection*> out;
        for (const auto& s : list.forces().front()->selections)
            if (s->type == "unit") out.push_back(s.get());
        return out;
    }

    static DruForceUnit unit(std::string key, std::optional<std::string> loadout = {}, std::optional<std::string> upgrade = {}) {
        return {std::move(key), std::move(loadout), std::move(upgrade)};
    }

    std::shared_ptr<const GameSystem> gameSystem;
    RulesState state;
    // These are the same texts the key tests use, so a key such as "spear-men" has its alias to
    // "spearmen" here as well.
    DruForceKeys keys = DruForceKeys::fromJson(nlohmann::ordered_json::parse(fixture::kIdsJson),
                                               nlohmann::ordered_json::parse(fixture::kGameJson));
};

TEST_F(DruForceListCodecTest, ApplyPlacesWhatItCanAndNotesTheRest) {
    // Nine units go in and five are placed: one Captain and four Spearmen. The second Captain,
    // "ghost", "beast" and "who-knows" are left out, each with its own note. The old subfaction
    // key "old-north" is resolved through its alias and so leaves no note.
    auto list = freshList();
    const DruForcePayload payload{"abc123", "Host", "iron", std::string("old-north"),
                                  {unit("captain", "axe", "banner"), unit("spear-men", "wall", "banner"), unit("captain"),
                                   unit("ghost"), unit("beast"), unit("who-knows"), unit("spearmen", "phalanx", "crown"),
                                   unit("spearmen", std::nullopt, "nope"), unit("spearmen", std::nullopt, "horn")}};
    const DruForceImportReport report = DruForceListCodec::apply(*list, payload, keys, state);

    // Notes come in the order of the payload's units, with the points note at the end. "ghost" and
    // "beast" stand in the key table but still cannot be placed, so a known key is not enough. A
    // key without an entry is shown as words made from it, such as "Who Knows". A loadout or
    // upgrade that fails costs only itself: its unit stays.
    EXPECT_THAT(report.notes,
                ElementsAre("Spearmen: Banner was left off (in use by Captain).",
                            "A force may hold one Captain. The extra copy was left out.",
                            "Ghost is not available in this version and was left out.",
                            "Beast is not available in this version and was left out.",
                            "Who Knows is not available in this version and was left out.",
                            "Spearmen: loadout Phalanx is not in this version, so it has its default.",
                            "Spearmen: Crown was left off (not available to this unit).",
                            "Spearmen: upgrade Nope is not available in this version.",
                            "Spearmen: Horn was left off (not available to this unit).",
                            "This force is 160 points, over the 100 limit. Trim it before taking it into a match."));
    EXPECT_EQ(report.units, 5);

    const Force& force = *list->forces().front();
    // The options selection comes first in the force and carries the subfaction as its child.
    const Selection* options = force.selections.front().get();
    EXPECT_EQ(options->name, "Force Options");
    EXPECT_THAT(childNames(*options), ElementsAre("Northern Host"));
    const auto placed = units(*list);
    ASSERT_EQ(placed.size(), 5u);
    EXPECT_THAT(childNames(*placed[0]), ElementsAre("Axe", "Banner"));
    // The loadout key "wall" shows under its catalogue name. The Banner is absent because the
    // Captain, placed earlier, already has it.
    EXPECT_THAT(childNames(*placed[1]), ElementsAre("Spear Wall"));
    // The total is worked out again from the list itself, to show that the figure in the note
    // matches what was placed.
    EXPECT_EQ(CostService::calculateTotalPoints(*list, CostNames::of(state.gameSystem())), 160);

    // Read back: the keys under their current names, the first 60 units, what was left off absent.
    const auto back = DruForceListCodec::payloadFor(*list, keys, std::string("sha256:fedcba987"));
    ASSERT_TRUE(back);
    EXPECT_EQ(back->faction, "iron");
    EXPECT_EQ(back->subfaction, "north");
    // The version passed in is shortened, prefix off and six characters kept; the "abc123" of the
    // imported payload does not come back.
    EXPECT_EQ(back->dataVersion, "fedcba");
    EXPECT_EQ(back->name, "Host");
    // "spear-men" returns as "spearmen". The last three units have neither loadout nor upgrade,
    // since what they asked for was refused and a default is not written out as a choice.
    EXPECT_THAT(back->units, ElementsAre(unit("captain", "axe", "banner"), unit("spearmen", "wall"), unit("spearmen"),
                                         unit("spearmen"), unit("spearmen")));
}

TEST_F(DruForceListCodecTest, ApplyKeepsDefaultsAndSwapsSingleChoices) {
    auto list = freshList();
    const DruForcePayload payload{"", "Host", "iron", std::string("east"), {unit("captain", "sword"), unit("spearmen", "wall")}};
    const DruForceImportReport report = DruForceListCodec::apply(*list, payload, keys, state);
    // This is the whole list of notes, so the two units raise no points note, and an unknown
    // subfaction is reported without stopping the import.
    EXPECT_THAT(report.notes, ElementsAre("Subfaction East is not in this version, so none is set."));
    const auto placed = units(*list);
    ASSERT_EQ(placed.size(), 2u);
    EXPECT_THAT(childNames(*placed[0]), ElementsAre("Sword"));  // the default, not a second copy

    // A second pick in a single-choice group replaces the first.
    auto again = freshList();
    // The Captain starts with the Sword, as shown above, so finding the Axe alone proves that the
    // default was removed and not merely added to.
    DruForceListCodec::apply(*again, {"", "Host", "iron", std::nullopt, {unit("captain", "axe")}}, keys, state);
    EXPECT_THAT(childNames(*units(*again)[0]), ElementsAre("Axe"));
}

TEST_F(DruForceListCodecTest, ApplyKeepsSixtyUnits) {
    auto list = freshList();
    DruForcePayload payload{"", "Host", "iron", std::nullopt, {}};
    // 61 is one more than apply keeps, though the reader of codes would let up to 240 through.
    for (int i = 0; i < 61; ++i) payload.units.push_back(unit("spearmen"));
    const DruForceImportReport report = DruForceListCodec::apply(*list, payload, keys, state);
    // Only the first note is compared, so the test does not depend on any notes that follow it.
    EXPECT_EQ(report.notes.front(), "Only the first 60 units were kept.");
    EXPECT_EQ(report.units, 60);
    EXPECT_EQ(units(*list).size(), 60u);
}

TEST_F(DruForceListCodecTest, ApplyNeedsAForce) {
    // This list is made without a force. apply fills the force it finds and throws when there is
    // none, rather than adding one.
    ArmyList empty("l2", "Empty", fixture::kSystemDir);
    EXPECT_THROW(DruForceListCodec::apply(empty, {"", "n", "iron", std::nullopt, {}}, keys, state), StateError);
}

// Lists built by hand: the reader looks at entry ids only.
class DruForcePayloadForTest : public DruForceListCodecTest {
protected:
    // The name is two spaces on purpose, which makes payloadFor fall back to a name made from the
    // faction. The selections are taken by value and moved into the force, so the caller's vector
    // is used up.
    std::shared_ptr<ArmyList> listOf(std::vector<std::unique_ptr<Selection>> selections, const std::string& catalogue = fixture::kFaction) {
        auto list = std::make_shared<ArmyList>("l1", "  ", "drumvale");
        list->catalogue = catalogue;
        auto force = std::make_shared<Force>("f1", "Warband", "cat-iron", catalogue, "v1");
        for (auto& s : selections) force->addSelection(std::move(s));
        list->addForce(force);
        return list;
    }
    // Builds a selection with one level of children. A child's name doubles as the last part of
    // its entry id.
    static std::unique_ptr<Selection> sel(const std::string& name, const std::string& entryId, const std::string& type,
                                          std::vector<std::string> children = {}) {
        auto s = std::make_unique<Selection>(name + "-id", name, entryId, 1);
        s->type = type;
        for (const auto& child : children) {
            // Entry ids here have a link part and an entry part around "::". The key tables hold
            // only the entry part, so the reader has to match "cap-axe" within "l-x::cap-axe".
            auto c = std::make_unique<Selection>(child + "-id", child, "l-x::" + child, 1);
            c->type = "upgrade";
            s->addChild(std::move(c));
        }
        return s;
    }
};

TEST_F(DruForcePayloadForTest, ReadsUnitsLoadoutsUpgradesAndTheFirstSubfaction) {
    std::vector<std::unique_ptr<Selection>> s;
    // "unknown" is no subfaction id and is passed over, so "sf-south" counts as the first one.
    s.push_back(sel("Force Options", "l-options::options", "unit", {"unknown", "sf-south"}));
    // Two loadouts and two upgrades match this unit; the first of each wins, giving "axe" and
    // "horn".
    s.push_back(sel("Captain", "l-captain::captain", "unit", {"cap-axe", "cap-sword", "up-horn", "up-banner"}));
    // The type is "model" here, and the selection must still be read as a unit.
    s.push_back(sel("Spearmen", "l-spearmen::spearmen", "model", {"sp-line", "sp-wall"}));
    s.push_back(sel("Relic", "relic", "upgrade", {"sf-north"}));  // options too, but the first subfaction won
    // No unit key leads to this entry, so the selection is dropped whole, although its child has a
    // known loadout id.
    s.push_back(sel("Stranger", "l-z::stranger", "unit", {"cap-axe"}));
    const auto payload = DruForceListCodec::payloadFor(*listOf(std::move(s)), keys, std::nullopt);
    ASSERT_TRUE(payload);
    EXPECT_EQ(payload->subfaction, "south");
    // The blank name is replaced by the faction's name and "Force". An absent data version becomes
    // an empty text, as the payload has no null for it.
    EXPECT_EQ(payload->name, "Iron Court Force");
    EXPECT_EQ(payload->dataVersion, "");
    // "sp-line" belongs to another unit key in the loadout table, so "sp-wall" is the loadout.
    EXPECT_THAT(payload->units, ElementsAre(unit("captain", "axe", "horn"), unit("spearmen", "wall")));
}

TEST_F(DruForcePayloadForTest, KeepsSixtyUnitsAndNeedsAKnownFaction) {
    std::vector<std::unique_ptr<Selection>> s;
    for (int i = 0; i < 70; ++i) s.push_back(sel("Spearmen", "l-spearmen::spearmen", "unit"));
    EXPECT_EQ(DruForceListCodec::payloadFor(*listOf(std::move(s)), keys, std::nullopt)->units.size(), 60u);
    // Without a faction key there is no payload at all, not one with an empty faction.
    EXPECT_FALSE(DruForceListCodec::payloadFor(*listOf({}, "Sea Folk"), keys, std::nullopt));
}

TEST(DruForceTitleTest, KeysBecomeWords) {
    EXPECT_EQ(DruForceListCodec::titleOf("iron-guard"), "Iron Guard");
    // Hyphens divide words, and a run of them makes no empty word. Other signs vanish without
    // dividing, so "b_c!" becomes "Bc".
    EXPECT_EQ(DruForceListCodec::titleOf("--a--b_c!"), "A Bc");
    // When nothing is left to show, a fixed text stands in, so a note never has a gap where the
    // name belongs.
    EXPECT_EQ(DruForceListCodec::titleOf("___"), "An unknown entry");
    // The full title would be 49 characters. The result keeps the first 47 and ends with neither
    // the "B" nor the space before it.
    EXPECT_EQ(DruForceListCodec::titleOf(std::string(47, 'a') + "-b"), std::string(1, 'A') + std::string(46, 'a'));
}

}  // namespace
}  // namespace tallyhorn
