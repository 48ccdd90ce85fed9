/*
 * Matches a typed query against the lists of a ReferenceSearchIndex and returns at most 40 ranked
 * hits, or finds one entry again by type and exact name. prepare() has to run after the lists are
 * filled or changed and before a search, because searchReferenceIndex reads each normalized name
 * at the same position as its original. Query and names both pass through normalizeForMatching and
 * so meet in one folded form. Each kind of entry is collected up to its own cap, and then all hits
 * are scored and sorted together. lookupReferenceIndex compares the original names and does not
 * need prepare().
 */
#include "core/reference/reference_search.h"

#include "core/reference/reference_text.h"

#include <algorithm>
#include <array>
#include <nlohmann/json.hpp>

namespace tallyhorn {

namespace {

// The position in this array is the numeric value of the ReferenceItemType, in both directions, so
// the order has to follow the enumerators. Recent entries are stored under these names; renaming
// one makes the stored entries of that type unreadable.
constexpr std::array<std::string_view, 11> kTypeNames = {
    "faction",     "detachment",    "unit",           "coreRule",         "stratagem",       "enhancement",
    "weaponAbility", "primaryMission", "secondaryMission", "chapterApproved", "legendsUnit"};

// Decodes one UTF-8 code point at `i` (advancing it); malformed bytes come back as themselves.
char32_t nextCodePoint(std::string_view s, std::size_t& i) {
    const auto b0 = static_cast<unsigned char>(s[i]);
    // False past the end of the text, so a sequence cut short falls through to the malformed case
    // instead of being read out of bounds.
    auto cont = [&](std::size_t k) { return i + k < s.size() && (static_cast<unsigned char>(s[i + k]) & 0xC0) == 0x80; };
    if (b0 < 0x80) {
        ++i;
        return b0;
    }
    if ((b0 & 0xE0) == 0xC0 && cont(1)) {
        // The lead byte gives the upper five bits and the next byte the lower six: C3 A9 becomes
        // (3 << 6) | 0x29 = 0xE9, which is "é".
        char32_t c = ((b0 & 0x1F) << 6) | (static_cast<unsigned char>(s[i + 1]) & 0x3F);
        i += 2;
        return c;
    }
    if ((b0 & 0xF0) == 0xE0 && cont(1) && cont(2)) {
        char32_t c = ((b0 & 0x0F) << 12) | ((static_cast<unsigned char>(s[i + 1]) & 0x3F) << 6) |
                     (static_cast<unsigned char>(s[i + 2]) & 0x3F);
        i += 3;
        return c;
    }
    if ((b0 & 0xF8) == 0xF0 && cont(1) && cont(2) && cont(3)) {
        char32_t c = ((b0 & 0x07) << 18) | ((static_cast<unsigned char>(s[i + 1]) & 0x3F) << 12) |
                     ((static_cast<unsigned char>(s[i + 2]) & 0x3F) << 6) | (static_cast<unsigned char>(s[i + 3]) & 0x3F);
        i += 4;
        return c;
    }
    // A malformed byte is stepped over alone and yields U+FFFD, so decoding resumes at the next
    // byte and the caller's loop always advances. normalizeForMatching has no fold for U+FFFD and
    // drops it.
    ++i;
    return 0xFFFD;
}

bool isSpace(char32_t c) {
    // Tests decoded code points rather than bytes, since spaces such as U+00A0 and U+3000 take
    // several bytes in UTF-8.
    return c == ' ' || (c >= 0x09 && c <= 0x0D) || c == 0xA0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200A) ||
           c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000 || c == 0xFEFF;
}

// The folded letters of step 4, or null for a character without a fold.
const char* foldOf(char32_t c) {
    // No capitals are listed because normalizeForMatching passes its text through
    // referenceLowerCase first. A letter missing here is dropped by that function, not kept, so
    // adding one changes what queries match.
    switch (c) {
        case U'ô': case U'ò': case U'ó': case U'õ': case U'ö': case U'ø': case U'ō': case U'º': return "o";
        case U'â': case U'à': case U'á': case U'ã': case U'ä': case U'å': case U'ā': case U'ă': return "a";
        case U'ê': case U'è': case U'é': case U'ë': case U'ē': case U'ė': return "e";
        case U'î': case U'ì': case U'í': case U'ï': case U'ī': return "i";
        case U'û': case U'ù': case U'ú': case U'ü': case U'ū': return "u";
        case U'ç': case U'ć': case U'č': return "c";
        case U'ñ': case U'ň': return "n";
        case U'ß': return "ss";
        default: return nullptr;
    }
}

// Both sides are expected in comparable form; nothing is folded here. An empty needle matches
// everything.
bool referenceSearchContains(const std::string& haystack, const std::string& needle) {
    return needle.empty() || haystack.find(needle) != std::string::npos;
}

// The root category travels in the faction slot, so lookupReferenceIndex can tell apart sections
// that share a title by it.
ReferenceSearchResult sectionHit(const CoreRuleSearchEntry& e, ReferenceItemType type) {
    return {e.title, type, ReferenceSearchResult::SectionRef{{"sectionId", e.sectionId}, {"sectionName", e.sectionName}},
            e.rootCategory};
}

// The detachment name fills the faction slot when there is one. Only for an empty detachment is
// "factionName" read from the raw row, and without a text there the slot stays empty.
ReferenceSearchResult enhancementHit(const Enhancement& e, const std::string& detachment) {
    std::optional<std::string> faction = detachment;
    if (detachment.empty()) {
        faction = std::nullopt;
        if (e.raw && e.raw->is_object()) {
            const auto it = e.raw->find("factionName");
            if (it != e.raw->end() && it->is_string()) faction = it->get<std::string>();
        }
    }
    return {e.name, ReferenceItemType::enhancement, detachment, faction};
}

// The faction slot carries the kind of mission as a label instead of a faction.
ReferenceSearchResult secondaryHit(const SecondaryMission& m) {
    return {m.name, ReferenceItemType::secondaryMission, m.id,
            std::string(m.isFixedSecondary ? "Fixed Mission" : "Tactical Mission")};
}

ReferenceSearchResult unitHit(const Unit& unit, const std::string& faction) {
    return {unit.name, unit.isLegends() ? ReferenceItemType::legendsUnit : ReferenceItemType::unit, unit, faction};
}

}  // namespace

