/*
 * Keeps one set of published data patches in memory, backed by a disk cache, and applies it to
 * game data handed to it. initialize() reads the cache and, if allowed, starts refresh(), which
 * may swap the set; when that reports a change, the army lists of affected installed systems are
 * reloaded. reposToRefresh_ carries the affected repositories from refresh() to
 * refreshPatchedArmyLists(), and revision_ rises with each swap. Errors while fetching are caught
 * and logged, so a failed request leaves the set in force.
 */
#include "app/gamedata/data_patch_service.h"

#include "app/gamedata/data_patch_applier.h"
#include "app/gamedata/game_data_endpoints.h"
#include "app/gamedata/system_dir_utils.h"
#include "app/util/app_data_directory.h"
#include "app/util/atomic_file.h"
#include "app/util/error_text.h"
#include "app/util/qt_text.h"
#include "core/util/log.h"

#include <QtCore/QFile>
#include <QtCore/QFileInfo>

#include <chrono>
#include <memory>

namespace tallyhorn {
namespace {

// Returns a reference to the pointer, so that instance(), setInstance() and the destructor work on
// one slot. The slot does not own the service.
DataPatchService*& currentInstance() {
    static DataPatchService* service = nullptr;
    return service;
}

// Builds a new applier for each call, so its counts cover one file alone. The setting is read each
// time too, so switching it takes effect on the next load without touching the set.
std::optional<DataPatchApplier> applierFor(const std::optional<DataPatchSet>& set, bool enabled,
                                           const std::string& systemDir) {
    if (!set || !enabled) return std::nullopt;
    const auto patches = set->patchesForRepo(repoFromSystemDir(systemDir));
    if (patches.empty()) return std::nullopt;
    DataPatchApplier applier(patches);
    if (applier.isEmpty()) return std::nullopt;
    return applier;
}

void logResult(const DataPatchApplier& applier, const std::string& systemDir, const std::string& name) {
    if (applier.applied() == 0 && applier.expired() == 0) return;
    Log::debug("[DataPatch] " + systemDir + "/" + name + ": " + std::to_string(applier.applied()) + " applied, " +
               std::to_string(applier.expired()) + " expired");
}

}  // namespace

DataPatchService::DataPatchService(Probes probes) : probes_(std::move(probes)) {}
DataPatchService::~DataPatchService() {
    // Only the registered service clears the slot, so destroying an older one leaves its successor
    // in place.
    if (currentInstance() == this) currentInstance() = nullptr;
}

DataPatchService* DataPatchService::instance() { return currentInstance(); }
void DataPatchService::setInstance(DataPatchService* service) { currentInstance() = service; }

QString DataPatchService::cacheFile() { return AppDataDirectory::shared().filePath(QStringLiteral("data_patches.json")); }
QString DataPatchService::etagFile() { return AppDataDirectory::shared().filePath(QStringLiteral("data_patches.etag")); }

QString DataPatchService::patchFileUrl() {
    return GameDataEndpoints::githubRawBase() + "/" + GameDataEndpoints::releaseAccount() +
           "/Tallyhorn-Releases/main/data_patches.json";
}

std::optional<QString> DataPatchService::readCache() const {
    // A missing file gives nothing, while one that exists but cannot be opened throws. Callers
    // therefore need a try block around this.
    QFile file(cacheFile());
    if (!file.exists()) return std::nullopt;
    if (!file.open(QIODevice::ReadOnly)) throw std::runtime_error(file.errorString().toStdString());
    return QString::fromUtf8(file.readAll());
}

void DataPatchService::loadFromDisk() {
    try {
        const auto text = readCache();
        if (!text) return;
        patchSet_ = DataPatchSet::fromJsonString(text->toStdString());
        ++revision_;
        // Without a cached body the function has returned before this point, so no tag is loaded
        // and the next request asks for the whole file.
        QFile tag(etagFile());
        if (tag.exists()) {
            if (!tag.open(QIODevice::ReadOnly)) throw std::runtime_error(tag.errorString().toStdString());
            etag_ = QString::fromUtf8(tag.readAll()).trimmed().toStdString();
        }
        loadedFromDisk_ = patchSet_.has_value();
    } catch (...) {
        Log::debug("[DataPatch] disk cache load failed: " + describeCurrentError());
    }
}

void DataPatchService::writeCache(const QString& text, const std::optional<std::string>& etag) const {
    try {
        // The body goes first: if writing it throws, the new tag is not stored beside the old
        // body, where a later 304 would keep the outdated patches in use.
        writeStringAtomic(cacheFile(), text);
        if (etag && !etag->empty()) writeStringAtomic(etagFile(), toQString(*etag));
    } catch (...) {
        Log::debug("[DataPatch] cache write failed: " + describeCurrentError());
    }
}

void DataPatchService::deleteCache() const {
    // A failure ends the loop, so a body that cannot be removed keeps its tag. A tag left behind
    // alone does no harm, because loadFromDisk() stops when there is no body.
    for (const QString& path : {cacheFile(), etagFile()}) {
        if (QFileInfo::exists(path) && !QFile::remove(path)) return;
    }
}

Future<HttpResponse> DataPatchService::request() {
    HttpHeaders headers;
    if (etag_ && !etag_->empty()) headers.emplace_back("If-None-Match", *etag_);
    return http_.get(QUrl(patchFileUrl()), headers, std::chrono::seconds(10));
}

Future<void> DataPatchService::initialize() {
    loadFromDisk();
    // Without this probe the refresh starts regardless; a probe that fails counts as not being in
    // auto mode.
    if (probes_.autoMode) {
        bool autoMode = false;
        std::exception_ptr failure;
        try {
            autoMode = co_await lifetime_.guard(probes_.autoMode());
        } catch (...) {
            failure = std::current_exception();
        }
        if (failure || !autoMode) co_return;
    }
    // The first refresh runs in the background; start-up does not wait for it.
    auto refreshed = std::make_shared<Future<bool>>(refresh());
    // The callback holds a reference to the future it is attached to, which keeps that future
    // alive after initialize() has returned.
    refreshed->onFinished([this, refreshed] {
        if (!refreshed->hasError() && refreshed->result()) {
            auto lists = std::make_shared<Future<void>>(refreshPatchedArmyLists());
            // This callback has no work to do; its capture keeps the future alive while the lists
            // reload.
            lists->onFinished([lists] {});
        }
    });
}

Future<bool> DataPatchService::refresh() {
    std::exception_ptr failure;
    try {
        const HttpResponse response = co_await lifetime_.guard(request());
        if (response.status == 304) co_return false;
        if (response.status == 404) {
            // Both are read before the set is dropped: whether any item was in force, which
            // becomes the result, and which repositories need their lists reloaded without the
            // patches.
            const bool hadPatches = patchSet_ && !patchSet_->isEmpty();
            const auto dropped = patchedRepos();
            reposToRefresh_ = std::set<std::string>(dropped.begin(), dropped.end());
            patchSet_.reset();
            ++revision_;
            etag_.reset();
            deleteCache();
            co_return hadPatches;
        }
        if (response.status != 200) {
            Log::debug("[DataPatch] fetch returned HTTP " + std::to_string(response.status) + ", keeping cache");
            co_return false;
        }
        const QString body = response.text();
        // A 200 whose body equals the cached file brings nothing new, so the set, the revision and
        // the tag stay as they are and no lists are reloaded.
        if (loadedFromDisk_ && patchSet_) {
            const auto cached = readCache();
            if (cached && *cached == body) co_return false;
        }
        auto parsed = DataPatchSet::fromJsonString(body.toStdString());
        if (!parsed) co_return false;
        // Joins the old and new repositories before the set is replaced, since one that lost its
        // patches needs a reload as well. Old A and B with new B and C give A, B and C.
        std::set<std::string> repos;
        for (const auto& r : patchedRepos()) repos.insert(r);
        for (const auto& r : parsed->repos()) repos.insert(r);
        reposToRefresh_ = std::move(repos);
        patchSet_ = std::move(parsed);
        ++revision_;
        etag_ = response.header("etag");
        // A failed write is logged inside writeCache() and does not undo the swap; the new set
        // stays in force for this run.
        writeCache(body, etag_);
        Log::info("[DataPatch] loaded " + std::to_string(patchSet_->patches.size()) + " patch(es) for " +
                  std::to_string(patchSet_->repos().size()) + " repo(s)");
        co_return true;
    } catch (...) {
        failure = std::current_exception();
    }
    Log::debug("[DataPatch] refresh failed (non-fatal): " + describeError(failure));
    co_return false;
}

Future<std::optional<std::string>> DataPatchService::pendingChangeToken() {
    std::exception_ptr failure;
    try {
        const HttpResponse response = co_await lifetime_.guard(request());
        if (response.status == 404) {
            if (patchSet_ && !patchSet_->isEmpty()) co_return std::optional<std::string>("withdrawn");
            co_return std::nullopt;
        }
        // This includes 304, the answer when the file still matches the tag that was sent.
        if (response.status != 200) co_return std::nullopt;
        const QString body = response.text();
        const auto cached = readCache();
        // Compares with the file on disk, not with the set in memory, so without a cache any
        // published file counts as a change.
        if (cached && *cached == body) co_return std::nullopt;
        if (auto tag = response.header("etag")) co_return tag;
        // Without a tag the length of the text serves as the token: 2048 UTF-16 units give
        // "len2048".
        co_return "len" + std::to_string(body.size());
    } catch (...) {
        failure = std::current_exception();
    }
    Log::debug("[DataPatch] change probe failed (non-fatal): " + describeError(failure));
    co_return std::nullopt;
}

Future<void> DataPatchService::refreshPatchedArmyLists() { return refreshPatchedArmyLists(probes_.refreshGameSystemArmyLists); }

Future<void> DataPatchService::refreshPatchedArmyLists(std::function<Future<void>(std::string systemDir)> refresh) {
    std::set<std::string> repos;
    for (const auto& r : patchedRepos()) repos.insert(r);
    // The pending set can name repositories that lost their patches, which patchedRepos() no
    // longer lists.
    repos.insert(reposToRefresh_.begin(), reposToRefresh_.end());
    // Cleared before the first wait, so repositories that a refresh() records while this one is
    // suspended are kept for the next call.
    reposToRefresh_.clear();
    if (repos.empty() || !probes_.installedSystems) co_return;
    std::exception_ptr failure;
    try {
        if (probes_.waitUntilReady) co_await lifetime_.guard(probes_.waitUntilReady());
        const std::vector<std::string> installed = co_await lifetime_.guard(probes_.installedSystems());
        for (const auto& systemDir : installed) {
            if (!repos.count(repoFromSystemDir(systemDir))) continue;
            // Systems are reloaded one after another, and an exception ends the loop before the
            // remaining ones.
            if (refresh) co_await lifetime_.guard(refresh(systemDir));
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) Log::warning("[DataPatch] army list refresh failed: " + describeError(failure));
}

void DataPatchService::applyToGameSystem(GameSystem& gameSystem, const std::string& systemDir) const {
    auto applier = applierFor(patchSet_, enabled(), systemDir);
    if (!applier) return;
    applier->applyToGameSystem(gameSystem);
    logResult(*applier, systemDir, gameSystem.name);
}

void DataPatchService::applyToCatalogue(Catalogue& catalogue, const std::string& systemDir) const {
    auto applier = applierFor(patchSet_, enabled(), systemDir);
    if (!applier) return;
    applier->applyToCatalogue(catalogue);
    logResult(*applier, systemDir, catalogue.name);
}

std::vector<std::string> DataPatchService::patchedRepos() const { return patchSet_ ? patchSet_->repos() : std::vector<std::string>{}; }

// Counts the patches of all repositories, installed or not, including patches without items.
int DataPatchService::publishedPatchCount() const { return patchSet_ ? static_cast<int>(patchSet_->patches.size()) : 0; }

}  // namespace tallyhorn
