/*
 * Keeps the local reference dump current and answers three kinds of query from it. A version check
 * compares the local etag with the one in the server's pointer and, when they differ, downloads
 * the dump, writes the cache file and then swaps the loaded map. The queries await the loading of
 * that same map before they read it. Failures inside the awaited work are logged and turned into
 * false or an empty list, so callers can't tell a failure from having no data except by the log.
 */
#include "app/reference/vuvi40v_reference_service.h"

#include "app/gamedata/game_data_endpoints.h"
#include "app/gamedata/http_client.h"
#include "app/util/app_data_directory.h"
#include "app/util/atomic_file.h"
#include "app/util/error_text.h"
#include "core/reference/vuvi40v_localisation.h"
#include "core/util/log.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>

#include <nlohmann/json.hpp>
#include <stdexcept>

namespace tallyhorn {

namespace {

constexpr const char* kVuvi40vReferenceServicePrefix = "[Vuvi40vReferenceService] ";

// Shows a missing etag as the word null in log lines, so that a first download can be recognised
// there.
std::string vuvi40vReferenceServiceOrNull(const std::optional<std::string>& v) { return v ? *v : "null"; }

// Runs at every version check; once the directory is gone the isDir test ends it early. A failed
// removal is logged and swallowed, so it can't stop the check that called it and is tried again at
// the next one.
void removeRetiredCache() {
    try {
        const QString dir = AppDataDirectory::shared().filePath(QStringLiteral("40kdcdata"));
        if (!QFileInfo(dir).isDir()) return;
        // Caught a few lines below: the throw only routes this failure to the same debug message
        // as the others.
        if (!QDir(dir).removeRecursively()) throw std::runtime_error("could not remove " + dir.toStdString());
        Log::info(std::string(kVuvi40vReferenceServicePrefix) + "removed retired 40kdcdata cache");
    } catch (const std::exception& e) {
        Log::debug(std::string(kVuvi40vReferenceServicePrefix) + "40kdcdata cleanup skipped: " + e.what());
    }
}

}  // namespace

// The instance is made on the first call and lives until the program's statics are destroyed. The
// language makes that first initialisation thread-safe.
const std::shared_ptr<Vuvi40vReferenceService>& Vuvi40vReferenceService::shared() {
    static const std::shared_ptr<Vuvi40vReferenceService> instance = std::make_shared<Vuvi40vReferenceService>();
    return instance;
}

// Returns a reference so that a caller can assign the hook; it stays empty until someone does.
std::function<void()>& Vuvi40vReferenceService::versionCheckHook() {
    static std::function<void()> hook;
    return hook;
}

// The loaded map is asked first, and the file only when no map is loaded or its manifest_version
// is not a string. An empty result makes runCheck treat the dump as changed.
std::optional<std::string> Vuvi40vReferenceService::localManifestVersion() const {
    if (const ReferenceTablesPtr tables = cachedData()) {
        const ReferenceJson& v = reference_rows::value(*tables, "manifest_version");
        if (v.is_string()) return v.get<std::string>();
    }
    try {
        QFile file(cacheFile());
        if (!file.exists() || !file.open(QIODevice::ReadOnly)) return std::nullopt;
        // Only the head is read, to avoid loading the whole dump for one value. The version
        // therefore has to lie within the first 4096 bytes to be found.
        const QByteArray head = file.read(4096);
        // Malformed bytes are replaced, as a lenient decoder would.
        return manifestVersionIn(QString::fromUtf8(head).toStdString());
    } catch (...) {
        // An unreadable file counts as having no version, which leads to a new download and not to
        // a failed check.
        return std::nullopt;
    }
}

Future<bool> Vuvi40vReferenceService::checkForRemoteVersionUpdate() {
    // A check that is still running is handed out again, so two callers cause one download. A
    // finished one is replaced by a new check.
    if (checkInFlight_ && !checkInFlight_->isReady()) return *checkInFlight_;
    checkInFlight_ = runCheck();
    return *checkInFlight_;
}

Future<bool> Vuvi40vReferenceService::runCheck() {
    // The test is needed because calling an empty std::function throws.
    if (auto& hook = versionCheckHook()) hook();
    removeRetiredCache();
    std::exception_ptr failure;
    try {
        const std::optional<std::string> local = localManifestVersion();
        const QUrl pointerUrl(GameDataEndpoints::makerApiBase() + QStringLiteral("/api/reference/vuvi40v"));
        auto pendingGet = http().get(pointerUrl, {}, std::chrono::milliseconds(requestTimeout));
        // The guard ties the wait to the service's lifetime; the code after it uses members and
        // must not resume once the service is gone.
        const HttpResponse answer = co_await lifetime_.guard(pendingGet);
        std::optional<DumpPointer> pointer;
        if (answer.status == 200) pointer = parseDumpPointer(answer.text().toStdString());
        // Any status but 200 leaves the pointer empty, so a 404 ends here quietly, just like a
        // pointer without a url.
        if (!pointer || !pointer->url) {
            Log::debug(std::string(kVuvi40vReferenceServicePrefix) + "dump not published yet, skipping");
            co_return false;
        }
        // Both etags must be present and equal to skip the download. With local "a1" and remote
        // "a1" it stops here; with either one missing it goes on and downloads.
        if (local && pointer->etag && *local == *pointer->etag) {
            Log::debug(std::string(kVuvi40vReferenceServicePrefix) + "dump unchanged (etag=" + *local + ")");
            co_return false;
        }
        Log::info(std::string(kVuvi40vReferenceServicePrefix) + "dump changed: local=" + vuvi40vReferenceServiceOrNull(local) + ", remote=" + vuvi40vReferenceServiceOrNull(pointer->etag) +
                  " \u2014 refreshing");
        auto pendingDownloadAndFlatten = downloadAndFlatten(QString::fromStdString(*pointer->url), pointer->etag);
        // A failed download or parse throws here, before the file or the map has been touched.
        const ReferenceTablesPtr tables = co_await lifetime_.guard(pendingDownloadAndFlatten);
        // The file first: a failed write leaves both the old file and the old map in place.
        writeStringAtomic(cacheFile(), tables->dump(-1, ' ', false, ReferenceJson::error_handler_t::replace));
        setCachedData(tables);
        Log::info(std::string(kVuvi40vReferenceServicePrefix) + "dump refreshed (etag=" + vuvi40vReferenceServiceOrNull(pointer->etag) + ")");
        co_return true;
    } catch (...) {
        failure = std::current_exception();
    }
    Log::warning(std::string(kVuvi40vReferenceServicePrefix) + "dump version check failed (non-fatal): " + describeError(failure));
    co_return false;
}

// Both parameters are taken by value because the coroutine still reads them after its wait, when
// the caller's objects may be gone.
Future<ReferenceTablesPtr> Vuvi40vReferenceService::downloadAndFlatten(QString url, std::optional<std::string> etag) {
    // The client refuses anything but https (and plain http to loopback) and caps the size.
    auto pendingGet = http().get(QUrl(url), {}, std::chrono::milliseconds(requestTimeout));
    const HttpResponse answer = co_await lifetime_.guard(pendingGet);
    // Throwing here keeps an error page from being parsed and stored as the dump.
    if (answer.status != 200)
        throw std::runtime_error("HTTP " + std::to_string(answer.status) + " fetching " + url.toStdString());
    const std::string body = answer.text().toStdString();
    const ReferenceJson dump = ReferenceJson::parse(body);
    if (!dump.is_object()) throw std::runtime_error("Dump payload is not a JSON object");
    auto tables = std::make_shared<const ReferenceTables>(withManifestVersion(dump, etag));
    // These two lookups serve the log line only: a stratagem table that is not an array counts as
    // 0, and a data_version that is not text is printed as JSON.
    const ReferenceJson& strats = reference_rows::value(*tables, "stratagem");
    const ReferenceJson& version = reference_rows::value(*tables, "data_version");
    Log::info(std::string(kVuvi40vReferenceServicePrefix) + "Loaded dump (etag=" + vuvi40vReferenceServiceOrNull(etag) + ", data_version=" +
              (version.is_null() ? std::string("null") : version.is_string() ? version.get<std::string>() : version.dump()) +
              ", " + std::to_string(strats.is_array() ? strats.size() : 0) + " stratagems)");
    co_return tables;
}

Future<std::vector<std::pair<std::string, std::int64_t>>> Vuvi40vReferenceService::getDetachmentPoints(std::string factionName) {
    using T = std::vector<std::pair<std::string, std::int64_t>>;
    std::exception_ptr failure;
    try {
        co_await lifetime_.guard(ensureCachedDataLoaded());
        const ReferenceTablesPtr tables = cachedData();
        std::optional<std::string> keyword;
        // An empty faction name skips the lookup and passes on an unset keyword.
        if (!factionName.empty()) keyword = ReferenceQueries::factionKeywordIdByName(*tables, factionName);
        co_return dumpDetachmentPoints(*tables, keyword);
    } catch (...) {
        failure = std::current_exception();
    }
    Log::warning(std::string(kVuvi40vReferenceServicePrefix) + "getDetachmentPoints failed: " + describeError(failure));
    co_return T{};
}

Future<std::vector<Stratagem>> Vuvi40vReferenceService::getGenericStratagems() {
    std::exception_ptr failure;
    try {
        co_await lifetime_.guard(ensureCachedDataLoaded());
        const ReferenceTablesPtr tables = cachedData();
        std::vector<Stratagem> out;
        // The rows are bare pointers, so `tables` is held throughout the loop to keep the map they
        // come from alive.
        for (const ReferenceJson* row : dumpGenericStratagemRows(*tables)) out.push_back(queries().stratagemFromRaw(tables, *row));
        co_return out;
    } catch (...) {
        failure = std::current_exception();
    }
    Log::warning(std::string(kVuvi40vReferenceServicePrefix) + "getGenericStratagems failed: " + describeError(failure));
    co_return std::vector<Stratagem>{};
}

Future<std::vector<std::pair<std::string, std::vector<std::string>>>> Vuvi40vReferenceService::getDetachmentDispositionLabels() {
    using T = std::vector<std::pair<std::string, std::vector<std::string>>>;
    // With neither a loaded map nor a cache file, as before the first download, the answer is
    // empty at once, without a load attempt or a warning.
    if (!cachedData() && !QFile::exists(cacheFile())) co_return T{};
    std::exception_ptr failure;
    try {
        co_await lifetime_.guard(ensureCachedDataLoaded());
        co_return dumpDetachmentDispositionLabels(*cachedData());
    } catch (...) {
        failure = std::current_exception();
    }
    Log::warning(std::string(kVuvi40vReferenceServicePrefix) + "getDetachmentDispositionLabels failed: " + describeError(failure));
    co_return T{};
}

}  // namespace tallyhorn
