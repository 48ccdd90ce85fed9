// Installing a repository branch: archive download, per-blob fallback, the swap into place and
// the repository records.
#include "app/gamedata/github_service.h"

#include "app/gamedata/game_data_endpoints.h"
#include "app/gamedata/game_data_error.h"
#include "app/gamedata/repository_names.h"
#include "app/gamedata/staging_paths.h"
#include "app/gamedata/system_dir_utils.h"
#include "app/gamedata/tar_gz_archive.h"
#include "app/base/store_recovery.h"
#include "app/util/app_data_directory.h"
#include "app/util/atomic_file.h"
#include "app/util/error_text.h"
#include "app/util/json.h"
#include "app/util/json_prefix.h"
#include "app/util/qt_text.h"
#include "core/util/date_time.h"
#include "core/util/log.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QRegularExpression>
#include <QtNetwork/QHostInfo>
#include <nlohmann/json.hpp>

namespace tallyhorn {
namespace {

std::string where(const std::string& owner, const std::string& repo, const std::string& branch) {
    return owner + "/" + repo + " (" + branch + ")";
}

QString url(const std::string& s) { return RepositoryNames::urlSegment(toQString(s)); }

// The parts of a repository record's address split at "/": owner at 3, repository at 4.
QStringList urlParts(const std::string& address) { return toQString(address).split('/'); }

// An empty callback is allowed and simply gets no progress text, so callers need not test it.
void report(const ProgressCallback& onProgress, const std::string& text) {
    if (onProgress) onProgress(text);
}

bool removeTree(const QString& path) { return StagingPaths::removeTree(path); }

// The type of a stored exception can only be seen by rethrowing it. Null gives false, so this can
// be asked when nothing has failed.
bool isDiskFull(const std::exception_ptr& error) {
    if (!error) return false;
    try {
        std::rethrow_exception(error);
    } catch (const GameDataDiskFullError&) {
        return true;
    } catch (...) {
        return false;
    }
}

// Target paths of the archive's game-data files under staging, in archive order. Members whose
// names would climb out of staging or are not regular files are left out.
struct PlannedFile {
    QString target;
    // Points into the vector handed to planArchive and owns nothing, so that vector must stay
    // alive and unchanged while the plan is in use.
    const ArchiveMember* member;
};

// Both install routes must give the same layout, so the top folder that archives add is dropped
// here: "repo-main/sub/Foo.cat" becomes sub/Foo.cat under staging. A refused entry is logged and
// left out without failing the rest.
std::vector<PlannedFile> planArchive(const std::vector<ArchiveMember>& members, const QString& staging) {
    std::vector<PlannedFile> plan;
    // Splits at the backslash as well as the slash, so a name like "top/a\..\b.cat" shows its ".."
    // as a part of its own.
    static const QRegularExpression separators(QStringLiteral(R"([/\\])"));
    for (const ArchiveMember& member : members) {
        if (!member.regularFile || !GitHubService::isGameDataFile(member.name)) continue;
        if (StagingPaths::isAbsoluteName(member.name)) {
            Log::warning("Skipping archive entry with an absolute path: " + member.name.toStdString());
            continue;
        }
        QStringList parts = member.name.split(separators);
        // A name with a single part, such as "Foo.cat", has no folder to drop and keeps that part.
        if (parts.size() >= 2) parts.removeFirst();  // the archive's top-level folder
        QStringList kept;
        bool unsafe = false;
        for (const QString& part : parts) {
            // Doubled separators and "." add nothing to a path: "top//./Foo.cat" ends up as
            // Foo.cat alone.
            if (part.isEmpty() || part == ".") continue;
            // One ".." among the remaining parts rejects the whole entry, even where the path
            // would end up inside staging again, as "top/a/../b.cat" would.
            if (part == "..") unsafe = true;
            kept.append(part);
        }
        const auto target = unsafe ? std::nullopt : StagingPaths::joinUnder(staging, kept);
        if (!target) {
            Log::warning("Skipping archive entry outside the data folder: " + member.name.toStdString());
            continue;
        }
        // The loop variable is a reference, so this is the address of the caller's element and not
        // of a temporary copy.
        plan.push_back({*target, &member});
    }
    return plan;
}

}  // namespace

// The archive reader, the archive plan and the blob route share this test, so they agree on which
// files make up an installed system. "Foo.CAT" does not pass.
bool GitHubService::isGameDataFile(const QString& name) {
    return name.endsWith(QStringLiteral(".cat")) || name.endsWith(QStringLiteral(".gst")) ||
           name.endsWith(QStringLiteral(".json"));
}

std::string GitHubService::downloadedText(int done, int total) {
    // The cast comes before the division, which would otherwise drop the fraction: 1 of 3 gives
    // 33.3, not 0. A total of zero counts as 100 percent and avoids dividing by zero.
    const double percent = total > 0 ? static_cast<double>(done) / total * 100.0 : 100.0;
    return "Downloaded " + std::to_string(done) + " of " + std::to_string(total) + " files (" +
           QString::number(percent, 'f', 1).toStdString() + "%)";
}

QString GitHubService::getRepositoryInfoPath() {
    return AppDataDirectory::shared().filePath(QStringLiteral("repository_info.json"));
}

namespace {

// The records of installed systems that can still be read; a damaged file is kept aside (the
// user told once) before anything may write over it. `writable` is false when the file could not
// be read or kept aside: it must then stay as it is.
std::vector<RepositoryInfo> readRepositoryRecords(const QString& path, bool& writable) {
    // A missing file is the normal first-run state: the list is empty and writing is allowed.
    writable = true;
    std::vector<RepositoryInfo> records;
    if (!QFileInfo::exists(path)) return records;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        Log::error("Error reading repository info: " + file.errorString().toStdString());
        writable = false;
        return records;
    }
    // The raw bytes are held on to because the copy kept aside must be the file as found, not the
    // part that could be parsed.
    const QByteArray bytes = file.readAll();
    std::string damage;
    // Level 0 is the list: a record open at the damage is dropped whole.
    const Json array = readJsonPrefix(bytes.toStdString(), 0, damage);
    if (!array.is_array()) {
        // Valid JSON of another shape, such as an object, leaves no damage text of its own.
        // Setting one here sends it down the keep-aside path and stops it from passing as an empty
        // list.
        if (damage.empty()) damage = "not a JSON array";
    } else {
        for (const auto& element : array) {
            // Each record has its own try, so one that cannot be read costs only itself. The first
            // damage found is the one reported.
            try {
                records.push_back(RepositoryInfo::fromJson(element));
            } catch (...) {
                if (damage.empty()) damage = "a record cannot be read: " + describeCurrentError();
            }
        }
    }
    if (damage.empty()) return records;
    Log::error("Repository info damaged, keeping the " + std::to_string(records.size()) + " readable records: " + damage);
    // An empty result means no copy was kept. The file on disk is then the only one left, so the
    // caller must not overwrite it.
    if (StoreRecovery::shared().keepAside(path, bytes, "the record of installed game systems", damage).isEmpty()) writable = false;
    return records;
}

}  // namespace

