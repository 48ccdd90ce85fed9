#include "app/account/firebase_account_session.h"
#include "app/export/export_files.h"
#include "app/export/integration_visibility_service.h"
#include "app/export/outside_services.h"
#include "app/support/fake_clock.h"
#include "core/export/outside_viewers.h"
#include "core/export/yellow_scribe_roster.h"
#include "core/util/log.h"
#include "support/cloud_client_fixture.h"
#include "support/servers/export_stand_ins.h"
#include "support/servers/mirror_stand_in.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <map>
#include <set>

namespace tallyhorn {
namespace {

using test::cloud::failureOf;
using test::cloud::pumpUntil;
using test::cloud::wait;

class OutsideUploadsTest : public ::testing::Test {
protected:
    // The uploads member is already constructed when this runs, so the tests rely on it looking up
    // the base addresses when a request is made and not earlier.
    void SetUp() override {
        auspex.installEnvironment();
        scribe.installEnvironment();
        api.installEnvironment();
    }
    // Environment variables outlive the fixture. Left set, they would send later tests in the same
    // process to servers that are gone.
    void TearDown() override {
        for (const char* name : {"TALLYHORN_AUSPEX_BASE", "TALLYHORN_YELLOWSCRIBE_BASE", "TALLYHORN_API_BASE"}) qunsetenv(name);
    }
    bool loggedAnywhere(const std::string& part) const {
        for (const auto& line : lines)
            if (line.find(part) != std::string::npos) return true;
        return false;
    }

