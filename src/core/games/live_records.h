#pragma once

// The records of a live two-device game as they cross the wire and sit in storage: the link of
// this device, the shared turn position with its deployment state, and the two enums of the
// session. Readers are lenient: they return nothing instead of throwing.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace tallyhorn {

struct GameScoreState;

// The state of the session socket.
enum class LiveConnection { online, connecting, offline };

// How a join ended.
enum class LiveJoinResult { joined, invalidCode, busy, notFound, unavailable, expired, failed };

std::string_view nameOf(LiveConnection value);
std::string_view nameOf(LiveJoinResult value);

// The active link of this device.
struct LiveLink {
    std::string code;      // the normalised join code
    std::string matchId;   // empty while a guest has not received it
    bool isHost = false;   // this device opened the lobby

    bool operator==(const LiveLink&) const = default;
    nlohmann::ordered_json toJson() const;
    std::string encode() const;
    static std::optional<LiveLink> tryDecode(std::string_view text);
};

// Deployment and start-of-battle state seen from the host.
struct LiveDeployment {
    std::optional<bool> d;  // the host deployed first
    std::optional<bool> f;  // the host took the first turn
    bool on = false;        // deployment is in progress
    bool hr = false;        // the host confirmed the start
    bool gr = false;        // the guest confirmed the start

    bool operator==(const LiveDeployment&) const = default;
    nlohmann::ordered_json toJson() const;
    static std::optional<LiveDeployment> tryParse(const nlohmann::ordered_json& value);

    // The game's state turned to the host's point of view.
    static LiveDeployment of(const GameScoreState& game, bool isHost);
    // The record turned back to this device's point of view; a null d or f keeps the game's.
    GameScoreState applyTo(const GameScoreState& game, bool isHost) const;
    bool matches(const GameScoreState& game, bool isHost) const;
};

// Where the shared game stands.
struct LiveTurn {
    std::int64_t seq = 0;                 // a device that moves the position sends the last known + 1
    std::int64_t round = 1;               // 1 to 5
    bool bottom = false;                  // the second half of the round
    std::vector<std::string> visited{};     // the turn keys reached so far
    std::optional<LiveDeployment> dep{};

    bool operator==(const LiveTurn&) const = default;
    nlohmann::ordered_json toJson() const;
    static std::optional<LiveTurn> tryParse(const nlohmann::ordered_json& value);

    static LiveTurn of(const GameScoreState& game, bool isHost, std::int64_t seq);
    // The game stands at this position (the visited keys are not compared).
    bool pointsAt(const GameScoreState& game, bool isHost) const;
};

// The four-character join code and its link.
struct LiveJoinCode {
    static constexpr std::string_view alphabet = "ABCDEFGHJKMNPQRSTUVWXYZ23456789";

    // Upper-cased, stripped of everything but A-Z and 0-9; the code when exactly four characters
    // of the alphabet remain, else nothing.
    static std::optional<std::string> normalize(std::string_view text);
    // The maker's web address (TALLYHORN_WEB_BASE overrides it) with "/live?c=" and the code.
    static std::string link(std::string_view code);
};

// Whether a frame acknowledges an end notice: it holds the compact text "t":"end_ok".
bool isLiveEndAcknowledgement(std::string_view frame);

}  // namespace tallyhorn
