#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tallyhorn {

class ArmyList;
class RulesHost;
struct CostNames;
struct Selection;

// Options of one text export.
struct TextExportOptions {
    bool ignoreAttachments = false;   // attached units under their own categories, not in groups
    bool includeUndeployed = false;   // a crusade force's undeployed units are written too
    bool skipWebLink = false;         // the "wtc" header leaves the interactive list link out
    // The interactive list link, already fetched by the caller (the only wait of an export);
    // written in the "wtc" header unless skipWebLink is set.
    std::optional<std::string> listLink = std::nullopt;
};

// Writes an army list as plain text in the layouts "simple", "short", "detailed" and "wtc";
// lists of other game systems get the generic text whatever the layout. Holds only the
// operations its owner injects, so it needs no service registry.
class RosterTextExporter {
public:
    struct Providers {
        // The list's display categories (names, in order).
        std::function<std::vector<std::string>(const ArmyList&)> categoriesProvider;
        // The export copy of the list; the list itself when not given.
        std::function<ArmyList(const ArmyList&)> exportPreparer;
        // The list the editor holds (cost texts are computed against it); the exported one when null.
        std::function<const ArmyList*()> currentListProvider;
        std::function<std::string()> playerNameProvider;
        std::function<std::string()> teamNameProvider;
        // Option-group id to name of a selection's catalogue entry (generic text labels).
        std::function<std::vector<std::pair<std::string, std::string>>(const Selection&)> optionGroupNames;
        // The rules state the exported list is built in (its game system's cost names; generic
        // text: category names); none when not given or null, and the list's own cost lines
        // name its points.
        std::function<RulesHost*(const ArmyList&)> rulesStateOf;
    };

    // One line of "simple" and "short".
    struct LineRecord {
        std::string text;
        std::int64_t points = 0;
        std::int64_t modelCount = 0;
    };

    explicit RosterTextExporter(Providers providers = {});

    std::string generateTextExport(const ArmyList& list, std::string_view layout,
                                   const TextExportOptions& options = {}) const;

    // "Name - Faction - [Disposition - ]Detachments (N Points)", the points as the list's own
    // cost lines name them.
    static std::string buildRosterHeaderTitle(const ArmyList& list, bool includeUndeployed);
    // Lists of the 11th edition write attached units inside their groups.
    static bool exportsAttachedUnitsBuiltIn(const ArmyList& list);
    static bool includeSelectionForExport(const Selection& selection, bool includeUndeployed, bool crusade);
    static std::int64_t attachedUnitsTotalPoints(const std::vector<const Selection*>& group, const CostNames& names);
    // Wargear text to count, in the order first met.
    static std::vector<std::pair<std::string, std::int64_t>> collectWargear(const Selection& selection,
                                                                             std::string_view layout,
                                                                             bool isTopLevel = false);
    static LineRecord formatSimpleSelectionLine(const Selection& selection, std::string_view layout,
                                                const CostNames& names);
    // The faction named by a catalogue: the part after its last "-", trimmed.
    static std::string factionOf(std::string_view catalogueName);
    // The chosen battle size ("Strike Force (2000 Point limit)"); empty when the list has none.
    static std::string battleSize(const ArmyList& list);

private:
    Providers providers_;
};

}  // namespace tallyhorn
