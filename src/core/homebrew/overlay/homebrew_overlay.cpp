/*
 * Merges a compiled homebrew pack into a loaded library by editing the library's shared entries,
 * groups and rules in memory. applyToLibrary drives the work: it gathers category names and linked
 * chooser groups, then injects the pack's detachments and groups, links upgrades, grants keywords,
 * adds weapon buffs, hides what the pack replaces or excludes, and changes army rules last. The
 * category map, the chooser group ids and the characteristic cache are state carried from one
 * library to the next. Edits leave marker strings in a modifier's arg or use ids derived from the
 * pack, which is how a repeated pass recognises its earlier work.
 */
#include "core/homebrew/overlay/homebrew_overlay.h"

#include <algorithm>
#include <cctype>
#include <utility>

#include <fmt/format.h>

#include "core/homebrew/compile/homebrew_compiler.h"
#include "core/homebrew/compile/homebrew_ids.h"
#include "core/util/log.h"
#include "core/util/text_utils.h"

namespace tallyhorn {
namespace {

// These strings go into Modifier::arg and are compared whole by hasMarker. A unit, a detachment
// node and an exclusive-keyword hide each have their own, so a holder that carries one kind can
// still receive another.
constexpr const char* kReplacedMarker = "hb-replaced";
constexpr const char* kReplacedDetachmentMarker = "hb-replaced-detachment";
constexpr const char* kExclusiveMarker = "hb-exclusive";
constexpr const char* kUpgradesGroupName = "Enhancements - Upgrades";
// The leading blank is part of the suffix, so detachmentNameOfGroup leaves a group called just
// "Enhancements" uncut.
constexpr std::string_view kEnhancementsSuffix = " Enhancements";

std::string trimmed(std::string_view text) { return std::string(TextUtils::trim(text)); }

// Used as a key for comparing category names without regard to case or outer blanks. The unsigned
// char parameter matters: std::tolower is undefined for negative values, which bytes of non-ASCII
// text can have when char is signed.
std::string folded(std::string_view text) {
    std::string out = trimmed(text);
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return out;
}

bool isChooserName(const std::string& name) { return name == "Detachment" || name == "Detachments"; }
bool isUnitOrModel(const SelectionEntry& entry) { return entry.type == "unit" || entry.type == "model"; }

template <typename T>
bool contains(const std::vector<T>& items, const T& item) {
    return std::find(items.begin(), items.end(), item) != items.end();
}

// Shared lists are never changed in place: an edit copies the items, changes the copy and puts
// it in the list's place only when something changed, so untouched lists stay shared.
template <typename T, typename F>
bool editEach(SharedList<T>& list, F&& edit) {
    // Returning here leaves the list object untouched, so a holder without a list does not gain
    // one through an edit pass.
    if (list.empty()) return false;
    std::vector<T> items = list.toVector();
    bool changed = false;
    // The edit stands left of || so that it runs for each item. The other way round, the first
    // change would short-circuit the rest of the list.
    for (T& item : items) changed = edit(item) || changed;
    if (changed) list = SharedList<T>(std::move(items));
    return changed;
}

// Does not test isAbsent. Callers for which a missing list means "leave this holder alone" have to
// check before they call.
template <typename T>
void append(SharedList<T>& list, T item) {
    std::vector<T> items = list.toVector();
    items.push_back(std::move(item));
    list = SharedList<T>(std::move(items));
}

// Appends the items of `compiled` whose id is one of `own` and not yet in the list; the number added.
template <typename T>
std::size_t appendOwnMissing(SharedList<T>& list, const SharedList<T>& compiled,
                             const std::unordered_set<std::string>& own) {
    // Taken from the list as it stands before this call. On a second pass over the same library
    // the ids injected earlier are found here, and nothing is added again.
    std::unordered_set<std::string> present;
    for (const T& item : list) present.insert(item.id);
    std::vector<T> items = list.toVector();
    const std::size_t before = items.size();
    // Walks the compiled list, so new items land after the existing ones in the order the compiled
    // catalogue has them.
    for (const T& item : compiled) {
        if (own.count(item.id) && !present.count(item.id)) items.push_back(item);
    }
    const std::size_t added = items.size() - before;
    if (added > 0) list = SharedList<T>(std::move(items));
    return added;
}

// The check that makes edits repeatable: a modifier added earlier is recognised by its exact arg,
// whatever its type, value or conditions are.
bool hasMarker(const SharedList<Modifier>& modifiers, const std::string& marker) {
    return std::any_of(modifiers.begin(), modifiers.end(), [&](const Modifier& m) { return m.arg == marker; });
}

// Holds while the force has a selection of the entry or in the category, counting children.
Condition presence(const std::string& childId) {
    // childId may be a category id or an entry id: keyword grants and weapon buffs pass a
    // detachment's id, exclusive hides pass a rival's category id.
    Condition condition;
    condition.field = "selections";
    condition.scope = "force";
    condition.value = 1;
    condition.includeChildSelections = true;
    condition.childId = childId;
    condition.type = "atLeast";
    return condition;
}

// Carries no conditions, unlike the exclusive-keyword hide, which depends on what the force has
// selected.
Modifier alwaysHidden(const char* marker) {
    Modifier hide("set", "true", "hidden");
    hide.arg = marker;
    return hide;
}

// Appends an unconditional hide carrying `marker` unless one is there already. A holder without a
// modifier list stays visible, with the warning. True when the hide was added.
bool addAlwaysHidden(SharedList<Modifier>& modifiers, const char* marker, const std::string& warningWithoutList) {
    if (modifiers.isAbsent()) {
        Log::warning(warningWithoutList);
        return false;
    }
    // Returning false here also keeps callers from counting the same node again when a library is
    // passed over twice.
    if (hasMarker(modifiers, marker)) return false;
    append(modifiers, alwaysHidden(marker));
    return true;
}

void logCount(std::size_t count, const std::string& text) {
    if (count > 0) Log::debug(text);
}

// The name of the detachment an enhancement group belongs to.
std::string detachmentNameOfGroup(const std::string& groupName) {
    // The length test comes first because the subtraction is unsigned and would wrap for a short
    // name. Example: "Iron Wall Enhancements" has 22 characters and the suffix 13, so the first 9
    // are kept: "Iron Wall".
    if (groupName.size() >= kEnhancementsSuffix.size() &&
        std::string_view(groupName).substr(groupName.size() - kEnhancementsSuffix.size()) == kEnhancementsSuffix)
        return groupName.substr(0, groupName.size() - kEnhancementsSuffix.size());
    // A group without the suffix is taken to bear the detachment's name itself, so it still
    // matches in the lookups by detachment name.
    return groupName;
}

// Removes the items whose name is in `names`; the number removed.
template <typename T>
std::size_t dropNamed(SharedList<T>& list, const std::unordered_set<std::string>& names) {
    if (list.empty()) return 0;
    std::vector<T> kept;
    for (const T& item : list) {
        if (!names.count(item.name)) kept.push_back(item);
    }
    const std::size_t dropped = list.size() - kept.size();
    if (dropped > 0) list = SharedList<T>(std::move(kept));
    return dropped;
}

// A group's entries lose the info links and rules of the names, their children only the info
// links; child groups (of the group and of its entries) the same, recursively.
bool stripNames(SelectionEntryGroup& group, const std::unordered_set<std::string>& names) {
    // Every step puts its own work before the || so that an earlier change does not skip a later
    // removal. The result tells the enclosing editEach whether the group's copy has to replace the
    // original.
    bool changed = editEach(group.selectionEntries, [&](SelectionEntry& entry) {
        bool c = dropNamed(entry.infoLinks, names) > 0;
        c = dropNamed(entry.rules, names) > 0 || c;
        c = editEach(entry.selectionEntries, [&](SelectionEntry& child) { return dropNamed(child.infoLinks, names) > 0; }) ||
            c;
        c = editEach(entry.selectionEntryGroups, [&](SelectionEntryGroup& child) { return stripNames(child, names); }) || c;
        return c;
    });
    return editEach(group.selectionEntryGroups, [&](SelectionEntryGroup& child) { return stripNames(child, names); }) ||
           changed;
}

}  // namespace

// The pack must not be null: id, ownIds and the apply steps dereference it without a check. The
// category ids given here are a starting set to which applyToLibrary adds.
HomebrewOverlay::HomebrewOverlay(OrderedTextMap<std::string> categoryIds, Catalogue compiledCatalogue,
                                 std::shared_ptr<const HomebrewPack> pack)
    : pack_(std::move(pack)), compiledCatalogue_(std::move(compiledCatalogue)),
      categoryIdsByName_(std::move(categoryIds)) {}

// Finds the link by the id derived from the key "baselink", not by its name or position. Without
// such a link the result is empty, which callers must tell apart from an id.
std::optional<std::string> HomebrewOverlay::baseCatalogueId() const {
    const std::string baseLink = id("baselink");
    for (const CatalogueLink& link : compiledCatalogue_.catalogueLinks) {
        if (link.id == baseLink) return link.targetId;
    }
    return std::nullopt;
}

// Ids computed here are compared with those in the compiled catalogue, so both sides must build
// them from the same pack id and the same key text. Changing a key in one place makes the pack's
// own nodes unrecognisable.
std::string HomebrewOverlay::id(const std::string& key) const { return HomebrewIds::make(pack_->id, key); }

// The key is both the id prefix and the choice of source: "unit:" walks the units, any other key
// walks the detachments. For a detachment with id "d1", "enhgroup:" yields id("enhgroup:d1").
std::unordered_set<std::string> HomebrewOverlay::ownIds(const char* key) const {
    std::unordered_set<std::string> ids;
    // The view makes this a comparison of text; comparing the two char pointers directly would
    // compare addresses.
    if (std::string_view(key) == "unit:") {
        for (const HbUnit& unit : pack_->units) ids.insert(id(key + unit.id));
    } else {
        for (const HbDetachment& detachment : pack_->detachments) ids.insert(id(key + detachment.id));
    }
    return ids;
}

// Steps that match library entries by name use this set to leave entries with a pack unit's name
// alone. Names are taken exactly as written, without trimming.
std::unordered_set<std::string> HomebrewOverlay::packUnitNames() const {
    std::unordered_set<std::string> names;
    for (const HbUnit& unit : pack_->units) names.insert(unit.name);
    return names;
}

// When several names share one category id, the name iterated last wins. The map is a snapshot, so
// it has to be built after applyToLibrary has added the library's names.
HomebrewOverlay::ReverseCategories HomebrewOverlay::reverseCategoryMap() const {
    ReverseCategories reverse;
    for (const auto& [name, categoryId] : categoryIdsByName_) reverse[categoryId] = name;
    return reverse;
}

std::vector<std::string> HomebrewOverlay::categoryNamesOf(const SharedList<CategoryLink>& links,
                                                          const ReverseCategories& reverse) {
    std::vector<std::string> names;
    for (const CategoryLink& link : links) {
        auto it = reverse.find(link.targetId);
        // A link whose target is not in the map falls back to the name on the link itself, so an
        // unknown category still contributes a keyword.
        names.push_back(it != reverse.end() ? it->second : link.name);
    }
    return names;
}

// The entry's own name comes first in the list, so a buff or an upgrade can match a unit by name
// as if it were a keyword. Exclusive groups use categoryNamesOf instead, where the entry's name
// does not count.
std::vector<std::string> HomebrewOverlay::keywordsOf(const SelectionEntry& entry, const ReverseCategories& reverse) {
    std::vector<std::string> keywords{entry.name};
    for (std::string& name : categoryNamesOf(entry.categoryLinks, reverse)) keywords.push_back(std::move(name));
    return keywords;
}

void HomebrewOverlay::applyToLibrary(Catalogue& library, std::span<Catalogue> earlier) {
    // Has to run before the other steps: keyword grants look up category ids in this map, and the
    // reverse map that turns category links into keywords is built from it.
    for (const Catalogue* source : {&compiledCatalogue_, &library}) {
        for (const CategoryEntry& category : source->categoryEntries) categoryIdsByName_.add(category.name, category.id);
    }
    // A chooser of this library may link to a group of an earlier one, known only now.
    if (collectLinkedChooserGroups(library)) {
        // Earlier libraries have usually been through these steps already. Going over them again
        // is harmless to finished work, because injected ids that are present and hides that carry
        // their marker are skipped; just the newly known chooser groups change.
        for (Catalogue& previous : earlier) {
            injectDetachments(previous);
            hideReplacedDetachments(previous);
            applyExclusiveKeywordHides(previous);
        }
    }
    // Injection precedes the hiding and the rule changes. The hide steps therefore meet the pack's
    // own nodes and must recognise them by id, and the last step also strips removed rules from
    // what was injected.
    injectDetachments(library);
    injectGroups(library, "Enhancements", "enhgroup:", "enhancement");
    injectGroups(library, kUpgradesGroupName, "upggroup:", "upgrade");
    linkUpgradesToBaseUnits(library);
    applyKeywordGrants(library);
    applyTargetedWeaponBuffs(library);
    hideReplacedUnits(library);
    hideReplacedDetachments(library);
    applyExclusiveKeywordHides(library);
    applyArmyRuleChanges(library);
}

// ---- Army rules and replaced units ------------------------------------------------------------

void HomebrewOverlay::applyArmyRuleChanges(Catalogue& library) const {
    // Works in two stages: rule texts are replaced or dropped in the library's two rule lists,
    // then the entries and groups that mention a removed rule are stripped of it.
    if (pack_->armyRuleChanges.empty()) return;
    // Keyed by the exact rule name. If a pack modifies the same rule twice, the later description
    // overwrites the earlier one.
    std::unordered_map<std::string, std::string> replacements;
    for (const HbArmyRuleChange& change : pack_->armyRuleChanges) {
        if (change.action == "modify" && !change.name.empty()) replacements[change.name] = change.description;
    }
    const std::vector<std::string> removedList = pack_->removedArmyRules();
    const std::unordered_set<std::string> removed(removedList.begin(), removedList.end());

    std::size_t count = 0;
    for (SharedList<Rule>* rules : {&library.rules, &library.sharedRules}) {
        if (rules->isAbsent()) continue;
        std::vector<Rule> kept;
        bool changed = false;
        for (const Rule& rule : *rules) {
            // Works on a copy because the shared list must not change. A rule that is both
            // modified and removed is dropped: the removal test runs after the replacement and
            // skips the push, and both steps are counted.
            Rule current = rule;
            if (auto it = replacements.find(rule.name); it != replacements.end()) {
                current = rule.withDescription(it->second);
                ++count;
                changed = true;
            }
            if (removed.count(rule.name)) {
                ++count;
                changed = true;
                continue;
            }
            kept.push_back(std::move(current));
        }
        if (changed) *rules = SharedList<Rule>(std::move(kept));
    }

    // Dropping a rule from the rule lists would leave info links and embedded rules of the same
    // name behind in the entries, so these are removed as well, down through child entries and
    // groups.
    if (!removed.empty()) {
        std::size_t linksRemoved = 0;
        // A std::function rather than auto, because the lambda passes itself to editEach for the
        // child entries and needs a name with a known type to do so.
        std::function<bool(SelectionEntry&)> strip = [&](SelectionEntry& entry) {
            const std::size_t links = dropNamed(entry.infoLinks, removed);
            linksRemoved += links;
            bool changed = links > 0;
            changed = dropNamed(entry.rules, removed) > 0 || changed;
            changed = editEach(entry.selectionEntries, strip) || changed;
            changed = editEach(entry.selectionEntryGroups,
                               [&](SelectionEntryGroup& group) { return stripNames(group, removed); }) ||
                      changed;
            return changed;
        };
        editEach(library.sharedSelectionEntries, strip);
        editEach(library.sharedSelectionEntryGroups,
                 [&](SelectionEntryGroup& group) { return stripNames(group, removed); });
        // Counts the info links that strip removes from entries. Embedded rules and whatever
        // stripNames takes out inside groups are not part of the logged number.
        count += linksRemoved;
    }
    logCount(count, fmt::format("Homebrew overlay: applied {} army rule change(s) in {}", count, library.name));
}

// Applies the removals to a single group handed in by the caller, for a group that is not reached
// through applyArmyRuleChanges. Descriptions changed by the pack are not applied here.
void HomebrewOverlay::stripGroup(SelectionEntryGroup& group) const {
    const std::vector<std::string> removedList = pack_->removedArmyRules();
    if (removedList.empty()) return;
    stripNames(group, std::unordered_set<std::string>(removedList.begin(), removedList.end()));
}

// Replaced units are matched by entry id, removed units by name. The pack's names are trimmed
// before the comparison but the entry's name is not. The entry stays in the library and gains an
// unconditional hide, so references to its id still find it.
void HomebrewOverlay::hideReplacedUnits(Catalogue& library) const {
    std::unordered_set<std::string> replacedIds;
    for (const HbUnit& unit : pack_->units) {
        if (unit.replacesEntryId && !unit.replacesEntryId->empty()) replacedIds.insert(*unit.replacesEntryId);
    }
    std::unordered_set<std::string> removedNames;
    for (const std::string& name : pack_->removedUnits) {
        if (std::string t = trimmed(name); !t.empty()) removedNames.insert(std::move(t));
    }
    if (replacedIds.empty() && removedNames.empty()) return;
    const auto own = ownIds("unit:");
    std::size_t count = 0;
    editEach(library.sharedSelectionEntries, [&](SelectionEntry& entry) {
        // Tested before the name match: a pack unit that bears the name of a removed unit would
        // otherwise be hidden along with it.
        if (own.count(entry.id)) return false;
        if (!replacedIds.count(entry.id) && !removedNames.count(entry.name)) return false;
        if (!addAlwaysHidden(entry.modifiers, kReplacedMarker,
                             "Homebrew overlay: cannot hide replaced unit " + entry.name + " (no modifier list)"))
            return false;
        ++count;
        return true;
    });
    logCount(count, fmt::format("Homebrew overlay: hid {} replaced unit(s) in {}", count, library.name));
}

// ---- Walks below an entry ---------------------------------------------------------------------

namespace {

// The model walk below an entry or a group: child entries (a model itself, then what lies below
// it), then child groups.
template <typename Holder>
bool editModelsBelow(Holder& holder, const HomebrewOverlay::EntryEdit& edit) {
    bool changed = editEach(holder.selectionEntries, [&](SelectionEntry& child) {
        // The edit sees a model before the walk goes below it. Children of other types are not
        // edited but are still descended into, so a model inside a nested non-model entry is
        // reached.
        bool c = child.type == "model" && edit(child);
        return editModelsBelow(child, edit) || c;
    });
    return editEach(holder.selectionEntryGroups, [&](SelectionEntryGroup& group) { return editModelsBelow(group, edit); }) ||
           changed;
}

}  // namespace

// The entry passed in is not offered to the edit itself. Callers treat it on their own first, as
// the weapon buffs and the exclusive hides do.
bool HomebrewOverlay::editNestedModels(SelectionEntry& entry, const EntryEdit& edit) {
    return editModelsBelow(entry, edit);
}

bool HomebrewOverlay::editNestedModelsInGroup(SelectionEntryGroup& group, const EntryEdit& edit) {
    return editModelsBelow(group, edit);
}

// Depth first: the entry's own profiles, then child entries, then groups. A visitor that returns
// true ends the whole walk, and that true is passed up through every level.
bool HomebrewOverlay::visitProfiles(const SelectionEntry& entry, const ProfileVisitor& visit) {
    for (const Profile& profile : entry.profiles) {
        if (visit(profile)) return true;
    }
    for (const SelectionEntry& child : entry.selectionEntries) {
        if (visitProfiles(child, visit)) return true;
    }
    for (const SelectionEntryGroup& group : entry.selectionEntryGroups) {
        if (visitProfilesInGroup(group, visit)) return true;
    }
    return false;
}

bool HomebrewOverlay::visitProfilesInGroup(const SelectionEntryGroup& group, const ProfileVisitor& visit) {
    for (const SelectionEntry& entry : group.selectionEntries) {
        if (visitProfiles(entry, visit)) return true;
    }
    for (const SelectionEntryGroup& child : group.selectionEntryGroups) {
        if (visitProfilesInGroup(child, visit)) return true;
    }
    return false;
}

// ---- Weapon buffs, keyword grants and upgrade links -------------------------------------------

void HomebrewOverlay::applyTargetedWeaponBuffs(Catalogue& library) {
    // Holds pointers into the pack, which must stay unchanged while this runs. A buff that names
    // neither units nor keywords is not targeted and is left out here, as is one whose keyword is
    // blank.
    std::vector<std::pair<const HbDetachment*, const HbWeaponBuff*>> pairs;
    for (const HbDetachment& detachment : pack_->detachments) {
        for (const HbWeaponBuff& buff : detachment.weaponBuffs) {
            if ((!buff.unitNames.empty() || !buff.unitKeywords.empty()) && !trimmed(buff.keyword).empty())
                pairs.emplace_back(&detachment, &buff);
        }
    }
    if (pairs.empty()) return;
    const auto packNames = packUnitNames();
    const auto reverse = reverseCategoryMap();
    std::size_t count = 0;
    editEach(library.sharedSelectionEntries, [&](SelectionEntry& entry) {
        if (!isUnitOrModel(entry) || packNames.count(entry.name)) return false;
        const std::vector<std::string> keywords = keywordsOf(entry, reverse);
        bool changed = false;
        for (const auto& pair : pairs) {
            // Named, not bound: the nested-model lambda below captures them (clang 14 refuses
            // to capture structured bindings).
            const auto& detachment = pair.first;
            const auto& buff = pair.second;
            // A match on the unit puts the buff there and skips its nested models. The modifier's
            // affects path is recursive, so adding it to a model below as well would address the
            // same weapon profiles twice.
            if (contains(buff->unitNames, entry.name) || buff->matchesKeywords(keywords)) {
                if (addTargetedWeaponBuff(library, entry, *detachment, *buff)) {
                    ++count;
                    changed = true;
                }
                continue;
            }
            // Reached when the unit itself does not match. A unit of mixed models can thus have
            // the buff on just those models whose own name or categories fit.
            changed = editNestedModels(entry, [&](SelectionEntry& model) {
                if (!buff->matchesKeywords(keywordsOf(model, reverse))) return false;
                if (!addTargetedWeaponBuff(library, model, *detachment, *buff)) return false;
                ++count;
                return true;
            }) || changed;
        }
        return changed;
    });
    logCount(count, fmt::format("Homebrew overlay: applied {} targeted weapon buff(s) in {}", count, library.name));
}

// Returns true only when a modifier was added. A target without a modifier list, a missing
// Keywords characteristic and a buff already present all give false, and the caller then neither
// counts nor stores a change.
bool HomebrewOverlay::addTargetedWeaponBuff(const Catalogue& library, SelectionEntry& target,
                                            const HbDetachment& detachment, const HbWeaponBuff& buff) {
    if (target.modifiers.isAbsent()) return false;
    const std::string profileType = buff.melee ? "Melee Weapons" : "Ranged Weapons";
    const std::optional<std::string> characteristic = keywordsCharacteristicId(library, profileType);
    if (!characteristic) {
        Log::warning("Homebrew overlay: no Keywords characteristic found for " + profileType + " in " + library.name +
                     "; buff \"" + buff.keyword + "\" skipped");
        return false;
    }
    const std::string detachmentId = HomebrewIds::detachment(pack_->id, detachment.id);
    const std::string keyword = trimmed(buff.keyword);
    // Detachment, weapon kind and keyword together identify a buff. For detachment id "X", a melee
    // buff with keyword " Lance " gives "hb-wbuff:X:m:Lance"; the ranged one has "r" and can stand
    // beside it.
    const std::string marker = "hb-wbuff:" + detachmentId + ":" + (buff.melee ? "m" : "r") + ":" + keyword;
    if (hasMarker(target.modifiers, marker)) return false;
    Modifier modifier("append", keyword, *characteristic);
    // Ties the buff to its detachment: it holds while the force has at least one selection of that
    // detachment's entry.
    modifier.conditions = SharedList<Condition>{presence(detachmentId)};
    modifier.affects = "self.entries.recursive.profiles." + profileType;
    modifier.scope = "model-or-unit";
    modifier.join = ", ";
    modifier.arg = marker;
    append(target.modifiers, std::move(modifier));
    return true;
}

// Searches once per library name and profile type and remembers the outcome, including "not
// found". Profiles added to the library later are therefore not noticed under the same key.
std::optional<std::string> HomebrewOverlay::keywordsCharacteristicId(const Catalogue& library,
                                                                     const std::string& profileType) {
    const std::string key = library.name + "|" + profileType;
    if (auto it = keywordsCharacteristicIds_.find(key); it != keywordsCharacteristicIds_.end()) return it->second;
    std::optional<std::string> found;
    // Called from within editEach over this very list. That works because editEach edits a copy
    // and swaps it in after its loop, so this reads the list as it was before the buffs.
    for (const SelectionEntry& entry : library.sharedSelectionEntries) {
        const bool stop = visitProfiles(entry, [&](const Profile& profile) {
            // A profile of another type, or one of the right type without a Keywords
            // characteristic, returns false and lets the search go on to the next profile.
            if (profile.typeName != profileType) return false;
            for (const Characteristic& c : profile.characteristics) {
                if (c.name == "Keywords") {
                    found = c.typeId;
                    return true;
                }
            }
            return false;
        });
        if (stop) break;
    }
    keywordsCharacteristicIds_.emplace(key, found);
    return found;
}

void HomebrewOverlay::applyKeywordGrants(Catalogue& library) const {
    // The pointers lead into the pack, as in the weapon buffs. Grants with an empty unit name or a
    // blank keyword are dropped here, so the loop below need not test for them.
    std::vector<std::pair<const HbDetachment*, const HbKeywordGrant*>> pairs;
    for (const HbDetachment& detachment : pack_->detachments) {
        for (const HbKeywordGrant& grant : detachment.keywordGrants) {
            if (!grant.unitName.empty() && !trimmed(grant.keyword).empty()) pairs.emplace_back(&detachment, &grant);
        }
    }
    if (pairs.empty()) return;
    const auto packNames = packUnitNames();
    std::size_t count = 0;
    editEach(library.sharedSelectionEntries, [&](SelectionEntry& entry) {
        if (!isUnitOrModel(entry) || entry.modifiers.isAbsent()) return false;
        bool changed = false;
        for (const auto& [detachment, grant] : pairs) {
            // The unit name must match exactly, and a grant aimed at a name the pack itself uses
            // for a unit is passed over.
            if (grant->unitName != entry.name || packNames.count(grant->unitName)) continue;
            const std::string keyword = trimmed(grant->keyword);
            // The id already known for the category is preferred, so the grant lands in the same
            // category as the library's other units. For a keyword that is new, an id is derived
            // from the pack and the keyword.
            const std::string* known = categoryIdsByName_.find(keyword);
            const std::string categoryId = known ? *known : HomebrewIds::category(pack_->id, keyword);
            const std::string detachmentId = HomebrewIds::detachment(pack_->id, detachment->id);
            const std::string marker = "hb-grant:" + detachmentId + ":" + categoryId;
            if (hasMarker(entry.modifiers, marker)) continue;
            Modifier primary("set-primary", categoryId, "category");
            primary.conditions = SharedList<Condition>{presence(detachmentId)};
            primary.arg = marker;
            append(entry.modifiers, std::move(primary));
            // Besides the category, this keyword raises how many of the unit a force may hold. The
            // first matching max constraint is doubled while the detachment is selected, so a
            // limit of 3 becomes 6. A unit without such a constraint just gets the category.
            if (keyword == "Battleline") {
                const auto limit = std::find_if(entry.constraints.begin(), entry.constraints.end(), [](const Constraint& c) {
                    return c.type == "max" && c.scope == "force" && c.field == "selections";
                });
                if (limit != entry.constraints.end()) {
                    Modifier doubled("multiply", "2", limit->id);
                    doubled.conditions = SharedList<Condition>{presence(detachmentId)};
                    // Shares the marker of the category modifier. Both are added in the same pass,
                    // so the single check above covers the pair.
                    doubled.arg = marker;
                    append(entry.modifiers, std::move(doubled));
                }
            }
            ++count;
            changed = true;
        }
        return changed;
    });
    logCount(count, fmt::format("Homebrew overlay: applied {} keyword grant(s) in {}", count, library.name));
}

// Gives each qualifying base unit one link to the shared upgrades group, however many upgrades it
// qualifies for. The unit's keywords are checked here just to decide whether the link is needed at
// all.
void HomebrewOverlay::linkUpgradesToBaseUnits(Catalogue& library) const {
    std::vector<const HbEnhancement*> upgrades;
    for (const HbDetachment& detachment : pack_->detachments) {
        for (const HbEnhancement& enhancement : detachment.enhancements) {
            if (enhancement.isUpgrade) upgrades.push_back(&enhancement);
        }
    }
    if (upgrades.empty()) return;
    const auto group = std::find_if(library.sharedSelectionEntryGroups.begin(), library.sharedSelectionEntryGroups.end(),
                                    [](const SelectionEntryGroup& g) { return g.name == kUpgradesGroupName; });
    // The link needs a target id, and injectGroups does not create the group when a library lacks
    // it, so there is nothing to do in that case.
    if (group == library.sharedSelectionEntryGroups.end()) return;
    const std::string groupId = group->id;
    const auto packNames = packUnitNames();
    const auto reverse = reverseCategoryMap();
    std::size_t count = 0;
    editEach(library.sharedSelectionEntries, [&](SelectionEntry& entry) {
        if (!isUnitOrModel(entry) || packNames.count(entry.name) || entry.entryLinks.isAbsent()) return false;
        // Looks at the link target rather than the link id, so a unit that came with its own link
        // to this group does not get a second one.
        if (std::any_of(entry.entryLinks.begin(), entry.entryLinks.end(),
                        [&](const EntryLink& link) { return link.targetId == groupId; }))
            return false;
        const std::vector<std::string> keywords = keywordsOf(entry, reverse);
        if (std::none_of(upgrades.begin(), upgrades.end(), [&](const HbEnhancement* upgrade) {
                return HomebrewCompiler::unitQualifiesForUpgrade(*upgrade, keywords);
            }))
            return false;
        EntryLink link;
        // Includes the entry's id, so the links added to different units have different ids and
        // the same unit gets the same id each time.
        link.id = id("upglink:" + entry.id);
        link.name = kUpgradesGroupName;
        link.import = true;
        link.targetId = groupId;
        link.type = "selectionEntryGroup";
        link.modifiers = SharedList<Modifier>::empty_list();
        link.modifierGroups = SharedList<ModifierGroup>::empty_list();
        append(entry.entryLinks, std::move(link));
        ++count;
        return true;
    });
    logCount(count, fmt::format("Homebrew overlay: linked {} base unit(s) to Enhancements - Upgrades in {}", count,
                                library.name));
}

// ---- Detachments, enhancement groups and exclusive keyword groups -----------------------------

bool HomebrewOverlay::collectLinkedChooserGroups(const Catalogue& library) {
    // Reports whether a group id was new, not whether links exist. applyToLibrary revisits the
    // earlier libraries on true, so a library that repeats known links causes no further pass.
    bool added = false;
    for (const SelectionEntry& entry : library.sharedSelectionEntries) {
        if (!isChooserName(entry.name)) continue;
        for (const EntryLink& link : entry.entryLinks) {
            if (link.type != "selectionEntryGroup") continue;
            // The set answers the membership test in editDetachmentGroups; the vector keeps the
            // ids in the order they were found. Both must be extended together.
            if (chooserGroupIdSet_.insert(link.targetId).second) {
                chooserGroupIds_.push_back(link.targetId);
                added = true;
            }
        }
    }
    return added;
}

// Detachments are offered in two places: shared groups, found by the name "Detachment" or by an id
// collected from a chooser's links, and groups nested directly in a chooser entry. The edit may
// run on several groups of one library, so it has to tolerate that.
void HomebrewOverlay::editDetachmentGroups(Catalogue& library, const GroupEdit& edit) const {
    editEach(library.sharedSelectionEntryGroups, [&](SelectionEntryGroup& group) {
        return (group.name == "Detachment" || chooserGroupIdSet_.count(group.id)) && edit(group);
    });
    editEach(library.sharedSelectionEntries, [&](SelectionEntry& entry) {
        if (!isChooserName(entry.name)) return false;
        return editEach(entry.selectionEntryGroups,
                        [&](SelectionEntryGroup& group) { return isChooserName(group.name) && edit(group); });
    });
}

// The edit receives the child groups, one level below the two shared parents, and not the parents
// themselves.
void HomebrewOverlay::editEnhancementGroups(Catalogue& library, const GroupEdit& edit) {
    for (const char* name : {"Enhancements", kUpgradesGroupName}) {
        bool found = false;
        editEach(library.sharedSelectionEntryGroups, [&](SelectionEntryGroup& group) {
            if (found || group.name != name) return false;
            // Set before the children are edited, so a second shared group of the same name is
            // left alone even if nothing changed in the first. injectGroups picks its target the
            // same way.
            found = true;
            return editEach(group.selectionEntryGroups, edit);
        });
    }
}

void HomebrewOverlay::injectDetachments(Catalogue& library) const {
    if (pack_->detachments.empty()) return;
    const auto own = ownIds("detachment:");
    std::size_t count = 0;
    editDetachmentGroups(library, [&](SelectionEntryGroup& group) {
        // Each chooser group is filled separately, so the logged count is of insertions: one
        // detachment put into two groups counts as 2.
        const std::size_t added = appendOwnMissing(group.selectionEntries, compiledCatalogue_.sharedSelectionEntries, own);
        count += added;
        return added > 0;
    });
    logCount(count, fmt::format("Homebrew overlay: injected {} detachment(s) into {}", count, library.name));
}

// Copies the pack's groups into the first shared group called targetName. `key` selects which
// compiled groups belong to the pack, and `what` serves the log text alone. If the target is
// missing or has no child group list, nothing is injected.
void HomebrewOverlay::injectGroups(Catalogue& library, const char* targetName, const char* key, const char* what) const {
    if (pack_->detachments.empty()) return;
    const auto own = ownIds(key);
    std::size_t count = 0;
    bool found = false;
    editEach(library.sharedSelectionEntryGroups, [&](SelectionEntryGroup& target) {
        if (found || target.name != targetName) return false;
        found = true;
        if (target.selectionEntryGroups.isAbsent()) return false;
        count = appendOwnMissing(target.selectionEntryGroups, compiledCatalogue_.sharedSelectionEntryGroups, own);
        return count > 0;
    });
    logCount(count, fmt::format("Homebrew overlay: injected {} {} group(s) into {}", count, what, library.name));
}

// Hides a detachment wherever it shows up, in three passes: as an entry in a chooser group, as a
// link in a chooser group, and as its enhancement group. Leaving one out would keep part of a
// hidden detachment selectable.
void HomebrewOverlay::hideReplacedDetachments(Catalogue& library) const {
    const std::vector<std::string> hiddenList = pack_->hiddenOfficialDetachments();
    if (hiddenList.empty()) return;
    const std::unordered_set<std::string> hidden(hiddenList.begin(), hiddenList.end());
    const auto ownDetachments = ownIds("detachment:");
    const auto ownEnhancements = ownIds("enhgroup:");
    const auto ownUpgrades = ownIds("upggroup:");
    std::size_t count = 0;
    editDetachmentGroups(library, [&](SelectionEntryGroup& group) {
        return editEach(group.selectionEntries, [&](SelectionEntry& entry) {
            // The id test protects the pack's own detachment, which may carry the very name of the
            // one it replaces.
            if (ownDetachments.count(entry.id) || !hidden.count(entry.name)) return false;
            if (!addAlwaysHidden(entry.modifiers, kReplacedDetachmentMarker,
                                 "Homebrew overlay: cannot hide replaced detachment " + entry.name + " (no modifier list)"))
                return false;
            ++count;
            return true;
        });
    });
    editDetachmentGroups(library, [&](SelectionEntryGroup& group) {
        return editEach(group.entryLinks, [&](EntryLink& link) {
            // Links are matched by the name they carry, not by their target. There is no test for
            // a missing modifier list as there is for entries: the append gives the link one.
            if (!hidden.count(link.name) || hasMarker(link.modifiers, kReplacedDetachmentMarker)) return false;
            append(link.modifiers, alwaysHidden(kReplacedDetachmentMarker));
            ++count;
            return true;
        });
    });
    // The groups carry the detachment's name plus a suffix. With "Iron Wall" hidden, the group
    // "Iron Wall Enhancements" is cut to "Iron Wall" and hidden too, unless its id shows that the
    // pack brought it.
    editEnhancementGroups(library, [&](SelectionEntryGroup& group) {
        if (ownEnhancements.count(group.id) || ownUpgrades.count(group.id)) return false;
        if (!hidden.count(detachmentNameOfGroup(group.name))) return false;
        if (!addAlwaysHidden(group.modifiers, kReplacedDetachmentMarker,
                             "Homebrew overlay: cannot hide enhancement group " + group.name + " (no modifier list)"))
            return false;
        ++count;
        return true;
    });
    logCount(count, fmt::format("Homebrew overlay: hid {} replaced/removed detachment node(s) in {}", count,
                                library.name));
}

// Hides units, models, detachments and enhancement groups while the force contains something in a
// rival category. Detachments are handled before the enhancement groups, because the groups take
// over the keywords recorded for their detachment.
void HomebrewOverlay::applyExclusiveKeywordHides(Catalogue& library) const {
    if (pack_->exclusiveKeywordGroups.empty()) return;
    const auto reverse = reverseCategoryMap();
    std::unordered_map<std::string, std::vector<std::string>> idsByFoldedName;
    // Several categories can differ just in case or outer blanks. All their ids are kept under one
    // folded name, so a rival is noticed whichever of them a unit is linked to.
    for (const auto& [name, categoryId] : categoryIdsByName_) idsByFoldedName[folded(name)].push_back(categoryId);
    const auto ownUnits = ownIds("unit:");
    const auto ownDetachments = ownIds("detachment:");
    std::size_t count = 0;
    std::unordered_map<std::string, std::vector<std::string>> detachmentKeywords;

    // Builds the hide for a holder, or nothing. Say the pack gives B and C as rivals of A: a unit
    // with A gets a hide with two "or" conditions, one for each category id, and disappears once
    // the force has a selection in either.
    auto hideFor = [&](const std::vector<std::string>& keywords,
                       const std::vector<std::string>& inherited = {}) -> std::optional<Modifier> {
        std::vector<std::string> all = inherited;
        all.insert(all.end(), keywords.begin(), keywords.end());
        // If the pack reports a clash among the holder's own and inherited keywords, no hide is
        // made for it.
        if (!pack_->exclusiveClashesOf(all).empty()) return std::nullopt;
        const std::vector<std::string> inheritedRivals = pack_->exclusiveRivalsOf(inherited);
        std::vector<Condition> conditions;
        for (const std::string& rival : pack_->exclusiveRivalsOf(keywords)) {
            // Rivals of the inherited keywords are the business of the unit's own hide, so a model
            // gets conditions just for rivals that its own keywords add.
            if (contains(inheritedRivals, rival)) continue;
            auto it = idsByFoldedName.find(folded(rival));
            if (it == idsByFoldedName.end()) continue;
            for (const std::string& categoryId : it->second) conditions.push_back(presence(categoryId));
        }
        // A rival with no known category id yields no condition. With none left, a modifier must
        // not be made, since it would have no rival to depend on.
        if (conditions.empty()) return std::nullopt;
        ConditionGroup group;
        group.type = "or";
        group.conditions = SharedList<Condition>(std::move(conditions));
        group.conditionGroups = SharedList<ConditionGroup>::empty_list();
        group.localConditionGroups = SharedList<LocalConditionGroup>::empty_list();
        Modifier hide("set", "true", "hidden");
        hide.conditionGroups = SharedList<ConditionGroup>{group};
        hide.arg = kExclusiveMarker;
        return hide;
    };
    // Adds the hide to a holder that has a modifier list and none yet.
    auto addHide = [&](SharedList<Modifier>& modifiers, std::optional<Modifier> hide, bool needList) {
        // needList is true for entries and groups, where a missing modifier list means the holder
        // is skipped, and false for entry links, which may receive a new list.
        if (!hide || (needList && modifiers.isAbsent()) || hasMarker(modifiers, kExclusiveMarker)) return false;
        append(modifiers, std::move(*hide));
        ++count;
        return true;
    };

    editEach(library.sharedSelectionEntries, [&](SelectionEntry& entry) {
        if (!isUnitOrModel(entry) || ownUnits.count(entry.id)) return false;
        const std::vector<std::string> keywords = categoryNamesOf(entry.categoryLinks, reverse);
        bool changed = addHide(entry.modifiers, hideFor(keywords), true);
        // The unit's keywords are passed as inherited, so they count in the clash test for each
        // nested model but do not repeat the unit's conditions on it.
        changed = editNestedModels(entry, [&](SelectionEntry& model) {
            return addHide(model.modifiers, hideFor(categoryNamesOf(model.categoryLinks, reverse), keywords), true);
        }) || changed;
        return changed;
    });
    editDetachmentGroups(library, [&](SelectionEntryGroup& group) {
        return editEach(group.selectionEntries, [&](SelectionEntry& entry) {
            if (ownDetachments.count(entry.id)) return false;
            const std::vector<std::string> keywords = categoryNamesOf(entry.categoryLinks, reverse);
            if (!addHide(entry.modifiers, hideFor(keywords), true)) return false;
            // Recorded just when the hide was added in this call. The enhancement groups below are
            // looked up in this map, so a detachment without a new hide passes nothing on to its
            // group.
            detachmentKeywords[entry.name] = keywords;
            return true;
        });
    });
    editDetachmentGroups(library, [&](SelectionEntryGroup& group) {
        return editEach(group.entryLinks, [&](EntryLink& link) {
            // A link's keywords are its own categories plus those of the entry it points to, if
            // that entry is among this library's shared entries. Otherwise the link's categories
            // alone decide.
            std::vector<std::string> keywords = categoryNamesOf(link.categoryLinks, reverse);
            const auto target = std::find_if(library.sharedSelectionEntries.begin(), library.sharedSelectionEntries.end(),
                                             [&](const SelectionEntry& e) { return e.id == link.targetId; });
            if (target != library.sharedSelectionEntries.end()) {
                for (std::string& name : categoryNamesOf(target->categoryLinks, reverse)) keywords.push_back(std::move(name));
            }
            if (!addHide(link.modifiers, hideFor(keywords), false)) return false;
            detachmentKeywords[link.name] = keywords;
            return true;
        });
    });
    if (!detachmentKeywords.empty()) {
        editEnhancementGroups(library, [&](SelectionEntryGroup& group) {
            auto it = detachmentKeywords.find(detachmentNameOfGroup(group.name));
            // The group gets a hide built from its detachment's keywords, so both vanish under the
            // same conditions. Its own name serves just to find the detachment.
            return it != detachmentKeywords.end() && addHide(group.modifiers, hideFor(it->second), true);
        });
    }
    logCount(count, fmt::format("Homebrew overlay: added {} exclusive-keyword hide(s) in {}", count, library.name));
}

}  // namespace tallyhorn
