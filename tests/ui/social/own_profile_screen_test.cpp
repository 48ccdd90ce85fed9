#include "ui/social/own_profile_screen.h"

#include "app/account/auth_session_state.h"
#include "app/shell/app_controller.h"
#include "app/social/public_list_ids.h"
#include "app/lists/list_store.h"
#include "core/roster/army_list_metadata.h"
#include "app/base/service_registry.h"
#include "app/social/public_profile_api_service.h"
#include "app/util/app_data_directory.h"
#include "app/util/atomic_file.h"
#include "support/servers/mirror_stand_in.h"
#include "support/servers/mirror_stand_in_social.h"
#include "ui/theme/app_colors.h"
#include "ui/social/profile_post_card.h"
#include "ui/social/social_screen_support.h"
#include "ui/support/installed_game_data.h"
#include "ui/widgets/bottom_sheet.h"

#include <QtWidgets/QLabel>
#include <QtWidgets/QMenu>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPlainTextEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QToolButton>
#include <nlohmann/json.hpp>

namespace tallyhorn::test {
namespace {

using Json = nlohmann::ordered_json;

class OwnProfileScreenTest : public ShellFixture {
protected:
    void SetUp() override {
        ShellFixture::SetUp();
        // The temporary data directory is created before the services are registered and released
        // last in TearDown, so it outlasts their use of it.
        data = std::make_unique<TemporaryDataDirectory>();
        controller = &registerAppController(registerGameDataServices());
        stand.installEnvironment();
        ServiceRegistry::shared().put(std::make_shared<PublicProfileApiService>(PublicProfileApiService::Dependencies{&token, &session}));
    }
    void TearDown() override {
        for (auto* sheet : root_->findChildren<BottomSheet*>()) sheet->dismiss();
        // The page holds hooks that capture this fixture, so it is deleted before the base class
        // tears down. The QPointer is null if a test has deleted it already.
        delete screen.data();
        processEvents();
        ShellFixture::TearDown();
        data.reset();
    }
    // The lambdas read the members when they are called, not when the page is built. Changing
    // account or deviceOffline under an open page therefore takes effect at its next check.
    OwnProfileHooks hooks() {
        OwnProfileHooks h;
        h.isOffline = [this] { return Future<bool>::ready(deviceOffline); };
        h.currentUser = [this] { return Future<std::optional<Json>>::ready(account); };
        h.currentUserId = [this] {
            // No account gives nullopt, while an account without a localId gives an empty string.
            return Future<std::optional<std::string>>::ready(account ? std::optional<std::string>(account->value("localId", "")) : std::nullopt);
        };
        h.refreshToken = [] { return Future<void>::ready(); };
        h.createShare = [this](std::string xml) -> Future<std::string> {
            // The upload is recorded before its outcome is decided, so failed attempts count too
            // and also use up a share number. After one success and one failure the next link ends
            // in share-3.
            uploads.push_back(xml);
            // The roster text picks the outcome: FAIL anywhere in it gives a failed future, as an
            // unreachable server would.
            if (xml.find("FAIL") != std::string::npos) return Future<std::string>::failed(std::make_exception_ptr(std::runtime_error("offline")));
            return Future<std::string>::ready("https://tallyhorn.app/list/share-" + std::to_string(uploads.size()));
        };
        h.loadShareCache = [this] { return Future<OwnProfileHooks::ShareCache>::ready(storedCache); };
        h.saveShareCache = [this](OwnProfileHooks::ShareCache cache) {
            // Kept in the fixture, so a later publish or a second page starts from what was saved
            // here.
            storedCache = std::move(cache);
            return Future<void>::ready();
        };
        h.matchSummary = [](std::string) { return Future<std::optional<OwnProfileHooks::MatchSummaries>>::ready(std::nullopt); };
        h.installedGameSystems = [this] { return Future<QStringList>::ready(installed); };
        h.isHomebrewPackMissing = [](const std::string&, const std::string&) { return false; };
        // Keeps the callback so that a test can announce a returning connection itself. The
        // QObject is ignored, so nothing here clears reconnect when its page is deleted.
        h.watchConnectivity = [this](QObject*, std::function<void()> onOnline) { reconnect = std::move(onOnline); };
        h.shareBase = [] { return QStringLiteral("https://tallyhorn.app"); };
        return h;
    }
    // Overwrites the pointer to an earlier page without deleting it, so a test that opens a second
    // one deletes the first beforehand.
    void open(int width = 1280) {
        screen = new OwnProfileScreen(hooks(), root_);
        screen->resize(width, 760);
        screen->show();
        settle();
    }
    void settle() {
        // Waits for both flags, as a publish may be followed by a load. A timeout here ends only
        // this helper: ASSERT returns from settle(), and the calling test goes on, marked as
        // failed.
        ASSERT_TRUE(waitUntil([&] { return !screen->loading() && !screen->publishing(); }));
        processEvents(60);
    }
    // Saved lists with roster files whose text decides whether their share fails.
    void addLists(const std::vector<std::pair<std::string, std::string>>& idsAndTexts) {
        std::vector<ArmyListMetadata> all;
        for (const auto& [id, text] : idsAndTexts) {
            ArmyListMetadata m;
            m.id = id;
            m.name = "List " + id;
            m.gameSystemName = "wh40k-10e";
            m.gameSystemId = "sys-352e-adc2-7639-d6a9";
            m.catalogue = "Imperium - Space Marines";
            m.points = 1000;
            all.push_back(m);
            // The roster file is written before the metadata is set below, so whoever reacts to
            // the new metadata finds the file in place.
            writeStringAtomic(AppDataDirectory::shared().filePath(QString::fromStdString("army_lists/" + id + ".xml")), text);
        }
        // Replaces the whole list metadata, so one call has to name each list the test needs.
        controller->listStore().armyListMetadata().set(all);
    }
    // The ids are toggled and not set, so each should be passed once and only while it is still
    // private. The stored ids are loaded first.
    void makePublic(const QStringList& ids) {
        PublicListIds& shown = *ServiceRegistry::shared().find<PublicListIds>();
        awaitValue(shown.ensureLoaded());
        for (const QString& id : ids) shown.toggle(id);
    }
    // A missing label gives an empty string, so a check on it fails without dereferencing null.
    QString text(const char* name) {
        auto* l = screen->findChild<QLabel*>(name);
        return l ? l->text() : QString();
    }
    int publishCalls() { return stand.server().countRequests("/api/profiles/publish"); }

