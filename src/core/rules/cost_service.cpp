/*
 * Adds up cost lines over selection trees and turns the sums into display texts. The points,
 * Crusade and detachment sums run through subtreeSum, with a CostKind deciding which lines count,
 * and stay decimal until whole rounds the finished sum. The text functions build on those whole
 * numbers, except the entry text, which prints stored cost strings, and they take further cost
 * types from CostTotals. Nothing is cached: each call walks the tree again, so a result reflects
 * the list as it stands at that moment.
 */
#include "core/rules/cost_service.h"

#include <cmath>

#include <fmt/format.h>

#include "core/gamedata/game_data_ids.h"
#include "core/gamedata/game_profiles.h"
#include "core/gamedata/game_system.h"
#include "core/gamedata/rule.h"
#include "core/gamedata/selection_entry.h"
#include "core/roster/army_list.h"
#include "core/roster/force.h"
#include "core/roster/points_limit.h"
#include "core/roster/selection.h"
#include "core/rules/cost_names.h"
#include "core/rules/cost_totals.h"
#include "core/rules/rules_numbers.h"
#include "core/util/ascii_case.h"

namespace tallyhorn {
namespace {

enum class Kind { points, crusade, detachment };

// Which cost lines count: the kind, with the name of the points cost lines.
struct CostKind {
    Kind kind;
    // A view into the caller's CostNames, so a CostKind must not outlive the names it was made
    // from. It is empty for the Crusade and detachment kinds, which never read it.
    std::string_view pointsName;
};

CostKind kindOf(Kind kind, const CostNames& names) { return {kind, names.points}; }
// Crusade and detachment points are known by their own names.
CostKind kindOf(Kind kind) { return {kind, {}}; }

// The unit is trimmed although the matching name is not: a type named " Cans" gives "7 Cans" with
// one space.
std::string pointsText(std::int64_t value, const CostNames& names) { return fmt::format("{} {}", value, names.unit()); }

// Points and Crusade lines must match exactly, spaces and letter case included, so " Cans" counts
// only under that untrimmed name. Detachment lines get the looser test, which trims and ignores
// case.
bool isKind(const Cost& cost, CostKind kind) {
    switch (kind.kind) {
        case Kind::points: return cost.name == kind.pointsName;
        case Kind::crusade: return cost.name == "Crusade Points";
        case Kind::detachment: return CostService::isDetachmentPointsCostName(cost.name);
    }
    return false;
}

// Each selection multiplies only its own lines by its own number. A unit with number 2 and a line
// of "50", holding a child with number 3 and a line of "5", gives 2 * 50 + 3 * 5 = 115; a child's
// number must therefore already be its full count. A value that does not parse adds nothing.
double subtreeSum(const Selection& selection, CostKind kind) {
    double total = 0.0;
    if (selection.costs) {
        // A number of zero or below counts as one, so the lines are neither dropped nor turned
        // negative.
        const double times = selection.number > 1 ? static_cast<double>(selection.number) : 1.0;
        for (const auto& cost : *selection.costs)
            if (isKind(cost, kind)) total += rules_numbers::parseDecimal(cost.value).value_or(0.0) * times;
    }
    for (const auto& child : selection.children()) total += subtreeSum(*child, kind);
    return total;
}

// Halves round away from zero: 12.5 becomes 13 and -12.5 becomes -13. Apply it to a finished sum
// only.
std::int64_t whole(double value) { return static_cast<std::int64_t>(std::llround(value)); }

// The pick is asked about top-level selections only; an accepted one brings in its whole subtree.
// The decimal sum runs across all forces before it is rounded.
template <typename Pick>
std::int64_t listSum(const ArmyList& list, CostKind kind, Pick pick) {
    double total = 0.0;
    for (const auto& force : list.forces())
        for (const auto& s : force->selections)
            if (pick(*s)) total += subtreeSum(*s, kind);
    return whole(total);
}

// Decides whether the texts show detachment points; the detachment sums themselves do not ask it.
bool isEleventhEdition(const ArmyList& list) {
    const auto edition = EditionUtils::editionFor(list.gameSystemId);
    return edition.systemId == "wh40k-11e" && !edition.isNone;
}

// The separator goes in only when something stands before it, so whichever part comes first starts
// the text cleanly. Callers pass no empty part, since that would leave a dangling ", ".
void appendPart(std::string& text, const std::string& part) {
    text += text.empty() ? part : ", " + part;
}

// Only a category flagged primary matches, so a selection that merely carries the category as a
// secondary one is not counted under it.
bool primaryIn(const Selection& s, const CategoryEntry& category) {
    if (!s.categories) return false;
    for (const auto& c : *s.categories)
        if (c.entryId == category.id && c.primary) return true;
    return false;
}

// Looks at the entry's own lines, not at nested entries, and takes the first match instead of a
// sum. The pointer leads into the entry's costs and holds only while they are unchanged.
const Cost* firstCost(const SelectionEntry& entry, CostKind kind) {
    for (const auto& c : entry.costs)
        if (isKind(c, kind)) return &c;
    return nullptr;
}

}  // namespace

CostService& CostService::instance() {
    static CostService service;
    return service;
}

double CostService::selectionPointsExact(const Selection& selection, const CostNames& names) {
    return subtreeSum(selection, kindOf(Kind::points, names));
}

std::int64_t CostService::calculateSelectionPoints(const Selection& selection, const CostNames& names) {
    return whole(subtreeSum(selection, kindOf(Kind::points, names)));
}

// May differ from the sum of the per-selection points: two selections of 12.5 each show 13, yet
// the list totals 25.
std::int64_t CostService::calculateTotalPoints(const ArmyList& list, const CostNames& names) {
    return listSum(list, kindOf(Kind::points, names), [](const Selection&) { return true; });
}

// Does not check for a Crusade force, unlike the list and category totals; getSelectionCostText
// makes that check before calling.
std::int64_t CostService::calculateSelectionCrusadePoints(const Selection& selection) {
    return whole(subtreeSum(selection, kindOf(Kind::crusade)));
}

std::int64_t CostService::calculateTotalCrusadePoints(const ArmyList& list) {
    if (!isCrusadeForce(list)) return 0;
    return listSum(list, kindOf(Kind::crusade), [](const Selection&) { return true; });
}

std::int64_t CostService::calculateSelectionDetachmentPoints(const Selection& selection) {
    return whole(subtreeSum(selection, kindOf(Kind::detachment)));
}

std::int64_t CostService::calculateTotalDetachmentPoints(const ArmyList& list) {
    return listSum(list, kindOf(Kind::detachment), [](const Selection&) { return true; });
}

// Only the given selection's deployed state matters; its children are counted with it without
// being asked for theirs.
std::int64_t CostService::calculateDeployedSelectionPoints(const Selection& selection, const CostNames& names) {
    return selection.isDeployed() ? calculateSelectionPoints(selection, names) : 0;
}

std::int64_t CostService::calculateDeployedPoints(const ArmyList& list, const CostNames& names) {
    return listSum(list, kindOf(Kind::points, names), [](const Selection& s) { return s.isDeployed(); });
}

std::int64_t CostService::calculateDeployedSelectionCrusadePoints(const Selection& selection) {
    return selection.isDeployed() ? calculateSelectionCrusadePoints(selection) : 0;
}

std::int64_t CostService::calculateDeployedCrusadePoints(const ArmyList& list) {
    if (!isCrusadeForce(list)) return 0;
    return listSum(list, kindOf(Kind::crusade), [](const Selection& s) { return s.isDeployed(); });
}

bool CostService::isCrusadeForce(const ArmyList& list) {
    // Must come before the front() below, which is undefined on an empty container.
    if (list.forces().empty()) return false;
    // Only the first force decides. Its id or a name containing "Crusade" in this letter case is
    // enough to go on to the game system check.
    const Force& first = *list.forces().front();
    if (first.id != "cac3-71d1-ea4b-795d" && first.name.find("Crusade") == std::string::npos) return false;
    // Crusade is Warhammer 40,000's campaign: other games name forces "Crusade ..." (Horus
    // Heresy's force organisation chart) and have no deployment or Crusade points.
    return GameProfiles::forSystemId(list.gameSystemId).isWh40k();
}

// Rounds once per category, so the category figures need not add up to the list's total when costs
// are divided.
std::int64_t CostService::calculateCategoryPoints(const CategoryEntry& category, const Force& force,
                                                  const CostNames& names) {
    const CostKind points = kindOf(Kind::points, names);
    double total = 0.0;
    for (const auto& s : force.selections)
        if (primaryIn(*s, category)) total += subtreeSum(*s, points);
    return whole(total);
}

std::int64_t CostService::calculateCategoryCrusadePoints(const CategoryEntry& category, const Force& force,
                                                         const ArmyList& list) {
    // The list is needed for this check alone; the sum reads just the force.
    if (!isCrusadeForce(list)) return 0;
    double total = 0.0;
    for (const auto& s : force.selections)
        if (primaryIn(*s, category)) total += subtreeSum(*s, kindOf(Kind::crusade));
    return whole(total);
}

std::string CostService::getSelectionCostText(const Selection& selection, const ArmyList& list, const CostNames& names,
                                              bool includeDetachmentPoints) {
    const std::int64_t p = calculateSelectionPoints(selection, names);
    // Zero and negative sums leave the text empty, so a free selection shows no "0 pts" and the
    // next part starts without a comma.
    std::string text = p >= 1 ? pointsText(p, names) : std::string();
    if (isCrusadeForce(list)) {
        const std::int64_t c = calculateSelectionCrusadePoints(selection);
        if (c > 0) appendPart(text, fmt::format("{} CrPts", c));
    }
    if (includeDetachmentPoints && isEleventhEdition(list)) {
        const std::int64_t d = calculateSelectionDetachmentPoints(selection);
        if (d > 0) appendPart(text, fmt::format("{} DP", d));
    }
    const GameSystem* system = names.gameSystem;
    // With at most one cost type the second walk of the tree is skipped. No list is passed on for
    // limits here, so only non-zero amounts appear.
    if (system && system->costTypes.size() > 1)
        if (auto others = CostTotals::otherCostsText(CostTotals::ofSelection(selection, system), system); !others.empty())
            appendPart(text, others);
    return text;
}

// Points and Crusade amounts are printed as stored: "12.5" stays "12.5", while a selection with
// that one cost shows 13. Only the texts "0" and "" are left out.
std::string CostService::getSelectionEntryCostText(const SelectionEntry& entry, const ArmyList& list,
                                                   const CostNames& names) {
    std::string text;
    if (const Cost* c = firstCost(entry, kindOf(Kind::points, names)); c && c->value != "0" && !c->value.empty())
        text = fmt::format("{} {}", c->value, names.unit());
    if (isCrusadeForce(list))
        if (const Cost* c = firstCost(entry, kindOf(Kind::crusade)); c && c->value != "0" && !c->value.empty())
            appendPart(text, c->value + " CrPts");
    if (isEleventhEdition(list)) {
        const Cost* c = firstCost(entry, kindOf(Kind::detachment));
        // A missing line or a value that is not a whole number becomes 0, which hides the part.
        const std::int64_t n = c ? rules_numbers::parseWholeNumber(c->value).value_or(0) : 0;
        if (n > 0) appendPart(text, fmt::format("{} DP", n));
    }
    return text;
}

std::string CostService::getCategoryCostText(const CategoryEntry& category, const Force& force, const ArmyList& list,
                                             const CostNames& names) {
    const std::int64_t p = calculateCategoryPoints(category, force, names);
    std::string text = p >= 1 ? pointsText(p, names) : std::string();
    if (isCrusadeForce(list)) {
        const std::int64_t c = calculateCategoryCrusadePoints(category, force, list);
        if (c >= 1) appendPart(text, fmt::format("{} CrPts", c));
    }
    return text;
}

// Starts from one of three forms, tried in order: deployed against total for a Crusade force,
// points against the stored limit, or plain points. A Crusade force therefore never shows its
// stored points limit here.
std::string CostService::getTotalCostText(const ArmyList& list, const CostNames& names, bool includeDetachmentPoints) {
    const std::int64_t p = calculateTotalPoints(list, names);
    std::string text;
    if (isCrusadeForce(list)) {
        const std::int64_t c = calculateTotalCrusadePoints(list);
        const std::int64_t dp = calculateDeployedPoints(list, names);
        const std::int64_t dc = calculateDeployedCrusadePoints(list);
        std::string deployed = pointsText(dp, names);
        // Once the list has Crusade points, the deployed side shows its own even at zero, keeping
        // both sides alike: "500 pts 0 CrPts / 1000 pts 9 CrPts".
        if (dc > 0 || c > 0) deployed += fmt::format(" {} CrPts", dc);
        std::string total = pointsText(p, names);
        if (c > 0) total += fmt::format(" {} CrPts", c);
        text = deployed + " / " + total;
    } else if (auto limit = PointsLimit::storedOn(list)) {
        text = PointsLimit::label(p, limit, names.unit());
    } else if (p >= 1) {
        text = pointsText(p, names);
    }
    if (includeDetachmentPoints) {
        // The header always has a total: "3 DP" alone read as the list's points, and a list with
        // nothing spent yet showed none at all (of any game, not only the 11th edition's).
        if (text.empty()) text = pointsText(p, names);
        if (isEleventhEdition(list))
            if (const std::int64_t d = calculateTotalDetachmentPoints(list); d > 0) appendPart(text, fmt::format("{} DP", d));
    }
    const GameSystem* system = names.gameSystem;
    // The list goes along so that each other cost type can show its limit.
    if (system && system->costTypes.size() > 1)
        if (auto others = CostTotals::otherCostsText(CostTotals::ofList(list, system), system, &list); !others.empty())
            appendPart(text, others);
    return text;
}

// The whole trimmed name must match, so " dp " passes and "DP used" does not. CostTotals uses the
// same test to keep these lines out of its text.
bool CostService::isDetachmentPointsCostName(std::optional<std::string_view> name) {
    if (!name) return false;
    const auto trimmed = rules_numbers::trimAscii(*name);
    return equalsIgnoringAsciiCase(trimmed, "detachment points") || equalsIgnoringAsciiCase(trimmed, "dp");
}

}  // namespace tallyhorn
