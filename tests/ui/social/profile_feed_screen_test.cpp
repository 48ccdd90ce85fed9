#include "ui/social/profile_feed_screen.h"
#include "ui/social/profile_post_card.h"

#include "app/account/auth_session_state.h"
#include "app/account/connectivity_utils.h"
#include "app/support/fake_clock.h"
#include "app/social/public_profile_api_service.h"
#include "app/account/id_token_source.h"
#include "support/servers/mirror_stand_in.h"
#include "support/servers/mirror_stand_in_social.h"
#include "ui/theme/app_colors.h"
#include "ui/support/ui_async.h"
#include "ui/widgets/bottom_sheet.h"

#include <QtCore/QDir>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QToolButton>
#include <nlohmann/json.hpp>

namespace tallyhorn {
namespace {

using Json = nlohmann::ordered_json;
using test::processEvents;

// An unsigned token the stand-in reads the user from.
class UserToken : public IdTokenSource {
public:
    // Builds the three dot-separated parts of a JWT, with header and payload in unpadded base64url
    // and a dummy signature. The uid is pasted into the JSON unescaped, so it must not contain
    // quotes or backslashes.
    explicit UserToken(const std::string& uid) {
        const auto part = [](const QByteArray& json) { return json.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals); };
        token = (part(R"({"alg":"none"})") + "." + part(QByteArray::fromStdString(R"({"user_id":")" + uid + R"(","exp":4102444800})")) + ".sig")
                    .toStdString();
    }
    // Read at each `getIdToken` call, so resetting it signs the user out for later requests.
    std::optional<std::string> token;
    Future<std::optional<std::string>> getIdToken() override { return Future<std::optional<std::string>>::ready(token); }
};

// The community feed against the real profile client and the maker's stand-in.
class ProfileFeedScreenTest : public test::ShellFixture {
protected:
    void SetUp() override {
        ShellFixture::SetUp();
        stand.installEnvironment();
        stand.social().putProfile("uA", "alpha", "Alpha");
        stand.social().putProfile("uB", "bravo", "Bravo");
        client = &ServiceRegistry::shared().put(
            std::make_shared<PublicProfileApiService>(PublicProfileApiService::Dependencies{&token, &session}));
    }
    void TearDown() override {
        // Sheets are found under `root_`, not under the screen, so deleting the screen would not
        // close them. They are dismissed while the screen still exists.
        for (auto* sheet : root_->findChildren<BottomSheet*>()) sheet->dismiss();
        delete screen.data();
        processEvents();
        ShellFixture::TearDown();
    }
    // Each hook captures the fixture and reads its field when called, so a test can change the
    // answer under an open screen. The screen gets only a plain pointer to `onlineChanges`, which
    // the fixture owns and must keep alive longer.
    ProfileFeedHooks hooks() {
        ProfileFeedHooks h;
        h.isOffline = [this] { return Future<bool>::ready(deviceOffline); };
        h.viewerId = [this] { return Future<std::optional<std::string>>::ready(viewer); };
        h.installedSystemIds = [this] { return installed; };
        h.onlineChanges = [this] { return onlineChanges.get(); };
        return h;
    }
    void open(int width = 1280) {
        // Overwrites the pointer without deleting, so a test that opens twice must remove the
        // earlier screen itself.
        screen = new ProfileFeedScreen(hooks());
        screen->resize(width, 760);
        screen->show();
        settle();
    }
    // Until every load of the screen has ended.
    void settle() {
        // Posts, factions and detachments load independently, and all must be done before requests
        // are counted. A timeout fails the test but returns only from this function, so the caller
        // still runs on.
        ASSERT_TRUE(test::waitUntil([&] {
            return !screen->loading() && !screen->loadingMore() && screen->factionsLoaded() && screen->detachmentsLoaded();
        }));
        processEvents(50);
    }
    int feedRequests() { return stand.server().countRequests("/api/feed/posts"); }
    // Later matches overwrite earlier ones, so the newest feed request wins; the result is null if
    // there was none. Read it at once rather than holding it across further requests.
    const test::StandInRequest* lastFeedRequest() {
        const test::StandInRequest* found = nullptr;
        for (const auto& r : stand.server().requests())
            if (r.path == "/api/feed/posts") found = &r;
        return found;
    }
    // Each post starts from a fresh copy of `fields`, and its `listName` is always replaced with
    // "List 0", "List 1" and so on.
    void addPosts(int n, const std::string& uid = "uB", Json fields = Json::object()) {
        for (int i = 0; i < n; ++i) {
            Json f = fields;
            f["listName"] = "List " + std::to_string(i);
            stand.social().addPost(uid, f);
        }
    }
    // Chips marked `retired` can still be children of the screen, so they are left out of the
    // texts.
    QStringList chipTexts(const char* name) {
        QStringList out;
        for (auto* c : screen->findChildren<QPushButton*>(name))
            if (!c->property("retired").toBool()) out << c->text();
        return out;
    }
    QPushButton* liveChip(const char* name, const QString& startsWith = {}) {
        for (auto* c : screen->findChildren<QPushButton*>(name))
            if (c->isVisible() && c->text().startsWith(startsWith)) return c;
        return nullptr;
    }
    // Only a visible sheet counts, because a dismissed one may still be a child of `root_`.
    // Returns null when none is open.
    QWidget* sheet() {
        for (auto* s : root_->findChildren<BottomSheet*>())
            if (s->isVisible()) return s;
        return nullptr;
    }
    // With TALLYHORN_SCREENSHOT_DIR set, saves a picture of the widget there.
    void shoot(QWidget* widget, const QString& name) {
        const QString folder = qEnvironmentVariable("TALLYHORN_SCREENSHOT_DIR");
        if (folder.isEmpty() || !QDir().mkpath(folder)) return;
        processEvents(50);
        widget->grab().save(folder + "/" + name + ".png");
    }

