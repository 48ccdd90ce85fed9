/*
 * Decides which profiles carry a use counter, builds the ids that uses are counted under, and
 * reads and writes the counts as text. counterFor ties the rules together: it picks the kind from
 * the table and the profile's text, finds the owning selection in the tile's tree, and looks the
 * id up in the UsageCounts it is given. The tile markers build their ids through the same
 * usageIdOf, so both sides meet on the same entries. Nothing is kept here between calls; increment
 * and decrement change the map passed in.
 */
#include "core/view/in_game_usage.h"

#include <charconv>
#include <vector>

#include "core/roster/lower_case.h"
#include "core/roster/selection.h"
#include "core/util/text_utils.h"

namespace tallyhorn {

namespace {

// The first characteristic wins when a name repeats. The pointer leads into the profile and is
// good only as long as that is.
const Characteristic* firstNamed(const Profile& profile, std::string_view name) {
    for (const auto& c : profile.characteristics)
        if (c.name == name) return &c;
    return nullptr;
}

// A missing characteristic and an empty one look the same to the callers.
std::string profileValue(const Profile& profile, std::string_view name) {
    const Characteristic* c = firstNamed(profile, name);
    return c ? c->value : std::string();
}

// Selections with the same entryId below one top-level selection share a key, and so share the
// count of a profile.
std::string ownerKey(const Selection& owner) { return owner.entryId.empty() ? owner.id : owner.entryId; }

// A selection's own profiles are tried before its children, and the first hit ends the search. A
// match by name and type in an earlier selection therefore wins over a match by id in a later one.
const Selection* findIn(const Selection& selection, const Profile& profile) {
    if (selection.profiles)
        for (const auto& p : *selection.profiles)
            if (p.id == profile.id || (p.name == profile.name && p.typeName == profile.typeName)) return &selection;
    for (const auto& child : selection.children())
        if (const Selection* found = findIn(*child, profile)) return found;
    return nullptr;
}

std::string usageIdOf(const Selection& selection, const Profile& profile, const Selection& topLevel) {
    // Top "t1", owner entry "e5" and profile "p9" give "t1::e5::p9". Stored counts are found by
    // this text, so a change of its form loses them.
    return topLevel.id + "::" + ownerKey(selection) + "::" + profile.id;
}

}  // namespace

std::int64_t UsageCounts::weaponUsedCount(std::string_view id) const {
    const auto* v = usedWeaponCounts.find(id);
    return v ? *v : 0;
}

std::int64_t UsageCounts::abilityUsedCount(std::string_view id) const {
    const auto* v = usedAbilityCounts.find(id);
    return v ? *v : 0;
}

void UsageCounts::clear() {
    usedWeaponCounts = {};
    usedAbilityCounts = {};
}

std::string InGameUsage::weaponId(const Selection& owner, const Profile& profile, const Selection& topLevel) {
    return usageIdOf(owner, profile, topLevel);
}

bool InGameUsage::hasOneShotKeyword(const Profile& profile) {
    const std::string value = profileValue(profile, "Keywords");
    if (value.empty() || value == "-") return false;
    std::string_view rest = value;
    while (true) {
        const auto at = rest.find(", ");
        const std::string_view part = rest.substr(0, at);
        // The whole keyword must match, in any letter case: "Blast, One Shot" counts, "One Shot
        // Blast" does not.
        if (lowerCased(TextUtils::trim(part)) == "one shot") return true;
        if (at == std::string_view::npos) return false;
        rest.remove_prefix(at + 2);
    }
}

bool InGameUsage::hasOncePerBattleDescription(const Profile& profile) {
    const std::string value = profileValue(profile, "Description");
    if (value.empty() || value == "-") return false;
    const std::string lower = lowerCased(value);
    // "once per battle" is also the start of "once per battle round", so the second search is
    // needed to tell them apart. The longer phrase anywhere in the text makes the answer false.
    return lower.find("once per battle") != std::string::npos &&
           lower.find("once per battle round") == std::string::npos;
}

bool InGameUsage::isWeaponProfile(const Profile& profile) {
    return lowerCased(profile.typeName).find("weapon") != std::string::npos;
}

bool InGameUsage::isAbilityProfile(const Profile& profile) {
    // "Abilities" does not contain "ability", hence the test of its own; that one is
    // case-sensitive.
    return profile.typeName == "Abilities" || lowerCased(profile.typeName).find("ability") != std::string::npos;
}

UsageCountMap InGameUsage::parseCounts(std::string_view text) {
    UsageCountMap out;
    std::size_t start = 0;
    while (start <= text.size()) {
        const auto comma = text.find(',', start);
        const std::string_view item = text.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start);
        // Moved on before the item is looked at, so that each `continue` below goes to the next
        // item. One past the size ends the loop after the last item.
        start = comma == std::string_view::npos ? text.size() + 1 : comma + 1;
        // The last colon parts id and count, because ids contain colons themselves: "t1::e5::p9:2"
        // is 2 uses of "t1::e5::p9".
        const auto colon = item.rfind(':');
        std::string id;
        std::int64_t count = 1;
        if (item.empty()) continue;   // "a:1,,b:2" or an empty text: nothing can be used under an empty id
        if (colon == std::string_view::npos) {
            id = std::string(item);
        } else {
            // Items such as ":3" and "a:" lack an id or a count and are skipped.
            if (colon == 0 || colon + 1 == item.size()) continue;
            id = std::string(item.substr(0, colon));
            const std::string_view digits = item.substr(colon + 1);
            std::int64_t parsed = 0;
            const auto* begin = digits.data();
            const auto* end = digits.data() + digits.size();
            // std::from_chars does not accept a leading plus, so it is stepped over first.
            if (!digits.empty() && digits.front() == '+') ++begin;   // a sign is part of a whole number
            auto [ptr, ec] = std::from_chars(begin, end, parsed);
            // A count that is not wholly a number, or overflows, is taken as one use: "a:2b" gives
            // 1, not 2.
            count = (ec == std::errc() && ptr == end && begin != end) ? parsed : 1;
        }
        // "a:0" and "a:-2" do parse and are dropped here, so the map holds positive counts only.
        if (count > 0) out.set(std::move(id), count);
    }
    return out;
}

