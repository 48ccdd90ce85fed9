/*
 * Holds the table of settings with their defaults and decoders, and answers lookups by storage
 * key. The table and its key index are built together on first use and do not change afterwards,
 * so pointers into them last until the program ends. Pref::decode fits a raw JSON value to its
 * setting, through the row's decoder or else a check of the kind, and gives the default when that
 * refuses. Collection keys are matched by prefix in a separate table.
 */
#include "app/settings/prefs.h"

#include "app/gamedata/data_update_mode.h"

#include <algorithm>
#include <array>
#include <nlohmann/json.hpp>
#include <string>
#include <unordered_map>

namespace tallyhorn {
namespace {

std::optional<Json> decodeObject(const Json& raw) {
    if (!raw.is_object()) return std::nullopt;
    return raw;
}

// Drops members that are not texts instead of refusing the list: ["a", 3, "b"] becomes ["a", "b"].
// A value that is no array gives nothing, and so the default.
std::optional<Json> decodeTextList(const Json& raw) {
    if (!raw.is_array()) return std::nullopt;
    Json list = Json::array();
    for (const auto& item : raw)
        if (item.is_string()) list.push_back(item);
    return list;
}

// The match is exact and case-sensitive: "points" passes, while "Points" gives nothing and decodes
// to the default "lastModified".
std::optional<Json> decodeSortField(const Json& raw) {
    static const std::array<std::string_view, 7> fields{"name", "detachment", "faction", "force",
                                                        "gameSystem", "lastModified", "points"};
    if (!raw.is_string()) return std::nullopt;
    const auto& text = raw.get_ref<const std::string&>();
    if (std::find(fields.begin(), fields.end(), text) == fields.end()) return std::nullopt;
    return raw;
}

// Out-of-range numbers are pulled to the nearest bound, not refused: 3 becomes 2.0 and 0.1 becomes
// 0.5. A text gives the default 1.0.
std::optional<Json> decodeFontSize(const Json& raw) {
    if (!raw.is_number()) return std::nullopt;
    return Json(std::clamp(raw.get<double>(), 0.5, 2.0));
}

std::optional<Json> decodePort(const Json& raw) {
    if (!raw.is_number_integer()) return std::nullopt;
    // Read as 64 bits so that a large number reaches the range check unshortened; 70000 is refused
    // and decodes to 8080.
    const auto port = raw.get<std::int64_t>();
    if (port < 1 || port > 65535) return std::nullopt;
    return Json(port);
}

// Gives a value for any input, so decoding this setting never falls back to the table's default.
std::optional<Json> decodeDataUpdateMode(const Json& raw) { return Json(DataUpdateMode::normalize(raw)); }

// A whole number passes as real, but 5.0 does not pass as integer. For a textList the members are
// not looked at, which is why the list rows bring decodeTextList.
bool hasKind(const Json& raw, PrefKind kind) {
    switch (kind) {
    case PrefKind::boolean: return raw.is_boolean();
    case PrefKind::integer: return raw.is_number_integer();
    case PrefKind::real: return raw.is_number();
    case PrefKind::text: return raw.is_string();
    case PrefKind::textList: return raw.is_array();
    case PrefKind::object: return raw.is_object();
    }
    return false;
}

// A row gives key, kind, default, scope, sign-out policy and decoder. An empty decoder leaves the
// check to hasKind; a new row needs a default that fits its kind, since defaults are returned
// undecoded.
std::vector<Pref> buildRegistry() {
    using enum PrefKind;
    constexpr auto device = PrefScope::device;
    constexpr auto account = PrefScope::account;
    constexpr auto keep = PrefSignOut::keep;
    constexpr auto clear = PrefSignOut::clear;
    const Json emptyObject = Json::object();
    const Json emptyList = Json::array();
    return {
        {"theme", text, "standard_dark", account, keep, {}},
        {"fontSizeMultiplier", real, 1.0, device, keep, decodeFontSize},
        {"wideLayoutsEnabled", boolean, true, device, keep, {}},
        {"showFactionFolders", boolean, false, account, keep, {}},
        {"showDetachmentsOn11eTiles", boolean, false, account, keep, {}},
        {"unitCardsStartExpanded", boolean, true, account, keep, {}},
        {"selectionGroupsStartExpanded", boolean, true, account, keep, {}},
        {"swipeToCopyEnabled", boolean, true, account, keep, {}},
        {"allListsSortBy", text, "lastModified", account, keep, decodeSortField},
        {"allListsSortAscending", boolean, false, account, keep, {}},
        {"playerName", text, "", account, clear, {}},
        {"teamName", text, "", account, clear, {}},
        {"wtcScoring", boolean, false, account, keep, {}},
        {"showGameSetupGuide", boolean, true, account, keep, {}},
        {"advancedGameTracking", boolean, false, account, keep, {}},
        {"keepScreenAwake", boolean, true, device, keep, {}},
        {"showHobbyStatus", boolean, false, account, keep, {}},
        {"showHobbyPoints", boolean, false, account, keep, {}},
        {"hobbyFactionsStartExpanded", boolean, false, account, keep, {}},
        {"enableDataHotfixes", boolean, true, account, keep, {}},
        {"dataUpdateMode", text, "auto", device, keep, decodeDataUpdateMode},
        {"dismissedDataUpdateSignature", text, "", device, keep, {}},
        {"activeGameSystemId", text, "wh40k-10e", device, keep, {}},
        {"createRosterLastPicks", object, emptyObject, device, keep, decodeObject},
        {"createRosterFavoriteCatalogues", textList, emptyList, account, clear, decodeTextList},
        {"mathhammer.modifiers", object, emptyObject, device, keep, decodeObject},
        {"mathhammer.targetOrder", textList, emptyList, account, keep, decodeTextList},
        {"mathhammer.hiddenDefaultTargets", textList, emptyList, account, keep, decodeTextList},
        {"druCalc.modifiers", object, emptyObject, device, keep, decodeObject},
        {"overlayEnabled", boolean, false, device, keep, {}},
        {"overlayPort", integer, 8080, device, keep, decodePort},
        {"overlaySettings", object, emptyObject, device, keep, decodeObject},
        {"playGamePick", text, "", device, keep, {}},
        {"referenceGamePick", text, "", device, keep, {}},
    };
}

struct Registry {
    std::vector<Pref> prefs = buildRegistry();
    // Points into prefs, which is declared first and therefore filled before the constructor body
    // runs. The vector must not grow or be copied away afterwards. With a repeated key, emplace
    // keeps the first row.
    std::unordered_map<std::string_view, const Pref*> byKey;
    Registry() {
        for (const auto& pref : prefs) byKey.emplace(pref.key, &pref);
    }
};

const Registry& registry() {
    static const Registry r;
    return r;
}

// The order decides which collection wins when prefixes overlap. These are copies, so compare a
// result of collectionFor by its prefix, not by address with the Prefs constants.
constexpr std::array<PrefCollection, 5> collectionTable{Prefs::mathhammerTargets, Prefs::unitDefaults,
                                                        Prefs::druCalcTargets, Prefs::panes,
                                                        Prefs::referenceRecent};

}  // namespace

Json Pref::decode(const Json& raw) const {
    if (decoder) {
        if (auto decoded = decoder(raw)) return *decoded;
        return defaultValue;
    }
    // A real setting comes out as floating point even when the stored number was whole: 1 becomes
    // 1.0.
    if (hasKind(raw, kind)) return kind == PrefKind::real ? Json(raw.get<double>()) : raw;
    return defaultValue;
}

const std::vector<Pref>& Prefs::all() { return registry().prefs; }

std::span<const PrefCollection> Prefs::collections() { return collectionTable; }

const Pref* Prefs::byKey(std::string_view key) {
    const auto& map = registry().byKey;
    auto it = map.find(key);
    return it == map.end() ? nullptr : it->second;
}

const PrefCollection* Prefs::collectionFor(std::string_view key) {
    for (const auto& collection : collectionTable)
        if (key.starts_with(collection.prefix)) return &collection;
    return nullptr;
}

// Settings go first: "mathhammer.targetOrder" is found by its exact key, "pane/x" only through its
// prefix.
std::optional<PrefScope> Prefs::scopeOf(std::string_view key) {
    if (const auto* pref = byKey(key)) return pref->scope;
    if (const auto* collection = collectionFor(key)) return collection->scope;
    return std::nullopt;
}

}  // namespace tallyhorn
