/*
 * Compares an opened list with its homebrew pack and lets the repair's report steer the rest. No
 * new stamp ends the work early, a new stamp alone becomes a reload, and real changes add
 * recalculation and a notice. Standard exceptions are logged here instead of reaching the caller.
 */
#include "app/homebrew/homebrew_list_opening.h"

#include <chrono>
#include <exception>

#include <fmt/format.h>

#include "app/base/snackbar_requests.h"
#include "app/lists/list_editing.h"
#include "core/roster/army_list.h"
#include "core/util/log.h"

namespace tallyhorn {

Future<HomebrewListRepairReport> repairHomebrewListOnOpen(ListEditing& editing, RulesHost& host, SnackbarRequests& notices,
                                                          std::shared_ptr<ArmyList> list) {
    HomebrewListRepairReport report;
    if (!list) co_return report;
    try {
        report = HomebrewListRepair::repairIfPackChanged(host, *list);
        if (!report.restamped) co_return report;
        ListEditing::UpdateOptions options;
        options.isReload = !report.changed();
        options.recalculate = report.changed();
        options.reassessHidden = report.changed();
        if (report.changed())
            notices.show(QStringLiteral("Homebrew pack updated"), QString::fromStdString(report.noticeText()),
                         std::chrono::seconds(8));
        // The update saves the list, so the repair runs once per pack revision.
        Future<void> saved = editing.openForEdit(list, options);
        co_await saved;
    } catch (const std::exception& e) {
        Log::error(fmt::format("Error repairing homebrew list: {}", e.what()));
    }
    // After a failure the report still tells what the repair did, or is empty when the repair
    // itself threw.
    co_return report;
}

}  // namespace tallyhorn
