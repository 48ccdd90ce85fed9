#pragma once

#include "app/account/authenticated_api_service.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace tallyhorn {

class LiveSocket;

// The client of the maker's live-game endpoints: the lobby call and the live socket.
class LiveGameApiService : public AuthenticatedApiService {
public:
    static constexpr std::chrono::seconds kOpenLimit{15};
    static constexpr std::chrono::seconds kPingEvery{20};
    // The largest message (and frame) taken from the socket: a full "sync" of a long game, or a
    // list frame at its 200 KB payload cap, with room to spare. Longer ones end the connection.
    static constexpr std::int64_t kMaxMessageBytes = 1024 * 1024;

    LiveGameApiService();
    explicit LiveGameApiService(Dependencies deps);

    std::string logTag() const override { return "[LiveGameApi]"; }

    // A new lobby's join code, or nothing (signed out, refused, unreadable answer; logged).
    virtual Future<std::optional<std::string>> createLobby(std::string matchId);
    // An open socket for the session of `code`, or null (signed out, refused, no answer within
    // 15 s; logged without the code or the token).
    virtual Future<std::shared_ptr<LiveSocket>> connect(std::string code);

    // The socket address of a code: the API base with http turned into ws; nothing when the
    // base would send the token unencrypted to anything but the loopback address.
    static std::optional<std::string> socketUrl(const std::string& apiBase, const std::string& code);

private:
    Clock& clock() const;
    Clock* clock_;
};

}  // namespace tallyhorn
