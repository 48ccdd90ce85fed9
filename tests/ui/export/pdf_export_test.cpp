// The list and summary PDFs of a real 2,000-point roster, read back with poppler-utils: A4 pages,
// Roboto embedded, the blocks in display order, the merged squads and the common names.
#include "export_pdf_roster.h"

#include "core/util/log.h"
#include "support/test_data.h"
#include "ui/export/pdf_writer.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QProcess>
#include <QtCore/QStandardPaths>
#include <QtCore/QTemporaryDir>

#include <gtest/gtest.h>

namespace tallyhorn {
namespace {

// Renders PDFs with pdf_writer, saves them to disk and checks what poppler's command-line tools
// report about them, so the assertions see the finished file and not the writer's own state. Each
// test passes bytes to save(), hands the returned path to run() and matches the captured text.
// run() waits up to 30 seconds and returns standard output alone, so a tool that prints nothing
// shows up as an empty string in the expectation that follows. The fixture skips its tests when
// poppler is absent.
QString run(const QString& tool, const QStringList& arguments) {
    QProcess p;
    p.start(QStandardPaths::findExecutable(tool), arguments);
    p.waitForFinished(30000);
    return QString::fromUtf8(p.readAllStandardOutput());
}

class PdfExport : public ::testing::Test {
protected:
    void SetUp() override {
        if (QStandardPaths::findExecutable("pdfinfo").isEmpty()) GTEST_SKIP() << "poppler-utils missing (scripts/setup installs them)";
    }
    // Returning destroys the local QFile, which flushes and closes it, so the external tool reads
    // complete contents. The open check is an EXPECT because gtest's ASSERT macros need a function
    // returning void.
    QString save(const QByteArray& bytes, const QString& name) {
        const QString path = dir.filePath(name);
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        return path;
    }
    // Deleted with its contents when the fixture goes, and gtest builds a new fixture for each
    // test, so saved paths are valid only within one test.
    QTemporaryDir dir;
};

TEST_F(PdfExport, ListAndSummaryOfARealRoster) {
    TALLYHORN_REQUIRE_GAME_DATA(data, "wh40k-10e");
    ScopedLogSink quiet([](LogLevel, std::string_view) {}, LogLevel::error);
    test::PdfRosterWorld world(test::realGameData(data));
    ASSERT_GE(CostService::calculateTotalPoints(*world.list, CostNames::of(world.world.state.gameSystem())), 2000);
    const auto blocks = world.blocks();
    const std::string header = RosterTextExporter::buildRosterHeaderTitle(*world.list, false);
    const QString listPath = save(pdf_writer::writeListPdf(header, blocks), "list.pdf");

    // A4 is 210 x 297 mm; at 72 points to the inch, 210 / 25.4 * 72 = 595.28 and 297 / 25.4 * 72 =
    // 841.89.
    EXPECT_TRUE(run("pdfinfo", {listPath}).contains("595.28 x 841.89 pts (A4)")) << run("pdfinfo", {listPath}).toStdString();
    const QString fonts = run("pdffonts", {listPath});
    EXPECT_TRUE(fonts.contains("Roboto")) << fonts.toStdString();
    for (const QString& line : fonts.split('\n'))
        if (line.contains("Roboto")) { EXPECT_TRUE(line.contains(" yes ")) << "not embedded: " << line.toStdString(); }

    // The final "-" sends the text to standard output, where run() picks it up. simplified() on
    // both sides lets a header that wraps onto a second line still match.
    const QString text = run("pdftotext", {"-raw", listPath, "-"});
    ASSERT_TRUE(text.simplified().startsWith(QString::fromStdString(header).simplified())) << text.left(200).toStdString();
    // The blocks in display order: each title after the one before it.
    qsizetype at = 0;
    bool merged = false;
    for (const auto& b : blocks) {
        const QString title = QString::fromStdString(b.title);
        // Searching from the end of the previous title enforces the order: "Intercessor Squad x3"
        // has 20 characters, so a hit at 300 moves the next search to 320. After a miss the
        // position stays put, so later titles are still checked.
        const qsizetype found = text.indexOf(title, at);
        EXPECT_GE(found, 0) << "missing or out of order: " << b.title;
        if (found >= 0) at = found + title.size();
        if (b.title == "Intercessor Squad x3") merged = true;
    }
    EXPECT_TRUE(merged) << "the three identical squads print as one block";
    EXPECT_TRUE(text.contains("Intercessor Squad x3"));

    // A name common to 10 blocks keeps its heading everywhere and loses its text everywhere.
    const auto common = PdfLayout::commonNames(blocks);
    for (const auto& b : blocks)
        for (const auto& e : b.entries)
            if (common.count(e.heading)) { EXPECT_TRUE(e.description.empty()) << e.heading; }

    const ArmySummaryData summary = army_summary::buildArmySummaryData(
        PdfLayout::collectSortedSelections(*world.list, test::PdfRosterWorld::categories()));
    const QString summaryPath = save(pdf_writer::writeSummaryPdf("Strike Force", PdfLayout::summaryTables(summary)), "summary.pdf");
    EXPECT_TRUE(run("pdfinfo", {summaryPath}).contains("595.28 x 841.89"));
    const QString summaryText = run("pdftotext", {"-raw", summaryPath, "-"});
    EXPECT_TRUE(summaryText.startsWith("Strike Force - Summary")) << summaryText.left(80).toStdString();
    EXPECT_LT(summaryText.indexOf("Units"), summaryText.indexOf("Ranged Weapons"));
    EXPECT_LT(summaryText.indexOf("Ranged Weapons"), summaryText.indexOf("Melee Weapons"));
}

// The lines under the header and a block's attached line are drawn where they belong.
TEST_F(PdfExport, HeaderLinesAndTheAttachedLineAreDrawn) {
    PdfUnitBlock block;
    block.title = "Warboss (Warlord)";
    block.info = "75 pts";
    block.attachedTo = "Attached to Boyz";
    const QString path = save(pdf_writer::writeListPdf("Waaagh - Orks - War Horde (75 Points)", {block},
                                                       {"Battle Size: Strike Force (2000 Point limit)"}),
                              "lines.pdf");
    const QStringList lines = run("pdftotext", {"-raw", path, "-"}).split('\n', Qt::SkipEmptyParts);
    // Stops the test before lines[0] to lines[3] are indexed.
    ASSERT_GE(lines.size(), 4);
    EXPECT_EQ(lines[0].simplified(), "Waaagh - Orks - War Horde (75 Points)");
    EXPECT_EQ(lines[1].simplified(), "Battle Size: Strike Force (2000 Point limit)");
    EXPECT_EQ(lines[2].simplified(), "Warboss (Warlord) 75 pts");
    EXPECT_EQ(lines[3].simplified(), "Attached to Boyz");
    const QString folder = qEnvironmentVariable("TALLYHORN_SCREENSHOT_DIR");
    if (!folder.isEmpty() && QDir().mkpath(folder)) {
        // QFile::copy refuses to overwrite, so a copy from an earlier run has to go first.
        QFile::remove(folder + "/pdf_header_lines.pdf");
        QFile::copy(path, folder + "/pdf_header_lines.pdf");
    }
}

TEST_F(PdfExport, EmptyListHoldsOnlyTheHeader) {
    const QString path = save(pdf_writer::writeListPdf("Empty - Orks -  (0 Points)", {}), "empty.pdf");
    // Full equality, unlike contains(), also rules out stray text after the header. simplified()
    // folds the double space left in the title.
    EXPECT_EQ(run("pdftotext", {"-raw", path, "-"}).simplified(), "Empty - Orks - (0 Points)");
}

}  // namespace
}  // namespace tallyhorn
