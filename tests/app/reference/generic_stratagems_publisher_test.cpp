/*
 * Publishes two editions' edition-wide stratagem lists through the API server and checks what
 * arrives there and in the document store. Two providers with fixed lists take the place of the
 * 10th and 11th edition references; the first list is fetched and uploaded before the second is
 * even asked for. The tests read that order from the requests the test server recorded and from
 * call counters on the providers. Publishing succeeds only for a signed-in administrator, so each
 * test sets up the account state before it calls publish.
 */
#include "app/reference/generic_stratagems_publisher.h"

#include "app/reference/reference_data_provider.h"
#include "core/gamedata/reference_records.h"
#include "support/cloud_client_fixture.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace tallyhorn {
namespace {

using test::cloud::failureOf;
using test::cloud::wait;

constexpr const char* kEmail = "admin@example.com";
constexpr const char* kPassword = "pw-Quiet-Lantern-4";
constexpr const char* kUser = "user-admin";

// Only the name and cost vary; the other texts are fixed so that the JSON test can compare them.
// The id and phases are filled too, although the nine expected keys leave them out, which makes an
// unwanted key show up in the comparison.
Stratagem stratagem(const std::string& name, std::int64_t cp) {
    Stratagem s;
    s.id = "id-" + name;
    s.name = name;
    s.cpCost = cp;
    s.whenRules = "Your Shooting phase.";
    s.targetRules = "One unit.";
    s.effectRules = "Re-roll hits.";
    s.restrictionRules = "Once per turn.";
    s.key = "yourturn";
    s.secondaryEffect = "Also re-roll wounds.";
    s.secondaryEffectAdditionalCpCost = 1;
    s.phases = {"Shooting"};
    return s;
}

// A reference whose edition-wide stratagems are fixed; `onAsked` runs when they are asked for.
class FixedStratagems : public ReferenceDataProvider {
public:
    explicit FixedStratagems(std::vector<Stratagem> list) : list_(std::move(list)) {}
    // The counter and the hook come before the list is handed over, so a hook can change server
    // state after the previous upload and before this one.
    Future<std::vector<Stratagem>> getGenericStratagems() override {
        ++asked;
        // Calling an empty std::function throws, and most providers here have no hook.
        if (onAsked) onAsked();
        return Future<std::vector<Stratagem>>::ready(list_);
    }
    int asked = 0;
    std::function<void()> onAsked;

private:
    std::vector<Stratagem> list_;
};

TEST(GenericStratagemJson, HoldsTheNineFieldsInOrderWithTheCostAsText) {
    const Json json = GenericStratagemsPublisher::toJson(stratagem("Grenade", 2));
    std::vector<std::string> keys;
    // The expected order is not alphabetical, so a JSON type that sorts its keys would fail the
    // comparison below.
    for (const auto& item : json.items()) keys.push_back(item.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"name", "cpCost", "whenRules", "targetRules", "effectRules", "restrictionRules", "key",
                                              "secondaryEffect", "secondaryEffectAdditionalCpCost"}));
    EXPECT_EQ(json["name"], "Grenade");
    EXPECT_EQ(json["cpCost"], "2") << "the cost goes as text";
    EXPECT_EQ(json["whenRules"], "Your Shooting phase.");
    EXPECT_EQ(json["key"], "yourturn");
    EXPECT_EQ(json["secondaryEffectAdditionalCpCost"], 1) << "the extra cost goes as held";
}

class GenericStratagemsPublisherTest : public ::testing::Test, protected test::CloudClientStandIns {
protected:
    void SetUp() override {
        identity.addAccount(kEmail, kPassword, kUser);
        service = makeService();
    }
    // Signing in does not grant the right. The user id is entered separately for the API and for
    // the document store, so a test can take away one right and leave the other.
    void signInAsAdmin() {
        wait(service->signInWithEmailAndPassword(kEmail, kPassword));
        api.admins.insert(kUser);
        docstore.admins.insert(kUser);
    }
    // The uploads the API server received, in order: (query, body).
    std::vector<std::pair<QString, nlohmann::json>> uploads() {
        // Picks the uploads out of everything the server received. A refused upload is listed as
        // well, because the list holds requests and not successes. A body that is not JSON makes
        // parse throw and fails the test.
        std::vector<std::pair<QString, nlohmann::json>> out;
        for (const auto& request : api.server().requests())
            if (request.method == "POST" && request.path == "/api/config/generic-stratagems")
                out.emplace_back(request.query, nlohmann::json::parse(request.body.toStdString()));
        return out;
    }
    // Reads the two members when called, so a test that replaces one of them must do so before it
    // calls this.
    GenericStratagemsPublisher::Sources sources() { return {tenth, eleventh}; }

