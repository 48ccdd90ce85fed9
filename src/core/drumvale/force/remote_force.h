#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "core/drumvale/force/force_code.h"
#include "core/drumvale/force/force_sync_rules.h"

namespace tallyhorn {

// Whether the game can play a force, as the server judges it.
struct DruForceFlags {
    bool playable = true;
    bool locked = false;
    std::vector<std::string> reasons;  // the game's codes for why it is not playable

    // Anything but an object gives the defaults; "playable" is false only when exactly false,
    // "locked" true only when exactly true. A "reasons" value that is neither a list nor null
    // throws (the server broke its format).
    static DruForceFlags fromJson(const nlohmann::json& value);
    nlohmann::ordered_json toJson() const;
    // One sentence per reason code for the user, each sentence once, in first-seen order.
    std::vector<std::string> describe() const;

    friend bool operator==(const DruForceFlags&, const DruForceFlags&) = default;
};

// One force as the Drumvale server holds it.
struct DruRemoteForce {
    std::string id;  // never empty
    std::int64_t version = 0;
    DruForcePayload payload;
    std::optional<std::string> source;      // the program that wrote it last
    std::optional<std::string> externalId;  // the id of the list here it belongs to; never empty
    DruForceFlags flags;
    std::optional<std::string> updatedAt;   // ISO 8601

    // None for a value that is not a readable force: the payload obeys the force-code shape rules.
    static std::optional<DruRemoteForce> fromJson(const nlohmann::json& value);
    // The cache form, keys in a fixed order, absent values null; reads back through fromJson.
    nlohmann::ordered_json toJson() const;
    // The body of a create (no base version) or an overwrite.
    static nlohmann::ordered_json writeBody(const DruForcePayload& payload, const std::string& listId,
                                            std::optional<std::int64_t> baseVersion = std::nullopt);
    // What the sync rules read of it.
    DruForceSyncRules::Force forRules() const { return {id, version, payload, updatedAt}; }
};

// A force deleted on the server.
struct DruForceDeletion {
    std::string id;
    std::optional<std::string> deletedAt;
};

// The forces changed and deleted since a time.
struct DruForcesPage {
    std::vector<DruRemoteForce> forces;
    std::vector<DruForceDeletion> deleted;
    int unreadable = 0;  // forces skipped because they could not be read

    // Reads the body of a changes answer; throws on a "forces" or "deleted" that is present but
    // neither a list nor null.
    static DruForcesPage fromJson(const nlohmann::json& body);
};

// The outcomes of a write; every write ends in exactly one.
struct DruForceUnreachable {};  // not reached, or a server error: nothing is known
struct DruForceUnlinked {};     // no usable link
struct DruForceRefused {
    std::string reason;               // for the user
    std::optional<std::string> code;  // the server's code
    // A refusal over a key the server does not know yet does not hold the content back.
    bool retry() const { return code && *code == "unknown-key"; }
};
struct DruForceMissing {};  // no such force on the server
struct DruForceDeleted {};
struct DruForceTaken {      // another force already belongs to this list
    DruRemoteForce force;
};
struct DruForceConflict {   // the force changed since the base version
    DruRemoteForce force;
};
struct DruForceWritten {    // kept; the force as now stored
    DruRemoteForce force;
};
using DruForceWrite = std::variant<DruForceUnreachable, DruForceUnlinked, DruForceRefused, DruForceMissing, DruForceDeleted,
                                   DruForceTaken, DruForceConflict, DruForceWritten>;

// "DruForceWritten" and so on, for log lines and test messages.
std::string nameOf(const DruForceWrite& outcome);

}  // namespace tallyhorn
