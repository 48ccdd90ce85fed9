// The feedback service against the feedback stand-in: the request as the server sees it, the
// answers it maps, the size limits, the log excerpt and the account reference.
#include "app/feedback/feedback_service.h"

#include "app/account/account_session.h"
#include "app/logs/platform_info.h"
#include "app/shell/controller_fixture.h"
#include "app/base/service_registry.h"
#include "app/support/fake_clock.h"
#include "support/servers/feedback_stand_in.h"

#include <QtCore/QDir>
#include <QtCore/QElapsedTimer>
#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

namespace tallyhorn {
namespace {

using Json = nlohmann::ordered_json;
using test::awaitFuture;

// Json here is ordered_json, which keeps members in the order they were inserted or parsed. The
// names therefore come back in wire order, and comparing them with a vector checks the order as
// well as the presence of each member.
std::vector<std::string> keysOf(const Json& object) {
    std::vector<std::string> keys;
    for (auto it = object.begin(); it != object.end(); ++it) keys.push_back(it.key());
    return keys;
}

// Runs the Qt event loop in slices of up to 10 ms, so events keep being delivered on this thread
// while it waits. The condition is tested before the limit, so one that already holds returns true
// without processing any event.
bool spinUntil(const std::function<bool()>& done, int milliseconds = 10000) {
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        // The limit is measured in real time, so it still runs out in a test that drives the
        // service with a FakeClock that nobody advances.
        if (timer.elapsed() > milliseconds) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

// A log line as the logging service writes it.
QString logLine(const char* level, const QString& message) {
    // Both values go into one arg call, which replaces the two markers together, so a message that
    // itself contains "%1" stays as it is. The fixed text is 38 characters: a WARNING line is 45
    // characters longer than its message, which the length sums below rely on.
    return QStringLiteral("2026-12-16T08:00:00.000 [%1] Tallyhorn: %2").arg(QString::fromLatin1(level), message);
}

// Shared by the plain tests and, through inheritance, by the parameterised ones. GoogleTest builds
// a new fixture object for each test, so the request counts and the list of accepted bodies start
// afresh.
class FeedbackServiceTest : public ::testing::Test {
protected:
    void SetUp() override {
        standIn.installEnvironment();
        // Version and build are pinned so that the bodies can be compared with exact values. The
        // source is set through a static call and outlives the fixture object, which is why
        // TearDown sets it again.
        AppVersionSource::set([] { return AppVersionInfo{"Tallyhorn", "tallyhorn", "2.4.1", "77"}; });
    }
    void TearDown() override {
        AppVersionSource::set({});
        ServiceRegistry::shared().reset();
    }

    // A log file of the given text, listed as the only (or first) log.
    QString writeLog(const QString& name, const QByteArray& bytes) {
        const QString path = logDir.filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        // The QFile is closed when it goes out of scope at the return, so the bytes are written
        // out before the caller hands the path to the service.
        file.write(bytes);
        return path;
    }
    // Sets only the log list and the user id; the token, base address and clock keep their
    // defaults unless a test changes them on the returned copy.
    FeedbackService::Dependencies deps(QStringList logs = {}) {
        FeedbackService::Dependencies d;
        // The list is captured by value, since the callback is called after this function's
        // parameter is gone.
        d.logFiles = [logs] { return logs; };
        // An already completed future, so these tests need no registered controller and never wait
        // for an account. FeedbackPlayerRefTest covers the lookup that is used when this is left
        // unset.
        d.currentUserId = [] { return Future<std::optional<std::string>>::ready(std::string("uid-7")); };
        return d;
    }
    // A fatal ASSERT cannot be used in a function that returns a value, so an empty list is
    // reported as a failure and a null Json returned instead of calling back() on nothing.
    Json lastAccepted() const {
        EXPECT_FALSE(standIn.accepted.empty());
        return standIn.accepted.empty() ? Json() : Json::parse(standIn.accepted.back().toStdString());
    }

    test::FeedbackStandIn standIn;
    QTemporaryDir logDir;
};

TEST_F(FeedbackServiceTest, TheServerSeesOneAuthorisedJsonRequestWithItsMembersInOrder) {
    const QString log = writeLog("tallyhorn.log", (logLine("INFO", "opened a list") + "\n").toUtf8());
    // Details and title are padded with spaces to show that both are trimmed before sending. The
    // flag and the bug kind are both needed for recent_logs to appear among the metadata members.
    const FeedbackSubmitResult result = awaitFuture(
        FeedbackService::submitFeedback(true, "  The editor froze  ", FeedbackKind::bug, "  Freeze  ", deps({log})));
    EXPECT_TRUE(result.ok);
    EXPECT_EQ(result.message, "Thanks! Your feedback has been sent.");

    // Fatal, because front() on an empty request list would be undefined.
    ASSERT_EQ(standIn.server().requests().size(), 1u);
    const test::StandInRequest& request = standIn.server().requests().front();
    EXPECT_EQ(request.header("authorization"), std::string("Bearer ") + test::FeedbackStandIn::acceptedToken);
    EXPECT_EQ(request.header("content-type"), "application/json");

    const Json body = lastAccepted();
    EXPECT_EQ(keysOf(body), (std::vector<std::string>{"body", "kind", "subject", "build_version", "player_ref", "client_metadata"}));
    EXPECT_EQ(body["body"], "The editor froze");
    EXPECT_EQ(body["kind"], "bug");
    EXPECT_EQ(body["subject"], "Freeze");
    EXPECT_EQ(body["build_version"], "2.4.1");
    EXPECT_EQ(body["player_ref"], "uid-7");
    const Json& metadata = body["client_metadata"];
    EXPECT_EQ(keysOf(metadata), (std::vector<std::string>{"platform", "os_version", "app_version", "build_number", "recent_logs"}));
    EXPECT_EQ(metadata["platform"], PlatformInfo::platformName().toStdString());
    EXPECT_FALSE(metadata["os_version"].get<std::string>().empty());
    EXPECT_EQ(metadata["build_number"], "77");
    // The log is far below the excerpt limit, so it arrives whole, with its final line break and
    // without headings.
    EXPECT_EQ(metadata["recent_logs"], (logLine("INFO", "opened a list") + "\n").toStdString());
}

struct StatusCase {
    int status;
    bool ok;
    const char* message;
};

class FeedbackStatusTest : public FeedbackServiceTest, public ::testing::WithParamInterface<StatusCase> {};

TEST_P(FeedbackStatusTest, EachAnswerBecomesItsSentence) {
    standIn.status = GetParam().status;
    const FeedbackSubmitResult result =
        awaitFuture(FeedbackService::submitFeedback(false, "Please add a dark cream theme", FeedbackKind::feature, {}, deps()));
    EXPECT_EQ(result.ok, GetParam().ok);
    EXPECT_EQ(result.message, GetParam().message);
    // One request for each status, including 429 and 500: a refused submission is not repeated
    // automatically.
    EXPECT_EQ(standIn.server().requests().size(), 1u);
}

// 402 and 500 share one sentence, which shows that a client error without a sentence of its own is
// worded like a server error.
INSTANTIATE_TEST_SUITE_P(
    Feedback, FeedbackStatusTest,
    ::testing::Values(StatusCase{200, true, "Thanks! Your feedback has been sent."},
                      StatusCase{201, true, "Thanks! Your feedback has been sent."},
                      StatusCase{401, false, "Feedback could not be sent (auth error)."},
                      StatusCase{403, false, "Feedback is not being accepted at the moment."},
                      StatusCase{413, false, "Your message is too long. Please shorten it."},
                      StatusCase{422, false, "Your message could not be sent. Please try again."},
                      StatusCase{429, false, "You are sending feedback too quickly. Please try again shortly."},
                      StatusCase{402, false, "Could not send feedback. Please try again later."},
                      StatusCase{500, false, "Could not send feedback. Please try again later."}));

// Both halves end in the same sentence, so only the request count tells a refusal by the server
// from a submission stopped before sending.
TEST_F(FeedbackServiceTest, AWrongTokenIsRefusedByTheServerAndNoTokenSendsNothing) {
    FeedbackService::Dependencies wrong = deps();
    wrong.token = QStringLiteral("not-the-token");
    FeedbackSubmitResult result = awaitFuture(FeedbackService::submitFeedback(false, "text", FeedbackKind::freeform, {}, wrong));
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.message, "Feedback could not be sent (auth error).");
    EXPECT_EQ(standIn.server().requests().size(), 1u);

    FeedbackService::Dependencies none = deps();
    none.token = QString();
    result = awaitFuture(FeedbackService::submitFeedback(false, "text", FeedbackKind::freeform, {}, none));
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.message, "Feedback could not be sent (auth error).");
    // The count is still the 1 left by the first half; a second request would have made it 2.
    EXPECT_EQ(standIn.server().requests().size(), 1u) << "without a token nothing goes out";
}

// The log flag and a title are given in every round, so neither can stand in for missing details.
TEST_F(FeedbackServiceTest, WhiteSpaceDetailsAreNotSent) {
    for (const QString& details : {QString(), QStringLiteral("   "), QStringLiteral("\n\t \n")}) {
        const FeedbackSubmitResult result = awaitFuture(FeedbackService::submitFeedback(true, details, FeedbackKind::bug, "Title", deps()));
        EXPECT_FALSE(result.ok);
        EXPECT_EQ(result.message, "Please enter your feedback first.");
    }
    EXPECT_TRUE(standIn.server().requests().empty());
}

// Lengths are in QString units, that is UTF-16 code units, not bytes or visible characters.
struct CutCase {
    QString details;
    QString title;
    qsizetype sentBodyLength;
    std::optional<qsizetype> sentSubjectLength;  // absent: no "subject"
};

class FeedbackCutTest : public FeedbackServiceTest, public ::testing::WithParamInterface<CutCase> {};

TEST_P(FeedbackCutTest, DetailsAndTitleAreCutToTheirLimits) {
    const CutCase& c = GetParam();
    ASSERT_TRUE(awaitFuture(FeedbackService::submitFeedback(false, c.details, FeedbackKind::freeform, c.title, deps())).ok);
    const Json body = lastAccepted();
    // The UTF-8 from the wire is turned back into a QString first, so that the length is counted
    // in the same units as the limit.
    EXPECT_EQ(QString::fromStdString(body["body"].get<std::string>()).size(), c.sentBodyLength);
    EXPECT_EQ(body.contains("subject"), c.sentSubjectLength.has_value());
    if (c.sentSubjectLength) {
        EXPECT_EQ(QString::fromStdString(body["subject"].get<std::string>()).size(), *c.sentSubjectLength);
    }
}

// The limits are 4000 for details and 80 for the title, tested at the limit and one above it. In
// the last case 3999 letters and a character of two units make 4001; cutting at 4000 would leave
// half of the pair, so the whole character goes and 3999 remain. A missing or blank title leaves
// the subject member out.
INSTANTIATE_TEST_SUITE_P(
    Feedback, FeedbackCutTest,
    ::testing::Values(CutCase{QString(4001, 'd'), QString(81, 't'), 4000, 80},
                      CutCase{QString(4000, 'd'), QString(80, 't'), 4000, 80},
                      CutCase{QStringLiteral("short"), QString(), 5, std::nullopt},
                      CutCase{QStringLiteral("short"), QStringLiteral("   "), 5, std::nullopt},
                      // A character outside the basic plane is never cut in half.
                      CutCase{QString(3999, 'd') + QString::fromUtf8("\xF0\x9F\x8E\xB2"), QStringLiteral("ok"), 3999, 2}));

struct LogsCase {
    FeedbackKind kind;
    bool attach;
    bool carriesLogs;
};

class FeedbackLogsTest : public FeedbackServiceTest, public ::testing::WithParamInterface<LogsCase> {};

// The log file exists and is listed in every case, so a missing recent_logs comes from the kind or
// the flag and not from a lack of log text.
TEST_P(FeedbackLogsTest, OnlyABugReportWithTheFlagCarriesLogs) {
    const QString log = writeLog("tallyhorn.log", logLine("INFO", "hello").toUtf8());
    ASSERT_TRUE(awaitFuture(FeedbackService::submitFeedback(GetParam().attach, "details", GetParam().kind, {}, deps({log}))).ok);
    EXPECT_EQ(lastAccepted()["client_metadata"].contains("recent_logs"), GetParam().carriesLogs);
}

INSTANTIATE_TEST_SUITE_P(Feedback, FeedbackLogsTest,
                         ::testing::Values(LogsCase{FeedbackKind::bug, true, true}, LogsCase{FeedbackKind::bug, false, false},
                                           LogsCase{FeedbackKind::feature, true, false},
                                           LogsCase{FeedbackKind::freeform, true, false}));

// The files are listed newest first but joined in order of time, so the text of the second file
// comes before that of the first.
TEST_F(FeedbackServiceTest, TheExcerptIsMaskedAndTakesTheSecondFileToFillItsBudget) {
    const QString older = writeLog("tallyhorn_1.log", "older line\n");
    const QString newest = writeLog("tallyhorn.log", "GET https://api.example/x?token=s3cr3t&page=1\nnewest line\n");
    const std::optional<QString> tail = FeedbackService::recentLogTail(deps({newest, older}));
    ASSERT_TRUE(tail);
    // Only the value of the token parameter is replaced; its name and the page parameter after it
    // stay readable.
    EXPECT_EQ(*tail, "older line\nGET https://api.example/x?token=<redacted>&page=1\nnewest line\n");
    EXPECT_FALSE(tail->contains("s3cr3t"));
    EXPECT_FALSE(FeedbackService::recentLogTail(deps({})).has_value());
    // A listed file that does not exist gives no excerpt here, although readTail itself throws for
    // a missing file, so a lost log does not fail the caller.
    EXPECT_FALSE(FeedbackService::recentLogTail(deps({logDir.filePath("missing.log")})).has_value());
}

TEST_F(FeedbackServiceTest, ATailStartingInsideACharacterIsReadWithAReplacementCharacter) {
    // "é" is two bytes; the last 4 bytes start in its middle.
    const QString path = writeLog("t.log", QByteArray("abc\xC3\xA9xyz"));
    // The file has 8 bytes: three letters, C3 A9, three letters. The last four are A9 and "xyz";
    // A9 alone is not valid UTF-8 and decodes to U+FFFD, whose bytes are EF BF BD.
    EXPECT_EQ(FeedbackService::readTail(path, 4), QString::fromUtf8("\xEF\xBF\xBDxyz"));
    // A limit above the file size reads the file from its start.
    EXPECT_EQ(FeedbackService::readTail(path, 100), QString::fromUtf8("abc\xC3\xA9xyz"));
    EXPECT_THROW(FeedbackService::readTail(logDir.filePath("none.log"), 4), std::exception);
}

TEST(FeedbackExcerptTest, TextsUpTo12000CharactersAreKeptWhole) {
    const QString exact(12000, 'a');
    EXPECT_EQ(FeedbackService::buildLogExcerpt(exact), exact);
    // One more character: the excerpt is the whole-line tail (no line break here: the last 12000).
    const QString over = QStringLiteral("b") + QString(12000, 'a');
    EXPECT_EQ(FeedbackService::buildLogExcerpt(over), exact);
}

TEST(FeedbackExcerptTest, WithoutEarlierIssuesTheExcerptIsTheWholeLineTailWithoutHeadings) {
    QString text;
    // Stops at the first length above 13000, which is over the 12000 limit and therefore forces a
    // cut.
    for (int i = 0; text.size() <= 13000; ++i) text += logLine("INFO", QStringLiteral("line %1").arg(i)) + "\n";
    const QString excerpt = FeedbackService::buildLogExcerpt(text);
    EXPECT_FALSE(excerpt.contains("---"));
    EXPECT_LE(excerpt.size(), 12000);
    EXPECT_TRUE(text.endsWith(excerpt));
    EXPECT_TRUE(excerpt.startsWith("2026-")) << "starts at a whole line";
    // The character just before the excerpt must be a line break, which proves that the cut fell
    // between two lines. The index cannot be negative, as the text is over 13000 long and the
    // excerpt at most 12000.
    EXPECT_EQ(text.at(text.size() - excerpt.size() - 1), QLatin1Char('\n'));
}

// The earlier part is 1191 characters and the recent part 11515, together 12706, so the text is
// over the 12000 limit. At most 9500 of them are kept as recent log, which leaves the whole
// earlier part outside it, where only warnings and errors are picked out.
TEST(FeedbackExcerptTest, EarlierWarningsAndErrorsStandBeforeTheRecentPart) {
    const QString longMessage(1000, 'w');
    QString earlier = logLine("SEVERE", QStringLiteral("first failure")) + "\n" + logLine("INFO", QStringLiteral("noise")) + "\n" +
                      logLine("WARNING", longMessage) + "\n" + QStringLiteral("[WARNING] not at the start of a record\n");
    QString recent;
    while (recent.size() < 11500) recent += logLine("INFO", QStringLiteral("recent")) + "\n";
    const QString excerpt = FeedbackService::buildLogExcerpt(earlier + recent);

    const QStringList lines = excerpt.split('\n');
    ASSERT_GE(lines.size(), 4);
    EXPECT_EQ(lines[0], "--- earlier warnings/errors ---");
    EXPECT_EQ(lines[1], logLine("SEVERE", QStringLiteral("first failure")));
    EXPECT_EQ(lines[2], logLine("WARNING", longMessage).left(300)) << "a kept line is cut to 300";
    // The heading follows the second kept line directly, so the INFO line was dropped, and so was
    // the line that mentions [WARNING] without a timestamp in front.
    EXPECT_EQ(lines[3], "--- recent log ---");
    // 19 is the length of the heading, 18 characters, and its line break.
    const QString recentPart = excerpt.mid(excerpt.indexOf("--- recent log ---\n") + 19);
    EXPECT_LE(recentPart.size(), 9500);
    EXPECT_TRUE(recent.endsWith(recentPart));
}

// The two headings with their line breaks take 32 + 19 = 51 characters, and nine lines of 245
// bring that to 2256. Lines are chosen from the newest backwards but printed oldest first, so
// issues 31 to 39 remain in ascending order.
TEST(FeedbackExcerptTest, EarlierLinesStopAtTheirBudgetKeepingTheNewest) {
    QString earlier;
    // The number is padded to two digits, so all forty lines have the same length and the budget
    // can be worked out exactly.
    for (int i = 0; i < 40; ++i) earlier += logLine("WARNING", QStringLiteral("issue %1 ").arg(i, 2, 10, QChar('0')) + QString(190, 'x')) + "\n";
    QString recent;
    while (recent.size() < 10000) recent += logLine("INFO", QStringLiteral("recent")) + "\n";
    const QString excerpt = FeedbackService::buildLogExcerpt(earlier + recent);
    const QString heading = excerpt.left(excerpt.indexOf("--- recent log ---"));
    // Drops the heading line, leaving the kept issues alone.
    const QStringList kept = heading.split('\n', Qt::SkipEmptyParts).mid(1);
    // Each line is 244 characters: a tenth would bring the count to 51 + 10 * 245 = 2501.
    ASSERT_EQ(kept.size(), 9);
    EXPECT_TRUE(kept.first().contains("issue 31"));
    EXPECT_TRUE(kept.last().contains("issue 39"));
}

TEST(FeedbackMetadataTest, RecentLogsAreHalvedUntilTheMetadataFits) {
    Json metadata = Json::object();
    metadata["platform"] = "linux";
    metadata["os_version"] = "Debian";
    const QString logs = QString(40000, 'o') + QStringLiteral("NEWEST");
    metadata["recent_logs"] = logs.toStdString();
    const Json trimmed = FeedbackService::trimToMetadataLimit(metadata);
    ASSERT_TRUE(trimmed.contains("recent_logs"));
    // The limit applies to the serialised object, so member names, quotes and escapes count as
    // well as the log text.
    EXPECT_LE(trimmed.dump().size(), FeedbackService::metadataByteLimit);
    const std::string kept = trimmed["recent_logs"].get<std::string>();
    // 40006 -> 20003 -> 10002: the newest half each time.
    EXPECT_EQ(kept.size(), 10002u);
    EXPECT_TRUE(QString::fromStdString(kept).endsWith("NEWEST"));

    // Multi-byte text counts in bytes on the wire.
    metadata["recent_logs"] = QString(9000, QChar(0x00E9)).toStdString();  // 18000 bytes
    // Halving counts characters and the limit counts bytes: 9000 characters become 4500, which are
    // 9000 bytes. Had the limit been compared with the character count, the 9000 would have passed
    // uncut, since 10002 fitted above.
    EXPECT_EQ(FeedbackService::trimToMetadataLimit(metadata)["recent_logs"].get<std::string>().size(), 9000u);
}

// The version text takes up the room, so shortening 500 characters of log cannot help and the
// member is removed altogether.
TEST(FeedbackMetadataTest, SmallLogsThatStillDoNotFitAreDropped) {
    Json metadata = Json::object();
    metadata["platform"] = "linux";
    metadata["os_version"] = std::string(16000, 'v');
    metadata["recent_logs"] = std::string(500, 'l');
    const Json trimmed = FeedbackService::trimToMetadataLimit(metadata);
    EXPECT_FALSE(trimmed.contains("recent_logs"));
    EXPECT_EQ(trimmed["os_version"].get<std::string>().size(), 16000u) << "only the logs are shortened";
}

// The exception from the lookup does not reach the caller and the submission still succeeds.
// build_version, app_version and build_number go missing together, while the platform members come
// from elsewhere and stay; recent_logs is absent because the flag is false.
TEST_F(FeedbackServiceTest, AFailingVersionLookupDropsOnlyTheVersionMembers) {
    AppVersionSource::set([]() -> AppVersionInfo { throw std::runtime_error("no version"); });
    ASSERT_TRUE(awaitFuture(FeedbackService::submitFeedback(false, "details", FeedbackKind::feature, {}, deps())).ok);
    const Json body = lastAccepted();
    EXPECT_FALSE(body.contains("build_version"));
    EXPECT_EQ(keysOf(body["client_metadata"]), (std::vector<std::string>{"platform", "os_version"}));
}

TEST_F(FeedbackServiceTest, ALargeBugLogIsTrimmedSoTheServerTakesIt) {
    QByteArray big;
    // Two bytes a character: an excerpt of 12000 characters is too large for the metadata.
    while (big.size() < 300000) big += (logLine("INFO", QString(90, QChar(0x00E9))) + "\n").toUtf8();
    const QString log = writeLog("tallyhorn.log", big);
    ASSERT_TRUE(awaitFuture(FeedbackService::submitFeedback(true, "details", FeedbackKind::bug, {}, deps({log}))).ok);
    const Json metadata = lastAccepted()["client_metadata"];
    ASSERT_TRUE(metadata.contains("recent_logs"));
    EXPECT_LE(metadata.dump().size(), FeedbackService::metadataByteLimit);
    // A line is 133 characters but 223 bytes, so about 90 lines fill the 12000 characters and
    // weigh some 20000 bytes. One halving leaves about 6000 characters, hence the bound of 7000.
    EXPECT_LT(QString::fromStdString(metadata["recent_logs"].get<std::string>()).size(), 7000);
}

TEST_F(FeedbackServiceTest, NoAnswerWithin20SecondsIsAConnectionFailure) {
    test::FakeClock clock;
    standIn.hang = true;
    FeedbackService::Dependencies d = deps();
    d.clock = &clock;
    const Future<FeedbackSubmitResult> pending = FeedbackService::submitFeedback(false, "details", FeedbackKind::bug, {}, d);
    // The clock is moved only after the request has reached the server, so the limit is tested on
    // a request in flight and not on one still being prepared.
    ASSERT_TRUE(spinUntil([&] { return standIn.server().requests().size() == 1; }));
    clock.advance(std::chrono::seconds(19));
    // Lets anything the clock has set off run first; otherwise an early timeout could be queued
    // and the next check would pass wrongly.
    QCoreApplication::processEvents();
    EXPECT_FALSE(pending.isReady());
    clock.advance(std::chrono::seconds(1));
    // The five seconds are real time and only bound the test; the 20 seconds have already passed
    // on the fake clock.
    const FeedbackSubmitResult result = awaitFuture(pending, std::chrono::seconds(5));
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.message, "Could not send feedback. Please check your connection.");
}