// Reading alone can also set a damaged file aside, since it uses the same reader as saving. The
// writable flag is dropped because nothing is written here.
std::vector<RepositoryInfo> GitHubService::getStoredRepositories() const {
    bool writable = true;
    return readRepositoryRecords(getRepositoryInfoPath(), writable);
}

// Reads the whole list, changes one record and writes the whole list back. Errors are logged and
// thrown on, so an install whose record could not be saved is reported as failed.
void GitHubService::saveRepositoryInfo(const RepositoryInfo& info) const {
    try {
        bool writable = true;
        std::vector<RepositoryInfo> records = readRepositoryRecords(getRepositoryInfoPath(), writable);
        if (!writable) throw GameDataFileError("The record of installed game systems could not be kept aside", getRepositoryInfoPath().toStdString());
        const QStringList parts = urlParts(info.url);
        if (parts.size() >= 5) {
            // For branch main this gives "wh40k-10e_main". The owner is left out, as it is from
            // the install folder's name, so a record from another owner with the same repository
            // and branch is replaced too.
            const QString key = parts[4] + "_" + toQString(info.branch);
            std::erase_if(records, [&](const RepositoryInfo& r) {
                const QStringList p = urlParts(r.url);
                return p.size() >= 5 && p[4] + "_" + toQString(r.branch) == key;
            });
        }
        // After the erase above, a record with this address is left only if the address is too
        // short to give a key or the stored branch field differs. It is overwritten where it
        // stands, so one address does not get two entries here.
        auto same = std::find_if(records.begin(), records.end(), [&](const auto& r) { return r.url == info.url; });
        if (same != records.end()) {
            *same = info;
            Log::debug("Updated existing repository info: " + info.url);
        } else {
            records.push_back(info);
            Log::debug("Added new repository info: " + info.url);
        }
        Json array = Json::array();
        for (const auto& r : records) array.push_back(r.toJson());
        writeStringAtomic(getRepositoryInfoPath(), array.dump());
    } catch (...) {
        Log::error("Error saving repository info: " + describeCurrentError());
        throw;
    }
}

