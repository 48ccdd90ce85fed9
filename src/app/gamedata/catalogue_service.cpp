#include "app/gamedata/catalogue_service.h"

#include "core/gamedata/catalogue_read_cache.h"

#include "app/gamedata/data_patch_service.h"
#include "app/gamedata/game_data_error.h"
#include "app/gamedata/installed_data_index.h"
#include "app/gamedata/system_dir_utils.h"
#include "app/util/error_text.h"
#include "app/util/json.h"
#include "app/util/qt_text.h"
#include "app/util/worker_thread.h"
#include "core/gamedata/game_data_file.h"
#include "core/util/background_release.h"
#include "core/util/format_error.h"
#include "core/util/log.h"
#include "core/util/memory_return.h"

#include <nlohmann/json.hpp>
#include <pugixml.hpp>

#include <algorithm>

#include <QtCore/QCoreApplication>
#include <QtCore/QDateTime>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QRegularExpression>
#include <QtCore/QThread>

namespace tallyhorn {
namespace {

QFileInfoList filesOf(const QString& directoryPath) {
    return QDir(directoryPath).entryInfoList(QDir::Files, QDir::Name);
}

QString lowerSuffix(const QFileInfo& info) { return "." + info.suffix().toLower(); }

QString baseName(const QFileInfo& info) { return info.completeBaseName(); }

std::string readFileText(const QString& path) {
    return GameDataFile::readText(std::filesystem::path(path.toStdString()));
}

QString lastComponent(const QString& path) { return QFileInfo(QDir::cleanPath(path)).fileName(); }

// The folder of a game-system key: a folder holding several game systems serves each of them.
QString keyFolderPath(InstalledDataIndex& installed, const QString& systemDir) { return systemDirPath(installed.folderOf(systemDir)); }

// The published data patches of the file's installed system, when it belongs to one.
void applyPatches(Catalogue& catalogue, const QString& path) {
    const auto systemDir = CatalogueService::systemDirFromPath(path);
    if (systemDir) {
        if (auto* patches = DataPatchService::instance()) patches->applyToCatalogue(catalogue, *systemDir);
    }
}

// The names, sizes and modification times of the system's files and the patches applied: a
// change to any of them (an update, a reinstall, a new patch set) makes a new stamp.
QByteArray systemFilesStamp(InstalledDataIndex& installed, const QString& systemDir) {
    QByteArray stamp;
    for (const QFileInfo& info : filesOf(keyFolderPath(installed, systemDir))) {
        stamp += info.fileName().toUtf8();
        stamp += ' ';
        stamp += QByteArray::number(info.size());
        stamp += ' ';
        stamp += QByteArray::number(info.lastModified().toMSecsSinceEpoch());
        stamp += '\n';
    }
    if (auto* patches = DataPatchService::instance()) stamp += QByteArray::fromStdString(patches->appliedStamp());
    return stamp;
}

}  // namespace

void CatalogueService::noteGameSystemInUse(const QString& systemDir) {
    gameSystemInUse_.reset();
    if (reuses_) gameSystemInUse_ = InUse{systemDir, {}, systemFilesStamp(*installedData_, systemDir)};
}

void CatalogueService::noteCatalogueInUse(const QString& systemDir, const QString& catalogueName) {
    catalogueInUse_.reset();
    if (hasKeptCatalogue()) {
        KeptCatalogue replaced = takeKeptCatalogue();
        modelRelease_->release(std::move(replaced.index));
        modelRelease_->release(std::move(replaced.catalogue));
        modelRelease_->release(std::move(replaced.libraries));
        modelRelease_->release(std::move(replaced.gameSystem));
    }
    if (reuses_ && !loadReadElsewhere_ && missingLibraries_.empty())
        catalogueInUse_ = InUse{systemDir, catalogueName, systemFilesStamp(*installedData_, systemDir)};
}

void CatalogueService::keepClosedCatalogue(KeptCatalogue model) {
    if (!reuses_ || !catalogueInUse_ || !model.catalogue) {
        catalogueInUse_.reset();
        releaseClosedModels({std::move(model.index), std::move(model.catalogue), std::move(model.libraries),
                             std::move(model.gameSystem)});
        return;
    }
    kept_ = std::move(model);
}

void CatalogueService::releaseKeptCatalogue() {
    if (!hasKeptCatalogue()) return;
    KeptCatalogue released = takeKeptCatalogue();
    catalogueInUse_.reset();
    releaseClosedModels({std::move(released.index), std::move(released.catalogue), std::move(released.libraries),
                         std::move(released.gameSystem)});
}

bool CatalogueService::gameSystemInUseIs(const QString& systemDir) const {
    return reuses_ && gameSystemInUse_ && gameSystemInUse_->systemDir == systemDir &&
           gameSystemInUse_->stamp == systemFilesStamp(*installedData_, systemDir);
}

bool CatalogueService::catalogueInUseIs(const QString& systemDir, const QString& catalogueName) const {
    return reuses_ && catalogueInUse_ && catalogueInUse_->systemDir == systemDir &&
           catalogueInUse_->catalogueName == catalogueName && catalogueInUse_->stamp == systemFilesStamp(*installedData_, systemDir);
}

CatalogueService::CatalogueService(std::shared_ptr<HomebrewCatalogues> homebrew, std::shared_ptr<InstalledDataIndex> installedData)
    : homebrew_(std::move(homebrew)),
      installedData_(givenOrInstalledData(std::move(installedData))),
      modelRelease_(std::make_shared<BackgroundRelease>()),
      closingHandBack_(std::make_shared<ClosingHandBack>()) {
    // The released model was mostly allocated on the event loop's thread and the readers'
    // threads; its pages go back to the system only once those threads hand them back too.
    modelRelease_->setWhenDrained([closing = closingHandBack_](std::size_t freed) {
        QCoreApplication* app = QCoreApplication::instance();
        if (!app) return closing->closeOnceFreed(freed);
        QMetaObject::invokeMethod(app, [closing, freed] {
            returnThisThreadsFreedMemory();
            closing->closeOnceFreed(freed);
        }, Qt::QueuedConnection);
    });
}

void CatalogueService::releaseClosedModels(std::vector<std::shared_ptr<const void>> models) {
    auto prompt = std::make_shared<PromptMemoryReturn>();
    bool handedOver = false;
    {
        // Held while handing over, so that a drain finishing meanwhile waits to see this one.
        std::lock_guard<std::mutex> lock(closingHandBack_->mutex);
        for (auto& model : models) handedOver = modelRelease_->release(std::move(model)) || handedOver;
        if (handedOver) {
            closingHandBack_->prompt = prompt;
            closingHandBack_->closesAfter = modelRelease_->handedOver();
        }
    }
    models.clear();
    // Nothing went to the worker, so no drain closes it: it closes once the event loop has run
    // the teardown under way.
    if (!handedOver)
        if (QCoreApplication* app = QCoreApplication::instance())
            QMetaObject::invokeMethod(app, [prompt] { returnThisThreadsFreedMemory(); }, Qt::QueuedConnection);
}

bool CatalogueService::isJsonPath(const QString& path) { return path.toLower().endsWith(QStringLiteral(".json")); }

std::optional<std::string> CatalogueService::systemDirFromPath(const QString& path) {
    const QStringList parts = QDir::fromNativeSeparators(path).split('/', Qt::SkipEmptyParts);
    const auto last = parts.lastIndexOf(QStringLiteral("BSData"));
    if (last < 0 || last + 2 >= parts.size()) return std::nullopt;
    return parts[last + 1].toStdString();
}

bool CatalogueService::jsonFileIsGameSystem(const QString& path) {
    static const QRegularExpression pattern(QStringLiteral(R"("parentKey"\s*:\s*"gameSystem"|"gameSystem"\s*:\s*\{)"));
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        Log::warning("Failed to classify JSON file " + path.toStdString() + ": " + file.errorString().toStdString());
        return false;
    }
    return pattern.match(QString::fromUtf8(file.read(2048))).hasMatch();
}

