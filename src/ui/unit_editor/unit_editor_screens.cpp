#include "ui/unit_editor/unit_editor_screens.h"

#include "ui/base/route_tables.h"
#include "ui/unit_editor/edit_selection_screen.h"

namespace tallyhorn {

void registerUnitEditorScreens() {
    RouteTables::setScreen(QStringLiteral("/edit-selection"), [](const QString&, const QVariant& arguments) -> QWidget* {
        return new EditSelectionScreen(arguments, false);
    });
}

}  // namespace tallyhorn
