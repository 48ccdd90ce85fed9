/*
 * Turns a tournament list text into an ImportRecipe in one walk over its lines, followed by a pass
 * that ties units together. During the walk a Reader holds the recipe and the index of the current
 * unit, and the order of the tests in the loop decides what a line is taken for. The warlord, the
 * header's enhancements and the link lines name units that may stand further down, so they are
 * collected first and resolved once all units are known. Lines that fit no form become warnings,
 * while a text without a faction field or without units throws.
 */
#include "core/textimport/nr_text_parser.h"

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/textimport/gw11e_text_parser.h"
#include "core/textimport/list_text_lines.h"
#include "core/util/format_error.h"
#include "core/util/regex.h"
#include "core/util/text_utils.h"

namespace tallyhorn {

using listtext::lower;
using listtext::trimmed;

namespace {

// Groups: 1 and 2 the reference, 3 the model count, 4 the name, 5 the points, 6 the gear after the
// colon. "Char1: 1x Be'lakor (390 pts)" gives "Char", "1", "1", "Be'lakor" and "390", with group 6
// unset.
const Regex& unitRe() {
    // The name ends on a non-blank, blanks and numbers are taken whole, and the points start
    // where a number starts: every line is read in time proportional to its length.
    static const Regex r(
        R"(^(?:([A-Za-z]+?)(\d+):\s*+)?(\d+)x\s++(.*?\S)\s*+\(?+(?<![\d,])(\d[\d,]*+)\s*+(?:pts|points?)\)?+\s*+(?::\s*+(.*))?$)",
        Regex::caseless);
    return r;
}
const Regex& withRe() {
    static const Regex r(R"(^(\d+)\s+with\s+(.+)$)");
    return r;
}
const Regex& tokenCountRe() {
    static const Regex r(R"(^(\d+)x\s+(.+)$)");
    return r;
}

// A negative value or one above 100000000 yields the fallback, so the cast to int cannot overflow.
int toInt(std::string_view digits, int fallback) {
    const long long v = listtext::digitsWithoutCommas(digits);
    return v < 0 || v > 100000000 ? fallback : static_cast<int>(v);
}

// A link line kept until all units are read. The index counts from 1 among the units of the
// partner's name: "Leading Boyz[2]" means the second unit called Boyz.
struct Link {
    std::size_t unit;
    std::string kind;
    std::string partner;
    int index;
};

// Units and item groups are remembered by index, because their vectors grow while reading and a
// pointer into them could dangle.
struct Reader {
    ImportRecipe recipe;
    bool factionKeywordSeen = false;
    std::string warlordRef;
    std::vector<std::pair<std::string, std::string>> enhancementAssignments;
    std::map<std::string, std::size_t> refs;
    std::vector<Link> links;
    std::optional<std::size_t> currentUnit;
    // Position of the provisional group that a head line of two or more models creates. It holds
    // until the first bullet of the unit, which takes the group away.
    std::optional<std::size_t> countGroup;
    int attachedUnitNumber = 0;

    void warn(std::string message, std::optional<std::string> unit = std::nullopt) {
        recipe.warnings.push_back({ImportStage::parse, std::move(message), std::move(unit)});
    }

    // Keys are compared in upper case, so the caller must convert them first. A key not listed
    // here is passed over without a warning.
    void headerField(const std::string& key, const std::string& value) {
        if (key == "FACTION KEYWORD") {
            for (const auto& part : listtext::splitOn(value, " - "))
                if (auto t = trimmed(part); !t.empty()) recipe.factionNames.push_back(t);
            // Set even when the value holds no name: parse asks whether the field was there, not
            // what it said.
            factionKeywordSeen = true;
        } else if (key == "DETACHMENT") {
            // Cuts one bracket off the end of each name: "War Horde (Orks)" is kept as "War
            // Horde".
            static const Regex trailingBracket(R"((?<!\s)\s*+\([^)]*+\)\s*+$)");
            std::vector<std::string> parts;
            for (const auto& part : listtext::splitOn(value, ","))
                if (auto t = trimmed(trailingBracket.replaceFirst(part, "")); !t.empty()) parts.push_back(t);
            recipe.detachmentLine = listtext::join(parts, ", ");
        } else if (key == "FORCE DISPOSITION") {
            recipe.disposition = value;
        } else if (key == "TOTAL ARMY POINTS") {
            static const Regex number(R"((\d[\d,]*))");
            if (auto m = number.find(value)) recipe.claimedPoints = toInt((*m)[1], 0);
        } else if (key == "WARLORD") {
            warlordRef = trimmed(value);
        } else if (key == "ENHANCEMENT") {
            // "Big Boss (on Char2: Warboss)" gives the pair "Big Boss" and "Char2: Warboss". A
            // part without "(on ...)" names no target and is passed over.
            static const Regex assignment(R"(^(.*?)(?<!\s)\s*+\(on\s++(.*?)\)\s*+$)");
            for (const auto& part : listtext::splitOn(value, ",")) {
                const std::string text = trimmed(part);
                if (auto m = assignment.find(text)) enhancementAssignments.emplace_back(trimmed((*m)[1]), trimmed((*m)[2]));
            }
        }
    }

