#pragma once

#include "core/gamedata/catalogue_root_id.h"

#include <QtCore/QString>
#include <QtCore/QStringList>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace tallyhorn {

// What the installed data folders hold, file by file: each game-system (".gst"), catalogue
// (".cat") and JSON file's id, name, game-system id and library flag as its root states them,
// kept with the file's name, size and modification time. A question lists the folder and reads
// the roots of only the files added or changed since (a root is read only once some question
// needs it), so asking again costs a listing and not a read. The service that owns the installed
// data owns one and hands it to those who read that data; its install, update and removal roads
// drop what is kept of a folder they changed. Safe to use from any thread; reading a folder's
// files is meant for a worker thread (findIfCurrent never reads one).
//
// Game systems of a folder: a folder holds one game-system file as a rule; a repository that
// keeps one game system per edition holds several ".gst" files, and each of them is a game system
// of its own, with the catalogues whose game-system id names it. The first of them by file name
// keeps the folder's name as its key, so that the lists and picks stored under that name keep
// their game system; every other one is keyed "<folder>_<its id>" (characters a folder name may
// not hold are written "-"). Keys of other folders are the folder names.
class InstalledDataIndex {
public:
    // `dataFolder` is where the system folders are; empty: the application's "BSData", asked at
    // every question (a test may move it).
    explicit InstalledDataIndex(QString dataFolder = {});
    InstalledDataIndex(const InstalledDataIndex&) = delete;
    InstalledDataIndex& operator=(const InstalledDataIndex&) = delete;

    // ---- Catalogue files by id ----------------------------------------------------------------

    // A lookup's outcome, as the whole-folder search by id gives it: the first file in listing
    // order (".cat" and ".json" files) whose catalogue id is the one asked for, unless a ".cat"
    // file before it could not be read, which ends the search with that error. The search ends
    // at a ".cat" file that does not parse, which its root alone does not tell: the ".cat" files
    // up to the answer are parsed once per version of the file, when an answer first needs them.
    struct Answer {
        std::optional<QString> path;
        std::string error;
    };
    // The answer from what is kept for the folder when it covers its files as they are now (one
    // listing of the folder, no file read); nothing when the folder was never read, a file was
    // added, changed or removed since, or a ".cat" file up to the answer is still to be parsed.
    std::optional<Answer> findIfCurrent(const QString& directoryPath, const std::string& catalogueId);
    // The answer, the roots of new or changed files read first (on the calling thread).
    Answer find(const QString& directoryPath, const std::string& catalogueId);
    // Every ".cat" and ".json" file of the folder with the id it declares (none when it declares
    // none or could not be read), in listing order, brought up to date first.
    std::vector<std::pair<QString, std::optional<std::string>>> catalogueIds(const QString& directoryPath);
    // Brings every root of the folder up to date; the number of file roots read.
    std::size_t renew(const QString& directoryPath);

    // ---- Game systems of the installed folders ------------------------------------------------

    // A key of an installed game system, taken apart.
    struct System {
        QString folder;          // the system's folder name in the data folder
        QString gameSystemFile;  // its ".gst" file where the folder holds several; else empty
        std::string gameSystemId;
        bool firstOfFolder = true;  // the folder's first game system (the one keyed by the folder)
        bool severalInFolder = false;
        std::vector<std::string> folderSystemIds;  // the ids of all game systems of the folder
    };
    // Absent for a key that names no installed folder or no game system of one.
    std::optional<System> resolve(const QString& key);
    // The folder of a key: the key itself unless it names a further game system of a folder.
    QString folderOf(const QString& key);
    // The keys of one installed folder, in file-name order.
    QStringList keysOfFolder(const QString& folder);
    // Whether the catalogue file belongs to the resolved game system: always where the folder
    // holds one; else when its game-system id names it, and for the folder's first game system
    // also when its id names none of the folder's (as such a file was offered before).
    bool belongsTo(const System& system, const QString& cataloguePath);
    // The same question for any file of the system's folder, answered from one listing.
    std::function<bool(const QString& cataloguePath)> belongingTo(const System& system);
    // Whether the key's folder file of that catalogue name (".cat") is marked as a library.
    bool isLibraryCatalogue(const QString& key, const QString& catalogueName);
    // The same question for every catalogue name of the key's folder, answered from one listing.
    std::function<bool(const QString& catalogueName)> libraryCatalogues(const QString& key);
    // The key's folder file of that catalogue name (".cat", else ".json"); empty when there is none.
    QString catalogueFilePath(const QString& key, const QString& catalogueName);
    // The name the key's game-system file gives the game, or empty when it is not installed.
    QString gameSystemName(const QString& key);
    // The key of the folder's game system that a list stored under `key` is built on: where the
    // key's folder holds several game systems, the one whose id the list names as its game
    // system, else the one its force's catalogue (by id, else by the list's catalogue name)
    // names; the key itself in every other case.
    QString systemKeyOfList(const QString& key, const std::string& listGameSystemId,
                            const std::vector<std::string>& catalogueIds, const QString& catalogueName);

