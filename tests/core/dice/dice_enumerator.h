#pragma once

// An exhaustive enumeration of every dice outcome of a small attack (a few attacks): every
// face of every attack, hit, re-roll, Sustained Hits, wound, save, damage and Feel No Pain die,
// weighted by its probability. It follows the dice rules literally and shares no code with the engines, so
// both can be checked against it.

namespace tallyhorn::test {

struct EnumeratedAttack {
    int attacks = 1;                                        // fixed attacks, plus the dice below
    int attackDice = 0, attackSides = 0;                    // rolled attacks ("D3": 1 and 3)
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

}  // namespace tallyhorn::test