    // In a run "N with ..." a counted token ("2x Missile pod") is what each of the N models
    // carries; elsewhere a counted token is the whole count.
    void addGearTokens(std::size_t groupIndex, std::string_view gear, int multiplier, std::optional<std::size_t> unit,
                       bool perModel = false) {
        for (const auto& raw : listtext::splitOn(gear, ",")) {
            std::string part = trimmed(raw);
            if (part.empty()) continue;
            // The warlord mark may stand among the gear. It sets the flag and must not end up as
            // an item.
            if (part == "Warlord") {
                if (unit) recipe.units[*unit].isWarlord = true;
                continue;
            }
            int count = multiplier;
            if (auto m = tokenCountRe().find(part)) {
                // For "5 with 2x Missile pod, Shield" the multiplier is 5, which gives 10 Missile
                // pods and 5 Shields. Without perModel "2x Missile pod" stays 2.
                count = toInt((*m)[1], 1) * (perModel ? multiplier : 1);
                part = trimmed((*m)[2]);
            }
            auto& items = recipe.units[*currentUnit].itemGroups[groupIndex].items;
            bool merged = false;
            // A name that occurs twice in one group is added up, so each name appears once per
            // group.
            for (auto& item : items)
                if (item.name == part) {
                    item = ItemRecipe{part, item.count + count};
                    merged = true;
                    break;
                }
            if (!merged) items.push_back({part, count});
        }
    }

    // Gear after a colon: a "N with ..." run, or tokens counted by the default multiplier.
    void addGear(std::string_view gear, int defaultMultiplier) {
        auto& unit = recipe.units[*currentUnit];
        unit.itemGroups.push_back({});
        // The group is passed on by index, since addGearTokens finds the unit and the group again
        // for every token.
        const std::size_t group = unit.itemGroups.size() - 1;
        const std::string g = trimmed(gear);
        if (auto w = withRe().find(g)) {
            const int n = toInt((*w)[1], 1);
            unit.itemGroups[group].modelCount = n;
            addGearTokens(group, (*w)[2], n, currentUnit, true);
        } else {
            addGearTokens(group, g, defaultMultiplier, currentUnit);
        }
    }

