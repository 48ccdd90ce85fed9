/*
 * Finds the catalogue that fields a detachment by searching raw catalogue files for the names they
 * declare, without building a parsed catalogue. A detachment line is cut into fragments, each file
 * is reduced to a ScannedCatalogue (declared names, own id, link targets), and the faction whose
 * files declare the most distinct fragments wins. Unit names can then move the win to a catalogue
 * that links to the winning file and covers more of the units. The sets built from a text and the
 * patterns run over it must give the same answers, so the key pattern for "name" and the one for
 * "targetId" each have to stay alike wherever they are written.
 */
#include "core/textimport/detachment_catalogue_scan.h"

#include <algorithm>
#include <deque>
#include <map>
#include <memory>

#include "core/textimport/list_text_lines.h"
#include "core/util/log.h"
#include "core/util/regex.h"
#include "core/util/utf16.h"

namespace tallyhorn {

using listtext::trimmed;

namespace {

// Three bytes in UTF-8, the length that foldName and declares step over.
constexpr std::string_view kRightQuote = "\xE2\x80\x99";  // ’

// Lower case with "’" as "'": the form declared names are compared in.
std::string foldName(std::string_view text) {
    // Each replacement shortens the text by two bytes and pos stays on the new "'", which the next
    // find cannot match again, so the loop ends.
    std::string s = listtext::lower(text);
    for (std::size_t pos = 0; (pos = s.find(kRightQuote, pos)) != std::string::npos;) s.replace(pos, 3, "'");
    return s;
}

bool contains(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

std::string quoted(std::string_view s) { return "\"" + std::string(s) + "\""; }

}  // namespace

// Collects each possible reading of a value, because the quote that closes it is not known. For
// name="Emperor's Children" the set gets "emperor" at the apostrophe and "emperor's children" at
// the double quote, which ends the value.
DeclaredNames::DeclaredNames(std::string_view rawText) : raw_(rawText) {
    static const Regex opener(R"(name["']?\s*[:=]\s*["'])", Regex::caseless);
    // A value ends at a quote: at any "'" (a pattern's closing quote may be one), at the latest at
    // the first '"' or line break. Names are short; a long run is no name.
    constexpr std::size_t kMaxName = 300;
    for (const auto& m : opener.findAll(rawText)) {
        const std::size_t start = m.end();
        // The closing quote must lie within 300 bytes, so the longest value stored has 299. That
        // is why needsText sends names of 300 bytes or more to the pattern instead of the set.
        const std::size_t limit = std::min(rawText.size(), start + kMaxName);
        for (std::size_t q = start; q < limit; ++q) {
            const char c = rawText[q];
            if (c == '\n' || c == '\r') break;
            if (c == '\'' || c == '"') {
                // An empty value is not stored, in line with declares, which answers false for an
                // empty name.
                if (q > start) values_.insert(foldName(rawText.substr(start, q - start)));
                if (c == '"') break;
            }
        }
    }
}

// A double quote ends a value in the constructor, so a name holding one can never be in the set as
// a whole. The length limit must stay equal to kMaxName.
bool DeclaredNames::needsText(std::string_view name) { return contains(name, "\"") || name.size() >= 300; }

// Looks the folded name up in the set, or runs a pattern over the text for the names needsText
// picks. When a ScannedCatalogue has dropped its text, raw_ is empty and the pattern finds
// nothing, so callers ask scanNeedsText first.
bool DeclaredNames::declares(std::string_view name) const {
    if (name.empty()) return false;
    if (needsText(name)) {
        // Escaping comes first: the bracket class put in for an apostrophe is pattern syntax and
        // would be escaped itself if it were added before.
        std::string escaped = Regex::escape(name);
        std::string pattern = R"(name["']?\s*[:=]\s*["'])";
        for (std::size_t i = 0; i < escaped.size();) {
            if (escaped[i] == '\'') {
                pattern += "['\xE2\x80\x99]";
                ++i;
            } else if (escaped.compare(i, 3, kRightQuote) == 0) {
                pattern += "['\xE2\x80\x99]";
                i += 3;
            } else {
                pattern.push_back(escaped[i++]);
            }
        }
        // The name must be followed by a quote, else a longer name that merely starts with it
        // would count.
        pattern += R"(["'])";
        return Regex(pattern, Regex::caseless).search(raw_);
    }
    return values_.count(foldName(name)) > 0;
}

