// The art service: one index per system (dropped when installed data changes), and pictures
// fetched once per run into the "dru_art" cache, refreshed after a week, refused when too large.

#include "app/drumvale/art/dru_art_service.h"

#include "app/gamedata/installed_systems_state.h"
#include "app/util/app_data_directory.h"
#include "support/drumvale/art_fixture.h"
#include "support/drumvale/force_fixture.h"
#include "support/servers/scripted_http_server.h"

#include "../../gamedata/game_data_test_support.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QCryptographicHash>
#include <QtCore/QElapsedTimer>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>

#include <gtest/gtest.h>

#include <map>

namespace tallyhorn::test {
namespace {

namespace fixture = test::drumvale;

// Runs what is already posted without waiting for anything, which is enough for work whose
// downloader answers at once.
void processEvents() {
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
}

// Runs the event loop until `done` holds, at most 30 seconds; whether it held.
bool waitUntil(const std::function<bool()>& done) {
    QElapsedTimer timer;
    timer.start();
    // The condition is asked before the time limit, so one that already holds succeeds without
    // running an event.
    while (!done()) {
        if (timer.elapsed() > 30'000) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}
const std::string systemId = fixture::kSystemDir;  // "drumvale_main"

// A data directory with the fixture system installed and its art pointing at `base`.
struct ArtWorld {
    ScopedDataDirectory dir;
    explicit ArtWorld(const std::string& base = "https://art.test", bool withArt = true) {
        const std::filesystem::path root = dir.filePath("BSData").toStdString();
        fixture::install(root);
        // Without art the system is installed but has no meta/art.json from writeArt(), which is a
        // different case from a file with empty text.
        if (withArt) fixture::writeArt(root, base);
    }
    QString artFile() const { return dir.filePath(QString::fromStdString("BSData/" + systemId + "/meta/art.json")); }
    // Returns nothing because ASSERT_TRUE can be used only in functions that return void.
    void writeArtText(const QByteArray& text) const {
        QFile file(artFile());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(text);
    }
};

// A downloader that counts calls per address and answers from a table (missing: a 404).
struct TableDownloader {
    std::map<std::string, QByteArray> bodies;
    std::map<std::string, int> calls;
    // The returned function captures `this`, so the table must outlive the service; tests declare
    // it first, so it is destroyed last.
    DruArtService::Downloader function() {
        return [this](const QUrl& url) {
            const std::string address = url.toString().toStdString();
            // Counted before the lookup, so calls for addresses without a body count as well.
            ++calls[address];
            const auto it = bodies.find(address);
            return Future<std::optional<QByteArray>>::ready(it == bodies.end() ? std::nullopt : std::optional(it->second));
        };
    }
};

TEST(DruArtServiceTest, LoadsOneIndexPerDrumvaleSystem) {
    ArtWorld world;
    DruArtService service;
    // peek() only looks at what is already loaded and does not start a load.
    EXPECT_EQ(service.peek(systemId), nullptr);
    const auto index = awaitFuture(service.forSystem(systemId));
    ASSERT_TRUE(index);
    EXPECT_EQ(index->factionIconByName("Iron Court"), "https://art.test/factions/iron.png");
    EXPECT_EQ(index->portraitByEntryId("captain"), "https://art.test/units/captain-s.webp");
    EXPECT_EQ(service.peek(systemId), index);
    EXPECT_EQ(awaitFuture(service.forSystem(systemId)), index);  // memoised

    // Another way to write the id is another memo; other systems and no id get an empty index.
    EXPECT_EQ(service.peek("DRUMVALE_main"), nullptr);
    const std::optional<std::string> others[] = {std::string("wh40k-10e_main"), std::nullopt};
    for (const auto& other : others) {
        auto empty = service.forSystem(other);
        // Nothing has to be read for these, so the future is ready without running the event loop.
        ASSERT_TRUE(empty.isReady());
        EXPECT_TRUE(empty.result()->art().isEmpty());
        // Null keys set this index apart from that of a Drumvale system without usable art, which
        // still has its keys.
        EXPECT_EQ(empty.result()->keys(), nullptr);
        EXPECT_NE(empty.result(), service.forSystem(other).result());  // not memoised
    }
    EXPECT_EQ(service.peek("wh40k-10e_main"), nullptr);
}

TEST(DruArtServiceTest, UnreadableArtLeavesAnIndexWithKeysButNoArt) {
    ArtWorld world;
    struct {
        QByteArray text;
        bool warns;
    } cases[] = {{"{not json", true}, {"[1, 2, 3]", false}, {"", true}};
    // "[1, 2, 3]" is valid JSON, just not an object, so it gives no art and no warning. Empty text
    // does not parse and is logged like the broken one.
    for (const auto& c : cases) {
        world.writeArtText(c.text);
        CapturedLog log;
        // A new service for each text, since an index already loaded would be returned again
        // without reading the changed file.
        DruArtService service;
        const auto index = awaitFuture(service.forSystem(systemId));
        EXPECT_TRUE(index->art().isEmpty()) << c.text.toStdString();
        EXPECT_NE(index->keys(), nullptr);
        EXPECT_EQ(log.contains("[DruArt] could not read meta/art.json of \"drumvale_main\": "), c.warns) << c.text.toStdString();
    }
    // A message of the error itself stays out of the line: only its type is named.
    world.writeArtText("{not json");
    CapturedLog log;
    DruArtService service;
    awaitFuture(service.forSystem(systemId));
    ASSERT_EQ(log.lines().size(), 1u);
    EXPECT_NE(log.lines()[0].find("parse_error"), std::string::npos) << log.lines()[0];
    // nlohmann puts "syntax error" into the message of its parse errors, so finding it here would
    // mean the message itself was logged.
    EXPECT_EQ(log.lines()[0].find("syntax error"), std::string::npos) << log.lines()[0];
}

TEST(DruArtServiceTest, MissingFilesAreNoErrorAndAnEscapingIdReadsNothing) {
    ArtWorld world("https://art.test", false);
    CapturedLog log;
    DruArtService service;
    const auto index = awaitFuture(service.forSystem(systemId));
    EXPECT_TRUE(index->art().isEmpty());
    EXPECT_NE(index->keys(), nullptr);
    // This id begins like a Drumvale one but contains a path separator. It gets an index without
    // keys, while the installed system above has them, and nothing is logged.
    const auto elsewhere = awaitFuture(service.forSystem("drumvale_../drumvale_main"));
    EXPECT_EQ(elsewhere->keys(), nullptr);
    EXPECT_TRUE(log.lines().empty());
}

TEST(DruArtServiceTest, ChangedInstalledDataDropsIndexesAndFailures) {
    ArtWorld world;
    TableDownloader downloads;
    DruArtService service(downloads.function());
    const auto first = awaitFuture(service.forSystem(systemId));
    const std::string address = "https://art.test/missing.png";
    EXPECT_EQ(awaitFuture(service.image(address)), std::nullopt);
    EXPECT_EQ(awaitFuture(service.image(address)), std::nullopt);
    EXPECT_EQ(downloads.calls[address], 1);  // failed once: not tried again this run

    // A raised generation means the installed data changed. It drops the loaded indexes and also
    // the memory of failed pictures, so the address tried once above is tried a second time below.
    InstalledSystemsState::shared().raiseGeneration();
    EXPECT_EQ(service.peek(systemId), nullptr);
    const auto second = awaitFuture(service.forSystem(systemId));
    EXPECT_NE(second, first);
    EXPECT_EQ(awaitFuture(service.image(address)), std::nullopt);
    EXPECT_EQ(downloads.calls[address], 2);
}

TEST(DruArtServiceTest, CacheFileNames) {
    struct {
        std::string address;
        // The extension comes from the path alone, in lower case, and only for some picture types:
        // ".PNG" gives ".png", while ".gif", "?name=y.png" and a path ending in "png" without a
        // dot give none.
        QString extension;
    } cases[] = {{"https://a.test/p/Unit.PNG", ".png"},        {"https://a.test/x.webp", ".webp"},
                 {"https://a.test/x.jpeg?size=2", ".jpeg"},     {"https://a.test/x.JPG#top", ".jpg"},
                 {"https://a.test/x.gif", ""},                  {"https://a.test/x?name=y.png", ""},
                 {"https://a.test/png", ""}};
    for (const auto& c : cases) {
        const QString name = DruArtService::cacheFileName(c.address);
        // The digest covers the whole address as written, query and fragment included, so
        // addresses that differ only there get separate files.
        const QString digest = QString::fromLatin1(
            QCryptographicHash::hash(QByteArray::fromStdString(c.address), QCryptographicHash::Sha1).toHex());
        EXPECT_EQ(name, digest + c.extension) << c.address;
        EXPECT_EQ(digest.size(), 40);
    }
    // An unusable address throws here, whereas image() turns it into an empty answer, as a later
    // test shows.
    EXPECT_THROW(DruArtService::cacheFileName("not an address with spaces"), std::invalid_argument);
}

TEST(DruArtServiceTest, SharedRequestsAndOneDownloadPerRunOverHttps) {
    ScriptedHttpServer::TrustTestCertificate trust;
    ScriptedHttpServer server(
        [](const StandInRequest& request) {
            StandInResponse response = StandInResponse::text(200, "picture of " + request.path.toUtf8());
            // Holding the answer keeps the first download open while the second request for the
            // same address is made.
            response.hold = true;
            return response;
        },
        "127.0.0.1", ScriptedHttpServer::Transport::tls);
    ArtWorld world(server.baseUrl().toStdString());
    DruArtService service;
    const auto index = awaitFuture(service.forSystem(systemId));
    const std::string address = *index->portraitByEntryId("captain");
    // The address is built from the server's base URL, so this makes sure the download really goes
    // over https.
    ASSERT_EQ(address.rfind("https://127.0.0.1:", 0), 0u);

    auto first = service.image(address);
    auto second = service.image(address);
    ASSERT_TRUE(waitUntil([&] { return server.heldCount() == 1; }));
    // A picture still on its way does not count as cached.
    EXPECT_EQ(service.cached(address), std::nullopt);
    server.releaseHeld();
    const auto file = awaitFuture(first);
    ASSERT_TRUE(file);
    EXPECT_EQ(awaitFuture(second), file);
    // The real proof of sharing: counted after both futures finished, when a second request would
    // have arrived.
    EXPECT_EQ(server.countRequests("/units/captain-s.webp"), 1);
    EXPECT_EQ(*file, DruArtService::cacheDirectory() + "/" + DruArtService::cacheFileName(address));
    EXPECT_TRUE(file->endsWith(".webp"));
    QFile stored(*file);
    ASSERT_TRUE(stored.open(QIODevice::ReadOnly));
    EXPECT_EQ(stored.readAll(), "picture of /units/captain-s.webp");

    // Known this run: answered without the disk, so a removed file is not noticed.
    QFile::remove(*file);
    EXPECT_EQ(service.cached(address), file);
    auto third = service.image(address);
    ASSERT_TRUE(third.isReady());
    EXPECT_EQ(third.result(), file);
    // Counts pictures kept, not calls to image(): three calls for one address make one.
    EXPECT_EQ(service.pictureCount(), 1);
}

TEST(DruArtServiceTest, StalePicturesShowAndRefreshAfterSevenDays) {
    ArtWorld world;
    TableDownloader downloads;
    const std::string address = "https://art.test/units/captain-s.webp";
    downloads.bodies[address] = "fresh";
    // One fixed time serves both the file stamps and the service's clock, so the ages below are
    // exact to the second.
    QDateTime now = QDateTime::currentDateTimeUtc();
    const QString file = DruArtService::cacheDirectory() + "/" + DruArtService::cacheFileName(address);
    QDir().mkpath(QFileInfo(file).path());

    // Exactly seven days, 604800 seconds, still counts as fresh; one second more makes the file
    // stale.
    struct {
        qint64 ageSeconds;
        bool refreshed;
    } cases[] = {{7 * 24 * 3600, false}, {7 * 24 * 3600 + 1, true}};
    for (const auto& c : cases) {
        {
            QFile old(file);
            ASSERT_TRUE(old.open(QIODevice::WriteOnly | QIODevice::Truncate));
            old.write("old");
            old.flush();  // a later flush would stamp the file anew
            old.setFileTime(now.addSecs(-c.ageSeconds), QFileDevice::FileModificationTime);
        }
        downloads.calls.clear();
        // A new service for each case, because one that already knows the picture would answer
        // without looking at the file's age.
        DruArtService service(downloads.function(), [&] { return now; });
        EXPECT_EQ(awaitFuture(service.image(address)), file);  // the old file is the answer
        // The refresh runs after the old file has been handed out, so it needs this round of
        // events to finish and replace the content.
        processEvents();
        EXPECT_EQ(downloads.calls[address], c.refreshed ? 1 : 0) << c.ageSeconds;
        QFile kept(file);
        ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
        EXPECT_EQ(kept.readAll(), c.refreshed ? "fresh" : "old");
    }
}

TEST(DruArtServiceTest, BodiesUpToFourMegabytesAreKept) {
    ArtWorld world;
    TableDownloader downloads;
    const std::string exact = "https://art.test/exact.png", over = "https://art.test/over.png", empty = "https://art.test/empty.png";
    // The limit is inclusive: a body of exactly maxPictureBytes is kept, one byte more is refused.
    downloads.bodies[exact] = QByteArray(DruArtService::maxPictureBytes, 'x');
    downloads.bodies[over] = QByteArray(DruArtService::maxPictureBytes + 1, 'x');
    downloads.bodies[empty] = QByteArray();
    DruArtService service(downloads.function());
    EXPECT_TRUE(awaitFuture(service.image(exact)));
    EXPECT_EQ(awaitFuture(service.image(over)), std::nullopt);
    EXPECT_EQ(awaitFuture(service.image(empty)), std::nullopt);
    // Asked again to show that a refused body is remembered like a failed download; the count
    // below stays at 1.
    EXPECT_EQ(awaitFuture(service.image(over)), std::nullopt);
    EXPECT_EQ(downloads.calls[over], 1);
    EXPECT_EQ(downloads.calls[empty], 1);
    EXPECT_FALSE(QFile::exists(DruArtService::cacheDirectory() + "/" + DruArtService::cacheFileName(over)));
    EXPECT_EQ(service.pictureCount(), 1);
}

TEST(DruArtServiceTest, FailedDownloadsAndUnusableAddressesShowNothing) {
    ArtWorld world;
    // The downloader fails with an exception, which image() must turn into an empty answer instead
    // of passing it on.
    DruArtService failing([](const QUrl&) {
        return Future<std::optional<QByteArray>>::failed(std::make_exception_ptr(std::runtime_error("time-out")));
    });
    EXPECT_EQ(awaitFuture(failing.image("https://art.test/a.png")), std::nullopt);
    // Captured only from here on, so the expected line comes from the unusable address and not
    // from the failed download above.
    CapturedLog log;
    EXPECT_EQ(awaitFuture(failing.image("::not an address::")), std::nullopt);
    EXPECT_TRUE(log.contains("[DruArt] picture not shown: "));
}

TEST(DruArtServiceTest, CountOfKeptPicturesIsLoggedAtTheFirstAndEveryTwentieth) {
    ArtWorld world;
    TableDownloader downloads;
    std::vector<std::string> addresses;
    for (int i = 1; i <= 20; ++i) {
        addresses.push_back("https://art.test/p" + std::to_string(i) + ".png");
        downloads.bodies[addresses.back()] = "x";
    }
    DruArtService service(downloads.function());
    CapturedLog log;
    std::vector<std::optional<std::string>> warm(addresses.begin(), addresses.end());
    // Puts a missing address between the third and fourth pictures; warm() has to step over it and
    // still fetch all twenty.
    warm.insert(warm.begin() + 3, std::nullopt);
    awaitFuture(service.warm(warm));
    EXPECT_EQ(service.pictureCount(), 20);
    std::vector<std::string> counts;
    for (const auto& line : log.lines())
        if (line.find("[DruArt] pictures kept on this device this run: ") != std::string::npos) counts.push_back(line.substr(line.rfind(' ') + 1));
    // The number is the text after the last space of each count line. Pictures 2 to 19 log
    // nothing, so only "1" and "20" remain.
    EXPECT_EQ(counts, (std::vector<std::string>{"1", "20"}));
    for (const auto& address : addresses) EXPECT_TRUE(service.cached(address)) << address;
}

}  // namespace
}  // namespace tallyhorn::test
