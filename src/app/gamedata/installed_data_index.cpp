/*
 * Answers questions about the game-data files of a folder without reading unchanged files again.
 * `current` lists the folder, carries over what was learnt of files with the same name, size and
 * time, reads the roots its caller needs, and stores the result under the folder's path. The id
 * search, the catalogue lists and the game-system keys are built on the folder copy it returns.
 * `folders_` is the state they share: `mutex_` guards it, while files are read and parsed outside
 * the lock on copies. No call has to come first, since a question brings its folder up to date
 * itself; only `findIfCurrent` never reads a file.
 */
#include "app/gamedata/installed_data_index.h"

#include "app/gamedata/system_dir_utils.h"
#include "core/util/parallel_tasks.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <set>
#include <system_error>
#include <thread>

namespace tallyhorn {
namespace {

std::filesystem::path nativePath(const QString& path) { return std::filesystem::path(QFile::encodeName(path).toStdString()); }

// The time serves only to compare two looks at a file, as the clock's epoch is not fixed. A time
// that cannot be read counts as 0, so name and size alone then tell whether the file changed.
std::int64_t modifiedNanoseconds(const QString& path) {
    std::error_code ec;
    const auto time = std::filesystem::last_write_time(nativePath(path), ec);
    if (ec) return 0;
    return std::chrono::duration_cast<std::chrono::nanoseconds>(time.time_since_epoch()).count();
}

// Makes different spellings of a folder, such as a relative path or one with "..", share one entry
// in `folders_`.
QString folderKey(const QString& directoryPath) { return QDir::cleanPath(QDir(directoryPath).absolutePath()); }

// The files of one folder are read side by side; a folder is at most a few hundred files.
void runSideBySide(const std::vector<std::function<void()>>& tasks) {
    if (tasks.empty()) return;
    const unsigned threads = std::clamp(std::thread::hardware_concurrency(), 1u, 8u);
    runTasks(tasks, static_cast<unsigned>(std::min<std::size_t>(threads, tasks.size())));
}

}  // namespace

InstalledDataIndex::InstalledDataIndex(QString dataFolder) : dataFolder_(std::move(dataFolder)) {}

// Without a folder of its own the index asks for the program's data folder at each call and does
// not keep the answer.
QString InstalledDataIndex::dataFolder() const { return dataFolder_.isEmpty() ? bsDataPath() : dataFolder_; }

QString InstalledDataIndex::folderPath(const QString& folder) const { return dataFolder() + QLatin1Char('/') + folder; }

// Looks at names, sizes and times only and opens no file. The order matters beyond the search: the
// first ".gst" file listed becomes the game system that is keyed by the folder's name.
std::vector<InstalledDataIndex::File> InstalledDataIndex::listing(const QString& directoryPath) {
    std::vector<File> files;
    // The order of the search by id: names in order, files only.
    for (const QFileInfo& info : QDir(directoryPath).entryInfoList(QDir::Files, QDir::Name)) {
        // Suffixes are compared in lower case, so "X.GST" counts as a game system too.
        const QString suffix = info.suffix().toLower();
        const bool gameSystem = suffix == QLatin1String("gst");
        if (!gameSystem && suffix != QLatin1String("cat") && suffix != QLatin1String("json")) continue;
        File file;
        file.name = info.fileName();
        file.path = info.absoluteFilePath();
        file.gameSystem = gameSystem;
        file.json = suffix == QLatin1String("json");
        file.size = info.size();
        file.modified = modifiedNanoseconds(file.path);
        files.push_back(std::move(file));
    }
    return files;
}

bool InstalledDataIndex::sameFile(const File& a, const File& b) {
    return a.name == b.name && a.size == b.size && a.modified == b.modified;
}

// `emplace` keeps the entry already there, so of two files with the same id the earlier by name is
// found. The map holds positions in `files`, not pointers, so it stays valid in a copied folder
// but must be rebuilt when the list changes.
void InstalledDataIndex::reindex(Folder& folder) {
    folder.firstWithId.clear();
    for (std::size_t i = 0; i < folder.files.size(); ++i)
        if (folder.files[i].id) folder.firstWithId.emplace(*folder.files[i].id, i);
}

// Replays a search that reads the files in order until one has the id, using only what is known of
// them. It yields either an answer or the files that must be parsed before there can be one. With
// a.cat, b.gst and c.cat, and the id in c.cat, a.cat and c.cat must parse; a fault in a.cat is
// then the answer, although c.cat has the id.
InstalledDataIndex::Outcome InstalledDataIndex::outcomeFrom(const Folder& folder, const std::string& catalogueId) {
    const auto found = folder.firstWithId.find(catalogueId);
    // An id that no file has gives the position past the end, so each XML catalogue of the folder
    // must parse before the answer can be "not found".
    const std::size_t at = found == folder.firstWithId.end() ? folder.files.size() : found->second;
    Outcome outcome;
    // The file found must parse too: the search reads it whole before it takes its id.
    const std::size_t last = std::min(at + 1, folder.files.size());
    for (std::size_t i = 0; i < last; ++i) {
        const File& file = folder.files[i];
        if (file.json || file.gameSystem) continue;
        if (!file.checked) {
            outcome.toCheck.push_back(i);
        } else if (!file.fault.empty()) {
            // Reached in order, before any file still to be checked: the search ends here.
            if (outcome.toCheck.empty()) outcome.answer = Answer{std::nullopt, file.fault};
            // With files still in `toCheck` there is no answer yet: one of them comes before this
            // fault and may have a fault of its own, which would be reached first.
            return outcome;
        }
    }
    if (!outcome.toCheck.empty()) return outcome;
    outcome.answer = Answer{};
    if (at < folder.files.size()) outcome.answer->path = folder.files[at].path;
    return outcome;
}

// Answers from what is kept, or gives nothing when the folder changed, a root is unread or a file
// still has to be parsed. Nothing therefore means "ask `find`", not "no such catalogue"; the
// latter is an answer without a path.
std::optional<InstalledDataIndex::Answer> InstalledDataIndex::findIfCurrent(const QString& directoryPath,
                                                                           const std::string& catalogueId) {
    const QString key = folderKey(directoryPath);
    std::vector<File> now = listing(key);
    std::lock_guard lock(mutex_);
    const auto kept = folders_.find(key);
    if (kept == folders_.end() || kept->second.files.size() != now.size()) return std::nullopt;
    // Both lists are in name order and of equal length, so a file added, removed or renamed shows
    // up as a mismatch at some position.
    for (std::size_t i = 0; i < now.size(); ++i) {
        const File& was = kept->second.files[i];
        if (!sameFile(now[i], was)) return std::nullopt;
        // Every catalogue file's id is needed to answer.
        if (!was.gameSystem && !was.rootRead) return std::nullopt;
    }
    return outcomeFrom(kept->second, catalogueId).answer;
}

// `needs` chooses which files must have their root read; the others keep `rootRead` false until a
// later call asks for them. `read`, when given, receives the number of roots read by this call.
InstalledDataIndex::Folder InstalledDataIndex::current(const QString& key, const Needs& needs, std::size_t* read) {
    std::vector<File> now = listing(key);
    std::vector<std::size_t> unread;
    {
        std::lock_guard lock(mutex_);
        const auto kept = folders_.find(key);
        std::map<QString, const File*> byName;
        if (kept != folders_.end())
            for (const File& file : kept->second.files) byName.emplace(file.name, &file);
        for (std::size_t i = 0; i < now.size(); ++i) {
            const auto was = byName.find(now[i].name);
            if (was != byName.end() && sameFile(*was->second, now[i])) {
                const File& old = *was->second;
                now[i].rootRead = old.rootRead;
                now[i].id = old.id;
                now[i].root = old.root;
                now[i].checked = old.checked;
                now[i].fault = old.fault;
            }
            if (!now[i].rootRead && needs(now[i])) unread.push_back(i);
        }
    }
    // Read outside the lock: a question about another folder, or about this one answered from
    // what is kept, does not wait on these reads.
    std::vector<std::function<void()>> reads;
    reads.reserve(unread.size());
    for (std::size_t i : unread) {
        // Each task writes only to its own element of `now`, and the vector is neither resized nor
        // moved until the tasks have run, so the references stay valid.
        reads.push_back([this, &file = now[i]] {
            const std::filesystem::path path = nativePath(file.path);
            CatalogueRootId root = file.gameSystem ? CatalogueRootId::ofGameSystemXmlFile(path)
                                   : file.json     ? CatalogueRootId::ofJsonFile(path)
                                                   : CatalogueRootId::ofXmlFile(path);
            ++rootsRead_;
            file.rootRead = true;
            // A game system's id is left out here so that `reindex` never offers a ".gst" file as
            // a catalogue; it remains available as `root.id`.
            file.id = file.gameSystem ? std::nullopt : std::move(root.id);
            file.root = std::move(root.root);
            // A root that had to be parsed whole, or that failed, already tells whether the file parses.
            if (!file.json && !file.gameSystem && (root.wholeFileParsed || !root.error.empty())) {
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
    // The entry is replaced whole, which also drops files that are gone. The caller gets its own
    // copy and can work on it without the lock.
    folders_[key] = folder;
    return folder;
}

// Parses the given files whole and notes the result twice: in the caller's copy, which answers the
// question at hand, and in the kept folder for later ones. A folder forgotten in the meantime is
// not put back.
void InstalledDataIndex::check(const QString& key, Folder& folder, const std::vector<std::size_t>& files) {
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

namespace {
bool searched(const auto& file) { return !file.gameSystem; }
}  // namespace

InstalledDataIndex::Answer InstalledDataIndex::find(const QString& directoryPath, const std::string& catalogueId) {
    const QString key = folderKey(directoryPath);
    Folder folder = current(key, [](const File& file) { return searched(file); });
    Outcome outcome = outcomeFrom(folder, catalogueId);
    // One round of parsing is enough: `toCheck` holds each unchecked file up to the match or the
    // first known fault, so the second pass finds nothing left to check.
    if (!outcome.answer) {
        check(key, folder, outcome.toCheck);
        outcome = outcomeFrom(folder, catalogueId);
    }
    return outcome.answer.value_or(Answer{});
}

std::vector<std::pair<QString, std::optional<std::string>>> InstalledDataIndex::catalogueIds(const QString& directoryPath) {
    const Folder folder = current(folderKey(directoryPath), [](const File& file) { return searched(file); });
    std::vector<std::pair<QString, std::optional<std::string>>> ids;
    ids.reserve(folder.files.size());
    for (const File& file : folder.files)
        if (searched(file)) ids.emplace_back(file.path, file.id);
    return ids;
}

// Reads the roots of all new or changed files, game systems included, and returns how many that
// were; 0 means that everything was known already.
std::size_t InstalledDataIndex::renew(const QString& directoryPath) {
    std::size_t read = 0;
    current(folderKey(directoryPath), [](const File&) { return true; }, &read);
    return read;
}

void InstalledDataIndex::forget(const QString& directoryPath) {
    std::lock_guard lock(mutex_);
    folders_.erase(folderKey(directoryPath));
}

void InstalledDataIndex::forgetAll() {
    std::lock_guard lock(mutex_);
    folders_.clear();
}

// ---- Game systems of the installed folders ------------------------------------------------------

std::vector<InstalledDataIndex::File> InstalledDataIndex::gameSystemFiles(const QString& folder) {
    const Folder read = current(folderKey(folderPath(folder)), [](const File& file) { return file.gameSystem; });
    std::vector<File> out;
    for (const File& file : read.files)
        if (file.gameSystem) out.push_back(file);
    return out;
}

// Turns a system's id, or its file name without the last suffix when the id is empty, into the
// last part of a key. Only ASCII letters, digits, "." and "-" are kept: "a_1:b" becomes "a-1-b".
// As "_" is replaced too, the part never holds the character that separates it from the folder.
QString InstalledDataIndex::keyPart(const File& file) {
    QString part = QString::fromStdString(file.root.id);
    if (part.isEmpty()) part = QFileInfo(file.name).completeBaseName();
    for (QChar& c : part)
        if (!(c.isLetterOrNumber() && c.unicode() < 128) && c != QLatin1Char('.') && c != QLatin1Char('-')) c = QLatin1Char('-');
    return part;
}

InstalledDataIndex::System InstalledDataIndex::severalOf(const QString& folder, const std::vector<File>& files, std::size_t at) {
    System s;
    s.folder = folder;
    s.gameSystemFile = files[at].path;
    s.gameSystemId = files[at].root.id;
    s.firstOfFolder = at == 0;
    s.severalInFolder = true;
    // The ids are in file order, the order of `keysOfFolder`, so that `systemKeyOfList` can use a
    // position in one list for the other.
    for (const File& file : files) s.folderSystemIds.push_back(file.root.id);
    return s;
}

std::optional<InstalledDataIndex::System> InstalledDataIndex::resolve(const QString& key) {
    if (key.isEmpty()) return std::nullopt;
    // An installed folder of exactly this name wins over any reading of the key as folder and
    // part. With at most one ".gst" file only `folder` is set, and `gameSystemName` relies on the
    // file path being empty then.
    if (QFileInfo(folderPath(key)).isDir()) {
        const std::vector<File> files = gameSystemFiles(key);
        if (files.size() > 1) return severalOf(key, files, 0);
        System s;
        s.folder = key;
        return s;
    }
    // A further game system of a folder: the folder's name, "_", the system's key part. Folder
    // names hold "_" too, so each cut is tried from the right.
    for (qsizetype cut = key.lastIndexOf(QLatin1Char('_')); cut > 0; cut = key.lastIndexOf(QLatin1Char('_'), cut - 1)) {
        const QString folder = key.left(cut);
        if (!QFileInfo(folderPath(folder)).isDir()) continue;
        const std::vector<File> files = gameSystemFiles(folder);
        const QString part = key.mid(cut + 1);
        // Starts at 1 because the first system is keyed by the folder's name alone; its own part
        // does not resolve.
        for (std::size_t i = 1; i < files.size(); ++i)
            if (keyPart(files[i]) == part) return severalOf(folder, files, i);
        // The longest installed folder name decides. When it has no such system, shorter names are
        // not tried.
        return std::nullopt;
    }
    return std::nullopt;
}

// A key that does not resolve comes back unchanged, so callers can build a path from it and find
// no file there.
QString InstalledDataIndex::folderOf(const QString& key) {
    const auto s = resolve(key);
    return s ? s->folder : key;
}

QStringList InstalledDataIndex::keysOfFolder(const QString& folder) {
    QStringList keys{folder};
    const std::vector<File> files = gameSystemFiles(folder);
    for (std::size_t i = 1; i < files.size(); ++i) keys.append(folder + QLatin1Char('_') + keyPart(files[i]));
    return keys;
}

// Reads at most this one file's root, and nothing when it is known. Absent when the folder's
// listing has no such file, which includes files of other suffixes.
std::optional<CatalogueRootId::Root> InstalledDataIndex::rootOfFile(const QString& path) {
    const QFileInfo info(path);
    const QString wanted = info.fileName();
    const Folder folder = current(folderKey(info.absolutePath()), [&](const File& file) { return file.name == wanted; });
    for (const File& file : folder.files)
        if (file.name == wanted) return file.root;
    return std::nullopt;
}

namespace {
// With the systems A and B in a folder, a catalogue naming B belongs to B alone, while one naming
// A, an unknown C or nothing belongs to the first, A. No catalogue is thus left without a system.
bool namesSystem(const InstalledDataIndex::System& system, const std::string& gameSystemId) {
    if (gameSystemId == system.gameSystemId) return true;
    const auto& ids = system.folderSystemIds;
    return system.firstOfFolder && std::find(ids.begin(), ids.end(), gameSystemId) == ids.end();
}
}  // namespace

bool InstalledDataIndex::belongsTo(const System& system, const QString& cataloguePath) {
    if (!system.severalInFolder) return true;
    const auto root = rootOfFile(cataloguePath);
    return namesSystem(system, root ? root->gameSystemId : std::string());
}

// The same rule as `belongsTo`, for testing many files: the folder is listed once here, not once
// per file. The function returned holds its own copy of the ids, so it does not see later changes
// to the folder.
std::function<bool(const QString&)> InstalledDataIndex::belongingTo(const System& system) {
    if (!system.severalInFolder) return [](const QString&) { return true; };
    const Folder folder = current(folderKey(folderPath(system.folder)), [](const File& file) { return searched(file); });
    std::map<QString, std::string> systemOf;
    for (const File& file : folder.files) systemOf.emplace(file.path, file.root.gameSystemId);
    return [system, systemOf = std::move(systemOf)](const QString& path) {
        // The map's paths are absolute, so the one asked for is made absolute too. A file not in
        // it counts as naming no system and goes to the folder's first.
        const auto found = systemOf.find(QFileInfo(path).absoluteFilePath());
        return namesSystem(system, found == systemOf.end() ? std::string() : found->second);
    };
}

bool InstalledDataIndex::isLibraryCatalogue(const QString& key, const QString& catalogueName) {
    const QString path = folderPath(folderOf(key)) + QLatin1Char('/') + catalogueName + QStringLiteral(".cat");
    if (!QFileInfo(path).isFile()) return false;
    const auto root = rootOfFile(path);
    return root && root->library;
}

QString InstalledDataIndex::catalogueFilePath(const QString& key, const QString& catalogueName) {
    if (catalogueName.isEmpty()) return {};
    const QString stem = folderPath(folderOf(key)) + QLatin1Char('/') + catalogueName;
    // The ".cat" file is preferred when both exist.
    for (const QString& path : {stem + QStringLiteral(".cat"), stem + QStringLiteral(".json")})
        if (QFileInfo(path).isFile()) return path;
    return {};
}

std::function<bool(const QString&)> InstalledDataIndex::libraryCatalogues(const QString& key) {
    const Folder folder = current(folderKey(folderPath(folderOf(key))), [](const File& file) { return !file.gameSystem && !file.json; });
    // Holds names without the suffix, so "Allies.cat" is looked up as "Allies". JSON roots read by
    // an earlier call may be in the folder as well; the test for ".cat" keeps them out.
    std::set<QString> libraries;
    for (const File& file : folder.files)
        if (!file.gameSystem && file.root.library && file.name.endsWith(QLatin1String(".cat")))
            libraries.insert(file.name.chopped(4));
    return [libraries = std::move(libraries)](const QString& catalogueName) { return libraries.count(catalogueName) > 0; };
}

QString InstalledDataIndex::gameSystemName(const QString& key) {
    const auto s = resolve(key);
    if (!s) return {};
    if (!s->gameSystemFile.isEmpty()) {
        const auto root = rootOfFile(s->gameSystemFile);
        return root ? QString::fromStdString(root->name) : QString();
    }
    const std::vector<File> files = gameSystemFiles(s->folder);
    return files.empty() ? QString() : QString::fromStdString(files.front().root.name);
}

// Finds which system of a folder a list stored under the folder's name belongs to. The list's own
// game-system id is asked first, then its catalogue ids in the given order, then its catalogue's
// file name. If the second system's part is "B", a list under "sys" with no system id but a
// catalogue naming that system gets "sys_B". When nothing names a system of the folder, the key
// stays as it is.
QString InstalledDataIndex::systemKeyOfList(const QString& key, const std::string& listGameSystemId,
                                            const std::vector<std::string>& catalogueIds, const QString& catalogueName) {
    const auto s = resolve(key);
    // Only the folder's own key can stand for another of its game systems.
    if (!s || !s->severalInFolder || !s->firstOfFolder) return key;
    const QStringList keys = keysOfFolder(s->folder);
    const auto& ids = s->folderSystemIds;
    auto keyOfSystem = [&](const std::string& id) -> std::optional<QString> {
        if (id.empty()) return std::nullopt;
        const auto at = std::find(ids.begin(), ids.end(), id);
        // The ids and the keys come from two separate looks at the folder, which may have changed
        // between them, so the position is checked against both.
        if (at == ids.end() || at - ids.begin() >= keys.size()) return std::nullopt;
        return keys[at - ids.begin()];
    };
    if (const auto named = keyOfSystem(listGameSystemId)) return *named;
    const Folder folder = current(folderKey(folderPath(s->folder)), [](const File& file) { return searched(file); });
    for (const std::string& catalogueId : catalogueIds) {
        const auto found = folder.firstWithId.find(catalogueId);
        if (found == folder.firstWithId.end()) continue;
        if (const auto named = keyOfSystem(folder.files[found->second].root.gameSystemId)) return *named;
    }
    // The outer loop goes over the names, so a ".json" file is considered only after the ".cat"
    // file has named no system of the folder.
    for (const QString& fileName : {catalogueName + QStringLiteral(".cat"), catalogueName + QStringLiteral(".json")})
        for (const File& file : folder.files)
            if (!catalogueName.isEmpty() && file.name == fileName)
                if (const auto named = keyOfSystem(file.root.gameSystemId)) return *named;
    return key;
}

}  // namespace tallyhorn
