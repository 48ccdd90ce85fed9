/*
 * Packs a force into a short text code and reads it back. Encoding goes from compact JSON through
 * zlib to base64url behind a version prefix; decoding undoes these steps in reverse and ends in
 * the payload reader, which also serves JSON that never was a code. Limits on code length,
 * unpacked size and unit count each apply before the work they bound. The remaining functions find
 * codes and links in free text and tidy names and data versions for display.
 */
#include "core/drumvale/force/force_code.h"

#include <nlohmann/json.hpp>
#include <zlib.h>

#include <array>
#include <stdexcept>

#include "core/util/base64.h"
#include "core/util/format_error.h"
#include "core/util/regex.h"
#include "core/util/text_utils.h"
#include "core/util/utf16.h"

namespace tallyhorn {

namespace {

constexpr std::string_view kPrefix = "DRU1.";

const Regex& codePattern() {
    static const Regex pattern(R"(DRU(\d{1,3})\.([A-Za-z0-9_-]+))");
    return pattern;
}

const Regex& linkIdPattern() {
    static const Regex pattern(kDruForceLinkIdPattern, Regex::bytes);
    return pattern;
}

nlohmann::ordered_json keyOrNull(const std::optional<std::string>& key) {
    return key ? nlohmann::ordered_json(*key) : nlohmann::ordered_json(nullptr);
}

std::string compress(std::string_view bytes) {
    z_stream s{};
    // Window bits of 15 select the zlib wrapper with a 32 KB window; the inflating side passes the
    // same value and must keep matching it.
    if (deflateInit2(&s, 9, Z_DEFLATED, 15, 8, Z_DEFAULT_STRATEGY) != Z_OK) throw std::runtime_error("deflate did not start");
    // deflateBound gives room for the worst case, so one call with Z_FINISH is enough and any
    // result but Z_STREAM_END is a failure.
    std::string out(deflateBound(&s, static_cast<uLong>(bytes.size())), '\0');
    s.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
    s.avail_in = static_cast<uInt>(bytes.size());
    s.next_out = reinterpret_cast<Bytef*>(out.data());
    s.avail_out = static_cast<uInt>(out.size());
    const int rc = deflate(&s, Z_FINISH);
    out.resize(s.total_out);
    // Frees the zlib state before the result is tested, so the throw below does not leak it.
    deflateEnd(&s);
    if (rc != Z_STREAM_END) throw std::runtime_error("deflate did not finish");
    return out;
}

// Inflates a zlib stream, refusing as soon as a chunk would take the output past the cap, so a
// small code can never unpack into a large buffer.
std::string inflateCapped(std::string_view bytes, std::size_t cap) {
    z_stream s{};
    if (inflateInit2(&s, 15) != Z_OK) throw FormatError("inflate did not start");
    s.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
    s.avail_in = static_cast<uInt>(bytes.size());
    std::string out;
    std::array<char, 4096> chunk{};
    int rc = Z_OK;
    while (rc != Z_STREAM_END) {
        // Each pass offers the whole chunk again, so the bytes produced are the chunk size less
        // what inflate left free.
        s.next_out = reinterpret_cast<Bytef*>(chunk.data());
        s.avail_out = static_cast<uInt>(chunk.size());
        rc = inflate(&s, Z_NO_FLUSH);
        const std::size_t produced = chunk.size() - s.avail_out;
        if (rc != Z_OK && rc != Z_STREAM_END) {
            inflateEnd(&s);
            throw FormatError("Force code does not unpack.");
        }
        // Tested before appending, so the output never grows past the cap. With a cap of 16384,
        // four full chunks still fit and one more byte is refused.
        if (out.size() + produced > cap) {
            inflateEnd(&s);
            throw FormatError("Force code unpacks to more than it may hold.");
        }
        out.append(chunk.data(), produced);
        // Input that is spent without output or an end marker was cut short. If the last pass
        // still produced bytes, a further call that can make no progress returns Z_BUF_ERROR,
        // which the test above turns into an error.
        if (rc == Z_OK && produced == 0 && s.avail_in == 0) {
            inflateEnd(&s);
            throw FormatError("Force code ends early.");
        }
    }
    inflateEnd(&s);
    return out;
}

// Swaps the two characters that have a meaning in URLs and drops the padding, which leaves only
// characters the code pattern accepts.
std::string toBase64Url(std::string_view bytes) {
    std::string text = toBase64(bytes);
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        if (c == '=') continue;
        out.push_back(c == '+' ? '-' : c == '/' ? '_' : c);
    }
    return out;
}

std::optional<std::string> fromBase64Url(std::string_view text) {
    std::string padded;
    padded.reserve(text.size() + 3);
    // Restores the standard alphabet; the loop below then adds back the dropped padding, as in
    // "Zg" to "Zg==".
    for (char c : text) padded.push_back(c == '-' ? '+' : c == '_' ? '/' : c);
    while (padded.size() % 4 != 0) padded.push_back('=');
    return fromBase64(padded);
}

bool nullOrString(const nlohmann::json& value) { return value.is_null() || value.is_string(); }

std::optional<std::string> optionalText(const nlohmann::json& value) {
    if (value.is_string()) return value.get<std::string>();
    return std::nullopt;
}

// Characters a shown or sent force name never keeps: controls, zero-width characters and marks,
// line and paragraph separators, and the bidirectional embedding, override and isolate controls.
bool isHiddenCharacter(char32_t cp) {
    return cp <= 0x1F || (cp >= 0x7F && cp <= 0x9F) || (cp >= 0x200B && cp <= 0x200F) ||
           (cp >= 0x2028 && cp <= 0x202E) || (cp >= 0x2066 && cp <= 0x2069);
}

}  // namespace

