#pragma once

#include "core/building/data_version_repair.h"
#include "core/edit/list_edit.h"

#include <map>
#include <optional>
#include <string>

namespace tallyhorn {

class RulesHost;

// Re-fits a list saved under older mirror data to the data loaded in the host (see
// `repairDataVersion`) and stamps it with the new version. When it changed units the update
// passes follow with hidden entries looked at again and everything recomputed; the list is saved
// either way, so it is not re-fitted at every opening, unless `save` is false (the caller saves
// it itself: a data update writes its lists inside its own phase). What the user is told is in
// `report()`.
class DataVersionRepairEdit : public ListEdit {
public:
    DataVersionRepairEdit(RulesHost& host, std::map<std::string, std::string> aliasIds, std::optional<std::string> version,
                          bool save = true)
        : host_(host), aliasIds_(std::move(aliasIds)), version_(std::move(version)), save_(save) {}
    EditChange apply(ArmyList& list) override;
    EditPasses passes() const override;
    // What the last `apply` changed, in sentences for the user.
    const DataReconcileReport& report() const { return report_; }

private:
    RulesHost& host_;
    std::map<std::string, std::string> aliasIds_;
    std::optional<std::string> version_;
    bool save_;
    DataReconcileReport report_;
};

}  // namespace tallyhorn