std::optional<QString> CatalogueService::findGameSystemFile(const QString& directoryPath) {
    if (!QFileInfo(directoryPath).isDir()) return std::nullopt;
    std::optional<QString> jsonCandidate;
    for (const QFileInfo& info : filesOf(directoryPath)) {
        const QString suffix = lowerSuffix(info);
        if (suffix == ".gst") return info.absoluteFilePath();
        if (suffix == ".json" && !jsonCandidate && jsonFileIsGameSystem(info.absoluteFilePath()))
            jsonCandidate = info.absoluteFilePath();
    }
    return jsonCandidate;
}

std::optional<QString> CatalogueService::findFileWithNameAndExtension(const QString& directoryPath,
                                                                      const QString& fileName, const QString& extension) {
    // The file itself is looked at, not the folder listed: a load asks for each of its libraries.
    // A name from a catalogue's link is a file of the folder, never a path out of it.
    if (fileName.contains(QLatin1Char('/')) || fileName.contains(QLatin1Char('\\')) ||
        lowerSuffix(QFileInfo(fileName)) != extension.toLower())
        return std::nullopt;
    const QFileInfo info(QDir(directoryPath).filePath(fileName));
    if (!info.isFile() || !QFileInfo(directoryPath).isDir()) return std::nullopt;
    return info.absoluteFilePath();
}

