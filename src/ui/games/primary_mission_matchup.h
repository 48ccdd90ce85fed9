#pragma once

#include <QtWidgets/QWidget>

#include "core/gamedata/reference_records.h"

#include <optional>

namespace tallyhorn {

// The primary mission of one or both sides of a force-disposition matchup as read-only rules
// cards. A side's card shows exactly when its title is given; the caller resolves the missions.
class PrimaryMissionMatchup : public QWidget {
public:
    PrimaryMissionMatchup(std::optional<PrimaryMission> playerMission, std::optional<PrimaryMission> opponentMission,
                          std::optional<QString> playerTitle, std::optional<QString> opponentTitle, QWidget* parent = nullptr);
};

}  // namespace tallyhorn
