// The debug report and the clearing of the logs, over the real logging service in a temporary
// data directory.
#include "app/logs/log_export_service.h"

#include "app/gamedata/game_data_test_support.h"
#include "app/base/logging_service.h"
#include "app/util/atomic_file.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QTemporaryDir>

#include <gtest/gtest.h>

#include <filesystem>

namespace tallyhorn {
namespace {

using test::awaitFuture;
using test::errorText;

// Runs the export of the debug report and the clearing of the logs against real files, with the
// clock, the folders, the log listing and the file steps replaceable through `Dependencies`. The
// fixture starts the logging service afresh for each test; tests then put log files in place, run
// an export and read the report back from the temporary folder. A `share` callback stands in for
// the save dialog and records whether and with which path it was called. Because the service
// writes its log lines in the background, the log is flushed before it is read.
QByteArray readFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The ASSERT returns from this helper alone; the calling test is marked as failed but runs on.
void writeFile(const QString& path, const QByteArray& bytes, std::optional<QDateTime> modified = std::nullopt) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
    if (modified) file.setFileTime(*modified, QFileDevice::FileModificationTime);
}

// A file step that fails at the chosen point, as a full disk or a locked file would.
class FailingFileOps : public FileOps {
public:
    enum class Step { write, rename };
    // One object fails at one step only; the other step runs the real code, so each failure is
    // seen on its own.
    explicit FailingFileOps(Step step) : step_(step) {}
    void writeDurably(const QString& path, const QByteArray& content) override {
        if (step_ == Step::write) {
            // Half the content reaches the disk before the failure.
            QFile file(path);
            // Leaves a partial file behind, so the caller has something to clean up. A caller
            // writing straight to the report's path would already have destroyed the earlier
            // report here.
            if (file.open(QIODevice::WriteOnly)) file.write(content.left(content.size() / 2));
            throw std::filesystem::filesystem_error("disk full", std::make_error_code(std::errc::no_space_on_device));
        }
        FileOps::writeDurably(path, content);
    }
    // When this step fails, the new content is already complete on disk under `from`, and `to` has
    // not been touched.
    void rename(const QString& from, const QString& to) override {
        if (step_ == Step::rename)
            throw std::filesystem::filesystem_error("target locked", std::make_error_code(std::errc::permission_denied));
        FileOps::rename(from, to);
    }

private:
    Step step_;
};

// The folders are members, so they exist before SetUp starts the logging service and are removed
// only after TearDown has reset it.
class LogExportTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The logging state is static and outlives a single test, so leftovers from an earlier one
        // are dropped before the service starts in this test's folder.
        LoggingService::resetForTesting();
        LoggingService::initialize();
        AppVersionSource::set([] { return AppVersionInfo{"Tallyhorn", "tallyhorn", "3.1.0", "12"}; });
    }
    void TearDown() override {
        LoggingService::resetForTesting();
        // The version source is static too; an empty function takes the fixture's answer away from
        // later tests.
        AppVersionSource::set({});
    }

    QString logDir() const { return LoggingService::logDirectory(); }
    QString reportPath() const { return QDir(temp.path()).filePath("tallyhorn_debug_report.txt"); }
    // What the logging service has written so far.
    QString loggedText() const {
        // Lines may still be waiting for the background writer; without the flush the file could
        // lack the line a test looks for.
        LoggingService::flush();
        return QString::fromUtf8(readFile(logDir() + "/tallyhorn.log"));
    }
    // `logFiles` and `fileOps` are left unset, so an export uses the logging service's own listing
    // and the real file steps unless a test replaces them.
    LogExportService::Dependencies deps() const {
        LogExportService::Dependencies d;
        d.temporaryDirectory = temp.path();
        d.programFolder = program.path();
        // A fixed clock makes the "Report Generated" line exact: 2026-12-16T08:30:00.000.
        d.now = [] { return QDateTime(QDate(2026, 12, 16), QTime(8, 30, 0)); };
        return d;
    }
    // The lines of the report written by a successful export.
    QStringList exportedLines(LogExportService::Dependencies d) {
        QStringList shared;
        LogExportTarget target;
        // Captures a local by reference, which holds because the export is awaited before this
        // method returns.
        target.share = [&shared](const QString& file) { shared << file; };
        awaitFuture(LogExportService::exportLogsForDeveloper(target, std::move(d)));
        EXPECT_EQ(shared, QStringList{reportPath()});
        // Text ending in a line break splits into one extra empty string at the end; it is checked
        // as proof of the final break and then dropped, so that indexes from the end count real
        // lines.
        QStringList lines = QString::fromUtf8(readFile(reportPath())).split('\n');
        EXPECT_EQ(lines.back(), QString()) << "every line ends with a line break";
        lines.removeLast();
        return lines;
    }

    test::ScopedDataDirectory dataDir;
    QTemporaryDir temp;
    QTemporaryDir program;
};

