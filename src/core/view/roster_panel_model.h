#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/gamedata/rule.h"
#include "core/view/in_game_usage.h"
#include "core/view/roster_grouping.h"

namespace tallyhorn {

class ArmyList;
struct CostNames;
struct Force;
struct Selection;
struct Stratagem;

using KilledUnitIds = std::set<std::string>;

// What the roster panel shows of one force and what its game aids decide; no widgets. The
// pointers returned point into the list or into combined selections kept alive by the result.
struct RosterPanelModel {
    // The synthetic category of combined tiles.
    static CategoryEntry attachedUnitsCategory();

    // The first force holding a top-level selection of that id; null when none.
    static const Force* forceOf(const ArmyList* list, const std::string& selectionId);
    // Depth-first pre-order search of every force's tree.
    static Selection* findSelectionInArmyList(ArmyList& list, const std::string& id);

    // Combined selections of groups with at least 2 alive members, sorted by name.
    static std::vector<CombinedSelection> findAttachedUnits(const Force& force, const KilledUnitIds& killed,
                                                            RosterGrouping& grouping);
    // The selection whose reference datasheet a tile opens: an attached leader's bodyguard, a
    // combined tile's first member (found by name), else the selection itself.
    static const Selection* referenceTarget(const Selection& selection, const Force& force, const KilledUnitIds& killed,
                                            RosterGrouping& grouping);
    // Ids of every member of every group with at least 2 alive members.
    static std::set<std::string> groupedIds(const Force& force, const KilledUnitIds& killed);
    // The categories shown for the force, "Attached Units" first when it has combined tiles.
    static std::vector<CategoryEntry> categoriesFor(const Force& force, const ArmyList& list,
                                                    const std::vector<CategoryEntry>& candidates,
                                                    const KilledUnitIds& killed);

    // The tiles of a category, in order; `keepAlive` receives combined selections.
    static std::vector<const Selection*> selectionsForCategory(const CategoryEntry& category, const Force& force,
                                                               const ArmyList& list, const KilledUnitIds& killed,
                                                               RosterGrouping& grouping,
                                                               std::vector<CombinedSelection>& keepAlive);
    static std::int64_t categoryPoints(const CategoryEntry& category, const Force& force, const ArmyList& list,
                                       const KilledUnitIds& killed, RosterGrouping& grouping, const CostNames& names);

    // Combined entries of fully killed groups, then the other killed top-level selections.
    static std::vector<const Selection*> killedEntries(const Force& force, const KilledUnitIds& killed,
                                                       RosterGrouping& grouping,
                                                       std::vector<CombinedSelection>& keepAlive);
    static std::int64_t killedPoints(const std::vector<const Selection*>& entries, const CostNames& names);

    // What a tap on a tile's kill button does.
    struct KillDecision {
        enum class Kind { kill, revive, reviveGroup, menu } kind = Kind::kill;
        std::vector<std::string> ids;      // ids changed (kill, revive, reviveGroup) or offered (menu)
        std::vector<std::string> names;    // the members' names, same order
    };
    static KillDecision decideKillTap(const ArmyList* list, const KilledUnitIds& killed, const Selection& tapped);

    // A counter key of a tile: "W (Member)" gives shown name W and member "Member".
    struct CounterKey {
        std::string shownName;
        std::optional<std::string> member;
    };
    static CounterKey parseCounterKey(const std::string& key);
    static bool isCombinedName(const Selection& selection);
    // The value a counter row shows. On a combined tile the member is the one the tile was built
    // from (`grouping` knows them), so two units of one name never share a row's counter.
    static std::int64_t counterValue(ArmyList& list, const Selection& tile, const std::string& key,
                                     const RosterGrouping* grouping = nullptr);
    // The selection and counter name a tap on that row changes; null when none.
    static std::pair<Selection*, std::string> counterTarget(ArmyList& list, const Selection& tile,
                                                            const std::string& key,
                                                            const RosterGrouping* grouping = nullptr);

    // The text lines under a unit's name ("• ..."), with their indent level.
    struct BulletLine {
        std::string text;
        int indent = 0;
    };
    static std::vector<BulletLine> bulletLines(Selection& selection, const ArmyList& list, const UsageCounts& usage,
                                               const Selection& topLevel, const CostNames& names);

    // Candidate attackers of the calculator: other alive units of the same force with weapon
    // profiles, "Attached Units" first, each unit once.
    static std::vector<const Selection*> calculatorCandidates(const Selection& selection, const ArmyList* list,
                                                              const std::vector<CategoryEntry>& displayCategories,
                                                              const KilledUnitIds& killed, RosterGrouping& grouping,
                                                              std::vector<CombinedSelection>& keepAlive);
    // The unit's weapons made unique by profile key, first kept.
    static std::vector<Profile> uniqueWeapons(const GroupedProfiles& grouped);
};


// The order and the texts of the stratagem cards and of the use sheet.
struct StratagemText {
    static int keyPriority(const std::string& key);
    // By turn priority, then by lower-cased name.
    static void sortForDisplay(std::vector<Stratagem>& stratagems);
    // "2 CP   (you have 3 CP)" or "2 CP   (opponent has 3 CP)".
    static std::string useSheetCostLine(std::int64_t cost, std::int64_t available, bool isOpponent);
    static bool notEnoughCp(std::int64_t cost, std::int64_t available) { return available < cost; }
    static std::string confirmLabel(std::int64_t cost, std::int64_t available);
    static std::string usedSnackbarText(const std::string& name, std::int64_t cost);
    static std::string secondaryEffectLabel(std::int64_t additionalCp);
    // The phase buckets of a stratagem ("command", "movement", "shooting", "charge", "fight",
    // "anyPhase") read from its phase texts.
    static std::vector<std::string> phaseKeys(const Stratagem& stratagem);
    // All when nothing is selected, else those of a selected phase or of any phase; order kept.
    static std::vector<Stratagem> filterByPhase(const std::vector<Stratagem>& stratagems,
                                                const std::set<std::string>& selected);
};

}  // namespace tallyhorn
