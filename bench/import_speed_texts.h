#pragma once

// The list texts the import benchmarks read, in the official app's layout, so that the core
// import and the import screen's road time the same texts.

#include <string>

namespace tallyhorn {

// About 2,000 points in the official app's layout: 20 units with their models and wargear.
inline std::string importSpeedListText2000() {
    std::string text = "Hunter Cadre (2000 Points)\nT'au Empire\nKauyon (2 Detachment Points)\nStrike Force (2000 Points)\n\n"
                       "CHARACTERS\n\n"
                       "Commander in Coldstar Battlesuit (95 Points)\n\xE2\x80\xA2 1x Battlesuit fists\n"
                       "\xE2\x80\xA2 1x High-output burst cannon\n\n"
                       "Ethereal (50 Points)\n\n"
                       "BATTLELINE\n\n";
    for (int i = 0; i < 4; ++i)
        text += "Strike Team (70 Points)\n\xE2\x80\xA2 1x Fire Warrior Shas'ui\n1x Pulse rifle\n"
                "\xE2\x80\xA2 9x Fire Warrior w/ pulse rifle\n9x Pulse rifle\n\n";
    text += "OTHER DATASHEETS\n\n";
    for (int i = 0; i < 3; ++i)
        text += "Breacher Team (90 Points)\n\xE2\x80\xA2 1x Breacher Fire Warrior Shas'ui\n\xE2\x80\xA2 9x Breacher Fire Warriors\n\n";
    for (int i = 0; i < 2; ++i)
        text += "Crisis Sunforge Battlesuits (125 Points)\n\xE2\x80\xA2 2x Crisis Sunforge Shas\xE2\x80\x99ui\n"
                "\xE2\x80\xA2 1x Crisis Sunforge Shas\xE2\x80\x99vre\n\n";
    for (int i = 0; i < 2; ++i)
        text += "Riptide Battlesuit (200 Points)\n\xE2\x80\xA2 1x Ion accelerator\n\xE2\x80\xA2 1x Twin plasma rifle\n"
                "\xE2\x80\xA2 1x Riptide fists\n\n";
    text += "Hammerhead Gunship (140 Points)\n\nHammerhead Gunship (140 Points)\n\n"
            "Stealth Battlesuits (100 Points)\n\nPathfinder Team (80 Points)\n\nPiranhas (65 Points)\n\n"
            "Kroot Carnivores (65 Points)\n\n";
    return text + "Exported with App Version: v1.0.0 (1)\n";
}

// A text of N units in the official app's layout, the units of the 2,000-point list in turn:
// the import's time should grow about linearly with N.
inline std::string importSpeedManyUnitsText(int units) {
    static const char* const kUnits[] = {
        "Strike Team (70 Points)\n\xE2\x80\xA2 1x Fire Warrior Shas'ui\n1x Pulse rifle\n"
        "\xE2\x80\xA2 9x Fire Warrior w/ pulse rifle\n9x Pulse rifle\n\n",
        "Breacher Team (90 Points)\n\xE2\x80\xA2 1x Breacher Fire Warrior Shas'ui\n\xE2\x80\xA2 9x Breacher Fire Warriors\n\n",
        "Crisis Sunforge Battlesuits (125 Points)\n\xE2\x80\xA2 2x Crisis Sunforge Shas\xE2\x80\x99ui\n"
        "\xE2\x80\xA2 1x Crisis Sunforge Shas\xE2\x80\x99vre\n\n",
        "Riptide Battlesuit (200 Points)\n\xE2\x80\xA2 1x Ion accelerator\n\xE2\x80\xA2 1x Twin plasma rifle\n"
        "\xE2\x80\xA2 1x Riptide fists\n\n",
        "Hammerhead Gunship (140 Points)\n\n",
        "Stealth Battlesuits (100 Points)\n\n",
        "Pathfinder Team (80 Points)\n\n",
        "Kroot Carnivores (65 Points)\n\n",
    };
    std::string text = "Hunter Horde (99999 Points)\nT'au Empire\nKauyon (2 Detachment Points)\nStrike Force (2000 Points)\n\n"
                       "OTHER DATASHEETS\n\n";
    for (int i = 0; i < units; ++i) text += kUnits[i % (sizeof kUnits / sizeof *kUnits)];
    return text + "Exported with App Version: v1.0.0 (1)\n";
}
}  // namespace tallyhorn