void GitHubService::removeRecordsWithUrls(const std::set<std::string>& urls) const {
    std::vector<RepositoryInfo> records = getStoredRepositories();
    // Addresses are compared as whole strings, so the record of another branch of the same
    // repository stays.
    std::erase_if(records, [&](const RepositoryInfo& r) { return urls.count(r.url) > 0; });
    Json array = Json::array();
    for (const auto& r : records) array.push_back(r.toJson());
    writeStringAtomic(getRepositoryInfoPath(), array.dump());
}

Future<void> GitHubService::handleSpecialRepository(std::string repo) {
    std::exception_ptr failure;
    // This must be the full name, so a trailing ".git" has to be removed before the call. The
    // 11th-edition case below accepts any name that contains its text.
    if (repo == "wh40k-10e") {
        Log::debug("Refreshing 10th-edition reference data");
        try {
            co_await lifetime_.guard(hooks_.reference->refresh10thEditionReference());
            Log::info("10th-edition reference data refreshed");
        } catch (...) {
            // The failure is kept only to be logged. Old reference data does not stop the install
            // that asked for the refresh.
            failure = std::current_exception();
        }
        if (failure) Log::error("Error refreshing 10th-edition reference data: " + describeError(failure));
    } else if (repo.find("wh40k-11e") != std::string::npos) {
        try {
            co_await lifetime_.guard(hooks_.reference->check11thEditionRemoteVersion());
        } catch (...) {
            failure = std::current_exception();
        }
        if (failure)
            Log::warning("[GitHubService] 11th-edition reference data refresh failed (non-fatal): " + describeError(failure));
    }
}

Future<void> GitHubService::probeConnectivity() {
    // Turns the lookup's callback into a future. The lambda keeps its own copy of the promise, and
    // each path through it settles that promise exactly once, so the waiting install goes on or
    // fails.
    Promise<void> done;
    // Copied so that the callback does not need this object, which may be gone by the time the
    // lookup answers.
    auto hooks = hooks_;
    QHostInfo::lookupHost(GameDataEndpoints::connectivityProbeHost(), QCoreApplication::instance(),
                          [done, hooks](const QHostInfo& info) mutable {
                              // A lookup that fails outright passes on Qt's error text. Only a
                              // lookup that succeeds without a usable address shows the snackbar
                              // below.
                              if (info.error() != QHostInfo::NoError) {
                                  done.setError(std::make_exception_ptr(GameDataError(info.errorString().toStdString())));
                                  return;
                              }
                              if (info.addresses().isEmpty() || info.addresses().first().isNull()) {
                                  hooks.ui->showErrorSnackbar(
                                      "Network Error", "No internet connection. Please check your connection and try again.");
                                  done.setError(std::make_exception_ptr(GameDataError("No internet connection")));
                                  return;
                              }
                              done.setValue();
                          });
    return done.future();
}

