/*
 * Keeps the reference tables in memory and in a cache file, and answers reference queries from
 * them. A query first makes sure tables are loaded: the file is read, parsed on a worker thread
 * and stored through setCachedData, and the rows are then picked out by queries_. A refresh goes
 * the other way: the site's page leads to its bundle, the bundle is converted to tables, these
 * replace the loaded ones and are written to the file. The version check reads only the start of
 * the bundle and runs that refresh when the number differs from the local one. Awaits pass through
 * lifetime_, so waiting work is dropped when the service ends.
 */
#include "app/reference/stratagem_service.h"

#include "app/gamedata/http_client.h"
#include "app/reference/reference_site.h"
#include "app/util/app_data_directory.h"
#include "app/util/atomic_file.h"
#include "app/util/error_text.h"
#include "app/util/worker_thread.h"
#include "core/reference/bundle_converter.h"
#include "core/reference/tables_detachment_reference.h"
#include "core/util/log.h"

#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QRegularExpression>

#include <nlohmann/json.hpp>
#include <stdexcept>

namespace tallyhorn {

namespace {

constexpr const char* kStratagemServicePrefix = "[StratagemService] ";

std::runtime_error fileNotFound() { return std::runtime_error("Stratagems data file not found"); }

// Throws on malformed JSON and also on valid JSON of another shape: a file holding [1, 2] parses
// but is refused here, because the tables are looked up by name and that needs an object at the
// top.
ReferenceTablesPtr parseTables(const QByteArray& bytes) {
    auto tables = std::make_shared<ReferenceTables>(ReferenceTables::parse(bytes.constBegin(), bytes.constEnd()));
    if (!tables->is_object()) throw std::runtime_error("Stratagems data file is not a JSON object");
    return tables;
}

// Parses off the event loop and hands the tables back on it; synchronously without one.
Future<ReferenceTablesPtr> parseOnWorker(QByteArray bytes) {
    // The bytes are moved into the closure, so the worker owns them and does not depend on the
    // coroutine that started it.
    return onWorkerThread<ReferenceTablesPtr>([bytes = std::move(bytes)] { return parseTables(bytes); });
}

// Reads the whole file on the calling thread. A missing file is logged here with its path and
// thrown under a fixed text; a file that exists but can't be opened throws with the path and is
// not logged here.
QByteArray readCache(const QString& path) {
    QFile file(path);
    if (!file.exists()) {
        Log::error(std::string(kStratagemServicePrefix) + "ERROR: Stratagems data file not found at: " + path.toStdString());
        throw fileNotFound();
    }
    if (!file.open(QIODevice::ReadOnly)) throw std::runtime_error("Cannot read " + path.toStdString());
    return file.readAll();
}

// Finds the version by text search, so a cut-off piece of the file is enough and no JSON parse is
// needed. The first match counts, with or without spaces after the colon: both "data_version":12
// and "data_version": 12 give 12. A number beyond 64 bits, such as 9223372036854775808, fails the
// conversion and gives no version.
std::optional<std::int64_t> versionIn(const QByteArray& bytes) {
    static const QRegularExpression pattern(QStringLiteral("\"data_version\":\\s*(\\d+)"));
    const auto match = pattern.match(QString::fromUtf8(bytes));
    if (!match.hasMatch()) return std::nullopt;
    bool ok = false;
    const qlonglong value = match.captured(1).toLongLong(&ok);
    return ok ? std::optional<std::int64_t>(value) : std::nullopt;
}

// Counts rows in the tables just taken in, so it has to run after a successful parse.
void logLoaded(const ReferenceTables& tables) {
    auto count = [&](const char* name) { return reference_rows::table(tables, name).size(); };
    Log::info(std::string(kStratagemServicePrefix) + "Loaded data: " + std::to_string(count("stratagem")) + " stratagems, " +
              std::to_string(count("detachment")) + " detachments");
}

}  // namespace

// The limits set here are the client's general ones, for the page and the bundle alike. The
// version check passes its own shorter timeout with each request.
StratagemService::StratagemService() {
    HttpClient::Options options;
    options.idleTimeout = std::chrono::seconds(idleTimeoutSeconds);
    options.maxBodyBytes = maxDownloadBytes;
    http_ = std::make_unique<HttpClient>(options);
}

// Defined here rather than in the header because the header only forward-declares HttpClient, and
// destroying the unique_ptr to it needs the complete type.
StratagemService::~StratagemService() = default;

// The static local is built once, on the first call, even when threads race for it, and it then
// lives until the process ends.
const std::shared_ptr<StratagemService>& StratagemService::shared() {
    static const std::shared_ptr<StratagemService> instance = std::make_shared<StratagemService>();
    return instance;
}

std::shared_ptr<DetachmentReferenceProvider> StratagemService::detachmentReference() {
    // The closure holds a plain this, so the returned object must not be asked once the service is
    // gone. It asks for the tables at each call instead of keeping them, so it sees the tables of
    // a later refresh.
    return std::make_shared<TablesDetachmentReference>([this] { return loadedTablesNow(); });
}

// The directory comes from a virtual method, so a derived service gets a cache file of its own
// while loading, refreshing and version peeking stay the same.
QString StratagemService::cacheFile() const {
    return AppDataDirectory::shared().filePath(cacheDirectoryName() + QStringLiteral("/processed_data.json"));
}

Future<void> StratagemService::ensureCachedDataLoaded() {
    // Once tables are loaded the file is not looked at again; newer data arrives only through
    // setCachedData.
    if (cachedData_) co_return;
    QByteArray bytes;
    // The read stands apart from the parse below, so that a missing or unreadable file is not also
    // logged as a JSON error. It runs on the calling thread; only the parse goes to the worker.
    try {
        bytes = readCache(cacheFile());
    } catch (...) {
        throw;
    }
    std::exception_ptr failure;
    try {
        auto pendingParseOnWorker = parseOnWorker(std::move(bytes));
        ReferenceTablesPtr tables = co_await lifetime_.guard(pendingParseOnWorker);
        // Stored only after the parse has succeeded, so broken JSON leaves cachedData_ null and
        // the next query tries the file again.
        setCachedData(tables);
        logLoaded(*tables);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        Log::error(std::string(kStratagemServicePrefix) + "ERROR parsing JSON: " + describeError(failure));
        std::rethrow_exception(failure);
    }
}

// Blocks the caller for the read and the parse. It fills the same cachedData_ as the asynchronous
// load, so whichever comes first spares the other the work.
ReferenceTablesPtr StratagemService::loadedTablesNow() {
    if (cachedData_) return cachedData_;
    const QByteArray bytes = readCache(cacheFile());
    try {
        setCachedData(parseTables(bytes));
    } catch (const std::exception& e) {
        Log::error(std::string(kStratagemServicePrefix) + "ERROR parsing JSON: " + e.what());
        throw;
    }
    logLoaded(*cachedData_);
    return cachedData_;
}

// Turns a failed load into null, so that queries can answer empty instead of throwing. The text
// names the query that was asked; a missing file or bad JSON therefore leaves two log lines, one
// from the load with the cause and one from here.
Future<ReferenceTablesPtr> StratagemService::tablesOrNull(const char* failureText, LogLevel level) {
    std::exception_ptr failure;
    try {
        co_await lifetime_.guard(ensureCachedDataLoaded());
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        Log::write(level, std::string(kStratagemServicePrefix) + failureText + describeError(failure));
        co_return nullptr;
    }
    // Hands out a shared pointer, so a query keeps the tables it started with even if a refresh
    // replaces cachedData_ meanwhile.
    co_return cachedData_;
}

// Works in two requests, since the bundle's address has to be read from the site's main page.
// Nothing is stored here; fetchAndProcessData does that once this has succeeded.
Future<ReferenceTablesPtr> StratagemService::acquireRawData() {
    const QString origin = ReferenceSite::origin();
    Log::debug("Fetching stratagem data");
    // Starts as the fallback path and is replaced only when the page names a bundle. A page
    // answering 404, or one without a recognisable address, still leads to a bundle request; a
    // page request that throws ends the fetch.
    QString bundleUrl = origin + QString::fromLatin1(BundleConverter::fallbackBundlePath);
    auto pendingPage = http_->get(QUrl(origin + "/"));
    const HttpResponse page = co_await lifetime_.guard(pendingPage);
    Log::debug("Response Status Code: " + std::to_string(page.status));
    if (page.status == 200) {
        Log::debug("Looking for index.js file in HTML");
        const auto found = BundleConverter::findBundleAddress(page.body.toStdString(), origin.toStdString());
        if (found) {
            bundleUrl = QString::fromStdString(*found);
            Log::debug("Found stratagem data file: " + *found);
        }
    }
    Log::debug("Fetching stratagem data");
    auto pendingBundle = http_->get(QUrl(bundleUrl));
    const HttpResponse bundle = co_await lifetime_.guard(pendingBundle);
    // There is no second fallback: any status but 200 fails the fetch before the body is parsed.
    if (bundle.status != 200) throw std::runtime_error("Error fetching data: " + std::to_string(bundle.status));
    Log::debug("Stratagem data fetched successfully");
    // The string_view below does not own its bytes; this local keeps them alive until the parse is
    // done.
    const QByteArray body = bundle.body;
    auto tables = std::make_shared<const ReferenceTables>(BundleConverter::parseBundle(std::string_view(body.constData(), body.size())));
    co_return tables;
}

// Wraps each failure of the download or the conversion in one runtime_error, so callers see a
// single exception type with the cause in its text.
Future<ReferenceTablesPtr> StratagemService::fetchAndProcessData() {
    std::exception_ptr failure;
    ReferenceTablesPtr tables;
    try {
        tables = co_await lifetime_.guard(acquireRawData());
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        const std::string text = describeError(failure);
        Log::error("Error processing data: " + text);
        throw std::runtime_error("Failed to process data: " + text);
    }
    // Replaced only on success: a failed download keeps the tables that were loaded.
    setCachedData(tables);
    co_return tables;
}

Future<void> StratagemService::runRefresh() {
    // The download and conversion come first: if they fail, the exception leaves here before the
    // cache file is touched.
    const ReferenceTablesPtr tables = co_await lifetime_.guard(fetchAndProcessData());
    writeStringAtomic(cacheFile(), tables->dump());
}

// Callers that arrive while a refresh is running get the same future, so two downloads never write
// the file at once. A finished future, failed or not, is replaced by a new run. There is no lock
// around the check and the assignment, so calls must come from one thread.
Future<void> StratagemService::refreshCache() {
    if (refreshInFlight_ && !refreshInFlight_->isReady()) return *refreshInFlight_;
    refreshInFlight_ = runRefresh();
    return *refreshInFlight_;
}

// Shares a running check in the way refreshCache shares a refresh. The two guards are separate: a
// check that finds a difference while a refresh is already running joins that refresh.
Future<bool> StratagemService::checkForRemoteVersionUpdate() {
    if (versionCheckInFlight_ && !versionCheckInFlight_->isReady()) return *versionCheckInFlight_;
    versionCheckInFlight_ = runVersionCheck();
    return *versionCheckInFlight_;
}

// Each step that can't be completed ends in false: an unexpected status, no address, no marker, an
// unusable number or an exception. Unlike acquireRawData it does not try the fallback path when
// the page names no bundle.
Future<bool> StratagemService::runVersionCheck() {
    std::exception_ptr failure;
    try {
        // Read before any request, so the comparison is with the data held when the check began.
        const auto local = localDataVersion();
        const QString origin = ReferenceSite::origin();
        // Copied once so that both requests run under the same limit, even if it is changed while
        // the first is pending. The refresh at the end does not use it.
        const auto timeout = versionCheckTimeout_;
        auto pendingPage = http_->get(QUrl(origin + "/"), {}, timeout);
        const HttpResponse page = co_await lifetime_.guard(pendingPage);
        if (page.status != 200) {
            Log::debug(std::string(kStratagemServicePrefix) + "Version check: main page HTTP " + std::to_string(page.status) + ", skipping");
            co_return false;
        }
        const auto address = BundleConverter::findBundleAddress(page.text().toStdString(), origin.toStdString());
        if (!address) {
            Log::debug(std::string(kStratagemServicePrefix) + "Version check: no index.js URL found, skipping");
            co_return false;
        }
        // Both ends of a byte range are inclusive, so 0-102399 asks for 102,400 bytes, the same
        // number the substr below keeps.
        const HttpHeaders range = {{"Range", "bytes=0-102399"}};
        auto pendingHead = http_->get(QUrl(QString::fromStdString(*address)), range, timeout);
        const HttpResponse head = co_await lifetime_.guard(pendingHead);
        // 206 is the answer of a server that honours the range, 200 of one that ignores it and
        // sends the full body. Both carry the start of the bundle.
        if (head.status != 200 && head.status != 206) {
            Log::debug(std::string(kStratagemServicePrefix) + "Version check: range GET HTTP " + std::to_string(head.status) + ", skipping");
            co_return false;
        }
        // A server that ignores the range sends everything; only the first 100 KiB count.
        const std::string text = head.text().toStdString().substr(0, 102400);
        const auto marker = BundleConverter::findMarker(text);
        if (!marker) {
            Log::warning(std::string(kStratagemServicePrefix) + "Version check: no data_version in first 100KB of " + *address);
            co_return false;
        }
        std::int64_t remote = 0;
        try {
            std::size_t used = 0;
            remote = std::stoll(marker->digits, &used);
        } catch (...) {
            co_return false;  // too many digits for a whole number: not a version we can compare
        }
        // Only equality stops the refresh: with 12 held locally, a site at 11 is fetched just as
        // one at 13 is. Without a local version the test is false, so a device with no data
        // downloads it here.
        if (local && *local == remote) {
            Log::debug(std::string(kStratagemServicePrefix) + "Site data version unchanged (" + std::to_string(*local) + ")");
            co_return false;
        }
        Log::info(std::string(kStratagemServicePrefix) + "Site data version changed from " + (local ? std::to_string(*local) : "none") +
                  " to " + std::to_string(remote) + " \u2014 refreshing");
        // Awaited to the end, so true is returned only after the file has been written. If the
        // refresh throws, the handler below catches it and the answer is false.
        co_await lifetime_.guard(refreshCache());
        Log::info(std::string(kStratagemServicePrefix) + "Site data refreshed to version " + std::to_string(remote));
        co_return true;
    } catch (...) {
        failure = std::current_exception();
    }
    Log::warning(std::string(kStratagemServicePrefix) + "Site version check failed (non-fatal): " + describeError(failure));
    co_return false;
}

// Looks in the loaded tables first, then in the file, and answers nothing when neither gives a
// version. Exceptions are swallowed as well, so the version check simply sees that there is no
// local version.
std::optional<std::int64_t> StratagemService::localDataVersion() const {
    try {
        if (cachedData_) {
            const ReferenceJson& v = reference_rows::value(*cachedData_, "data_version");
            // A version that is not a JSON integer, such as the string "12", is passed over and
            // the file is tried instead.
            if (v.is_number_integer()) return v.get<std::int64_t>();
        }
        QFile file(cacheFile());
        if (!file.exists() || !file.open(QIODevice::ReadOnly)) return std::nullopt;
        const qint64 size = file.size();
        // Only the two ends are read, to avoid loading and parsing a large file for one number.
        // With 10,000 bytes the first read covers 0 to 4095 and the second 5904 to 9999; a version
        // lying between them is not found.
        constexpr qint64 window = 4096;
        if (auto v = versionIn(file.read(std::min(size, window)))) return v;
        // A file of at most 4096 bytes was read whole above, so there is no tail left to try.
        if (size <= window || !file.seek(size - window)) return std::nullopt;
        return versionIn(file.read(window));
    } catch (...) {
        return std::nullopt;
    }
}

// ---- queries: each catches its failures, logs them and answers empty ----

#define TALLYHORN_QUERY(Type, failureText, body)                              \
    const ReferenceTablesPtr tables = co_await tablesOrNull(failureText);     \
    if (!tables) co_return Type{};                                            \
    try {                                                                     \
        co_return body;                                                       \
    } catch (const std::exception& e) {                                       \
        Log::error(std::string(kStratagemServicePrefix) + failureText + e.what());            \
    }                                                                         \
    co_return Type{};

// The macro supplies the whole coroutine body: it loads the tables, answers an empty value if
// there are none, and evaluates the last argument inside a try. The name tables used in that
// argument is the macro's own local.
Future<std::vector<std::string>> StratagemService::getAllFactions() {
    TALLYHORN_QUERY(std::vector<std::string>, "Error loading factions: ", queries_.getAllFactions(tables))
}
// Text parameters of the queries are taken by value because the coroutine may suspend while the
// file loads; a reference could outlive the caller's string.
Future<std::vector<Unit>> StratagemService::getUnitsByFaction(std::string factionName, bool includeLegends) {
    TALLYHORN_QUERY(std::vector<Unit>, "Error loading units by faction: ",
                    queries_.getUnitsByFaction(tables, factionName, includeLegends))
}
Future<std::vector<Unit>> StratagemService::getAllUnits() {
    TALLYHORN_QUERY(std::vector<Unit>, "Error loading all units: ", queries_.getAllUnits(tables))
}
// The alias is needed because the preprocessor splits macro arguments at the comma inside the
// angle brackets; written out in place, the type would be taken for two arguments.
Future<std::vector<std::pair<Unit, std::vector<std::string>>>> StratagemService::getUnitsWithFactions() {
    using T = std::vector<std::pair<Unit, std::vector<std::string>>>;
    TALLYHORN_QUERY(T, "Error loading units with factions: ", queries_.getUnitsWithFactions(tables))
}
Future<std::vector<std::pair<std::string, std::vector<std::string>>>> StratagemService::getUnitKeywordsIndex() {
    using T = std::vector<std::pair<std::string, std::vector<std::string>>>;
    TALLYHORN_QUERY(T, "Error building unit keywords index: ", queries_.getUnitKeywordsIndex(tables))
}
Future<std::vector<std::string>> StratagemService::getDetachmentsByFaction(std::string factionName) {
    TALLYHORN_QUERY(std::vector<std::string>, "Error loading detachments for faction: ",
                    queries_.getDetachmentsByFaction(tables, factionName))
}
Future<std::vector<std::string>> StratagemService::getAllDetachments() {
    TALLYHORN_QUERY(std::vector<std::string>, "Error loading all detachments: ", queries_.getAllDetachments(tables))
}
Future<std::vector<std::pair<std::string, std::string>>> StratagemService::getDetachmentsWithFactions() {
    using T = std::vector<std::pair<std::string, std::string>>;
    TALLYHORN_QUERY(T, "Error loading detachments with factions: ", queries_.getDetachmentsWithFactions(tables))
}
Future<std::vector<DetachmentRule>> StratagemService::getDetachmentRules(std::string detachmentName) {
    TALLYHORN_QUERY(std::vector<DetachmentRule>, "Error loading detachment rules: ",
                    queries_.getDetachmentRules(tables, detachmentName))
}
Future<std::vector<std::string>> StratagemService::getDetachmentUniqueKeywords(std::string detachmentName) {
    TALLYHORN_QUERY(std::vector<std::string>, "Error loading detachment unique keywords: ",
                    queries_.getDetachmentUniqueKeywords(tables, detachmentName))
}
Future<std::vector<Stratagem>> StratagemService::getStratagemsByDetachment(std::string detachmentName) {
    TALLYHORN_QUERY(std::vector<Stratagem>, "Error loading stratagems: ",
                    queries_.getStratagemsByDetachment(tables, detachmentName))
}
// The generic stratagems are stored under the detachment name "Core Rules", so this is
// getStratagemsByDetachment with a fixed name.
Future<std::vector<Stratagem>> StratagemService::getGenericStratagems() {
    TALLYHORN_QUERY(std::vector<Stratagem>, "Error loading generic stratagems: ",
                    queries_.getStratagemsByDetachment(tables, "Core Rules"))
}

Future<ReferenceDataProvider::Pairs<Stratagem>> StratagemService::getAllStratagemsWithDetachments() {
    TALLYHORN_QUERY(Pairs<Stratagem>, "Error building stratagem search index: ", queries_.getAllStratagemsWithDetachments(tables))
}
Future<ReferenceDataProvider::Pairs<Enhancement>> StratagemService::getAllEnhancementsWithDetachments() {
    TALLYHORN_QUERY(Pairs<Enhancement>, "Error building enhancement search index: ", queries_.getAllEnhancementsWithDetachments(tables))
}
Future<std::vector<std::pair<std::string, std::string>>> StratagemService::getWeaponAbilities() {
    using T = std::vector<std::pair<std::string, std::string>>;
    TALLYHORN_QUERY(T, "Error building weapon abilities: ", queries_.getWeaponAbilities(tables))
}
Future<std::vector<ArmyRule>> StratagemService::getArmyRulesByFaction(std::string factionName) {
    TALLYHORN_QUERY(std::vector<ArmyRule>, "Error loading army rules by faction: ", queries_.getArmyRulesByFaction(tables, factionName))
}
Future<std::vector<RuleSection>> StratagemService::getCoreRuleSections(std::optional<std::string> sectionId) {
    TALLYHORN_QUERY(std::vector<RuleSection>, "Error loading core rule sections: ", queries_.getCoreRuleSections(tables, sectionId))
}
Future<std::vector<RuleSection>> StratagemService::getChapterApprovedSections(std::optional<std::string> parentId) {
    TALLYHORN_QUERY(std::vector<RuleSection>, "Error loading Chapter Approved sections: ",
                    queries_.getChapterApprovedSections(tables, parentId))
}
Future<std::vector<RuleContainer>> StratagemService::getSectionContainers(std::string sectionId) {
    TALLYHORN_QUERY(std::vector<RuleContainer>, "Error loading section containers: ", queries_.getSectionContainers(tables, sectionId))
}
Future<std::vector<CoreRuleSearchEntry>> StratagemService::getCoreRulesSearchIndex() {
    TALLYHORN_QUERY(std::vector<CoreRuleSearchEntry>, "Error building core rules search index: ", queries_.getCoreRulesSearchIndex(tables))
}
Future<std::vector<CoreRuleSearchEntry>> StratagemService::getChapterApprovedSearchIndex() {
    TALLYHORN_QUERY(std::vector<CoreRuleSearchEntry>, "Error building Chapter Approved search index: ",
                    queries_.getChapterApprovedSearchIndex(tables))
}
// False also stands for tables that could not be loaded, so a caller can't tell the two cases
// apart by the answer.
Future<bool> StratagemService::hasChapterApproved() {
    TALLYHORN_QUERY(bool, "Error loading Chapter Approved sections: ", queries_.hasChapterApproved(tables))
}

#undef TALLYHORN_QUERY

// The two queries whose failures log a second line for the trace.
Future<std::vector<Enhancement>> StratagemService::getEnhancementsByDetachment(std::string detachmentName) {
    auto pendingTablesOrNull = tablesOrNull("Error loading enhancements by detachment: ");
    const ReferenceTablesPtr tables = co_await lifetime_.guard(pendingTablesOrNull);
    if (!tables) co_return std::vector<Enhancement>{};
    try {
        co_return queries_.getEnhancementsByDetachment(tables, detachmentName);
    } catch (const std::exception& e) {
        Log::error(std::string(kStratagemServicePrefix) + "Error loading enhancements by detachment: " + e.what());
        Log::error(std::string(kStratagemServicePrefix) + "Stack trace: (not recorded)");
    }
    co_return std::vector<Enhancement>{};
}

// A failed load or query gives a default-built UnitDetails, not an exception, so callers have to
// recognise an empty result.
Future<UnitDetails> StratagemService::getUnitDetails(std::string datasheetId) {
    auto pendingTablesOrNull = tablesOrNull("Error loading unit details: ");
    const ReferenceTablesPtr tables = co_await lifetime_.guard(pendingTablesOrNull);
    if (!tables) co_return UnitDetails{};
    try {
        co_return queries_.getUnitDetails(tables, datasheetId);
    } catch (const std::exception& e) {
        Log::error(std::string(kStratagemServicePrefix) + "Error loading unit details: " + e.what());
        Log::error(std::string(kStratagemServicePrefix) + "Stack trace: (not recorded)");
    }
    co_return UnitDetails{};
}

Future<std::vector<ArmyRule>> StratagemService::getArmyRules(std::string detachmentName, std::vector<std::string> factionNames,
                                                             std::vector<std::string> rosterDetachments, bool firstRun) {
    // With nothing loaded and no file on disk, this leaves one warning instead of the error lines
    // that a failing load would write. When tables are already in memory, the file is not needed.
    if (!cachedData_ && !QFile::exists(cacheFile())) {
        Log::warning("Army rules data file not found");
        co_return std::vector<ArmyRule>{};
    }
    auto pendingTablesOrNull = tablesOrNull("Error loading army rules: ");
    const ReferenceTablesPtr tables = co_await lifetime_.guard(pendingTablesOrNull);
    if (!tables) co_return std::vector<ArmyRule>{};
    try {
        co_return queries_.getArmyRules(tables, detachmentName, factionNames, rosterDetachments, std::nullopt, firstRun);
    } catch (const std::exception& e) {
        Log::error(std::string("Error loading army rules: ") + e.what());
    }
    co_return std::vector<ArmyRule>{};
}

// Like tablesOrNull, but adds no log line of its own on top of what the load writes. It serves the
// yes-or-no mission queries.
Future<ReferenceTablesPtr> StratagemService::tablesQuietly() {
    bool failed = false;
    try {
        co_await lifetime_.guard(ensureCachedDataLoaded());
    } catch (...) {
        failed = true;
    }
    co_return failed ? nullptr : cachedData_;
}

// Null tables are passed straight on when the load failed, so ReferenceQueries::hasPrimaryMissions
// has to accept null. The same holds for the secondary missions below.
Future<bool> StratagemService::hasPrimaryMissions() {
    co_return ReferenceQueries::hasPrimaryMissions(co_await lifetime_.guard(tablesQuietly()));
}
Future<bool> StratagemService::hasSecondaryMissions() {
    co_return ReferenceQueries::hasSecondaryMissions(co_await lifetime_.guard(tablesQuietly()));
}

// A failed load is logged as a warning, not an error, and gives empty mission data. Null is sorted
// out here, so the query itself receives loaded tables.
Future<PrimaryMissionData> StratagemService::getPrimaryMissionData() {
    auto pendingTablesOrNull = tablesOrNull("getPrimaryMissionData failed: ", LogLevel::warning);
    const ReferenceTablesPtr tables = co_await lifetime_.guard(pendingTablesOrNull);
    co_return tables ? ReferenceQueries::getPrimaryMissionData(tables) : PrimaryMissionData{};
}

Future<SecondaryMissionData> StratagemService::getSecondaryMissionData() {
    auto pendingTablesOrNull = tablesOrNull("getSecondaryMissionData failed: ", LogLevel::warning);
    const ReferenceTablesPtr tables = co_await lifetime_.guard(pendingTablesOrNull);
    co_return tables ? ReferenceQueries::getSecondaryMissionData(tables) : SecondaryMissionData{};
}

Future<std::vector<std::string>> StratagemService::getDispositionsForDetachmentName(std::string detachmentName) {
    // An empty name is answered before the load, so it gives an empty list even where the load
    // would fail.
    if (detachmentName.empty()) co_return std::vector<std::string>{};
    // Catches nothing: without a cache file the caller sees the load's failure.
    co_await lifetime_.guard(ensureCachedDataLoaded());
    co_return queries_.getDispositionsForDetachmentName(cachedData_, detachmentName);
}

}  // namespace tallyhorn
