#include "app/account/keychain_secure_storage_backend.h"
#include "app/account/secure_storage_service.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QElapsedTimer>
#include <QtCore/QFileInfo>
#include <QtCore/QProcess>
#include <QtCore/QProcessEnvironment>

#include <gtest/gtest.h>

#include <cstdlib>

namespace tallyhorn {
namespace {

// These run only inside the private D-Bus session with a Secret Service that scripts/test
// starts (TALLYHORN_SECRET_SERVICE=1); elsewhere they skip.
bool secretServiceAvailable() { return std::getenv("TALLYHORN_SECRET_SERVICE") != nullptr; }

template <class T>
T waitFor(Future<T> future) {
    QElapsedTimer timer;
    timer.start();
    while (!future.isReady() && timer.elapsed() < 20000) QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    if (!future.isReady()) throw std::runtime_error("the Secret Service did not answer");
    return future.result();
}

// One step of the cross-process test, run in a child process of the test below.
TEST(KeychainSecureStorageStep, Run) {
    const char* step = std::getenv("TALLYHORN_KEYCHAIN_STEP");
    if (!step || !secretServiceAvailable()) GTEST_SKIP() << "only run as a step of the cross-process test";
    SecureStorageService storage(std::make_shared<KeychainSecureStorageBackend>(QStringLiteral("tallyhorn-test")));
    waitFor(storage.init());
    ASSERT_TRUE(storage.isPersistent());
    const std::string mode = step;
    if (mode == "write") {
        waitFor(storage.saveAuthToken("token-kept-across-processes"));
        waitFor(storage.mutateSyncData([](nlohmann::json& r) { r["lastSyncTime"] = "2024-01-01T00:00:00.000Z"; }));
    } else if (mode == "read") {
        EXPECT_EQ(waitFor(storage.getAuthToken()), std::optional<std::string>("token-kept-across-processes"));
        const auto record = waitFor(storage.getSyncData());
        ASSERT_TRUE(record);
        EXPECT_EQ((*record)["lastSyncTime"], "2024-01-01T00:00:00.000Z");
        waitFor(storage.clearAuthData());
        waitFor(storage.clearSyncData());
    } else if (mode == "gone") {
        EXPECT_FALSE(waitFor(storage.getAuthToken()));
        EXPECT_FALSE(waitFor(storage.getSyncData()));
    }
}

TEST(KeychainSecureStorageTest, KeepsValuesAcrossProcesses) {
    if (!secretServiceAvailable()) GTEST_SKIP() << "no private Secret Service (scripts/test starts one)";
    for (const char* step : {"write", "read", "gone"}) {
        SCOPED_TRACE(step);
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("TALLYHORN_KEYCHAIN_STEP", step);
        child.setProcessEnvironment(env);
        child.setProcessChannelMode(QProcess::MergedChannels);
        // This very test binary, whatever name it was started under.
        child.start(QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath(), {"--gtest_filter=KeychainSecureStorageStep.Run"});
        ASSERT_TRUE(child.waitForFinished(60000));
        const QString output = QString::fromUtf8(child.readAll());
        EXPECT_EQ(child.exitCode(), 0) << output.toStdString();
        EXPECT_TRUE(output.contains("[  PASSED  ] 1 test")) << output.toStdString();
    }
}

}  // namespace
}  // namespace tallyhorn
