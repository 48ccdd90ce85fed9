/*
 * Holds two complete army lists as plain text, which the round-trip test imports beside the lists
 * it takes from elsewhere. The text is input to the importer, so its line breaks, blank lines,
 * bullets and points are all part of the data.
 */
#pragma once

// Two more whole 11th-edition lists for the export round trip, each with an attached leader
// holding an enhancement, written by hand as the official app and the tournament format write
// them. The import's own real lists (core/textimport/real_list_texts.h) carry the rest.

#include <string>
#include <vector>

namespace tallyhorn::test {

// The first field names the list in failure messages; the second is handed to the importer
// unchanged.
struct RoundTripText {
    std::string what;
    std::string text;
};

// The lists are built on the first call and live until the program ends, so callers may keep the
// reference. Being inline, the function shares one copy between all files that include it.
inline const std::vector<RoundTripText>& roundTripExtraLists() {
    // The unit points must add up to the stated total when a text is changed: 75 + 100 + 150 = 325
    // for the first and 125 + 215 + 130 = 470 for the second. The three escaped bytes are a UTF-8
    // bullet.
    static const std::vector<RoundTripText> lists = {
        {"Orks, official app, a Warboss with an enhancement leading Boyz",
         "Da Green Wave (325 Points)\n"
         "Orks\n"
         "War Horde (3 Detachment Points)\n"
         "Strike Force (2000 Points)\n"
         "\n"
         "BATTLELINE\n"
         "\n"
         "Boyz (75 Points)\n"
         "\xE2\x80\xA2 1x Boss Nob\n"
         "1x Power klaw and slugga\n"
         "\xE2\x80\xA2 9x Boy w/ Slugga and choppa\n"
         "\n"
         "ATTACHED UNITS\n"
         "\n"
         "Attached Unit 1\n"
         "Warboss (100 Points)\n"
         "\xE2\x80\xA2 Attached as: Leader\n"
         "\xE2\x80\xA2 Warlord\n"
         "\xE2\x80\xA2 Enhancements: Follow Me Ladz\n"
         "\xE2\x80\xA2 1x Twin slugga\n"
         "\xE2\x80\xA2 1x Big choppa\n"
         "Boyz (150 Points)\n"
         "\xE2\x80\xA2 Attached as: Bodyguard\n"
         "\xE2\x80\xA2 1x Boss Nob\n"
         "\xE2\x80\xA2 19x Boy w/ Slugga and choppa\n"
         "\n"
         "Exported with App Version: v1.0.0 (1)\n"},
        {"Adeptus Custodes, tournament, a Shield-Captain with an enhancement leading Custodian Guard",
         "+++++++++++++++++++++++++++++++++++++++++++++++\n"
         "+ FACTION KEYWORD: Imperium - Adeptus Custodes\n"
         "+ DETACHMENT: Shield Host\n"
         "+ TOTAL ARMY POINTS: 470pts\n"
         "+ WARLORD: Char1: Shield-Captain\n"
         "+ ENHANCEMENT: Auric Mantle (on Char1: Shield-Captain)\n"
         "+++++++++++++++++++++++++++++++++++++++++++++++\n"
         "\n"
         "Char1: 1x Shield-Captain (125 pts): Warlord, Guardian Spear, Enhancement: Auric Mantle\n"
         "Leading Custodian Guard\n"
         "\n"
         "5x Custodian Guard (215 pts)\n"
         "\xE2\x80\xA2 4x Custodian Guard (Guardian Spear): 4 with Guardian Spear\n"
         "\xE2\x80\xA2 1x Custodian Guard (Vexilla, Praesidium Shield & Misericordia): Vexilla, Misericordia\n"
         "1x Shield-Captain in Allarus Terminator Armour (130 pts): Castellan Axe, Balistus grenade launcher\n"
         "\n"
         "Created with newrecruit.eu\n"},
    };
    return lists;
}

}  // namespace tallyhorn::test
