#include "ui/social/notification_badge_icon.h"
#include "ui/social/notifications_sheet.h"

#include "app/account/auth_session_state.h"
#include "app/social/public_profile_api_service.h"
#include "support/servers/mirror_stand_in.h"
#include "support/servers/mirror_stand_in_social.h"
#include "ui/social/social_test_support.h"
#include "ui/widgets/bottom_sheet.h"

#include <QtCore/QTimer>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QToolButton>
#include <nlohmann/json.hpp>

namespace tallyhorn {
namespace {

using Json = nlohmann::ordered_json;
using test::processEvents;

// The bell and the sheet against the real profile client and the maker's stand-in; uA is
// signed in.
class NotificationsTest : public test::ShellFixture {
protected:
    void SetUp() override {
        ShellFixture::SetUp();
        stand.installEnvironment();
        stand.social().putProfile("uA", "alpha", "Alpha");
        client = &ServiceRegistry::shared().put(
            std::make_shared<PublicProfileApiService>(PublicProfileApiService::Dependencies{&token, &session}));
        // Both routes are answered with blank widgets that only record how they were reached, so
        // no real screen has to load.
        RouteTables::setScreen(QStringLiteral("/public-profile-view"), [this](const QString& route, const QVariant& args) -> QWidget* {
            opened.emplace_back(route, args.toMap());
            return new QWidget();
        });
        RouteTables::setScreen(QStringLiteral("/post-detail"), [this](const QString& route, const QVariant& args) -> QWidget* {
            opened.emplace_back(route, args.toMap());
            return new QWidget();
        });
    }
    void TearDown() override {
        for (auto* sheet : root_->findChildren<BottomSheet*>()) sheet->dismiss();
        // The bell captures nothing of its own lifetime here: the QPointer is null if a test has
        // already deleted it, and deleting null does nothing.
        delete badge.data();
        processEvents();
        ShellFixture::TearDown();
    }
    // A notification for uA, newest last.
    void notify(const std::string& type, const std::string& actor, bool read, Json extra = Json::object()) {
        // Ids follow the position in the store: with two entries present the next gets id 3. The
        // creation time is the same for each entry, so their order cannot come from it.
        Json n{{"id", static_cast<int>(stand.social().notifications["uA"].size()) + 1},
               {"type", type},
               {"recipientId", "uA"},
               {"actorId", "id-" + actor},
               {"actorUsername", actor},
               {"isRead", read},
               {"createdAt", "2024-03-05T08:00:00Z"}};
        // Extra members are written last and replace a default of the same name.
        for (auto it = extra.begin(); it != extra.end(); ++it) n[it.key()] = it.value();
        stand.social().notifications["uA"].push_back(n);
    }
    NotificationBadgeIcon::UserSource userIs(std::optional<Json> user) {
        // The user is captured by value, so the source can be called again after openBadge() has
        // returned.
        return [user] { return Future<std::optional<Json>>::ready(user); };
    }
    void openBadge(std::optional<Json> user = Json{{"localId", "uA"}, {"isAnonymous", false}}) {
        badge = new NotificationBadgeIcon(userIs(user), root_);
        processEvents();
    }
    BottomSheet* sheet() {
        for (auto* s : root_->findChildren<BottomSheet*>())
            if (s->isVisible()) return s;
        return nullptr;
    }
    // Looked up afresh on each call, and null while no sheet is visible. Waiting conditions
    // therefore test it before asking whether it is still loading.
    NotificationsSheetContent* content() { return sheet() ? sheet()->findChild<NotificationsSheetContent*>() : nullptr; }

