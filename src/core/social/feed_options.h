#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tallyhorn {

// Small rules of the community feed that need no screen.
struct FeedOptions {
    // The faction name alone: the part after the last " - " ("Imperium - Space Marines" gives
    // "Space Marines"); the empty text for none.
    static std::string simplifiedFaction(const std::optional<std::string>& name);
    // The faction filter's options: simplified, without empty names and repeats, sorted by
    // character codes (upper case before lower case).
    static std::vector<std::string> factionOptions(const std::vector<std::string>& names);
    // Whether a failure's text reads like a lost connection rather than a refusal.
    static bool looksLikeNetworkFailure(std::string_view failureText);
    // The feed's default sort: "following" for a signed-in reader, else "new".
    static std::string defaultSort(bool signedIn) { return signedIn ? "following" : "new"; }
};

}  // namespace tallyhorn
