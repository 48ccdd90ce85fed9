// Real 11th-edition lists exported as the roster file and roster JSON and read back as another
// builder would: the roster's total is the list's points, every unit's subtree sums to its
// points, and the force names its catalogue by id, also when the catalogue's file name is not
// its own name.
#include "app/export/export_files.h"
#include "app/shell/list_library.h"
#include "app/gamedata/catalogue_service.h"
#include "app/reference/detachment_dispositions.h"
#include "app/reference/no_dispositions.h"
#include "app/shell/controller_fixture.h"
#include "app/textimport/text_import_11e_service.h"
#include "core/export/roster_file_writer.h"
#include "core/export/roster_json.h"
#include "core/roster/army_list_parser.h"
#include "core/roster/force.h"
#include "core/rules/cost_names.h"
#include "core/rules/cost_service.h"
#include "core/building/association_slots.h"
#include "core/textimport/real_list_texts.h"
#include "support/test_data.h"
#include "ui/support/installed_game_data.h"
#include "core/roster/army_list.h"
#include "core/gamedata/catalogue.h"
#include "core/gamedata/game_system.h"
#include "core/rules/rules_state.h"

#include <QtCore/QProcess>
#include <QtCore/QStandardPaths>

#include <nlohmann/json.hpp>
#include <pugixml.hpp>

#include <gtest/gtest.h>

