// Re-fitting saved lists of a version-tracking game system to newer data: which lists are stale,
// the repair of units and options (re-matched, aliased, lost, gained) and the report's sentences.
#include "app/gamedata/data_version_reconcile.h"

#include "app/gamedata/game_data_test_support.h"
#include "core/gamedata/catalogue_parser.h"
#include "core/gamedata/game_system_parser.h"
#include "core/rules/rules_host.h"
#include "core/rules/rules_engine.h"
#include "core/rules/rules_state.h"

#include <QtCore/QDir>
#include <QtCore/QFile>

#include <gtest/gtest.h>

namespace tallyhorn {
namespace {

const char* kGameSystem = R"(<?xml version="1.0"?>
<gameSystem id="gs" name="Drumvale" revision="1" xmlns="http://www.battlescribe.net/schema/gameSystemSchema">
  <costTypes><costType id="pts" name="pts" defaultCostLimit="-1"/></costTypes>
  <forceEntries><forceEntry id="fe" name="Warband"/></forceEntries>
</gameSystem>)";

// The data as it is now. Compared with the data the list was made on: "sword" became "sword2",
// "spear-old" became "spear", the unit "squire" became "squire2", "dagger", "pony" and "ghost"
// are gone, and the Knight's mount group became required.
const char* kCatalogue = R"(<?xml version="1.0"?>
<catalogue id="cat" name="Dru Cat" revision="2" library="false" gameSystemId="gs" xmlns="http://www.battlescribe.net/schema/catalogueSchema">
  <entryLinks>
    <entryLink id="l-knight" name="Knight" targetId="knight" type="selectionEntry"/>
    <entryLink id="l-squire" name="Squire Veteran" targetId="squire2" type="selectionEntry"/>
  </entryLinks>
  <sharedSelectionEntries>
    <selectionEntry id="knight" name="Knight" type="unit">
      <selectionEntries>
        <selectionEntry id="lance" name="Lance" type="upgrade"/>
      </selectionEntries>
      <selectionEntryGroups>
        <selectionEntryGroup id="g-arms" name="Arms">
          <selectionEntries>
            <selectionEntry id="sword2" name="Great Sword" type="upgrade"/>
            <selectionEntry id="shield" name="Shield" type="upgrade"/>
          </selectionEntries>
        </selectionEntryGroup>
        <selectionEntryGroup id="g-mount" name="Mount" defaultSelectionEntryId="horse">
          <constraints><constraint id="c-mount" type="min" value="1" field="selections" scope="parent"/></constraints>
          <selectionEntries><selectionEntry id="horse" name="Horse" type="upgrade"/></selectionEntries>
        </selectionEntryGroup>
      </selectionEntryGroups>
    </selectionEntry>
    <selectionEntry id="squire2" name="Squire Veteran" type="unit">
      <selectionEntryGroups>
        <selectionEntryGroup id="g-w" name="Weapon" defaultSelectionEntryId="club">
          <constraints>
            <constraint id="c-w1" type="min" value="1" field="selections" scope="parent"/>
            <constraint id="c-w2" type="max" value="1" field="selections" scope="parent"/>
          </constraints>
          <selectionEntries>
            <selectionEntry id="club" name="Club" type="upgrade"/>
            <selectionEntry id="spear" name="Spear" type="upgrade"/>
          </selectionEntries>
        </selectionEntryGroup>
      </selectionEntryGroups>
    </selectionEntry>
  </sharedSelectionEntries>
</catalogue>)";

// The id is built from the name, so two selections with one name share an id; the tests keep such
// pairs in separate forces. An empty group marks a selection that sits directly in its parent.
std::unique_ptr<Selection> selection(const std::string& name, const std::string& entryId, const std::string& group = {}) {
    auto s = std::make_unique<Selection>(name + "-id", name, entryId, 1);
    s->entryGroupId = group;
    return s;
}

class ReconcileTest : public ::testing::Test {
protected:
    void SetUp() override {
        state.setGameData(std::make_shared<const GameSystem>(GameSystemParser::parseGameSystem(kGameSystem)),
                          std::make_shared<const Catalogue>(CatalogueParser::parseCatalogue(kCatalogue)));
        // The units are defined among the shared entries and reached through entry links, so the
        // index is filled with the shared entries as soon as the game data is set, before a test
        // looks anything up by id.
        state.rules().index().populateSharedSelectionEntries(true);
    }