TEST_F(FeedbackServiceTest, AnUnreachableServiceIsAConnectionFailure) {
    FeedbackService::Dependencies d = deps();
    {
        test::FeedbackStandIn gone;
        d.base = gone.baseUrl();
    }
    const FeedbackSubmitResult result = awaitFuture(FeedbackService::submitFeedback(false, "details", FeedbackKind::bug, {}, d));
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.message, "Could not send feedback. Please check your connection.");
}

// The signed-in account as the registered controller's cloud identity client reports it.
class ScriptedAccount : public AccountSession {
public:
    // Counts each call, then either answers at once with the current user or returns a future that
    // stays open until the test fulfils the promise itself.
    Future<std::optional<AccountUser>> restoreSession() override {
        ++asked;
        if (hang) return held.future();
        return Future<std::optional<AccountUser>>::ready(user);
    }
    std::optional<AccountUser> user;
    bool hang = false;
    int asked = 0;
    Promise<std::optional<AccountUser>> held;
};

// Leaves currentUserId unset, so the service finds the user through the controller in the
// registry. The account object is shared with that controller, which lets a test change the user
// after registration.
class FeedbackPlayerRefTest : public test::ControllerFixture {
protected:
    void SetUp() override {
        ServiceRegistry::shared().reset();
        standIn.installEnvironment();
    }
    void TearDown() override { ServiceRegistry::shared().reset(); }
    void registerController() {
        AppController::Dependencies d;
        d.account = account;
        controller = makeController(std::move(d));
        // The aliasing constructor with an empty owner gives a shared_ptr that points at the
        // controller without owning it. The fixture's unique_ptr remains the only owner, so
        // TearDown must empty the registry before the fixture is destroyed, or the registry would
        // keep a dangling pointer.
        ServiceRegistry::shared().put<AppController>(std::shared_ptr<AppController>(std::shared_ptr<AppController>{}, controller.get()));
    }
    Json sendAndRead(FeedbackService::Dependencies d = {}) {
        EXPECT_TRUE(awaitFuture(FeedbackService::submitFeedback(false, "details", FeedbackKind::feature, {}, d)).ok);
        return standIn.accepted.empty() ? Json() : Json::parse(standIn.accepted.back().toStdString());
    }

