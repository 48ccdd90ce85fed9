/*
 * Brings a stale list up to the loaded data and reports which units that touched. The units are
 * found by comparing the unit ids before and after the repair. The result is kept in report_,
 * which passes() reads, so passes() describes the latest apply and must be asked after it.
 */
#include "core/edit/data_version_edit.h"

#include "core/roster/army_list.h"

#include <algorithm>
#include <vector>

namespace tallyhorn {
namespace {

std::vector<std::string> unitIdsOf(const ArmyList& list) {
    std::vector<std::string> ids;
    for (const auto& force : list.forces())
        for (const auto& unit : force->selections) ids.push_back(unit->id);
    return ids;
}

bool contains(const std::vector<std::string>& ids, const std::string& id) {
    return std::find(ids.begin(), ids.end(), id) != ids.end();
}

}  // namespace

EditChange DataVersionRepairEdit::apply(ArmyList& list) {
    EditChange change;
    // Cleared before the early return, so an apply that finds nothing stale does not leave an
    // earlier report for passes() to act on.
    report_ = {};
    if (!isDataVersionStale(list, version_)) return change;
    // The repair works on the list in place, so the old ids must be copied first.
    const std::vector<std::string> before = unitIdsOf(list);
    report_ = repairDataVersion(host_, list, aliasIds_, version_);
    // The forces' stamps (and perhaps the points limit) are the list's own details.
    change.kinds |= EditChange::listDetailsChanged;
    if (!report_.edited()) return change;
    const std::vector<std::string> after = unitIdsOf(list);
    // A re-fit may reach any unit of a stale force: every unit is named.
    for (const auto& id : after) change.addUnit(id, contains(before, id) ? EditChange::unitEdited : EditChange::unitAdded);
    for (const auto& id : before)
        if (!contains(after, id)) change.addUnit(id, EditChange::unitRemoved);
    change.kinds |= EditChange::structureChanged;
    return change;
}

EditPasses DataVersionRepairEdit::passes() const {
    EditPasses passes = report_.edited() ? EditPasses() : EditPasses::none();
    passes.reassessHidden = report_.edited();
    passes.recalculate = report_.edited();
    // Saving does not depend on the report: a list that only got new stamps must still be written.
    passes.save = save_;
    return passes;
}

}  // namespace tallyhorn
