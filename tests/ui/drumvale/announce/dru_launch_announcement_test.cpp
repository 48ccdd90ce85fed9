// The Drumvale launch announcement, offscreen: when it shows (once, behind its remote switch and
// only over nothing else), and what its buttons do.
#include "ui/drumvale/announce/dru_launch_announcement.h"

#include "app/account/account_session.h"
#include "app/settings/key_value_store.h"
#include "app/util/app_data_directory.h"
#include "ui/support/installed_game_data.h"
#include "ui/support/ui_async.h"
#include "ui/support/ui_test_support.h"

#include <QtCore/QDir>
#include <QtCore/QPointer>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>

#include <gtest/gtest.h>

namespace tallyhorn {
namespace {

// The remote switch as the cloud answers it.
class SwitchCloud : public AccountSession {
public:
    bool hasCloudClient() const override { return true; }
    Future<IntegrationConfig> getIntegrationConfig(std::string key, std::string label) override {
        // Noted before the failure check, so a request that fails is counted too. The entry has
        // the form key/label.
        asked.emplace_back(key + "/" + label);
        // The error arrives through the future and is not thrown from the call, as with a request
        // that fails on its way.
        if (failing) return Future<IntegrationConfig>::failed(std::make_exception_ptr(std::runtime_error("offline")));
        return Future<IntegrationConfig>::ready(IntegrationConfig{false, visible});
    }
    bool visible = true;
    bool failing = false;
    std::vector<std::string> asked;
};

// maybeShow() does not hand its dialog to the tests, so it is searched for among the top-level
// widgets. Hidden ones are skipped, because a closed dialog may exist until its deletion is
// processed.
DruAnnouncementDialog* shown() {
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (auto* d = qobject_cast<DruAnnouncementDialog*>(widget); d && d->isVisible()) return d;
    return nullptr;
}

class DruLaunchAnnouncementTest : public test::ShellFixture {
public:
    // Public, like cloud below, because the case functions get the fixture as a reference to this
    // class. A test body is a derived class and may not reach protected members through such a
    // reference.
    AppRoot* root() const { return root_; }

protected:
    void SetUp() override {
        ShellFixture::SetUp();
        // The once-per-process flag is static and would carry over from the test before.
        DruLaunchAnnouncement::resetForTests();
        cloud = std::make_shared<SwitchCloud>();
        ServiceRegistry::shared().put<AccountSession>(cloud);
        // An empty store in memory, so each test begins without the seen mark and leaves nothing
        // on disk.
        ServiceRegistry::shared().put<KeyValueStore>(std::shared_ptr<KeyValueStore>(KeyValueStore::memory()));
    }
    void TearDown() override {
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (qobject_cast<QDialog*>(widget)) widget->deleteLater();
        // deleteLater() only queues the deletion. It has to be carried out before the shell these
        // dialogs may belong to is taken down.
        test::settleDeletes();
        DruLaunchAnnouncement::resetForTests();
        ShellFixture::TearDown();
    }
    // A start of the program: the once-per-process flag is fresh, the seen mark is not.
    void nextStart() { DruLaunchAnnouncement::resetForTests(); }
    // Waits until the attempt has ended, whether or not it showed anything, and then lets the
    // dialog appear. Without an argument the caller's own condition is met.
    void tryShow(std::function<bool()> canShow = [] { return true; }) {
        test::waitFor(DruLaunchAnnouncement::maybeShow(std::move(canShow), [this] { ++adds; }));
        test::processEvents();
    }
    bool seen() { return KeyValueStore::to().getString(DruLaunchAnnouncement::seenKey) == std::optional<std::string>("true"); }

public:

