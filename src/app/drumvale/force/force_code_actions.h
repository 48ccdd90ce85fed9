#pragma once

#include "app/drumvale/force/force_link_api.h"
#include "app/drumvale/force/force_services.h"
#include "app/util/future.h"
#include "core/drumvale/force/force_code.h"
#include "core/drumvale/force/force_keys.h"
#include "core/drumvale/force/force_list_codec.h"

#include <QtCore/QString>
#include <QtCore/QStringList>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tallyhorn {

class ArmyList;

// A list built from a force, not yet saved, with what could not be carried over.
struct DruForceBuilt {
    std::shared_ptr<ArmyList> list;
    DruForceImportReport report;
};

// A force imported as a saved list, with the notes of its import.
struct DruForceImported {
    std::shared_ptr<ArmyList> list;
    std::vector<std::string> notes;
};

// What the user does with force codes: import a force from pasted text (a code or a short link),
// and turn a saved list into its code. Failures are told in snackbars and give nothing.
// Everything builds on the loaded game data's working state.
class DruForceCodeActions {
public:
    using Services = DruForceServices;

    // Builds a new list of the system directory from the payload on the loaded game data's working
    // state (the system and catalogue it loads stay active; the list is put under edit while it is
    // built). Throws StateError "faction data did not load" when the system has no force entry or
    // the faction's catalogue did not load.
    static Future<DruForceBuilt> buildList(GameDataLoading& gameData, ListEditing& editing, DruForcePayload payload,
                                           std::string factionName, DruForceKeys keys, QString systemDir,
                                           std::optional<std::string> id = std::nullopt,
                                           std::optional<std::string> name = std::nullopt);

    // The Drumvale system to use among the installed ones: the first from the "main" branch,
    // else the first; nothing when none is Drumvale's.
    static std::optional<QString> installedSystem(const QStringList& names);

    // Imports the force the text holds as a new saved list named `customName` (trimmed; the
    // force's own name when empty).
    static Future<std::optional<DruForceImported>> importFromText(std::string text, std::string customName = {},
                                                                  std::shared_ptr<DruForceLinkApi> links = nullptr,
                                                                  Services services = {});

    // The list's force code, or nothing with the "Force Code" snackbar.
    static std::optional<std::string> codeFor(const ArmyList& list, Services services = {});
    // The code of a saved list for its share record: nothing, with a warning, when the list is
    // not a Drumvale list or its system cannot read it.
    static std::optional<std::string> sharedCodeFor(const ArmyList& list);

    static QString readErrorMessage(DruForceCodeError error);

    // The installed system folders, from the game-system service when there is one, else as the
    // loaded game data last listed them.
    static Future<QStringList> installedSystemNames(Services services);
    static Services resolved(Services services);
};

}  // namespace tallyhorn