    std::unique_ptr<FirebaseRestService> service;
    std::shared_ptr<FixedStratagems> tenth =
        std::make_shared<FixedStratagems>(std::vector<Stratagem>{stratagem("Grenade", 1), stratagem("Counter-offensive", 2)});
    std::shared_ptr<FixedStratagems> eleventh = std::make_shared<FixedStratagems>(std::vector<Stratagem>{stratagem("Rapid Ingress", 1)});
};

TEST_F(GenericStratagemsPublisherTest, SendsTheTenthEditionThenTheEleventh) {
    signInAsAdmin();
    wait(GenericStratagemsPublisher::publish(service.get(), sources()));
    const auto sent = uploads();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].first, "") << "the 10th edition goes without an edition query";
    ASSERT_EQ(sent[0].second["stratagems"].size(), 2u);
    EXPECT_EQ(sent[0].second["stratagems"][0]["name"], "Grenade");
    EXPECT_EQ(sent[0].second["stratagems"][1]["cpCost"], "2");
    EXPECT_EQ(sent[1].first, "edition=11e");
    ASSERT_EQ(sent[1].second["stratagems"].size(), 1u);
    EXPECT_EQ(sent[1].second["stratagems"][0]["name"], "Rapid Ingress");
    const auto document = docstore.document("config/generic_strats");
    ASSERT_TRUE(document) << "the 10th edition's list is also kept in the configuration document";
    // The document store holds typed values: a list sits under arrayValue.values, an object under
    // mapValue.fields and a text under stringValue.
    EXPECT_EQ((*document)["stratagems"]["arrayValue"]["values"][0]["mapValue"]["fields"]["name"]["stringValue"], "Grenade");
}

TEST_F(GenericStratagemsPublisherTest, AnEmptyTenthEditionListIsStillSentFirst) {
    signInAsAdmin();
    tenth = std::make_shared<FixedStratagems>(std::vector<Stratagem>{});
    wait(GenericStratagemsPublisher::publish(service.get(), sources()));
    const auto sent = uploads();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].first, "");
    // The type is checked on its own because empty() is also true for a JSON null.
    EXPECT_TRUE(sent[0].second["stratagems"].is_array());
    EXPECT_TRUE(sent[0].second["stratagems"].empty());
    EXPECT_EQ(sent[1].first, "edition=11e");
}

TEST_F(GenericStratagemsPublisherTest, AFailedEleventhEditionLeavesTheTenthInPlace) {
    signInAsAdmin();
    // The administrator loses the right between the two uploads.
    eleventh->onAsked = [this] { api.admins.erase(kUser); };
    // The second upload reaches the server and is refused there, so the publication fails as a
    // whole although two requests are counted below.
    EXPECT_EQ(failureOf(GenericStratagemsPublisher::publish(service.get(), sources())), "Failed to upload generic stratagems to R2");
    const auto sent = uploads();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_TRUE(docstore.document("config/generic_strats")) << "the 10th edition's upload stays";
}

TEST_F(GenericStratagemsPublisherTest, FailuresStopBeforeTheNextUpload) {
    // Each row gives the account state, the expected message and how often each provider is asked.
    // Without a service nothing is asked (0, 0); signed out, the 10th edition's list is still read
    // once before the missing token ends the run (1, 0).
    const struct {
        const char* what;
        bool signedIn;
        bool apiAdmin;
        bool withService;
        const char* failure;
        int tenthAsked;
        int eleventhAsked;
    } cases[] = {
        {"no identity service", true, true, false, "The cloud identity service is not available", 0, 0},
        {"signed out", false, true, true, "No valid authentication token", 1, 0},
        {"not an administrator", true, false, true, "Failed to upload generic stratagems to R2", 1, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The providers live through all rows, so their counters start again for each one.
        tenth->asked = eleventh->asked = 0;
        if (c.signedIn) {
            signInAsAdmin();
            // This has to follow signInAsAdmin, which grants the right again. The document store's
            // right stays.
            if (!c.apiAdmin) api.admins.clear();
        } else {
            wait(service->signOut());
        }
        // The server keeps its requests from row to row, so each row is measured against the count
        // at its start.
        const std::size_t before = uploads().size();
        EXPECT_EQ(failureOf(GenericStratagemsPublisher::publish(c.withService ? service.get() : nullptr, sources())), c.failure);
        EXPECT_EQ(tenth->asked, c.tenthAsked);
        EXPECT_EQ(eleventh->asked, c.eleventhAsked) << "the 11th edition waits for the 10th edition's upload";
        // A refused upload may still have been received, which allows one more request; two more
        // would mean that publishing went on after the failure.
        EXPECT_LE(uploads().size(), before + 1);
    }
}

}  // namespace
}  // namespace tallyhorn
