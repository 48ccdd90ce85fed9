/*
 * Supplies the GameProfile for a game system. The built-in profiles are made once, on first use,
 * and handed out by reference; their texts are string literals, so their storage stays null.
 * forSystemId() tries the edition codes, then the known-system table, then "drumvale", and only
 * then has generic() build a new profile, whose texts lie in a buffer of its own. forGameKey()
 * settles the shared key of the Warhammer editions itself and passes other keys on to that lookup.
 */
#include "core/gamedata/game_profiles.h"

#include <cstring>

#include "core/util/ascii_case.h"
#include "core/util/text_utils.h"
#include "core/util/utf16.h"

namespace tallyhorn {

std::string_view toString(PointsLimitSource value) {
    switch (value) {
    case PointsLimitSource::battleSizeName: return "PointsLimitSource.battleSizeName";
    case PointsLimitSource::gameData: return "PointsLimitSource.gameData";
    case PointsLimitSource::none: return "PointsLimitSource.none";
    }
    // Reached only by a value that is none of the enumerators, such as one cast from a stray
    // integer; it then reads as none. The other overloads do the same.
    return "PointsLimitSource.none";
}

std::string_view toString(ReferenceKind value) {
    switch (value) {
    case ReferenceKind::none: return "ReferenceKind.none";
    case ReferenceKind::thirtyNineK: return "ReferenceKind.thirtyNineK";
    case ReferenceKind::vuvi40v: return "ReferenceKind.vuvi40v";
    case ReferenceKind::catalogueDerived: return "ReferenceKind.catalogueDerived";
    }
    return "ReferenceKind.none";
}

std::string_view toString(DamageCalcKind value) {
    switch (value) {
    case DamageCalcKind::none: return "DamageCalcKind.none";
    case DamageCalcKind::mathhammer40k: return "DamageCalcKind.mathhammer40k";
    case DamageCalcKind::druCalculator: return "DamageCalcKind.druCalculator";
    }
    return "DamageCalcKind.none";
}

std::string_view toString(PlayKind value) {
    switch (value) {
    case PlayKind::none: return "PlayKind.none";
    case PlayKind::tracker11e: return "PlayKind.tracker11e";
    case PlayKind::druMatchHistory: return "PlayKind.druMatchHistory";
    }
    return "PlayKind.none";
}

std::string GameProfile::toString() const {
    std::string text = "GameProfile(";
    text.append(id).append(")");
    return text;
}

namespace {

// Also the starting point of makeWh40k11e(), so a change here reaches the 11th edition too unless
// that function sets the field again.
GameProfile makeWh40k10e() {
    GameProfile p;
    p.id = "wh40k-10e";
    p.gameKey = "wh40k";
    p.displayName = "Warhammer 40,000 10th Edition";
    p.shortName = "10e";
    p.edition = Edition::tenth();
    p.subfactionTerm = "Detachment";
    p.subfactionHostName = "Detachment";
    p.upgradeTerm = "Enhancement";
    p.factionTerm = "Catalogue";
    p.pointsUnit = "pts";
    p.pointsLimitSource = PointsLimitSource::battleSizeName;
    p.referenceKind = ReferenceKind::thirtyNineK;
    p.damageCalcKind = DamageCalcKind::mathhammer40k;
    p.playKind = PlayKind::none;
    p.hasHobbyTracking = true;
    p.hasIntegrations = true;
    p.supportsHomebrew = false;
    p.requiresWarlord = true;
    p.requiresDisposition = false;
    p.usesSharedCategories = true;
    p.canShare = true;
    p.tracksDataVersion = false;
    p.canFreeze = true;
    return p;
}

GameProfile makeWh40k11e() {
    // Only the differences are set below; the game key, the terms, the points source and the
    // damage calculator stay those of the 10th edition.
    GameProfile p = makeWh40k10e();
    p.id = "wh40k-11e";
    p.displayName = "Warhammer 40,000 11th Edition";
    p.shortName = "11e";
    p.edition = Edition::eleventh();
    p.referenceKind = ReferenceKind::vuvi40v;
    p.playKind = PlayKind::tracker11e;
    p.supportsHomebrew = true;
    p.requiresDisposition = true;
    return p;
}

GameProfile makeDrumvale() {
    // Starts from the defaults, not from another profile, so each feature flag that is not set
    // below is off, among them hobby tracking, homebrew and Freeze.
    GameProfile p;
    p.id = "drumvale";
    p.gameKey = "drumvale";
    p.displayName = "Drumvale";
    p.shortName = "Dru";
    p.edition = Edition::none();
    p.subfactionTerm = "Subfaction";
    p.subfactionHostName = "Force Options";
    p.upgradeTerm = "Upgrade";
    p.factionTerm = "Faction";
    p.pointsUnit = "pts";
    p.pointsLimitSource = PointsLimitSource::gameData;
    p.referenceKind = ReferenceKind::catalogueDerived;
    p.damageCalcKind = DamageCalcKind::druCalculator;
    p.playKind = PlayKind::druMatchHistory;
    p.canShare = true;
    p.tracksDataVersion = true;
    return p;
}

// Hyphens and white space separate the words of a base id ("[-\s]+").
std::size_t separatorBytesAt(std::string_view s, std::size_t pos) {
    // Returns the separator's length in bytes, so the caller can step over it, or 0 when a word
    // character stands here. The range 0x09 to 0x0D covers tab to carriage return.
    const auto c = static_cast<unsigned char>(s[pos]);
    if (c == '-' || c == ' ' || (c >= 0x09 && c <= 0x0D)) return 1;
    if (c < 0x80) return 0;
    const auto cp = utf16::decodeAt(s, pos);
    // A malformed byte decodes with length 1 and counts as part of a word. So does U+0085,
    // although Unicode lists it as white space.
    return (cp.bytes > 1 && cp.value != 0x85 && TextUtils::isWhitespace(cp.value)) ? cp.bytes : 0;
}

// "horus-heresy" -> "Horus Heresy": the words, each with its first character in upper case,
// joined by one blank; a text of separators only stays as it is.
std::string tidyName(std::string_view text) {
    std::string out;
    std::size_t pos = 0;
    bool anyWord = false;
    while (pos < text.size()) {
        // Separators are only skipped; the blank is written when the next word starts. Runs of
        // them therefore shrink to one blank, and leading or trailing ones vanish: "--a--b-" gives
        // "A B".
        if (std::size_t n = separatorBytesAt(text, pos)) {
            pos += n;
            continue;
        }
        std::size_t end = pos;
        while (end < text.size() && separatorBytesAt(text, end) == 0) end += utf16::decodeAt(text, end).bytes;
        if (anyWord) out.push_back(' ');
        anyWord = true;
        const auto first = utf16::decodeAt(text, pos);
        if (first.bytes == 1 && static_cast<unsigned char>(text[pos]) >= 0x80)
            out.push_back(text[pos]);  // a malformed byte stays as it is
        else if (first.value > 0xFFFF)
            out.append(text.substr(pos, first.bytes));  // the upper-casing sees half a pair only
        else
            out.append(TextUtils::toUpperCase(text.substr(pos, first.bytes)));
        // The rest of the word is copied unchanged, so capitals inside it survive.
        out.append(text.substr(pos + first.bytes, end - pos - first.bytes));
        pos = end;
    }
    return anyWord ? out : std::string(text);
}

}  // namespace

const GameProfile& GameProfiles::wh40k10e() {
    // A function-local static is initialised once, even when several threads make the first call,
    // and lives until the program ends. That is why knownSystem() may return its address.
    static const GameProfile profile = makeWh40k10e();
    return profile;
}

const GameProfile& GameProfiles::wh40k11e() {
    static const GameProfile profile = makeWh40k11e();
    return profile;
}

const GameProfile& GameProfiles::drumvale() {
    static const GameProfile profile = makeDrumvale();
    return profile;
}

// Compares the whole text it is given, ignoring ASCII case, so a caller with a data branch after
// "_" has to cut that off first, as forSystemId() does.
const GameProfile* GameProfiles::knownSystem(std::string_view systemId) {
    if (equalsIgnoringAsciiCase(systemId, "sys-352e-adc2-7639-d6a9")) return &wh40k10e();
    if (equalsIgnoringAsciiCase(systemId, "sys-352e-adc2-7639-d610")) return &wh40k11e();
    return nullptr;
}

GameProfile GameProfiles::forSystemId(std::string_view gameSystemId) {
    if (gameSystemId.empty()) return defaultProfile();
    // The edition test comes first and matches anywhere in the base id: "wh40k-11e_main" gives the
    // 11th edition without a look at the table.
    const Edition edition = EditionUtils::editionFor(gameSystemId);
    if (edition.isEleventh()) return wh40k11e();
    if (edition.isTenth()) return wh40k10e();
    // The table keys and "drumvale" are ASCII, so these tests need no lower-cased copy.
    const std::string_view base = gameSystemId.substr(0, gameSystemId.find('_'));
    if (const GameProfile* known = knownSystem(base)) return *known;
    if (equalsIgnoringAsciiCase(base, "drumvale")) return drumvale();
    // baseIdOf() returns a temporary string; this works because generic() copies the bytes before
    // it is destroyed.
    return generic(EditionUtils::baseIdOf(gameSystemId));
}

GameProfile GameProfiles::forGameKey(std::string_view gameKey) {
    // The bare key "wh40k" must be caught here: it contains neither edition code and is not in the
    // table, so forSystemId() would make a generic profile of it.
    if (gameKey.empty() || gameKey == "wh40k") return wh40k10e();
    return forSystemId(gameKey);
}

GameProfile GameProfiles::generic(std::string_view baseId) {
    const std::string display = tidyName(baseId);
    // One buffer holds the id and the display name; every copy of the profile shares it.
    auto buffer = std::make_shared<char[]>(baseId.size() + display.size());
    // Both lengths can be 0: an id such as "_x" is not empty but has an empty base. Nothing is
    // copied then, and the views below are empty.
    if (!baseId.empty()) std::memcpy(buffer.get(), baseId.data(), baseId.size());
    if (!display.empty()) std::memcpy(buffer.get() + baseId.size(), display.data(), display.size());

    GameProfile p;
    // The id lies at the front and the display name right behind it, with no terminator between
    // them. For "horus-heresy" the buffer has 24 bytes, the id at 0 to 11 and "Horus Heresy" at 12
    // to 23.
    p.id = std::string_view(buffer.get(), baseId.size());
    p.gameKey = p.id;
    p.displayName = std::string_view(buffer.get() + baseId.size(), display.size());
    p.shortName = "";
    p.edition = Edition::none();
    p.factionTerm = "Catalogue";
    p.pointsUnit = "pts";
    p.pointsLimitSource = PointsLimitSource::none;
    p.referenceKind = ReferenceKind::none;
    p.damageCalcKind = DamageCalcKind::none;
    p.playKind = PlayKind::none;
    p.canFreeze = true;
    // Moving the pointer does not move the bytes, so the views set above stay valid. Without this
    // owner they would dangle once the function returns.
    p.storage = std::move(buffer);
    return p;
}

bool GameProfiles::isWh40kGameSystem(std::string_view gameSystemId, std::string_view gameSystemName) {
    // The id is looked up uncut, so one with a data branch after "_" is not found in the table and
    // the name decides.
    return knownSystem(gameSystemId) != nullptr || gameSystemName.find("Warhammer 40,000") != std::string_view::npos;
}

}  // namespace tallyhorn
