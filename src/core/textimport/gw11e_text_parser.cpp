/*
 * Reads an army list pasted as plain text, in English, German, French or Spanish, into an
 * ImportRecipe. harvestPlusHeader collects the "+ KEY: value" lines, splitLines drops them and
 * cuts apart lines that were run together, and parse then walks the resulting lines once.
 * ParseState carries the position between lines: a header phase that ends at the first section or
 * unit, then the current unit and item group that bullets and item lines are added to. Links from
 * leaders to units and the harvested warlord are settled after the last line, because they name
 * units that may stand anywhere in the list.
 */
#include "core/textimport/gw11e_text_parser.h"

#include <algorithm>
#include <set>

#include "core/textimport/import_name_matcher.h"
#include "core/textimport/list_text_lines.h"
#include "core/textimport/nr_text_parser.h"
#include "core/util/format_error.h"
#include "core/util/regex.h"
#include "core/util/text_utils.h"
#include "core/util/utf16.h"

namespace tallyhorn {

using listtext::lower;
using listtext::trimmed;

namespace {

// Three bytes in UTF-8, which is why countBullets moves on by 3.
constexpr std::string_view kBullet = "\xE2\x80\xA2";  // •

// Number with thousands separators: digits, full stop, comma, U+00A0, U+202F, blank. Taken whole
// (possessive): what may follow it never starts with one of these but a blank, so nothing is
// lost, and a long run of blanks is not tried at every split.
#define TH_NUM R"(\d[\d.,\x{a0}\x{202f} ]*+)"
// These are macros because adjacent string literals are joined at compile time, which lets them
// sit inside the raw string patterns below. Both are undefined again at the end of the file.
#define TH_DETACHMENT_WORDS \
    R"((?:Detache?ment Points?|Kontingentspunkte?|Points? de D[ée]tachements?|Puntos de Destacamento))"

// This and the functions like it compile their pattern once, on the first call, and share it from
// then on. The "x" is required here, so "3 Scarabs" is not an item line and is left to the
// patterns without it.
const Regex& itemLine() {
    static const Regex r(R"(^(\d+)\s*x\s+(.+)$)");
    return r;
}
const Regex& keywordsBullet() {
    static const Regex r(R"(Keywords:\s*(.+)$)");
    return r;
}
// Group 1 is the name and group 2 the number, as in fusedPointsLine, so matchNamePoints can return
// either match and callers read both alike.
const Regex& pointsLine() {
    // The name ends on a non-blank and the blanks after it are taken whole: tried at every
    // position of a long blank run, the pattern would take time by the square of the line. What
    // follows the points is a remark ("- ...", "[...]") or the player's own name for the unit
    // ("// Granite Squad"), or the player's remark inside the brackets after a comma ("(100
    // points, leader of the Bloodcrushers)"). A player's own sum before the points ("(120 + 15 =
    // 135 points)") is passed over: the last number is the unit's.
    static const Regex r(
        R"(^(.*?\S)\s*+\((?:(?:\d++\s*+[+=]\s*+)++)?()" TH_NUM R"()\s*+(?:points?|pts|punkte|puntos)\s*+(?:,[^()]*+)?\)(?:\s*+(?:[-\x{2013}\x{2014}\[(]|//).*)?$)",
        Regex::caseless);
    return r;
}
// A priced line without brackets: "Granite Squad 70 points" gives the name "Granite Squad" and the
// number 70.
const Regex& fusedPointsLine() {
    // The number starts after the last character that cannot be part of it, so a run of digits
    // and blanks is read once, not from each of its digits.
    static const Regex r(R"(^(.*?[^\d.,\x{a0}\x{202f} ])[.,\x{a0}\x{202f} ]*+()" TH_NUM
                         R"()\s*+(?:points?|pts|punkte|puntos)$)",
                         Regex::caseless);
    return r;
}
// In "Purgation Force (2/3 Detachment Points)" group 2 is the 2, and the total after the slash is
// passed over.
const Regex& detachmentLineRe() {
    static const Regex r(R"(^(.*?\S)\s*+\(()" TH_NUM R"()(?:/\d++\s*+)?\s*+)" TH_DETACHMENT_WORDS R"(\s*+\)$)",
                         Regex::caseless);
    return r;
}
// The whole line must match. The numeral is not captured: parse numbers the groups by counting
// these headers.
const Regex& attachedUnitHeader() {
    static const Regex r(
        R"(^(?:(?:Attached Unit|Angeschlossene Einheit|Unité Attachée|Unidad adjunta)\s+(?:\d+|[IVXLCDM]+)|Unité\s+(?:\d+|[IVXLCDM]+)\s+Attachée)$)",
        Regex::caseless);
    return r;
}

// Every bracket of the name closed after it opened.
bool balancedBrackets(std::string_view name) {
    int depth = 0;
    for (const char c : name) {
        depth += c == '(' ? 1 : c == ')' ? -1 : 0;
        // Stops as soon as a bracket closes before one opened, so ")(" fails although its count
        // ends at zero.
        if (depth < 0) return false;
    }
    return depth == 0;
}

// A name with a bracket left open or closed before it opened is no unit's: it holds the
// brackets of other points ("rifle (99999 Points) Gunship (70 Points)").
std::optional<RegexMatch> matchNamePoints(std::string_view line) {
    auto m = pointsLine().find(line);
    if (!m) m = fusedPointsLine().find(line);
    // The check covers both forms. A line refused here has no name and points for any caller, so
    // it is neither a unit nor a list title.
    if (m && !balancedBrackets((*m)[1])) return std::nullopt;
    return m;
}

// Takes out quoted parts, then everything from a quote that has no partner, then folds the blanks
// left behind. 'Captain "Old Fang" (80 points)' becomes 'Captain (80 points)', while without the
// second quote just 'Captain' remains. Text without quotes comes back unchanged, blanks included.
std::string stripNickname(std::string_view text) {
    static const Regex quote(R"(["\x{201c}\x{201d}])");
    if (!quote.search(text)) return std::string(text);
    static const Regex quotedNickname(R"(["\x{201c}\x{201d}][^"\x{201c}\x{201d}]*["\x{201c}\x{201d}])");
    static const Regex rest(R"(["\x{201c}\x{201d}].*$)");
    static const Regex spaces(R"(\s+)");
    std::string s = quotedNickname.replaceAll(text, " ");
    s = rest.replaceAll(s, " ");
    s = spaces.replaceAll(s, " ");
    return trimmed(s);
}

// "\"Patient Hunters\"" as Patient Hunters; any other text as it is.
std::string withoutEnclosingQuotes(const std::string& text) {
    static const Regex enclosed(R"(^["\x{201c}\x{201d}]\s*+([^"\x{201c}\x{201d}]*?\S)\s*+["\x{201c}\x{201d}]$)");
    if (auto m = enclosed.find(text)) return std::string((*m)[1]);
    return text;
}