// There is no range check: an enumerator added without a name in kTypeNames would index past the
// array.
std::string_view referenceItemTypeName(ReferenceItemType type) { return kTypeNames[static_cast<std::size_t>(type)]; }

std::optional<ReferenceItemType> referenceItemTypeFromName(std::string_view name) {
    for (std::size_t i = 0; i < kTypeNames.size(); ++i)
        if (kTypeNames[i] == name) return static_cast<ReferenceItemType>(i);
    return std::nullopt;
}

// Lowers, folds accents, turns each run of separators into one space and drops other characters.
// "Wolf's café - No. 5!" becomes "wolfs cafe no 5": the apostrophe vanishes, " - " and ". " each
// become one space, and "!" is dropped. Text with nothing left gives an empty string.
std::string normalizeForMatching(std::string_view text) {
    const std::string lowered = referenceLowerCase(text);
    std::string out;
    out.reserve(lowered.size());
    bool inSeparatorRun = false;
    for (std::size_t i = 0; i < lowered.size();) {
        const char32_t c = nextCodePoint(lowered, i);
        if (c == '\'' || c == 0x2018 || c == 0x2019) continue;  // dropped before runs are merged
        if (c == '-' || c == '_' || c == '.' || isSpace(c)) {
            if (!inSeparatorRun) out += ' ';
            inSeparatorRun = true;
            continue;
        }
        // Any character that gets this far ends the run, even if it is dropped just below: "a & b"
        // keeps two spaces, while "a ' b" keeps one because the apostrophe is skipped earlier.
        inSeparatorRun = false;
        if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))
            out += static_cast<char>(c);
        else if (const char* fold = foldOf(c))
            out += fold;
    }
    // Trimming plain spaces is enough, since every separator has become one by now.
    const auto first = out.find_first_not_of(' ');
    if (first == std::string::npos) return {};
    const auto last = out.find_last_not_of(' ');
    return out.substr(first, last - first + 1);
}

