#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "core/gamedata/game_data_ids.h"

namespace tallyhorn {

// Where a list's points limit comes from.
enum class PointsLimitSource {
    battleSizeName,  // the battle-size selection of the list's forces
    gameData,        // the list's stored cost limit named "pts"
    none,            // the list has no points limit
};

// Which reference source serves the game.
enum class ReferenceKind { none, thirtyNineK, vuvi40v, catalogueDerived };

// Which damage calculator the list panels offer.
enum class DamageCalcKind { none, mathhammer40k, druCalculator };

// Which play or match-tracking mode belongs to the game.
enum class PlayKind { none, tracker11e, druMatchHistory };

// "PointsLimitSource.gameData", "ReferenceKind.vuvi40v" and so on.
std::string_view toString(PointsLimitSource value);
std::string_view toString(ReferenceKind value);
std::string_view toString(DamageCalcKind value);
std::string_view toString(PlayKind value);

// How one game system differs from the others: terms shown to the user, where points limits come
// from, and which reference, calculator, play mode and list features belong to it.
//
// A profile is an immutable value that is cheap to copy. Its texts are string views: for the
// built-in profiles they point at constants (a lookup allocates nothing), for a generic profile
// at one small buffer that every copy of the profile shares. So a view taken from a profile is
// valid while some copy of that profile lives; copy the text into a std::string to keep it longer
// (never keep a view of a temporary such as `GameProfiles::forSystemId(id).displayName`).
struct GameProfile {
    std::string_view id;                  // "wh40k-10e", "wh40k-11e", "drumvale" or a base id
    std::string_view gameKey;             // shared by all editions of a game ("wh40k")
    std::string_view displayName;         // "Warhammer 40,000 10th Edition"
    std::string_view shortName;           // badge text ("10e", "Dru"); empty for generic games
    Edition edition = Edition::none();    // none() for games without editions
    std::string_view subfactionTerm;      // "Detachment", "Subfaction"; empty: no subfactions
    std::string_view subfactionHostName;  // name of the selection holding the subfactions
    std::string_view upgradeTerm;         // "Enhancement", "Upgrade"
    std::string_view factionTerm;         // "Catalogue", "Faction"
    std::string_view pointsUnit;          // text after a points value ("pts")
    PointsLimitSource pointsLimitSource = PointsLimitSource::none;
    ReferenceKind referenceKind = ReferenceKind::none;
    DamageCalcKind damageCalcKind = DamageCalcKind::none;
    PlayKind playKind = PlayKind::none;
    bool hasHobbyTracking = false;        // painting-progress features apply
    bool hasIntegrations = false;         // exports to outside viewers and reference tools
    bool supportsHomebrew = false;        // homebrew packs can be made on the game system
    bool requiresWarlord = false;         // force validation applies the Warlord rule
    bool requiresDisposition = false;     // a list with a detachment needs a disposition
    bool usesSharedCategories = false;    // editor categories from the game system's shared ones
    bool canShare = false;                // web link, QR code and posts to the public profile
    bool tracksDataVersion = false;       // lists are stamped with and reconciled to data versions
    bool canFreeze = false;               // list menus offer "Freeze"

    // Owns the texts of a generic profile; null for the built-in ones.
    std::shared_ptr<const char[]> storage;

    bool isWh40k() const { return gameKey == "wh40k"; }
    bool isDrumvale() const { return id == "drumvale"; }

    // "GameProfile(<id>)".
    std::string toString() const;

    // Profiles are equal when their ids are, so a generic profile built twice compares equal.
    friend bool operator==(const GameProfile& a, const GameProfile& b) { return a.id == b.id; }
};

// The built-in profiles and the lookup of a game system's profile.
struct GameProfiles {
    static const GameProfile& wh40k10e();
    static const GameProfile& wh40k11e();
    static const GameProfile& drumvale();

    // The profile of a game-system id (the data branch after "_" never matters): the empty id
    // gives defaultProfile(); an id whose base contains "wh40k-11e" / "wh40k-10e" the 11th / 10th
    // edition; a base id in the known-system table its profile; "drumvale" Drumvale; anything
    // else generic(base id).
    static GameProfile forSystemId(std::string_view gameSystemId);
    // The profile of a game key: empty or "wh40k" gives the 10th edition, else forSystemId(key).
    static GameProfile forGameKey(std::string_view gameKey);
    // A new profile for a game without a built-in one: id and game key are the base id, the
    // display name its tidied form ("horus-heresy" -> "Horus Heresy").
    static GameProfile generic(std::string_view baseId);
    // The 10th-edition profile.
    static const GameProfile& defaultProfile() { return wh40k10e(); }

    // The built-in profile of a known game-system id (the table is keyed by lower-case ids), or
    // null.
    static const GameProfile* knownSystem(std::string_view lowerCaseSystemId);

    // Whether the game system is Warhammer 40,000: its whole id, lower-cased, is in the
    // known-system table, or its name contains "Warhammer 40,000".
    static bool isWh40kGameSystem(std::string_view gameSystemId, std::string_view gameSystemName);
};

}  // namespace tallyhorn

template <>
struct std::hash<tallyhorn::GameProfile> {
    std::size_t operator()(const tallyhorn::GameProfile& p) const noexcept {
        return std::hash<std::string_view>{}(p.id);
    }
};