    test::MirrorStandIn stand;
    UserToken token{"uA"};
    AuthSessionState session;
    PublicProfileApiService* client = nullptr;
    bool deviceOffline = false;
    // The connectivity stream the screen follows, over a monitor the test tells of changes.
    struct ManualMonitor : ConnectivityMonitor {
        void listen(Listener l) override { listener = std::move(l); }
        // Does nothing until a listener has been registered.
        void notify(std::vector<ConnectionKind> kinds) {
            if (listener) listener(std::move(kinds));
        }
        Listener listener;
    };
    test::FakeClock clock;
    ManualMonitor* monitor = nullptr;
    // Members are initialised in declaration order, so `clock` and `monitor` must stay above this
    // one. If `monitor` came later, its own `nullptr` initialiser would wipe the pointer set here.
    // The monitor belongs to `onlineChanges`, and the plain pointer is valid only as long as that
    // lives.
    std::unique_ptr<OnlineChanges> onlineChanges = [this] {
        auto owned = std::make_unique<ManualMonitor>();
        monitor = owned.get();
        return std::make_unique<OnlineChanges>(std::move(owned), clock, [](std::string) { return Future<bool>::ready(false); });
    }();
    std::optional<std::string> viewer = std::string("uA");
    std::vector<std::string> installed;
    QPointer<ProfileFeedScreen> screen;
};

TEST_F(ProfileFeedScreenTest, SignedInFollowingStartsEmptyWithTheFollowHint) {
    // The posts are by uB, whom uA does not follow, so the default "following" sort finds nothing
    // although the server has posts.
    addPosts(2);
    open();
    EXPECT_EQ(screen->sort(), "following");
    EXPECT_TRUE(screen->posts().empty()) << "uA follows nobody";
    auto* empty = screen->findChild<QLabel*>("feedEmptyText");
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty->text(), "Follow some users to see\ntheir posts here");
    EXPECT_EQ(lastFeedRequest()->query, "sort=following&limit=30&offset=0");
    EXPECT_FALSE(screen->clearShown());

    // "hot" differs from the signed-in default, which is what brings up the clear button; clearing
    // goes back to "following", not to "new".
    screen->chooseSort("hot");
    settle();
    EXPECT_EQ(screen->posts().size(), 2u);
    EXPECT_TRUE(screen->clearShown());
    screen->clearFilters();
    settle();
    EXPECT_EQ(screen->sort(), "following");
}

