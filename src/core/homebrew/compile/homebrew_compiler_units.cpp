// Pack units as unit entries: categories, profiles, rules, points, limits, leader attachment,
// detachment grants and buffs, Warlord and enhancement links, and the unit's composition.
#include "core/homebrew/compile/homebrew_compiler.h"

#include "core/homebrew/compile/hb_text.h"
#include "core/homebrew/compile/homebrew_ids.h"

#include <algorithm>
#include <nlohmann/json.hpp>

namespace tallyhorn {

using namespace hbtext;

namespace {

// Preferred primary categories, most preferred first.
const char* const primaryOrder[] = {"Epic Hero", "Character", "Battleline", "Infantry", "Dedicated Transport", "Mounted",
                                    "Beast", "Swarm", "Drone", "Monster", "Vehicle", "Fortification"};

}  // namespace

// Writes one line per target in capitals and skips blank names. With nothing but blanks the
// heading would stand alone, which is why unitEntry checks for a usable target before asking for
// this text.
std::string HomebrewCompiler::attachTargetsText(const std::vector<std::string>& targets) {
    std::string text = "This model can be attached to the following units:";
    for (const std::string& target : targets) {
        if (!isBlank(target)) text += "\n\xe2\x96\xa0 " + upper(trimmed(target));
    }
    return text;
}

// A null model is allowed and gives a profile without stat values; unitEntry relies on this for a
// single-model unit that has no model types.
HbJson HomebrewCompiler::unitProfile(const HbModelType* model, const std::string& name, const std::string& ownerKey) {
    HbValues values;
    if (model) {
        for (const auto& [characteristic, value] : model->stats) values.emplace_back(characteristic, value);
    }
    return profile("Unit", name, ownerKey, values);
}

// The ":attach" ending keeps this profile's key apart from the unit's ability profiles, whose keys
// end in the ability id. Support is chosen over Leader by the same test that picks the role
// category in unitEntry.
HbJson HomebrewCompiler::attachTargetsProfile(const HbUnit& unit, const std::string& ownerKey) {
    const char* role = contains(unit.coreAbilities, "Support") ? "Support" : "Leader";
    return abilityProfile(ownerKey + ":attach", role, attachTargetsText(unit.leaderTargets));
}

// Collects everything that belongs to the unit itself, then splits at the end: a single-model unit
// carries its stats and wargear directly on the entry, while a larger one gets a group of model
// entries or of size options. Detachment effects are written in for every detachment of the pack,
// each under a condition that its detachment is chosen.
HbJson HomebrewCompiler::unitEntry(const HbUnit& unit) {
    const std::string ownerKey = "unit:" + unit.id;
    const std::string entryId = HomebrewIds::unit(pack_.id, unit.id);
    const bool single = unit.isSingleModel();
    const bool character = unit.isCharacter();

    // Categories: the game data's first, with one primary, then role, keywords, faction, name.
    std::vector<std::string> retained;
    // Dropping duplicates here matters twice: each category is linked once, and the later
    // comparison with the primary name can mark only one link as primary.
    for (const std::string& name : unit.categories) {
        if (!context_.categoryIds.contains(name)) {
            warnings_.push_back("Category \"" + name + "\" is not in the game data; skipped on " + unit.name + ".");
        } else if (!contains(retained, name)) {
            retained.push_back(name);
        }
    }
    if (unit.epicHero && context_.categoryIds.contains("Epic Hero") && !contains(retained, "Epic Hero")) {
        retained.push_back("Epic Hero");
    }
    std::string primary;
    // The fixed order decides, not the order in the unit: a unit listing Infantry and then
    // Character gets Character as its primary. When none of the preferred names is present, the
    // unit's first known category is used.
    for (const char* preferred : primaryOrder) {
        if (contains(retained, preferred)) {
            primary = preferred;
            break;
        }
    }
    if (primary.empty() && !retained.empty()) primary = retained.front();
    HbJson categoryLinks = HbJson::array();
    std::vector<std::string> linkedNames;
    // Also records the name, so that the keyword loop below can leave out keywords already linked
    // as a category or role.
    auto link = [&](const std::string& name, bool isPrimary = false) {
        categoryLinks.push_back(categoryLink(name, ownerKey, isPrimary));
        linkedNames.push_back(name);
    };
    for (const std::string& name : retained) link(name, name == primary);
    const bool leads = !unit.leaderTargets.empty();
    const char* role = contains(unit.coreAbilities, "Support") ? "Support" : "Leader";
    if (leads && context_.categoryIds.contains(role)) link(role);
    for (const std::string& keyword : unit.keywords) {
        const std::string k = trimmed(keyword);
        if (!k.empty() && !contains(linkedNames, k)) link(k);
    }
    if (!context_.factionCategoryName.empty()) link(context_.factionCategoryName);
    link(unit.name);

    HbJson profiles = HbJson::array();
    // Larger units get no Unit profile at this level, since modelEntry writes one for each model
    // type.
    if (single) profiles.push_back(unitProfile(unit.models.empty() ? nullptr : &unit.models.front(), unit.name, ownerKey));
    for (const HbAbility& ability : unit.abilities) {
        if (isBlank(ability.name)) continue;
        profiles.push_back(profile("Abilities", ability.name, ownerKey + ":" + ability.id, {{"Description", ability.description}}));
    }
    if (std::any_of(unit.leaderTargets.begin(), unit.leaderTargets.end(), [](const std::string& t) { return !isBlank(t); })) {
        profiles.push_back(attachTargetsProfile(unit, ownerKey));
    }
    if (!isBlank(unit.transportCapacity)) {
        profiles.push_back(profile("Transport", unit.name, ownerKey, {{"Capacity", unit.transportCapacity}}));
    }

    HbJson infoLinks = HbJson::array();
    std::vector<std::string> ruleNames = concat(unit.factionRules, unit.coreAbilities);
    // A unit with leader targets gets the Leader rule even if its data omits it, unless it already
    // lists Leader or Support. Adding it in those cases would show the rule twice or contradict
    // the Support role.
    if (leads && context_.ruleIds.contains("Leader") && !contains(ruleNames, "Leader") && !contains(ruleNames, "Support")) {
        ruleNames.push_back("Leader");
    }
    for (const std::string& name : ruleNames) {
        if (auto ruleLink = ruleInfoLink(name, ownerKey)) infoLinks.push_back(std::move(*ruleLink));
    }
    for (const HbConditionalRule& conditional : unit.conditionalRules) {
        if (isBlank(conditional.rule) || isBlank(conditional.whenLedBy)) continue;
        // The leader's name is part of the key so that one rule granted by two different leaders
        // gets two separate keys. The rule is left out when either the rule or the leader's
        // category cannot be resolved.
        auto ruleLink = ruleInfoLink(conditional.rule, ownerKey + ":led-by:" + conditional.whenLedBy);
        const std::string leaderName = trimmed(conditional.whenLedBy);
        auto leader = unitCategoryId(leaderName);
        if (!ruleLink || !leader) continue;
        // Shown only while a unit of the leader's category is attached.
        HbJson notLed = {{"type", "lessThan"}, {"value", 1}, {"field", "associations"}, {"scope", "self"},
                         {"childId", *leader}, {"shared", true}, {"childName", leaderName}};
        // Indexing creates the key as null when the link has no modifiers yet, so it is turned
        // into an array before anything is added. An array that is already there is kept and
        // extended.
        HbJson& modifiers = (*ruleLink)["modifiers"];
        if (!modifiers.is_array()) modifiers = HbJson::array();
        modifiers.push_back({{"type", "set"}, {"value", true}, {"field", "hidden"},
                             {"conditions", HbJson::array({std::move(notLed)})}});
        infoLinks.push_back(std::move(*ruleLink));
    }

    // Kept in a variable because the Battleline modifier further down uses this constraint id as
    // the field it changes.
    const std::string maxArmyId = id("maxarmy:" + unit.id);
    HbJson constraints = HbJson::array();
    // An epic hero is held to one per roster, and its maxPerArmy is then ignored. For other units
    // a maxPerArmy of 0 means that no limit is written.
    if (unit.epicHero) {
        constraints.push_back(constraint("max", 1, "roster", id("epic:" + unit.id), true, true));
    } else if (unit.maxPerArmy > 0) {
        constraints.push_back(constraint("max", unit.maxPerArmy, "force", maxArmyId, true));
    }

    HbJson modifiers = HbJson::array();
    for (const HbDetachment& d : pack_.detachments) {
        for (const HbKeywordGrant& grant : d.keywordGrants) {
            const std::string keyword = trimmed(grant.keyword);
            if (grant.unitName != unit.name || keyword.empty()) continue;
            // The granted keyword becomes the primary category while the detachment is chosen,
            // which takes the place of the static choice made above.
            modifiers.push_back({{"type", "set-primary"}, {"value", ensureCategory(keyword)}, {"field", "category"},
                                 {"conditions", HbJson::array({detachmentChosenCondition(d)})}});
            // The test mirrors the one that created the limit, so the modifier never points at a
            // constraint that was not written. With Battleline granted, a limit of 3 becomes 6.
            if (keyword == "Battleline" && !unit.epicHero && unit.maxPerArmy > 0) {
                modifiers.push_back({{"type", "multiply"}, {"value", 2}, {"field", maxArmyId},
                                     {"conditions", HbJson::array({detachmentChosenCondition(d)})}});
            }
        }
    }
    const std::vector<std::string> unitKeywords = concat(unit.categories, unit.keywords);
    // The unit's name is added for this call alone, letting buffs aimed at keywords also match by
    // name. It stays out of unitKeywords, which is used again for the exclusivity check below.
    for (HbJson& m : targetedWeaponBuffModifiers(unit.name, concat(unitKeywords, {unit.name}))) {
        modifiers.push_back(std::move(m));
    }
    // The unit's own buffs have no condition, as they do not depend on a detachment.
    // weaponBuffModifier is used for its characteristic lookup and warning, and the result is then
    // rebuilt without a scope and with a path that runs through the unit's group.
    for (const HbWeaponBuff& buff : unit.weaponBuffs) {
        if (isBlank(buff.keyword)) continue;
        HbJson m = weaponBuffModifier(buff, false);
        if (m.empty()) continue;
        modifiers.push_back({{"type", m["type"]}, {"value", m["value"]}, {"field", m["field"]}, {"join", m["join"]},
                             {"affects", std::string("self.entries.group.recursive.profiles.") +
                                             (buff.melee ? "Melee Weapons" : "Ranged Weapons")}});
    }
    // Tiers set the points outright while the duplicate tax and catalogue changes add to them, so
    // the tiers are written first. Where modifiers run in list order, a later "set" would wipe out
    // those additions.
    const std::string pts = ptsTypeId();
    if (!single) {
        const std::int64_t minimum = unit.effectiveMinModels();
        for (const HbPointsTier& tier : unit.pointsTiers) {
            // Sizes up to the minimum are already covered by basePoints. A tier from 10 models is
            // written as "greater than 9", so exactly 10 models reach it.
            if (tier.minModels <= minimum) continue;
            HbJson fromSize = {{"type", "greaterThan"}, {"value", tier.minModels - 1}, {"field", "selections"},
                               {"scope", entryId}, {"childId", "model"}, {"shared", true}, {"includeChildSelections", true}};
            modifiers.push_back({{"type", "set"}, {"value", tier.pts}, {"field", pts},
                                 {"conditions", HbJson::array({std::move(fromSize)})}});
        }
    }
    if (unit.duplicateTaxPts > 0) {
        // The condition counts earlier copies, hence one less than the first taxed copy. With a
        // tax from copy 3, the third copy has two before it and pays, and the second has one and
        // does not. The lower bound of 1 means the first copy is not taxed, whatever the setting.
        const std::int64_t fromCopy = std::clamp<std::int64_t>(unit.duplicateTaxFromCopy - 1, 1, 99);
        HbJson earlier = {{"type", "before"}, {"value", 1}, {"field", "selections"}, {"scope", "self"},
                          {"childId", "any"}, {"shared", true}};
        // Used together with the "before" test, so that only earlier selections of this same entry
        // are counted and not everything that precedes it.
        HbJson same = {{"type", "instanceOf"}, {"value", 1}, {"field", "selections"}, {"scope", "self"},
                       {"childId", entryId}, {"shared", true}};
        HbJson local = {{"type", "atLeast"}, {"value", fromCopy}, {"scope", "parent"}, {"field", "selections"},
                        {"includeChildSelections", true}, {"includeChildForces", true}, {"repeats", 1},
                        {"conditions", HbJson::array({std::move(earlier), std::move(same)})}};
        modifiers.push_back({{"type", "increment"}, {"value", unit.duplicateTaxPts}, {"field", pts},
                             {"conditionGroups", HbJson::array({HbJson{{"type", "and"},
                                                                       {"localConditionGroups", HbJson::array({std::move(local)})}}})}});
    }
    for (const HbPointsChange& change : unit.pointsChanges) {
        const std::string catalogueId = trimmed(change.catalogueId);
        if (change.pts == 0 || catalogueId.empty()) continue;
        // The compiled pack stands in for its base catalogue as the list's main catalogue.
        const std::string compared = catalogueId == context_.baseCatalogueId ? HomebrewIds::catalogue(pack_.id) : catalogueId;
        HbJson mainCatalogue = {{"type", change.otherMainCatalogue ? "notInstanceOf" : "instanceOf"}, {"value", 1},
                                {"field", "selections"}, {"scope", "primary-catalogue"}, {"childId", compared},
                                {"shared", true}};
        // The sign is moved into the modifier type so that the value is always positive: a change
        // of -10 becomes a decrement of 10. Changes of 0 were skipped above.
        modifiers.push_back({{"type", change.pts > 0 ? "increment" : "decrement"},
                             {"value", change.pts > 0 ? change.pts : -change.pts},
                             {"field", pts},
                             {"conditions", HbJson::array({std::move(mainCatalogue)})}});
    }
    if (auto hide = exclusiveHideModifier(unitKeywords, "Unit \"" + unit.name + "\"", unit.hiddenWhenKeywords)) {
        modifiers.push_back(std::move(*hide));
    }

    HbJson entryLinks = HbJson::array();
    if (character && context_.warlordEntryId) {
        HbJson warlord = {{"id", id("warlord:" + unit.id)}, {"name", "Warlord"}, {"hidden", false},
                          {"type", "selectionEntry"}, {"import", true}, {"targetId", *context_.warlordEntryId}};
        // The link alone merely offers the Warlord choice; a minimum of 1 makes it compulsory for
        // this unit.
        if (mustBeWarlord(unit)) {
            warlord["constraints"] = HbJson::array({constraint("min", 1, "parent", id("warlordmin:" + unit.id))});
        }
        entryLinks.push_back(std::move(warlord));
    }
    // The flag and the category are both consulted, since either may be the only one set. Such
    // units receive neither of the two enhancement links below.
    const bool epic = unit.epicHero || contains(unit.categories, "Epic Hero");
    auto groupLink = [&](const char* key, const char* name, const std::string& target) {
        entryLinks.push_back({{"id", id(key + unit.id)}, {"name", name}, {"hidden", false},
                              {"type", "selectionEntryGroup"}, {"import", true}, {"targetId", target}});
    };
    if (character && !epic && context_.enhancementsGroupId) groupLink("enhlink:", "Enhancements", *context_.enhancementsGroupId);
    // Upgrades are open to units that are not characters, but the group is linked only if at least
    // one upgrade in the pack suits the unit. The hides on the individual upgrades then sort out
    // which of them are shown.
    if (!epic && context_.upgradesGroupId) {
        const auto qualifying = concat({unit.name}, unitKeywords);
        bool offered = false;
        for (const HbDetachment& d : pack_.detachments) {
            for (const HbEnhancement& n : d.enhancements) offered = offered || (n.isUpgrade && unitQualifiesForUpgrade(n, qualifying));
        }
        if (offered) groupLink("upglink:", "Enhancements - Upgrades", *context_.upgradesGroupId);
    }

    HbJson entry = {{"id", entryId},
                    {"name", mark(unit.name)},
                    {"type", single ? "model" : "unit"},
                    {"import", true},
                    {"hidden", false}};
    if (unit.replacesEntryId && !unit.replacesEntryId->empty()) entry["comment"] = "homebrew-replaces:" + *unit.replacesEntryId;
    // The arrays are moved out of their variables from here on, so code added below must work
    // through entry instead. Constraints, links and modifiers that turned out empty are omitted
    // rather than written as empty arrays.
    entry["categoryLinks"] = std::move(categoryLinks);
    entry["costs"] = costs(unit.basePoints);
    if (!constraints.empty()) entry["constraints"] = std::move(constraints);
    entry["profiles"] = std::move(profiles);
    if (!infoLinks.empty()) entry["infoLinks"] = std::move(infoLinks);
    if (!modifiers.empty()) entry["modifiers"] = std::move(modifiers);
    if (!entryLinks.empty()) entry["entryLinks"] = std::move(entryLinks);
    if (leads) entry["associations"] = HbJson::array({leaderAssociation(unit.leaderTargets, ownerKey)});

    // Single-model units finish here: wargear goes straight onto the unit entry, and no
    // composition group is made.
    if (single) {
        if (!unit.models.empty()) emitWargear(unit.models.front(), entry);
        return entry;
    }
    HbJson group;
    if (!unit.hasSizeOptions()) {
        // The first type marked as default is preselected, and without a mark the first in the
        // list. The id built for it below has to equal the one modelEntry assigns, which holds
        // because no suffix is passed in this branch.
        auto defaultModel = std::find_if(unit.models.begin(), unit.models.end(), [](const HbModelType& m) { return m.isDefault; });
        if (defaultModel == unit.models.end()) defaultModel = unit.models.begin();
        HbJson models = HbJson::array();
        for (const HbModelType& model : unit.models) models.push_back(modelEntry(model, unit));
        // The group's limits count models of all types together, while each type's own limits are
        // set in modelEntry. A size of 5 to 10 shows as "5-10" followed by the unit's name.
        group = {{"id", HomebrewIds::modelGroup(pack_.id, unit.id)},
                 {"name", std::to_string(unit.minModels) + "-" + std::to_string(unit.maxModels) + " " + unit.name},
                 {"hidden", false},
                 {"defaultSelectionEntryId", HomebrewIds::model(pack_.id, defaultModel->id)},
                 {"constraints", HbJson::array({constraint("min", unit.minModels, "parent", id("unitmin:" + unit.id)),
                                                constraint("max", unit.maxModels, "parent", id("unitmax:" + unit.id))})},
                 {"selectionEntries", std::move(models)}};
    } else {
        // Each size option is an upgrade holding its own copies of the model entries, and exactly
        // one option is chosen. Counts find their model type by exact name; one that matches
        // nothing is skipped with a warning and the rest of the option is kept.
        HbJson options = HbJson::array();
        for (const HbSizeOption& option : unit.sizeOptions) {
            HbJson models = HbJson::array();
            for (const HbSizeCount& count : option.counts) {
                auto model = std::find_if(unit.models.begin(), unit.models.end(),
                                          [&](const HbModelType& m) { return m.name == count.modelName; });
                if (model == unit.models.end()) {
                    warnings_.push_back("Size option \"" + option.name + "\" references unknown model type \"" +
                                        count.modelName + "\"; skipped.");
                    continue;
                }
                // The same model type can occur in several options, so the option id is added to
                // keep the entry and constraint ids distinct.
                models.push_back(modelEntry(*model, unit, &count, ":" + option.id));
            }
            HbJson sizeEntry = {{"id", id("sizeopt:" + option.id)},
                                {"name", option.name.empty() ? std::to_string(option.minModels()) + "-" +
                                                                   std::to_string(option.maxModels()) + " " + unit.name
                                                             : option.name},
                                {"type", "upgrade"},
                                {"import", true},
                                {"hidden", false}};
            if (option.pts > 0) sizeEntry["costs"] = ptsCost(option.pts);
            sizeEntry["selectionEntries"] = std::move(models);
            options.push_back(std::move(sizeEntry));
        }
        // A braced list is evaluated from left to right, so the first option's id is read before
        // options is moved from in the last element. Keep that order when adding keys.
        group = {{"id", HomebrewIds::modelGroup(pack_.id, unit.id)},
                 {"name", "Unit Composition"},
                 {"hidden", false},
                 {"defaultSelectionEntryId", options.front()["id"]},
                 {"constraints", HbJson::array({constraint("min", 1, "parent", id("unitmin:" + unit.id)),
                                                constraint("max", 1, "parent", id("unitmax:" + unit.id))})},
                 {"selectionEntries", std::move(options)}};
    }
    entry["selectionEntryGroups"] = HbJson::array({std::move(group)});
    return entry;
}

// Serves both ways of composing a unit. When a size count is given, its limits replace the model
// type's own, and its points do so only from 1 upwards: a count with 0 points falls back to the
// model's price. The suffix keeps copies of one type in different options apart.
HbJson HomebrewCompiler::modelEntry(const HbModelType& model, const HbUnit& unit, const HbSizeCount* count,
                                    const std::string& suffix) {
    const std::string modelKey = model.id + suffix;
    const std::int64_t min = count ? count->min : model.min;
    const std::int64_t max = count ? count->max : model.max;
    const std::int64_t points = count && count->pts >= 1 ? count->pts : model.pts;
    const std::string name = model.name.empty() ? unit.name : model.name;
    const std::string maxId = id("modelmax:" + modelKey);

    HbJson constraints = HbJson::array();
    // A bound of 0 writes no constraint, so a maximum of 0 leaves the type without a limit of its
    // own.
    if (min > 0) constraints.push_back(constraint("min", min, "parent", id("modelmin:" + modelKey)));
    if (max > 0) constraints.push_back(constraint("max", max, "parent", maxId));

    HbJson scaling = HbJson::array();
    // Scaling applies only without a size option, whose counts are already fixed for that size. It
    // also needs a positive maximum, because the modifiers change the constraint that is written
    // only in that case, and a positive perModels, without which the loop below would not end.
    const bool scales = !count && max > 0 && model.perModels > 0;
    if (scales) {
        // The plain maximum covers the first step, so the loop starts at the second. With a
        // maximum of 1 per 5 models in a unit of up to 20, one more is allowed at 10, 15 and 20,
        // which gives 4 at full size.
        for (std::int64_t d = 2; d * model.perModels <= unit.maxModels; ++d) {
            HbJson atSize = {{"type", "atLeast"}, {"value", d * model.perModels}, {"field", "selections"},
                             {"scope", "parent"}, {"childId", "model"}, {"shared", true}};
            scaling.push_back({{"type", "increment"}, {"value", max}, {"field", maxId},
                               {"conditions", HbJson::array({std::move(atSize)})}});
        }
    }
    HbJson extra = HbJson::array();
    const std::vector<std::string> unitKeywords = concat(concat(unit.categories, unit.keywords), {unit.name});
    for (const HbDetachment& d : pack_.detachments) {
        for (const HbWeaponBuff& buff : d.weaponBuffs) {
            if (buff.unitKeywords.empty() || isBlank(buff.keyword) || contains(buff.unitNames, unit.name)) continue;
            // Covers buffs that fit this model but not its unit. If the unit matches by name or
            // keyword, targetedWeaponBuffModifiers has already placed the buff there, and
            // repeating it here would append the keyword twice.
            if (buff.matchesKeywords(unitKeywords) || !buff.matchesKeywords(model.keywords)) continue;
            HbJson m = weaponBuffModifier(buff, false);
            if (m.empty()) continue;
            m["conditions"] = HbJson::array({detachmentChosenCondition(d)});
            extra.push_back(std::move(m));
        }
    }
    // The unit's keywords are passed as inherited, so the model is hidden only for rivals that its
    // own keywords add, while a clash between model and unit is still reported.
    if (auto hide = exclusiveHideModifier(model.keywords, "Model \"" + model.name + "\" of unit \"" + unit.name + "\"", {},
                                          concat(unit.categories, unit.keywords))) {
        extra.push_back(std::move(*hide));
    }

    HbJson entry = {{"id", HomebrewIds::model(pack_.id, modelKey)},
                    {"name", name},
                    {"type", "model"},
                    {"import", true},
                    {"hidden", false},
                    {"constraints", std::move(constraints)}};
    // Both sources share the single "modifiers" key, so the buffs and the hide are appended to the
    // scaling list here. Without scaling they are written on their own further down.
    if (scales) {
        for (HbJson& m : extra) scaling.push_back(std::move(m));
        entry["modifiers"] = std::move(scaling);
    }
    entry["profiles"] = HbJson::array({unitProfile(&model, name, "model:" + model.id)});
    HbJson keywordLinks = HbJson::array();
    for (const std::string& keyword : model.keywords) {
        if (!isBlank(keyword)) keywordLinks.push_back(categoryLink(trimmed(keyword), "model:" + model.id));
    }
    if (!keywordLinks.empty()) entry["categoryLinks"] = std::move(keywordLinks);
    if (points > 0) entry["costs"] = ptsCost(points);
    if (!scales && !extra.empty()) entry["modifiers"] = std::move(extra);
    emitWargear(model, entry, suffix);
    return entry;
}

}  // namespace tallyhorn