// The members are set up in the order the class declares them: declared_ views raw_, so raw_ must
// be in place before it. That view is also why the type is not copied and is handed around by
// shared pointer.
ScannedCatalogue::ScannedCatalogue(std::string rawText, bool keepText)
    : raw_(std::move(rawText)), declared_(raw_), id_(DetachmentCatalogueScan::catalogueIdOf(raw_)) {
    // Each value after a "targetId" key up to each quote, ending at the first double quote: the
    // pattern targetId["']?\s*[:=]\s*["']ID["'] for any id without a double quote. An id comes
    // from a file's first 4096 characters.
    static const Regex opener(R"(targetId["']?\s*[:=]\s*["'])");
    constexpr std::size_t kMaxId = 4096;
    for (const auto& m : opener.findAll(raw_)) {
        const std::size_t start = m.end();
        const std::size_t limit = std::min(raw_.size(), start + kMaxId);
        for (std::size_t q = start; q < limit; ++q) {
            const char c = raw_[q];
            // Works like the DeclaredNames constructor, except that a line break does not end a
            // value and ids are kept as written, with upper and lower case distinct.
            if (c != '\'' && c != '"') continue;
            if (q > start) linkTargets_.emplace(raw_.substr(start, q - start));
            if (c == '"') break;
        }
    }
    // The text goes last, after the names, id and link targets were taken from it. The view is
    // cleared before the string it points into, and the swap with an empty string gives the memory
    // back, which clear() need not do.
    if (!keepText) {
        declared_.raw_ = {};
        std::string().swap(raw_);
    }
}

// The set cannot hold an id with a double quote, so with the text at hand such an id is looked for
// by pattern. Without the text the set answers, and for such an id the answer is false.
bool ScannedCatalogue::linksTo(std::string_view id) const {
    if (!raw_.empty() && contains(id, "\"")) return DetachmentCatalogueScan::linksTo(raw_, id);
    return linkTargets_.count(std::string(id)) > 0;
}

// Builds the fragments from the whole line down to its pieces, each once. "Ordo Hereticus,
// Purgation Force" gives the line itself, "Purgation Force (Ordo Hereticus)", "Ordo Hereticus" and
// "Purgation Force", followed after each piece by what its connectors split off.
std::vector<std::string> DetachmentCatalogueScan::partsOf(std::string_view detachmentLine) {
    std::vector<std::string> parts;
    std::set<std::string> seen;
    auto add = [&](std::string fragment) {
        // Also drops empty pieces, such as the one after a trailing comma. A line that yields no
        // fragment at all stops the scan before a file is read.
        if (utf16::length(fragment) < 4) return;
        // Repeats are found without regard to case, and the first spelling is the one kept.
        if (seen.insert(listtext::lower(fragment)).second) parts.push_back(std::move(fragment));
    };
    add(trimmed(detachmentLine));
    // "Ordo Hereticus, Purgation Force" as the data names it: "Purgation Force (Ordo Hereticus)".
    const auto commaSplit = listtext::splitOn(detachmentLine, ",");
    // The swapped form is tried just for two pieces, as with three or more it is not clear which
    // one is the outer name.
    if (commaSplit.size() == 2) {
        const std::string outer = trimmed(commaSplit[0]), inner = trimmed(commaSplit[1]);
        if (!outer.empty() && !inner.empty()) add(inner + " (" + outer + ")");
    }
    for (const auto& raw : commaSplit) {
        const std::string part = trimmed(raw);
        add(part);
        for (auto connector : listtext::detachmentConnectors()) {
            const auto segments = listtext::splitOn(part, connector);
            if (segments.size() < 2) continue;
            // Adds each run of neighbouring segments, since a connector may belong to a name.
            // Segments A, B and C give A, A+B, A+B+C, B, B+C and C, rejoined with the same
            // connector.
            for (std::size_t from = 0; from < segments.size(); ++from)
                for (std::size_t to = from + 1; to <= segments.size(); ++to)
                    add(trimmed(listtext::join(std::vector<std::string>(segments.begin() + from, segments.begin() + to),
                                               connector)));
        }
    }
    return parts;
}

std::vector<std::string> DetachmentCatalogueScan::matchedParts(const DeclaredNames& declared,
                                                               const std::vector<std::string>& names) {
    // The result keeps the order and spelling of the names given, not those of the file, so hits
    // from several files can be merged and counted.
    std::vector<std::string> out;
    std::set<std::string> seen;
    for (const auto& name : names)
        if (declared.declares(name) && seen.insert(name).second) out.push_back(name);
    return out;
}