Future<void> GitHubService::downloadAndCacheRepository(GateContext context, std::string owner, std::string repo,
                                                       ProgressCallback onProgress, std::string branch,
                                                       bool updateSpecialRepository) {
    const bool inSweep = gate_.inBackgroundSweep(context);
    // Lets the screen sleep again on every way out, exceptions included. The pointer stays null
    // until the lock is taken, so a sweep run does not release a lock it never acquired.
    struct WakeLock {
        GameDataUiHooks* ui = nullptr;
        ~WakeLock() {
            if (ui) ui->releaseScreenAwake();
        }
    } wake;
    // A call from inside the sweep skips the wait, since it would be waiting for the sweep it
    // belongs to, and it does not keep the screen on.
    if (!inSweep) {
        co_await lifetime_.guard(gate_.takeOver(context));
        hooks_.ui->acquireScreenAwake();
        wake.ui = hooks_.ui.get();
    }

    std::exception_ptr failure;
    QString staging;  // set once made: a failed install leaves no folder behind
    try {
        // Cleaned before anything is derived from it, so "wh40k-10e.git" and "wh40k-10e" share one
        // download mark, one folder and one record.
        repo = cleanRepositoryName(repo);
        // These names go into folder paths and request addresses further down, so they are checked
        // before either is built.
        RepositoryNames::require(toQString(owner), toQString(repo), toQString(branch));
        if (updateSpecialRepository) co_await lifetime_.guard(handleSpecialRepository(repo));

        // Asked before the download on purpose. If commit B lands while the files of A are being
        // fetched, the record says A and the next check sees B as new. Asking afterwards could
        // record B over A's files and hide the update.
        const CommitCheck commit = co_await lifetime_.guard(getLatestCommitConditional(owner, repo, branch));
        // The record is written only once the new data is in place (below), so a download that
        // fails is never later taken for an installed, up-to-date commit.

        const std::string key = owner + "/" + repo + "/" + branch;
        // Nothing is awaited between this test and setting the mark, so a second call cannot slip
        // in between. That second call returns without an error and does not wait for the running
        // download; its staging path is still empty, so it removes nothing.
        if (activeDownloads_[key]) {
            Log::debug("Download already in progress for " + key);
            co_return;
        }
        activeDownloads_[key] = true;
        // Removes the mark when the try block is left by success or by an exception. A mark left
        // behind would turn every later download of this branch into a silent no-op.
        struct Unmark {
            std::map<std::string, bool>* marks;
            std::string key;
            ~Unmark() { marks->erase(key); }
        } unmark{&activeDownloads_, key};

        // Checked before any folder is touched, so being offline leaves the disk as it was.
        co_await lifetime_.guard(probeConnectivity());

        const QString systemDir = systemDirName(toQString(repo), toQString(branch));
        staging = systemDirPath(systemDir + "_temp");
        const QString live = systemDirPath(systemDir);
        // Clears what an interrupted run may have left, since old files still here would be
        // swapped in along with the new ones.
        removeTree(staging);
        if (!QDir().mkpath(staging)) throw GameDataFileError("Could not create staging folder", staging.toStdString());

        bool ok = false;
        std::exception_ptr archiveFailure;
        try {
            ok = co_await lifetime_.guard(downloadRepositoryArchive(owner, repo, branch, staging, onProgress));
        } catch (...) {
            archiveFailure = std::current_exception();
        }
        // A full disk fails the blobs the same way: the user is told at once.
        if (isDiskFull(archiveFailure)) std::rethrow_exception(archiveFailure);
        if (archiveFailure) {
            Log::warning("Archive download failed for " + where(owner, repo, branch) + ": " +
                         describeError(archiveFailure) + ". Falling back to per-file blob download.");
            // Any archive failure other than a full disk is treated like a plain false and leads
            // to the blob route.
            ok = false;
        }
        if (!ok) {
            Log::warning("Falling back to per-file blob download for " + where(owner, repo, branch));
            // The archive route may have written some files before it failed. Starting from an
            // empty folder keeps the two downloads from mixing.
            removeTree(staging);
            QDir().mkpath(staging);
            ok = co_await lifetime_.guard(downloadRepositoryViaBlobs(owner, repo, branch, staging, onProgress));
        }
        if (!ok) throw GameDataError("Not all files downloaded successfully");

        // The live folder is not touched until here, so a failure in any step above leaves the
        // installed version as it was.
        auto pendingSwapIn = swapIn(context, toQString(repo), toQString(branch), staging, live);
        co_await lifetime_.guard(pendingSwapIn);

        RepositoryInfo record;
        record.url = GameDataEndpoints::githubWebRoot().toStdString() + "/" + owner + "/" + repo + "/tree/" + branch;
        record.lastDownloaded = DateTime::now();
        // Without a known SHA the record holds an empty string.
        record.lastCommitSha = commit.sha.value_or("");
        record.branch = branch;
        record.commitEtag = commit.etag;
        saveRepositoryInfo(record);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        // Only staging is cleaned up. The live folder holds the old data if the swap did not
        // happen and the new data if only saving the record failed.
        if (!staging.isEmpty()) removeTree(staging);
        Log::error("GitHubService: Error in downloadAndCacheRepository: " + describeError(failure));
        std::rethrow_exception(failure);
    }
}