GameSystem CatalogueService::parseGameSystemFromFile(const QString& path) {
    GameSystem gameSystem = GameDataFile::gameSystemFromText(readFileText(path), isJsonPath(path), /*threads=*/0);
    const auto systemDir = systemDirFromPath(path);
    if (systemDir) {
        if (auto* patches = DataPatchService::instance()) patches->applyToGameSystem(gameSystem, *systemDir);
    }
    return gameSystem;
}

Catalogue CatalogueService::parseCatalogueFromFile(const QString& path) {
    Catalogue catalogue = GameDataFile::catalogueFromText(readFileText(path), isJsonPath(path));
    applyPatches(catalogue, path);
    return catalogue;
}

Catalogue CatalogueService::readCatalogueFile(const QString& path) {
    if (QDir::cleanPath(QFileInfo(path).absolutePath()) != loadFolder_) loadReadElsewhere_ = true;
    const auto found = prefetched_.find(path);
    if (found == prefetched_.end() && readCache_) {
        const std::string text = readFileText(path);
        std::vector<GameDataFile::CatalogueRead> read =
            readCache_->read({{path.toStdString(), text, isJsonPath(path)}}, [](const std::vector<GameDataFile::CatalogueText>& unseen) {
                return GameDataFile::readCatalogueTexts(unseen);
            });
        if (read.front().error) std::rethrow_exception(read.front().error);
        Catalogue catalogue = std::move(*read.front().catalogue);
        if (appliesPatches_) applyPatches(catalogue, path);
        return catalogue;
    }
    if (found == prefetched_.end()) {
        if (!appliesPatches_) return GameDataFile::catalogueFromText(readFileText(path), isJsonPath(path));
        return parseCatalogueFromFile(path);
    }
    // Kept, not taken: a library that two others link is asked for twice.
    const GameDataFile::CatalogueRead& read = found->second;
    if (read.error) std::rethrow_exception(read.error);
    Catalogue catalogue = *read.catalogue;
    if (appliesPatches_) applyPatches(catalogue, path);
    return catalogue;
}