struct KibCase {
    qint64 bytes;
    const char* text;
};

// Needs no fixture state, since the formatting works on the number alone.
class LogExportKibTest : public ::testing::TestWithParam<KibCase> {};

TEST_P(LogExportKibTest, SizesAreKibWithTwoDecimals) { EXPECT_EQ(LogExportService::kibText(GetParam().bytes), GetParam().text); }

// 1535 bytes are 1.499 KiB and round to "1.50", the same as 1536; 10 bytes are 0.0098 and round up
// to "0.01". 5 MiB stays in KiB as "5120.00", with no change to a larger unit.
INSTANTIATE_TEST_SUITE_P(LogExport, LogExportKibTest,
                         ::testing::Values(KibCase{1536, "1.50"}, KibCase{0, "0.00"}, KibCase{1024, "1.00"}, KibCase{1535, "1.50"},
                                           KibCase{10, "0.01"}, KibCase{5 * 1024 * 1024, "5120.00"}));

TEST_F(LogExportTest, TheReportHasItsSectionsInOrderAndCopiesOnlyTheNewestLogMasked) {
    const QString older = logDir() + "/tallyhorn_1.log";
    // 1522 bytes plus the 14 of "\nOLDER-MARKER\n" make 1536, which the summary must show as 1.50
    // KB. The marker shows whether this file's content was copied.
    writeFile(older, QByteArray(1522, 'o') + "\nOLDER-MARKER\n", QDateTime::currentDateTime().addDays(-1));
    // Mixes the three kinds of line end and carries a token in a query, so one file covers both
    // the splitting and the masking; `page=2` must survive next to the masked value.
    writeFile(logDir() + "/tallyhorn.log",
              "2026-12-16T08:00:00.000 [INFO] Tallyhorn: GET https://api.example/v1?token=t0ps3cret&page=2\r\n"
              "second\rthird\n");
    writeFile(logDir() + "/notes.txt", "not a log");

    const QStringList lines = exportedLines(deps());
    const QString rule(80, '=');
    const QString dashes(80, '-');
    const QStringList head{rule,
                           "TALLYHORN DEBUG REPORT",
                           rule,
                           "",
                           "APP INFORMATION:",
                           "- App Name: Tallyhorn",
                           "- Package Name: tallyhorn",
                           "- Version: 3.1.0",
                           "- Build Number: 12",
                           "- Report Generated: 2026-12-16T08:30:00.000",
                           "",
                           "PLATFORM INFORMATION:",
                           "- Platform: " + PlatformInfo::platformName(),
                           "- OS Version: " + PlatformInfo::osVersion(),
                           "- Local Hostname: " + PlatformInfo::hostName(),
                           "- Number of Processors: " + QString::number(PlatformInfo::processorCount()),
                           "",
                           "LOG FILES SUMMARY:"};
    // An ASSERT, because the fixed indexes into `rest` below would run past the end of a shorter
    // report.
    ASSERT_GT(lines.size(), head.size() + 10);
    EXPECT_EQ(lines.mid(0, head.size()), head);

    const QStringList rest = lines.mid(head.size());
    // Only the start is compared, since the size and the time of the current log are not fixed by
    // the test.
    EXPECT_TRUE(rest[0].startsWith("- tallyhorn.log: ")) << rest[0].toStdString();
    EXPECT_TRUE(rest[1].startsWith("- tallyhorn_1.log: 1.50 KB, Last modified: ")) << "newest first; 1536 bytes";
    EXPECT_EQ(rest[2], "- No PowerShell update logs found");
    EXPECT_EQ(rest[3], "");
    EXPECT_EQ(rest[4], "COMPLETE LOG ENTRIES (Most recent log file):");
    EXPECT_EQ(rest[5], dashes);
    EXPECT_EQ(rest[6], "2026-12-16T08:00:00.000 [INFO] Tallyhorn: GET https://api.example/v1?token=<redacted>&page=2");
    EXPECT_EQ(rest[7], "second") << "\\r\\n, \\r and \\n all end a line";
    EXPECT_EQ(rest[8], "third");
    const qsizetype end = rest.size();
    // A blank line closes the log entries; no update logs follow.
    EXPECT_EQ(rest.mid(end - 7), (QStringList{"", "ERROR SUMMARY:", "(This section would contain a summary of errors if implemented)", "",
                                              rule, "END OF DEBUG REPORT", rule}));
    const QString text = lines.join('\n');
    // The whole report is searched, so the token may not turn up in another section either.
    EXPECT_FALSE(text.contains("t0ps3cret"));
    EXPECT_FALSE(text.contains("OLDER-MARKER")) << "older logs are listed, not copied";
    EXPECT_FALSE(text.contains("notes.txt"));
}