// The lambda runs when the gate lets it, which may be after this call has returned, so it captures
// values and does not use this object. Its body never suspends, so no other work on the same
// thread can come between the folder checks and the swap.
Future<void> GitHubService::swapIn(GateContext context, QString repo, QString branch, QString staging, QString live) {
    const bool inSweep = gate_.inBackgroundSweep(context);
    auto installedData = hooks_.installedData;
    return gate_.applyPhase<void>(context, [=]() -> Future<void> {
        try {
            const std::string name = repo.toStdString() + " (" + branch.toStdString() + ")";
            // Tested inside the phase and not before it, because the folders can change while the
            // gate makes the call wait.
            if (!QFileInfo(staging).isDir())
                throw GameDataError("Staged download for " + name + " is gone; live data left untouched");
            // A missing live folder during a sweep means the system was removed in the meantime,
            // and the update must not bring it back. Outside a sweep it is normal, as in a first
            // install.
            if (inSweep && !QFileInfo(live).isDir()) {
                removeTree(staging);
                throw GameDataError(name + " was removed while its update was staged; update discarded");
            }
            try {
                StagingPaths::swapIntoPlace(staging, live);
                // Comes after the swap, so a failed swap leaves what is held about the old folder
                // in place.
                installedData->forget(live);
            } catch (const std::exception& e) {
                Log::error(std::string("Failed to rename temp directory: ") + e.what());
                throw;
            }
            return Future<void>::ready();
        } catch (...) {
            // The error travels in the returned future, like the success above, so the awaiting
            // install gets it there.
            return Future<void>::failed(std::current_exception());
        }
    });
}

