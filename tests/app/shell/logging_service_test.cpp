// The logging service: redaction, the line format, the batched file writer, rotation by size and
// what happens when the log directory cannot be written.
#include "app/base/logging_service.h"

#include "app/gamedata/game_data_test_support.h"
#include "core/util/log.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QElapsedTimer>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QRegularExpression>

#include <gtest/gtest.h>

namespace tallyhorn {
namespace {

// Pairs a log text with the exact output expected from redact, so a value masked too far fails a
// case just as a leaked one does.
struct RedactCase {
    const char* input;
    const char* expected;
};

class LoggingRedactTest : public ::testing::TestWithParam<RedactCase> {};

TEST_P(LoggingRedactTest, MasksSecretsAndNothingElse) {
    EXPECT_EQ(LoggingService::redact(std::string_view(GetParam().input)), GetParam().expected);
}

// The cases fix where a masked value ends: at &, #, a closing bracket, a quote or a space.
// Parameter names match whole and in any letter case, so Access_Token and apikey are masked while
// mykey=keep stays. For authorization entries the scheme word survives: "Bearer eyJabc.def next"
// becomes "Bearer <redacted> next".
INSTANTIATE_TEST_SUITE_P(
    Logging, LoggingRedactTest,
    ::testing::Values(
        RedactCase{"GET https://x.example/a?key=abc123&page=2", "GET https://x.example/a?key=<redacted>&page=2"},
        RedactCase{"url /b?x=1&Access_Token=SeCrEt#frag", "url /b?x=1&Access_Token=<redacted>#frag"},
        RedactCase{"/c?mykey=keep&apikey=zz", "/c?mykey=keep&apikey=<redacted>"},
        RedactCase{"(see https://y/?id_token=t1) and [https://y/?idtoken=t2]",
                   "(see https://y/?id_token=<redacted>) and [https://y/?idtoken=<redacted>]"},
        RedactCase{"no secrets here", "no secrets here"},
        RedactCase{R"(body {"idToken":"eyJhbGc","refreshToken" : "r-1","email":"a@b.c"})",
                   R"(body {"idToken":"<redacted>","refreshToken" : "<redacted>","email":"a@b.c"})"},
        RedactCase{"Authorization: Bearer eyJabc.def next", "Authorization: Bearer <redacted> next"},
        RedactCase{R"(headers {"authorization": "token ghp_123"})", R"(headers {"authorization": "token <redacted>"})"}));

// LoggingService is used through static calls, so its state would carry over from one test to the
// next. Resetting on both sides keeps each test independent of whichever ran before it.
class LoggingTest : public ::testing::Test {
protected:
    void SetUp() override { LoggingService::resetForTesting(); }
    void TearDown() override { LoggingService::resetForTesting(); }

    QString logPath(const QString& name = "tallyhorn.log") const { return dataDir.filePath("logs/" + name); }
    // A file that cannot be opened reads as empty, so a check that some text is absent also passes
    // for a missing file. Pair such checks with one that proves the file is there.
    static QByteArray read(const QString& path) {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    // Grows the file behind the service's back, which reaches the rotation size without logging
    // megabytes. A failed ASSERT here leaves only this helper; the calling test carries on.
    static void append(const QString& path, qint64 bytes, char fill = 'x') {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Append));
        f.write(QByteArray(bytes, fill));
    }
    // Logs enough records that one with a sequence number divisible by 100 comes by.
    static void logHundred(const std::string& marker) {
        for (int i = 0; i < 100; ++i) LoggingService::info(marker);
        LoggingService::flush();
    }

    // Runs the event loop past the rotation's 100 ms wait.
    static void waitForRotation() {
        QElapsedTimer waited;
        // Events have to be processed during the wait, as a plain sleep would deliver none. 250 ms
        // leaves a margin of 150 ms for slow machines.
        waited.start();
        while (waited.elapsed() < 250) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }

