#include "app/textimport/text_import_11e_service.h"

#include "app/gamedata/catalogue_service.h"
#include "app/gamedata/data_patch_service.h"
#include "app/gamedata/data_update_gate.h"
#include "app/gamedata/system_dir_utils.h"
#include "app/reference/detachment_dispositions.h"
#include "app/base/logging_service.h"
#include "app/base/service_registry.h"
#include "app/util/clock.h"
#include "app/util/qt_text.h"
#include "app/util/worker_thread.h"
#include "core/rules/rules_host.h"
#include "core/roster/detachment_names.h"
#include "core/rules/rules_engine.h"
#include "core/rules/rules_state.h"
#include "core/textimport/list_text_lines.h"
#include "core/textimport/catalogue_resolution.h"
#include "core/textimport/detachment_catalogue_scan.h"
#include "core/textimport/text_format_registry.h"
#include "core/util/format_error.h"
#include "core/util/log.h"
#include "core/util/parallel_tasks.h"

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <stdexcept>

namespace tallyhorn {

namespace {

// The game data imports loaded, kept for the next import: reading and parsing the files is most
// of an import's time. Valid for the stamp it was read under (see installedDataStamp); the
// models are shared with the imports that use them and never changed.
struct LoadedDataCache {
    struct LoadedCatalogue {
        std::string name;
        std::shared_ptr<const Catalogue> catalogue;
        std::shared_ptr<const std::vector<Catalogue>> libraries;
        // A working state with this catalogue loaded and its rules index built, lent to one
        // import at a time (another one at the same time builds its own): the index and the
        // engine's caches are a good part of an import's set-up.
        std::unique_ptr<RulesState> idleState;
    };
    // Two: a detachment fielded by another catalogue replays the header under both.
    static constexpr std::size_t kCatalogues = 2;

    std::string stamp;
    std::shared_ptr<const GameSystem> gameSystem;
    std::optional<std::vector<std::string>> catalogueNames;
    std::vector<LoadedCatalogue> catalogues;  // the last used last

    // Starts over when the installed data is not what was read.
    void renew(const std::string& now) {
        if (stamp == now) return;
        *this = LoadedDataCache{};
        stamp = now;
    }
    LoadedCatalogue* find(const std::string& name) {
        const auto it = std::find_if(catalogues.begin(), catalogues.end(), [&](const auto& c) { return c.name == name; });
        if (it == catalogues.end()) return nullptr;
        std::rotate(it, it + 1, catalogues.end());
        return &catalogues.back();
    }
    void keep(LoadedCatalogue loaded) {
        if (catalogues.size() >= kCatalogues) catalogues.erase(catalogues.begin());
        catalogues.push_back(std::move(loaded));
    }
    // Takes a working state back once its import is over, emptied of its roster, while it holds
    // the catalogue kept under that name in the data read under `readUnder`; else it goes.
    void giveBack(const std::string& readUnder, const std::string& name, std::unique_ptr<RulesState> state) {
        if (!state || stamp != readUnder) return;
        for (auto& c : catalogues) {
            if (c.name != name || c.idleState || state->catalogue() != c.catalogue.get() ||
                state->gameSystem() != gameSystem.get())
                continue;
            if (RulesEngine* engine = state->existingEngine()) engine->modifierPass().forgetRoster();
            state->setSelectedSelection(nullptr);
            state->setArmyList(nullptr);
            c.idleState = std::move(state);
            return;
        }
    }
};

// The catalogues' scanned forms for finding the one that fields a detachment, kept without their
// texts for as long as the installed data keeps its stamp: reading and indexing every raw file
// was most of the time of an import whose detachment its own catalogue does not field. Not let
// go with the loaded data: a few megabytes for all catalogues.
struct ScannedCatalogueCache {
    std::string stamp;
    std::map<std::string, std::shared_ptr<const ScannedCatalogue>> byName;
    // What a scan answered, by what it was asked (the line, the catalogue left out and the unit
    // names), when every file could be read: the import after the screen's look-ahead asks the
    // same, and a scan that needs the texts reads every file again.
    std::map<std::string, std::optional<std::string>> answers;

