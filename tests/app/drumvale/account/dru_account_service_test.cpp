/*
 * Drives DruAccountService through linking, restoring, checking and ending an account link against
 * the fixture's loopback servers, and reads the outcome from its status and message, the secure
 * store and the servers' request counts. An attempt that needs approval sleeps on the fake clock;
 * passPollWait() advances that clock by the last recorded wait and pumps events until the next
 * wait begins or the attempt ends. Answers and faults are therefore arranged before the clock
 * moves. Table tests build a new fixture for each case, so no link, fault or stored record carries
 * over.
 */
#include "app/drumvale/account/dru_account_service.h"

#include "dru_account_fixture.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

namespace tallyhorn {
namespace {

using namespace std::chrono_literals;
using test::DruAccountFixture;
using test::DrumvaleLinkRoutes;
using test::pumpUntil;
using Json = nlohmann::json;

// Connects and leaves the attempt waiting for approval.
void startLinking(DruAccountFixture& f) {
    f.make();
    // The future of connect() finishes while the attempt is still waiting for approval; the
    // polling goes on after it and moves only when a test advances the clock.
    f.run(f.service->connect());
    // A failed ASSERT returns from this helper only, and the calling test carries on.
    ASSERT_TRUE(f.linking());
}

TEST(DruLinkApiReading, PollIntervalsAndGrants) {
    struct Case {
        const char* what;
        Json value;
        int seconds;
    };
    // Numbers go to the nearest whole second, so 2.6 gives 3 and 7.4 gives 7. Zero, negative and
    // non-numeric values give the fallback of 5; the text "9" is not parsed as a number.
    const std::vector<Case> cases = {{"rounded up", 2.6, 3}, {"rounded down", 7.4, 7}, {"zero", 0, 5},   {"negative", -3, 5},
                                     {"text", "9", 5},       {"null", nullptr, 5},      {"whole", 12, 12}};
    for (const Case& c : cases) EXPECT_EQ(DruLinkApi::seconds(&c.value, 5), std::chrono::seconds(c.seconds)) << c.what;
    // A null pointer means the answer had no such member, and the fallback is used unchanged.
    EXPECT_EQ(DruLinkApi::seconds(nullptr, 600), 600s) << "missing";

    // Numbers are accepted as a link id or a scope and turned into text, so 42 becomes "42" and
    // the scope 3 becomes "3".
    const DruLinkGrant g = DruLinkApi::grant({{"token", "t"}, {"linkId", 42}, {"scopes", {"a", 3}}, {"account", "odd"}}, 200);
    EXPECT_EQ(g.linkId, "42");
    EXPECT_EQ(g.scopes, (std::vector<std::string>{"a", "3"}));
    EXPECT_EQ(g.username, "") << "an account that is not an object gives empty fields";
    // The token is read more strictly than the link id: an empty or numeric token is refused, and
    // so is an answer without a link id. Each counts as unreachable although the status was 200.
    for (const Json& bad : {Json{{"token", ""}, {"linkId", "l"}}, Json{{"token", "t"}}, Json{{"token", 5}, {"linkId", "l"}}}) {
        try {
            (void)DruLinkApi::grant(bad, 200);
            ADD_FAILURE() << bad.dump();
        } catch (const DruLinkException& e) {
            EXPECT_EQ(e.failure(), DruLinkFailure::unreachable);
            // The status handed to grant() ends up in the exception's text; without one, as below,
            // the text names the failure alone.
            EXPECT_STREQ(e.what(), "DruLinkException(unreachable, 200)");
        }
    }
    EXPECT_STREQ(DruLinkException(DruLinkFailure::unreachable).what(), "DruLinkException(unreachable)");
    EXPECT_EQ(textOf(DruLinkFailure::rateLimited), "DruLinkFailure.rateLimited");
}

TEST(DruAccountLink, ApprovalLinksStoresAndNeverLeaksTheToken) {
    DruAccountFixture f;
    startLinking(f);
    // This reference points into the service's status value. It may be read only while that value
    // holds a DruLinking, so its last use is the approve() call before the poll that links the
    // account.
    const auto& pending = std::get<DruLinking>(f.service->status.value());
    ASSERT_EQ(f.link.pending.size(), 1u);
    EXPECT_EQ(pending.userCode, f.link.pending[0].userCode);
    EXPECT_NE(pending.approvalUrl.find("/link?code="), std::string::npos);
    EXPECT_EQ(f.dru.server().countRequests("/api/link/restore"), 1) << "a held link is asked for first";
    EXPECT_EQ(f.dru.server().countRequests("/api/link/token"), 0) << "the first poll waits one interval";
    ASSERT_EQ(f.sleeps.size(), 1u);
    EXPECT_EQ(f.sleeps[0], 5s);

    f.passPollWait();  // still pending
    EXPECT_TRUE(f.linking());
    // The user approves by the user code, and the service learns of it only at its next poll,
    // which is why another wait has to pass before the status is linked.
    f.link.approve(pending.userCode, {"matches:read", "forces:write"}, "Skald");
    f.passPollWait();
    const DruLinked* linked = f.linked();
    ASSERT_TRUE(linked);
    EXPECT_EQ(linked->username, "Skald");
    EXPECT_TRUE(linked->canWriteForces());
    ASSERT_EQ(f.link.links.size(), 1u);
    const DrumvaleLinkRoutes::Link& held = f.link.links.begin()->second;

    // The stored record, members in their order, and the token nowhere else.
    ASSERT_TRUE(pumpUntil([&] { return f.stored().has_value(); }));
    // Parsed as ordered_json because plain nlohmann::json sorts members by key, which would hide
    // the order they were written in.
    const nlohmann::ordered_json record = nlohmann::ordered_json::parse(*f.stored());
    std::vector<std::string> keys;
    for (auto it = record.begin(); it != record.end(); ++it) keys.push_back(it.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"server", "token", "linkId", "username", "scopes", "accountId"}));
    EXPECT_EQ(record["token"], held.token);
    EXPECT_EQ(record["server"], f.dru.baseUrl().toStdString());
    EXPECT_FALSE(f.mentionsAnywhere(held.token));
    // The device code is kept out of logs and messages just like the token; unlike the user code,
    // it is not meant to be shown.
    EXPECT_FALSE(f.mentionsAnywhere(f.link.pending[0].deviceCode));