TEST_F(ProfileFeedScreenTest, SignedOutReadersGetTheNewSortAndNoFollowingChip) {
    // Both are reset because they act separately: the viewer decides the default sort and the
    // chips, the token decides the authorization header.
    viewer.reset();
    token.token.reset();
    addPosts(1);
    open();
    EXPECT_EQ(screen->sort(), "new");
    EXPECT_EQ(lastFeedRequest()->query, "sort=new&limit=30&offset=0");
    EXPECT_EQ(lastFeedRequest()->header("authorization"), "");
    EXPECT_EQ(chipTexts("feedSortChip"), (QStringList{"New", "Hot"}));
    EXPECT_FALSE(screen->clearShown()) << "\"new\" is the default when signed out";
    screen->chooseSort("hot");
    settle();
    EXPECT_TRUE(screen->clearShown());
    auto* empty = screen->findChild<QLabel*>("feedEmptyText");
    EXPECT_EQ(empty, nullptr) << "the post is shown";
}

TEST_F(ProfileFeedScreenTest, PagesOfThirtyGoOnUntilAShortPage) {
    viewer.reset();
    // One more than a page: offset 0 gives 30 posts, a full page that keeps paging on, and offset
    // 30 gives the last one, a short page that ends it.
    addPosts(31);
    open();
    EXPECT_EQ(screen->posts().size(), 30u);
    EXPECT_TRUE(screen->hasMore()) << "a full page leaves paging on";
    const int before = feedRequests();
    auto more = screen->loadMore();
    // Called while the first page request is still running, this returns a finished future and
    // sends nothing, as the single extra request below confirms.
    auto again = screen->loadMore();
    EXPECT_TRUE(again.isReady()) << "a second page request waits for the first";
    test::waitFor(more);
    EXPECT_EQ(feedRequests(), before + 1);
    EXPECT_EQ(lastFeedRequest()->query, "sort=new&limit=30&offset=30");
    EXPECT_EQ(screen->posts().size(), 31u);
    EXPECT_FALSE(screen->hasMore()) << "a page of 1 ends the feed";
    test::waitFor(screen->loadMore());
    EXPECT_EQ(feedRequests(), before + 1) << "no request past the end";

    // Scrolling near the end pages; a reload turns paging on again.
    stand.social().posts.clear();
    // Sixty posts make two full pages, so the second 30 can only arrive through the scroll below.
    addPosts(60);
    test::waitFor(screen->loadFeed());
    EXPECT_TRUE(screen->hasMore());
    settle();  // the new rows are laid out on later event turns
    QScrollBar* bar = screen->findChild<QScrollArea*>("profile_feed_list")->verticalScrollBar();
    // Makes sure the list is long enough that stopping 150 short of the end is a real scroll
    // position.
    ASSERT_GT(bar->maximum(), 200);
    bar->setValue(bar->maximum() - 150);
    ASSERT_TRUE(test::waitUntil([&] { return screen->posts().size() == 60u && !screen->loadingMore(); }));
}

// The next page draws the feed again; the card a reader opened the comments of and is writing in
// stays as it is, with the text, as does the place scrolled to.
TEST_F(ProfileFeedScreenTest, TheNextPageKeepsTheCardBeingWrittenIn) {
    // Without the follow, the default sort would leave uA with an empty feed and no card to write
    // in.
    stand.social().follow("uA", "uB");
    addPosts(31);
    open();
    // A QPointer becomes null if the card is destroyed, which is how the test notices a card that
    // was rebuilt instead of kept.
    QPointer<ProfilePostCard> card = screen->findChild<ProfilePostCard*>();
    ASSERT_NE(card, nullptr);
    card->toggleComments();
    processEvents(30);
    ASSERT_NE(card->commentInput(), nullptr);
    card->commentInput()->setText("Nice list");
    QScrollBar* bar = screen->findChild<QScrollArea*>("profile_feed_list")->verticalScrollBar();
    ASSERT_GT(bar->maximum(), 400);
    // With a maximum above 400, this leaves more than 280 to scroll, well away from the end, so
    // the page below comes from the explicit `loadMore`.
    bar->setValue(120);
    test::waitFor(screen->loadMore());
    settle();
    EXPECT_EQ(screen->posts().size(), 31u);
    ASSERT_FALSE(card.isNull()) << "the next page made the card again";
    EXPECT_TRUE(card->isVisible());
    EXPECT_TRUE(card->commentsShown());
    EXPECT_EQ(card->commentInput()->text(), "Nice list");
    EXPECT_EQ(bar->value(), 120);
}

