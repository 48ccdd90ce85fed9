#include "app/homebrew/homebrew_list_opening.h"

#include <QtCore/QFile>
#include <gtest/gtest.h>

#include "app/shell/app_controller.h"
#include "app/shell/list_library.h"
#include "core/rules/rules_state.h"
#include "core/roster/army_list.h"
#include "core/gamedata/game_system.h"
#include "core/rules/rules_host.h"
#include "app/shell/controller_fixture.h"
#include "core/roster/army_list_parser.h"
#include "core/rules/rules_engine.h"
#include "support/add_unit.h"

namespace tallyhorn {
namespace {

using test::awaitFuture;

// Has to match the catalogue's name in the data below, since both loading it and creating a list
// look it up by this text.
const char* const kPackCatalogue = "Dru Cat - Raiders [Homebrew]";

// A game system and a compiled pack catalogue at revision 3, as the list editor loads them.
const std::map<QString, QByteArray> kPackData = {
    {"Drumvale.gst", R"(<gameSystem id="dv" name="Drumvale" revision="1" xmlns="http://www.battlescribe.net/schema/gameSystemSchema">
  <costTypes><costType id="points" name="pts" defaultCostLimit="-1"/></costTypes>
  <forceEntries><forceEntry id="fe" name="Warband"/></forceEntries>
</gameSystem>)"},
    {"Dru Cat - Raiders [Homebrew].cat", R"(<catalogue id="hb-cat" name="Dru Cat - Raiders [Homebrew]" revision="3" gameSystemId="dv" xmlns="http://www.battlescribe.net/schema/catalogueSchema">
  <entryLinks><entryLink id="l-k" name="Knight" targetId="knight" type="selectionEntry"/></entryLinks>
  <sharedSelectionEntries>
    <selectionEntry id="knight" name="Knight" type="unit"><costs><cost name="pts" typeId="points" value="40"/></costs></selectionEntry>
  </sharedSelectionEntries>
</catalogue>)"}};

// A file that can't be opened gives an empty string, so a list that was never saved shows up only
// in the parsing that follows.
std::string readFile(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return {};
    return file.readAll().toStdString();
}

class HomebrewListOpenTest : public test::ControllerFixture {
protected:
    // Each step needs the one before: the branch must exist to be downloaded, the files must be
    // there when the controller looks for systems, and the system is loaded before the catalogue
    // that belongs to it.
    void SetUp() override {
        standIn.setBranch("BSData", "drumvale", "main", {kPackData, "801555bb361c7b144be35a6b7f183dedde103546"});
        awaitFuture(github.downloadAndCacheRepository(GateContext(), "BSData", "drumvale", [](const std::string&) {}, "main"));
        controller = makeController();
        awaitFuture(controller->gameData().loadGameSystems());
        awaitFuture(controller->gameData().loadGameSystem("drumvale_main"));
        awaitFuture(controller->gameData().loadCatalogue("drumvale_main", kPackCatalogue));
        controller->pipeline().rulesState().rules().index().populateSharedSelectionEntries(true);
    }

    // A list built at the pack's revision 2, whose knight holds an option the pack dropped since.
    std::shared_ptr<ArmyList> listFromOlderPack() {
        auto list = awaitFuture(
            controller->library().createRoster("Raid", "drumvale", kPackCatalogue, controller->pipeline().rulesState().gameSystem()->forceEntries.front()));
        controller->pipeline().loadArmyList(list);
        Force& force = *list->forces().front();
        Selection& knight = test::addUnit(*controller, force, controller->pipeline().rulesState().sharedData().selectionEntriesFromLinks.front());
        // The pack's knight has a cost but no options, so this child matches nothing in the
        // catalogue, which makes it the one thing to repair.
        knight.addChild(std::make_unique<Selection>("lance", "Lance", knight.entryId + "::lance", 1));
        // Revision 2 against the catalogue's 3 marks the list as older.
        force.catalogueRevision = "2";
        awaitFuture(controller->pipeline().openForEdit(list));
        return list;
    }

    // Parses the file into a separate list, so the checks see what reached the disk and not the
    // list in memory.
    ArmyList saved(const ArmyList& list) const {
        return ArmyListParser::parseArmyList(readFile(listDir() + "/" + QString::fromStdString(list.id) + ".xml"));
    }

    // As a member of the derived class it is destroyed before the base fixture's own members.
    std::unique_ptr<AppController> controller;
};

TEST_F(HomebrewListOpenTest, OpeningAListOfAnOlderPackRepairsItOnceSavesItAndTellsTheUser) {
    auto list = listFromOlderPack();
    // Shows that the lance is on disk before the repair; without this, the empty children further
    // down would prove nothing.
    ASSERT_EQ(saved(*list).forces().front()->selections.front()->children().size(), 1u);

    const HomebrewListRepairReport report = awaitFuture(repairHomebrewListOnOpen(controller->pipeline(), controller->pipeline().rulesState(), controller->snackbars, list));
    EXPECT_EQ(report.removed, 1);
    EXPECT_EQ(report.unitNames, std::vector<std::string>{"Knight"});
    ASSERT_TRUE(controller->snackbars.last());
    EXPECT_EQ(controller->snackbars.last()->title, "Homebrew pack updated");
    EXPECT_EQ(controller->snackbars.last()->message,
              "Adjusted to match the new pack version: Knight. Please check their wargear.");
    EXPECT_EQ(controller->snackbars.last()->duration, std::chrono::milliseconds(8000));

    const ArmyList reread = saved(*list);
    ASSERT_EQ(reread.forces().size(), 1u);
    EXPECT_EQ(reread.forces().front()->catalogueRevision, "3");
    ASSERT_EQ(reread.forces().front()->selections.size(), 1u);
    EXPECT_TRUE(reread.forces().front()->selections.front()->children().empty());

    // At the pack's revision now: the next opening changes and says nothing.
    const int shown = controller->snackbars.count();
    // The force now says 3, as the catalogue does, so there is no restamp. The snackbar count is
    // compared because the last message would still be the one from the first opening.
    EXPECT_FALSE(awaitFuture(repairHomebrewListOnOpen(controller->pipeline(), controller->pipeline().rulesState(), controller->snackbars, list)).restamped);
    EXPECT_EQ(controller->snackbars.count(), shown);
}

TEST_F(HomebrewListOpenTest, AListWithNothingToRepairIsOnlyRestampedQuietly) {
    auto list = awaitFuture(
        controller->library().createRoster("Quiet", "drumvale", kPackCatalogue, controller->pipeline().rulesState().gameSystem()->forceEntries.front()));
    controller->pipeline().loadArmyList(list);
    // The force has no units, so the gap between 1 and 3 is all there is to settle.
    list->forces().front()->catalogueRevision = "1";
    const int shown = controller->snackbars.count();

    const HomebrewListRepairReport report = awaitFuture(repairHomebrewListOnOpen(controller->pipeline(), controller->pipeline().rulesState(), controller->snackbars, list));
    EXPECT_TRUE(report.restamped);
    EXPECT_FALSE(report.changed());
    EXPECT_EQ(controller->snackbars.count(), shown);
    // The new revision is saved even though no unit changed; otherwise the next opening would find
    // the old one again.
    EXPECT_EQ(saved(*list).forces().front()->catalogueRevision, "3");
}

}  // namespace
}  // namespace tallyhorn
