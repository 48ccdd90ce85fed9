#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "core/drumvale/force/remote_force.h"

namespace tallyhorn {

// The deletion of a tied force that is still to be sent.
struct DruPendingDelete {
    std::string account;  // the Drumvale account the tie belonged to
    std::string id;       // the force
    std::int64_t version = 0;

    friend bool operator==(const DruPendingDelete&, const DruPendingDelete&) = default;
};

// The linked account's forces as last read, with what has to survive a restart: the time of
// the newest change seen, the deletions still to send and the forces whose list was deleted
// here while the game changed them. No input or output of its own: the sync service reads and
// writes its file form.
class DruForceMirror {
public:
    static constexpr const char* fileName = "dru_forces.json";
    static constexpr const char* epoch = "1970-01-01T00:00:00.000Z";

    std::optional<std::string> account;  // whose forces are held
    std::optional<std::string> since;    // sent with the next read
    bool haveAll = false;                // a full read has been made
    std::vector<DruPendingDelete> deletes;        // oldest first
    std::map<std::string, std::string> released;  // force id -> account id

    const std::vector<DruRemoteForce>& forces() const { return forces_; }
    const DruRemoteForce* find(const std::string& id) const;
    // Puts the force under its id; a force held already keeps its place.
    void put(DruRemoteForce force);
    void erase(const std::string& id);

    // Takes the account; true when it was another one, and the forces were let go for a full read.
    bool adopt(const std::string& accountId);
    // Lets the account and its forces go; deletions and releases stay (each names its account).
    void drop();
    // Takes in a page of changes (of a full read: replacing every force); the ids deleted.
    std::set<std::string> apply(const DruForcesPage& page, bool fullRead);

    // The file form: {"schema":1,"account","since","haveAll","forces","deletes","released"}.
    nlohmann::ordered_json toJson() const;
    // Takes in a file of schema 1; another value or schema leaves everything as it is. Entries
    // that cannot be read are dropped; a failure part way keeps what was read before it.
    void read(const nlohmann::json& file);

private:
    std::vector<DruRemoteForce> forces_;
};

}  // namespace tallyhorn