// The flags choose which update logs exist in the program folder; the lists are what the report
// must then show.
struct UpdateLogCase {
    bool updateLog;
    bool checkLog;
    QStringList summary;   // item 20
    QStringList headings;  // the headings of item 23, in order
};

// Joins the fixture's folders and helpers with the parameter, so each case gets its own empty
// program folder.
class LogExportUpdateLogTest : public LogExportTest, public ::testing::WithParamInterface<UpdateLogCase> {};

TEST_P(LogExportUpdateLogTest, UpdateLogsAreSummarisedAndCopiedWhenPresent) {
    const UpdateLogCase& c = GetParam();
    // 2048 bytes plus the 10 of "\nstep two\n" make 2058, or 2.0098 KiB, shown as 2.01 KB.
    if (c.updateLog) writeFile(program.filePath("update.log"), QByteArray(2048, 'u') + "\nstep two\n");
    // 44 bytes are 0.043 KiB, shown as 0.04 KB. The token checks that update logs are masked like
    // the main log.
    if (c.checkLog) writeFile(program.filePath("update_check.log"), "checked https://x.example/?access_token=abc\n");
    const QStringList lines = exportedLines(deps());
    const qsizetype start = lines.indexOf("LOG FILES SUMMARY:") + 2;  // past the one log file
    QStringList summary;
    // Stops at the blank line that closes the summary. Cutting at ", Last modified:" drops the
    // varying time; the "No PowerShell" line lacks that text and stays whole.
    for (qsizetype i = start; !lines[i].isEmpty(); ++i) summary << lines[i].section(", Last modified:", 0, 0);
    EXPECT_EQ(summary, c.summary);

    QStringList headings;
    for (const QString& line : lines)
        if (line.startsWith("POWERSHELL")) headings << line;
    EXPECT_EQ(headings, c.headings);
    const QString text = lines.join('\n');
    // Compared with the flag, not just expected true, so content of an absent log must be absent
    // as well.
    EXPECT_EQ(text.contains("step two"), c.updateLog);
    EXPECT_EQ(text.contains("checked https://x.example/?access_token=<redacted>"), c.checkLog);
    EXPECT_FALSE(text.contains("access_token=abc"));
    if (c.updateLog) {
        // The layout around a heading is fixed: a blank line before it, dashes after it, then the
        // log's first line, here the 2048 letters.
        const qsizetype heading = lines.indexOf("POWERSHELL UPDATE LOG (update.log):");
        EXPECT_EQ(lines[heading - 1], "");
        EXPECT_EQ(lines[heading + 1], QString(80, '-'));
        EXPECT_EQ(lines[heading + 2], QString(2048, 'u'));
    }
}

// Covers the four combinations of the two flags. With both logs present, the update log comes
// before the check log in the summary and in the copied sections.
INSTANTIATE_TEST_SUITE_P(
    LogExport, LogExportUpdateLogTest,
    ::testing::Values(UpdateLogCase{false, false, {"- No PowerShell update logs found"}, {}},
                      UpdateLogCase{true, false, {"- update.log (PowerShell Update): 2.01 KB"}, {"POWERSHELL UPDATE LOG (update.log):"}},
                      UpdateLogCase{false, true,
                                    {"- update_check.log (PowerShell Update Check): 0.04 KB"},
                                    {"POWERSHELL UPDATE CHECK LOG (update_check.log):"}},
                      UpdateLogCase{true, true,
                                    {"- update.log (PowerShell Update): 2.01 KB", "- update_check.log (PowerShell Update Check): 0.04 KB"},
                                    {"POWERSHELL UPDATE LOG (update.log):", "POWERSHELL UPDATE CHECK LOG (update_check.log):"}}));

