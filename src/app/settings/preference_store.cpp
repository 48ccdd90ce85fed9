/*
 * Keeps settings in memory as entries keyed by text and mirrors them to one JSON file. A local
 * change goes through put or erase, then notify refreshes the cell of that key, and requestSave
 * gathers a burst of changes into one write. Account entries also carry a stamp and a dirty flag:
 * pendingPush hands out the dirty ones, confirmPushed settles them and applyServerRow merges rows
 * from the server. These sync calls change memory only, so commit has to follow them. load belongs
 * before the first change, because entries from the file replace those in memory.
 */
#include "app/settings/preference_store.h"

#include "app/settings/legacy_preference_import.h"
#include "app/settings/preference_file.h"
#include "app/settings/preference_merge.h"
#include "app/base/service_registry.h"
#include "app/base/store_recovery.h"
#include "app/util/app_data_directory.h"
#include "app/util/error_text.h"
#include "app/util/worker_thread.h"
#include "core/util/log.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <nlohmann/json.hpp>
#include <stdexcept>

namespace tallyhorn {
namespace {

// The store to() made and registered itself because none was registered.
std::weak_ptr<PreferenceStore>& preferenceStoreFallbackStore() {
    static std::weak_ptr<PreferenceStore> store;
    return store;
}

// Two absent values are the same; an absent one differs from any present one, a stored null
// included.
bool sameVisible(const std::optional<Json>& a, const std::optional<Json>& b) {
    if (!a || !b) return !a && !b;
    return jsonEqual(*a, *b);
}

}  // namespace

// Counts the writes that worker threads have in hand. Each worker shares ownership, so the mutex
// it is still releasing stays alive when the store is destroyed right after the count reaches 0.
struct PreferenceStore::Writes {
    std::mutex mutex;
    std::condition_variable ended;
    int running = 0;
};

PreferenceStore::PreferenceStore(QString filePath, Clock& clock, Importer importer, FileOps& fileOps)
    : filePath_(std::move(filePath)), clock_(clock), importer_(std::move(importer)), fileOps_(fileOps),
      writes_(std::make_shared<Writes>()) {}

PreferenceStore::~PreferenceStore() {
    // The timer's callback captures this, so it must not fire once the store is gone.
    if (saveTimer_) clock_.cancel(*saveTimer_);
    // The file the worker writes and the operations it writes through outlive it.
    std::unique_lock lock(writes_->mutex);
    // The wait gives up the mutex while it sleeps, which lets a finishing worker lower the count.
    writes_->ended.wait(lock, [this] { return writes_->running == 0; });
}

// The empty path is what keeps the store in memory: load() and requestSave() return at once on it.
std::unique_ptr<PreferenceStore> PreferenceStore::memory(Clock& clock) {
    return std::make_unique<PreferenceStore>(QString(), clock, Importer());
}

PreferenceStore& PreferenceStore::to() {
    if (auto* registered = ServiceRegistry::shared().find<PreferenceStore>()) return *registered;
    // Settings changed through an unregistered store used to vanish with it: the store made here
    // is the one of the application-data directory, and it becomes the registered store, so
    // every later caller writes to the same file.
    std::shared_ptr<PreferenceStore> store;
    AppDataDirectory& directory = AppDataDirectory::shared();
    if (directory.hasResolver()) {
        try {
            const QString path = defaultFilePath();
            Log::error("PreferenceStore::to(): no preference store is registered; registering the store of " +
                       path.toStdString());
            store = std::make_shared<PreferenceStore>(path);
            store->load().detach();
        } catch (const std::exception& e) {
            Log::error(std::string("PreferenceStore::to(): the application-data directory is not available: ") + e.what());
        }
    }
    if (!store) {
        Log::error("PreferenceStore::to(): no preference store is registered and no application-data directory is set; "
                   "settings changed now are kept in memory only");
        store = memory();
    }
    // Taken before the move below empties store, and weak so that this reference does not keep the
    // store alive.
    preferenceStoreFallbackStore() = store;
    return ServiceRegistry::shared().put(std::move(store));
}

// Unregisters the store that to() made, but leaves alone a different one that has been registered
// since.
void PreferenceStore::resetFallback() {
    auto fallback = preferenceStoreFallbackStore().lock();
    if (fallback && ServiceRegistry::shared().find<PreferenceStore>() == fallback.get())
        ServiceRegistry::shared().remove<PreferenceStore>();
    preferenceStoreFallbackStore().reset();
}

QString PreferenceStore::defaultFilePath() {
    return AppDataDirectory::shared().filePath(QStringLiteral("preferences/preferences.json"));
}

PreferenceStore::Importer PreferenceStore::legacyImporter() { return [] { return LegacyPreferenceImport::run(); }; }

// ---------------------------------------------------------------- loading and saving

Future<void> PreferenceStore::load() {
    if (filePath_.isEmpty()) co_return;
    std::size_t keptFromDamagedFile = 0;
    try {
        QFile file(filePath_);
        if (file.exists()) {
            try {
                if (!file.open(QIODevice::ReadOnly)) throw std::runtime_error(file.errorString().toStdString());
                const QByteArray bytes = file.readAll();
                file.close();
                const std::string damage = decodeFile(bytes.toStdString());
                // A file read whole needs neither the import nor a rewrite, so loading ends here.
                if (damage.empty()) {
                    Log::info("Preferences loaded: " + std::to_string(order_.size()) + " set");
                    co_return;
                }
                // Damaged part way: every setting before the damage stays, the bytes go aside
                // before the file is written again.
                Log::error("Preferences file damaged, keeping the " + std::to_string(order_.size()) +
                           " settings before the damage: " + damage);
                if (StoreRecovery::shared().keepAside(filePath_, bytes, "the settings", "damaged file").isEmpty()) {
                    keepFile_ = true;  // not ours to overwrite: changes stay in memory this run
                    co_return;
                }
                // Decides about the import below: with 3 settings kept it is skipped, with 0 it
                // still runs.
                keptFromDamagedFile = order_.size();
            } catch (...) {
                Log::error("Preferences file unreadable, rebuilding: " + describeCurrentError());
                // Starts from nothing, so that the import below does not mix with entries left in
                // memory.
                order_.clear();
                entries_.clear();
                ownerUid_.reset();
                // Earlier copies set aside stay; the user hears of it once.
                if (!StoreRecovery::shared().setAside(filePath_, "the settings", "unreadable file")) {
                    keepFile_ = true;  // not ours to overwrite: changes stay in memory this run
                    // Goes to the outer handler, which logs it and ends the load without importing
                    // or saving.
                    throw std::runtime_error("the unreadable file could not be set aside");
                }
            }
        }
        // Older storage never overrides settings read from a damaged file.
        if (importer_ && keptFromDamagedFile == 0) {
            const Entries imported = importer_();
            for (const auto& [key, entry] : imported) put(key, entry);
            Log::info("Preferences imported from older storage: " + std::to_string(imported.size()) + " set");
        }
    } catch (...) {
        Log::error("Preferences load failed: " + describeCurrentError());
        co_return;
    }
    // Reached when there was no file or its bytes have been put aside; the file is then written
    // anew, even if nothing was imported.
    co_await lifetime_.guard(requestSave());
}

// Adds what the text holds to the present entries and returns the damage, empty for a whole text.
// If nothing reads as an object, the first line throws before the store has changed. An owner
// already known stays when the text names none.
std::string PreferenceStore::decodeFile(const std::string& text) {
    PreferenceFile file = readPreferenceFile(text);
    if (file.ownerUid) ownerUid_ = std::move(file.ownerUid);
    for (auto& [key, entry] : file.entries) put(key, std::move(entry));
    return std::move(file.damage);
}

std::string PreferenceStore::encode() const {
    Json root = Json::object();
    root["version"] = 1;
    if (ownerUid_) root["ownerUid"] = ownerUid_->toStdString();
    Json members = Json::object();
    for (const auto& key : order_) {
        const PrefEntry& entry = entries_.at(key);
        Json object = Json::object();
        // A deletion marker is written too, with a null value, so that a deletion not yet pushed
        // survives a restart.
        object["value"] = entry.deleted ? Json(nullptr) : entry.value;
        if (entry.updatedAt) object["updatedAt"] = entry.updatedAt->toIso8601().toStdString();
        if (entry.deleted) object["deleted"] = true;
        if (entry.dirty) object["dirty"] = true;
        members[key] = std::move(object);
    }
    root["entries"] = std::move(members);
    return compactJson(root);
}

// Requests share one promise until the run that serves them ends. Three set() calls in one turn of
// the loop start one timer, lead to one write and get futures that complete together. A request
// made while a worker is writing only raises saveRequested_, which gives the running loop another
// turn. The future also completes after a failed save; lastSaveFailed_ tells the difference.
Future<void> PreferenceStore::requestSave() {
    if (filePath_.isEmpty()) return Future<void>::ready();
    saveRequested_ = true;
    if (!saveInProgress_) {
        saveInProgress_.emplace();
        // Runs on a later turn of the event loop, so that a burst of changes is written once.
        saveTimer_ = clock_.schedule(std::chrono::milliseconds(0), [this] {
            saveTimer_.reset();
            if (offLoop_) runSaveOffTheLoop().detach();
            else runSave();
        });
    }
    return saveInProgress_->future();
}

void PreferenceStore::runSave() {
    try {
        // Thrown into the handler below, so that the failure is recorded and the waiting callers
        // are still released.
        if (keepFile_) throw std::runtime_error("the unreadable file could not be set aside, so it is left as it is");
        fileOps_.makeDirectories(QFileInfo(filePath_).path());
        while (saveRequested_) {
            saveRequested_ = false;
            writeStringAtomic(filePath_, encode(), fileOps_);
        }
        lastSaveFailed_ = false;
    } catch (...) {
        // Nothing is retried by itself. The entries stay in memory, and the next requestSave()
        // tries again with the full text.
        saveRequested_ = false;
        lastSaveFailed_ = true;
        Log::error("Preferences save failed: " + describeCurrentError());
    }
    // The promise leaves the member before it completes, so a waiter that resumes at once and asks
    // for a save starts a new run instead of joining this finished one.
    auto done = std::move(*saveInProgress_);
    saveInProgress_.reset();
    done.setValue();
}

// Does the work of runSave() with the disk access on a worker. The worker gets the path and the
// encoded text as its own copies and never reads the entries.
Future<void> PreferenceStore::runSaveOffTheLoop() {
    std::exception_ptr failure;
    try {
        if (keepFile_) throw std::runtime_error("the unreadable file could not be set aside, so it is left as it is");
        while (saveRequested_) {
            // Lowered before the text is taken: a change made during the write raises it again and
            // is not lost.
            saveRequested_ = false;
            {
                std::lock_guard lock(writes_->mutex);
                // Counted before the worker starts, so that the destructor cannot miss a write
                // that is about to begin.
                ++writes_->running;
            }
            // The text is the store's as it stands now; a change made during the write is
            // written by the next turn of this loop.
            Future<bool> writing = onWorkerThread<bool>([path = filePath_, text = encode(), ops = &fileOps_, writes = writes_] {
                // Lowers the count in a destructor, so that a write that throws does not leave the
                // store's destructor waiting.
                struct Ended {
                    Writes& w;
                    ~Ended() {
                        std::lock_guard lock(w.mutex);
                        --w.running;
                        w.ended.notify_all();
                    }
                } ended{*writes};
                ops->makeDirectories(QFileInfo(path).path());
                writeStringAtomic(path, text, *ops);
                return true;
            });
            co_await lifetime_.guard(writing);
        }
        lastSaveFailed_ = false;
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        saveRequested_ = false;
        lastSaveFailed_ = true;
        Log::error("Preferences save failed: " + describeError(failure));
    }
    auto done = std::move(*saveInProgress_);
    saveInProgress_.reset();
    done.setValue();
}

Future<void> PreferenceStore::commit() { return requestSave(); }

// ---------------------------------------------------------------- entries

const PrefEntry* PreferenceStore::entry(const std::string& key) const {
    // The pointer leads into the map: erasing the key ends it, and a put on the same key changes
    // what it shows.
    auto it = entries_.find(key);
    return it == entries_.end() ? nullptr : &it->second;
}

// Keeps entries_ and order_ holding the same keys, each once. A replaced key keeps its place; only
// a new one goes to the end.
void PreferenceStore::put(const std::string& key, PrefEntry entry) {
    auto [it, inserted] = entries_.insert_or_assign(key, std::move(entry));
    if (inserted) order_.push_back(key);
}

void PreferenceStore::erase(const std::string& key) {
    // Leaving on an unknown key also matters for the next line, since erasing the end iterator is
    // not allowed.
    if (entries_.erase(key) == 0) return;
    order_.erase(std::find(order_.begin(), order_.end(), key));
}

// Changes of one key are told apart by stamp alone in resolveServerRow() and confirmPushed(), so
// no two may share one. With the entry at 1000 ms, a clock at 1000 or 900 gives 1001 and a clock
// at 1500 gives 1500.
UtcTime PreferenceStore::nextStamp(const std::string& key) const {
    UtcTime stamp = clock_.now();
    if (const auto* current = entry(key); current && current->updatedAt) {
        // Stamps of one key always increase, also when the clock goes back.
        const UtcTime after = current->updatedAt->plusMillis(1);
        if (after > stamp) stamp = after;
    }
    return stamp;
}

// The entry is in place before the observers and the push hook run, so both find the new value.
// Saving is left to the caller, which lets replaceEntries() ask once for many writes.
void PreferenceStore::writeEntry(const std::string& key, PrefScope scope, const Json& value) {
    if (scope == PrefScope::account)
        put(key, PrefEntry{value, nextStamp(key), false, true});
    else
        put(key, PrefEntry{value, std::nullopt, false, false});
    notify(key);
    if (scope == PrefScope::account) callPushHook();
}

// Does nothing for a key whose cell nobody has asked for or that the registry does not know. The
// update reads through get(), so a cell falls back to the default once its entry is gone.
void PreferenceStore::notify(const std::string& key) {
    auto it = observables_.find(key);
    if (it != observables_.end() && Prefs::byKey(key)) it->second.update();
}

void PreferenceStore::callPushHook() {
    if (pushHook_) pushHook_();
}

// ---------------------------------------------------------------- settings

Json PreferenceStore::get(const Pref& pref) const {
    const auto* stored = entry(pref.key);
    if (!stored || stored->deleted) return pref.defaultValue;
    return pref.decode(stored->value);
}

Future<void> PreferenceStore::set(const Pref& pref, const Json& value) {
    const Json decoded = pref.decode(value);
    // Compares with what get() returns, not with what is stored. For a plain boolean with default
    // true and no entry, set(true) writes nothing, set(false) creates an entry, and a later
    // set(true) stores true in it.
    if (jsonEqual(decoded, get(pref))) return Future<void>::ready();
    writeEntry(pref.key, pref.scope, decoded);
    return requestSave();
}

Future<void> PreferenceStore::setByKey(const std::string& key, const Json& value) {
    const Pref* pref = Prefs::byKey(key);
    if (!pref) {
        Log::warning("Preference not in the registry, not saved: " + key);
        return Future<void>::ready();
    }
    return set(*pref, value);
}

template <class T>
RxValueCell<T>& PreferenceStore::observable(PrefHandle<T> pref) {
    // The cell is made on first request and handed out again later. The cast at the end relies on
    // a key being asked for with one type only.
    auto it = observables_.find(pref.key);
    if (it == observables_.end()) {
        auto cell = std::make_unique<RxValueCell<T>>(get(pref));
        auto* raw = cell.get();
        // raw stays valid when the owning pointer moves into the map, because the cell itself does
        // not move.
        Observable observable{std::move(cell), [this, raw, pref] { raw->set(get(pref)); }};
        it = observables_.emplace(pref.key, std::move(observable)).first;
    }
    return static_cast<RxValueCell<T>&>(*it->second.cell);
}

RxValueCell<bool>& PreferenceStore::boolRx(PrefHandle<bool> pref) { return observable(pref); }
RxValueCell<QString>& PreferenceStore::stringRx(PrefHandle<QString> pref) { return observable(pref); }
RxValueCell<double>& PreferenceStore::doubleRx(PrefHandle<double> pref) { return observable(pref); }

// ---------------------------------------------------------------- collections

std::optional<Json> PreferenceStore::entryOf(const PrefCollection& collection, std::string_view id) const {
    // Collection values pass through no decoder and have no default: nullopt means absent or
    // deleted, while a stored null comes back as null.
    const auto* stored = entry(collection.keyFor(id));
    if (!stored || stored->deleted) return std::nullopt;
    return stored->value;
}

Future<void> PreferenceStore::setEntry(const PrefCollection& collection, std::string_view id, const Json& value) {
    // A deleted entry counts as absent here, so setting its former value again is written and
    // replaces the marker.
    const auto current = entryOf(collection, id);
    if (current && jsonEqual(*current, value)) return Future<void>::ready();
    writeEntry(collection.keyFor(id), collection.scope, value);
    return requestSave();
}

Future<void> PreferenceStore::removeEntry(const PrefCollection& collection, std::string_view id) {
    const std::string key = collection.keyFor(id);
    const auto* stored = entry(key);
    if (!stored || stored->deleted) return Future<void>::ready();
    if (collection.scope == PrefScope::account) {
        // The marker stays, dirty, so that pendingPush() can report the deletion; confirmPushed()
        // erases it later. Device entries have no one to tell and go at once.
        put(key, PrefEntry{nullptr, nextStamp(key), true, true});
        callPushHook();
    } else {
        erase(key);
    }
    notify(key);
    return requestSave();
}

std::vector<std::pair<std::string, Json>> PreferenceStore::entriesOf(const PrefCollection& collection) const {
    std::vector<std::pair<std::string, Json>> members;
    for (const auto& key : order_) {
        if (!std::string_view(key).starts_with(collection.prefix)) continue;
        const PrefEntry& stored = entries_.at(key);
        // The id is the key without its prefix: with prefix "a/" the key "a/b" gives "b".
        if (!stored.deleted) members.emplace_back(key.substr(collection.prefix.size()), stored.value);
    }
    return members;
}

Future<void> PreferenceStore::replaceEntries(const PrefCollection& collection,
                                             const std::vector<std::pair<std::string, Json>>& members) {
    bool changed = false;
    // First pass, removing what is not in the new list. entriesOf() returns copies, so changing
    // the store inside the loop is fine. With a=1 and b=2 stored and b=3, c=4 given, this pass
    // removes a and the next writes b and c.
    for (const auto& [id, value] : entriesOf(collection)) {
        const bool kept = std::any_of(members.begin(), members.end(), [&](const auto& m) { return m.first == id; });
        if (kept) continue;
        const std::string key = collection.keyFor(id);
        if (collection.scope == PrefScope::account) {
            put(key, PrefEntry{nullptr, nextStamp(key), true, true});
            callPushHook();
        } else {
            erase(key);
        }
        notify(key);
        changed = true;
    }
    // Equal values are passed over and keep their stamp. If an id occurs twice in the list, the
    // later value wins.
    for (const auto& [id, value] : members) {
        const auto current = entryOf(collection, id);
        if (current && jsonEqual(*current, value)) continue;
        writeEntry(collection.keyFor(id), collection.scope, value);
        changed = true;
    }
    return changed ? requestSave() : Future<void>::ready();
}

// ---------------------------------------------------------------- sync bookkeeping

PreferenceStore::Entries PreferenceStore::pendingPush() const {
    Entries pending;
    for (const auto& key : order_) {
        const PrefEntry& stored = entries_.at(key);
        // Deletion markers are included. A key for which the registry gives no scope is left out,
        // though its entry stays stored.
        if (stored.dirty && Prefs::scopeOf(key) == PrefScope::account) pending.emplace_back(key, stored);
    }
    return pending;
}

void PreferenceStore::confirmPushed(const std::string& key, const PrefEntry& sent) {
    const auto* current = entry(key);
    // A different stamp means the entry changed again after it was sent; it then stays dirty for
    // the next push.
    if (!current || current->updatedAt != sent.updatedAt) return;
    if (current->deleted)
        erase(key);
    else
        put(key, current->copyWith(false));
}

// Marks account entries that the server lacks and returns how many. They keep their stamps, and
// neither the push hook nor a save is triggered here.
int PreferenceStore::markMissingForPush(const std::set<std::string>& serverKeys) {
    int marked = 0;
    for (const auto& key : order_) {
        PrefEntry& stored = entries_.at(key);
        if (stored.dirty || stored.deleted || Prefs::scopeOf(key) != PrefScope::account) continue;
        if (serverKeys.count(key)) continue;
        stored.dirty = true;
        ++marked;
    }
    return marked;
}

void PreferenceStore::applyServerRow(const std::string& key, bool deleted, UtcTime updatedAt, const Json& value,
                                     const PrefEntry* sent) {
    const auto scope = Prefs::scopeOf(key);
    if (scope == PrefScope::device) return;
    const auto* current = entry(key);
    if (resolveServerRow(current, sent) == ServerRowAction::keepLocal) return;
    // Copied now, because the erase or put below changes or ends what current points to.
    const std::optional<Json> oldVisible =
        current && !current->deleted ? std::optional<Json>(current->value) : std::nullopt;
    if (deleted)
        erase(key);
    else
        put(key, PrefEntry{value, updatedAt, false, false});
    // A row whose key has no known scope is stored all the same, but nobody is told of it.
    if (!scope) return;
    const std::optional<Json> newVisible = deleted ? std::nullopt : std::optional<Json>(value);
    // A row that only brings a new stamp is stored silently, so observers do not react to an
    // unchanged value.
    if (sameVisible(oldVisible, newVisible)) return;
    notify(key);
    emit remoteChanged(QString::fromStdString(key));
}

Future<void> PreferenceStore::setOwner(const QString& uid) {
    if (ownerUid_ == uid) return Future<void>::ready();
    ownerUid_ = uid;
    return requestSave();
}

Future<void> PreferenceStore::resetForSignOut() {
    std::vector<std::string> cleared;
    // Walks a copy of the keys, since erase() takes them out of order_ during the loop.
    for (const auto& key : std::vector<std::string>(order_)) {
        const PrefEntry stored = entries_.at(key);
        if (Prefs::scopeOf(key) == PrefScope::device) continue;
        const Pref* pref = Prefs::byKey(key);
        if (pref && pref->signOut == PrefSignOut::keep && !stored.deleted) {
            // A kept setting loses its real change time and becomes dirty, so that pendingPush()
            // offers it again after sign-out. Its value is unchanged, so no notification is
            // needed.
            put(key, PrefEntry{stored.value, PrefEntry::legacyStamp, false, true});
            continue;
        }
        erase(key);
        // Erasing a deletion marker changes nothing visible, so only keys that had a value are
        // reported.
        if (!stored.deleted) cleared.push_back(key);
    }
    ownerUid_.reset();
    // Observers run after the whole reset, so none of them sees a half-cleared store or the former
    // owner.
    for (const auto& key : cleared) notify(key);
    return requestSave();
}

}  // namespace tallyhorn