// An id must not contain a comma, since parseCounts would split it there.
std::string InGameUsage::formatCounts(const UsageCountMap& counts) {
    std::string out;
    for (const auto& [id, count] : counts) {
        if (!out.empty()) out += ',';
        out += id;
        out += ':';
        out += std::to_string(count);
    }
    return out;
}

// The prefixes are part of the stored form: marks saved under one are not found again once it is
// changed.
std::string InGameUsage::weaponsKey(std::string_view listId, bool isOpponent) {
    return std::string(isOpponent ? "used_weapons_opponent_" : "used_weapons_player1_") + std::string(listId);
}

std::string InGameUsage::abilitiesKey(std::string_view listId, bool isOpponent) {
    return std::string(isOpponent ? "used_abilities_opponent_" : "used_abilities_player1_") + std::string(listId);
}

std::string InGameUsage::legacyWeaponsKey(std::string_view listId) { return "used_weapons_" + std::string(listId); }

std::string InGameUsage::legacyAbilitiesKey(std::string_view listId) { return "used_abilities_" + std::string(listId); }

const Selection* InGameUsage::findSelectionContainingProfile(const Selection& root, const Profile& profile) {
    return findIn(root, profile);
}

// A one-shot weapon can be used once per item of the selection: number 3 gives 3. A number below
// 2, or no such weapon, gives 1.
std::int64_t InGameUsage::maxWeaponCountForSelection(const Selection& selection) {
    if (!selection.profiles) return 1;
    for (const auto& p : *selection.profiles)
        if (isWeaponProfile(p) && hasOneShotKeyword(p)) return selection.number >= 2 ? selection.number : 1;
    return 1;
}

