#include "ui/widgets/game_system_title.h"

#include "app/shell/game_data_service.h"

namespace tallyhorn {

QString gameSystemTitle(std::string_view systemId) {
    const QString text = QString::fromUtf8(systemId.data(), static_cast<qsizetype>(systemId.size()));
    // A name already (it has blanks) stays; a folder or id becomes the game's name and its branch.
    return text.contains(QLatin1Char(' ')) ? text : GameDataService::formatGameSystemName(text);
}

}  // namespace tallyhorn
