/*
 * Installs and refreshes game data systems from a published listing, a JSON object with a version
 * and a list of files. A download fetches the listing, writes each file into a staging folder
 * beside the live one, and swaps the finished folder in during the gate's apply phase. The version
 * travels along in a ".r2version" file, which the update check later compares with the published
 * one and which marks a folder as coming from this source. Downloads report failure by throwing,
 * while the update check logs it and answers false.
 */
#include "app/gamedata/bsdata_r2_service.h"

#include "app/gamedata/game_data_error.h"
#include "app/gamedata/github_service.h"
#include "app/gamedata/installed_systems_state.h"
#include "app/gamedata/repository_names.h"
#include "app/gamedata/staging_paths.h"
#include "app/gamedata/system_dir_utils.h"
#include "app/util/error_text.h"
#include "app/util/json.h"
#include "app/util/qt_text.h"
#include "core/util/log.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QRegularExpression>

#include <chrono>
#include <nlohmann/json.hpp>

namespace tallyhorn {
namespace {

// Given to each request separately, the listing and every file, so it does not bound a whole
// download.
constexpr std::chrono::seconds kRequestTimeout{60};

std::optional<std::string> textForm(const Json& object, const char* key) {
    auto it = object.find(key);
    if (it == object.end() || it->is_null()) return std::nullopt;
    // Values that are not strings are taken in their JSON form, so a version of 42 reads as "42".
    // Missing, null and empty values all count as absent.
    std::string text = it->is_string() ? it->get<std::string>() : it->dump();
    if (text.empty()) return std::nullopt;
    return text;
}

HttpHeaders toHeaders(const std::map<std::string, std::string>& map) { return HttpHeaders(map.begin(), map.end()); }

// The listed path as components inside the system folder: empty, "." and ".." components are
// dropped and the characters that no platform allows in a file name are replaced.
std::optional<QStringList> listedComponents(const QString& path) {
    if (StagingPaths::isAbsoluteName(path)) return std::nullopt;
    static const QRegularExpression separators(QStringLiteral(R"([/\\])"));
    static const QRegularExpression reserved(QStringLiteral(R"([<>:"|?*])"));
    QStringList components;
    // Components of ".." are dropped, not resolved: "a/../b?.cat" gives "a" and "b_.cat". A path
    // with nothing left gives none, and its file is skipped.
    for (QString part : path.split(separators)) {
        if (part.isEmpty() || part == "." || part == "..") continue;
        components.append(part.replace(reserved, QStringLiteral("_")));
    }
    if (components.isEmpty()) return std::nullopt;
    return components;
}

}  // namespace

BsdataR2Service::BsdataR2Service(DataUpdateGate& gate, GameDataHooks hooks) : gate_(gate), hooks_(std::move(hooks)) {}

Future<std::optional<BsdataR2Service::Listing>> BsdataR2Service::fetchListing(ListingSource source) {
    auto pendingGet = http_.get(QUrl(source.listingUrl), toHeaders(source.headers), kRequestTimeout);
    const HttpResponse response = co_await lifetime_.guard(pendingGet);
    // A status other than 200 and a body that is not a JSON object give none, which callers treat
    // as not published; errors of the request itself are thrown.
    if (response.status != 200) co_return std::nullopt;
    // With exceptions turned off, malformed text gives a discarded value, which the is_object
    // check below rejects.
    const Json json = Json::parse(response.text().toStdString(), nullptr, false);
    if (!json.is_object()) co_return std::nullopt;
    Listing listing;
    listing.version = textForm(json, "version");
    auto files = json.find("files");
    // A missing or odd "files" leaves the list empty. The version still serves the update check,
    // while download refuses an empty list.
    if (files != json.end() && files->is_array()) {
        for (const auto& element : *files) {
            if (!element.is_object()) continue;
            const auto path = textForm(element, "path");
            const auto url = textForm(element, "url");
            if (!path || !url) continue;
            listing.files.push_back({toQString(*path), toQString(*url)});
        }
    }
    co_return listing;
}

Future<QByteArray> BsdataR2Service::downloadFile(QString url, ListingSource source) {
    const QUrl address = source.resolveFileUrl(url);
    // The headers are chosen for the resolved address, not reused from the listing request.
    auto pendingGet = http_.get(address, toHeaders(source.headersFor(address)), kRequestTimeout);
    const HttpResponse response = co_await lifetime_.guard(pendingGet);
    // Unlike the listing, a file with a bad status throws, which ends the whole download before
    // the swap.
    if (response.status != 200)
        throw HttpError("HTTP " + std::to_string(response.status), address.toString().toStdString());
    co_return response.body;
}

Future<void> BsdataR2Service::download(GateContext context, std::function<void(const std::string&)> onProgress,
                                       ListingSource source, QString systemDir) {
    // Checked before anything else because the name becomes part of folder paths that are deleted
    // and replaced below.
    if (!RepositoryNames::isValidSystemDir(systemDir)) throw GameDataError("Invalid system folder name: " + systemDir.toStdString());
    if (source.unavailableReason) throw HttpError(*source.unavailableReason, source.listingUrl.toStdString());
    const bool inSweep = gate_.inBackgroundSweep(context);
    if (!inSweep) co_await lifetime_.guard(gate_.takeOver(context));

    const auto listing = co_await lifetime_.guard(fetchListing(source));
    if (!listing || !listing->version || listing->files.empty())
        throw HttpError("BSData repo \"" + systemDir.toStdString() + "\" is not published yet", source.listingUrl.toStdString());
    const int total = static_cast<int>(listing->files.size());
    if (onProgress) onProgress("Found " + std::to_string(total) + " files to download");

    const QString staging = systemDirPath(systemDir + "_temp");
    const QString live = systemDirPath(systemDir);
    // Leftovers of an interrupted run are removed first; otherwise files no longer listed would be
    // swapped into the live folder.
    StagingPaths::removeTree(staging);
    if (!QDir().mkpath(staging)) throw GameDataFileError("Could not create staging folder", staging.toStdString());

    int written = 0;
    for (const ListedFile& file : listing->files) {
        // Skipped entries still count in the total: with ten listed and one skipped, the progress
        // ends at nine of ten.
        const auto components = listedComponents(file.path);
        const auto target = components ? StagingPaths::joinUnder(staging, *components) : std::nullopt;
        if (!target) {
            Log::warning("[BsdataR2Service] skipping unsafe path: " + file.path.toStdString());
            continue;
        }
        // Files are fetched one after another. A failure leaves the live folder as it was; the
        // partial staging folder stays until the next run clears it.
        const QByteArray bytes = co_await lifetime_.guard(downloadFile(file.url, source));
        StagingPaths::writeFile(*target, bytes);
        ++written;
        if (onProgress) onProgress(GitHubService::downloadedText(written, total));
    }

    const std::string version = *listing->version;
    // Named, not a temporary inside the co_await: the action must outlive the wait.
    const std::function<Future<void>()> swap = [=]() -> Future<void> {
        try {
            // Checked again here because the folder may have disappeared during the waits since it
            // was filled.
            if (!QFileInfo(staging).isDir())
                throw GameDataFileError("Staged download is gone; live data left untouched", staging.toStdString());
            // In a background sweep the system was installed when the update began, so a missing
            // live folder means it was removed meanwhile, and swapping would bring it back.
            // Outside a sweep a missing folder is normal: it may be a first installation.
            if (inSweep && !QFileInfo(live).isDir()) {
                StagingPaths::removeTree(staging);
                throw GameDataFileError("System was removed while its update was staged; update discarded",
                                        live.toStdString());
            }
            // Written after all files and before the swap, so the version goes live together with
            // the data it describes.
            StagingPaths::writeFile(staging + "/.r2version", QByteArray::fromStdString(version));
            StagingPaths::swapIntoPlace(staging, live);
            return Future<void>::ready();
        } catch (...) {
            return Future<void>::failed(std::current_exception());
        }
    };
    co_await lifetime_.guard(gate_.applyPhase<void>(context, swap));
    // What is remembered about the old data is dropped only after the swap has succeeded; a failed
    // apply phase throws above and leaves it in place.
    hooks_.reference->invalidateCatalogueReference(systemDir.toStdString());
    hooks_.installedData->forget(live);
    InstalledSystemsState::shared().raiseGeneration();
    Log::info("[BsdataR2Service] Downloaded BSData repo \"" + systemDir.toStdString() + "\" (" + std::to_string(total) +
              " files, version=" + version + ")");
}

Future<bool> BsdataR2Service::checkForUpdate(GateContext context, std::function<void(const std::string&)> onProgress,
                                             ListingSource source, QString systemDir) {
    const std::string name = systemDir.toStdString();
    if (source.unavailableReason) {
        Log::debug("[BsdataR2Service] \"" + name + "\" skipped: " + *source.unavailableReason);
        co_return false;
    }
    std::exception_ptr failure;
    try {
        const auto local = localVersion(systemDir);
        const auto listing = co_await lifetime_.guard(fetchListing(source));
        if (!listing || !listing->version) {
            Log::debug("[BsdataR2Service] mirror \"" + name + "\" not published yet, skipping");
            co_return false;
        }
        // The versions are compared for equality, not order, so any difference causes a refresh,
        // even to an older version. Without a local version the system is refreshed too.
        if (local && *local == *listing->version) {
            Log::debug("[BsdataR2Service] mirror \"" + name + "\" unchanged (version=" + *local + ")");
            co_return false;
        }
        Log::info("[BsdataR2Service] mirror \"" + name + "\" changed: local=" + local.value_or("null") +
                  ", remote=" + *listing->version + " \u2014 refreshing");
        // download fetches the listing again, so the version installed can be newer than the one
        // logged above.
        co_await lifetime_.guard(download(context, onProgress, source, systemDir));
        co_return true;
    } catch (...) {
        failure = std::current_exception();
    }
    Log::warning("[BsdataR2Service] update check for \"" + name + "\" failed (non-fatal): " + describeError(failure));
    co_return false;
}

std::optional<std::string> BsdataR2Service::localVersion(const QString& systemDir) {
    QFile file(systemDirPath(systemDir) + "/.r2version");
    if (!file.exists() || !file.open(QIODevice::ReadOnly)) return std::nullopt;
    const QString text = QString::fromUtf8(file.readAll()).trimmed();
    // A blank version file counts as none, which makes the next check refresh the system.
    if (text.isEmpty()) return std::nullopt;
    return text.toStdString();
}

QStringList BsdataR2Service::downloadedR2Systems() {
    QStringList names;
    try {
        const QDir dir(bsDataPath());
        if (!dir.exists()) return names;
        for (const QFileInfo& info : dir.entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name)) {
            // A staging folder left by an interrupted swap may already hold a ".r2version", so it
            // has to be excluded by name.
            if (info.fileName().endsWith(QStringLiteral("_temp"))) continue;
            if (QFileInfo(info.absoluteFilePath() + "/.r2version").isFile()) names.append(info.fileName());
        }
    } catch (...) {
        // The names found before the failure are still returned.
        Log::warning("[BsdataR2Service] enumerating R2 systems failed (non-fatal): " + describeCurrentError());
    }
    return names;
}

}  // namespace tallyhorn