std::int64_t InGameUsage::usedWeaponCountForSelection(const UsageCounts& store, const Selection& selection,
                                                      const Selection& topLevel) {
    if (store.usedWeaponCounts.empty() || !selection.profiles) return 0;
    std::int64_t sum = 0;
    // Adds up the one-shot weapons of this selection alone; children are not visited.
    for (const auto& p : *selection.profiles)
        if (isWeaponProfile(p) && hasOneShotKeyword(p))
            sum += store.weaponUsedCount(usageIdOf(selection, p, topLevel));
    return sum;
}

bool InGameUsage::hasUsedWeapons(const UsageCounts& store, const Selection& selection, const Selection& topLevel) {
    if (store.usedWeaponCounts.empty() || !selection.profiles) return false;
    // Unlike the sum above, this asks for no keyword: a count on any weapon profile is enough.
    for (const auto& p : *selection.profiles)
        if (isWeaponProfile(p) && store.weaponUsedCount(usageIdOf(selection, p, topLevel)) > 0) return true;
    return false;
}

bool InGameUsage::hasUsedAbilities(const UsageCounts& store, const Selection& selection, const Selection* topLevel) {
    if (store.usedAbilityCounts.empty()) return false;
    // The top is fixed at the first call and handed down. If each child became its own top, its
    // ids would begin with the wrong part and find no count.
    const Selection& top = topLevel ? *topLevel : selection;
    if (selection.profiles)
        for (const auto& p : *selection.profiles)
            if (isAbilityProfile(p) && store.abilityUsedCount(usageIdOf(selection, p, top)) >= 1) return true;
    for (const auto& child : selection.children())
        if (hasUsedAbilities(store, *child, &top)) return true;
    return false;
}

std::string InGameUsage::Counter::labelSuffix() const {
    if (used <= 0) return {};
    // The number is left out when only one use is possible: limit 1 reads " (used)", limit 3 with
    // 2 used reads " (2 used)".
    if (limit == 1) return " (used)";
    return " (" + std::to_string(used) + " used)";
}

InGameUsage::Counter InGameUsage::counterFor(const UsageCounts& store, const Profile& profile, const Selection& tile,
                                             bool isWeaponTable, bool isOtherTable, std::int64_t count) {
    Counter counter;
    if (isWeaponTable && hasOneShotKeyword(profile)) counter.kind = UsageKind::oneShotWeapon;
    else if (isOtherTable && isAbilityProfile(profile) && hasOncePerBattleDescription(profile))
        counter.kind = UsageKind::oncePerBattleAbility;
    else return counter;
    // The tile is both the tree searched and the top-level part of the id.
    const Selection* owner = findSelectionContainingProfile(tile, profile);
    counter.limit = count;
    // For an ability the owner's number replaces the count from the table when it is above one; a
    // weapon keeps the table's count.
    if (counter.kind == UsageKind::oncePerBattleAbility && owner && owner->number > 1) counter.limit = owner->number;
    // Without an owner the kind and limit are still reported, but the id stays empty and the use
    // count 0.
    if (!owner) return counter;
    counter.id = abilityId(*owner, profile, tile);
    counter.used = counter.kind == UsageKind::oneShotWeapon ? store.weaponUsedCount(counter.id)
                                                            : store.abilityUsedCount(counter.id);
    return counter;
}

bool InGameUsage::increment(UsageCountMap& map, const std::string& id, std::int64_t max) {
    const std::int64_t* c = map.find(id);
    const std::int64_t current = c ? *c : 0;
    // A stored count already above `max` is left as it is, and a `max` of 0 refuses the first use.
    if (current >= max) return false;
    map.set(id, current + 1);
    return true;
}

bool InGameUsage::decrement(UsageCountMap& map, const std::string& id) {
    const std::int64_t* c = map.find(id);
    if (!c || *c <= 0) return false;
    // The entry goes rather than staying at 0, so an empty map means no uses, which the early
    // returns above rely on.
    if (*c == 1) map.erase(id);
    else map.set(id, *c - 1);
    return true;
}

}  // namespace tallyhorn
