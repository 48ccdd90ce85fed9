// A sign-in on the settings screen while other screens are already open, on the shipped program:
// the list editor and the unit editor opened before it work with the sync service the sign-in
// brings (the list counts as open in the editor, and the syncs of later edits light their sync
// icons), and the Profile tab shows the account without waiting for its poll.
#include "ui/road/road_steps.h"

#include "app/sync/list_sync_service.h"
#include "app/sync/sync_lifecycle.h"
#include "support/servers/mirror_stand_in.h"
#include "support/servers/mirror_stand_in_sync.h"
#include "ui/account/sync_status_icon.h"
#include "ui/social/own_profile_screen.h"

#include <QtCore/QPointer>
#include <QtCore/QTimer>

namespace tallyhorn::test {
namespace {

const RoadAccount kLateAccount{"late@example.com", "late-password", "late-user", "latecomer"};

class LateSignInRoadTest : public RoadSteps {
protected:
    void startSignedOut(std::vector<std::string> installed) {
        ShippedProgram::Options options;
        options.installed = std::move(installed);
        addAccount(options, kLateAccount);
        start(std::move(options));
    }
    MirrorSyncRoutes::Account& server() { return p().mirror().sync().account(kLateAccount.user); }
    // The version of the list the server holds (0 when none).
    std::int64_t serverVersion(const std::string& id) { return server().lists.count(id) ? server().lists.at(id).version : 0; }
    // Whether the server holds a version after `after` with a selection of that name.
    bool serverHas(const std::string& id, std::int64_t after, const std::string& selection) {
        return serverVersion(id) > after && server().lists.at(id).rosterData.find("name=\"" + selection + "\"") != std::string::npos;
    }
    ListSyncService* sync() { return dynamic_cast<ListSyncService*>(p().controller().syncLifecycle().syncService()); }

    // Signs in on the settings tab and comes back to the list's tab, where the screens opened
    // before are still open.
    void signInFromAnotherTab() {
        signIn(kLateAccount);
        if (HasFatalFailure()) return;
        openTab(QStringLiteral("Horn"));
        ASSERT_TRUE(p().settle([&] { return editor() != nullptr; }, kRoadWait)) << ShippedProgram::describe().toStdString();
        ASSERT_NE(sync(), nullptr) << "the sign-in brought no sync service";
    }

    // Watches the sync icon of a screen: whether it has shown a finished sync since the watch began.
    class IconWatch {
    public:
        explicit IconWatch(QWidget* screen) : icon_(screen ? screen->findChild<SyncStatusIcon*>(QStringLiteral("syncStatusIcon")) : nullptr) {
            QObject::connect(&poll_, &QTimer::timeout, [this] { lit_ = lit_ || (icon_ && icon_->state() == SyncIconState::succeeded); });
            poll_.start(20);
        }
        bool found() const { return icon_ != nullptr; }
        bool lit() const { return lit_; }