Future<bool> CatalogueService::prefetchLoad(QString directoryPath, QString cataloguePath) {
    prefetched_.clear();
    std::vector<QString> paths;
    std::vector<std::string> texts;
    std::vector<std::exception_ptr> unread;
    auto add = [&](const QString& path) {
        if (std::find(paths.begin(), paths.end(), path) != paths.end()) return false;
        paths.push_back(path);
        texts.emplace_back();
        unread.emplace_back();
        try {
            texts.back() = readFileText(path);
        } catch (...) {
            // Kept as that file's outcome: reading it in turn would fail the same way.
            unread.back() = std::current_exception();
        }
        return true;
    };
    // The catalogue, its libraries, theirs and so on: every level the load follows.
    add(cataloguePath);
    std::size_t levelBegin = 0;
    while (levelBegin < paths.size()) {
        const std::size_t levelEnd = paths.size();
        for (std::size_t i = levelBegin; i < levelEnd; ++i) {
            if (unread[i]) continue;
            const std::vector<CatalogueLink> links = GameDataFile::scanCatalogueLinks(texts[i], isJsonPath(paths[i]));
            for (const CatalogueLink& link : links) {
                auto pendingFind = findCatalogueFile(directoryPath, toQString(link.name));
                std::optional<QString> file = co_await lifetime_.guard(pendingFind);
                // As the load does: a library not found by its name is looked for by its id.
                if (!file && !link.targetId.empty()) {
                    // Quiet: the load's own search says what it finds wrong, once.
                    auto pendingById = findByTargetId(link.targetId, directoryPath, /*quiet=*/true);
                    file = co_await lifetime_.guard(pendingById);
                    if (file && !QFileInfo::exists(*file)) file.reset();
                }
                if (file) add(*file);
            }
        }
        levelBegin = levelEnd;
    }
    std::vector<GameDataFile::CatalogueText> readable;
    std::vector<CatalogueReadCache::Text> keyed;
    std::vector<std::size_t> readableAt;
    for (std::size_t i = 0; i < paths.size(); ++i) {
        if (unread[i]) continue;
        readable.push_back({texts[i], isJsonPath(paths[i])});
        if (readCache_) keyed.push_back({paths[i].toStdString(), texts[i], isJsonPath(paths[i])});
        readableAt.push_back(i);
    }
    auto reads = readCache_ ? readCache_->read(keyed, [](const std::vector<GameDataFile::CatalogueText>& unseen) {
        return GameDataFile::readCatalogueTexts(unseen);
    })
                            : GameDataFile::readCatalogueTexts(readable);
    for (std::size_t i = 0; i < paths.size(); ++i)
        if (unread[i]) prefetched_[paths[i]].error = unread[i];
    for (std::size_t k = 0; k < reads.size(); ++k) prefetched_.emplace(paths[readableAt[k]], std::move(reads[k]));
    co_return true;
}

Future<GameSystem> CatalogueService::loadGameSystem(QString systemDir) {
    const auto resolved = installedData_->resolve(systemDir);
    const QString directory = systemDirPath(resolved ? resolved->folder : systemDir);
    const auto file = resolved && !resolved->gameSystemFile.isEmpty() ? std::optional<QString>(resolved->gameSystemFile)
                                                                     : findGameSystemFile(directory);
    if (!file) throw GameDataFileError("No .gst/.json game system file found", directory.toStdString());
    Log::debug("Game System File for parsing: " + file->toStdString());
    if (!appliesPatches_) co_return GameDataFile::gameSystemFromText(readFileText(*file), isJsonPath(*file), /*threads=*/0);
    co_return parseGameSystemFromFile(*file);
}

Future<std::optional<QString>> CatalogueService::findCatalogueFile(QString directoryPath, QString name) {
    if (auto file = findFileWithNameAndExtension(directoryPath, name + ".cat", ".cat")) co_return file;
    if (auto file = findFileWithNameAndExtension(directoryPath, name + ".json", ".json")) co_return file;
    co_return co_await lifetime_.guard(homebrew_->findCompiledByName(lastComponent(directoryPath), name));
}