    void renew(const std::string& now) {
        if (stamp == now) return;
        byName.clear();
        answers.clear();
        stamp = now;
    }
};

}  // namespace

struct TextImport11eService::Parts {
    std::unique_ptr<DataUpdateGate> ownGate;
    DataUpdateGate* gate = nullptr;
    std::shared_ptr<CatalogueService> catalogues;
    std::shared_ptr<DetachmentDispositions> dispositions;
    Clock* clock = nullptr;
    std::shared_ptr<LoadedDataCache> loaded = std::make_shared<LoadedDataCache>();
    std::shared_ptr<ScannedCatalogueCache> scanned = std::make_shared<ScannedCatalogueCache>();
    std::optional<Clock::TimerId> release;  // lets the loaded data go once imports stop
    Future<void> loadingAhead;               // the last loading ahead asked for, each after the one before

    // Called as an import starts: the loaded data goes a while after the last one began (an
    // import running then keeps what it uses).
    void scheduleRelease() {
        if (release) clock->cancel(*release);
        release = clock->schedule(std::chrono::duration_cast<std::chrono::milliseconds>(kKeepLoadedData),
                                  [weak = std::weak_ptr<LoadedDataCache>(loaded), this] {
                                      release.reset();
                                      if (auto cache = weak.lock()) *cache = LoadedDataCache{};
                                  });
    }
    ~Parts() {
        if (release) clock->cancel(*release);
    }
};

namespace {

using ParsedText = std::optional<std::pair<ImportRecipe, std::string>>;

// A pasted text may be large: it is read on a thread of its own so that the window keeps
// drawing, and the recipe comes back on the event loop.
Future<ParsedText> parseOffTheEventLoop(std::string text) {
    return onWorkerThread<ParsedText>([text = std::move(text)] { return parseTextFormat(text); });
}

// A text of random words warns on every line; past this many the rest are counted in one.
constexpr std::size_t kShownImportWarnings = 100;

void capWarnings(std::vector<ImportWarning>& warnings) {
    if (warnings.size() <= kShownImportWarnings) return;
    const std::size_t more = warnings.size() - kShownImportWarnings;
    warnings.resize(kShownImportWarnings);
    warnings.push_back({ImportStage::finalize, "... and " + std::to_string(more) + " more warnings", std::nullopt});
}


// The import's own working state: the game system, the catalogue names and the rules states the
// roster is built in, one for each catalogue the header is replayed under.
struct Workspace {
    std::shared_ptr<const GameSystem> gameSystem;
    std::vector<std::string> catalogueNames;
    std::vector<std::pair<std::string, std::unique_ptr<RulesState>>> states;
    bool ownLoader = false;  // the loader was made for this import alone