    std::unique_ptr<TemporaryDataDirectory> data;
    AppController* controller = nullptr;
    MirrorStandIn stand;
    SocialUserToken token{"uA"};
    AuthSessionState session;
    bool deviceOffline = false;
    // The username holds a space on purpose: it is not valid as typed, and the setup state has to
    // turn it into ann_lee.
    std::optional<Json> account = Json{{"localId", "uA"}, {"isAnonymous", false}, {"username", "ann lee"}};
    std::vector<std::string> uploads;
    OwnProfileHooks::ShareCache storedCache;
    QStringList installed;
    // Empty until a page has called watchConnectivity.
    std::function<void()> reconnect;
    QPointer<OwnProfileScreen> screen;
};

TEST_F(OwnProfileScreenTest, SignedOutAndOfflineStatesAndTheirWaysBack) {
    // An anonymous account exists and has an id, yet it must count as signed out and give no user
    // id.
    account = Json{{"localId", "anon"}, {"isAnonymous", true}};
    open();
    EXPECT_TRUE(screen->signedOut());
    EXPECT_FALSE(screen->userId().has_value());
    EXPECT_EQ(text("ownProfileStateTitle"), "You're not signed in");
    EXPECT_FALSE(screen->findChild<QToolButton*>("ownProfileNotifications")->isVisible());
    shootSocial(screen, "own_profile_signed_out");

    // Signing in elsewhere: the next poll notices the new account and reloads.
    account = Json{{"localId", "uA"}, {"isAnonymous", false}};
    stand.social().putProfile("uA", "alpha", "Alpha");
    // The tick is called directly, so the test does not wait for the timer.
    screen->pollTick();
    settle();
    EXPECT_FALSE(screen->signedOut());
    ASSERT_TRUE(screen->profile().has_value());

    delete screen.data();
    // Set before the page opens, so that its first load already finds the device offline.
    deviceOffline = true;
    open(800);
    EXPECT_TRUE(screen->offline());
    EXPECT_EQ(text("ownProfileStateTitle"), "You're offline");
    shootSocial(screen, "own_profile_offline_800");
    deviceOffline = false;
    // Calling an empty std::function throws, so the test stops here if the page never registered
    // its callback.
    ASSERT_TRUE(reconnect);
    reconnect();
    settle();
    EXPECT_FALSE(screen->offline());
    EXPECT_EQ(screen->usernameField()->text(), "alpha");
}

TEST_F(OwnProfileScreenTest, WithoutAProfileTheSetupStateStartsFromTheAccountName) {
    // No profile was seeded for uA, so the server has none to return.
    open();
    EXPECT_FALSE(screen->profile().has_value());
    EXPECT_FALSE(screen->error().has_value()) << "a missing profile is not an error";
    EXPECT_EQ(screen->usernameField()->text(), "ann_lee");
    EXPECT_TRUE(screen->changed()) << "the first publish is offered at once";
    EXPECT_EQ(text("ownProfileHandle"), "@ann_lee");
    EXPECT_EQ(text("ownProfileName"), "Display name");

    // Without a username there is nothing to start from: the field stays empty, the handle shows
    // its placeholder and no publish is offered.
    account = Json{{"localId", "uA"}, {"isAnonymous", false}};
    screen->loadProfile().detach();
    settle();
    EXPECT_EQ(screen->usernameField()->text(), "");
    EXPECT_FALSE(screen->changed());
    EXPECT_EQ(text("ownProfileHandle"), "@username");
}

TEST_F(OwnProfileScreenTest, UsernamesAreCheckedBeforeAnythingIsSent) {
    open();
    struct Case {
        QString typed;
        QString message;
    };
    // An empty name has its own message. Two characters are one short of the minimum, and the
    // third case fails on its space, not its length.
    for (const Case& c : {Case{"", "Username is required"}, Case{"ab", "Username must be 3-30 characters: letters, numbers, _ . -"},
                          Case{"ann lee", "Username must be 3-30 characters: letters, numbers, _ . -"}}) {
        // The last two cases expect the same text, so a message left over from the round before
        // would hide a missing one.
        clearSnackbars();
        screen->usernameField()->setText(c.typed);
        awaitValue(screen->publish(true));
        EXPECT_EQ(snackbarText(), c.message) << c.typed.toStdString();
    }
    EXPECT_EQ(publishCalls(), 0);

    // The leading @ is not part of the name: @a leaves one character and is refused, @abc leaves
    // three and is accepted. The field's own error uses a shorter wording than the snackbar.
    screen->usernameField()->setText("@a");
    EXPECT_EQ(screen->usernameError(), std::optional<std::string>("3-30 chars: letters, numbers, _ . - only"));
    screen->usernameField()->setText("@abc");
    EXPECT_FALSE(screen->usernameError().has_value());

    // A name another user holds: the check stops the first publish.
    stand.social().putProfile("uZ", "taken_name", "Zed");
    clearSnackbars();
    screen->usernameField()->setText("@taken_name");
    // The name is well formed, so this gets past the format check and is stopped by asking the
    // server who holds it. Both the field and the snackbar report it.
    awaitValue(screen->publish(true));
    EXPECT_EQ(publishCalls(), 0);
    EXPECT_EQ(screen->usernameError(), std::optional<std::string>("Username already taken \u2014 try a different one"));
    EXPECT_EQ(snackbarText(), "@taken_name is already taken. Choose a different username.");
}

TEST_F(OwnProfileScreenTest, AFullPublishSharesChangedListsReusesUnchangedOnesAndSkipsFailures) {
    // L2 carries the text that makes its share fail, and L4 is never made public.
    addLists({{"L1", "<roster one/>"}, {"L2", "<roster FAIL/>"}, {"L3", "<roster three/>"}, {"L4", "<not public/>"}});
    makePublic({"L1", "L2", "L3"});
    open();
    screen->usernameField()->setText("ann_lee");
    screen->displayNameField()->setText("  Ann Lee ");
    clearSnackbars();
    // The argument false asks for the lists to be published along with the details.
    awaitValue(screen->publish(false));
    ASSERT_FALSE(stand.social().lastPublished.empty());
    // Taken as a copy, since later publishes append to lastPublished and a reference could be left
    // dangling.
    const auto body = stand.social().lastPublished.back();
    ASSERT_TRUE(body.contains("lists"));
    ASSERT_EQ(body["lists"].size(), 2u) << body.dump();
    EXPECT_EQ(body["lists"][0]["id"], "L1");
    EXPECT_EQ(body["lists"][0]["shareId"], "share-1");
    EXPECT_EQ(body["lists"][1]["id"], "L3");
    // Three attempts for three public lists: the failure of L2 does not stop L3, and L4 is not
    // tried.
    EXPECT_EQ(uploads.size(), 3u);
    // L4 is private, so it does not count as skipped.
    EXPECT_EQ(snackbarText(), "1 list(s) skipped \u2014 could not create share.");
    EXPECT_FALSE(screen->changed());
    ASSERT_TRUE(screen->profile().has_value());
    // Only the two successful shares are remembered, which is why the next publish tries L2 again.
    EXPECT_EQ(storedCache.size(), 2u);
    EXPECT_EQ(storedCache["L1"].shareId, "share-1");
    EXPECT_EQ(storedCache["L1"].contentHash.size(), 32u);

    // Nothing changed in L1 and L3: their shares are reused; only L2 is tried again.
    uploads.clear();
    awaitValue(screen->publish(false));
    // The number of uploads is what shows the reuse. Share numbers restart after the clear, so the
    // ids alone would not tell.
    EXPECT_EQ(uploads.size(), 1u);
    EXPECT_EQ(stand.social().lastPublished.back()["lists"][0]["shareId"], "share-1");
    // The display name was typed with spaces around it and is shown trimmed.
    EXPECT_EQ(text("ownProfileName"), "Ann Lee");
    // The posted lists show as post cards that their author can edit and remove.
    ASSERT_TRUE(waitUntil([&] { return screen->findChildren<ProfilePostCard*>().size() == 2; }));
    for (ProfilePostCard* card : screen->findChildren<ProfilePostCard*>()) {
        auto* menu = card->findChild<QToolButton*>("postMenu");
        // Both the button and its menu are asserted, because the loop below dereferences them.
        ASSERT_NE(menu, nullptr);
        ASSERT_NE(menu->menu(), nullptr);
        QStringList items;
        for (QAction* a : menu->menu()->actions()) items << a->text();
        EXPECT_EQ(items, (QStringList{"Edit post", "Remove post"}));
    }
    shootSocial(screen, "own_profile_published");
    resizeWindow(800);
    screen->resize(800, 760);
    shootSocial(screen, "own_profile_published_800");
}

TEST_F(OwnProfileScreenTest, PublishesWithoutSharesOrWithoutListsSendWhatTheySay) {
    addLists({{"L1", "<roster FAIL/>"}});
    // The profile exists already, so this test needs no username entered before it publishes.
    stand.social().putProfile("uA", "alpha", "Alpha");
    open();
    // Details only: no "lists" member at all.
    awaitValue(screen->publish(true));
    ASSERT_EQ(stand.social().lastPublished.size(), 1u);
    EXPECT_FALSE(stand.social().lastPublished.back().contains("lists"));
    // No public list: an empty array.
    awaitValue(screen->publish(false));
    ASSERT_EQ(stand.social().lastPublished.size(), 2u);
    // The empty array differs from a missing member: operator[] would add a null for a missing
    // one, and null does not equal an empty array.
    EXPECT_EQ(stand.social().lastPublished.back()["lists"], Json::array());
    // Every public list failing to share: nothing is sent.
    makePublic({"L1"});
    clearSnackbars();
    awaitValue(screen->publish(false));
    // The count stays at 2 from the publishes above. Sending an empty array here would look the
    // same as having no public list.
    EXPECT_EQ(stand.social().lastPublished.size(), 2u);
    EXPECT_EQ(snackbarText(), "Could not create shares. Check your connection.");
}

// A palette switch repaints the open profile's cards at once, there and back.
TEST_F(OwnProfileScreenTest, TheOpenProfileTakesANewPaletteAtOnce) {
    stand.social().putProfile("uA", "alpha", "Alpha");
    open();
    // Samples one pixel of the painted header, at the middle of its width and four rows down. A
    // missing header gives an empty string, which matches no colour.
    const auto headerColour = [&] {
        settle();
        auto* header = screen->findChild<QWidget*>("ownProfileHeader");
        return header ? header->grab().toImage().pixelColor(header->width() / 2, 4).name(QColor::HexArgb) : QString();
    };
    for (const char* theme : {"cream", "berry", "standard_dark"}) {
        SCOPED_TRACE(theme);
        AppColors::applyTheme(QString::fromLatin1(theme));
        processEvents(20);
        // The expected colour is read from the palette's own table, so the test holds no colour
        // values itself.
        EXPECT_EQ(headerColour(), QColor::fromRgba(AppColors::paletteNamed(theme)[AppColors::cardBackgroundField]).name(QColor::HexArgb));
        if (std::string(theme) == "cream") shootSocial(screen, "own_profile_cream");
    }
}

// The page draws itself again on every save of any list, every poll and every answer; what would
// look the same keeps the widgets shown, so the button under the pointer is still there when the
// press lands. What changes the page draws it again.
TEST_F(OwnProfileScreenTest, ARedrawThatChangesNothingKeepsTheButtonUnderThePointer) {
    stand.social().putProfile("uA", "alpha", "Alpha");
    addLists({{"a", "<roster/>"}, {"b", "<roster/>"}});
    makePublic({"a"});
    // The post carries the local id of the public list a, which ties it to that list's card.
    stand.social().addPost("uA", Json{{"listName", "List a"}, {"localId", "a"}, {"game", "wh40k"}, {"points", 1000}});
    open();
    // The post shows at once from the list and again when the server's copy comes.
    ASSERT_TRUE(waitUntil([&] {
        // The id is 0 while the card is drawn from the local list alone. Waiting for a real one
        // keeps that late redraw out of the cases below.
        auto* card = screen->findChild<ProfilePostCard*>();
        return card && card->post().postId != 0;
    }));
    processEvents(60);
    // Changes one list but sets the whole vector again, so listeners are told of a save even when
    // the list is not on the profile.
    const auto saveList = [&](const std::string& id, std::int64_t points) {
        std::vector<ArmyListMetadata> all = controller->listStore().armyListMetadata().value();
        for (ArmyListMetadata& m : all)
            if (m.id == id) m.points = points;
        controller->listStore().armyListMetadata().set(all);
    };
    struct Case {
        const char* what;
        std::function<void()> happen;
        bool drawnAgain;
    };
    // The cases share one page and run in order, each starting from the state the one before has
    // left.
    const Case cases[] = {
        {"a save of a list not on the profile", [&] { saveList("b", 1500); }, false},
        {"a poll with nothing new", [&] { awaitValue(screen->pollMetadata()); }, false},
        {"a save of a list on the profile", [&] { saveList("a", 1750); }, true},
        {"a new follower at the poll", [&] { stand.social().follow("uB", "uA"); awaitValue(screen->pollMetadata()); }, true},
        {"another palette", [&] { AppColors::applyTheme(QStringLiteral("berry")); }, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The QPointer turns null when the button is destroyed, which is how a redraw is detected.
        // It is fetched again for each case, since the previous one may have replaced the button.
        QPointer<QToolButton> add = screen->findChild<QToolButton*>("ownProfileAddList");
        ASSERT_NE(add, nullptr);
        c.happen();
        // Gives a redraw time to delete the old widgets before the pointer is read.
        processEvents(60);
        EXPECT_EQ(add.isNull(), c.drawnAgain);
        // Redrawn or kept, the page must have such a button afterwards.
        EXPECT_NE(screen->findChild<QToolButton*>("ownProfileAddList"), nullptr);
    }
    // The single follower comes from the poll case above and has survived the palette change.
    EXPECT_EQ(screen->findChild<QPushButton*>("ownProfileFollowers")->text(), "1  Followers");
}

TEST_F(OwnProfileScreenTest, PollsKeepUnsavedEditsAndLinksFollowTheirRules) {
    stand.social().putProfile("uA", "alpha", "Alpha");
    open();
    stand.social().follow("uB", "uA");
    screen->displayNameField()->setText("Edited");
    awaitValue(screen->pollMetadata());
    EXPECT_EQ(screen->profile()->totalFollowers, 0) << "unsaved edits keep the shown profile";
    // A full load, unlike a poll, throws the unsaved name away.
    screen->loadProfile().detach();
    settle();
    EXPECT_FALSE(screen->changed());
    stand.social().follow("uC", "uA");
    awaitValue(screen->pollMetadata());
    // uB followed during the edit and uC after the reload, which makes two.
    EXPECT_EQ(screen->profile()->totalFollowers, 2) << "without edits the poll brings the new count";

    struct Case {
        QString url;
        bool accepted;
    };
    for (const Case& c : {Case{"", false}, Case{"youtube.com/me", false}, Case{"HTTPS://x.com/me", false}, Case{"  https://x.com/me  ", true},
                          Case{"http://example.org", true}})
        EXPECT_EQ(screen->applyLink(c.url, QString(), std::nullopt), c.accepted) << c.url.toStdString();
    ASSERT_EQ(screen->links().size(), 2u);
    EXPECT_EQ(screen->links()[0].url, "https://x.com/me");
    // The index 0 replaces the first link instead of adding one, and the label is trimmed.
    EXPECT_TRUE(screen->applyLink("https://patreon.com/a", "  Support  ", 0));
    EXPECT_EQ(screen->links()[0].label, "Support") << "an edit keeps its place";
    // Two links are present, so three more fill the five places and the next one is refused.
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(screen->applyLink("https://e.org/" + QString::number(i), QString(), std::nullopt));
    EXPECT_FALSE(screen->applyLink("https://e.org/six", QString(), std::nullopt)) << "five links at most";
    // Leaves four of the five links, the number the server must hold after the save.
    screen->removeLink(1);
    EXPECT_EQ(screen->links().size(), 4u);
    EXPECT_TRUE(screen->changed());

    screen->showEditProfileSheet();
    processEvents(50);
    auto* sheet = root_->findChild<BottomSheet*>();
    ASSERT_NE(sheet, nullptr);
    EXPECT_FALSE(sheet->findChild<QLineEdit*>("editProfileUsername")->isEnabled()) << "a published username is fixed";
    EXPECT_EQ(sheet->findChild<QPushButton*>("editProfileSave")->text(), "Save");
    EXPECT_NE(sheet->findChild<QPushButton*>("profileLinkAdd"), nullptr);
    shootSocial(sheet, "own_profile_edit_sheet");
    // Save in the sheet publishes the profile, so afterwards no change is pending and the links
    // have reached the server.
    sheet->findChild<QPushButton*>("editProfileSave")->click();
    settle();
    EXPECT_FALSE(screen->changed());
    EXPECT_EQ(stand.social().profile("uA")->value("links", Json::array()).size(), 4u);
}

TEST_F(OwnProfileScreenTest, SharingNeedsAUsernameAndWritesTheQrImage) {
    // Neither the account nor the server supplies a username, so the field starts empty.
    account = Json{{"localId", "uA"}, {"isAnonymous", false}};
    open();
    clearSnackbars();
    awaitValue(screen->showShareProfileDialog());
    EXPECT_EQ(snackbarText(), "Set a username before sharing");
    // This is the file name an empty username would give. Its absence shows that the refusal comes
    // before an image is written.
    EXPECT_FALSE(QFile::exists(existingTemporaryDirectory() + "/qr_profile_.png"));

    screen->usernameField()->setText("ann_lee");
    EXPECT_EQ(screen->profileLink(), "https://tallyhorn.app/p/ann_lee");
    // The future completes while the dialog is still open, so the image and the dialog can both be
    // examined.
    awaitValue(screen->showShareProfileDialog());
    const QString file = existingTemporaryDirectory() + "/qr_profile_ann_lee.png";
    EXPECT_TRUE(QFile::exists(file));
    auto* dialog = openWidget<QDialog>("shareProfileDialog");
    ASSERT_NE(dialog, nullptr);
    shootSocial(dialog, "own_profile_share_dialog");
    dialog->findChild<QPushButton*>("shareProfileClose")->click();
    processEvents();
    // The image lives only as long as the dialog: closing it removes the file.
    EXPECT_FALSE(QFile::exists(file));

    // A name that is no valid username stays one path segment and one file name.
    screen->usernameField()->setText("../x y");
    // The slash becomes %2F and the space %20, while the dots stay, so the name cannot add a path
    // segment to the link.
    EXPECT_EQ(screen->profileLink(), "https://tallyhorn.app/p/..%2Fx%20y");
}

}  // namespace
}  // namespace tallyhorn::test
