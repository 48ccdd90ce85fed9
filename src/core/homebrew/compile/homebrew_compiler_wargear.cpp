// The equipment side of a compile: pack weapons as shared entries with their profiles, caps and
// keyword rule links, and each model type's wargear slots as links, upgrade entries and groups.
#include "core/homebrew/compile/homebrew_compiler.h"

#include "core/homebrew/compile/hb_text.h"
#include "core/homebrew/compile/homebrew_ids.h"

#include <algorithm>
#include <nlohmann/json.hpp>

namespace tallyhorn {

using namespace hbtext;

namespace {

// Appends the items to the list under the key, keeping the key where it stands.
void appendTo(HbJson& entry, const char* key, const std::vector<HbJson>& items) {
    // An empty list returns before entry[key] is touched, because operator[] on a JSON object
    // would insert a null under the key.
    if (items.empty()) return;
    HbJson& list = entry[key];
    // A key that was absent holds null at this point and becomes an empty array. An existing array
    // keeps its items, and the new ones follow them.
    if (!list.is_array()) list = HbJson::array();
    for (const HbJson& item : items) list.push_back(item);
}

}  // namespace

// Turns each slot into one of three shapes: no surviving option emits nothing, one becomes a bare
// link or upgrade entry, and two or more become a pick-one group. The results are collected first
// and appended at the end, so children already on the entry stay in front. A different keySuffix
// gives the same model type a separate set of ids.
void HomebrewCompiler::emitWargear(const HbModelType& model, HbJson& entry, const std::string& keySuffix) {
    std::vector<HbJson> links, entries, groups;
    for (const HbWargearSlot& slot : model.wargear) {
        // Every id of the slot derives from this key: model "m1" without a suffix and slot "s1"
        // give "m1:s1", and the slot's third option is "m1:s1:2".
        const std::string slotKey = model.id + keySuffix + ":" + slot.id;
        // A mandatory slot with a single option needs no group, so the flag makes optionNode write
        // the minimum and maximum on the option itself.
        const bool required = !slot.optional && slot.options.size() == 1;
        std::vector<OptionNode> nodes;
        std::vector<const HbWeaponOption*> sources;
        // The index is the option's place in the slot, not among the survivors, so an option keeps
        // its ids when an earlier sibling fails to resolve.
        for (std::size_t i = 0; i < slot.options.size(); ++i) {
            if (auto node = optionNode(slot.options[i], slotKey + ":" + std::to_string(i), required)) {
                nodes.push_back(std::move(*node));
                // Kept parallel to nodes. The pointers refer into slot.options, which is not
                // changed while they are in use.
                sources.push_back(&slot.options[i]);
            }
        }
        // Reached when the slot has no options or when none of them resolves to a weapon.
        if (nodes.empty()) continue;
        if (nodes.size() == 1) {
            OptionNode& node = nodes.front();
            if (slot.optional) {
                // A lone optional choice: at most one, plus the per-unit cap it already carried.
                HbJson limits = HbJson::array({constraint("max", 1, "parent", id("optmax:" + slotKey))});
                const HbWeaponOption& source = *sources.front();
                // The assignment below replaces the whole constraints array, including a cap that
                // optionNode wrote, so the cap has to be rebuilt here.
                if (source.maxPerUnit > 0) {
                    // The pointer difference recovers the option's index in the slot, which gives
                    // the cap the same key, and so the same id, that optionNode used.
                    limits.push_back(optionCap(source, slotKey + ":" + std::to_string(&source - slot.options.data())));
                }
                node.entry["constraints"] = std::move(limits);
            }
            (node.isLink ? links : entries).push_back(std::move(node.entry));
            continue;
        }
        // The default is the id of the first surviving option, for a link the link's own id and
        // not its target's. It must be read here, before the nodes are moved out below.
        HbJson group = {{"id", id("slot:" + slotKey)},
                        {"name", slot.name.empty() ? std::string("Wargear") : slot.name},
                        {"hidden", false},
                        {"defaultSelectionEntryId", nodes.front().entry["id"]}};
        HbJson limits = HbJson::array();
        // Only a mandatory slot gets a minimum. Both kinds get the maximum of 1, so an optional
        // slot allows none or one.
        if (!slot.optional) limits.push_back(constraint("min", 1, "parent", id("slotmin:" + slotKey)));
        limits.push_back(constraint("max", 1, "parent", id("slotmax:" + slotKey)));
        group["constraints"] = std::move(limits);
        HbJson groupLinks = HbJson::array(), groupEntries = HbJson::array();
        // Moves the entries out, so nothing may read node.entry after this loop. Slot order is
        // kept within the links and within the entries.
        for (OptionNode& node : nodes) (node.isLink ? groupLinks : groupEntries).push_back(std::move(node.entry));
        if (!groupLinks.empty()) group["entryLinks"] = std::move(groupLinks);
        if (!groupEntries.empty()) group["selectionEntries"] = std::move(groupEntries);
        groups.push_back(std::move(group));
    }
    appendTo(entry, "entryLinks", links);
    appendTo(entry, "selectionEntries", entries);
    appendTo(entry, "selectionEntryGroups", groups);
}

// The id depends on optionKey alone, so two calls with the same key describe the same constraint,
// which emitWargear relies on when it rebuilds a cap. Callers test maxPerUnit first, since 0
// stands for no cap.
HbJson HomebrewCompiler::optionCap(const HbWeaponOption& option, const std::string& optionKey) const {
    return constraint("max", option.maxPerUnit, "unit", id("optioncap:" + optionKey), true);
}

// Finds the characteristic's id by name in the "Unit" profile type. When the type or the
// characteristic is unknown it records a warning that names the owner and returns an empty object,
// which the caller must test for and drop.
HbJson HomebrewCompiler::unitStatModifier(const HbStatMod& mod, const std::string& owner, const char* scope) {
    const HbProfileTypeDef* unitType = context_.profileTypes.find("Unit");
    const std::string* field = unitType ? unitType->characteristicIds.find(mod.characteristic) : nullptr;
    if (!field) {
        warnings_.push_back("Unknown characteristic \"" + mod.characteristic + "\" on " + owner + "; skipped.");
        return HbJson::object();
    }
    return {{"type", mod.type}, {"value", mod.value}, {"field", *field}, {"scope", scope},
            {"affects", "self.entries.profiles.Unit"}};
}

// Builds one option as an upgrade entry, a direct link to a single weapon, or a package entry that
// links several. References that do not resolve are dropped first, so a two-weapon option with one
// deleted weapon ends up as a single link. Only an option that is no upgrade and has no weapon
// left gives nullopt; an upgrade stands without weapons.
std::optional<HomebrewCompiler::OptionNode> HomebrewCompiler::optionNode(const HbWeaponOption& option,
                                                                         const std::string& optionKey, bool required) {
    std::vector<std::pair<std::string, std::string>> weapons;
    for (const HbWeaponRef& ref : option.weapons) {
        if (auto resolved = resolveWeaponRef(ref)) weapons.push_back(std::move(*resolved));
    }
    // The inner weapons are required and carry no price or cap, because the wrapping entry holds
    // both. The index in the key keeps two copies of one weapon apart, as in "m1:s1:0:0" and
    // "m1:s1:0:1".
    auto innerLinks = [&](const std::string& key) {
        HbJson list = HbJson::array();
        for (std::size_t i = 0; i < weapons.size(); ++i) {
            list.push_back(weaponLink(key + ":" + std::to_string(i), weapons[i].first, weapons[i].second, true));
        }
        return list;
    };
    // The entry of an upgrade or a package ("upg" or "pkg" name its limits): required once
    // when it is the slot's only choice, capped per unit, with its points.
    auto optionEntry = [&](const char* kind, const std::string& limitPrefix) {
        // The inner parentheses make a std::string first; without them the two character pointers
        // would be added, which does not compile.
        HbJson entry = {{"id", id(kind + (":" + optionKey))},
                        {"name", optionLabel(option)},
                        {"type", "upgrade"},
                        {"import", true},
                        {"hidden", false}};
        // With nothing to limit, the constraints key is left out instead of being written as an
        // empty array.
        if (required || option.maxPerUnit > 0) {
            HbJson list = HbJson::array();
            if (required) {
                list.push_back(constraint("min", 1, "parent", id(limitPrefix + "min:" + optionKey)));
                list.push_back(constraint("max", 1, "parent", id(limitPrefix + "max:" + optionKey)));
            }
            if (option.maxPerUnit > 0) list.push_back(optionCap(option, optionKey));
            entry["constraints"] = std::move(list);
        }
        if (option.pts > 0) entry["costs"] = ptsCost(option.pts);
        return entry;
    };

    if (option.isUpgrade()) {
        HbJson modifiers = HbJson::array();
        for (const HbStatMod& mod : option.statMods) {
            HbJson modifier = unitStatModifier(mod, option.upgradeName, "model");
            // An empty object means unitStatModifier has already warned about the characteristic,
            // so the change is dropped and the upgrade stays.
            if (!modifier.empty()) modifiers.push_back(std::move(modifier));
        }
        HbJson entry = optionEntry("upgrade", "upg");
        // An upgrade that only changes stats has blank text and gets no ability profile.
        if (!isBlank(option.upgradeText)) {
            entry["profiles"] = HbJson::array(
                {abilityProfile("upgrade:" + optionKey, trimmed(option.upgradeName), option.upgradeText)});
        }
        if (!modifiers.empty()) entry["modifiers"] = std::move(modifiers);
        if (!weapons.empty()) entry["entryLinks"] = innerLinks(optionKey);
        return OptionNode{std::move(entry), false};
    }
    if (weapons.empty()) return std::nullopt;
    // One weapon needs no wrapper: the link carries the limits, the points and the cap itself. The
    // true flag tells emitWargear to file the node under entryLinks and not selectionEntries.
    if (weapons.size() == 1) {
        std::optional<HbJson> cap;
        if (option.maxPerUnit >= 1) cap = optionCap(option, optionKey);
        return OptionNode{weaponLink(optionKey, weapons[0].first, weapons[0].second, required, option.pts, cap), true};
    }
    HbJson entry = optionEntry("package", "pkg");
    entry["entryLinks"] = innerLinks(optionKey);
    return OptionNode{std::move(entry), false};
}

// linkKey feeds the ids of the link and of its limits, so it must differ for every link in the
// pack, while targetId may repeat. A link that is neither required nor capped gets no constraints;
// for a lone optional choice emitWargear adds the maximum itself.
HbJson HomebrewCompiler::weaponLink(const std::string& linkKey, const std::string& targetId, const std::string& name,
                                    bool required, std::int64_t pts, std::optional<HbJson> cap) const {
    HbJson link = {{"id", id("link:" + linkKey)},
                   {"name", name},
                   {"hidden", false},
                   {"type", "selectionEntry"},
                   {"import", true},
                   {"targetId", targetId}};
    if (required || cap) {
        HbJson limits = HbJson::array();
        // Minimum and maximum of 1 within the parent mean exactly one copy. The cap is a further
        // constraint with its own id and counts over the unit.
        if (required) {
            limits.push_back(constraint("min", 1, "parent", id("linkmin:" + linkKey)));
            limits.push_back(constraint("max", 1, "parent", id("linkmax:" + linkKey)));
        }
        if (cap) limits.push_back(std::move(*cap));
        link["constraints"] = std::move(limits);
    }
    if (pts > 0) link["costs"] = ptsCost(pts);
    return link;
}

// Names the option from its references, counting equal names in order of first appearance. Two
// "Sword" and one "Shield" give "2x Sword and Shield", and an upgrade called "Banner" with those
// weapons adds " and Banner".
std::string HomebrewCompiler::optionLabel(const HbWeaponOption& option) const {
    if (option.isUpgrade() && option.weapons.empty()) return trimmed(option.upgradeName);
    std::vector<std::pair<std::string, int>> counted;
    for (const HbWeaponRef& ref : option.weapons) {
        std::string name;
        // As in resolveWeaponRef, a non-empty pack weapon id takes precedence over the base weapon
        // name.
        if (ref.weaponId && !ref.weaponId->empty()) {
            const HbWeapon* weapon = pack_.weaponById(ref.weaponId);
            name = weapon ? weapon->name : "?";
        } else {
            name = ref.baseWeaponName.value_or("?");
        }
        auto it = std::find_if(counted.begin(), counted.end(), [&](const auto& c) { return c.first == name; });
        if (it == counted.end()) {
            counted.emplace_back(name, 1);
        } else {
            ++it->second;
        }
    }
    std::vector<std::string> parts;
    for (const auto& [name, count] : counted) parts.push_back(count > 1 ? std::to_string(count) + "x " + name : name);
    std::string label = join(parts, " and ");
    if (option.isUpgrade()) label += " and " + trimmed(option.upgradeName);
    return label;
}

// Returns the id a link must target and the name to show. A non-empty weaponId decides alone: when
// that weapon is gone, the base weapon fields are not tried. Otherwise the stored base id comes
// first and the name second.
std::optional<std::pair<std::string, std::string>> HomebrewCompiler::resolveWeaponRef(const HbWeaponRef& ref) {
    if (ref.weaponId && !ref.weaponId->empty()) {
        if (const HbWeapon* weapon = pack_.weaponById(ref.weaponId)) {
            return std::make_pair(HomebrewIds::weapon(pack_.id, weapon->id), weapon->name);
        }
        warnings_.push_back("A loadout references a deleted weapon; skipped.");
        return std::nullopt;
    }
    const std::string name = ref.baseWeaponName.value_or("");
    // The stored id counts only while the game data still has that entry; if the id is gone, the
    // lookup by name below can still find the weapon.
    if (ref.baseWeaponId && context_.rawEntry(*ref.baseWeaponId)) return std::make_pair(*ref.baseWeaponId, name);
    if (const std::string* official = context_.weaponIds.find(name)) return std::make_pair(*official, name);
    warnings_.push_back("Base weapon \"" + name + "\" not found in the game data; skipped.");
    return std::nullopt;
}

// Builds the shared entry that the weapon links target, under the same id that resolveWeaponRef
// returns. Rule links are gathered over all profiles in one map, so a keyword on two profiles
// gives one link. The game data's rules are tried before the pack's army rules.
HbJson HomebrewCompiler::weaponEntry(const HbWeapon& weapon) {
    OrderedTextMap<HbJson> ruleLinks;
    for (const HbWeaponProfile& profile : weapon.profiles) {
        std::size_t start = 0;
        const std::string& text = profile.keywords;
        // The last keyword has no comma after it, so find gives npos and min clamps it to the end.
        // For "A, B" the rounds yield "A" and "B", and start then moves to 5, past the size of 4,
        // which ends the loop.
        while (start <= text.size()) {
            const std::size_t comma = std::min(text.find(',', start), text.size());
            const std::string keyword = trimmed(std::string_view(text).substr(start, comma - start));
            start = comma + 1;
            if (keyword.empty()) continue;
            if (auto rule = keywordRuleName(keyword)) {
                // The lookup can be dereferenced without a test because keywordRuleName returns
                // only names taken from ruleIds.
                ruleLinks.add(*rule, HbJson{{"id", id("kwlink:" + weapon.id + ":" + *rule)},
                                            {"name", *rule},
                                            {"hidden", false},
                                            {"type", "rule"},
                                            {"targetId", *context_.ruleIds.find(*rule)}});
                continue;
            }
            // The first matching army rule in pack order wins here, while keywordRuleName prefers
            // the longest name.
            auto packRule = std::find_if(pack_.armyRules.begin(), pack_.armyRules.end(),
                                         [&](const HbRule& r) { return keywordMatchesRule(keyword, r.name); });
            if (packRule != pack_.armyRules.end()) {
                ruleLinks.add(packRule->name, HbJson{{"id", id("kwlink:" + weapon.id + ":" + packRule->id)},
                                                     {"name", mark(packRule->name)},
                                                     {"hidden", false},
                                                     {"type", "rule"},
                                                     {"targetId", HomebrewIds::rule(pack_.id, packRule->id)}});
                continue;
            }
            // Only the part before a colon identifies the keyword, so "Foo: 1" and "Foo: 2" share
            // one warning. The set belongs to the compiler, so the same keyword on another weapon
            // stays silent too.
            const std::string head = trimmed(std::string_view(keyword).substr(0, keyword.find(':')));
            if (warnedWeaponKeywords_.insert(head).second) {
                warnings_.push_back("Weapon keyword \"" + head +
                                    "\" has no rule in the game data; tapping it will show no description.");
            }
        }
    }

    // Both the constraint's id and the field the modifiers below change; the two must be the same
    // string or the steps would not reach the cap.
    const std::string capId = id("weaponcap:" + weapon.id);
    // The largest size of a pack unit that owns this weapon. It stays 0 when no unit owns it, and
    // then no steps are written.
    std::int64_t sizeBound = 0;
    for (const HbUnit& unit : pack_.units) {
        const bool carries = std::any_of(unit.weapons.begin(), unit.weapons.end(),
                                         [&](const HbWeapon& w) { return w.id == weapon.id; });
        if (carries) sizeBound = std::max(sizeBound, unit.effectiveMaxModels());
    }

    HbJson entry = {{"id", HomebrewIds::weapon(pack_.id, weapon.id)},
                    {"name", weapon.name},
                    {"type", "upgrade"},
                    {"import", true},
                    {"hidden", false},
                    {"collective", true}};
    if (weapon.maxPerUnit > 0) {
        entry["constraints"] = HbJson::array({constraint("max", weapon.maxPerUnit, "unit", capId, true)});
        if (weapon.perModels > 0) {
            // The cap grows by itself for every further `perModels` models the unit can hold.
            HbJson steps = HbJson::array();
            // With maxPerUnit 1, perModels 5 and a bound of 15, c takes 2 and 3: the cap rises to
            // 2 at 10 models and to 3 at 15. The count starts at 2 because the constraint itself
            // already covers the first 5 models.
            for (std::int64_t c = 2; c * weapon.perModels <= sizeBound; ++c) {
                HbJson condition = {{"type", "atLeast"}, {"value", c * weapon.perModels}, {"field", "selections"},
                                    {"scope", "unit"}, {"childId", "model"}, {"shared", true},
                                    {"includeChildSelections", true}};
                steps.push_back({{"type", "increment"},
                                 {"value", weapon.maxPerUnit},
                                 {"field", capId},
                                 {"conditions", HbJson::array({std::move(condition)})}});
            }
            entry["modifiers"] = std::move(steps);
        }
    }
    HbJson profiles = HbJson::array();
    for (std::size_t i = 0; i < weapon.profiles.size(); ++i) profiles.push_back(weaponProfile(weapon, i));
    entry["profiles"] = std::move(profiles);
    if (!ruleLinks.empty()) {
        HbJson infoLinks = HbJson::array();
        for (const auto& link : ruleLinks) infoLinks.push_back(link.second);
        entry["infoLinks"] = std::move(infoLinks);
    }
    return entry;
}

// The index is part of the profile's id, so two profiles of one weapon stay separate even under
// equal names.
HbJson HomebrewCompiler::weaponProfile(const HbWeapon& weapon, std::size_t index) {
    const HbWeaponProfile& p = weapon.profiles[index];
    std::string name = trimmed(p.name);
    // For a weapon "Axe", a blank profile name gives "Axe" and "Sweep" gives "Axe - Sweep", with
    // the arrow in front when one profile is to be selected. Names that already start with the
    // arrow or with the weapon's name are kept, so nothing is prefixed twice.
    if (name.empty()) {
        name = weapon.name;
    } else if (!startsWith(name, "\xe2\x9e\xa4") && !startsWith(lower(name), lower(weapon.name))) {
        name = std::string(weapon.selectOne ? "\xe2\x9e\xa4 " : "") + weapon.name + " - " + name;
    }
    const std::string type = p.melee ? "Melee Weapons" : "Ranged Weapons";
    // A melee profile writes the fixed range "Melee" whatever its range field holds, and its skill
    // goes under WS instead of BS.
    const HbValues values = {{"Range", p.melee ? std::string("Melee") : p.range},
                             {"A", p.attacks},
                             {p.melee ? "WS" : "BS", p.skill},
                             {"S", p.strength},
                             {"AP", p.ap},
                             {"D", p.damage},
                             {"Keywords", p.keywords}};
    return profile(type, name, "weapon:" + weapon.id + ":" + std::to_string(index), values);
}

// Ignores case and accepts the whole rule name or the name followed by a space, hyphen or colon.
// "Rapid Fire 2" matches "Rapid Fire", but "Blaster" does not match "Blast", because the next
// character is an "e".
bool HomebrewCompiler::keywordMatchesRule(std::string_view keyword, std::string_view ruleName) {
    const std::string k = lower(keyword);
    const std::string r = lower(ruleName);
    if (k == r) return true;
    // The size test also makes sure that the character read below exists.
    if (k.size() <= r.size() || !startsWith(k, r)) return false;
    const char next = k[r.size()];
    return next == ' ' || next == '-' || next == ':';
}

// The longest matching name wins whatever the table's order: with rules "Foo" and "Foo Bar", the
// keyword "Foo Bar 2" gives "Foo Bar". Among names of equal length the first one stays.
std::optional<std::string> HomebrewCompiler::keywordRuleName(std::string_view keyword) const {
    const std::string* best = nullptr;
    for (const auto& rule : context_.ruleIds) {
        if ((!best || rule.first.size() > best->size()) && keywordMatchesRule(keyword, rule.first)) best = &rule.first;
    }
    if (!best) return std::nullopt;
    return *best;
}

}  // namespace tallyhorn
