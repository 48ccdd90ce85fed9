/*
 * Stores the calculator's targets and modifiers as JSON preferences: the targets as one entry per
 * game under a shared preference, the modifiers as one whole record. Loads finish at once with a
 * ready future and fall back to an empty list or default modifiers when reading throws. Saves
 * catch nothing and pass on the store's own future.
 */
#include "app/drumvale/combat/dru_calc_store.h"

#include "app/settings/preference_store.h"
#include "app/settings/prefs.h"
#include "core/util/log.h"

#include <cxxabi.h>

#include <cstdlib>
#include <memory>
#include <nlohmann/json.hpp>
#include <typeinfo>

namespace tallyhorn {

namespace {

// The type of the failure only: stored values never reach the log.
std::string typeNameOf(const std::exception& error) {
    const char* mangled = typeid(error).name();
    int status = 0;
    // The demangled name is allocated with malloc, so the pointer must release it with free, not
    // delete.
    std::unique_ptr<char, void (*)(void*)> readable(abi::__cxa_demangle(mangled, nullptr, nullptr, &status), std::free);
    return status == 0 && readable ? std::string(readable.get()) : std::string(mangled);
}

}  // namespace

std::string DruCalcStore::gameKey(std::string_view gameSystemId) {
    // Without an underscore, find gives npos and the whole id is kept: "abc_main" and "abc_test"
    // both give "abc", and "abc" stays "abc".
    return std::string(gameSystemId.substr(0, gameSystemId.find('_')));
}

PreferenceStore& DruCalcStore::store() const { return preferences_ ? *preferences_ : PreferenceStore::to(); }

Future<std::vector<DruCalcTarget>> DruCalcStore::loadTargets(const std::string& gameSystemId) const {
    std::vector<DruCalcTarget> targets;
    try {
        const auto value = store().entryOf(Prefs::druCalcTargets, gameKey(gameSystemId));
        // An element that decodes to nothing is skipped alone, but one that throws discards the
        // whole list.
        if (value && value->is_array())
            for (const auto& element : *value)
                if (auto target = DruCalcTarget::fromJson(element)) targets.push_back(std::move(*target));
    } catch (const std::exception& e) {
        Log::warning("[DruCalculator] could not read the saved targets: " + typeNameOf(e));
        targets.clear();
    }
    return Future<std::vector<DruCalcTarget>>::ready(std::move(targets));
}

Future<void> DruCalcStore::saveTargets(const std::string& gameSystemId, const std::vector<DruCalcTarget>& targets) const {
    Json list = Json::array();
    // The limit applies to positions, presets included: of 14 targets whose first two are presets,
    // positions 0 to 11 are looked at and ten are stored.
    for (std::size_t i = 0; i < targets.size() && i < maxTargets; ++i)
        if (targets[i].kind != DruCalcTargetKind::preset) list.push_back(targets[i].toJson());
    const std::string key = gameKey(gameSystemId);
    if (list.empty()) return store().removeEntry(Prefs::druCalcTargets, key);
    return store().setEntry(Prefs::druCalcTargets, key, list);
}

Future<DruCalcModifiers> DruCalcStore::loadModifiers() const {
    DruCalcModifiers modifiers;
    try {
        const Json value = store().get(Prefs::druCalcModifiers.record());
        // An empty object keeps the defaults without being decoded.
        if (!(value.is_object() && value.empty())) modifiers = DruCalcModifiers::fromJson(value);
    } catch (const std::exception& e) {
        Log::warning("[DruCalculator] could not read the saved modifiers: " + typeNameOf(e));
        modifiers = DruCalcModifiers{};
    }
    return Future<DruCalcModifiers>::ready(modifiers);
}

Future<void> DruCalcStore::saveModifiers(const DruCalcModifiers& modifiers) const {
    return store().set(Prefs::druCalcModifiers.record(), modifiers.toJson());
}

}  // namespace tallyhorn
