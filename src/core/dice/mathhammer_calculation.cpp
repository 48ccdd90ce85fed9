/*
 * Turns the calculator's inputs into per-target breakdowns and into the inputs of the simulation.
 * Both paths build an engine from engineConfig(), pick the counted weapons through
 * countedProfiles(), and return early when no weapon of the current type is usable. Breakdowns are
 * cached by target id, and checkCache() has to run before breakdownsFor() or totalsFor(), since
 * those two return a cached entry without looking at the inputs. After the attacker set changes,
 * applyAttackers() must run to refresh the merged weapons and counts.
 */
#include "core/dice/mathhammer_calculation.h"

#include <algorithm>

#include "core/dice/mathhammer_edits.h"
#include "core/dice/mathhammer_engine.h"
#include "core/dice/mathhammer_targets.h"
#include "core/gamedata/game_data_ids.h"

namespace tallyhorn {

using nlohmann::json;

void MathhammerCalculation::applyAttackers() {
    weaponProfiles = attackers.weaponProfiles();
    profileCounts = attackers.profileCounts();
    // Variants are stored by group index, which means nothing once the weapons differ. The kept
    // grouping goes too, or grouping() could fall back to the previous attackers' weapons in an
    // empty view.
    selectedVariantIndex.clear();
    grouping_.reset();
}

const WeaponGrouping& MathhammerCalculation::grouping() {
    WeaponGrouping fresh = groupWeaponProfiles(weaponProfiles, isRanged);
    const bool any = !fresh.profileGroups.empty() || !fresh.ungroupedProfiles.empty();
    // An empty result replaces the stored grouping only when there is none yet, so the dereference
    // below always has a value.
    if (any || !grouping_) grouping_ = std::move(fresh);
    groupingRanged_ = isRanged;
    return *grouping_;
}

std::vector<json> MathhammerCalculation::targetDefinitions() const {
    // The set is a named local because the builder receives its address, which must stay valid
    // during the call.
    const std::set<std::string> hidden(hiddenTargets.begin(), hiddenTargets.end());
    return buildTargetDefinitions({&customTargets, &hidden, &targetOrder, is11eRules});
}

std::map<std::string, std::vector<std::string>> MathhammerCalculation::keywordsWithGiven() const {
    // A rolled Sustained Hits of the modifiers is a keyword of every weapon: both engines read a
    // rolled keyword value exactly, and a printed one of a larger mean still wins.
    const std::string rolled = sustainedHitsRolledKeyword(settings);
    if (rolled.empty()) return addedKeywords;
    std::map<std::string, std::vector<std::string>> out = addedKeywords;
    // The keyword is added to a copy under every weapon's key, so addedKeywords keeps only what
    // was put there directly and turning the modifier off leaves no trace.
    for (const Profile& p : weaponProfiles) addWeaponKeyword(out, profileKey(p), rolled);
    return out;
}

MathhammerConfig MathhammerCalculation::engineConfig() const {
    MathhammerConfig config = mathhammerConfigOf(settings, isRanged, is11eRules);
    config.addedKeywords = keywordsWithGiven();
    config.modifiedCharacteristics = modifiedCharacteristics;
    config.targetDefinitions = std::make_shared<const json>(json(targetDefinitions()));
    return config;
}

void MathhammerCalculation::checkCache() {
    // The skip is used up by one check and leaves signature_ as it was, so the following check
    // still compares with the inputs of the last full check.
    if (skipNextCheck_) {
        skipNextCheck_ = false;
        return;
    }
    // Config and targets are named locals because the signature call takes their addresses.
    const MathhammerConfig config = engineConfig();
    const std::vector<json> targets = targetDefinitions();
    std::vector<std::string> ids;
    for (const MathhammerAttacker& a : attackers.units()) ids.push_back(a.id());
    std::string signature = breakdownInputsSignature(
        {&config, &targets, settings.globalFeelNoPain, &excludedProfileKeys, &selectedVariantIndex, std::move(ids)});
    // Before the first check signature_ holds no value and so differs from any text, which makes
    // that check store one.
    if (signature != signature_) {
        cache_.clear();
        signature_ = std::move(signature);
    }
}

// The returned reference survives the caching of other targets, since an unordered_map does not
// move its elements on insertion, but it ends when forget() drops this target or checkCache()
// empties the cache.
const std::vector<WeaponBreakdown>& MathhammerCalculation::breakdownsFor(const json& target) {
    const std::string id = target.value("_orderId", std::string());
    const auto it = cache_.find(id);
    if (it != cache_.end()) return it->second;
    // The right side is evaluated first, so when calculate() throws, no empty entry is left behind
    // to be taken for a result.
    return cache_[id] = calculate(target);
}

std::pair<double, double> MathhammerCalculation::totalsFor(const json& target) {
    return breakdownTotals(breakdownsFor(target), target);
}

std::vector<WeaponBreakdown> MathhammerCalculation::calculate(const json& target) const {
    if (!hasUsableWeapon(weaponProfiles, excludedProfileKeys, isRanged)) return {};
    const MathhammerEngine engine(engineConfig());
    TargetValues values = TargetValues::fromJson(target);
    // The global and the target's own Feel No Pain are combined before the engine sees the values,
    // so the breakdowns and the single-use step below work with the same number.
    values.feelNoPain = effectiveFeelNoPain(settings.globalFeelNoPain, targetInt(target, "feelNoPain", 0));
    const std::vector<Profile> counted = countedProfiles(engine);
    std::vector<int> counts;
    // Counts are matched to weapons by position, so both lists must keep the same length and
    // order.
    for (const Profile& p : counted) counts.push_back(weaponCount(profileCounts, p));
    const std::vector<WeaponBreakdown> breakdowns = engine.calculateUnitBreakdowns(counted, counts, values);
    return engine.applySingleUseHeuristic(breakdowns, counted, values.keywords, values.wounds, values.damageModifier,
                                          values.feelNoPain);
}

std::vector<Profile> MathhammerCalculation::countedProfiles(const MathhammerEngine& engine) const {
    // The grouping of the current view, as the weapon table shows it.
    const WeaponGrouping grouping = [&] {
        WeaponGrouping g = groupWeaponProfiles(weaponProfiles, isRanged);
        // Repeats the fallback of grouping() without storing anything, as this method is const.
        // The selected variants are indexes into these groups, so both methods must group alike.
        if (g.profileGroups.empty() && g.ungroupedProfiles.empty() && grouping_) return *grouping_;
        return g;
    }();
    const std::map<int, int> variants(selectedVariantIndex.begin(), selectedVariantIndex.end());
    return countedWeapons({&grouping, &variants, &excludedProfileKeys},
                          [&engine](const Profile& p) { return engine.weaponFiresUnderIndirect(p); });
}

// Edits and given keywords are written into each copied profile, because the simulation receives
// profiles rather than the config's edit maps. An edit may change a profile's key, so the unedited
// key is recorded both by position and by the copy's key, letting results be traced back to the
// weapon.
std::optional<MonteCarloInputs> MathhammerCalculation::monteCarloInputs() const {
    if (!hasUsableWeapon(weaponProfiles, excludedProfileKeys, isRanged)) return std::nullopt;
    const MathhammerEngine engine(engineConfig());
    MonteCarloInputs in;
    const std::map<std::string, std::vector<std::string>> given = keywordsWithGiven();
    for (const Profile& p : countedProfiles(engine)) {
        Profile copy = editedProfileCopy(p, modifiedCharacteristics, given);
        const std::string source = profileKey(p);
        in.originalProfileKeys[profileKey(copy)] = source;
        in.sourceKeys.push_back(source);
        in.profiles.push_back(std::move(copy));
    }
    in.modifiers = monteCarloModifiers(settings, is11eRules);
    return in;
}

bool MathhammerCalculation::hasHiddenTargets() const {
    if (!hiddenTargets.empty()) return true;
    return std::any_of(customTargets.begin(), customTargets.end(), [](const json& t) {
        // The type is checked before the value is read, so only a JSON true counts as hidden; a 1
        // or the text "true" does not.
        const auto it = t.is_object() ? t.find("hidden") : t.end();
        return t.is_object() && it != t.end() && it->is_boolean() && it->get<bool>();
    });
}

int MathhammerCalculation::selectedVariant(int group) const {
    for (const auto& [g, v] : selectedVariantIndex)
        if (g == group) return v;
    // A group without an entry shows its first variant, which is why applyAttackers() can simply
    // clear the list.
    return 0;
}

void MathhammerCalculation::selectVariant(int group, int variant) {
    // Updating in place keeps one entry per group, which selectedVariant() and the map built in
    // countedProfiles() rely on.
    for (auto& [g, v] : selectedVariantIndex)
        if (g == group) {
            v = variant;
            return;
        }
    selectedVariantIndex.emplace_back(group, variant);
}

}  // namespace tallyhorn