// Undoes header lines that were pasted together. "Purgation Force (2 Detachment Points) Disruption
// Strike Force (2000 points)" gives three lines: the detachment, "Disruption" and the battle size.
// A line without such a detachment tag is cut before each "Attached Unit". A blank line gives no
// lines at all.
std::vector<std::string> splitHeaderish(std::string_view line) {
    static const Regex tag(R"(\(\s*+)" TH_NUM R"(\s*+)" TH_DETACHMENT_WORDS R"(\))", Regex::caseless);
    static const Regex battleSizeTail(
        R"(^(?:(.*?\S)\s*+)?((?:Strike Force|Incursi[oó]n|Onslaught|Combat Patrol|Einsatzverband|Kampfpatrouille|Force de Frappe|Patrouille de Combat|Fuerza de Choque|Fuerza de Ataque|Patrulla de Combate)\s*+\([^)]*+\))$)",
        Regex::caseless);
    static const Regex attachedUnit("(?=Attached Unit)");
    std::vector<std::string> out;
    const std::string rtrimmed = listtext::rightTrimmed(line);
    // A tag at the very end of the line has nothing run on after it, so such a line is left to the
    // split below.
    if (auto m = tag.find(line); m && m->end() < rtrimmed.size()) {
        out.push_back(trimmed(line.substr(0, m->end())));
        const std::string rest = trimmed(line.substr(m->end()));
        if (auto b = battleSizeTail.find(rest)) {
            if (auto g1 = trimmed((*b)[1]); !g1.empty()) out.push_back(g1);
            out.push_back(trimmed((*b)[2]));
        } else if (!rest.empty()) {
            out.push_back(rest);
        }
        return out;
    }
    for (const auto& segment : attachedUnit.split(line))
        if (auto t = trimmed(segment); !t.empty()) out.push_back(t);
    return out;
}

int countBullets(std::string_view line) {
    int n = 0;
    for (std::size_t pos = line.find(kBullet); pos != std::string_view::npos; pos = line.find(kBullet, pos + 3)) ++n;
    return n;
}

}  // namespace

// Cuts a line with several bullets into the lines it was made of. "Captain (80 points) • 1x Bolt
// pistol 1x Power sword • Warlord" becomes "Captain (80 points)", "• 1x Bolt pistol", "1x Power
// sword" and "• Warlord".
std::vector<std::string> Gw11eTextParser::reflowLine(std::string_view line) {
    static const Regex pointsTag(R"(\(\s*+)" TH_NUM R"(\s*+(?:points?|punkte|puntos)\))", Regex::caseless);
    static const Regex countStart(R"(^\d+x\s)");
    static const Regex beforeCount(R"((?<!\s)\s++(?=\d+x\s))");
    static const Regex beforeBullet("(?=\xE2\x80\xA2)");
    const int bullets = countBullets(line);
    // With no bullet but a leading one there is nothing to cut at bullets. A bullet line keeps its
    // quotes, any other line loses its nickname.
    if (bullets == 0 || (bullets == 1 && line.starts_with(kBullet))) {
        const std::string s = line.starts_with(kBullet) ? std::string(line) : stripNickname(line);
        // An empty string, not an empty list, stands for a blank line. Parse and sniff both skip
        // it.
        if (s.empty()) return {""};
        return splitHeaderish(s);
    }
    std::vector<std::string> out;
    for (const auto& raw : beforeBullet.split(line)) {
        std::string segment = trimmed(raw);
        if (segment.empty()) continue;
        const bool bulleted = segment.starts_with(kBullet);
        if (bulleted) segment = trimmed(std::string_view(segment).substr(kBullet.size()));
        segment = stripNickname(segment);
        if (segment.empty()) continue;
        // A bulleted piece with points and no count in front is a unit's line, as in "• Captain
        // (80 points)". It loses its bullet here, since parse would otherwise hand it to the unit
        // before as an item.
        if (!bulleted || (pointsTag.search(segment) && !countStart.search(segment))) {
            for (auto& l : splitHeaderish(segment)) out.push_back(std::move(l));
            continue;
        }
        std::vector<std::string> parts;
        for (const auto& p : beforeCount.split(segment))
            if (auto t = trimmed(p); !t.empty()) parts.push_back(t);
        if (parts.empty()) continue;
        // Only the first item keeps the bullet. The others follow as plain lines, which parse adds
        // to the same item group, so what stood behind one bullet stays together.
        out.push_back(std::string(kBullet) + " " + parts[0]);
        for (std::size_t i = 1; i < parts.size(); ++i) out.push_back(parts[i]);
    }
    // The line is cut only into lines the parser reads: a unit or header line, a model or item.
    // A line that is none of these run together (a paste of random words with bullets and
    // points in it) stays whole, and so is no unit.
    const auto readable = [](const std::string& piece) {
        // A piece may have 60 characters, and two more when it starts with the bullet and blank
        // put in front of it. Longer pieces must be a detachment line or a line with points.
        if (utf16::length(piece) <= 60 + (piece.starts_with(kBullet) ? 2 : 0)) return true;
        if (detachmentLineRe().search(piece)) return true;
        return matchNamePoints(piece).has_value();
    };
    if (!std::all_of(out.begin(), out.end(), readable)) return {std::string(line)};
    return out;
}

// Gives the lines parse works on, trimmed, with blank ones kept as empty strings.
std::vector<std::string> Gw11eTextParser::splitLines(std::string_view text) {
    std::vector<std::string> out;
    bool titleSeen = false;
    for (const auto& raw : listtext::splitAtLineBreaks(listtext::withoutByteOrderMarks(text))) {
        const std::string line = trimmed(raw);
        // The "+" and "&" lines are not lost: harvestPlusHeader reads them from the text itself.
        // Links are dropped.
        if (line.starts_with("+") || line.starts_with("&") || line.starts_with("http") || line.starts_with("www."))
            continue;
        if (!titleSeen && !line.empty() && countBullets(line) == 0) {
            // The list's title may be in quotes; quotes mark a nickname only on a unit's line.
            titleSeen = true;
            for (auto& l : splitHeaderish(line)) out.push_back(trimmed(l));
            continue;
        }
        // A first line with bullets uses up the title's place too, so quotes are read as nicknames
        // from then on.
        if (!line.empty()) titleSeen = true;
        for (auto& l : reflowLine(line)) out.push_back(trimmed(l));
    }
    return out;
}

