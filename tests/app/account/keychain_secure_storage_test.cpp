#include "app/account/keychain_secure_storage_backend.h"
#include "app/account/secure_storage_service.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QElapsedTimer>
#include <QtCore/QFileInfo>
#include <QtCore/QProcess>
#include <QtCore/QProcessEnvironment>

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <nlohmann/json.hpp>

namespace tallyhorn {
namespace {

// These run only inside the private D-Bus session with a Secret Service that scripts/test
// starts (TALLYHORN_SECRET_SERVICE=1); elsewhere they skip.
bool secretServiceAvailable() { return std::getenv("TALLYHORN_SECRET_SERVICE") != nullptr; }

template <class T>
T keychainSecureStorageWaitFor(Future<T> future) {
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
    keychainSecureStorageWaitFor(storage.init());
    ASSERT_TRUE(storage.isPersistent());
    const std::string mode = step;
    if (mode == "write") {
        keychainSecureStorageWaitFor(storage.saveAuthToken("token-kept-across-processes"));
        keychainSecureStorageWaitFor(storage.mutateSyncData([](nlohmann::json& r) { r["lastSyncTime"] = "2024-01-01T00:00:00.000Z"; }));
    } else if (mode == "read") {
        EXPECT_EQ(keychainSecureStorageWaitFor(storage.getAuthToken()), std::optional<std::string>("token-kept-across-processes"));
        const auto record = keychainSecureStorageWaitFor(storage.getSyncData());
        ASSERT_TRUE(record);
        EXPECT_EQ((*record)["lastSyncTime"], "2024-01-01T00:00:00.000Z");
        keychainSecureStorageWaitFor(storage.clearAuthData());
        keychainSecureStorageWaitFor(storage.clearSyncData());
    } else if (mode == "gone") {
        EXPECT_FALSE(keychainSecureStorageWaitFor(storage.getAuthToken()));
        EXPECT_FALSE(keychainSecureStorageWaitFor(storage.getSyncData()));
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

// Sets or unsets TALLYHORN_INSTANCE_NAME while it lives.
class InstanceName {
public:
    explicit InstanceName(const char* value) : had_(qEnvironmentVariableIsSet(kName)), old_(qgetenv(kName)) {
        if (value) qputenv(kName, value);
        else qunsetenv(kName);
    }
    ~InstanceName() {
        if (had_) qputenv(kName, old_);
        else qunsetenv(kName);
    }

private:
    static constexpr const char* kName = "TALLYHORN_INSTANCE_NAME";
    bool had_;
    QByteArray old_;
};

TEST(KeychainSecureStorageTest, TheServiceNameFollowsTheInstanceName) {
    const struct {
        const char* instance;  // null: unset
        const char* expected;
    } cases[] = {
        {nullptr, "tallyhorn"},
        {"", "tallyhorn"},
        {"alice", "tallyhorn-alice"},
        {"window two", "tallyhorn-window two"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.instance ? c.instance : "(unset)");
        InstanceName name(c.instance);
        EXPECT_EQ(KeychainSecureStorageBackend::defaultServiceName().toStdString(), c.expected);
    }
}

TEST(KeychainSecureStorageTest, TwoInstancesKeepTwoSignedInUsers) {
    if (!secretServiceAvailable()) GTEST_SKIP() << "no private Secret Service (scripts/test starts one)";
    auto storageOf = [](const char* instance) {
        InstanceName name(instance);
        return std::make_unique<SecureStorageService>(std::make_shared<KeychainSecureStorageBackend>());
    };
    auto first = storageOf("keychain-test-one");
    auto second = storageOf("keychain-test-two");
    keychainSecureStorageWaitFor(first->init());
    keychainSecureStorageWaitFor(second->init());
    keychainSecureStorageWaitFor(first->saveAuthToken("token-of-the-first"));
    keychainSecureStorageWaitFor(first->saveUserEmail("one@example.test"));
    EXPECT_FALSE(keychainSecureStorageWaitFor(second->getAuthToken()));
    keychainSecureStorageWaitFor(second->saveAuthToken("token-of-the-second"));
    EXPECT_EQ(keychainSecureStorageWaitFor(first->getAuthToken()), std::optional<std::string>("token-of-the-first"));
    EXPECT_EQ(keychainSecureStorageWaitFor(second->getAuthToken()), std::optional<std::string>("token-of-the-second"));
    // Signing one out leaves the other signed in.
    keychainSecureStorageWaitFor(first->clearAuthData());
    EXPECT_FALSE(keychainSecureStorageWaitFor(first->getAuthToken()));
    EXPECT_EQ(keychainSecureStorageWaitFor(second->getAuthToken()), std::optional<std::string>("token-of-the-second"));
    keychainSecureStorageWaitFor(second->clearAuthData());
}

}  // namespace
}  // namespace tallyhorn