std::vector<std::string> DetachmentCatalogueScan::matchedParts(std::string_view rawText,
                                                               const std::vector<std::string>& names) {
    return matchedParts(DeclaredNames(rawText), names);
}

namespace {

// The "id" of the JSON form's catalogue object itself ({"catalogue": {..., "id": ...}} or the bare
// object): the first "id" in the text is usually a nested constraint's.
std::optional<std::string> ownJsonId(std::string_view text) {
    // Walks the text once, counting open braces and brackets. The catalogue's own id sits at depth
    // 1 in the bare object and at depth 2 inside {"catalogue": {...}}, while an id in a list of
    // objects below that is at depth 4 and is passed over.
    int depth = 0;
    std::string lastString;
    bool lastWasKey = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '"') {
            std::string value;
            for (++i; i < text.size() && text[i] != '"'; ++i) {
                // The character after a backslash is taken as it is, so an escaped quote does not
                // end the string.
                if (text[i] == '\\' && i + 1 < text.size()) ++i;
                value.push_back(text[i]);
            }
            // A string after a colon is a value and lastString still holds its key. A comma or
            // bracket clears the flag, so after a number such as "revision": 5 the next string is
            // read as a key again.
            if (lastWasKey) {
                if (lastString == "id" && depth <= 2) return value;
                lastWasKey = false;
            } else {
                lastString = std::move(value);
            }
            continue;
        }
        if (c == ':') {
            lastWasKey = true;
        } else if (c == '{' || c == '[') {
            ++depth;
            lastWasKey = false;
        } else if (c == '}' || c == ']') {
            --depth;
            lastWasKey = false;
        } else if (c == ',') {
            lastWasKey = false;
        }
    }
    return std::nullopt;
}

}  // namespace

