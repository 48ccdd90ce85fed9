#pragma once

#include "app/gamedata/homebrew_catalogues.h"
#include "app/util/future.h"
#include "app/util/lifetime.h"
#include "core/gamedata/catalogue.h"
#include "core/gamedata/game_data_file.h"
#include "core/gamedata/game_system.h"

#include <QtCore/QByteArray>
#include <QtCore/QString>
#include <QtCore/QStringList>

#include <cstddef>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tallyhorn {

class CatalogueReadCache;
class BackgroundRelease;
class InstalledDataIndex;
class PromptMemoryReturn;
struct KeptSharedIndex;

// Turns installed game data into the in-memory model: finds and parses a system's game-system
// file, a catalogue by name with all the libraries it links to and theirs (by name and failing
// that by target id), applies the published data patches to every file parsed from an installed
// system and a homebrew pack's overlay to a compiled homebrew catalogue. Nothing parsed is kept
// here; with reuse on, the service only remembers what the caller's model was loaded from.
// Directory listings are taken in name order, so "the first" file does not depend on the file
// system.
class CatalogueService {
public:
    // `installedData`: what the installed files hold; when none is given, the registered installed
    // game systems' (or, without them, one of its own).
    explicit CatalogueService(std::shared_ptr<HomebrewCatalogues> homebrew = std::make_shared<HomebrewCatalogues>(),
                              std::shared_ptr<InstalledDataIndex> installedData = nullptr);

    InstalledDataIndex& installedData() const { return *installedData_; }

    // Whether a catalogue load reads its files side by side before taking them in turn (the
    // default); off, each file is read when the load reaches it. Both end with the same result.
    void setReadAhead(bool on) { readAhead_ = on; }
    // Whether the loads apply the published data patches (the default). Off, they read only the
    // files: a load run on a worker leaves the patches, which live on the event loop's thread, to
    // its caller there (DataPatchService applies them).
    void setAppliesPatches(bool on) { appliesPatches_ = on; }

    // With reuse on, the model in use (noted below) stays valid for a load of the same game
    // system or catalogue while the system's files and the applied patches are unchanged, and a
    // closed list's catalogue is kept here for the next open of its data, so a list opened again
    // is not read again. Off (the default), every load reads the files and nothing is kept.
    void setReusesUnchangedModel(bool on) { reuses_ = on; }
    bool reusesUnchangedModel() const { return reuses_; }
    // Notes what the caller's model in use was just loaded from (the last load of that kind);
    // a catalogue is noted only when all its files came from the system's folder. A catalogue
    // kept from an earlier load goes to the release.
    void noteGameSystemInUse(const QString& systemDir);
    void noteCatalogueInUse(const QString& systemDir, const QString& catalogueName);
    // Whether, with reuse on, the model in use was loaded from these and their files are as then.
    bool gameSystemInUseIs(const QString& systemDir) const;
    bool catalogueInUseIs(const QString& systemDir, const QString& catalogueName) const;
    // The catalogue model in use, put aside when its list closed: kept when reuse is on and it
    // was noted, else handed to `releaseClosedModels`.
    struct KeptCatalogue {
        std::shared_ptr<const Catalogue> catalogue;
        std::shared_ptr<const std::vector<Catalogue>> libraries;
        // The rules engine's index over these and `gameSystem`, which is held only so that a
        // reopen can tell by address that the index was built over the system in use.
        std::shared_ptr<KeptSharedIndex> index;
        std::shared_ptr<const GameSystem> gameSystem;
    };
    void keepClosedCatalogue(KeptCatalogue model);
    bool hasKeptCatalogue() const { return kept_.catalogue != nullptr; }
    // The kept model, handed back (none is kept afterwards).
    KeptCatalogue takeKeptCatalogue() { return std::exchange(kept_, {}); }
    // The kept model goes to the release and the next load reads the files again: a player who
    // stays at the home screen gets the closed list's memory back.
    void releaseKeptCatalogue();

    // Fails with GameDataFileError "No .gst/.json game system file found" when there is none.
    Future<GameSystem> loadGameSystem(QString systemDir);
    // The named catalogue with patches and any overlay applied; `loadedLibraries` then holds its
    // libraries. Fails with GameDataFileError "No .cat file found" when there is no such file.
    Future<Catalogue> loadCatalogue(QString systemDir, QString catalogueName);
    // A library by name, else by target id; an empty library when neither is found. Never fails.
    Future<Catalogue> loadLibrary(QString systemDir, QString libraryName, std::string targetId);
    // The file in the folder whose catalogue id is `targetId`.
    Future<std::optional<QString>> findCatalogueFileByTargetId(std::string targetId, QString directoryPath);
    // The catalogue names of a system (file names without extension), then its compiled
    // homebrew catalogue names.
    Future<QStringList> loadCatalogues(QString systemDir);
    // The text of a catalogue of the 11th-edition system, or nothing.
    Future<std::optional<QString>> readCatalogueRaw(QString catalogueName);
    // The file readCatalogueRaw reads for that catalogue, or nothing; reads no file.
    Future<std::optional<QString>> catalogueRawFile(QString catalogueName);
    // The text of such a file; throws GameDataFileError when it cannot be read. Any thread.
    static QString readRawFile(const QString& path);

