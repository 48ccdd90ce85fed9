#pragma once

#include <cstddef>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "core/gamedata/rule.h"

namespace tallyhorn {

class ArmyList;
struct ConstraintViolation;
struct CostNames;
struct EditChange;
struct Force;
struct Selection;

// What the list editor shows of one list and what a change of it reaches, with no widgets: the
// keys of its forces and category cards, which units stand in a card and in what order, the
// texts of the header and of a unit row, whether a built row can take a unit's new texts in
// place, which cards the changes heard reach and whether the body as built still fits, the row
// the keyboard moves to after a removal and the warning mark of a unit. The pointers returned
// point into the list passed in.
struct ListEditorModel {
    // ---- Keys ---------------------------------------------------------------------------------
    // The key of a force of the list: its id, and its place among the forces sharing that id.
    static std::string forceKeyIn(const ArmyList* list, const Force& force);
    // The key of a category card of a force: "force key|category id".
    static std::string cardKey(const std::string& forceKey, const std::string& categoryId);
    // The card key the row of the list's top-level unit of the id stands in (its force and its
    // primary category), or empty.
    static std::string cardOfUnit(const ArmyList& list, const std::string& unitId);
    // The category card that also lists the list's notes and counters.
    static bool isConfiguration(const CategoryEntry& category) { return category.name == "Configuration"; }

    // ---- What a card shows --------------------------------------------------------------------
    // The force's own top-level units whose primary category is the category, by name (the
    // force's order among equal names).
    static std::vector<Selection*> unitsOfCategory(const std::string& categoryId, Force& force);
    // A note's text as its row shows it: its first two lines, cut with an ellipsis after them.
    static std::string noteShownText(const std::string& text);

    // The header: the list's name, its total and whether the total is over the list's limit.
    struct Header {
        std::string title;   // " [HB]" after the name of a list on a homebrew catalogue
        std::string points;
        bool overLimit = false;
    };
    static Header header(const ArmyList& list, const CostNames& names);

    // The lines under a unit's name: what it contains (children that cost points, the wargear
    // each model carries, counts, enhancements) and its attachments.
    struct SummaryLine {
        std::string text;     // "• 5x Intercessor", "• Attached to: Squad"
        bool nested = false;  // indented under a model
    };
    // Empty when the unit has no child selections (its attachments are then not listed either).
    // Building the lines sorts the unit's children for display, as the exports do.
    static std::vector<SummaryLine> summaryLines(Selection& unit, const ArmyList& list, const CostNames& names);

    // What a unit row shows, but its hobby chip and its menu.
    struct UnitRow {
        std::string name;
        std::string points;        // empty: no points chip
        bool deployChip = false;   // a unit or model of a crusade force
        bool deployed = false;
        std::vector<SummaryLine> lines;
    };
    static UnitRow unitRow(Selection& unit, const ArmyList& list, const CostNames& names);
    // Whether a unit of the list shows a deployment chip.
    static bool showsDeployChip(const Selection& unit, const ArmyList& list);
    // The unit menu's keys as one text, kept on its button.
    static std::string menuKeysText(const std::vector<std::string>& keys);

    // What a built row is made of, or what a unit's row would be made of now.
    struct RowMakeUp {
        bool hobbyChip = false;
        bool deployChip = false;
        bool pointsChip = false;
        std::size_t summaryLines = 0;
        std::string menuKeys;      // as `menuKeysText` joins them
    };
    // Whether the row built as `built` takes the unit's new texts in place: the same chips, a
    // deployment chip with a summary line to stand on, and a menu that is not open on screen
    // while its items change. Else the row is made anew.
    static bool patchable(const RowMakeUp& built, bool menuOpen, const RowMakeUp& wanted);

    // ---- Following changes --------------------------------------------------------------------
    // The forces the body was built for, in list order, with the categories each showed.
    struct BuiltForce {
        std::string key;
        std::string name;
        std::vector<std::string> categoryIds;  // in the order shown
    };
    static BuiltForce builtForce(const ArmyList* list, const Force& force, const std::vector<CategoryEntry>& categories);
    // Whether the body was built for the list's forces showing these categories.
    static bool builtAs(const std::vector<BuiltForce>& built, const ArmyList& list,
                        const std::vector<std::vector<CategoryEntry>>& shown);

    // What the changes heard since the last rebuild ask of the next one.
    struct Pending {
        bool allCards = true;     // every card is built again
        bool structure = false;   // the forces or their categories may differ
        bool details = false;     // the list's name, notes, counters or limits changed
        std::set<std::string> units;  // the cards these units stood in and stand in are built again

        // Takes in a change of the list; true when a rebuild is to come.
        bool follow(const EditChange& change);
        // Every card is built again at the next rebuild.
        void rebuildAll() { allCards = true; }
        // What is pending, leaving nothing.
        Pending take();
        // Whether the forces and their categories are looked at again: every card is built
        // again, or the structure changed where the categories read (`shownMayDiffer`).
        bool looksAgain(bool shownMayDiffer) const { return allCards || (structure && shownMayDiffer); }
    };

    // A card as the body was built, by its key.
    struct BuiltCard {
        CategoryEntry category;  // as shown when the body was built
        std::string forceKey;
    };
    // The keys of the built cards the changes reach: the configuration cards when the details
    // changed, and the cards the named units' rows stood in (`unitCards`) and stand in now.
    // Keys of cards not built are left out.
    static std::set<std::string> cardsReached(const std::set<std::string>& units, bool details,
                                              const std::map<std::string, BuiltCard>& cards,
                                              const std::map<std::string, std::string>& unitCards, const ArmyList& list);

    // ---- Focus and marks ----------------------------------------------------------------------
    // Among rows in order (their names), the one the keyboard moves to when the row at `removed`
    // goes: the next one, else the one before; empty when it is alone or not among them.
    static std::string rowAfterRemoval(const std::vector<std::string>& rows, std::size_t removed);
    // The force of the list whose key (`forceKeyIn`) it is; null when none.
    static Force* forceByKey(const ArmyList& list, const std::string& key);

    // The warning mark of a unit's row: the messages of its own violations, each once in order.
    // A maximum over the force or the list is reported once, naming the unit that went over it:
    // every unit of that entry counts towards it and carries the mark.
    struct ViolationMark {
        std::vector<std::string> messages;
        bool shown() const { return !messages.empty(); }
        std::string tip() const;             // one message a line
        std::string accessibleName() const;  // "Constraint violations: a; b", empty when none
    };
    static ViolationMark violationMark(const ArmyList* list, const std::vector<ConstraintViolation>& violations,
                                       const std::string& unitId);

    // The key a unit's default configuration is saved under: its entry id after the last "::".
    static std::string defaultKeyOf(const std::string& entryId);
};

}  // namespace tallyhorn