TEST_F(ProfileFeedScreenTest, OfflineAndFailuresShowTheirStates) {
    deviceOffline = true;
    open();
    EXPECT_TRUE(screen->offline());
    EXPECT_EQ(feedRequests(), 0) << "offline at the start: no feed request";
    EXPECT_NE(screen->findChild<QWidget*>("feedOffline"), nullptr);

    deviceOffline = false;
    // The flag is cleared first, so Retry gets past the offline check and reaches the server,
    // which now fails. The shown text joins the status with the body's `error` and `message`.
    stand.setFault("/api/feed/posts", 500, R"({"error":"Internal","message":"db down"})");
    screen->findChild<QPushButton*>("feedRetry")->click();
    settle();
    EXPECT_FALSE(screen->offline());
    ASSERT_TRUE(screen->error());
    EXPECT_EQ(*screen->error(), "PublicProfileApiException(500): Internal: db down");
    EXPECT_EQ(screen->findChild<QLabel*>("feedErrorText")->text(), "PublicProfileApiException(500): Internal: db down");

    // A refused connection reads as offline, not as an error text.
    const QByteArray base = qgetenv("TALLYHORN_API_BASE");
    // The environment belongs to the whole process, so the base is put back as soon as the load
    // has ended and before any check. The load must finish first, or it could pick up the restored
    // value.
    qputenv("TALLYHORN_API_BASE", "http://127.0.0.1:1");
    test::waitFor(screen->loadFeed());
    // The device flag still says online here, so the offline state comes from the failed
    // connection alone. It also replaces the error left by the previous load.
    qputenv("TALLYHORN_API_BASE", base);
    EXPECT_TRUE(screen->offline());
    EXPECT_FALSE(screen->error());
}

TEST_F(ProfileFeedScreenTest, ComingBackOnlineReloadsAnOfflineFeedAndNothingElse) {
    deviceOffline = true;
    open();
    ASSERT_TRUE(screen->offline());
    monitor->notify({ConnectionKind::none});  // still offline: ignored
    processEvents(50);
    EXPECT_EQ(feedRequests(), 0);

    // The flag changes before the notification because the reload asks `isOffline` again; the
    // other way round it could still find itself offline.
    deviceOffline = false;
    monitor->notify({ConnectionKind::wifi});
    ASSERT_TRUE(test::waitUntil([&] { return feedRequests() == 1 && !screen->loading(); }));
    EXPECT_FALSE(screen->offline());
    monitor->notify({ConnectionKind::ethernet});  // online and not offline: nothing to reload
    processEvents(50);
    EXPECT_EQ(feedRequests(), 1);
}