// Gives key and value pairs in the order the keys first appear, with upper-case keys. "+
// DETACHMENT: Purgation Force" followed by "& Second Force" gives the single value "Purgation
// Force, Second Force".
Gw11eTextParser::Header Gw11eTextParser::harvestPlusHeader(std::string_view text) {
    static const Regex ampLead(R"(^&+\s*)");
    static const Regex plusLead(R"(^\++\s*)");
    Header header;
    std::optional<std::size_t> last;
    for (const auto& raw : listtext::splitAtLineBreaks(text)) {
        const std::string line = trimmed(raw);
        if (line.starts_with("&")) {
            const std::string rest = trimmed(ampLead.replaceFirst(line, ""));
            // Continues the last key that had a value. Before any such key the line is dropped.
            if (last && !rest.empty()) header[*last].second += ", " + rest;
        } else if (line.starts_with("+")) {
            const std::string rest = plusLead.replaceFirst(line, "");
            const auto colon = rest.find(':');
            // Lines without a key, such as a row of plus signs, are passed over and do not change
            // which key an "&" line continues.
            if (colon == std::string::npos || colon == 0) continue;
            const std::string key = TextUtils::toUpperCase(TextUtils::trim(std::string_view(rest).substr(0, colon)));
            const std::string value = trimmed(std::string_view(rest).substr(colon + 1));
            if (value.empty()) continue;
            std::size_t index = header.size();
            // A repeated key keeps its place and takes the later value, so each key occurs once.
            for (std::size_t i = 0; i < header.size(); ++i)
                if (header[i].first == key) index = i;
            if (index == header.size()) header.emplace_back(key, value);
            else header[index].second = value;
            last = index;
        }
    }
    return header;
}

// Finds a key by a part of its name, so "DISPOS" fits "FORCE DISPOSITION" as well as
// "DISPOSITION". The first key in header order that holds none of the excluded words wins.
std::optional<std::string> Gw11eTextParser::harvestedField(const Header& header, std::string_view needle,
                                                           const std::vector<std::string>& exclude) {
    for (const auto& [key, value] : header) {
        if (key.find(needle) == std::string::npos) continue;
        bool excluded = false;
        for (const auto& e : exclude) excluded = excluded || key.find(e) != std::string::npos;
        if (!excluded) return value;
    }
    return std::nullopt;
}

// Without the exclusion a "DETACHMENT POINTS" key standing first would be taken for the
// detachment's name.
std::optional<std::string> Gw11eTextParser::harvestedDetachment(const Header& header) {
    return harvestedField(header, "DETACHMENT", {"POINT"});
}

bool Gw11eTextParser::isAllCapsSectionHeader(std::string_view line) {
    static const Regex capitals("^[A-ZÄÖÜÉÈÀÇÁÍÓÚÑ][A-ZÄÖÜÉÈÀÇÁÍÓÚÑ ]*$");
    static const std::set<std::string, std::less<>> names = {
        "characters", "epic heroes", "battleline", "infantry", "mounted", "vehicle", "vehicles", "monsters",
        "beasts", "swarms", "dedicated transports", "fortifications", "allied units", "other datasheets",
        "attached units", "charaktermodelle", "weitere datenblätter", "angeschlossene einheiten", "personnages",
        "ligne", "autres fiches techniques", "unités attachées", "transports assignés", "transport assigné",
        "unités alliées", "personaje", "personajes", "línea de batalla", "transportes dedicados",
        "otras hojas de datos", "unidades adjuntas"};
    // The limit counts characters as the text's UTF-16 length does.
    if (utf16::length(line) > 40) return false;
    // Any short line of capital letters and blanks counts, whatever it says. A digit, hyphen or
    // bracket rules it out, which keeps priced lines from ending a section.
    if (capitals.search(line)) return true;
    // The known titles are accepted in any case, so "Battleline" is a section as much as
    // "BATTLELINE".
    return names.count(lower(TextUtils::trim(line))) > 0;
}

// These four titles are also in the set of isAllCapsSectionHeader, so parse has to ask here first.
bool Gw11eTextParser::isAttachedUnitsSection(std::string_view line) {
    const std::string l = lower(line);
    return l == "attached units" || l == "angeschlossene einheiten" || l == "unités attachées" ||
           l == "unidades adjuntas";
}

// Drops every separator, so "2,000", "2.000" and "2 000" all give 2000. There are no decimals:
// "1.5" would be 15.
int Gw11eTextParser::parsePoints(std::string_view number) {
    static const Regex separators(R"([.,\x{a0}\x{202f} ])");
    const std::string digits = separators.replaceAll(number, "");
    const long long v = listtext::digitsWithoutCommas(digits);
    // The upper bound is checked before the cast, as a larger number might not fit an int. A bad
    // number ends the import with FormatError, unlike in toCount.
    if (v < 0 || v > 100000000) throw FormatError("Points out of range: " + std::string(number));
    return static_cast<int>(v);
}

// Strips the label, anything after a comma, a closing bracket and a full stop, then maps foreign
// names to English: "Force Disposition: Störung." becomes "Störung" and then "Disruption". A name
// not in the table comes back as written.
std::string Gw11eTextParser::cleanDispositionLabel(std::string_view text) {
    static const Regex label(R"(^(?:force\s+(?:de\s+)?)?dispositions?\s*:\s*)", Regex::caseless);
    // Real French exports write "Dispositions des Forces : ..."; the label goes the same way.
    static const Regex frenchLabel(R"(^dispositions?\s+des\s+forces?\s*:\s*)", Regex::caseless);
    static const Regex trailingBracket(R"(\s*\([^)]*\)\s*\.?$)");
    static const Regex trailingStop(R"(\.$)");
    std::string s = trimmed(text);
    s = label.replaceFirst(s, "");
    s = frenchLabel.replaceFirst(s, "");
    // Where several dispositions are listed, the first one is kept.
    if (auto comma = s.find(','); comma != std::string::npos) s.resize(comma);
    s = trimmed(s);
    // The bracket goes before the full stop, and its pattern takes a stop behind it along. Each
    // step trims, because the patterns are tied to the end of the text.
    s = trimmed(trailingBracket.replaceFirst(s, ""));
    s = trimmed(trailingStop.replaceFirst(s, ""));
    std::string key = lower(s);
    for (std::size_t pos = 0; (pos = key.find("\xE2\x80\x99", pos)) != std::string::npos;) key.replace(pos, 3, "'");
    // The disposition names of the German, French and Spanish exports, lower case, apostrophes
    // straight. Names spelt the same in English ("Reconnaissance" in French) pass through.
    static const std::pair<std::string_view, std::string_view> kDispositions[] = {
        {"lösche den feind aus", "Purge the Foe"},    {"éliminez l'adversaire", "Purge the Foe"},
        {"purgar al enemigo", "Purge the Foe"},       {"atouts prioritaires", "Priority Assets"},
        {"vorrangige ziele", "Priority Assets"},      {"objetivos prioritarios", "Priority Assets"},
        {"activos prioritarios", "Priority Assets"},  {"prendre et tenir", "Take and Hold"},
        {"einnehmen und halten", "Take and Hold"},    {"tomar y mantener", "Take and Hold"},
        {"tomar y conservar", "Take and Hold"},       {"störung", "Disruption"},
        {"perturbation", "Disruption"},               {"disrupción", "Disruption"},
        {"perturbación", "Disruption"},               {"aufklärung", "Reconnaissance"},
        {"reconocimiento", "Reconnaissance"},
    };
    for (const auto& [foreign, english] : kDispositions)
        if (key == foreign) return std::string(english);
    return s;
}

