#include "app/games/opponent_list_store.h"

#include "app/games/game_tracking_controller.h"
#include "app/games/opponent_detachments.h"
#include "app/settings/key_value_store.h"
#include "app/util/error_text.h"
#include "app/util/worker_thread.h"
#include "core/roster/army_list.h"
#include "core/roster/army_list_parser.h"
#include "core/util/log.h"

#include <QtCore/QScopeGuard>

#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>

namespace tallyhorn {
namespace {

std::string joined(const std::vector<std::string>& names, std::string_view separator) {
    std::string out;
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (i) out += separator;
        out += names[i];
    }
    return out;
}

void setOrRemove(KeyValueStore& kv, const std::string& key, const std::string& value) {
    if (value.empty())
        kv.remove(key);
    else
        kv.setString(key, value);
}

std::vector<std::string> readDetachmentNames(KeyValueStore& kv, const std::string& key) {
    const std::optional<std::string> stored = kv.getString(key);
    if (!stored) return {};
    return readOpponentDetachments(*stored);
}

std::string sharedKeyOf(const char* key) { return key; }

std::string ownKeyOf(const char* key, const std::string& forList) {
    return forList.empty() ? std::string(key) : std::string(key) + "@" + forList;
}

// Stores a list opponent with the list's text written once: under the list's own keys for a
// store of a list, the shared keys then only naming that list; under the shared keys otherwise.
void writeListOpponent(KeyValueStore& kv, const std::string& forList, const std::string& xml, const std::string& uid,
                       const std::string& username) {
    const auto own = [&](const char* key) { return ownKeyOf(key, forList); };
    kv.setString(own(OpponentListStore::listKey), xml);
    kv.remove(own(OpponentListStore::factionKey));
    kv.remove(own(OpponentListStore::detachmentKey));
    kv.remove(own(OpponentListStore::dispositionKey));
    setOrRemove(kv, own(OpponentListStore::ownerUidKey), uid);
    setOrRemove(kv, own(OpponentListStore::ownerUsernameKey), username);
    if (forList.empty()) {
        kv.remove(OpponentListStore::forListKey);
        return;
    }
    for (const char* key : {OpponentListStore::listKey, OpponentListStore::factionKey, OpponentListStore::detachmentKey,
                            OpponentListStore::dispositionKey, OpponentListStore::ownerUidKey, OpponentListStore::ownerUsernameKey})
        kv.remove(key);
    kv.setString(OpponentListStore::forListKey, forList);
}

// Writes of peers' lists run on workers and may finish in any order: each is numbered when it is
// asked for, and one that finds a later list already written (or taken) leaves it alone, so the
// last list sent is the one kept. Numbered per store, as two stores may live in one process.
struct ListWriteOrder {
    std::mutex mutex;
    std::map<const KeyValueStore*, std::uint64_t> asked, written, taken;
    // Writes asked for and not yet done with their store; `idle` tells when that falls to none.
    int unfinished = 0;
    std::condition_variable idle;
};

ListWriteOrder& listWriteOrder() {
    static ListWriteOrder order;
    return order;
}

void listWriteDone() {
    ListWriteOrder& order = listWriteOrder();
    {
        const std::lock_guard lock(order.mutex);
        --order.unfinished;
    }
    order.idle.notify_all();
}

}  // namespace

OpponentListStore::OpponentListStore(KeyValueStore* store, std::string forList) : store_(store), forList_(std::move(forList)) {}

KeyValueStore& OpponentListStore::store() const { return store_ ? *store_ : KeyValueStore::to(); }

void OpponentListStore::waitForListWrites() {
    ListWriteOrder& order = listWriteOrder();
    std::unique_lock lock(order.mutex);
    order.idle.wait(lock, [&] { return order.unfinished == 0; });
}

RxValueCell<int>& OpponentListStore::replacedExternally() {
    static RxValueCell<int> cell{0};
    return cell;
}

void OpponentListStore::reset() {
    list.reset();
    faction.clear();
    detachments.clear();
    disposition.clear();
    ownerUserId.clear();
    ownerUsername.clear();
}

std::string OpponentListStore::own(const char* key) const { return forList_.empty() ? std::string(key) : std::string(key) + "@" + forList_; }

bool OpponentListStore::sharedIsOurs(KeyValueStore& kv) const {
    return !forList_.empty() && kv.getString(forListKey) == forList_;
}

template <class KeyOf>
void OpponentListStore::readFrom(KeyValueStore& kv, const KeyOf& key) {
    std::shared_ptr<const ArmyList> loaded;
    const std::optional<std::string> xml = kv.getString(key(listKey));
    if (xml && !xml->empty()) {
        loaded = std::make_shared<const ArmyList>(ArmyListParser::parseArmyList(*xml));
        Log::debug("Loaded opponent list: " + loaded->name);
    }
    reset();
    ownerUserId = kv.getString(key(ownerUidKey)).value_or("");
    ownerUsername = kv.getString(key(ownerUsernameKey)).value_or("");
    if (loaded) {
        disposition = loaded->disposition.value_or("");
        list = std::move(loaded);
    } else {
        faction = kv.getString(key(factionKey)).value_or("");
        detachments = readDetachmentNames(kv, key(detachmentKey));
        disposition = kv.getString(key(dispositionKey)).value_or("");
        if (!faction.empty() && !detachments.empty())
            Log::debug("Loaded opponent faction/detachment: " + faction + " / " + joined(detachments, ", "));
    }
}

