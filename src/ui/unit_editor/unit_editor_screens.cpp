#include "ui/unit_editor/unit_editor_screens.h"

#include "ui/base/page_parent.h"
#include "ui/base/route_tables.h"
#include "ui/unit_editor/edit_selection_screen.h"

namespace tallyhorn {

void registerUnitEditorScreens() {
    RouteTables::setScreen(QStringLiteral("/edit-selection"), [](const QString&, const QVariant& arguments) -> QWidget* {
        // Made in the navigator or the pane it opens in: nothing of it is styled twice.
        return new EditSelectionScreen(arguments, EditSelectionScreen::Services::registered(), false, PageParent::current());
    });
}

}  // namespace tallyhorn