// Compares beginnings, so text after the role does not matter: "Garde du corps" is a bodyguard
// through "garde". Text that starts with none of the words gives none, and the caller warns.
std::optional<AttachRole> Gw11eTextParser::parseAttachRole(std::string_view text) {
    static const std::pair<std::string_view, AttachRole> kRoles[] = {
        {"leader", AttachRole::leader},       {"anführer", AttachRole::leader},
        {"unterstützung", AttachRole::support}, {"leibwächter", AttachRole::bodyguard},
        {"meneur", AttachRole::leader},       {"appui", AttachRole::support},
        {"garde", AttachRole::bodyguard},     {"líder", AttachRole::leader},
        {"lider", AttachRole::leader},        {"apoyo", AttachRole::support},
        {"escolta", AttachRole::bodyguard},   {"support", AttachRole::support},
        {"bodyguard", AttachRole::bodyguard}};
    const std::string l = lower(text);
    for (const auto& [prefix, role] : kRoles)
        if (l.starts_with(prefix)) return role;
    return std::nullopt;
}

// Decides in three steps: give way to the other builder when its unit lines are not outnumbered,
// accept a detachment line near the top, else ask for both a harvested detachment and a section
// header.
bool Gw11eTextParser::sniff(std::string_view text) {
    std::vector<std::string> lines;
    for (auto& l : splitLines(text))
        if (!l.empty()) lines.push_back(std::move(l));
    if (lines.empty()) return false;
    // A tournament text of the other builder may carry section lines in capitals too; its own
    // unit lines say whose it is, unless most units stand in the app's form below its header (a
    // player who pasted a unit or two of the other builder's among the app's).
    if (NrTextParser::sniff(text)) {
        const std::size_t theirs = NrTextParser::ownUnitLines(text);
        if (theirs > 0) {
            // Counts priced lines that are not the other builder's. With 2 of theirs and 5 of ours
            // the text stays a candidate, while 3 against 3 is left to the other parser.
            std::size_t ours = 0;
            for (const auto& l : lines)
                if (!l.starts_with("+") && NrTextParser::ownUnitLines(l) == 0 && matchNamePoints(trimmed(l))) ++ours;
            if (theirs >= ours) return false;
        }
    }
    // The detachment line has to be among the first 14 lines that are not blank, so one quoted
    // further down does not decide.
    for (std::size_t i = 0; i < lines.size() && i < 14; ++i)
        if (detachmentLineRe().search(lines[i])) return true;
    if (!harvestedDetachment(harvestPlusHeader(text))) return false;
    for (const auto& l : lines)
        if (isAllCapsSectionHeader(l)) return true;
    return false;
}