    // A Drumvale list of one force stamped "v1" holding the given units.
    static std::shared_ptr<ArmyList> listOf(std::vector<std::unique_ptr<Selection>> units, const std::string& stamp = "v1") {
        auto list = std::make_shared<ArmyList>("l1", "Warband", "drumvale");
        list->gameSystemName = "drumvale_main";
        auto force = std::make_shared<Force>("f1", "Warband", "cat", "Dru Cat", stamp);
        for (auto& unit : units) force->addSelection(std::move(unit));
        list->addForce(force);
        return list;
    }

    RulesState state;
    // Old id to new id. An id with neither an entry in the data nor an alias here, such as
    // "dagger" or "ghost", has nothing to be matched to and is dropped by the repair.
    const std::map<std::string, std::string> aliases{{"sword", "sword2"}, {"spear-old", "spear"}, {"squire", "squire2"}};
    const std::optional<std::string> version{"v2"};
};

TEST_F(ReconcileTest, OnlyStampedListsOfTrackingSystemsWithAnotherVersionAreStale) {
    // The stamp alone decides, so a list without units will do: "v1" differs from "v2" and is
    // stale.
    auto current = listOf({});
    EXPECT_TRUE(DataVersionReconcile::isStale(*current, version));
    EXPECT_FALSE(DataVersionReconcile::isStale(*current, std::nullopt));
    EXPECT_FALSE(DataVersionReconcile::isStale(*current, std::string()));
    EXPECT_FALSE(DataVersionReconcile::isStale(*listOf({}, "v2"), version));
    auto frozen = listOf({});
    // A frozen list keeps its old stamp and is still not stale, so a repair leaves it as it was
    // saved.
    frozen->frozenAt = "2026-01-01T00:00:00Z";
    EXPECT_FALSE(DataVersionReconcile::isStale(*frozen, version));
    auto untracked = listOf({});
    // Just the id changes and gameSystemName still says "drumvale_main", so the id is what decides
    // whether versions are tracked.
    untracked->gameSystemId = "wh40k-10e";
    EXPECT_FALSE(DataVersionReconcile::isStale(*untracked, version));
    DataVersionReconcile::stamp(*untracked, version);
    // stamp() obeys the same rule: a system that does not track versions keeps the "v1" it had.
    EXPECT_EQ(untracked->forces().front()->catalogueRevision, "v1");

    // Not stale: nothing is touched, not even an option that no longer exists.
    auto upToDate = listOf({}, "v2");
    upToDate->forces().front()->addSelection(selection("Ghost", "ghost"));
    const DataReconcileReport report = DataVersionReconcile::repair(state, *upToDate, aliases, version);
    EXPECT_FALSE(report.versionChanged);
    EXPECT_FALSE(report.edited());
    EXPECT_EQ(upToDate->forces().front()->selections.size(), 1u);
}

