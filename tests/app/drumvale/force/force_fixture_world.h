#pragma once

// A controller over a temporary data directory with the small Drumvale system installed, the
// Drumvale stand-in with its force-link routes, and a force code of the system's faction.
#include "app/drumvale/force/force_code_actions.h"
#include "app/shell/controller_fixture.h"
#include "core/drumvale/force/force_code.h"
#include "core/roster/army_list.h"
#include "core/roster/army_list_parser.h"
#include "support/drumvale/force_fixture.h"
#include "support/servers/drumvale_stand_in_force_links.h"

#include <QtCore/QFile>

#include <filesystem>

namespace tallyhorn::test {

class DruForceWorld : public ControllerFixture {
protected:
    DruForceWorld() {
        drumvale.installEnvironment();
        links.attachTo(drumvale);
    }

    void installSystem(const std::string& dir = drumvale::kSystemDir) {
        drumvale::install(std::filesystem::path(dataDir.filePath("BSData").toStdString()), dir);
        GameSystemService::invalidateDownloadedGameSystems();
    }

    DruForceServices services() {
        return {controller.get(), &controller->pipeline(), controller.get(), &controller->snackbars, gameSystems.get()};
    }

    static DruForcePayload payload() {
        return {"abcdef", "Iron Host", "iron", std::string("north"),
                {{"captain", std::string("axe"), std::string("banner")}, {"spearmen", std::string("wall"), std::nullopt},
                 {"ghost", std::nullopt, std::nullopt}}};
    }

    std::optional<SnackbarRequest> lastSnackbar() const { return controller->snackbars.last(); }

    // The saved file of a list, read back.
    std::optional<ArmyList> savedList(const std::string& id) const {
        QFile file(listDir() + "/" + QString::fromStdString(id) + ".xml");
        if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
        return ArmyListParser::parseArmyList(file.readAll().toStdString());
    }

    DrumvaleStandIn drumvale;
    DrumvaleForceLinkRoutes links;
    std::unique_ptr<AppController> controller = makeController();
};

}  // namespace tallyhorn::test