    // Built before SetUp and destroyed after TearDown, so both resets run while the directory
    // object is still alive.
    test::ScopedDataDirectory dataDir;
};

TEST_F(LoggingTest, WritesFormattedRedactedLinesAndCoreLinesButNoDebug) {
    LoggingService::initialize();
    ASSERT_TRUE(LoggingService::isFileLoggingOn());
    LoggingService::info("fetch /x?token=abc&page=2");
    LoggingService::error("request failed", std::string("GET /y?a=1&token=zzz"), std::string("at /z?key=kkk"));
    Log::warning("core warning line");
    Log::debug("core debug line");
    LoggingService::debug([] { return std::string("service debug line"); });
    LoggingService::flush();

    const QString text = QString::fromUtf8(read(logPath()));
    // The fraction may have three or six digits. MultilineOption lets ^ and $ match at each line,
    // since the record sits among others in the file.
    const QRegularExpression line(R"(^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}(\d{3})? \[INFO\] Tallyhorn: fetch /x\?token=<redacted>&page=2$)",
                                  QRegularExpression::MultilineOption);
    EXPECT_TRUE(line.match(text).hasMatch()) << text.toStdString();
    EXPECT_TRUE(text.contains("[SEVERE] Tallyhorn: request failed\nError: GET /y?a=1&token=<redacted>\nStackTrace: at /z?key=<redacted>\n"));
    EXPECT_TRUE(text.contains("[WARNING] Tallyhorn: core warning line"));
    EXPECT_TRUE(text.contains("File logging initialized at: "));
    // One substring covers both the core and the service debug message.
    EXPECT_FALSE(text.contains("debug line"));
    EXPECT_FALSE(text.contains("zzz"));
}

TEST_F(LoggingTest, AFileOfExactlyFiveMiBStaysAndOneByteMoreRotatesAtSetUp) {
    // Opening a file does not create its parent directory, so this must precede the append.
    QDir().mkpath(dataDir.filePath("logs"));
    append(logPath(), LoggingService::maxFileSize);
    LoggingService::initialize();
    EXPECT_FALSE(QFileInfo::exists(logPath("tallyhorn_1.log")));

    // No flush comes before this reset: the size expected below is exactly the limit plus one
    // byte, so nothing logged by the first run may reach the file.
    LoggingService::resetForTesting();
    append(logPath(), 1);
    LoggingService::initialize();
    EXPECT_TRUE(QFileInfo::exists(logPath("tallyhorn_1.log")));
    EXPECT_EQ(QFileInfo(logPath("tallyhorn_1.log")).size(), LoggingService::maxFileSize + 1);
    EXPECT_LT(QFileInfo(logPath()).size(), 1024);
}

TEST_F(LoggingTest, FourRotationsKeepThreeCopiesAndDropTheOldest) {
    LoggingService::initialize();
    for (int round = 1; round <= 4; ++round) {
        LoggingService::info("round " + std::to_string(round));
        // The marker must be on disk before the padding, so that it lies in the file this round
        // rotates away.
        LoggingService::flush();
        append(logPath(), LoggingService::maxFileSize + 1);
        logHundred("filler");
        // The rotation waits 100 ms after the check; until then lines go to the old file.
        if (round == 1) {
            // Only the first round can check this, because later rounds already have a first copy
            // from the round before.
            EXPECT_FALSE(QFileInfo::exists(logPath("tallyhorn_1.log")));
        }
        waitForRotation();
        if (round == 1) {
            EXPECT_TRUE(QFileInfo::exists(logPath("tallyhorn_1.log")));
        }
    }
    QStringList names = QDir(dataDir.filePath("logs")).entryList(QDir::Files, QDir::Name);
    EXPECT_EQ(names, (QStringList{"tallyhorn.log", "tallyhorn_1.log", "tallyhorn_2.log", "tallyhorn_3.log"}));
    // Each rotation moves the copies up by one. After four, copy 1 holds round 4, copy 2 round 3
    // and copy 3 round 2, while round 1 has dropped out.
    EXPECT_TRUE(read(logPath("tallyhorn_1.log")).contains("round 4"));
    EXPECT_TRUE(read(logPath("tallyhorn_3.log")).contains("round 2"));
    for (const QString& name : names) EXPECT_FALSE(read(logPath(name)).contains("round 1")) << name.toStdString();
    // The live log is exported along with its three copies.
    EXPECT_EQ(LoggingService::exportLogFiles().size(), 4);
}

TEST_F(LoggingTest, UnwritableLogDirectoryLeavesFileLoggingOffWithoutCrashing) {
    // A plain file where the directory should be: the directory cannot be made.
    QFile blocker(dataDir.filePath("logs"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    LoggingService::initialize();
    EXPECT_FALSE(LoggingService::isFileLoggingOn());
    LoggingService::info("still fine");
    LoggingService::flush();
    EXPECT_TRUE(LoggingService::exportLogFiles().isEmpty());
}

TEST_F(LoggingTest, AFailedAppendSwitchesFileLoggingOffForGood) {
    LoggingService::initialize();
    // Writes out the start-up line so that the log file exists; otherwise the remove below would
    // fail.
    LoggingService::flush();
    ASSERT_TRUE(QFile::remove(logPath()));
    // A directory cannot be opened for appending even by a privileged user, which makes this
    // failure more dependable than changed permissions.
    ASSERT_TRUE(QDir().mkpath(logPath()));  // the log file's name now holds a directory
    LoggingService::info("lost");
    LoggingService::flush();
    EXPECT_FALSE(LoggingService::isFileLoggingOn());
    // With the obstacle gone a new attempt could succeed, so the file's absence at the end shows
    // that none was made.
    ASSERT_TRUE(QDir(logPath()).removeRecursively());
    LoggingService::info("not retried");
    LoggingService::flush();
    EXPECT_FALSE(QFileInfo::exists(logPath()));
}

TEST_F(LoggingTest, SummaryTexts) {
    LogSummary none = LoggingService::summary("Units");
    EXPECT_EQ(none.text(), "0 items");
    LogSummary three = LoggingService::summary("Units");
    for (const char* n : {"A", "B", "C"}) three.add(n);
    EXPECT_EQ(three.label + ": " + three.text(), "Units: A, B, C (3 items)");
    // Seven names are cut to the first five and the total, while three are listed in full. The
    // lengths between, where the cut begins, are not pinned here.
    LogSummary seven = LoggingService::summary("Units");
    for (const char* n : {"A", "B", "C", "D", "E", "F", "G"}) seven.add(n);
    EXPECT_EQ(seven.text(), "A, B, C, D, E... (7 total)");
}

// Runs without initialize, so export has to cope with a service that was never started.
TEST_F(LoggingTest, ExportOnMissingDirectoryIsEmpty) { EXPECT_TRUE(LoggingService::exportLogFiles().isEmpty()); }

}  // namespace
}  // namespace tallyhorn
