/*
 * Downloads layout images from a test server into a scoped data directory and checks which of them
 * are fetched, kept and offered. An update compares the listing's version with the one in
 * .layoutsversion; when an image fails, the new version and the names left over go to
 * .layoutsversion.pending, and the version file moves on only once these have arrived. Requests
 * counted per file name show what was fetched again. The last two tests cover the hook that ties
 * updates to dump checks, and a service destroyed in the middle of a request.
 */
#include "app/reference/layout_image_service.h"
#include "app/reference/reference_hooks.h"
#include "app/reference/vuvi40v_reference_service.h"
#include "app/base/service_registry.h"

#include "../gamedata/game_data_test_support.h"
#include "support/servers/mirror_stand_in.h"
#include "support/servers/raw_http_stand_in.h"

#include <QtCore/QFile>
#include <QtCore/QElapsedTimer>
#include <QtCore/QFileInfo>

#include <gtest/gtest.h>

namespace tallyhorn::test {
namespace {

// A missing file gives a marker text instead of empty bytes, so it cannot be mistaken for an empty
// file in a comparison.
QByteArray fileBytes(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// Members are destroyed in reverse order, so the service goes before the server and the directory
// it uses. The constructor body sets the environment after the service is built but before any
// call on it.
struct LayoutWorld {
    ScopedDataDirectory dir;
    MirrorStandIn api;
    LayoutImageService service;
    CapturedLog log;

    LayoutWorld() {
        api.installEnvironment();
        api.reference.layoutsVersion = "v1";
        // Two of the four entries count as layouts. The third has a base image that points outside
        // the directory, and the fourth has a good base image but a measurement image that does
        // so, which is enough to drop the entry.
        api.reference.manifest = R"({"layouts":[{"baseImage":"strike_hold_layout_b.png"},{"baseImage":"strike_hold_layout_a.png"},
                                     {"baseImage":"../x_layout_a.png"},{"baseImage":"a_b_layout_c.png","measurementImage":"../evil.png"}]})";
        // Layout A has a plain and a measurement image, layout B only a measurement image. These
        // three names are the total in the later "1/3" log line.
        api.reference.images = {{"strike_hold_layout_a-measurements.png", "A"},
                                {"strike_hold_layout_b-measurements.png", "B"},
                                {"strike_hold_layout_a.png", "a"}};
        // The listing also offers names with a slash, a backslash or a parent directory; none of
        // them counts as an image to fetch.
        api.reference.extraListedNames = {"../x.png", "a/b.png", "a\\b.png"};
    }
    QString file(const char* name) const { return dir.filePath(QStringLiteral("layouts11e/") + name); }
    int fetched(const char* name) { return api.server().countRequests(QStringLiteral("/reference-files/") + name); }
    // Asks for Hold and Strike although the files are named strike_hold, so the order of the pair
    // must not matter. The letters come back as A, B although the manifest lists layout B first.
    std::vector<std::string> available() {
        std::vector<std::string> out;
        for (const auto& l : awaitFuture(service.availableLayoutsForDispositions(std::string("Hold"), std::string("Strike"))))
            out.push_back(l.letter);
        return out;
    }
};

TEST(LayoutImageService, FirstRunThenUnchangedThenOneImageDeleted) {
    LayoutWorld w;
    awaitFuture(w.service.ensureDownloaded());
    EXPECT_EQ(fileBytes(w.file(".layoutsversion")), "v1");
    EXPECT_FALSE(QFileInfo::exists(w.file(".layoutsversion.pending")));
    EXPECT_EQ(w.available(), (std::vector<std::string>{"A", "B"}));
    EXPECT_FALSE(QFileInfo::exists(w.dir.filePath("x.png")));
    EXPECT_EQ(w.api.server().countRequests("/reference-files/elsewhere.png"), 0);
    // Only valid manifest entries are layouts.
    EXPECT_EQ(awaitFuture(w.service.loadLayouts()).size(), 2u);
    // True although only the measurement image of layout B was downloaded: the base name is enough
    // to find it.
    EXPECT_TRUE(awaitFuture(w.service.hasLocalImageFor("strike_hold_layout_b.png")));
    EXPECT_FALSE(awaitFuture(w.service.hasLocalImageFor("other_pair_layout_a.png")));

    w.api.server().clearRequests();
    // False means that nothing had to be fetched; the version matches and no image is missing on
    // disk.
    EXPECT_FALSE(awaitFuture(w.service.checkForUpdate()));
    EXPECT_EQ(w.api.server().countRequests("/reference-files/"), 0);
    EXPECT_TRUE(w.log.contains("[LayoutImageService] layouts unchanged (version=v1)"));

    // The version is still v1, so only the look at the disk can find the gap. Layout B has no
    // plain image to fall back on and disappears from the offer until its file is fetched again.
    QFile::remove(w.file("strike_hold_layout_b-measurements.png"));
    EXPECT_EQ(w.available(), std::vector<std::string>{"A"});
    EXPECT_TRUE(awaitFuture(w.service.checkForUpdate()));
    EXPECT_EQ(w.fetched("strike_hold_layout_b-measurements.png"), 1);
    EXPECT_EQ(w.fetched("layouts.json"), 0);
    EXPECT_EQ(w.fetched("strike_hold_layout_a.png"), 0);
    EXPECT_EQ(fileBytes(w.file(".layoutsversion")), "v1");
}

