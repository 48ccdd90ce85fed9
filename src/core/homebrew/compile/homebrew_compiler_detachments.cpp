// Detachments, their enhancement and upgrade groups, weapon-buff modifiers and the hides that
// keep a force to one keyword of each exclusive group.
#include "core/homebrew/compile/homebrew_compiler.h"

#include "core/homebrew/compile/hb_text.h"
#include "core/homebrew/compile/homebrew_ids.h"
#include "core/util/regex.h"

#include <algorithm>
#include <nlohmann/json.hpp>

namespace tallyhorn {

using namespace hbtext;

namespace {

// The modifier carries no condition of its own. Callers attach "conditions" or "conditionGroups"
// before storing it, since without them the entry would be hidden in all cases.
HbJson setHidden() { return {{"type", "set"}, {"value", true}, {"field", "hidden"}}; }

// The "parent" scope makes this a test of whatever carries the enhancement, not of the enhancement
// itself. Callers pass "instanceOf" to match bearers that have the category and "notInstanceOf" to
// match those that lack it. The category id does the matching and the name rides along as
// childName.
HbJson bearerCondition(const char* type, const std::string& categoryId, const std::string& name) {
    return {{"type", type}, {"value", 1}, {"field", "selections"}, {"scope", "parent"},
            {"childId", categoryId}, {"shared", true}, {"childName", name}};
}

}  // namespace

// Holds once the force contains at least one selection of this detachment at any depth. The
// childId comes from the same HomebrewIds call that detachmentEntry uses for the entry's own id,
// so both must change together or every grant and targeted buff tied to the detachment stops
// applying.
HbJson HomebrewCompiler::detachmentChosenCondition(const HbDetachment& detachment) const {
    return {{"type", "atLeast"}, {"value", 1}, {"field", "selections"}, {"scope", "force"},
            {"childId", HomebrewIds::detachment(pack_.id, detachment.id)}, {"shared", true},
            {"includeChildSelections", true}, {"includeChildForces", true}};
}

// Category links are gathered first, then force-wide buffs and the exclusivity hide, and the entry
// is put together last so that optional keys are written only when they have content. Problems do
// not stop the compile: an unknown disposition becomes a warning, and keyword clashes are reported
// through exclusiveHideModifier.
HbJson HomebrewCompiler::detachmentEntry(const HbDetachment& d) {
    const std::string ownerKey = "detachment:" + d.id;
    HbJson links = HbJson::array();
    for (const std::string& disposition : d.dispositions) {
        if (disposition.empty()) continue;
        if (context_.categoryIds.contains(disposition)) {
            links.push_back(categoryLink(disposition, ownerKey));
        } else {
            warnings_.push_back("Disposition \"" + disposition + "\" is not a known category; skipped.");
        }
    }
    // A detachment worth 2 points looks for the category "2DP Detachment". Unlike an unknown
    // disposition, a missing points category is passed over without a warning.
    const std::string pointsCategory = std::to_string(d.detachmentPoints) + "DP Detachment";
    if (context_.categoryIds.contains(pointsCategory)) links.push_back(categoryLink(pointsCategory, ownerKey));
    for (const std::string& keyword : d.keywords) {
        if (!isBlank(keyword)) links.push_back(categoryLink(trimmed(keyword), ownerKey));
    }
    // The prefixed category has to exist before it is linked, hence ensureUniqueCategory first. A
    // keyword "Warband" ends up as "Unique: Warband", which keeps it apart from an ordinary
    // keyword of the same spelling.
    for (const std::string& keyword : d.uniqueKeywords) {
        if (isBlank(keyword)) continue;
        const std::string name = "Unique: " + trimmed(keyword);
        ensureUniqueCategory(name);
        links.push_back(categoryLink(name, ownerKey));
    }

    // Buffs that name units or unit keywords are left out here because targetedWeaponBuffModifiers
    // and modelEntry place them on the units and models concerned. Taking them here too would give
    // the keyword to the whole force.
    HbJson forceWide = HbJson::array();
    for (const HbWeaponBuff& buff : d.weaponBuffs) {
        if (isBlank(buff.keyword) || !buff.unitNames.empty() || !buff.unitKeywords.empty()) continue;
        HbJson modifier = weaponBuffModifier(buff, true);
        if (!modifier.empty()) forceWide.push_back(std::move(modifier));
    }
    // Besides building the hide, this call reports contradictory keywords under the label given.
    // It yields nothing both on such an error and when the detachment has no rivals, and in either
    // case the entry gets no hide.
    auto hide = exclusiveHideModifier(d.keywords, "Detachment \"" + d.name + "\"", d.hiddenWhenKeywords);

    HbJson entry = {{"id", HomebrewIds::detachment(pack_.id, d.id)},
                    {"name", mark(d.name)},
                    {"type", "upgrade"},
                    {"import", true},
                    {"hidden", false}};
    // Either a name or a text is enough to produce a rule. When the rule name is empty, the
    // detachment's own name is used in its place.
    if (!isBlank(d.ruleName) || !isBlank(d.ruleText)) {
        entry["rules"] = HbJson::array({HbJson{{"id", id("detrule:" + d.id)},
                                               {"name", d.ruleName.empty() ? d.name : d.ruleName},
                                               {"description", d.ruleText},
                                               {"hidden", false}}});
    }
    entry["constraints"] = HbJson::array({constraint("max", 1, "parent", id("detmax:" + d.id))});
    if (!links.empty()) entry["categoryLinks"] = std::move(links);
    entry["costs"] = costs(0, d.detachmentPoints);
    if (hide) entry["modifiers"] = HbJson::array({std::move(*hide)});
    // These modifiers sit in a group without conditions because they belong to the detachment
    // entry itself, so selecting the detachment is what brings them into play.
    if (!forceWide.empty()) {
        entry["modifierGroups"] = HbJson::array({HbJson{{"type", "and"}, {"modifiers", std::move(forceWide)}}});
    }
    return entry;
}

// Builds one of the two groups a detachment can have: the flag selects which enhancements go in
// and also which id, name suffix and constraint id are used, so both groups can exist side by
// side. The group is hidden unless its detachment is in the roster.
HbJson HomebrewCompiler::enhancementGroupOf(const HbDetachment& d, bool upgrades) {
    // The detachment entry reported any clash already; the group only takes the hide.
    const auto errorsBefore = errors_;
    auto hide = exclusiveHideModifier(d.keywords, "Detachment \"" + d.name + "\"", d.hiddenWhenKeywords);
    // The list is put back before the enhancements are compiled, so errors raised by
    // enhancementEntry are kept. Only errors_ is rolled back: categories that the hide created
    // through ensureCategory stay, as the hide's conditions refer to them.
    errors_ = errorsBefore;

    // This is the reverse of detachmentChosenCondition and looks at the whole roster rather than
    // one force. A count of 0 is below 1 and hides the group; a count of 1 leaves it visible.
    HbJson notChosen = {{"type", "lessThan"}, {"value", 1}, {"field", "selections"}, {"scope", "roster"},
                        {"childId", HomebrewIds::detachment(pack_.id, d.id)}, {"shared", true},
                        {"includeChildSelections", true}, {"includeChildForces", true}};
    HbJson hiddenUnchosen = setHidden();
    hiddenUnchosen["conditions"] = HbJson::array({std::move(notChosen)});
    HbJson modifiers = HbJson::array({std::move(hiddenUnchosen)});
    // The exclusivity hide is a second, separate modifier, so either reason alone is enough to
    // hide the group. Merging both into one condition list would require them to hold together.
    if (hide) modifiers.push_back(std::move(*hide));

    HbJson entries = HbJson::array();
    for (const HbEnhancement& enhancement : d.enhancements) {
        if (enhancement.isUpgrade == upgrades && !isBlank(enhancement.name)) {
            entries.push_back(enhancementEntry(enhancement));
        }
    }
    return {{"id", upgrades ? HomebrewIds::upgradeGroup(pack_.id, d.id) : HomebrewIds::enhancementGroup(pack_.id, d.id)},
            {"name", mark(d.name) + (upgrades ? " Upgrades" : " Enhancements")},
            {"hidden", false},
            {"constraints",
             HbJson::array({constraint("max", 1, "parent", id(std::string(upgrades ? "upg" : "enh") + "groupmax:" + d.id))})},
            {"modifiers", std::move(modifiers)},
            {"selectionEntries", std::move(entries)}};
}

// Turns bearer rules into hides rather than constraints: an enhancement disappears from bearers
// that may not take it. unitQualifiesForUpgrade applies the same required, any and excluded
// keyword rules at compile time, so a change to their meaning has to be made in both places.
HbJson HomebrewCompiler::enhancementEntry(const HbEnhancement& n) {
    const std::string entryId = HomebrewIds::enhancement(pack_.id, n.id);
    const std::string ownerKey = "enhancement:" + n.id;

    HbJson statChanges = HbJson::array();
    for (const HbStatMod& mod : n.statMods) {
        HbJson modifier = unitStatModifier(mod, n.name, "model-or-unit");
        if (!modifier.empty()) statChanges.push_back(std::move(modifier));
    }
    HbJson buffs = HbJson::array();
    for (const HbWeaponBuff& buff : n.weaponBuffs) {
        if (isBlank(buff.keyword)) continue;
        HbJson modifier = weaponBuffModifier(buff, false);
        if (!modifier.empty()) buffs.push_back(std::move(modifier));
    }

    HbJson modifiers = HbJson::array();
    // Each call adds its own modifier, so separate calls are alternatives and any one of them
    // hides the entry. Conditions that must hold together have to go into a single "and" group
    // passed as "conditionGroups".
    auto hideWhen = [&](const char* key, HbJson value) {
        HbJson m = setHidden();
        m[key] = std::move(value);
        modifiers.push_back(std::move(m));
    };
    if (!n.isUpgrade) {
        // Hidden on every other bearer once taken somewhere in the roster.
        auto counted = [&](const char* type, const char* scope) {
            return HbJson{{"type", type}, {"value", 1}, {"field", "selections"}, {"scope", scope},
                          {"childId", entryId}, {"shared", true}, {"includeChildForces", true},
                          {"includeChildSelections", true}};
        };
        // The parent count keeps the entry visible on the bearer that holds it, where it must stay
        // open to deselection. If unit A has taken it, A sees roster 1 and parent 1 and keeps it,
        // while unit B sees roster 1 and parent 0 and loses it.
        hideWhen("conditionGroups",
                 HbJson::array({HbJson{{"type", "and"},
                                       {"conditions", HbJson::array({counted("atLeast", "roster"),
                                                                     counted("lessThan", "parent")})}}}));
    }
    if (const std::string* epic = context_.categoryIds.find("Epic Hero")) {
        hideWhen("conditions", HbJson::array({bearerCondition("instanceOf", *epic, "Epic Hero")}));
    }
    // One hide per keyword means that lacking any single one hides the entry, so a bearer needs
    // them all. With Infantry and Character required, an Infantry bearer without Character is
    // caught by the second hide.
    for (const std::string& keyword : n.requiredKeywords) {
        if (isBlank(keyword)) continue;
        const std::string k = trimmed(keyword);
        hideWhen("conditions", HbJson::array({bearerCondition("notInstanceOf", ensureCategory(k), k)}));
    }
    // Here the "lacks this keyword" tests are collected into one "and" group, so the entry is
    // hidden only when the bearer has none of them. With Infantry and Mounted listed, a Mounted
    // bearer fails the first test's partner and keeps the entry.
    HbJson noneOf = HbJson::array();
    for (const std::string& keyword : n.anyKeywords) {
        if (isBlank(keyword)) continue;
        const std::string k = trimmed(keyword);
        noneOf.push_back(bearerCondition("notInstanceOf", ensureCategory(k), k));
    }
    if (!noneOf.empty()) {
        hideWhen("conditionGroups", HbJson::array({HbJson{{"type", "and"}, {"conditions", std::move(noneOf)}}}));
    }
    // Excluded keywords are tested the opposite way round: having any one of them is enough to
    // hide the entry.
    for (const std::string& keyword : n.excludedKeywords) {
        if (isBlank(keyword)) continue;
        const std::string k = trimmed(keyword);
        hideWhen("conditions", HbJson::array({bearerCondition("instanceOf", ensureCategory(k), k)}));
    }
    for (auto& m : statChanges) modifiers.push_back(std::move(m));
    for (auto& m : buffs) modifiers.push_back(std::move(m));

    // An upgrade may be taken once per bearer and up to three times per force, or once when
    // onePerArmy is set. Any other enhancement is limited to one in the whole roster, which
    // matches the roster-wide hide above.
    HbJson limits = HbJson::array();
    if (n.isUpgrade) {
        limits.push_back(constraint("max", 1, "parent", id("enhmax:" + n.id)));
        limits.push_back(constraint("max", n.onePerArmy ? 1 : 3, "force", id("upgforce:" + n.id), true));
    } else {
        limits.push_back(constraint("max", 1, "roster", id("enhmax:" + n.id), true));
    }

    HbJson entry = {{"id", entryId},
                    {"name", mark(n.name)},
                    {"type", "upgrade"},
                    {"import", true},
                    {"hidden", false},
                    {"costs", costs(n.pts, 0, 1)},
                    {"constraints", std::move(limits)},
                    {"profiles", HbJson::array({abilityProfile(ownerKey, n.name, n.description)})},
                    {"modifiers", std::move(modifiers)}};
    // The check is required, not just an optimisation: upgradeSlotCollapse dereferences the result
    // of looking up this cost type.
    if (n.isUpgrade && context_.costTypeIds.contains("Enhancements")) {
        entry["modifierGroups"] = HbJson::array({upgradeSlotCollapse(entryId)});
    }
    if (!n.extraLeaderTargets.empty()) {
        entry["associations"] = HbJson::array({leaderAssociation(n.extraLeaderTargets, ownerKey)});
    }
    return entry;
}

// Needs the "Enhancements" cost type to be known, which the caller checks beforehand. The cost of
// every copy is divided by the number of copies: with a cost of one slot each, two copies count
// 1/2 each and three count 1/3 each, so the total stays at one. A single copy meets neither
// condition and is left alone.
HbJson HomebrewCompiler::upgradeSlotCollapse(const std::string& entryId) const {
    // Up to three copies of one upgrade share one Enhancements slot.
    const std::string field = *context_.costTypeIds.find("Enhancements");
    auto divide = [&](int value, const char* comparison, int count) {
        HbJson condition = {{"type", comparison}, {"value", count}, {"field", "selections"}, {"scope", "roster"},
                            {"childId", entryId}, {"shared", true}, {"includeChildSelections", true}};
        return HbJson{{"type", "divide"}, {"value", value}, {"field", field},
                      {"conditions", HbJson::array({std::move(condition)})}};
    };
    // The two comparisons cannot both hold, so a cost is never divided twice. "Greater than 2"
    // relies on the force limit of three set in enhancementEntry; raising that limit means adding
    // a divisor for each further count.
    return {{"type", "and"}, {"modifiers", HbJson::array({divide(2, "equalTo", 2), divide(3, "greaterThan", 2)})}};
}

// Shared by units that lead and by enhancements that widen whom their bearer may lead. Targets are
// resolved to category ids and joined by "or", so matching one is enough. A name without a
// category is left out. The minimum of 0 keeps attaching optional and the maximum of 1 allows a
// single unit.
HbJson HomebrewCompiler::leaderAssociation(const std::vector<std::string>& targets, const std::string& ownerKey) {
    HbJson conditions = HbJson::array();
    for (const std::string& name : targets) {
        if (auto categoryId = unitCategoryId(name)) {
            conditions.push_back({{"type", "instanceOf"}, {"value", 1}, {"field", "selections"}, {"scope", "self"},
                                  {"childId", *categoryId}, {"shared", true}, {"childName", name}});
        }
    }
    return {{"id", id("assoc:" + ownerKey)},
            {"name", "Leading"},
            {"label", "Leader"},
            {"action", "group"},
            {"scope", "force"},
            {"childId", "unit"},
            {"childName", "unit"},
            {"min", 0},
            {"max", 1},
            {"includeChildSelections", true},
            {"conditionGroups", HbJson::array({HbJson{{"type", "or"}, {"conditions", std::move(conditions)}}})}};
}

// Returns an empty object, after a warning, when the game data has no matching characteristic, so
// callers must test for empty before using it. The forceWide flag switches both the scope and the
// path of affected profiles, and the two have to agree. The weapon type at the end of the path
// keeps a melee buff off ranged profiles.
HbJson HomebrewCompiler::weaponBuffModifier(const HbWeaponBuff& buff, bool forceWide) {
    const std::string type = buff.melee ? "Melee Weapons" : "Ranged Weapons";
    const auto field = context_.characteristicId(type);
    if (!field) {
        warnings_.push_back("No Keywords characteristic on " + type + "; buff \"" + buff.keyword + "\" skipped.");
        return HbJson::object();
    }
    return {{"type", "append"},
            {"value", buff.keyword},
            {"field", *field},
            {"join", ", "},
            {"scope", forceWide ? "force" : "model-or-unit"},
            {"affects", (forceWide ? "self.entries.forces.recursive.profiles." : "self.entries.recursive.profiles.") + type}};
}

// Collects the buffs that detachments aim at this unit, by name or by keyword. Keywords are
// compared after clean() on both sides, names as they are written. The caller adds the unit's name
// to its keywords, so a keyword target can also match the name.
std::vector<HbJson> HomebrewCompiler::targetedWeaponBuffModifiers(const std::string& unitName,
                                                                  const std::vector<std::string>& unitKeywords) {
    std::vector<std::string> have;
    for (const std::string& keyword : unitKeywords) have.push_back(clean(keyword));
    std::vector<HbJson> out;
    for (const HbDetachment& d : pack_.detachments) {
        for (const HbWeaponBuff& buff : d.weaponBuffs) {
            if ((buff.unitNames.empty() && buff.unitKeywords.empty()) || isBlank(buff.keyword)) continue;
            bool aims = contains(buff.unitNames, unitName);
            for (const std::string& wanted : buff.unitKeywords) aims = aims || contains(have, clean(wanted));
            if (!aims) continue;
            HbJson modifier = weaponBuffModifier(buff, false);
            if (modifier.empty()) continue;
            // The unit entry is compiled once for all detachments, so the buff has to be tied to
            // the one that grants it; otherwise it would apply under every detachment.
            modifier["conditions"] = HbJson::array({detachmentChosenCondition(d)});
            out.push_back(std::move(modifier));
        }
    }
    return out;
}

// Builds the hide that keeps rivals out of the same force. An empty result means either that
// nothing needs hiding or that an error was added, and callers treat both as "no hide". Keywords
// in inherited belong to the owner, such as a model's unit: they count when looking for clashes
// but add no hides of their own.
std::optional<HbJson> HomebrewCompiler::exclusiveHideModifier(const std::vector<std::string>& keywords,
                                                              const std::string& label,
                                                              const std::vector<std::string>& hiddenWhen,
                                                              const std::vector<std::string>& inherited) {
    const std::vector<std::string> all = concat(inherited, keywords);
    // Checking both lists together catches a model keyword that clashes with one on its unit,
    // which neither list would show alone. Only the first clash is named in the error.
    const auto clashes = pack_.exclusiveClashesOf(all);
    if (!clashes.empty()) {
        addErrorOnce(label + " carries " + join(clashes.front(), " and ") + ", which are mutually exclusive keywords.");
        return std::nullopt;
    }
    std::vector<std::string> own;
    for (const std::string& keyword : all) own.push_back(clean(keyword));

    std::vector<std::string> hideList, hideLower;
    // Duplicates are detected without regard to case and the first spelling is kept: "Psyker"
    // followed by "PSYKER" leads to one condition, not two.
    auto add = [&](const std::string& keyword) {
        const std::string l = lower(keyword);
        if (contains(hideLower, l)) return;
        hideList.push_back(keyword);
        hideLower.push_back(l);
    };
    // Rivals of the inherited keywords are skipped because the owner's own hide already covers
    // them. If the unit rules out B and the model's keywords rule out B and C, only C is added for
    // the model.
    const auto ruledOut = pack_.exclusiveRivalsOf(inherited);
    for (const std::string& rival : pack_.exclusiveRivalsOf(keywords)) {
        if (!contains(ruledOut, rival)) add(rival);
    }
    for (const std::string& text : hiddenWhen) {
        const std::string keyword = trimmed(text);
        if (keyword.empty()) continue;
        // An entry that hides for a keyword it carries would hide itself as soon as it was
        // selected, so this is reported as an error and no hide is built at all.
        if (contains(own, lower(keyword))) {
            addErrorOnce(label + " is hidden when the army has " + keyword + ", but carries that keyword itself.");
            return std::nullopt;
        }
        add(keyword);
    }
    if (hideList.empty()) return std::nullopt;
    HbJson conditions = HbJson::array();
    // Every condition counts through the whole force, child forces included, and they are joined
    // by "or" below: one selection with any listed keyword is enough to hide the entry.
    for (const std::string& keyword : hideList) {
        conditions.push_back({{"type", "atLeast"}, {"value", 1}, {"field", "selections"}, {"scope", "force"},
                              {"childId", exclusiveCategoryId(keyword)}, {"shared", true},
                              {"includeChildSelections", true}, {"includeChildForces", true}, {"childName", keyword}});
    }
    HbJson modifier = setHidden();
    modifier["conditionGroups"] = HbJson::array({HbJson{{"type", "or"}, {"conditions", std::move(conditions)}}});
    return modifier;
}

// Finds the spelling under which a keyword is already in use, so that the hide counts the same
// category the entries link to. The pack is searched before the game data, and the first match
// wins: "psyker" resolves to "Psyker" if a pack unit spells it so. Without a match the keyword
// itself is used, and ensureCategory supplies the id in both cases.
std::string HomebrewCompiler::exclusiveCategoryId(const std::string& keyword) {
    const std::string wanted = lower(keyword);
    auto matches = [&](const std::string& candidate) { return clean(candidate) == wanted; };
    auto pick = [&]() -> std::optional<std::string> {
        for (const HbUnit& unit : pack_.units) {
            for (const auto* list : {&unit.categories, &unit.keywords}) {
                for (const std::string& c : *list) {
                    if (matches(c)) return trimmed(c);
                }
            }
            for (const HbModelType& model : unit.models) {
                for (const std::string& c : model.keywords) {
                    if (matches(c)) return trimmed(c);
                }
            }
        }
        for (const HbDetachment& d : pack_.detachments) {
            for (const std::string& c : d.keywords) {
                if (matches(c)) return trimmed(c);
            }
        }
        for (const auto& category : context_.categoryIds) {
            if (matches(category.first)) return trimmed(category.first);
        }
        return std::nullopt;
    };
    return ensureCategory(pick().value_or(keyword));
}

// The explicit flag wins, and otherwise the ability texts are searched for the usual wording.
// "This model must be your Warlord" matches in any case, while "That unit must be your Warlord"
// does not, as the leading word boundary stops "it" from matching inside "unit".
bool HomebrewCompiler::mustBeWarlord(const HbUnit& unit) {
    static const Regex mustBeWarlordText("\\b(it|this model|this unit) must be your warlord", Regex::caseless);
    if (unit.mustBeWarlord) return true;
    return std::any_of(unit.abilities.begin(), unit.abilities.end(),
                       [](const HbAbility& a) { return mustBeWarlordText.search(a.description); });
}

// Compile-time counterpart of the hides in enhancementEntry: all required keywords, at least one
// of the any list, none of the excluded. Blank entries are ignored, so an upgrade without usable
// keywords suits every unit. Epic Heroes are not considered here; unitEntry rules them out before
// asking.
bool HomebrewCompiler::unitQualifiesForUpgrade(const HbEnhancement& n, const std::vector<std::string>& unitKeywords) {
    std::vector<std::string> have;
    for (const std::string& keyword : unitKeywords) have.push_back(clean(keyword));
    auto cleaned = [](const std::vector<std::string>& list) {
        std::vector<std::string> out;
        for (const std::string& keyword : list) {
            if (!isBlank(keyword)) out.push_back(clean(keyword));
        }
        return out;
    };
    for (const std::string& k : cleaned(n.requiredKeywords)) {
        if (!contains(have, k)) return false;
    }
    const auto any = cleaned(n.anyKeywords);
    // The test for an empty list is needed because none_of is true on an empty range, which would
    // turn away every unit from an upgrade that sets no such restriction.
    if (!any.empty() && std::none_of(any.begin(), any.end(), [&](const std::string& k) { return contains(have, k); })) {
        return false;
    }
    for (const std::string& k : cleaned(n.excludedKeywords)) {
        if (contains(have, k)) return false;
    }
    return true;
}

}  // namespace tallyhorn