    test::MirrorStandIn stand;
    test::StandInUserToken token{"uA"};
    AuthSessionState session;
    PublicProfileApiService* client = nullptr;
    QPointer<NotificationBadgeIcon> badge;
    std::vector<std::pair<QString, QVariantMap>> opened;
};

TEST_F(NotificationsTest, TheBellShowsOnlyForAnAccountThatIsNotAnonymous) {
    // No account at all and an anonymous one must both leave the bell hidden.
    const std::optional<Json> users[] = {std::nullopt, Json{{"localId", "anon"}, {"isAnonymous", true}}};
    for (const auto& user : users) {
        openBadge(user);
        processEvents(50);
        EXPECT_FALSE(badge->isSignedIn());
        EXPECT_FALSE(badge->isVisible());
        // A zero size hint keeps the hidden bell from asking for room in a layout.
        EXPECT_EQ(badge->sizeHint(), QSize(0, 0));
        delete badge.data();
    }
    // The events run above gave the bell time to ask, so a count of zero shows that it does not
    // fetch for such accounts.
    EXPECT_EQ(stand.server().countRequests("/api/profiles/me/notifications"), 0);
}

TEST_F(NotificationsTest, TheCountPollsEveryTenSecondsAndItsPillCapsAt99) {
    EXPECT_EQ(NotificationBadgeIcon::pillText(0), "");
    // 99 is the last number shown as it is, and 0 gives no text.
    EXPECT_EQ(NotificationBadgeIcon::pillText(99), "99");
    EXPECT_EQ(NotificationBadgeIcon::pillText(100), "99+");
    EXPECT_EQ(NotificationBadgeIcon::pillText(120), "99+");
    notify("like", "bravo", false, Json{{"postId", 7}, {"profileId", "uA"}});
    notify("follow", "charlie", false);
    // This one is already read, so three notifications give an unread count of 2.
    notify("comment", "delta", true, Json{{"postId", 7}, {"profileId", "uA"}, {"commentText", "nice"}});
    openBadge();
    ASSERT_TRUE(test::waitUntil([&] { return badge->unreadCount() == 2; }));
    EXPECT_TRUE(badge->isVisible());
    auto* pill = badge->findChild<QLabel*>("notificationCount");
    EXPECT_EQ(pill->text(), "2");
    EXPECT_TRUE(pill->isVisible());
    auto* poll = badge->findChild<QTimer*>("notificationPoll");
    ASSERT_NE(poll, nullptr);
    // The interval is checked on the timer itself, which spares the test a wait of ten seconds.
    EXPECT_EQ(poll->interval(), 10000);
    EXPECT_TRUE(poll->isActive());
    const auto& requests = stand.server().requests();
    // One row at most is requested, so the 2 on the pill cannot come from counting returned rows.
    // back() is the latest request, so this must run before anything else is fetched.
    EXPECT_EQ(requests.back().query, "limit=1&offset=0");

    stand.setFault("/api/profiles/me/notifications", 500);
    // Loading is called directly instead of waiting for the timer, and the old count must survive
    // the 500.
    test::waitFor(badge->loadUnreadCount());
    EXPECT_EQ(badge->unreadCount(), 2) << "a failure keeps the count";
}

TEST_F(NotificationsTest, TheSheetListsMarksReadAndDropsTheOpenersCount) {
    notify("like", "bravo", false, Json{{"postId", 7}, {"profileId", "uA"}});
    notify("follow", "charlie", true);
    // A type the sheet does not know must still get a row; its wording is checked below.
    notify("mystery", "delta", false);
    openBadge();
    ASSERT_TRUE(test::waitUntil([&] { return badge->unreadCount() == 2; }));
    badge->button()->click();
    ASSERT_NE(content(), nullptr);
    ASSERT_TRUE(test::waitUntil([&] { return !content()->loading(); }));
    EXPECT_EQ(badge->unreadCount(), 0) << "dropped before the server confirms";
    // The marking is a request of its own that follows the load, so it needs a separate wait.
    ASSERT_TRUE(test::waitUntil([&] { return stand.server().countRequests("/api/profiles/me/notifications/mark-read") == 1; }));
    processEvents(50);
    for (const Json& n : stand.social().notifications["uA"]) EXPECT_TRUE(n["isRead"].get<bool>());
    // The bell and the sheet fetch from the same path, and only the query tells them apart: the
    // bell asks for limit=1, the sheet for limit=50.
    bool limitSeen = false;
    for (const auto& r : stand.server().requests())
        if (r.path == "/api/profiles/me/notifications" && r.query == "limit=50&offset=0") limitSeen = true;
    EXPECT_TRUE(limitSeen);

    processEvents();
    QStringList titles;
    QList<bool> unread;
    for (auto* entry : sheet()->findChildren<QPushButton*>("notificationEntry")) {
        titles << entry->findChild<QLabel*>("notificationTitle")->text();
        unread << entry->property("unread").toBool();
    }
    EXPECT_EQ(titles, (QStringList{"delta: commented", "charlie started following you", "bravo liked your post"})) << "newest first";
    // In display order these are delta, charlie and bravo, of which only charlie was seeded as
    // read. The server's copies are read by now, so the rows must keep the flags they were loaded
    // with.
    EXPECT_EQ(unread, (QList<bool>{true, false, true})) << "the flags as they were before the marking";
    // The date is written day first: 2024-03-05 becomes 05/03/2024.
    EXPECT_EQ(sheet()->findChildren<QLabel*>("notificationTime").front()->text(), "05/03/2024");
}

TEST_F(NotificationsTest, EntriesOpenTheFollowersProfileOrThePost) {
    notify("like", "bravo", false, Json{{"postId", 7}, {"profileId", "uA"}});
    notify("follow", "charlie", false);
    // Records into the same vector as the registered screens. Two entries must give two records,
    // so a sheet that called this hook and also opened the route itself would be noticed.
    const auto navigate = [this](const QString& route, const QVariantMap& args) { opened.emplace_back(route, args); };
    showNotificationsSheet({}, navigate);
    ASSERT_TRUE(test::waitUntil([&] { return content() && !content()->loading(); }));
    ASSERT_TRUE(content()->notifications());
    // Copied, because the content that holds the list goes away with the sheet when an entry is
    // opened.
    const std::vector<ProfileNotification> items = *content()->notifications();
    ASSERT_EQ(items.size(), 2u);
    // Newest comes first, so index 0 is the follow by charlie and index 1 the like by bravo.
    content()->openEntry(items[0]);
    processEvents(50);
    EXPECT_EQ(sheet(), nullptr) << "the sheet closes first";
    // Opening the first entry closed the sheet, so a new one is needed for the second.
    showNotificationsSheet({}, navigate);
    ASSERT_TRUE(test::waitUntil([&] { return content() && !content()->loading(); }));
    content()->openEntry(items[1]);
    processEvents(50);
    ASSERT_EQ(opened.size(), 2u);
    EXPECT_EQ(opened[0].first, "/public-profile-view");
    // The profile to open is the actor's, whose id notify() builds as id- followed by the name.
    EXPECT_EQ(opened[0].second.value("userId").toString(), "id-charlie");
    EXPECT_EQ(opened[0].second.value("username").toString(), "charlie");
    EXPECT_EQ(opened[1].first, "/post-detail");
    EXPECT_EQ(opened[1].second.value("postId").toLongLong(), 7);
    // A post is addressed by its owner, taken from profileId, and not by bravo, who liked it.
    EXPECT_EQ(opened[1].second.value("userId").toString(), "uA");
}

TEST_F(NotificationsTest, AFailedLoadSaysSoAndMarksNothing) {
    stand.setFault("/api/profiles/me/notifications", 500, R"({"error":"Down"})");
    bool marked = false;
    showNotificationsSheet([&marked] { marked = true; });
    ASSERT_TRUE(test::waitUntil([&] { return content() && !content()->loading(); }));
    EXPECT_TRUE(content()->error());
    auto* text = sheet()->findChild<QLabel*>("notificationsError");
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->text(), "Could not load notifications");
    // A failed load must neither run the opener's callback nor send the marking request, or the
    // bell would drop notifications nobody has seen.
    EXPECT_FALSE(marked);
    EXPECT_EQ(stand.server().countRequests("/api/profiles/me/notifications/mark-read"), 0);
}

TEST_F(NotificationsTest, Screenshots) {
    notify("like", "bravo", true, Json{{"postId", 7}, {"profileId", "uA"}});
    // The long name and comment make the row wrap or shorten its text at both widths.
    notify("comment", "charlie_the_very_long_named_commenter", false,
           Json{{"postId", 7}, {"profileId", "uA"}, {"commentText", "What a list! How do you deal with vehicles in the late game when the "
                                                                     "opponent brings a lot of anti-tank weapons?"}});
    notify("follow", "delta", false);
    notify("mention", "echo", false, Json{{"postId", 7}, {"profileId", "uA"}});
    notify("reply", "foxtrot", false, Json{{"postId", 7}, {"profileId", "uA"}});
    for (int width : {1280, 800}) {
        resizeWindow(width, 760);
        showNotificationsSheet({});
        ASSERT_TRUE(test::waitUntil([&] { return content() && !content()->loading(); }));
        test::saveScreenshot(window_.get(), QStringLiteral("notifications_%1").arg(width));
        sheet()->dismiss();
        processEvents(50);
    }
    // The window still has the loop's last width of 800, which the file name below relies on.
    stand.social().notifications.clear();
    showNotificationsSheet({});
    ASSERT_TRUE(test::waitUntil([&] { return content() && !content()->loading(); }));
    EXPECT_NE(sheet()->findChild<QLabel*>("notificationsEmpty"), nullptr);
    test::saveScreenshot(window_.get(), QStringLiteral("notifications_empty_800"));
}

}  // namespace
}  // namespace tallyhorn
