// The forces client: what each answer of a write means, and reads and writes through the
// account link against the Drumvale stand-in.
#include "app/drumvale/force/forces_api.h"

#include "../account/dru_account_fixture.h"
#include "support/servers/drumvale_stand_in_forces.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace tallyhorn {
namespace {

using test::DruAccountFixture;

const std::string kForce =
    R"({"id":"F1","version":5,"name":"Host","faction":"iron","subfaction":null,"units":[],"externalId":"list-1"})";

TEST(DruForcesApiTest, EveryAnswerOfAWriteIsOneOutcome) {
    struct Case {
        const char* method;
        int status;
        std::string body;
        std::string outcome;
        std::optional<std::string> code;
    };
    // The status is weighed before the body: a 500 stays unreachable even with a good force in it.
    // A 200 for a PUT counts only with a readable force, so an id alone is not a success. A 409
    // depends on the method. For POST it is taken only when the reason is external-id-exists and
    // the force is there; without the force, or with force-limit, it is a refusal that carries the
    // reason as its code. For PUT it is a conflict, with the reason version or with none.
    const std::vector<Case> cases = {
        {"DELETE", 200, R"({"force":)" + kForce + "}", "DruForceDeleted", std::nullopt},
        {"POST", 201, R"({"force":)" + kForce + "}", "DruForceWritten", std::nullopt},
        {"PUT", 200, R"({"force":{"id":"F1"}})", "DruForceUnreachable", std::nullopt},
        {"PUT", 200, "not json", "DruForceUnreachable", std::nullopt},
        {"PUT", 404, "", "DruForceMissing", std::nullopt},
        {"POST", 409, R"({"reason":"external-id-exists","force":)" + kForce + "}", "DruForceTaken", std::nullopt},
        {"POST", 409, R"({"reason":"external-id-exists"})", "DruForceRefused", std::string("external-id-exists")},
        {"POST", 409, R"({"reason":"force-limit","force":)" + kForce + "}", "DruForceRefused", std::string("force-limit")},
        {"PUT", 409, R"({"force":)" + kForce + "}", "DruForceConflict", std::nullopt},
        {"PUT", 409, R"({"reason":"version","force":)" + kForce + "}", "DruForceConflict", std::nullopt},
        {"PUT", 503, "", "DruForceUnreachable", std::nullopt},
        {"PUT", 500, R"({"force":)" + kForce + "}", "DruForceUnreachable", std::nullopt},
        {"PUT", 422, R"({"reason":"unknown-key","error":"Unknown unit."})", "DruForceRefused", std::string("unknown-key")},
        {"PUT", 400, R"({"error":""})", "DruForceRefused", std::nullopt},
    };
    for (const Case& c : cases) {
        const DruForceWrite outcome = DruForcesApi::outcomeOf(c.method, c.status, c.body);
        EXPECT_EQ(nameOf(outcome), c.outcome) << c.method << " " << c.status << " " << c.body;
        // Only a refusal has a code to compare; in the other rows the last column is a filler and
        // is not looked at.
        if (const auto* refused = std::get_if<DruForceRefused>(&outcome)) {
            EXPECT_EQ(refused->code, c.code) << c.status << " " << c.body;
        }
    }
    const auto taken = DruForcesApi::outcomeOf("POST", 409, R"({"reason":"external-id-exists","force":)" + kForce + "}");
    EXPECT_EQ(std::get<DruForceTaken>(taken).force.version, 5);

    // The reason text: the server's own, the fixed one for 403, or the default for an empty one.
    const auto own = std::get<DruForceRefused>(DruForcesApi::outcomeOf("PUT", 422, R"({"reason":"unknown-key","error":"Unknown unit."})"));
    EXPECT_EQ(own.reason, "Unknown unit.");
    EXPECT_TRUE(own.retry());
    // For 403 neither the sent reason nor the sent error survives: "scope" becomes "forbidden" and
    // "No." becomes the fixed text. Repeating the write cannot help until the user links again, so
    // retry() is false, unlike for the 422 above.
    const auto forbidden = std::get<DruForceRefused>(DruForcesApi::outcomeOf("PUT", 403, R"({"reason":"scope","error":"No."})"));
    EXPECT_EQ(forbidden.reason, "This link cannot change your forces. Link again in Settings.");
    EXPECT_EQ(forbidden.code, "forbidden");
    EXPECT_FALSE(forbidden.retry());
    EXPECT_EQ(std::get<DruForceRefused>(DruForcesApi::outcomeOf("PUT", 400, R"({"error":""})")).reason, "Drumvale would not keep this force.");
}

class DruForcesApiServerTest : public ::testing::Test {
protected:
    // The service exists only after make(), so api starts out empty and is replaced once the link
    // is connected. By then routes is already in place, since members are built before this body
    // runs.
    DruForcesApiServerTest() {
        f.link.addLink("uA");
        f.make();
        f.run(f.service->connect());
        api = DruForcesApi(f.service.get());
    }
    DruAccountFixture f;
    test::DrumvaleForceRoutes routes{f.dru, f.link};
    DruForcesApi api;
    DruForcePayload payload{"abcdef", "Host", "iron", std::nullopt, {{"captain", std::string("axe"), std::nullopt}}};
};

TEST_F(DruForcesApiServerTest, WritesAndReadsGoThroughTheLink) {
    const DruForceWrite made = f.run(api.create(payload, "list 1"));
    ASSERT_TRUE(std::holds_alternative<DruForceWritten>(made)) << nameOf(made);
    const DruRemoteForce force = std::get<DruForceWritten>(made).force;
    EXPECT_EQ(force.externalId, "list 1");
    EXPECT_EQ(force.source, "tallyhorn");
    EXPECT_FALSE(routes.bodies.back().contains("baseVersion"));

    payload.name = "Renamed";
    // One version behind is a conflict. The same save with the current version then goes through
    // and moves the version up by exactly one, so the refused attempt changed nothing.
    const DruForceWrite stale = f.run(api.save(force.id, payload, force.version - 1, "list 1"));
    ASSERT_TRUE(std::holds_alternative<DruForceConflict>(stale)) << nameOf(stale);
    const DruForceWrite saved = f.run(api.save(force.id, payload, force.version, "list 1"));
    ASSERT_TRUE(std::holds_alternative<DruForceWritten>(saved)) << nameOf(saved);
    EXPECT_EQ(std::get<DruForceWritten>(saved).force.version, force.version + 1);
    EXPECT_EQ(routes.bodies.back()["baseVersion"], force.version);

    const auto all = f.run(api.changes());
    ASSERT_TRUE(all);
    ASSERT_EQ(all->forces.size(), 1u);
    EXPECT_EQ(all->forces[0].payload.name, "Renamed");

    // The force id is one path segment; the time goes percent-encoded.
    const auto page = f.run(api.changes(std::string("2026-03-01T00:00:00+01:00")));
    ASSERT_TRUE(page);
    // The plus of the time offset must go as %2B, since a bare plus in a query can be read as a
    // space.
    EXPECT_EQ(routes.calls.back(), "GET /api/forces?since=2026-03-01T00%3A00%3A00%2B01%3A00");
    // With a bare slash the id would become two segments. No force a/b is held, so the delete
    // comes back as missing.
    const DruForceWrite gone = f.run(api.remove("a/b", 1));
    EXPECT_TRUE(std::holds_alternative<DruForceMissing>(gone));
    EXPECT_EQ(routes.calls.back(), "DELETE /api/forces/a%2Fb?baseVersion=1");
    // force is the value from the create, so the save made since then has to be added to its
    // version by hand.
    EXPECT_TRUE(std::holds_alternative<DruForceDeleted>(f.run(api.remove(force.id, force.version + 1))));
}

TEST_F(DruForcesApiServerTest, FailedReadsRaiseAndAnEndedLinkGivesNothing) {
    // The same 502 shows in two ways: a read throws, a write returns DruForceUnreachable as a
    // value.
    f.dru.setFault("/api/forces", 502);
    EXPECT_THROW(f.run(api.changes()), DruLinkException);
    EXPECT_TRUE(std::holds_alternative<DruForceUnreachable>(f.run(api.create(payload, "l"))));
    f.dru.clearFaults();
    routes.readAnswers.push_back({200, "[]"});
    EXPECT_THROW(f.run(api.changes()), DruLinkException);
    routes.readAnswers.push_back({200, R"({"forces":{}})"});
    EXPECT_THROW(f.run(api.changes()), std::exception);

    // A 401 ends the link for every caller.
    f.dru.setFault("/api/forces", 401);
    // Here the read gives an empty optional rather than throwing, so a caller can tell an ended
    // link from a failed read.
    EXPECT_FALSE(f.run(api.changes()));
    EXPECT_FALSE(f.linked());
    EXPECT_TRUE(std::holds_alternative<DruForceUnlinked>(f.run(api.create(payload, "l"))));
}

}  // namespace
}  // namespace tallyhorn
