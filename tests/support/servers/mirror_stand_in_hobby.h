#pragma once

#include "support/servers/loopback_server.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <map>
#include <optional>
#include <string>

namespace tallyhorn::test {

// The hobby collection routes of the maker's API stand-in, per bearer user.
// GET "/api/hobby-collection": everything, or a delta since an opaque cursor (every change takes
// the next number of the account's sequence), deletions with their times; POST
// "/api/hobby-collection/<id>" keeps the later "updatedAt" (also against a deletion's time);
// DELETE with "deletedAt" marks it.
class MirrorHobbyRoutes {
public:
    struct StoredEntry {
        nlohmann::ordered_json body;
        std::int64_t updatedAtMicros = 0;
        std::int64_t seq = 0;
    };
    struct Deletion {
        std::string at;  // as the client sent it; "" for none
        std::int64_t seq = 0;
    };
    struct Account {
        std::map<std::string, StoredEntry> entries;
        std::map<std::string, Deletion> deleted;
        std::int64_t seq = 0;
    };

    std::optional<StandInResponse> handle(const StandInRequest& request);

    Account& account(const std::string& uid) { return accounts_[uid]; }
    // Stores an entry as another device of the account would.
    void putEntry(const std::string& uid, const nlohmann::ordered_json& entry);
    // Marks an id deleted at the given time ("" for an answer without the time).
    void deleteEntry(const std::string& uid, const std::string& id, const std::string& at);

    // Uploads and deletions answered with this status instead of 200 (nothing stored); 0: none.
    int writeStatus = 0;
    // Fetches answered with this status and body instead; 0: none.
    int fetchStatus = 0;
    QByteArray fetchBody;
    // Answers the entries without their "notes", as an older server did.
    bool dropNotes = false;

private:
    StandInResponse collection(const StandInRequest& request, const QStringList& parts, Account& account);

    std::map<std::string, Account> accounts_;
};

}  // namespace tallyhorn::test
