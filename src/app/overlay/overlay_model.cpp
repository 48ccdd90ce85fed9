/*
 * Turns the overlay's settings and list state into JSON, and reads the settings back from it. The
 * state is built from the inside out: OverlayState::toJson asks for each list, a list for its
 * units, stratagems and rules, a unit for its profiles, and each call returns a finished value
 * that its caller places in its own object. ordered_json keeps insertion order, so the order of
 * the assignments is the order of the keys in the text, and moving a line changes the output. An
 * unset optional keeps its key, with null as the value.
 */
#include "app/overlay/overlay_model.h"

#include <nlohmann/json.hpp>

#include <stdexcept>

namespace tallyhorn {
namespace {

using OJson = nlohmann::ordered_json;

// A text that is set but empty stays "", apart from null. Both arms name OJson because a
// conditional needs one common type.
OJson nullable(const std::optional<std::string>& text) { return text ? OJson(*text) : OJson(nullptr); }

OJson toJson(const OverlayRule& rule) {
    OJson j = OJson::object();
    j["id"] = rule.id;
    j["name"] = rule.name;
    j["description"] = rule.description;
    return j;
}

OJson rulesJson(const std::vector<OverlayRule>& rules) {
    OJson a = OJson::array();
    for (const auto& r : rules) a.push_back(toJson(r));
    return a;
}

OJson toJson(const OverlayProfile& profile) {
    OJson j = OJson::object();
    j["name"] = profile.name;
    j["typeName"] = profile.typeName;
    OJson chars = OJson::array();
    for (const auto& c : profile.characteristics) {
        OJson cj = OJson::object();
        cj["name"] = c.name;
        cj["value"] = c.value;
        chars.push_back(std::move(cj));
    }
    j["characteristics"] = std::move(chars);
    // A count of 0 is written as 0; null is kept for a profile without a count.
    j["count"] = profile.count ? OJson(*profile.count) : OJson(nullptr);
    return j;
}

OJson profilesJson(const std::vector<OverlayProfile>& profiles) {
    OJson a = OJson::array();
    for (const auto& p : profiles) a.push_back(toJson(p));
    return a;
}

OJson toJson(const OverlayStratagem& s) {
    OJson j = OJson::object();
    j["id"] = s.id;
    j["name"] = s.name;
    j["cpCost"] = s.cpCost;
    j["whenRules"] = nullable(s.whenRules);
    j["targetRules"] = nullable(s.targetRules);
    j["effectRules"] = nullable(s.effectRules);
    j["restrictionRules"] = nullable(s.restrictionRules);
    j["secondaryEffect"] = nullable(s.secondaryEffect);
    j["secondaryEffectAdditionalCpCost"] = s.secondaryEffectAdditionalCpCost;
    return j;
}

// Looks a key up and checks its type before converting, so that a mismatch throws an error naming
// the key. T comes from the fallback: bool and double have their own branches and the rest is
// taken as text, so an int fallback would not compile. On a value that is no object, find()
// returns end() and the fallback would come back silently, which is why fromJson tests for an
// object first.
template <class T>
T read(const nlohmann::json& json, const char* key, T fallback) {
    auto it = json.find(key);
    if (it == json.end() || it->is_null()) return fallback;
    if constexpr (std::is_same_v<T, bool>) {
        if (!it->is_boolean()) throw std::invalid_argument(std::string("\"") + key + "\" is not a boolean");
        return it->get<bool>();
    } else if constexpr (std::is_same_v<T, double>) {
        // Whole numbers count too: a stored 2 is read as 2.0.
        if (!it->is_number()) throw std::invalid_argument(std::string("\"") + key + "\" is not a number");
        return it->get<double>();
    } else {
        if (!it->is_string()) throw std::invalid_argument(std::string("\"") + key + "\" is not a text");
        return it->get<std::string>();
    }
}

}  // namespace

OJson OverlaySettings::toJson() const {
    OJson j = OJson::object();
    j["useSeparateSources"] = useSeparateSources;
    j["resolution"] = resolution == OverlayResolution::res4k ? "4k" : "1080p";
    // Derived from the resolution, 2.0 for "4k" and 1.0 for "1080p"; fromJson ignores this key and
    // the factor is worked out anew.
    j["scaleFactor"] = scaleFactor();
    j["player1BackgroundColor"] = player1BackgroundColor;
    j["player1TextColor"] = player1TextColor;
    j["player2BackgroundColor"] = player2BackgroundColor;
    j["player2TextColor"] = player2TextColor;
    j["fontFamily"] = fontFamily;
    j["baseFontSize"] = baseFontSize;
    j["showTitle"] = showTitle;
    j["showStratagems"] = showStratagems;
    j["showRules"] = showRules;
    j["showAliveUnits"] = showAliveUnits;
    j["showKilledUnits"] = showKilledUnits;
    return j;
}

// Indent -1 gives one line without spaces, and false leaves non-ASCII characters as UTF-8. With
// the replace handler a broken UTF-8 sequence becomes U+FFFD, where the default handler would
// throw and no text would come out.
std::string OverlaySettings::toJsonText() const { return toJson().dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace); }

