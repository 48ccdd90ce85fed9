/*
 * Keeps a fixed table of sample army lists, each paired with the catalogue it belongs to, and
 * finds entries by their description. Two kinds of text occur: tournament lists with "+" header
 * lines, and app exports that close with a version line. The table is built on the first call and
 * handed out by reference, so callers share one copy. The descriptions serve as lookup keys and
 * must match the callers' strings character for character.
 */
#pragma once

// Small real texts as players paste them, one unit each on a real 11th-edition catalogue: the
// pasted-text tests read them, and the export round trip takes them back through our layouts.

#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

namespace tallyhorn::test {

// The description doubles as the key for pastedText, so rewording it means changing each test that
// asks for it.
struct PastedText {
    std::string what;
    std::string text;
    // Given without ".json", which importExactly appends. It can differ from the faction in the
    // text: the list says "Imperial Knights", the catalogue is "Imperium - Imperial Knights".
    std::string catalogue;  // the catalogue file's name
};

// The statics live until the program ends, so references to the table or its entries stay valid
// for the whole run. The headers are declared before the table because its entries are joined from
// them.
inline const std::vector<PastedText>& pastedTexts() {
    // The faction and detachment lines are what the tournament reader needs to recognise the text.
    // No points total is given, so the unit line is the only place that states points.
    static const std::string tauHeader = "+++++++++++++++++++++++++++++++++++++++++++++++\n"
                                         "+ FACTION KEYWORD: Xenos - T'au Empire\n"
                                         "+ DETACHMENT: Kauyon\n"
                                         "+++++++++++++++++++++++++++++++++++++++++++++++\n\n";
    // Ends inside the unit, after its leader, so an entry that uses it has to add the other nine
    // of the ten models: 8 + 1 in one case, 7 + 1 + 1 in the other.
    static const std::string jakhalsHeader = "+++++++++++++++++++++++++++++++++++++++++++++++\n"
                                             "+ FACTION KEYWORD: Chaos - World Eaters\n"
                                             "+ DETACHMENT: Berzerker Warband\n"
                                             "+ TOTAL ARMY POINTS: 65pts\n"
                                             "+++++++++++++++++++++++++++++++++++++++++++++++\n\n"
                                             "10x Jakhals (65 pts)\n"
                                             "\xE2\x80\xA2 1x Jakhal Pack Leader: Autopistol, Chainblades\n";
    // Counts follow the layout of each text. In a tournament run they are per model, so the Crisis
    // suits carry 2 + 2 x 2 = 6 plasma rifles; in an app export they are totals, so "4x Carnifex
    // crushing claws" under two models means two for each. The runs below one bullet share out its
    // models: 3 with no beacon and 1 with it make the 4 Stealth Shas'ui. Changing a number here
    // also changes what the tests on real data expect.
    static const std::vector<PastedText> texts = {
        {"Crisis suits of two plasma rifles each",
         tauHeader + "3x Crisis Fireknife Battlesuits (100 pts)\n"
                     "\xE2\x80\xA2 1x Crisis Fireknife Shas\xE2\x80\x99vre: Battlesuit fists, 2x Plasma rifle\n"
                     "\xE2\x80\xA2 2x Crisis Fireknife Shas\xE2\x80\x99ui: 2 with Battlesuit fists, 2x Plasma rifle\n",
         "T'au Empire"},
        {"Stealth suits of one homing beacon",
         tauHeader + "5x Stealth Battlesuits (100 pts)\n"
                     "\xE2\x80\xA2 1x Stealth Shas'vre: Battlesuit fists, Burst cannon\n"
                     "\xE2\x80\xA2 4x Stealth Shas'ui: 3 with Battlesuit fists, Burst cannon\n"
                     "1 with Battlesuit fists, Burst cannon, Homing beacon\n",
         "T'au Empire"},
        {"Stealth suits without a homing beacon",
         tauHeader + "5x Stealth Battlesuits (100 pts)\n"
                     "\xE2\x80\xA2 1x Stealth Shas'vre: Battlesuit fists, Burst cannon\n"
                     "\xE2\x80\xA2 4x Stealth Shas'ui: 4 with Battlesuit fists, Burst cannon\n",
         "T'au Empire"},
        {"a Broadside with drones and a support system",
         "Gunline (75 Points)\n"
         "T'au Empire\n"
         "Kauyon (2 Detachment Points)\n"
         "Incursion (1000 Points)\n"
         "\n"
         "OTHER DATASHEETS\n"
         "\n"
         "Broadside Battlesuits (75 Points)\n"
         "\xE2\x80\xA2 1x Broadside Shas\xE2\x80\x99vre\n"
         "1x Crushing bulk\n"
         "1x Heavy rail rifle\n"
         "\xE2\x80\xA2 2x Missile Drone, Weapon support system\n"
         "\n"
         "Exported with App Version: v1.0.0 (1)\n",
         "T'au Empire"},
        {"Carnifexes of two pairs of crushing claws each",
         "Claws (180 Points)\n"
         "Tyranids\n"
         "Invasion Fleet (2 Detachment Points)\n"
         "Strike Force (2000 Points)\n"
         "\n"
         "OTHER DATASHEETS\n"
         "\n"
         "Carnifexes (180 Points)\n"
         "\xE2\x80\xA2 2x Carnifex\n"
         "4x Carnifex crushing claws\n"
         "2x Chitinous claws and teeth\n"
         "\n"
         "Exported with App Version: v1.0.0 (1)\n",
         "Tyranids"},
        {"a Knight Crusader with an enhancement and priced wargear",
         "Freeblade (435 Points)\n"
         "Imperial Knights\n"
         "Freeblade Company (1 Detachment Points)\n"
         "Strike Force (2000 Points)\n"
         "\n"
         "CHARACTERS\n"
         "\n"
         "Knight Crusader (435 Points)\n"
         "\xE2\x80\xA2 Warlord\n"
         "\xE2\x80\xA2 Enhancements: Hunter's Eye\n"
         "\xE2\x80\xA2 1x Rapid-fire battle cannon\n"
         "\xE2\x80\xA2 1x Questoris heavy stubber\n"
         "\xE2\x80\xA2 1x Avenger gatling cannon\n"
         "\xE2\x80\xA2 1x Heavy flamer\n"
         "\xE2\x80\xA2 1x Titanic feet\n"
         "\n"
         "Exported with App Version: v1.0.0 (1)\n",
         "Imperium - Imperial Knights"},
        {"Jakhals of eight chainblades",
         jakhalsHeader + "\xE2\x80\xA2 8x Jakhal: 8 with Autopistol, Chainblades\n"
                         "\xE2\x80\xA2 1x Dishonoured w/ paired manglers: Paired manglers\n",
         "Chaos - World Eaters"},
        {"Jakhals of one mauler chainblade and seven chainblades",
         jakhalsHeader + "\xE2\x80\xA2 7x Jakhal: 7 with Autopistol, Chainblades\n"
                         "\xE2\x80\xA2 1x Jakhal w/ mauler chainblade: Autopistol, Mauler chainblade\n"
                         "\xE2\x80\xA2 1x Dishonoured w/ paired manglers: Paired manglers\n",
         "Chaos - World Eaters"},
    };
    return texts;
}

// The text of that name; a misspelt name ends the test binary at once.
inline const PastedText& pastedText(std::string_view what) {
    // The comparison is exact, case included, and the first entry with that description wins, so
    // descriptions should stay unique.
    for (const auto& t : pastedTexts())
        if (t.what == what) return t;
    // The function returns a reference, and without a matching entry there is nothing it could
    // refer to.
    std::abort();
}

}  // namespace tallyhorn::test