namespace tallyhorn {
namespace {

using test::awaitFuture;


// Adds the selection's own "pts" costs to those of everything below it, by recursion: a unit at 85
// with one child at 10 gives 95. Costs under another name are passed over. A node without costs or
// children adds nothing, because pugixml iterates over a missing child zero times.
double xmlSubtreePoints(const pugi::xml_node& selection) {
    double sum = 0;
    for (auto c : selection.child("costs").children("cost"))
        if (std::string_view(c.attribute("name").value()) == "pts") sum += c.attribute("value").as_double();
    for (auto child : selection.child("selections").children("selection")) sum += xmlSubtreePoints(child);
    return sum;
}

// The JSON counterpart of xmlSubtreePoints, which must give the same numbers for the same list. A
// selection may leave out either key, so value() supplies an empty array and the loop has nothing
// to do; plain indexing on a const object needs the key to be there.
double jsonSubtreePoints(const nlohmann::json& selection) {
    double sum = 0;
    for (const auto& c : selection.value("costs", nlohmann::json::array()))
        if (c["name"] == "pts") sum += c["value"].get<double>();
    for (const auto& child : selection.value("selections", nlohmann::json::array())) sum += jsonSubtreePoints(child);
    return sum;
}

class RosterFileRealData : public test::ControllerFixture {};

TEST_F(RosterFileRealData, OtherBuildersTotalTheListsAndUnitsPoints) {
    // The installed game data is needed for the import; without it the test is skipped and does
    // not fail.
    const auto dir = test::gameDataDir("wh40k-11e");
    if (!dir) TALLYHORN_SKIP_WITHOUT_DATA() << "game data 'wh40k-11e' not found; set TALLYHORN_TEST_DATA";
    test::installGameSystem(*dir, QStringLiteral("wh40k-11e_main"));
    auto controller = makeController();
    TextImport11eService service({.gate = &gate,
                                  .catalogues = std::make_shared<CatalogueService>(),
                                  .dispositions = std::make_shared<test::NoDispositions>()});
    int lists = 0;
    for (const auto& real : test::realLists()) {
        SCOPED_TRACE(real.what);
        const ImportResult imported = awaitFuture(service.importText(real.text));
        ASSERT_TRUE(imported.list);
        // The export works on a prepared copy, so everything below, the expected values included,
        // is taken from that copy and not from the imported list.
        ArmyList copy = AssociationService(controller->pipeline().rulesState()).prepareForExport(*imported.list);
        // A total of zero would let empty or missing costs pass every comparison further down.
        ASSERT_GT(copy.points, 0);
        // Names and notes pasted from elsewhere may hold control characters; the file of the
        // export road (the saved list read back, then written) stays one every XML reader takes.
        copy.name += " \x01\x1B[31m";
        // These characters are not allowed in XML 1.0 in any form, not even as character
        // references, so a writer that only escapes markup would give a file that strict readers
        // refuse.
        copy.forces().front()->selections.back()->notes = "hold\x02 the\x0B line\x1F";
        copy = ArmyListParser::parseArmyList(ArmyListParser::generateXml(copy));
        // The expected values: one number for each top-level selection of the first force, in list
        // order, from the app's own cost calculation. They are taken after the list was read back,
        // so both exports are measured against the same state.
        std::vector<double> unitPoints;
        for (const auto& s : copy.forces().front()->selections)
            unitPoints.push_back(static_cast<double>(CostService::calculateSelectionPoints(*s, CostNames::of(controller->pipeline().rulesState().gameSystem()))));

        const std::string xml = RosterFileWriter::generateXml(copy, {"sys-id", "Warhammer 40,000", ""});
        pugi::xml_document doc;
        ASSERT_TRUE(doc.load_buffer(xml.data(), xml.size()));
        const auto roster = doc.child("roster");
        EXPECT_STREQ(roster.attribute("xmlns").value(), "http://www.battlescribe.net/schema/rosterSchema");
        const auto total = roster.child("costs").find_child_by_attribute("cost", "name", "pts");
        // The fallback of -1 makes a missing or misplaced total fail, since the list's points were
        // found to be above zero.
        EXPECT_EQ(total.attribute("value").as_llong(-1), copy.points);
        const auto force = roster.child("forces").child("force");
        // A missing attribute reads as an empty string in pugixml, so these three checks catch an
        // absent attribute as well as an empty one.
        EXPECT_STRNE(force.attribute("catalogueId").value(), "");
        EXPECT_STRNE(force.attribute("catalogueRevision").value(), "");
        EXPECT_STRNE(force.attribute("entryId").value(), "");
        std::vector<double> xmlUnits;
        double xmlAll = 0;
        for (auto s : force.child("selections").children("selection")) {
            xmlUnits.push_back(xmlSubtreePoints(s));
            xmlAll += xmlUnits.back();
        }
        // Comparing the vectors covers the number of units, their order and the points of each;
        // two errors that cancel out in the total would still show here.
        EXPECT_EQ(xmlUnits, unitPoints);
        // The units must also add up to the stated total, so no points are lost or counted twice
        // between the units and the roster.
        EXPECT_EQ(xmlAll, static_cast<double>(copy.points));

        // The data format's published schema takes the file as it is.
        if (const QString xmllint = QStandardPaths::findExecutable("xmllint"); !xmllint.isEmpty()) {
            // The schema is looked up relative to the game data: two levels above its folder,
            // under schema.
            const QString schema = QString::fromStdString((dir->parent_path().parent_path() / "schema" / "Roster.xsd").string());
            const QString path = ExportFiles::writeTemporaryFile("schema-check.ros", QByteArray::fromStdString(xml));
            QProcess check;
            // With --noout the document is not printed back; the result of the validation is in
            // the exit code, and the reasons go to standard error.
            check.start(xmllint, {"--noout", "--schema", schema, path});
            ASSERT_TRUE(check.waitForFinished(30000));
            EXPECT_EQ(check.exitCode(), 0) << check.readAllStandardError().toStdString();
            ExportFiles::removeTemporaryFile(path);
        }

        // Written out as text and parsed again, so the checks see what a reader of the file would
        // see and not the object in memory.
        const nlohmann::json json = nlohmann::json::parse(RosterJson::build(copy).dump());
        // Read by position, so the points must be the first cost of the roster.
        EXPECT_EQ(json["roster"]["costs"][0]["value"], copy.points);
        std::vector<double> jsonUnits;
        for (const auto& s : json["roster"]["forces"][0]["selections"]) jsonUnits.push_back(jsonSubtreePoints(s));
        EXPECT_EQ(jsonUnits, unitPoints);
        EXPECT_NE(json["roster"]["forces"][0].value("catalogueId", ""), "");
        ++lists;
    }
    // Guards against an empty or shortened collection, with which the loop would pass without
    // checking much.
    EXPECT_GE(lists, 3);
}

// A list made in the builder for a catalogue whose file name ("T'au Empire") is not the
// catalogue's own name ("Xenos - T'au Empire") names the catalogue by id and revision.
TEST_F(RosterFileRealData, NewListNamesACatalogueLoadedByFileName) {
    const auto dir = test::gameDataDir("wh40k-11e");
    if (!dir) TALLYHORN_SKIP_WITHOUT_DATA() << "game data 'wh40k-11e' not found; set TALLYHORN_TEST_DATA";
    test::installGameSystem(*dir, QStringLiteral("wh40k-11e_main"));
    auto controller = makeController();
    // The three loads are awaited one after the other, going from the list of systems to one
    // system and then to a catalogue within it.
    awaitFuture(controller->gameData().loadGameSystems());
    awaitFuture(controller->gameData().loadGameSystem("wh40k-11e_main"));
    awaitFuture(controller->gameData().loadCatalogue("wh40k-11e_main", QStringLiteral("T'au Empire")));
    ASSERT_TRUE(controller->pipeline().rulesState().catalogue());
    // The premise of the test: if the data ever gave the catalogue the same name as its file, the
    // case would no longer be covered, so the test stops here.
    ASSERT_NE(controller->pipeline().rulesState().catalogue()->name, "T'au Empire");
    ASSERT_TRUE(controller->pipeline().rulesState().gameSystem());
    // Copied and not referenced, so the entry passed on does not depend on the loaded game system
    // staying in place.
    const ForceEntry force = controller->pipeline().rulesState().gameSystem()->forceEntries.front();
    // The catalogue is passed by its file name; the new force must still get the id and revision
    // of the catalogue that is loaded.
    const auto list = awaitFuture(controller->library().createRoster("Hunters", "wh40k-11e", "T'au Empire", force));
    ASSERT_TRUE(list);
    EXPECT_EQ(list->forces().front()->catalogueId, controller->pipeline().rulesState().catalogue()->id);
    EXPECT_EQ(list->forces().front()->catalogueRevision, controller->pipeline().rulesState().catalogue()->revision);
}

}  // namespace
}  // namespace tallyhorn
