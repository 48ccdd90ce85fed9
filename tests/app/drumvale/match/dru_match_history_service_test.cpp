#include "app/drumvale/match/dru_match_history_service.h"

#include "../account/dru_account_fixture.h"
#include "support/servers/drumvale_stand_in_matches.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>
#include <QtCore/QUrlQuery>

#include <gtest/gtest.h>

#include <cstdio>
#include <nlohmann/json.hpp>

namespace tallyhorn {
namespace {

using test::DruAccountFixture;
using test::DrumvaleMatchRoutes;
using test::pumpUntil;
using Ordered = nlohmann::ordered_json;

// Match n, completed n minutes after a fixed time (later n: newer).
Ordered druMatchHistoryServiceServerMatch(int n) {
    char at[32];
    // Minutes carry into hours and days: n = 119 gives 2026-01-01T01:59:00Z and the id m1119. Day
    // numbers stay valid for n below 44640, which is 31 days.
    std::snprintf(at, sizeof at, "2026-01-%02dT%02d:%02d:00Z", 1 + n / 1440, (n / 60) % 24, n % 60);
    return Ordered{{"id", "m" + std::to_string(1000 + n)}, {"you", {{"player", 0}}}, {"completedAt", at}, {"extraKey", n}};
}

struct HistoryFixture {
    HistoryFixture() {
        f.link.addLink("uA");
        f.link.links.begin()->second.account["glickoRating"] = 1500.5;
        f.link.links.begin()->second.account["leagueTier"] = "Gold";
        f.make();
        f.run(f.service->connect());
    }
    ~HistoryFixture() {
        history.reset();
        for (int i = 0; i < 20; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    DruMatchHistoryService& make(int pageLimit = DruMatchHistoryService::maxPages) {
        DruMatchHistoryService::Dependencies deps;
        deps.account = f.service.get();
        deps.clock = &f.clock;
        deps.directory = dir.path();
        deps.pageLimit = pageLimit;
        // On a second call the new service is built before the assignment destroys the old one, so
        // for a moment both exist on the same directory.
        history = std::make_unique<DruMatchHistoryService>(deps);
        return *history;
    }
    // Follows the link: adopts it and waits for the refresh that starts.
    DruMatchHistoryService& started(int pageLimit = DruMatchHistoryService::maxPages) {
        make(pageLimit);
        history->start();
        // statusHandled() covers the adoption of the link only; the refresh runs on, so busy is
        // awaited as well.
        f.run(history->statusHandled());
        EXPECT_TRUE(pumpUntil([&] { return !history->busy.value(); }));
        return *history;
    }
    void hold(int from, int count) {
        for (int i = from; i < from + count; ++i) matches.matches["uA"].push_back(druMatchHistoryServiceServerMatch(i));
    }
    // Refreshes and waits for the run (and the standing read after it) to end.
    void refresh() { f.run(history->refresh()); }
    // Offsets and "since" values of the page requests, in order.
    std::vector<std::string> pageQueries() {
        // Comparing the exact path leaves out requests for anything but pages. since is decoded,
        // so an entry reads "0 since 2026-01-01T00:09:00Z" and can be compared with a raw
        // completedAt.
        std::vector<std::string> out;
        for (const auto& r : f.dru.server().requests())
            if (r.path == "/api/matches") {
                const QUrlQuery q(r.query);
                std::string entry = q.queryItemValue("offset").toStdString();
                if (q.hasQueryItem("since")) entry += " since " + q.queryItemValue("since", QUrl::FullyDecoded).toStdString();
                out.push_back(entry);
            }
        return out;
    }
    std::string lastInfo(const std::string& start) const {
        // Searches from the end, so after several refreshes the latest matching line wins; an
        // empty string means there was none.
        for (auto it = f.lines.rbegin(); it != f.lines.rend(); ++it)
            if (it->rfind(start, 0) == 0) return *it;
        return {};
    }
    QString cachePath() const { return QDir(dir.path()).filePath(DruMatchHistoryService::fileName); }
    Ordered cache() const {
        QFile file(cachePath());
        if (!file.open(QIODevice::ReadOnly)) return nullptr;
        return Ordered::parse(file.readAll().toStdString());
    }

    DruAccountFixture f;
    DrumvaleMatchRoutes matches{f.dru, f.link};
    QTemporaryDir dir;
    std::unique_ptr<DruMatchHistoryService> history;
};

TEST(DruMatchHistory, FirstRefreshReadsEveryPageAndSaves) {
    HistoryFixture h;
    // 120 matches make pages of 50, 50 and 20. The short third page shows that nothing follows, so
    // offset 150 is not asked for.
    h.hold(0, 120);
    h.started();
    EXPECT_EQ(h.pageQueries(), (std::vector<std::string>{"0", "50", "100"}));
    ASSERT_EQ(h.history->matches.value().size(), 120u);
    EXPECT_EQ(h.history->matches.value().front().id(), "m1119") << "newest first";
    EXPECT_TRUE(h.history->complete());
    ASSERT_TRUE(h.history->updatedAt.value());
    EXPECT_EQ(h.history->updatedAt.value()->micros, h.f.clock.now().micros);
    ASSERT_TRUE(h.history->standing.value());
    EXPECT_EQ(h.history->standing.value()->leagueTier, "Gold");
    EXPECT_EQ(h.lastInfo("[DruMatches] refresh:"), "[DruMatches] refresh: 120 new, 120 held, 3 page(s)");

    const Ordered cache = h.cache();
    std::vector<std::string> keys;
    for (auto it = cache.begin(); it != cache.end(); ++it) keys.push_back(it.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"schema", "linkId", "complete", "updatedAt", "standing", "matches"}));
    EXPECT_EQ(cache["linkId"], *h.history->linkId());
    // Index 0 is the newest match. Comparing the dumps of ordered objects also checks the order of
    // the keys and that extraKey is kept.
    EXPECT_EQ(cache["matches"][0].dump(), druMatchHistoryServiceServerMatch(119).dump()) << "the server's objects unchanged";
}

TEST(DruMatchHistory, PagingEdges) {
    struct Case {
        const char* what;
        std::function<void(HistoryFixture&)> arrange;
        std::vector<std::string> queries;
        std::size_t held;
    };
    // A run ends at a page that is not full or has nothing fresh. Full is judged by the items
    // sent, not by those that could be read: with 55 matches and five spoilt, the first page has
    // fewer than 50 readable ones and offset 50 is still asked for. Exactly 50 matches need a
    // second, empty page, as a full page cannot tell whether more follow.
    const std::vector<Case> cases = {
        {"a server that ignores the offset ends after a page with nothing fresh",
         [](HistoryFixture& h) {
             h.hold(0, 60);
             h.matches.ignoreOffset = true;
         },
         {"0", "50"}, 50},
        {"unreadable items still make a page full",
         [](HistoryFixture& h) {
             h.hold(0, 55);
             for (int i = 0; i < 5; ++i) h.matches.matches["uA"][static_cast<std::size_t>(i) * 10]["you"] = "nobody";
         },
         {"0", "50"}, 50},
        {"exactly one page", [](HistoryFixture& h) { h.hold(0, 50); }, {"0", "50"}, 50},
        {"nothing at all", [](HistoryFixture&) {}, {"0"}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        HistoryFixture h;
        c.arrange(h);
        h.started();
        EXPECT_EQ(h.pageQueries(), c.queries);
        EXPECT_EQ(h.history->matches.value().size(), c.held);
        EXPECT_TRUE(h.history->complete());
    }
}

TEST(DruMatchHistory, LaterRefreshesAskSinceTheNewest) {
    HistoryFixture h;
    h.hold(0, 10);
    h.started();
    // since includes the newest held match itself, so m1009 comes again with m1010 and m1011.
    // Three are sent but only two are new, and 10 held become 12.
    const std::string newest = druMatchHistoryServiceServerMatch(9)["completedAt"];
    h.matches.matches["uA"][9]["replayUrl"] = "https://replay.example/m1009";  // sent again with a change
    h.hold(10, 2);
    h.f.dru.server().clearRequests();
    h.refresh();
    EXPECT_EQ(h.pageQueries(), (std::vector<std::string>{"0 since " + newest}));
    EXPECT_EQ(h.history->matches.value().size(), 12u);
    EXPECT_EQ(h.lastInfo("[DruMatches] refresh:"), "[DruMatches] refresh: 2 new, 12 held, 1 page(s)");
    const auto& held = h.history->matches.value();
    const auto resent = std::find_if(held.begin(), held.end(), [](const DruMatch& m) { return m.id() == "m1009"; });
    ASSERT_NE(resent, held.end());
    EXPECT_EQ(resent->replayUrl(), "https://replay.example/m1009") << "the server's version replaces the held one";
}

TEST(DruMatchHistory, FailuresKeepWhatWasHeld) {
    struct Case {
        const char* what;
        int status;
        std::string body;
        std::string message;
    };
    const std::vector<Case> cases = {
        {"no scope", 403, "{}", "This link cannot read match history. Disconnect and connect again in Settings."},
        {"server trouble", 502, "", "Drumvale could not be reached. Showing what was saved."},
        {"matches not a list", 200, R"({"matches":"many"})", "Match history could not be read."},
        {"not JSON", 200, "<html>", "Match history could not be read."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        HistoryFixture h;
        h.hold(0, 10);
        h.started();
        ASSERT_EQ(h.history->matches.value().size(), 10u);
        const std::string savedBefore = h.cache().dump();
        // 60 newer matches: the first page since the newest is full and fresh, the second fails.
        h.hold(10, 60);
        // Faults are keyed by offset. The 60 newer matches and the one at the since time make 61,
        // so offset 50 is reached and fails after a good first page.
        h.matches.pageFaults[50] = {c.status, c.body};
        h.refresh();
        // One request from the first start, then the two of the failed run.
        EXPECT_EQ(h.pageQueries().size(), 3u);
        EXPECT_EQ(h.history->message.value(), c.message);
        EXPECT_FALSE(h.history->busy.value());
        EXPECT_EQ(h.history->matches.value().size(), 10u) << "nothing of the failed run is merged";
        EXPECT_EQ(h.cache().dump(), savedBefore) << "nor saved";
    }
}

TEST(DruMatchHistory, CutOffRunsStartOverNextTime) {
    HistoryFixture h;
    h.hold(0, 150);
    h.started(/*pageLimit=*/2);
    EXPECT_EQ(h.pageQueries(), (std::vector<std::string>{"0", "50"}));
    EXPECT_EQ(h.history->matches.value().size(), 100u) << "what was read is merged";
    EXPECT_FALSE(h.history->complete());
    EXPECT_FALSE(h.history->updatedAt.value());
    EXPECT_EQ(h.lastInfo("[DruMatches] refresh:"), "[DruMatches] refresh: 100 new, 100 held, 2 page(s), cut off");
    EXPECT_EQ(h.cache()["matches"].size(), 100u) << "and saved";
    h.f.dru.server().clearRequests();
    h.refresh();
    // A since query would look only for newer matches and never fetch the 50 left unread. The run
    // that was cut off therefore leaves complete() false, and the next one reads from offset 0.
    EXPECT_EQ(h.pageQueries(), (std::vector<std::string>{"0", "50"})) << "from the start again, without since";
}

TEST(DruMatchHistory, FollowsTheLink) {
    HistoryFixture h;
    h.hold(0, 3);
    h.make();
    h.history->start();
    // busy is also false before the refresh begins, so the size is checked too. Once both hold,
    // the cache is on disk.
    ASSERT_TRUE(pumpUntil([&] { return h.history->matches.value().size() == 3 && !h.history->busy.value(); }));
    const std::string firstLink = *h.history->linkId();
    ASSERT_TRUE(QFile::exists(h.history->cachePath()));

    // A restart shows the saved history before any answer.
    h.f.dru.hang = true;
    // With the server hanging the refresh cannot finish, so the three matches can only come from
    // the file. For the same reason only statusHandled() is awaited, not busy.
    h.make();
    h.history->start();
    h.f.run(h.history->statusHandled());
    EXPECT_EQ(h.history->matches.value().size(), 3u);
    EXPECT_TRUE(h.history->complete());
    EXPECT_EQ(h.lastInfo("[DruMatches] saved"), "[DruMatches] saved history shown: 3 matches");
    // The service is destroyed before the server answers again; otherwise its waiting refresh
    // could still rewrite the cache.
    h.history.reset();
    h.f.dru.hang = false;

    // A cache of another link is deleted and nothing is shown.
    Ordered other = h.cache();
    // Everything but the link id stays valid, so the id alone must cause the deletion.
    other["linkId"] = "someone-else";
    {
        QFile file(h.cachePath());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray::fromStdString(other.dump()));
    }
    h.f.dru.hang = true;
    h.make();
    h.history->start();
    h.f.run(h.history->statusHandled());
    EXPECT_TRUE(h.history->matches.value().empty());
    EXPECT_FALSE(QFile::exists(h.history->cachePath()));
    h.history.reset();
    h.f.dru.hang = false;

    // The end of the link empties everything and deletes the file.
    h.make();
    h.history->start();
    ASSERT_TRUE(pumpUntil([&] { return QFile::exists(h.history->cachePath()) && !h.history->busy.value(); }));
    EXPECT_EQ(*h.history->linkId(), firstLink);
    h.f.run(h.f.service->disconnect());
    h.f.run(h.history->statusHandled());
    EXPECT_FALSE(h.history->linkId());
    EXPECT_TRUE(h.history->matches.value().empty());
    EXPECT_FALSE(h.history->standing.value());
    EXPECT_FALSE(QFile::exists(h.history->cachePath()));
}

TEST(DruMatchHistory, AnUnreadableCacheIsKeptAsideBeforeTheRefreshRewritesIt) {
    HistoryFixture h;
    h.hold(0, 3);
    // Cut off inside the matches array, so it does not parse at all. It must be kept aside before
    // the refresh writes to the same path, or these bytes would be lost.
    const QByteArray damaged = "{\"schema\":1,\"matches\":[";
    {
        QFile file(h.cachePath());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(damaged);
    }
    h.started();
    EXPECT_EQ(h.history->matches.value().size(), 3u);
    ASSERT_TRUE(h.cache().is_object()) << "the refresh wrote a fresh cache";
    QFile copy(h.cachePath() + ".corrupt");
    ASSERT_TRUE(copy.open(QIODevice::ReadOnly));
    EXPECT_EQ(copy.readAll(), damaged);
}

TEST(DruMatchHistory, RefreshOneMatch) {
    HistoryFixture h;
    h.hold(0, 2);
    h.started();
    Ordered changed = druMatchHistoryServiceServerMatch(1);
    changed["replayUrl"] = "https://replay.example/1";
    h.matches.details["m1001"] = changed;
    // The answer filed under m1000 names another match. Merging it would put m9999 into the list,
    // so the held m1000 is returned as it was.
    Ordered wrong = druMatchHistoryServiceServerMatch(0);
    wrong["id"] = "m9999";
    h.matches.details["m1000"] = wrong;

    const std::optional<DruMatch> updated = h.f.run(h.history->refreshMatch("m1001"));
    ASSERT_TRUE(updated);
    EXPECT_EQ(updated->replayUrl(), "https://replay.example/1");
    EXPECT_EQ(h.cache()["matches"][0]["replayUrl"], "https://replay.example/1") << "saved";

    const std::optional<DruMatch> same = h.f.run(h.history->refreshMatch("m1000"));
    ASSERT_TRUE(same);
    EXPECT_EQ(same->json().dump(), druMatchHistoryServiceServerMatch(0).dump()) << "an answer about another id changes nothing";
    EXPECT_FALSE(h.f.run(h.history->refreshMatch("unknown")));
}

TEST(DruMatchHistoryOrder, NewestFirstThenIdDescending) {
    // a and b are the same instant, as 01:00 at +01:00 is midnight UTC, so the ids decide and b
    // precedes a. z has the highest id but no time, and the time is weighed first.
    std::vector<DruMatch> list;
    for (const Ordered& j : {Ordered{{"id", "a"}, {"you", {{"player", 0}}}, {"completedAt", "2026-01-01T00:00:00Z"}},
                             Ordered{{"id", "z"}, {"you", {{"player", 0}}}},
                             Ordered{{"id", "b"}, {"you", {{"player", 0}}}, {"completedAt", "2026-01-01T01:00:00+01:00"}},
                             Ordered{{"id", "c"}, {"you", {{"player", 0}}}, {"completedAt", "2026-02-01T00:00:00Z"}}})
        list.push_back(*DruMatch::tryParse(j));
    std::vector<std::string> ids;
    for (const DruMatch& m : DruMatchHistoryService::sorted(list)) ids.push_back(m.id());
    EXPECT_EQ(ids, (std::vector<std::string>{"c", "b", "a", "z"})) << "equal instants by id descending, no time last";
}

}  // namespace
}  // namespace tallyhorn
