#pragma once

#include <memory>

class QWidget;

namespace tallyhorn {

class ArmyList;

// Where a list screen's "Export" leads (the list editor's share button, the list view's Export):
// the export menu for the list, over the screen that asks. The export folder registers it at
// start; the screens find it in the service registry and offer nothing without it.
class ListExportEntry {
public:
    virtual ~ListExportEntry() = default;
    virtual void open(QWidget* over, std::shared_ptr<ArmyList> list) = 0;
};

}  // namespace tallyhorn
