#pragma once

#include <QtCore/QString>
#include <QtGui/QColor>

#include "core/games/match_record.h"

namespace tallyhorn {

// The local date of the match history screens: "Mar 7, 2025".
QString matchDateText(const DateTime& time);
// A side as the history shows it: its label, with " (<disposition>)" when it has one.
QString matchSideText(const PlayerScore& side);
// The colour of a result: the palette's win and loss colours, draws in a fixed dark amber.
QColor matchResultColour(MatchResult result);

}  // namespace tallyhorn
