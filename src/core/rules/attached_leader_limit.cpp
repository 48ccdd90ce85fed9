/*
 * Decides how many Leaders may join one bodyguard unit, working from attachment links and the
 * wording of Leader profiles. Each Leader's description is reduced to a permission, the
 * permissions of a group are weighed together, and a group over the limit gives a message with the
 * bodyguard's name. Both public message functions share that last step; they differ in how they
 * gather leaders, one scanning for a single bodyguard, the other grouping a whole force by target
 * id first. Nothing here changes the list, and the returned pointers refer to selections it owns.
 */
#include "core/rules/attached_leader_limit.h"

#include "core/gamedata/profile.h"
#include "core/roster/army_list.h"
#include "core/roster/force.h"
#include "core/roster/selection.h"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <string_view>
#include <unordered_map>

namespace tallyhorn {
namespace {

// What the Leader text lets a second Leader do.
enum class Permission { none, oneOther, anyNumber };

// The text lower-cased, no-break spaces as blanks (the data writes "even if\u00A0one").
std::string leaderWords(std::string text) {
    // In UTF-8 this is two bytes, so each replacement shortens the text; searching again from the
    // same position is still right, because a blank now stands there.
    static const std::string noBreak = "\u00A0";
    for (std::size_t at = text.find(noBreak); at != std::string::npos; at = text.find(noBreak, at)) text.replace(at, noBreak.size(), " ");
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// Points into the selection's own profile, so it is valid only while that profile stays unchanged.
// A Leader profile without a description does not end the search; a later one may still supply it.
const std::string* leaderDescription(const Selection& unit) {
    if (!unit.profiles) return nullptr;
    for (const Profile& profile : *unit.profiles) {
        if (profile.name != "Leader") continue;
        for (const auto& characteristic : profile.characteristics) {
            std::string name = characteristic.name;
            for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            if (name == "description") return &characteristic.value;
        }
    }
    return nullptr;
}

// Only the words from the first "even if" to the next "attached" decide. "Even if one Captain has
// already been attached" gives oneOther, "even if one or more Captains have already been attached"
// gives anyNumber; a "one or more" elsewhere in the text changes nothing.
Permission permissionOf(const Selection& leader) {
    const std::string* description = leaderDescription(leader);
    if (!description) return Permission::none;
    const std::string words = leaderWords(*description);
    const std::size_t evenIf = words.find("even if");
    if (evenIf == std::string::npos || words.find("attached", evenIf) == std::string::npos) return Permission::none;
    const std::size_t sentenceEnd = words.find("attached", evenIf);
    if (words.substr(evenIf, sentenceEnd - evenIf).find("one or more") != std::string::npos) return Permission::anyNumber;
    return Permission::oneOther;
}

}  // namespace

bool AttachedLeaderLimit::isLeader(const Selection& unit) {
    return unit.profiles && std::any_of(unit.profiles->begin(), unit.profiles->end(), [](const Profile& p) { return p.name == "Leader"; });
}

std::vector<const Selection*> AttachedLeaderLimit::leadersOf(const ArmyList& list, const Selection& bodyguard) {
    std::vector<const Selection*> out;
    // Without this, an empty id would match units whose `attached` is present but empty.
    if (bodyguard.id.empty()) return out;
    for (const auto& force : list.forces()) {
        // The force is found by object identity, so a nested selection or a copy of the bodyguard
        // gets no leaders.
        const bool ownForce = std::any_of(force->selections.begin(), force->selections.end(),
                                          [&](const auto& s) { return s.get() == &bodyguard; });
        if (!ownForce) continue;
        for (const auto& s : force->selections)
            if (s.get() != &bodyguard && s->attached && *s->attached == bodyguard.id) out.push_back(s.get());
    }
    return out;
}

bool AttachedLeaderLimit::allows(const std::vector<const Selection*>& leaders) {
    // Units without a Leader profile (a support unit, a unit attached by a rule of its own) are
    // not Leaders and take no place.
    int counted = 0;
    bool permitted = false;
    for (const Selection* s : leaders) {
        if (!isLeader(*s)) continue;
        const Permission p = permissionOf(*s);
        // Such a Leader takes no place, but gives none to others either: with two plain Leaders
        // beside it, two are still counted and the group is refused.
        if (p == Permission::anyNumber) continue;
        ++counted;
        if (p == Permission::oneOther) permitted = true;
    }
    // One permission from either Leader is enough for a pair, whatever the order they were
    // attached in. Three counted Leaders fail even if all of them have oneOther.
    return counted <= 1 || (counted == 2 && permitted);
}

namespace {
std::optional<std::string> excessOf(const Selection& bodyguard, const std::vector<const Selection*>& leaders) {
    if (AttachedLeaderLimit::allows(leaders)) return std::nullopt;
    // Counts every Leader, also those allows() leaves out, so one anyNumber Leader with two plain
    // ones is reported as 3.
    const auto count = std::count_if(leaders.begin(), leaders.end(), [](const Selection* s) { return AttachedLeaderLimit::isLeader(*s); });
    return fmt::format("{}: An Attached Unit can only have one Leader, unless a Leader's own rule allows another (this attached unit has {}).",
                       bodyguard.name, count);
}
}  // namespace

std::optional<std::string> AttachedLeaderLimit::excessMessage(const ArmyList& list, const Selection& bodyguard) {
    if (bodyguard.attached && !bodyguard.attached->empty()) return std::nullopt;
    return excessOf(bodyguard, leadersOf(list, bodyguard));
}

std::vector<std::pair<const Selection*, std::string>> AttachedLeaderLimit::excessMessages(const ArmyList& list) {
    std::vector<std::pair<const Selection*, std::string>> out;
    // The keys are views of the selections' own `attached` strings, so the list must not change
    // while this map is in use.
    std::unordered_map<std::string_view, std::vector<const Selection*>> leadersById;
    for (const auto& force : list.forces()) {
        // A bodyguard is led only from its own force; one that is attached itself has no
        // problem of its own, so it never stands among the leaders it is asked about.
        leadersById.clear();
        for (const auto& s : force->selections)
            if (s->attached && !s->attached->empty()) leadersById[*s->attached].push_back(s.get());
        if (leadersById.empty()) continue;
        for (const auto& unit : force->selections) {
            if (unit->id.empty() || (unit->attached && !unit->attached->empty())) continue;
            const auto it = leadersById.find(unit->id);
            if (it == leadersById.end()) continue;
            if (auto message = excessOf(*unit, it->second)) out.emplace_back(unit.get(), std::move(*message));
        }
    }
    return out;
}

}  // namespace tallyhorn
