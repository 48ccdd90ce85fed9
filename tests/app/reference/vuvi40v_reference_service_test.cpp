#include "app/reference/vuvi40v_reference_service.h"
#include "app/util/atomic_file.h"

#include "../gamedata/game_data_test_support.h"
#include "support/servers/mirror_stand_in.h"

#include <QtCore/QDir>
#include <QtCore/QFile>

#include <gtest/gtest.h>

namespace tallyhorn::test {
namespace {

QByteArray vuvi40vReferenceServiceFileBytes(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The rows are chosen so that each query has something to tell apart. Detachment d2 costs 20 in
// general but 35 for faction 5, and d1 has no such override. Stratagem s1 names no detachment,
// which makes it generic, while s2 belongs to d1. Only d2 is linked to a disposition.
const char* kDump = R"({
  "metadata": {"data_version": 11},
  "data": {
    "faction_keyword": [{"id": 5, "name": "Adeptus Astartes", "commonName": "Space Marines"}],
    "detachment": [{"id": "d1", "name": "Gladius Task Force", "detachmentPointsCost": 10},
                   {"id": "d2", "name": "Ironstorm Spearhead", "detachmentPointsCost": 20}],
    "detachment_faction_detachment_points_cost": [{"factionKeywordId": 5, "detachmentId": "d2", "detachmentPointsCost": 35}],
    "force_disposition": [{"id": "f1", "localisations": {"en": {"name": "Armoured Assault"}}}],
    "detachment_force_disposition": [{"detachmentId": "d2", "forceDispositionId": "f1"}],
    "stratagem": [{"id": "s1", "cpCost": 1, "localisations": {"en": {"name": "Command Re-roll"}}},
                  {"id": "s2", "detachmentId": "d1", "cpCost": 1, "localisations": {"en": {"name": "Armour of Contempt"}}}]
  }})";

// The etag keeps the quotes it has in an HTTP header. downloads() counts fetches of the dump
// itself, not requests for the pointer that leads to it.
struct DumpWorld {
    ScopedDataDirectory dir;
    MirrorStandIn api;
    Vuvi40vReferenceService service;
    CapturedLog log;