std::string DruForceUnit::toString() const {
    return "[" + unit + ", " + loadout.value_or("null") + ", " + upgrade.value_or("null") + "]";
}

nlohmann::ordered_json DruForcePayload::toJson() const {
    nlohmann::ordered_json units_ = nlohmann::ordered_json::array();
    for (const DruForceUnit& u : units) units_.push_back(nlohmann::ordered_json::array({u.unit, keyOrNull(u.loadout), keyOrNull(u.upgrade)}));
    nlohmann::ordered_json out = nlohmann::ordered_json::object();
    // The same version stands in the text prefix and in the checks of both readers, so a new
    // format has to change all of them together.
    out["v"] = 1;
    out["d"] = dataVersion;
    out["n"] = name;
    out["f"] = faction;
    out["s"] = keyOrNull(subfaction);
    out["u"] = std::move(units_);
    return out;
}

bool DruForcePayload::sameUnits(const DruForcePayload& other) const { return units == other.units; }

bool DruForcePayload::sameContent(const DruForcePayload& other) const {
    return name == other.name && faction == other.faction && subfaction == other.subfaction && sameUnits(other);
}

std::string encodeDruForceCode(const DruForcePayload& payload) {
    // Names come from lists and may hold malformed bytes; those become U+FFFD, never an exception.
    const std::string json = payload.toJson().dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    return std::string(kPrefix) + toBase64Url(compress(json));
}

std::optional<DruForceCodeMatch> findDruForceCode(std::string_view text) {
    const auto match = codePattern().find(text);
    if (!match) return std::nullopt;
    int version = 0;
    // The pattern allows at most three digits, so the number cannot overflow.
    for (char c : (*match)[1]) version = version * 10 + (c - '0');
    return DruForceCodeMatch{std::string(text.substr(match->start(), match->end() - match->start())), version};
}

bool looksLikeDruForceCode(std::string_view text) { return codePattern().search(text); }

DruForceCodeRead decodeDruForceCode(std::string_view text) {
    const auto found = findDruForceCode(text);
    if (!found) return DruForceCodeRead::failed(DruForceCodeError::notACode);
    // Comes before the length and content checks, so a code from a later format is reported as
    // newer even if its body is unreadable here: "DRU2.x" gives newerVersion, "DRU0.x" gives
    // corrupt.
    if (found->version > 1) return DruForceCodeRead::failed(DruForceCodeError::newerVersion);
    if (found->version != 1 || found->code.size() > kDruForceCodeMaxLength)
        return DruForceCodeRead::failed(DruForceCodeError::corrupt);
    // A version written with a leading zero keeps its full stop here and fails to decode.
    const std::string_view body = std::string_view(found->code).substr(kPrefix.size());
    nlohmann::json value;
    // Failures in base64, unpacking and JSON parsing all end as corrupt. Well-formed JSON with the
    // wrong members is judged by the payload reader after this block and reported as badShape
    // instead.
    try {
        const auto packed = fromBase64Url(body);
        if (!packed) return DruForceCodeRead::failed(DruForceCodeError::corrupt);
        value = nlohmann::json::parse(inflateCapped(*packed, kDruForceCodeMaxUnpacked));
    } catch (const std::exception&) {
        return DruForceCodeRead::failed(DruForceCodeError::corrupt);
    }
    return readDruForcePayload(value);
}

