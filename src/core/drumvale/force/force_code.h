#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace tallyhorn {

// One unit of a Drumvale force, named by keys.
struct DruForceUnit {
    std::string unit;                    // the unit key
    std::optional<std::string> loadout;  // the loadout key without the unit key and "/" in front
    std::optional<std::string> upgrade;  // the upgrade key

    friend bool operator==(const DruForceUnit&, const DruForceUnit&) = default;
    // "[unit, loadout, upgrade]", an absent key written "null".
    std::string toString() const;
};

// One Drumvale force as the system passes it around: in force codes, as a force on the server
// and as the base of a list's tie.
struct DruForcePayload {
    std::string dataVersion;                // short data version of the data it was made from
    std::string name;
    std::string faction;                    // the faction key
    std::optional<std::string> subfaction;  // the subfaction key
    std::vector<DruForceUnit> units;        // in list order

    // {"v":1,"d":..,"n":..,"f":..,"s":..,"u":[[unit,loadout,upgrade],..]} in that order.
    nlohmann::ordered_json toJson() const;
    // The same units in the same order, all three keys of each equal.
    bool sameUnits(const DruForcePayload& other) const;
    // Equal name, faction, subfaction and units; the data version is not compared, so a force
    // re-saved under newer data is the same content.
    bool sameContent(const DruForcePayload& other) const;
};

// Why a text did not read as a force.
enum class DruForceCodeError { notACode, newerVersion, corrupt, badShape };

// Either a payload or an error, never both.
struct DruForceCodeRead {
    std::optional<DruForcePayload> payload;
    std::optional<DruForceCodeError> error;

    static DruForceCodeRead of(DruForcePayload payload) { return {std::move(payload), std::nullopt}; }
    static DruForceCodeRead failed(DruForceCodeError error) { return {std::nullopt, error}; }
};

// A code found in a text: the matched text from "DRU" to its last base64url character.
struct DruForceCodeMatch {
    std::string code;
    int version = 0;
};

// Bounds that keep a pasted code from costing more than a force can hold.
inline constexpr std::size_t kDruForceCodeMaxLength = 4096;
inline constexpr std::size_t kDruForceCodeMaxUnpacked = 16384;
inline constexpr std::size_t kDruForcePayloadMaxUnits = 240;

// A whole text of 8 to 16 ASCII letters or digits: the only link ids sent to the server.
inline constexpr std::string_view kDruForceLinkIdPattern = "^[0-9A-Za-z]{8,16}$";
// The Drumvale web domain that short force links live on (its subdomains included).
inline constexpr std::string_view kDruWebDomain = "drumvale.com";

// "DRU1." and the base64url text (no "=") of the zlib-compressed compact JSON.
std::string encodeDruForceCode(const DruForcePayload& payload);
// The first code anywhere in the text, with its version.
std::optional<DruForceCodeMatch> findDruForceCode(std::string_view text);
bool looksLikeDruForceCode(std::string_view text);
// Reads the first code in the text; never throws.
DruForceCodeRead decodeDruForceCode(std::string_view text);
// The one reader of the payload's JSON form (codes, server forces and tie bases).
DruForceCodeRead readDruForcePayload(const nlohmann::json& value);

// The id of the first short force link ("<domain>/f/<id>", any case) in the text.
std::optional<std::string> findDruForceLinkId(std::string_view text, std::string_view domain = kDruWebDomain);
bool isDruForceLinkId(std::string_view text);
// A force code or a short force link somewhere in the text.
bool holdsDruForce(std::string_view text, std::string_view domain = kDruWebDomain);
// The web page that opens the code: "<site>/force?c=<code>".
std::string druForcePageLink(std::string_view code, std::string_view siteBase);

// The name without control, zero-width and bidirectional characters, white space runs made one
// blank, at most 64 code points, trimmed; the fallback when nothing is left.
std::string cleanDruForceName(std::string_view name, std::string_view fallback);
// The version without a leading "sha256:", cut to 6 characters; empty for none.
std::string druShortDataVersion(const std::optional<std::string>& dataVersion);

}  // namespace tallyhorn