// Expects both texts normalized. For the query "storm", "storm" scores 3, "storm guard" 2 and
// "iron storm" 1; a name that does not contain the query at all also gets 1, as happens for hits
// found through a keyword or body text.
int referenceMatchScore(const std::string& name, const std::string& query) {
    if (name == query) return 3;
    if (name.rfind(query, 0) == 0) return 2;
    return 1;
}

void ReferenceSearchIndex::prepare() {
    // Everything is built in a local and moved in at the end, so an exception on the way leaves
    // the former normalized lists in place, and a repeated call replaces them instead of adding to
    // them.
    Prepared p;
    auto each = [](auto& out, const auto& items, auto nameOf) {
        out.reserve(items.size());
        // One output per item, even when the normalized name is empty; skipping one would shift
        // every later name away from its original.
        for (const auto& item : items) out.push_back(normalizeForMatching(nameOf(item)));
    };
    each(p.factions, factions, [](const std::string& s) -> const std::string& { return s; });
    each(p.detachments, detachments, [](const auto& d) -> const std::string& { return d.first; });
    each(p.units, units, [](const auto& u) -> const std::string& { return u.first.name; });
    each(p.coreRules, coreRules, [](const CoreRuleSearchEntry& e) -> const std::string& { return e.title; });
    each(p.stratagems, stratagems, [](const auto& s) -> const std::string& { return s.first.name; });
    each(p.enhancements, enhancements, [](const auto& e) -> const std::string& { return e.first.name; });
    each(p.weaponAbilities, weaponAbilities, [](const auto& w) -> const std::string& { return w.first; });
    each(p.primaryMissions, primaryMissions, [](const auto& m) -> const std::string& { return m.second; });
    each(p.secondaryMissions, secondaryMissions, [](const SecondaryMission& m) -> const std::string& { return m.name; });
    each(p.chapterApproved, chapterApproved, [](const CoreRuleSearchEntry& e) -> const std::string& { return e.title; });
    // The keyword slot is a map: a later id replaces an earlier value.
    for (const auto& [id, keywords] : unitKeywords) {
        std::vector<std::string> forms;
        forms.reserve(keywords.size());
        for (const auto& k : keywords) forms.push_back(normalizeForMatching(k));
        p.keywordsByUnitId[id] = std::move(forms);
    }
    p.unitKeywords.reserve(units.size());
    p.unitFactions.reserve(units.size());
    // This has to come after the keyword loop, because unitKeywords holds pointers to the values
    // in keywordsByUnitId. A unit without a keyword entry gets null, which the search tests for.
    // The faction forms keep the order of the unit's factions, so one index serves both lists.
    for (const auto& [unit, factions] : units) {
        const auto kw = p.keywordsByUnitId.find(unit.id);
        p.unitKeywords.push_back(kw == p.keywordsByUnitId.end() ? nullptr : &kw->second);
        std::vector<std::string> forms;
        for (const auto& f : factions) forms.push_back(normalizeForMatching(f));
        p.unitFactions.push_back(std::move(forms));
    }
    normalized = std::move(p);
}

std::vector<std::pair<std::string, std::string>> primaryMissionPairs(const PrimaryMissionData& data) {
    std::vector<std::pair<std::string, std::string>> pairs;
    for (const auto& entry : data.missionsById) {
        // Named, not bound: a lambda captures it (clang 14 refuses to capture structured bindings).
        const auto& id = entry.first;
        const auto& mission = entry.second;
        // Nameless missions are left out, and of several with exactly the same name the first in
        // stored order stays.
        if (mission.name.empty()) continue;
        if (std::any_of(pairs.begin(), pairs.end(), [&](const auto& p) { return p.second == mission.name; })) continue;
        // The key in missionsById stands in when the mission itself has no id.
        pairs.emplace_back(mission.id.empty() ? id : mission.id, mission.name);
    }
    std::stable_sort(pairs.begin(), pairs.end(), [](const auto& a, const auto& b) { return referenceTextLess(a.second, b.second); });
    return pairs;
}

