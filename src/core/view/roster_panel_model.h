#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/gamedata/reference_records.h"
#include "core/gamedata/rule.h"
#include "core/view/in_game_usage.h"
#include "core/view/roster_grouping.h"

namespace tallyhorn {

class ArmyList;
class RulesState;
struct CostNames;
struct EditChange;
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
    // Each weapon's count by profile key, in the weapons' order, first kept.
    static InsertionOrderedMap<int> weaponCounts(const GroupedProfiles& grouped);

    // The cost names the list is priced in: the state's game system when the state holds that
    // list (the list under edit), else the list's own cost lines (an opponent's, a profile's).
    static CostNames costNames(const RulesState* state, const ArmyList& list);
    // The primary categories of the list's top-level units in roster order, each once: what the
    // panel shows without the game data.
    static std::vector<CategoryEntry> primaryCategories(const ArmyList& list);
    // Each force's place in the list with the ids of the categories it shows, in order.
    static std::vector<std::pair<std::size_t, std::string>> shownCategories(const ArmyList& list,
                                                                            const std::vector<CategoryEntry>& candidates,
                                                                            const KilledUnitIds& killed);

    // What decides where a tile's row stands and what its badge sums: the tile's name and each
    // member's id, name, deployment, attachment and primary categories. Rows of equal placement
    // can be drawn again in place.
    static std::string placement(const Selection& tile, const std::vector<const Selection*>& members);
    // The units a tile of the unit shows now: its alive attachment group when that makes a
    // combined tile, else the unit alone; empty when it is no top-level unit of the force.
    static std::vector<const Selection*> currentMembers(const Force& force, const std::string& unitId,
                                                        const KilledUnitIds& killed);

    // The id of the catalogue entry a unit was made from (a linked entry's id is "link::entry").
    static std::string referenceEntryId(const Selection& unit);
    // " (x<n>)" for a count above 1, else empty.
    static std::string countSuffix(std::int64_t count);
    // The profiles of a companion-game datasheet: unit, weapons, then the rest, one per profile
    // key in first-seen order, the last seen kept.
    static std::vector<Profile> druDatasheetProfiles(const GroupedProfiles& grouped);

    // One counter row of a unit tile.
    struct CounterRow {
        std::string label;                 // the counter's name, the member's left out on a combined tile
        std::int64_t value = 0;
        std::optional<std::string> from;   // the member it belongs to, on a combined tile
        std::string targetId;              // the selection a tap changes; empty: none
        std::string counterName;           // the counter's name there
    };
    static std::vector<CounterRow> counterRows(ArmyList& list, const Selection& tile,
                                               const RosterGrouping* grouping = nullptr);

    // Which buttons a usage row offers: a use while some are left, a take-back once one is used.
    struct UsageMarks {
        bool mark = false;
        bool unmark = false;
    };
    static UsageMarks usageMarks(const InGameUsage::Counter& counter);

    // The side's own primary mission for the two force dispositions, with its heading.
    struct ShownMission {
        PrimaryMission mission;
        std::string label;
    };
    static std::optional<ShownMission> shownPrimaryMission(const PrimaryMissionData& data,
                                                           const std::optional<std::string>& playerDisposition,
                                                           const std::optional<std::string>& opponentDisposition,
                                                           bool isOpponent);

    // What a change of a list reaches in the panel that shows it: nothing, everything, or the
    // named parts drawn again in place (each may still find that it cannot be, and rebuild).
    struct ChangeReach {
        enum class Kind { nothing, rebuild, redraw } kind = Kind::nothing;
        bool categoriesMayMove = false;   // the forces may show other categories: compare them first
        bool listCards = false;           // the list's own cards (its details)
        std::vector<std::string> units;   // the units whose tiles are drawn again, in order
        bool categoryPoints = false;      // the categories' point badges
    };
    // `drawnUnderEdit`: the panel shows the list the change is of as it stands (its document's
    // list, or the list under edit), drawn at least once; another list is drawn anew on any
    // change it shows.
    static ChangeReach changeReach(const EditChange& change, bool drawnUnderEdit);

    // The storage keys of the rule and stratagem sections, per detachment label and side.
    static std::string detachmentRulesKey(const std::string& label, const std::string& sideKey);
    static std::string stratagemsKey(bool generic, const std::string& label, const std::string& sideKey);
};

// The rows of one profile table of a unit tile, laid out as a datasheet.
struct ProfileTableModel {
    enum class Kind { unit, weapons, other };
    struct Cell {
        std::string column;
        std::string value;        // "-" when the profile has none
        bool modified = false;    // changed by modifiers
    };
    struct Row {
        std::size_t profile = 0;  // its place in `profiles`
        std::string label;        // the name with its count
        bool meleeDividerBefore = false;       // the first melee weapon after ranged ones
        std::optional<std::string> typeHeading;  // a new profile type among the other profiles
        bool shaded = false;                   // every second unit or weapon row
        std::vector<Cell> cells;
    };

    Kind kind = Kind::unit;
    std::vector<Profile> profiles;      // one per profile key, first kept
    std::vector<std::string> columns;   // the header row's columns; empty: no header row
    std::vector<Row> rows;              // filled for the datasheet layout only

    // `modelCount` is the unit's model count, shown on a lone unit profile; `datasheet`: the
    // column layout of a Warhammer 40,000 list (else only `profiles` is filled).
    static ProfileTableModel of(Kind kind, const std::vector<Profile>& input, const Selection& tile,
                                const GroupedProfiles& grouped, std::int64_t modelCount, bool datasheet);
    // The value a column shows for a profile; a missing BS falls back to WS and back.
    static Cell columnValue(const Profile& profile, const std::string& column);
    // A value cell's lines: one per "■" part, each marked "*" when modifiers changed it.
    static std::vector<std::string> valueLines(const std::string& value, bool modified);
    // Column stretches: the first "Range" 10, every other 8.
    static std::vector<int> columnStretches(const std::vector<std::string>& columns);
    // The profile's keywords shown as chips; null when it has none.
    static const Characteristic* keywordsOf(const Profile& profile);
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
    // The phase chips the stratagems offer, in phase order with their labels; none for fewer
    // than two phases.
    static std::vector<std::pair<std::string, std::string>> phaseChips(const std::vector<Stratagem>& stratagems);
    // Whose turn the card's colour tells.
    enum class Turn { unmarked, yours, opponents, either };
    static Turn turnOf(const Stratagem& stratagem);
};

}  // namespace tallyhorn
