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
    // Whatever set the fields now outdates a read still running off the event loop.
    ++*turns_.last;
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

struct OpponentListStore::Stored {
    std::optional<std::string> xml;  // the list's text; none without a list
    std::string ownerUserId, ownerUsername;
    // Without a list.
    std::string faction, disposition;
    std::vector<std::string> detachments;
};

template <class KeyOf>
OpponentListStore::Stored OpponentListStore::readFrom(KeyValueStore& kv, const KeyOf& key) {
    Stored stored;
    if (std::optional<std::string> xml = kv.getString(key(listKey)); xml && !xml->empty()) stored.xml = std::move(xml);
    stored.ownerUserId = kv.getString(key(ownerUidKey)).value_or("");
    stored.ownerUsername = kv.getString(key(ownerUsernameKey)).value_or("");
    if (!stored.xml) {
        stored.faction = kv.getString(key(factionKey)).value_or("");
        stored.detachments = readDetachmentNames(kv, key(detachmentKey));
        stored.disposition = kv.getString(key(dispositionKey)).value_or("");
    }
    return stored;
}

OpponentListStore::Stored OpponentListStore::readShared(KeyValueStore& kv) {
    const std::optional<std::string> mark = kv.getString(forListKey);
    // A list opponent set for a list: its text is under that list's own keys alone.
    if (mark && !mark->empty() && !kv.contains(listKey) && !kv.contains(factionKey))
        return readFrom(kv, [&mark](const char* key) { return ownKeyOf(key, *mark); });
    return readFrom(kv, sharedKeyOf);
}

OpponentListStore::Stored OpponentListStore::readStored(KeyValueStore& kv, bool latestWhenUnset) const {
    if (forList_.empty()) return readShared(kv);
    if (kv.contains(own(listKey)) || kv.contains(own(factionKey)))
        return readFrom(kv, [this](const char* key) { return own(key); });
    if (latestWhenUnset || sharedIsOurs(kv)) return readShared(kv);
    return {};
}

namespace {

std::shared_ptr<const ArmyList> parseStoredList(const std::optional<std::string>& xml) {
    return xml ? std::make_shared<const ArmyList>(ArmyListParser::parseArmyList(*xml)) : nullptr;
}

}  // namespace

void OpponentListStore::take(Stored stored, std::shared_ptr<const ArmyList> parsed) {
    reset();
    ownerUserId = std::move(stored.ownerUserId);
    ownerUsername = std::move(stored.ownerUsername);
    if (parsed) {
        Log::debug("Loaded opponent list: " + parsed->name);
        disposition = parsed->disposition.value_or("");
        list = std::move(parsed);
        return;
    }
    faction = std::move(stored.faction);
    detachments = std::move(stored.detachments);
    disposition = std::move(stored.disposition);
    if (!faction.empty() && !detachments.empty())
        Log::debug("Loaded opponent faction/detachment: " + faction + " / " + joined(detachments, ", "));
}

Future<void> OpponentListStore::load(bool latestWhenUnset) {
    try {
        Stored stored = readStored(store(), latestWhenUnset);
        std::shared_ptr<const ArmyList> parsed = parseStoredList(stored.xml);
        take(std::move(stored), std::move(parsed));
    } catch (const std::exception& e) {
        Log::error(std::string("Error loading opponent list: ") + e.what());
        reset();
    }
    return Future<void>::ready();
}

Future<bool> OpponentListStore::loadOffTheEventLoop(bool latestWhenUnset) {
    const std::uint64_t turn = ++*turns_.last;
    const std::weak_ptr<std::uint64_t> last = turns_.last;
    Stored stored;
    std::shared_ptr<const ArmyList> parsed;
    std::exception_ptr failure;
    try {
        stored = readStored(store(), latestWhenUnset);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!failure && stored.xml) {
        // The worker takes the text as its own: it shares nothing with the event loop.
        std::optional<std::string> xml = std::move(stored.xml);
        stored.xml.reset();
        Future<std::shared_ptr<const ArmyList>> parsing =
            onWorkerThread<std::shared_ptr<const ArmyList>>([xml = std::move(xml)] { return parseStoredList(xml); });
        try {
            parsed = co_await parsing;
        } catch (...) {
            failure = std::current_exception();
        }
    }
    // The store may be gone meanwhile, or a later read or write may have set its fields.
    const std::shared_ptr<std::uint64_t> now = last.lock();
    if (!now || *now != turn) co_return false;
    if (failure) {
        Log::error("Error loading opponent list: " + describeError(failure));
        reset();
        co_return true;
    }
    take(std::move(stored), std::move(parsed));
    co_return true;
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
    ++*turns_.last;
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
