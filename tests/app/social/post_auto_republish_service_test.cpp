/*
 * Runs the service that shares posted lists again after they have changed, with its outside calls
 * replaced by fakes. hooks() ties those fakes to the fixture's fields: some are inputs a test
 * sets, others record the calls made. A list that is both changed and posted goes from its roster
 * text through a hash check against the cache to a new share, whose id is then put into the post.
 * Most tests drive this through run(); the last one starts it through the syncReady and
 * listsChanged cells.
 */
#include "app/social/post_auto_republish_service.h"

#include "app/base/rx_value_cell.h"
#include "core/roster/army_list.h"
#include "core/roster/army_list_parser.h"
#include "core/util/log.h"

#include <gtest/gtest.h>

#include <QtCore/QCoreApplication>

#include <mutex>
#include <nlohmann/json.hpp>

namespace tallyhorn {
namespace {

using Json = nlohmann::ordered_json;
using Cache = PostAutoRepublishService::ShareCache;

// Goes through the real generator, so the service gets text it can parse back into a list with
// this id and name.
std::string rosterOf(const std::string& id, const std::string& name) { return ArmyListParser::generateXml(ArmyList(id, name, "wh40k-10e")); }

class LogLines {
public:
    LogLines()
        : sink_([this](LogLevel, std::string_view line) {
              std::lock_guard guard(mutex_);
              lines_.emplace_back(line);
          }) {}
    bool contains(const std::string& text) const {
        std::lock_guard guard(mutex_);
        for (const std::string& line : lines_)
            if (line.find(text) != std::string::npos) return true;
        return false;
    }

private:
    // Taken by the sink and by contains(), so a line logged on another thread cannot upset a
    // search; mutable because contains() is const.
    mutable std::mutex mutex_;
    std::vector<std::string> lines_;
    // Declared last, so it starts listening after the mutex and the lines exist and stops before
    // they are destroyed.
    ScopedLogSink sink_;
};

// The service against fakes of everything it asks: lists l1..l3 are posted; each list's roster
// text, the share answers and the cache are set per test.
class PostAutoRepublishTest : public ::testing::Test {
protected:
    // The lambdas read the fixture's fields when they are called, so a test may change them after
    // the service is built. They and the cell pointers refer into the fixture, so a service must
    // not outlive it.
    PostAutoRepublishService::Hooks hooks() {
        PostAutoRepublishService::Hooks h;
        h.syncReady = &syncReady;
        h.listsChanged = [this] { return &listsChanged; };
        h.modifiedListIds = [this] { return modified; };
        h.postedListIds = [this] {
            ++postedAsked;
            return Future<std::vector<std::string>>::ready(posted);
        };
        h.rosterXml = [this](std::string id) -> Future<std::string> {
            // Throws from the call itself instead of returning a failed future, so the service
            // must also catch errors raised before it has a future to wait for.
            if (!xml.count(id)) throw std::runtime_error("no roster file for " + id);
            return Future<std::string>::ready(xml[id]);
        };
        h.sessionExpired = [this] { return expired; };
        h.idToken = [this] {
            ++tokenAsked;
            return Future<std::optional<std::string>>::ready(token);
        };
        h.refreshToken = [] { return Future<void>::ready(); };
        h.currentUser = [this] { return Future<std::optional<Json>>::ready(user); };
        h.buildShare = [](const ArmyList& list, const std::string& text) {
            SharedArmyList share;
            share.id = list.id;
            share.name = list.name;
            share.rosterData = text;
            return share;
        };
        h.createShare = [this](SharedArmyList share) -> Future<std::string> {
            // Noted before any failure, so shared counts attempts, not successes.
            shared.push_back(share.id);
            auto it = shareFailures.find(share.id);
            // Each message serves one attempt and is then used up: one entry fails the first try
            // and lets the second through, two entries fail both.
            if (it != shareFailures.end() && !it->second.empty()) {
                const std::string message = it->second.front();
                it->second.erase(it->second.begin());
                throw std::runtime_error(message);
            }
            // Leaves the run waiting here until the test completes held.
            if (hold) return held.future();
            // The list's own id becomes the last segment, so a share of l1 gets the share id l1.
            return Future<std::string>::ready(shareUrl + share.id);
        };
        h.readCache = [this] { return Future<Cache>::ready(cache); };
        h.writeCache = [this](Cache c) {
            ++cacheWrites;
            // Replaces the whole cache, so an entry the service left out of its copy would be
            // lost.
            cache = std::move(c);
            return Future<void>::ready();
        };
        h.resharePost = [this](std::string userId, std::string listId, std::string shareId) {
            reshared.push_back(userId + "/" + listId + "/" + shareId);
            return Future<void>::ready();
        };
        h.refreshOwnPosts = [this](std::string userId) { refreshed.push_back(userId); };
        h.wait = [this](std::chrono::milliseconds delay) {
            waits.push_back(delay);
            return Future<void>::ready();
        };
        return h;
    }
    // Turns the event loop until the run is done, with no limit, so it must not be used while hold
    // is set and held is still open.
    void run(PostAutoRepublishService& service) {
        const Future<void> running = service.checkAndRepublishModifiedPosts();
        while (!running.isReady()) QCoreApplication::processEvents();
        running.result();
    }

