#pragma once

// The match-history server's answers as the client reads them, apart from the client so that
// they build on nlohmann/json and the core alone.

#include "app/util/json.h"

#include <nlohmann/json.hpp>
#include "core/games/match_record.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tallyhorn {

// One answer of the records fetch.
struct RemoteMatchHistory {
    std::vector<MatchRecord> matches;
    std::vector<std::string> deletedIds;
    std::optional<std::string> serverTime;  // the cursor of the next delta fetch
    bool delta = false;                     // only the changes since the cursor sent
};

// A match another user recorded with this user as the opponent.
struct MatchInvite {
    std::string matchId;  // never empty
    std::optional<std::string> fromUserId;
    std::optional<std::string> fromUsername;
    std::string name;
    std::optional<DateTime> completedAt;
    Json payload = Json::object();  // the sender's record JSON

    // The sender's record, decoded on demand; nothing when the payload does not decode.
    std::optional<MatchRecord> record() const { return MatchRecord::tryDecode(payload); }
    // Nothing for a non-object or a missing or empty "matchId"; throws on a text key of
    // another type (the whole answer is then unusable).
    static std::optional<MatchInvite> tryParse(const Json& element);
};

// Wins, losses and draws of one list.
struct MatchSummary {
    std::int64_t wins = 0;
    std::int64_t losses = 0;
    std::int64_t draws = 0;
    bool operator==(const MatchSummary&) const = default;
};

// The readers of the answers; each throws std::runtime_error on a malformed body and skips a
// single record it cannot take.
RemoteMatchHistory readMatchHistoryAnswer(const Json& answer);
std::vector<MatchInvite> readMatchInvitesAnswer(const Json& answer);
std::map<std::string, MatchSummary> readMatchSummaryAnswer(const Json& answer);
// What accepting an invite answers: the server's copy of the record, when it sent a readable one.
std::optional<MatchRecord> readInviteAcceptAnswer(std::string_view body);

}  // namespace tallyhorn