// Text that starts with "{" after blanks and a byte order mark is walked as a whole by ownJsonId,
// with no fallback when that finds none. Other text is searched by pattern in its first 4096
// bytes.
std::optional<std::string> DetachmentCatalogueScan::catalogueIdOf(std::string_view rawText) {
    const std::size_t first = rawText.find_first_not_of(" \t\r\n\xEF\xBB\xBF");
    if (first != std::string_view::npos && rawText[first] == '{') return ownJsonId(rawText);
    static const Regex json(R"re("id"\s*:\s*"([^"]+)")re");
    // The blank before "id" keeps attributes that merely end in "Id" from matching.
    static const Regex xml(R"re(\sid\s*=\s*"([^"]+)")re");
    std::string_view head = rawText.substr(0, std::min<std::size_t>(rawText.size(), 4096));
    // Do not cut a multi-byte character in two.
    while (!head.empty() && head.size() < rawText.size() && (static_cast<unsigned char>(rawText[head.size()]) & 0xC0) == 0x80)
        head.remove_suffix(1);
    // When both forms occur in the head, the one that starts first is taken.
    const auto j = json.find(head);
    const auto x = xml.find(head);
    if (j && (!x || j->start() <= x->start())) return std::string((*j)[1]);
    if (x) return std::string((*x)[1]);
    return std::nullopt;
}

std::optional<std::string> DetachmentCatalogueScan::libraryOwnerOf(std::string_view libraryName,
                                                                   const std::set<std::string, std::less<>>& factions) {
    std::vector<std::string> candidates;
    if (libraryName.starts_with("Library - ")) candidates.emplace_back(libraryName.substr(10));
    // Cuts " Library" and then a left-over " -", so both "X Library" and "X - Library" give X. A
    // candidate counts only when it is exactly a known faction name.
    if (libraryName.ends_with(" Library")) {
        std::string c = listtext::rightTrimmed(libraryName.substr(0, libraryName.size() - 8));
        if (c.ends_with(" -")) c = listtext::rightTrimmed(std::string_view(c).substr(0, c.size() - 2));
        candidates.push_back(std::move(c));
    }
    for (const auto& c : candidates)
        if (factions.count(c)) return c;
    return std::nullopt;
}

// Compiles a pattern for each call, so it suits single questions. A ScannedCatalogue answers
// repeated ones from its set.
bool DetachmentCatalogueScan::linksTo(std::string_view rawText, std::string_view id) {
    const Regex link(R"(targetId["']?\s*[:=]\s*["'])" + Regex::escape(id) + R"(["'])");
    return link.search(rawText);
}

namespace {

std::set<std::string, std::less<>> factionSetOf(const std::vector<std::string>& catalogueNames) {
    std::set<std::string, std::less<>> factions;
    for (const auto& name : catalogueNames)
        if (!contains(name, "Library") && !contains(name, "Unaligned") && !name.ends_with(" [Homebrew]"))
            factions.insert(name);
    return factions;
}

// The faction a catalogue's matches count for, or none when the scan leaves it out.
std::optional<std::string> scannedOwnerOf(const std::string& name, const std::set<std::string, std::less<>>& factions,
                                          std::string_view exclude) {
    // A faction catalogue counts for itself and a library for the faction libraryOwnerOf finds. A
    // library whose owner is not among the factions is left out.
    if (contains(name, "Unaligned") || name.ends_with(" [Homebrew]")) return std::nullopt;
    std::optional<std::string> owner = name;
    if (contains(name, "Library")) owner = DetachmentCatalogueScan::libraryOwnerOf(name, factions);
    if (!owner || *owner == exclude) return std::nullopt;
    return owner;
}

}  // namespace

// Leaves out the excluded catalogue and its libraries, yet the scan asks its reader for those too.
// A reader filled from this list must therefore answer with none for a name it does not have.
std::vector<std::string> DetachmentCatalogueScan::catalogueNamesToRead(const std::vector<std::string>& catalogueNames,
                                                                        std::string_view detachmentLine,
                                                                        std::string_view exclude) {
    std::vector<std::string> out;
    if (partsOf(detachmentLine).empty()) return out;
    const auto factions = factionSetOf(catalogueNames);
    for (const auto& name : catalogueNames)
        if (scannedOwnerOf(name, factions, exclude)) out.push_back(name);
    return out;
}

bool DetachmentCatalogueScan::scanNeedsText(std::string_view detachmentLine, const std::vector<std::string>& unitNames) {
    const auto fragments = partsOf(detachmentLine);
    return std::any_of(fragments.begin(), fragments.end(), DeclaredNames::needsText) ||
           std::any_of(unitNames.begin(), unitNames.end(), DeclaredNames::needsText);
}

// Adapts a reader of raw texts to the scan over scanned catalogues. The text is kept, so names
// that need the pattern can be answered as well.
std::optional<std::string> DetachmentCatalogueScan::catalogueFieldingDetachments(
    const std::vector<std::string>& catalogueNames, const RawReader& readRaw, std::string_view detachmentLine,
    std::string_view exclude, const std::vector<std::string>& unitNames) {
    const ScannedReader scan = [&](const std::string& name) -> std::shared_ptr<const ScannedCatalogue> {
        auto raw = readRaw(name);
        if (!raw) return nullptr;
        return std::make_shared<const ScannedCatalogue>(std::move(*raw), true);
    };
    return catalogueFieldingDetachmentsIn(catalogueNames, scan, detachmentLine, exclude, unitNames);
}

// Works in three steps: count the fragments each owner's files declare, pick the single best
// owner, then let a catalogue that links to the winner's file take over if it knows more of the
// units. A tie in the first count gives none.
std::optional<std::string> DetachmentCatalogueScan::catalogueFieldingDetachmentsIn(
    const std::vector<std::string>& catalogueNames, const ScannedReader& readScanned, std::string_view detachmentLine,
    std::string_view exclude, const std::vector<std::string>& unitNames) {
    const auto fragments = partsOf(detachmentLine);
    if (fragments.empty()) return std::nullopt;
    const auto factions = factionSetOf(catalogueNames);

    struct Read {
        std::string name;
        std::shared_ptr<const ScannedCatalogue> scanned;
    };
    std::deque<Read> reads;  // stable addresses: firstHit points into it
    std::vector<std::string> owners;  // in the order first met, the excluded one apart
    std::map<std::string, std::set<std::string>> matched;
    std::map<std::string, const Read*> firstHit;  // by owner: the file that declared its first hit
    std::set<std::string> excludedHits;
    for (const auto& name : catalogueNames) {
        // Excludes nothing here, because hits in the excluded catalogue's own files can still lead
        // to another catalogue that links to them.
        const auto scannedOwner = scannedOwnerOf(name, factions, "");
        if (!scannedOwner) continue;
        const std::string& owner = *scannedOwner;
        std::shared_ptr<const ScannedCatalogue> scanned;
        try {
            scanned = readScanned(name);
        } catch (const std::exception& e) {
            Log::warning("[textImport] detachment rescan failed to read " + name + ": " + e.what());
            continue;
        }
        if (!scanned) continue;
        reads.push_back({name, std::move(scanned)});
        const Read& read = reads.back();
        const auto hits = matchedParts(read.scanned->declared(), fragments);
        if (hits.empty()) continue;
        firstHit.emplace(owner, &read);
        if (owner == exclude) {
            excludedHits.insert(hits.begin(), hits.end());
            continue;
        }
        if (!matched.count(owner)) owners.push_back(owner);
        // A set, so a fragment declared by both a faction's catalogue and its library counts once
        // for that faction.
        matched[owner].insert(hits.begin(), hits.end());
    }

    std::optional<std::string> winner;
    std::size_t best = 0;
    bool ambiguous = false;
    for (const auto& owner : owners) {
        const std::size_t n = matched[owner].size();
        // Counts of 2, 2 and 3 set the ambiguous flag at the second owner and clear it again at
        // the third, which wins alone.
        if (!winner || n > best) {
            winner = owner;
            best = n;
            ambiguous = false;
        } else if (n == best) {
            ambiguous = true;
        }
    }
    // Only the excluded catalogue's files declare the line: a catalogue that links the file that
    // does and knows more of the units may still take over below.
    const bool onlyExcluded = !winner && !excludedHits.empty();
    if (onlyExcluded) winner = std::string(exclude);
    if (!winner || ambiguous) {
        Log::info("[textImport] detachment rescan for " + quoted(detachmentLine) + ": " +
                  (winner ? "ambiguous" : "no catalogue") + " match");
        return std::nullopt;
    }

    // Normally the winner's own file, and null when just its library could be read. For the
    // excluded owner it is the file with the first hit, which may be a library.
    const Read* winnerRead = nullptr;
    for (const auto& r : reads)
        if (r.name == *winner) winnerRead = &r;
    if (onlyExcluded) winnerRead = firstHit[*winner];
    const auto winnerId = winnerRead ? winnerRead->scanned->id() : std::nullopt;
    if (onlyExcluded && winnerRead && winnerRead->name != exclude && winnerId) {
        // A library of the excluded catalogue: the one other catalogue that links it fields the line.
        std::vector<const Read*> linking;
        for (const auto& r : reads)
            if (&r != winnerRead && r.name != exclude && factions.count(r.name) && r.scanned->linksTo(*winnerId))
                linking.push_back(&r);
        // Two or more linking catalogues leave the excluded one as winner, which ends in no result
        // unless the unit names decide below.
        if (linking.size() == 1) winner = linking.front()->name;
    }
    if (winnerRead && winnerId && !unitNames.empty()) {
        const auto own = matchedParts(winnerRead->scanned->declared(), unitNames);
        // The winner's file sets the score to beat, and each catalogue linking to it is scored on
        // its own units together with these. With a base of 3, one catalogue at 4 takes over, two
        // at 4 are a tie that changes nothing, and a later one at 5 wins after all.
        const std::size_t base = own.size();
        std::size_t top = base;
        const Read* takeOver = nullptr;
        bool tie = false;
        for (const auto& r : reads) {
            if (&r == winnerRead || !factions.count(r.name) || !r.scanned->linksTo(*winnerId)) continue;
            std::set<std::string> names(own.begin(), own.end());
            for (const auto& n : matchedParts(r.scanned->declared(), unitNames)) names.insert(n);
            const std::size_t score = names.size();
            if (score > top) {
                top = score;
                takeOver = &r;
                tie = false;
            } else if (takeOver && score == top) {
                // A score equal to the base is no tie, as nothing has beaten the base yet. Hence
                // the test for a candidate.
                tie = true;
            }
        }
        if (takeOver && !tie) {
            Log::info("[textImport] detachment rescan: " + takeOver->name + " outscores " + *winner +
                      " on unit names (" + std::to_string(top) + " vs " + std::to_string(base) + ")");
            winner = takeOver->name;
        }
    }
    // Reached when no single other catalogue was found, or when the excluded catalogue itself took
    // over on unit names.
    if (*winner == exclude) {
        Log::info("[textImport] detachment rescan for " + quoted(detachmentLine) + ": only the excluded catalogue");
        return std::nullopt;
    }
    Log::info("[textImport] detachment rescan for " + quoted(detachmentLine) + " -> " + *winner);
    return winner;
}

}  // namespace tallyhorn
