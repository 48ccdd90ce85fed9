#include "app/account/keychain_secure_storage_backend.h"
#include "app/account/secure_storage_service.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QElapsedTimer>
#include <QtCore/QFileInfo>
#include <QtCore/QProcess>
#include <QtCore/QProcessEnvironment>
#include <QtCore/QStandardPaths>
#include <QtCore/QTemporaryDir>
#include <QtCore/QThread>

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

// The keyring's state as seen at start, in a child process on the bus the parent chose.
TEST(KeychainReadinessStep, Run) {
    if (!qEnvironmentVariableIsSet("TALLYHORN_READINESS_STEP")) GTEST_SKIP() << "only run as a step of the readiness test";
    SecureStorageService storage(std::make_shared<KeychainSecureStorageBackend>(QStringLiteral("tallyhorn-readiness-test")));
    keychainSecureStorageWaitFor(storage.init());
    const char* state = storage.isWaitingForSignIn() ? "needsUser" : storage.isPersistent() ? "open" : "unavailable";
    std::printf("readiness=%s\n", state);
    // Reading at start never opens a store that would ask: nothing is stored, nothing is asked.
    EXPECT_FALSE(keychainSecureStorageWaitFor(storage.getAuthToken()));
}

// Runs the step above on a bus; its answer.
QString readinessOn(const QProcessEnvironment& env) {
    QProcess child;
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath(), {"--gtest_filter=KeychainReadinessStep.Run"});
    if (!child.waitForFinished(30000)) return QStringLiteral("no answer");
    const QString output = QString::fromUtf8(child.readAll());
    const qsizetype at = output.indexOf(QStringLiteral("readiness="));
    if (at < 0 || child.exitCode() != 0) return QStringLiteral("failed: ") + output;
    return output.mid(at + 10).section(QLatin1Char('\n'), 0, 0).trimmed();
}

// A private session bus of the test's own, with no service it could start.
class PrivateBus {
public:
    PrivateBus() {
        QFile config(dir.filePath(QStringLiteral("bus.conf")));
        if (!config.open(QIODevice::WriteOnly)) return;
        config.write("<busconfig><type>session</type><listen>unix:dir=" + dir.path().toUtf8() +
                     "</listen><auth>EXTERNAL</auth><policy context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/>"
                     "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>");
        config.close();
        daemon.start(QStringLiteral("dbus-daemon"), {"--config-file=" + config.fileName(), "--nofork", "--print-address=1"});
        if (daemon.waitForStarted(5000) && daemon.waitForReadyRead(5000)) address = QString::fromUtf8(daemon.readLine()).trimmed();
    }
    ~PrivateBus() {
        for (QProcess* p : {&keyring, &daemon}) {
            p->kill();
            p->waitForFinished(5000);
        }
    }
    QProcessEnvironment env() const {
        QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
        e.insert("DBUS_SESSION_BUS_ADDRESS", address);
        e.insert("HOME", dir.path());
        e.insert("XDG_DATA_HOME", dir.filePath(QStringLiteral("data")));
        // The keyring daemon's control socket lives here: one per bus, none shared with the user's.
        e.insert("XDG_RUNTIME_DIR", dir.path());
        e.insert("TALLYHORN_READINESS_STEP", "1");
        e.remove("TALLYHORN_SECRET_SERVICE");
        return e;
    }
    // A keyring daemon on this bus: unlocked with a password, or with no keyring made yet.
    void startKeyring(bool unlocked) {
        keyring.setProcessEnvironment(env());
        QStringList args{"--foreground", "--components=secrets"};
        if (unlocked) args << "--unlock";
        keyring.start(QStringLiteral("gnome-keyring-daemon"), args);
        keyring.waitForStarted(5000);
        if (unlocked) {
            // A non-empty password makes the daemon create the "login" collection without a prompt.
            keyring.write("tallyhorn-test");
            keyring.waitForBytesWritten(5000);
        }
        keyring.closeWriteChannel();
    }
    QTemporaryDir dir;
    QProcess daemon;
    QProcess keyring;
    QString address;
};

// What start-up finds in each keyring state, asked without a prompt: no bus, a bus without a
// keyring service, a keyring not made yet (making one would ask for its password), an unlocked one.
TEST(KeychainSecureStorageTest, ReadinessAtStartInEachKeyringState) {
    if (QStandardPaths::findExecutable(QStringLiteral("dbus-daemon")).isEmpty()) GTEST_SKIP() << "no dbus-daemon";
    QProcessEnvironment noBus = QProcessEnvironment::systemEnvironment();
    noBus.insert("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/bus");
    noBus.insert("TALLYHORN_READINESS_STEP", "1");
    EXPECT_EQ(readinessOn(noBus).toStdString(), "unavailable") << "no session bus";

    PrivateBus empty;
    ASSERT_FALSE(empty.address.isEmpty());
    EXPECT_EQ(readinessOn(empty.env()).toStdString(), "unavailable") << "a bus without a keyring service";

    if (QStandardPaths::findExecutable(QStringLiteral("gnome-keyring-daemon")).isEmpty()) GTEST_SKIP() << "no gnome-keyring-daemon";
    for (const bool unlocked : {false, true}) {
        SCOPED_TRACE(unlocked ? "unlocked keyring" : "no keyring made yet");
        PrivateBus bus;
        ASSERT_FALSE(bus.address.isEmpty());
        bus.startKeyring(unlocked);
        const std::string expected = unlocked ? "open" : "needsUser";
        QString answer;
        for (int i = 0; i < 20 && answer.toStdString() != expected; ++i) {
            answer = readinessOn(bus.env());
            if (answer.toStdString() != expected) QThread::msleep(250);  // the daemon takes its name
        }
        EXPECT_EQ(answer.toStdString(), expected);
        if (!unlocked) {
            // Nothing was written, so no keyring was made (that would have asked for a password).
            EXPECT_FALSE(QFileInfo::exists(bus.dir.filePath(QStringLiteral("data/keyrings/login.keyring"))));
            EXPECT_FALSE(QFileInfo::exists(bus.dir.filePath(QStringLiteral("data/keyrings/Default_keyring.keyring"))));
        }
    }
}

}  // namespace
}  // namespace tallyhorn
