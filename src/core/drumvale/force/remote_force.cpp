/*
 * Translates between the server's JSON and the force types, in three directions: answers are read,
 * forces are written in a form that can be read again, and request bodies are built. Payloads
 * coming in are reshaped and handed to the reader that force codes use, so one set of rules judges
 * both. Trouble comes in two grades: a single unreadable force is skipped and counted, while a
 * value that should be a list but is something else throws and ends the reading.
 */
#include "core/drumvale/force/remote_force.h"

#include <algorithm>
#include <nlohmann/json.hpp>
#include <stdexcept>


namespace tallyhorn {

namespace {

using Json = nlohmann::json;
using RemoteForceOrdered = nlohmann::ordered_json;

// A key that is there with a null value gives a pointer to that null, not a null pointer, so
// callers must test the type as well. The pointer leads into the object and lives no longer than
// it.
const Json* memberOf(const Json& object, const char* key) {
    const auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}

// Null and values of another type read like an absent one, but empty text is kept; a caller that
// wants it gone must drop it itself.
std::optional<std::string> textOf(const Json* value) {
    if (!value || !value->is_string()) return std::nullopt;
    return value->get<std::string>();
}

RemoteForceOrdered remoteForceOrNull(const std::optional<std::string>& text) { return text ? RemoteForceOrdered(*text) : RemoteForceOrdered(nullptr); }

RemoteForceOrdered remoteForceUnitsOf(const DruForcePayload& payload) {
    RemoteForceOrdered units = RemoteForceOrdered::array();
    // Each unit is an array of three, told apart by position, so an absent loadout or upgrade must
    // be written as null: a unit with only an upgrade gives [unit, null, upgrade].
    for (const DruForceUnit& u : payload.units) units.push_back(RemoteForceOrdered::array({u.unit, remoteForceOrNull(u.loadout), remoteForceOrNull(u.upgrade)}));
    return units;
}

// A list value that may also be absent or null; anything else breaks the answer's format.
const Json* listOrNone(const Json& object, const char* key) {
    const Json* value = memberOf(object, key);
    if (!value || value->is_null()) return nullptr;
    if (!value->is_array()) throw std::runtime_error(std::string("\"") + key + "\" is not a list");
    return value;
}

// Exactly six lower-case hexadecimal digits: the short data version.
bool isShortDataVersion(const std::string& text) {
    return text.size() == 6 &&
           std::all_of(text.begin(), text.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

}  // namespace

DruForceFlags DruForceFlags::fromJson(const Json& value) {
    DruForceFlags flags;
    if (!value.is_object()) return flags;
    const Json* playable = memberOf(value, "playable");
    flags.playable = !(playable && playable->is_boolean() && !playable->get<bool>());
    const Json* locked = memberOf(value, "locked");
    flags.locked = locked && locked->is_boolean() && locked->get<bool>();
    // A reason that is not text is kept as its JSON, so 7 becomes "7" and describe still has an
    // entry to turn into a sentence.
    if (const Json* reasons = listOrNone(value, "reasons"))
        for (const Json& reason : *reasons) flags.reasons.push_back(reason.is_string() ? reason.get<std::string>() : reason.dump());
    return flags;
}

RemoteForceOrdered DruForceFlags::toJson() const {
    RemoteForceOrdered out = RemoteForceOrdered::object();
    out["playable"] = playable;
    out["locked"] = locked;
    out["reasons"] = reasons;
    return out;
}

std::vector<std::string> DruForceFlags::describe() const {
    std::vector<std::string> sentences;
    for (const std::string& code : reasons) {
        std::string sentence;
        if (code == "over-points") sentence = "It is over the points limit.";
        else if (code == "duplicate-hero") sentence = "It holds a hero more than once.";
        else if (code == "upgrade-in-use") sentence = "It takes an upgrade more than once.";
        else if (code == "hero-upgrade" || code == "upgrade-subfaction" || code == "upgrade-unit" || code == "upgrade-excluded-unit" ||
                 code == "upgrade-heavy-only" || code == "upgrade-non-heavy-only")
            sentence = "A unit has an upgrade it cannot take.";
        else sentence = "Drumvale will not play it yet.";
        // Several codes share a sentence, so repeats are dropped by the sentence and not by the
        // code: "hero-upgrade" followed by "upgrade-unit" gives one line. An unknown code gets the
        // general sentence, so a reason never goes unmentioned.
        if (std::find(sentences.begin(), sentences.end(), sentence) == sentences.end()) sentences.push_back(std::move(sentence));
    }
    return sentences;
}

std::optional<DruRemoteForce> DruRemoteForce::fromJson(const Json& value) {
    if (!value.is_object()) return std::nullopt;
    const Json* id = memberOf(value, "id");
    const Json* version = memberOf(value, "version");
    const Json* name = memberOf(value, "name");
    const Json* faction = memberOf(value, "faction");
    if (!id || !id->is_string() || id->get<std::string>().empty()) return std::nullopt;
    // Only a JSON integer passes: 7 is read, while 7.0 and "7" make the whole force unreadable.
    if (!version || !version->is_number_integer()) return std::nullopt;
    if (!name || !name->is_string() || !faction || !faction->is_string()) return std::nullopt;

    // The same shape rules as a force code: the one payload reader decides.
    Json shaped = Json::object();
    shaped["v"] = 1;
    // The server's long keys are renamed to the short ones the reader expects. A data version that
    // is missing or not text goes over as empty text.
    shaped["d"] = textOf(memberOf(value, "dataVersion")).value_or("");
    shaped["n"] = *name;
    shaped["f"] = *faction;
    // Subfaction and units are passed on unchecked and only when present, so the reader, not this
    // function, judges a wrong type or a missing key.
    if (const Json* s = memberOf(value, "subfaction")) shaped["s"] = *s;
    if (const Json* u = memberOf(value, "units")) shaped["u"] = *u;
    DruForceCodeRead read = readDruForcePayload(shaped);
    if (!read.payload) return std::nullopt;

    DruRemoteForce force;
    force.id = id->get<std::string>();
    force.version = version->get<std::int64_t>();
    force.payload = std::move(*read.payload);
    force.source = textOf(memberOf(value, "source"));
    force.externalId = textOf(memberOf(value, "externalId"));
    // Empty text becomes none, which keeps the rule that an external id is never empty; users then
    // need only ask whether it is there.
    if (force.externalId && force.externalId->empty()) force.externalId.reset();
    force.updatedAt = textOf(memberOf(value, "updatedAt"));
    const Json* flags = memberOf(value, "flags");
    // Missing flags are passed as JSON null, which is not an object and so gives the defaults. A
    // malformed "reasons" list throws through here and is not counted as one unreadable force.
    force.flags = DruForceFlags::fromJson(flags ? *flags : Json());
    return force;
}

RemoteForceOrdered DruRemoteForce::toJson() const {
    RemoteForceOrdered out = RemoteForceOrdered::object();
    out["id"] = id;
    out["version"] = version;
    // The payload's fields are written at the top level and under long names, because that is the
    // shape fromJson takes apart; a key renamed here must be renamed there too.
    out["name"] = payload.name;
    out["faction"] = payload.faction;
    out["subfaction"] = remoteForceOrNull(payload.subfaction);
    out["units"] = remoteForceUnitsOf(payload);
    out["source"] = remoteForceOrNull(source);
    out["externalId"] = remoteForceOrNull(externalId);
    out["dataVersion"] = payload.dataVersion;
    out["flags"] = flags.toJson();
    out["updatedAt"] = remoteForceOrNull(updatedAt);
    return out;
}

RemoteForceOrdered DruRemoteForce::writeBody(const DruForcePayload& payload, const std::string& listId, std::optional<std::int64_t> baseVersion) {
    RemoteForceOrdered out = RemoteForceOrdered::object();
    out["name"] = payload.name;
    out["faction"] = payload.faction;
    out["subfaction"] = remoteForceOrNull(payload.subfaction);
    out["units"] = remoteForceUnitsOf(payload);
    // The key is sent only for the short form: "3fa9c1" goes into the body, while "3FA9C1" or a
    // longer text is left out. toJson, in contrast, writes whatever the payload holds.
    if (isShortDataVersion(payload.dataVersion)) out["dataVersion"] = payload.dataVersion;
    out["source"] = "tallyhorn";
    out["externalId"] = listId;
    if (baseVersion) out["baseVersion"] = *baseVersion;
    return out;
}

DruForcesPage DruForcesPage::fromJson(const Json& body) {
    DruForcesPage page;
    // A body that is not an object has no members to find, so it gives an empty page and does not
    // throw.
    if (const Json* forces = listOrNone(body, "forces")) {
        for (const Json& item : *forces) {
            // The count lets a caller see that the page is incomplete, which the forces alone
            // would not show.
            if (auto force = DruRemoteForce::fromJson(item)) page.forces.push_back(std::move(*force));
            else ++page.unreadable;
        }
    }
    if (const Json* deleted = listOrNone(body, "deleted")) {
        for (const Json& item : *deleted) {
            // Deletions that are not objects or have no text id are passed over without being
            // counted.
            if (!item.is_object()) continue;
            const auto id = textOf(memberOf(item, "id"));
            if (!id) continue;
            page.deleted.push_back({*id, textOf(memberOf(item, "deletedAt"))});
        }
    }
    return page;
}

std::string nameOf(const DruForceWrite& outcome) {
    // The names stand in the order of the alternatives in DruForceWrite, since the index picks the
    // name: index 6 is "DruForceConflict". A new alternative needs its name at the same position.
    static const char* const names[] = {"DruForceUnreachable", "DruForceUnlinked", "DruForceRefused", "DruForceMissing",
                                        "DruForceDeleted",     "DruForceTaken",    "DruForceConflict", "DruForceWritten"};
    return names[outcome.index()];
}

}  // namespace tallyhorn
