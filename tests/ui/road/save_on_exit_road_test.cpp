// A player adds a unit and closes the program before it has had a moment to itself: the list's
// file holds the unit all the same, although the save of an edit is written off the window's
// thread.
#include "ui/road/road_steps.h"

#include "core/roster/army_list_parser.h"

#include <QtCore/QDirIterator>
#include <QtCore/QFile>

namespace tallyhorn::test {
namespace {

class SaveOnExitRoadTest : public RoadSteps {};

TEST_F(SaveOnExitRoadTest, AnEditFollowedAtOnceByClosingTheProgramIsInTheListsFile) {
    TALLYHORN_REQUIRE_GAME_DATA(dir, "wh40k-11e");
    std::string listId;
    std::vector<std::string> savedUnits;
    int files = 0;
    ShippedProgram::Options options;
    options.installed = {"wh40k-11e"};
    options.afterExit = [&](const QString& dataDir) {
        QDirIterator found(dataDir, {QString::fromStdString(listId) + QStringLiteral(".xml")}, QDir::Files,
                           QDirIterator::Subdirectories);
        while (found.hasNext()) {
            QFile file(found.next());
            ++files;
            if (!file.open(QIODevice::ReadOnly)) continue;
            const ArmyList saved = ArmyListParser::parseArmyList(file.readAll().toStdString());
            for (const auto& force : saved.forces())
                for (const auto& unit : force->selections) savedUnits.push_back(unit->name);
        }
    };
    program_ = std::make_unique<ShippedProgram>(std::move(options));
    ASSERT_TRUE(p().started()) << p().failure().toStdString();
    createList(QStringLiteral("Closed At Once"), QStringLiteral("Tyranids"));
    if (HasFatalFailure()) return;
    addUnit(QStringLiteral("Termagants"));
    if (HasFatalFailure()) return;
    listId = openList()->id;

    // The last unit: its tile clicked, and the program closed as soon as the list holds it.
    auto* search = p().visible<QLineEdit>(QStringLiteral("addUnitSearch"));
    ASSERT_NE(search, nullptr);
    ASSERT_TRUE(p().click(search)) << p().lastInputProblem().toStdString();
    p().key(Qt::Key_A, Qt::ControlModifier);
    p().type(QStringLiteral("Hormagaunts"));
    QWidget* tile = nullptr;
    ASSERT_TRUE(p().settle([&] { return (tile = p().visible<QWidget>(QStringLiteral("addUnitTile:Hormagaunts"))) != nullptr; },
                           kRoadWait));
    auto* button = tile->findChild<QWidget*>(QStringLiteral("addUnitButton"));
    p().reveal(button);
    const std::size_t before = force().selections.size();
    ASSERT_TRUE(p().click(button)) << p().lastInputProblem().toStdString();
    for (int turns = 0; force().selections.size() == before && turns < 2000; ++turns)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    ASSERT_EQ(force().selections.size(), before + 1);
    program_.reset();

    EXPECT_EQ(files, 1);
    EXPECT_NE(std::find(savedUnits.begin(), savedUnits.end(), "Termagants"), savedUnits.end());
    EXPECT_NE(std::find(savedUnits.begin(), savedUnits.end(), "Hormagaunts"), savedUnits.end())
        << "the unit added just before closing is in the file";
}

}  // namespace
}  // namespace tallyhorn::test
