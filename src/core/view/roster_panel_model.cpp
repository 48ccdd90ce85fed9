/*
 * Works out what the roster panels show of a list and what a tap on them means: categories and
 * their units, points, killed units, counters, bullet lines, profile tables and stratagem texts. A
 * category is first decided on for a force, then asked for its units, which are either pointers
 * into the roster or combined selections built on the spot. Combined selections live as long as
 * someone holds them, so the caller passes a keepAlive list that must outlast the returned
 * pointers. They are copies, so counters are read and changed through the list by id. Killed ids,
 * usage counts and the grouping come in as arguments, and every function must get the same killed
 * ids for the answers to fit together.
 */
#include "core/view/roster_panel_model.h"

#include <algorithm>
#include <map>

#include "core/edit/edit_change.h"
#include "core/roster/army_list.h"
#include "core/roster/force.h"
#include "core/roster/lower_case.h"
#include "core/roster/roster_utils.h"
#include "core/roster/selection.h"
#include "core/rules/cost_names.h"
#include "core/rules/cost_service.h"
#include "core/rules/rules_state.h"
#include "core/structure/detachment_reference.h"
#include "core/util/text_utils.h"
#include "core/gamedata/game_data_ids.h"

namespace tallyhorn {

namespace {

bool isKilled(const KilledUnitIds& killed, const std::string& id) { return killed.count(id) > 0; }

// Keeps the group's order, so the host stays in front while it lives and the next living member
// takes its place after. The placeholder has an empty id and so counts as alive here: one unit
// attached to a missing host makes a group of two.
std::vector<const Selection*> aliveMembers(const AttachmentGroup& group, const KilledUnitIds& killed) {
    std::vector<const Selection*> alive;
    for (const Selection* m : group.members)
        if (!isKilled(killed, m->id)) alive.push_back(m);
    return alive;
}

// A selection may carry several categories; the primary one decides where its row stands.
bool hasPrimaryCategory(const Selection& s, const std::string& categoryId) {
    if (!s.categories) return false;
    for (const auto& c : *s.categories)
        if (c.primary && c.entryId == categoryId) return true;
    return false;
}

// Tests the selection itself before its children, so the outermost match on the first branch wins.
Selection* rosterPanelModelFindIn(Selection& s, const std::string& id) {
    if (s.id == id) return &s;
    for (auto& child : s.children())
        if (Selection* found = rosterPanelModelFindIn(*child, id)) return found;
    return nullptr;
}

// Stable, so units of the same name keep their roster order.
void sortByName(std::vector<const Selection*>& items) {
    std::stable_sort(items.begin(), items.end(), [](const Selection* a, const Selection* b) { return a->name < b->name; });
}

}  // namespace

// The functions below recognise this category by its name, not by its id, so the name here and the
// name they compare with must stay the same.
CategoryEntry RosterPanelModel::attachedUnitsCategory() {
    CategoryEntry c;
    c.id = "attached_units";
    c.name = "Attached Units";
    return c;
}

// Looks at the top-level selections alone: the id of a model or weapon inside a unit gives null. A
// combined tile is found through its first member, whose id it carries.
const Force* RosterPanelModel::forceOf(const ArmyList* list, const std::string& selectionId) {
    if (!list) return nullptr;
    for (const auto& force : list->forces())
        for (const auto& s : force->selections)
            if (s->id == selectionId) return force.get();
    return nullptr;
}

// Searches to the full depth, unlike forceOf. The result points into the list and can be changed
// through it.
Selection* RosterPanelModel::findSelectionInArmyList(ArmyList& list, const std::string& id) {
    for (const auto& force : list.forces())
        for (auto& s : force->selections)
            if (Selection* found = rosterPanelModelFindIn(*s, id)) return found;
    return nullptr;
}

// Each call builds new combined selections, and the returned vector holds their owning pointers;
// pointers taken from it die with it unless the owners are moved elsewhere.
std::vector<CombinedSelection> RosterPanelModel::findAttachedUnits(const Force& force, const KilledUnitIds& killed,
                                                                   RosterGrouping& grouping) {
    std::vector<CombinedSelection> out;
    for (const auto& group : RosterGrouping::attachmentGroups(force)) {
        auto alive = aliveMembers(group, killed);
        // A group with one living member is not combined; that unit goes back to its own category.
        if (alive.size() >= 2) out.push_back(grouping.buildCombinedSelection(alive));
    }
    std::stable_sort(out.begin(), out.end(), [](const CombinedSelection& a, const CombinedSelection& b) {
        return a->name < b->name;
    });
    return out;
}

// Finds the unit a selection's reference should open: for an attached unit its host, for the front
// unit of a group the first part of the combined name, for others the selection itself.
const Selection* RosterPanelModel::referenceTarget(const Selection& selection, const Force& force,
                                                  const KilledUnitIds& killed, RosterGrouping& grouping) {
    auto topLevel = [&force](auto matches) -> const Selection* {
        for (const auto& s : force.selections)
            if (matches(*s)) return s.get();
        return nullptr;
    };
    const Selection* main = nullptr;
    if (selection.attached && !selection.attached->empty()) {
        const std::string& host = *selection.attached;
        main = topLevel([&host](const Selection& s) { return s.id == host; });
    } else {
        for (const auto& combined : findAttachedUnits(force, killed, grouping)) {
            if (combined->id != selection.id) continue;
            // The combined name begins with its first member's, so "Squad + Captain" leads to the
            // first top-level selection named "Squad".
            const auto plus = combined->name.find(" + ");
            if (plus != std::string::npos) {
                const std::string first = combined->name.substr(0, plus);
                main = topLevel([&first](const Selection& s) { return s.name == first; });
            }
            break;
        }
    }
    // A host the force lacks leaves main null, and the selection then stands for itself.
    return main && !main->id.empty() ? main : &selection;
}

// Takes in the killed members as well, as long as two members live. With host, leader and
// bodyguard of which the bodyguard is killed, all three ids are returned, so none of them shows up
// in its own category.
std::set<std::string> RosterPanelModel::groupedIds(const Force& force, const KilledUnitIds& killed) {
    std::set<std::string> ids;
    for (const auto& group : RosterGrouping::attachmentGroups(force))
        if (aliveMembers(group, killed).size() >= 2)
            for (const Selection* m : group.members) ids.insert(m->id);
    return ids;
}

// Decides which category headings a force gets, in the candidates' order with the attached units
// in front. In a crusade list undeployed units do not count.
std::vector<CategoryEntry> RosterPanelModel::categoriesFor(const Force& force, const ArmyList& list,
                                                           const std::vector<CategoryEntry>& candidates,
                                                           const KilledUnitIds& killed) {
    const bool crusade = CostService::isCrusadeForce(list);
    const auto grouped = groupedIds(force, killed);
    std::vector<CategoryEntry> out;
    bool attached = false;
    for (const auto& group : RosterGrouping::attachmentGroups(force)) {
        auto alive = aliveMembers(group, killed);
        if (alive.size() < 2) continue;
        // One deployed member is enough, which agrees with buildCombinedSelection, where the copy
        // is deployed as soon as one member is.
        if (!crusade || std::any_of(alive.begin(), alive.end(), [](const Selection* m) { return m->isDeployed(); }))
            attached = true;
    }
    if (attached) out.push_back(attachedUnitsCategory());
    for (const auto& candidate : candidates) {
        if (candidate.name == "Configuration" || candidate.name == "Order of Battle") continue;
        // Killed units are not left out here, so a category keeps its heading after its last unit
        // falls, although selectionsForCategory then returns nothing for it.
        const bool shown = std::any_of(force.selections.begin(), force.selections.end(), [&](const auto& s) {
            return !grouped.count(s->id) && (!crusade || s->isDeployed()) && hasPrimaryCategory(*s, candidate.id);
        });
        if (shown) out.push_back(candidate);
    }
    return out;
}

// Returns the living units of one category by name. The deployment and grouping rules match those
// of categoriesFor, so change them together.
std::vector<const Selection*> RosterPanelModel::selectionsForCategory(const CategoryEntry& category, const Force& force,
                                                                      const ArmyList& list, const KilledUnitIds& killed,
                                                                      RosterGrouping& grouping,
                                                                      std::vector<CombinedSelection>& keepAlive) {
    const bool crusade = CostService::isCrusadeForce(list);
    std::vector<const Selection*> out;
    if (category.name == "Attached Units") {
        for (auto& combined : findAttachedUnits(force, killed, grouping)) {
            if (crusade && !combined->isDeployed()) continue;
            // The plain pointer is taken before the owner moves into keepAlive; after the move,
            // combined is empty. The object itself does not move.
            out.push_back(combined.get());
            keepAlive.push_back(std::move(combined));
        }
        return out;
    }
    const auto grouped = groupedIds(force, killed);
    for (const auto& s : force.selections)
        if (!grouped.count(s->id) && !isKilled(killed, s->id) && (!crusade || s->isDeployed()) &&
            hasPrimaryCategory(*s, category.id))
            out.push_back(s.get());
    sortByName(out);
    return out;
}

// Sums the points behind a category's badge, counting a combined unit as one.
std::int64_t RosterPanelModel::categoryPoints(const CategoryEntry& category, const Force& force, const ArmyList& list,
                                              const KilledUnitIds& killed, RosterGrouping& grouping,
                                              const CostNames& names) {
    std::int64_t sum = 0;
    if (category.name == "Attached Units") {
        for (const auto& combined : findAttachedUnits(force, killed, grouping))
            if (!isKilled(killed, combined->id)) sum += CostService::calculateSelectionPoints(*combined, names);
        return sum;
    }
    // Needed for the call alone: the branch that would fill it is handled above.
    std::vector<CombinedSelection> keep;
    for (const Selection* s : selectionsForCategory(category, force, list, killed, grouping, keep))
        sum += CostService::calculateSelectionPoints(*s, names);
    return sum;
}

// Lists the fallen: a group whose members are all killed appears as one combined entry, every
// other killed unit by itself.
std::vector<const Selection*> RosterPanelModel::killedEntries(const Force& force, const KilledUnitIds& killed,
                                                              RosterGrouping& grouping,
                                                              std::vector<CombinedSelection>& keepAlive) {
    std::vector<const Selection*> out;
    std::set<std::string> noted;
    for (const auto& group : RosterGrouping::attachmentGroups(force)) {
        // The placeholder's empty id fails this test, so a group without its host is never joined
        // here and its killed members are listed one by one.
        const bool all = std::all_of(group.members.begin(), group.members.end(),
                                     [&](const Selection* m) { return !m->id.empty() && isKilled(killed, m->id); });
        if (!all) continue;
        auto combined = grouping.buildCombinedSelection(group.members);
        out.push_back(combined.get());
        keepAlive.push_back(std::move(combined));
        // Remembers the members already shown within a combined entry, so the loop below does not
        // list them a second time.
        for (const Selection* m : group.members) noted.insert(m->id);
    }
    for (const auto& s : force.selections)
        if (isKilled(killed, s->id) && !noted.count(s->id)) out.push_back(s.get());
    return out;
}

std::int64_t RosterPanelModel::killedPoints(const std::vector<const Selection*>& entries, const CostNames& names) {
    std::int64_t sum = 0;
    for (const Selection* s : entries) sum += CostService::calculateSelectionPoints(*s, names);
    return sum;
}

// Decides what a tap on a tile does without doing it. Take a squad with an attached captain: a tap
// on the living pair gives a menu with both, a tap on the captain after the squad has fallen kills
// just him, and a tap on their joint entry once both are dead revives the two together.
RosterPanelModel::KillDecision RosterPanelModel::decideKillTap(const ArmyList* list, const KilledUnitIds& killed,
                                                               const Selection& tapped) {
    KillDecision d;
    const Force* force = forceOf(list, tapped.id);
    AttachmentGroups groups;
    // Without a force there are no groups, and the tap comes down to killing or reviving the one
    // selection.
    if (force) groups = RosterGrouping::attachmentGroups(*force);
    auto fill = [&d](const std::vector<const Selection*>& members) {
        for (const Selection* m : members) {
            d.ids.push_back(m->id);
            d.names.push_back(m->name);
        }
    };
    if (isKilled(killed, tapped.id)) {
        for (const auto& g : groups) {
            if (g.attachedToId != tapped.id) continue;
            // Reviving the whole group needs every member dead. While one lives, the dead host has
            // an entry of its own and comes back alone.
            if (std::all_of(g.members.begin(), g.members.end(), [&](const Selection* m) { return isKilled(killed, m->id); })) {
                d.kind = KillDecision::Kind::reviveGroup;
                fill(g.members);
                return d;
            }
        }
        d.kind = KillDecision::Kind::revive;
        d.ids = {tapped.id};
        d.names = {tapped.name};
        return d;
    }
    for (const auto& g : groups) {
        auto alive = aliveMembers(g, killed);
        if (alive.size() < 2) continue;
        // A combined tile carries the id of its first living member, so comparing with that member
        // recognises a tap on the tile, also after the host was killed.
        if (alive.front()->id == tapped.id) {
            d.kind = KillDecision::Kind::menu;
            fill(alive);
            return d;
        }
    }
    d.kind = KillDecision::Kind::kill;
    d.ids = {tapped.id};
    d.names = {tapped.name};
    return d;
}

// Takes apart the key written by buildCombinedSelection. The search runs from the end, so a
// counter with brackets of its own survives: "Wounds (max) (Captain)" gives "Wounds (max)" and
// "Captain". A key without " (" has no member.
RosterPanelModel::CounterKey RosterPanelModel::parseCounterKey(const std::string& key) {
    const auto at = key.rfind(" (");
    if (at == std::string::npos) return {key, std::nullopt};
    std::string member = key.substr(at + 2);
    // Drops the closing bracket; the test keeps pop_back away from an empty string.
    if (!member.empty()) member.pop_back();
    return {key.substr(0, at), member};
}

bool RosterPanelModel::isCombinedName(const Selection& selection) {
    return selection.name.find(" + ") != std::string::npos;
}

namespace {

// Goes by name among the top-level selections; of several units with the same name the first that
// has the counter is taken.
Selection* memberWithCounter(ArmyList& list, const std::string& memberName, const std::string& counterName) {
    for (const auto& force : list.forces())
        for (auto& s : force->selections)
            if (s->name == memberName && s->counters && s->counters->contains(counterName)) return s.get();
    return nullptr;
}

// The member a combined tile's row came from: among the tile's own members when the tile is a
// recorded combined selection, else the first top-level selection of that name with the counter.
Selection* rowMember(ArmyList& list, const Selection& tile, const std::string& memberName,
                     const std::string& counterName, const RosterGrouping* grouping) {
    if (grouping && grouping->isCombined(tile)) {
        for (const Selection* m : grouping->membersOf(tile)) {
            if (m->name != memberName) continue;
            // The recorded members are read only, so the one to change is fetched from the list by
            // id. This also gives null for a member that has left the list.
            Selection* own = RosterPanelModel::findSelectionInArmyList(list, m->id);
            if (own && own->counters && own->counters->contains(counterName)) return own;
        }
        // No fallback to a search by name here: that could pick another unit which merely has the
        // same name.
        return nullptr;
    }
    return memberWithCounter(list, memberName, counterName);
}

}  // namespace

// Reads the value from the list, as the tile may be a copy made before the last change. Whatever
// cannot be found counts as 0.
std::int64_t RosterPanelModel::counterValue(ArmyList& list, const Selection& tile, const std::string& key,
                                            const RosterGrouping* grouping) {
    const CounterKey parsed = parseCounterKey(key);
    // Both tests are needed: a plain unit may have a counter with brackets in its name, and that
    // key has to stay whole.
    if (isCombinedName(tile) && parsed.member) {
        Selection* member = rowMember(list, tile, *parsed.member, parsed.shownName, grouping);
        if (!member) return 0;
        const auto* v = member->counters->find(parsed.shownName);
        return v ? *v : 0;
    }
    Selection* own = findSelectionInArmyList(list, tile.id);
    if (!own || !own->counters) return 0;
    const auto* v = own->counters->find(key);
    return v ? *v : 0;
}

// Follows the same path as counterValue but returns the selection to change and the counter's name
// within it. The selection is null when the list no longer has it.
std::pair<Selection*, std::string> RosterPanelModel::counterTarget(ArmyList& list, const Selection& tile,
                                                                   const std::string& key,
                                                                   const RosterGrouping* grouping) {
    const CounterKey parsed = parseCounterKey(key);
    if (isCombinedName(tile) && parsed.member) {
        return {rowMember(list, tile, *parsed.member, parsed.shownName, grouping), parsed.shownName};
    }
    return {findSelectionInArmyList(list, tile.id), key};
}

namespace {

const Profile* firstOncePerBattleAbility(const Selection& s) {
    if (!s.profiles) return nullptr;
    for (const auto& p : *s.profiles)
        if (InGameUsage::isAbilityProfile(p) && InGameUsage::hasOncePerBattleDescription(p)) return &p;
    return nullptr;
}

bool isUsed(const UsageCounts& usage, const Selection& s, const Selection& top) {
    return InGameUsage::hasUsedWeapons(usage, s, top) || InGameUsage::hasUsedAbilities(usage, s, &top);
}

// Notes which selections below a unit get a bullet, so that usedAbilityLines can leave them out.
// Direct children count as shown; deeper ones when they were used, or when they cost points and
// their name adds something to the label above.
void collectShown(const Selection& s, int depth, const std::string& label, const UsageCounts& usage,
                  const Selection& top, const CostNames& names, std::set<const Selection*>& shown) {
    const std::string lowerLabel = lowerCased(label);
    for (const auto& child : s.children()) {
        bool show;
        if (depth == 0 || isUsed(usage, *child, top)) show = true;
        else if (CostService::calculateSelectionPoints(*child, names) < 1) show = false;
        else {
            const std::string name = lowerCased(TextUtils::trim(child->name));
            // Within "Captain with Power Fist" a costed child "Power Fist" would repeat the label
            // and is left out. An empty name is caught first, since it would be found in every
            // label.
            show = name.empty() || lowerLabel.find(name) == std::string::npos;
        }
        if (show) shown.insert(child.get());
        // A child that is not shown hands down the label it got, so its own children are compared
        // with the nearest name on display.
        collectShown(*child, depth + 1, show ? child->name : label, usage, top, names, shown);
    }
}

// Adds lines for used once-per-battle abilities that have no bullet to carry the mark. A shown
// selection ends the walk on its branch.
void usedAbilityLines(const Selection& s, const UsageCounts& usage, const Selection& top,
                      const std::set<const Selection*>& shown, std::vector<RosterPanelModel::BulletLine>& out) {
    if (shown.count(&s)) return;
    if (s.profiles)
        for (const auto& p : *s.profiles) {
            const std::string lowerType = lowerCased(p.typeName);
            const bool ability = p.typeName == "Abilities" || lowerType.find("ability") != std::string::npos ||
                                 lowerType.find("rule") != std::string::npos;
            if (!ability || !InGameUsage::hasOncePerBattleDescription(p)) continue;
            const std::int64_t count = usage.abilityUsedCount(InGameUsage::abilityId(s, p, top));
            if (count < 1) continue;
            std::string line = "\xE2\x80\xA2 ";
            // Three carriers of which two have used it give "3x Name (2 used)"; a single carrier
            // gives "Name (used)".
            if (s.number >= 2) line += std::to_string(s.number) + "x ";
            line += p.name + (s.number < 2 ? std::string(" (used)") : " (" + std::to_string(count) + " used)");
            out.push_back({line, 1});
        }
    for (const auto& child : s.children()) usedAbilityLines(*child, usage, top, shown, out);
}

}  // namespace

// Builds the text under a unit's name: used abilities first, then the bullets of its selections,
// then the unit it is attached to. The second value of a line is its indent, 0 or 1.
std::vector<RosterPanelModel::BulletLine> RosterPanelModel::bulletLines(Selection& selection, const ArmyList& list,
                                                                        const UsageCounts& usage,
                                                                        const Selection& topLevel,
                                                                        const CostNames& names) {
    std::vector<BulletLine> lines;
    std::set<const Selection*> shown;
    if (selection.selections) collectShown(selection, 0, selection.name, usage, topLevel, names, shown);
    if (!usage.usedAbilityCounts.empty()) usedAbilityLines(selection, usage, topLevel, shown, lines);
    if (!selection.selections || selection.selections->empty()) return lines;
    // The two callbacks tell buildSubBullets which selections cost points and which were used, by
    // the same measures collectShown applies.
    const auto bullets = RosterUtils::buildSubBullets(
        selection, [&](const Selection& s) { return CostService::calculateSelectionPoints(s, names) > 0; },
        [&](const Selection& s) { return isUsed(usage, s, topLevel); });
    for (const auto& b : bullets) {
        const Selection& s = *b.selection;
        const bool weaponsUsed = InGameUsage::hasUsedWeapons(usage, s, topLevel);
        const bool abilitiesUsed = InGameUsage::hasUsedAbilities(usage, s, &topLevel);
        const std::int64_t weaponUses = InGameUsage::usedWeaponCountForSelection(usage, s, topLevel);
        const std::int64_t weaponMax = InGameUsage::maxWeaponCountForSelection(s);
        std::int64_t abilityUses = 0, abilityNumber = 1;
        if (const Profile* p = firstOncePerBattleAbility(s)) {
            abilityUses = usage.abilityUsedCount(InGameUsage::abilityId(s, *p, topLevel));
            // At least 1, so a selection with number 0 is treated like a single carrier.
            abilityNumber = std::max<std::int64_t>(s.number, 1);
        }
        // The first fitting case sets the mark, weapons before abilities. Two of three single-use
        // weapons fired give "(2 used)"; where there can be just one, a plain "(used)" says
        // enough.
        std::string label = s.name;
        if (weaponsUsed && weaponMax > 1 && weaponUses > 0) label += " (" + std::to_string(weaponUses) + " used)";
        else if (abilitiesUsed && abilityNumber > 1 && abilityUses > 0)
            label += " (" + std::to_string(abilityUses) + " used)";
        else if (weaponsUsed || abilitiesUsed) label += " (used)";
        std::string line = "\xE2\x80\xA2 ";
        // The parts add up in a fixed order, for example "2x E: Relic Blade (used)".
        if (b.shownCount >= 2) line += std::to_string(b.shownCount) + "x ";
        if (b.isEnhancement) line += "E: ";
        line += label;
        lines.push_back({line, b.isNested ? 1 : 0});
    }
    if (selection.attached && !selection.attached->empty()) {
        std::string name = "Unknown Unit";
        for (const auto& force : list.forces())
            for (const auto& s : force->selections)
                if (s->id == *selection.attached && name == "Unknown Unit") name = s->name;
        lines.push_back({"\xE2\x80\xA2 Attached: " + name, 0});
    }
    return lines;
}

// The grouped list repeats a weapon for every carrier; the first entry of each key stays, in the
// sorted order.
std::vector<Profile> RosterPanelModel::uniqueWeapons(const GroupedProfiles& grouped) {
    std::vector<Profile> out;
    std::set<std::string> keys;
    for (const auto& p : grouped.weapons)
        if (keys.insert(profileKey(p)).second) out.push_back(p);
    return out;
}

// countOf already returns the total over all carriers, so each key is set once. Adding on every
// repeat would count carriers several times.
InsertionOrderedMap<int> RosterPanelModel::weaponCounts(const GroupedProfiles& grouped) {
    InsertionOrderedMap<int> counts;
    for (const auto& p : grouped.weapons) {
        const std::string key = profileKey(p);
        if (!counts.contains(key)) counts.set(key, static_cast<int>(grouped.countOf(p)));
    }
    return counts;
}

// The rules state may hold another list than the one shown. Its game system is used when the ids
// agree; otherwise the names come from the list alone.
CostNames RosterPanelModel::costNames(const RulesState* state, const ArmyList& list) {
    const bool ours = state && state->armyList() && state->armyList()->id == list.id;
    return CostNames::of(list, ours ? state->gameSystem() : nullptr);
}

// Categories are told apart by entry id, and the first name seen for an id is kept.
std::vector<CategoryEntry> RosterPanelModel::primaryCategories(const ArmyList& list) {
    std::vector<CategoryEntry> out;
    std::set<std::string> seen;
    for (const auto& force : list.forces())
        for (const auto& s : force->selections)
            if (s->categories)
                for (const auto& c : *s->categories)
                    if (c.primary && seen.insert(c.entryId).second) out.push_back(CategoryEntry{c.entryId, c.name});
    return out;
}

// Pairs each force's index with the ids of its categories, since the same category may show in
// several forces. Results from before and after an edit can be compared directly to see whether a
// heading came, went or moved.
std::vector<std::pair<std::size_t, std::string>> RosterPanelModel::shownCategories(
    const ArmyList& list, const std::vector<CategoryEntry>& candidates, const KilledUnitIds& killed) {
    std::vector<std::pair<std::size_t, std::string>> out;
    for (std::size_t f = 0; f < list.forces().size(); ++f)
        for (const auto& category : categoriesFor(*list.forces()[f], list, candidates, killed)) out.emplace_back(f, category.id);
    return out;
}

// Builds a text from everything that decides where a row stands, so that equal texts mean the row
// can stay in its place.
std::string RosterPanelModel::placement(const Selection& tile, const std::vector<const Selection*>& members) {
    // The name sorts the row (its cost only sums into the category's badge); deployment,
    // attachment and primary categories decide which category and group it stands in.
    std::string out = tile.name;
    for (const Selection* m : members) {
        // Each member opens with one control character and its fields are divided by another, so
        // neighbouring texts cannot run together. The signs behind the hex escapes are not hex
        // digits; a letter from a to f there would be read as part of the escape.
        out += '\x1e' + m->id + '\x1f' + m->name + (m->isDeployed() ? "\x1f+" : "\x1f-") + '\x1f' + m->attached.value_or("");
        if (m->categories)
            for (const auto& c : *m->categories)
                if (c.primary) out += '\x1f' + c.entryId;
    }
    return out;
}

// Gives the units that now share a tile with this one, or the unit alone when fewer than two of
// its group live. An empty result means the force no longer has it at the top level.
std::vector<const Selection*> RosterPanelModel::currentMembers(const Force& force, const std::string& unitId,
                                                               const KilledUnitIds& killed) {
    for (const auto& group : RosterGrouping::attachmentGroups(force)) {
        if (std::none_of(group.members.begin(), group.members.end(), [&](const Selection* m) { return m->id == unitId; })) continue;
        std::vector<const Selection*> alive = aliveMembers(group, killed);
        if (alive.size() >= 2) return alive;
        break;
    }
    for (const auto& unit : force.selections)
        if (unit->id == unitId) return {unit.get()};
    return {};
}

// Link ids are joined with "::", and the last part names the entry itself: "a::b::c" gives "c". An
// id without a separator is returned whole.
std::string RosterPanelModel::referenceEntryId(const Selection& unit) {
    const auto at = unit.entryId.rfind("::");
    return at == std::string::npos ? unit.entryId : unit.entryId.substr(at + 2);
}

// A count of 1 or less is not worth showing; 3 gives " (x3)".
std::string RosterPanelModel::countSuffix(std::int64_t count) {
    return count > 1 ? " (x" + std::to_string(count) + ")" : std::string();
}

// Joins the three lists with one profile for each key. A repeat replaces the content but keeps the
// place of the first, so the last version shows at the earliest position.
std::vector<Profile> RosterPanelModel::druDatasheetProfiles(const GroupedProfiles& grouped) {
    std::vector<Profile> profiles;
    std::map<std::string, std::size_t> at;
    for (const auto* group : {&grouped.unit, &grouped.weapons, &grouped.other})
        for (const auto& p : *group) {
            const std::string key = profileKey(p);
            if (auto it = at.find(key); it != at.end()) profiles[it->second] = p;
            else {
                at.emplace(key, profiles.size());
                profiles.push_back(p);
            }
        }
    return profiles;
}

// Makes one row for each counter of the tile. The tile supplies just the keys; the values come
// from the list.
std::vector<RosterPanelModel::CounterRow> RosterPanelModel::counterRows(ArmyList& list, const Selection& tile,
                                                                        const RosterGrouping* grouping) {
    std::vector<CounterRow> rows;
    if (!tile.counters) return rows;
    const bool combined = isCombinedName(tile);
    for (const auto& [key, unused] : *tile.counters) {
        (void)unused;
        const CounterKey parsed = parseCounterKey(key);
        const bool ofMember = combined && parsed.member;
        CounterRow row;
        row.label = ofMember ? parsed.shownName : key;
        row.value = counterValue(list, tile, key, grouping);
        if (ofMember) row.from = parsed.member;
        // The row names the selection it changes by id, found now while a combined tile's members
        // are known; a tap finds it again, or nothing when it is gone.
        const auto [target, name] = counterTarget(list, tile, key, grouping);
        // Without a target the row is still listed, with value 0 and no id to act on.
        if (target) row.targetId = target->id;
        row.counterName = name;
        rows.push_back(std::move(row));
    }
    return rows;
}

// Turns a counter into two flags. With a limit of 3, none used gives true and false, one or two
// used give both, and three used give false and true.
RosterPanelModel::UsageMarks RosterPanelModel::usageMarks(const InGameUsage::Counter& counter) {
    if (counter.used > 0 && counter.used < counter.limit) return {true, true};
    if (counter.used == 0) return {true, false};
    return {false, true};
}

// Finds the primary mission for one side. It takes both sides' dispositions, since the mission
// depends on the pair; a missing or unknown one gives no mission.
std::optional<RosterPanelModel::ShownMission> RosterPanelModel::shownPrimaryMission(
    const PrimaryMissionData& data, const std::optional<std::string>& playerDisposition,
    const std::optional<std::string>& opponentDisposition, bool isOpponent) {
    if (!playerDisposition || playerDisposition->empty() || !opponentDisposition || opponentDisposition->empty() ||
        data.isEmpty())
        return std::nullopt;
    // Dispositions arrive by name while missions are looked up by id. The pointer leads into the
    // data, which outlives this call.
    auto idOf = [&data](const std::string& name) -> const std::string* {
        for (const auto& d : data.dispositions)
            if (d.name == name) return &d.id;
        return nullptr;
    };
    const std::string* playerId = idOf(*playerDisposition);
    const std::string* opponentId = idOf(*opponentDisposition);
    if (!playerId || !opponentId) return std::nullopt;
    // The order of the arguments matters: the side whose mission is wanted goes first, and the
    // heading names that same side's disposition.
    auto mission = isOpponent ? data.missionFor(*opponentId, *playerId) : data.missionFor(*playerId, *opponentId);
    if (!mission) return std::nullopt;
    return ShownMission{std::move(*mission), isOpponent ? "Opponent's Primary Mission (" + *opponentDisposition + ")"
                                                        : "Your Primary Mission (" + *playerDisposition + ")"};
}

// An empty label leaves out its underscore too: label "Alpha" and side "left" give
// "detachment_rules_section_Alpha_left", no label gives "detachment_rules_section_left".
std::string RosterPanelModel::detachmentRulesKey(const std::string& label, const std::string& sideKey) {
    std::string key = "detachment_rules_section";
    if (!label.empty()) key += "_" + label;
    return key + "_" + sideKey;
}

// Built like detachmentRulesKey, with a prefix that keeps the generic section apart from the
// detachment's own under the same label and side.
std::string RosterPanelModel::stratagemsKey(bool generic, const std::string& label, const std::string& sideKey) {
    std::string key = generic ? "generic_" : "";
    key += "stratagems_section";
    if (!label.empty()) key += "_" + label;
    return key + "_" + sideKey;
}

namespace {

const Characteristic* characteristicNamed(const Profile& p, const std::string& name) {
    for (const auto& c : p.characteristics)
        if (c.name == name) return &c;
    return nullptr;
}

// A missing range reads as empty, which differs from "Melee" and so counts as ranged for the
// divider.
std::string rangeText(const Profile& p) {
    const Characteristic* c = characteristicNamed(p, "Range");
    return c ? c->value : std::string();
}

// A value of nothing but white space counts as blank, so callers need not trim before asking.
bool isBlankValue(const std::string& v) { return TextUtils::trim(v).empty(); }

}  // namespace

// Prepares a profile table for drawing. Repeated profiles are dropped first; outside the datasheet
// layout that is all, and columns and rows stay empty. In a datasheet the unit and weapon tables
// share one header, while the other table gives each row its own named cells.
ProfileTableModel ProfileTableModel::of(Kind kind, const std::vector<Profile>& input, const Selection& tile,
                                        const GroupedProfiles& grouped, std::int64_t modelCount, bool datasheet) {
    ProfileTableModel table;
    table.kind = kind;
    std::set<std::string> keys;
    for (const auto& p : input)
        if (keys.insert(profileKey(p)).second) table.profiles.push_back(p);
    if (!datasheet || table.profiles.empty()) return table;
    const bool unitTable = kind == Kind::unit, weaponTable = kind == Kind::weapons, otherTable = kind == Kind::other;

    std::vector<Characteristic> columns;
    // The first profile sets the columns and the rest are matched to them by name. Keywords have
    // no column; keywordsOf fetches them separately.
    for (const auto& c : table.profiles.front().characteristics)
        if (c.name != "Keywords") columns.push_back(c);
    if (unitTable) {
        // The invulnerable save stands after the save when any profile has one, else not at all.
        bool anyInSv = false;
        // All profiles are searched, since the columns come from the first alone and a later one
        // may be the one with the save.
        for (const auto& p : table.profiles)
            for (const auto& c : p.characteristics)
                if (lowerCased(c.name) == "insv" && !isBlankValue(c.value)) anyInSv = true;
        auto at = std::find_if(columns.begin(), columns.end(), [](const Characteristic& c) { return lowerCased(c.name) == "insv"; });
        if (anyInSv) {
            // Copied before the erase, which shifts the columns and invalidates the iterator. The
            // search for "sv" comes after it for the same reason.
            Characteristic insv = at != columns.end() ? *at : Characteristic("InSv", "", "");
            if (at != columns.end()) columns.erase(at);
            auto sv = std::find_if(columns.begin(), columns.end(), [](const Characteristic& c) { return lowerCased(c.name) == "sv"; });
            // Columns M, T, Sv, W become M, T, Sv, InSv, W. Without a save column the new one goes
            // to the end.
            columns.insert(sv == columns.end() ? columns.end() : sv + 1, insv);
        } else if (at != columns.end()) {
            columns.erase(at);
        }
    }
    const bool header = !otherTable && !columns.empty();
    if (header)
        for (const auto& c : columns) table.columns.push_back(c.name);

    auto labelOf = [&](const Profile& p) {
        const std::int64_t n = grouped.countOf(p);
        // A lone profile counted once in a unit of five models speaks for all five, so it gets
        // "(x5)". A combined tile is left out, as its models belong to different units. The size
        // is that of the input before repeats were dropped.
        if (unitTable && n == 1 && modelCount > 1 && tile.name.find(" + ") == std::string::npos && input.size() == 1)
            return p.name + " (x" + std::to_string(modelCount) + ")";
        return p.name + RosterPanelModel::countSuffix(n);
    };
    const auto& profiles = table.profiles;
    for (std::size_t i = 0; i < profiles.size(); ++i) {
        const Profile& p = profiles[i];
        Row row;
        // An index into the table's own profiles, not into the input, which may be longer.
        row.profile = i;
        row.label = labelOf(p);
        // Set where a melee weapon follows one that is not. The sorted order keeps melee weapons
        // together, which makes this a single divider in the usual table.
        row.meleeDividerBefore = weaponTable && i > 0 && rangeText(p) == "Melee" && rangeText(profiles[i - 1]) != "Melee";
        // Compares with the row before, so it relies on profiles of one type standing together, as
        // sortOtherProfiles leaves its sections. Abilities get no heading.
        if (otherTable && p.typeName != "Abilities" && (i == 0 || profiles[i - 1].typeName != p.typeName)) row.typeHeading = p.typeName;
        row.shaded = (unitTable || weaponTable) && i % 2 == 1;
        if (header) {
            // One cell for every column, also where the profile has no value, so that the cells
            // stay under their headings.
            for (const auto& column : table.columns) row.cells.push_back(columnValue(p, column));
        } else {
            for (const auto& ch : p.characteristics)
                if (ch.name != "Keywords" && !isBlankValue(ch.value))
                    row.cells.push_back({ch.name, std::string(TextUtils::trim(ch.value)), ch.isModified});
        }
        table.rows.push_back(std::move(row));
    }
    return table;
}

// Looks up a column's value in one profile, ignoring case. Weapon tables take their columns from
// the first weapon, so a melee weapon under a "BS" column has no such value, and its "WS" of 3+ is
// shown there instead.
ProfileTableModel::Cell ProfileTableModel::columnValue(const Profile& p, const std::string& column) {
    const std::string col = lowerCased(column);
    const Characteristic* chosen = nullptr;
    for (const auto& c : p.characteristics)
        if (lowerCased(c.name) == col) {
            chosen = &c;
            break;
        }
    // A characteristic that exists but is blank also leads to the alternatives. For other columns
    // that list is empty and the loop finds nothing.
    if (!chosen || isBlankValue(chosen->value)) {
        std::vector<std::string> alternatives;
        if (col == "bs" || col == "ballistic skill") alternatives = {"ws", "weapon skill"};
        if (col == "ws" || col == "weapon skill") alternatives = {"bs", "ballistic skill"};
        for (const auto& c : p.characteristics) {
            const std::string n = lowerCased(c.name);
            if (std::find(alternatives.begin(), alternatives.end(), n) != alternatives.end() && !isBlankValue(c.value)) {
                chosen = &c;
                break;
            }
        }
    }
    // A dash fills the cell when neither the column nor its counterpart has a value.
    if (!chosen || isBlankValue(chosen->value)) return {column, "-", false};
    return {column, std::string(TextUtils::trim(chosen->value)), chosen->isModified};
}

// Splits a value at its square marks into one line each: "A ■ B" gives "A" and "■ B", and as a
// modified value "A*" and "■ B*". There is at least one line, even for an empty value.
std::vector<std::string> ProfileTableModel::valueLines(const std::string& value, bool modified) {
    std::vector<std::string> lines;
    const std::string mark = "\xE2\x96\xA0";  // ■
    std::size_t start = 0;
    while (true) {
        const std::size_t at = value.find(mark, start);
        std::string part(TextUtils::trim(value.substr(start, at == std::string::npos ? std::string::npos : at - start)));
        // The search consumes the mark, so it is put back in front of every part after the first.
        if (!lines.empty()) part = mark + " " + part;
        if (modified) part += "*";
        lines.push_back(std::move(part));
        if (at == std::string::npos) break;
        start = at + mark.size();
    }
    return lines;
}

// The first "Range" column gets a little more room: Range, A, BS gives 10, 8, 8. A second column
// of that name is treated like the rest.
std::vector<int> ProfileTableModel::columnStretches(const std::vector<std::string>& columns) {
    std::vector<int> stretches;
    bool rangeSeen = false;
    for (const auto& name : columns) {
        const bool range = !rangeSeen && name == "Range";
        rangeSeen = rangeSeen || range;
        stretches.push_back(range ? 10 : 8);
    }
    return stretches;
}

// Null covers a missing, an empty and a "-" value alike, so the caller has one test for nothing to
// draw.
const Characteristic* ProfileTableModel::keywordsOf(const Profile& profile) {
    const Characteristic* kw = characteristicNamed(profile, "Keywords");
    return kw && !kw->value.empty() && kw->value != "-" ? kw : nullptr;
}

// Collects the other units of the same force that have weapons, attached units first and then the
// display categories in their order. The pointers rely on keepAlive for the combined ones.
std::vector<const Selection*> RosterPanelModel::calculatorCandidates(
    const Selection& selection, const ArmyList* list, const std::vector<CategoryEntry>& displayCategories,
    const KilledUnitIds& killed, RosterGrouping& grouping, std::vector<CombinedSelection>& keepAlive) {
    std::vector<const Selection*> out;
    const Force* force = forceOf(list, selection.id);
    if (!force) return out;
    std::vector<CategoryEntry> categories{attachedUnitsCategory()};
    for (const auto& c : displayCategories)
        if (c.name != "Configuration" && c.name != "Order of Battle") categories.push_back(c);
    // Starting with the selection's own id keeps it out of its own candidates, and the set drops a
    // unit met again in a later category.
    std::set<std::string> seen{selection.id};
    for (const auto& category : categories)
        for (const Selection* unit : selectionsForCategory(category, *force, *list, killed, grouping, keepAlive)) {
            if (!seen.insert(unit->id).second) continue;
            if (!grouping.groupedProfilesFor(*unit).weapons.empty()) out.push_back(unit);
        }
    return out;
}

// The order in which stratagems are listed by turn. The spellings are the same as in turnOf and
// have to be kept in step with it; an unknown key goes last.
int StratagemText::keyPriority(const std::string& key) {
    const std::string lower = lowerCased(key);
    if (lower == "eitherplayer") return 0;
    if (lower == "yourturn") return 1;
    if (lower == "opponentsturn") return 2;
    return 3;
}

// Sorts by turn, then by name without regard to case; full ties keep their given order.
void StratagemText::sortForDisplay(std::vector<Stratagem>& stratagems) {
    std::stable_sort(stratagems.begin(), stratagems.end(), [](const Stratagem& a, const Stratagem& b) {
        const int pa = keyPriority(a.key), pb = keyPriority(b.key);
        if (pa != pb) return pa < pb;
        return lowerCased(a.name) < lowerCased(b.name);
    });
}

std::string StratagemText::useSheetCostLine(std::int64_t cost, std::int64_t available, bool isOpponent) {
    return std::to_string(cost) + (isOpponent ? " CP   (opponent has " : " CP   (you have ") +
           std::to_string(available) + " CP)";
}

// Too few points change the wording but not the presence of the button text, so the use can still
// be logged.
std::string StratagemText::confirmLabel(std::int64_t cost, std::int64_t available) {
    return notEnoughCp(cost, available) ? "Log anyway" : "Confirm";
}

// A use that cost nothing leaves out the part about points: "Name logged" against "Name logged, 2
// CP spent".
std::string StratagemText::usedSnackbarText(const std::string& name, std::int64_t cost) {
    if (cost <= 0) return name + " logged";
    return name + " logged, " + std::to_string(cost) + " CP spent";
}

// The extra cost is named from 1 upwards; 0 or less gives the bare label.
std::string StratagemText::secondaryEffectLabel(std::int64_t additionalCp) {
    if (additionalCp < 1) return "Secondary Effect: ";
    return "Secondary Effect (+" + std::to_string(additionalCp) + " CP): ";
}

// Reads phase keys out of free text by searching for words, so one text can yield several:
// "Shooting or Fight phase" gives shooting and fight. Each key is added once, in the order found;
// a text with no known word adds nothing.
std::vector<std::string> StratagemText::phaseKeys(const Stratagem& stratagem) {
    std::vector<std::string> keys;
    auto add = [&keys](const char* key) {
        if (std::find(keys.begin(), keys.end(), key) == keys.end()) keys.emplace_back(key);
    };
    for (const auto& phase : stratagem.phases) {
        const std::string lower = lowerCased(phase);
        if (lower.find("any") != std::string::npos) add("anyPhase");
        for (const char* key : {"command", "movement", "shooting", "charge", "fight"})
            if (lower.find(key) != std::string::npos) add(key);
    }
    return keys;
}

// Offers filter chips for the phases that occur, in the order of the table below and not in that
// of the stratagems. "anyPhase" has no chip, since filterByPhase lets it through whatever is
// chosen.
std::vector<std::pair<std::string, std::string>> StratagemText::phaseChips(const std::vector<Stratagem>& stratagems) {
    std::set<std::string> present;
    for (const auto& s : stratagems)
        for (const auto& k : phaseKeys(s)) present.insert(k);
    std::vector<std::pair<std::string, std::string>> chips;
    for (const auto& [key, label] : std::vector<std::pair<std::string, std::string>>{
             {"command", "Command"}, {"movement", "Movement"}, {"shooting", "Shooting"}, {"charge", "Charge"}, {"fight", "Fight"}})
        if (present.count(key)) chips.emplace_back(key, label);
    // With fewer than two phases there is nothing to choose between, so no chips are shown.
    if (chips.size() < 2) chips.clear();
    return chips;
}

// Unlike keyPriority this keeps an unknown key as a case of its own, unmarked, so it is not taken
// for anybody's turn.
StratagemText::Turn StratagemText::turnOf(const Stratagem& stratagem) {
    const std::string key = lowerCased(stratagem.key);
    if (key == "opponentsturn") return Turn::opponents;
    if (key == "eitherplayer") return Turn::either;
    if (key == "yourturn") return Turn::yours;
    return Turn::unmarked;
}

// An empty choice means no filter. Otherwise a stratagem passes with one chosen phase or with
// "anyPhase"; one whose phases were not recognised is left out.
std::vector<Stratagem> StratagemText::filterByPhase(const std::vector<Stratagem>& stratagems,
                                                    const std::set<std::string>& selected) {
    if (selected.empty()) return stratagems;
    std::vector<Stratagem> out;
    for (const auto& s : stratagems) {
        const auto keys = phaseKeys(s);
        if (std::any_of(keys.begin(), keys.end(), [&](const std::string& k) { return k == "anyPhase" || selected.count(k); }))
            out.push_back(s);
    }
    return out;
}

// Translates an edit into how much of the panel must be drawn again: nothing, the named parts, or
// all of it. The cheap exits come first, and the result keeps its default when nothing shown here
// changed.
RosterPanelModel::ChangeReach RosterPanelModel::changeReach(const EditChange& change, bool drawnUnderEdit) {
    ChangeReach reach;
    // Neither is drawn here.
    constexpr unsigned unseen = EditChange::selectedChanged | EditChange::violationsChanged;
    // A tile shows its units' characteristics, which their list rows do not: a unit named only
    // for a changed value is drawn again too; one named only for its violations is not (no tile
    // shows them).
    std::vector<std::string> units = change.unitIds;
    // Ids and kinds are parallel lists, and the loop stops at the shorter one. A unit already
    // named in unitIds may be added a second time.
    for (std::size_t i = 0; i < change.viewUnitIds.size() && i < change.viewUnitKinds.size(); ++i)
        if (change.viewUnitKinds[i] & EditChange::unitProfilesChanged) units.push_back(change.viewUnitIds[i]);
    // The view units' own flag is masked out too, because what matters of it is already in the
    // units gathered above. An edit that touched just violations ends here, while one that changed
    // a unit's profiles goes on.
    if ((change.kinds & ~(unseen | EditChange::viewUnitsChanged)) == 0 && units.empty()) return reach;
    // Another list than the one under edit is drawn anew on any change, as it always was; the
    // document's own list is redrawn where the change names it.
    if (!drawnUnderEdit || change.has(EditChange::listReplaced)) {
        reach.kind = ChangeReach::Kind::rebuild;
        return reach;
    }
    // Points move no row: the named rows and the categories' badges are drawn again in place,
    // as long as the forces show the categories they showed.
    reach.kind = ChangeReach::Kind::redraw;
    // Says that categories may have moved, not that they have; shownCategories from before and
    // after can settle it.
    reach.categoriesMayMove = change.has(EditChange::structureChanged);
    reach.listCards = change.has(EditChange::listDetailsChanged);
    reach.units = std::move(units);
    reach.categoryPoints = change.has(EditChange::pointsChanged);
    return reach;
}

}  // namespace tallyhorn
