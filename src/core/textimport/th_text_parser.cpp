/*
 * Reads two plain-text list layouts into an ImportRecipe. The sniff functions answer whether a
 * text bears the marks of a layout; the parse functions read its header and then hand the
 * remaining lines to the shared parseBody, told only which attached-section title and enhancement
 * prefix to expect. Trouble in the header, or a list without units, throws FormatError, while an
 * unreadable body line becomes a warning and reading goes on. Lines are split and right-trimmed up
 * front, so their leading blanks survive and carry the nesting.
 */
#include "core/textimport/th_text_parser.h"

#include <optional>
#include <string>
#include <vector>

#include "core/textimport/list_text_lines.h"
#include "core/util/format_error.h"
#include "core/util/regex.h"
#include "core/util/text_utils.h"
#include "core/util/utf16.h"

namespace tallyhorn {

using listtext::trimmed;

namespace {

// The bullet sign U+2022 in UTF-8. It takes three bytes, so code that cuts it off must use size()
// and not 1.
constexpr std::string_view kBullet = "\xE2\x80\xA2";

// The first group is greedy and runs up to the last points bracket, so the title may hold brackets
// of its own: "A (x) - B (2,000 Points)" gives "A (x) - B" and "2,000".
const Regex& titleRe() {
    static const Regex r(R"(^(.+)\s\((\d[\d,]*)\s*Points\)\s*$)", Regex::caseless);
    return r;
}
// Our layouts write a 0-point unit as "Name ()": read it as such, not as an unknown line.
const Regex& thTextParserUnitRe() {
    // The name ends on a non-blank and blanks are taken whole: linear in the line.
    static const Regex r(R"(^(.*?\S)\s*+\((?:(\d[\d,]*+)\s*+pts[^)]*+|\s*+)\)\s*+$)", Regex::caseless);
    return r;
}
// The blank after the x is required: "3x Sword" has the prefix "3x ", while "3xSword" has none and
// stays a name with count 1.
const Regex& countPrefix() {
    static const Regex r(R"(^(\d+)x\s+)");
    return r;
}

// Trimmed on the right only: the leading blanks are what indentationOf measures later.
std::vector<std::string> readLines(std::string_view text) {
    std::vector<std::string> lines;
    for (const auto& raw : listtext::splitAtLineBreaks(listtext::withoutByteOrderMarks(text)))
        lines.push_back(listtext::rightTrimmed(raw));
    return lines;
}

// Serves unit points, title points and item counts. Empty digits, as from a unit written "Name
// ()", give 0, and so does a value over 100,000,000, which also keeps the cast to int in range.
int pointsOf(std::string_view digits) {
    if (digits.empty()) return 0;
    const long long v = listtext::digitsWithoutCommas(digits);
    return v < 0 || v > 100000000 ? 0 : static_cast<int>(v);
}

void warn(ImportRecipe& recipe, std::string message) {
    recipe.warnings.push_back({ImportStage::parse, std::move(message), std::nullopt});
}

// The field and line that carry the list's battle size in both layouts.
constexpr std::string_view kBattleSizeKey = "Battle Size";

// Overwrites whatever size is set, so the callers choose the moment: parseDetailed lets a stated
// size replace this one later, parseWtc calls it only when the header stated none.
void inferBattleSize(ImportRecipe& recipe) {
    if (recipe.claimedPoints) recipe.battleSize = battleSizeForPoints(*recipe.claimedPoints);
}

// With four or more parts the title is read from its right end, since the list name may itself
// contain " - ": "My - List - F - D - X" gives detachment "X", disposition "D", faction "F" and
// the name "My - List".
void parseTitleSegments(ImportRecipe& recipe, std::string_view title, std::string_view points) {
    recipe.claimedPoints = pointsOf(points);
    std::vector<std::string> segments;
    for (const auto& s : listtext::splitOn(title, " - ")) segments.push_back(trimmed(s));
    const std::size_t n = segments.size();
    if (n >= 4) {
        recipe.detachmentLine = segments[n - 1];
        recipe.disposition = segments[n - 2];
        recipe.factionNames.push_back(segments[n - 3]);
        recipe.listName = listtext::join(std::vector<std::string>(segments.begin(), segments.end() - 3), " - ");
    } else if (n == 3) {
        // Three parts leave no place for a disposition: they are name, faction and detachment.
        recipe.listName = segments[0];
        recipe.factionNames.push_back(segments[1]);
        recipe.detachmentLine = segments[2];
    } else if (n == 2) {
        recipe.listName = segments[0];
        recipe.detachmentLine = segments[1];
        warn(recipe, "Short header; faction inferred from body");
    } else {
        throw FormatError("Unrecognized Tallyhorn header");
    }
    inferBattleSize(recipe);
}

// Decodes code point by code point, so a blank of several bytes adds one to the count and not its
// byte length.
std::size_t indentationOf(std::string_view line) {
    std::size_t count = 0;
    for (std::size_t pos = 0; pos < line.size();) {
        const auto cp = utf16::decodeAt(line, pos);
        if (!TextUtils::isWhitespace(cp.value)) break;
        ++count;
        pos += cp.bytes;
    }
    return count;
}

UnitRecipe unitFrom(const RegexMatch& m) {
    UnitRecipe unit;
    unit.name = trimmed(m[1]);
    unit.points = pointsOf(m[2]);
    return unit;
}

// Walks the lines as a small state machine: unbulleted text at the margin is a section heading, a
// group heading or a unit, and bullets belong to the unit read last. The prefix and the attached
// title are what differ between the two layouts.
void parseBody(ImportRecipe& recipe, const std::vector<std::string>& lines, std::size_t start, bool wtc,
               std::string_view enhancementPrefix) {
    // An index and not a pointer, because push_back on recipe.units can move the units.
    std::optional<std::size_t> currentUnit;
    // The item group new items join; none until the first item line of a unit.
    constexpr std::size_t noGroup = static_cast<std::size_t>(-1);
    std::size_t currentItemGroup = noGroup;
    // The depth at which the current unit's own bullets start a new item group: 1 for a unit at
    // the margin, 2 for a member of an attached group.
    std::size_t unitLevel = 1;
    bool attachedSection = false;
    int attachedCounter = 0;
    std::vector<std::size_t> openGroup;
    // Closes the attached group gathered so far. The last member becomes the bodyguard and those
    // before it leaders: of members 4, 5 and 6, units 4 and 5 lead and 6 is the bodyguard. A group
    // of one gets no role. It must run wherever a group can end, the end of the text included.
    auto seal = [&] {
        if (openGroup.size() >= 2) {
            for (std::size_t i = 0; i + 1 < openGroup.size(); ++i) recipe.units[openGroup[i]].attachRole = AttachRole::leader;
            recipe.units[openGroup.back()].attachRole = AttachRole::bodyguard;
        }
        openGroup.clear();
    };
    const std::string_view attachedTitle = wtc ? "ATTACHED UNITS:" : "Attached Units:";
    for (std::size_t i = start; i < lines.size(); ++i) {
        const std::string text = trimmed(lines[i]);
        if (text.empty()) continue;
        const std::size_t indent = indentationOf(lines[i]);
        const bool bullet = text.starts_with(kBullet);
        if (indent == 0 && !bullet) {
            // These headings end the list; whatever follows them is left unread.
            if (text == "Notes:" || text == "Counters:") {
                seal();
                return;
            }
            if (text == attachedTitle) {
                seal();
                // Without this reset a bullet straight after the heading would join the last unit
                // of the section before; with it, the bullet gets a warning.
                currentUnit.reset();
                currentItemGroup = noGroup;
                attachedSection = true;
                continue;
            }
            const auto unitMatch = thTextParserUnitRe().find(text);
            if (text.ends_with(":") && !unitMatch) {
                seal();
                currentUnit.reset();
                currentItemGroup = noGroup;
                attachedSection = false;
                continue;
            }
            if (!unitMatch) {
                warn(recipe, "Unrecognized line: " + listtext::quoted(text));
                continue;
            }
            // In the attached section a unit-like line at the margin is only the heading of a
            // group. It opens the next group number and adds no unit; the members follow, indented
            // by two.
            if (attachedSection) {
                seal();
                currentUnit.reset();
                currentItemGroup = noGroup;
                ++attachedCounter;
                continue;
            }
            recipe.units.push_back(unitFrom(*unitMatch));
            currentUnit = recipe.units.size() - 1;
            unitLevel = 1;
            currentItemGroup = noGroup;
            continue;
        }
        if (!bullet) {
            if (attachedSection && indent == 2) {
                if (auto m = thTextParserUnitRe().find(text)) {
                    UnitRecipe unit = unitFrom(*m);
                    unit.attachGroup = attachedCounter;
                    recipe.units.push_back(std::move(unit));
                    currentUnit = recipe.units.size() - 1;
                    openGroup.push_back(*currentUnit);
                    unitLevel = 2;
                    currentItemGroup = noGroup;
                    continue;
                }
            }
            warn(recipe, "Unrecognized line: " + listtext::quoted(text));
            continue;
        }
        if (!currentUnit) {
            warn(recipe, "Bullet before any unit: " + listtext::quoted(text));
            continue;
        }
        UnitRecipe& unit = recipe.units[*currentUnit];
        std::string rest = trimmed(std::string_view(text).substr(kBullet.size()));
        // Compared as a whole and before the count is cut, so an item whose name merely starts
        // with this word remains an item.
        if (rest == "Warlord") {
            unit.isWarlord = true;
            continue;
        }
        int count = 1;
        if (auto m = countPrefix().find(rest)) {
            count = pointsOf((*m)[1]);
            rest = rest.substr(m->end());
        }
        if (rest.starts_with(enhancementPrefix)) {
            unit.addEnhancement(trimmed(std::string_view(rest).substr(enhancementPrefix.size())));
            continue;
        }
        // A bullet at the unit's own level opens a group and deeper ones join it. With unitLevel
        // 1, indent 2 gives 2 / 2 = 1 and a new group, indent 4 gives 2 and joins. With unitLevel
        // 2 the same happens at indents 4 and 6.
        if (currentItemGroup == noGroup || unitLevel >= indent / 2) {
            unit.itemGroups.push_back({});
            currentItemGroup = unit.itemGroups.size() - 1;
        }
        unit.itemGroups[currentItemGroup].items.push_back({rest, count});
    }
    seal();
}

}  // namespace

// Asks for three marks together: a first non-blank line in title form, at least one bullet, and at
// least one heading at the margin that ends in a colon.
bool ThTextParser::sniffDetailed(std::string_view text) {
    std::optional<std::string> title;
    bool sawBullet = false;
    bool sawSection = false;
    for (const auto& line : readLines(text)) {
        const std::string t = trimmed(line);
        if (t.empty()) continue;
        if (!title) title = t;
        sawBullet = sawBullet || t.starts_with(kBullet);
        if (!line.empty() && !TextUtils::isWhitespace(utf16::decodeAt(line, 0).value) && line.ends_with(":") &&
            !line.starts_with(kBullet))
            sawSection = true;
    }
    if (!title) return false;
    const auto m = titleRe().find(*title);
    // A title without " - " would come out as a single segment, which parseTitleSegments refuses
    // by throwing, so such a text is turned down here.
    return m && (*m)[1].find(" - ") != std::string_view::npos && sawBullet && sawSection;
}

ImportRecipe ThTextParser::parseDetailed(std::string_view text) {
    const auto lines = readLines(text);
    std::size_t first = 0;
    while (first < lines.size() && trimmed(lines[first]).empty()) ++first;
    if (first == lines.size()) throw FormatError("Empty input");
    const std::string title = trimmed(lines[first]);
    const auto m = titleRe().find(title);
    if (!m) throw FormatError("Not a Tallyhorn detailed header: " + listtext::quoted(title));
    ImportRecipe recipe;
    parseTitleSegments(recipe, (*m)[1], (*m)[2]);
    std::size_t body = first + 1;
    // The list's battle size, written on the line after the title; older texts have none and
    // keep the size the points suggest.
    while (body < lines.size() && trimmed(lines[body]).empty()) ++body;
    if (body < lines.size() && indentationOf(lines[body]) == 0) {
        const std::string line = trimmed(lines[body]);
        const std::string prefix = std::string(kBattleSizeKey) + ":";
        if (line.starts_with(prefix)) {
            if (auto size = trimmed(std::string_view(line).substr(prefix.size())); !size.empty()) recipe.battleSize = size;
            // Skipped even when no value follows: parseBody would take a bare "Battle Size:" for a
            // section heading. The size inferred from the points then stands.
            ++body;
        }
    }
    parseBody(recipe, lines, body, false, "E: ");
    if (recipe.units.empty()) throw FormatError("No units found in input");
    return recipe;
}

// The three marks may come in any order. A row of plus signs counts from ten characters on, the
// same threshold parseWtc uses.
bool ThTextParser::sniffWtc(std::string_view text) {
    static const Regex plusOnly(R"(^\++$)");
    bool plus = false, name = false, detachment = false;
    for (const auto& line : readLines(text)) {
        const std::string t = trimmed(line);
        plus = plus || (t.size() >= 10 && plusOnly.search(t));
        name = name || t.starts_with("List Name:");
        detachment = detachment || t.starts_with("Detachment(s):");
    }
    return plus && name && detachment;
}

ImportRecipe ThTextParser::parseWtc(std::string_view text) {
    static const Regex plusOnly(R"(^\++$)");
    const auto lines = readLines(text);
    ImportRecipe recipe;
    int plusLines = 0;
    std::size_t i = 0;
    // The header lies between the first two rows of plus signs. The loop's ++i still runs after
    // the second row, so i then stands on the first body line.
    for (; i < lines.size() && plusLines < 2; ++i) {
        const std::string t = trimmed(lines[i]);
        if (t.empty()) continue;
        if (t.size() >= 10 && plusOnly.search(t)) {
            ++plusLines;
            continue;
        }
        if (plusLines == 0) continue;
        // Split at the first colon, so a value may contain further ones: "List Name: A: B" gives
        // the value "A: B".
        const auto colon = t.find(':');
        if (colon == std::string::npos || colon == 0) continue;
        const std::string key = trimmed(std::string_view(t).substr(0, colon));
        const std::string value = trimmed(std::string_view(t).substr(colon + 1));
        if (key == "List Name") {
            recipe.listName = value;
        } else if (key == "Factions Used") {
            for (const auto& part : listtext::splitOn(value, ","))
                if (auto p = trimmed(part); !p.empty()) recipe.factionNames.push_back(p);
        } else if (key == "Army Points") {
            const long long v = listtext::digitsWithoutCommas(value);
            // A number out of range leaves the points unset rather than 0, so that no battle size
            // is inferred from it.
            if (v >= 0 && v <= 100000000) recipe.claimedPoints = static_cast<int>(v);
            else recipe.claimedPoints.reset();
        } else if (key == "Disposition") {
            recipe.disposition = value;
        } else if (key == "Detachment(s)") {
            recipe.detachmentLine = value;
        } else if (key == kBattleSizeKey) {
            if (!value.empty()) recipe.battleSize = value;
        }
    }
    if (plusLines < 2 || !recipe.detachmentLine) throw FormatError("Not a Tallyhorn WTC header");
    // Decided after the whole header is read, so a stated battle size wins wherever its line
    // stands relative to the points.
    if (!recipe.battleSize) inferBattleSize(recipe);
    parseBody(recipe, lines, i, true, "Enhancement: ");
    if (recipe.units.empty()) throw FormatError("No units found in input");
    return recipe;
}

}  // namespace tallyhorn
