/*
 * Keeps a choice of games as two lists without repeats, the chosen one a subset of the offered
 * one. The constructor sets up that rule, and `choose` and `initial` build on it, so comparing the
 * two sizes is enough to recognise a full choice.
 */
#include "core/social/feed_game_filter.h"

#include "core/gamedata/game_profiles.h"

#include <algorithm>

namespace tallyhorn {
namespace {

void addOnce(std::vector<std::string>& keys, const std::string& key) {
    if (std::find(keys.begin(), keys.end(), key) == keys.end()) keys.push_back(key);
}

}  // namespace

FeedGameFilter::FeedGameFilter(std::vector<std::string> offered, std::vector<std::string> chosen) {
    // Filled before `chosen_`, which is checked against it.
    for (const std::string& key : offered) addOnce(offered_, key);
    for (const std::string& key : chosen)
        if (std::find(offered_.begin(), offered_.end(), key) != offered_.end()) addOnce(chosen_, key);
}

bool FeedGameFilter::isChosen(const std::string& key) const {
    return std::find(chosen_.begin(), chosen_.end(), key) != chosen_.end();
}

std::optional<std::string> FeedGameFilter::query() const {
    if (!isOffered()) return std::nullopt;
    if (chosen_.size() >= offered_.size()) return std::string("all");
    std::string joined;
    // Walks the offered keys so that the order of choosing does not matter: with a, b, c offered,
    // choosing c then a gives "a,c".
    for (const std::string& key : offered_) {
        if (!isChosen(key)) continue;
        if (!joined.empty()) joined += ',';
        joined += key;
    }
    return joined;
}

std::string FeedGameFilter::label() const {
    // Tested first, so a single offered and chosen game also reads "All games", as does an empty
    // filter.
    if (chosen_.size() >= offered_.size()) return "All games";
    if (chosen_.size() == 1) return nameOf(chosen_.front());
    return std::to_string(chosen_.size()) + " games";
}

std::string FeedGameFilter::subfactionTerm() const {
    if (isOffered() && chosen_.size() == 1) {
        const GameProfile profile = GameProfiles::forGameKey(chosen_.front());
        if (!profile.subfactionTerm.empty()) return std::string(profile.subfactionTerm);
    }
    return "Detachment";
}

std::string FeedGameFilter::nameOf(std::string_view gameKey) {
    // Compares the profile's key rather than the given one, so each key that leads to this profile
    // gets the same name.
    const GameProfile profile = GameProfiles::forGameKey(gameKey);
    if (profile.gameKey == "wh40k") return "Warhammer 40,000";
    return std::string(profile.displayName);
}

FeedGameFilter FeedGameFilter::choose(const std::vector<std::string>& keys) const {
    FeedGameFilter next(offered_, keys);
    // None of the keys was offered, or none was given.
    if (next.chosen_.empty()) next.chosen_ = offered_;
    return next;
}

FeedGameFilter FeedGameFilter::initial(const std::vector<std::string>& offered, const std::vector<std::string>& installedSystemIds) {
    std::vector<std::string> installedKeys;
    // Several installed systems may belong to one game; its key is kept once.
    for (const std::string& id : installedSystemIds) addOnce(installedKeys, std::string(GameProfiles::forSystemId(id).gameKey));
    std::vector<std::string> chosen;
    for (const std::string& key : offered)
        if (std::find(installedKeys.begin(), installedKeys.end(), key) != installedKeys.end()) chosen.push_back(key);
    // Reached with nothing chosen only when no installed system matches an offered game.
    if (chosen.empty() && std::find(offered.begin(), offered.end(), "wh40k") != offered.end()) chosen.push_back("wh40k");
    if (chosen.empty()) chosen = offered;
    return FeedGameFilter(offered, chosen);
}

}  // namespace tallyhorn