// An answer other than 200 or an archive without game data gives false, while exceptions go up to
// the caller. The caller falls back to blobs for both, except when the disk is full.
Future<bool> GitHubService::downloadRepositoryArchive(std::string owner, std::string repo, std::string branch,
                                                      QString staging, ProgressCallback onProgress) {
    const QString address = GameDataEndpoints::githubArchiveBase() + "/" + url(owner) + "/" + url(repo) + "/tar.gz/" +
                            url(branch);
    // Must come before tokens_ is read below, or a first call could find the list still empty.
    co_await lifetime_.guard(loadGithubTokens());
    HttpHeaders headers;
    if (!tokens_.empty()) {
        // The remainder keeps the index in range: with 3 tokens, index 3 picks token 0. The
        // rotation itself is not moved on here.
        const std::string& token = tokens_[currentTokenIndex_ % tokens_.size()];
        // A token known to be refused is not replaced by the next one; the request then goes out
        // without credentials.
        if (!failedTokens_.count(token)) headers.emplace_back("Authorization", "token " + token);
    }
    HttpResponse response = co_await lifetime_.guard(sendGet(address, headers));
    // Any status but 200 leads to the second try, not just 401. A first request that carried no
    // token is not repeated, since it would be the same request again.
    if (response.status != 200 && !headers.empty()) {
        Log::warning("Archive request returned " + std::to_string(response.status) + " for " +
                     where(owner, repo, branch) + " with a token; retrying without credentials");
        response = co_await lifetime_.guard(sendGet(address, {}));
    }
    if (response.status != 200) {
        Log::warning("Archive request returned " + std::to_string(response.status) + " for " + where(owner, repo, branch));
        co_return false;
    }
    // Only the game-data files are decompressed and kept; images and documents are skipped unread.
    TarGzReadOptions reading;
    reading.wanted = [](const QString& name) { return GitHubService::isGameDataFile(name); };
    // The plan below points into this vector, so it must stay as it is until the last file is
    // written.
    std::vector<ArchiveMember> members = readTarGz(response.body, reading);
    // The compressed bytes are of no more use once unpacked, and dropping them lowers memory use
    // while the files are written.
    response.body.clear();
    const std::vector<PlannedFile> plan = planArchive(members, staging);
    // Without this, an archive with no usable files would replace the live folder with an empty
    // one.
    if (plan.empty()) {
        Log::warning("Archive for " + where(owner, repo, branch) + " contained no .cat/.gst/.json files");
        co_return false;
    }
    const int total = static_cast<int>(plan.size());
    report(onProgress, "Found " + std::to_string(total) + " files to download");
    int done = 0;
    for (const PlannedFile& file : plan) {
        StagingPaths::writeFile(file.target, file.member->data);
        report(onProgress, downloadedText(++done, total));
    }
    Log::info("Archive download of " + where(owner, repo, branch) + " complete: " + std::to_string(total) +
              " files in one request");
    co_return true;
}

