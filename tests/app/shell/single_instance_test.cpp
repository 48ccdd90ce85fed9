// The single-instance socket as a careless or hostile local program uses it: what it may send,
// and how long it may hold a connection open.
#include "app/shell/single_instance.h"

#include <gtest/gtest.h>

#include <QtCore/QCoreApplication>
#include <QtCore/QElapsedTimer>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QTemporaryDir>
#include <QtCore/QUuid>
#include <QtNetwork/QLocalSocket>

#include <functional>
#include <memory>
#include <vector>

#include <unistd.h>

namespace tallyhorn {
namespace {

bool pumpInstanceUntil(const std::function<bool()>& done, int ms = 5000) {
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    return done();
}

class SingleInstanceTest : public ::testing::Test {
protected:
    void SetUp() override {
        instance.setIdleTimeout(std::chrono::milliseconds(300));
        ASSERT_TRUE(instance.listen());
        QObject::connect(&instance, &SingleInstance::activationRequested, &instance, [this] { ++activations; });
        QObject::connect(&instance, &SingleInstance::linkReceived, &instance, [this](const QString& l) { links << l; });
    }

    const QString name = QStringLiteral("tallyhorn-test-") + QUuid::createUuid().toString(QUuid::Id128).left(12);
    SingleInstance instance{name};
    int activations = 0;
    QStringList links;
};

TEST_F(SingleInstanceTest, ALinkHandedOverRaisesTheWindowOnce) {
    ASSERT_TRUE(SingleInstance::forwardToRunning(name, {QStringLiteral("tallyhorn://live?c=ABCD")}));
    ASSERT_TRUE(pumpInstanceUntil([&] { return activations > 0; }));
    EXPECT_EQ(activations, 1);
    EXPECT_EQ(links, QStringList{QStringLiteral("tallyhorn://live?c=ABCD")});
}

TEST_F(SingleInstanceTest, AnOverLongMessageIsDroppedAndRaisesNothing) {
    QLocalSocket socket;
    socket.connectToServer(name);
    ASSERT_TRUE(socket.waitForConnected(2000));
    const QByteArray chunk(64 * 1024, 'x');
    bool closedByServer = false;
    QObject::connect(&socket, &QLocalSocket::disconnected, &socket, [&] { closedByServer = true; });
    for (qint64 sent = 0; sent <= SingleInstance::maxMessageBytes + chunk.size() && !closedByServer; sent += chunk.size()) {
        socket.write(chunk);
        socket.flush();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    EXPECT_TRUE(pumpInstanceUntil([&] { return closedByServer || socket.state() == QLocalSocket::UnconnectedState; }));
    pumpInstanceUntil([] { return false; }, 200);
    EXPECT_EQ(activations, 0);
    EXPECT_TRUE(links.isEmpty());
}

TEST_F(SingleInstanceTest, ASilentConnectionIsClosedUnheard) {
    QLocalSocket socket;
    socket.connectToServer(name);
    ASSERT_TRUE(socket.waitForConnected(2000));
    socket.write("tallyhorn://live?c=AB");  // no end of line, and then nothing
    socket.flush();
    EXPECT_TRUE(pumpInstanceUntil([&] { return socket.state() == QLocalSocket::UnconnectedState; }));
    pumpInstanceUntil([] { return false; }, 100);
    EXPECT_EQ(activations, 0);
    EXPECT_TRUE(links.isEmpty());
    // The listener still takes the next start's link.
    ASSERT_TRUE(SingleInstance::forwardToRunning(name, {QStringLiteral("tallyhorn://live?c=WXYZ")}));
    ASSERT_TRUE(pumpInstanceUntil([&] { return activations > 0; }));
    EXPECT_EQ(links, QStringList{QStringLiteral("tallyhorn://live?c=WXYZ")});
}

// Idle connections filling the cap do not keep a later start out: the oldest goes unheard (what
// it sent is not taken for a link) and the new start's link is taken.
TEST_F(SingleInstanceTest, IdleConnectionsAtTheCapDoNotKeepALaterStartOut) {
    instance.setIdleTimeout(std::chrono::seconds(60));
    std::vector<std::unique_ptr<QLocalSocket>> idle;
    for (int i = 0; i < SingleInstance::maxConnections; ++i) {
        idle.push_back(std::make_unique<QLocalSocket>());
        idle.back()->connectToServer(name);
        ASSERT_TRUE(idle.back()->waitForConnected(2000));
        idle.back()->write("tallyhorn://half");  // never ended
        idle.back()->flush();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    pumpInstanceUntil([] { return false; }, 100);
    ASSERT_TRUE(SingleInstance::forwardToRunning(name, {QStringLiteral("tallyhorn://live?c=LATE")}));
    ASSERT_TRUE(pumpInstanceUntil([&] { return activations > 0; }));
    EXPECT_EQ(links, QStringList{QStringLiteral("tallyhorn://live?c=LATE")});
    EXPECT_EQ(activations, 1);
    EXPECT_TRUE(pumpInstanceUntil([&] { return idle.front()->state() == QLocalSocket::UnconnectedState; })) << "the oldest went";
    EXPECT_EQ(idle.back()->state(), QLocalSocket::ConnectedState);
}

// A byte every third of the time-out keeps no connection open: the time counts from its start.
TEST_F(SingleInstanceTest, ATricklingConnectionIsClosedUnheard) {
    QLocalSocket socket;
    socket.connectToServer(name);
    ASSERT_TRUE(socket.waitForConnected(2000));
    QElapsedTimer timer;
    timer.start();
    qint64 lastByte = -1000;
    while (socket.state() == QLocalSocket::ConnectedState && timer.elapsed() < 5000) {
        if (timer.elapsed() - lastByte >= 100) {
            socket.write("x");
            socket.flush();
            lastByte = timer.elapsed();
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    EXPECT_EQ(socket.state(), QLocalSocket::UnconnectedState) << "still open after " << timer.elapsed() << " ms";
    pumpInstanceUntil([] { return false; }, 100);
    EXPECT_EQ(activations, 0);
    EXPECT_TRUE(links.isEmpty());
}

// Sets an environment variable (or unsets it, for an empty value) while it lives.
class ScopedEnvironment {
public:
    ScopedEnvironment(const char* name, const QByteArray& value) : name_(name), had_(qEnvironmentVariableIsSet(name)), old_(qgetenv(name)) {
        if (value.isEmpty()) qunsetenv(name);
        else qputenv(name, value);
    }
    ~ScopedEnvironment() {
        if (had_) qputenv(name_, old_);
        else qunsetenv(name_);
    }

private:
    const char* name_;
    bool had_;
    QByteArray old_;
};

// The socket lies in the user's runtime folder (else a private folder of the user's own), under
// a name no folder or file of the instance's name meets; a second start finds the first.
TEST(SingleInstanceName, TheSocketLiesInAPrivateFolderWhereNothingElseMeetsIt) {
    const QString instance = QStringLiteral("walk-") + QUuid::createUuid().toString(QUuid::Id128).left(8);
    QTemporaryDir runtime;
    ASSERT_TRUE(runtime.isValid());
    QFile::setPermissions(runtime.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    QTemporaryDir loose;
    QFile::setPermissions(loose.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner |
                                            QFileDevice::ReadOther | QFileDevice::ExeOther);
    // Folders named as the instance wherever a bare name could land.
    ASSERT_TRUE(QDir().mkpath(QDir::tempPath() + "/" + instance));
    ASSERT_TRUE(QDir().mkpath(runtime.path() + "/" + instance));
    struct Case {
        const char* what;
        QByteArray runtimeDir;
        QString expectedFolder;
    };
    const QString fallback = QDir::tempPath() + "/tallyhorn-" + QString::number(::getuid());
    const Case cases[] = {
        {"the runtime folder", runtime.path().toUtf8(), runtime.path()},
        {"no runtime folder", QByteArray(), fallback},
        {"a runtime folder others may enter", loose.path().toUtf8(), fallback},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScopedEnvironment env("XDG_RUNTIME_DIR", c.runtimeDir);
        const QString name = SingleInstance::serverNameFor(instance);
        EXPECT_EQ(QFileInfo(name).absolutePath(), c.expectedFolder);
        EXPECT_FALSE(QFileInfo(name).fileName().contains(instance));
        EXPECT_EQ(QFileInfo(c.expectedFolder).permissions() & (QFileDevice::ReadOther | QFileDevice::ReadGroup), QFileDevice::Permissions{});
        SingleInstance first(name);
        ASSERT_TRUE(first.listen());
        int activations = 0;
        QObject::connect(&first, &SingleInstance::activationRequested, &first, [&] { ++activations; });
        // A second start finds the first under the same name.
        EXPECT_TRUE(SingleInstance::forwardToRunning(SingleInstance::serverNameFor(instance), {}));
        EXPECT_TRUE(pumpInstanceUntil([&] { return activations >= 1; }));
    }
    QDir(QDir::tempPath() + "/" + instance).removeRecursively();
}

}  // namespace
}  // namespace tallyhorn
