/*
 * Names the settings and keyed collections as compile-time constants, so callers use a typed
 * handle instead of a key text. A handle carries just the storage key and the C++ type;
 * PrefHandle::record looks up the matching row of the registry, which holds the default, scope and
 * decoder. Handles and rows are tied by the key text alone, so the two lists must be changed
 * together.
 */
#pragma once

#include "app/settings/pref.h"

#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace tallyhorn {

// The registry of every setting of the application and of the keyed collections.
struct Prefs {
    // The handle's type has to suit the kind in the key's row: QString for text, double for real,
    // bool for boolean, int for integer, QStringList for textList and Json for object. The
    // compiler does not compare the two.
    static constexpr PrefHandle<QString> theme{"theme"};
    static constexpr PrefHandle<double> fontSizeMultiplier{"fontSizeMultiplier"};
    static constexpr PrefHandle<bool> wideLayoutsEnabled{"wideLayoutsEnabled"};
    static constexpr PrefHandle<bool> showFactionFolders{"showFactionFolders"};
    static constexpr PrefHandle<bool> showDetachmentsOn11eTiles{"showDetachmentsOn11eTiles"};
    static constexpr PrefHandle<bool> unitCardsStartExpanded{"unitCardsStartExpanded"};
    static constexpr PrefHandle<bool> selectionGroupsStartExpanded{"selectionGroupsStartExpanded"};
    static constexpr PrefHandle<bool> swipeToCopyEnabled{"swipeToCopyEnabled"};
    static constexpr PrefHandle<QString> allListsSortBy{"allListsSortBy"};
    static constexpr PrefHandle<bool> allListsSortAscending{"allListsSortAscending"};
    static constexpr PrefHandle<QString> playerName{"playerName"};
    static constexpr PrefHandle<QString> teamName{"teamName"};
    static constexpr PrefHandle<bool> wtcScoring{"wtcScoring"};
    static constexpr PrefHandle<bool> showGameSetupGuide{"showGameSetupGuide"};
    static constexpr PrefHandle<bool> advancedGameTracking{"advancedGameTracking"};
    static constexpr PrefHandle<bool> keepScreenAwake{"keepScreenAwake"};
    static constexpr PrefHandle<bool> showHobbyStatus{"showHobbyStatus"};
    static constexpr PrefHandle<bool> showHobbyPoints{"showHobbyPoints"};
    static constexpr PrefHandle<bool> hobbyFactionsStartExpanded{"hobbyFactionsStartExpanded"};
    static constexpr PrefHandle<bool> enableDataHotfixes{"enableDataHotfixes"};
    static constexpr PrefHandle<QString> dataUpdateMode{"dataUpdateMode"};
    static constexpr PrefHandle<QString> dismissedDataUpdateSignature{"dismissedDataUpdateSignature"};
    static constexpr PrefHandle<QString> activeGameSystemId{"activeGameSystemId"};
    static constexpr PrefHandle<Json> createRosterLastPicks{"createRosterLastPicks"};
    static constexpr PrefHandle<QStringList> createRosterFavoriteCatalogues{"createRosterFavoriteCatalogues"};
    // The dot is simply part of the key text and stands for no nesting; the member name leaves it
    // out because C++ names cannot hold one.
    static constexpr PrefHandle<Json> mathhammerModifiers{"mathhammer.modifiers"};
    static constexpr PrefHandle<QStringList> mathhammerTargetOrder{"mathhammer.targetOrder"};
    static constexpr PrefHandle<QStringList> mathhammerHiddenDefaultTargets{"mathhammer.hiddenDefaultTargets"};
    static constexpr PrefHandle<Json> druCalcModifiers{"druCalc.modifiers"};
    static constexpr PrefHandle<bool> overlayEnabled{"overlayEnabled"};
    static constexpr PrefHandle<int> overlayPort{"overlayPort"};
    static constexpr PrefHandle<Json> overlaySettings{"overlaySettings"};
    static constexpr PrefHandle<QString> playGamePick{"playGamePick"};
    static constexpr PrefHandle<QString> referenceGamePick{"referenceGamePick"};

    // The closing slash belongs to the prefix: without it, "mathhammer.targetOrder" would also
    // match this collection. A new collection must be entered in collectionTable in prefs.cpp too,
    // or collectionFor will not find its keys.
    static constexpr PrefCollection mathhammerTargets{"mathhammer.target/", PrefScope::account, PrefSignOut::clear};
    static constexpr PrefCollection unitDefaults{"unitDefault/", PrefScope::account, PrefSignOut::clear};
    static constexpr PrefCollection druCalcTargets{"druCalc.targets/", PrefScope::account, PrefSignOut::clear};
    static constexpr PrefCollection panes{"pane/", PrefScope::device, PrefSignOut::clear};
    static constexpr PrefCollection referenceRecent{"referenceRecent/", PrefScope::device, PrefSignOut::clear};

    // Every registered setting.
    static const std::vector<Pref>& all();
    // The collections in lookup order.
    static std::span<const PrefCollection> collections();

    // The setting registered under `key`, or null (members of collections are not settings).
    static const Pref* byKey(std::string_view key);
    // The first collection whose prefix `key` begins with, or null.
    static const PrefCollection* collectionFor(std::string_view key);
    // The setting's scope, else its collection's; nothing for an unknown key.
    static std::optional<PrefScope> scopeOf(std::string_view key);
};

// Defined below Prefs because it needs byKey declared. The key must have a row in the registry:
// byKey gives null for an unknown key and the result is dereferenced unchecked. The reference
// points into the registry and stays valid while the program runs.
template <class T>
const Pref& PrefHandle<T>::record() const {
    return *Prefs::byKey(key);
}

}  // namespace tallyhorn
