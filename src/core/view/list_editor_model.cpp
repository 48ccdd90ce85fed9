#include "core/view/list_editor_model.h"

#include "core/edit/edit_change.h"
#include "core/edit/list_edit.h"
#include "core/roster/army_list.h"
#include "core/roster/points_limit.h"
#include "core/roster/roster_utils.h"
#include "core/rules/constraint_violation.h"
#include "core/rules/cost_names.h"
#include "core/rules/cost_service.h"

#include <algorithm>
#include <cctype>
#include <utility>

#include <fmt/format.h>
#include <fmt/ranges.h>

namespace tallyhorn {

namespace {

std::string lowered(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// The wargear the unit's models carry: upgrades with a profile of their own (a weapon, a shield)
// anywhere below a model. Free in most data, yet what tells one squad's loadout from another's.
void collectModelWargear(const Selection& s, bool belowModel, std::set<const Selection*>& out) {
    for (const auto& child : s.children()) {
        const bool model = lowered(child->type) == "model";
        if (belowModel && lowered(child->type) == "upgrade" && child->profiles && !child->profiles->empty()) out.insert(child.get());
        collectModelWargear(*child, belowModel || model, out);
    }
}

std::string joined(const std::vector<std::string>& parts, const char* separator) {
    return fmt::format("{}", fmt::join(parts, separator));
}

}  // namespace

// Forces made from one force entry share its id, so the key adds the force's place among those;
// it names the same force again after the list is read anew, and never a force that is gone.
std::string ListEditorModel::forceKeyIn(const ArmyList* list, const Force& force) {
    int ordinal = 0;
    if (list)
        for (const auto& other : list->forces()) {
            if (other.get() == &force) break;
            if (other->id == force.id) ++ordinal;
        }
    return force.id + "#" + std::to_string(ordinal);
}

std::string ListEditorModel::cardKey(const std::string& forceKey, const std::string& categoryId) {
    return forceKey + "|" + categoryId;
}

std::string ListEditorModel::cardOfUnit(const ArmyList& list, const std::string& unitId) {
    for (const auto& force : list.forces())
        for (const auto& unit : force->selections) {
            if (unit->id != unitId) continue;
            if (unit->categories)
                for (const auto& c : *unit->categories)
                    if (c.primary) return cardKey(forceKeyIn(&list, *force), c.entryId);
            return {};
        }
    return {};
}

std::vector<Selection*> ListEditorModel::unitsOfCategory(const std::string& categoryId, Force& force) {
    // A force's tile lists that force's own units, so its copy and removal act on the unit shown.
    std::vector<Selection*> units;
    for (const auto& unit : force.selections) {
        if (!unit->categories) continue;
        for (const auto& c : *unit->categories)
            if (c.primary && c.entryId == categoryId) {
                units.push_back(unit.get());
                break;
            }
    }
    std::stable_sort(units.begin(), units.end(), [](const Selection* a, const Selection* b) { return a->name < b->name; });
    return units;
}

std::string ListEditorModel::noteShownText(const std::string& text) {
    const std::size_t first = text.find('\n');
    const std::size_t second = first == std::string::npos ? std::string::npos : text.find('\n', first + 1);
    if (second == std::string::npos) return text;
    return text.substr(0, second) + "\u2026";
}

ListEditorModel::Header ListEditorModel::header(const ArmyList& list, const CostNames& names) {
    Header out;
    out.title = list.name;
    const std::string homebrew = " [Homebrew]";
    if (list.catalogue.size() >= homebrew.size() && list.catalogue.compare(list.catalogue.size() - homebrew.size(), homebrew.size(), homebrew) == 0)
        out.title += " [HB]";
    out.points = CostService::getTotalCostText(list, names, true);
    // Over the limit the total itself warns, in the colour of the violation icon.
    const auto limit = PointsLimit::forList(list);
    const std::int64_t total =
        CostService::isCrusadeForce(list) ? CostService::calculateDeployedPoints(list, names) : CostService::calculateTotalPoints(list, names);
    out.overLimit = limit && total > *limit;
    return out;
}

std::vector<ListEditorModel::SummaryLine> ListEditorModel::summaryLines(Selection& unit, const ArmyList& list, const CostNames& names) {
    std::vector<SummaryLine> out;
    if (unit.children().empty()) return out;
    std::set<const Selection*> wargear;
    collectModelWargear(unit, lowered(unit.type) == "model", wargear);
    const auto bullets = RosterUtils::buildSubBullets(unit, [&wargear, &names](const Selection& child) {
        return CostService::calculateSelectionPoints(child, names) > 0 || wargear.count(&child) > 0;
    });
    for (const auto& bullet : bullets) {
        std::string text = "\u2022 ";
        if (bullet.shownCount >= 2) text += fmt::format("{}x ", bullet.shownCount);
        if (bullet.isEnhancement) text += "E: ";
        text += bullet.selection->name;
        out.push_back({std::move(text), bullet.isNested});
    }
    if (unit.attached && !unit.attached->empty()) {
        const Selection* host = list_edit_lookup::topLevelUnit(list, *unit.attached);
        out.push_back({"\u2022 Attached to: " + (host ? host->name : std::string("Unknown Unit")), false});
    }
    std::vector<std::string> leaders;
    for (const auto& force : list.forces())
        for (const auto& other : force->selections)
            if (other->attached && *other->attached == unit.id) leaders.push_back(other->name);
    if (!leaders.empty()) {
        std::sort(leaders.begin(), leaders.end());
        out.push_back({"\u2022 Attached: " + joined(leaders, ", "), false});
    }
    return out;
}

bool ListEditorModel::showsDeployChip(const Selection& unit, const ArmyList& list) {
    return (unit.type == "unit" || unit.type == "model") && CostService::isCrusadeForce(list);
}

ListEditorModel::UnitRow ListEditorModel::unitRow(Selection& unit, const ArmyList& list, const CostNames& names) {
    UnitRow row;
    row.name = unit.name;
    row.points = CostService::getSelectionCostText(unit, list, names, true);
    row.deployChip = showsDeployChip(unit, list);
    row.deployed = unit.isDeployed();
    row.lines = summaryLines(unit, list, names);
    return row;
}

std::string ListEditorModel::menuKeysText(const std::vector<std::string>& keys) { return joined(keys, "|"); }

bool ListEditorModel::patchable(const RowMakeUp& built, bool menuOpen, const RowMakeUp& wanted) {
    // A row keeps its chips and menu where it can: made anew, it would be styled widget by widget,
    // and a chip or menu the player is pressing would go from under the pointer. What a patch
    // cannot redraw (a chip that comes or goes, a menu open on screen) makes the row anew.
    if (built.hobbyChip != wanted.hobbyChip || built.deployChip != wanted.deployChip) return false;
    if (built.menuKeys != wanted.menuKeys && menuOpen) return false;
    if (built.pointsChip != wanted.pointsChip) return false;
    // The deployment chip stands on the first summary line: a chip alone under the name (a unit
    // with no summary line), or one whose line would go, makes the row anew.
    if (built.deployChip && (built.summaryLines == 0 || wanted.summaryLines == 0)) return false;
    return true;
}

ListEditorModel::BuiltForce ListEditorModel::builtForce(const ArmyList* list, const Force& force,
                                                        const std::vector<CategoryEntry>& categories) {
    BuiltForce built{forceKeyIn(list, force), force.name, {}};
    for (const auto& category : categories) built.categoryIds.push_back(category.id);
    return built;
}

bool ListEditorModel::builtAs(const std::vector<BuiltForce>& built, const ArmyList& list,
                              const std::vector<std::vector<CategoryEntry>>& shown) {
    if (shown.size() != built.size() || shown.size() != list.forces().size()) return false;
    for (std::size_t f = 0; f < shown.size(); ++f) {
        const Force& force = *list.forces()[f];
        const BuiltForce& was = built[f];
        if (was.key != forceKeyIn(&list, force) || was.name != force.name || was.categoryIds.size() != shown[f].size()) return false;
        for (std::size_t c = 0; c < shown[f].size(); ++c)
            if (was.categoryIds[c] != shown[f][c].id) return false;
    }
    return true;
}

bool ListEditorModel::Pending::follow(const EditChange& change) {
    // Another copy of the list has every card built again.
    if (change.has(EditChange::listReplaced)) {
        allCards = true;
        return true;
    }
    bool wanted = false;
    // The categories a force shows also follow the counts of what its units hold: whether a
    // unit's edit reached them the follower of the counts tells.
    if (change.has(EditChange::structureChanged) || change.has(EditChange::unitsChanged)) {
        structure = true;
        wanted = true;
    }
    // The list's own name, notes, counters or limits: the configuration card that lists the
    // notes and counters; no unit's card shows them.
    if (change.has(EditChange::listDetailsChanged)) {
        details = true;
        wanted = true;
    }
    if (change.has(EditChange::unitsChanged)) {
        units.insert(change.unitIds.begin(), change.unitIds.end());
        wanted = true;
    }
    return wanted;
}

ListEditorModel::Pending ListEditorModel::Pending::take() {
    Pending out = std::move(*this);
    *this = Pending{};
    allCards = false;
    return out;
}

std::set<std::string> ListEditorModel::cardsReached(const std::set<std::string>& units, bool details,
                                                    const std::map<std::string, BuiltCard>& cards,
                                                    const std::map<std::string, std::string>& unitCards, const ArmyList& list) {
    std::set<std::string> reached;
    if (details)
        for (const auto& [key, card] : cards)
            if (isConfiguration(card.category)) reached.insert(key);
    for (const std::string& unitId : units) {
        if (const auto was = unitCards.find(unitId); was != unitCards.end()) reached.insert(was->second);
        if (std::string now = cardOfUnit(list, unitId); !now.empty()) reached.insert(std::move(now));
    }
    // A card not built is of a category its force does not show.
    std::erase_if(reached, [&cards](const std::string& key) { return !cards.contains(key); });
    return reached;
}

std::string ListEditorModel::rowAfterRemoval(const std::vector<std::string>& rows, std::size_t removed) {
    if (removed >= rows.size()) return {};
    if (removed + 1 < rows.size()) return rows[removed + 1];
    if (removed > 0) return rows[removed - 1];
    return {};
}

Force* ListEditorModel::forceByKey(const ArmyList& list, const std::string& key) {
    for (const auto& force : list.forces())
        if (forceKeyIn(&list, *force) == key) return force.get();
    return nullptr;
}

std::string ListEditorModel::ViolationMark::tip() const { return joined(messages, "\n"); }

std::string ListEditorModel::ViolationMark::accessibleName() const {
    return messages.empty() ? std::string() : "Constraint violations: " + joined(messages, "; ");
}

ListEditorModel::ViolationMark ListEditorModel::violationMark(const ArmyList* list, const std::vector<ConstraintViolation>& violations,
                                                              const std::string& unitId) {
    ViolationMark mark;
    const auto entryOf = [list](const std::string& id) -> const std::string* {
        const Selection* unit = list ? list_edit_lookup::topLevelUnit(*list, id) : nullptr;
        return unit ? &unit->entryId : nullptr;
    };
    const std::string* entry = nullptr;
    bool entryLooked = false;
    for (const auto& violation : violations) {
        bool mine = violation.selectionId == unitId;
        if (!mine && !violation.selectionId.empty() && violation.constraint.type == "max" &&
            (violation.constraint.scope == "force" || violation.constraint.scope == "roster")) {
            if (!entryLooked) entry = entryOf(unitId), entryLooked = true;
            const std::string* named = entry ? entryOf(violation.selectionId) : nullptr;
            mine = named && *named == *entry;
        }
        if (mine && std::find(mark.messages.begin(), mark.messages.end(), violation.message) == mark.messages.end())
            mark.messages.push_back(violation.message);
    }
    return mark;
}

std::string ListEditorModel::defaultKeyOf(const std::string& entryId) {
    const std::size_t at = entryId.rfind("::");
    return entryId.substr(at == std::string::npos ? 0 : at + 2);
}

}  // namespace tallyhorn
