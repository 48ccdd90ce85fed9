#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tallyhorn {

// The community feed's choice of games: the game keys the server offers, in its order, and the
// chosen ones. A value: every change makes a new filter. A choice never ends empty: `choose` and
// `initial` fall back to every offered game.
class FeedGameFilter {
public:
    FeedGameFilter() = default;
    // Repeated offered keys are kept once (first place), so that a full choice is still seen as
    // full; chosen keys that are not offered are dropped.
    FeedGameFilter(std::vector<std::string> offered, std::vector<std::string> chosen);

    const std::vector<std::string>& offered() const { return offered_; }
    // In the order they were chosen.
    const std::vector<std::string>& chosen() const { return chosen_; }

    // More than one game: the feed offers a choice.
    bool isOffered() const { return offered_.size() > 1; }
    // The feed requests' "game" value: none without a choice, "all" for a full choice, else the
    // chosen keys in the offered order joined by ",".
    std::optional<std::string> query() const;
    bool isNarrowed() const { return isOffered() && chosen_.size() < offered_.size(); }
    // "All games", the one chosen game's name, or "<n> games".
    std::string label() const;
    // The name of the detachment filter: the one chosen game's subfaction term, else "Detachment".
    std::string subfactionTerm() const;

    // The display name of a game key ("Warhammer 40,000" for every edition of it).
    static std::string nameOf(std::string_view gameKey);

    // The same offered keys with the given ones chosen (in the given order); when none of them
    // is offered, all offered keys.
    FeedGameFilter choose(const std::vector<std::string>& keys) const;
    // The first choice: the offered games that an installed game system plays, else "wh40k"
    // alone when offered, else all.
    static FeedGameFilter initial(const std::vector<std::string>& offered, const std::vector<std::string>& installedSystemIds);

    bool operator==(const FeedGameFilter&) const = default;

private:
    bool isChosen(const std::string& key) const;

    std::vector<std::string> offered_;
    std::vector<std::string> chosen_;
};

}  // namespace tallyhorn
