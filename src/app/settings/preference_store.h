#pragma once

#include "app/settings/pref.h"
#include "app/settings/pref_entry.h"
#include "app/settings/prefs.h"
#include "app/base/rx_value_cell.h"
#include "app/util/atomic_file.h"
#include "app/util/clock.h"
#include "app/util/future.h"
#include "app/util/lifetime.h"

#include <QtCore/QObject>
#include <QtCore/QString>

#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace tallyhorn {

// The store of all settings: typed reads and writes through the registry's records, one
// observable per setting for screens, and the stamps and dirty flags that preference sync rests
// on. It lives in one JSON file ("preferences/preferences.json" in the application-data
// directory), written through the atomic write; bursts of changes are coalesced into at most one
// write in progress and one more.
class PreferenceStore : public QObject {
    Q_OBJECT
public:
    using Entries = std::vector<std::pair<std::string, PrefEntry>>;  // in store order
    using Importer = std::function<Entries()>;                       // throws when it fails

    // The store backed by `filePath`; `importer` fills a store that finds no readable file.
    explicit PreferenceStore(QString filePath, Clock& clock = Clock::system(),
                             Importer importer = PreferenceStore::legacyImporter(),
                             FileOps& fileOps = FileOps::standard());
    ~PreferenceStore() override;

    // A store without a file or importer: saves do nothing.
    static std::unique_ptr<PreferenceStore> memory(Clock& clock = Clock::system());
    // The store registered in the service registry. Without one (a fault of the start-up
    // order) the error is logged and the store of the application-data directory's file is made
    // and registered (in memory only, logged, when no directory is set); resetFallback removes it.
    static PreferenceStore& to();
    static void resetFallback();
    // "preferences/preferences.json" in the application-data directory.
    static QString defaultFilePath();
    // The import of settings from older storage (LegacyPreferenceImport::run).
    static Importer legacyImporter();

    // Fills the store from its file; without a readable file, from the importer, and saves.
    // Never fails: problems are logged and the store stays usable.
    Future<void> load();

    // --- settings
    // The current value, never missing: the stored value, else the default; always decoded.
    Json get(const Pref& pref) const;
    template <class T>
    T get(PrefHandle<T> pref) const {
        return PrefValue<T>::from(get(pref.record()));
    }
    // Stores the decoded value unless it equals the current one; completes once saved.
    Future<void> set(const Pref& pref, const Json& value);
    template <class T>
    Future<void> set(PrefHandle<T> pref, const T& value) {
        return set(pref.record(), PrefValue<T>::to(value));
    }
    // `set` by storage key; keys outside the registry are logged and not stored.
    Future<void> setByKey(const std::string& key, const Json& value);

    RxValueCell<bool>& boolRx(PrefHandle<bool> pref);
    RxValueCell<QString>& stringRx(PrefHandle<QString> pref);
    RxValueCell<double>& doubleRx(PrefHandle<double> pref);

    // --- members of keyed collections (stored as given, not decoded)
    std::optional<Json> entryOf(const PrefCollection& collection, std::string_view id) const;
    Future<void> setEntry(const PrefCollection& collection, std::string_view id, const Json& value);
    Future<void> removeEntry(const PrefCollection& collection, std::string_view id);
    std::vector<std::pair<std::string, Json>> entriesOf(const PrefCollection& collection) const;
    // Makes the live members exactly `members` (in that order for new ones); one save.
    Future<void> replaceEntries(const PrefCollection& collection,
                                const std::vector<std::pair<std::string, Json>>& members);

    // Saves and completes when the store is on disk.
    Future<void> commit();
    // Whether the last save ended in a failed write. Saves complete either way (a failure is
    // logged and the next save writes everything), so a caller that tells the user its change
    // was saved asks this first.
    bool lastSaveFailed() const { return lastSaveFailed_; }
    // From now on the file is written on a worker thread (the program's store): a durable write
    // waits on the storage device, for a long moment on a busy disk, and the window would wait
    // with it. The store's end waits for a write in flight.
    void writeOffTheLoop() { offLoop_ = true; }

    // --- sync bookkeeping
    // Called after every account-scoped write or removal (preference sync's push request).
    void setPushHook(std::function<void()> hook) { pushHook_ = std::move(hook); }
    const std::function<void()>& pushHook() const { return pushHook_; }
    // Dirty entries of account-scoped keys, in store order.
    Entries pendingPush() const;
    // Records that the server stored `sent`, unless the entry changed again meanwhile.
    void confirmPushed(const std::string& key, const PrefEntry& sent);
    // After a full pull: marks clean account entries the server lacks for another push.
    int markMissingForPush(const std::set<std::string>& serverKeys);
    // Merges one server row; `sent` is the entry pushed for the key when the row answers a push.
    void applyServerRow(const std::string& key, bool deleted, UtcTime updatedAt, const Json& value,
                        const PrefEntry* sent = nullptr);
    const std::optional<QString>& ownerUid() const { return ownerUid_; }
    Future<void> setOwner(const QString& uid);
    // Applies the sign-out policies: clears account values marked clear, keeps the others for a
    // push under the new account, leaves device values alone; forgets the owner; saves.
    Future<void> resetForSignOut();

    // --- inspection
    const PrefEntry* entry(const std::string& key) const;
    std::vector<std::string> keys() const { return order_; }
    const QString& filePath() const { return filePath_; }

signals:
    // A key whose visible value changed because of a server row.
    void remoteChanged(const QString& key);

private:
    struct Observable {
        std::unique_ptr<RxValueCellBase> cell;
        std::function<void()> update;
    };

    template <class T>
    RxValueCell<T>& observable(PrefHandle<T> pref);
    void put(const std::string& key, PrefEntry entry);
    void erase(const std::string& key);
    void writeEntry(const std::string& key, PrefScope scope, const Json& value);
    UtcTime nextStamp(const std::string& key) const;
    void notify(const std::string& key);
    void callPushHook();
    Future<void> requestSave();
    void runSave();
    std::string encode() const;
    // Takes the file's entries; gives why the text is damaged, or nothing when it was whole.
    std::string decodeFile(const std::string& text);

    QString filePath_;  // empty for the in-memory store
    Clock& clock_;
    Importer importer_;
    FileOps& fileOps_;

    std::vector<std::string> order_;
    std::unordered_map<std::string, PrefEntry> entries_;
    std::optional<QString> ownerUid_;
    std::unordered_map<std::string, Observable> observables_;
    std::function<void()> pushHook_;

    bool saveRequested_ = false;
    bool keepFile_ = false;  // an unreadable file that could not be set aside is never overwritten
    bool lastSaveFailed_ = false;
    std::optional<Promise<void>> saveInProgress_;
    std::optional<Clock::TimerId> saveTimer_;
    bool offLoop_ = false;
    // The writes running on a worker, waited for by the destructor.
    struct Writes;
    std::shared_ptr<Writes> writes_;
    Future<void> runSaveOffTheLoop();

private:
    // Last: it ends first, so work still waiting when the service goes is given up, not resumed.
    Lifetime lifetime_;
};

}  // namespace tallyhorn
