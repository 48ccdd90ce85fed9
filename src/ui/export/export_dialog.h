#pragma once

#include <QtCore/QString>
#include <QtWidgets/QDialog>

#include <functional>
#include <memory>
#include <vector>

class QTreeWidget;
class QTreeWidgetItem;

namespace tallyhorn {

class ArmyList;
class ExportService;
class IntegrationVisibilityService;
template <class T>
class Future;  // app/util/future.h, which moc cannot read

// One entry of the export menu: its title, what it does, and whether that exists yet.
struct ExportMenuEntry {
    QString title;
    QString action;                            // "text:simple", "file:rosz", "summary", ...
    bool available = true;                     // false: says so instead of exporting
};

struct ExportMenuCategory {
    QString title;
    std::vector<ExportMenuEntry> entries;
};

// What decides the menu besides the list: the remote flags of the outside tools.
struct ExportMenuFlags {
    std::function<bool(const QString& tool, bool eleventh)> toolShown;  // none: every tool hidden
};

// The categories and entries offered for a list, in their fixed order.
std::vector<ExportMenuCategory> exportMenuFor(const ArmyList& list, const ExportMenuFlags& flags = {});

// The one menu through which a list leaves the program. Categories open one at a time; arrows
// move, Enter (or a click) runs an entry after closing the dialog, Escape cancels.
class ExportDialog : public QDialog {
    Q_OBJECT
public:
    using Runner = std::function<void(const QString& action, const QString& title)>;

    ExportDialog(std::vector<ExportMenuCategory> menu, Runner runner, QWidget* parent = nullptr);

    // Re-reads the outside tools' remote flags and waits for them, so the menu offers what the
    // documents say now, then opens the dialog for the list over `parent` (unless `parent` went
    // meanwhile) without waiting for it to close. Gives the open dialog, or null. The entries act
    // on the list under edit when they run (the given list when there is none). The
    // flags are the registered service's when `visibility` is null; without either, no tool is offered.
    static Future<ExportDialog*> openFor(QWidget* parent, std::shared_ptr<ArmyList> list,
                                         std::shared_ptr<ExportService> service = nullptr,
                                         IntegrationVisibilityService* visibility = nullptr);

    QTreeWidget* tree() const { return tree_; }
    int openCategory() const { return open_; }
    // Runs the entry as a click would: closes the dialog first.
    void activate(QTreeWidgetItem* item);

private:
    QTreeWidget* tree_ = nullptr;
    Runner runner_;
    int open_ = -1;
};

// Makes the list editor's share button open the export dialog.
void registerExportDialogEntry();

}  // namespace tallyhorn
