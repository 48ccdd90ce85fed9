/*
 * Translates settings from two older stores into entries for the current preferences.
 * LegacyPreferenceSources::read first copies what it can from those stores, and build then works
 * on that copy alone, apart from the clock and random numbers used for new ids. Single settings go
 * through Builder::take, which decodes them and drops defaults, while collection members are
 * stored without that comparison. The order of the steps in build counts, because some later
 * sources yield to entries already present.
 */
#include "app/settings/legacy_preference_import.h"

#include "app/gamedata/data_update_mode.h"
#include "app/settings/prefs.h"
#include "app/base/service_registry.h"
#include "app/util/error_text.h"
#include "core/util/log.h"

#include <QtCore/QRandomGenerator>

#include <nlohmann/json.hpp>
#include <set>
#include <stdexcept>
#include <unordered_map>

namespace tallyhorn {
namespace {

// Entries in the order they were first written; a later write of a key keeps its place.
class EntryMap {
public:
    // index_ holds positions in entries_, so a repeated key replaces its entry in place. This
    // works because entries are never erased or reordered.
    void put(const std::string& key, PrefEntry entry) {
        auto it = index_.find(key);
        if (it != index_.end()) {
            entries_[it->second].second = std::move(entry);
            return;
        }
        // The size before the append is the position the new entry is about to get, so this must
        // come first.
        index_.emplace(key, entries_.size());
        entries_.emplace_back(key, std::move(entry));
    }
    bool contains(const std::string& key) const { return index_.count(key) > 0; }
    // Moves the entries out but leaves index_ as it was, so the map must not be used afterwards;
    // build calls this last.
    LegacyPreferenceImport::Entries take() { return std::move(entries_); }

private:
    LegacyPreferenceImport::Entries entries_;
    std::unordered_map<std::string, std::size_t> index_;
};

// An account-scoped entry carries legacyStamp and has its last flag set; an entry of another scope
// has no stamp and both flags off.
PrefEntry entryFor(PrefScope scope, Json value) {
    if (scope == PrefScope::account) return PrefEntry{std::move(value), PrefEntry::legacyStamp, false, true};
    return PrefEntry{std::move(value), std::nullopt, false, false};
}

// Returns a pointer into `object`, valid only while that object lives unchanged. A missing key and
// a non-object both give null, while a stored JSON null gives a pointer to it, which callers test
// separately.
const Json* member(const Json& object, const std::string& key) {
    if (!object.is_object()) return nullptr;
    auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}

// A linear search; with duplicate keys the first one wins.
const Json* sharedValue(const std::vector<std::pair<std::string, Json>>& shared, const std::string& key) {
    for (const auto& [k, v] : shared)
        if (k == key) return &v;
    return nullptr;
}

// Old values were often kept as JSON texts: an empty or undecodable text gives nothing, a value
// that is not a text is used as it is.
std::optional<Json> jsonTextValue(const Json* raw) {
    if (!raw) return std::nullopt;
    if (!raw->is_string()) return *raw;
    const auto& text = raw->get_ref<const std::string&>();
    if (text.empty()) return std::nullopt;
    try {
        return Json::parse(text);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// Text comes back without quotes and anything else as compact JSON, so the number 12 becomes "12".
std::string textOf(const Json& value) { return value.is_string() ? value.get<std::string>() : compactJson(value); }

class Builder {
public:
    explicit Builder(Clock& clock) : clock_(clock) {}

    // Takes an old value for a setting when it decodes to something other than the default.
    void take(const std::string& key, const Json* raw) {
        if (!raw || raw->is_null()) return;
        const Pref* pref = Prefs::byKey(key);
        // A key that is no known preference is skipped without a message.
        if (!pref) return;
        const Json decoded = pref->decode(*raw);
        // Both sides are compared as compact JSON after decoding, so an old value that merely
        // spells the default differently is dropped too.
        if (compactJson(decoded) == compactJson(pref->defaultValue)) return;
        entries.put(key, entryFor(pref->scope, decoded));
    }
    void take(const std::string& key, const std::optional<Json>& raw) { take(key, raw ? &*raw : nullptr); }

    // Unlike take, this neither decodes nor compares with a default; callers filter out null or
    // empty values where that matters.
    void putMember(const PrefCollection& collection, const std::string& id, Json value) {
        entries.put(collection.keyFor(id), entryFor(collection.scope, std::move(value)));
    }

    // Joins time, list position and a random number from 0 to 9998, as in "1700000000000_2_4711".
    // The position keeps ids generated in one run apart even within the same millisecond.
    std::string generatedTargetId(std::size_t position) {
        return std::to_string(clock_.now().millis()) + "_" + std::to_string(position) + "_" +
               std::to_string(QRandomGenerator::global()->bounded(9999));
    }

    EntryMap entries;

private:
    Clock& clock_;
};

}  // namespace

// Either store may be null. Each group is read in its own try block, so a failure costs that group
// only and the rest is still imported.
LegacyPreferenceSources LegacyPreferenceSources::read(LegacySecureSettings* secure, LegacySharedPreferences* shared) {
    LegacyPreferenceSources sources;
    if (secure) {
        try {
            Json settings = secure->getAllDeviceSettings();
            // Anything but an object is ignored, which leaves the member at its initial value.
            if (settings.is_object()) sources.deviceSettings = std::move(settings);
        } catch (...) {
            Log::warning("Old device settings not read: " + describeCurrentError());
        }
        try {
            sources.customTargets = secure->getCustomTargetsData();
        } catch (...) {
            Log::warning("Old Mathhammer targets not read: " + describeCurrentError());
        }
        try {
            // If the second read throws, the sort field from the first is kept.
            sources.allListsSortBy = secure->getAllListsSortBy();
            sources.allListsSortAscending = secure->getAllListsSortAscending();
        } catch (...) {
            Log::warning("Old list sort not read: " + describeCurrentError());
        }
    }
    if (shared) {
        try {
            sources.shared = shared->all();
        } catch (...) {
            Log::warning("Old shared preferences not read: " + describeCurrentError());
        }
    }
    return sources;
}

LegacyPreferenceSources LegacyPreferenceSources::read() {
    auto& registry = ServiceRegistry::shared();
    return read(registry.find<LegacySecureSettings>(), registry.find<LegacySharedPreferences>());
}

LegacyPreferenceImport::Entries LegacyPreferenceImport::run(Clock& clock) {
    return build(LegacyPreferenceSources::read(), clock);
}

// Malformed old values are mostly skipped, but a customIndices that is neither null nor a list
// throws and ends the whole build without entries.
LegacyPreferenceImport::Entries LegacyPreferenceImport::build(const LegacyPreferenceSources& sources, Clock& clock) {
    Builder b(clock);
    const Json& device = sources.deviceSettings;

    // Settings kept under their own key.
    for (const char* key :
         {"showFactionFolders", "showDetachmentsOn11eTiles", "unitCardsStartExpanded", "selectionGroupsStartExpanded",
          "fontSizeMultiplier", "playerName", "teamName", "swipeToCopyEnabled", "wtcScoring", "showGameSetupGuide",
          "advancedGameTracking", "keepScreenAwake", "showHobbyStatus", "showHobbyPoints",
          "hobbyFactionsStartExpanded", "enableDataHotfixes", "dismissedDataUpdateSignature",
          "createRosterFavoriteCatalogues", "createRosterLastPicks", "overlayEnabled", "overlayPort",
          "overlaySettings"})
        b.take(key, member(device, key));

    // The lookup passes on the raw member, or nothing when it is absent; readStored settles on one
    // mode, which take drops if it is the default.
    const std::string mode = DataUpdateMode::readStored([&](const std::string& key) -> std::optional<Json> {
        if (const Json* v = member(device, key)) return *v;
        return std::nullopt;
    });
    b.take("dataUpdateMode", std::optional<Json>(Json(mode)));

    // Settings under their old names.
    b.take("activeGameSystemId", member(device, "active_game_system_id"));
    b.take("referenceGamePick", member(device, "reference_game_pick"));
    b.take("playGamePick", member(device, "play_game_pick"));
    b.take("theme", sharedValue(sources.shared, "selected_theme"));
    b.take("wideLayoutsEnabled", sharedValue(sources.shared, "wide_layouts_enabled"));
    if (sources.allListsSortBy) b.take("allListsSortBy", std::optional<Json>(Json(*sources.allListsSortBy)));
    // Only the exact text "true" counts as ascending; other stored text becomes false.
    if (sources.allListsSortAscending)
        b.take("allListsSortAscending", std::optional<Json>(Json(*sources.allListsSortAscending == "true")));

    // The dice-probability screen's modifiers were loose "mathhammer_" members.
    Json modifiers = Json::object();
    if (device.is_object())
        for (const auto& [key, value] : device.items())
            if (key.starts_with("mathhammer_") && key != "mathhammer_hidden_targets" && key != "mathhammer_target_order")
                modifiers[key] = value;
    // The members are gathered into one object under their full old names. With none found nothing
    // is taken.
    if (!modifiers.empty()) b.take("mathhammer.modifiers", &modifiers);

    b.take("mathhammer.targetOrder", jsonTextValue(member(device, "mathhammer_target_order")));

    // These are positions in sources.customTargets, not ids, so the loop over the targets matches
    // them by index.
    std::set<std::int64_t> hiddenPositions;
    if (const auto hidden = jsonTextValue(member(device, "mathhammer_hidden_targets")); hidden && hidden->is_object()) {
        b.take("mathhammer.hiddenDefaultTargets", member(*hidden, "defaultTargets"));
        if (const Json* indices = member(*hidden, "customIndices"); indices && !indices->is_null()) {
            if (!indices->is_array()) throw std::runtime_error("customIndices of the old hidden targets is not a list");
            // Entries that are not integers are passed over.
            for (const auto& item : *indices)
                if (item.is_number_integer()) hiddenPositions.insert(item.get<std::int64_t>());
        }
    }

    // Skipped items still use up an index, so positions keep matching: with a non-object at 1 and
    // hidden position 2, the third target is the hidden one.
    for (std::size_t i = 0; i < sources.customTargets.size(); ++i) {
        const Json& target = sources.customTargets[i];
        if (!target.is_object()) continue;
        Json copy = target;
        const Json* ownId = member(target, "id");
        // A numeric id such as 12 becomes "12"; a missing or null id is generated. The text is
        // also written into the copy, so that the value and its entry key agree.
        const std::string id = ownId && !ownId->is_null() ? textOf(*ownId) : b.generatedTargetId(i);
        copy["id"] = id;
        copy["hidden"] = hiddenPositions.count(static_cast<std::int64_t>(i)) > 0;
        copy["position"] = i;
        // Only a target whose own id is an empty text is dropped here.
        if (!id.empty()) b.putMember(Prefs::mathhammerTargets, id, std::move(copy));
    }

    if (const auto defaults = jsonTextValue(member(device, "unit_default_configs")); defaults && defaults->is_object())
        for (const auto& [name, value] : defaults->items())
            if (!name.empty() && !value.is_null()) b.putMember(Prefs::unitDefaults, name, value);

    b.take("druCalc.modifiers", jsonTextValue(sharedValue(sources.shared, "dru_calc_modifiers")));

    const std::string targetsPrefix = "dru_calc_targets_";
    for (const auto& [key, raw] : sources.shared) {
        if (!key.starts_with(targetsPrefix)) continue;
        const auto targets = jsonTextValue(&raw);
        if (!targets || !targets->is_array() || targets->empty()) continue;
        const std::string rest = key.substr(targetsPrefix.size());
        // The game key runs up to the first underscore: "dru_calc_targets_abc_x" gives "abc".
        // Without an underscore find returns npos and the whole rest is used.
        const std::string gameKey = rest.substr(0, rest.find('_'));
        // The first non-empty list for a game key wins; later keys with the same start are
        // ignored.
        if (gameKey.empty() || b.entries.contains(Prefs::druCalcTargets.keyFor(gameKey))) continue;
        b.putMember(Prefs::druCalcTargets, gameKey, *targets);
    }

    // "pane." is 5 characters long, so a longer key has a non-empty id: "pane.view_roster.tab"
    // gives "view_roster.tab".
    for (const auto& [key, value] : sources.shared)
        if (key.starts_with("pane.") && !value.is_null() && key.size() > 5)
            b.putMember(Prefs::panes, key.substr(5), value);
    // Must follow the loop above: a pane already imported under its newer key is kept, and the
    // older key only fills a gap.
    const std::pair<const char*, const char*> oldPaneKeys[] = {
        {"view_roster_companion_visible", "view_roster.visible"}, {"view_roster_companion_tab", "view_roster.tab"}};
    for (const auto& [oldKey, paneId] : oldPaneKeys) {
        const Json* value = sharedValue(sources.shared, oldKey);
        if (value && !value->is_null() && !b.entries.contains(Prefs::panes.keyFor(paneId)))
            b.putMember(Prefs::panes, paneId, *value);
    }

    return b.entries.take();
}

}  // namespace tallyhorn