    DumpWorld() {
        api.installEnvironment();
        api.reference.dumpPublished = true;
        api.reference.etag = "\"v1\"";
        api.reference.dump = kDump;
    }
    int downloads() { return api.server().countRequests("/reference-files/dump.json"); }
};

TEST(Vuvi40vReferenceService, FirstCheckWritesTheFlatFileAndAnUnchangedEtagDownloadsNothing) {
    DumpWorld w;
    int hookCalls = 0;
    // The hook is static and its lambda refers to the local hookCalls, so it has to be cleared on
    // every way out, including the early return of a failed ASSERT. Declared after the counter,
    // the guard is destroyed before it.
    struct HookGuard {
        ~HookGuard() { Vuvi40vReferenceService::versionCheckHook() = nullptr; }
    } guard;
    Vuvi40vReferenceService::versionCheckHook() = [&] { ++hookCalls; };
    // Plants a leftover directory with content, which the check is expected to remove as a whole.
    QDir().mkpath(w.dir.filePath("40kdcdata/old"));
    EXPECT_TRUE(awaitFuture(w.service.checkForRemoteVersionUpdate()));
    EXPECT_EQ(hookCalls, 1);
    EXPECT_FALSE(QFileInfo::exists(w.dir.filePath("40kdcdata")));
    const QByteArray written = vuvi40vReferenceServiceFileBytes(w.service.cacheFile());
    // The version has to be the first member, because a restart reads it from the file's head. It
    // is stored without the etag's quotes, so "v1" in quotes becomes v1.
    EXPECT_TRUE(written.startsWith("{\"manifest_version\":\"v1\"")) << written.left(60).toStdString();
    EXPECT_TRUE(w.service.cacheFile().endsWith("vuvi40vdata/processed_data.json"));
    EXPECT_TRUE(w.log.contains("[Vuvi40vReferenceService] dump refreshed (etag=v1)"));

    // A restart reads the version from the file's head; the quoted etag equals it.
    Vuvi40vReferenceService restarted;
    EXPECT_EQ(restarted.localManifestVersion(), "v1");
    EXPECT_FALSE(awaitFuture(restarted.checkForRemoteVersionUpdate()));
    // The count still includes the first download, so 1 means that the restarted service asked for
    // the pointer and fetched no dump.
    EXPECT_EQ(w.downloads(), 1);
    EXPECT_TRUE(w.log.contains("[Vuvi40vReferenceService] dump unchanged (etag=v1)"));

    // The three answers of the 11th-edition data.
    using Points = std::vector<std::pair<std::string, std::int64_t>>;
    // The faction is found by its commonName, not by Adeptus Astartes. Its id 5 has a price of 35
    // for d2, which replaces the general 20; d1 keeps its 10.
    EXPECT_EQ(awaitFuture(restarted.getDetachmentPoints("Space Marines")), (Points{{"Gladius Task Force", 10}, {"Ironstorm Spearhead", 35}}));
    // Without a faction no override applies, so d2 shows its general 20.
    EXPECT_EQ(awaitFuture(restarted.getDetachmentPoints("")), (Points{{"Gladius Task Force", 10}, {"Ironstorm Spearhead", 20}}));
    const auto generic = awaitFuture(restarted.getGenericStratagems());
    ASSERT_EQ(generic.size(), 1u);
    EXPECT_EQ(generic[0].name, "Command Re-roll");
    using Labels = std::vector<std::pair<std::string, std::vector<std::string>>>;
    // Gladius Task Force has no disposition and is left out, not listed with an empty label list.
    EXPECT_EQ(awaitFuture(restarted.getDetachmentDispositionLabels()), (Labels{{"Ironstorm Spearhead", {"Armoured Assault"}}}));
}

TEST(Vuvi40vReferenceService, FailedDownloadsKeepTheOldMapAndFile) {
    DumpWorld w;
    ASSERT_TRUE(awaitFuture(w.service.checkForRemoteVersionUpdate()));
    const QByteArray before = vuvi40vReferenceServiceFileBytes(w.service.cacheFile());
    const auto tablesBefore = w.service.cachedData();
    struct Case {
        const char* what;
        int status;
        QByteArray body;
        const char* logged;
    };
    const std::vector<Case> cases = {
        {"404 dump", 404, "missing", "dump version check failed (non-fatal): HTTP 404"},
        {"array dump", 200, "[1,2]", "Dump payload is not a JSON object"},
        {"broken JSON", 200, "{\"data\":", "dump version check failed (non-fatal): "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case gets an etag of its own, such as v-404 dump, so the check cannot stop at
        // "unchanged" and really tries the download.
        w.api.reference.etag = std::string("\"v-") + c.what + "\"";
        w.api.reference.dumpStatus = c.status;
        w.api.reference.dump = c.body;
        EXPECT_FALSE(awaitFuture(w.service.checkForRemoteVersionUpdate()));
        // The file also carries the stored version. Were the new etag written after a failure, the
        // next check would take the bad dump for one already loaded.
        EXPECT_EQ(vuvi40vReferenceServiceFileBytes(w.service.cacheFile()), before);
        EXPECT_EQ(w.service.cachedData(), tablesBefore);
        EXPECT_TRUE(w.log.contains(c.logged));
    }
    // Not published, or a pointer without address: nothing is fetched.
    const int downloads = w.downloads();
    w.api.reference.dumpPublished = false;
    EXPECT_FALSE(awaitFuture(w.service.checkForRemoteVersionUpdate()));
    // This pointer has an etag but no url, so there is nothing to download even though the version
    // is new.
    w.api.reference.rawPointer = QByteArray(R"({"etag":"x"})");
    EXPECT_FALSE(awaitFuture(w.service.checkForRemoteVersionUpdate()));
    EXPECT_EQ(w.downloads(), downloads);
    // A dump address in plain http outside the loopback is refused; the data stays.
    w.api.reference.rawPointer = QByteArray(R"({"etag":"x","url":"http://dumps.example.com/d.json"})");
    EXPECT_FALSE(awaitFuture(w.service.checkForRemoteVersionUpdate()));
    EXPECT_EQ(vuvi40vReferenceServiceFileBytes(w.service.cacheFile()), before);
    EXPECT_TRUE(w.log.contains("[Vuvi40vReferenceService] dump not published yet, skipping"));
}

TEST(Vuvi40vReferenceService, OverlappingChecksShareOneRun) {
    DumpWorld w;
    // Both checks are started before either is awaited, so the second one meets a run still in
    // progress and joins it.
    auto first = w.service.checkForRemoteVersionUpdate();
    auto second = w.service.checkForRemoteVersionUpdate();
    EXPECT_TRUE(awaitFuture(first));
    EXPECT_TRUE(awaitFuture(second));
    EXPECT_EQ(w.downloads(), 1);
    // The pointer is requested once as well, so the whole check is shared and not just the
    // download. Both callers still receive true.
    EXPECT_EQ(w.api.server().countRequests("/api/reference/vuvi40v"), 1);
}

}  // namespace
}  // namespace tallyhorn::test