void OpponentListStore::readShared(KeyValueStore& kv) {
    const std::optional<std::string> mark = kv.getString(forListKey);
    if (mark && !mark->empty() && !kv.contains(listKey) && !kv.contains(factionKey)) {
        // A list opponent set for a list: its text is under that list's own keys alone.
        readFrom(kv, [&mark](const char* key) { return ownKeyOf(key, *mark); });
        return;
    }
    readFrom(kv, sharedKeyOf);
}

Future<void> OpponentListStore::load(bool latestWhenUnset) {
    try {
        KeyValueStore& kv = store();
        const auto ownKey = [this](const char* key) { return own(key); };
        if (forList_.empty())
            readShared(kv);
        else if (kv.contains(own(listKey)) || kv.contains(own(factionKey)))
            readFrom(kv, ownKey);
        else if (latestWhenUnset || sharedIsOurs(kv))
            readShared(kv);
        else
            reset();
    } catch (const std::exception& e) {
        Log::error(std::string("Error loading opponent list: ") + e.what());
        reset();
    }
    return Future<void>::ready();
}

Future<void> OpponentListStore::save(std::shared_ptr<const ArmyList> newList, const std::string& uid, const std::string& username) {
    try {
        if (!newList) throw std::invalid_argument("no list given");
        writeListOpponent(store(), forList_, ArmyListParser::generateXml(*newList), uid, username);
        took(std::move(newList), uid, username);
    } catch (const std::exception& e) {
        Log::error(std::string("Error saving opponent list: ") + e.what());
    }
    return Future<void>::ready();
}

void OpponentListStore::took(std::shared_ptr<const ArmyList> newList, const std::string& uid, const std::string& username) {
    list = std::move(newList);
    faction.clear();
    detachments.clear();
    ownerUserId = uid;
    ownerUsername = username;
    disposition = list->disposition.value_or("");
    Log::debug("Saved opponent list: " + list->name);
}

Future<void> OpponentListStore::save(std::shared_ptr<const ArmyList> newList, std::string xml, std::string uid, std::string username) {
    if (!newList) {
        Log::error("Error saving opponent list: no list given");
        co_return;
    }
    // A peer's list is long and may change every second: its one write runs on a worker, so
    // the window goes on drawing. The key-value store is safe to use from any thread.
    KeyValueStore* kv = &store();
    std::uint64_t number = 0;
    {
        ListWriteOrder& order = listWriteOrder();
        const std::lock_guard lock(order.mutex);
        number = ++order.asked[kv];
        ++order.unfinished;
    }
    // Named first: GCC 12 may destroy a temporary of a co_await expression twice.
    Future<bool> writing;
    try {
        writing = onWorkerThread<bool>([kv, number, forList = forList_, xml = std::move(xml), uid, username] {
            // Done once the lock below is let go, however the write ends.
            const auto done = qScopeGuard(&listWriteDone);
            ListWriteOrder& order = listWriteOrder();
            const std::lock_guard lock(order.mutex);
            if (order.written[kv] > number) return false;
            writeListOpponent(*kv, forList, xml, uid, username);
            order.written[kv] = number;
            return true;
        });
    } catch (...) {
        listWriteDone();
        throw;
    }
    bool written = false;
    try {
        written = co_await writing;
    } catch (...) {
        Log::error("Error saving opponent list: " + describeCurrentError());
        co_return;
    }
    if (!written) co_return;
    {
        ListWriteOrder& order = listWriteOrder();
        const std::lock_guard lock(order.mutex);
        if (order.taken[kv] > number) co_return;
        order.taken[kv] = number;
    }
    took(std::move(newList), uid, username);
}

Future<void> OpponentListStore::saveFactionDetachment(const std::string& newFaction, const std::vector<std::string>& newDetachments,
                                                      const std::string& newDisposition) {
    try {
        KeyValueStore& kv = store();
        const auto write = [&](const auto& key) {
            kv.setString(key(factionKey), newFaction);
            kv.setString(key(detachmentKey), opponentDetachmentsText(newDetachments));
            setOrRemove(kv, key(dispositionKey), newDisposition);
            kv.remove(key(listKey));
            kv.remove(key(ownerUidKey));
            kv.remove(key(ownerUsernameKey));
        };
        if (!forList_.empty()) write([this](const char* key) { return own(key); });
        write(sharedKeyOf);
        setOrRemove(kv, forListKey, forList_);
        reset();
        faction = newFaction;
        detachments = newDetachments;
        disposition = newDisposition;
        Log::debug("Saved opponent faction/detachment: " + faction + " / " + joined(detachments, ", "));
    } catch (const std::exception& e) {
        Log::error(std::string("Error saving opponent faction/detachment: ") + e.what());
    }
    return Future<void>::ready();
}

Future<void> OpponentListStore::clearPersisted() {
    try {
        KeyValueStore& kv = store();
        // Another list's opponent in the shared keys stays: it is the one set last.
        const bool shared = forList_.empty() || sharedIsOurs(kv);
        for (const char* key : {listKey, factionKey, detachmentKey, dispositionKey, ownerUidKey, ownerUsernameKey}) {
            kv.remove(own(key));
            if (shared) kv.remove(key);
        }
        if (shared) kv.remove(forListKey);
    } catch (...) {
        return Future<void>::failed(std::current_exception());
    }
    reset();
    Log::debug("Cleared opponent list");
    return Future<void>::ready();
}

std::string OpponentListStore::computeKey() const {
    if (list) return GameTrackingController::opponentKeyForList(list->id);
    return GameTrackingController::opponentKeyForFaction(faction, detachments, disposition);
}

std::string OpponentListStore::computeLabel() const {
    if (list && !list->name.empty()) return list->name;
    if (!faction.empty()) return faction;
    return "Opponent";
}

}  // namespace tallyhorn
