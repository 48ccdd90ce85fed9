#pragma once

#include <nlohmann/json_fwd.hpp>

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tallyhorn {

// What a set-up record holds besides its step.
struct LiveSetupOptions {
    std::optional<std::string> layoutLetter{};
    bool layoutRandom = false;
    bool detailsKnown = false;  // the four match details below are sent only when known
    bool wtcScoring = false;
    bool isEvent = false;
    bool hostBattleReady = true;
    bool guestBattleReady = true;
};

// The set-up a live game's host proposes, step by step, and both devices show: a JSON object
// carried as the data of a "lobby" setup message.
class LiveSetup {
public:
    using Options = LiveSetupOptions;
    using Line = std::pair<std::string, std::string>;  // label, value

    // A new record for `step` ("layout", "guide", "details" or "confirm").
    static nlohmann::ordered_json build(const std::string& step, const Options& options = {});
    // One sentence on where the host (`name`) is.
    static std::string headline(const nlohmann::ordered_json& setup, const std::string& name);
    // The label and value rows, seen from the guest's side when `asGuest`, `name` the other player.
    static std::vector<Line> lines(const nlohmann::ordered_json& setup, bool asGuest, const std::string& name);
};

}  // namespace tallyhorn
