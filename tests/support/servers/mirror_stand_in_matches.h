#pragma once

#include "support/servers/loopback_server.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace tallyhorn::test {

// The match-history and tournament routes of the maker's API stand-in, per bearer user.
// "/api/match-history": full answers, or deltas since an opaque cursor (every change takes the
// next number of the account's sequence), uploads that keep the later "updatedAt", deletions
// listed in "deletedIds"; "/invites" and their answers; "/public/<uid>/summary" without
// authorization, counted from the stored records. "/api/tournaments/my-submissions" and
// "/notify-deletion" with a chosen failure.
class MirrorMatchRoutes {
public:
    struct StoredMatch {
        nlohmann::ordered_json payload;
        std::int64_t updatedAtMicros = 0;
        std::int64_t seq = 0;
    };
    struct Account {
        std::map<std::string, StoredMatch> matches;
        std::map<std::string, std::int64_t> deleted;  // id -> sequence number of the deletion
        std::int64_t seq = 0;
        nlohmann::json invites = nlohmann::json::array();
        nlohmann::json submissions = nlohmann::json::array();
        std::vector<std::pair<std::string, std::string>> responses;  // (match id, action)
        std::vector<std::string> deletionNotices;                    // source list ids
    };

    std::optional<StandInResponse> handle(const StandInRequest& request);

    Account& account(const std::string& uid) { return accounts_[uid]; }
    // Stores a match as another device of the account would.
    void putMatch(const std::string& uid, const nlohmann::ordered_json& record);
    void deleteMatch(const std::string& uid, const std::string& id);

    // Uploads answered with this status instead of 200 (the record is not stored); 0: none.
    int insertStatus = 0;
    // Acceptances answered without the server's copy of the record (an empty body).
    bool acceptWithoutPayload = false;
    // Answers to the submissions fetch instead of the list (status and raw body); 0: none.
    int submissionsStatus = 0;
    QByteArray submissionsBody;
    // Submission fetches never answered.
    bool hangSubmissions = false;

private:
    StandInResponse history(const StandInRequest& request, const QStringList& parts, Account& account);
    StandInResponse tournaments(const StandInRequest& request, const QStringList& parts, Account& account);
    StandInResponse summary(const std::string& uid);

    std::map<std::string, Account> accounts_;
};

}  // namespace tallyhorn::test
