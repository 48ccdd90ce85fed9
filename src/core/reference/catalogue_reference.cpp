/*
 * Joins a faction's catalogue, its libraries and the game system with optional reference files,
 * and answers questions about units, options, upgrades and rule texts from the result.
 * System::build keys the lore by catalogue id and keeps the rule sections. The Faction constructor
 * then indexes entries and groups, resolves the catalogue's links to roots, and derives
 * subfactions, units and upgrades in that order, since each step reads what an earlier one stored.
 * These tables hold pointers into the loaded catalogues, which therefore have to stay alive and
 * unchanged. The free functions near the end read rule sections directly and word profiles and
 * restrictions.
 */
#include "core/reference/catalogue_reference.h"

#include "core/reference/reference_text.h"
#include "core/rules/force_unique_use.h"
#include "core/rules/points_cost.h"
#include "core/structure/display_categories.h"

#include <algorithm>
#include <functional>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <set>
#include <stdexcept>
#include <unordered_set>

namespace tallyhorn {

namespace catalogue_reference {

namespace {

// Strips ASCII white space only; a text of nothing but blanks becomes empty, which callers treat
// as absent.
std::string trim(std::string s) {
    const auto first = s.find_first_not_of(" \t\r\n\f\v");
    if (first == std::string::npos) return {};
    const auto last = s.find_last_not_of(" \t\r\n\f\v");
    return s.substr(first, last - first + 1);
}

// Gives strings without their JSON quotes and other values in JSON form, so the number 12 becomes
// "12". This lets ids and keys be compared as text whichever way the file writes them.
std::string rawText(const ReferenceJson& v) {
    if (v.is_null()) return {};
    if (v.is_string()) return v.get<std::string>();
    return v.dump();
}

// Returns a pointer into the object, or null when the key is absent or the value is no object. A
// key that holds JSON null still gives a pointer, so callers that care test is_null themselves.
const ReferenceJson* catalogueReferenceMember(const ReferenceJson& object, const char* key) {
    if (!object.is_object()) return nullptr;
    const auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}

// The list under `key`: absent is empty; present but not a list is a type error.
const ReferenceJson* listMember(const ReferenceJson* file, const char* key) {
    if (!file) return nullptr;
    const ReferenceJson* value = catalogueReferenceMember(*file, key);
    // An explicit JSON null is treated like an absent key and does not throw.
    if (!value || value->is_null()) return nullptr;
    if (!value->is_array()) throw std::runtime_error(std::string("type error: \"") + key + "\" is not a list");
    return value;
}

// Joins two files: an item's "key" is looked up in the ids file under the same table name, and the
// item is stored under the catalogue id found there. With {"key":"k1"} and ids
// {"units":{"k1":"a-1"}} the unit ends up under "a-1". Items without a key or an id are skipped,
// and without either file the map is empty.
std::unordered_map<std::string, ReferenceJson> idMap(const ReferenceJson* referenceFile, const ReferenceJson* idsFile,
                                                     const char* name) {
    std::unordered_map<std::string, ReferenceJson> map;
    const ReferenceJson* items = listMember(referenceFile, name);
    if (!items || !idsFile) return map;
    const ReferenceJson* ids = catalogueReferenceMember(*idsFile, name);
    for (const auto& item : *items) {
        if (!item.is_object() || !ids || !ids->is_object()) continue;
        const ReferenceJson* key = catalogueReferenceMember(item, "key");
        if (!key) continue;
        const auto found = ids->find(rawText(*key));
        if (found == ids->end()) continue;
        const ReferenceJson* id = &*found;
        // An id may be written as a plain string or as an object that carries it in "id".
        if (id->is_object()) id = catalogueReferenceMember(*id, "id");
        // When two items lead to the same catalogue id, the later one replaces the earlier.
        if (id && id->is_string()) map[id->get<std::string>()] = item;
    }
    return map;
}

// Copies just the fields that have text, so a missing item gives an empty object and a caller
// never meets an empty string.
ReferenceJson present(const ReferenceJson* item, std::initializer_list<const char*> fields) {
    ReferenceJson out = ReferenceJson::object();
    for (const char* field : fields) {
        const std::string value = item ? text(*item, field) : std::string();
        if (!value.empty()) out[field] = value;
    }
    return out;
}

template <class Map>
const ReferenceJson* findIn(const Map& map, const std::string& id) {
    const auto it = map.find(id);
    return it == map.end() ? nullptr : &it->second;
}

// Falls back to the zero-based position, so the third section without an id is "2". The functions
// that list, find and index sections all use this, which keeps their ids in agreement.
std::string sectionIdText(const ReferenceJson& section, std::size_t position) {
    const ReferenceJson* id = catalogueReferenceMember(section, "id");
    return id && !id->is_null() ? rawText(*id) : std::to_string(position);
}

// The position is the one within the list from entriesOf, which leaves out items that are no
// objects.
std::string entryIdText(const ReferenceJson& entry, std::size_t position) {
    const ReferenceJson* id = catalogueReferenceMember(entry, "id");
    return id && !id->is_null() ? rawText(*id) : std::to_string(position);
}

// Holds back the value of stat entries and any value containing "*", so neither the entry body nor
// the search text shows them.
std::string entryValue(const ReferenceJson& entry) {
    const std::string type = text(entry, "type");
    if (type == "stat" || type == "weapon-stat") return {};
    const std::string value = text(entry, "value");
    return value.find('*') != std::string::npos ? std::string() : value;
}

// Avoids saying the summary twice. Summary "A" with detail "A and more" gives just the detail,
// while detail "B" gives "A", a blank line and "B".
std::string entryText(const ReferenceJson& entry) {
    const std::string summary = text(entry, "summary");
    const std::string detail = text(entry, "detail");
    if (detail.empty() || detail == summary) return summary;
    if (!summary.empty() && detail.rfind(summary, 0) != 0) return summary + "\n\n" + detail;
    return detail;
}

// Turns a type such as "weapon-stat" into "Weapon stat". A run of "-" and "_" yields one space,
// and leading or trailing ones are trimmed away before the first letter is raised.
std::string typeLabel(const ReferenceJson& entry) {
    std::string raw = text(entry, "type");
    std::string out;
    bool run = false;
    for (char c : raw) {
        if (c == '-' || c == '_') {
            if (!run) out += ' ';
            run = true;
        } else {
            out += c;
            run = false;
        }
    }
    out = trim(out);
    if (!out.empty()) out[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(out[0])));
    return out;
}

// Puts the value in bold as a paragraph of its own above the text. A part that is empty leaves no
// blank line behind.
std::string entryBody(const ReferenceJson& entry) {
    std::vector<std::string> paragraphs;
    const std::string value = entryValue(entry);
    if (!value.empty()) paragraphs.push_back("**" + value + "**");
    const std::string body = entryText(entry);
    if (!body.empty()) paragraphs.push_back(body);
    std::string out;
    for (std::size_t i = 0; i < paragraphs.size(); ++i) out += (i ? "\n\n" : "") + paragraphs[i];
    return out;
}

std::string lowerAscii(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

// "stats-keywords" sections first, then the others, each in file order.
std::vector<const ReferenceJson*> termSectionOrder(const System& system) {
    // describeTerm and termSummaries both settle on the first match, so this order is what lets a
    // "stats-keywords" entry win over one of the same name elsewhere. The pointers lead into
    // system.sections.
    std::vector<const ReferenceJson*> ordered;
    for (std::size_t i = 0; i < system.sections.size(); ++i)
        if (sectionIdText(system.sections[i], i) == "stats-keywords") ordered.push_back(&system.sections[i]);
    for (std::size_t i = 0; i < system.sections.size(); ++i)
        if (sectionIdText(system.sections[i], i) != "stats-keywords") ordered.push_back(&system.sections[i]);
    return ordered;
}

std::vector<const Cost*> costsOf(const SharedList<Cost>& costs) {
    std::vector<const Cost*> out;
    for (const auto& c : costs) out.push_back(&c);
    return out;
}

}  // namespace

// Accepts null, so a lookup can be passed straight in and an absent member reads as empty text.
// The result is trimmed, unlike that of rawText.
std::string text(const ReferenceJson* value) { return value ? trim(rawText(*value)) : std::string(); }
std::string text(const ReferenceJson& object, const char* key) { return text(catalogueReferenceMember(object, key)); }

std::shared_ptr<const System> System::build(std::shared_ptr<const GameSystem> gameSystem,
                                            const std::optional<ReferenceJson>& referenceFile,
                                            const std::optional<ReferenceJson>& idsFile) {
    auto system = std::make_shared<System>();
    system->gameSystem = std::move(gameSystem);
    // Reads the stored member because the parameter has just been moved from.
    system->pointsTypeId_ = PointsCost::typeIdOf(system->gameSystem.get());
    const ReferenceJson* ref = referenceFile ? &*referenceFile : nullptr;
    const ReferenceJson* ids = idsFile ? &*idsFile : nullptr;
    // Items that are no objects are dropped here, so the positions used as fallback ids count the
    // kept sections only.
    if (const ReferenceJson* sections = listMember(ref, "sections"))
        for (const auto& s : *sections)
            if (s.is_object()) system->sections.push_back(s);
    system->factionsById = idMap(ref, ids, "factions");
    system->subfactionsById = idMap(ref, ids, "subfactions");
    system->unitsById = idMap(ref, ids, "units");
    return system;
}

// The first cost that is in points decides and later ones are not consulted, so callers put the
// cost that should win at the front. No matching cost gives 0.
std::int64_t System::points(const std::vector<const Cost*>& costs) const {
    for (const Cost* cost : costs) {
        if (!cost || (cost->typeId != pointsTypeId_ && cost->name != "pts")) continue;
        const std::string value = trim(cost->value);
        char* end = nullptr;
        const double parsed = value.empty() ? 0.0 : std::strtod(value.c_str(), &end);
        // The whole text has to be a finite number. "85 pts" stops before the end and gives 0, as
        // do blank texts, "inf" and "nan", and the search does not go on to the next cost.
        if (value.empty() || !end || *end != '\0' || !std::isfinite(parsed)) return 0;
        // "12.5" becomes 13 and "-12.5" becomes -13.
        return static_cast<std::int64_t>(std::round(parsed));  // halves away from zero
    }
    return 0;
}

std::string System::factionText(const std::string& catalogueId) const {
    const ReferenceJson* item = findIn(factionsById, catalogueId);
    return item ? text(*item, "introduction") : std::string();
}

ReferenceJson System::subfactionLore(const std::string& entryId) const {
    return present(findIn(subfactionsById, entryId), {"philosophy", "lore"});
}

ReferenceJson System::unitLore(const std::string& entryId) const {
    return present(findIn(unitsById, entryId), {"tagline", "lore"});
}

// Returns pointers into the given section, which has to outlive them. A missing or null list is
// empty, items that are no objects are left out, and another type throws.
std::vector<const ReferenceJson*> System::entriesOf(const ReferenceJson& section) {
    std::vector<const ReferenceJson*> out;
    const ReferenceJson* entries = catalogueReferenceMember(section, "entries");
    if (!entries || entries->is_null()) return out;
    if (!entries->is_array()) throw std::runtime_error("type error: a section's \"entries\" is not a list");
    for (const auto& e : *entries)
        if (e.is_object()) out.push_back(&e);
    return out;
}

// ---- factions ----

Faction::Faction(std::string name, std::shared_ptr<const Catalogue> catalogue, std::vector<Catalogue> libraries,
                 std::shared_ptr<const System> system, GameProfile profile)
    : name_(std::move(name)), catalogue_(std::move(catalogue)), libraries_(std::move(libraries)),
      system_(std::move(system)), profile_(std::move(profile)) {
    // The order sets the precedence: `index` keeps the first entry seen for an id, so the
    // catalogue wins over its libraries and these win over the game system. The members are
    // indexed, not the moved-from parameters, because the stored pointers lead into them.
    index(catalogue_->sharedSelectionEntries, catalogue_->sharedSelectionEntryGroups);
    for (const auto& library : libraries_) index(library.sharedSelectionEntries, library.sharedSelectionEntryGroups);
    if (system_->gameSystem) index(system_->gameSystem->sharedSelectionEntries, system_->gameSystem->sharedSelectionEntryGroups);

    for (const auto& link : catalogue_->entryLinks) {
        const auto target = entriesById_.find(link.targetId);
        // A link to something that is not an indexed entry, for example a group, makes no root.
        if (target == entriesById_.end()) continue;
        Root root{&link, target->second, {}, {}};
        // Categories on the link replace those of the entry altogether; the two lists are never
        // merged. Without a primary category the root's category stays empty.
        const SharedList<CategoryLink>& categories = !link.categoryLinks.empty() ? link.categoryLinks : target->second->categoryLinks;
        const CategoryLink* primary = nullptr;
        for (const auto& c : categories)
            if (c.primary) {
                primary = &c;
                break;
            }
        if (primary) root.category = primary->name;
        for (const auto& c : categories)
            if (!c.primary) root.keywords.push_back(c.name);
        roots_.push_back(std::move(root));
    }

    const std::string hostTerm(profile_.subfactionHostName);
    // Pointers to roots are taken only from here on, when roots_ has stopped growing; an earlier
    // one could dangle after a reallocation.
    const Root* hostRoot = nullptr;
    // An exact name beats a partial one even if the partial match comes earlier in the catalogue,
    // hence the two passes. An empty term selects no host, and then there are no subfactions
    // either.
    if (!hostTerm.empty()) {
        for (const auto& r : roots_)
            if (r.entry->name == hostTerm) {
                hostRoot = &r;
                break;
            }
        if (!hostRoot)
            for (const auto& r : roots_)
                if (r.entry->name.find(hostTerm) != std::string::npos) {
                    hostRoot = &r;
                    break;
                }
    }
    host_ = hostRoot ? hostRoot->entry : nullptr;
    // The host is kept out of the units even when its type is "unit" or "model".
    for (const auto& r : roots_)
        if (&r != hostRoot && (r.entry->type == "unit" || r.entry->type == "model")) unitRoots_.push_back(&r);
    // Has to be filled before readUpgrades runs, because subfactionOf compares against this list.
    if (host_)
        for (const auto& option : optionsUnder(*host_)) subfactions_.push_back(option.entry);

    for (const Root* r : unitRoots_) {
        // The link's own cost goes first so that System::points prefers it. If that cost is not in
        // points, the entry's costs still get their turn.
        std::vector<const Cost*> costs;
        if (r->link->cost) costs.push_back(&*r->link->cost);
        for (const Cost* c : costsOf(r->entry->costs)) costs.push_back(c);
        ReferenceJson row = ReferenceJson::object();
        row["id"] = r->entry->id;
        row["name"] = r->entry->name;
        row["factionName"] = name_;
        row["category"] = r->category;
        row["points"] = system_->points(costs);
        row["keywords"] = r->keywords;
        // units_ grows in step with unitRoots_, and unitDetails uses one index for both, so
        // nothing may be skipped in this loop.
        units_.push_back(Unit{r->entry->id, r->entry->name, std::make_shared<const ReferenceJson>(std::move(row))});
    }
    readUnitCategories();
    readUpgrades();
}

void Faction::index(const SharedList<SelectionEntry>& entries, const SharedList<SelectionEntryGroup>& groups) {
    // emplace leaves an id that is already present untouched, which is what gives earlier sources
    // precedence.
    for (const auto& e : entries) entriesById_.emplace(e.id, &e);
    for (const auto& g : groups) groupsById_.emplace(g.id, &g);
}

// Lists the groups below an entry, depth first, each parent before its children, following nested
// groups and links to groups. Links to entries find nothing in groupsById_ and are passed over.
std::vector<const SelectionEntryGroup*> Faction::groupsOf(const SelectionEntry& entry) const {
    std::vector<const SelectionEntryGroup*> out;
    std::unordered_set<std::string> visited;
    std::function<void(const SelectionEntryGroup&)> visit = [&](const SelectionEntryGroup& group) {
        // Marks the group before going deeper, so links that form a circle end here and a group
        // reached by two paths is listed once, at its first place.
        if (!visited.insert(group.id).second) return;
        out.push_back(&group);
        for (const auto& child : group.selectionEntryGroups) visit(child);
        for (const auto& link : group.entryLinks) {
            const auto target = groupsById_.find(link.targetId);
            if (target != groupsById_.end()) visit(*target->second);
        }
    };
    for (const auto& group : entry.selectionEntryGroups) visit(group);
    for (const auto& link : entry.entryLinks) {
        const auto target = groupsById_.find(link.targetId);
        if (target != groupsById_.end()) visit(*target->second);
    }
    return out;
}

// Covers one group only: its own entries first, then linked ones. Nested groups are left to
// groupsOf. The link stays with the option because it may carry a cost of its own.
std::vector<Faction::Option> Faction::groupOptions(const SelectionEntryGroup& group) const {
    std::vector<Option> out;
    for (const auto& e : group.selectionEntries) out.push_back({&e, nullptr});
    for (const auto& link : group.entryLinks) {
        const auto target = entriesById_.find(link.targetId);
        if (target != entriesById_.end()) out.push_back({target->second, &link});
    }
    return out;
}

// An entry offered by two groups appears twice, since only groups are made unique, not options.
std::vector<Faction::Option> Faction::optionsUnder(const SelectionEntry& entry) const {
    std::vector<Option> out;
    for (const SelectionEntryGroup* group : groupsOf(entry))
        for (const auto& option : groupOptions(*group)) out.push_back(option);
    return out;
}

// Finds options that sit directly under the entry, outside any group. Links to groups are not in
// entriesById_ and drop out here; groupsOf picks those up.
std::vector<Faction::Option> Faction::looseOptions(const SelectionEntry& entry) const {
    std::vector<Option> out;
    for (const auto& e : entry.selectionEntries) out.push_back({&e, nullptr});
    for (const auto& link : entry.entryLinks) {
        const auto target = entriesById_.find(link.targetId);
        if (target != entriesById_.end()) out.push_back({target->second, &link});
    }
    return out;
}

// With 20 points on the link and 25 on the entry the result is 20, because the link's cost is put
// first.
std::int64_t Faction::optionPoints(const Option& option) const {
    std::vector<const Cost*> costs;
    if (option.link && option.link->cost) costs.push_back(&*option.link->cost);
    for (const Cost* c : costsOf(option.entry->costs)) costs.push_back(c);
    return system_->points(costs);
}

// Ties an entry to a subfaction through its visibility: a modifier that sets "hidden" and has a
// condition naming a subfaction's id. The first such match is returned, null if there is none.
const SelectionEntry* Faction::subfactionOf(const SelectionEntry& entry) const {
    for (const auto& modifier : entry.modifiers) {
        if (modifier.type != "set" || modifier.field != "hidden") continue;
        for (const auto& condition : modifier.conditions)
            for (const SelectionEntry* sub : subfactions_)
                if (sub->id == condition.childId) return sub;
    }
    return nullptr;
}

// Orders the categories in use as the game system displays them, then appends those it does not
// know in the order they were met. With units in C, A, X and a display order of A, B, C the result
// is A, C, X. Without a game system the order of the units remains.
void Faction::readUnitCategories() {
    std::vector<std::string> collected;
    for (const Root* r : unitRoots_)
        if (std::find(collected.begin(), collected.end(), r->category) == collected.end()) collected.push_back(r->category);
    std::vector<std::string> display;
    if (system_->gameSystem)
        for (const auto& c : displayCategoriesFromData(system_->gameSystem->forceEntries.toVector(),
                                                       system_->gameSystem->categoryEntries.items()))
            display.push_back(c.name);
    // The second search drops a name that occurs twice among the display categories.
    for (const auto& name : display)
        if (std::find(collected.begin(), collected.end(), name) != collected.end() &&
            std::find(unitCategories_.begin(), unitCategories_.end(), name) == unitCategories_.end())
            unitCategories_.push_back(name);
    for (const auto& name : collected)
        if (std::find(display.begin(), display.end(), name) == display.end()) unitCategories_.push_back(name);
}

// Collects options from groups whose name equals the profile's upgrade term exactly, in two
// stages: first which units offer each option, then one record per option. The wording of a
// restriction needs the full list of units, so it cannot be made during the first stage.
void Faction::readUpgrades() {
    const std::string term(profile_.upgradeTerm);
    if (term.empty()) return;
    struct Remembered {
        Option option;
        std::vector<std::string> units;
    };
    // Remembers the order in which options were first seen, which the unordered map cannot give
    // back.
    std::vector<std::string> order;
    std::unordered_map<std::string, Remembered> remembered;
    std::vector<BearingUnit> bearing;
    for (const Root* r : unitRoots_) {
        std::vector<const SelectionEntryGroup*> groups;
        for (const SelectionEntryGroup* g : groupsOf(*r->entry))
            if (g->name == term) groups.push_back(g);
        if (groups.empty()) continue;
        // Only units with such a group are recorded. A unit that can take no upgrade at all
        // therefore does not make an option look restricted.
        bearing.push_back({r->entry->name, r->category});
        for (const SelectionEntryGroup* g : groups)
            for (const Option& option : groupOptions(*g)) {
                // The first sighting keeps its Option, link included, so the points shown later
                // come from the first unit that offers the entry.
                auto [it, inserted] = remembered.try_emplace(option.entry->id, Remembered{option, {}});
                if (inserted) order.push_back(option.entry->id);
                auto& units = it->second.units;
                if (std::find(units.begin(), units.end(), r->entry->name) == units.end()) units.push_back(r->entry->name);
            }
    }
    for (const std::string& id : order) {
        const Remembered& rem = remembered.at(id);
        const SelectionEntry& entry = *rem.option.entry;
        const SelectionEntry* subfaction = subfactionOf(entry);
        std::string description;
        const auto& profiles = entry.profiles.items();
        for (std::size_t i = 0; i < profiles.size(); ++i) {
            // A lone profile named like its entry would repeat the heading, so just its
            // description is used. Otherwise the profile's name stands on a line above.
            const std::string one = profiles.size() == 1 && profiles[i].name == entry.name
                                        ? describeProfile(profiles[i])
                                        : profiles[i].name + "\n" + describeProfile(profiles[i]);
            description += (i ? "\n\n" : "") + one;
        }
        const std::string unitRestriction = whoMayTake(rem.units, bearing);
        std::vector<std::string> restrictionParts;
        if (subfaction && !(subfaction->name + " only").empty()) restrictionParts.push_back(subfaction->name + " only");
        if (!unitRestriction.empty()) restrictionParts.push_back(unitRestriction);
        std::string restriction;
        // Joins the parts with a full stop and a space, for example "North only. Not for Scouts".
        for (std::size_t i = 0; i < restrictionParts.size(); ++i) restriction += (i ? ". " : "") + restrictionParts[i];
        ReferenceJson row = ReferenceJson::object();
        row["restriction"] = restriction;
        row["unitRestriction"] = unitRestriction;
        // JSON null marks an upgrade tied to no subfaction, whereas the Enhancement below holds an
        // empty id in that case.
        row["subfaction"] = subfaction ? ReferenceJson(subfaction->name) : ReferenceJson();
        row["units"] = rem.units;
        row["oncePerForce"] = ForceUniqueUse::isOncePerForce(entry);
        row["factionName"] = name_;
        ReferenceJson profileList = ReferenceJson::array();
        for (const auto& p : profiles) profileList.push_back(profileJson(p));
        row["profiles"] = std::move(profileList);
        upgrades_.push_back(Enhancement{entry.id, entry.name, subfaction ? subfaction->id.str() : std::string(), description,
                                        optionPoints(rem.option), {}, {},
                                        std::make_shared<const ReferenceJson>(std::move(row))});
    }
}

// Combines the prepared unit row, the lore and the profiles with freshly built option groups. An
// id that belongs to no unit root, the host included, gives no result.
std::optional<UnitDetails> Faction::unitDetails(const std::string& unitId) const {
    const Root* root = nullptr;
    std::size_t at = 0;
    for (std::size_t i = 0; i < unitRoots_.size(); ++i)
        if (unitRoots_[i]->entry->id == unitId) {
            root = unitRoots_[i];
            at = i;
            break;
        }
    if (!root) return std::nullopt;
    std::unordered_map<std::string, std::string> restrictions;
    // Picks up the wording made by readUpgrades, keyed by entry id, so that options which are
    // upgrades can show it.
    for (const auto& u : upgrades_) restrictions[u.id] = u.raw->value("restriction", std::string());

    UnitDetails details;
    for (const auto& [key, value] : units_[at].data->items()) details.setOwned(key, value);
    const ReferenceJson lore = system_->unitLore(root->entry->id);
    for (const auto& [key, value] : lore.items()) details.setOwned(key, value);
    ReferenceJson profiles = ReferenceJson::array();
    for (const auto& p : root->entry->profiles) profiles.push_back(profileJson(p));
    details.setOwned("profiles", std::move(profiles));

    auto optionJson = [&](const Option& option) {
        ReferenceJson o = ReferenceJson::object();
        o["id"] = option.entry->id;
        o["name"] = option.entry->name;
        o["points"] = optionPoints(option);
        ReferenceJson ps = ReferenceJson::array();
        for (const auto& p : option.entry->profiles) ps.push_back(profileJson(p));
        o["profiles"] = std::move(ps);
        const auto r = restrictions.find(option.entry->id);
        // The field is left out, not set to an empty text, when the option has no restriction.
        if (r != restrictions.end() && !r->second.empty()) o["restriction"] = r->second;
        return o;
    };
    ReferenceJson groups = ReferenceJson::array();
    // Options outside any group are gathered in a group without id or name that comes first. Its
    // min of 0 and null max are also what a real group gets when it has no usable constraint.
    const std::vector<Option> loose = looseOptions(*root->entry);
    if (!loose.empty()) {
        ReferenceJson g = {{"id", ""}, {"name", ""}, {"min", 0}, {"max", nullptr}, {"defaultOptionId", nullptr}};
        ReferenceJson options = ReferenceJson::array();
        for (const auto& o : loose) options.push_back(optionJson(o));
        g["options"] = std::move(options);
        groups.push_back(std::move(g));
    }
    for (const SelectionEntryGroup* group : groupsOf(*root->entry)) {
        const std::vector<Option> options = groupOptions(*group);
        // A group that only holds other groups has no options of its own; its children still
        // appear, since groupsOf lists them separately.
        if (options.empty()) continue;
        ReferenceJson g = ReferenceJson::object();
        g["id"] = group->id;
        g["name"] = group->name;
        ReferenceJson min = 0, max = nullptr;
        // The first "min" that is not negative counts. A negative value is passed over, so a max
        // of -1 in the loop below leaves null.
        for (const auto& c : group->constraints)
            if (c.type == "min" && c.value >= 0) {
                min = c.value;
                break;
            }
        for (const auto& c : group->constraints)
            if (c.type == "max" && c.value >= 0) {
                max = c.value;
                break;
            }
        g["min"] = min;
        g["max"] = max;
        // The default may name a link, but options are listed under the id of the entry they lead
        // to, so a link's id is exchanged for its target. The loop stops there, or the new id
        // could be taken for another link's.
        std::string defaultId = group->defaultSelectionEntryId;
        for (const auto& link : group->entryLinks)
            if (!defaultId.empty() && link.id == defaultId) {
                defaultId = link.targetId;
                break;
            }
        g["defaultOptionId"] = defaultId.empty() ? ReferenceJson() : ReferenceJson(defaultId);
        ReferenceJson list = ReferenceJson::array();
        for (const auto& o : options) list.push_back(optionJson(o));
        g["options"] = std::move(list);
        groups.push_back(std::move(g));
    }
    details.setOwned("optionGroups", std::move(groups));
    return details;
}

// ---- texts ----

std::string describeProfile(const Profile& profile) {
    // Puts the characteristics on one line and the description below it, leaving out blank values
    // and "-". Range "12", Damage "-" and Description "Hits hard" give "Range: 12." and, on the
    // next line, "Hits hard".
    std::vector<std::string> phrases;
    std::string description;
    for (const auto& c : profile.characteristics) {
        const std::string value = trim(c.value);
        if (value.empty() || value == "-") continue;
        if (c.name == "Description")
            description = value;
        else
            phrases.push_back(c.name + ": " + value + ".");
    }
    std::string line;
    for (std::size_t i = 0; i < phrases.size(); ++i) line += (i ? " " : "") + phrases[i];
    if (line.empty()) return description;
    if (description.empty()) return line;
    return line + "\n" + description;
}

// Keeps values exactly as the catalogue has them, including blanks and "-" that describeProfile
// leaves out. catalogueProfilesFrom reads this same shape back.
ReferenceJson profileJson(const Profile& profile) {
    ReferenceJson characteristics = ReferenceJson::array();
    for (const auto& c : profile.characteristics) characteristics.push_back({{"name", c.name}, {"value", c.value}});
    ReferenceJson out = ReferenceJson::object();
    out["name"] = profile.name;
    out["typeName"] = profile.typeName;
    out["characteristics"] = std::move(characteristics);
    return out;
}

// Three items A, B, C become "A, B and C" and two become "A and B"; one stands alone and none
// gives an empty text.
std::string listed(const std::vector<std::string>& items) {
    if (items.size() < 2) return items.empty() ? std::string() : items.front();
    std::string out;
    for (std::size_t i = 0; i + 1 < items.size(); ++i) out += (i ? ", " : "") + items[i];
    return out + " and " + items.back();
}

// Words a restriction from whichever side is shorter to name. Units are matched by name, so two
// units with one name always fall on the same side. The order of the tests matters: single units
// are named first, then whole categories, then lists of names.
std::string whoMayTake(const std::vector<std::string>& mayTake, const std::vector<BearingUnit>& bearing) {
    std::vector<const BearingUnit*> may, mayNot;
    for (const auto& unit : bearing)
        (std::find(mayTake.begin(), mayTake.end(), unit.name) != mayTake.end() ? may : mayNot).push_back(&unit);
    // If the option is open to all bearing units there is nothing to restrict, and if none of them
    // matches there is nothing to name.
    if (mayNot.empty() || may.empty()) return {};
    if (may.size() == 1) return may.front()->name + " only";
    if (mayNot.size() == 1) return "Not for " + mayNot.front()->name;
    auto categories = [](const std::vector<const BearingUnit*>& side) {
        std::vector<std::string> out;
        for (const auto* u : side)
            if (std::find(out.begin(), out.end(), u->category) == out.end()) out.push_back(u->category);
        return out;
    };
    const auto mayCats = categories(may);
    const auto mayNotCats = categories(mayNot);
    // Categories can describe the split only when no category has units on both sides. If Scouts
    // and Guards are Infantry and the two units left out are Vehicles, the text is "Infantry
    // only"; one Vehicle that may take it too leads to names instead.
    const bool shareNone = std::none_of(mayCats.begin(), mayCats.end(), [&](const std::string& c) {
        return std::find(mayNotCats.begin(), mayNotCats.end(), c) != mayNotCats.end();
    });
    // A unit without a category could not be named by one, so an empty category on either side
    // also leads to names.
    const bool hasEmpty = std::find(mayCats.begin(), mayCats.end(), "") != mayCats.end() ||
                          std::find(mayNotCats.begin(), mayNotCats.end(), "") != mayNotCats.end();
    if (shareNone && !hasEmpty) {
        // With two allowed categories and one excluded, the excluded one is named. A tie goes to
        // the "only" form, as it does for names below.
        if (mayCats.size() > mayNotCats.size()) return "Not for " + listed(mayNotCats);
        return listed(mayCats) + " only";
    }
    auto names = [](const std::vector<const BearingUnit*>& side) {
        std::vector<std::string> out;
        for (const auto* u : side)
            if (std::find(out.begin(), out.end(), u->name) == out.end()) out.push_back(u->name);
        return out;
    };
    if (may.size() > mayNot.size()) return "Not for " + listed(names(mayNot));
    return listed(names(may)) + " only";
}

std::vector<RuleSection> ruleSections(const System& system) {
    // The third value is the section's position, which keeps the file order available to callers.
    std::vector<RuleSection> out;
    for (std::size_t i = 0; i < system.sections.size(); ++i)
        out.push_back({sectionIdText(system.sections[i], i), text(system.sections[i], "title"), static_cast<std::int64_t>(i)});
    return out;
}

std::vector<RuleContainer> sectionContainers(const System& system, const std::string& sectionId) {
    for (std::size_t i = 0; i < system.sections.size(); ++i) {
        // The first section with this id is used even if it has no entries; an id that is not
        // found also gives an empty list.
        if (sectionIdText(system.sections[i], i) != sectionId) continue;
        std::vector<RuleContainer> out;
        const auto entries = System::entriesOf(system.sections[i]);
        for (std::size_t k = 0; k < entries.size(); ++k)
            out.push_back({entryIdText(*entries[k], k), text(*entries[k], "name"), typeLabel(*entries[k]), entryBody(*entries[k])});
        return out;
    }
    return {};
}

std::vector<CoreRuleSearchEntry> rulesSearchIndex(const System& system) {
    std::vector<CoreRuleSearchEntry> out;
    for (std::size_t i = 0; i < system.sections.size(); ++i) {
        const ReferenceJson& section = system.sections[i];
        const std::string title = text(section, "title");
        for (const ReferenceJson* entry : System::entriesOf(section)) {
            // Uses the filtered value and the merged text, so a search finds what the entry body
            // shows and not a value that entryValue holds back.
            std::string search = text(*entry, "name") + " " + entryValue(*entry) + " " + entryText(*entry);
            // Tags are added to the search text only, and may be of any JSON type since rawText
            // turns them into text.
            if (const ReferenceJson* tags = catalogueReferenceMember(*entry, "tags"); tags && tags->is_array())
                for (const auto& tag : *tags) search += " " + rawText(tag);
            out.push_back({text(*entry, "name"), referenceLowerCase(search), sectionIdText(section, i), title, title});
        }
    }
    return out;
}

std::optional<RuleContainer> describeTerm(const System& system, const std::string& rawTerm) {
    // Trailing stars are footnote-like marks on the term and are removed before it is trimmed
    // again: "Quick Shot *" becomes "quick shot". A term of nothing but stars and blanks gives no
    // result.
    std::string term = trim(rawTerm);
    while (!term.empty() && term.back() == '*') term.pop_back();
    term = lowerAscii(trim(term));
    if (term.empty()) return std::nullopt;
    // Ids are compared with a hyphenated form of the term, a run of white space giving one hyphen,
    // so "quick shot" also matches the id "quick-shot".
    std::string slug;
    bool space = false;
    for (char c : term) {
        if (std::isspace(static_cast<unsigned char>(c))) {
            if (!space) slug += '-';
            space = true;
        } else {
            slug += c;
            space = false;
        }
    }
    for (const ReferenceJson* section : termSectionOrder(system))
        for (const ReferenceJson* entry : System::entriesOf(*section)) {
            const ReferenceJson* id = catalogueReferenceMember(*entry, "id");
            const std::string idText = lowerAscii(id && !id->is_null() ? rawText(*id) : std::string());
            // Either the id or the name is enough, and the first entry in section order is
            // returned.
            if (idText == slug || lowerAscii(text(*entry, "name")) == term)
                return RuleContainer{idText, text(*entry, "name"), typeLabel(*entry), entryBody(*entry)};
        }
    return std::nullopt;
}

std::vector<std::pair<std::string, TermSummary>> termSummaries(const System& system) {
    std::vector<std::pair<std::string, TermSummary>> out;
    // Keys already given out. The first entry to claim a key keeps it, matching the first-match
    // rule of describeTerm, and an entry whose id equals its lowered name is listed once.
    std::unordered_set<std::string> taken;
    for (const ReferenceJson* section : termSectionOrder(system))
        for (const ReferenceJson* entry : System::entriesOf(*section)) {
            const std::string name = text(*entry, "name");
            const std::string summary = text(*entry, "summary");
            if (name.empty() || summary.empty()) continue;
            const ReferenceJson* id = catalogueReferenceMember(*entry, "id");
            const std::string idKey = lowerAscii(trim(id && !id->is_null() ? rawText(*id) : std::string()));
            // An entry can be reached by its id and by its name, so it may yield two pairs with
            // the same summary. An entry without an id yields the name alone.
            for (const std::string& key : {idKey, lowerAscii(name)})
                if (!key.empty() && taken.insert(key).second) out.emplace_back(key, TermSummary{name, summary});
        }
    return out;
}

}  // namespace catalogue_reference

// Rebuilds profiles from the JSON that profileJson writes. It is lenient: a value that is no list
// gives no profiles, items that are no objects are skipped, and a missing field becomes an empty
// text.
std::vector<Profile> catalogueProfilesFrom(const ReferenceJson& value) {
    std::vector<Profile> out;
    if (!value.is_array()) return out;
    for (const auto& item : value) {
        if (!item.is_object()) continue;
        auto textForm = [](const ReferenceJson& object, const char* key) -> std::string {
            const auto it = object.find(key);
            if (it == object.end() || it->is_null()) return "";
            return it->is_string() ? it->get<std::string>() : it->dump();
        };
        Profile p;
        p.name = textForm(item, "name");
        p.typeName = textForm(item, "typeName");
        const auto characteristics = item.find("characteristics");
        // The middle argument stays empty because profileJson writes only a name and a value for a
        // characteristic.
        if (characteristics != item.end() && characteristics->is_array())
            for (const auto& c : *characteristics)
                if (c.is_object()) p.characteristics.emplace_back(textForm(c, "name"), "", textForm(c, "value"));
        out.push_back(std::move(p));
    }
    return out;
}

}  // namespace tallyhorn