TEST_F(ProfileFeedScreenTest, OfferedGamesSetTheFirstChoiceAndReloadOnlyForOtherThanWarhammer) {
    addPosts(1, "uB", Json{{"game", "drumvale"}, {"catalogue", "Drumvale - Riverfolk"}});
    addPosts(1, "uB", Json{{"catalogue", "Imperium - Space Marines"}, {"detachment", "Gladius Task Force"}});
    installed = {"wh40k-10e"};
    viewer.reset();
    open();
    // With only Warhammer installed the choice stays at "wh40k", so the first load is already
    // right and is not repeated.
    EXPECT_EQ(screen->gameFilter().query(), "wh40k");
    EXPECT_EQ(feedRequests(), 1) << "Warhammer alone: the first requests stand";
    EXPECT_EQ(chipTexts("feedGameChip").size(), 1);

    screen->deleteLater();
    processEvents();
    // Cleared once the first screen is gone, so the counts below belong to the second one.
    stand.server().clearRequests();
    installed = {"wh40k-10e", "drumvale"};
    open();
    // Two requests are expected: one with the starting choice, and one after the installed games
    // change it to "all". Waiting for the second keeps the checks from running between them.
    ASSERT_TRUE(test::waitUntil([&] { return feedRequests() == 2; }));
    settle();
    EXPECT_EQ(screen->gameFilter().query(), "all");
    EXPECT_EQ(lastFeedRequest()->query, "sort=new&limit=30&offset=0&game=all");
    EXPECT_EQ(stand.server().countRequests("/api/feed/factions"), 2) << "factions asked again for the new choice";
    EXPECT_EQ(stand.server().countRequests("/api/feed/detachments"), 2);
    // The part before " - " is dropped, so "Drumvale - Riverfolk" is offered as "Riverfolk".
    EXPECT_EQ(screen->factionOptions(), (std::vector<std::string>{"Riverfolk", "Space Marines"}));
    EXPECT_EQ(screen->posts().size(), 2u);
}

TEST_F(ProfileFeedScreenTest, FilterSheetsApplyOnlyAChangedChoice) {
    viewer.reset();
    // The three catalogues are a prefixed name, the same name without a prefix, and an empty one.
    // The first two merge into "Space Marines" and the empty one gives no option.
    addPosts(1, "uB", Json{{"catalogue", "Imperium - Space Marines"}, {"detachment", "Gladius Task Force"}});
    addPosts(1, "uB", Json{{"catalogue", "Space Marines"}, {"detachment", "Firestorm Assault Force"}});
    addPosts(1, "uB", Json{{"catalogue", ""}, {"detachment", "Gladius Task Force"}});
    open();
    EXPECT_EQ(screen->factionOptions(), (std::vector<std::string>{"Space Marines"})) << "three names, one option";

    const int before = feedRequests();
    screen->showFactionSheet();
    processEvents();
    ASSERT_NE(sheet(), nullptr);
    sheet()->findChild<QPushButton*>("feedFilterApply")->click();
    processEvents(50);
    EXPECT_EQ(feedRequests(), before) << "Apply without a change does not reload";

    screen->showDetachmentSheet();
    processEvents();
    auto* search = sheet()->findChild<QLineEdit*>("feedFilterSearch");
    // Upper case on purpose: the search has to match "Gladius Task Force" whatever the case.
    search->setText("GLAD");
    processEvents();
    QList<QCheckBox*> boxes = sheet()->findChildren<QCheckBox*>("feedFilterOption");
    // Options that do not match are hidden but remain children of the sheet, so only the visible
    // ones are counted.
    boxes.removeIf([](QCheckBox* b) { return !b->isVisible(); });
    ASSERT_EQ(boxes.size(), 1);
    EXPECT_EQ(boxes[0]->text(), "Gladius Task Force");
    boxes[0]->setChecked(true);
    shoot(window_.get(), "feed_detachment_sheet");
    sheet()->findChild<QPushButton*>("feedFilterApply")->click();
    // The reload may start on a later turn: wait for its request before waiting for it to end.
    ASSERT_TRUE(test::waitUntil([&] { return feedRequests() > before; }));
    settle();
    EXPECT_EQ(lastFeedRequest()->query, "sort=new&limit=30&offset=0&detachment=Gladius%20Task%20Force");
    // The first and third posts have this detachment; the second has "Firestorm Assault Force".
    EXPECT_EQ(screen->posts().size(), 2u);
    EXPECT_EQ(chipTexts("feedDetachmentChip"), (QStringList{"1 detachment  \u25BE"}));
    EXPECT_TRUE(screen->clearShown());

    screen->showFactionSheet();
    processEvents();
    sheet()->findChild<QLineEdit*>("feedFilterSearch")->setText("zzz");
    processEvents();
    QStringList messages;
    // A message label can exist while hidden, so only the visible ones are collected.
    for (auto* l : sheet()->findChildren<QLabel*>("feedFilterMessage"))
        if (l->isVisible()) messages << l->text();
    EXPECT_EQ(messages, (QStringList{"No results for \"zzz\""}));
}