// Fills a fresh object and returns it only when all keys have been read, so a throw leaves the
// caller no half-read settings. d stays untouched as the source of the defaults, which keeps them
// in one place, the struct.
OverlaySettings OverlaySettings::fromJson(const nlohmann::json& json) {
    if (!json.is_object()) throw std::invalid_argument("overlay settings are not an object");
    OverlaySettings d;
    OverlaySettings s;
    s.useSeparateSources = read(json, "useSeparateSources", d.useSeparateSources);
    // The fallback has to be a std::string; a bare literal would make T a const char*.
    const std::string resolution = read(json, "resolution", std::string("1080p"));
    // An unknown text such as "720p" gives 1080p without an error, while a number under this key
    // has already thrown in read.
    s.resolution = (resolution == "4k" || resolution == "res4k") ? OverlayResolution::res4k : OverlayResolution::res1080p;
    s.player1BackgroundColor = read(json, "player1BackgroundColor", d.player1BackgroundColor);
    s.player1TextColor = read(json, "player1TextColor", d.player1TextColor);
    s.player2BackgroundColor = read(json, "player2BackgroundColor", d.player2BackgroundColor);
    s.player2TextColor = read(json, "player2TextColor", d.player2TextColor);
    s.fontFamily = read(json, "fontFamily", d.fontFamily);
    s.baseFontSize = read(json, "baseFontSize", d.baseFontSize);
    s.showTitle = read(json, "showTitle", d.showTitle);
    s.showStratagems = read(json, "showStratagems", d.showStratagems);
    s.showRules = read(json, "showRules", d.showRules);
    s.showAliveUnits = read(json, "showAliveUnits", d.showAliveUnits);
    s.showKilledUnits = read(json, "showKilledUnits", d.showKilledUnits);
    return s;
}

OJson toJson(const OverlayUnit& u) {
    OJson j = OJson::object();
    j["id"] = u.id;
    j["name"] = u.name;
    j["expanded"] = u.expanded;
    j["usedWeapons"] = u.usedWeapons;
    j["usedAbilities"] = u.usedAbilities;
    // The profiles are written as they stand, whatever expanded says; leaving them empty for a
    // collapsed unit is up to whoever fills the unit.
    j["unitProfiles"] = profilesJson(u.unitProfiles);
    j["weaponProfiles"] = profilesJson(u.weaponProfiles);
    j["otherProfiles"] = profilesJson(u.otherProfiles);
    OJson subs = OJson::array();
    for (const auto& s : u.subSelections) {
        OJson sj = OJson::object();
        sj["name"] = s.name;
        sj["number"] = s.number;
        sj["hasUsedWeapons"] = s.hasUsedWeapons;
        sj["hasUsedAbilities"] = s.hasUsedAbilities;
        sj["weaponUsedCount"] = s.weaponUsedCount ? OJson(*s.weaponUsedCount) : OJson(nullptr);
        subs.push_back(std::move(sj));
    }
    j["subSelections"] = std::move(subs);
    j["notes"] = nullable(u.notes);
    // Null means the unit has no counters at all; a set but empty list gives {}.
    if (u.counters) {
        OJson c = OJson::object();
        // Keys appear in the order of the pairs. A repeated name overwrites the value but keeps
        // its first place: ("a", 3), ("b", 1), ("a", 2) gives {"a":2,"b":1}.
        for (const auto& [name, value] : *u.counters) c[name] = value;
        j["counters"] = std::move(c);
    } else {
        j["counters"] = nullptr;
    }
    j["selectionModelCount"] = u.selectionModelCount;
    j["abilities"] = u.abilities;
    j["keywords"] = u.keywords;
    OJson groups = OJson::array();
    for (const auto& g : u.keywordGroups) {
        OJson gj = OJson::object();
        gj["label"] = g.label;
        gj["keywords"] = g.keywords;
        groups.push_back(std::move(gj));
    }
    j["keywordGroups"] = std::move(groups);
    return j;
}

OJson toJson(const OverlayListData& l) {
    OJson j = OJson::object();
    j["name"] = l.name;
    j["detachmentName"] = nullable(l.detachmentName);
    OJson units = OJson::array();
    for (const auto& u : l.units) units.push_back(toJson(u));
    j["units"] = std::move(units);
    OJson killed = OJson::array();
    for (const auto& u : l.killedUnits) killed.push_back(toJson(u));
    j["killedUnits"] = std::move(killed);
    OJson stratagems = OJson::array();
    for (const auto& s : l.stratagems) stratagems.push_back(toJson(s));
    j["stratagems"] = std::move(stratagems);
    // Collapsed rules are held back here even when the list carries them: the page gets [] and
    // tells that from a list without rules by the flag that follows.
    j["armyRules"] = l.armyRulesExpanded ? rulesJson(l.armyRules) : OJson::array();
    j["armyRulesExpanded"] = l.armyRulesExpanded;
    j["detachmentRules"] = l.detachmentRulesExpanded ? rulesJson(l.detachmentRules) : OJson::array();
    j["detachmentRulesExpanded"] = l.detachmentRulesExpanded;
    OJson detachments = OJson::array();
    // Detachments have no flag of their own and follow the one for the detachment rules;
    // collapsed, even their names are left out.
    if (l.detachmentRulesExpanded) {
        for (const auto& d : l.detachments) {
            OJson dj = OJson::object();
            dj["name"] = d.name;
            dj["rules"] = rulesJson(d.rules);
            detachments.push_back(std::move(dj));
        }
    }
    j["detachments"] = std::move(detachments);
    return j;
}

OJson OverlayState::toJson() const {
    OJson j = OJson::object();
    // The namespace has to be spelled out: inside the class a plain toJson finds the member
    // without parameters, which hides the free functions, and the call would not compile.
    j["playerList"] = playerList ? tallyhorn::toJson(*playerList) : OJson(nullptr);
    j["opponentList"] = opponentList ? tallyhorn::toJson(*opponentList) : OJson(nullptr);
    return j;
}

// The list texts go through the same replacing dump as the settings, so one badly encoded name
// cannot stop the whole state from being written.
std::string OverlayState::toJsonText() const { return toJson().dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace); }

}  // namespace tallyhorn