TEST_F(ReconcileTest, RepairRefitsUnitsAndOptionsAndReportsEveryChange) {
    std::vector<std::unique_ptr<Selection>> units;
    // The entry id is a path of link and target, "l-knight" and "knight"; both still exist, so the
    // unit stays and just its options are refitted.
    auto knight = selection("Knight", "l-knight::knight");
    knight->addChild(selection("Lance", "lance"));
    // No entry "sword" is left, but the alias leads to "sword2" in the same group g-arms, so this
    // option is swapped and not lost.
    knight->addChild(selection("Sword", "sword", "g-arms"));
    knight->addChild(selection("Dagger", "dagger"));
    // Moved to another group of the same unit: kept in place.
    knight->addChild(selection("Shield", "shield", "old-group::g-arms"));
    units.push_back(std::move(knight));
    // A plain id without a link. The alias turns the unit into "squire2", which the catalogue
    // offers through l-squire; a new unit takes its place and the old options are matched against
    // it.
    auto squire = selection("Squire", "squire");
    squire->addChild(selection("Old Spear", "spear-old", "g-w"));
    squire->addChild(selection("Pony", "pony"));
    units.push_back(std::move(squire));
    units.push_back(selection("Ghost", "ghost"));
    auto list = listOf(std::move(units));
    // A second force already on the new data stays as it is.
    auto current = std::make_shared<Force>("f2", "Allies", "cat", "Dru Cat", "v2");
    current->addSelection(selection("Ghost", "ghost"));
    list->addForce(current);
    state.setArmyList(list);

    DataReconcileReport report = DataVersionReconcile::repair(state, *list, aliases, version);

    EXPECT_TRUE(report.versionChanged);
    EXPECT_TRUE(report.edited());
    EXPECT_EQ(list->forces()[0]->catalogueRevision, "v2");
    EXPECT_EQ(list->forces()[1]->selections.size(), 1u);

    const auto& force = list->forces()[0]->selections;
    ASSERT_EQ(force.size(), 2u);
    EXPECT_EQ(force[0]->name, "Knight");
    // The replaced unit keeps its place; its aliased option replaced the group's default.
    EXPECT_EQ(force[1]->name, "Squire Veteran");
    std::vector<std::string> squireOptions;
    for (const auto& child : force[1]->children()) squireOptions.push_back(child->name);
    // Group g-w takes exactly one choice and a new Squire Veteran starts with its default, Club.
    // Spear from the alias pushes Club out, since keeping both would break the maximum of 1.
    EXPECT_EQ(squireOptions, std::vector<std::string>{"Spear"});
    std::vector<std::string> knightOptions;
    for (const auto& child : force[0]->children()) knightOptions.push_back(child->name);
    // The options began as Lance, Sword, Dagger, Shield. Lance and Shield keep their order, Great
    // Sword joins the end as the replacement for Sword, Dagger is gone, and Horse comes last
    // because g-mount now needs one selection and names it as the default.
    EXPECT_EQ(knightOptions, (std::vector<std::string>{"Lance", "Shield", "Great Sword", "Horse"}));

    // Sentences come by kind: removed units, replacements, losses, gains. Inside the replaced
    // Squire the step from Old Spear to Spear has no sentence of its own, and neither has the
    // default Club that came and went.
    EXPECT_EQ(report.lines(), (std::vector<std::string>{
                                  "Removed Ghost, which is no longer available.",
                                  "Sword is now Great Sword (Knight).",
                                  "Squire is now Squire Veteran.",
                                  "Knight lost Dagger.",
                                  "Squire Veteran lost Pony.",
                                  "Knight now has Horse.",
                              }));
    EXPECT_EQ(report.summary(3), "Removed Ghost, which is no longer available. Sword is now Great Sword (Knight). Squire is "
                                 "now Squire Veteran. And 3 more changes.");

    // A second repair finds nothing stale.
    EXPECT_FALSE(DataVersionReconcile::isStale(*list, version));
}

TEST(DataReconcileReportTest, PointsAloneAreReportedButDoNotCountAsAnEdit) {
    DataReconcileReport report;
    report.pointsBefore = 100;
    report.pointsAfter = 110;
    EXPECT_FALSE(report.edited());
    EXPECT_EQ(report.lines(), std::vector<std::string>{"Points are now 110, were 100."});
    // Unlike the points, a changed limit counts as an edit.
    report.limitBefore = 1000;
    report.limitAfter = 2000;
    EXPECT_TRUE(report.edited());
    // An entry is "unit: option", split at the colon to give "A lost b".
    report.lost = {"A: b", "C: d"};
    // There are four sentences: two losses, the limit, then the points. Three are shown, and the
    // one left over takes the singular "change".
    EXPECT_EQ(report.summary(3), "A lost b. C lost d. Points limit is now 2000, was 1000. And 1 more change.");
}

TEST(DataReconcileAliasTest, AliasMembersThatAreNotTextAreSkipped) {
    test::ScopedDataDirectory dataDir;
    const QString meta = dataDir.filePath("BSData/drumvale_main/meta");
    ASSERT_TRUE(QDir().mkpath(meta));
    QFile file(meta + "/ids.json");
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(R"({"aliasIds":{"old":"new","bad":7,"also":"fine"},"other":1})");
    file.close();
    // The number under "bad" is skipped without spoiling its neighbours, and "other" lies outside
    // aliasIds.
    EXPECT_EQ(DataVersionReconcile::loadAliasIds("drumvale_main"),
              (std::map<std::string, std::string>{{"also", "fine"}, {"old", "new"}}));
    EXPECT_TRUE(DataVersionReconcile::loadAliasIds("missing_main").empty());
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write("{not json");
    file.close();
    // Set up before the call so that it catches the message. A file that cannot be parsed gives no
    // aliases and a log line, not an exception.
    test::CapturedLog log;
    EXPECT_TRUE(DataVersionReconcile::loadAliasIds("drumvale_main").empty());
    EXPECT_TRUE(log.contains("Could not read alias ids for \"drumvale_main\" (non-fatal): "));
}

}  // namespace
}  // namespace tallyhorn
