#include "ui/support/ui_test_support.h"

#include "app/shell/deep_link_service.h"
#include "app/shell/single_instance.h"
#include "ui/base/app_snackbar.h"
#include "ui/base/snackbar_queue.h"

#include <QtCore/QFileInfo>
#include <QtCore/QProcess>
#include <QtCore/QUuid>
#include <QtWidgets/QLabel>

namespace tallyhorn::test {
namespace {

QString importLink(const QByteArray& text, const QString& extra = {}) {
    // qCompress puts a four-byte length in front of the zlib stream; mid(4) cuts it off so that
    // the link carries plain zlib data. The URL-safe alphabet without trailing '=' lets the
    // payload stand in a query unescaped.
    const QByteArray zlib = qCompress(text).mid(4);
    return QStringLiteral("tallyhorn://import?d=") +
           QString::fromLatin1(zlib.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals)) + extra;
}

// A running instance: the root, the link service and the single-instance listener.
class DeepLinkDeliveryTest : public ShellFixture {
protected:
    void SetUp() override {
        ShellFixture::SetUp();
        // A fresh name for each test keeps it from reaching the listener of another test run or of
        // a program the user has open.
        name_ = QStringLiteral("tallyhorn-test-") + QUuid::createUuid().toString(QUuid::Id128);
        instance_ = std::make_unique<SingleInstance>(SingleInstance::serverNameFor(name_));
        ASSERT_TRUE(instance_->listen());
        links_ = &ServiceRegistry::shared().put(std::make_shared<DeepLinkService>());
        // The notice is set before onInit attaches the service to the listener, so a link refused
        // early can already be shown.
        links_->setErrorNotice([](const QString& title, const QString& message) { AppSnackbar::error(title, message); });
        links_->onInit(nullptr, instance_.get());
    }
    void TearDown() override {
        // The listener goes first, so that no further link comes in while the shell is being taken
        // down.
        instance_.reset();
        ShellFixture::TearDown();
    }
    QString snackbarText(const char* part) const {
        QWidget* bar = root_->snackbars()->currentBar();
        return bar ? bar->findChild<QLabel*>(QString::fromLatin1(part))->text() : QString();
    }

    QString name_;
    std::unique_ptr<SingleInstance> instance_;
    DeepLinkService* links_ = nullptr;
};

TEST_F(DeepLinkDeliveryTest, ALinkHandedOverBySecondStartIsStaged) {
    ASSERT_TRUE(SingleInstance::forwardToRunning(instance_->serverName(), {importLink("++ List ++", "&listname=My%20List&src=site")}));
    processEvents(100);
    ASSERT_TRUE(links_->pendingImportText.value().has_value());
    EXPECT_EQ(*links_->pendingImportText.value(), "++ List ++");
    EXPECT_EQ(links_->consumePendingImportListName(), QStringLiteral("My List"));
    // Reading value() above left the text staged; consuming it returns it and clears it, so one
    // link is imported once.
    EXPECT_EQ(links_->consumePendingImportText(), QStringLiteral("++ List ++"));
    EXPECT_FALSE(links_->pendingImportText.value().has_value());
}

TEST_F(DeepLinkDeliveryTest, TheRealProgramStartedASecondTimeHandsItsLinkOver) {
    const QString program = QCoreApplication::applicationDirPath() + QStringLiteral("/../src/tallyhorn");
    if (!QFileInfo(program).isExecutable()) GTEST_SKIP() << "the program is not built beside the tests";
    QProcess second;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Gives the child process the same name that serverNameFor received in SetUp, which is how it
    // finds this test's listener.
    env.insert(QStringLiteral("TALLYHORN_INSTANCE_NAME"), name_);
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    second.setProcessEnvironment(env);
    second.start(program, {importLink("Second start list")});
    // The second start ends on its own once the running instance has the link.
    for (int i = 0; i < 500 && second.state() != QProcess::NotRunning; ++i) {
        // Events have to keep running here: the listener that answers the second process lives in
        // this one, and a blocking wait would leave it without a reply. After 500 rounds the test
        // gives up.
        processEvents(10);
    }
    ASSERT_EQ(second.state(), QProcess::NotRunning) << "the second start kept running";
    EXPECT_EQ(second.exitCode(), 0);
    processEvents(100);
    ASSERT_TRUE(links_->pendingImportText.value().has_value());
    EXPECT_EQ(*links_->pendingImportText.value(), "Second start list");
}

TEST_F(DeepLinkDeliveryTest, RejectedLinksStageNothingAndShowTheErrorSnackbar) {
    LogCapture log;
    // The payload is one character more than 65536.
    const QString oversized = QStringLiteral("tallyhorn://import?d=") + QString(65537, 'A');
    // 524289 is 512 * 1024 + 1 bytes. One repeated letter compresses to a tiny payload, so the
    // link itself is short and its size shows only on unpacking.
    const QString bomb = importLink(QByteArray(524289, 'x'));
    for (const QString& link : {QStringLiteral("tallyhorn://import?d=abc!def"), oversized, bomb}) {
        ASSERT_TRUE(SingleInstance::forwardToRunning(instance_->serverName(), {link}));
        processEvents(50);
    }
    EXPECT_FALSE(links_->pendingImportText.value().has_value());
    EXPECT_TRUE(log.contains("Import link rejected: Import link payload is not valid base64."));
    EXPECT_TRUE(log.contains("Import link rejected: Import link payload is too large."));
    EXPECT_EQ(snackbarText("snackbarTitle"), "Invalid Import Link");
    EXPECT_EQ(snackbarText("snackbarText"), "This import link could not be read. Please try again from the source site.");
}

TEST_F(DeepLinkDeliveryTest, LiveLinksGoToTheJoinCodeAndOtherLinksAreIgnored) {
    QString joined;
    links_->setJoinCodeSink([&](const QString& code) { joined = code; });
    links_->receiveLink(QStringLiteral("tallyhorn://live?c=AB12"));
    EXPECT_EQ(joined, "AB12");
    links_->receiveLink(QStringLiteral("https://elsewhere.example/import?d=abc"));
    links_->receiveLink(QStringLiteral("   "));
    EXPECT_FALSE(links_->pendingImportText.value().has_value());
    // Foreign and blank links are dropped silently, unlike the broken import links above, which
    // raise the error snackbar.
    EXPECT_EQ(root_->snackbars()->currentBar(), nullptr);
}

}  // namespace
}  // namespace tallyhorn::test