    // Loads through this service answer the files they read from the cache, which is shared with
    // other services' loads of the same game (null: every load reads its files).
    void setReadCache(std::shared_ptr<CatalogueReadCache> cache) { readCache_ = std::move(cache); }

    // The libraries loaded with the last catalogue.
    const std::vector<Catalogue>& loadedLibraries() const { return loadedLibraries_; }
    // The same, handed over: the service keeps none of them, so that they are freed with the
    // caller's copy (a list's libraries are tens of megabytes).
    std::vector<Catalogue> takeLoadedLibraries() { return std::exchange(loadedLibraries_, {}); }
    // The libraries of the last catalogue load that could not be found (loaded as empty ones).
    const std::vector<std::string>& missingLibraries() const { return missingLibraries_; }
    // Frees the game data that a load replaced off the UI thread: its holders hand their last
    // references to it.
    BackgroundRelease& modelRelease() { return *modelRelease_; }
    // The same release, for holders that outlive this service's calls (the rules engine's index).
    std::shared_ptr<BackgroundRelease> sharedModelRelease() const { return modelRelease_; }
    // Hands the models of a list that closed to the release, with the allocator handing empty
    // pages back at once until the release has freed them and the event loop's thread has
    // handed back its own: the closing screen's teardown frees at the same time. Call on the
    // event loop's thread.
    void releaseClosedModels(std::vector<std::shared_ptr<const void>> models);

    static bool isJsonPath(const QString& path);
    // The component after the last "BSData" of a path, when a file name follows it.
    static std::optional<std::string> systemDirFromPath(const QString& path);
    // Whether the first 2048 bytes of a JSON file show a game system.
    static bool jsonFileIsGameSystem(const QString& path);
    static std::optional<QString> findGameSystemFile(const QString& directoryPath);
    static std::optional<QString> findFileWithNameAndExtension(const QString& directoryPath, const QString& fileName,
                                                               const QString& extension);
    static GameSystem parseGameSystemFromFile(const QString& path);
    static Catalogue parseCatalogueFromFile(const QString& path);

private:
    Future<std::optional<QString>> findCatalogueFile(QString directoryPath, QString name);
    Future<Catalogue> loadLibraryByName(QString directoryPath, QString libraryName);
    // As findCatalogueFileByTargetId; `quiet` logs no error of the search.
    Future<std::optional<QString>> findByTargetId(std::string targetId, QString directoryPath, bool quiet);
    // As loadLibrary, in the folder of the system's files; a library not found is named in `missing`.
    Future<Catalogue> loadLibraryFrom(QString directory, QString libraryName, std::string targetId, std::vector<std::string>* missing);
    // Reads the files of one load side by side, ahead of the load taking them one by one: the
    // catalogue, the libraries its links name and those their links name, found first by a scan
    // of each text's links.
    Future<bool> prefetchLoad(QString directoryPath, QString cataloguePath);
    // The file's catalogue with patches applied: read ahead when it was, else read now.
    Catalogue readCatalogueFile(const QString& path);

    std::shared_ptr<HomebrewCatalogues> homebrew_;
    std::shared_ptr<InstalledDataIndex> installedData_;
    std::vector<Catalogue> loadedLibraries_;
    std::vector<std::string> missingLibraries_;
    // The outcomes read ahead for the load under way, by path; empty between loads.
    std::map<QString, GameDataFile::CatalogueRead> prefetched_;
    std::shared_ptr<CatalogueReadCache> readCache_;
    bool readAhead_ = true;
    bool appliesPatches_ = true;
    bool reuses_ = false;
    // What the model in use was loaded from, and the stamp of the system's files then.
    struct InUse {
        QString systemDir;
        QString catalogueName;
        QByteArray stamp;
    };
    std::optional<InUse> gameSystemInUse_;
    std::optional<InUse> catalogueInUse_;
    KeptCatalogue kept_;
    // The folder of the catalogue load under way, and whether it read a file from elsewhere
    // (a compiled homebrew catalogue), which the stamp of the folder does not cover.
    QString loadFolder_;
    bool loadReadElsewhere_ = false;
    // Shared only so that this header needs no complete type.
    std::shared_ptr<BackgroundRelease> modelRelease_;
    // The prompt hand-back opened for a closed list's models, open until the release has freed
    // them and the event loop's thread has handed back its own; shared with the release's hook.
    struct ClosingHandBack {
        std::mutex mutex;
        std::shared_ptr<PromptMemoryReturn> prompt;
        std::size_t closesAfter = 0;  // objects the release must have freed
        void closeOnceFreed(std::size_t freed) {
            std::shared_ptr<PromptMemoryReturn> closing;
            std::lock_guard<std::mutex> lock(mutex);
            if (freed >= closesAfter) closing = std::move(prompt);
        }
    };
    std::shared_ptr<ClosingHandBack> closingHandBack_;

private:
    // Last: it ends first, so work still waiting when the service goes is given up, not resumed.
    Lifetime lifetime_;
};

}  // namespace tallyhorn
