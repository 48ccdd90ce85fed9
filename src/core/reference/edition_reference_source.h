#pragma once

#include "core/gamedata/game_profiles.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tallyhorn {

// The per-game words of the reference screens.
struct ReferenceTerms {
    GameProfile profile;

    std::string rules() const;
    std::string factionRules() const;
    std::string subfactionRules() const;
    std::string upgrades() const;
    std::string subfactions() const;
    bool hasSubfactions() const { return !profile.subfactionTerm.empty(); }
    // "<n> pts".
    std::string points(std::int64_t n) const;
    std::string searchHint() const;
};

// Where one game system's reference comes from: a small value of three fields; every other
// member is derived on each read. The provider object lives in the services layer
// (ReferenceSourceResolver::providerOf), so this value stays free of it.
struct EditionReferenceSource {
    Edition edition = Edition::none();
    std::optional<GameProfile> gameProfile;  // absent when made from an edition alone
    std::optional<std::string> systemId;     // the installed id with its branch ("wh40k-11e_main")

    // A source for an installed system id: its profile, that profile's edition and the id.
    static EditionReferenceSource forSystemId(const std::string& systemId);
    // A source of an edition alone (no profile, no system id).
    static EditionReferenceSource forEdition(Edition edition) { return {edition, std::nullopt, std::nullopt}; }

    ReferenceKind kind() const;
    bool isAvailable() const;
    // The kind's name, ":" and the edition id (or, for catalogue-derived games, the system id).
    std::string cacheKey() const;
    GameProfile profile() const;
    ReferenceTerms terms() const { return ReferenceTerms{profile()}; }
    std::string unavailableMessage() const;
};

// The stored name of a reference kind ("thirtyNineK", "vuvi40v", "catalogueDerived", "none").
std::string referenceKindName(ReferenceKind kind);

// The branch of an installed id: the text after the last "_", else "main".
std::string systemIdBranch(const std::string& systemId);

// One entry of the Reference tab's game picker.
struct ReferenceGameChoice {
    std::string systemId;
    std::string label;
    std::string key;  // the cache key of the choice's source

    friend bool operator==(const ReferenceGameChoice&, const ReferenceGameChoice&) = default;
};

// The picker's entries for the installed ids: one per reference source, empty unless at least
// two different games have a reference; Warhammer 40,000 first.
std::vector<ReferenceGameChoice> referenceGameChoices(const std::vector<std::string>& installedIds);

// The Reference tab's choice of game. `installedIds` empty means every id counts as installed;
// `installedKnown` false means the controller could not be reached.
struct ReferenceTabInputs {
    std::string pickedId;
    EditionReferenceSource active;
    std::vector<std::string> installedIds;
    bool installedKnown = true;
};
EditionReferenceSource chooseReferenceTabSource(const ReferenceTabInputs& inputs);

}  // namespace tallyhorn
