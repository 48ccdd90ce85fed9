// The release check: version padding and comparison, and the three outcomes of reading the
// release file from the GitHub stand-in.
#include "app/update/update_service.h"
#include "core/util/log.h"

#include "app/gamedata/game_data_test_support.h"
#include "app/update/update_test_support.h"

#include <QtNetwork/QTcpServer>

#include <gtest/gtest.h>

namespace tallyhorn {
namespace {

using test::awaitFuture;
using test::UpdateWorld;

TEST(UpdateVersionTest, OnlyThreePartVersionsArePadded) {
    const std::vector<std::pair<QString, QString>> cases{
        {"1.4.2", "1.4.2.0"}, {"1.4", "1.4"}, {"1.4.2.7", "1.4.2.7"}, {"1", "1"}, {"0.1.0", "0.1.0.0"}};
    for (const auto& [version, padded] : cases) EXPECT_EQ(UpdateService::padVersion(version), padded) << version.toStdString();
}

TEST(UpdateVersionTest, ComparisonTable) {
    struct Case {
        QString latest, current;
        bool newer;
    };
    const std::vector<Case> cases{
        {"1.2.3", "1.2.3.0", false},
        {"1.2.3.0", "1.2.3.0", false},
        {"1.2.4", "1.2.3.0", true},
        {"1.2.2", "1.2.3.0", false},
        {"1.10.0", "1.9.0.0", true},  // numbers, not text
        {"1.9.0", "1.10.0.0", false},
        {"1.2.3+45", "1.2.3.0", false},  // build metadata ignored
        {"1.2.4+1", "1.2.3.0", true},
        {"v1.3.0", "1.2.3.0", true},  // a leading letter is dropped
        {"1.2.3rc1", "1.2.30", true},  // 3rc1 counts as 31
        {"1.2.3rc1", "1.2.31", false},
        {"", "1.2.3.0", false},
        {"beta", "0.0.0.0", false},
        {"1.2.3.1", "1.2.3", true},  // a missing part counts as 0
        {"2", "1.99.99.99", true},
        {" 1.2.4 ", "1.2.3.0", true},
        {"1.2.99999999999999999999", "1.2.3.0", true},  // long parts do not overflow
        {"1.2.003", "1.2.3.0", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(UpdateService::isNewerVersion(c.latest, c.current), c.newer)
            << c.latest.toStdString() << " against " << c.current.toStdString();
}

TEST(UpdateCheckTest, TheThreeOutcomes) {
    struct Case {
        const char* name;
        std::optional<QByteArray> file;  // none: the release file is missing (404)
        QString version;                 // the running build's version
        UpdateCheckResult expected;
    };
    const std::vector<Case> cases{
        {"newer release", QByteArray("1.2.4\n"), "1.2.3", {"1.2.3.0", "1.2.4", true}},
        {"same release, padded", QByteArray("  1.2.3.0 \r\n"), "1.2.3", {"1.2.3.0", "1.2.3.0", false}},
        {"same release", QByteArray("1.2.3"), "1.2.3", {"1.2.3.0", "1.2.3", false}},
        {"older release", QByteArray("1.2.2"), "1.2.3", {"1.2.3.0", "1.2.2", false}},
        {"empty file", QByteArray(""), "1.2.3", {"1.2.3.0", "", false}},
        {"four-part build", QByteArray("1.3.0"), "1.2.3.9", {"1.2.3.9", "1.3.0", true}},
        {"missing file", std::nullopt, "1.2.3", {"1.2.3.0", "", false}},
        {"malformed text", QByteArray("1.2.\xff\xfe"), "1.2.3", {"", "", false}},
        {"unknown build version", QByteArray("1.2.4"), "", {"", "", false}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new world for each case keeps the release file and version of one case out of the
        // next.
        UpdateWorld world;
        world.version = c.version;
        // No file and an empty file are separate cases, so nothing is set when the optional is
        // empty.
        if (c.file) world.setLatestVersionText(*c.file);
        const UpdateCheckResult result = awaitFuture(UpdateService::checkForUpdates());
        EXPECT_EQ(result.currentVersion, c.expected.currentVersion);
        EXPECT_EQ(result.latestVersion, c.expected.latestVersion);
        EXPECT_EQ(result.updateAvailable, c.expected.updateAvailable);
    }
}

// A much newer release is on offer, so a request would have found something. The count of zero
// shows that the version is looked at before anything is sent, which an empty result alone would
// not prove.
TEST(UpdateCheckTest, AnUnknownVersionAsksNoServer) {
    UpdateWorld world;
    world.version.clear();
    world.setLatestVersionText("9.9.9");
    awaitFuture(UpdateService::checkForUpdates());
    EXPECT_EQ(world.stand.server().countRequests("/raw"), 0);
}

TEST(UpdateCheckTest, ReadsTheReleaseFileOfTheConfiguredAccount) {
    UpdateWorld world;
    world.setLatestVersionText("1.2.4");
    awaitFuture(UpdateService::checkForUpdates());
    // Must hold before the next line, because back() on an empty request list is undefined.
    ASSERT_EQ(world.stand.server().countRequests("/raw"), 1);
    EXPECT_EQ(world.stand.server().requests().back().path, "/raw/tallyhorn/Tallyhorn-Releases/main/latest-version.txt");
}

TEST(UpdateCheckTest, OfflineGivesNoUpdateAndLogsTheWarning) {
    UpdateWorld world;
    // A port nobody listens on.
    QTcpServer closed;
    // Without a port number the system picks a free one. Once it is closed again, a connection to
    // it is refused instead of reaching a server.
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost));
    const quint16 port = closed.serverPort();
    closed.close();
    qputenv("TALLYHORN_GITHUB_RAW_BASE", ("http://127.0.0.1:" + QString::number(port)).toUtf8());
    std::vector<std::string> warnings;
    // The sink is in place before the check starts and keeps warnings only, so other log lines do
    // not disturb the count. Each line is copied into a string because the view belongs to the
    // caller.
    ScopedLogSink sink([&](LogLevel level, std::string_view line) {
        if (level == LogLevel::warning) warnings.emplace_back(line);
    });
    // The failed connection does not surface as an exception: the future delivers a result with
    // both versions empty.
    const UpdateCheckResult result = awaitFuture(UpdateService::checkForUpdates());
    world.stand.installEnvironment();
    EXPECT_EQ(result.currentVersion, "");
    EXPECT_EQ(result.latestVersion, "");
    EXPECT_FALSE(result.updateAvailable);
    ASSERT_EQ(warnings.size(), 1u);
    // rfind with position 0 gives 0 only if the line starts with this text. What follows is the
    // network error, whose wording is left open.
    EXPECT_EQ(warnings[0].rfind("Desktop update check failed: ", 0), 0u) << warnings[0];
}

// The version appears twice in a package address, as the tag "v1.3.0" and inside the file name. A
// slash, a question mark, a space or an empty version makes packageUrl throw, so no address is
// built from it.
TEST(UpdateCheckTest, AddressesFollowTheReleaseSettings) {
    UpdateWorld world;
    const QString base = world.stand.baseUrl();
    EXPECT_EQ(UpdateService::packageUrl("1.3.0").toString(),
              base + "/releases/tallyhorn/Tallyhorn-Releases/releases/download/v1.3.0/Tallyhorn-1.3.0-" +
                  UpdatePlatform::packagePlatform() + ".zip");
    EXPECT_EQ(UpdateService::digestUrl("1.3.0").toString(), UpdateService::packageUrl("1.3.0").toString() + ".sha256");
    EXPECT_EQ(UpdateService::releasesPageUrl().toString(), base + "/releases/tallyhorn/Tallyhorn-Releases/releases/latest");
    // The version comes from an outside file: it never steers the address elsewhere.
    for (const QString& hostile : {QString("1.3/../../x"), QString("../1.3"), QString("1.3?x=1"), QString(""), QString("1 3")})
        EXPECT_THROW(UpdateService::packageUrl(hostile), std::invalid_argument) << hostile.toStdString();
}

}  // namespace
}  // namespace tallyhorn
