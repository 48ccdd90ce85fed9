#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/drumvale/force/force_code.h"
#include "core/drumvale/force/force_keys.h"

namespace tallyhorn {

class ArmyList;
class RulesHost;

// What filling a list from a force could not carry over, in plain sentences.
struct DruForceImportReport {
    std::vector<std::string> notes;  // in the order they arose
    int units = 0;                   // units added
};

// Translates between a Drumvale force (keys) and a Drumvale list (a tree of selections).
class DruForceListCodec {
public:
    // Lists and payloads made from them hold at most this many units.
    static constexpr std::size_t maxUnits = 60;

    // The list as a force; nothing when its catalogue is no faction of the keys. Selections the
    // keys do not know are dropped silently.
    static std::optional<DruForcePayload> payloadFor(const ArmyList& list, const DruForceKeys& keys,
                                                     const std::optional<std::string>& dataVersion);

    // Fills the list's first force from the payload with the editor's own operations, running
    // `update` after every change (a null one runs the host's update passes on the list). Throws
    // StateError for a list without a force; everything of the payload that cannot be placed
    // becomes a note.
    static DruForceImportReport apply(ArmyList& list, const DruForcePayload& payload, const DruForceKeys& keys,
                                      RulesHost& host, const std::function<void()>& update = {});

    // A key as words for notes ("iron-guard" -> "Iron Guard"); "An unknown entry" when no word
    // is left.
    static std::string titleOf(std::string_view key);
};

}  // namespace tallyhorn