TEST_F(ProfileFeedScreenTest, UserSearchWaitsForTwoCharacters) {
    stand.social().putProfile("uC", "iron_wolf", "Iron Wolf");
    open();
    screen->showUserSearchSheet();
    processEvents();
    auto* field = sheet()->findChild<QLineEdit*>("feedUserSearchField");
    ASSERT_NE(field, nullptr);
    field->setText("i");
    // Runs events for a while so that a delayed search would have time to go out; otherwise the
    // zero count would prove little.
    processEvents(500);
    EXPECT_EQ(stand.server().countRequests("/api/profiles/search"), 0) << "one character asks nothing";
    field->setText("iron");
    ASSERT_TRUE(test::waitUntil([&] { return !sheet()->findChildren<QPushButton*>("feedUserResult").isEmpty(); }));
    EXPECT_EQ(stand.server().countRequests("/api/profiles/search"), 1);
    EXPECT_EQ(sheet()->findChildren<QPushButton*>("feedUserResult").front()->text(), "Iron Wolf\n@iron_wolf");
}

// A palette switch repaints the open feed's filter chips at once, there and back.
TEST_F(ProfileFeedScreenTest, TheOpenFeedTakesANewPaletteAtOnce) {
    test::TemporaryDataDirectory data;  // the switch stores the palette's name there
    addPosts(1);
    open();
    // Grabs a visible chip that is not highlighted and reads the pixel at mid-width, three rows
    // down, so the check is on what is painted, not on a stored style. Without such a chip it
    // returns an empty string, which matches no colour.
    const auto chipColour = [&] {
        for (auto* chip : screen->findChildren<QPushButton*>())
            if (chip->isVisible() && chip->property("highlighted").isValid() && !chip->property("highlighted").toBool())
                return chip->grab().toImage().pixelColor(chip->width() / 2, 3).name(QColor::HexArgb);
        return QString();
    };
    // Goes through two other palettes and ends at "standard_dark", so each step has to repaint the
    // same open screen.
    for (const char* theme : {"cream", "matrix", "standard_dark"}) {
        SCOPED_TRACE(theme);
        AppColors::applyTheme(QString::fromLatin1(theme));
        test::processEvents(20);
        EXPECT_EQ(chipColour(), QColor::fromRgba(AppColors::paletteNamed(theme)[AppColors::cardBackgroundField]).name(QColor::HexArgb));
        if (std::string(theme) == "cream") shoot(screen, "feed_cream");
    }
    // Deleted here rather than in `TearDown`, so the screen is gone before the local temporary
    // directory is.
    delete screen.data();
    test::processEvents(20);
}

TEST_F(ProfileFeedScreenTest, Screenshots) {
    // The follow fills the default "following" feed, so the pictures show posts instead of the
    // empty hint.
    stand.social().follow("uA", "uB");
    addPosts(1, "uB",
             Json{{"catalogue", "Imperium - Space Marines"}, {"detachment", "Gladius Task Force"}, {"points", 1995},
                  {"gameSystem", "Warhammer 40,000 10th Edition"}, {"caption", "Tournament list for the weekend, with a long caption that wraps."}});
    addPosts(1, "uB", Json{{"game", "drumvale"}, {"catalogue", "Riverfolk"}, {"points", 500}, {"gameSystem", "Drumvale"}});
    installed = {"wh40k-10e"};
    for (int width : {1280, 800}) {
        open(width);
        shoot(screen, QStringLiteral("feed_%1").arg(width));
        // `open` does not remove the previous screen, so each width deletes its own.
        delete screen.data();
        processEvents();
    }
    // Set before opening, so the screen starts in its offline state. This check runs even when no
    // picture folder is set and `shoot` returns early.
    deviceOffline = true;
    open(800);
    shoot(screen, "feed_offline_800");
    EXPECT_TRUE(screen->offline());
}

}  // namespace
}  // namespace tallyhorn