    // ---- Upkeep -------------------------------------------------------------------------------

    // Drops what is kept for a folder, or for every folder (installed data changed).
    void forget(const QString& directoryPath);
    void forgetAll();

    // File roots read, and ".cat" files parsed whole (to see that they parse, or where the
    // short read could not take the root), since the index was made: what questions cost, for
    // tests and benches.
    std::size_t rootsRead() const { return rootsRead_.load(); }
    std::size_t wholeFilesParsed() const { return wholeFilesParsed_.load(); }

private:
    struct File {
        QString name;
        QString path;
        bool gameSystem = false;  // a ".gst" file
        bool json = false;
        std::int64_t size = -1;
        std::int64_t modified = 0;  // nanoseconds of the file's modification time
        bool rootRead = false;
        std::optional<std::string> id;  // the catalogue id the search by id compares
        CatalogueRootId::Root root;
        // A ".cat" file: whether it parses whole is known, and why not when it does not.
        bool checked = false;
        std::string fault;
    };
    struct Folder {
        std::vector<File> files;  // listing order
        std::unordered_map<std::string, std::size_t> firstWithId;
    };
    // An answer, or the ".cat" files before it that must be parsed first.
    struct Outcome {
        std::optional<Answer> answer;
        std::vector<std::size_t> toCheck;
    };
    using Needs = std::function<bool(const File&)>;

    QString dataFolder() const;
    QString folderPath(const QString& folder) const;
    // The folder's files as they are now, with no root read.
    static std::vector<File> listing(const QString& directoryPath);
    static bool sameFile(const File& a, const File& b);
    static Outcome outcomeFrom(const Folder& folder, const std::string& catalogueId);
    static void reindex(Folder& folder);
    // The folder with the roots of the files `needs` asks for read: kept ones taken from what is
    // kept, and only the files added or changed read.
    Folder current(const QString& key, const Needs& needs, std::size_t* read = nullptr);
    // Parses the listed ".cat" files whole and keeps what they showed.
    void check(const QString& key, Folder& folder, const std::vector<std::size_t>& files);
    // The game-system files of a folder, their roots read, in file-name order.
    std::vector<File> gameSystemFiles(const QString& folder);
    static QString keyPart(const File& file);
    static System severalOf(const QString& folder, const std::vector<File>& files, std::size_t at);
    // The root of one file of a folder, read when not kept.
    std::optional<CatalogueRootId::Root> rootOfFile(const QString& path);

    QString dataFolder_;
    mutable std::mutex mutex_;
    std::map<QString, Folder> folders_;
    std::atomic<std::size_t> rootsRead_{0};
    std::atomic<std::size_t> wholeFilesParsed_{0};
};

// The index given, else the one of the registered installed game systems, else a new one (what a
// caller made without the program's services reads for itself).
std::shared_ptr<InstalledDataIndex> givenOrInstalledData(std::shared_ptr<InstalledDataIndex> given = nullptr);

}  // namespace tallyhorn
