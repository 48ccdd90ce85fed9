// The single-instance socket as a careless or hostile local program uses it: what it may send,
// and how long it may hold a connection open.
#include "app/shell/single_instance.h"

#include <gtest/gtest.h>

#include <QtCore/QCoreApplication>
#include <QtCore/QElapsedTimer>
#include <QtCore/QUuid>
#include <QtNetwork/QLocalSocket>

#include <functional>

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

}  // namespace
}  // namespace tallyhorn
