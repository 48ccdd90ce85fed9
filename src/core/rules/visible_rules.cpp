/*
 * Builds the rule list in three passes that share a set of shown names: the selection's own rules,
 * the rules its entry links to, then the rules of models at any depth below. Later passes skip
 * names that earlier ones listed, so the order of the passes decides which source a rule is shown
 * from. Visibility comes from the caller as a test, and engineVisibilityTest makes one that asks
 * the condition evaluator.
 */
#include "core/rules/visible_rules.h"

#include <algorithm>
#include <string_view>
#include <unordered_set>

#include "core/roster/roster_utils.h"
#include "core/rules/condition_evaluator.h"
#include "core/rules/rules_numbers.h"

namespace tallyhorn {
namespace {

bool isRuleLink(const InfoLink& link) { return link.type == "rule"; }

bool isMarker(const std::string& name) { return RosterUtils::isAttachmentMarkerName(std::string_view(name)); }

// The result points into `allRules` and holds only while that vector is unchanged. Null when no
// rule has the id; the first one wins when several do.
const Rule* findRule(const std::vector<Rule>& allRules, std::string_view id) {
    auto it = std::find_if(allRules.begin(), allRules.end(), [&](const Rule& r) { return r.id == id; });
    return it == allRules.end() ? nullptr : &*it;
}

// Without a test nothing counts as hidden, because the link's own flag is not read here.
bool hiddenLink(const VisibleRulesService::VisibilityTest& isHidden, const InfoLink& link) {
    return isHidden && isHidden(std::cref(link));
}

bool hiddenRule(const VisibleRulesService::VisibilityTest& isHidden, const Rule& rule) {
    return isHidden && isHidden(std::cref(rule));
}

// Holds references to the caller's objects, so it must not outlive the call that makes it. `out`
// keeps the order in which rules were found.
struct ModelRuleCollector {
    const VisibleRulesService::VisibilityTest& isHidden;
    const std::vector<Rule>& allRules;
    const std::unordered_set<std::string>& shownNames;
    std::unordered_set<std::string> seenKeys;
    std::vector<Rule> out;

    void addModelRule(const std::string& modelName, const Rule& rule) {
        // Compared by the plain rule name, before the model's name is added: a rule already listed
        // for the unit is not listed again for its models.
        if (isMarker(rule.name) || shownNames.contains(rule.name)) return;
        // Ten models of one name list a shared rule once, while models of different names each get
        // their own line.
        if (!seenKeys.insert(modelName + "::" + rule.name).second) return;
        std::string name = rule.name;
        const std::string lowerName = rules_numbers::toLowerAscii(rule.name);
        // For a model "Sergeant", "Leader" becomes "Leader (Sergeant)", while "sergeant's aura"
        // stays as it is, since case is ignored.
        if (lowerName.find(rules_numbers::toLowerAscii(modelName)) == std::string::npos)
            name += " (" + modelName + ")";
        out.emplace_back(rule.id, std::move(name), rule.description, rule.hidden, rule.modifiers, rule.modifierGroups);
    }

    void collectModelRules(const Selection& selection) {
        for (const auto& child : selection.children()) {
            if (!child || child->type != "model") continue;
            for (const auto& rule : child->rules) addModelRule(child->name, rule);
            for (const auto& link : child->infoLinks) {
                if (!isRuleLink(link) || hiddenLink(isHidden, link)) continue;
                const Rule* target = findRule(allRules, link.targetId);
                if (!target) continue;
                // A rule reached through a link brings no modifiers of its own here.
                addModelRule(child->name, Rule(target->id, VisibleRulesService::_appendedName(link, target->name),
                                               target->description, target->hidden));
            }
        }
        // Descends into every child, whatever its type, so models inside nested groups are found.
        // A separate loop lists this level's models before any deeper ones.
        for (const auto& child : selection.children())
            if (child) collectModelRules(*child);
    }
};

}  // namespace

std::string VisibleRulesService::_appendedName(const InfoLink& link, const std::string& ruleName) {
    for (const auto& m : link.modifiers) {
        if (m.type != "append" || m.field != "name") continue;
        // No conditions are evaluated here, so a modifier that depends on one is passed over.
        if (!m.conditions.empty() || !m.conditionGroups.empty()) continue;
        // The first match ends the search even when its value is empty; a name is then returned
        // without a trailing blank.
        return m.value.empty() ? ruleName : ruleName + " " + m.value;
    }
    return ruleName;
}

std::vector<Rule> VisibleRulesService::visibleRulesFor(const VisibilityTest& isHidden, const Selection& selection,
                                                       const SelectionEntry& entry,
                                                       const std::vector<Rule>& allRules) {
    std::unordered_set<std::string> hiddenIds;
    for (const auto& link : entry.infoLinks) {
        if (!isRuleLink(link) || (!link.hidden && link.modifiers.empty())) continue;
        if (hiddenLink(isHidden, link)) {
            // A rule of the selection may carry the id of the link or of its target, so both are
            // barred.
            hiddenIds.insert(link.targetId);
            hiddenIds.insert(link.id);
        }
    }

    std::vector<Rule> result;
    std::unordered_set<std::string> shownNames;
    for (const auto& rule : selection.rules) {
        if (isMarker(rule.name) || hiddenIds.contains(rule.id)) continue;
        result.push_back(rule);
        shownNames.insert(rule.name);
    }

    for (const auto& link : entry.infoLinks) {
        if (!isRuleLink(link) || hiddenLink(isHidden, link)) continue;
        const Rule* target = findRule(allRules, link.targetId);
        if (!target || isMarker(target->name) || hiddenRule(isHidden, *target)) continue;
        std::string name = _appendedName(link, target->name);
        // The extended name is the one compared: "Scouts 6" is still listed beside a plain
        // "Scouts".
        if (!shownNames.insert(name).second) continue;
        result.emplace_back(target->id, std::move(name), target->description, target->hidden);
    }

    // Must follow both passes above, since the collector reads `shownNames` to drop what they
    // listed.
    ModelRuleCollector models{isHidden, allRules, shownNames, {}, {}};
    models.collectModelRules(selection);
    result.insert(result.end(), std::make_move_iterator(models.out.begin()), std::make_move_iterator(models.out.end()));
    return result;
}

VisibleRulesService::VisibilityTest VisibleRulesService::engineVisibilityTest(ConditionEvaluator& conditions,
                                                                              const Selection& selection) {
    // Captures both by reference, so the evaluator too must outlive the returned test.
    return [&conditions, &selection](const RuleOrLink& item) {
        return std::visit([&](const auto& ref) { return conditions.isEntryHidden(ref.get(), &selection); }, item);
    };
}

}  // namespace tallyhorn