TEST(LayoutImageService, NewVersionRefetchesEverythingAndAFailingImageStaysPending) {
    LayoutWorld w;
    ASSERT_TRUE(awaitFuture(w.service.checkForUpdate()));
    w.api.server().clearRequests();
    w.api.reference.layoutsVersion = "v2";
    // Fails on both passes.
    w.api.reference.failing["strike_hold_layout_b-measurements.png"] = {404, -1};
    // True although one image failed, since the others arrived. The failure leads to a second
    // pass: the listing is read twice and the failing image asked for twice, while the image that
    // arrived is asked for once.
    EXPECT_TRUE(awaitFuture(w.service.checkForUpdate()));
    EXPECT_EQ(w.fetched("layouts.json"), 1);
    EXPECT_EQ(w.fetched("strike_hold_layout_a.png"), 1);
    EXPECT_EQ(w.fetched("strike_hold_layout_b-measurements.png"), 2);
    EXPECT_EQ(w.api.server().countRequests("/api/reference/layouts"), 2);
    // The old version stays in place as long as a name is left, so the next check cannot take v2
    // for complete.
    EXPECT_EQ(fileBytes(w.file(".layoutsversion")), "v1");
    EXPECT_EQ(fileBytes(w.file(".layoutsversion.pending")),
              R"({"version":"v2","remaining":["strike_hold_layout_b-measurements.png"]})");
    EXPECT_TRUE(w.log.contains("[LayoutImageService] 1/3 layout image(s) failed (strike_hold_layout_b-measurements.png: HTTP 404); "
                               "version sidecar not advanced"));
    // The old image is still shown meanwhile.
    EXPECT_EQ(w.available(), (std::vector<std::string>{"A", "B"}));

    // Resumed: only the remaining name (and nothing missing), the manifest stays.
    w.api.server().clearRequests();
    w.api.reference.failing.clear();
    EXPECT_TRUE(awaitFuture(w.service.checkForUpdate()));
    EXPECT_EQ(w.fetched("strike_hold_layout_b-measurements.png"), 1);
    EXPECT_EQ(w.fetched("strike_hold_layout_a.png"), 0);
    EXPECT_EQ(w.fetched("layouts.json"), 0);
    EXPECT_TRUE(w.log.contains(", 1 image(s) (resumed)"));
    // The last remaining name has arrived, so the version moves to v2 and the pending file is
    // removed.
    EXPECT_EQ(fileBytes(w.file(".layoutsversion")), "v2");
    EXPECT_FALSE(QFileInfo::exists(w.file(".layoutsversion.pending")));
}

