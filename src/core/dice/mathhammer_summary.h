#pragma once

#include <string>
#include <vector>

#include "core/gamedata/profile.h"

namespace tallyhorn {

class MathhammerCalculation;

// One weapon row of the calculator's summary: the profile it shows and its name.
struct SummaryWeaponRow {
    Profile profile;       // the chosen variant of a group, or the single weapon
    std::string name;      // a group's name without "➤"; " (xN)" for a count above 1
    bool group = false;
    std::vector<Profile> members;   // every variant of a group; the profile alone otherwise
};

// The summary's weapon rows of the type on show: included weapon groups (their chosen variant)
// first, then the single weapons (lone variants, then plain weapons).
std::vector<SummaryWeaponRow> summaryWeaponRows(MathhammerCalculation& calc);
// A characteristic of a row as the summary writes it: the shown value and "*" when changed.
std::string summaryCell(const MathhammerCalculation& calc, const Profile& profile, const std::string& name);
// The keyword line of a weapon on the card: printed keywords, then the added ones that are new,
// each of those marked "*".
std::string exportKeywordsText(const MathhammerCalculation& calc, const Profile& profile);

// The texts of a target's summary line: "5x Name", T, W, Sv, Invul, Avg Dmg, Avg Kills, Trade.
std::vector<std::string> summaryTargetCells(MathhammerCalculation& calc, const nlohmann::json& target, int attackerPoints);

// The summary as tab-separated text, every line ending in a line break.
std::string generateTextSummary(MathhammerCalculation& calc, int attackerPoints);

}  // namespace tallyhorn