    std::shared_ptr<SwitchCloud> cloud;
    int adds = 0;
};

// Walks through three starts: switched off, switched on, and already seen. The requests noted by
// the cloud show at which point each attempt stopped.
TEST_F(DruLaunchAnnouncementTest, ShowsOncePerInstallationWhileSwitchedOn) {
    cloud->visible = false;
    tryShow();
    EXPECT_EQ(shown(), nullptr);
    EXPECT_FALSE(seen()) << "switched off: nothing is marked";
    EXPECT_EQ(cloud->asked, (std::vector<std::string>{"dru_announcement/Drumvale announcement"}));

    tryShow();
    EXPECT_EQ(cloud->asked.size(), 1u) << "tried once per process, even when it ended early";

    // The store is kept, so this differs from the first start only in the fresh flag and the
    // switch.
    nextStart();
    cloud->visible = true;
    tryShow();
    DruAnnouncementDialog* dialog = shown();
    ASSERT_NE(dialog, nullptr);
    EXPECT_TRUE(seen()) << "marked before the dialog opens";
    dialog->notNowButton()->click();
    test::processEvents();
    EXPECT_EQ(shown(), nullptr);

    nextStart();
    tryShow();
    EXPECT_EQ(shown(), nullptr) << "seen: never again";
    EXPECT_EQ(cloud->asked.size(), 2u) << "a seen mark is read before the switch is asked";
}

// An attempt that is blocked must not set the seen mark, or the announcement would be lost for
// good.
TEST_F(DruLaunchAnnouncementTest, WaitsForAStartWhenItCannotShow) {
    struct Case {
        const char* what;
        std::function<void(DruLaunchAnnouncementTest&)> arrange;
        std::function<bool()> canShow;
    };
    const std::vector<Case> cases = {
        {"the home screen is no longer current", [](DruLaunchAnnouncementTest&) {}, [] { return false; }},
        {"another dialog is open",
         [](DruLaunchAnnouncementTest& t) {
             auto* other = new QDialog(t.root());
             // Opened through the root, so that it counts as a dialog already in the way.
             t.root()->addModal(other, false);
             other->show();
         },
         [] { return true; }},
        {"the switch cannot be read", [](DruLaunchAnnouncementTest& t) { t.cloud->failing = true; }, [] { return true; }},
        {"no cloud client", [](DruLaunchAnnouncementTest&) { ServiceRegistry::shared().remove<AccountSession>(); },
         [] { return true; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Without this, the cases after the first would pass just because the process had already
        // tried once.
        nextStart();
        c.arrange(*this);
        tryShow(c.canShow);
        EXPECT_EQ(shown(), nullptr);
        EXPECT_FALSE(seen());
        // Put back what the case changed.
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (auto* d = qobject_cast<QDialog*>(widget)) d->close();
        test::processEvents();
        cloud->failing = false;
        // Needed after the case that removes the session, and harmless after the others, since it
        // puts back the same object.
        ServiceRegistry::shared().put<AccountSession>(cloud);
    }
    // Shows that the cases above left no mark and no obstacle behind; their negative checks alone
    // could not tell.
    nextStart();
    tryShow();
    EXPECT_NE(shown(), nullptr) << "a later start with nothing in the way shows it";
}

TEST_F(DruLaunchAnnouncementTest, AddDrumvaleClosesFirstAndIsOfferedOnlyWithoutTheSystem) {
    // Both start at the opposite of what is expected, so the test also fails if the callback does
    // not run at all.
    int addsWhenRun = -1;
    bool openWhenRun = true;
    QDialog* dialog = DruLaunchAnnouncement::show([&] {
        addsWhenRun = ++adds;
        // Looked up inside the callback, because after the click the dialog is closed in either
        // order.
        openWhenRun = shown() != nullptr;
    });
    test::processEvents();
    auto* announcement = qobject_cast<DruAnnouncementDialog*>(dialog);
    ASSERT_NE(announcement, nullptr);
    ASSERT_NE(announcement->addButton(), nullptr);
    EXPECT_EQ(announcement->addButton()->text(), "Add Drumvale");
    announcement->addButton()->click();
    test::processEvents();
    EXPECT_EQ(addsWhenRun, 1);
    EXPECT_FALSE(openWhenRun) << "the announcement is closed before the add dialog opens";

    // With a Drumvale system installed, nothing is offered.
    test::GameDataServices data;
    auto controller = test::registerController(data.dependencies());
    // One installed Drumvale system is enough to drop the button, even with another system beside
    // it.
    controller->gameData().gameSystems.set(QStringList{QStringLiteral("wh40k-10e_main"), QStringLiteral("drumvale_main")});
    auto* again = qobject_cast<DruAnnouncementDialog*>(DruLaunchAnnouncement::show({}));
    test::processEvents();
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->addButton(), nullptr);
    EXPECT_NE(again->notNowButton(), nullptr);
    again->close();
    test::processEvents();
    // The registry is shared by the process, so the controller is withdrawn before the pictures
    // and before other tests.
    ServiceRegistry::shared().remove<AppController>();

    const QString folder = qEnvironmentVariable("TALLYHORN_SCREENSHOT_DIR");
    // The pictures are optional. Without the folder variable the test ends here, with its checks
    // done.
    if (folder.isEmpty() || !QDir().mkpath(folder)) return;
    for (const int width : {1280, 800}) {
        resizeWindow(width, 800);
        // A guarded pointer, which turns null by itself if the dialog is deleted after closing.
        QPointer<QDialog> pictured = DruLaunchAnnouncement::show({});
        // Some extra time for the dialog to be laid out and painted before it is grabbed.
        test::processEvents(50);
        pictured->grab().save(folder + QStringLiteral("/dru_launch_announcement_%1.png").arg(width));
        pictured->close();
        test::processEvents();
    }
}

}  // namespace
}  // namespace tallyhorn