    RxValueCell<bool> syncReady{false};
    RxValueCell<bool> listsChanged{false};
    std::set<std::string> modified;
    std::vector<std::string> posted{"l1", "l2", "l3"};
    std::map<std::string, std::string> xml{{"l1", rosterOf("l1", "One")}, {"l2", rosterOf("l2", "Two")}, {"l3", rosterOf("l3", "Three")}};
    bool expired = false;
    std::optional<std::string> token = std::string("token");
    std::optional<Json> user = Json{{"localId", "u1"}};
    std::string shareUrl = "https://share.example/s/";
    std::map<std::string, std::vector<std::string>> shareFailures;
    bool hold = false;
    Promise<std::string> held;
    Cache cache;
    int postedAsked = 0, tokenAsked = 0, cacheWrites = 0;
    std::vector<std::string> shared, reshared, refreshed;
    std::vector<std::chrono::milliseconds> waits;
    LogLines log;
};

TEST_F(PostAutoRepublishTest, ChangedListsThatAreNotPostedEndTheRunBeforeTheToken) {
    PostAutoRepublishService service(hooks());
    run(service);
    EXPECT_EQ(postedAsked, 0) << "nothing changed";
    // Neither id is among the posted l1 to l3, so the posted ids are asked for once and the run
    // stops there.
    modified = {"other", "l9"};
    run(service);
    EXPECT_EQ(postedAsked, 1);
    EXPECT_EQ(tokenAsked, 0);
    EXPECT_TRUE(shared.empty());
    EXPECT_FALSE(service.isRunning());
}

TEST_F(PostAutoRepublishTest, UpdatedUnchangedAndFailedListsAreCountedAndTheCacheWrittenOnce) {
    // One list for each outcome: l1 has no cache entry and is shared, l2 has a share id and a
    // matching hash and is left as it is, l3 has no roster text.
    modified = {"l1", "l2", "l3"};
    cache["l2"] = {"old-share", PostAutoRepublishService::contentHash(xml["l2"])};
    cache["gone"] = {"s-gone", "abc"};
    xml.erase("l3");  // unreadable: fails twice, at once
    PostAutoRepublishService service(hooks());
    run(service);
    EXPECT_EQ(shared, (std::vector<std::string>{"l1"}));
    EXPECT_EQ(reshared, (std::vector<std::string>{"u1/l1/l1"}));
    EXPECT_EQ(cacheWrites, 1);
    EXPECT_EQ(cache["l1"], (SecureStorageService::ShareCacheEntry{"l1", PostAutoRepublishService::contentHash(xml["l1"])}));
    EXPECT_EQ(cache["l2"].shareId, "old-share");
    EXPECT_TRUE(cache.count("gone")) << "entries of lists no longer posted stay";
    EXPECT_EQ(refreshed, (std::vector<std::string>{"u1"}));
    EXPECT_TRUE(waits.empty()) << "a missing file is not a connection failure";
    EXPECT_TRUE(log.contains("PostAutoRepublish: 1 updated, 1 unchanged, 1 failed"));
    EXPECT_TRUE(log.contains("PostAutoRepublish: error for l3: no roster file for l3"));
}

TEST_F(PostAutoRepublishTest, AnUnchangedListWithoutAShareIdIsSharedAgain) {
    modified = {"l1"};
    // The hash matches, but with no share id there is no earlier share to keep, so the match alone
    // must not count as unchanged.
    cache["l1"] = {"", PostAutoRepublishService::contentHash(xml["l1"])};
    PostAutoRepublishService service(hooks());
    run(service);
    EXPECT_EQ(shared, (std::vector<std::string>{"l1"}));
    EXPECT_EQ(cache["l1"].shareId, "l1");
}

TEST_F(PostAutoRepublishTest, ConnectionFailuresWaitTwoSecondsOnceOtherFailuresRetryAtOnce) {
    modified = {"l1", "l2"};
    // l1 fails once with a dropped connection, waits and then succeeds. l2 fails on both its tries
    // with no wait between them. That makes one wait and four attempts, with l1 finished before l2
    // begins.
    shareFailures["l1"] = {"SocketException: Connection reset by peer"};
    shareFailures["l2"] = {"Failed to create profile share: 500", "Failed to create profile share: 500"};
    PostAutoRepublishService service(hooks());
    run(service);
    EXPECT_EQ(waits, (std::vector<std::chrono::milliseconds>{std::chrono::milliseconds(2000)}));
    EXPECT_EQ(shared, (std::vector<std::string>{"l1", "l1", "l2", "l2"}));
    EXPECT_EQ(reshared, (std::vector<std::string>{"u1/l1/l1"}));
    EXPECT_TRUE(log.contains("PostAutoRepublish: transient error for l1 (attempt 1), retrying"));
    EXPECT_TRUE(log.contains("PostAutoRepublish: 1 updated, 0 unchanged, 1 failed"));
}

TEST_F(PostAutoRepublishTest, ShareUrlsGiveTheirLastSegmentAndAnEmptyOneIsNotRetried) {
    EXPECT_EQ(PostAutoRepublishService::shareIdOf("https://x.example/s/abc"), std::optional<std::string>("abc"));
    EXPECT_EQ(PostAutoRepublishService::shareIdOf("https://x.example/s/"), std::optional<std::string>(""));
    EXPECT_EQ(PostAutoRepublishService::shareIdOf("https://x.example"), std::nullopt);
    // Pinned to a fixed value, as fresh hashes are compared with cached ones: another hash
    // function would make unchanged lists look changed.
    EXPECT_EQ(PostAutoRepublishService::contentHash(""), "d41d8cd98f00b204e9800998ecf8427e");

    modified = {"l1"};
    auto h = hooks();
    // The share call succeeds, yet its answer ends in a slash and so yields an empty id.
    h.createShare = [this](SharedArmyList share) {
        shared.push_back(share.id);
        return Future<std::string>::ready("https://share.example/s/");
    };
    PostAutoRepublishService emptyShares(h);
    run(emptyShares);
    EXPECT_EQ(shared.size(), 1u);
    EXPECT_TRUE(reshared.empty());
    EXPECT_EQ(cacheWrites, 0);
    EXPECT_TRUE(log.contains("PostAutoRepublish: empty shareId for l1"));
}

TEST_F(PostAutoRepublishTest, NoSessionTokenOrUserSendsNothing) {
    modified = {"l1"};
    struct Case {
        bool expired;
        std::optional<std::string> token;
        std::optional<Json> user;
        const char* line;
    };
    const Case cases[] = {
        {true, std::string("t"), Json{{"localId", "u1"}}, "PostAutoRepublish: session expired, skipping"},
        {false, std::string(""), Json{{"localId", "u1"}}, "PostAutoRepublish: not authenticated, skipping"},
        {false, std::string("t"), std::nullopt, "PostAutoRepublish: no current user, skipping"},
    };
    for (const Case& c : cases) {
        expired = c.expired;
        token = c.token;
        user = c.user;
        // A fresh collector, so a line from an earlier case cannot satisfy this one.
        LogLines lines;
        PostAutoRepublishService service(hooks());
        run(service);
        EXPECT_TRUE(lines.contains(c.line)) << c.line;
    }
    // A user with an empty id is as good as none. The check on shared covers all four runs, as it
    // is not cleared in between.
    user = Json{{"localId", ""}};
    expired = false;
    token = "t";
    PostAutoRepublishService service(hooks());
    run(service);
    EXPECT_TRUE(shared.empty());
}

TEST_F(PostAutoRepublishTest, ListensWhileSyncIsReadyAndDropsTriggersDuringARun) {
    modified = {"l1"};
    listsChanged.set(true);
    PostAutoRepublishService service(hooks());
    service.onInit();
    EXPECT_FALSE(service.isListening());
    // Subscribing meets a flag that is already up; only a later change to true may start a run.
    syncReady.set(true);
    EXPECT_TRUE(service.isListening());
    QCoreApplication::processEvents();
    EXPECT_TRUE(shared.empty()) << "a flag already true starts nothing";

    hold = true;
    listsChanged.set(false);
    listsChanged.set(true);
    QCoreApplication::processEvents();
    EXPECT_TRUE(service.isRunning());
    listsChanged.set(false);
    listsChanged.set(true);  // dropped: a run is in progress
    QCoreApplication::processEvents();
    held.setValue("https://share.example/s/new");
    ASSERT_TRUE([&] {
        for (int i = 0; i < 1000 && service.isRunning(); ++i) QCoreApplication::processEvents();
        return !service.isRunning();
    }());
    // The dropped trigger is not made up for after the run either.
    EXPECT_EQ(shared.size(), 1u);
    EXPECT_EQ(reshared, (std::vector<std::string>{"u1/l1/new"}));

    syncReady.set(false);
    EXPECT_FALSE(service.isListening());
    hold = false;
    listsChanged.set(false);
    listsChanged.set(true);
    QCoreApplication::processEvents();
    EXPECT_EQ(shared.size(), 1u) << "signed out: not listening";
    syncReady.set(true);
    EXPECT_TRUE(service.isListening());
    // The first run cached this list's hash, so without new text it would count as unchanged and
    // not be shared.
    xml["l1"] = rosterOf("l1", "One, changed");
    listsChanged.set(false);
    listsChanged.set(true);
    // The loop ends as soon as no run is in progress, so it relies on set(true) having started one
    // already.
    for (int i = 0; i < 100 && service.isRunning(); ++i) QCoreApplication::processEvents();
    EXPECT_EQ(shared.size(), 2u) << "signing in again subscribes anew";
}

}  // namespace
}  // namespace tallyhorn