// An empty listing is not an error: the future succeeds, no report file is made, `share` is not
// called and a warning in the log is the sole trace.
TEST_F(LogExportTest, WithNoLogFilesNothingIsWrittenAndTheCallSucceeds) {
    LogExportService::Dependencies d = deps();
    d.logFiles = [] { return QStringList{}; };
    bool shared = false;
    LogExportTarget target;
    target.share = [&shared](const QString&) { shared = true; };
    EXPECT_NO_THROW(awaitFuture(LogExportService::exportLogsForDeveloper(target, d)));
    EXPECT_FALSE(shared);
    EXPECT_FALSE(QFile::exists(reportPath()));
    EXPECT_TRUE(loggedText().contains("[WARNING] Tallyhorn: No log files found to export"));
}

// The listed file does not exist. The export must still finish and be shared, with the failure and
// the path standing where the entries would be; index +1 is the line of dashes.
TEST_F(LogExportTest, AnUnreadableNewestLogIsReportedInsideTheReport) {
    LogExportService::Dependencies d = deps();
    const QString missing = logDir() + "/gone.log";
    d.logFiles = [missing] { return QStringList{missing}; };
    const QStringList lines = exportedLines(d);
    const qsizetype entries = lines.indexOf("COMPLETE LOG ENTRIES (Most recent log file):");
    ASSERT_GE(entries, 0);
    EXPECT_TRUE(lines[entries + 2].startsWith("Error reading log entries: "));
    EXPECT_EQ(lines[entries + 3], "Log file path: " + missing);
    EXPECT_EQ(lines[entries + 4], "");
}

// What happens in the save dialog does not decide the result: the report is on disk before `share`
// is called, and the export counts as completed when `share` merely returns.
TEST_F(LogExportTest, ACancelledSaveOrAClosedViewLeavesTheReportAndSucceeds) {
    LogExportTarget cancelled;
    cancelled.share = [](const QString&) { /* the user closes the save dialog */ };
    EXPECT_NO_THROW(awaitFuture(LogExportService::exportLogsForDeveloper(cancelled, deps())));
    EXPECT_TRUE(QFile::exists(reportPath()));
    EXPECT_TRUE(loggedText().contains("Log export completed successfully"));

    // Removes the first report, so the file found below must come from the second export.
    QFile::remove(reportPath());
    bool shared = false;
    LogExportTarget gone;
    // Targets without `isShown` are shared as usual in the other tests; only an answer of false
    // holds the dialog back.
    gone.isShown = [] { return false; };
    gone.share = [&shared](const QString&) { shared = true; };
    EXPECT_NO_THROW(awaitFuture(LogExportService::exportLogsForDeveloper(gone, deps())));
    EXPECT_TRUE(QFile::exists(reportPath()));
    EXPECT_FALSE(shared) << "a view no longer shown opens no save dialog";
}

class LogExportWriteFailureTest : public LogExportTest, public ::testing::WithParamInterface<FailingFileOps::Step> {};

// The earlier report may be replaced only by a complete new one. That needs the new text written
// under another name and then renamed, and the leftover file deleted when either step throws.
TEST_P(LogExportWriteFailureTest, AFailedWriteLeavesTheEarlierReportWholeAndFails) {
    writeFile(reportPath(), "EARLIER REPORT\n");
    FailingFileOps ops(GetParam());
    LogExportService::Dependencies d = deps();
    // Passed as a plain pointer, so `ops` has to live until the export has finished; `errorText`
    // is called before it goes out of scope.
    d.fileOps = &ops;
    bool shared = false;
    LogExportTarget target;
    target.share = [&shared](const QString&) { shared = true; };
    const std::string error = errorText(LogExportService::exportLogsForDeveloper(target, d));
    EXPECT_FALSE(error.empty());
    EXPECT_FALSE(shared);
    EXPECT_EQ(readFile(reportPath()), "EARLIER REPORT\n");
    // Lists the whole folder, so a leftover under whatever name would be found.
    EXPECT_EQ(QDir(temp.path()).entryList(QDir::Files), QStringList{"tallyhorn_debug_report.txt"}) << "no half-written file is left";
    EXPECT_TRUE(loggedText().contains("[SEVERE] Tallyhorn: Error exporting logs: "));
}

