#include "app/homebrew/homebrew_list_opening.h"

#include <chrono>
#include <exception>

#include <fmt/format.h>

#include "app/shell/app_controller.h"
#include "core/roster/army_list.h"
#include "core/util/log.h"

namespace tallyhorn {

Future<HomebrewListRepairReport> repairHomebrewListOnOpen(AppController& controller, std::shared_ptr<ArmyList> list) {
    HomebrewListRepairReport report;
    if (!list) co_return report;
    try {
        report = HomebrewListRepair::repairIfPackChanged(*list);
        if (!report.restamped) co_return report;
        AppController::UpdateOptions options;
        options.isReload = !report.changed();
        options.recalculate = report.changed();
        options.reassessHidden = report.changed();
        if (report.changed())
            controller.snackbars.show(QStringLiteral("Homebrew pack updated"), QString::fromStdString(report.noticeText()),
                                      std::chrono::seconds(8));
        // The update saves the list, so the repair runs once per pack revision.
        Future<void> saved = controller.openForEdit(list, options);
        co_await saved;
    } catch (const std::exception& e) {
        Log::error(fmt::format("Error repairing homebrew list: {}", e.what()));
    }
    co_return report;
}

}  // namespace tallyhorn