std::vector<ReferenceSearchResult> searchReferenceIndex(const ReferenceSearchIndex& index, std::string_view rawQuery,
                                                        const std::optional<std::string>& priorityFaction) {
    const auto first = rawQuery.find_first_not_of(" \t\r\n\f\v");
    // Blank input gives no hits. A query of punctuation alone, such as "!!", passes this test but
    // normalizes to an empty string, which matches every entry up to the caps.
    if (first == std::string_view::npos) return {};
    const auto last = rawQuery.find_last_not_of(" \t\r\n\f\v");
    const std::string query = normalizeForMatching(referenceLowerCase(rawQuery.substr(first, last - first + 1)));
    const std::optional<std::string> priority =
        priorityFaction ? std::optional<std::string>(normalizeForMatching(*priorityFaction)) : std::nullopt;
    const ReferenceSearchIndex::Prepared& n = index.normalized;

    std::vector<ReferenceSearchResult> hits;
    // Takes the first matches in list order up to the cap; scoring happens only after all kinds
    // are collected. make runs just for the matches that are kept.
    auto collect = [&](std::size_t count, const std::vector<std::string>& names, std::size_t cap, auto make) {
        std::size_t taken = 0;
        for (std::size_t i = 0; i < count && taken < cap; ++i)
            if (referenceSearchContains(names[i], query)) {
                hits.push_back(make(i));
                ++taken;
            }
    };
    collect(index.factions.size(), n.factions, 10, [&](std::size_t i) {
        return ReferenceSearchResult{index.factions[i], ReferenceItemType::faction, index.factions[i], std::nullopt};
    });
    collect(index.detachments.size(), n.detachments, 10, [&](std::size_t i) {
        const auto& [name, faction] = index.detachments[i];
        return ReferenceSearchResult{name, ReferenceItemType::detachment, name, faction};
    });

    // Units: a name or keyword hit gives one hit per fielding faction. Hits are kept as light
    // references until the 20 regular and 10 Legends ones are chosen.
    {
        struct UnitRef {
            std::size_t unit, faction;
            bool priority, legends;
        };
        std::vector<UnitRef> refs;
        std::size_t regular = 0, legends = 0;
        for (std::size_t i = 0; i < index.units.size(); ++i) {
            // Stopping early is possible only without a priority faction. With one, a unit further
            // down may still belong to it and sort ahead of those already found, so the whole list
            // is scanned.
            if (!priority && regular >= 20 && legends >= 10) break;
            const auto& [unit, factions] = index.units[i];
            bool match = referenceSearchContains(n.units[i], query);
            // Keywords are consulted only when the name fails, and a null pointer means the unit
            // has none.
            if (!match && n.unitKeywords[i]) {
                const auto& kws = *n.unitKeywords[i];
                match = std::any_of(kws.begin(), kws.end(), [&](const std::string& k) { return referenceSearchContains(k, query); });
            }
            if (!match) continue;
            const bool isLegends = unit.isLegends();
            // A unit fielded by three factions adds three references and counts three times
            // towards the limits; one without factions adds none. As the limits are tested once
            // per unit, refs can run past them, and take() cuts the surplus.
            for (std::size_t f = 0; f < factions.size(); ++f) {
                refs.push_back({i, f, priority && n.unitFactions[i][f] == *priority, isLegends});
                (isLegends ? legends : regular) += 1;
            }
        }
        // Called once per kind, so legends units cannot use up the places of regular ones.
        auto take = [&](bool wantLegends, std::size_t cap) {
            std::vector<UnitRef> kind;
            for (const auto& r : refs)
                if (r.legends == wantLegends) kind.push_back(r);
            if (priority) {
                // The priority faction first, then by name; equal ones keep their scanning order.
                const auto less = [&](const UnitRef& a, const UnitRef& b) {
                    if (a.priority != b.priority) return a.priority;
                    const std::string& an = index.units[a.unit].first.name;
                    const std::string& bn = index.units[b.unit].first.name;
                    if (an != bn) return referenceTextLess(an, bn);
                    // partial_sort is not stable, so the positions settle equal names explicitly.
                    return a.unit != b.unit ? a.unit < b.unit : a.faction < b.faction;
                };
                // Bounded by the size because begin() + keep must not pass the end. With 35
                // references and a cap of 20, only the best 20 are put in order and the other 15
                // are discarded.
                const std::size_t keep = std::min(cap, kind.size());
                std::partial_sort(kind.begin(), kind.begin() + static_cast<std::ptrdiff_t>(keep), kind.end(), less);
                kind.resize(keep);
            } else if (kind.size() > cap) {
                kind.resize(cap);
            }
            for (const auto& r : kind) hits.push_back(unitHit(index.units[r.unit].first, index.units[r.unit].second[r.faction]));
        };
        take(false, 20);
        take(true, 10);
    }

    // A stratagem has its detachment in the faction slot, so a priority faction is later compared
    // with the detachment's name.
    collect(index.stratagems.size(), n.stratagems, 15, [&](std::size_t i) {
        const auto& [s, detachment] = index.stratagems[i];
        return ReferenceSearchResult{s.name, ReferenceItemType::stratagem, detachment, detachment};
    });
    collect(index.enhancements.size(), n.enhancements, 10,
            [&](std::size_t i) { return enhancementHit(index.enhancements[i].first, index.enhancements[i].second); });
    auto collectSections = [&](const std::vector<CoreRuleSearchEntry>& entries, const std::vector<std::string>& names,
                               ReferenceItemType type) {
        // Like collect, but an entry also matches through its body text. searchText is compared as
        // it is stored, whereas the title is compared in its normalized form.
        std::size_t taken = 0;
        for (std::size_t i = 0; i < entries.size() && taken < 15; ++i)
            if (referenceSearchContains(names[i], query) || referenceSearchContains(entries[i].searchText, query)) {
                hits.push_back(sectionHit(entries[i], type));
                ++taken;
            }
    };
    collectSections(index.coreRules, n.coreRules, ReferenceItemType::coreRule);
    collect(index.weaponAbilities.size(), n.weaponAbilities, 15, [&](std::size_t i) {
        const auto& [name, description] = index.weaponAbilities[i];
        return ReferenceSearchResult{name, ReferenceItemType::weaponAbility, description, std::nullopt};
    });
    collect(index.primaryMissions.size(), n.primaryMissions, 10, [&](std::size_t i) {
        const auto& [id, name] = index.primaryMissions[i];
        return ReferenceSearchResult{name, ReferenceItemType::primaryMission, id, std::nullopt};
    });
    collect(index.secondaryMissions.size(), n.secondaryMissions, 10,
            [&](std::size_t i) { return secondaryHit(index.secondaryMissions[i]); });
    collectSections(index.chapterApproved, n.chapterApproved, ReferenceItemType::chapterApproved);

    // Sort keys computed once per hit.
    struct Keyed {
        // The sort moves these small keys while the hits stay put; at is the position in hits that
        // a key stands for.
        bool legends;
        int score;
        bool priorityHit;
        std::size_t at;
    };
    std::vector<Keyed> keyed;
    keyed.reserve(hits.size());
    for (std::size_t i = 0; i < hits.size(); ++i) {
        const auto& h = hits[i];
        // The score looks at the name alone, so a unit found by keyword or a section found by its
        // text usually ranks below entries whose names begin with the query.
        keyed.push_back({h.type == ReferenceItemType::legendsUnit, referenceMatchScore(normalizeForMatching(h.name), query),
                         priority && normalizeForMatching(h.factionName.value_or("")) == *priority, i});
    }
    // Legends units come last whatever their score: an exact legends match follows even a weak
    // regular one. Then the score decides, then the priority faction, then the name. Being stable,
    // the sort leaves full ties in the order of collection, factions first and Chapter Approved
    // last.
    std::stable_sort(keyed.begin(), keyed.end(), [&](const Keyed& a, const Keyed& b) {
        if (a.legends != b.legends) return !a.legends;
        if (a.score != b.score) return a.score > b.score;
        if (a.priorityHit != b.priorityHit) return a.priorityHit;
        return referenceTextLess(hits[a.at].name, hits[b.at].name);
    });
    std::vector<ReferenceSearchResult> sorted;
    sorted.reserve(std::min<std::size_t>(keyed.size(), 40));
    // The hits may be moved out only now, since the comparison above reads their names. Each
    // position occurs once in keyed, so no hit is moved twice.
    for (std::size_t i = 0; i < keyed.size() && i < 40; ++i) sorted.push_back(std::move(hits[keyed[i].at]));
    return sorted;
}