    // Authorized calls carry it.
    const std::optional<ApiResponse> me = f.run(f.service->authorizedGet("/api/link/me"));
    ASSERT_TRUE(me);
    EXPECT_EQ(me->status, 200);
    EXPECT_EQ(f.dru.server().requests().back().header("authorization"), "Bearer " + held.token);
    EXPECT_FALSE(f.mentionsAnywhere(held.token));
}

TEST(DruAccountLink, RestoreNeedsNoApproval) {
    DruAccountFixture f;
    // The link is held for "uA", the value of the fixture's identity token, so the restore request
    // finds it and no user code is needed.
    f.link.addLink("uA", {"matches:read"}, "Old");
    f.make();
    f.run(f.service->connect());
    ASSERT_TRUE(f.linked());
    EXPECT_EQ(f.linked()->username, "Old");
    // The restored link carries the scopes it was given, here matches:read alone, so writing
    // forces is not allowed.
    EXPECT_FALSE(f.linked()->canWriteForces());
    EXPECT_EQ(f.dru.server().countRequests("/api/link/start"), 0);
    // One assertion is enough here, for the restore; an attempt that goes on to the start request
    // fetches a second one.
    EXPECT_EQ(f.maker.drumvale().calls, 1);
    EXPECT_FALSE(f.service->busy.value());
}