// Costs one request for the repository, one for the tree and one per file, so 40 files take at
// least 42 requests against the API's rate limit. That is why the archive is tried first.
Future<bool> GitHubService::downloadRepositoryViaBlobs(std::string owner, std::string repo, std::string branch,
                                                       QString staging, ProgressCallback onProgress) {
    const QString base = apiBaseUrl_ + "/repos/" + url(owner) + "/" + url(repo);
    const HttpResponse info = co_await lifetime_.guard(getWithRateLimit(base));
    if (info.status != 200)
        throw GameDataError("Failed to fetch repository info: " + std::to_string(info.status) + " - " + info.body.toStdString());
    // The recursive flag lists files in subfolders with their full paths, so one request covers
    // the whole branch.
    auto pendingGet = getWithRateLimit(base + "/git/trees/" + url(branch) + "?recursive=1");
    const HttpResponse treeResponse = co_await lifetime_.guard(pendingGet);
    if (treeResponse.status != 200)
        throw GameDataError("Failed to fetch repository tree: " + std::to_string(treeResponse.status) + " - " +
                            treeResponse.body.toStdString());
    const Json tree = Json::parse(treeResponse.body.toStdString(), nullptr, false);
    struct Blob {
        std::string path;
        std::string sha;
    };
    std::vector<Blob> blobs;
    if (tree.is_object() && tree.contains("tree") && tree["tree"].is_array()) {
        for (const auto& item : tree["tree"]) {
            // Folders are listed as well, with another type. An entry without a type compares as
            // null and is passed over too.
            if (!item.is_object() || item.value("type", Json()) != "blob") continue;
            if (!item.contains("path") || !item["path"].is_string() || !item.contains("sha") || !item["sha"].is_string())
                continue;
            const std::string path = item["path"].get<std::string>();
            if (isGameDataFile(toQString(path))) blobs.push_back({path, item["sha"].get<std::string>()});
        }
    }
    const int total = static_cast<int>(blobs.size());
    report(onProgress, "Found " + std::to_string(total) + " files to download");
    Log::debug("Found " + std::to_string(total) + " files to download");

    // The id is put into the request address unescaped, so it may hold hex digits only. \A and \z
    // tie the match to the whole text, where $ would also accept a trailing newline.
    static const QRegularExpression shaPattern(QStringLiteral(R"(\A[0-9a-fA-F]{4,64}\z)"));
    int done = 0;
    for (const Blob& blob : blobs) {
        std::exception_ptr failure;
        bool created = true;
        try {
            // Tree paths have no extra top folder, so no part is dropped: "sub/Foo.cat" lands
            // where the archive's "repo-main/sub/Foo.cat" does.
            const auto components = StagingPaths::safeComponents(toQString(blob.path));
            const auto target = components ? StagingPaths::joinUnder(staging, *components) : std::nullopt;
            if (!target) {
                Log::warning("Skipping tree entry outside the data folder: " + blob.path);
                // A skipped entry is no failure, but it stays in the total: with 10 listed and 1
                // skipped, the last text reads 9 of 10 files (90.0%) and the result is still true.
                continue;
            }
            if (!shaPattern.match(toQString(blob.sha)).hasMatch()) throw GameDataError("Invalid blob id: " + blob.sha);
            auto pendingGet = getWithRateLimit(base + "/git/blobs/" + toQString(blob.sha));
            const HttpResponse response = co_await lifetime_.guard(pendingGet);
            if (response.status != 200)
                throw GameDataError("Failed to fetch blob: " + std::to_string(response.status) + " - " +
                                    response.body.toStdString());
            // This parse throws on malformed JSON, which the handler below turns into a failed
            // blob download.
            const Json body = Json::parse(response.body.toStdString());
            std::string content = body.is_object() && body.contains("content") && body["content"].is_string()
                                      ? body["content"].get<std::string>()
                                      : std::string();
            const QByteArray original = QByteArray::fromStdString(content);
            // GitHub breaks the Base64 text into lines, and the strict decoder below rejects
            // newlines. "QUJD\nREVG" becomes "QUJDREVG", which decodes to "ABCDEF".
            std::erase(content, '\n');
            const QByteArray encoded = QByteArray::fromStdString(content);
            // With this option a bad character makes the result false. By default Qt would skip it
            // and return altered data.
            auto decoded = QByteArray::fromBase64Encoding(encoded, QByteArray::AbortOnBase64DecodingErrors);
            QByteArray bytes;
            if (decoded) {
                bytes = *decoded;
            } else {
                Log::error("Error decoding file content: invalid Base64");
                bytes = original;
            }
            StagingPaths::writeFile(*target, bytes);
            if (!QFileInfo::exists(*target)) {
                Log::error("File was not created: " + blob.path);
                created = false;
            } else {
                const std::string text = downloadedText(++done, total);
                report(onProgress, text);
                Log::debug(text);
            }
        } catch (...) {
            failure = std::current_exception();
        }
        if (failure) {
            Log::error("Error downloading file " + blob.path + ": " + describeError(failure));
            // Passed on as it is, so the user learns that the disk is full and not just that some
            // files are missing.
            if (isDiskFull(failure)) std::rethrow_exception(failure);
            // One failed file ends the whole run, because a partly filled staging folder must not
            // be swapped in. The caller turns false into an error and removes the folder.
            co_return false;
        }
        if (!created) co_return false;
    }
    co_return true;
}

}  // namespace tallyhorn
