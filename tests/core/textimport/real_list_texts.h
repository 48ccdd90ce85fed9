/*
 * Pairs army list texts with the results expected of them, and boils an imported ArmyList down to
 * strings and sums in the same notation, so that checking an import comes down to comparing
 * strings and numbers. A text from the table is imported into an ArmyList, and the helper
 * functions then walk the selection trees of that list's first force to read off item totals,
 * model counts and per-model loadouts. They keep no state between calls and only borrow pointers
 * from the list, which must already hold a force. The table itself is built once and shared by all
 * callers.
 */
#pragma once

// Whole lists of the real 11th-edition catalogues, written by hand as the official app, the
// tournament format and our own detailed layout write them, with what their import must give.

#include <string>
#include <vector>

#include "core/roster/army_list.h"
#include "core/roster/force.h"
#include "core/roster/selection.h"
#include "core/structure/model_loadout_arrangement.h"

namespace tallyhorn::test {

// Filled by position in the table, so the order of the members is part of its contract. Several
// neighbours share a type, for example models and gear, and swapping two of those would still
// compile while checking the wrong thing. A new member belongs at the end with a default, as the
// last two have, so that existing entries stay valid.
struct RealList {
    std::string what;
    // The headline total equals the sum of the unit costs in every entry, so changing a unit's
    // points means changing the header too. The first T'au text, for instance, gives 95 + 70 + 125
    // + 200 + 140 + 65 + 90 = 785.
    std::string text;
    // This is the catalogue's own name, which can differ from the faction written in the text.
    // "World Eaters" in an official app text belongs to "Chaos - World Eaters", and "Imperial
    // Agents" to "Imperium - Agents of the Imperium".
    std::string catalogue;
    // Holds only pairs the text spells out, by "Attached as" lines in the app format or a
    // "Leading" line in the tournament one. In the first World Eaters text the Lord on Juggernaut
    // has such a line and is listed; the Master of Executions has none and is not.
    std::vector<std::string> attached;   // "leader -> bodyguard"
    std::string warlord;                 // the unit that holds the Warlord
    // Uses the notation that arrangementsOf produces, down to the single spaces. In the Necrons
    // entry, two Tomb Blades with twin gauss blasters and one with a particle beamer are written
    // as separate lines in the text but expected as a single stack with three cells.
    std::vector<std::string> arranged;   // "unit > stack: its per-model cells"
    // The texts don't state it; it follows from the detachment they name. Entries with the same
    // detachment therefore carry the same value: each Cult of Blood list expects "Bloodshed" and
    // each Kauyon list "Hunting Grounds".
    std::string disposition;             // what the reference data grants the detachment
    // Same notation as modelsOf. Units of one name are not merged, so repeated rows are meant: two
    // Jakhals units each give "Jakhal Pack Leader: 1", and their Jakhals stay 7 and 15 rather than
    // 22. One text line may need several rows, as "9x Deathwatch Veteran" with 5, 2 and 2 models
    // of different gear becomes three variants. An entry that omits this leaves it empty, even if
    // its text does have models.
    std::vector<std::string> models = {};  // "unit > model: count" for each model the unit must hold
    // Unlike the model rows, these totals run across all units of the name, as gearCount computes
    // them. Power weapons in the last list come to 1 + 5, 1 + 3 and 1 + 4 over three Kill Teams,
    // so 15. A count of 0 states that the item must be absent, as with the Homing beacon.
    std::vector<std::string> gear = {};    // "unit > item: count", the item's numbers summed in all units of the name
};

// The numbers of the selections named `item` summed over the units named `unit`.
inline std::int64_t gearCount(const ArmyList& list, const std::string& unit, const std::string& item) {
    // Stays 0 when no unit or no item matches, which is what an expected count of 0 relies on. It
    // also means that a misspelt name looks the same as a missing item, so names must match the
    // catalogue's spelling exactly.
    std::int64_t n = 0;
    // Only the first force is read, and front() needs one to exist, so an import that yielded no
    // force has to be caught before this call.
    for (const auto& u : list.forces().front()->selections) {
        // There is no break after a match, because a list may hold several units of the same name
        // and the total has to cover them all.
        if (u->name != unit) continue;
        // An explicit stack replaces recursion, so items are found at any depth. The pointers are
        // borrowed from the list, which has to outlive the walk.
        std::vector<const Selection*> todo{u.get()};
        while (!todo.empty()) {
            const Selection* s = todo.back();
            todo.pop_back();
            for (const auto& c : s->children()) {
                // Each number is added as it stands, without multiplying by the numbers of its
                // parents. Ten Gretchin whose Grot blasta selection has number 10 add 10, not 100;
                // with the second unit's 20 the total is the expected 30. Only children are
                // compared, so the unit's own number never counts, even if the item shares the
                // unit's name.
                if (c->name == item) n += c->number;
                // Pushed whether it matched or not, since gear can sit below other gear and an
                // item of the same name may be nested under a match.
                todo.push_back(c.get());
            }
        }
    }
    // The order of the walk has no effect on this sum, unlike the row order in the two functions
    // below.
    return n;
}

// "unit > model: count" for every model selection of a unit, directly under it or brought by
// an option of it ("1 mauler chainblade, 7 chainblades").
inline std::vector<std::string> modelsOf(const ArmyList& list) {
    // Gets one row per model selection, with nothing merged: two units of one name, or two stacks
    // of one model in a unit, give separate rows. Two Jakhals units with four and five kinds of
    // model thus give nine rows.
    std::vector<std::string> out;
    for (const auto& unit : list.forces().front()->selections) {
        // The unit is only the starting point and its own type is never tested. A unit that is
        // itself a single model, with no model selections below it, adds no row.
        std::vector<const Selection*> todo{unit.get()};
        while (!todo.empty()) {
            const Selection* s = todo.back();
            // Taking the newest entry first means options are visited last to first. If options A
            // and B each bring a model, B's row comes before A's, while models directly under the
            // unit precede both.
            todo.pop_back();
            for (const auto& c : s->children()) {
                // A model ends the descent on its branch, so its gear is not walked and a model
                // nested inside another would not be listed. Anything else is pushed for a later
                // look, which is how models brought by an option are found.
                if (c->type == "model") out.push_back(unit->name + " > " + c->name + ": " + std::to_string(c->number));
                else todo.push_back(c.get());
            }
        }
    }
    // Units follow the order of the force, but rows within a unit follow the walk, which need not
    // match the order of the text. A comparison with the expected rows has to allow for that.
    return out;
}

// Per arranged stack: "unit > stack:" and each model's cell, slot by slot.
inline std::vector<std::string> arrangementsOf(const ArmyList& list) {
    std::vector<std::string> out;
    for (const auto& unit : list.forces().front()->selections) {
        // Stacks are gathered first and turned into rows afterwards, which keeps the tree walk
        // apart from the formatting.
        std::vector<Selection*> stacks;
        std::vector<Selection*> todo{unit.get()};
        while (!todo.empty()) {
            Selection* s = todo.back();
            todo.pop_back();
            // Tested on every selection taken from the stack, the unit itself included, whereas
            // the two functions above look only at children. A unit that carries its own
            // arrangement therefore gets a row as well.
            if (ModelLoadoutArrangement::isArranged(*s)) stacks.push_back(s);
            // The descent goes on below an arranged stack too, so one nested inside another would
            // get its own row.
            for (const auto& c : s->children()) todo.push_back(c.get());
        }
        for (Selection* stack : stacks) {
            // A stack whose number is 0, or which has no slots, keeps just this prefix, ending in
            // the colon.
            std::string row = unit->name + " > " + stack->name + ":";
            // The slot is the outer loop, so the cells of one slot stand together for all models
            // before the next slot begins. Two slots and three models give A0 A1 A2 B0 B1 B2.
            // Labels may contain spaces themselves, so the row can be compared as a whole but not
            // split back into cells.
            for (const auto& slot : ModelLoadoutArrangement::loadoutSlots(*stack))
                for (std::int64_t i = 0; i < stack->number; ++i) row += " " + slot.cellLabel(i);
            // Rows appear in the order the stacks were found, which within a unit runs from the
            // last child to the first.
            out.push_back(row);
        }
    }
    return out;
}

// The entries cover three ways of writing a list. App texts use headings in capitals and put gear
// on lines without a bullet; tournament texts start with a block of plus signs and split squads
// with "3 with ..., 1 with ..."; the detailed layout shows nesting by indentation. Some armies
// appear in more than one format, such as the two Jakhals units, which must give the same models
// from either text.
inline const std::vector<RealList>& realLists() {
    // Built on the first call and kept until the program ends. Adjacent literals are joined by the
    // compiler, so each text line needs its own \n or it runs into the next. The \xE2\x80\xA2
    // bytes are a UTF-8 bullet, and a hex escape swallows any hex digits straight after it: the
    // space behind the bullet ends it here, and a letter from a to f in that place would not. The
    // first text mixes straight and curly apostrophes in its unit members, so keep both when
    // editing.
    static const std::vector<RealList> lists = {
        {"T'au Empire, official app",
         "Patient Hunters (785 Points)\n"
         "T'au Empire\n"
         "Kauyon (2 Detachment Points)\n"
         "Strike Force (2000 Points)\n"
         "\n"
         "CHARACTERS\n"
         "\n"
         "Commander in Coldstar Battlesuit (95 Points)\n"
         "\xE2\x80\xA2 1x Battlesuit fists\n"
         "\xE2\x80\xA2 1x High-output burst cannon\n"
         "\n"
         "BATTLELINE\n"
         "\n"
         "Strike Team (70 Points)\n"
         "\xE2\x80\xA2 1x Fire Warrior Shas'ui\n"
         "1x Pulse rifle\n"
         "\xE2\x80\xA2 9x Fire Warrior w/ pulse rifle\n"
         "9x Pulse rifle\n"
         "\n"
         "OTHER DATASHEETS\n"
         "\n"
         "Crisis Sunforge Battlesuits (125 Points)\n"
         "\xE2\x80\xA2 2x Crisis Sunforge Shas\xE2\x80\x99ui\n"
         "\xE2\x80\xA2 1x Crisis Sunforge Shas\xE2\x80\x99vre\n"
         "\n"
         "Riptide Battlesuit (200 Points)\n"
         "\xE2\x80\xA2 1x Ion accelerator\n"
         "\xE2\x80\xA2 1x Twin plasma rifle\n"
         "\xE2\x80\xA2 1x Riptide fists\n"
         "\n"
         "Hammerhead Gunship (140 Points)\n"
         "\n"
         "ATTACHED UNITS\n"
         "\n"
         "Attached Unit 1\n"
         "Cadre Fireblade (65 Points)\n"
         "\xE2\x80\xA2 Attached as: Leader\n"
         "\xE2\x80\xA2 Warlord\n"
         "\xE2\x80\xA2 Enhancements: Precision of the Patient Hunter\n"
         "\xE2\x80\xA2 1x Close combat weapon\n"
         "\xE2\x80\xA2 1x Fireblade pulse rifle\n"
         "Breacher Team (90 Points)\n"
         "\xE2\x80\xA2 Attached as: Bodyguard\n"
         "\xE2\x80\xA2 1x Breacher Fire Warrior Shas'ui\n"
         "\xE2\x80\xA2 9x Breacher Fire Warriors\n"
         "\n"
         "Exported with App Version: v1.0.0 (1)\n",
         "T'au Empire",
         {"Cadre Fireblade -> Breacher Team"},
         "Cadre Fireblade",
         {},
         "Hunting Grounds"},
        {"World Eaters, tournament",
         "+++++++++++++++++++++++++++++++++++++++++++++++\n"
         "+ FACTION KEYWORD: Chaos - World Eaters\n"
         "+ DETACHMENT: Cult of Blood\n"
         "+ TOTAL ARMY POINTS: 590pts\n"
         "+ WARLORD: Char1: Lord on Juggernaut\n"
         "+++++++++++++++++++++++++++++++++++++++++++++++\n"
         "\n"
         "Char1: 1x Lord on Juggernaut (105 pts): Warlord, Bladed horn, Exalted chainblade, Plasma pistol\n"
         "Leading Khorne Berzerkers\n"
         "Char2: 1x Master of Executions (60 pts): Axe of dismemberment, Bolt pistol\n"
         "\n"
         "10x Khorne Berzerkers (180 pts)\n"
         "\xE2\x80\xA2 1x Khorne Berzerker Champion: Bolt pistol, Chainblade\n"
         "\xE2\x80\xA2 9x Khorne Berzerker: 9 with Bolt pistol, Chainblade\n"
         "1x Forgefiend (160 pts): 2x Hades autocannon\n"
         "1x Chaos Rhino (85 pts)\n"
         "\n"
         "Created with newrecruit.eu\n",
         "Chaos - World Eaters",
         {"Lord on Juggernaut -> Khorne Berzerkers"},
         "Lord on Juggernaut",
         {},
         "Bloodshed"},
        {"Necrons, our detailed layout",
         "Tomb World - Strike - Necrons - Annihilation Legion (565 Points)\n"
         "\n"
         "CHARACTERS:\n"
         "Overlord (90 pts)\n"
         "  \xE2\x80\xA2 Warlord\n"
         "  \xE2\x80\xA2 Staff of light\n"
         "Technomancer (80 pts)\n"
         "\n"
         "BATTLELINE:\n"
         "Necron Warriors (80 pts)\n"
         "  \xE2\x80\xA2 10x Warrior w/ gauss flayer\n"
         "\n"
         "OTHER DATASHEETS:\n"
         "Immortals (70 pts)\n"
         "  \xE2\x80\xA2 5x Immortal\n"
         "    \xE2\x80\xA2 5x Gauss blaster\n"
         "Tomb Blades (70 pts)\n"
         "  \xE2\x80\xA2 2x Tomb Blade\n"
         "    \xE2\x80\xA2 2x Twin gauss blaster\n"
         "  \xE2\x80\xA2 1x Tomb Blade\n"
         "    \xE2\x80\xA2 1x Particle beamer\n"
         "Lychguard (80 pts)\n"
         "  \xE2\x80\xA2 5x Lychguard\n"
         "    \xE2\x80\xA2 5x Warscythe\n"
         "Canoptek Wraiths (95 pts)\n",
         "Necrons",
         {},
         "Overlord",
         {"Tomb Blades > Tomb Blade: Twin gauss blaster Twin gauss blaster Particle beamer"},
         "Eternal Legions"},
        {"T'au Empire, tournament, squads of model variants",
         "+++++++++++++++++++++++++++++++++++++++++++++++\n"
         "+ FACTION KEYWORD: T'au Empire\n"
         "+ DETACHMENT: Kauyon\n"
         "+ TOTAL ARMY POINTS: 295pts\n"
         "+ WARLORD: Char1: Cadre Fireblade\n"
         "+++++++++++++++++++++++++++++++++++++++++++++++\n"
         "\n"
         "Char1: 1x Cadre Fireblade (50 pts): Warlord, Close combat weapon, Fireblade pulse rifle\n"
         "\n"
         "5x Stealth Battlesuits (100 pts)\n"
         "\xE2\x80\xA2 1x Stealth Shas'vre: Battlesuit fists, Burst cannon, Gun Drone, Marker Drone\n"
         "\xE2\x80\xA2 4x Stealth Shas'ui: 3 with Battlesuit fists, Burst cannon\n"
         "1 with Battlesuit fists, Fusion blaster\n"
         "10x Kroot Carnivores (65 pts)\n"
         "\xE2\x80\xA2 1x Long-quill: Close combat weapon, Kroot pistol, Kroot rifle\n"
         "\xE2\x80\xA2 9x Kroot Carnivores: 8 with Close combat weapon, Kroot rifle\n"
         "1 with Close combat weapon, Tanglebomb launcher\n"
         "10x Pathfinder Team (80 pts)\n"
         "\xE2\x80\xA2 1x Pathfinder Shas'ui: Close combat weapon, Pulse carbine, Pulse pistol, Recon drone, 2x Shield Drone\n"
         "\xE2\x80\xA2 9x Pathfinders: 5 with Close combat weapon, Pulse carbine, Pulse pistol\n"
         "1 with Close combat weapon, Pulse carbine, Pulse pistol, Semi-automatic grenade launcher\n"
         "3 with Close combat weapon, Pulse pistol, Rail rifle\n"
         "\n"
         "Created with newrecruit.eu\n",
         "T'au Empire",
         {},
         "Cadre Fireblade",
         {},
         "Hunting Grounds",
         {"Stealth Battlesuits > Stealth Shas'vre: 1", "Stealth Battlesuits > Stealth Shas'ui w/ burst cannon: 3",
          "Stealth Battlesuits > Stealth Shas'ui w/ fusion blaster: 1", "Kroot Carnivores > Long-quill: 1",
          "Kroot Carnivores > Kroot Carnivores: 8", "Kroot Carnivores > Kroot Carnivore w/ tanglebomb launcher: 1",
          "Pathfinder Team > Pathfinder Shas'ui: 1", "Pathfinder Team > Pathfinders w/ pulse carbine: 5",
          "Pathfinder Team > Pathfinders w/ rail rifle: 3",
          "Pathfinder Team > Pathfinders w/ pulse carbine and grenade launcher: 1"},
         // The text's one recon drone brings its one burst cannon, not two.
         {"Pathfinder Team > Recon drone: 1", "Pathfinder Team > Drone burst cannon: 1", "Pathfinder Team > Shield Drone: 2",
          "Stealth Battlesuits > Burst cannon: 4", "Stealth Battlesuits > Marker Drone: 1",
          "Stealth Battlesuits > Homing beacon: 0"}},
        {"World Eaters, official app, Jakhals of two bundle sizes",
         "Skull Harvest (255 Points)\n"
         "World Eaters\n"
         "Cult of Blood (2 Detachment Points)\n"
         "Strike Force (2000 Points)\n"
         "\n"
         "CHARACTERS\n"
         "\n"
         "Master of Executions (60 Points)\n"
         "\xE2\x80\xA2 Warlord\n"
         "\xE2\x80\xA2 1x Axe of dismemberment\n"
         "\xE2\x80\xA2 1x Bolt pistol\n"
         "\n"
         "OTHER DATASHEETS\n"
         "\n"
         "Jakhals (65 Points)\n"
         "\xE2\x80\xA2 1x Jakhal Pack Leader\n"
         "1x Autopistol\n"
         "1x Chainblades\n"
         "\xE2\x80\xA2 7x Jakhal\n"
         "7x Autopistol\n"
         "7x Chainblades\n"
         "\xE2\x80\xA2 1x Jakhal w/ mauler chainblade\n"
         "1x Autopistol\n"
         "1x Mauler chainblade\n"
         "\xE2\x80\xA2 1x Dishonoured w/ paired manglers\n"
         "1x Paired manglers\n"
         "\n"
         "Jakhals (130 Points)\n"
         "\xE2\x80\xA2 1x Jakhal Pack Leader\n"
         "1x Autopistol\n"
         "1x Chainblades\n"
         "\xE2\x80\xA2 15x Jakhal\n"
         "15x Autopistol\n"
         "15x Chainblades\n"
         "\xE2\x80\xA2 2x Jakhal w/ mauler chainblade\n"
         "2x Autopistol\n"
         "2x Mauler chainblade\n"
         "\xE2\x80\xA2 1x Dishonoured w/ skullsmasher and mangler\n"
         "1x Skullsmasher and mangler\n"
         "\xE2\x80\xA2 1x Dishonoured w/ paired manglers\n"
         "1x Paired manglers\n"
         "\n"
         "Exported with App Version: v1.0.0 (1)\n",
         "Chaos - World Eaters",
         {},
         "Master of Executions",
         {},
         "Bloodshed",
         {"Jakhals > Jakhal Pack Leader: 1", "Jakhals > Jakhal: 7", "Jakhals > Jakhal w/ mauler chainblade: 1",
          "Jakhals > Dishonoured w/ paired manglers: 1", "Jakhals > Jakhal Pack Leader: 1", "Jakhals > Jakhal: 15",
          "Jakhals > Jakhal w/ mauler chainblade: 2", "Jakhals > Dishonoured w/ skullsmasher and mangler: 1",
          "Jakhals > Dishonoured w/ paired manglers: 1"}},
        {"Orks, official app, Gretchin of both bundle sizes beside Boyz",
         "Grot Swarm (275 Points)\n"
         "Orks\n"
         "War Horde (3 Detachment Points)\n"
         "Strike Force (2000 Points)\n"
         "\n"
         "CHARACTERS\n"
         "\n"
         "Warboss (75 Points)\n"
         "\xE2\x80\xA2 Warlord\n"
         "\xE2\x80\xA2 1x Big choppa\n"
         "\xE2\x80\xA2 1x Kombi-weapon\n"
         "\xE2\x80\xA2 1x Twin slugga\n"
         "\n"
         "BATTLELINE\n"
         "\n"
         "Boyz (75 Points)\n"
         "\xE2\x80\xA2 1x Boss Nob\n"
         "1x Power klaw and slugga\n"
         "\xE2\x80\xA2 9x Boy w/ Slugga and choppa\n"
         "\n"
         "OTHER DATASHEETS\n"
         "\n"
         "Gretchin (45 Points)\n"
         "\xE2\x80\xA2 1x Runtherd\n"
         "1x Grot-smacka\n"
         "1x Slugga\n"
         "\xE2\x80\xA2 10x Gretchin\n"
         "10x Close combat weapon\n"
         "10x Grot blasta\n"
         "\n"
         "Gretchin (80 Points)\n"
         "\xE2\x80\xA2 2x Runtherd\n"
         "2x Grot-smacka\n"
         "2x Slugga\n"
         "\xE2\x80\xA2 20x Gretchin\n"
         "20x Close combat weapon\n"
         "20x Grot blasta\n"
         "\n"
         "Exported with App Version: v1.0.0 (1)\n",
         "Orks",
         {},
         "Warboss",
         {},
         "Purge the Foe",
         {"Boyz > Boss Nob: 1", "Boyz > Boy w/ Slugga and choppa: 9", "Gretchin > Runtherd: 1", "Gretchin > Gretchin: 10",
          "Gretchin > Runtherd: 2", "Gretchin > Gretchin: 20"},
         {"Gretchin > Grot blasta: 30", "Gretchin > Grot-smacka: 3", "Gretchin > Slugga: 3"}},
        {"World Eaters, tournament, Jakhals of both bundle sizes",
         "+++++++++++++++++++++++++++++++++++++++++++++++\n"
         "+ FACTION KEYWORD: Chaos - World Eaters\n"
         "+ DETACHMENT: Cult of Blood\n"
         "+ TOTAL ARMY POINTS: 340pts\n"
         "+ WARLORD: Char1: Master of Executions\n"
         "+++++++++++++++++++++++++++++++++++++++++++++++\n"
         "\n"
         "Char1: 1x Master of Executions (60 pts): Warlord, Axe of dismemberment, Bolt pistol\n"
         "\n"
         "10x Jakhals (65 pts)\n"
         "\xE2\x80\xA2 1x Jakhal Pack Leader: Autopistol, Chainblades\n"
         "\xE2\x80\xA2 7x Jakhal: 7 with Autopistol, Chainblades\n"
         "\xE2\x80\xA2 1x Jakhal w/ mauler chainblade: Autopistol, Mauler chainblade\n"
         "\xE2\x80\xA2 1x Dishonoured w/ paired manglers: Paired manglers\n"
         "20x Jakhals (130 pts)\n"
         "\xE2\x80\xA2 1x Jakhal Pack Leader: Autopistol, Chainblades\n"
         "\xE2\x80\xA2 15x Jakhal: 15 with Autopistol, Chainblades\n"
         "\xE2\x80\xA2 2x Jakhal w/ mauler chainblade: 2 with Autopistol, Mauler chainblade\n"
         "\xE2\x80\xA2 1x Dishonoured w/ skullsmasher and mangler: Skullsmasher and mangler\n"
         "\xE2\x80\xA2 1x Dishonoured w/ paired manglers: Paired manglers\n"
         "1x Chaos Rhino (85 pts)\n"
         "\n"
         "Created with newrecruit.eu\n",
         "Chaos - World Eaters",
         {},
         "Master of Executions",
         {},
         "Bloodshed",
         {"Jakhals > Jakhal Pack Leader: 1", "Jakhals > Jakhal: 7", "Jakhals > Jakhal w/ mauler chainblade: 1",
          "Jakhals > Dishonoured w/ paired manglers: 1", "Jakhals > Jakhal Pack Leader: 1", "Jakhals > Jakhal: 15",
          "Jakhals > Jakhal w/ mauler chainblade: 2", "Jakhals > Dishonoured w/ skullsmasher and mangler: 1",
          "Jakhals > Dishonoured w/ paired manglers: 1"},
         {"Jakhals > Mauler chainblade: 3", "Jakhals > Paired manglers: 2", "Jakhals > Skullsmasher and mangler: 1"}},
        {"Imperial Agents, official app, Deathwatch Kill Teams of five and ten",
         "Xenos Hunters (355 Points)\n"
         "Imperial Agents\n"
         "Ordo Xenos, Alien Hunters (3 Detachment Points)\n"
         "Strike Force (2000 Points)\n"
         "\n"
         "CHARACTERS\n"
         "\n"
         "Watch Captain Artemis (65 Points)\n"
         "\xE2\x80\xA2 Warlord\n"
         "\xE2\x80\xA2 1x Hellfire Extremis\n"
         "\xE2\x80\xA2 1x Master-crafted power weapon\n"
         "\n"
         "OTHER DATASHEETS\n"
         "\n"
         "Deathwatch Kill Team (100 Points)\n"
         "\xE2\x80\xA2 1x Watch Sergeant\n"
         "1x Boltgun\n"
         "1x Power weapon\n"
         "\xE2\x80\xA2 2x Veteran w/ boltgun and power weapon\n"
         "2x Boltgun\n"
         "2x Power weapon\n"
         "\xE2\x80\xA2 1x Veteran w/ frag cannon and CCW\n"
         "1x Close combat weapon\n"
         "1x Frag cannon\n"
         "\xE2\x80\xA2 1x Veteran w/ Deathwatch thunder hammer\n"
         "1x Deathwatch thunder hammer\n"
         "\n"
         "Deathwatch Kill Team (190 Points)\n"
         "\xE2\x80\xA2 1x Watch Sergeant\n"
         "1x Boltgun\n"
         "1x Power weapon\n"
         "\xE2\x80\xA2 4x Veteran w/ boltgun and power weapon\n"
         "4x Boltgun\n"
         "4x Power weapon\n"
         "\xE2\x80\xA2 2x Veteran w/ Deathwatch thunder hammer\n"
         "2x Deathwatch thunder hammer\n"
         "\xE2\x80\xA2 1x Veteran w/ infernus heavy bolter and CCW\n"
         "1x Close combat weapon\n"
         "1x Infernus heavy bolter\n"
         "\xE2\x80\xA2 1x Veteran w/ Deathwatch shotgun and CCW\n"
         "1x Close combat weapon\n"
         "1x Deathwatch shotgun\n"
         "\xE2\x80\xA2 1x Veteran w/ Black Shield blades\n"
         "1x Black Shield blades\n"
         "\n"
         "Exported with App Version: v1.0.0 (1)\n",
         "Imperium - Agents of the Imperium",
         {},
         "Watch Captain Artemis",
         {},
         "Purge the Foe",
         {"Deathwatch Kill Team > Watch Sergeant: 1", "Deathwatch Kill Team > Veteran w/ boltgun and power weapon: 2",
          "Deathwatch Kill Team > Veteran w/ frag cannon and CCW: 1",
          "Deathwatch Kill Team > Veteran w/ Deathwatch thunder hammer: 1", "Deathwatch Kill Team > Watch Sergeant: 1",
          "Deathwatch Kill Team > Veteran w/ boltgun and power weapon: 4",
          "Deathwatch Kill Team > Veteran w/ Deathwatch thunder hammer: 2",
          "Deathwatch Kill Team > Veteran w/ infernus heavy bolter and CCW: 1",
          "Deathwatch Kill Team > Veteran w/ Deathwatch shotgun and CCW: 1",
          "Deathwatch Kill Team > Veteran w/ Black Shield blades: 1"},
         {"Deathwatch Kill Team > Deathwatch thunder hammer: 3", "Deathwatch Kill Team > Frag cannon: 1",
          "Deathwatch Kill Team > Power weapon: 8"}},
        // Above 1000 points: the tournament text states no battle size, and its detachment of
        // three points needs the Strike Force's limit.
        {"Imperial Agents, tournament, Kill Teams whose veterans are named with the unit's word",
         "+++++++++++++++++++++++++++++++++++++++++++++++\n"
         "+ FACTION KEYWORD: Imperium - Imperial Agents\n"
         "+ DETACHMENT: Ordo Xenos, Alien Hunters\n"
         "+ TOTAL ARMY POINTS: 1140pts\n"
         "+ WARLORD: Char1: Watch Captain Artemis\n"
         "+++++++++++++++++++++++++++++++++++++++++++++++\n"
         "\n"
         "Char1: 1x Watch Captain Artemis (65 pts): Warlord, Hellfire Extremis, Master-crafted power weapon\n"
         "Char2: 1x Watch Master (95 pts): Vigil spear\n"
         "\n"
         "10x Deathwatch Kill Team (190 pts)\n"
         "\xE2\x80\xA2 1x Watch Sergeant: Boltgun, Power weapon\n"
         "\xE2\x80\xA2 9x Deathwatch Veteran: 5 with Boltgun, Power weapon\n"
         "2 with Close combat weapon, Frag cannon\n"
         "2 with Deathwatch thunder hammer\n"
         "5x Deathwatch Kill Team (100 pts)\n"
         "\xE2\x80\xA2 1x Watch Sergeant: Boltgun, Power weapon\n"
         "\xE2\x80\xA2 4x Deathwatch Veterans: 3 with Boltgun, Power weapon\n"
         "1 with Close combat weapon, Deathwatch shotgun\n"
         "10x Deathwatch Kill Team (190 pts)\n"
         "\xE2\x80\xA2 1x Watch Sergeant: Boltgun, Power weapon\n"
         "\xE2\x80\xA2 9x Deathwatch Veteran: 4 with Boltgun, Power weapon\n"
         "2 with Close combat weapon, Infernus heavy bolter\n"
         "2 with Deathwatch thunder hammer\n"
         "1 with Black Shield blades\n"
         "1x Vindicare Assassin (110 pts)\n"
         "1x Eversor Assassin (110 pts)\n"
         "1x Callidus Assassin (100 pts)\n"
         "1x Corvus Blackstar (180 pts)\n"
         "\n"
         "Created with newrecruit.eu\n",
         "Imperium - Agents of the Imperium",
         {},
         "Watch Captain Artemis",
         {},
         "Purge the Foe",
         {"Deathwatch Kill Team > Watch Sergeant: 1", "Deathwatch Kill Team > Veteran w/ boltgun and power weapon: 5",
          "Deathwatch Kill Team > Veteran w/ frag cannon and CCW: 2",
          "Deathwatch Kill Team > Veteran w/ Deathwatch thunder hammer: 2", "Deathwatch Kill Team > Watch Sergeant: 1",
          "Deathwatch Kill Team > Veteran w/ boltgun and power weapon: 3",
          "Deathwatch Kill Team > Veteran w/ Deathwatch shotgun and CCW: 1", "Deathwatch Kill Team > Watch Sergeant: 1",
          "Deathwatch Kill Team > Veteran w/ boltgun and power weapon: 4",
          "Deathwatch Kill Team > Veteran w/ infernus heavy bolter and CCW: 2",
          "Deathwatch Kill Team > Veteran w/ Deathwatch thunder hammer: 2",
          "Deathwatch Kill Team > Veteran w/ Black Shield blades: 1"},
         {"Deathwatch Kill Team > Deathwatch thunder hammer: 4", "Deathwatch Kill Team > Frag cannon: 2",
          "Deathwatch Kill Team > Deathwatch shotgun: 1", "Deathwatch Kill Team > Power weapon: 15"}},
    };
    // Callers get a reference to the one shared table, so entries can be held by reference or
    // pointer without copying the long texts.
    return lists;
}

}  // namespace tallyhorn::test
