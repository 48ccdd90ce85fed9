#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "app/base/rx_value_cell.h"
#include "app/util/future.h"

namespace tallyhorn {

class ArmyList;
class KeyValueStore;

// The opponent of the next game: their list (with the account it came from), or a faction with
// its detachments and disposition. A plain object that each user makes and loads; what is shared
// is the stored form under six keys of the key-value store.
//
// Each army list keeps an opponent of its own: a store made for a list reads and writes that
// list's copy of the six keys (named "<key>@<list id>"), and its writes also set the shared keys
// to the opponent set last, marked with the list under `forListKey`. A store made for no list
// reads and writes the shared keys alone.
class OpponentListStore {
public:
    static constexpr const char* listKey = "opponent_list_xml";
    static constexpr const char* factionKey = "opponent_faction";
    static constexpr const char* detachmentKey = "opponent_detachment";
    static constexpr const char* dispositionKey = "opponent_disposition";
    static constexpr const char* ownerUidKey = "opponent_owner_uid";
    static constexpr const char* ownerUsernameKey = "opponent_owner_username";
    // The list the shared keys' opponent was set for; absent when it was set for none.
    static constexpr const char* forListKey = "opponent_for_list";

    // `store` null: the registered key-value store at each use. `forList` empty: the shared keys.
    explicit OpponentListStore(KeyValueStore* store = nullptr, std::string forList = {});

    // The list whose opponent this store holds, set before the first load.
    void setForList(std::string listId) { forList_ = std::move(listId); }
    const std::string& forList() const { return forList_; }
    // Neither a list nor a faction is held.
    bool isUnset() const { return !list && faction.empty(); }

    std::shared_ptr<const ArmyList> list;       // null: no list
    std::string faction;                        // without a list
    std::vector<std::string> detachments;       // without a list
    std::string disposition;                    // the list's own with a list
    std::string ownerUserId;
    std::string ownerUsername;

    // Reads the stored choice; a failure is logged and leaves the store empty. A store of a list
    // reads that list's own opponent, or the shared one when it was set for that list (a live
    // game); with `latestWhenUnset`, a list without either gets the opponent set last.
    Future<void> load(bool latestWhenUnset = false);
    // The same read with the list's text parsed on a worker thread, so that a long list (a live
    // game's opponent) keeps the window drawing; the fields change once it is done. Of reads and
    // writes that overlap, the one asked for last decides: true when this read was taken, false
    // when a later read or write came first (or the store is gone).
    Future<bool> loadOffTheEventLoop(bool latestWhenUnset = false);
    // Stores a list opponent; a failed write is logged and the fields keep their values.
    Future<void> save(std::shared_ptr<const ArmyList> list, const std::string& ownerUserId = {},
                      const std::string& ownerUsername = {});
    // The same, with the list's roster text already written (by a worker thread); the store is
    // written on a worker thread too, and the fields change once it is done.
    Future<void> save(std::shared_ptr<const ArmyList> list, std::string xml, std::string ownerUserId, std::string ownerUsername);
    // Waits until every such write is done with its store: whoever started one calls it before
    // the store can go.
    static void waitForListWrites();
    Future<void> saveFactionDetachment(const std::string& faction, const std::vector<std::string>& detachments,
                                       const std::string& disposition);
    // Removes all six keys (the shared ones of a list's store only while they hold its opponent);
    // a store failure reaches the caller with the fields unchanged.
    Future<void> clearPersisted();

    std::string computeKey() const;
    std::string computeLabel() const;

    // Bumped each time the stored opponent is rewritten behind the holders' backs (the live
    // game); holders watch it and load again.
    static RxValueCell<int>& replacedExternally();

private:
    // The texts of one set of the six keys as stored.
    struct Stored;
    // Reads one set of the six keys, each named by `key`.
    template <class KeyOf>
    static Stored readFrom(KeyValueStore& kv, const KeyOf& key);
    // Reads the shared keys, or the keys of the list they name.
    static Stored readShared(KeyValueStore& kv);
    // What a load reads: the keys of this store's list, else the shared ones where they apply.
    Stored readStored(KeyValueStore& kv, bool latestWhenUnset) const;
    // Takes what was read, with its list parsed.
    void take(Stored stored, std::shared_ptr<const ArmyList> parsed);
    // Takes a list opponent that was stored.
    void took(std::shared_ptr<const ArmyList> list, const std::string& uid, const std::string& username);
    // The key of this store's list (the shared key for no list).
    std::string own(const char* key) const;
    // True when the shared keys hold the opponent of this store's list.
    bool sharedIsOurs(KeyValueStore& kv) const;
    void reset();
    KeyValueStore& store() const;

    KeyValueStore* store_;
    std::string forList_;
    // Counts the reads and writes of the fields, so that a read off the event loop is taken only
    // while none came after it; held by the store alone (a copy counts its own).
    struct Turns {
        std::shared_ptr<std::uint64_t> last = std::make_shared<std::uint64_t>(0);
        Turns() = default;
        Turns(const Turns&) : Turns() {}
        Turns& operator=(const Turns&) { return *this; }
    };
    Turns turns_;
};

}  // namespace tallyhorn