Future<Catalogue> CatalogueService::loadCatalogue(QString systemDir, QString catalogueName) {
    const QString directory = keyFolderPath(*installedData_, systemDir);
    const auto file = co_await lifetime_.guard(findCatalogueFile(directory, catalogueName));
    if (!file) throw GameDataFileError("No .cat file found", directory.toStdString());
    Log::debug("Parsing: " + file->toStdString());
    loadFolder_ = QDir::cleanPath(QDir(directory).absolutePath());
    loadReadElsewhere_ = HomebrewCatalogues::isHomebrewPath(*file);

    // The files of the load are read side by side first; the steps below still take them one
    // by one in their own order, so the result and the messages are those of reading them in
    // turn (a file the scan did not find is read when it is reached).
    if (readAhead_) {
        std::exception_ptr failure;
        try {
            (void)co_await lifetime_.guard(prefetchLoad(directory, *file));
        } catch (...) {
            failure = std::current_exception();
        }
        if (failure) {
            prefetched_.clear();
            Log::warning("Reading the files of the load ahead failed; reading them in turn: " + describeError(failure));
        }
    }
    Catalogue catalogue;
    {
        std::exception_ptr failure;
        try {
            catalogue = readCatalogueFile(*file);
        } catch (...) {
            failure = std::current_exception();
        }
        if (failure) {
            prefetched_.clear();
            std::rethrow_exception(failure);
        }
    }
    loadedLibraries_.clear();
    missingLibraries_.clear();
    // Gathered for this load alone and handed over as it ends: another load on this service may
    // run while this one waits for a file search, and must neither clear nor add to them.
    std::vector<Catalogue> libraries;
    std::vector<std::string> missing;

    std::shared_ptr<HomebrewOverlay> overlay;
    if (HomebrewCatalogues::isHomebrewPath(*file)) overlay = co_await lifetime_.guard(homebrew_->overlayFor(*file, catalogue));
    catalogue.baseCatalogueId = overlay ? overlay->baseCatalogueId() : std::nullopt;

    auto alreadyLoaded = [&libraries](const std::string& id) {
        return std::any_of(libraries.begin(), libraries.end(), [&](const Catalogue& c) { return c.id == id; });
    };

    // Every library's own links are followed once, when it is first loaded, however deep it is
    // met: a library that only another library links still brings the libraries it links.
    struct Level {
        SharedList<CatalogueLink> links;
        std::size_t next = 0;
    };
    std::vector<Level> levels;
    levels.push_back({catalogue.catalogueLinks});
    while (!levels.empty()) {
        if (levels.back().next >= levels.back().links.size()) {
            levels.pop_back();
            continue;
        }
        const CatalogueLink link = levels.back().links[levels.back().next++];
        const bool nested = levels.size() > 1;
        SharedList<CatalogueLink> deeper = SharedList<CatalogueLink>::empty_list();
        std::exception_ptr failure;
        try {
            Log::debug(std::string(nested ? "Importing nested library: " : "Importing library: ") + link.name +
                       " with targetId: " + link.targetId);
            // The folder found once for the load: finding it lists the folder.
            auto pendingLibrary = loadLibraryFrom(directory, toQString(link.name), link.targetId, &missing);
            Catalogue library = co_await lifetime_.guard(pendingLibrary);
            // A library already loaded (an empty one standing in for a missing file included)
            // is not added again, and its links were followed when it was.
            if (!alreadyLoaded(library.id)) {
                if (overlay) overlay->applyToLibrary(library, libraries);
                deeper = library.catalogueLinks;
                libraries.push_back(std::move(library));
                Log::debug(std::string(nested ? "Nested library " : "Library ") + link.name + " loaded successfully");
            }
        } catch (...) {
            failure = std::current_exception();
        }
        if (failure)
            Log::error(std::string(nested ? "Error loading nested library " : "Error loading library ") + link.name + ": " +
                       describeError(failure));
        else if (!deeper.empty())
            levels.push_back({std::move(deeper)});
    }

    auto spaceMarines = std::find_if(libraries.begin(), libraries.end(), [](const Catalogue& c) {
        return c.name.find("Space Marines") != std::string::npos;
    });
    if (spaceMarines != libraries.end()) std::rotate(libraries.begin(), spaceMarines, spaceMarines + 1);
    loadedLibraries_ = std::move(libraries);
    missingLibraries_ = std::move(missing);
    prefetched_.clear();
    co_return catalogue;
}

Future<Catalogue> CatalogueService::loadLibraryByName(QString directoryPath, QString libraryName) {
    const auto file = co_await lifetime_.guard(findCatalogueFile(directoryPath, libraryName));
    if (!file) throw GameDataError("Library file not found by name");
    std::exception_ptr failure;
    try {
        co_return readCatalogueFile(*file);
    } catch (...) {
        failure = std::current_exception();
    }
    // The search by target id that follows does not say which file failed to read.
    Log::warning("Could not read the library file " + file->toStdString() + ": " + describeError(failure));
    std::rethrow_exception(failure);
}

Future<Catalogue> CatalogueService::loadLibrary(QString systemDir, QString libraryName, std::string targetId) {
    return loadLibraryFrom(keyFolderPath(*installedData_, systemDir), std::move(libraryName), std::move(targetId), &missingLibraries_);
}

