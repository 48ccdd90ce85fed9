/*
 * Builds an index from server force to list in one pass over the lists, then takes each match
 * through a fixed order of checks, and the first that gives a list ends the search for that match.
 * Doubt never picks a list: two lists tied to one force, or two with equal content, give no answer
 * by that route. A match that no check settles gets no entry in the result. The content check
 * compares units as sorted texts.
 */
#include "core/drumvale/match/dru_list_matches.h"

#include <algorithm>
#include <nlohmann/json.hpp>
#include <vector>

namespace tallyhorn::DruListMatches {
namespace {

// The force a list stands for on this account's server, when its tie was made under it.
std::optional<std::string> forceIdOf(const DruListForce& list, const std::string& accountId) {
    // A force id means something only under the account its tie was made with. An empty account id
    // matches no tie, not even one whose account is empty too.
    if (!list.tie || accountId.empty() || list.tie->account != accountId) return std::nullopt;
    return list.tie->id;
}

std::optional<std::string> playedForceId(const DruMatch& match) {
    const DruJson* you = dru_read::member(match.json(), "you");
    if (!you || !you->is_object()) return std::nullopt;
    return dru_read::string(dru_read::member(*you, "forceId"));
}

std::string unitText(const std::string& unit, const std::optional<std::string>& loadout,
                     const std::optional<std::string>& upgrade, bool wargearCounts) {
    // Both bars are written even when a part is absent, so the parts cannot trade places: unit a
    // with only loadout b gives "a|b|", with only upgrade b "a||b".
    std::string text = unit + "|";
    if (wargearCounts && loadout) text += *loadout;
    text += "|";
    if (upgrade) text += *upgrade;
    return text;
}

}  // namespace

bool sameForce(const DruForceSnapshot& snapshot, const DruForcePayload& payload) {
    if (!snapshot.factionKey) return false;
    // The subfactions are compared as optionals: absent on both sides is equal, absent on one side
    // is not.
    if (*snapshot.factionKey != payload.faction || snapshot.subfactionKey != payload.subfaction) return false;
    if (snapshot.units.size() != payload.units.size()) return false;
    bool wargearCounts = false;
    // The whole snapshot is scanned before any text is built, because one recorded loadout makes
    // loadouts count for all units on both sides. If none was recorded, the list's loadouts are
    // ignored, or no list with loadouts could match.
    for (const DruSnapshotUnit& unit : snapshot.units) {
        if (!unit.unitKey) return false;
        wargearCounts = wargearCounts || unit.wargearSetId.has_value();
    }
    std::vector<std::string> played;
    std::vector<std::string> listed;
    played.reserve(snapshot.units.size());
    listed.reserve(payload.units.size());
    for (const DruSnapshotUnit& unit : snapshot.units)
        played.push_back(unitText(*unit.unitKey, unit.wargearSetId, unit.upgradeId, wargearCounts));
    for (const DruForceUnit& unit : payload.units) listed.push_back(unitText(unit.unit, unit.loadout, unit.upgrade, wargearCounts));
    // The order of units does not matter; duplicates must match in number.
    std::sort(played.begin(), played.end());
    std::sort(listed.begin(), listed.end());
    return played == listed;
}

std::map<std::string, std::string> attribute(const std::string& accountId, std::span<const DruListForce> lists,
                                             std::span<const DruMatch> matches,
                                             const std::map<std::string, std::string>& pins) {
    std::vector<std::string> living;
    std::map<std::string, std::optional<std::string>> listOfForce;  // none: two lists share it
    for (const DruListForce& list : lists) {
        living.push_back(list.id);
        const std::optional<std::string> force = forceIdOf(list, accountId);
        if (!force) continue;
        // A second list with the same force empties the entry but leaves the key, so a third list
        // finds it taken and it stays empty. Erasing the key would let the third list claim the
        // force alone.
        auto [it, inserted] = listOfForce.emplace(*force, list.id);
        if (!inserted) it->second.reset();
    }
    const auto lives = [&](const std::string& id) { return std::find(living.begin(), living.end(), id) != living.end(); };

    std::map<std::string, std::string> out;
    for (const DruMatch& match : matches) {
        const std::string id = match.id();
        const std::optional<std::string> played = playedForceId(match);
        if (played) {
            // A force shared by several lists has an empty entry and falls through to the pins and
            // then to the content.
            if (auto it = listOfForce.find(*played); it != listOfForce.end() && it->second) {
                out[id] = *it->second;
                continue;
            }
        }
        // A pin is taken without comparing forces again, but only while its list is among those
        // given; a pin to a list that is gone leaves the match to the content check.
        if (auto pin = pins.find(id); pin != pins.end() && lives(pin->second)) {
            out[id] = pin->second;
            continue;
        }
        const std::optional<DruForceSnapshot> own = match.force(match.yourNumber());
        if (!own) continue;
        const DruListForce* found = nullptr;
        int counting = 0;
        for (const DruListForce& list : lists) {
            if (!list.payload) continue;
            // A list that stands for another force of this account did not play a match whose
            // force is known.
            if (played) {
                // Only a tie to a different force under this account rules a list out. Untied
                // lists and those tied under another account are still compared by content.
                const std::optional<std::string> force = forceIdOf(list, accountId);
                if (force && *force != *played) continue;
            }
            if (!sameForce(*own, *list.payload)) continue;
            found = &list;
            // Two hits already settle that the content is ambiguous; the list found last is then
            // not used.
            if (++counting > 1) break;
        }
        if (counting == 1) out[id] = found->id;
    }
    return out;
}

}  // namespace tallyhorn::DruListMatches