// Checks the version first, so a later format with different members is reported as newer and not
// as misshapen. A payload is returned only when every check passes; one bad unit rejects the whole
// force.
DruForceCodeRead readDruForcePayload(const nlohmann::json& value) {
    const auto bad = DruForceCodeRead::failed(DruForceCodeError::badShape);
    if (!value.is_object()) return bad;
    const auto v = value.find("v");
    if (v == value.end() || !v->is_number()) return bad;
    // Read as a double so that fractions are not cut off: 1.0 is accepted, 1.5 counts as newer and
    // 0.5 is a bad shape.
    const double version = v->get<double>();
    if (version > 1) return DruForceCodeRead::failed(DruForceCodeError::newerVersion);
    if (version != 1) return bad;
    for (const char* key : {"d", "n", "f"}) {
        const auto member = value.find(key);
        if (member == value.end() || !member->is_string()) return bad;
    }
    // A missing "s" and a null one both mean no subfaction; any other non-string is refused.
    const auto s = value.find("s");
    if (s != value.end() && !nullOrString(*s)) return bad;
    const auto u = value.find("u");
    if (u == value.end() || !u->is_array() || u->size() > kDruForcePayloadMaxUnits) return bad;

    DruForcePayload payload;
    for (const auto& item : *u) {
        // Entries after the third are ignored, but a unit must always have three, with null for an
        // absent key.
        if (!item.is_array() || item.size() < 3 || !item[0].is_string() || !nullOrString(item[1]) || !nullOrString(item[2]))
            return bad;
        payload.units.push_back({item[0].get<std::string>(), optionalText(item[1]), optionalText(item[2])});
    }
    // The operator[] of a const JSON object needs the key to exist, so these reads must stay
    // behind the member checks above.
    payload.dataVersion = value["d"].get<std::string>();
    payload.name = value["n"].get<std::string>();
    payload.faction = value["f"].get<std::string>();
    if (s != value.end()) payload.subfaction = optionalText(*s);
    return DruForceCodeRead::of(std::move(payload));
}

// The domain is escaped so that its dots match only dots. The lookahead refuses an id that runs
// on, so 17 letters in a row give no match rather than their first 16. The link matches in any
// letter case, but the id is returned as written.
std::optional<std::string> findDruForceLinkId(std::string_view text, std::string_view domain) {
    // The pattern names the configured domain, so it is built per domain; the default one once.
    const std::string pattern = Regex::escape(domain) + "/f/([0-9A-Za-z]{8,16})(?![0-9A-Za-z])";
    if (domain == kDruWebDomain) {
        // The static keeps the pattern of the first call for good, which is right only because
        // this branch always has the same domain. Moved out of it, a later call with another
        // domain would search for the wrong one.
        static const Regex standard(pattern, Regex::caseless);
        const auto match = standard.find(text);
        if (!match) return std::nullopt;
        return std::string((*match)[1]);
    }
    const Regex custom(pattern, Regex::caseless);
    const auto match = custom.find(text);
    if (!match) return std::nullopt;
    return std::string((*match)[1]);
}

bool isDruForceLinkId(std::string_view text) { return linkIdPattern().search(text); }

bool holdsDruForce(std::string_view text, std::string_view domain) {
    return looksLikeDruForceCode(text) || findDruForceLinkId(text, domain).has_value();
}

// Nothing is escaped, which suits codes because letters, digits, "-", "_" and "." can stand in a
// query as they are. The base must come without a trailing slash.
std::string druForcePageLink(std::string_view code, std::string_view siteBase) {
    return std::string(siteBase) + "/force?c=" + std::string(code);
}

std::string cleanDruForceName(std::string_view name, std::string_view fallback) {
    // One pass: hidden characters count as white space, and every run of white space becomes one
    // blank; leading blanks are never written.
    std::vector<std::string> kept;  // code points, so the cut counts them, not bytes
    bool pendingBlank = false;
    for (std::size_t pos = 0; pos < name.size();) {
        const auto cp = utf16::decodeAt(name, pos);
        const std::string_view bytes = name.substr(pos, cp.bytes);
        pos += cp.bytes;
        if (isHiddenCharacter(cp.value) || TextUtils::isWhitespace(cp.value)) {
            // A blank is only noted here and written before the next visible character. With
            // nothing kept yet it is not even noted, so "  Red \t Host " becomes "Red Host".
            pendingBlank = !kept.empty();
            continue;
        }
        if (pendingBlank) kept.emplace_back(" ");
        pendingBlank = false;
        kept.emplace_back(bytes);
    }
    // The cut comes before the trimming below because it is what can leave a blank at the end: 63
    // letters, a blank and more text are cut to 64 and then trimmed to 63.
    if (kept.size() > 64) kept.resize(64);
    while (!kept.empty() && kept.back() == " ") kept.pop_back();
    if (kept.empty()) return std::string(fallback);
    std::string out;
    for (const std::string& piece : kept) out += piece;
    return out;
}

std::string druShortDataVersion(const std::optional<std::string>& dataVersion) {
    std::string_view version = dataVersion ? std::string_view(*dataVersion) : std::string_view();
    if (version.starts_with("sha256:")) version.remove_prefix(7);
    std::size_t pos = 0;
    // Steps by whole characters, so a multi-byte one is never split, and stops early on a short
    // version: "sha256:abcdef0123" gives "abcdef" and "ab" stays "ab".
    for (int n = 0; n < 6 && pos < version.size(); ++n) pos += utf16::decodeAt(version, pos).bytes;
    return std::string(version.substr(0, pos));
}

}  // namespace tallyhorn
