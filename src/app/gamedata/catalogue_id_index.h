#pragma once

#include <QtCore/QString>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace tallyhorn {

// The catalogue ids of the installed files of each system folder, read from each file's root
// (the XML form's root element, the JSON form's id members) and kept with the files' names,
// sizes and modification times: a lookup by id lists the folder and reads only the files added
// or changed since, so a library asked for by id, found or not, costs a listing and not a parse
// of the folder. The search ends at a ".cat" file that does not parse, which its root alone does
// not tell: the ".cat" files up to the answer are parsed once per version of the file, when an
// answer first needs them, and what they showed is kept too. The install, update and removal
// roads drop a folder's ids; a lookup reads them again. Process-wide and safe to use from any
// thread; reading a folder's files is meant for a worker thread (findIfCurrent never reads one).
class CatalogueIdIndex {
public:
    static CatalogueIdIndex& shared();

    // A lookup's outcome, as the whole-folder search by id gives it: the first file in listing
    // order (".cat" and ".json" files) whose catalogue id is the one asked for, unless a ".cat"
    // file before it could not be read, which ends the search with that error.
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
    // Brings the folder's ids up to date; the number of file roots read.
    std::size_t renew(const QString& directoryPath);

    // Drops what is kept for a folder, or for every folder (installed data changed).
    void forget(const QString& directoryPath);
    void forgetAll();

    // File roots read, and ".cat" files parsed whole (to see that they parse, or where the
    // short read could not take the root), since the process started: what lookups cost, for
    // tests and benches.
    std::size_t rootsRead() const { return rootsRead_.load(); }
    std::size_t wholeFilesParsed() const { return wholeFilesParsed_.load(); }

private:
    struct File {
        QString name;
        QString path;
        bool json = false;
        std::int64_t size = -1;
        std::int64_t modified = 0;  // nanoseconds of the file's modification time
        std::optional<std::string> id;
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
    // The folder's ".cat" and ".json" files as they are now, with no id read.
    static std::vector<File> listing(const QString& directoryPath);
    static bool sameFile(const File& a, const File& b);
    static Outcome outcomeFrom(const Folder& folder, const std::string& catalogueId);
    static void reindex(Folder& folder);
    // The folder with every file's root read: kept ones taken from what is kept.
    Folder current(const QString& key, std::size_t* read);
    // Parses the listed ".cat" files whole and keeps what they showed.
    void check(const QString& key, Folder& folder, const std::vector<std::size_t>& files);

    mutable std::mutex mutex_;
    std::map<QString, Folder> folders_;
    std::atomic<std::size_t> rootsRead_{0};
    std::atomic<std::size_t> wholeFilesParsed_{0};
};

}  // namespace tallyhorn
