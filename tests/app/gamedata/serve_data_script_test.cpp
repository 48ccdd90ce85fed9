// scripts/serve-data, the offline way to add game data: the real installer and update check
// against the script serving a folder of repositories on loopback.
#include "app/gamedata/catalogue_service.h"
#include "app/gamedata/data_update_gate.h"
#include "app/gamedata/game_data_test_support.h"
#include "app/gamedata/github_service.h"
#include "support/servers/github_stand_in.h"
#include "support/test_data.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QProcess>
#include <QtCore/QRegularExpression>
#include <QtCore/QTemporaryDir>

#include <gtest/gtest.h>

#include <filesystem>

namespace tallyhorn {
namespace {

using test::awaitFuture;

// The script in the source tree, beside the tests' fixture folder.
QString scriptPath() {
    return QString::fromStdString((test::fixturesDir() / ".." / ".." / "scripts" / "serve-data").lexically_normal().string());
}

class ServeDataScriptTest : public ::testing::Test {
protected:
    void TearDown() override {
        if (server.state() != QProcess::NotRunning) {
            server.terminate();
            server.waitForFinished(5000);
        }
        test::GitHubStandIn::clearEnvironment();
    }

    // Starts the script over `folder`; the address it listens on, or empty when it did not start.
    QString start(const QString& folder) {
        const QString script = scriptPath();
        server.setProcessChannelMode(QProcess::SeparateChannels);
        server.start(QStringLiteral("python3"), {script, QStringLiteral("--port"), QStringLiteral("0"), folder});
        if (!server.waitForStarted(10000)) return {};
        static const QRegularExpression listening(QStringLiteral("listening on (http://127\\.0\\.0\\.1:\\d+)"));
        QByteArray out;
        while (server.waitForReadyRead(10000)) {
            out += server.readAllStandardOutput();
            // The export lines follow the address: take them as a person would.
            if (out.contains("TALLYHORN_CONNECTIVITY_PROBE_HOST")) break;
        }
        for (const QByteArray& line : out.split('\n'))
            if (line.startsWith("export ")) {
                const QByteArray assignment = line.mid(7).trimmed();
                const qsizetype eq = assignment.indexOf('=');
                qputenv(assignment.left(eq).constData(), assignment.mid(eq + 1));
            }
        const auto m = listening.match(QString::fromUtf8(out));
        return m.hasMatch() ? m.captured(1) : QString();
    }

    test::ScopedDataDirectory dataDir;
    DataUpdateGate gate;
    QProcess server;
};

TEST_F(ServeDataScriptTest, AGameSystemInstallsFromTheServedFolderAndIsThenUpToDate) {
    TALLYHORN_REQUIRE_GAME_DATA(dir, "gaslands");
    // A folder of repositories as ../shared/data/gamedata is: one subfolder per repository.
    QTemporaryDir repositories;
    ASSERT_TRUE(repositories.isValid());
    const std::filesystem::path served = std::filesystem::path(repositories.path().toStdString()) / "gaslands";
    std::filesystem::create_directories(served);
    for (const auto& entry : std::filesystem::directory_iterator(dir)) std::filesystem::copy(entry.path(), served / entry.path().filename());

    const QString base = start(repositories.path());
    ASSERT_FALSE(base.isEmpty()) << server.readAllStandardError().toStdString();
    EXPECT_EQ(qEnvironmentVariable("TALLYHORN_GITHUB_API_BASE"), base + "/api");
    EXPECT_EQ(qEnvironmentVariable("TALLYHORN_GITHUB_ARCHIVE_BASE"), base + "/archive");

    GitHubService service(gate);
    std::vector<std::string> progress;
    awaitFuture(service.downloadAndCacheRepository(GateContext(), "BSData", "gaslands",
                                                   [&](const std::string& m) { progress.push_back(m); }, "main"));
    EXPECT_TRUE(QFileInfo(dataDir.filePath("BSData/gaslands_main/Gaslands.gst")).isFile());
    EXPECT_TRUE(QFileInfo(dataDir.filePath("BSData/gaslands_main/Gaslands.cat")).isFile());
    ASSERT_FALSE(progress.empty());
    EXPECT_EQ(progress.back(), "Downloaded 2 of 2 files (100.0%)");

    CatalogueService catalogues;
    const GameSystem system = awaitFuture(catalogues.loadGameSystem("gaslands_main"));
    EXPECT_EQ(system.name, "Gaslands");

    // The served branch has not moved: the update check finds nothing to do.
    const auto updates = awaitFuture(service.checkForAvailableUpdates());
    EXPECT_TRUE(updates.empty());
}

TEST_F(ServeDataScriptTest, AFolderWithoutRepositoriesIsRefusedWithAMessage) {
    QTemporaryDir empty;
    ASSERT_TRUE(empty.isValid());
    const QString script = scriptPath();
    server.start(QStringLiteral("python3"), {script, QStringLiteral("--port"), QStringLiteral("0"), empty.path()});
    ASSERT_TRUE(server.waitForFinished(10000));
    EXPECT_NE(server.exitCode(), 0);
    EXPECT_TRUE(server.readAllStandardError().contains("holds no repository folders"));
}

}  // namespace
}  // namespace tallyhorn