Future<Catalogue> CatalogueService::loadLibraryFrom(QString directory, QString libraryName, std::string targetId,
                                                   std::vector<std::string>* missing) {
    Log::debug("Library to load attempt 1: " + libraryName.toStdString() + " (in " + directory.toStdString() + ")");
    std::exception_ptr failure;
    try {
        co_return co_await lifetime_.guard(loadLibraryByName(directory, libraryName));
    } catch (...) {
        failure = std::current_exception();
    }
    failure = nullptr;
    try {
        Log::debug("Searching for library by targetId: " + targetId);
        const auto path = co_await lifetime_.guard(findCatalogueFileByTargetId(targetId, directory));
        if (!path) throw GameDataError("Library not found: " + libraryName.toStdString());
        if (!QFileInfo::exists(*path)) throw GameDataFileError("File not found", path->toStdString());
        co_return readCatalogueFile(*path);
    } catch (...) {
        failure = std::current_exception();
    }
    Log::error("Error loading library: " + describeError(failure));
    // The load goes on without it; whoever shows the catalogue learns what is missing.
    missing->push_back(libraryName.toStdString());
    co_return Catalogue::emptyLibrary();
}

Future<std::optional<QString>> CatalogueService::findCatalogueFileByTargetId(std::string targetId, QString directoryPath) {
    return findByTargetId(std::move(targetId), std::move(directoryPath), /*quiet=*/false);
}

Future<std::optional<QString>> CatalogueService::findByTargetId(std::string targetId, QString directoryPath, bool quiet) {
    // Answered from the folder's kept ids when its files are as they were; otherwise the roots of
    // the new or changed files are read on a worker, never on the caller's loop. A load that runs
    // on a worker already reads them there: its thread has no loop to hand an answer back to.
    std::optional<InstalledDataIndex::Answer> answer;
    try {
        answer = installedData_->findIfCurrent(directoryPath, targetId);
        const QCoreApplication* app = QCoreApplication::instance();
        if (!answer && app && QThread::currentThread() != app->thread()) answer = installedData_->find(directoryPath, targetId);
        if (!answer) {
            auto pendingRead = onWorkerThread<InstalledDataIndex::Answer>(
                [installed = installedData_, directoryPath, targetId] { return installed->find(directoryPath, targetId); });
            answer = co_await lifetime_.guard(pendingRead);
        }
    } catch (...) {
        answer = InstalledDataIndex::Answer{std::nullopt, describeCurrentError()};
    }
    if (!answer->error.empty() && !quiet) Log::error("Error searching catalogues: " + answer->error);
    if (answer->path) co_return answer->path;
    co_return co_await lifetime_.guard(homebrew_->findCompiledByTargetId(lastComponent(directoryPath), targetId));
}

Future<QStringList> CatalogueService::loadCatalogues(QString systemDir) {
    const auto system = installedData_->resolve(systemDir);
    const QString directory = systemDirPath(system ? system->folder : systemDir);
    QStringList names;
    if (QFileInfo(directory).isDir()) {
        // A folder of several game systems lists each catalogue with the game system it names.
        const auto belonging = system ? installedData_->belongingTo(*system) : std::function<bool(const QString&)>();
        auto belongs = [&](const QFileInfo& info) { return !belonging || belonging(info.absoluteFilePath()); };
        for (const QFileInfo& info : filesOf(directory)) {
            const QString suffix = lowerSuffix(info);
            if (suffix == ".cat" && belongs(info)) names.append(baseName(info));
            else if (suffix == ".json" && !jsonFileIsGameSystem(info.absoluteFilePath()) && belongs(info))
                names.append(baseName(info));
        }
    }
    names.append(co_await lifetime_.guard(homebrew_->compiledCatalogueNames(systemDir)));
    co_return names;
}

Future<std::optional<QString>> CatalogueService::catalogueRawFile(QString catalogueName) {
    return findCatalogueFile(systemDirPath(QStringLiteral("wh40k-11e_main")), catalogueName);
}

QString CatalogueService::readRawFile(const QString& path) {
    QFile f(path);
    // A file that is there but cannot be read is a failure of its own, not a missing catalogue.
    if (!f.open(QIODevice::ReadOnly))
        throw GameDataFileError("Cannot read catalogue file: " + f.errorString().toStdString(), path.toStdString());
    return QString::fromUtf8(f.readAll());
}

Future<std::optional<QString>> CatalogueService::readCatalogueRaw(QString catalogueName) {
    auto pendingFindCatalogueFile = catalogueRawFile(catalogueName);
    const auto file = co_await lifetime_.guard(pendingFindCatalogueFile);
    if (!file) co_return std::nullopt;
    co_return readRawFile(*file);
}

}  // namespace tallyhorn
