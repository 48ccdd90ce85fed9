/*
 * Checks how AppDataDirectory finds its folder: it asks a resolver, asks once more after a pause
 * if that fails, and keeps the first answer it gets. The pause goes through a replaceable sleep
 * function, which the fixture swaps for a recorder, so the tests see the waits without waiting.
 */
#include "app/util/app_data_directory.h"

#include <gtest/gtest.h>

#include <QtCore/QDir>
#include <QtCore/QTemporaryDir>

#include <stdexcept>
#include <vector>

namespace tallyhorn {
namespace {

using namespace std::chrono_literals;

class AppDataDirectoryTest : public ::testing::Test {
protected:
    AppDataDirectory directory;
    std::vector<std::chrono::milliseconds> sleeps;
    void SetUp() override {
        directory.setSleep([this](std::chrono::milliseconds d) { sleeps.push_back(d); });
    }
};

// A missing resolver is a mistake in the set-up that waiting cannot cure, so it gives a
// logic_error with no pause and no second try.
TEST_F(AppDataDirectoryTest, WithoutAResolverFailsAtOnce) {
    try {
        directory.path();
        FAIL() << "expected a state error";
    } catch (const std::logic_error& e) {
        EXPECT_STREQ(e.what(),
                     "appDataDirectoryResolver not installed - call installPathProviderStorageResolver() (app) or "
                     "set an explicit resolver (headless) before file operations");
    }
    EXPECT_TRUE(sleeps.empty());
}

TEST_F(AppDataDirectoryTest, AFailingResolverIsAskedOnceMoreAfter500ms) {
    int calls = 0;
    // The counter in the message tells the two tries apart: "channel closed 2" in the final error
    // shows that the last failure is the one reported.
    directory.setResolver([&]() -> QString {
        ++calls;
        throw std::runtime_error("channel closed " + std::to_string(calls));
    });
    try {
        directory.path();
        FAIL() << "expected a failure";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(),
                     "Failed to get application directory after retry. This may be a platform channel issue. "
                     "Error: channel closed 2");
    }
    EXPECT_EQ(calls, 2);
    EXPECT_EQ(sleeps, std::vector<std::chrono::milliseconds>{500ms});

    // The failure is not kept: a working resolver is asked next time, and its answer is kept.
    directory.setResolver([&] { return QStringLiteral("/data/one"); });
    EXPECT_EQ(directory.path(), "/data/one");
    // Setting another resolver does not drop the kept answer, so the path still starts with
    // "/data/one".
    directory.setResolver([&] { return QStringLiteral("/data/two"); });
    EXPECT_EQ(directory.filePath("folders.json"), "/data/one/folders.json");
}

TEST_F(AppDataDirectoryTest, ThePlatformResolverFollowsTheEnvironmentAndKeepsAnExplicitResolver) {
    QTemporaryDir temp;
    const QByteArray saved = qgetenv(AppDataDirectory::environmentVariable);
    const QString moved = temp.filePath("moved/here");
    qputenv(AppDataDirectory::environmentVariable, moved.toUtf8());
    // The folder and its parent do not exist yet. After the path has been asked for, both must be
    // there.
    directory.installPlatformResolver();
    EXPECT_EQ(directory.path(), QDir::cleanPath(moved));
    EXPECT_TRUE(QDir(moved).exists());

    // The variable is still set at this point, so the result shows that a resolver set earlier
    // wins over the platform's.
    AppDataDirectory explicitOne;
    explicitOne.setResolver([] { return QStringLiteral("/headless"); });
    explicitOne.installPlatformResolver();
    EXPECT_EQ(explicitOne.path(), "/headless");
    qputenv(AppDataDirectory::environmentVariable, saved);
}

}  // namespace
}  // namespace tallyhorn
