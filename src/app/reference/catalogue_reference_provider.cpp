/*
 * Answers questions about one game system (its factions, units, detachments, upgrades and rules)
 * from the catalogue files installed for it. A query first waits for the shared System or for one
 * or more Faction objects, then reads its answer out of them. Both are loaded on demand, with file
 * reading and parsing on workers, and the futures are memoised so that later callers join the same
 * load. Queries that name no faction search the raw file bytes first, to avoid parsing factions
 * that cannot matter. The memo maps are touched only by the provider's own methods, while worker
 * lambdas get copies or shared pointers and never the provider itself.
 */
#include "app/reference/catalogue_reference_provider.h"

#include "core/gamedata/catalogue_read_cache.h"

#include "app/gamedata/catalogue_service.h"
#include "app/gamedata/data_patch_service.h"
#include "app/gamedata/installed_data_index.h"
#include "app/gamedata/system_dir_utils.h"
#include "app/util/error_text.h"
#include "app/util/worker_thread.h"
#include "core/util/log.h"

#include <QtCore/QDir>
#include <QtCore/QFile>

#include <algorithm>
#include <cctype>
#include <functional>
#include <mutex>
#include <nlohmann/json.hpp>

namespace tallyhorn {

using catalogue_reference::Faction;
using catalogue_reference::System;

namespace {

constexpr const char* kPrefix = "[CatalogueReference] ";

std::string inQuotes(const std::string& s) { return "\"" + s + "\""; }

// A function-local static is built on first use, so the map exists whenever forSystem or
// invalidate runs. It has no lock, so both have to be called from one thread.
std::map<std::string, std::shared_ptr<CatalogueReferenceProvider>>& instances() {
    static std::map<std::string, std::shared_ptr<CatalogueReferenceProvider>> map;
    return map;
}

std::string asciiLower(std::string s) {
    // The cast to unsigned char matters: a byte of a UTF-8 sequence can be negative as a plain
    // char, and std::tolower is undefined for such values.
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// The longest run of the name that a catalogue file holds as it is: XML and JSON escape quotes,
// ampersands and angle brackets, and a file may write other characters escaped too.
std::string plainRun(const std::string& name) {
    // For "Emperor's Children" the apostrophe ends the first run, leaving "Emperor" (7 characters)
    // and "s Children" (10), so "s Children" is searched for. The result only narrows down the
    // files; subfaction still compares the whole name.
    std::string best, run;
    for (char c : name) {
        const auto u = static_cast<unsigned char>(c);
        if (u < 0x80 && (std::isalnum(u) || c == ' ' || c == '-' || c == '(' || c == ')' || c == ',' || c == '.')) {
            run += c;
            continue;
        }
        // The comparison is strict, so of two runs of equal length the earlier one stays.
        if (run.size() > best.size()) best = run;
        run.clear();
    }
    // The last run has no character after it to close it, so it is compared here. A name with no
    // usable character gives an empty string, which factionsMentioning treats as "every faction".
    return run.size() > best.size() ? run : best;
}

// The longest word of a name (lower case, ASCII letters and digits) that every name matching it
// by name holds too: matching ignores case, separators, apostrophes and the Legends tag and makes
// British spellings American, so words those change are passed over. Empty when no word is safe.
std::string matchWord(const std::string& name) {
    // Fragments are looked for anywhere in a word, so "armo" rules out both "armour" and "armor".
    // A word such as "descent" is passed over too, because it contains "cent"; that costs a less
    // selective search but loses no match.
    static const char* const respelled[] = {"armo", "colo", "hono", "defen", "cent", "sab", "vapo"};
    std::string best, word;
    const auto consider = [&] {
        const bool safe = word != "legends" &&
                          std::none_of(std::begin(respelled), std::end(respelled), [&](const char* r) { return word.find(r) != std::string::npos; });
        if (safe && word.size() > best.size()) best = word;
        word.clear();
    };
    // With "Black Legion's Armour" the words are "black", "legion", "s" and "armour". The last is
    // ruled out by "armo", and "legion" wins with 6 letters over "black" with 5. Bytes outside
    // ASCII end a word just as a space does.
    for (char c : name) {
        const auto u = static_cast<unsigned char>(c);
        if (u < 0x80 && std::isalnum(u)) word += static_cast<char>(std::tolower(u));
        else consider();
    }
    // Closes the word that runs to the end of the name, which no separator has handed to
    // consider().
    consider();
    return best;
}

// Whether each file's bytes hold `text` (lower-case when `ignoreCase`); an unreadable file is
// taken as holding it, so that its faction's own load says what is wrong.
std::vector<bool> filesHolding(const std::vector<QString>& paths, const std::string& text, bool ignoreCase) {
    std::vector<bool> out;
    // The searcher keeps iterators into `text`, so `text` has to outlive the loop. Building it
    // once lets all files share the same skip table.
    const std::boyer_moore_horspool_searcher searcher(text.begin(), text.end());
    for (const QString& path : paths) {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) {
            out.push_back(true);
            continue;
        }
        QByteArray bytes = file.readAll();
        // Only the bytes read here are lowered, not `text`: a caller that passes mixed-case text
        // together with ignoreCase would find nothing. factionsMentioning lowers it beforehand.
        if (ignoreCase)
            for (char& c : bytes) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        out.push_back(std::search(bytes.cbegin(), bytes.cend(), searcher) != bytes.cend());
    }
    return out;
}

// The outcome of a load run on a worker with a catalogue service of its own: there every step of
// the load finishes at once (the files are read on that thread), so nothing waits on a loop.
template <class T>
T finishedOnThisThread(const Future<T>& load) {
    // Throwing turns a load that would need the event loop into an ordinary failure of the
    // worker's future, which the awaiting coroutine then catches and logs. Waiting here instead
    // could block the worker for good.
    if (!load.isReady()) throw std::logic_error("a game-data load on a worker waited for the event loop");
    return load.result();
}

// The name the published patches know the system's installed files by (their folder's), as a load
// on the event loop's thread finds it from a file's path; none outside the installed data.
std::optional<std::string> patchKeyOf(CatalogueService& service, const QString& systemDir) {
    // systemDirFromPath expects the path of a file, so a placeholder file name is appended to the
    // folder. The file need not exist, as only the path is used.
    return CatalogueService::systemDirFromPath(systemDirPath(service.installedData().folderOf(systemDir)) + QStringLiteral("/file"));
}

}  // namespace

// The profile is looked up from the member because the parameter has already been moved from. This
// needs systemId_ to be declared before profile_ in the class, since members are initialised in
// declaration order.
CatalogueReferenceProvider::CatalogueReferenceProvider(std::string systemId, std::optional<GameProfile> profile)
    : systemId_(std::move(systemId)), profile_(profile ? *profile : GameProfiles::forSystemId(systemId_)),
      readCache_(std::make_shared<CatalogueReadCache>()) {}

// Resolved on first use and then kept, so the system load and all faction loads of this provider
// work with the same index.
std::shared_ptr<InstalledDataIndex> CatalogueReferenceProvider::installedData() {
    if (!installedData_) installedData_ = givenOrInstalledData();
    return installedData_;
}

// Gives one shared provider per system id, so every caller profits from the same memos. The
// provider has to be owned by a shared_ptr, as its coroutines call shared_from_this().
std::shared_ptr<CatalogueReferenceProvider> CatalogueReferenceProvider::forSystem(const std::string& systemId) {
    auto& map = instances();
    auto it = map.find(systemId);
    if (it == map.end()) it = map.emplace(systemId, std::make_shared<CatalogueReferenceProvider>(systemId)).first;
    return it->second;
}

// Drops only the map's reference. Running queries and other holders keep the old provider with its
// memos, while the next forSystem call makes a new one that loads afresh. Without an id, all
// systems are dropped.
void CatalogueReferenceProvider::invalidate(const std::optional<std::string>& systemId) {
    if (systemId)
        instances().erase(*systemId);
    else
        instances().clear();
}

// ---- loading ----

std::optional<ReferenceJson> CatalogueReferenceProvider::readSideFile(const char* fileName) const {
    const QString path = systemDirPath(QString::fromStdString(systemId_)) + QStringLiteral("/meta/") + QString::fromLatin1(fileName);
    QFile file(path);
    if (!file.exists()) return std::nullopt;
    try {
        if (!file.open(QIODevice::ReadOnly)) throw std::runtime_error(file.errorString().toStdString());
        const QByteArray bytes = file.readAll();
        ReferenceJson doc = ReferenceJson::parse(bytes.constBegin(), bytes.constEnd());
        if (!doc.is_object()) return std::nullopt;
        return doc;
    } catch (const std::exception& e) {
        Log::warning(std::string(kPrefix) + "could not read meta/" + fileName + " of " + inQuotes(systemId_) + ": " + e.what());
        return std::nullopt;
    }
}

// The future itself is memoised, not its result, so callers that arrive while the load is running
// share it. The memo is not reset after a failure; a new attempt needs a new provider.
Future<CatalogueReferenceProvider::SystemPtr> CatalogueReferenceProvider::loadSystem() {
    if (!systemMemo_) systemMemo_ = runLoadSystem();
    return *systemMemo_;
}

Future<CatalogueReferenceProvider::SystemPtr> CatalogueReferenceProvider::runLoadSystem() {
    // Holding a shared pointer in the coroutine frame keeps the provider alive across each
    // suspension, even if invalidate() drops it meanwhile. The other coroutine methods begin the
    // same way for the same reason.
    auto self = shared_from_this();
    std::shared_ptr<const GameSystem> gameSystem;
    std::exception_ptr failure;
    try {
        // The game-system file is read and parsed on a worker (it is megabytes); the published
        // patches, which live on this thread, are applied here.
        auto service = std::make_shared<CatalogueService>(std::make_shared<HomebrewCatalogues>(), installedData());
        service->setAppliesPatches(false);
        const QString systemDir = QString::fromStdString(systemId_);
        // Worked out before the worker starts, while this thread still has the service to itself.
        const std::optional<std::string> patchKey = patchKeyOf(*service, systemDir);
        auto reading = onWorkerThread<GameSystem>([service, systemDir] { return finishedOnThisThread(service->loadGameSystem(systemDir)); });
        GameSystem read = co_await lifetime_.guard(reading);
        if (auto* patches = DataPatchService::instance(); patches && patchKey) patches->applyToGameSystem(read, *patchKey);
        // Frozen as const only after patching, because from here on the game system is shared with
        // the factions and their workers.
        gameSystem = std::make_shared<const GameSystem>(std::move(read));
    } catch (...) {
        failure = std::current_exception();
    }
    // A game system that could not be read is not fatal: the pointer stays null and a System is
    // still built from the side files. Code that uses system->gameSystem therefore has to check it
    // for null, as knownNotAUnit does.
    if (failure) Log::warning(std::string(kPrefix) + "no game system for " + inQuotes(systemId_) + ": " + describeError(failure));
    co_return buildSystem(std::move(gameSystem));
}

// Used both by the provider's own load and by adopt, so a game system taken over from elsewhere
// gets the same side files. An exception from System::build is passed on to the caller, and
// hasSections_ is then left as it was.
CatalogueReferenceProvider::SystemPtr CatalogueReferenceProvider::buildSystem(std::shared_ptr<const GameSystem> gameSystem) {
    const auto reference = readSideFile("reference.json");
    const auto ids = readSideFile("ids.json");
    SystemPtr system = System::build(std::move(gameSystem), reference, ids);  // a type error fails the load
    hasSections_ = !system->sections.empty();
    return system;
}

// Takes over data that is already loaded, so that the provider need not read it again. The system
// is handled first because a Faction is built on it. Whatever the memos already hold is left
// alone, and no patches are applied here: the data is used as it is given.
void CatalogueReferenceProvider::adopt(std::shared_ptr<const GameSystem> gameSystem, const std::string& factionName,
                                       std::shared_ptr<const Catalogue> catalogue, std::shared_ptr<const std::vector<Catalogue>> libraries) {
    if (!systemMemo_ && gameSystem) {
        std::exception_ptr failure;
        try {
            systemMemo_ = Future<SystemPtr>::ready(buildSystem(std::move(gameSystem)));
        } catch (...) {
            failure = std::current_exception();
        }
        // Left to a load of its own, which reports it as it always has.
        if (failure) Log::warning(std::string(kPrefix) + "could not take the loaded game system of " + inQuotes(systemId_) + ": " +
                                  describeError(failure));
    }
    // A faction is taken only when the system is finished, since it cannot be built on one still
    // loading. Libraries are refused, just as runLoadFaction answers null for them. Returning here
    // loses nothing, because a later faction() call loads the catalogue itself.
    if (!catalogue || catalogue->library || factionName.empty() || !systemMemo_ || !systemMemo_->isReady() || factionMemo_.count(factionName))
        return;
    SystemPtr system;
    try {
        system = systemMemo_->result();
    } catch (...) {
        return;  // the game system failed: the faction's own load says so
    }
    // The caller's libraries are shared and const, so they are copied to give the Faction a vector
    // of its own to move from. A null pointer means that no libraries are linked.
    std::vector<Catalogue> linked = libraries ? *libraries : std::vector<Catalogue>{};
    factionMemo_.emplace(factionName,
                         Future<FactionPtr>::ready(std::make_shared<const Faction>(factionName, catalogue, std::move(linked), system, profile_)));
}

Future<std::vector<std::string>> CatalogueReferenceProvider::getAllFactions() {
    auto self = shared_from_this();
    // The system's value is not needed here, but awaiting it makes a failed system load fail this
    // query too, outside the try block below that would turn it into an empty list.
    co_await lifetime_.guard(loadSystem());
    if (factionNames_) co_return *factionNames_;
    std::exception_ptr failure;
    try {
        // The service lives in the coroutine frame, so it outlasts the suspension while its
        // catalogues are being listed.
        CatalogueService service;
        auto pendingLoadCatalogues = service.loadCatalogues(QString::fromStdString(systemId_));
        const QStringList names = co_await lifetime_.guard(pendingLoadCatalogues);
        std::vector<std::string> kept;
        for (const QString& n : names)
            if (!n.contains(QStringLiteral("Library")) && !n.contains(QStringLiteral("Unaligned"))) kept.push_back(n.toStdString());
        // The order set here carries through to the whole-game queries: it decides the order of
        // their results and which faction is asked first when several could answer.
        std::sort(kept.begin(), kept.end());
        // Only a successful listing is remembered. After a failure the caller gets an empty list
        // and the next call tries again.
        factionNames_ = kept;
        co_return kept;
    } catch (...) {
        failure = std::current_exception();
    }
    Log::warning(std::string(kPrefix) + "could not list " + inQuotes(systemId_) + ": " + describeError(failure));
    co_return std::vector<std::string>{};
}

// Each name is loaded at most once per provider, and concurrent callers share the future. Failed
// loads end as a null FactionPtr and are remembered as well, so callers must check for null and
// should not expect a retry.
Future<CatalogueReferenceProvider::FactionPtr> CatalogueReferenceProvider::faction(std::string name) {
    auto it = factionMemo_.find(name);
    if (it == factionMemo_.end()) it = factionMemo_.emplace(name, runLoadFaction(name)).first;
    return it->second;
}

// The name is taken by value because a coroutine copies its parameters into its frame; a reference
// could dangle after the first suspension. The result is null both for a library catalogue,
// without a log line, and for a load that failed, with one.
Future<CatalogueReferenceProvider::FactionPtr> CatalogueReferenceProvider::runLoadFaction(std::string name) {
    auto self = shared_from_this();
    std::exception_ptr failure;
    try {
        SystemPtr system = co_await lifetime_.guard(loadSystem());
        // The catalogue and its libraries are read and parsed on a worker, and the faction's
        // records made on another: a faction is tens of megabytes of files, and a whole-game query
        // reads them all. The patches are applied here in between; what the workers share with
        // this thread (the game, the files read) is only read.
        auto service = std::make_shared<CatalogueService>(std::make_shared<HomebrewCatalogues>(), installedData());
        service->setAppliesPatches(false);
        // The factions of a game link the same libraries: each is read once for them all.
        service->setReadCache(readCache_);
        const QString systemDir = QString::fromStdString(systemId_);
        const std::optional<std::string> patchKey = patchKeyOf(*service, systemDir);
        struct Read {
            Catalogue catalogue;
            std::vector<Catalogue> libraries;
        };
        auto reading = onWorkerThread<Read>([service, systemDir, name] {
            // The catalogue has to be loaded before takeLoadedLibraries is called, since the
            // libraries handed over are the ones this load brought in.
            Catalogue catalogue = finishedOnThisThread(service->loadCatalogue(systemDir, QString::fromStdString(name)));
            return Read{std::move(catalogue), service->takeLoadedLibraries()};
        });
        Read read = co_await lifetime_.guard(reading);
        if (read.catalogue.library) co_return FactionPtr{};
        if (auto* patches = DataPatchService::instance(); patches && patchKey) {
            // Patches have to go in before the Faction is made, because it is built from the
            // catalogue and its libraries and both are const from then on. A library with an empty
            // id is left unpatched.
            patches->applyToCatalogue(read.catalogue, *patchKey);
            for (Catalogue& library : read.libraries)
                if (!library.id.empty()) patches->applyToCatalogue(library, *patchKey);
        }
        auto catalogue = std::make_shared<const Catalogue>(std::move(read.catalogue));
        // The profile is copied and the libraries are moved into the lambda, so the worker needs
        // nothing from the provider. Because the libraries are moved on again inside, the lambda
        // is mutable and good for one run only.
        auto making = onWorkerThread<FactionPtr>([name, catalogue, libraries = std::move(read.libraries), system, profile = profile_]() mutable {
            return std::make_shared<const Faction>(name, catalogue, std::move(libraries), system, profile);
        });
        co_return co_await lifetime_.guard(making);
    } catch (...) {
        failure = std::current_exception();
    }
    Log::warning(std::string(kPrefix) + "could not read " + inQuotes(name) + ": " + describeError(failure));
    co_return FactionPtr{};
}

Future<std::vector<CatalogueReferenceProvider::FactionPtr>> CatalogueReferenceProvider::allFactions() {
    auto self = shared_from_this();
    const std::vector<std::string> names = co_await lifetime_.guard(getAllFactions());
    std::vector<FactionPtr> out;
    // A few factions are read at a time on their workers, the next started as one is taken.
    constexpr std::size_t kReadAhead = 4;
    // With ten names, the first pass asks for factions 1 to 3 and then waits for 0; the second
    // finds 2 and 3 in the memo, adds 4 and waits for 1. Results are taken in name order whichever
    // load finishes first, and null factions are left out.
    for (std::size_t i = 0; i < names.size(); ++i) {
        for (std::size_t j = i + 1; j < std::min(names.size(), i + kReadAhead); ++j) (void)faction(names[j]);
        if (FactionPtr f = co_await lifetime_.guard(faction(names[i]))) out.push_back(std::move(f));
    }
    co_return out;
}

// Gives the factions that may hold the text, in name order. The answer can include factions that
// do not hold it, so callers still have to look for the exact entry. Empty text rules out nothing
// and returns every name.
Future<std::vector<std::string>> CatalogueReferenceProvider::factionsMentioning(std::string text, bool ignoreCase) {
    auto self = shared_from_this();
    const std::vector<std::string> names = co_await lifetime_.guard(getAllFactions());
    if (text.empty()) co_return names;
    // Every faction's load finished (a whole-game query has run): the search could leave out
    // none that loaded, and the others answer nothing wherever they are asked.
    if (std::all_of(names.begin(), names.end(), [&](const std::string& n) {
            const auto memo = factionMemo_.find(n);
            return memo != factionMemo_.end() && memo->second.isReady();
        }))
        co_return names;
    // The key holds the text as it is searched for, so "Legion" and "LEGION" share one search when
    // case is ignored but have separate ones when it is not. The flag is part of the key because
    // "legion" gives different answers with and without it.
    const auto key = std::make_pair(ignoreCase ? asciiLower(text) : text, ignoreCase);
    auto memo = mentionsMemo_.find(key);
    if (memo == mentionsMemo_.end()) {
        // The files are listed here, read and searched on a worker: a faction's file is tens of
        // megabytes, and every faction's is hundreds.
        const QDir folder(systemDirPath(QString::fromStdString(systemId_)));
        const QStringList files = folder.entryList(QDir::Files, QDir::Name);
        std::vector<QString> paths;
        // Maps each faction to its place in `paths`, as the two lists can differ in length. npos
        // marks a faction for which no file was found; it stays in the result, so that its own
        // load settles the matter.
        std::vector<std::size_t> pathOf(names.size(), std::string::npos);
        for (std::size_t i = 0; i < names.size(); ++i) {
            const QString name = QString::fromStdString(names[i]);
            // The first match wins, so a .cat file is preferred to a .json file of the same name.
            for (const QString& candidate : {name + QStringLiteral(".cat"), name + QStringLiteral(".json")})
                if (files.contains(candidate)) {
                    pathOf[i] = paths.size();
                    paths.push_back(folder.filePath(candidate));
                    break;
                }
        }
        // Everything is captured by value, so the search goes on safely with its own data even if
        // the provider is gone by the time it ends.
        auto search = [paths, text = key.first, ignoreCase, pathOf, names]() {
            const std::vector<bool> holding = filesHolding(paths, text, ignoreCase);
            std::vector<std::string> out;
            for (std::size_t i = 0; i < names.size(); ++i)
                if (pathOf[i] == std::string::npos || holding[pathOf[i]]) out.push_back(names[i]);
            return out;
        };
        // The future goes into the memo before it is awaited, so a second query for the same text
        // joins the running search instead of reading all the files again.
        memo = mentionsMemo_.emplace(key, onWorkerThread<std::vector<std::string>>(std::move(search))).first;
    }
    const Future<std::vector<std::string>> searching = memo->second;
    std::vector<std::string> found;
    std::exception_ptr failure;
    try {
        found = co_await lifetime_.guard(searching);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        // Without the search every faction may hold it.
        Log::warning(std::string(kPrefix) + "could not search the files of " + inQuotes(systemId_) + ": " + describeError(failure));
        co_return names;
    }
    std::vector<std::string> out;
    // A faction already in memory is kept whatever the search says, as asking it costs no further
    // reading. Walking `names` rather than `found` keeps the name order.
    for (const std::string& n : names)
        if (loadedFaction(n) || std::find(found.begin(), found.end(), n) != found.end()) out.push_back(n);
    co_return out;
}

Future<std::vector<CatalogueReferenceProvider::FactionPtr>> CatalogueReferenceProvider::factionsNaming(std::string text, bool ignoreCase) {
    auto self = shared_from_this();
    const std::vector<std::string> names = co_await lifetime_.guard(factionsMentioning(std::move(text), ignoreCase));
    std::vector<FactionPtr> out;
    for (const auto& n : names)
        if (FactionPtr f = co_await lifetime_.guard(faction(n))) out.push_back(std::move(f));
    co_return out;
}

// True means the id is proven to belong to something other than a unit or model; false means
// either that it is one or that nothing is known. The sources are asked from cheapest to dearest:
// the named faction, the factions already loaded, then the game system. No faction is loaded for
// this.
Future<bool> CatalogueReferenceProvider::knownNotAUnit(std::string id, FactionPtr named) {
    auto self = shared_from_this();
    // An id names one entry across a game's files: an entry known here that is no unit or model
    // (the battle size, a detachment) is no faction's unit.
    const auto notAUnit = [](const SelectionEntry& e) { return e.type != "unit" && e.type != "model"; };
    if (named)
        if (const SelectionEntry* entry = named->sharedEntry(id)) co_return notAUnit(*entry);
    // There is no suspension inside this loop, so no other coroutine can add to factionMemo_ while
    // it is being walked.
    for (const auto& [name, memo] : factionMemo_)
        if (const FactionPtr f = loadedFaction(name))
            if (const SelectionEntry* entry = f->sharedEntry(id)) co_return notAUnit(*entry);
    SystemPtr system;
    std::exception_ptr failure;
    try {
        system = co_await lifetime_.guard(loadSystem());
    } catch (...) {
        failure = std::current_exception();
    }
    // A missing game system proves nothing, so the answer is false and the caller goes on to
    // search the files.
    if (failure || !system || !system->gameSystem) co_return false;
    for (const SharedList<SelectionEntry>* entries : {&system->gameSystem->selectionEntries, &system->gameSystem->sharedSelectionEntries})
        for (const SelectionEntry& e : *entries)
            if (e.id == id) co_return notAUnit(e);
    co_return false;
}

// The search word is always lower case, hence the case-insensitive search. If matchWord finds no
// usable word, the empty text makes factionsMentioning return every faction.
Future<std::vector<std::string>> CatalogueReferenceProvider::factionsThatMayName(std::string name) {
    return factionsMentioning(matchWord(name), true);
}

// The entry is a bare pointer, so it is returned together with the faction it came from; callers
// keep the whole pair while they use it. When nothing matches, both halves are null.
Future<std::pair<const SelectionEntry*, CatalogueReferenceProvider::FactionPtr>> CatalogueReferenceProvider::subfaction(std::string name) {
    auto self = shared_from_this();
    // A detachment's faction names it in its own file.
    const std::vector<FactionPtr> factions = co_await lifetime_.guard(factionsNaming(plainRun(name), false));
    // The file search only narrows the candidates, so the full name is compared here, case
    // included. If several factions have a detachment of this name, the first in name order is
    // taken.
    for (const FactionPtr& f : factions)
        for (const SelectionEntry* entry : f->subfactions())
            if (entry->name == name) co_return std::make_pair(entry, f);
    co_return std::make_pair(static_cast<const SelectionEntry*>(nullptr), FactionPtr{});
}

// ---- faction queries ----

Future<std::vector<Unit>> CatalogueReferenceProvider::getUnitsByFaction(std::string factionName, bool) {
    auto self = shared_from_this();
    const FactionPtr f = co_await lifetime_.guard(faction(factionName));
    co_return f ? f->units() : std::vector<Unit>{};
}

Future<std::vector<std::string>> CatalogueReferenceProvider::getUnitCategories(std::string factionName) {
    auto self = shared_from_this();
    const FactionPtr f = co_await lifetime_.guard(faction(factionName));
    co_return f ? f->unitCategories() : std::vector<std::string>{};
}

Future<std::vector<Enhancement>> CatalogueReferenceProvider::getUpgradesByFaction(std::string factionName) {
    auto self = shared_from_this();
    const FactionPtr f = co_await lifetime_.guard(faction(factionName));
    co_return f ? f->upgrades() : std::vector<Enhancement>{};
}

Future<std::vector<std::string>> CatalogueReferenceProvider::getDetachmentsByFaction(std::string factionName) {
    auto self = shared_from_this();
    const FactionPtr f = co_await lifetime_.guard(faction(factionName));
    std::vector<std::string> out;
    if (f)
        for (const SelectionEntry* s : f->subfactions()) out.push_back(s->name);
    co_return out;
}

// Makes one rule from each profile of the faction's host entry. A faction without a host entry
// gives an empty list, the same as one that could not be loaded.
Future<std::vector<ArmyRule>> CatalogueReferenceProvider::getArmyRulesByFaction(std::string factionName) {
    auto self = shared_from_this();
    const FactionPtr f = co_await lifetime_.guard(faction(factionName));
    std::vector<ArmyRule> out;
    if (f && f->host())
        for (const auto& p : f->host()->profiles) out.push_back({p.id, p.name, catalogue_reference::describeProfile(p)});
    co_return out;
}

Future<std::vector<Profile>> CatalogueReferenceProvider::getFactionAbilityProfiles(std::string factionName) {
    auto self = shared_from_this();
    const FactionPtr f = co_await lifetime_.guard(faction(factionName));
    co_return f && f->host() ? f->host()->profiles.toVector() : std::vector<Profile>{};
}

Future<std::string> CatalogueReferenceProvider::getFactionIntroduction(std::string factionName) {
    auto self = shared_from_this();
    const SystemPtr system = co_await lifetime_.guard(loadSystem());
    const FactionPtr f = co_await lifetime_.guard(faction(factionName));
    co_return f ? system->factionText(f->catalogueId()) : std::string();
}

// ---- subfaction queries ----

Future<std::optional<std::string>> CatalogueReferenceProvider::getSubfactionFaction(std::string name) {
    auto self = shared_from_this();
    const auto found = co_await lifetime_.guard(subfaction(name));
    // The bindings refer to parts of `found`, so that local has to stay alive for as long as they
    // are used.
    const auto& [entry, f] = found;
    co_return entry ? std::optional<std::string>(f->name()) : std::nullopt;
}

Future<std::vector<Profile>> CatalogueReferenceProvider::getSubfactionProfiles(std::string name) {
    auto self = shared_from_this();
    const auto found = co_await lifetime_.guard(subfaction(name));
    const auto& [entry, f] = found;
    co_return entry ? entry->profiles.toVector() : std::vector<Profile>{};
}

// The lore is kept by the system under the entry's id, so the name has to be resolved through a
// faction first. An unknown name gives an empty JSON object rather than null.
Future<ReferenceJson> CatalogueReferenceProvider::getSubfactionLore(std::string name) {
    auto self = shared_from_this();
    const SystemPtr system = co_await lifetime_.guard(loadSystem());
    const auto found = co_await lifetime_.guard(subfaction(name));
    const auto& [entry, f] = found;
    co_return entry ? system->subfactionLore(entry->id) : ReferenceJson::object();
}

Future<std::vector<DetachmentRule>> CatalogueReferenceProvider::getDetachmentRules(std::string name) {
    auto self = shared_from_this();
    const auto found = co_await lifetime_.guard(subfaction(name));
    const auto& [entry, f] = found;
    std::vector<DetachmentRule> out;
    if (entry)
        for (const auto& p : entry->profiles) out.push_back({p.id, p.name, catalogue_reference::describeProfile(p)});
    co_return out;
}

// Army rules belong to the faction, so the detachment serves only to find which faction that is.
// The other parameters have no influence on the result.
Future<std::vector<ArmyRule>> CatalogueReferenceProvider::getArmyRules(std::string detachmentName, std::vector<std::string>,
                                                                      std::vector<std::string>, bool) {
    auto self = shared_from_this();
    const auto found = co_await lifetime_.guard(subfaction(detachmentName));
    const auto& [entry, f] = found;
    if (!entry) co_return std::vector<ArmyRule>{};
    co_return co_await lifetime_.guard(getArmyRulesByFaction(f->name()));
}

Future<std::vector<Enhancement>> CatalogueReferenceProvider::getEnhancementsByDetachment(std::string name) {
    auto self = shared_from_this();
    const auto found = co_await lifetime_.guard(subfaction(name));
    const auto& [entry, f] = found;
    std::vector<Enhancement> out;
    // The faction's upgrades are filtered by the detachment's id rather than its name.
    if (entry)
        for (const auto& u : f->upgrades())
            if (u.detachmentId == entry->id) out.push_back(u);
    co_return out;
}

// ---- whole-game queries ----

Future<std::vector<Unit>> CatalogueReferenceProvider::getAllUnits() {
    auto self = shared_from_this();
    std::vector<Unit> out;
    const std::vector<FactionPtr> factions = co_await lifetime_.guard(allFactions());
    for (const FactionPtr& f : factions) out.insert(out.end(), f->units().begin(), f->units().end());
    co_return out;
}

// Entries are not merged: a unit found in two factions appears twice, each time with a list
// holding one faction name.
Future<std::vector<std::pair<Unit, std::vector<std::string>>>> CatalogueReferenceProvider::getUnitsWithFactions() {
    auto self = shared_from_this();
    std::vector<std::pair<Unit, std::vector<std::string>>> out;
    const std::vector<FactionPtr> factions = co_await lifetime_.guard(allFactions());
    for (const FactionPtr& f : factions)
        for (const Unit& u : f->units()) out.emplace_back(u, std::vector<std::string>{f->name()});
    co_return out;
}

Future<std::vector<std::pair<std::string, std::vector<std::string>>>> CatalogueReferenceProvider::getUnitKeywordsIndex() {
    auto self = shared_from_this();
    std::vector<std::pair<std::string, std::vector<std::string>>> out;
    std::map<std::string, std::size_t> at;
    const std::vector<FactionPtr> factions = co_await lifetime_.guard(allFactions());
    for (const FactionPtr& f : factions)
        for (const Unit& u : f->units()) {
            std::vector<std::string> keywords;
            const auto kw = u.data->find("keywords");
            if (kw != u.data->end() && kw->is_array())
                for (const auto& k : *kw)
                    if (k.is_string()) keywords.push_back(k.get<std::string>());
            // out.size() is the index the new entry is about to get, so it is recorded before the
            // entry is added. If a unit id turns up again in a later faction, it keeps its first
            // position and takes the later keywords; with ids a, b, a the result is a, b, with a's
            // second list.
            const auto [it, inserted] = at.emplace(u.id, out.size());
            if (inserted)
                out.emplace_back(u.id, std::move(keywords));
            else
                out[it->second].second = std::move(keywords);
        }
    co_return out;
}

Future<ReferenceDataProvider::Pairs<Enhancement>> CatalogueReferenceProvider::getAllEnhancementsWithDetachments() {
    auto self = shared_from_this();
    Pairs<Enhancement> out;
    const std::vector<FactionPtr> factions = co_await lifetime_.guard(allFactions());
    for (const FactionPtr& f : factions)
        for (const Enhancement& e : f->upgrades()) {
            // An enhancement whose record has no textual "subfaction" is still listed, paired with
            // an empty string.
            const auto sub = e.raw->find("subfaction");
            out.emplace_back(e, sub != e.raw->end() && sub->is_string() ? sub->get<std::string>() : std::string());
        }
    co_return out;
}

Future<std::vector<std::pair<std::string, std::string>>> CatalogueReferenceProvider::getDetachmentsWithFactions() {
    auto self = shared_from_this();
    std::vector<std::pair<std::string, std::string>> out;
    const std::vector<FactionPtr> factions = co_await lifetime_.guard(allFactions());
    for (const FactionPtr& f : factions)
        for (const SelectionEntry* s : f->subfactions()) {
            // Each detachment name is listed once, at the place where it was first seen. If a
            // later faction has the same name, that faction replaces the earlier one as the owner.
            auto it = std::find_if(out.begin(), out.end(), [&](const auto& p) { return p.first == s->name; });
            if (it != out.end())
                it->second = f->name();
            else
                out.emplace_back(s->name, f->name());
        }
    co_return out;
}

Future<std::vector<std::string>> CatalogueReferenceProvider::getAllDetachments() {
    auto self = shared_from_this();
    std::vector<std::string> out;
    const auto pairs = co_await lifetime_.guard(getDetachmentsWithFactions());
    for (const auto& [name, owner] : pairs) out.push_back(name);
    co_return out;
}

Future<UnitDetails> CatalogueReferenceProvider::getUnitDetails(std::string unitId) {
    auto self = shared_from_this();
    // Ids that an earlier search failed to find are answered at once, which spares another pass
    // over the files. An empty id is turned away here because as search text it would match every
    // faction.
    if (unitId.empty() || missingUnits_.count(unitId)) co_return UnitDetails{};
    if (co_await lifetime_.guard(knownNotAUnit(unitId, nullptr))) {
        missingUnits_.insert(unitId);
        co_return UnitDetails{};
    }
    // A faction's units are the entries its own file links: only the files that name the id.
    const std::vector<FactionPtr> factions = co_await lifetime_.guard(factionsNaming(unitId, false));
    // Holding the id in its file does not make a faction the unit's owner, so each candidate is
    // asked in name order and the first with details wins.
    for (const FactionPtr& f : factions)
        if (auto details = f->unitDetails(unitId)) co_return std::move(*details);
    missingUnits_.insert(unitId);
    co_return UnitDetails{};
}

// The named faction is asked first, so its own version of a unit is preferred to that of another
// faction. It is also asked before missingUnits_ is consulted, so an id recorded there can still
// be found in it.
Future<UnitDetails> CatalogueReferenceProvider::getUnitDetailsIn(std::string unitId, std::string factionName) {
    auto self = shared_from_this();
    if (!factionName.empty()) {
        const FactionPtr named = co_await lifetime_.guard(faction(factionName));
        if (named)
            if (auto details = named->unitDetails(unitId)) co_return std::move(*details);
    }
    co_return co_await lifetime_.guard(getUnitDetails(std::move(unitId)));
}

Future<CatalogueReferenceProvider::DetailsPtr> CatalogueReferenceProvider::unitDetailsJsonIn(std::string unitId, std::string factionName) {
    auto self = shared_from_this();
    // The faction is part of the key because the same unit id may have different details in
    // different factions. An empty faction name is a key of its own.
    const std::pair<std::string, std::string> key(factionName, unitId);
    if (auto kept = detailsMemo_.find(key); kept != detailsMemo_.end()) co_return kept->second;
    const UnitDetails details = co_await lifetime_.guard(getUnitDetailsIn(unitId, factionName));
    // Counts details converted to JSON, not requests: an answer from the memo returns before this
    // point.
    ++detailsWorkedOut_;
    ReferenceJson json = details.toJson();
    // A unit no faction has is not kept: a faction loaded later may have it.
    if (json.empty() || !json.is_object()) co_return DetailsPtr{};
    DetailsPtr made = std::make_shared<const ReferenceJson>(std::move(json));
    detailsMemo_.emplace(key, made);
    co_return made;
}

// Looks without waiting and starts no load. Readiness and errors are checked before result() is
// called, so this neither touches an unfinished load nor throws a stored exception.
CatalogueReferenceProvider::FactionPtr CatalogueReferenceProvider::loadedFaction(const std::string& name) const {
    const auto memo = factionMemo_.find(name);
    // A load that failed answers null and has logged why.
    if (memo == factionMemo_.end() || !memo->second.isReady() || memo->second.hasError()) return nullptr;
    return memo->second.result();
}

// Fills the details memo without suspending, using only the named faction if it is already loaded.
// After true, unitDetailsJsonIn finds the same faction and unit in the memo. False means that
// nothing could be prepared now, not that the unit does not exist.
bool CatalogueReferenceProvider::prepareUnitDetails(const std::string& unitId, const std::string& factionName) {
    const std::pair<std::string, std::string> key(factionName, unitId);
    if (detailsMemo_.count(key)) return true;
    const FactionPtr f = unitId.empty() ? nullptr : loadedFaction(factionName);
    std::optional<UnitDetails> details = f ? f->unitDetails(unitId) : std::nullopt;
    if (!details) return false;
    ++detailsWorkedOut_;
    ReferenceJson json = details->toJson();
    if (json.empty() || !json.is_object()) return false;
    detailsMemo_.emplace(key, std::make_shared<const ReferenceJson>(std::move(json)));
    return true;
}

// The immediate counterpart of getUnitById: it looks only in the named faction, and only if that
// is loaded. Nothing is recorded in missingUnits_, because a miss here does not prove the unit
// absent.
std::optional<Unit> CatalogueReferenceProvider::loadedUnit(const std::string& unitId, const std::string& factionName) const {
    if (const FactionPtr f = unitId.empty() ? nullptr : loadedFaction(factionName))
        for (const Unit& u : f->units())
            if (u.id == unitId) return u;
    return std::nullopt;
}

Future<std::optional<Unit>> CatalogueReferenceProvider::getUnitById(std::string unitId, std::string factionName) {
    auto self = shared_from_this();
    if (unitId.empty()) co_return std::nullopt;
    // Capturing by reference is fine here, since unitId lives in the coroutine frame and the
    // lambda does not leave it.
    auto find = [&](const FactionPtr& f) -> std::optional<Unit> {
        if (!f) return std::nullopt;
        for (const Unit& u : f->units())
            if (u.id == unitId) return u;
        return std::nullopt;
    };
    FactionPtr named;
    if (!factionName.empty()) {
        named = co_await lifetime_.guard(faction(factionName));
        if (auto u = find(named)) co_return u;
    }
    // Checked only after the named faction, so an id noted as missing by an earlier search does
    // not hide a unit that this faction has.
    if (missingUnits_.count(unitId)) co_return std::nullopt;
    if (co_await lifetime_.guard(knownNotAUnit(unitId, named))) {
        missingUnits_.insert(unitId);
        co_return std::nullopt;
    }
    // A faction's units are the entries its own file links: only the files that name the id.
    const std::vector<FactionPtr> factions = co_await lifetime_.guard(factionsNaming(unitId, false));
    for (const FactionPtr& f : factions)
        if (auto u = find(f)) co_return u;
    missingUnits_.insert(unitId);
    co_return std::nullopt;
}

// ---- rule sections and terms ----

Future<std::vector<RuleSection>> CatalogueReferenceProvider::getCoreRuleSections(std::optional<std::string> parentId) {
    auto self = shared_from_this();
    const SystemPtr system = co_await lifetime_.guard(loadSystem());
    // The sections form a single level, so asking for the children of any section gives an empty
    // list.
    if (parentId) co_return std::vector<RuleSection>{};
    co_return catalogue_reference::ruleSections(*system);
}

Future<std::vector<RuleContainer>> CatalogueReferenceProvider::getSectionContainers(std::string sectionId) {
    auto self = shared_from_this();
    const SystemPtr system = co_await lifetime_.guard(loadSystem());
    co_return catalogue_reference::sectionContainers(*system, sectionId);
}

Future<std::vector<CoreRuleSearchEntry>> CatalogueReferenceProvider::getCoreRulesSearchIndex() {
    auto self = shared_from_this();
    const SystemPtr system = co_await lifetime_.guard(loadSystem());
    co_return catalogue_reference::rulesSearchIndex(*system);
}

Future<std::optional<RuleContainer>> CatalogueReferenceProvider::describeTerm(std::string term) {
    auto self = shared_from_this();
    const SystemPtr system = co_await lifetime_.guard(loadSystem());
    co_return catalogue_reference::describeTerm(*system, term);
}

Future<CatalogueReferenceProvider::TermSummaries> CatalogueReferenceProvider::termSummaries() {
    // The provider is passed to this lambda coroutine as a parameter, not captured. Captures live
    // in the lambda object, which is destroyed at the end of this statement, while parameters are
    // copied into the coroutine frame and last until it finishes.
    if (!termSummariesMemo_)
        termSummariesMemo_ = [](std::shared_ptr<CatalogueReferenceProvider> self) -> Future<TermSummaries> {
            const SystemPtr system = co_await self->loadSystem();
            TermSummaries map = catalogue_reference::termSummaries(*system);
            // Kept as a plain value beside the future, so that the map can be read without
            // awaiting once the load is done.
            self->termSummaries_ = map;
            co_return map;
        }(shared_from_this());
    return *termSummariesMemo_;
}

}  // namespace tallyhorn
