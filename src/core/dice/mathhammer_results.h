#pragma once

#include <map>
#include <string>
#include <vector>

namespace tallyhorn {

// Expected hits of all attacks of one weapon profile.
struct HitResult {
    double normalHits = 0;                 // not critical (under Torrent: all attacks)
    double criticalHits = 0;
    double totalHits = 0;                  // normal + critical + sustained
    double sustainedBonus = 0;             // extra hits of Sustained Hits
};

// Expected wounds of those hits.
struct WoundResult {
    double normalWounds = 0;               // from wound rolls that are not critical
    double criticalWounds = 0;
    double totalWounds = 0;                // automatic (Lethal Hits) + normal + critical
};

// Expected damage of the wounds that got through.
struct DamageResult {
    double damage = 0;
    double modelsKilled = 0;               // whole models plus the lost share of a damaged one
};

// A damage characteristic as values and their probabilities, in ascending order of value.
struct DamageDistribution {
    int min = 1;
    int max = 1;
    std::map<int, double> probabilities;   // empty for a damage that cannot be read (1 per wound)

    double mean() const;
};

// The expected result of all weapons of one profile against one target.
struct WeaponBreakdown {
    std::string name;                      // the weapon profile's name
    int count = 0;                         // weapons of this profile
    double attacks = 0;
    double hits = 0;
    double wounds = 0;
    double failedSaves = 0;                // wounds that went through saves and were not saved
    double devastatingWounds = 0;          // critical wounds that skipped the save
    double devastatingDamage = 0;          // damage of those; part of `damage`
    double damage = 0;                     // damage dealt, as allocated model by model
    double modelsKilled = 0;               // whole models destroyed, at most the unit's size
    // The damage was not taken from the dice (an attack beyond the exact calculation's reach).
    bool estimated = false;

    // Every wound that deals damage.
    double totalWoundsToDamage() const { return failedSaves + devastatingWounds; }
};

}  // namespace tallyhorn
