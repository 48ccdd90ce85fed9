/*
 * Gathers what a shared army list carries besides its roster: the rules and stratagems of its
 * detachments, as JSON. The first public function looks up the selected detachments and builds the
 * JSON arrays; the second calls it, turns the arrays into strings and fills the shared record with
 * them and the list's own fields. A list without a detachment has no payload, and the record's
 * reference fields are then left as they were created.
 */
#include "core/export/share_reference_payload.h"

#include "core/gamedata/game_profiles.h"
#include "core/roster/army_list.h"
#include "core/structure/detachments.h"

namespace tallyhorn {
namespace {

using Json = nlohmann::ordered_json;

Json ruleObject(const std::string& name, const std::string& description) {
    Json r = Json::object();
    r["name"] = name;
    r["description"] = description;
    return r;
}

// The JSON type keeps insertion order, so the order of these assignments is the order of the keys
// in the shared text.
Json stratagemObject(const Stratagem& s) {
    Json o = Json::object();
    o["name"] = s.name;
    o["cpCost"] = s.cpCost;
    o["whenRules"] = s.whenRules;
    o["targetRules"] = s.targetRules;
    o["effectRules"] = s.effectRules;
    o["restrictionRules"] = s.restrictionRules;
    o["key"] = s.key;
    // An empty effect is written as null and not left out, so the key is present in every
    // stratagem.
    o["secondaryEffect"] = s.secondaryEffect.empty() ? Json(nullptr) : Json(s.secondaryEffect);
    o["secondaryEffectAdditionalCpCost"] = s.secondaryEffectAdditionalCpCost;
    return o;
}

}  // namespace

std::optional<ShareReferencePayload> buildShareReferencePayload(const ArmyList& list) {
    const std::vector<std::string> names = detachment_utils::selectedDetachmentNames(list);
    // Returning here also guarantees that names.front() below has an element to read.
    if (names.empty()) return std::nullopt;
    const DetachmentReferenceData data =
        detachment_utils::loadDetachmentReferenceData(names, list.catalogue.empty() ? std::nullopt : std::optional(list.catalogue), list.gameSystemId);
    ShareReferencePayload payload;
    payload.firstDetachment = names.front();
    for (const auto& rule : data.armyRules) payload.armyRules.push_back(ruleObject(rule.name, rule.description));
    for (const auto& rule : data.allRules()) payload.detachmentRules.push_back(ruleObject(rule.name, rule.description));
    for (const auto& stratagem : data.allStratagems()) payload.stratagems.push_back(stratagemObject(stratagem));
    // Writes the rules and stratagems again, this time under the detachment they belong to, beside
    // the flat arrays above.
    for (const auto& bundle : data.bundles) {
        Json d = Json::object();
        d["name"] = bundle.name;
        // Set explicitly, so a detachment without rules is written with an empty array and not
        // with null.
        d["rules"] = Json::array();
        for (const auto& rule : bundle.rules) d["rules"].push_back(ruleObject(rule.name, rule.description));
        d["stratagems"] = Json::array();
        for (const auto& stratagem : bundle.stratagems) d["stratagems"].push_back(stratagemObject(stratagem));
        payload.detachments.push_back(std::move(d));
    }
    return payload;
}

// The XML and the force code are taken by value and moved into the result, so a caller can hand
// over a large text without a copy.
SharedArmyList sharedArmyListOf(const ArmyList& list, std::string rosterXml, const std::optional<std::array<std::string, 4>>& texts,
                                std::optional<std::string> forceCode) {
    const std::optional<ShareReferencePayload> payload = buildShareReferencePayload(list);
    SharedArmyList out;
    out.id = list.id;
    out.name = list.name;
    out.gameSystemName = list.gameSystemName;
    if (!list.catalogue.empty()) out.catalogue = list.catalogue;
    out.points = static_cast<int>(list.points);
    out.rosterData = std::move(rosterXml);
    out.disposition = list.disposition;
    if (payload) {
        out.detachment = payload->firstDetachment;
        out.stratagems = payload->stratagems.dump();
        out.detachmentRules = payload->detachmentRules.dump();
        out.armyRules = payload->armyRules.dump();
        out.detachments = payload->detachments.dump();
    }
    // The four texts are told apart only by position: simple, short, detailed, wtc. The caller has
    // to fill the array in that order.
    if (texts) {
        out.simpleText = (*texts)[0];
        out.shortText = (*texts)[1];
        out.detailedText = (*texts)[2];
        out.wtcText = (*texts)[3];
    }
    const GameProfile profile = GameProfiles::forSystemId(list.gameSystemId);
    // A game system without a key leaves the game field untouched.
    if (!profile.gameKey.empty()) out.game = std::string(profile.gameKey);
    out.forceCode = std::move(forceCode);
    return out;
}

}  // namespace tallyhorn
