#pragma once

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
class OpponentListStore {
public:
    static constexpr const char* listKey = "opponent_list_xml";
    static constexpr const char* factionKey = "opponent_faction";
    static constexpr const char* detachmentKey = "opponent_detachment";
    static constexpr const char* dispositionKey = "opponent_disposition";
    static constexpr const char* ownerUidKey = "opponent_owner_uid";
    static constexpr const char* ownerUsernameKey = "opponent_owner_username";

    // `store` null: the registered key-value store at each use.
    explicit OpponentListStore(KeyValueStore* store = nullptr);

    std::shared_ptr<const ArmyList> list;       // null: no list
    std::string faction;                        // without a list
    std::vector<std::string> detachments;       // without a list
    std::string disposition;                    // the list's own with a list
    std::string ownerUserId;
    std::string ownerUsername;

    // Reads the stored choice; a failure is logged and leaves the store empty.
    Future<void> load();
    // Stores a list opponent; a failed write is logged and the fields keep their values.
    Future<void> save(std::shared_ptr<const ArmyList> list, const std::string& ownerUserId = {},
                      const std::string& ownerUsername = {});
    // The same, with the list's roster text already written (by a worker thread).
    Future<void> save(std::shared_ptr<const ArmyList> list, const std::string& xml, const std::string& ownerUserId,
                      const std::string& ownerUsername);
    Future<void> saveFactionDetachment(const std::string& faction, const std::vector<std::string>& detachments,
                                       const std::string& disposition);
    // Removes all six keys; a store failure reaches the caller with the fields unchanged.
    Future<void> clearPersisted();

    std::string computeKey() const;
    std::string computeLabel() const;

    // Bumped each time the stored opponent is rewritten behind the holders' backs (the live
    // game); holders watch it and load again.
    static RxValueCell<int>& replacedExternally();

private:
    std::vector<std::string> readDetachments(KeyValueStore& kv) const;
    void reset();
    KeyValueStore& store() const;

    KeyValueStore* store_;
};

}  // namespace tallyhorn
