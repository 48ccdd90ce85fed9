// The file steps of the exports: safe names, the private temporary folder, the zipped roster
// file checked with unzip, and the reading of the saved list after its pending saves.
#include "app/export/export_files.h"

#include "app/gamedata/data_update_gate.h"
#include "app/gamedata/game_data_test_support.h"
#include "app/lists/list_store.h"
#include "app/support/fake_clock.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QProcess>
#include <QtCore/QStandardPaths>

#include <gtest/gtest.h>
#include <pugixml.hpp>

#include <filesystem>

namespace tallyhorn {
namespace {

using test::awaitFuture;

// Each pair holds a raw name and the whole name expected for it. Characters are replaced one for
// one, not dropped or merged: a blank, a path separator, a wildcard and a control character each
// become one underscore, while parentheses, square brackets and accented letters pass through.
TEST(ExportFiles, SafeBaseNames) {
    // The literal is split after \x01 because a hex escape takes in every hex digit that follows:
    // written together with the 1 it would be the single character 0x11.
    const std::vector<std::pair<QString, QString>> cases = {
        {"My List (2000)", "My_List_(2000)"},
        {"a\\b/c:d*e?f\"g<h>i|j", "a_b_c_d_e_f_g_h_i_j"},
        {"Tab\there", "Tab_here"},
        {"Ünïcode [x]", "Ünïcode_[x]"},
        // Control characters pasted into a name (a colour code's ESC) are no part of a file name.
        {QString::fromUtf8("Wave\x01" "1\x1B[31m"), "Wave_1_[31m"},
        {QString::fromUtf8("Del\x7F" "x\xC2\x9B" "y"), "Del_x_y"},
    };
    for (const auto& [name, safe] : cases) EXPECT_EQ(ExportFiles::safeBaseName(name), safe) << name.toStdString();
    // The zip entry of the roster file is named the same way.
    const QByteArray zip = ExportFiles::roszBytes(QString::fromUtf8("Wave\x01" "1"), "<roster/>");
    // A zip stores its entry names uncompressed, so the cleaned name can be searched for in the
    // raw archive bytes.
    EXPECT_TRUE(zip.contains("Wave_1.ros"));
    // The format writes the name twice, in the local header and in the central directory;
    // searching the whole buffer covers both places.
    EXPECT_FALSE(zip.contains("Wave\x01"));
}

TEST(ExportFiles, PrivateFolderIsTheProcesssOwn) {
    const QString dir = ExportFiles::privateTemporaryDirectory();
    EXPECT_NE(QDir(dir).absolutePath(), QDir(QDir::tempPath()).absolutePath());
    // Masking with the group and other bits must leave nothing: mode 0700 passes, while 0750 would
    // leave ReadGroup and ExeGroup and fail.
    EXPECT_EQ(QFileInfo(dir).permissions() & (QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup | QFile::ReadOther |
                                               QFile::WriteOther | QFile::ExeOther),
              QFile::Permissions{});
    EXPECT_EQ(ExportFiles::privateTemporaryDirectory(), dir);  // one per process
    // The file has to lie directly in the private folder under exactly the name asked for, with no
    // unique suffix added.
    const QString path = ExportFiles::writeTemporaryFile("My_List.json", "{}");
    EXPECT_EQ(QFileInfo(path).absolutePath(), QDir(dir).absolutePath());
    EXPECT_EQ(QFileInfo(path).fileName(), "My_List.json");
    ExportFiles::removeTemporaryFile(path);
    EXPECT_FALSE(QFile::exists(path));
}

// Fails the next given number of writes, as a busy disk would.
class FailingWrites : public FileOps {
public:
    // Failures still to come. Each failing call uses one up, so 1 makes the first attempt throw
    // and lets the retry through; 0 passes every write on to the real FileOps.
    int failWrites = 0;
    void writeDurably(const QString& path, const QByteArray& content) override {
        if (failWrites > 0) {
            --failWrites;
            // Thrown before the base class is called, so a failed write leaves the earlier file on
            // disk as it was. The retry test needs that older file to tell a stale read from a
            // fresh one.
            throw std::filesystem::filesystem_error("disk busy", std::make_error_code(std::errc::device_or_resource_busy));
        }
        FileOps::writeDurably(path, content);
    }
};

class RoszExport : public ::testing::Test {
protected:
    // The store is given the addresses of the fixture's own members. The constructor body runs
    // after all of them are built, so the pointers are good by then.
    RoszExport() {
        ListStore::Dependencies deps;
        deps.gate = &gate;
        deps.clock = &clock;
        deps.fileOps = &fileOps;
        deps.errorMessage = &errorMessage;
        deps.totalPoints = &totalPoints;
        store = std::make_unique<ListStore>(deps);
    }
    // The id is fixed, so a renamed copy counts as a later state of the same saved list and not as
    // a second list.
    static std::shared_ptr<ArmyList> makeList(const std::string& name) {
        auto list = std::make_shared<ArmyList>("rosz-list-1", name, "wh40k-10e");
        list->catalogue = "Imperium - Blood Angels";
        Force& force = list->addForce(std::make_shared<Force>("f1", "Army Roster", "cat-1", "Blood Angels", "1"));
        auto unit = std::make_unique<Selection>("u1", "Death Company", "e1", 1);
        unit->type = "unit";
        unit->costs = std::vector<Cost>{Cost{"pts", "points", "85"}};
        // The name carries marker characters and the number is 5 because the archive test looks
        // for both again in the exported XML.
        unit->addChild(std::make_unique<Selection>("m1", "Marine **with** ^^Markers^^", "e2", 5));
        force.addSelection(std::move(unit));
        return list;
    }
    test::ScopedDataDirectory dataDir;
    test::FakeClock clock;
    FailingWrites fileOps;
    DataUpdateGate gate;
    RxValueCell<std::optional<QString>> errorMessage{std::nullopt};
    RxValueCell<std::int64_t> totalPoints{0};
    // Declared last so that it is destroyed first, while the gate, clock, file operations and
    // value cells it points to still exist.
    std::unique_ptr<ListStore> store;
};

TEST_F(RoszExport, NeverSavedFailsAndWritesNothing) {
    // The private folder is shared by the whole process, so other tests may have left files in it;
    // the listing is compared with its earlier state and not with an empty one.
    const QStringList before = QDir(ExportFiles::privateTemporaryDirectory()).entryList(QDir::Files);
    auto result = ExportFiles::savedExportXml(*store, "never-saved-list");
    try {
        awaitFuture(result);
        FAIL() << "an unsaved list exported";
    } catch (const std::exception& e) {
        EXPECT_STREQ(e.what(), "Roster file not found");
    }
    EXPECT_EQ(QDir(ExportFiles::privateTemporaryDirectory()).entryList(QDir::Files), before);
}

TEST_F(RoszExport, ArchivePassesUnzipAndReadsBackToTheSameTree) {
    auto list = makeList("Blood Angels: Wave 1");
    awaitFuture(store->saveArmyList(list));
    // A rename still being saved: the export waits for it and shows the new name.
    auto renamed = std::make_shared<ArmyList>(list->copyWith({.name = std::string("Blood Angels: Wave 2")}));
    // The future is kept and not awaited here, so the export is asked for while the rename may
    // still be on its way to disk.
    auto saving = store->saveArmyList(renamed);
    const std::string xml = awaitFuture(ExportFiles::savedExportXml(*store, list->id));
    awaitFuture(saving);
    EXPECT_NE(xml.find("Blood Angels: Wave 2"), std::string::npos);
    EXPECT_NE(xml.find("**with** ^^Markers^^"), std::string::npos);  // markers are kept

    const QByteArray zip = ExportFiles::roszBytes(QString::fromStdString(renamed->name), xml);
    const QString path = ExportFiles::writeTemporaryFile(ExportFiles::safeBaseName(QString::fromStdString(renamed->name)) + ".rosz", zip);
    // The colon and the blank after it each become an underscore, hence the two in a row.
    EXPECT_TRUE(path.endsWith("/Blood_Angels__Wave_2.rosz"));
    const QString unzip = QStandardPaths::findExecutable("unzip");
    // Without the tool the test ends here as skipped; the checks of the XML text and the file name
    // above have already run.
    if (unzip.isEmpty()) GTEST_SKIP() << "unzip is not installed (scripts/setup installs it)";
    QProcess test;
    // The -t switch makes unzip read every entry and compare its checksum, and a bad archive shows
    // in the exit code.
    test.start(unzip, {"-t", path});
    ASSERT_TRUE(test.waitForFinished(10000));
    EXPECT_EQ(test.exitCode(), 0) << test.readAll().toStdString();
    QProcess list_;
    // The -Z1 switch prints bare entry names, one per line, so equality with a single name also
    // proves that there is only one entry.
    list_.start(unzip, {"-Z1", path});
    ASSERT_TRUE(list_.waitForFinished(10000));
    EXPECT_EQ(list_.readAllStandardOutput().trimmed(), "Blood_Angels__Wave_2.ros");
    QProcess extract;
    extract.start(unzip, {"-p", path, "Blood_Angels__Wave_2.ros"});
    ASSERT_TRUE(extract.waitForFinished(10000));
    const QByteArray inner = extract.readAllStandardOutput();
    EXPECT_EQ(inner.toStdString(), xml);
    pugi::xml_document doc;
    ASSERT_TRUE(doc.load_buffer(inner.constData(), static_cast<std::size_t>(inner.size())));
    // In pugixml a missing child is an empty node whose attributes read as an empty string, so a
    // wrong tree fails in the comparisons below and does not crash.
    const auto unit = doc.child("roster").child("forces").child("force").child("selections").child("selection");
    EXPECT_STREQ(unit.child("costs").child("cost").attribute("value").value(), "85");
    EXPECT_STREQ(unit.child("selections").child("selection").attribute("number").value(), "5");
    ExportFiles::removeTemporaryFile(path);
}

// A save held on its retry after a failed write: the export waits for it, finishes only after
// it, and exports the text that save wrote, not the older file on disk.
TEST_F(RoszExport, WaitsForASaveHeldOnItsRetry) {
    auto list = makeList("Blood Angels: Wave 1");
    awaitFuture(store->saveArmyList(list));
    // One failure is enough: the first attempt of the next save throws and its retry succeeds.
    fileOps.failWrites = 1;
    auto renamed = std::make_shared<ArmyList>(list->copyWith({.name = std::string("Blood Angels: Wave 2")}));
    auto saving = store->saveArmyList(renamed);
    // Both conditions are needed for the test to mean anything: had the save already finished, the
    // export would have nothing to wait for.
    ASSERT_EQ(store->pendingSaveCount(list->id), 1);
    ASSERT_FALSE(saving.isReady());

    auto exporting = ExportFiles::savedExportXml(*store, list->id);
    // Pending work gets its chance to run without the test moving the time forward, so an export
    // that did not wait would finish here.
    clock.runPending();
    EXPECT_FALSE(exporting.isReady()) << "the export read the file while its save was still waiting to retry";

    // Moving the clock by 100 ms lets the held save try again. With failWrites now at 0 the write
    // goes through, and the export can follow.
    clock.advance(std::chrono::milliseconds(100));
    const std::string xml = awaitFuture(exporting);
    // Checked without awaiting it: the save must already be done by the time the export has
    // delivered its text.
    EXPECT_TRUE(saving.isReady());
    EXPECT_EQ(store->pendingSaveCount(list->id), 0);
    EXPECT_NE(xml.find("Blood Angels: Wave 2"), std::string::npos);
    EXPECT_EQ(xml.find("Blood Angels: Wave 1"), std::string::npos);
    // A failure that the retry made good is not reported to the user.
    EXPECT_FALSE(errorMessage.value().has_value());
}

}  // namespace
}  // namespace tallyhorn
