#pragma once

// An exhaustive enumeration of every dice outcome of a small attack (a few attacks): every
// face of every attack, hit, re-roll, Sustained Hits, wound, save, damage and Feel No Pain die,
// weighted by its probability. It follows the dice rules literally and shares no code with the engines, so
// both can be checked against it.

#include <vector>

namespace tallyhorn::test {

struct EnumeratedAttack {
    int attacks = 1;                                        // fixed attacks, plus the dice below
    int attackDice = 0, attackSides = 0;                    // rolled attacks ("D3": 1 and 3)
    // The A characteristic of `copies` weapons that an attacks modifier acts on: each copy's roll
    // plus the modifier, at least 0, comes on top of the attacks above.
    int copies = 0, baseDice = 0, baseSides = 0, baseFixed = 0, attacksModifier = 0;
    bool attackReroll = false;                              // attack dice showing half or less again
    bool torrent = false;
    int hitNeeded = 3, hitCritical = 6, hitReroll = 0;     // re-roll levels 0..4
    int sustained = 0;
    int sustainedSides = 0;                                 // Sustained Hits D<sides> (one die per critical)
    bool lethal = false;
    int woundNeeded = 4, woundCritical = 6, woundReroll = 0;
    bool devastating = false;
    int saveNeeded = 7;                                     // 7: no save
    int damageDice = 0, damageSides = 0, damageFixed = 1;   // damageDice 0: fixed damage
    int halvings = 0, damageAdded = 0, meltaBonus = 0;
    int meltaDice = 0, meltaSides = 0;                      // a rolled Melta bonus, with every damage roll
    bool damageReroll = false;                              // a roll below the mean and below W again
    int feelNoPain = 0, feelNoPainMortal = 0;
    int woundsPerModel = 1, models = 1;
};

struct EnumeratedMeans {
    double attacks = 0, hits = 0, wounds = 0;
    double failedSaves = 0;                                 // devastating wounds included
    double devastating = 0, damage = 0, modelsKilled = 0;
    double totalProbability = 0;                            // 1 when every outcome was counted
};

EnumeratedMeans enumerateAttack(const EnumeratedAttack& attack);

// Several weapons fired in order at the same unit (the first weapon's woundsPerModel and models):
// each starts on the unit the ones before it left. The means of each weapon; its damage and
// models killed are what it adds to the unit's loss.
std::vector<EnumeratedMeans> enumerateSequence(const std::vector<EnumeratedAttack>& weapons);

}  // namespace tallyhorn::test
