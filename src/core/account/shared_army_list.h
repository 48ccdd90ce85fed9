#pragma once

#include <nlohmann/json_fwd.hpp>

#include <optional>
#include <string>

namespace tallyhorn {

// A list shared through the maker's server: the roster text with its rules and four text
// layouts. The four rule fields hold the JSON text of a list.
struct SharedArmyList {
    std::string id;
    std::string name;
    std::string gameSystemName;
    std::optional<std::string> catalogue;  // the catalogue's display text
    int points = 0;
    std::string rosterData;  // the roster XML
    std::optional<std::string> createdAt;
    std::optional<std::string> expiresAt;
    std::optional<std::string> detachment;
    std::optional<std::string> disposition;
    std::optional<std::string> armyRules;
    std::optional<std::string> detachmentRules;
    std::optional<std::string> stratagems;
    std::optional<std::string> detachments;
    std::optional<std::string> simpleText;
    std::optional<std::string> shortText;
    std::optional<std::string> detailedText;
    std::optional<std::string> wtcText;
    std::optional<std::string> ownerUserId;
    std::optional<std::string> ownerUsername;
    std::optional<std::string> game;       // the game key
    std::optional<std::string> forceCode;  // the companion game's force code

    bool operator==(const SharedArmyList&) const = default;
};

// The catalogue as a share names it: the part after the last "-", trimmed (the whole text,
// trimmed, without a "-"); empty when there is none.
std::string shareCatalogueName(const std::optional<std::string>& catalogue);

// The record as a JSON object text with all 22 keys in field order; absent values (and an
// empty id) as null, the rule fields as the JSON texts they hold.
std::string sharedArmyListJson(const SharedArmyList& list);

// The JSON text of the upload of a share (POST /api/shares), members in their fixed order.
// Throws nlohmann's parse error when a rule field is not JSON.
std::string shareUploadBody(const SharedArmyList& list);

// The stored payload of a share read into the record; `id` and the owner come from the share
// record. Missing members take their neutral values.
SharedArmyList parseSharePayload(const nlohmann::ordered_json& payload, const std::string& id,
                                 std::optional<std::string> ownerUserId, std::optional<std::string> ownerUsername);

}  // namespace tallyhorn