    RulesState* stateFor(const std::string& catalogueName) const {
        for (const auto& [name, state] : states)
            if (name == catalogueName) return state.get();
        return nullptr;
    }
    // The working states go back to the cache for the next import.
    void giveBack(LoadedDataCache& cache, const std::string& stamp) {
        for (auto& [name, state] : states) cache.giveBack(stamp, name, std::move(state));
        states.clear();
    }
};

const QString& systemKey() {
    static const QString key = QString::fromLatin1(kTextImportGameSystem);
    return key;
}

// What the loaded data was read from: the installed system folder's files (names, sizes and
// times of change, through links) and the data patches in force. Loaded data is reused only
// under an equal stamp; a few dozen file states, read in well under a millisecond.
std::string installedDataStamp() {
    namespace fs = std::filesystem;
    std::string stamp;
    if (const DataPatchService* patches = DataPatchService::instance())
        stamp = std::to_string(reinterpret_cast<std::uintptr_t>(patches)) + ":" + patches->appliedStamp();
    const fs::path dir = systemDirPath(systemKey()).toStdString();
    stamp += "\n" + dir.string();
    std::vector<std::string> files;
    std::error_code error;
    for (fs::directory_iterator it(dir, error), end; !error && it != end; it.increment(error)) {
        std::error_code statError;
        const fs::path& path = it->path();
        const auto size = fs::file_size(path, statError);
        const auto time = statError ? fs::file_time_type{} : fs::last_write_time(path, statError);
        files.push_back(path.filename().string() + "|" + (statError ? std::string("?") : std::to_string(size)) + "|" +
                        std::to_string(time.time_since_epoch().count()));
    }
    if (error) stamp += "\n(unreadable)";
    std::sort(files.begin(), files.end());
    for (const auto& f : files) stamp += "\n" + f;
    return stamp;
}

// The catalogue that fields the detachment line, found by scanning the raw files. Each file not
// kept scanned under the stamp is read (the reads are asynchronous) and scanned, then the scan
// runs over them; a file that cannot be read is left out with a warning whose error text is
// redacted, and read again next time. Names only the texts can answer read every file anew.
Future<std::optional<std::string>> catalogueFieldingDetachments(std::shared_ptr<CatalogueService> catalogues,
                                                               std::shared_ptr<ScannedCatalogueCache> cache,
                                                               std::string stamp,
                                                               std::vector<std::string> catalogueNames,
                                                               std::string detachmentLine, std::string exclude,
                                                               std::vector<std::string> unitNames) {
    std::string question = detachmentLine + '\n' + exclude;
    for (const auto& u : unitNames) question += '\n' + u;
    if (cache->stamp == stamp)
        if (const auto known = cache->answers.find(question); known != cache->answers.end()) co_return known->second;
    const bool keepText = DetachmentCatalogueScan::scanNeedsText(detachmentLine, unitNames);
    const bool cached = !keepText && cache->stamp == stamp;
    std::map<std::string, std::shared_ptr<const ScannedCatalogue>> scanned;
    std::map<std::string, std::string> failures;
    // The files to read, found here; they are read and scanned side by side on a worker: every
    // faction's file is tens of megabytes in all, and the window keeps drawing meanwhile.
    struct Scan {
        std::string name;
        QString path;
        std::shared_ptr<const ScannedCatalogue> scanned;
        std::optional<std::string> failure;
    };
    std::vector<Scan> toScan;
    // The excluded catalogue's files too: a library of its own may declare the line for another
    // catalogue that links it.
    for (const auto& name : DetachmentCatalogueScan::catalogueNamesToRead(catalogueNames, detachmentLine, "")) {
        if (cached)
            if (const auto kept = cache->byName.find(name); kept != cache->byName.end()) {
                scanned.emplace(name, kept->second);
                continue;
            }
        std::optional<std::string> failure;
        try {
            auto pendingFind = catalogues->catalogueRawFile(toQString(name));
            const std::optional<QString> file = co_await pendingFind;
            if (file) toScan.push_back({name, *file, nullptr, std::nullopt});
        } catch (const std::exception& e) {
            failure = LoggingService::redact(std::string_view(e.what()));
        }
        if (failure) failures.emplace(name, *failure);
    }
    if (!toScan.empty()) {
        auto pendingScans = onWorkerThread<std::vector<Scan>>([toScan = std::move(toScan), keepText]() mutable {
            std::vector<std::function<void()>> tasks;
            for (Scan& one : toScan)
                tasks.push_back([&one, keepText] {
                    try {
                        one.scanned = std::make_shared<const ScannedCatalogue>(CatalogueService::readRawFile(one.path).toStdString(), keepText);
                    } catch (const std::exception& e) {
                        one.failure = e.what();
                    }
                });
            runTasks(tasks, static_cast<unsigned>(tasks.size()));
            return std::move(toScan);
        });
        const std::vector<Scan> scans = co_await pendingScans;
        for (const Scan& one : scans) {
            if (one.failure) {
                failures.emplace(one.name, LoggingService::redact(std::string_view(*one.failure)));
                continue;
            }
            // The stamp may have moved on while the files were read.
            if (cached && cache->stamp == stamp) cache->byName.emplace(one.name, one.scanned);
            scanned.emplace(one.name, one.scanned);
        }
    }
    const DetachmentCatalogueScan::ScannedReader reader =
        [&](const std::string& name) -> std::shared_ptr<const ScannedCatalogue> {
        if (const auto f = failures.find(name); f != failures.end()) throw std::runtime_error(f->second);
        const auto t = scanned.find(name);
        return t == scanned.end() ? nullptr : t->second;
    };
    std::optional<std::string> answer =
        DetachmentCatalogueScan::catalogueFieldingDetachmentsIn(catalogueNames, reader, detachmentLine, exclude, unitNames);
    if (failures.empty() && cache->stamp == stamp) cache->answers.emplace(std::move(question), answer);
    co_return answer;
}

// The catalogue an import of the recipe is built in, as the import finds it: by the header's
// names, else by the catalogue that fields the detachment line (with the units' names).
struct CatalogueFound {
    std::optional<std::string> name;
    bool ambiguous = false;  // several catalogues matched the deciding name
    bool inferred = false;   // found by the detachment line
};

Future<CatalogueFound> findCatalogue(std::shared_ptr<CatalogueService> catalogues,
                                     std::shared_ptr<ScannedCatalogueCache> scannedCache, std::string stamp,
                                     std::vector<std::string> catalogueNames, ImportRecipe recipe) {
    CatalogueFound found;
    if (const auto choice = resolveCatalogueName(textimport::catalogueCandidates(recipe), catalogueNames)) {
        found.name = choice->name;
        found.ambiguous = choice->ambiguous;
        co_return found;
    }
    const std::string line = recipe.detachmentLine.value_or("");
    if (line.empty()) co_return found;
    auto pendingFielding = catalogueFieldingDetachments(catalogues, scannedCache, stamp, std::move(catalogueNames), line,
                                                        "", textimport::unitNames(recipe));
    found.name = co_await pendingFielding;
    found.inferred = found.name.has_value();
    co_return found;
}

// The working state of the import for the catalogue, with its rules index built: the one the
// import already has, else the one kept idle with the loaded catalogue, else a new one over the
// loaded catalogue (loaded now when it is not kept).
Future<RulesState*> workingStateFor(std::shared_ptr<CatalogueService> catalogues, std::shared_ptr<LoadedDataCache> cache,
                                    std::string stamp, std::shared_ptr<Workspace> work, std::string catalogueName) {
    if (RulesState* own = work->stateFor(catalogueName)) co_return own;
    std::unique_ptr<RulesState> state;
    std::shared_ptr<const Catalogue> loadedCatalogue;
    std::shared_ptr<const std::vector<Catalogue>> libraries;
    if (auto* hit = cache->stamp == stamp ? cache->find(catalogueName) : nullptr) {
        loadedCatalogue = hit->catalogue;
        libraries = hit->libraries;
        if (hit->idleState && hit->idleState->gameSystem() == work->gameSystem.get()) state = std::move(hit->idleState);
    } else {
        auto pendingLoadCatalogue = catalogues->loadCatalogue(systemKey(), toQString(catalogueName));
        loadedCatalogue = std::make_shared<const Catalogue>(co_await pendingLoadCatalogue);
        // A loader of the import's own hands its libraries over; a given one keeps its own.
        libraries = std::make_shared<const std::vector<Catalogue>>(
            work->ownLoader ? catalogues->takeLoadedLibraries() : catalogues->loadedLibraries());
        if (cache->stamp == stamp) cache->keep({catalogueName, loadedCatalogue, libraries, nullptr});
    }
    if (!state) {
        state = std::make_unique<RulesState>();
        state->setGameData(work->gameSystem, std::move(loadedCatalogue), std::move(libraries));
        state->populateSharedSelectionEntries();
    }
    work->states.emplace_back(catalogueName, std::move(state));
    co_return work->states.back().second.get();
}

// One header replay under a catalogue: the catalogue loaded into the working state, the roster
// made with its battle size and detachments, then the disposition from what the chosen
// detachments grant.
Future<ReplayAttempt> replayHeader(std::shared_ptr<CatalogueService> catalogues,
                                   std::shared_ptr<DetachmentDispositions> dispositions,
                                   std::shared_ptr<LoadedDataCache> cache, std::string stamp,
                                   std::shared_ptr<Workspace> work, ImportRecipe recipe, std::string catalogueName) {
    Log::info(textimport::importingLogLine(recipe, catalogueName));
    auto pendingState = workingStateFor(catalogues, cache, stamp, work, catalogueName);
    RulesState* const working = co_await pendingState;
    RulesState& state = *working;
    const Catalogue& catalogue = *state.catalogue();
    static const std::vector<Catalogue> noLibraries;
    const std::vector<Catalogue>& libraries = state.libraries() ? *state.libraries() : noLibraries;
    // A library the installed data lacks loads as an empty one (the loader logs it); the import
    // says so plainly, since none of that library's units can be matched.
    const std::vector<std::string> missingLibraries = missingLibraryNames(catalogue, libraries);
    ReplayAttempt attempt = textimport::beginHeaderReplay(state, recipe, catalogueName);
    for (const auto& name : missingLibraries)
        attempt.engine->warnings.push_back({ImportStage::header,
                                            "Library \"" + name + "\" is not in the installed game data; its units "
                                            "cannot be imported",
                                            std::nullopt});
    if (attempt.engine->wantsDisposition()) {
        std::vector<std::string> granted;
        std::optional<std::string> failure;
        try {
            for (const auto& name : selectedDetachmentNames(*attempt.list)) {
                // The imported list's edition and the game data it is built in answer, not the
                // list open in the editor.
                Future<std::vector<std::string>> asking =
                    dispositions->dispositionsForDetachment(name, DispositionQuery{attempt.list->gameSystemId, &state});
                const std::vector<std::string> forOne = co_await asking;
                for (const auto& d : forOne)
                    if (std::find(granted.begin(), granted.end(), d) == granted.end()) granted.push_back(d);
            }
        } catch (const std::exception& e) {
            failure = e.what();
        }
        if (failure) Log::warning("[textImport] disposition lookup failed: " + *failure);
        attempt.engine->applyDisposition(granted, failure);
    }
    co_return attempt;
}

// The game system and the names of the installed catalogues into the workspace, from the cache
// when it holds them; what fails to load is logged and left out.
Future<void> loadSystemAndNames(std::shared_ptr<CatalogueService> catalogues, std::shared_ptr<LoadedDataCache> cache,
                                std::string stamp, std::shared_ptr<Workspace> work) {
    work->gameSystem = cache->gameSystem;
    if (!work->gameSystem) {
        std::optional<std::string> loadFailure;
        try {
            GameSystem system = co_await catalogues->loadGameSystem(systemKey());
            work->gameSystem = std::make_shared<const GameSystem>(std::move(system));
        } catch (const std::exception& e) {
            loadFailure = e.what();
        }
        if (loadFailure) Log::error("Error loading game system: " + *loadFailure);
        if (work->gameSystem && cache->stamp == stamp) cache->gameSystem = work->gameSystem;
    }
    if (!work->gameSystem) co_return;

    if (cache->stamp == stamp && cache->catalogueNames) {
        work->catalogueNames = *cache->catalogueNames;
    } else {
        std::optional<std::string> namesFailure;
        try {
            const QStringList names = co_await catalogues->loadCatalogues(systemKey());
            for (const QString& n : names) work->catalogueNames.push_back(n.toStdString());
        } catch (const std::exception& e) {
            namesFailure = e.what();
        }
        if (namesFailure) Log::error("Error loading catalogues: " + *namesFailure);
        else if (cache->stamp == stamp) cache->catalogueNames = work->catalogueNames;
    }
}

Future<ImportResult> runImport(std::shared_ptr<CatalogueService> catalogues,
                               std::shared_ptr<DetachmentDispositions> dispositions,
                               std::shared_ptr<LoadedDataCache> cache,
                               std::shared_ptr<ScannedCatalogueCache> scannedCache, bool ownLoader,
                               Future<void> loadingAhead, ImportRecipe recipe) {
    // What is being loaded ahead for this import is waited for, not loaded twice (it never fails).
    if (loadingAhead.isValid()) co_await loadingAhead;
    ImportResult result;
    result.warnings = recipe.warnings;

    auto work = std::make_shared<Workspace>();
    work->ownLoader = ownLoader;
    const std::string stamp = installedDataStamp();
    cache->renew(stamp);
    scannedCache->renew(stamp);
    auto pendingSystem = loadSystemAndNames(catalogues, cache, stamp, work);
    co_await pendingSystem;
    if (!work->gameSystem)
        throw StateError("Game system " + std::string(kTextImportGameSystem) + " is not available");

    const std::vector<std::string> candidates = textimport::catalogueCandidates(recipe);
    const std::vector<std::string> units = textimport::unitNames(recipe);
    const std::string line = recipe.detachmentLine.value_or("");
    auto pendingCatalogue = findCatalogue(catalogues, scannedCache, stamp, work->catalogueNames, recipe);
    const CatalogueFound found = co_await pendingCatalogue;
    const std::optional<std::string> catalogue = found.name;
    const bool inferred = found.inferred;
    if (catalogue && found.ambiguous) result.warnings.push_back(textimport::severalCataloguesWarning(*catalogue));
    if (!catalogue) throw StateError(textimport::noCatalogueMessage(candidates));

    ReplayAttempt used = co_await replayHeader(catalogues, dispositions, cache, stamp, work, recipe, *catalogue);
    if (inferred && !used.engine->detachmentResolved)
        throw StateError(textimport::inferredDetachmentUnresolvedMessage(candidates, line, *catalogue));
    if (inferred) {
        // Named by what the replay found on the line, not the line with the names it did not.
        const std::vector<std::string> found = selectedDetachmentNames(*used.list);
        result.warnings.push_back(textimport::factionInferredWarning(
            *catalogue, found.empty() ? line : listtext::join(found, ", "), recipe.factionNames));
    }
    if (!used.engine->detachmentResolved && !line.empty()) {
        const auto other = co_await catalogueFieldingDetachments(catalogues, scannedCache, stamp, work->catalogueNames,
                                                                  line, *catalogue, units);
        if (other) {
            ReplayAttempt second = co_await replayHeader(catalogues, dispositions, cache, stamp, work, recipe, *other);
            if (second.engine->detachmentResolved) {
                second.engine->warnings.push_back(textimport::importedAsWarning(*other, *catalogue, line));
                used = std::move(second);
            } else {
                // The working state now holds the other catalogue: replay under the first again,
                // so that what follows sees the catalogue the roster is built for.
                used = co_await replayHeader(catalogues, dispositions, cache, stamp, work, recipe, *catalogue);
            }
        }
    }

    // The units one by one, with a turn of the event loop between them so that a long import
    // keeps the window drawn.
    RosterReplayEngine& engine = *used.engine;
    engine.beginUnits();
    for (std::size_t i = 0; i < engine.recipe().units.size(); ++i) {
        engine.applyUnit(i);
        co_await delay(Clock::system(), std::chrono::milliseconds(0));
    }
    engine.finishUnits();
    engine.finalizeList();
    result.warnings.insert(result.warnings.end(), used.engine->warnings.begin(), used.engine->warnings.end());
    capWarnings(result.warnings);
    result.list = used.list;
    if (const RulesState* built = work->stateFor(used.list->catalogue); built && built->catalogue()) {
        static const std::vector<Catalogue> noLibraries;
        result.missingLibraries =
            missingLibraryNames(*built->catalogue(), built->libraries() ? *built->libraries() : noLibraries);
    }
    used = {};  // the replay engines let go of the working states
    work->giveBack(*cache, stamp);
    co_return result;
}

// Loads what importing the recipe will need into the cache: the game system, the catalogue
// names, and the catalogue the import will build in (found as the import finds it) with a
// working state for it. Quiet: the import that follows reports what could not be loaded.
Future<void> loadAhead(std::shared_ptr<CatalogueService> catalogues, std::shared_ptr<LoadedDataCache> cache,
                       std::shared_ptr<ScannedCatalogueCache> scannedCache, bool ownLoader,
                       std::optional<ImportRecipe> recipe) {
    auto work = std::make_shared<Workspace>();
    work->ownLoader = ownLoader;
    const std::string stamp = installedDataStamp();
    try {
        cache->renew(stamp);
        scannedCache->renew(stamp);
        auto pendingSystem = loadSystemAndNames(catalogues, cache, stamp, work);
        co_await pendingSystem;
        // Found as the import will find it: a faction line the names do not match (another
        // language) is found by its detachment line, whose answer the import then reuses.
        CatalogueFound found;
        if (work->gameSystem && recipe) {
            auto pendingCatalogue = findCatalogue(catalogues, scannedCache, stamp, work->catalogueNames, *recipe);
            found = co_await pendingCatalogue;
        }
        if (found.name) {
            auto pendingState = workingStateFor(catalogues, cache, stamp, work, *found.name);
            RulesState* const state = co_await pendingState;
            // A detachment line the catalogue does not field sends the import to the catalogue
            // that does: that one is found and loaded too.
            const std::string line = recipe->detachmentLine.value_or("");
            bool resolved = true;
            if (!line.empty()) {
                ReplayAttempt attempt = textimport::beginHeaderReplay(*state, *recipe, *found.name);
                resolved = attempt.engine->detachmentResolved;
            }
            if (!resolved) {
                auto pendingOther = catalogueFieldingDetachments(catalogues, scannedCache, stamp, work->catalogueNames,
                                                                 line, *found.name, textimport::unitNames(*recipe));
                const std::optional<std::string> other = co_await pendingOther;
                if (other) {
                    auto pendingOtherState = workingStateFor(catalogues, cache, stamp, work, *other);
                    co_await pendingOtherState;
                }
            }
        }
    } catch (const std::exception& e) {
        Log::info(std::string("[textImport] loading ahead stopped: ") + LoggingService::redact(std::string_view(e.what())));
    }
    work->giveBack(*cache, stamp);
}

}  // namespace

TextImport11eService::TextImport11eService(Dependencies deps) : parts_(std::make_shared<Parts>()) {
    auto& registry = ServiceRegistry::shared();
    parts_->gate = deps.gate ? deps.gate : registry.find<DataUpdateGate>();
    if (!parts_->gate) {
        parts_->ownGate = std::make_unique<DataUpdateGate>();
        parts_->gate = parts_->ownGate.get();
    }
    parts_->catalogues = std::move(deps.catalogues);
    parts_->clock = deps.clock ? deps.clock : &Clock::system();
    if (deps.dispositions) {
        parts_->dispositions = std::move(deps.dispositions);
    } else if (auto* registered = registry.find<DetachmentDispositions>()) {
        parts_->dispositions = std::shared_ptr<DetachmentDispositions>(std::shared_ptr<DetachmentDispositions>{}, registered);
    } else {
        parts_->dispositions = std::make_shared<DetachmentDispositions>();
    }
}

TextImport11eService::~TextImport11eService() = default;

Future<ImportResult> TextImport11eService::importText(std::string text) {
    // Named first: GCC 12 destroys a temporary of a co_await expression twice.
    Future<ParsedText> parsing = parseOffTheEventLoop(std::move(text));
    auto parsed = co_await lifetime_.guard(parsing);
    if (!parsed) throw FormatError("Unrecognized list text format");
    Log::info("[textImport] read as " + parsed->second);
    auto pendingImportRecipe = importRecipe(std::move(parsed->first));
    co_return co_await lifetime_.guard(pendingImportRecipe);
}

Future<ImportResult> TextImport11eService::importRecipe(ImportRecipe recipe) {
    std::shared_ptr<Parts> parts = parts_;
    auto shared = std::make_shared<ImportRecipe>(std::move(recipe));
    parts->scheduleRelease();
    return parts->gate->consumer<ImportResult>(GateContext{}, [parts, shared]() -> Future<ImportResult> {
        // A loader of its own per import unless one was given: the loader keeps the libraries of
        // its last catalogue, which two imports running at once must not share.
        auto catalogues = parts->catalogues ? parts->catalogues : std::make_shared<CatalogueService>();
        const bool ownLoader = catalogues != parts->catalogues;
        return runImport(std::move(catalogues), parts->dispositions, parts->loaded, parts->scanned, ownLoader,
                         parts->loadingAhead, *shared);
    });
}

Future<void> TextImport11eService::loadAheadAfter(std::shared_ptr<Parts> parts, Future<void> before, std::string text) {
    if (before.isValid()) co_await before;
    // Nothing to load while the game data is not installed; the import says so.
    std::error_code error;
    if (!std::filesystem::is_directory(systemDirPath(systemKey()).toStdString(), error)) co_return;
    Future<ParsedText> parsing = parseOffTheEventLoop(std::move(text));
    ParsedText parsed = co_await parsing;
    std::optional<ImportRecipe> recipe;
    if (parsed) recipe = std::move(parsed->first);
    auto shared = std::make_shared<std::optional<ImportRecipe>>(std::move(recipe));
    Future<void> loading = parts->gate->consumer<void>(GateContext{}, [parts, shared]() -> Future<void> {
        auto catalogues = parts->catalogues ? parts->catalogues : std::make_shared<CatalogueService>();
        const bool ownLoader = catalogues != parts->catalogues;
        return loadAhead(std::move(catalogues), parts->loaded, parts->scanned, ownLoader, *shared);
    });
    try {
        co_await loading;
    } catch (const std::exception& e) {
        Log::info(std::string("[textImport] loading ahead stopped: ") + e.what());
    }
}

Future<void> TextImport11eService::loadAheadFor(std::string text) {
    parts_->scheduleRelease();
    parts_->loadingAhead = loadAheadAfter(parts_, parts_->loadingAhead, std::move(text));
    return parts_->loadingAhead;
}

}  // namespace tallyhorn
