/*
 * Answers which file of a folder declares a given catalogue id, from a per-folder record shared by
 * all threads. A lookup lists the folder, carries over what is known of unchanged files, reads the
 * roots of the rest and stores the result under the folder's cleaned absolute path. The answer is
 * then worked out from that snapshot alone; when it depends on XML files not yet known to parse,
 * those are parsed and it is worked out again. The mutex guards only the map of folders, so file
 * contents are read without it and results are merged in afterwards.
 */
#include "app/gamedata/catalogue_id_index.h"

#include "core/gamedata/catalogue_root_id.h"
#include "core/util/parallel_tasks.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <system_error>
#include <thread>

namespace tallyhorn {
namespace {

std::filesystem::path nativePath(const QString& path) { return std::filesystem::path(QFile::encodeName(path).toStdString()); }

// A time that cannot be read becomes 0, which leaves name and size to tell whether such a file
// changed.
std::int64_t modifiedNanoseconds(const QString& path) {
    std::error_code ec;
    const auto time = std::filesystem::last_write_time(nativePath(path), ec);
    if (ec) return 0;
    return std::chrono::duration_cast<std::chrono::nanoseconds>(time.time_since_epoch()).count();
}

// Different spellings of one folder, such as "data/x/" and "data/y/../x", must give the same key.
// The path is cleaned as text, so symbolic links are not resolved.
QString folderKey(const QString& directoryPath) { return QDir::cleanPath(QDir(directoryPath).absolutePath()); }

constexpr std::size_t kNone = static_cast<std::size_t>(-1);

// The files of one folder are read side by side; a folder is at most a few hundred files.
void runSideBySide(const std::vector<std::function<void()>>& tasks) {
    // hardware_concurrency may return 0 when the count is unknown, hence the lower bound of 1.
    // With 16 hardware threads and 3 tasks this asks for 3 threads, with 40 tasks for 8.
    const unsigned threads = std::clamp(std::thread::hardware_concurrency(), 1u, 8u);
    runTasks(tasks, static_cast<unsigned>(std::min<std::size_t>(threads, tasks.size())));
}

}  // namespace

CatalogueIdIndex& CatalogueIdIndex::shared() {
    static CatalogueIdIndex index;
    return index;
}

std::vector<CatalogueIdIndex::File> CatalogueIdIndex::listing(const QString& directoryPath) {
    std::vector<File> files;
    // The order of the search by id: names in order, files only.
    for (const QFileInfo& info : QDir(directoryPath).entryInfoList(QDir::Files, QDir::Name)) {
        const QString suffix = info.suffix().toLower();
        if (suffix != QLatin1String("cat") && suffix != QLatin1String("json")) continue;
        File file;
        file.name = info.fileName();
        file.path = info.absoluteFilePath();
        file.json = suffix == QLatin1String("json");
        file.size = info.size();
        file.modified = modifiedNanoseconds(file.path);
        files.push_back(std::move(file));
    }
    return files;
}

bool CatalogueIdIndex::sameFile(const File& a, const File& b) {
    return a.name == b.name && a.size == b.size && a.modified == b.modified;
}

// The map holds positions in `files`, so it must be rebuilt whenever that list is replaced or
// reordered. emplace leaves an existing entry alone, so of two files with the same id the earlier
// one wins.
void CatalogueIdIndex::reindex(Folder& folder) {
    folder.firstWithId.clear();
    for (std::size_t i = 0; i < folder.files.size(); ++i)
        if (folder.files[i].id) folder.firstWithId.emplace(*folder.files[i].id, i);
}

// Works on the snapshot only and touches no file. Take a.cat (checked), b.json, c.cat (unchecked)
// and d.cat (unchecked, with the id): `at` is 3, `last` is 4, and toCheck comes back as {2, 3}
// with no answer. An id that no file declares makes every ".cat" file count, since a fault in any
// of them would end the search.
CatalogueIdIndex::Outcome CatalogueIdIndex::outcomeFrom(const Folder& folder, const std::string& catalogueId) {
    const auto found = folder.firstWithId.find(catalogueId);
    const std::size_t at = found == folder.firstWithId.end() ? folder.files.size() : found->second;
    Outcome outcome;
    // The file found must parse too: the search reads it whole before it takes its id.
    const std::size_t last = std::min(at + 1, folder.files.size());
    for (std::size_t i = 0; i < last; ++i) {
        const File& file = folder.files[i];
        if (file.json) continue;
        if (!file.checked) {
            outcome.toCheck.push_back(i);
        } else if (!file.fault.empty()) {
            // Reached in order, before any file still to be checked: the search ends here.
            if (outcome.toCheck.empty()) outcome.answer = Answer{std::nullopt, file.fault};
            return outcome;
        }
    }
    if (!outcome.toCheck.empty()) return outcome;
    outcome.answer = Answer{};
    if (at < folder.files.size()) outcome.answer->path = folder.files[at].path;
    return outcome;
}

std::optional<CatalogueIdIndex::Answer> CatalogueIdIndex::findIfCurrent(const QString& directoryPath,
                                                                       const std::string& catalogueId) {
    const QString key = folderKey(directoryPath);
    std::vector<File> now = listing(key);
    std::lock_guard lock(mutex_);
    const auto kept = folders_.find(key);
    if (kept == folders_.end() || kept->second.files.size() != now.size()) return std::nullopt;
    // Both lists are in name order, so comparing them position by position is enough once their
    // lengths agree.
    for (std::size_t i = 0; i < now.size(); ++i)
        if (!sameFile(now[i], kept->second.files[i])) return std::nullopt;
    return outcomeFrom(kept->second, catalogueId).answer;
}

CatalogueIdIndex::Folder CatalogueIdIndex::current(const QString& key, std::size_t* read) {
    std::vector<File> now = listing(key);
    std::vector<std::size_t> unread;
    {
        std::lock_guard lock(mutex_);
        const auto kept = folders_.find(key);
        // These pointers lead into the kept folder and are valid only while the lock is held, so
        // what is needed is copied into `now` here.
        std::map<QString, const File*> byName;
        if (kept != folders_.end())
            for (const File& file : kept->second.files) byName.emplace(file.name, &file);
        for (std::size_t i = 0; i < now.size(); ++i) {
            const auto was = byName.find(now[i].name);
            if (was != byName.end() && sameFile(*was->second, now[i])) {
                now[i].id = was->second->id;
                now[i].checked = was->second->checked;
                now[i].fault = was->second->fault;
            } else {
                unread.push_back(i);
            }
        }
    }
    // Read outside the lock: a lookup of another folder, or of this one answered from what is
    // kept, does not wait on these reads.
    std::vector<std::function<void()>> reads;
    reads.reserve(unread.size());
    for (std::size_t i : unread) {
        // Each task writes only to its own element of `now`, which is why no lock is taken. `now`
        // must not grow or be moved until the tasks have finished.
        reads.push_back([this, &file = now[i]] {
            const std::filesystem::path path = nativePath(file.path);
            CatalogueRootId root = file.json ? CatalogueRootId::ofJsonFile(path) : CatalogueRootId::ofXmlFile(path);
            ++rootsRead_;
            file.id = std::move(root.id);
            // A root that had to be parsed whole, or that failed, already tells whether the file parses.
            if (!file.json && (root.wholeFileParsed || !root.error.empty())) {
                if (root.wholeFileParsed) ++wholeFilesParsed_;
                file.checked = true;
                file.fault = std::move(root.error);
            }
        });
    }
    runSideBySide(reads);
    if (read) *read = unread.size();
    Folder folder;
    folder.files = std::move(now);
    reindex(folder);
    std::lock_guard lock(mutex_);
    folders_[key] = folder;
    return folder;
}

// Results go into the caller's own copy first, then into the kept folder, so the caller can answer
// even if the folder was dropped or replaced meanwhile.
void CatalogueIdIndex::check(const QString& key, Folder& folder, const std::vector<std::size_t>& files) {
    std::vector<std::function<void()>> parses;
    parses.reserve(files.size());
    for (std::size_t i : files) {
        parses.push_back([this, &file = folder.files[i]] {
            file.fault = CatalogueRootId::xmlFileFault(nativePath(file.path));
            file.checked = true;
            ++wholeFilesParsed_;
        });
    }
    runSideBySide(parses);
    std::lock_guard lock(mutex_);
    const auto kept = folders_.find(key);
    if (kept == folders_.end()) return;
    // Kept only for the files still as they were when parsed.
    std::map<QString, const File*> byName;
    for (std::size_t i : files) byName.emplace(folder.files[i].name, &folder.files[i]);
    for (File& file : kept->second.files) {
        const auto parsed = byName.find(file.name);
        if (parsed == byName.end() || !sameFile(file, *parsed->second)) continue;
        file.checked = true;
        file.fault = parsed->second->fault;
    }
}

CatalogueIdIndex::Answer CatalogueIdIndex::find(const QString& directoryPath, const std::string& catalogueId) {
    const QString key = folderKey(directoryPath);
    Folder folder = current(key, nullptr);
    Outcome outcome = outcomeFrom(folder, catalogueId);
    if (!outcome.answer) {
        check(key, folder, outcome.toCheck);
        // This second pass always settles it: every file that held the answer open is now checked,
        // so it ends at a fault or reaches the end of its range.
        outcome = outcomeFrom(folder, catalogueId);
    }
    return outcome.answer.value_or(Answer{});
}

std::vector<std::pair<QString, std::optional<std::string>>> CatalogueIdIndex::catalogueIds(const QString& directoryPath) {
    const Folder folder = current(folderKey(directoryPath), nullptr);
    std::vector<std::pair<QString, std::optional<std::string>>> ids;
    ids.reserve(folder.files.size());
    for (const File& file : folder.files) ids.emplace_back(file.path, file.id);
    return ids;
}

std::size_t CatalogueIdIndex::renew(const QString& directoryPath) {
    std::size_t read = 0;
    current(folderKey(directoryPath), &read);
    return read;
}

void CatalogueIdIndex::forget(const QString& directoryPath) {
    std::lock_guard lock(mutex_);
    folders_.erase(folderKey(directoryPath));
}

void CatalogueIdIndex::forgetAll() {
    std::lock_guard lock(mutex_);
    folders_.clear();
}

}  // namespace tallyhorn