namespace {

// What parse remembers from line to line. Units and item groups are held by index, because the
// vectors they live in grow while the list is read and a pointer could dangle.
struct ParseState {
    bool headerPhase = true;
    std::optional<std::string> sectionTitle;
    bool inAttachedSection = false;
    // The group of the latest "Attached Unit" header. Units in the attached section share it.
    std::optional<int> currentAttachedGroup;
    int attachedHeaderCount = 0;
    // The same group for a header outside the attached section. It goes to the units that follow
    // until a bodyguard has been read or a new section starts.
    std::optional<int> pendingGroup;
    // Set by an "Attached to" line and used up by the very next unit, which becomes the bodyguard.
    std::optional<int> pendingBodyguardGroup;
    // Counts down from -1 for groups without a header, so these numbers cannot meet the header
    // groups, which count up from 1.
    int nextOwnGroup = -1;
    std::optional<std::size_t> currentUnit;
    std::optional<std::size_t> currentItemGroup;
    // Normalized names from the "+" header, used to tell a priced enhancement bullet from a priced
    // item.
    std::set<std::string> knownEnhancements;
    // "leader of : Bladeguard Veterans" under a unit: the unit and the name it leads.
    std::vector<std::pair<std::size_t, std::string>> leaderOf;
};

void warn(ImportRecipe& recipe, std::string message, std::optional<std::string> unit = std::nullopt) {
    recipe.warnings.push_back({ImportStage::parse, std::move(message), std::move(unit)});
}

// Fills only what the list's own lines left open, except for the faction names, which are always
// added.
void applyHarvestedDefaults(ImportRecipe& recipe, const Gw11eTextParser::Header& header) {
    if (!recipe.detachmentLine) {
        if (auto value = Gw11eTextParser::harvestedDetachment(header)) {
            static const Regex pointsTag(R"(\((\d[\d.,]*)\s*Detachment Points?\))", Regex::caseless);
            // The points are read from the value before its brackets are removed below. "Purgation
            // Force (2 Detachment Points) + Second Force" gives 2 points and the line "Purgation
            // Force, Second Force".
            if (auto m = pointsTag.find(*value); m && !recipe.claimedDetachmentPoints)
                recipe.claimedDetachmentPoints = Gw11eTextParser::parsePoints((*m)[1]);
            static const Regex bracket(R"(\s*\([^)]*\))");
            static const Regex plus(R"(\s*\+\s*)");
            std::vector<std::string> parts;
            for (const auto& p : plus.split(bracket.replaceAll(*value, "")))
                if (auto t = trimmed(p); !t.empty()) parts.push_back(t);
            if (auto joined = listtext::join(parts, ", "); !joined.empty()) recipe.detachmentLine = joined;
        }
    }
    if (!recipe.disposition)
        if (auto value = Gw11eTextParser::harvestedField(header, "DISPOS"))
            recipe.disposition = Gw11eTextParser::cleanDispositionLabel(*value);
    if (!recipe.claimedPoints)
        if (auto value = Gw11eTextParser::harvestedField(header, "POINT", {"DETACHMENT"})) {
            static const Regex number(R"((\d[\d.,]*))");
            if (auto m = number.find(*value)) recipe.claimedPoints = Gw11eTextParser::parsePoints((*m)[1]);
        }
    // "Imperium - Space Marines" adds both parts in order. A name already present moves to the end
    // instead of being repeated, so the last part of the harvested faction is always the last
    // name.
    if (auto value = Gw11eTextParser::harvestedField(header, "FACTION")) {
        for (const auto& raw : listtext::splitOn(*value, " - ")) {
            const std::string part = trimmed(raw);
            if (part.empty()) continue;
            auto& names = recipe.factionNames;
            for (auto it = names.begin(); it != names.end(); ++it)
                if (*it == part) {
                    names.erase(it);
                    break;
                }
            names.push_back(part);
        }
    }
    // Comes last, because the claimed points may have been filled in just above.
    if (!recipe.battleSize && recipe.claimedPoints) recipe.battleSize = battleSizeForPoints(*recipe.claimedPoints);
}

// Runs once and does nothing on later calls, so each section header can call it. The harvested
// values go in before the check, as the detachment may be given in a "+" line alone.
void endHeaderPhase(ImportRecipe& recipe, ParseState& st, const Gw11eTextParser::Header& header) {
    if (!st.headerPhase) return;
    applyHarvestedDefaults(recipe, header);
    st.headerPhase = false;
    if (!recipe.detachmentLine) throw FormatError("No detachment line found before the first section header");
}

// Opens a group when asked to or when the unit has none yet, else adds to the current one. Bullets
// ask for a new group, plain item lines below them do not.
void addItem(UnitRecipe& unit, ParseState& st, ItemRecipe item, bool newGroup) {
    if (newGroup || !st.currentItemGroup) {
        unit.itemGroups.push_back({});
        st.currentItemGroup = unit.itemGroups.size() - 1;
    }
    unit.itemGroups[*st.currentItemGroup].items.push_back(std::move(item));
}

// A count that is out of range becomes 1, so an odd number in an item does not stop the import.
int toCount(std::string_view digits) {
    const long long v = listtext::digitsWithoutCommas(digits);
    return v < 0 || v > 1000000 ? 1 : static_cast<int>(v);
}

// A run of the models a line before counted: "2 with Boltgun, Close combat weapon" below
// "4x Tormentor", with or without a bullet of its own (a bullet with no line before it that
// counted models is read as before). Each part is carried by every model of the run, unless it
// counts itself ("2x Shield Drone").
bool readModelsRun(UnitRecipe& unit, ParseState& st, std::string_view text, bool bulleted) {
    static const Regex modelsRun(R"(^(\d+)\s++with\s++(\S.*)$)");
    if (bulleted && unit.itemGroups.empty()) return false;
    const auto m = modelsRun.find(text);
    if (!m) return false;
    const int n = toCount((*m)[1]);
    unit.itemGroups.push_back({{}, n});
    st.currentItemGroup = unit.itemGroups.size() - 1;
    // "2 with Boltgun, 2x Shield Drone" gives 2 Boltguns and 4 Shield Drones: a part's own count
    // is per model and is multiplied by the run's 2.
    for (const auto& part : listtext::splitOn((*m)[2], ",")) {
        const std::string t = trimmed(part);
        if (t.empty()) continue;
        if (auto pm = itemLine().find(t))
            unit.itemGroups.back().items.push_back({trimmed((*pm)[2]), toCount((*pm)[1]) * n});
        else
            unit.itemGroups.back().items.push_back({t, n});
    }
    return true;
}

// Tries the bullet against one form after another and stops at the first that fits: labels,
// counted items, runs of models, plain lists, priced names, and at last a bare name. The order
// matters, since the later forms are looser and would take lines meant for the earlier ones.
void readBullet(ImportRecipe& recipe, ParseState& st, const std::string& line, std::string_view bulletText) {
    // Lines in the section titled "ERRORS" are messages and not gear, so they are passed over
    // without a warning.
    if (st.sectionTitle && *st.sectionTitle == "ERRORS") return;
    if (!st.currentUnit) {
        warn(recipe, "Bullet before any unit: " + listtext::quoted(line));
        return;
    }
    UnitRecipe& unit = recipe.units[*st.currentUnit];
    const std::string text = trimmed(bulletText);
    const std::string lowered = lower(text);
    static const Regex roleLabel(R"(^(?:attached as|angeschlossen als|attachée? en tant que|adjunta como)\s*:\s*)");
    static const Regex enhancementLabel(
        R"(^(?:enhancements?|verbesserungen?|optimisations?|améliorations?|mejoras?)\s*:\s*)");
    static const Regex modelsWith(R"(^(\d+)\s++(\S(?:.*?\S)?)\s++with\s++(\S.*)$)");
    static const Regex listSeparator(R"(,\s*+|(?<!\s)\s++and\s++)");
    static const Regex andWord(R"((?<!\s)\s++and\s++)");
    static const Regex countedPart(R"(^(\d+)x?\s+(\S.*)$)");
    static const Regex countNoX(R"(^(\d+)\s+(\S.*)$)");
    static const Regex priced(R"(^(.*?\S)\s*+[\[(]\s*+\+?\s*+\d[\d.,]*+\s*+(?:points?|pts|punkte|puntos)\s*+[\])]$)",
                              Regex::caseless);
    // The label is 3 to 40 characters before a colon. It is dropped and the text after it becomes
    // the item.
    static const Regex labelled(R"(^([^:]{3,40}):\s*(\S.{0,60})$)");
    static const Regex endsInStop(R"([.:;!?]$)");
    static const Regex asciiStart("^[A-Za-z]");

    // A group of listed items, each counted by its own "N" or "Nx", else once.
    const auto addListedItems = [&](const std::vector<std::string>& parts) {
        unit.itemGroups.push_back({});
        st.currentItemGroup = unit.itemGroups.size() - 1;
        for (const auto& part : parts) {
            if (auto pm = countedPart.find(part))
                unit.itemGroups.back().items.push_back({trimmed((*pm)[2]), toCount((*pm)[1])});
            else
                unit.itemGroups.back().items.push_back({part, 1});
        }
    };

    // The labels are matched in the lower-cased text, as their patterns are written in lower case.
    if (auto m = roleLabel.find(lowered)) {
        // The lower-cased text may differ in length from the text only outside ASCII; the rest
        // is read from the lower-cased form's offset in the text as written when they agree.
        const std::string rest = trimmed(lowered.size() == text.size() ? std::string_view(text).substr(m->end())
                                                                       : std::string_view(lowered).substr(m->end()));
        unit.attachRole = Gw11eTextParser::parseAttachRole(rest);
        if (!unit.attachRole) warn(recipe, "Unrecognized attach role: " + listtext::quoted(rest), unit.name);
        return;
    }
    if (lowered == "warlord" || lowered == "kriegsherr" || lowered == "seigneur de guerre" ||
        lowered == "señor de la guerra") {
        unit.isWarlord = true;
        return;
    }
    if (auto m = enhancementLabel.find(lowered)) {
        // A newer app marks the kind after the name: "Optimisation : X (Amélioration)".
        static const Regex kindTag(R"(\s*+\((?:enhancement|amélioration|verbesserung|mejora)\)\s*+$)", Regex::caseless);
        const std::string name = trimmed(lowered.size() == text.size() ? std::string_view(text).substr(m->end())
                                                                       : std::string_view(lowered).substr(m->end()));
        unit.addEnhancement(kindTag.replaceFirst(name, ""));
        return;
    }
    // The other builder's model bullet: "1x Serberys Raider Alpha: Cavalry sabre, Galvanic carbine".
    static const Regex modelWithGear(R"(^(\d+)x\s++([^:,]*?\S)\s*+:\s*+(\S.*)$)");
    // "2x Raider: Sabre, 3 Carbine" puts 2 Raiders in one group and 2 Sabres and 3 Carbines in the
    // next. A part with its own count is taken as a total here and not multiplied, unlike in
    // readModelsRun. Without the second test a bullet listing keywords could be read as gear.
    if (auto m = modelWithGear.find(text); m && !keywordsBullet().search(text)) {
        const int n = toCount((*m)[1]);
        addItem(unit, st, {trimmed((*m)[2]), n}, true);
        unit.itemGroups.push_back({});
        st.currentItemGroup = unit.itemGroups.size() - 1;
        for (const auto& part : listtext::splitOn((*m)[3], ",")) {
            const std::string t = trimmed(part);
            if (t.empty()) continue;
            if (auto pm = countedPart.find(t)) unit.itemGroups.back().items.push_back({trimmed((*pm)[2]), toCount((*pm)[1])});
            else unit.itemGroups.back().items.push_back({t, n});
        }
        return;
    }
    if (auto m = keywordsBullet().find(text)) {
        for (const auto& part : listtext::splitOn((*m)[1], ","))
            if (auto t = trimmed(part); !t.empty()) unit.keywords.push_back(t);
        return;
    }
    if (auto m = itemLine().find(text)) {
        // "2x Missile Drone, Weapon support system": the count is the first item's; what follows a
        // comma is an item of its own, counted once unless it says otherwise.
        static const Regex commaSeparator(R"(,\s*)");
        std::vector<std::string> parts;
        // Splitting starts only when a comma is followed by a blank, so a comma inside a number or
        // word does not make a list by itself.
        if (text.find(", ") != std::string::npos)
            for (const auto& part : commaSeparator.split(text))
                if (auto t = trimmed(part); !t.empty()) parts.push_back(t);
        const bool fits = std::all_of(parts.begin(), parts.end(), [](const std::string& p) { return utf16::length(p) <= 60; });
        // With one part, or a part over 60 characters, the commas are taken to belong to the text
        // and the whole line stays one item.
        if (parts.size() < 2 || !fits) {
            addItem(unit, st, {trimmed((*m)[2]), toCount((*m)[1])}, true);
            return;
        }
        addListedItems(parts);
        return;
    }
    if (readModelsRun(unit, st, text, true)) return;
    // "2 Tormentors with Boltgun and Chainsword" gives 2 Tormentors in one group, then 2 Boltguns
    // and 2 Chainswords in the next.
    if (auto m = modelsWith.find(text)) {
        const int n = toCount((*m)[1]);
        addItem(unit, st, {trimmed((*m)[2]), n}, true);
        unit.itemGroups.push_back({});
        st.currentItemGroup = unit.itemGroups.size() - 1;
        for (const auto& part : listSeparator.split((*m)[3]))
            if (auto t = trimmed(part); !t.empty()) unit.itemGroups.back().items.push_back({t, n});
        return;
    }
    if (text.find(", ") != std::string::npos || andWord.search(text)) {
        std::vector<std::string> parts;
        bool fits = true;
        for (const auto& part : listSeparator.split(text))
            if (auto t = trimmed(part); !t.empty()) {
                if (utf16::length(t) > 60) fits = false;
                parts.push_back(t);
            }
        // A list needs two parts or more, each of at most 60 characters. Anything else, such as a
        // sentence, falls through to the tests below.
        if (fits && parts.size() >= 2) {
            addListedItems(parts);
            return;
        }
    }
    if (auto m = countNoX.find(text)) {
        addItem(unit, st, {trimmed((*m)[2]), toCount((*m)[1])}, true);
        return;
    }
    if (auto m = priced.find(text)) {
        const std::string name = trimmed((*m)[1]);
        // Taken as the enhancement just when the header named it and the unit has none yet.
        // Otherwise the name becomes an item without its price.
        if (!unit.enhancement && st.knownEnhancements.count(ImportNameMatcher::normalize(name)))
            unit.enhancement = name;
        else
            addItem(unit, st, {name, 1}, true);
        return;
    }
    if (auto m = labelled.find(text)) {
        addItem(unit, st, {trimmed((*m)[2]), 1}, true);
        return;
    }
    // Whatever reaches this point is a bare name only if it is short, starts with a plain letter
    // and does not end like a sentence. The rest becomes a warning, so remarks do not turn into
    // gear.
    if (utf16::length(text) > 60 || endsInStop.search(text) || !asciiStart.search(text)) {
        warn(recipe, "Unrecognized bullet: " + listtext::quoted(text), unit.name);
        return;
    }
    addItem(unit, st, {text, 1}, true);
}

}  // namespace

