#pragma once

#include <QtWidgets/QDialog>

#include <string>
#include <utility>
#include <vector>

namespace tallyhorn {

// The result of a game-data update as the status dialog shows it: section titles ("Updated",
// "Already Up To Date", "Removed Branches") with their game-system keys, in order.
using UpdateResultSections = std::vector<std::pair<std::string, std::vector<std::string>>>;

// The dialog that reports an update's result: each non-empty section as a bold heading with one
// boxed line per entry, scrolling beyond 400 pixels. "Close" closes every open dialog.
class UpdateStatusModal : public QDialog {
    Q_OBJECT
public:
    explicit UpdateStatusModal(UpdateResultSections result, QWidget* parent = nullptr);
    static UpdateStatusModal* open(UpdateResultSections result);
    // Whether any section has an entry.
    static bool hasEntries(const UpdateResultSections& result);

    const UpdateResultSections& result() const { return result_; }

private:
    UpdateResultSections result_;
};

}  // namespace tallyhorn
