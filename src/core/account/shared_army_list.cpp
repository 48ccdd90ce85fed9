/*
 * Converts a shared army list between its struct and three JSON forms: the upload body, the
 * received payload and a full dump of the struct. They treat missing values differently: the
 * upload mostly sends empty texts and arrays, the dump writes null, and parsing falls back to
 * defaults or leaves optionals unset. Rule lists are held in the struct as JSON text, which
 * jsonTextOf() produces and listOf() parses again.
 */
#include "core/account/shared_army_list.h"

#include "core/util/outside_numbers.h"

#include <nlohmann/json.hpp>

#include <charconv>

namespace tallyhorn {
namespace {

using Json = nlohmann::ordered_json;

// Text of nothing but whitespace gives an empty string; without that early return, npos would
// reach substr and throw.
std::string trimmed(const std::string& text) {
    const auto first = text.find_first_not_of(" \t\r\n\f\v");
    if (first == std::string::npos) return {};
    const auto last = text.find_last_not_of(" \t\r\n\f\v");
    return text.substr(first, last - first + 1);
}

// An unset text becomes an empty array. A text that is not valid JSON makes parse() throw, and
// shareUploadBody() lets that pass to its caller.
Json listOf(const std::optional<std::string>& text) {
    if (!text) return Json::array();
    return Json::parse(*text);
}

// A member of another type counts as absent, so callers' fallbacks apply to it as well.
std::optional<std::string> textOf(const Json& payload, const char* name) {
    const auto it = payload.find(name);
    if (it == payload.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
}

// A rule field: a text unchanged, any other value (a list) as its JSON text.
std::optional<std::string> jsonTextOf(const Json& payload, const char* name) {
    const auto it = payload.find(name);
    // Null counts as absent; otherwise it would be stored as the text "null".
    if (it == payload.end() || it->is_null()) return std::nullopt;
    if (it->is_string()) return it->get<std::string>();
    return it->dump();
}

// An integer as it is; any other value's text parsed as a whole number; else 0 (2000.0 too).
int pointsOf(const Json& payload) {
    const auto it = payload.find("points");
    if (it == payload.end()) return 0;
    if (it->is_number_integer()) return outsideInt(*it).value_or(0);
    const std::string text = it->is_string() ? it->get<std::string>() : it->dump();
    int value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The whole text must be a number that fits an int: "2000" gives 2000, but "2000 pts" stops at
    // the space and gives 0. from_chars also refuses leading spaces and a plus sign.
    if (error != std::errc() || end != text.data() + text.size()) return 0;
    return value;
}

}  // namespace

// Keeps what follows the last dash, trimmed: "A - B - C" gives "C", and a name without a dash is
// kept whole.
std::string shareCatalogueName(const std::optional<std::string>& catalogue) {
    if (!catalogue) return {};
    const auto dash = catalogue->rfind('-');
    return trimmed(dash == std::string::npos ? *catalogue : catalogue->substr(dash + 1));
}

// ordered_json writes the members in the order they are assigned here. The id, the owner and the
// two dates are not part of the body.
std::string shareUploadBody(const SharedArmyList& list) {
    Json body = Json::object();
    body["name"] = list.name;
    body["gameSystemName"] = list.gameSystemName;
    // Only these two members are left out when unset; the optional texts below are sent as ""
    // instead.
    if (list.game) body["game"] = *list.game;
    if (list.forceCode) body["forceCode"] = *list.forceCode;
    body["catalogue"] = shareCatalogueName(list.catalogue);
    body["points"] = list.points;
    body["rosterData"] = list.rosterData;
    body["detachment"] = list.detachment.value_or("");
    body["disposition"] = list.disposition.value_or("");
    body["simpleText"] = list.simpleText.value_or("");
    body["shortText"] = list.shortText.value_or("");
    body["detailedText"] = list.detailedText.value_or("");
    body["wtcText"] = list.wtcText.value_or("");
    // The four rule lists are parsed so that they are sent as real JSON rather than as strings
    // holding JSON.
    body["stratagems"] = listOf(list.stratagems);
    body["detachmentRules"] = listOf(list.detachmentRules);
    body["armyRules"] = listOf(list.armyRules);
    body["detachments"] = listOf(list.detachments);
    // dump() throws when a text is not valid UTF-8.
    return body.dump();
}

// Does not throw for missing or wrongly typed members, which take defaults or stay unset. The
// owner comes from the caller, not the payload, and game, forceCode and the dates are not read.
SharedArmyList parseSharePayload(const Json& payload, const std::string& id, std::optional<std::string> ownerUserId,
                                 std::optional<std::string> ownerUsername) {
    SharedArmyList list;
    list.id = id;
    list.name = textOf(payload, "name").value_or("");
    // The second name is used only when the first is absent or not a string; an empty
    // "gameSystemName" is kept. The same holds for "rosterData" and "xml" below.
    list.gameSystemName = textOf(payload, "gameSystemName").value_or(textOf(payload, "gameSystem").value_or(""));
    list.catalogue = textOf(payload, "catalogue");
    list.points = pointsOf(payload);
    list.rosterData = textOf(payload, "rosterData").value_or(textOf(payload, "xml").value_or(""));
    list.detachment = textOf(payload, "detachment");
    list.disposition = textOf(payload, "disposition");
    list.armyRules = jsonTextOf(payload, "armyRules");
    list.detachmentRules = jsonTextOf(payload, "detachmentRules");
    list.stratagems = jsonTextOf(payload, "stratagems");
    list.detachments = jsonTextOf(payload, "detachments");
    list.simpleText = textOf(payload, "simpleText");
    list.shortText = textOf(payload, "shortText");
    list.detailedText = textOf(payload, "detailedText");
    list.wtcText = textOf(payload, "wtcText");
    list.ownerUserId = std::move(ownerUserId);
    list.ownerUsername = std::move(ownerUsername);
    return list;
}

// Writes each member even when unset, so a reader finds the same keys for any list.
std::string sharedArmyListJson(const SharedArmyList& list) {
    // Both branches are wrapped in Json because the conditional operator needs a common type.
    const auto orNull = [](const std::optional<std::string>& v) { return v ? Json(*v) : Json(nullptr); };
    Json out = Json::object();
    out["id"] = list.id.empty() ? Json(nullptr) : Json(list.id);
    out["name"] = list.name;
    out["gameSystemName"] = list.gameSystemName;
    out["catalogue"] = orNull(list.catalogue);
    out["points"] = list.points;
    out["rosterData"] = list.rosterData;
    out["createdAt"] = orNull(list.createdAt);
    out["expiresAt"] = orNull(list.expiresAt);
    out["detachment"] = orNull(list.detachment);
    out["disposition"] = orNull(list.disposition);
    // Unlike in the upload body, the rule lists stay strings here, with their JSON text escaped
    // inside.
    out["armyRules"] = orNull(list.armyRules);
    out["detachmentRules"] = orNull(list.detachmentRules);
    out["stratagems"] = orNull(list.stratagems);
    out["detachments"] = orNull(list.detachments);
    out["simpleText"] = orNull(list.simpleText);
    out["shortText"] = orNull(list.shortText);
    out["detailedText"] = orNull(list.detailedText);
    out["wtcText"] = orNull(list.wtcText);
    out["ownerUserId"] = orNull(list.ownerUserId);
    out["ownerUsername"] = orNull(list.ownerUsername);
    out["game"] = orNull(list.game);
    out["forceCode"] = orNull(list.forceCode);
    return out.dump();
}

}  // namespace tallyhorn