std::optional<ReferenceSearchResult> lookupReferenceIndex(const ReferenceSearchIndex& index, ReferenceItemType type,
                                                          const std::string& name,
                                                          const std::optional<std::string>& faction) {
    // Names are compared exactly, with letter case and accents, unlike in the search. Entries that
    // share a name are gathered here first and told apart by faction at the end.
    std::vector<ReferenceSearchResult> candidates;
    switch (type) {
        case ReferenceItemType::faction:
            if (std::find(index.factions.begin(), index.factions.end(), name) != index.factions.end())
                candidates.push_back({name, type, name, std::nullopt});
            break;
        case ReferenceItemType::detachment:
            // The first detachment of that name is the only candidate, so a different faction in
            // the request does not lead to a later one.
            for (const auto& [d, f] : index.detachments)
                if (d == name) {
                    candidates.push_back({d, type, d, f});
                    break;
                }
            break;
        case ReferenceItemType::unit:
        case ReferenceItemType::legendsUnit:
            // The legends flag has to agree with the requested type, so a current unit and a
            // legends unit of the same name are never mixed up. Each faction of the unit becomes a
            // candidate of its own.
            for (const auto& [unit, factions] : index.units)
                if (unit.name == name && (unit.isLegends() == (type == ReferenceItemType::legendsUnit)))
                    for (const auto& f : factions) candidates.push_back(unitHit(unit, f));
            break;
        case ReferenceItemType::coreRule:
        case ReferenceItemType::chapterApproved:
            for (const auto& e : type == ReferenceItemType::coreRule ? index.coreRules : index.chapterApproved)
                if (e.title == name) candidates.push_back(sectionHit(e, type));
            break;
        case ReferenceItemType::stratagem:
            for (const auto& [s, d] : index.stratagems)
                if (s.name == name) candidates.push_back({s.name, type, d, d});
            break;
        case ReferenceItemType::enhancement:
            for (const auto& [e, d] : index.enhancements)
                if (e.name == name) candidates.push_back(enhancementHit(e, d));
            break;
        case ReferenceItemType::weaponAbility:
            for (const auto& [n, description] : index.weaponAbilities)
                if (n == name) {
                    candidates.push_back({n, type, description, std::nullopt});
                    break;
                }
            break;
        case ReferenceItemType::primaryMission:
            for (const auto& [id, n] : index.primaryMissions)
                if (n == name) candidates.push_back({n, type, id, std::nullopt});
            break;
        case ReferenceItemType::secondaryMission:
            for (const auto& m : index.secondaryMissions)
                if (m.name == name) candidates.push_back(secondaryHit(m));
            break;
    }
    // An empty faction equals only an empty one. When no candidate agrees, the first in list order
    // is returned instead, so a result may carry another faction than the one asked for; nothing
    // is returned only when the name itself is not found.
    for (const auto& c : candidates)
        if (c.factionName == faction) return c;
    if (!candidates.empty()) return candidates.front();
    return std::nullopt;
}

}  // namespace tallyhorn