INSTANTIATE_TEST_SUITE_P(LogExport, LogExportWriteFailureTest,
                         ::testing::Values(FailingFileOps::Step::write, FailingFileOps::Step::rename));

TEST_F(LogExportTest, AMissingTemporaryDirectoryIsMadeAndTheWorkingDirectoryStaysClean) {
    const QString missing = temp.filePath("not/made/yet");
    // Remembered apart from the value, so that a variable that was not set is unset again instead
    // of being left empty.
    const bool hadTmp = qEnvironmentVariableIsSet("TMPDIR");
    const QByteArray oldTmp = qgetenv("TMPDIR");
    qputenv("TMPDIR", missing.toUtf8());
    LogExportService::Dependencies d = deps();
    // With no folder given, the export falls back to the system's temporary folder, which TMPDIR
    // points to a path that does not exist yet.
    d.temporaryDirectory.clear();
    QStringList shared;
    LogExportTarget target;
    target.share = [&shared](const QString& file) { shared << file; };
    EXPECT_NO_THROW(awaitFuture(LogExportService::exportLogsForDeveloper(target, d)));
    // Restored before the first ASSERT, which would otherwise leave the changed variable to later
    // tests.
    if (hadTmp) qputenv("TMPDIR", oldTmp);
    else qunsetenv("TMPDIR");
    ASSERT_EQ(shared.size(), 1);
    EXPECT_EQ(QFileInfo(shared[0]).absolutePath(), QDir::cleanPath(missing));
    EXPECT_TRUE(QFile::exists(shared[0]));
    EXPECT_FALSE(QFile::exists(QDir::current().filePath("tallyhorn_debug_report.txt")));
}

// Uses the listing the service supplies by default: the current log first, then the numbered ones
// by age, `_1` a day old and `_2` two days.
TEST_F(LogExportTest, TheDefaultListingIsTheLoggingServicesNewestFirst) {
    writeFile(logDir() + "/tallyhorn_2.log", "two\n", QDateTime::currentDateTime().addDays(-2));
    writeFile(logDir() + "/tallyhorn_1.log", "one\n", QDateTime::currentDateTime().addDays(-1));
    LoggingService::info("fresh line");
    const QStringList lines = exportedLines(deps());
    const qsizetype summary = lines.indexOf("LOG FILES SUMMARY:");
    EXPECT_TRUE(lines[summary + 1].startsWith("- tallyhorn.log: "));
    EXPECT_TRUE(lines[summary + 2].startsWith("- tallyhorn_1.log: "));
    EXPECT_TRUE(lines[summary + 3].startsWith("- tallyhorn_2.log: "));
    EXPECT_TRUE(lines.join('\n').contains("Tallyhorn: fresh line")) << "lines still waiting for the writer are in";
}

// Covers a gap in the numbering, `_1` and `_3` without `_2`, and a file in the same folder that is
// not a log and must stay.
TEST_F(LogExportTest, ClearingDeletesEveryLogFileAndNothingElse) {
    writeFile(logDir() + "/tallyhorn_1.log", "one\n");
    writeFile(logDir() + "/tallyhorn_3.log", "three\n");
    writeFile(logDir() + "/keep.txt", "keep\n");
    // Lines still waiting are written out first, so that they do not land in the file after the
    // marker replaces its content.
    LoggingService::flush();
    writeFile(logDir() + "/tallyhorn.log", "OLD-CURRENT-MARKER\n");
    EXPECT_NO_THROW(awaitFuture(LogExportService::clearAllLogs()));
    EXPECT_FALSE(QFile::exists(logDir() + "/tallyhorn_1.log"));
    EXPECT_FALSE(QFile::exists(logDir() + "/tallyhorn_3.log"));
    EXPECT_TRUE(QFile::exists(logDir() + "/keep.txt"));
    // The clearing's own line starts the new log.
    EXPECT_TRUE(loggedText().contains("[INFO] Tallyhorn: All log files cleared"));
    // The clearing's own line recreates the file, so its existence proves nothing; the missing
    // marker shows that the old content is gone.
    EXPECT_FALSE(loggedText().contains("OLD-CURRENT-MARKER")) << "the current log was deleted too";
}

}  // namespace
}  // namespace tallyhorn
