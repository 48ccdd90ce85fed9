#pragma once

#include "app/games/match_history_answers.h"
#include "app/sync/synced_collection_api.h"
#include "app/util/json.h"
#include "core/games/match_record.h"

#include <map>
#include <optional>
#include <string>
#include <vector>
#include <nlohmann/json.hpp>

namespace tallyhorn {

struct InviteResponse {
    bool ok = false;
    std::optional<MatchRecord> record;  // the server's copy after an acceptance, when it sent one
};

// The client of the match-history endpoints of the maker's API server. Every operation gives
// its neutral result (nothing or false) on failure, logged, and sends nothing without
// authorization (the public summary excepted).
class MatchHistoryApiService : public SyncedCollectionApi {
public:
    using SyncedCollectionApi::SyncedCollectionApi;
    ~MatchHistoryApiService() override { onClose(); }
    std::string logTag() const override { return "[MatchHistoryApi]"; }

    // A delta since the cursor, or everything without one.
    Future<std::optional<RemoteMatchHistory>> getAll(std::optional<std::string> since);
    Future<bool> insert(MatchRecord record);
    Future<bool> deleteRemote(std::string matchId);
    Future<std::optional<std::vector<MatchInvite>>> getInvites();
    Future<InviteResponse> respondInvite(std::string matchId, bool accept);
    // Sent without authorization: another user's public record per list.
    Future<std::optional<std::map<std::string, MatchSummary>>> getPublicSummary(std::string userId);

    // The readers of the answers; throw on a malformed body.
    static RemoteMatchHistory readAll(const Json& answer);
    static std::vector<MatchInvite> readInvites(const Json& answer);
    static std::map<std::string, MatchSummary> readSummary(const Json& answer);
    // The upload body: name, both times and the whole record.
    static Json insertBody(const MatchRecord& record);
};

}  // namespace tallyhorn
