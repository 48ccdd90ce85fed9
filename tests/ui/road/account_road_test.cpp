// The account on the shipped program: signed in on the settings screen, the account section shows
// the signed-in account in place of the sign-in form, the list sync section appears, and signing
// out brings the form back and takes the sync section away.
#include "ui/road/road_steps.h"

#include "app/account/secure_storage_backend.h"
#include "ui/account/sync_status_icon.h"

#include <QtCore/QPointer>
#include <QtCore/QTimer>
#include <QtWidgets/QAbstractButton>


namespace tallyhorn::test {
namespace {

const RoadAccount kHornAccount{"account-road@example.com", "account-road-password", "account-road-user", "hornblower"};

class AccountRoadTest : public RoadSteps {
protected:
    void startWithAccount(std::shared_ptr<SecureStorageBackend> keys = {}) {
        ShippedProgram::Options options;
        options.keyStore = std::move(keys);
        options.installed = {"drumvale"};  // a game system, so that the program asks for none
        addAccount(options, kHornAccount);
        start(std::move(options));
    }
    bool shown(const QString& name) { return p().visible<QWidget>(name) != nullptr; }
    QString shownText(const QString& name) {
        auto* label = p().visible<QLabel>(name);
        return label ? label->text() : QString();
    }
    // Whether the settings screen offers a section of that title: its card in the column, or its
    // tile in the rail of a wide window.
    bool sectionShown(const QString& title) {
        for (const QString& name : {QStringLiteral("settingsSectionTitle"), QStringLiteral("settingsRailTile")})
            for (QWidget* w : p().visibleWidgets(name)) {
                if (auto* label = qobject_cast<QLabel*>(w); label && label->text() == title) return true;
                if (auto* tile = qobject_cast<QAbstractButton*>(w); tile && tile->text() == title) return true;
            }
        return false;
    }
    // Opens the section from the rail of a wide window (a narrow one shows every section).
    void openSection(const QString& title) {
        for (QWidget* w : p().visibleWidgets(QStringLiteral("settingsRailTile")))
            if (auto* tile = qobject_cast<QAbstractButton*>(w); tile && tile->text() == title) {
                ASSERT_TRUE(p().click(tile)) << p().lastInputProblem().toStdString();
                return;
            }
    }
};

TEST_F(AccountRoadTest, TheAccountSectionFollowsTheSignInAndTheSignOut) {
    startWithAccount();
    if (HasFatalFailure()) return;
    signIn(kHornAccount);
    if (HasFatalFailure()) return;

    EXPECT_TRUE(p().settle([&] { return shown(QStringLiteral("account_signed_in")) && !shown(QStringLiteral("login_form")); }, std::chrono::seconds(5)))
        << "the account section still shows the sign-in form\n" << ShippedProgram::describe().toStdString();
    EXPECT_EQ(shownText(QStringLiteral("logged_in_as")), QStringLiteral("Logged in as: hornblower"));
    EXPECT_EQ(shownText(QStringLiteral("logged_in_email")), QStringLiteral("Email: ") + QString::fromStdString(kHornAccount.email));
    EXPECT_FALSE(shown(QStringLiteral("session_expired_notice")));
    ASSERT_TRUE(p().settle([&] { return sectionShown(QStringLiteral("List Sync")); }, kRoadWait)) << "no list sync section while signed in";
    openSection(QStringLiteral("List Sync"));
    EXPECT_TRUE(p().settle([&] {
        const QString status = shownText(QStringLiteral("sync_status_text"));
        return status == QStringLiteral("Automatic Sync Active") || status == QStringLiteral("Syncing...");
    }, kRoadWait)) << ShippedProgram::describe(p().visible<QWidget>(QStringLiteral("settingsPane"))).toStdString();
    openSection(QStringLiteral("Account"));

    clickNamed(QStringLiteral("logout_button"));
    ASSERT_TRUE(waitNotice(QStringLiteral("Success: Successfully logged out")));
    EXPECT_TRUE(shown(QStringLiteral("login_form")) && !shown(QStringLiteral("account_signed_in")))
        << ShippedProgram::describe().toStdString();
    EXPECT_FALSE(sectionShown(QStringLiteral("List Sync")));

    // Signed in again at once, while the sign-out's guard still holds off status checks.
    ASSERT_TRUE(p().settle([] { return snackbarTitle().isEmpty(); }, kRoadWait));
    signIn(kHornAccount);
    if (HasFatalFailure()) return;
    EXPECT_TRUE(p().settle([&] { return shown(QStringLiteral("account_signed_in")) && !shown(QStringLiteral("login_form")); }, std::chrono::seconds(5)))
        << "the second sign-in left the sign-in form\n" << ShippedProgram::describe().toStdString();
    EXPECT_EQ(shownText(QStringLiteral("logged_in_as")), QStringLiteral("Logged in as: hornblower"));
}

// The Profile tab follows the account: signed out it offers the sign-in, signed in it shows the
// account's profile, signed out again the sign-in once more.
TEST_F(AccountRoadTest, TheProfileTabFollowsTheSignInAndTheSignOut) {
    startWithAccount();
    if (HasFatalFailure()) return;
    openTab(QStringLiteral("Profile"));
    EXPECT_NE(waitFor(QStringLiteral("ownProfileSignedOut")), nullptr);

    signIn(kHornAccount);
    if (HasFatalFailure()) return;
    openTab(QStringLiteral("Profile"));
    EXPECT_TRUE(p().settle([&] { return shown(QStringLiteral("ownProfileHandle")) && !shown(QStringLiteral("ownProfileSignedOut")); }, kRoadWait))
        << ShippedProgram::describe(p().visible<QWidget>(QStringLiteral("ownProfileScreen"))).toStdString();

    openTab(QStringLiteral("Settings"));
    clickNamed(QStringLiteral("logout_button"));
    ASSERT_TRUE(waitNotice(QStringLiteral("Success: Successfully logged out")));
    openTab(QStringLiteral("Profile"));
    EXPECT_TRUE(p().settle([&] { return shown(QStringLiteral("ownProfileSignedOut")) && !shown(QStringLiteral("ownProfileHandle")); }, kRoadWait))
        << ShippedProgram::describe(p().visible<QWidget>(QStringLiteral("ownProfileScreen"))).toStdString();
}

// The home's sync icon lights green when a sync of an account signed in after the home came
// finishes: the home follows the sync service that the sign-in brings.
TEST_F(AccountRoadTest, TheHomeSyncIconFollowsTheSyncsOfAnAccountSignedInLater) {
    startWithAccount();
    if (HasFatalFailure()) return;
    auto* home = p().visible<HomeScreen>();
    ASSERT_NE(home, nullptr);
    const QPointer<SyncStatusIcon> icon = home->findChild<SyncStatusIcon*>(QStringLiteral("syncStatusIcon"));
    ASSERT_NE(icon, nullptr);
    EXPECT_EQ(icon->state(), SyncIconState::invisible);

    bool lit = false;
    const auto watch = [&] { lit = lit || (icon && icon->state() == SyncIconState::succeeded); };
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, watch);
    poll.start(20);
    signIn(kHornAccount);
    if (HasFatalFailure()) return;
    EXPECT_TRUE(p().settle([&] { return lit; }, kRoadWait)) << "the first sync after the sign-in never lit the home's icon";
}

// Signed in, closed and started again: the account section shows the account the program kept.
TEST_F(AccountRoadTest, AProgramStartedAgainShowsTheAccountItKept) {
    auto keys = std::make_shared<MemorySecureStorageBackend>();
    startWithAccount(keys);
    if (HasFatalFailure()) return;
    signIn(kHornAccount);
    if (HasFatalFailure()) return;
    program_.reset();

    startWithAccount(keys);
    if (HasFatalFailure()) return;
    openTab(QStringLiteral("Settings"));
    EXPECT_TRUE(p().settle([&] { return shown(QStringLiteral("account_signed_in")) && !shown(QStringLiteral("login_form")); }, kRoadWait))
        << ShippedProgram::describe(p().visible<QWidget>(QStringLiteral("account_content_widget"))).toStdString();
    EXPECT_EQ(shownText(QStringLiteral("logged_in_as")), QStringLiteral("Logged in as: hornblower"));
}

}  // namespace
}  // namespace tallyhorn::test