// Throws FormatError when the text is blank, has no detachment or has no units, and when a points
// number is out of range. Lines it cannot place become warnings in the recipe.
ImportRecipe Gw11eTextParser::parse(std::string_view text) {
    ImportRecipe recipe;
    const Header header = harvestPlusHeader(text);
    std::vector<std::string> lines = splitLines(text);
    std::size_t first = 0;
    while (first < lines.size() && lines[first].empty()) ++first;
    if (first == lines.size()) throw FormatError("Empty input");

    ParseState st;
    std::size_t index = first;
    const std::string& head = lines[first];
    // The list has no title when it opens with a section. The index then stays on that line, so
    // the loop below reads it as a section, and the name comes from the "+" header.
    if (isAllCapsSectionHeader(head) || isAttachedUnitsSection(head) || attachedUnitHeader().search(head)) {
        for (const auto& [key, value] : header)
            if (key == "PLAYER NAME") recipe.listName = value;
    } else {
        ++index;
        static const Regex bracketedTitle(R"(^(.*?\S)\s*+\[()" TH_NUM R"()\s*+(?:points?|pts|punkte|puntos)\s*+\]$)",
                                          Regex::caseless);
        if (auto m = matchNamePoints(head)) {
            recipe.listName = withoutEnclosingQuotes(trimmed((*m)[1]));
            recipe.claimedPoints = parsePoints((*m)[2]);
        } else if (auto b = bracketedTitle.find(head)) {
            // Other list tools write the size in brackets: "Hunters [2000 points]".
            recipe.listName = withoutEnclosingQuotes(trimmed((*b)[1]));
            recipe.claimedPoints = parsePoints((*b)[2]);
        } else {
            recipe.listName = withoutEnclosingQuotes(head);
            // A title without points may just as well be the faction's name, so it is kept as a
            // candidate for that too.
            recipe.factionNames.push_back(head);
        }
    }
    // Filled before the loop, because bullets look names up in it. "&" lines were joined with
    // commas during harvesting, and brackets go first so that a comma inside one does not split a
    // name.
    if (auto value = harvestedField(header, "ENHANCEMENT")) {
        static const Regex bracket(R"(\([^)]*\))");
        static const Regex separators(R"(\s*[,&]\s*)");
        for (const auto& part : separators.split(bracket.replaceAll(*value, " ")))
            if (auto n = ImportNameMatcher::normalize(part); !n.empty()) st.knownEnhancements.insert(n);
    }

    static const Regex footer("^(?:Exported with|Exported from|Exportiert mit|Exporté avec|Exportada con|Exportado con)");
    static const Regex detachmentLabel(R"(^detache?ments?\s*:\s*)", Regex::caseless);
    static const Regex separators(R"([.,\x{a0}\x{202f} ])");
    static const Regex battleSizeStart(
        R"(^(?:combat patrol|incursi[oó]n|strike force|onslaught|einsatzverband|kampfpatrouille|force de frappe|patrouille de combat|fuerza de (?:choque|ataque)|patrulla de combate))",
        Regex::caseless);
    static const Regex toStrikeForce(R"(^(?:einsatzverband|force de frappe|fuerza de (?:choque|ataque)))",
                                     Regex::caseless);
    static const Regex toCombatPatrol(R"(^(?:kampfpatrouille|patrouille de combat|patrulla de combate))",
                                      Regex::caseless);
    static const Regex toIncursion("^incursión", Regex::caseless);
    static const Regex attachedTo(R"(^attached to:?$)", Regex::caseless);
    static const Regex countNoX(R"(^(\d+)\s+(\S.*)$)");
    // Takes the other builder's count and label off a unit's name: "3x Serberys Raiders" becomes
    // "Serberys Raiders", and "Char1: 1x Captain" becomes "Captain".
    static const Regex theirCount(R"(^(?:[A-Za-z]+?\d+:\s*+)?\d+x\s++)");
    static const Regex totalLine(R"(^Total[:\s]++[\d.,\x{a0}\x{202f} ]++\s*+(?:points?|pts|punkte|puntos)\s*+$)",
                                 Regex::caseless);
    // A star or hyphen is a bullet only with a blank behind it. The other three signs need none.
    static const Regex bullets("^(?:\xE2\x80\xA2|\xE2\x97\xA6|\xC2\xB7|\\* |- )");
    static const Regex leaderOfLine("^(?:(?:\xE2\x80\xA2|\xE2\x97\xA6|\xC2\xB7|\\* |- )\\s*+)?leader\\s++of\\s*+:?\\s*+(\\S.*)$",
                                    Regex::caseless);

    // Ends what belongs to the section before. The header count and the next own group are not
    // reset, as group numbers must stay unique over the whole list.
    auto resetUnitState = [&st] {
        st.currentAttachedGroup.reset();
        st.pendingGroup.reset();
        st.pendingBodyguardGroup.reset();
        st.currentUnit.reset();
        st.currentItemGroup.reset();
    };

    // The first test that fits claims the line, so the order of the tests is part of the format.
    for (; index < lines.size(); ++index) {
        const std::string& line = lines[index];
        if (line.empty()) continue;
        if (footer.search(line)) {
            // A footer after the units ends the list, and what follows it is not read. One above
            // the units is just skipped.
            if (!recipe.units.empty()) break;
            continue;
        }
        // Asked before the test for capitals, which accepts these titles too and would switch the
        // attached section off.
        if (isAttachedUnitsSection(line)) {
            endHeaderPhase(recipe, st, header);
            st.sectionTitle = "Attached Units";
            st.inAttachedSection = true;
            resetUnitState();
            continue;
        }
        if (attachedUnitHeader().search(line)) {
            if (st.headerPhase) {
                endHeaderPhase(recipe, st, header);
                st.sectionTitle = "";
                st.inAttachedSection = false;
            }
            // The headers are counted and their own numerals ignored, so repeated or Roman
            // numerals still give separate groups.
            st.currentAttachedGroup = ++st.attachedHeaderCount;
            if (!st.inAttachedSection) st.pendingGroup = st.attachedHeaderCount;
            st.currentUnit.reset();
            st.currentItemGroup.reset();
            continue;
        }
        if (isAllCapsSectionHeader(line)) {
            endHeaderPhase(recipe, st, header);
            st.sectionTitle = line;
            st.inAttachedSection = false;
            resetUnitState();
            continue;
        }
        const auto namePoints = matchNamePoints(line);
        if (st.headerPhase) {
            if (auto m = detachmentLineRe().find(line)) {
                recipe.detachmentLine = detachmentLabel.replaceFirst(trimmed((*m)[1]), "");
                recipe.claimedDetachmentPoints = parsePoints(separators.replaceAll((*m)[2], ""));
                continue;
            }
            // Another builder's header line: "Battle Size: Strike Force (2000 point limit)".
            static const Regex battleSizeLine(
                R"(^battle size\s*+:\s*+(?:\d++\.\s*+)?(\S.*?)\s*+\(\s*+)" TH_NUM R"(\s*+points?\s++limit\s*+\)$)",
                Regex::caseless);
            // "Battle Size: 2. Strike Force (2000 point limit)" gives "Strike Force". A name that
            // is not a known size falls through to the lines below.
            if (auto m = battleSizeLine.find(line); m && battleSizeStart.search(trimmed((*m)[1]))) {
                std::string size = toStrikeForce.replaceFirst(trimmed((*m)[1]), "Strike Force");
                size = toCombatPatrol.replaceFirst(size, "Combat Patrol");
                recipe.battleSize = toIncursion.replaceFirst(size, "Incursion");
                continue;
            }
            if (!namePoints) {
                // Header lines without points are told apart by place: before the detachment line
                // they are faction names, after it the first is the disposition and further ones
                // are dropped.
                if (!recipe.detachmentLine) recipe.factionNames.push_back(line);
                else if (!recipe.disposition) recipe.disposition = cleanDispositionLabel(line);
                continue;
            }
            const std::string name = trimmed((*namePoints)[1]);
            // "Einsatzverband (2000 Punkte)" becomes "Strike Force". It is tested before the total
            // below, so the size's own limit is not taken for the points of the list.
            if (battleSizeStart.search(name)) {
                std::string size = toStrikeForce.replaceFirst(name, "Strike Force");
                size = toCombatPatrol.replaceFirst(size, "Combat Patrol");
                size = toIncursion.replaceFirst(size, "Incursion");
                recipe.battleSize = size;
                continue;
            }
            // Before the detachment line a priced line is the list's own; after it, the first unit.
            if (!recipe.claimedPoints && !recipe.detachmentLine) {
                recipe.claimedPoints = parsePoints((*namePoints)[2]);
                recipe.factionNames.push_back(name);
                continue;
            }
            // The total is known but the detachment is not, so this line can be neither the list's
            // price nor a unit. It is counted as unread besides the warning.
            if (!recipe.detachmentLine) {
                warn(recipe, "Line not read: " + listtext::quoted(line));
                ++recipe.unreadUnitLines;
                continue;
            }
            // The first unit ends the header without a section title. There is no continue here:
            // the same line goes on to be read as a unit below.
            endHeaderPhase(recipe, st, header);
            resetUnitState();
            st.inAttachedSection = false;
            st.sectionTitle = "";
        }
        if (attachedTo.search(line)) {
            if (recipe.units.empty()) {
                warn(recipe, "\"Attached to\" before any unit");
                continue;
            }
            UnitRecipe& last = recipe.units.back();
            // The unit before this line joins the group of its header if there was one, else a new
            // one: -1 for the first such pair, -2 for the second.
            if (!last.attachGroup) last.attachGroup = st.pendingGroup ? *st.pendingGroup : st.nextOwnGroup--;
            if (!last.attachRole) last.attachRole = AttachRole::leader;
            st.pendingBodyguardGroup = last.attachGroup;
            continue;
        }
        // Comes before the bullet test, because the line may carry a bullet and would become an
        // item. The name is only noted, as the unit it leads may come later in the list.
        if (st.currentUnit)
            if (auto m = leaderOfLine.find(line)) {
                st.leaderOf.emplace_back(*st.currentUnit, trimmed((*m)[1]));
                continue;
            }
        if (auto b = bullets.find(line)) {
            readBullet(recipe, st, line, std::string_view(line).substr(b->end()));
            continue;
        }
        // The other builder's unit line among the app's ("3x Serberys Raiders (60 pts)") is a unit.
        const bool theirUnitLine = namePoints && NrTextParser::ownUnitLines(line) > 0;
        if (st.currentUnit && !theirUnitLine) {
            // Its run of models under a model bullet: "1 with Enhanced data-tether, Galvanic carbine".
            if (readModelsRun(recipe.units[*st.currentUnit], st, line, false)) continue;
            if (auto m = itemLine().find(line)) {
                // Joins the group of the item line before, which also puts the pieces reflowLine
                // cut from one bullet back together.
                addItem(recipe.units[*st.currentUnit], st, {trimmed((*m)[2]), toCount((*m)[1])}, false);
                continue;
            }
            // A count without "x" is looser, so it needs an open item group and no points.
            // Otherwise a unit's line that starts with a number would be swallowed.
            if (st.currentItemGroup && !namePoints)
                if (auto m = countNoX.find(line)) {
                    addItem(recipe.units[*st.currentUnit], st, {trimmed((*m)[2]), toCount((*m)[1])}, false);
                    continue;
                }
        }
        // Must come before the units: "Total: 2000 points" also fits the form without brackets and
        // would become a unit named "Total:".
        if (totalLine.search(line)) continue;
        if (namePoints) {
            UnitRecipe unit;
            unit.name = trimmed((*namePoints)[1]);
            if (theirUnitLine) unit.name = trimmed(theirCount.replaceFirst(unit.name, ""));
            unit.points = parsePoints((*namePoints)[2]);
            // An "Attached to" line outranks the section and header groups. The header's group is
            // then cleared, so the units after the bodyguard do not join it.
            if (st.pendingBodyguardGroup) {
                unit.attachGroup = st.pendingBodyguardGroup;
                unit.attachRole = AttachRole::bodyguard;
                st.pendingGroup.reset();
            } else if (st.inAttachedSection) {
                unit.attachGroup = st.currentAttachedGroup;
            } else {
                unit.attachGroup = st.pendingGroup;
            }
            if (st.inAttachedSection && !st.currentAttachedGroup)
                warn(recipe, "Unit inside Attached Units without an \"Attached Unit N\" header", unit.name);
            // The unit is moved away here, so the warning above has to use its name first.
            recipe.units.push_back(std::move(unit));
            st.currentUnit = recipe.units.size() - 1;
            st.pendingBodyguardGroup.reset();
            st.currentItemGroup.reset();
            continue;
        }
        warn(recipe, "Unrecognized line: " + listtext::quoted(line));
    }
    // The text ended inside the header. The defaults still apply and a missing detachment is
    // reported before the missing units.
    if (st.headerPhase) endHeaderPhase(recipe, st, header);
    if (recipe.units.empty()) throw FormatError("No units found in input");
    // A leader line joins its unit to the unit it names, the nearest of that name after it, else
    // before it.
    for (const auto& [leader, name] : st.leaderOf) {
        std::vector<std::size_t> after, before;
        for (std::size_t i = 0; i < recipe.units.size(); ++i)
            if (i != leader) (i > leader ? after : before).push_back(i);
        // Turned round so that the nearest unit comes first in this list as well.
        std::reverse(before.begin(), before.end());
        const auto byName = [&](std::size_t i) -> const std::string& { return recipe.units[i].name; };
        auto match = ImportNameMatcher::bestMatch(name, after, byName, 75);
        if (!match) match = ImportNameMatcher::bestMatch(name, before, byName, 75);
        if (!match) {
            warn(recipe, "Leader line names no unit of the list: " + listtext::quoted(name), recipe.units[leader].name);
            continue;
        }
        UnitRecipe& led = recipe.units[match->candidate];
        UnitRecipe& unit = recipe.units[leader];
        // An existing group is kept, the led unit's before the leader's. When two leaders name the
        // same squad, the first gives it group -1 and the second finds that group and joins it.
        const int group = led.attachGroup ? *led.attachGroup : unit.attachGroup ? *unit.attachGroup : st.nextOwnGroup--;
        unit.attachGroup = group;
        if (!unit.attachRole) unit.attachRole = AttachRole::leader;
        led.attachGroup = group;
        if (!led.attachRole) led.attachRole = AttachRole::bodyguard;
    }
    if (auto warlord = harvestedField(header, "WARLORD"); warlord) {
        bool exact = false;
        for (const auto& [key, value] : header) exact = exact || key == "WARLORD";
        bool any = false;
        for (const auto& u : recipe.units) any = any || u.isWarlord;
        // The lookup above accepts any key that contains the word, but the value is used only
        // under the exact key "WARLORD", and only when no bullet has marked a warlord.
        if (exact && !any) {
            std::string value;
            for (const auto& [key, v] : header)
                if (key == "WARLORD") value = v;
            std::vector<std::size_t> indices(recipe.units.size());
            for (std::size_t i = 0; i < indices.size(); ++i) indices[i] = i;
            const auto match = ImportNameMatcher::bestMatch(
                value, indices, [&](std::size_t i) -> const std::string& { return recipe.units[i].name; });
            // When several units fit the name equally well, none is marked, as a wrong warlord
            // would look like a fact from the list.
            if (match && !match->ambiguous) recipe.units[match->candidate].isWarlord = true;
        }
    }
    return recipe;
}

}  // namespace tallyhorn

#undef TH_NUM
#undef TH_DETACHMENT_WORDS