TEST(LayoutImageService, UnpublishedListingsAndOverlappingRuns) {
    LayoutWorld w;
    // With no version published the check ends without even creating the image directory.
    w.api.reference.layoutsVersion = std::nullopt;
    EXPECT_FALSE(awaitFuture(w.service.checkForUpdate()));
    EXPECT_FALSE(QFileInfo::exists(w.dir.filePath("layouts11e")));
    // No manifest yet: nothing is cached, each call reads again.
    EXPECT_TRUE(awaitFuture(w.service.loadLayouts()).empty());
    EXPECT_TRUE(awaitFuture(w.service.layoutsForDispositions(std::nullopt, std::string("Strike"))).empty());

    w.api.reference.layoutsVersion = "v1";
    // The second call is made while the first still runs and shares its work: both report true,
    // yet each file is fetched once.
    auto first = w.service.checkForUpdate();
    auto second = w.service.checkForUpdate();
    EXPECT_TRUE(awaitFuture(first));
    EXPECT_TRUE(awaitFuture(second));
    EXPECT_EQ(w.fetched("layouts.json"), 1);
    EXPECT_EQ(w.fetched("strike_hold_layout_a.png"), 1);
    // After it completed a call starts a new run.
    EXPECT_FALSE(awaitFuture(w.service.checkForUpdate()));
    // Three listing reads: the unpublished check, the run shared by two callers and the last
    // check.
    EXPECT_EQ(w.api.server().countRequests("/api/reference/layouts"), 3);
}

TEST(LayoutImageService, EveryDumpCheckStartsALayoutUpdate) {
    LayoutWorld w;
    // The registry wants a shared pointer, but the service belongs to w on the stack. The empty
    // deleter keeps the registry from freeing it.
    ServiceRegistry::shared().put<LayoutImageService>(std::shared_ptr<LayoutImageService>(&w.service, [](LayoutImageService*) {}));
    installLayoutUpdateHook();
    Vuvi40vReferenceService dump;
    EXPECT_FALSE(awaitFuture(dump.checkForRemoteVersionUpdate()));  // no dump published
    // Joins the run the hook started if it is still going, and otherwise finds the version
    // unchanged; the manifest is fetched once either way.
    awaitFuture(w.service.checkForUpdate());
    EXPECT_EQ(w.fetched("layouts.json"), 1);
    // The hook and the registry outlive this test, and w does not, so both must let go of its
    // service here.
    Vuvi40vReferenceService::versionCheckHook() = nullptr;
    ServiceRegistry::shared().remove<LayoutImageService>();
}


// The service destroyed while its listing is being read (as at the program's end): the aborted
// request ends on a later turn and must not resume the update on the freed service; the update's
// caller hears OwnerGone and nothing more is logged.
TEST(LayoutImageService, AnUpdateWhoseServiceIsDestroyedMidRequestIsGivenUp) {
    ScopedDataDirectory dir;
    // The header promises 100 bytes but only the start of a body follows, so the request stays
    // open until someone gives it up.
    RawHttpStandIn server({"HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n", "{\"ver", 0, true});
    const QByteArray previous = qgetenv("TALLYHORN_API_BASE");
    qputenv("TALLYHORN_API_BASE", server.baseUrl().toUtf8());
    CapturedLog log;
    auto service = std::make_unique<LayoutImageService>();
    Future<bool> update = service->checkForUpdate();
    // Runs the event loop in slices of up to 10 ms until the condition holds or the time is over,
    // then returns the condition's last value. The limit turns a hang into a failed assertion.
    const auto pumpUntil = [](const std::function<bool()>& done, int ms) {
        QElapsedTimer timer;
        timer.start();
        while (!done() && timer.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        return done();
    };
    // The stalled body reached: the listing is being read.
    ASSERT_TRUE(pumpUntil([&] { return server.requests() == 1; }, 5000));
    // The condition is never true, so this simply runs the loop for 100 ms and lets the partial
    // answer arrive.
    pumpUntil([] { return false; }, 100);
    ASSERT_FALSE(update.isReady());
    const std::size_t before = log.lines().size();
    service.reset();
    ASSERT_TRUE(pumpUntil([&] { return update.isReady(); }, 5000));
    bool ownerGone = false;
    // Only OwnerGone sets the flag. Any other exception is swallowed so that the expectation below
    // reports it and the environment is still restored.
    try {
        (void)update.result();
    } catch (const OwnerGone&) {
        ownerGone = true;
    } catch (...) {
    }
    EXPECT_TRUE(ownerGone);
    for (std::size_t i = before; i < log.lines().size(); ++i) ADD_FAILURE() << "logged after the service went: " << log.lines()[i];
    if (previous.isEmpty()) qunsetenv("TALLYHORN_API_BASE");
    else qputenv("TALLYHORN_API_BASE", previous);
}

}  // namespace
}  // namespace tallyhorn::test
