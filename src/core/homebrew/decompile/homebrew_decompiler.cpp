#include "core/homebrew/decompile/homebrew_decompiler.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <nlohmann/json.hpp>
#include <set>
#include <unordered_map>
#include <stdexcept>

#include <fmt/format.h>

#include "core/homebrew/compile/homebrew_compiler.h"
#include "core/util/text_utils.h"

namespace tallyhorn {

// Category names that unit() stores as categories; other names become free keywords. The match is
// exact, including case. "Epic Hero" is tested earlier there and sets a flag instead.
const std::vector<std::string> kHbRoleKeywords = {
    "Character", "Epic Hero", "Battleline", "Infantry",  "Mounted",   "Beast",     "Swarm",      "Monster",
    "Vehicle",   "Walker",    "Aircraft",   "Fly",       "Dedicated Transport",    "Transport",  "Fortification",
    "Towering",  "Titanic",   "Psyker",     "Grenades",  "Smoke",     "Jump Pack", "Drone"};

namespace {

// Bounds the combinations expandPackage builds from one entry, since they multiply: three groups
// of four weapons would already give 64.
constexpr std::size_t kLoadoutLimit = 12;
// Groups with exactly these names are passed over both when wargear is read and when left-out
// prices are looked for.
const std::vector<std::string> kExcludedGroups = {"Crusade",  "Weapon Modifications", "Enhancements",
                                                  "Enhancements - Upgrades", "Warlord", "Battle Traits",
                                                  "Battle Scars"};
// The stats that unitStats sets to blank first, so each is present even when the profile lacks it.
const std::vector<std::string> kStatNames = {"M", "T", "Sv", "W", "LD", "OC", "InSv"};

bool contains(const std::vector<std::string>& items, const std::string& item) {
    return std::find(items.begin(), items.end(), item) != items.end();
}

// A node that is no object, a missing key and a JSON null all give a null pointer, so callers need
// a single test. The result points into the node and is valid only as long as the node is.
const HbJson* member(const HbJson& node, const char* key) {
    if (!node.is_object()) return nullptr;
    auto it = node.find(key);
    return it == node.end() || it->is_null() ? nullptr : &*it;
}

// A text the steps need: present and a string.
std::string text(const HbJson& node, const char* key) {
    const HbJson* value = member(node, key);
    if (!value || !value->is_string()) throw HomebrewTypeError(std::string("Expected text in \"") + key + "\"");
    return value->get<std::string>();
}

// A text that may be absent or null, but is a string when present.
std::optional<std::string> optionalText(const HbJson& node, const char* key) {
    const HbJson* value = member(node, key);
    if (!value) return std::nullopt;
    if (!value->is_string()) throw HomebrewTypeError(std::string("Expected text in \"") + key + "\"");
    return value->get<std::string>();
}

// A number the steps need, truncated toward zero.
std::int64_t number(const HbJson& node, const char* key) {
    const HbJson* value = member(node, key);
    // A number written as a string, such as "3", is refused as well.
    if (!value || !value->is_number()) throw HomebrewTypeError(std::string("Expected a number in \"") + key + "\"");
    if (value->is_number_float()) return static_cast<std::int64_t>(std::trunc(value->get<double>()));
    return value->get<std::int64_t>();
}

// A value in its text form: strings as they are, numbers and booleans written out.
std::string textForm(const HbJson* value) {
    // Accepts null so that the result of member() can be passed straight in.
    if (!value || value->is_null()) return "";
    if (value->is_string()) return value->get<std::string>();
    return value->dump();
}

// Absent, null and non-boolean values count as false, so the string "true" does too.
bool isTrue(const HbJson& node, const char* key) {
    const HbJson* value = member(node, key);
    return value && value->is_boolean() && value->get<bool>();
}

bool is(const HbJson& node, const char* key, const char* expected) {
    const HbJson* value = member(node, key);
    return value && value->is_string() && value->get<std::string>() == expected;
}

// A missing or null name gives an empty text, but a name that is not a string still throws.
std::string optionalName(const HbJson& node) { return optionalText(node, "name").value_or(""); }

std::string trimmed(std::string_view value) { return std::string(TextUtils::trim(value)); }

std::string lower(std::string value) {
    // The parameter is unsigned because std::tolower is undefined for negative values, which the
    // bytes of non-ASCII text can be where char is signed.
    std::transform(value.begin(), value.end(), value.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return value;
}

}  // namespace

// Gives an empty list when the key is absent or holds no array, and drops items that are not
// objects, so loops need no checks of their own. The pointers refer into the raw game data, which
// must stay alive and unchanged while they are used.
std::vector<HomebrewDecompiler::Node> HomebrewDecompiler::list(const HbJson& node, const char* key) {
    std::vector<Node> out;
    const HbJson* value = member(node, key);
    if (!value || !value->is_array()) return out;
    for (const HbJson& item : *value) {
        if (item.is_object()) out.push_back(&item);
    }
    return out;
}

// Reads the first cost named "pts". nullopt means that no price is stated, which is not the same
// as 0: callers use it to fall back from a link to its target.
std::optional<std::int64_t> HomebrewDecompiler::pts(const HbJson& node) {
    for (Node cost : list(node, "costs")) {
        if (!is(*cost, "name", "pts")) continue;
        const HbJson* value = member(*cost, "value");
        if (!value) return std::nullopt;
        return number(*cost, "value");
    }
    return std::nullopt;
}

// The entry's own modifiers come first, then those of its modifier groups, one level deep.
std::vector<HomebrewDecompiler::Node> HomebrewDecompiler::allModifiers(const HbJson& node) {
    std::vector<Node> out = list(node, "modifiers");
    for (Node group : list(node, "modifierGroups")) {
        for (Node modifier : list(*group, "modifiers")) out.push_back(modifier);
    }
    return out;
}

// Turns the name-to-id table round so that category ids in links and conditions can be shown as
// names. Should two names share an id, the later one wins.
std::unordered_map<std::string, std::string> HomebrewDecompiler::categoryNames() const {
    std::unordered_map<std::string, std::string> names;
    for (const auto& [name, id] : context_.categoryIds) names[id] = name;
    return names;
}

// Joins the characteristics with line breaks. One without text still adds its empty line.
std::string HomebrewDecompiler::description(const HbJson& profile) {
    std::string out;
    bool first = true;
    for (Node c : list(profile, "characteristics")) {
        if (!first) out += "\n";
        first = false;
        out += textForm(member(*c, "$text"));
    }
    return out;
}

// Recognises the Leader or Support profile that the compiler writes from a unit's targets, so it
// is not imported as an ability and then generated a second time. Both the name and the opening
// words must match, so an ability with another text under that name is kept.
bool HomebrewDecompiler::isGeneratedAttachProfile(const HbJson& profile) {
    const std::string name = optionalName(profile);
    if (name != "Leader" && name != "Support") return false;
    // Asking the compiler for the text without targets gives the fixed opening, so the wording is
    // kept in one place. Trailing space is cut so that the comparison does not depend on what
    // separates the opening from the targets.
    std::string lead = HomebrewCompiler::attachTargetsText({});
    while (!lead.empty() && std::isspace(static_cast<unsigned char>(lead.back()))) lead.pop_back();
    return description(profile).rfind(lead, 0) == 0;
}

DecompileResult HomebrewDecompiler::decompile(const std::string& baseEntryId) {
    warnings_.clear();
    pendingOptions_.clear();
    const HbJson* entry = context_.rawEntry(baseEntryId);
    if (!entry) throw std::invalid_argument("Base entry " + baseEntryId + " not found");
    HbUnit result = unit(*entry);
    warnDroppedPricedChoices(*entry, result);
    return DecompileResult{std::move(result), warnings_};
}

// Walks the raw entry again and warns once per name about priced choices of the default build that
// the finished unit does not hold. Raw choices and pack contents are compared by name.
void HomebrewDecompiler::warnDroppedPricedChoices(const HbJson& entry, const HbUnit& unit) {
    // What the pack unit holds, by name: its models, slots, upgrades and weapons; and the
    // upgrades it holds only as optional extras, which its default build does not take.
    std::set<std::string> carried, optionalOnly;
    for (const HbWeapon& w : unit.weapons) carried.insert(w.name);
    for (const HbModelType& model : unit.models) {
        carried.insert(model.name);
        for (const HbWargearSlot& slot : model.wargear) {
            // The name of an optional slot is not counted as carried, because a default build of
            // the pack unit leaves that slot empty.
            if (!slot.optional) carried.insert(slot.name);
            for (const HbWeaponOption& option : slot.options) {
                (slot.optional ? optionalOnly : carried).insert(option.upgradeName);
                for (const HbWeaponRef& ref : option.weapons)
                    if (ref.baseWeaponName) carried.insert(*ref.baseWeaponName);
            }
        }
    }
    // A required choice with a price of its own, taken by every default build, that the pack
    // unit does not hold: the compiled unit would cost less without a word.
    std::set<std::string> warned;
    auto leftOut = [&](const std::string& name, std::int64_t price) {
        // insert reports false for a name seen before, so a choice reached by several paths is
        // reported once.
        if (carried.count(name) || !warned.insert(name).second) return;
        warnings_.push_back(fmt::format("\"{}\" ({} points) is part of every \"{}\" but cannot be held by a pack "
                                        "unit; left out, the unit costs {} points less.",
                                        name, price, unit.name, price));
    };
    // A std::function, because the walk has to call itself by name.
    std::function<void(const HbJson&, int)> walk = [&](const HbJson& node, int depth) {
        // A link can lead back to an entry already on the path, and this limit is what ends such a
        // walk.
        if (depth > 8) return;
        // "placed" is the entry or link that stands in the unit, and "target" is what a link
        // points to, or null. Type comes from the target, name and price from the link first and
        // the target second, and limits from the placed node only.
        auto consider = [&](const HbJson& placed, const HbJson* target) {
            const HbJson& e = target ? *target : placed;
            // Models belong to the composition, which modelType reads together with their points.
            if (is(e, "type", "model")) return;
            const std::string name = optionalText(placed, "name").value_or(optionalName(e));
            // A price stated on the link wins even when it is 0; the target's price counts only
            // when the link has none.
            const std::int64_t price = pts(placed).value_or(target ? pts(*target).value_or(0) : 0);
            bool required = false;
            for (Node c : list(placed, "constraints"))
                if (is(*c, "type", "min") && is(*c, "scope", "parent") && is(*c, "field", "selections") &&
                    number(*c, "value") > 0)
                    required = true;
            if (required && price > 0) leftOut(name, price);
        };
        for (Node e : list(node, "selectionEntries")) {
            consider(*e, nullptr);
            walk(*e, depth + 1);
        }
        for (Node l : list(node, "entryLinks")) {
            if (!is(*l, "type", "selectionEntry")) continue;
            Node target = linkTarget(*l);
            if (!target) continue;
            consider(*l, target);
            // Choices nested in a linked entry stand on the target, so the walk goes on there.
            walk(*target, depth + 1);
        }
        for (Node g : list(node, "selectionEntryGroups")) {
            if (contains(kExcludedGroups, optionalName(*g))) continue;
            // A group left empty is given its default entry, and when every entry is priced the
            // first one: a priced choice of every default build too, which the pack unit holds
            // only as an optional extra.
            const auto entries = list(*g, "selectionEntries");
            // An absent default compares unequal to "none", so only a group that states it is
            // taken to start empty.
            const bool noneByDefault = optionalText(*g, "defaultSelectionEntryId") == std::optional<std::string>("none");
            // The test for an empty list is needed because all_of is true for no items, and the
            // code below reads the first entry.
            const bool allPriced = !entries.empty() && std::all_of(entries.begin(), entries.end(), [](Node e) {
                return pts(*e).value_or(0) > 0;
            });
            if (!noneByDefault && allPriced && optionalOnly.count(optionalName(*entries.front())))
                leftOut(optionalName(*entries.front()), pts(*entries.front()).value_or(0));
            walk(*g, depth + 1);
        }
    };
    walk(entry, 0);
}

// Fills the unit in an order that matters: the name comes first because category links, keywords
// and warnings are compared with it or quote it, and the base points come before the warnings
// about points changes. Composition comes last and adds weapons to the unit while it reads each
// model's wargear.
HbUnit HomebrewDecompiler::unit(const HbJson& entry) {
    HbUnit u;
    u.name = text(entry, "name");
    u.replacesEntryId = text(entry, "id");
    u.replacesName = u.name;
    // Removes whatever categories a new unit starts with, so that only those of the entry remain.
    u.categories.clear();
    const auto names = categoryNames();

    for (Node link : list(entry, "categoryLinks")) {
        std::string name = optionalName(*link);
        // A link without a name is named through its target id. An unknown id leaves the name
        // empty, and the next test skips it.
        if (!member(*link, "name")) {
            const std::string target = optionalText(*link, "targetId").value_or("");
            auto it = names.find(target);
            name = it == names.end() ? "" : it->second;
        }
        // The unit's own name and its factions are not kept as keywords. Leader and Warlord are
        // read elsewhere, from the associations and from the Warlord link below.
        if (name.empty() || name == u.name || name == "Leader" || name == "Warlord" || name.rfind("Faction:", 0) == 0)
            continue;
        if (name == "Epic Hero") {
            u.epicHero = true;
        } else if (contains(kHbRoleKeywords, name)) {
            // The primary category moves to the front, and the others keep the order of their
            // links.
            if (isTrue(*link, "primary")) u.categories.insert(u.categories.begin(), name);
            else u.categories.push_back(name);
        } else {
            u.keywords.push_back(name);
        }
    }

    // "Must be your Warlord": a minimum on the Warlord link, or a modifier that raises it.
    std::vector<Node> warlordHolders{&entry};
    // The Warlord link can stand on the unit or on one of its direct models, so both are searched.
    for (Node child : list(entry, "selectionEntries")) {
        if (is(*child, "type", "model")) warlordHolders.push_back(child);
    }
    for (Node holder : warlordHolders) {
        for (Node link : list(*holder, "entryLinks")) {
            if (!is(*link, "name", "Warlord")) continue;
            // Keyed by constraint id, because a modifier names the constraint it changes in its
            // field.
            std::unordered_map<std::string, std::int64_t> minimums;
            for (Node c : list(*link, "constraints")) {
                if (is(*c, "type", "min")) minimums[optionalText(*c, "id").value_or("")] = number(*c, "value");
            }
            std::vector<Node> raising;
            for (Node m : list(*link, "modifiers")) {
                const std::string field = optionalText(*m, "field").value_or("");
                // Passes over modifiers that change something other than a minimum, such as a
                // maximum, and those that neither set nor increment.
                if (!minimums.count(field) || !(is(*m, "type", "set") || is(*m, "type", "increment"))) continue;
                if (number(*m, "value") > 0) raising.push_back(m);
            }
            const bool atLeastOne = std::any_of(minimums.begin(), minimums.end(), [](const auto& m) { return m.second >= 1; });
            // A minimum of 0 that a modifier sets to 1 counts as well as a plain minimum of 1.
            if (atLeastOne || !raising.empty()) u.mustBeWarlord = true;
            for (Node m : raising) {
                bool conditional = !list(*m, "conditionGroups").empty();
                for (Node c : list(*m, "conditions")) {
                    // "At least 0" holds for any count, so it does not make the rule conditional;
                    // any other condition does.
                    if (!(is(*c, "type", "atLeast") && number(*c, "value") == 0)) conditional = true;
                }
                if (conditional) {
                    warnings_.push_back(
                        "\"Must be your Warlord\" only applies under a condition that cannot be imported; it is now "
                        "unconditional.");
                    // One warning for a link is enough, however many of its modifiers are
                    // conditional.
                    break;
                }
            }
        }
    }

    u.basePoints = pts(entry).value_or(0);
    // Stays 0 when the entry has no maximum over the whole force.
    u.maxPerArmy = 0;
    for (Node c : list(entry, "constraints")) {
        if (is(*c, "type", "max") && is(*c, "field", "selections") && is(*c, "scope", "force"))
            u.maxPerArmy = number(*c, "value");
    }

    // Without the id of the points cost type no modifier can be recognised as a points change, and
    // the loop skips them all.
    const std::optional<std::string> ptsId = context_.costTypeId();
    for (Node m : allModifiers(entry)) {
        if (!ptsId || optionalText(*m, "field") != ptsId) continue;
        // Noted before the modifier is read, so that the end of the loop can tell whether it was
        // taken as a size tier or as the duplicate tax.
        const std::size_t tiersBefore = u.pointsTiers.size();
        const std::int64_t taxBefore = u.duplicateTaxPts;
        if (is(*m, "type", "set")) {
            for (Node c : list(*m, "conditions")) {
                if (is(*c, "childId", "model") && is(*c, "type", "greaterThan")) {
                    // The condition is "greater than", so the tier starts one model later: more
                    // than 5 models with the value 200 gives 200 points from 6 models on.
                    u.pointsTiers.push_back(HbPointsTier{number(*c, "value") + 1, number(*m, "value")});
                    break;
                }
            }
        }
        if (is(*m, "type", "increment")) {
            // The tax is looked for in the first local condition group found, and a "before"
            // condition inside it marks it as the duplicate tax.
            Node tax = nullptr;
            for (Node g : list(*m, "conditionGroups")) {
                const auto locals = list(*g, "localConditionGroups");
                if (!locals.empty()) {
                    tax = locals.front();
                    break;
                }
            }
            const auto conditions = tax ? list(*tax, "conditions") : std::vector<Node>{};
            if (std::any_of(conditions.begin(), conditions.end(), [](Node c) { return is(*c, "type", "before"); })) {
                u.duplicateTaxPts = number(*m, "value");
                // The group counts earlier copies, so a value of 2 means the tax starts with copy
                // 3.
                u.duplicateTaxFromCopy = number(*tax, "value") + 1;
            }
        }
        // A surcharge or discount by the list's main catalogue alone (an allied unit outside its
        // own army) is a points change of the pack unit.
        const auto conditions = list(*m, "conditions");
        // Exactly one condition and no groups or repeats are allowed, because HbPointsChange holds
        // one catalogue and a fixed amount and could not express more.
        if ((is(*m, "type", "increment") || is(*m, "type", "decrement")) && conditions.size() == 1 &&
            list(*m, "conditionGroups").empty() && list(*m, "repeats").empty() &&
            is(*conditions[0], "scope", "primary-catalogue") &&
            (is(*conditions[0], "type", "instanceOf") || is(*conditions[0], "type", "notInstanceOf"))) {
            // Discounts are stored as negative points: a decrement of 10 becomes -10.
            // "notInstanceOf" is kept as the flag for another main catalogue.
            const std::int64_t amount = number(*m, "value");
            u.pointsChanges.push_back(HbPointsChange{.pts = is(*m, "type", "increment") ? amount : -amount,
                                                    .catalogueId = optionalText(*conditions[0], "childId").value_or(""),
                                                    .otherMainCatalogue = is(*conditions[0], "type", "notInstanceOf")});
            // Skips the warning below, since the change has been carried over.
            continue;
        }
        // Any other points change that is neither a size tier nor the duplicate tax (a discount
        // beside some unit) has no place in a pack unit: the price would change without a word.
        if (u.pointsTiers.size() == tiersBefore && u.duplicateTaxPts == taxBefore)
            warnings_.push_back(fmt::format("The points change \"{} {}\" of \"{}\" applies under a condition that "
                                            "cannot be imported; left out, the unit costs {} points.",
                                            optionalText(*m, "type").value_or(""), textForm(member(*m, "value")),
                                            u.name, u.basePoints));
    }

    collectAbilities(entry, u);

    // Linked ability profiles become abilities. Linked rules become core abilities or, when a
    // modifier sets whether they are hidden, rules that depend on a leader.
    for (Node link : list(entry, "infoLinks")) {
        if (is(*link, "type", "profile")) {
            const HbJson* profile = context_.rawProfile(optionalText(*link, "targetId").value_or(""));
            if (!profile || !is(*profile, "typeName", "Abilities")) continue;
            HbAbility ability;
            const std::optional<std::string> linkName = optionalText(*link, "name");
            // The link's name wins over the shared profile's. Without either, text() throws.
            ability.name = linkName ? *linkName : text(*profile, "name");
            ability.description = description(*profile);
            u.abilities.push_back(std::move(ability));
        } else if (is(*link, "type", "rule")) {
            std::string name = optionalName(*link);
            if (name == "Leader") continue;
            const auto modifiers = list(*link, "modifiers");
            // The value of a rule is appended to its name by a modifier, so a rule "Foo" with the
            // appended value 6 is read as "Foo 6". Only the first such modifier counts.
            for (Node m : modifiers) {
                if (is(*m, "type", "append") && is(*m, "field", "name")) {
                    name += " " + textForm(member(*m, "value"));
                    break;
                }
            }
            const auto hide = std::find_if(modifiers.begin(), modifiers.end(),
                                           [](Node m) { return is(*m, "type", "set") && is(*m, "field", "hidden"); });
            // With no modifier on its hidden state the rule always applies, which makes it a core
            // ability.
            if (hide == modifiers.end()) {
                u.coreAbilities.push_back(name);
                continue;
            }
            std::optional<std::string> leader;
            const auto conditions = list(**hide, "conditions");
            // The one form understood is a single condition that hides the rule while fewer than a
            // number of associations with a child exist. Anything else leaves leader empty and
            // ends in the warning below.
            if (conditions.size() == 1 && is(*conditions[0], "field", "associations") &&
                is(*conditions[0], "type", "lessThan")) {
                auto it = names.find(optionalText(*conditions[0], "childId").value_or(""));
                leader = it != names.end() ? std::optional(it->second) : optionalText(*conditions[0], "childName");
            }
            // The leader must be a unit the game data knows, either by its exact name or with a
            // bracketed addition, so "Foo" also finds "Foo [Bar]".
            const bool known = leader && std::any_of(context_.rootUnitIds.begin(), context_.rootUnitIds.end(), [&](const auto& root) {
                                   return root.first == *leader || root.first.rfind(*leader + " [", 0) == 0;
                               });
            if (known) {
                u.conditionalRules.push_back(HbConditionalRule{name, *leader});
            } else {
                warnings_.push_back("\"" + name + "\" is only granted under a condition that cannot be imported; left out.");
            }
        }
    }

    // Rules written into the entry itself become abilities. A missing or null description is
    // stored as empty text, while a missing name throws.
    for (Node rule : list(entry, "rules")) {
        HbAbility ability;
        ability.name = text(*rule, "name");
        ability.description = member(*rule, "description") ? text(*rule, "description") : "";
        u.abilities.push_back(std::move(ability));
    }

    for (Node association : list(entry, "associations")) {
        if (!is(*association, "action", "group")) continue;
        // Recursive, because the units that can be led may stand at any depth of the nested
        // condition groups.
        std::function<void(const HbJson&)> collect = [&](const HbJson& node) {
            for (Node c : list(node, "conditions")) {
                if (is(*c, "type", "instanceOf")) {
                    auto it = names.find(optionalText(*c, "childId").value_or(""));
                    const std::optional<std::string> target =
                        it != names.end() ? std::optional(it->second) : optionalText(*c, "childName");
                    // The same unit may be named in several branches, so duplicates are left out
                    // and the first position is kept.
                    if (target && !contains(u.leaderTargets, *target)) u.leaderTargets.push_back(*target);
                }
                // A condition on the leader's own equipment has no place in the list of targets,
                // so it is only reported.
                if (isTrue(*c, "queryFromSelf"))
                    warnings_.push_back("Leader condition on own wargear (\"" + optionalText(*c, "childName").value_or("") +
                                        "\") not carried over.");
            }
            for (Node g : list(node, "conditionGroups")) collect(*g);
        };
        collect(*association);
    }

    // Composition.
    const auto groups = compositionGroups(entry);
    // Size options are tested before the other shapes because their models stand inside the
    // entries of a group, where compositionGroups does not look; such a unit could otherwise pass
    // for a single model.
    const Node sizeGroup = sizeOptionGroup(entry);
    std::vector<Node> directModels;
    for (Node child : list(entry, "selectionEntries")) {
        if (is(*child, "type", "model")) directModels.push_back(child);
    }
    const bool isUnit = is(entry, "type", "unit");
    std::int64_t minTotal = 0;
    std::int64_t maxTotal = 0;
    auto countDirect = [&](HbModelType& model) {
        // A model with both limits at 0 counts as exactly one.
        if (model.min == 0 && model.max == 0) model.min = model.max = 1;
        minTotal += model.min;
        // Without a maximum the minimum stands in for it, so a minimum of 2 and a maximum of 0 add
        // 2 to both totals.
        maxTotal += model.max < 1 ? model.min : model.max;
    };
    if (sizeGroup) {
        decompileSizeOptions(*sizeGroup, u);
    } else if (isUnit && groups.empty() && !directModels.empty()) {
        for (Node m : directModels) {
            // With no group to name a default, the first direct model becomes the default one.
            HbModelType model = modelType(*m, *m, u, u.models.empty());
            countDirect(model);
            u.models.push_back(std::move(model));
        }
        // A unit has at least one model, and its maximum is never below its minimum.
        u.minModels = std::max<std::int64_t>(minTotal, 1);
        u.maxModels = std::max(maxTotal, u.minModels);
    } else if (is(entry, "type", "model") || groups.empty()) {
        // The entry itself is read as the one model and takes the unit's name, its stats and its
        // wargear. An entry of type "unit" that ends up here is reported below, since its models
        // were not found.
        u.minModels = u.maxModels = 1;
        HbModelType model;
        model.isDefault = true;
        model.name = u.name;
        model.stats = unitStats(entry);
        wargear(entry, model, u);
        u.models.push_back(std::move(model));
        if (groups.empty() && isUnit) warnings_.push_back("No model group found; treated as a single-model unit.");
    } else {
        for (Node g : groups) {
            // Left unset when the group states no limit, so that a stated 0 can be told from none.
            std::optional<std::int64_t> groupMin, groupMax;
            for (Node c : list(*g, "constraints")) {
                if (!is(*c, "scope", "parent") || !is(*c, "field", "selections")) continue;
                if (is(*c, "type", "min")) groupMin = number(*c, "value");
                if (is(*c, "type", "max")) groupMax = number(*c, "value");
            }
            const std::string defaultId = optionalText(*g, "defaultSelectionEntryId").value_or("");
            std::int64_t sumMin = 0, sumMax = 0;
            for (const auto& [model, source] : modelEntries(*g)) {
                // The default id may name the model's own entry or the link that places it, so
                // both are compared.
                const bool isDefault = !defaultId.empty() && (optionalText(*model, "id") == defaultId ||
                                                              optionalText(*source, "id") == defaultId);
                HbModelType type = modelType(*model, *source, u, isDefault);
                sumMin += type.min;
                sumMax += type.max;
                u.models.push_back(std::move(type));
            }
            // The group's own limits take the place of the sum of its models. Two models of 0 to
            // 10 sum to 20, but a group maximum of 10 counts as 10.
            minTotal += groupMin.value_or(sumMin);
            maxTotal += groupMax.value_or(sumMax);
        }
        for (Node m : directModels) {
            HbModelType model = modelType(*m, *m, u, false);
            countDirect(model);
            // Each direct model goes in front of the models read so far, ahead of those from the
            // groups.
            u.models.insert(u.models.begin(), std::move(model));
        }
        u.minModels = std::max<std::int64_t>(minTotal, 1);
        u.maxModels = std::max(maxTotal, u.minModels);
        // The models need a default one, so the first takes the role when no group named any.
        if (!u.models.empty() &&
            std::none_of(u.models.begin(), u.models.end(), [](const HbModelType& m) { return m.isDefault; }))
            u.models.front().isDefault = true;
    }
    return u;
}

// Reads the profiles written on the entry itself; shared ones arrive through the info links in
// unit(). Profiles that are neither abilities nor transport are passed over here, since stats and
// weapons are read elsewhere.
void HomebrewDecompiler::collectAbilities(const HbJson& entry, HbUnit& unit) {
    for (Node profile : list(entry, "profiles")) {
        if (is(*profile, "typeName", "Abilities")) {
            if (isGeneratedAttachProfile(*profile)) continue;
            HbAbility ability;
            ability.name = text(*profile, "name");
            ability.description = description(*profile);
            unit.abilities.push_back(std::move(ability));
        } else if (is(*profile, "typeName", "Transport")) {
            // The characteristics are joined with spaces into one text. A second transport profile
            // would replace the first.
            std::string capacity;
            bool first = true;
            for (Node c : list(*profile, "characteristics")) {
                if (!first) capacity += " ";
                first = false;
                capacity += textForm(member(*c, "$text"));
            }
            unit.transportCapacity = capacity;
        }
    }
}

// Finds the first group whose entries are whole compositions, meaning entries that are no models
// but hold some. At least two are needed, since a single one offers no choice of size.
HomebrewDecompiler::Node HomebrewDecompiler::sizeOptionGroup(const HbJson& entry) const {
    for (Node group : list(entry, "selectionEntryGroups")) {
        int sized = 0;
        for (Node e : list(*group, "selectionEntries")) {
            if (!is(*e, "type", "model") && !modelEntries(*e).empty()) ++sized;
        }
        if (sized >= 2) return group;
    }
    return nullptr;
}

// Turns each visible entry of the group into a size option with a price and a count for each
// model. A model type is created once per name, from the first option that holds it, so later
// options only add counts.
void HomebrewDecompiler::decompileSizeOptions(const HbJson& group, HbUnit& unit) {
    for (Node e : list(group, "selectionEntries")) {
        if (isTrue(*e, "hidden")) continue;
        HbSizeOption option;
        option.name = optionalName(*e);
        option.pts = pts(*e).value_or(0);
        for (const auto& [model, source] : modelEntries(*e)) {
            const std::optional<std::string> sourceName = optionalText(*source, "name");
            // The same rule as in modelType, link name first, so that the name in the counts
            // matches the name of the model type.
            const std::string name = sourceName ? *sourceName : text(*model, "name");
            if (std::none_of(unit.models.begin(), unit.models.end(), [&](const HbModelType& m) { return m.name == name; }))
                unit.models.push_back(modelType(*model, *source, unit, unit.models.empty()));
            HbSizeCount count;
            count.modelName = name;
            // The limits come from the link or entry that places the model in this option, since
            // they differ from one size to the next.
            for (Node c : list(*source, "constraints")) {
                if (!is(*c, "scope", "parent") || !is(*c, "field", "selections")) continue;
                if (is(*c, "type", "min")) count.min = number(*c, "value");
                if (is(*c, "type", "max")) count.max = number(*c, "value");
            }
            count.pts = pts(*source).value_or(0);
            option.counts.push_back(std::move(count));
        }
        // An entry without models is no size and is left out.
        if (!option.counts.empty()) unit.sizeOptions.push_back(std::move(option));
    }
    // The effective sizes are asked for only after all the options are in place.
    unit.minModels = unit.effectiveMinModels();
    unit.maxModels = unit.effectiveMaxModels();
    // modelType filled these limits from the first option that holds the model; from here on the
    // counts of each option hold them.
    for (HbModelType& model : unit.models) model.min = model.max = 0;
}

// Finds the groups that hold models. Such a group is taken whole and its children are not visited,
// because modelEntries already reads one nested level and its models would be counted twice.
// Otherwise the search goes down one level and stops there.
std::vector<HomebrewDecompiler::Node> HomebrewDecompiler::compositionGroups(const HbJson& entry) const {
    std::vector<Node> found;
    std::function<void(Node, int)> visit = [&](Node group, int depth) {
        if (!modelEntries(*group).empty()) {
            found.push_back(group);
        } else if (depth == 0) {
            for (Node child : list(*group, "selectionEntryGroups")) visit(child, 1);
        }
    };
    for (Node group : list(entry, "selectionEntryGroups")) visit(group, 0);
    return found;
}

// Gives null both for a link without a target id and for an id the game data does not have.
HomebrewDecompiler::Node HomebrewDecompiler::linkTarget(const HbJson& link) const {
    auto it = context_.rawEntries.find(optionalText(link, "targetId").value_or(""));
    return it == context_.rawEntries.end() ? nullptr : it->second;
}

// Pairs each model with its source, the node that places it: the link, or the entry itself when it
// stands there directly. Stats and wargear come from the first, limits and price overrides from
// the second. Direct entries come before links, and nested groups follow, one level deep.
std::vector<HomebrewDecompiler::ModelPair> HomebrewDecompiler::modelEntries(const HbJson& node) const {
    std::vector<ModelPair> pairs;
    auto collect = [&](const HbJson& n) {
        for (Node e : list(n, "selectionEntries")) {
            if (is(*e, "type", "model")) pairs.emplace_back(e, e);
        }
        for (Node l : list(n, "entryLinks")) {
            if (!is(*l, "type", "selectionEntry")) continue;
            Node target = linkTarget(*l);
            if (target && is(*target, "type", "model")) pairs.emplace_back(target, l);
        }
    };
    collect(node);
    for (Node group : list(node, "selectionEntryGroups")) collect(*group);
    return pairs;
}

// Combines a model entry with the link that places it. Name and price prefer the link and fall
// back to the entry, limits come from the link alone, and stats, keywords and wargear come from
// the entry. Reading the wargear may add weapons to the unit.
HbModelType HomebrewDecompiler::modelType(const HbJson& model, const HbJson& source, HbUnit& unit, bool isDefault) {
    HbModelType type;
    type.isDefault = isDefault;
    const std::optional<std::string> sourceName = optionalText(source, "name");
    type.name = sourceName ? *sourceName : text(model, "name");
    type.stats = unitStats(model);
    type.pts = pts(source).value_or(pts(model).value_or(0));
    for (Node c : list(source, "constraints")) {
        if (!is(*c, "scope", "parent") || !is(*c, "field", "selections")) continue;
        if (is(*c, "type", "min")) type.min = number(*c, "value");
        if (is(*c, "type", "max")) type.max = number(*c, "value");
    }
    for (Node link : list(model, "categoryLinks")) {
        const std::string name = optionalName(*link);
        // The unit's own name and its factions describe the whole unit and are not kept as
        // keywords of one model.
        if (name.empty() || name == unit.name || name.rfind("Faction:", 0) == 0) continue;
        type.keywords.push_back(name);
    }
    wargear(model, type, unit);
    return type;
}

// Uses the first "Unit" profile on the node itself and looks at linked profiles only when there is
// none. Without any profile the stats stay blank.
HbStats HomebrewDecompiler::unitStats(const HbJson& node) const {
    HbStats stats;
    for (const std::string& name : kStatNames) stats.set(name, "");
    Node profile = nullptr;
    for (Node p : list(node, "profiles")) {
        if (is(*p, "typeName", "Unit")) {
            profile = p;
            break;
        }
    }
    if (!profile) {
        for (Node link : list(node, "infoLinks")) {
            if (!is(*link, "type", "profile")) continue;
            const HbJson* shared = context_.rawProfile(optionalText(*link, "targetId").value_or(""));
            if (shared && is(*shared, "typeName", "Unit")) {
                profile = shared;
                break;
            }
        }
    }
    if (!profile) return stats;
    // A characteristic outside the usual names is stored as well, and one without text becomes
    // blank.
    for (Node c : list(*profile, "characteristics")) stats.set(text(*c, "name"), textForm(member(*c, "$text")));
    return stats;
}

// ---- Wargear --------------------------------------------------------------------------------

bool HomebrewDecompiler::isWeapon(const HbJson& entry) {
    // Only profiles on the entry itself count, so an entry that merely contains or links weapons
    // is no weapon and is read as a package by optionFromEntry.
    const auto profiles = list(entry, "profiles");
    return std::any_of(profiles.begin(), profiles.end(), [](Node p) {
        return is(*p, "typeName", "Ranged Weapons") || is(*p, "typeName", "Melee Weapons");
    });
}

// A maximum within the parent makes the group a choice. A negative maximum does not count as a
// limit.
bool HomebrewDecompiler::isChoiceGroup(const HbJson& group) {
    const auto constraints = list(group, "constraints");
    return std::any_of(constraints.begin(), constraints.end(), [](Node c) {
        return is(*c, "type", "max") && is(*c, "scope", "parent") && number(*c, "value") >= 0;
    });
}

namespace {

// With positiveOnly a minimum of 0 does not count. slotFromGroup asks this way, so a group whose
// minimum is 0 stays optional.
bool hasParentMinimum(const std::vector<const HbJson*>& constraints, bool positiveOnly) {
    return std::any_of(constraints.begin(), constraints.end(), [&](const HbJson* c) {
        return is(*c, "type", "min") && is(*c, "scope", "parent") && (!positiveOnly || number(*c, "value") > 0);
    });
}

HbWeaponOption weaponOption(HbWeaponRef ref, std::int64_t points) {
    HbWeaponOption option;
    option.weapons = {std::move(ref)};
    option.pts = points;
    return option;
}

}  // namespace

// optionFromEntry returns one option and leaves further loadouts of the same entry in
// pendingOptions_. They are placed right behind it here, which must happen before the next slot is
// read, or they would end up there.
void HomebrewDecompiler::appendWithPending(std::vector<HbWeaponOption>& options, HbWeaponOption option) {
    options.push_back(std::move(option));
    for (HbWeaponOption& pending : pendingOptions_) options.push_back(std::move(pending));
    // Moving the options out leaves empty shells in the vector, which have to be removed.
    pendingOptions_.clear();
}

// Adds slots to the model in the order weapon links, entries, groups. A choice group becomes one
// slot. Any other group is read by recursion, as if its contents stood directly on the model, so
// each of its choices gets a slot.
void HomebrewDecompiler::wargear(const HbJson& node, HbModelType& model, HbUnit& unit) {
    for (Node link : list(node, "entryLinks")) {
        if (!is(*link, "type", "selectionEntry")) continue;
        Node target = linkTarget(*link);
        if (!target || !isWeapon(*target)) continue;
        HbWargearSlot slot;
        const std::optional<std::string> linkName = optionalText(*link, "name");
        slot.name = linkName ? *linkName : text(*target, "name");
        slot.optional = !hasParentMinimum(list(*link, "constraints"), false);
        slot.options = {weaponOption(weaponRef(*target, unit), pts(*link).value_or(0))};
        model.wargear.push_back(std::move(slot));
    }
    for (Node e : list(node, "selectionEntries")) {
        // Model entries belong to the composition and are read by unit().
        if (is(*e, "type", "model") || isTrue(*e, "hidden")) continue;
        std::optional<HbWeaponOption> option = optionFromEntry(*e, unit);
        if (!option) continue;
        HbWargearSlot slot;
        slot.name = optionalName(*e);
        slot.optional = !hasParentMinimum(list(*e, "constraints"), false);
        appendWithPending(slot.options, std::move(*option));
        model.wargear.push_back(std::move(slot));
    }
    for (Node g : list(node, "selectionEntryGroups")) {
        // A group that holds models is part of the composition, not wargear.
        if (contains(kExcludedGroups, optionalName(*g)) || !modelEntries(*g).empty()) continue;
        const auto entries = list(*g, "selectionEntries");
        // Groups whose entries hold models are size options, so they must not turn into slots.
        if (std::any_of(entries.begin(), entries.end(), [&](Node e) { return !modelEntries(*e).empty(); })) continue;
        if (isChoiceGroup(*g)) {
            if (auto slot = slotFromGroup(*g, unit)) model.wargear.push_back(std::move(*slot));
            continue;
        }
        // Remembered to see afterwards whether the recursion added exactly one slot.
        const std::size_t before = model.wargear.size();
        wargear(*g, model, unit);
        // A group without limits that holds one priced choice gives it to every default build
        // of the official unit; a pack slot is taken by default only when it is required.
        const bool noneByDefault = optionalText(*g, "defaultSelectionEntryId") == std::optional<std::string>("none");
        if (model.wargear.size() != before + 1 || noneByDefault || !list(*g, "constraints").empty()) continue;
        HbWargearSlot& slot = model.wargear.back();
        // A slot that is already required, offers several options or costs nothing stays as it was
        // read.
        if (!slot.optional || slot.options.size() != 1 || slot.options.front().pts <= 0) continue;
        slot.optional = false;
        warnings_.push_back(fmt::format("\"{}\" ({} points) is taken by every default \"{}\"; the pack unit holds it "
                                        "as required wargear, which cannot be left out.",
                                        slot.name.empty() ? slot.options.front().upgradeName : slot.name,
                                        slot.options.front().pts, unit.name));
    }
}

// Flattens links, entries and nested groups into the options of one slot. The default option moves
// to the front because emitWargear makes the first one the default. Gives nullopt when nothing in
// the group can be held as an option.
std::optional<HbWargearSlot> HomebrewDecompiler::slotFromGroup(const HbJson& group, HbUnit& unit) {
    std::vector<HbWeaponOption> options;
    std::optional<std::size_t> defaultIndex;
    const std::optional<std::string> defaultId = optionalText(group, "defaultSelectionEntryId");
    for (Node link : list(group, "entryLinks")) {
        if (!is(*link, "type", "selectionEntry")) continue;
        Node target = linkTarget(*link);
        if (!target) continue;
        // The index the next option will take. If the size has not grown afterwards, the link gave
        // no option and cannot be the default.
        const std::size_t before = options.size();
        if (isWeapon(*target)) {
            // A weapon is referenced directly at the price of the link, or 0 when the link states
            // none.
            options.push_back(weaponOption(weaponRef(*target, unit), pts(*link).value_or(0)));
        } else if (auto option = optionFromEntry(*target, unit, pts(*link))) {
            appendWithPending(options, std::move(*option));
        }
        // The default id may name the link or its target, and the first match stays. When an entry
        // brought several loadouts, the index points at the first of them.
        if (defaultId && options.size() > before && !defaultIndex &&
            (optionalText(*link, "id") == defaultId || optionalText(*link, "targetId") == defaultId))
            defaultIndex = before;
    }
    for (Node e : list(group, "selectionEntries")) {
        if (isTrue(*e, "hidden")) continue;
        const std::size_t before = options.size();
        if (auto option = optionFromEntry(*e, unit)) appendWithPending(options, std::move(*option));
        if (defaultId && options.size() > before && !defaultIndex && optionalText(*e, "id") == defaultId)
            defaultIndex = before;
    }
    for (Node child : list(group, "selectionEntryGroups")) {
        // Only the options of a nested group are kept. The name and the minimum of the slot come
        // from the outer group.
        if (auto slot = slotFromGroup(*child, unit)) {
            for (HbWeaponOption& option : slot->options) options.push_back(std::move(option));
        }
    }
    if (options.empty()) return std::nullopt;
    // With the options A, B and C and the default at index 2, the order becomes C, A, B. At index
    // 0 nothing has to move.
    if (defaultIndex && *defaultIndex > 0) {
        HbWeaponOption chosen = std::move(options[*defaultIndex]);
        options.erase(options.begin() + static_cast<std::ptrdiff_t>(*defaultIndex));
        options.insert(options.begin(), std::move(chosen));
    }
    HbWargearSlot slot;
    slot.name = optionalText(group, "name").value_or("Wargear");
    slot.optional = !hasParentMinimum(list(group, "constraints"), true);
    slot.options = std::move(options);
    return slot;
}

// Reads one entry as an option: a weapon by itself, a package of the weapons inside it, or, when
// it holds none, an upgrade with text or stat changes. A price passed in wins over the entry's
// own, even when it is 0. Further loadouts are left in pendingOptions_, so callers pass the result
// on through appendWithPending.
std::optional<HbWeaponOption> HomebrewDecompiler::optionFromEntry(const HbJson& entry, HbUnit& unit,
                                                                  std::optional<std::int64_t> points) {
    const std::int64_t cost = points ? *points : pts(entry).value_or(0);
    if (isWeapon(entry)) return weaponOption(weaponRef(entry, unit), cost);

    // Weapons that every loadout of this entry carries, as opposed to those chosen from its
    // groups.
    std::vector<HbWeaponRef> base;
    for (Node link : list(entry, "entryLinks")) {
        Node target = linkTarget(*link);
        if (target && isWeapon(*target)) base.push_back(weaponRef(*target, unit));
    }
    for (Node child : list(entry, "selectionEntries")) {
        if (isWeapon(*child)) base.push_back(weaponRef(*child, unit));
    }
    // One list of alternatives for each nested group; expandPackage then takes one weapon from
    // each list.
    std::vector<std::vector<HbWeaponRef>> packages;
    for (Node g : list(entry, "selectionEntryGroups")) {
        if (contains(kExcludedGroups, optionalName(*g))) continue;
        std::optional<HbWargearSlot> slot = slotFromGroup(*g, unit);
        if (!slot) continue;
        std::vector<HbWeaponRef> package;
        bool flattened = false;
        for (const HbWeaponOption& option : slot->options) {
            // An alternative is a single weapon here, so an option with several weapons or with an
            // upgrade cannot be kept whole. Its weapons become separate alternatives, and the
            // warning says so.
            if (option.weapons.size() > 1 || !trimmed(option.upgradeName).empty()) flattened = true;
            package.insert(package.end(), option.weapons.begin(), option.weapons.end());
        }
        if (flattened)
            warnings_.push_back("\"" + optionalName(entry) + "\": nested package options were flattened to their weapons.");
        packages.push_back(std::move(package));
    }

    // No weapon was found anywhere in the entry, so it can only be an upgrade.
    if (base.empty() && packages.empty()) {
        std::string upgradeText;
        for (Node profile : list(entry, "profiles")) {
            if (!is(*profile, "typeName", "Abilities")) continue;
            if (!upgradeText.empty()) upgradeText += "\n";
            upgradeText += description(*profile);
        }
        std::vector<HbStatMod> statMods;
        const auto charNames = unitCharNames();
        for (Node m : allModifiers(entry)) {
            auto it = charNames.find(optionalText(*m, "field").value_or(""));
            // Modifiers of anything but a unit characteristic, such as points or a limit, are
            // passed over.
            if (it == charNames.end()) continue;
            if (!(is(*m, "type", "increment") || is(*m, "type", "decrement") || is(*m, "type", "set"))) continue;
            statMods.push_back(HbStatMod{it->second, text(*m, "type"), textForm(member(*m, "value"))});
        }
        // Without text and stat changes nothing would be left to hold, so the entry gives no
        // option.
        if (upgradeText.empty() && statMods.empty()) return std::nullopt;
        HbWeaponOption option;
        option.upgradeName = text(entry, "name");
        option.upgradeText = std::move(upgradeText);
        option.statMods = std::move(statMods);
        option.pts = cost;
        return option;
    }

    if (!packages.empty()) {
        auto loadouts = expandPackage(base, packages, optionalName(entry));
        // A package of upgrades only leaves no loadout: the base weapons stand alone then.
        if (loadouts.empty()) loadouts.push_back(base);
        HbWeaponOption first;
        first.weapons = loadouts.front();
        first.pts = cost;
        // The loadouts are alternatives of the same entry, so each one costs the full price.
        for (std::size_t i = 1; i < loadouts.size(); ++i) {
            HbWeaponOption further;
            further.weapons = loadouts[i];
            further.pts = cost;
            pendingOptions_.push_back(std::move(further));
        }
        return first;
    }
    HbWeaponOption option;
    option.weapons = std::move(base);
    option.pts = cost;
    return option;
}

// Builds every combination of the base weapons with one weapon from each package. Base A with the
// packages B, C and D, E gives ABD, ABE, ACD and ACE in that order, so the first loadout takes the
// first weapon of each package.
std::vector<std::vector<HbWeaponRef>> HomebrewDecompiler::expandPackage(
    const std::vector<HbWeaponRef>& base, const std::vector<std::vector<HbWeaponRef>>& packages,
    const std::string& entryName) {
    std::vector<std::vector<HbWeaponRef>> loadouts{base};
    for (const auto& package : packages) {
        std::vector<std::vector<HbWeaponRef>> next;
        for (const auto& loadout : loadouts) {
            for (const HbWeaponRef& ref : package) {
                next.push_back(loadout);
                next.back().push_back(ref);
            }
        }
        // Checked after each package, before the next one can multiply the list further. Exactly
        // 12 loadouts still pass without a warning.
        if (next.size() > kLoadoutLimit) {
            warnings_.push_back("\"" + entryName + "\": more than " + std::to_string(kLoadoutLimit) +
                                " loadout combinations; kept the first " + std::to_string(kLoadoutLimit) + ".");
            next.resize(kLoadoutLimit);
            return next;
        }
        loadouts = std::move(next);
    }
    return loadouts;
}

// A shared entry of the game data is referenced by id and name. Any other weapon is copied into
// the unit once per name, and later entries with that name refer to the first copy.
HbWeaponRef HomebrewDecompiler::weaponRef(const HbJson& entry, HbUnit& unit) {
    const std::string name = text(entry, "name");
    const std::string id = text(entry, "id");
    HbWeaponRef ref;
    if (context_.sharedEntryIds.count(id)) {
        ref.baseWeaponName = name;
        ref.baseWeaponId = id;
        return ref;
    }
    auto same = std::find_if(unit.weapons.begin(), unit.weapons.end(), [&](const HbWeapon& w) { return w.name == name; });
    if (same != unit.weapons.end()) {
        ref.weaponId = same->id;
        return ref;
    }
    HbWeapon weapon;
    weapon.name = name;
    // Removes any profile a new weapon starts with, so that only those of the entry remain.
    weapon.profiles.clear();
    // Together with the steps below this undoes the naming of the compiler's weaponProfile: for
    // the weapon "Axe", "➤ Axe - Sweep" becomes "Sweep" with selectOne set, and a profile called
    // just "Axe" gets a blank name. Otherwise the weapon's name would become part of the profile's
    // name.
    const std::string prefix = lower(name) + " - ";
    for (Node p : list(entry, "profiles")) {
        const bool melee = is(*p, "typeName", "Melee Weapons");
        if (!melee && !is(*p, "typeName", "Ranged Weapons")) continue;
        std::unordered_map<std::string, std::string> values;
        for (Node c : list(*p, "characteristics")) values[text(*c, "name")] = textForm(member(*c, "$text"));
        // A characteristic the profile does not have is read as blank.
        auto value = [&](const char* key) {
            auto it = values.find(key);
            return it == values.end() ? std::string() : it->second;
        };
        std::string profileName = trimmed(optionalName(*p));
        static const std::string arrow = "\xE2\x9E\xA4";  // "➤"
        if (profileName.rfind(arrow, 0) == 0) {
            profileName = trimmed(profileName.substr(arrow.size()));
            weapon.selectOne = true;
        }
        if (lower(profileName).rfind(prefix, 0) == 0) profileName = trimmed(profileName.substr(prefix.size()));
        if (profileName == name) profileName.clear();
        HbWeaponProfile profile;
        profile.name = profileName;
        profile.melee = melee;
        // Left blank for melee, because the compiler writes the range "Melee" for such a profile
        // itself.
        profile.range = melee ? "" : value("Range");
        profile.attacks = value("A");
        profile.skill = melee ? value("WS") : value("BS");
        profile.strength = value("S");
        profile.ap = value("AP");
        profile.damage = value("D");
        profile.keywords = value("Keywords");
        weapon.profiles.push_back(std::move(profile));
    }
    // The id is read before the weapon is moved into the unit on the next line.
    ref.weaponId = weapon.id;
    unit.weapons.push_back(std::move(weapon));
    return ref;
}

// Turns the "Unit" characteristics round, from id to name, so that optionFromEntry can recognise
// stat changes by their field. The map is empty when the game data has no such profile type, and
// then no modifier is read as a stat change.
std::unordered_map<std::string, std::string> HomebrewDecompiler::unitCharNames() const {
    std::unordered_map<std::string, std::string> names;
    if (const HbProfileTypeDef* unitType = context_.profileTypes.find("Unit")) {
        for (const auto& [name, id] : unitType->characteristicIds) names[id] = name;
    }
    return names;
}

}  // namespace tallyhorn