    // Finds a unit by its reference first, then by name. "Char2: Warboss" looks up "char2"; if no
    // unit line carried that reference, the part after the colon is used as a name. Of several
    // units with the same name the first one is returned.
    std::optional<std::size_t> byRef(std::string_view reference) const {
        static const Regex prefixed(R"(^([A-Za-z]+?)(\d+):\s*(.*)$)");
        std::string text(reference);
        if (auto m = prefixed.find(reference)) {
            const auto it = refs.find(lower((*m)[1]) + std::string((*m)[2]));
            if (it != refs.end()) return it->second;
            text = trimmed((*m)[3]);
        }
        // Drops what follows the first " - " after the name. The search starts at 1, so a text
        // that begins with the dash is not cut down to nothing.
        if (auto dash = text.find(" - ", 1); dash != std::string::npos && !text.empty()) text.resize(dash);
        const std::string wanted = lower(text);
        for (std::size_t i = 0; i < recipe.units.size(); ++i)
            if (lower(recipe.units[i].name) == wanted) return i;
        return std::nullopt;
    }
};

}  // namespace

// The two fields may come in either order and anywhere in the text.
bool NrTextParser::sniff(std::string_view text) {
    bool faction = false;
    bool detachment = false;
    for (const auto& raw : listtext::splitAtLineBreaks(text)) {
        const std::string line = trimmed(raw);
        faction = faction || line.starts_with("+ FACTION KEYWORD:");
        detachment = detachment || line.starts_with("+ DETACHMENT:");
    }
    return faction && detachment;
}

std::size_t NrTextParser::ownUnitLines(std::string_view text) {
    std::size_t n = 0;
    for (const auto& raw : listtext::splitAtLineBreaks(text))
        if (unitRe().search(trimmed(raw))) ++n;
    return n;
}

ImportRecipe NrTextParser::parse(std::string_view text) {
    static const Regex plusOnly(R"(^\++$)");
    static const Regex pageCounter(R"(^\d+ of \d+$)");
    static const Regex attachedUnitRe(R"(^Attached Unit\s+(\d+)$)", Regex::caseless);
    static const Regex attachLinkRe(R"(^(Leading|Supporting|Attached to)\s+(.+?)(?:\[(\d+)\])?$)", Regex::caseless);
    static const Regex bodyEnhancementRe(R"(^Enhancement:\s*+(.*?\S)(?:\s*+\(\+?\d[\d,]*+\s*+pts\))?$)", Regex::caseless);
    static const Regex modelBulletRe(R"(^(\d+)x\s+(.+?)(?::\s*(.*))?$)");
    constexpr std::string_view kBullet = "\xE2\x80\xA2";

    Reader r;
    for (const auto& raw : listtext::splitAtLineBreaks(listtext::withoutByteOrderMarks(text))) {
        const std::string line = trimmed(raw);
        if (line.empty() || plusOnly.search(line) || pageCounter.search(line) || line.starts_with("Created with newrecruit"))
            continue;
        // The builder's own section lines ("CHARACTER", "BATTLELINE") only group the units.
        if (Gw11eTextParser::isAllCapsSectionHeader(line)) continue;
        if (line.starts_with("+")) {
            const std::string rest = trimmed(std::string_view(line).substr(1));
            const auto colon = rest.find(':');
            // A "+" line without a colon, or with nothing before it, carries no field and is
            // dropped.
            if (colon != std::string::npos && colon > 0)
                r.headerField(TextUtils::toUpperCase(TextUtils::trim(std::string_view(rest).substr(0, colon))),
                              trimmed(std::string_view(rest).substr(colon + 1)));
            continue;
        }
        // A line starting with "&" adds a further enhancement and takes the same "(on ...)" form
        // as the header field.
        if (line.starts_with("&")) {
            r.headerField("ENHANCEMENT", trimmed(std::string_view(line).substr(1)));
            continue;
        }
        if (auto m = attachedUnitRe.find(line)) {
            // Stays in force for the unit lines that follow, until a bodyguard closes the group.
            // Zero means no group is open.
            r.attachedUnitNumber = toInt((*m)[1], 0);
            continue;
        }
        // These three forms belong to the unit above them. Before the first unit they are not
        // tried, and the line goes on to the tests below.
        if (r.currentUnit) {
            if (auto m = attachLinkRe.find(line)) {
                // Without "[n]" the first unit of that name is meant.
                r.links.push_back({*r.currentUnit, lower((*m)[1]), trimmed((*m)[2]), m->has(3) ? toInt((*m)[3], 1) : 1});
                continue;
            }
            if (auto m = bodyEnhancementRe.find(line)) {
                r.recipe.units[*r.currentUnit].addEnhancement(trimmed((*m)[1]));
                continue;
            }
            if (auto m = withRe().find(line)) {
                auto& unit = r.recipe.units[*r.currentUnit];
                const int n = toInt((*m)[1], 1);
                unit.itemGroups.push_back({{}, n});
                r.addGearTokens(unit.itemGroups.size() - 1, (*m)[2], n, r.currentUnit, true);
                continue;
            }
        }
        if (line.starts_with(kBullet)) {
            if (!r.currentUnit) {
                r.warn("Bullet before any unit: " + listtext::quoted(line));
                continue;
            }
            auto& unit = r.recipe.units[*r.currentUnit];
            // The bullets give the models in detail, so the provisional count has to go: a "10x
            // Boyz" head kept beside "1x Nob" and "9x Boy" would add up to 20. Only the first
            // bullet finds countGroup set, so the erase happens once per unit.
            if (r.countGroup) {
                unit.itemGroups.erase(unit.itemGroups.begin() + static_cast<std::ptrdiff_t>(*r.countGroup));
                r.countGroup.reset();
            }
            const std::string bullet = trimmed(std::string_view(line).substr(kBullet.size()));
            if (lower(bullet) == "warlord") {
                unit.isWarlord = true;
                continue;
            }
            const auto m = modelBulletRe.find(bullet);
            if (!m) {
                r.warn("Unrecognized bullet: " + listtext::quoted(bullet), unit.name);
                continue;
            }
            const int count = toInt((*m)[1], 1);
            unit.itemGroups.push_back({{{trimmed((*m)[2]), count}}, std::nullopt});
            // The model and its gear become separate groups: "9x Boy: Choppa" yields a group with
            // 9 Boy and a group with 9 Choppa.
            if (m->has(3) && !(*m)[3].empty()) r.addGear((*m)[3], count);
            continue;
        }
        if (auto m = unitRe().find(line)) {
            UnitRecipe unit;
            unit.name = trimmed((*m)[4]);
            unit.points = toInt((*m)[5], 0);
            if (r.attachedUnitNumber >= 1) unit.attachGroup = r.attachedUnitNumber;
            r.recipe.units.push_back(std::move(unit));
            const std::size_t index = r.recipe.units.size() - 1;
            r.currentUnit = index;
            r.countGroup.reset();
            const bool hasRef = m->has(1) && m->has(2);
            // Should a reference appear twice, the later unit takes it over.
            if (hasRef) r.refs[lower((*m)[1]) + std::string((*m)[2])] = index;
            // Under an "Attached Unit" heading, units with a reference are leaders, and the first
            // one without is their bodyguard. That unit also closes the group, so the units after
            // it stay out.
            if (r.attachedUnitNumber >= 1) {
                if (hasRef) {
                    r.recipe.units[index].attachRole = AttachRole::leader;
                } else {
                    r.recipe.units[index].attachRole = AttachRole::bodyguard;
                    r.attachedUnitNumber = 0;
                }
            }
            const int models = toInt((*m)[3], 1);
            auto& added = r.recipe.units[index];
            // Stands in for the models of a unit that has no bullets. A single model gets no such
            // group.
            if (models >= 2) {
                added.itemGroups.push_back({{{added.name, models}}, std::nullopt});
                r.countGroup = added.itemGroups.size() - 1;
            }
            // With several models the line does not say how many carry an uncounted item, so it
            // counts once: "10x Boyz (75 pts): Choppa, 3x Shoota" gives 1 Choppa and 3 Shoota.
            if (m->has(6) && !(*m)[6].empty()) r.addGear((*m)[6], models < 2 ? models : 1);
            continue;
        }
        r.warn("Unrecognized line: " + listtext::quoted(line));
    }

    if (!r.factionKeywordSeen) throw FormatError("Not a New Recruit tournament header");
    if (r.recipe.units.empty()) throw FormatError("No units found in input");
    auto& units = r.recipe.units;
    if (!r.warlordRef.empty()) {
        if (auto u = r.byRef(r.warlordRef)) units[*u].isWarlord = true;
        else r.warn("Warlord " + listtext::quoted(r.warlordRef) + " not found among units");
    }
    for (const auto& [name, reference] : r.enhancementAssignments) {
        const auto u = r.byRef(reference);
        if (!u) {
            r.warn("Enhancement target " + listtext::quoted(reference) + " not found among units");
            continue;
        }
        units[*u].addEnhancement(name);
    }
    // Groups made from links get negative numbers, counting down from -1, so they cannot collide
    // with those of the "Attached Unit" headings, which are 1 or more.
    int ownGroup = -1;
    for (const auto& link : r.links) {
        std::vector<std::size_t> candidates;
        const std::string wanted = lower(link.partner);
        for (std::size_t i = 0; i < units.size(); ++i)
            if (lower(units[i].name) == wanted) candidates.push_back(i);
        // Covers both an unknown name, where there are no candidates, and an index beyond the
        // units of that name.
        if (link.index < 1 || link.index > static_cast<int>(candidates.size())) {
            r.warn("Attachment partner " + listtext::quoted(link.partner) + " not found among units", units[link.unit].name);
            continue;
        }
        const std::size_t partner = candidates[static_cast<std::size_t>(link.index - 1)];
        const bool attachedTo = link.kind == "attached to";
        // "Attached to" stands on the bodyguard and names the character; "Leading" and
        // "Supporting" stand on the character and name the bodyguard.
        UnitRecipe& bodyguard = units[attachedTo ? link.unit : partner];
        UnitRecipe& attached = units[attachedTo ? partner : link.unit];
        // A group set by a heading takes precedence, so the link is left aside.
        if ((bodyguard.attachGroup && *bodyguard.attachGroup >= 1) || (attached.attachGroup && *attached.attachGroup >= 1))
            continue;
        // Two characters leading the same unit share a group: the first link gives both sides -1,
        // and the second finds -1 on the bodyguard and reuses it.
        const int group = bodyguard.attachGroup ? *bodyguard.attachGroup
                          : attached.attachGroup ? *attached.attachGroup
                                                 : ownGroup--;
        bodyguard.attachGroup = group;
        bodyguard.attachRole = AttachRole::bodyguard;
        if (!attached.attachGroup) attached.attachGroup = group;
        if (link.kind == "supporting") attached.attachRole = AttachRole::support;
        else if (link.kind == "leading") attached.attachRole = AttachRole::leader;
        else if (!attached.attachRole) attached.attachRole = AttachRole::leader;
    }
    if (r.recipe.claimedPoints) r.recipe.battleSize = battleSizeForPoints(*r.recipe.claimedPoints);
    // The recipe is a member, not a local variable, so a plain return would copy it.
    return std::move(r.recipe);
}

}  // namespace tallyhorn
