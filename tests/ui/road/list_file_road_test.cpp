// A list's file as the player and other programs see it: opening a list leaves its file as it
// was (bytes and time, which the home sorts by), and a file another program changed while the
// list was open is kept beside the player's version when the player's next edit is saved.
#include "ui/road/road_steps.h"

#include "core/roster/army_list_parser.h"

#include <QtCore/QDateTime>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>

namespace tallyhorn::test {
namespace {

class ListFileRoadTest : public RoadSteps {
protected:
    QString listsDir() const { return program_->dataDir() + QStringLiteral("/army_lists"); }
    QString fileOf(const std::string& listId) const { return listsDir() + QStringLiteral("/") + QString::fromStdString(listId) + QStringLiteral(".xml"); }
    static QByteArray bytesOf(const QString& path) {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    static std::vector<std::string> unitsOf(const QByteArray& text) {
        std::vector<std::string> units;
        const ArmyList list = ArmyListParser::parseArmyList(text.toStdString());
        for (const auto& force : list.forces())
            for (const auto& unit : force->selections) units.push_back(unit->name);
        return units;
    }
    static bool holds(const std::vector<std::string>& units, const std::string& name) {
        return std::find(units.begin(), units.end(), name) != units.end();
    }
    void settleSaves(const std::string& listId) {
        ASSERT_TRUE(p().settle([&] { return p().controller().listStore().pendingSaveCount(listId) == 0; }, kRoadWait));
    }
};

TEST_F(ListFileRoadTest, OpeningAListLeavesItsFileAsItWas) {
    TALLYHORN_REQUIRE_GAME_DATA(dir, "wh40k-11e");
    start("wh40k-11e");
    createList(QStringLiteral("Left Alone"), QStringLiteral("Tyranids"));
    if (HasFatalFailure()) return;
    addUnit(QStringLiteral("Termagants"));
    if (HasFatalFailure()) return;
    const std::string listId = openList()->id;
    clickNamed(QStringLiteral("editRosterBack"));
    ASSERT_NO_FATAL_FAILURE(settleSaves(listId));

    // Saved a while ago: a rewrite would move the time to now.
    const QString path = fileOf(listId);
    const QDateTime before = QDateTime::fromString(QStringLiteral("2025-03-01T10:00:00Z"), Qt::ISODate);
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        ASSERT_TRUE(file.setFileTime(before, QFileDevice::FileModificationTime));
    }
    const QByteArray bytes = bytesOf(path);
    ASSERT_FALSE(bytes.isEmpty());

    ASSERT_FALSE(openFromHome(listId).empty());
    ASSERT_NO_FATAL_FAILURE(settleSaves(listId));
    // What opening does after the editor shows (the data-version and homebrew checks, the sync) has run.
    for (int i = 0; i < 3; ++i) {
        p().settle([] { return false; }, std::chrono::milliseconds(300));
        ASSERT_NO_FATAL_FAILURE(settleSaves(listId));
    }
    EXPECT_EQ(bytesOf(path), bytes);
    EXPECT_EQ(QFileInfo(path).fileTime(QFileDevice::FileModificationTime).toMSecsSinceEpoch(), before.toMSecsSinceEpoch())
        << "the file was written again: it moves up the home's newest-first order";
}

TEST_F(ListFileRoadTest, AFileChangedUnderAnOpenListIsKeptBesideThePlayersVersion) {
    TALLYHORN_REQUIRE_GAME_DATA(dir, "wh40k-11e");
    start("wh40k-11e");
    createList(QStringLiteral("Mine Here"), QStringLiteral("Tyranids"));
    if (HasFatalFailure()) return;
    addUnit(QStringLiteral("Termagants"));
    if (HasFatalFailure()) return;
    const std::string listId = openList()->id;
    ASSERT_NO_FATAL_FAILURE(settleSaves(listId));

    // Another program renames the list in its file while the editor has it open.
    const QString path = fileOf(listId);
    QByteArray theirs = bytesOf(path);
    ASSERT_TRUE(theirs.contains("name=\"Mine Here\""));
    theirs.replace("name=\"Mine Here\"", "name=\"Theirs There\"");
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        ASSERT_EQ(file.write(theirs), theirs.size());
    }

    addUnit(QStringLiteral("Hormagaunts"));
    if (HasFatalFailure()) return;
    ASSERT_NO_FATAL_FAILURE(settleSaves(listId));
    EXPECT_TRUE(waitNotice(QStringLiteral("Changed elsewhere: \u201cMine Here\u201d was changed outside Tallyhorn. Your version is saved; "
                                          "the other was kept as \u201cTheirs There (conflict copy)\u201d.")));

    // The player's version in the list's own file.
    const QByteArray mine = bytesOf(path);
    EXPECT_EQ(ArmyListParser::parseArmyList(mine.toStdString()).name, "Mine Here");
    EXPECT_TRUE(holds(unitsOf(mine), "Termagants"));
    EXPECT_TRUE(holds(unitsOf(mine), "Hormagaunts")) << "the player's edit is in the list's file";
    // The other version beside it, whole, as a list of its own.
    std::vector<QString> copies;
    for (const QFileInfo& entry : QDir(listsDir()).entryInfoList({QStringLiteral("*.xml")}, QDir::Files)) {
        const QByteArray text = bytesOf(entry.absoluteFilePath());
        if (ArmyListParser::parseArmyList(text.toStdString()).name != "Theirs There (conflict copy)") continue;
        copies.push_back(entry.completeBaseName());
        EXPECT_TRUE(holds(unitsOf(text), "Termagants"));
        EXPECT_FALSE(holds(unitsOf(text), "Hormagaunts"));
        QByteArray expected = theirs;
        expected.replace(QByteArray::fromStdString("id=\"" + listId + "\""), "id=\"" + entry.completeBaseName().toUtf8() + "\"");
        expected.replace("name=\"Theirs There\"", "name=\"Theirs There (conflict copy)\"");
        EXPECT_EQ(text, expected) << "the other program's text is kept as it was, under a name and id of its own";
    }
    ASSERT_EQ(copies.size(), 1u);
    clickNamed(QStringLiteral("editRosterBack"));
    EXPECT_TRUE(p().settle([&] { return homeTile(copies.front().toStdString()) != nullptr; }, kRoadWait)) << "the kept copy is not on the home screen";
}

}  // namespace
}  // namespace tallyhorn::test
