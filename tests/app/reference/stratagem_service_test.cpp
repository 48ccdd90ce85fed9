#include "app/gamedata/data_update_gate.h"
#include "app/gamedata/github_service.h"
#include "app/reference/stratagem_service.h"
#include "app/util/atomic_file.h"

#include "../gamedata/game_data_test_support.h"
#include "support/servers/github_stand_in.h"
#include "support/servers/reference_site_stand_in.h"
#include "support/test_data.h"

#include <QtCore/QElapsedTimer>
#include <QtCore/QFile>

#include <gtest/gtest.h>

namespace tallyhorn::test {
namespace {

// TALLYHORN_TEST_FIXTURES is a macro supplied by the build, so the fixtures are found whatever the
// working directory is.
std::filesystem::path fixture(const char* name) {
    return std::filesystem::path(TALLYHORN_TEST_FIXTURES) / "reference" / name;
}

// A file that cannot be opened reads as empty, so a missing cache file shows up as a failed
// comparison with the fixture and not as an exception.
QByteArray stratagemServiceFileBytes(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

struct SiteWorld {
    ScopedDataDirectory dir;
    ReferenceSiteStandIn site;
    StratagemService service;
    CapturedLog log;

    SiteWorld() {
        site.bundle = QByteArray::fromStdString(readFile(fixture("bundle.js")));
        site.installEnvironment();
    }
};

TEST(StratagemService, RefreshWritesTheGoldenFileAndQueriesReadItAfterARestart) {
    QString cache;
    {
        SiteWorld w;
        cache = w.service.cacheFile();
        awaitFuture(w.service.refreshCache());
        // The comparison is on raw bytes, so key order and whitespace of the written JSON count
        // too, not just its meaning.
        EXPECT_EQ(stratagemServiceFileBytes(cache).toStdString(), readFile(fixture("processed_data.json")));
        EXPECT_EQ(w.service.localDataVersion(), 1742);
        // A restart: a new service, no server running.
        StratagemService restarted;
        // Vector equality depends on order: the factions must come back with Necrons first.
        EXPECT_EQ(awaitFuture(restarted.getAllFactions()), (std::vector<std::string>{"Necrons", "Space Marines"}));
        EXPECT_EQ(awaitFuture(restarted.getDispositionsForDetachmentName("Ironstorm Spearhead")),
                  std::vector<std::string>{"Armoured Assault"});
    }
}

TEST(StratagemService, BadBundlesFailAndKeepTheOldFile) {
    SiteWorld w;
    awaitFuture(w.service.refreshCache());
    // The good file is remembered here; each failing refresh below has to leave exactly these
    // bytes behind.
    const QByteArray before = stratagemServiceFileBytes(w.service.cacheFile());
    struct Case {
        QByteArray bundle;
        int status;
        std::string inner;
    };
    // The first bundle has no version marker at all. The second has one (9) but lacks most of the
    // expected tables, so it passes the marker check and fails on structure. The third fails on
    // the HTTP status before its body matters.
    const std::vector<Case> cases = {
        {"var a={}", 200, "Could not find data_version marker"},
        {"m={data_version:9};d={detachment:[]}", 200, "Data does not contain expected structure"},
        {"", 500, "Error fetching data: 500"},
    };
    for (const auto& c : cases) {
        w.site.bundle = c.bundle;
        w.site.bundleStatus = c.status;
        const std::string failure = errorText(w.service.refreshCache());
        // rfind with position 0 can match at the start alone, so this is a starts-with test: the
        // outer message must lead, and the specific cause may stand anywhere after it.
        EXPECT_EQ(failure.rfind("Failed to process data: ", 0), 0u) << failure;
        EXPECT_NE(failure.find(c.inner), std::string::npos) << failure;
        EXPECT_EQ(stratagemServiceFileBytes(w.service.cacheFile()), before);
        // A failed refresh must not drop the tables already loaded in memory either, so queries
        // can go on answering.
        EXPECT_NE(w.service.cachedData(), nullptr);
    }
    EXPECT_TRUE(w.log.contains("Error processing data: "));
}

TEST(StratagemService, VersionCheckAsksForTheHeadOnlyAndRewritesOnAnyDifference) {
    SiteWorld w;
    awaitFuture(w.service.refreshCache());
    // Forgets the requests of the refresh, so the count below covers the version check alone: the
    // page first, then the bundle it names.
    w.site.server().clearRequests();
    EXPECT_FALSE(awaitFuture(w.service.checkForRemoteVersionUpdate()));
    // This is an ASSERT because the next line indexes the second request, which must exist.
    ASSERT_EQ(w.site.server().requests().size(), 2u);
    // Both ends of a byte range are inclusive, so 0-102399 asks for 102400 bytes, that is 100 KiB.
    EXPECT_EQ(w.site.server().requests()[1].header("range"), "bytes=0-102399");

    // The versions run 1742, 1800, 17, 1800, 17, so each step differs from the one stored just
    // before. 17 is lower than its predecessor and still has to trigger a rewrite, because the
    // check looks for a difference and not for a higher number. The second round repeats this with
    // honourRange off.
    for (bool honour : {true, false}) {
        for (const char* version : {"1800", "17"}) {
            std::string bundle = readFile(fixture("bundle.js"));
            // The fixture is read afresh on each pass, so the text 1742 is there to be found
            // again. The replacement may be shorter than the four characters it takes out, as with
            // 17.
            bundle.replace(bundle.find("1742"), 4, version);
            w.site.bundle = QByteArray::fromStdString(bundle);
            w.site.honourRange = honour;
            EXPECT_TRUE(awaitFuture(w.service.checkForRemoteVersionUpdate())) << version;
            // A true answer means the new file is already in place when the future completes, not
            // merely that an update exists.
            EXPECT_EQ(w.service.localDataVersion(), std::stoll(version));
        }
    }
    // Without the script tag the page names no bundle, and the check reports no change instead of
    // failing.
    w.site.scriptTag = false;
    EXPECT_FALSE(awaitFuture(w.service.checkForRemoteVersionUpdate()));
    w.site.scriptTag = true;
    // Thirty digits do not fit a signed 64-bit integer, whose maximum has nineteen. Such a version
    // counts as unreadable, so the answer is again no change.
    w.site.bundle = "x={data_version:123456789012345678901234567890};";
    EXPECT_FALSE(awaitFuture(w.service.checkForRemoteVersionUpdate()));
}

TEST(StratagemService, LocalVersionReadsTheHeadOrTailOnly) {
    ScopedDataDirectory dir;
    StratagemService service;
    EXPECT_EQ(service.localDataVersion(), std::nullopt);
    // The padding is larger than the part read at either end. In the second case the version is in
    // reach from the tail alone, in the third from the head alone, and in the fourth it lies more
    // than 5000 bytes from both ends and is not found.
    const std::string padding(5000, ' ');
    const std::vector<std::pair<std::string, std::optional<std::int64_t>>> cases = {
        {R"({"data_version":5,"a":[]})", 5},
        {"{\"a\":\"" + padding + "\",\"data_version\": 6}", 6},
        {"{\"data_version\":7,\"a\":\"" + padding + "\"}", 7},
        {"{\"a\":\"" + padding + "\",\"data_version\":8,\"b\":\"" + padding + "\"}", std::nullopt},
    };
    for (const auto& [content, expected] : cases) {
        // The same service sees four different files in a row, so a version remembered from an
        // earlier call would fail here.
        writeStringAtomic(service.cacheFile(), content);
        EXPECT_EQ(service.localDataVersion(), expected) << content.size();
    }
}

TEST(StratagemService, WithoutACacheEveryQueryIsEmptyButDispositionsFail) {
    ScopedDataDirectory dir;
    CapturedLog log;
    StratagemService service;
    EXPECT_TRUE(awaitFuture(service.getAllFactions()).empty());
    EXPECT_TRUE(awaitFuture(service.getUnitsByFaction("Space Marines")).empty());
    EXPECT_TRUE(awaitFuture(service.getAllUnits()).empty());
    EXPECT_TRUE(awaitFuture(service.getUnitKeywordsIndex()).empty());
    EXPECT_TRUE(awaitFuture(service.getAllDetachments()).empty());
    EXPECT_TRUE(awaitFuture(service.getDetachmentRules("Gladius Task Force")).empty());
    EXPECT_TRUE(awaitFuture(service.getGenericStratagems()).empty());
    // An empty detachment name is answered with an empty list even without a cache, while a real
    // name in the next check makes the future fail.
    EXPECT_TRUE(awaitFuture(service.getDispositionsForDetachmentName("")).empty());
    EXPECT_EQ(errorText(service.getDispositionsForDetachmentName("Gladius Task Force")), "Stratagems data file not found");
    EXPECT_TRUE(log.contains("[StratagemService] ERROR: Stratagems data file not found at: "));

    // The empty provider gives the same kind of empty answers without any file behind it.
    EmptyReferenceProvider none;
    EXPECT_TRUE(awaitFuture(none.getAllFactions()).empty());
    EXPECT_TRUE(awaitFuture(none.getPrimaryMissionData()).isEmpty());
    EXPECT_FALSE(awaitFuture(none.hasChapterApproved()));
}

TEST(StratagemService, ASilentSiteEndsTheVersionCheckInTimeWithNoChange) {
    SiteWorld w;
    awaitFuture(w.service.refreshCache());
    const QByteArray before = stratagemServiceFileBytes(w.service.cacheFile());
    // The limit is 300 ms, and the bound of 5000 ms below leaves ample room for a slow machine
    // while still catching a check that never gives up.
    w.service.setVersionCheckTimeout(std::chrono::milliseconds(300));
    // Exactly one of the two requests hangs in each pass: first the page, then the bundle after
    // the page has answered.
    for (bool page : {true, false}) {
        w.site.hangPage = page;
        w.site.hangBundle = !page;
        QElapsedTimer clock;
        clock.start();
        EXPECT_FALSE(awaitFuture(w.service.checkForRemoteVersionUpdate())) << (page ? "page" : "bundle");
        EXPECT_LT(clock.elapsed(), 5000) << "the check waited past its limit";
        EXPECT_EQ(stratagemServiceFileBytes(w.service.cacheFile()), before);
    }
    EXPECT_TRUE(w.log.contains("Site version check failed (non-fatal): "));
}

TEST(StratagemService, TheSecondHalfOfTheQueriesAnswerFromTheLoadedTables) {
    ScopedDataDirectory dir;
    CapturedLog log;
    StratagemService service;
    // Without a cache file: empty answers, each failure told in its own words.
    EXPECT_TRUE(awaitFuture(service.getArmyRules("Gladius Task Force", {}, {})).empty());
    EXPECT_TRUE(log.contains("Army rules data file not found"));
    EXPECT_TRUE(awaitFuture(service.getUnitDetails("ds-int")).empty());
    EXPECT_FALSE(awaitFuture(service.hasPrimaryMissions()));
    EXPECT_TRUE(awaitFuture(service.getSecondaryMissionData()).isEmpty());
    EXPECT_TRUE(log.contains("[StratagemService] getSecondaryMissionData failed: Stratagems data file not found"));

    // The file appears under a service that has already failed to find it, so the earlier misses
    // must not be remembered.
    writeStringAtomic(service.cacheFile(), readFile(fixture("processed_data.json")));
    const UnitDetails details = awaitFuture(service.getUnitDetails("ds-int"));
    // The service's answer is compared with a direct query on the same tables, which shows that it
    // passes the result through unchanged.
    EXPECT_EQ(details.toJson(), ReferenceQueries().getUnitDetails(service.cachedData(), "ds-int").toJson());
    EXPECT_EQ(details.json("unitComposition")->at(1)["text"], "\u2022 90 points");
    // This compares addresses, not contents: the details point into the loaded tables, and a copy
    // of the rule containers would fail here.
    EXPECT_EQ(details.json("ruleContainers"), &(*service.cachedData())["rule_container"]);
    const auto enhancements = awaitFuture(service.getEnhancementsByDetachment("Gladius Task Force"));
    ASSERT_EQ(enhancements.size(), 4u);
    EXPECT_EQ(enhancements[0].weapons.size(), 1u);
    EXPECT_EQ(awaitFuture(service.getAllStratagemsWithDetachments()).size(), 6u);
    EXPECT_EQ(awaitFuture(service.getAllEnhancementsWithDetachments()).size(), 5u);
    EXPECT_EQ(awaitFuture(service.getWeaponAbilities()).size(), 3u);
    EXPECT_FALSE(awaitFuture(service.hasChapterApproved()));

    // Broken data: the unit's query logs its two lines and answers empty.
    auto broken = std::make_shared<ReferenceTables>(*service.cachedData());
    (*broken)["wargear_option"][0]["points"] = "many";
    service.setCachedData(broken);
    EXPECT_TRUE(awaitFuture(service.getUnitDetails("ds-int")).empty());
    EXPECT_TRUE(log.contains("[StratagemService] Error loading unit details: "));
    EXPECT_TRUE(log.contains("[StratagemService] Stack trace: "));
}

// Installing the 10th edition fetches the reference through the installation's hooks; the
// file it writes serves the queries after a restart with no site running.
TEST(StratagemService, InstallingTheTenthEditionFetchesTheReference) {
    TALLYHORN_REQUIRE_GAME_DATA(dir, "wh40k-10e");
    SiteWorld w;
    {
        GitHubStandIn github;
        github.installEnvironment();
        std::map<QString, QByteArray> files;
        files["Warhammer 40,000.gst"] = QByteArray::fromStdString(readFile(dir / "Warhammer 40,000.gst"));
        github.setBranch("BSData", "wh40k-10e", "main", {files, "801555bb361c7b144be35a6b7f183dedde103546"});
        auto service = std::make_shared<StratagemService>();
        GameDataHooks hooks;
        // The hooks share ownership of the service, which the test also keeps in order to ask for
        // its cache file afterwards.
        hooks.reference = std::make_shared<StratagemReferenceHooks>(service);
        DataUpdateGate gate;
        GitHubService installer(gate, hooks);
        awaitFuture(installer.downloadAndCacheRepository(GateContext(), "BSData", "wh40k-10e", [](const std::string&) {}, "main"));
        EXPECT_GE(w.site.server().countRequests("/assets/index-test.js"), 1);
        EXPECT_EQ(stratagemServiceFileBytes(service->cacheFile()).toStdString(), readFile(fixture("processed_data.json")));
    }
    // SiteWorld's server is still up and records requests, so clearing the list makes the final
    // check prove that the restarted service sent none.
    w.site.server().clearRequests();
    StratagemService restarted;
    EXPECT_EQ(awaitFuture(restarted.getAllFactions()), (std::vector<std::string>{"Necrons", "Space Marines"}));
    EXPECT_TRUE(w.site.server().requests().empty()) << "the queries read the file, not the site";
}

}  // namespace
}  // namespace tallyhorn::test
