// The roster file export of a list read from another builder's roster file, run as the export
// dialog runs it and read back as that builder reads the file: the force keeps its own id, the
// force entry it names, and its catalogue.
#include "ui/support/installed_game_data.h"
#include "app/shell/list_library.h"
#include "ui/support/ui_async.h"
#include "ui/support/ui_test_support.h"

#include "app/textimport/text_import_11e_service.h"
#include "core/export/roster_file_writer.h"
#include "core/roster/army_list.h"
#include "core/roster/army_list_parser.h"
#include "core/roster/force.h"
#include "support/test_data.h"
#include "ui/base/platform_service.h"
#include "ui/export/export_service.h"

#include <QtCore/QDir>
#include <QtCore/QProcess>
#include <QtCore/QStandardPaths>
#include <QtCore/QTemporaryDir>

#include <pugixml.hpp>

#include <sstream>

namespace tallyhorn::test {
namespace {

class RosterFileExportTest : public ShellFixture {};

TEST_F(RosterFileExportTest, ARosterFromAnotherBuilderKeepsItsForceEntry) {
    TALLYHORN_REQUIRE_GAME_DATA(dir, "wh40k-11e");
    const auto textFile = dir.parent_path().parent_path() / "listtexts" /
                          "individual--tournoi-de-warhammer-40k-en-1v1-2000pts-le-vieux-monde-250726-2026-07-25--1.txt";
    if (!std::filesystem::exists(textFile)) TALLYHORN_SKIP_WITHOUT_DATA() << "list text not found: " << textFile;
    const QString unzip = QStandardPaths::findExecutable("unzip");
    if (unzip.isEmpty()) GTEST_SKIP() << "unzip is not installed (scripts/setup installs it)";
    TemporaryDataDirectory data;
    GameSystemService::invalidateDownloadedGameSystems();
    installGameSystem(dir, QStringLiteral("wh40k-11e_main"));
    AppController& controller = registerAppController(registerGameDataServices());

    // A real roster: a player's list text imported over the real data, then written as another
    // builder keeps it, with a force id of that builder's own beside the force entry's id.
    TextImport11eService importer(TextImport11eService::Dependencies{});
    const ImportResult imported = awaitValue(importer.importText(readFile(textFile)));
    ASSERT_TRUE(imported.list);
    const std::string forceEntry = imported.list->forces().front()->id;
    pugi::xml_document theirs;
    const std::string written = RosterFileWriter::generateXml(*imported.list, {"sys-id", "Warhammer 40,000", ""});
    ASSERT_TRUE(theirs.load_buffer(written.data(), written.size()));
    pugi::xml_node theirForce = theirs.child("roster").child("forces").child("force");
    ASSERT_STREQ(theirForce.attribute("entryId").value(), forceEntry.c_str());
    theirForce.attribute("id").set_value("9f3c-41d2-8a7e-b605");
    std::ostringstream theirFile;
    theirs.save(theirFile);

    // Read as a shared or synced roster is, and stored as the program's own list.
    auto read = std::make_shared<ArmyList>(ArmyListParser::parseArmyList(theirFile.str()));
    const Force& readForce = *read->forces().front();
    ASSERT_EQ(readForce.entryId, forceEntry);
    const std::shared_ptr<ArmyList> stored = awaitValue(controller.library().importArmyList(read));
    ASSERT_TRUE(stored);

    // The export dialog's "ROSZ" entry, its file saved where the save dialog says.
    PlatformService platform;
    QTemporaryDir target;
    QString savedAs;
    platform.setSaveDialog([&](const QString& name, const QString&) { return savedAs = target.filePath(name); });
    ExportService service({.pipeline = &controller.pipeline(), .lists = &controller, .preferences = &controller, .platform = &platform});
    waitFor(service.exportRoszFile(stored));
    ASSERT_FALSE(savedAs.isEmpty()) << snackbarTitle().toStdString() << ": " << snackbarText().toStdString();

    QProcess list;
    list.start(unzip, {"-Z1", savedAs});
    ASSERT_TRUE(list.waitForFinished(10000));
    const QString entry = QString::fromUtf8(list.readAllStandardOutput()).trimmed();
    QProcess extract;
    extract.start(unzip, {"-p", savedAs, entry});
    ASSERT_TRUE(extract.waitForFinished(10000));
    const QByteArray exported = extract.readAllStandardOutput();
    pugi::xml_document back;
    ASSERT_TRUE(back.load_buffer(exported.constData(), static_cast<std::size_t>(exported.size())));
    const pugi::xml_node force = back.child("roster").child("forces").child("force");
    EXPECT_STREQ(force.attribute("id").value(), "9f3c-41d2-8a7e-b605");
    EXPECT_STREQ(force.attribute("entryId").value(), forceEntry.c_str()) << "the force entry another builder matches";
    EXPECT_STREQ(force.attribute("name").value(), readForce.name.c_str());
    EXPECT_STREQ(force.attribute("catalogueId").value(), readForce.catalogueId.c_str());
    EXPECT_STREQ(force.attribute("catalogueName").value(), readForce.catalogueName.c_str());
    EXPECT_STREQ(force.attribute("catalogueRevision").value(), readForce.catalogueRevision.c_str());
    const ArmyList again = ArmyListParser::parseArmyList(std::string(exported.constData(), static_cast<std::size_t>(exported.size())));
    ASSERT_EQ(again.forces().size(), 1u);
    EXPECT_EQ(again.forces().front()->entryId, forceEntry);
    EXPECT_EQ(again.forces().front()->selections.size(), readForce.selections.size());
    EXPECT_EQ(again.name, read->name);
}

}  // namespace
}  // namespace tallyhorn::test
