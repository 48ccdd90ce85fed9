/*
 * Turns match values into the text and colours the history screens show.
 */
#include "ui/games/match_history_format.h"

#include "ui/theme/app_colors.h"

namespace tallyhorn {

QString matchDateText(const DateTime& time) {
    static const char* const months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    const DateTime::Fields f = toLocal(time).fields();
    // The clamp keeps the table index within 0 to 11 whatever month comes in, so 13 reads as Dec.
    const int month = std::clamp(f.month, 1, 12);
    return QStringLiteral("%1 %2, %3").arg(QString::fromLatin1(months[month - 1])).arg(f.day).arg(f.year, 4, 10, QLatin1Char('0'));
}

QString matchSideText(const PlayerScore& side) {
    QString text = QString::fromStdString(side.label);
    // A missing and an empty disposition both leave the bare label.
    if (side.disposition && !side.disposition->empty()) text += " (" + QString::fromStdString(*side.disposition) + ")";
    return text;
}

QColor matchResultColour(MatchResult result) {
    switch (result) {
    case MatchResult::win: return AppColors::winColor();
    case MatchResult::loss: return AppColors::lossColor();
    // A draw leaves the switch for the amber below.
    case MatchResult::draw: break;
    }
    return QColor::fromRgb(0x8A, 0x6A, 0x2A);
}

}  // namespace tallyhorn
