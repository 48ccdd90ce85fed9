/*
 * Answers picture questions by walking a shared, read-only JSON object anew on each call.
 * Null-tolerant steps lead down to a record, and the last step gives out its string only when that
 * passes the link check. A second layer turns entry ids and faction names into the object's keys
 * before asking the first. A gap or a wrongly typed node along the way gives an empty answer, so
 * callers see one kind of "no picture" whatever the cause.
 */
#include "core/drumvale/art/dru_art.h"

#include <cctype>
#include <nlohmann/json.hpp>

namespace tallyhorn {

namespace {

using Json = nlohmann::ordered_json;

// Takes and returns null freely, so lookups can be nested without checks in between. A child that
// is not an object also gives null, which means strings must be read from their record by other
// means. The pointer leads into the owner's JSON and lasts as long as that does.
const Json* member(const Json* owner, std::string_view key) {
    if (!owner || !owner->is_object()) return nullptr;
    const auto it = owner->find(std::string(key));
    if (it == owner->end() || !it->is_object()) return nullptr;
    return &*it;
}

// The link under `key` of a record, when it is one.
std::optional<std::string> linkOf(const Json* record, std::string_view key) {
    if (!record || !record->is_object()) return std::nullopt;
    // The string is copied out, so the answer stays valid after the art object is gone.
    const auto it = record->find(std::string(key));
    if (it == record->end() || !DruArt::isLink(*it)) return std::nullopt;
    return it->get<std::string>();
}

// The cast matters where char is signed: std::tolower is undefined for negative values other than
// EOF, and UTF-8 bytes would be negative.
char lower(char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); }

// Gives a view into the caller's text without copying, so the text must outlive it. Text of blanks
// alone ends up empty.
std::string_view trimmed(std::string_view text) {
    const auto isSpace = [](char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; };
    while (!text.empty() && isSpace(text.front())) text.remove_prefix(1);
    while (!text.empty() && isSpace(text.back())) text.remove_suffix(1);
    return text;
}

// Callers must test for -1 before they add the digit to a number.
int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

const DruArt& DruArt::none() {
    // Built on the first call and kept for the whole run; copies of it share the one empty object.
    static const DruArt empty(std::make_shared<const Json>(Json::object()));
    return empty;
}

// The null test covers an object that was moved from, whose pointer is empty.
bool DruArt::isEmpty() const { return !json_ || json_->empty(); }

DruArt DruArt::fromJson(const Json& json) {
    if (!json.is_object()) return none();
    // The JSON is copied once here; later copies of the art share that copy, and changes to the
    // caller's value do not reach it.
    return DruArt(std::make_shared<const Json>(json));
}

bool DruArt::isLink(const Json& value) {
    if (!value.is_string()) return false;
    const std::string& text = value.get_ref<const std::string&>();
    // A URI's scheme ends at the first ":"; it must be https in any case, then "//" and a host.
    static constexpr std::string_view scheme = "https://";
    // This also guards the indexing below. Text that is nothing but the scheme passes here and
    // fails later for its empty host.
    if (text.size() < scheme.size()) return false;
    for (std::size_t i = 0; i < scheme.size(); ++i)
        if (lower(text[i]) != scheme[i]) return false;
    std::string_view authority(text);
    authority.remove_prefix(scheme.size());
    // Without any of these characters the search gives npos, and substr then keeps the whole rest.
    authority = authority.substr(0, authority.find_first_of("/?#"));
    // Drops user information up to the last "@": "u:p@host:80" leaves "host:80". This has to come
    // before the port split, which would otherwise stop at the colon in "u:p".
    if (const auto at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);
    std::string_view host = authority;
    // A bracketed IPv6 host contains colons itself, so it is cut out by its brackets: "[::1]:80"
    // gives "::1".
    if (!host.empty() && host.front() == '[') {
        const auto close = host.find(']');
        if (close == std::string_view::npos) return false;
        host = host.substr(1, close - 1);
    } else if (const auto colon = host.find(':'); colon != std::string_view::npos) {
        // An empty port passes, so "host:" gives "host"; "host:8a" is refused.
        const auto port = host.substr(colon + 1);
        for (char c : port)
            if (!std::isdigit(static_cast<unsigned char>(c))) return false;
        host = host.substr(0, colon);
    }
    if (host.empty()) return false;
    // The scan covers the whole text, path and query included. The cast keeps bytes above 0x7F
    // from counting as negative and so as controls.
    for (char c : text)
        if (static_cast<unsigned char>(c) <= 0x20) return false;  // blanks and controls do not parse
    return true;
}

std::optional<std::string> DruArt::factionIcon(std::string_view factionKey) const {
    return linkOf(member(member(root(), "factions"), factionKey), "icon");
}

std::optional<std::uint32_t> DruArt::accent(std::string_view factionKey) const {
    const Json* colours = member(member(member(root(), "factions"), factionKey), "colours");
    if (!colours) return std::nullopt;
    // The accent is a string, which member() would turn into null, so it is looked up directly.
    const auto it = colours->find("accent");
    if (it == colours->end() || !it->is_string()) return std::nullopt;
    const std::string& text = it->get_ref<const std::string&>();
    if (text.size() != 7 || text[0] != '#') return std::nullopt;
    std::uint32_t rgb = 0;
    for (std::size_t i = 1; i < text.size(); ++i) {
        const int digit = hexDigit(text[i]);
        if (digit < 0) return std::nullopt;
        // Each digit moves the earlier ones up four bits: "#1a2b3c" ends as 0x1A2B3C, and six
        // digits fill exactly the lower 24 bits.
        rgb = rgb * 16 + static_cast<std::uint32_t>(digit);
    }
    // Sets the alpha byte to opaque, so the example becomes 0xFF1A2B3C.
    return 0xFF000000u | rgb;
}

std::optional<std::string> DruArt::portrait(std::optional<std::string_view> unitKey, std::optional<std::string_view> loadoutKey,
                                            bool large) const {
    if (!unitKey) return std::nullopt;
    const char* size = large ? "large" : "small";
    if (loadoutKey) {
        // Loadouts sit in one flat table under "unit/loadout", not inside their unit's record.
        const std::string path = std::string(*unitKey) + "/" + std::string(*loadoutKey);
        if (auto link = linkOf(member(member(member(root(), "loadouts"), path), "portrait"), size)) return link;
    }
    return linkOf(member(member(member(root(), "units"), *unitKey), "portrait"), size);
}

std::optional<std::string> DruArt::upgradeIcon(std::string_view upgradeKey) const {
    return linkOf(member(member(root(), "upgrades"), upgradeKey), "icon");
}

std::optional<std::string> DruArt::standardAbilityIcon(std::string_view abilityName) const {
    return linkOf(member(member(root(), "standardAbilities"), abilityName), "icon");
}

std::optional<std::string> DruArt::wargearIcon() const { return linkOf(member(root(), "wargear"), "icon"); }

std::optional<std::string> DruArt::logo() const { return linkOf(root(), "logo"); }

std::optional<std::string> DruArt::attackIcon(bool melee) const {
    return linkOf(member(member(root(), "attacks"), melee ? "melee" : "ranged"), "icon");
}

std::string DruArt::statKey(std::string_view name) {
    // The second trim is needed for names like "Move *": dropping the star leaves "Move " with its
    // blank. Both that and " Move* " end as "move".
    std::string_view key = trimmed(name);
    while (!key.empty() && key.back() == '*') key.remove_suffix(1);
    key = trimmed(key);
    std::string out(key);
    for (char& c : out) c = lower(c);
    return out;
}

std::optional<std::string> DruArt::statIcon(std::string_view statName) const {
    const std::string key = statKey(statName);
    // A name made of blanks and stars alone has no key left.
    if (key.empty()) return std::nullopt;
    return linkOf(member(member(root(), "stats"), key), "icon");
}

std::vector<std::string> DruArt::statIcons() const {
    std::vector<std::string> links;
    const Json* stats = member(root(), "stats");
    if (!stats) return links;
    for (const auto& [key, record] : stats->items())
        if (auto link = linkOf(&record, "icon")) links.push_back(std::move(*link));
    return links;
}

std::string DruArt::abilityKey(std::string_view name) {
    std::string slug;
    // The dash is held back until the next kept character, so a run of separators gives one dash
    // and none stands at either end: "Fire & Fury!" gives "fire-fury". An apostrophe is skipped
    // without asking for a dash, which joins the letters around it.
    bool pendingDash = false;
    for (char c : name) {
        if (c == '\'') continue;
        const char l = lower(c);
        // Only ASCII letters and digits survive; every other byte (UTF-8 ones too) separates.
        if ((l >= 'a' && l <= 'z') || (l >= '0' && l <= '9')) {
            if (pendingDash && !slug.empty()) slug += '-';
            pendingDash = false;
            slug += l;
        } else {
            pendingDash = true;
        }
    }
    return slug;
}

std::optional<std::string> DruArt::abilityIcon(std::optional<std::string_view> factionKey, std::string_view abilityName) const {
    if (!factionKey) return std::nullopt;
    return linkOf(member(member(member(root(), "abilities"), *factionKey), abilityKey(abilityName)), "icon");
}

std::optional<std::string> DruArt::abilityIconInAnyFaction(std::string_view abilityName) const {
    const Json* abilities = member(root(), "abilities");
    if (!abilities) return std::nullopt;
    // The slug does not depend on the faction, so it is made once before the loop.
    const std::string slug = abilityKey(abilityName);
    for (const auto& [faction, records] : abilities->items())
        if (auto link = linkOf(member(&records, slug), "icon")) return link;
    return std::nullopt;
}

DruArtIndex::DruArtIndex(DruArt art, std::optional<DruForceKeys> keys) : art_(std::move(art)), keys_(std::move(keys)) {}

std::optional<std::string> DruArtIndex::portraitByEntryId(std::optional<std::string_view> entryId, bool large,
                                                          const std::vector<std::string>& pickEntryIds) const {
    if (!entryId || !keys_) return std::nullopt;
    const auto unitKey = keys_->unitKeyForId(*entryId);
    if (!unitKey) return std::nullopt;
    // The slash keeps unit "guard" from matching a path such as "guard-captain/sword".
    const std::string prefix = *unitKey + "/";
    std::optional<std::string> loadoutKey;
    for (const auto& pick : pickEntryIds) {
        const auto path = keys_->loadoutById.get(pick);
        // The strict size test makes sure that something follows the slash, so the loadout key is
        // not empty.
        if (path && path->size() > prefix.size() && path->compare(0, prefix.size(), prefix) == 0) {
            // Copied into a string that outlives the loop, because the portrait call below takes a
            // view of it and `path` ends with each pass.
            loadoutKey = path->substr(prefix.size());
            break;
        }
    }
    return art_.portrait(*unitKey, loadoutKey ? std::optional<std::string_view>(*loadoutKey) : std::nullopt, large);
}

std::optional<std::string> DruArtIndex::upgradeIconByEntryId(std::optional<std::string_view> entryId) const {
    if (!entryId || !keys_) return std::nullopt;
    const auto key = keys_->upgradeKeyForId(*entryId);
    return key ? art_.upgradeIcon(*key) : std::nullopt;
}

std::optional<std::string> DruArtIndex::factionKeyOf(std::optional<std::string_view> factionName) const {
    // The guard for a missing name or missing key tables, shared by the questions asked by faction
    // name.
    if (!factionName || !keys_) return std::nullopt;
    return keys_->factionKeyForName(*factionName);
}

std::optional<std::string> DruArtIndex::factionIconByName(std::optional<std::string_view> factionName) const {
    const auto key = factionKeyOf(factionName);
    return key ? art_.factionIcon(*key) : std::nullopt;
}

std::optional<std::uint32_t> DruArtIndex::accentByName(std::optional<std::string_view> factionName) const {
    const auto key = factionKeyOf(factionName);
    return key ? art_.accent(*key) : std::nullopt;
}

std::optional<std::string> DruArtIndex::abilityIconByName(std::optional<std::string_view> factionName, std::string_view abilityName,
                                                          std::optional<std::string_view> entryId) const {
    // Without key tables both the faction's icon and the upgrade icon come up empty, but the
    // fallback icon still answers, since it needs the art alone.
    const auto key = factionKeyOf(factionName);
    if (key) {
        if (auto link = art_.abilityIcon(*key, abilityName)) return link;
    }
    if (auto link = upgradeIconByEntryId(entryId)) return link;
    return art_.abilityFallbackIcon();
}

}  // namespace tallyhorn
