// A list renamed from its home tile's menu, through the rename dialog, after it was open in the
// editor: opened again it has the new name, and an edit saved there keeps it on the tile and in
// the list's file.
#include "ui/road/road_steps.h"

#include "core/roster/army_list_parser.h"

#include <QtCore/QDirIterator>
#include <QtCore/QFile>

namespace tallyhorn::test {
namespace {

class RenameRoadTest : public RoadSteps {
protected:
    // The names in the program's saved list files of that id.
    std::vector<std::string> savedNames(const std::string& listId) {
        std::vector<std::string> names;
        QDirIterator files(p().dataDir(), {QString::fromStdString(listId) + QStringLiteral(".xml")}, QDir::Files,
                           QDirIterator::Subdirectories);
        while (files.hasNext()) {
            QFile file(files.next());
            if (file.open(QIODevice::ReadOnly)) names.push_back(ArmyListParser::parseArmyList(file.readAll().toStdString()).name);
        }
        return names;
    }
};

TEST_F(RenameRoadTest, ARenameFromTheHomeTileSurvivesTheNextEditAndSave) {
    TALLYHORN_REQUIRE_GAME_DATA(dir, "wh40k-11e");
    start("wh40k-11e");
    createList(QStringLiteral("Before Rename"), QStringLiteral("Tyranids"));
    if (HasFatalFailure()) return;
    addUnit(QStringLiteral("Termagants"));
    if (HasFatalFailure()) return;
    const std::string listId = openList()->id;
    clickNamed(QStringLiteral("editRosterBack"));

    renameFromTile(listId, QStringLiteral("After Rename"));
    if (HasFatalFailure()) return;
    ArmyListTile* tile = nullptr;
    ASSERT_TRUE(p().settle([&] { return (tile = homeTile(listId)) && tile->nameText() == QStringLiteral("After Rename"); }, kRoadWait))
        << ShippedProgram::describe(p().visible<HomeScreen>()).toStdString();

    // Opened, edited and saved again: the new name stays, in the editor, on the home tile and in
    // the file.
    openFromHome(listId);
    ASSERT_NE(editor(), nullptr);
    EXPECT_EQ(openList()->name, "After Rename");
    addUnit(QStringLiteral("Hormagaunts"));
    if (HasFatalFailure()) return;
    clickNamed(QStringLiteral("editRosterBack"));
    ASSERT_TRUE(p().settle([&] { return (tile = homeTile(listId)) != nullptr; }, kRoadWait));
    EXPECT_EQ(tile->nameText(), QStringLiteral("After Rename"));
    EXPECT_EQ(savedNames(listId), std::vector<std::string>{"After Rename"});
}

}  // namespace
}  // namespace tallyhorn::test