    private:
        QPointer<SyncStatusIcon> icon_;
        QTimer poll_;
        bool lit_ = false;
    };
};

// The list editor opened before the sign-in: the new sync service knows the list is open (it puts
// off writing the list's file while the editor holds it), an edit made afterwards reaches the
// server, and the end of that edit's sync lights the editor's sync icon.
TEST_F(LateSignInRoadTest, AListEditorOpenedBeforeTheSignInWorksWithItsSync) {
    TALLYHORN_REQUIRE_GAME_DATA(dir, "wh40k-10e");
    startSignedOut({"wh40k-10e"});
    if (HasFatalFailure()) return;
    openTab(QStringLiteral("Horn"));
    createList(QStringLiteral("Late Sync"), QStringLiteral("Imperium - Space Marines"));
    if (HasFatalFailure()) return;
    const std::string id = openList()->id;
    signInFromAnotherTab();
    if (HasFatalFailure()) return;

    EXPECT_TRUE(sync()->isListBeingEdited(id)) << "the sync service takes the open list for a closed one";
    // The sign-in's own sync has run its course before the edit.
    ASSERT_TRUE(p().settle([&] { return !sync()->isSyncing(); }, kRoadWait));
    IconWatch icon(editor());
    ASSERT_TRUE(icon.found()) << ShippedProgram::describe(editor()).toStdString();
    const std::int64_t before = serverVersion(id);
    addUnit(QStringLiteral("Captain"));
    if (HasFatalFailure()) return;
    EXPECT_TRUE(p().settle([&] { return serverHas(id, before, "Captain"); }, std::chrono::seconds(30))) << "the edit never reached the server";
    EXPECT_TRUE(p().settle([&] { return icon.lit(); }, kRoadWait)) << "the edit's sync never lit the editor's sync icon";
}

// The unit editor opened before the sign-in: the sync of an option ticked afterwards lights its
// sync icon.
TEST_F(LateSignInRoadTest, AUnitEditorOpenedBeforeTheSignInShowsTheSyncsOfItsEdits) {
    TALLYHORN_REQUIRE_GAME_DATA(dir, "wh40k-10e");
    startSignedOut({"wh40k-10e"});
    if (HasFatalFailure()) return;
    openTab(QStringLiteral("Horn"));
    createList(QStringLiteral("Late Unit"), QStringLiteral("Imperium - Space Marines"));
    if (HasFatalFailure()) return;
    addUnit(QStringLiteral("Captain"));
    if (HasFatalFailure()) return;
    const std::string id = openList()->id;
    ASSERT_NE(openUnit(unitNamed("Captain")->id), nullptr);
    signInFromAnotherTab();
    if (HasFatalFailure()) return;
    auto* unitEditor = p().visible<EditSelectionScreen>();
    ASSERT_NE(unitEditor, nullptr) << "the unit editor did not stay open\n" << ShippedProgram::describe().toStdString();

    ASSERT_TRUE(p().settle([&] { return !sync()->isSyncing(); }, kRoadWait));
    IconWatch icon(unitEditor);
    ASSERT_TRUE(icon.found()) << ShippedProgram::describe(unitEditor).toStdString();
    const std::int64_t before = serverVersion(id);
    tick(QStringLiteral("Warlord"));
    if (HasFatalFailure()) return;
    EXPECT_TRUE(p().settle([&] { return serverHas(id, before, "Warlord"); }, std::chrono::seconds(30)))
        << "the ticked option never reached the server";
    EXPECT_TRUE(p().settle([&] { return icon.lit(); }, kRoadWait)) << "the option's sync never lit the unit editor's sync icon";
}

// The Profile tab shown before the sign-in follows it without its poll: with the poll held back,
// the sign-in alone brings the account's profile, and the sign-out the sign-in offer again.
TEST_F(LateSignInRoadTest, TheProfileTabFollowsTheSignInWithoutItsPoll) {
    startSignedOut({"drumvale"});
    if (HasFatalFailure()) return;
    openTab(QStringLiteral("Profile"));
    auto* profile = waitFor<OwnProfileScreen>(QStringLiteral("ownProfileScreen"));
    ASSERT_NE(profile, nullptr);
    EXPECT_NE(waitFor(QStringLiteral("ownProfileSignedOut")), nullptr);
    int held = 0;
    for (QTimer* timer : profile->findChildren<QTimer*>(Qt::FindDirectChildrenOnly))
        if (timer->interval() == OwnProfileScreen::kPollSeconds * 1000) {
            timer->stop();
            ++held;
        }
    ASSERT_EQ(held, 1) << "no poll of the profile found to hold back";
    const auto shown = [&](const QString& name) { return p().visible<QWidget>(name) != nullptr; };

    signIn(kLateAccount);
    if (HasFatalFailure()) return;
    openTab(QStringLiteral("Profile"));
    EXPECT_TRUE(p().settle([&] { return shown(QStringLiteral("ownProfileHandle")) && !shown(QStringLiteral("ownProfileSignedOut")); }, kRoadWait))
        << "the Profile tab still shows the sign-in offer\n" << ShippedProgram::describe(profile).toStdString();

    openTab(QStringLiteral("Settings"));
    clickNamed(QStringLiteral("logout_button"));
    ASSERT_TRUE(waitNotice(QStringLiteral("Success: Successfully logged out")));
    openTab(QStringLiteral("Profile"));
    EXPECT_TRUE(p().settle([&] { return shown(QStringLiteral("ownProfileSignedOut")) && !shown(QStringLiteral("ownProfileHandle")); }, kRoadWait))
        << "the Profile tab still shows the signed-out account\n" << ShippedProgram::describe(profile).toStdString();
}

}  // namespace
}  // namespace tallyhorn::test
