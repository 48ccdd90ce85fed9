/*
 * Keeps a directory of layout images in step with a listing fetched over HTTP and answers queries
 * from the manifest stored there. Queries go through loadLayouts, which fills the in-memory list,
 * and then filter it or check which image files exist. Updates go through checkForUpdate into
 * runUpdate, which compares the listing with the version sidecar, the pending file and the images
 * on disk, downloads what the plan asks for and records how far it got. The two sides meet in the
 * manifest file and the in-memory list, which a run that gets through its downloads drops so that
 * the next query reads afresh.
 */
#include "app/reference/layout_image_service.h"

#include "app/gamedata/game_data_endpoints.h"
#include "app/gamedata/http_client.h"
#include "app/util/app_data_directory.h"
#include "app/util/atomic_file.h"
#include "app/util/error_text.h"
#include "core/util/log.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>

#include <algorithm>
#include <set>
#include <stdexcept>

namespace tallyhorn {

namespace {

constexpr const char* kLayoutImageServicePrefix = "[LayoutImageService] ";

// A missing file gives nullopt, while one that exists but cannot be opened throws. An empty file
// is neither: it gives an empty array.
std::optional<QByteArray> readFile(const QString& path) {
    QFile file(path);
    if (!file.exists()) return std::nullopt;
    if (!file.open(QIODevice::ReadOnly)) throw std::runtime_error("cannot read " + path.toStdString() + ": " + file.errorString().toStdString());
    return file.readAll();
}

std::string orNull(const std::optional<std::string>& v) { return v ? *v : "null"; }

}  // namespace

LayoutImageService::LayoutImageService() {
    HttpClient::Options options;
    options.maxBodyBytes = maxDownloadBytes;
    http_ = std::make_unique<HttpClient>(options);
}

// Defined here because the header only forward-declares HttpClient, and destroying the unique_ptr
// needs the complete type.
LayoutImageService::~LayoutImageService() = default;

QString LayoutImageService::cacheDir() { return AppDataDirectory::shared().filePath(QStringLiteral("layouts11e")); }

// Names come from the server's listing and the manifest, so the joined path is checked again after
// cleaning. "../x.png" cleans to a path beside the cache directory and fails the prefix test;
// "a/b.png" stays inside but has the file name "b.png", which differs from the name given. Callers
// must treat the empty result as "no such file".
QString LayoutImageService::pathInCache(const std::string& name) {
    if (!isPlainLayoutFileName(name)) return {};
    const QString dir = QDir::cleanPath(cacheDir());
    const QString path = QDir::cleanPath(dir + "/" + QString::fromStdString(name));
    if (!path.startsWith(dir + "/") || QFileInfo(path).fileName() != QString::fromStdString(name)) return {};
    return path;
}

QString LayoutImageService::localFileFor(const LayoutImage& layout) const { return pathInCache(layout.measurementImage); }

Future<std::vector<LayoutImage>> LayoutImageService::loadLayouts() {
    if (layouts_) co_return *layouts_;
    try {
        const auto bytes = readFile(cacheDir() + QStringLiteral("/layouts.json"));
        if (!bytes) co_return std::vector<LayoutImage>{};
        const QString text = QString::fromUtf8(*bytes);  // malformed bytes replaced
        std::vector<LayoutImage> layouts = parseLayoutManifest(text.toStdString());
        // Set only after a successful parse, so after a failure the next call reads the file
        // again. From here on the file is not read until an update run clears the list.
        layouts_ = layouts;
        co_return layouts;
    } catch (const std::exception& e) {
        Log::warning(std::string(kLayoutImageServicePrefix) + "manifest parse failed (non-fatal): " + e.what());
    }
    co_return std::vector<LayoutImage>{};
}

Future<std::vector<LayoutImage>> LayoutImageService::layoutsForDispositions(std::optional<std::string> first,
                                                                           std::optional<std::string> second) {
    if (!first || !second || first->empty() || second->empty()) co_return std::vector<LayoutImage>{};
    const std::vector<LayoutImage> all = co_await lifetime_.guard(loadLayouts());
    std::vector<LayoutImage> out;
    for (const auto& l : all)
        if (l.matchesDispositions(*first, *second)) out.push_back(l);
    // The stable sort keeps layouts that share a letter in manifest order.
    std::stable_sort(out.begin(), out.end(), [](const LayoutImage& a, const LayoutImage& b) { return a.letter < b.letter; });
    co_return out;
}

Future<std::vector<LayoutImage>> LayoutImageService::availableLayoutsForDispositions(std::optional<std::string> first,
                                                                                    std::optional<std::string> second) {
    const std::vector<LayoutImage> matching = co_await lifetime_.guard(layoutsForDispositions(first, second));
    std::vector<LayoutImage> out;
    for (const auto& l : matching) {
        const QString path = localFileFor(l);
        if (!path.isEmpty() && QFileInfo::exists(path)) out.push_back(l);
    }
    co_return out;
}

// The name must match exactly; if several layouts share a base image, the first in the manifest
// wins.
Future<std::optional<LayoutImage>> LayoutImageService::findByBaseImage(std::string baseImage) {
    const std::vector<LayoutImage> all = co_await lifetime_.guard(loadLayouts());
    for (const auto& l : all)
        if (l.baseImage == baseImage) co_return l;
    co_return std::nullopt;
}

Future<bool> LayoutImageService::hasLocalImageFor(std::string baseImage) {
    std::optional<LayoutImage> layout = co_await lifetime_.guard(findByBaseImage(baseImage));
    // Without a manifest entry the layout is derived from the image name itself, so an image on
    // disk can still be found when the manifest is missing or does not list it.
    if (!layout) layout = LayoutImage::fromBaseImage(baseImage);
    if (!layout) co_return false;
    const QString path = localFileFor(*layout);
    co_return !path.isEmpty() && QFileInfo::exists(path);
}

// An unreadable manifest, or one that lists no layouts, also loads as an empty list and so starts
// an update. The update's result is dropped: completion here does not mean that images are
// present.
Future<void> LayoutImageService::ensureDownloaded() {
    const std::vector<LayoutImage> layouts = co_await lifetime_.guard(loadLayouts());
    if (layouts.empty()) co_await lifetime_.guard(checkForUpdate());
}

Future<bool> LayoutImageService::checkForUpdate() {
    // Callers that arrive during a run share its future, so two runs never write the same files at
    // once. A finished run is not reused; the next call starts a new one.
    if (updateInFlight_ && !updateInFlight_->isReady()) return *updateInFlight_;
    updateInFlight_ = runUpdate();
    return *updateInFlight_;
}

Future<std::optional<LayoutListing>> LayoutImageService::fetchListing() {
    const QUrl url(GameDataEndpoints::makerApiBase() + QStringLiteral("/api/reference/layouts"));
    const HttpResponse answer = co_await lifetime_.guard(http_->get(url, {}, std::chrono::milliseconds(requestTimeout)));
    // Any status but 200 becomes nullopt, which runUpdate treats as layouts not being published
    // yet rather than as a failure.
    if (answer.status != 200) co_return std::nullopt;
    co_return parseLayoutListing(answer.text().toStdString());
}

Future<QByteArray> LayoutImageService::downloadFile(std::string url) {
    auto pendingGet = http_->get(QUrl(QString::fromStdString(url)), {}, std::chrono::milliseconds(requestTimeout));
    const HttpResponse answer = co_await lifetime_.guard(pendingGet);
    // Throwing here keeps the body of an error answer from being stored as an image or as the
    // manifest.
    if (answer.status != 200) throw std::runtime_error("HTTP " + std::to_string(answer.status));
    co_return answer.body;
}

// Files are fetched one after another, and a failed one does not stop the rest. The result pairs
// each failed name with its reason, so an empty result means that every file given was written.
Future<std::vector<std::pair<std::string, std::string>>> LayoutImageService::downloadImages(std::vector<LayoutListing::File> files) {
    std::vector<std::pair<std::string, std::string>> failures;
    for (const auto& file : files) {
        std::exception_ptr failure;
        try {
            const QString path = pathInCache(file.name);
            if (path.isEmpty()) throw std::runtime_error("not a plain file name");
            const QByteArray bytes = co_await lifetime_.guard(downloadFile(file.url));
            // Later checks look only at whether the file exists, so a half-written image must not
            // appear under its final name.
            writeBytesAtomic(path, bytes);
        } catch (...) {
            failure = std::current_exception();
        }
        if (failure) failures.emplace_back(file.name, describeError(failure));
    }
    co_return failures;
}

Future<bool> LayoutImageService::runUpdate() {
    std::exception_ptr failure;
    try {
        const std::optional<LayoutListing> listing = co_await lifetime_.guard(fetchListing());
        if (!listing || !listing->version) {
            Log::debug(std::string(kLayoutImageServicePrefix) + "layouts not published yet, skipping");
            co_return false;
        }
        const QString dir = cacheDir();
        const QString manifestPath = dir + QStringLiteral("/layouts.json");
        const QString sidecarPath = dir + QStringLiteral("/.layoutsversion");
        const QString pendingPath = dir + QStringLiteral("/.layoutsversion.pending");
        const bool manifestExists = QFileInfo::exists(manifestPath);
        // A missing, blank or unreadable sidecar all leave this unset, meaning that the local
        // version is unknown.
        std::optional<std::string> local;
        try {
            if (const auto bytes = readFile(sidecarPath)) {
                const std::string text = QString::fromUtf8(*bytes).trimmed().toStdString();
                if (!text.empty()) local = text;
            }
        } catch (...) {
        }
        // An unreadable pending file counts as none, so it cannot block the update.
        std::optional<LayoutPendingState> pending;
        try {
            if (const auto bytes = readFile(pendingPath)) pending = parseLayoutPendingState(bytes->toStdString());
        } catch (...) {
        }
        const std::string remote = *listing->version;
        // The plan learns which images are on disk through this callback; a name that pathInCache
        // rejects counts as absent.
        const LayoutUpdatePlan plan = planLayoutUpdate(*listing, local, pending, manifestExists, [](const std::string& name) {
            const QString path = pathInCache(name);
            return !path.isEmpty() && QFileInfo::exists(path);
        });
        if (plan.nothingToDo()) {
            Log::debug(std::string(kLayoutImageServicePrefix) + "layouts unchanged (version=" + orNull(local) + ")");
            co_return false;
        }
        Log::info(std::string(kLayoutImageServicePrefix) + "refreshing layouts: local=" + orNull(local) + ", remote=" + remote + ", " +
                  std::to_string(plan.toFetch.size()) + " image(s)" + (plan.resumed ? " (resumed)" : ""));
        if (plan.fetchManifest && listing->manifestUrl) {
            // If this download fails, the run ends before the pending file or the sidecar is
            // touched, so the next run still sees the old version.
            const QByteArray manifest = co_await lifetime_.guard(downloadFile(*listing->manifestUrl));
            writeBytesAtomic(manifestPath, manifest);
        }
        std::vector<std::string> names;
        for (const auto& f : plan.toFetch) names.push_back(f.name);
        // Written before the first image is fetched: if the program stops midway, the next run
        // finds the target version and the names it was after.
        writeStringAtomic(pendingPath, layoutPendingStateJson(remote, names));
        auto failures = co_await lifetime_.guard(downloadImages(plan.toFetch));
        if (!failures.empty()) {
            const std::optional<LayoutListing> again = co_await lifetime_.guard(fetchListing());
            // Failed images get one more try, with the addresses of a fresh listing. If the
            // version has changed meanwhile there is no retry, as the images would belong to a
            // different version than the one recorded here.
            if (again && again->version == remote) {
                std::set<std::string> failed;
                for (const auto& [name, error] : failures) failed.insert(name);
                std::vector<LayoutListing::File> retry;
                for (const auto& f : again->images)
                    if (failed.count(f.name)) retry.push_back(f);
                failures = co_await lifetime_.guard(downloadImages(retry));
            }
        }
        if (failures.empty()) {
            // The sidecar advances only when no failure is left, and the pending file goes after
            // it, so a stop between the two steps does not lose the new version.
            writeStringAtomic(sidecarPath, remote);
            if (QFileInfo::exists(pendingPath)) QFile::remove(pendingPath);
        } else {
            std::vector<std::string> left;
            std::string firstFive;
            for (std::size_t i = 0; i < failures.size(); ++i) {
                left.push_back(failures[i].first);
                // Two failures read "a.png: HTTP 404; b.png: HTTP 500". From the sixth on they are
                // counted in the log line but not spelled out.
                if (i < 5) firstFive += (i ? "; " : "") + failures[i].first + ": " + failures[i].second;
            }
            // Narrows the pending names to those that still failed, under the same version, for
            // the next run to pick up.
            writeStringAtomic(pendingPath, layoutPendingStateJson(remote, left));
            Log::warning(std::string(kLayoutImageServicePrefix) + std::to_string(failures.size()) + "/" + std::to_string(plan.toFetch.size()) +
                         " layout image(s) failed (" + firstFive + "); version sidecar not advanced");
        }
        // Needed after partial failures too, since the manifest on disk may already have been
        // replaced.
        layouts_.reset();
        co_return true;
    } catch (...) {
        failure = std::current_exception();
    }
    // Reached only through the catch above: errors end as a log line and false, so callers need
    // not handle a failed update.
    Log::warning(std::string(kLayoutImageServicePrefix) + "update check failed (non-fatal): " + describeError(failure));
    co_return false;
}

}  // namespace tallyhorn