    test::AuspexArrayStandIn auspex;
    test::YellowScribeStandIn scribe;
    test::MirrorStandIn api;
    OutsideUploads uploads;
    // Declared before the sink, whose callback appends to it, so the vector still exists until the
    // sink has been destroyed.
    std::vector<std::string> lines;
    ScopedLogSink sink{[this](LogLevel, std::string_view text) { lines.emplace_back(text); }};
};

TEST_F(OutsideUploadsTest, AuspexArrayAnswersAndTheirErrors) {
    const std::string request = AuspexArrayShare::requestBody("{\"a\":1}", "My_List.json");
    const std::string link = wait(uploads.createAuspexArrayShareUrl(request));
    EXPECT_EQ(link, auspex.baseUrl().toStdString() + "/s/1");
    ASSERT_EQ(auspex.accepted.size(), 1u);
    EXPECT_EQ(auspex.accepted[0].toStdString(), request);
    EXPECT_EQ(auspex.server().requests().back().header("content-type"), "application/json");
    EXPECT_FALSE(loggedAnywhere("/s/1"));  // the share link is not logged whole

    // The count in the last message is the length of the whole link: the scheme and host shown
    // take 21 characters, so 4 of the 25 are left out of the message.
    const std::pair<std::string, std::string> refusals[] = {
        {"busy", "busy"},
        {"empty", "HTTP 500"},
        {"noUrl", "Missing share URL from Auspex Array."},
        {"plainHttpLink", "Auspex Array gave a link that is not https: http://auspex.invalid (25 chars)"},
    };
    for (const auto& [mode, message] : refusals) {
        auspex.mode = mode;
        EXPECT_EQ(failureOf(uploads.createAuspexArrayShareUrl(request)), message) << mode;
    }
    // Back to normal answers, so the refusal that follows can come only from the shape of the
    // request body.
    auspex.mode.clear();
    EXPECT_EQ(failureOf(uploads.createAuspexArrayShareUrl("{\"attacker\":{}}")), "malformed share request");
}

TEST_F(OutsideUploadsTest, YellowScribeTakesOneUtf8EntryAndReportsItsRefusals) {
    // A name with non-ASCII letters, blanks, a slash and a colon.
    const std::string name = YellowScribeRoster::sanitizeFilename("W\xC3\xA4" "chter: a/b list");
    // An assertion that ends the test, because the later checks build on this name. The colon and
    // the slash are replaced and so are the blanks, which gives two underscores after the first
    // word; the non-ASCII letter is kept.
    ASSERT_EQ(name, "W\xC3\xA4" "chter__a_b_list");
    // The entry inside the archive needs its .ros ending added here, while the upload below takes
    // the bare name and adds .rosz itself.
    const QByteArray zip = ExportFiles::zipSingleEntry(QString::fromStdString(name) + QStringLiteral(".ros"), "<roster/>");
    EXPECT_EQ(wait(uploads.uploadYellowScribe(name, zip)), "TS-1234");
    ASSERT_EQ(scribe.uploads.size(), 1u);
    EXPECT_EQ(scribe.uploads[0].filename.toStdString(), name + ".rosz");
    // Comparing the entry name byte for byte shows that its UTF-8 letters survive the zip header.
    EXPECT_EQ(scribe.uploads[0].entryNames, std::vector<std::string>{name + ".ros"});
    EXPECT_EQ(scribe.uploads[0].content, "<roster/>");

    scribe.err = "Roster not supported";
    EXPECT_EQ(failureOf(uploads.uploadYellowScribe(name, zip)), "Roster not supported");
    // The refusal set above must be cleared first, or it could hide the complaint about the bytes
    // that are not a zip.
    scribe.err.reset();
    EXPECT_EQ(failureOf(uploads.uploadYellowScribe(name, "not a zip")), "expected a zip of one .ros file");
    // A failing status is turned into a readable reason with a prefix, unlike the service's own
    // refusal above, which is passed on word for word.
    scribe.failStatus = 503;
    EXPECT_EQ(failureOf(uploads.uploadYellowScribe(name, zip)), "Failed to upload roster: Service unavailable");
}

TEST_F(OutsideUploadsTest, ShareServiceProbeNeedsA200) {
    // Nothing is returned; the probe passes if its future does not fail.
    wait(uploads.probeShareService());
    EXPECT_EQ(api.exportRoutes.lastUserAgent, "Tallyhorn/1.0");
    // 204 is in the success range too, so this list shows that only an exact 200 counts, not any
    // 2xx status.
    for (const int status : {204, 500, 404}) {
        api.exportRoutes.healthStatus = status;
        EXPECT_EQ(failureOf(uploads.probeShareService()), "Share service endpoint not reachable") << status;
    }
}

TEST(OutsideServices, BaseAddressesAreSettingsAndLinksAreLoggedByHostOnly) {
    // The setting ends in a slash and the result does not, so a path can be appended without
    // doubling it.
    qputenv("TALLYHORN_VIEWER_ARMY_ASSIST_BASE", "http://127.0.0.1:9/");
    EXPECT_EQ(OutsideServices::viewerBase(OutsideViewer::armyAssist), "http://127.0.0.1:9");
    qunsetenv("TALLYHORN_VIEWER_ARMY_ASSIST_BASE");
    EXPECT_TRUE(OutsideServices::viewerBase(OutsideViewer::armyAssist).startsWith("https://"));
    // The path and query are left out, and only the full length is told: 21 characters of scheme
    // and host, 12 of path and 4 of query make 37.
    EXPECT_EQ(OutsideServices::describeLink("https://share.example/s/SECRET-ID?x=1"), "https://share.example (37 chars)");
    // An https link passes for any of these hosts, plain http only for the local machine, and
    // other schemes are refused.
    const std::pair<const char*, bool> links[] = {{"https://a.example/x", true},   {"http://127.0.0.1:5/x", true},
                                                  {"http://localhost/x", true},    {"http://a.example/x", false},
                                                  {"javascript:alert(1)", false},  {"file:///etc/passwd", false}};
    for (const auto& [link, safe] : links) EXPECT_EQ(OutsideServices::isSafeLink(QUrl(link)), safe) << link;
}

// ---- Visibility flags ----------------------------------------------------------------------------

// A cloud client whose configuration answers the test sets, or holds back.
class ScriptedCloud : public AccountSession {
public:
    bool hasCloudClient() const override { return true; }
    Future<IntegrationConfig> getIntegrationConfig(std::string key, std::string label) override {
        (void)label;
        // Recorded before the outcome is chosen, so the list also counts keys that fail or are
        // never answered.
        asked.push_back(key);
        if (failing.count(key)) return Future<IntegrationConfig>::failed(std::make_exception_ptr(std::runtime_error("boom")));
        if (held.count(key)) return held[key].future();
        // A key the test did not set gets a default-constructed configuration, since the map
        // creates the missing entry.
        return Future<IntegrationConfig>::ready(answers[key]);
    }
    std::map<std::string, IntegrationConfig> answers;
    // Naming a key is enough to hold it back: the subscript inserts an open promise, which is why
    // the tests have bare statements such as held followed by a key.
    std::map<std::string, Promise<IntegrationConfig>> held;
    std::set<std::string> failing;
    std::vector<std::string> asked;
};

TEST(IntegrationVisibility, FlagsFollowTheDocumentsAndFallToFalseOnAnyDoubt) {
    ScriptedCloud cloud;
    test::FakeClock clock;
    bool offline = false;
    // The offline flag is captured by reference, so the test can cut the connection later without
    // building a new service.
    IntegrationVisibilityService service({&cloud, &clock, [&] { return Future<bool>::ready(offline); }});
    for (const Integration i : IntegrationVisibilityService::viewers) EXPECT_FALSE(service.isVisible(i));

    cloud.answers["armyassist"] = {true, true};
    cloud.answers["war40k"] = {false, true};   // no "11th": 10th-edition lists only
    cloud.answers["gamedatacards"] = {true, true};
    cloud.failing.insert("findmylist");
    cloud.held["auspexarray"];                  // answers after the 4 s limit
    Future<void> refresh = service.refreshExportVisibility();
    // All seven questions must be out before the clock moves; otherwise a check could start after
    // the jump and not run into its limit.
    pumpUntil([&] { return cloud.asked.size() == 7; });
    clock.advance(std::chrono::seconds(4));
    cloud.held["auspexarray"].setValue(AccountSession::IntegrationConfig{true, true});
    wait(std::move(refresh));
    // The comparison covers the order as well and shows that each key was asked just once, even
    // the failing and the held one.
    EXPECT_EQ(cloud.asked, (std::vector<std::string>{"armyassist", "war40k", "auspexarray", "adeptusminimus", "daimonunitcrunch",
                                                     "gamedatacards", "findmylist"}));
    EXPECT_TRUE(service.armyAssistVisible.value() && service.armyAssistEleventh.value());
    EXPECT_TRUE(service.war40kVisible.value());
    EXPECT_FALSE(service.war40kEleventh.value());
    EXPECT_TRUE(service.isOffered(Integration::war40k, false));
    // The second argument stands for an 11th-edition list: visible is true but the eleventh flag
    // is false, so only the call with false is offered.
    EXPECT_FALSE(service.isOffered(Integration::war40k, true));
    EXPECT_TRUE(service.gameDatacardsVisible.value() && service.gameDatacardsEleventh.value());
    EXPECT_FALSE(service.auspexArrayVisible.value());  // late answer dropped
    EXPECT_FALSE(service.findMyListVisible.value());
    EXPECT_FALSE(service.pennonfellVisible.value());   // not a viewer: a refresh leaves it

    // Offline: nothing is asked and the flags stay.
    offline = true;
    cloud.asked.clear();
    wait(service.refreshExportVisibility());
    EXPECT_TRUE(cloud.asked.empty());
    EXPECT_TRUE(service.armyAssistVisible.value());

    // A check with no cloud client at all sets false.
    AccountSession none;
    IntegrationVisibilityService without({&none, &clock, nullptr});
    // Set to true first, because the flag starts as false and the check would otherwise prove
    // nothing.
    without.armyAssistVisible.set(true);
    wait(without.checkRemoteVisibility(Integration::armyAssist));
    EXPECT_FALSE(without.armyAssistVisible.value());
}

// The program can end while a check still waits on the document store: the check is given up
// and the answer that comes later touches nothing of the service.
TEST(IntegrationVisibility, ACheckStillWaitingWhenTheServiceGoesIsGivenUp) {
    ScriptedCloud cloud;
    test::FakeClock clock;
    cloud.held["armyassist"];
    auto service = std::make_unique<IntegrationVisibilityService>(
        IntegrationVisibilityService::Dependencies{&cloud, &clock, [] { return Future<bool>::ready(false); }});
    Future<void> refresh = service->refreshExportVisibility();
    pumpUntil([&] { return cloud.asked.size() == 7; });
    // The other six keys were answered at once, so the refresh is waiting on the held one alone.
    ASSERT_FALSE(refresh.isReady());
    // The service is destroyed in the middle of the check, while the future, the scripted cloud
    // and the clock stay alive in the test.
    service.reset();
    cloud.held["armyassist"].setValue(AccountSession::IntegrationConfig{true, true});
    runDueResumptions();
    // After the late answer, the time limit is passed as well. Either event would resume the check
    // on a destroyed service if it had not been given up.
    clock.advance(IntegrationVisibilityService::checkLimit * 2);
    runDueResumptions();
    ASSERT_TRUE(refresh.isReady());
    ASSERT_TRUE(refresh.hasError());
    // This type tells a check that was given up from one that failed for another reason.
    EXPECT_THROW(std::rethrow_exception(refresh.error()), OwnerGone);
}

TEST(IntegrationVisibility, ReadsTheDocumentStoreThroughTheCloudClient) {
    test::CloudClientStandIns cloud;
    cloud.docstore.setDocument("config/armyassist", nlohmann::json::parse(R"({"visible": {"booleanValue": true}})"));
    cloud.docstore.setDocument("config/pennonfell", nlohmann::json::parse(R"({"11th": {"booleanValue": true}})"));
    FirebaseAccountSession account(cloud.makeService());
    IntegrationVisibilityService service({&account, &cloud.clock, nullptr});
    // Both flags start as true, so the false values below must have been written by the checks.
    service.armyAssistEleventh.set(true);
    service.pennonfellVisible.set(true);
    wait(service.checkRemoteVisibility(Integration::armyAssist));
    wait(service.checkRemoteVisibility(Integration::pennonfell));
    EXPECT_TRUE(service.armyAssistVisible.value());
    EXPECT_FALSE(service.armyAssistEleventh.value());  // no "11th" clears it
    EXPECT_FALSE(service.pennonfellVisible.value());   // no "visible": false whatever "11th" says
}

}  // namespace
}  // namespace tallyhorn