    test::FeedbackStandIn standIn;
    std::shared_ptr<ScriptedAccount> account = std::make_shared<ScriptedAccount>();
    std::unique_ptr<AppController> controller;
};

TEST_F(FeedbackPlayerRefTest, TheSignedInUsersIdIsTheReference) {
    account->user = AccountUser{"firebase-uid-1", false};
    registerController();
    EXPECT_EQ(sendAndRead()["player_ref"], "firebase-uid-1");
}

// The order matters: the first send must come before registerController. Each send reads the
// newest accepted body, so the earlier ones do not disturb the later checks.
TEST_F(FeedbackPlayerRefTest, NoControllerOrNobodySignedInSendsNoReference) {
    EXPECT_FALSE(sendAndRead().contains("player_ref")) << "no controller registered";
    registerController();
    EXPECT_FALSE(sendAndRead().contains("player_ref")) << "signed out";
    account->user = AccountUser{"", true};
    EXPECT_FALSE(sendAndRead().contains("player_ref")) << "a user without an id";
}

TEST_F(FeedbackPlayerRefTest, AnIdentityServiceSilentFor2SecondsIsSkippedAndTheRequestStillGoesOut) {
    account->hang = true;
    registerController();
    test::FakeClock clock;
    FeedbackService::Dependencies d;
    d.clock = &clock;
    const Future<FeedbackSubmitResult> pending = FeedbackService::submitFeedback(false, "details", FeedbackKind::feature, {}, d);
    QCoreApplication::processEvents();
    // Shows that the account was asked before the clock moves, so the two seconds are spent
    // waiting for its answer.
    EXPECT_EQ(account->asked, 1);
    clock.advance(std::chrono::milliseconds(1999));
    EXPECT_TRUE(standIn.server().requests().empty()) << "still waiting for the account";
    // 1999 ms were not enough; this last millisecond reaches the two-second limit, and the request
    // goes out without the reference.
    clock.advance(std::chrono::milliseconds(1));
    ASSERT_TRUE(awaitFuture(pending).ok);
    EXPECT_FALSE(Json::parse(standIn.accepted.back().toStdString()).contains("player_ref"));
    // A late answer changes nothing.
    account->held.setValue(AccountUser{"late", false});
    QCoreApplication::processEvents();
    // The promise was fulfilled after the submission had finished; a continuation still attached
    // to it must not send a second request.
    EXPECT_EQ(standIn.accepted.size(), 1u);
}

}  // namespace
}  // namespace tallyhorn
