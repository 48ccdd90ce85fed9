#pragma once

#include <map>
#include <vector>

// Exact expectations of the damage step: the chances of every count of wounds that get through
// the saves, and the damage of those wounds allocated model by model. Expected wounds times
// expected damage per wound is wrong as soon as damage is lost on a model already hurt or the
// unit runs out of models; these follow the dice instead.
namespace tallyhorn::damage_allocation {

// The chances of one attack die's way through the hit, wound and save rolls.
struct AttackDiceChances {
    bool torrent = false;                   // every attack hits, none is critical
    double hitNormal = 0;                   // one hit die: a success that is not critical
    double hitCritical = 0;                 // one hit die: a critical hit
    std::map<int, double> extraHits{{0, 1.0}};  // Sustained Hits: extra hits of one critical hit
    bool lethalHits = false;                // a critical hit wounds without a wound roll
    double woundNormal = 0;                 // one wound die: a wound that is not critical
    double woundCritical = 0;               // one wound die: a critical wound
    bool devastatingWounds = false;         // a critical wound skips the saving throw
    double saved = 0;                       // one saving throw succeeds
};

// The chances of f failed saves and v devastating wounds together, held for the counts from
// the lowest to the largest of each that has a chance worth keeping.
struct WoundsThrough {
    int failedLow = 0, failed = 0;          // counts of failed saves held
    int devastatingLow = 0, devastating = 0;  // counts of devastating wounds held
    std::vector<double> p{1.0};             // row by row of failed saves

    int columns() const { return devastating - devastatingLow + 1; }
    double at(int f, int v) const {
        if (f < failedLow || f > failed || v < devastatingLow || v > devastating) return 0;
        return p[static_cast<std::size_t>(f - failedLow) * columns() + (v - devastatingLow)];
    }
};

// The wounds through of all attacks, the count of attacks being a distribution (count -> chance).
WoundsThrough woundsThrough(const AttackDiceChances& dice, const std::map<int, double>& attacks);

// Expected results of the wounds through against a unit.
struct AllocatedDamage {
    double damage = 0;                      // damage dealt by these wounds
    double devastatingDamage = 0;           // the part dealt by devastating wounds
    double modelsKilled = 0;                // whole models these wounds destroyed
    // The unit afterwards: the chance of each state (models destroyed, current model's
    // remaining wounds), the start of the next weapon that fires at it.
    std::vector<double> state;
};

// The failed saves are allocated first, then the devastating wounds, each one damage roll whose
// points got through Feel No Pain (`normalPoints` and `mortalPoints`: points -> chance). A model
// takes no more than its remaining wounds; the rest of that roll is lost, and nothing is dealt
// once the last model is destroyed. `start` is the unit as an earlier weapon left it (a
// `state` of an earlier result), none or empty for a fresh unit.
AllocatedDamage allocate(const WoundsThrough& through, const std::map<int, double>& normalPoints,
                         const std::map<int, double>& mortalPoints, int woundsPerModel, int models,
                         const std::vector<double>* start = nullptr);

// The sum of two independent counts (value -> chance).
std::map<int, double> addCounts(const std::map<int, double>& a, const std::map<int, double>& b);

}  // namespace tallyhorn::damage_allocation
