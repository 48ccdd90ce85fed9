/*
 * Builds the army rules of a faction or a detachment from the reference tables. Both lookups
 * collect rule ids through the faction link table, let withOrphanArmyRuleIds add rules that no
 * faction links to, write the text with armyRuleDescription and drop rules that hold an excluded
 * phrase. The detachment lookup also narrows its faction keywords to the roster first, and at the
 * end lets a sub-faction's rule replace the general one of the same name. Row pointers refer into
 * the caller's tables, which must stay unchanged during a call.
 */
#include "core/reference/reference_components.h"
#include "core/reference/reference_queries.h"
#include "core/reference/reference_text.h"
#include "core/util/log.h"

#include <algorithm>
#include <nlohmann/json.hpp>
#include <unordered_map>
#include <unordered_set>

namespace tallyhorn {

namespace rows = reference_rows;
namespace comp = reference_components;

namespace {

constexpr const char* kPrefix = "[StratagemService] ";

// One hit anywhere in a finished description, whatever its case, excludes the rule. getArmyRules
// also takes "described in full" as the sign that the complete text may be found elsewhere.
const char* const kExclusionPhrases[] = {"you can include",      "second Faction keyword", "if they are drawn from",
                                         "described in full",    "KILL TEAM",              "WULFEN",
                                         "Codex Supplement: Space Wolves"};

bool containsAnyPhrase(const std::string& description, const std::vector<std::string>& phrases) {
    const std::string lower = referenceLowerCase(description);
    return std::any_of(phrases.begin(), phrases.end(),
                       [&](const std::string& p) { return lower.find(referenceLowerCase(p)) != std::string::npos; });
}

std::vector<std::string> exclusionPhrases() { return {std::begin(kExclusionPhrases), std::end(kExclusionPhrases)}; }

void addOnce(std::vector<std::string>& list, const std::string& id) {
    if (std::find(list.begin(), list.end(), id) == list.end()) list.push_back(id);
}

// An absent id is never in the list, so a row's optional column can be passed as it is, and a true
// result means the id may be dereferenced.
bool inList(const std::vector<std::string>& list, const std::optional<std::string>& id) {
    return id && std::find(list.begin(), list.end(), *id) != list.end();
}

std::unordered_map<std::string, std::string> factionKeywordParents(const ReferenceJson& tables) {
    std::unordered_map<std::string, std::string> parents;
    for (const auto& row : rows::table(tables, "faction_keyword")) {
        const auto id = rows::text(row, "id");
        const auto parent = rows::text(row, "parentFactionKeywordId");
        if (id && parent) parents[*id] = *parent;
    }
    return parents;
}

// The early return matters because two absent optionals compare equal: without it, an absent id
// would match the first row that has no id. The pointer refers into the table.
const ReferenceJson* firstWithId(const ReferenceJson& table, const std::optional<std::string>& id) {
    if (!id) return nullptr;
    for (const auto& row : table)
        if (rows::text(row, "id") == id) return &row;
    return nullptr;
}

bool fromCombatPatrolBook(const ReferenceJson& tables, const ReferenceJson& rule) {
    const ReferenceJson* book = firstWithId(rows::table(tables, "publication"), rows::text(rule, "publicationId"));
    return book && rows::text(*book, "name").value_or("").find("Combat Patrol") != std::string::npos;
}

}  // namespace

// Puts the component text first, then one block for each linked behaviour type, with a blank line
// between blocks. Text A, a type named B and its effect C give A, a blank line, B in bold, and the
// labelled effect on the line below.
std::string ReferenceQueries::armyRuleDescription(const ReferenceJson& tables, const std::string& ruleId) {
    comp::RowList parts;
    for (const auto& c : rows::table(tables, "rule_container_component"))
        if (rows::text(c, "armyRuleId") == ruleId && comp::isArmyRuleComponentType(rows::text(c, "type"))) parts.push_back(&c);
    // Tolerant order: a component without a numeric displayOrder goes last. The behaviour links
    // below use the strict order, which throws for a value that is present but not a number.
    comp::sortNumberedFirst(parts);
    const std::string text = comp::buildDescriptionFromComponents(parts);
    comp::RowList links;
    for (const auto& l : rows::table(tables, "army_rule_behaviour_type"))
        if (rows::text(l, "armyRuleId") == ruleId) links.push_back(&l);
    if (links.empty()) return text;
    comp::sortByStrictOrder(links);
    std::vector<std::string> blocks;
    if (!text.empty()) blocks.push_back(text);
    for (const ReferenceJson* link : links) {
        const auto typeId = rows::text(*link, "behaviourTypeId");
        const ReferenceJson* type = firstWithId(rows::table(tables, "behaviour_type"), typeId);
        if (!type) continue;
        const std::string name = cleanReferenceText(rows::text(*type, "name"));
        const std::string fields = comp::behaviourTypeDescription(tables, typeId);
        if (name.empty() && fields.empty()) continue;
        std::string block = name.empty() ? std::string() : "**" + name + "**";
        if (!fields.empty()) block += (block.empty() ? "" : "\n") + fields;
        blocks.push_back(std::move(block));
    }
    std::string out;
    for (const auto& b : blocks) out += (out.empty() ? "" : "\n\n") + b;
    return out;
}

// Adds rules from the publications of the given factions that have no row in the faction link
// table. When nothing is added, the ids keep their order; once one is added, the whole list is
// sorted by displayOrder, so linked rules can move too.
std::vector<std::string> ReferenceQueries::withOrphanArmyRuleIds(const ReferenceJson& tables, std::vector<std::string> ids,
                                                                 const std::vector<std::string>& factionKeywordIds) {
    if (factionKeywordIds.empty()) return ids;
    // Links to any faction count, not just to the given ones, so a rule that belongs to another
    // faction is not taken for an orphan.
    std::unordered_set<std::string> linked;
    for (const auto& row : rows::table(tables, "army_rule_faction_keyword"))
        if (auto id = rows::text(row, "armyRuleId")) linked.insert(*id);
    std::unordered_set<std::string> books;
    for (const auto& row : rows::table(tables, "publication")) {
        if (!inList(factionKeywordIds, rows::text(row, "factionKeywordId"))) continue;
        if (rows::text(row, "name").value_or("").find("Combat Patrol") != std::string::npos) continue;
        if (auto id = rows::text(row, "id")) books.insert(*id);
    }
    std::vector<std::string> candidates;
    for (const auto& row : rows::table(tables, "army_rule")) {
        const auto id = rows::text(row, "id");
        const auto book = rows::text(row, "publicationId");
        if (id && !linked.count(*id) && book && books.count(*book)) candidates.push_back(*id);
    }
    if (candidates.empty()) return ids;
    // A candidate needs a row in at least one of the tables that armyRuleDescription reads, since
    // without one its description would be empty.
    std::unordered_set<std::string> withText;
    for (const char* table : {"rule_container_component", "army_rule_behaviour_type"})
        for (const auto& row : rows::table(tables, table))
            if (auto id = rows::text(row, "armyRuleId")) withText.insert(*id);
    std::erase_if(candidates, [&](const std::string& id) { return !withText.count(id); });
    if (candidates.empty()) return ids;
    for (const auto& id : candidates) addOnce(ids, id);
    std::unordered_map<std::string, std::int64_t> orderOf;
    for (const auto& row : rows::table(tables, "army_rule")) {
        const auto id = rows::text(row, "id");
        if (!id || orderOf.count(*id)) continue;
        const auto text = rows::text(row, "displayOrder");
        std::int64_t order = 0;
        // Accepts an optional minus and digits, at most 17 characters in all, which fits
        // std::stoll without overflow. A lone minus needs its own test because all_of is true for
        // an empty range. The text -3 gives -3, while 1.5 keeps the default 0.
        if (text && !text->empty() && std::all_of(text->begin() + (((*text)[0] == '-') ? 1 : 0), text->end(), ::isdigit) &&
            text->size() < 18 && *text != "-")
            order = std::stoll(*text);
        orderOf.emplace(*id, order);
    }
    // Stable, so with equal orders the linked rules stay before the orphans appended above. A
    // linked rule of order 2 and an orphan of order 1 change places; an id without a row counts as
    // 0.
    std::stable_sort(ids.begin(), ids.end(), [&](const std::string& a, const std::string& b) {
        auto oa = orderOf.find(a), ob = orderOf.find(b);
        return (oa == orderOf.end() ? 0 : oa->second) < (ob == orderOf.end() ? 0 : ob->second);
    });
    return ids;
}

// Matches the name or common name exactly, case included, and takes the first row that fits.
// Unlike getArmyRules, it neither looks at parent keywords nor merges rules of the same name.
std::vector<ArmyRule> ReferenceQueries::getArmyRulesByFaction(const ReferenceTablesPtr& tables, const std::string& factionName) const {
    const ReferenceJson* faction = nullptr;
    for (const auto& row : rows::table(*tables, "faction_keyword"))
        if (rows::text(row, "name") == factionName || rows::text(row, "commonName") == factionName) {
            faction = &row;
            break;
        }
    if (!faction) {
        Log::warning(std::string(kPrefix) + "Faction \"" + factionName + "\" not found");
        return {};
    }
    const auto factionId = rows::text(*faction, "id");
    if (!factionId) {
        Log::warning(std::string(kPrefix) + "Faction keyword has no ID");
        return {};
    }
    std::vector<std::string> ids;
    for (const auto& row : rows::table(*tables, "army_rule_faction_keyword"))
        if (rows::text(row, "factionKeywordId") == factionId)
            if (auto id = rows::text(row, "armyRuleId")) addOnce(ids, *id);
    ids = withOrphanArmyRuleIds(*tables, std::move(ids), {*factionId});
    const auto phrases = exclusionPhrases();
    std::vector<ArmyRule> result;
    for (const std::string& id : ids) {
        const ReferenceJson* rule = firstWithId(rows::table(*tables, "army_rule"), id);
        if (!rule || fromCombatPatrolBook(*tables, *rule)) continue;
        std::string description = armyRuleDescription(*tables, id);
        if (containsAnyPhrase(description, phrases)) continue;
        result.push_back({id, cleanReferenceText(rows::text(*rule, "name")), std::move(description)});
    }
    return result;
}

// Settles which sub-factions count when a parent keyword and its children are both in ids. With
// parent P and children A and B, a roster naming just A keeps P and A and drops B. A list holding
// A without P has no such pair and comes back unchanged.
std::vector<std::string> ReferenceQueries::scopeFactionKeywordIds(const ReferenceJson& tables, const std::vector<std::string>& ids,
                                                                  const std::vector<std::string>& factionNames,
                                                                  const std::vector<std::string>& detachmentNames) {
    const auto parents = factionKeywordParents(tables);
    auto parentOf = [&](const std::string& id) -> const std::string* {
        auto it = parents.find(id);
        return it == parents.end() ? nullptr : &it->second;
    };
    std::vector<std::string> subIds;
    for (const auto& id : ids)
        if (const std::string* p = parentOf(id); p && inList(ids, *p)) subIds.push_back(id);
    if (subIds.empty()) return ids;
    std::unordered_set<std::string> wanted;
    std::vector<std::string> lowerNames;
    for (const auto& n : factionNames) lowerNames.push_back(referenceLowerCase(n));
    for (const auto& row : rows::table(tables, "faction_keyword")) {
        const auto id = rows::text(row, "id");
        if (!id) continue;
        for (const char* column : {"name", "commonName"}) {
            const auto name = rows::text(row, column);
            if (name && std::find(lowerNames.begin(), lowerNames.end(), referenceLowerCase(*name)) != lowerNames.end())
                wanted.insert(*id);
        }
    }
    for (const auto& name : detachmentNames) {
        const ReferenceJson* detachment = findDetachmentByName(tables, name);
        if (!detachment) continue;
        const ReferenceJson& detachmentId = rows::value(*detachment, "id");
        std::vector<std::string> f;
        for (const auto& row : rows::table(tables, "detachment_faction_keyword"))
            if (rows::value(row, "detachmentId") == detachmentId)
                if (auto id = rows::text(row, "factionKeywordId")) addOnce(f, *id);
        // A detachment selects a sub-faction only if it is linked to the child and not to the
        // child's parent. Linked to A alone, it selects A; linked to both P and A, it selects
        // nothing.
        for (const auto& id : f)
            if (const std::string* p = parentOf(id); p && !inList(f, *p)) wanted.insert(id);
    }
    std::vector<std::string> result;
    // Sub-factions go last, so the input order is not kept. getArmyRules uses the result for
    // membership tests and takes its order from its own link list.
    for (const auto& id : ids)
        if (!inList(subIds, id)) result.push_back(id);
    for (const auto& id : subIds)
        if (wanted.count(id)) result.push_back(id);
    return result;
}

// Works in three stages: pick the detachment's faction keywords that fit the roster, turn them
// into rules filtered by phrase, then settle rules that share a name. firstRun permits one nested
// call, which passes false and so cannot nest again.
std::vector<ArmyRule> ReferenceQueries::getArmyRules(const ReferenceTablesPtr& tables, const std::string& detachmentName,
                                                     const std::vector<std::string>& factionNames,
                                                     const std::vector<std::string>& rosterDetachments,
                                                     const std::optional<std::string>& rosterCatalogue, bool firstRun) const {
    const ReferenceJson& t = *tables;
    const ReferenceJson* detachment = findDetachmentByName(t, detachmentName);
    if (!detachment) {
        Log::warning("detachment not found");
        return {};
    }
    const ReferenceJson& detachmentId = rows::value(*detachment, "id");
    std::vector<std::string> linkIds;
    for (const auto& row : rows::table(t, "detachment_faction_keyword"))
        if (rows::value(row, "detachmentId") == detachmentId)
            if (auto id = rows::text(row, "factionKeywordId")) linkIds.push_back(*id);
    std::vector<std::string> distinct;
    for (const auto& id : linkIds) addOnce(distinct, id);
    const auto scoped = scopeFactionKeywordIds(t, distinct, factionNames, rosterDetachments);
    std::vector<std::string> kept;
    for (const auto& id : linkIds)
        if (inList(scoped, id)) kept.push_back(id);

    std::vector<std::string> ids;
    for (const auto& fid : kept)
        for (const auto& row : rows::table(t, "army_rule_faction_keyword"))
            if (rows::text(row, "factionKeywordId") == fid)
                if (auto id = rows::text(row, "armyRuleId")) addOnce(ids, *id);
    std::vector<std::string> keptSet;
    for (const auto& id : kept) addOnce(keptSet, id);
    ids = withOrphanArmyRuleIds(t, std::move(ids), keptSet);

    // The roster asked about decides the phrase set, so an opponent's list gets its own army
    // rules whatever catalogue the application has open: its faction candidates, or without
    // those the name of its catalogue.
    bool blackTemplars = false;
    if (!factionNames.empty()) {
        blackTemplars = std::any_of(factionNames.begin(), factionNames.end(),
                                    [](const std::string& n) { return n.find("Black Templars") != std::string::npos; });
    } else if (rosterCatalogue) {
        blackTemplars = rosterCatalogue->find("Black Templars") != std::string::npos;
    }
    auto phrases = exclusionPhrases();
    // A Black Templars roster loses rules that mention Oath of Moment, and a different roster
    // loses those that mention Abhor the Witch. With neither faction names nor a catalogue, the
    // second case applies.
    phrases.push_back(blackTemplars ? "Oath of Moment" : "Abhor the Witch");

    std::vector<ArmyRule> rules;
    for (const std::string& id : ids) {
        const ReferenceJson* rule = firstWithId(rows::table(t, "army_rule"), id);
        if (!rule) {
            Log::warning("No army rule found for ID: " + id);
            continue;
        }
        if (fromCombatPatrolBook(t, *rule)) continue;
        std::string description = armyRuleDescription(t, id);
        if (!containsAnyPhrase(description, phrases)) {
            rules.push_back({id, cleanReferenceText(rows::text(*rule, "name")), std::move(description)});
            continue;
        }
        // An excluded Oath of Moment that says "described in full" is replaced by the rule of that
        // name from Gladius Task Force. The nested call applies the same exclusions, so it may
        // find none. Without the firstRun test, a copy there with the same wording would make the
        // calls repeat without end.
        if (rows::text(*rule, "name") == "Oath of Moment" && description.find("described in full") != std::string::npos &&
            firstRun) {
            Log::debug("Oath of Moment rule found with described in full, fetching from Gladius Task Force");
            const auto gladius = getArmyRules(tables, "Gladius Task Force", factionNames, rosterDetachments, rosterCatalogue, false);
            auto it = std::find_if(gladius.begin(), gladius.end(), [](const ArmyRule& r) { return r.name == "Oath of Moment"; });
            if (it != gladius.end()) {
                Log::debug("Found Oath of Moment rule from Gladius Task Force");
                rules.push_back(*it);
            } else {
                Log::debug("Could not find Oath of Moment rule in Gladius Task Force");
            }
        }
    }

    // Collects the rules from books of a sub-faction whose parent is also in scope; they take
    // precedence over other rules of the same name.
    std::unordered_set<std::string> subIds;
    {
        const auto parents = factionKeywordParents(t);
        std::unordered_set<std::string> books;
        for (const auto& row : rows::table(t, "publication")) {
            const auto fid = rows::text(row, "factionKeywordId");
            if (!inList(scoped, fid)) continue;
            auto p = parents.find(*fid);
            if (p == parents.end() || !inList(scoped, p->second)) continue;
            if (auto id = rows::text(row, "id")) books.insert(*id);
        }
        if (!books.empty())
            for (const auto& row : rows::table(t, "army_rule")) {
                const auto book = rows::text(row, "publicationId");
                if (book && books.count(*book))
                    if (auto id = rows::text(row, "id")) subIds.insert(*id);
            }
    }
    // Only rules that passed the filters supply names, so a sub-faction's rule dropped for its
    // text does not push out the general one.
    std::unordered_set<std::string> subNames;
    for (const ArmyRule& r : rules)
        if (subIds.count(r.id)) subNames.insert(r.name);
    std::vector<ArmyRule> result;
    std::unordered_set<std::string> keptNames;
    for (ArmyRule& r : rules) {
        // The general rule gives way wherever it stands in the list: of a general and a
        // sub-faction rule both called X, the sub-faction's remains. The next test keeps the first
        // of those that still share a name.
        if (!subIds.count(r.id) && subNames.count(r.name)) continue;
        if (!keptNames.insert(r.name).second) continue;
        result.push_back(std::move(r));
    }
    return result;
}

}  // namespace tallyhorn
