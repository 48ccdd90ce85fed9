/*
 * Binds the create-roster route to a factory that builds a new parentless screen per call and
 * ignores both arguments.
 */
#include "ui/library/create/create_screens.h"

#include "ui/library/create/create_roster_screen.h"
#include "ui/base/route_tables.h"

namespace tallyhorn {

void registerCreateRosterScreens() {
    RouteTables::setScreen(QStringLiteral("/create-roster"),
                           [](const QString&, const QVariant&) -> QWidget* { return new CreateRosterScreen(); });
}

}  // namespace tallyhorn