TEST(DruAccountLink, PollEndings) {
    struct Case {
        const char* what;
        std::function<void(DruAccountFixture&, const std::string& code)> act;
        std::string message;
    };
    // The last case has nothing but the status 410 to go by, and must end with the same message as
    // a code the server itself let expire.
    const std::vector<Case> cases = {
        {"declined", [](DruAccountFixture& f, const std::string& code) { f.link.deny(code); }, "The link was declined in Drumvale."},
        {"code gone", [](DruAccountFixture& f, const std::string& code) { f.link.expire(code); },
         "The code ran out. Start again to get a new one."},
        {"410 without a body",
         [](DruAccountFixture& f, const std::string&) { f.dru.setFault("/api/link/token", 410); },
         "The code ran out. Start again to get a new one."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DruAccountFixture f;
        startLinking(f);
        c.act(f, f.link.pending[0].userCode);
        // Waits for the attempt to end: an ended attempt records no further sleep, so the pump
        // stops when linking() turns false.
        f.passPollWait();
        EXPECT_TRUE(std::holds_alternative<DruUnlinked>(f.service->status.value()));
        EXPECT_EQ(f.service->message.value(), c.message);
        EXPECT_FALSE(f.stored());
    }
}

TEST(DruAccountLink, DeadlineIntervalsAndPassingFailures) {
    DruAccountFixture f;
    // The waits are 3 s (2.6 rounded), 10 s after the 429 and 10 s again after the 500. Polls
    // therefore go out at 3 s and 13 s, and the third wake-up at 23 s falls after the 20 s limit.
    f.link.startOverrides = {{"expiresIn", 20}, {"interval", 2.6}};
    startLinking(f);
    EXPECT_EQ(f.sleeps.back(), 3s);
    f.dru.setFault("/api/link/token", 429);
    f.passPollWait();
    EXPECT_EQ(f.sleeps.back(), 10s) << "a throttled poll waits 10 seconds";
    f.dru.setFault("/api/link/token", 500);
    f.passPollWait();
    EXPECT_TRUE(f.linking()) << "a server error does not end the attempt";
    EXPECT_EQ(f.sleeps.back(), 10s) << "and keeps the interval";
    const int polls = f.dru.server().countRequests("/api/link/token");
    // With the faults gone, neither of them can explain the ending; the unchanged poll count shows
    // that the service stopped by its own deadline.
    f.dru.clearFaults();
    f.passPollWait();  // 23 s after the start: past the 20-second deadline
    EXPECT_EQ(f.service->message.value(), "The code ran out. Start again to get a new one.");
    EXPECT_EQ(f.dru.server().countRequests("/api/link/token"), polls) << "no poll after the deadline";
}

TEST(DruAccountLink, PendingIntervalFollowsTheAnswer) {
    DruAccountFixture f;
    // An interval in a pending answer replaces the one in use, so the wait after the first poll is
    // 7 s.
    f.link.pendingExtras = {{"interval", 7}};
    startLinking(f);
    f.passPollWait();
    EXPECT_EQ(f.sleeps.back(), 7s);
}

TEST(DruAccountLink, ApprovalAfterCancelOrSignOutIsDropped) {
    for (const bool signOut : {false, true}) {
        SCOPED_TRACE(signOut ? "sign-out" : "cancel");
        DruAccountFixture f;
        startLinking(f);
        // Both ways out raise the attempt number, which tells a sleeping poll loop that its
        // attempt is over.
        const std::int64_t before = f.service->attempt();
        if (signOut)
            f.run(f.service->clearOnSignOut());
        else
            f.service->cancel();
        EXPECT_GT(f.service->attempt(), before);
        EXPECT_TRUE(std::holds_alternative<DruUnlinked>(f.service->status.value()));
        EXPECT_EQ(f.service->message.value(), "");
        // The server would now grant the link, so a poll sent by the old attempt would bring back
        // a token.
        f.link.approve(f.link.pending[0].userCode);
        f.clock.advance(f.sleeps.back());
        // passPollWait() would return at once here, since linking() is already false. A fixed
        // number of rounds gives a late poll the chance to show itself.
        for (int i = 0; i < 30; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        EXPECT_TRUE(std::holds_alternative<DruUnlinked>(f.service->status.value()));
        EXPECT_EQ(f.dru.server().countRequests("/api/link/token"), 0);
        EXPECT_FALSE(f.service->hasToken());
    }
}

TEST(DruAccountLink, ConnectFailuresTellTheUser) {
    struct Case {
        const char* what;
        std::function<void(DruAccountFixture&)> arrange;
        std::string message;
    };
    // The same status reads differently by who sent it: a 401 from the maker's server asks the
    // user to sign in, while a 401 from Drumvale says the account could not be confirmed. A 503
    // from either means linking is not available yet.
    const std::vector<Case> cases = {
        {"no identity token", [](DruAccountFixture& f) { f.token.token.reset(); }, "Sign in to Tallyhorn to link your Drumvale account."},
        {"maker refuses the user", [](DruAccountFixture& f) { f.maker.drumvale().status = 401; },
         "Sign in to Tallyhorn to link your Drumvale account."},
        {"assertion throttled", [](DruAccountFixture& f) { f.maker.drumvale().status = 429; },
         "Too many attempts. Please wait a few minutes and try again."},
        {"linking not open", [](DruAccountFixture& f) { f.maker.drumvale().status = 503; },
         "Linking is not available yet. Please try again later."},
        {"assertion without a value",
         [](DruAccountFixture& f) {
             // A successful status with an empty assertion is treated as no answer at all, so the
             // user sees the connection message.
             f.maker.drumvale().status = 200;
             f.maker.drumvale().body = R"({"assertion":""})";
         },
         "Could not reach Drumvale. Check your connection and try again."},
        {"Drumvale doubts the assertion", [](DruAccountFixture& f) { f.dru.setFault("/api/link/restore", 401); },
         "Drumvale could not confirm your Tallyhorn account. Please try again."},
        {"start closed", [](DruAccountFixture& f) { f.dru.setFault("/api/link/start", 503); },
         "Linking is not available yet. Please try again later."},
        {"start answer unreadable", [](DruAccountFixture& f) { f.link.startOverrides = {{"userCode", 5}}; },
         "Could not reach Drumvale. Check your connection and try again."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DruAccountFixture f;
        f.make();
        // Arranged after make() on purpose or not, this takes effect: the service holds a pointer
        // to the fixture's token and asks the servers only when connect() runs.
        c.arrange(f);
        f.run(f.service->connect());
        EXPECT_TRUE(std::holds_alternative<DruUnlinked>(f.service->status.value()));
        EXPECT_EQ(f.service->message.value(), c.message);
        // The busy flag has to fall after a failure too, because connect() does nothing while it
        // is set and the user could not try again.
        EXPECT_FALSE(f.service->busy.value());
    }
}

TEST(DruAccountLink, SecondConnectWhileBusyDoesNothing) {
    DruAccountFixture f;
    f.make();
    Future<void> first = f.service->connect();
    // The flag is up as soon as connect() returns, before any event has run; that is what turns
    // the second call away.
    EXPECT_TRUE(f.service->busy.value());
    f.run(f.service->connect());
    f.run(first);
    // These are the counts of a single connect, so the second call sent nothing of its own.
    EXPECT_EQ(f.maker.drumvale().calls, 2) << "one restore and one start assertion";
    EXPECT_EQ(f.dru.server().countRequests("/api/link/start"), 1);
}

// Links the fixture's service through a restore.
void linkedByRestore(DruAccountFixture& f) {
    f.link.addLink("uA");
    f.make();
    f.run(f.service->connect());
    ASSERT_TRUE(f.linked());
}

TEST(DruAccountLink, DisconnectOutcomes) {
    struct Case {
        int status;  // forced; 0: the server's own answer
        bool ends;
    };
    // A 404 or 401 means the server no longer honours the link, so it ends on this side as well.
    // After a 500 the link may still exist, so status and stored record stay and the user can try
    // again.
    for (const Case c : {Case{0, true}, Case{404, true}, Case{401, true}, Case{500, false}}) {
        SCOPED_TRACE(c.status);
        DruAccountFixture f;
        linkedByRestore(f);
        f.link.unlinkStatus = c.status;
        f.run(f.service->disconnect());
        EXPECT_EQ(std::holds_alternative<DruUnlinked>(f.service->status.value()), c.ends);
        EXPECT_EQ(f.stored().has_value(), !c.ends);
        EXPECT_EQ(f.service->message.value(), c.ends ? "" : "Could not end the link. Please try again.");
        if (c.status == 0) {
            EXPECT_TRUE(f.link.links.empty());
        }
    }
}

// An authorized call gives no response when there is no link or when a 401 ends it, and hands over
// the response for a status such as 403. If the server cannot be reached it throws, as the next
// test shows.
TEST(DruAccountLink, AuthorizedCalls) {
    DruAccountFixture f;
    f.make();
    EXPECT_FALSE(f.run(f.service->authorizedGet("/api/matches")));
    EXPECT_EQ(f.dru.server().countRequests("/api/matches"), 0) << "nothing is sent without a link";

    // The helper calls make() again, so from here on a new service replaces the one above, on the
    // same servers and store.
    linkedByRestore(f);
    f.dru.setFault("/api/matches", 403);
    const std::optional<ApiResponse> refused = f.run(f.service->authorizedSend("POST", "/api/matches", Json{{"a", 1}}));
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->status, 403);
    EXPECT_TRUE(f.linked()) << "a 403 keeps the link";
    // Compared byte for byte: the JSON goes out in compact form, without spaces.
    EXPECT_EQ(f.dru.server().requests().back().body, QByteArray(R"({"a":1})"));

    f.dru.setFault("/api/matches", 401);
    EXPECT_FALSE(f.run(f.service->authorizedGet("/api/matches")));
    EXPECT_TRUE(std::holds_alternative<DruUnlinked>(f.service->status.value()));
    EXPECT_EQ(f.service->message.value(), "The link was ended in Drumvale.");
    EXPECT_FALSE(f.stored());

}

TEST(DruAccountLink, UnreachableServerKeepsTheLink) {
    DruAccountFixture f;
    f.serverOverride = "http://127.0.0.1:9";  // nothing listens there
    // The record's server must equal the one the service is made with, or load() would drop it.
    // Server, token and link id are enough; user name and scopes may be missing.
    f.run(f.storage.writeSecret(Json{{"server", *f.serverOverride}, {"token", "tok"}, {"linkId", "l1"}}.dump()));
    f.make();
    f.run(f.service->load());
    ASSERT_TRUE(f.linked());
    Future<std::optional<ApiResponse>> lost = f.service->authorizedGet("/api/matches");
    // A failed future is ready too; result() then throws the failure, which the try block below
    // catches.
    ASSERT_TRUE(pumpUntil([&] { return lost.isReady(); }));
    try {
        (void)lost.result();
        ADD_FAILURE() << "expected a failure";
    } catch (const DruLinkException& e) {
        EXPECT_EQ(e.failure(), DruLinkFailure::unreachable);
        // No response arrived, so there is no status code to report.
        EXPECT_FALSE(e.statusCode());
    }
    for (int i = 0; i < 30; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    EXPECT_TRUE(f.linked()) << "neither the failed call nor the failed check at start ends the link";
    EXPECT_TRUE(f.stored());
}

TEST(DruAccountStart, StoredLinks) {
    struct Case {
        const char* what;
        std::function<std::string(DruAccountFixture&)> record;  // empty: none stored
        int meFault;                                            // 0: the server's answer
        bool linkedAfter;
        // Whether the record is still in the store afterwards. This can differ from linkedAfter:
        // an unreadable record gives no link but is left in place.
        bool kept;
        std::string message;
    };
    const auto goodRecord = [](DruAccountFixture& f) {
        const DrumvaleLinkRoutes::Link& link = f.link.addLink("uA", {"matches:read"}, "Keeper");
        return Json{{"server", f.dru.baseUrl().toStdString()}, {"token", link.token}, {"linkId", link.id},
                    {"username", "Keeper"}, {"scopes", {"matches:read"}}, {"accountId", "acc-uA"}}.dump();
    };
    const std::vector<Case> cases = {
        {"nothing stored", [](DruAccountFixture&) { return std::string(); }, 0, false, false, ""},
        {"another server",
         [](DruAccountFixture&) { return Json{{"server", "https://elsewhere.example"}, {"token", "t"}}.dump(); }, 0, false, false, ""},
        {"no token", [](DruAccountFixture& f) { return Json{{"server", f.dru.baseUrl().toStdString()}}.dump(); }, 0, false, false, ""},
        {"unreadable stays in place", [](DruAccountFixture&) { return std::string("{not json"); }, 0, false, true, ""},
        {"a good link", goodRecord, 0, true, true, ""},
        {"ended in Drumvale", goodRecord, 401, false, false, "The link was ended in Drumvale."},
        {"server trouble keeps it", goodRecord, 500, true, true, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DruAccountFixture f;
        const std::string record = c.record(f);
        if (!record.empty()) f.run(f.storage.writeSecret(record));
        // The fault has to be in place before load(), which starts the check against /api/link/me.
        if (c.meFault) f.dru.setFault("/api/link/me", c.meFault);
        f.make();
        f.run(f.service->load());
        // `what` is a C string, so it is compared through std::string; a plain == would compare
        // pointers. Cases with a fault belong here too: load() does not wait for the server, so
        // even a link about to be ended by a 401 shows first.
        if (c.what == std::string("a good link") || c.meFault) {
            EXPECT_TRUE(f.linked()) << "shown as linked at once";
        }
        // The check the start began may still be on its way: one more, waited for, settles it.
        f.run(f.service->verify());
        EXPECT_EQ(f.linked() != nullptr, c.linkedAfter);
        EXPECT_EQ(f.stored().has_value(), c.kept);
        EXPECT_EQ(f.service->message.value(), c.message);
        if (record.empty()) {
            EXPECT_TRUE(f.dru.server().requests().empty()) << "no request without a stored link";
        }
    }
}

}  // namespace
}  // namespace tallyhorn

#include "app/base/service_registry.h"
#include "app/shell/preference_sync_setup.h"

namespace tallyhorn {
namespace {

// Unlike disconnect(), which asks the server to end the link, signing out clears only this device.
TEST(DruAccountSignOut, TheSignOutStepDropsTheLinkWithoutAsking) {
    test::DruAccountFixture f;
    f.link.addLink("uA");
    f.make();
    f.run(f.service->connect());
    ASSERT_TRUE(f.linked());
    // The registry holds the fixture's service for the length of the step only.
    ServiceRegistry::shared().put(std::shared_ptr<DruAccountService>(f.service.get(), [](DruAccountService*) {}));
    const SignOutSteps steps = registeredSignOutSteps();
    ASSERT_TRUE(steps.clearCompanionLink);
    // Forgets the requests of the connect above, so that the empty list further down speaks for
    // the sign-out step alone.
    f.dru.server().clearRequests();
    f.run(steps.clearCompanionLink());
    // The registered pointer has a deleter that does nothing and does not keep the service alive,
    // so it must be gone before the fixture destroys the service.
    ServiceRegistry::shared().remove<DruAccountService>();
    EXPECT_TRUE(std::holds_alternative<DruUnlinked>(f.service->status.value()));
    EXPECT_FALSE(f.stored());
    EXPECT_TRUE(f.dru.server().requests().empty()) << "the server keeps the link for the next sign-in";
    EXPECT_EQ(f.link.links.size(), 1u);
    // The next connect of the same account finds it again without an approval.
    f.run(f.service->connect());
    EXPECT_TRUE(f.linked());
    EXPECT_EQ(f.dru.server().countRequests("/api/link/start"), 0);
}

}  // namespace
}  // namespace tallyhorn
