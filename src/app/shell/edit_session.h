#pragma once

#include "app/base/rx_value_cell.h"
#include "core/roster/army_list.h"

#include <QtCore/QObject>
#include <QtCore/QString>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace tallyhorn {

// A selection of a list named by ids: resolved at use, empty once the unit or the list is gone.
struct SelectionRef {
    std::string listId;       // the list the selection belongs to
    std::string selectionId;  // the selection's own id
    bool empty() const { return selectionId.empty(); }
    bool operator==(const SelectionRef&) const = default;
};

// What one change of the list under edit touched, for screens to follow.
struct EditChange {
    enum Kind : unsigned {
        listReplaced = 1u << 0,       // another list object is under edit (or none)
        unitsChanged = 1u << 1,       // units were added, removed or edited (`unitIds` when known)
        pointsChanged = 1u << 2,      // the list's total changed
        violationsChanged = 1u << 3,  // the violations were published again
        selectedChanged = 1u << 4,    // the selected unit is another one (or none)
        listDetailsChanged = 1u << 5, // the list's own name, notes, counters or limits changed
    };
    unsigned kinds = 0;
    // With `unitsChanged`: the top-level units whose shown state changed (added, removed, edited,
    // or changed by the update passes: name, cost, categories, visibility, children, attachment),
    // in list order, removed ones last. Empty when another list came under edit.
    std::vector<std::string> unitIds;
    bool has(Kind kind) const { return (kinds & kind) != 0; }
};

// The one owner of the list under edit: the list, the selected unit (by id, resolved at use),
// the catalogue the list was loaded against and whether that load succeeded. It feeds the
// controller's cells (`armyListCell`, `selectedSelectionCell`), so callers of those keep working,
// and follows what others put into them: a list replaced in the cell drops or re-resolves the
// selected unit in the same step, before any observer hears of it, so no observer sees a
// selection of a list that is gone. Every change is announced through `changed`.
class EditSession : public QObject {
    Q_OBJECT
public:
    EditSession(RxValueCell<std::shared_ptr<ArmyList>>& listCell, RxValueCell<Selection*>& selectedCell);
    ~EditSession() override;

    // The list under edit (null: none).
    const std::shared_ptr<ArmyList>& list() const { return listCell_.value(); }
    // Puts a list under edit. The selected unit stays when the new list has it (the same list
    // read again), else it is cleared.
    void setList(std::shared_ptr<ArmyList> list);

    // Selects a unit of the list under edit (null clears).
    void select(const Selection* unit);
    void selectById(const std::string& selectionId);
    void clearSelection() { select(nullptr); }
    SelectionRef selectedRef() const { return selected_; }
    // The selected unit, valid until the next change of the list; null when there is none.
    Selection* selected();
    // Resolves the selected unit again after the tree changed in place (units removed or
    // replaced); clears it when it is gone.
    void resolveSelected();

    // ---- The catalogue the list was loaded against --------------------------------------------
    struct CatalogueLoad {
        QString systemKey;            // the installed game-system folder
        QString name;                 // the catalogue's name
        bool succeeded = false;       // false: the load failed and the data in memory is another's
        QString error;                // the reason of a failed load
        std::optional<QString> userText;  // a text of its own for the user, where there is one
    };
    void catalogueLoadSucceeded(const QString& systemKey, const QString& name);
    void catalogueLoadFailed(const QString& systemKey, const QString& name, const QString& error,
                             std::optional<QString> userText);
    const std::optional<CatalogueLoad>& lastCatalogueLoad() const { return catalogue_; }
    // Why a list may not be edited now: its catalogue is the one whose last load failed
    // ("Could not load <catalogue>: <reason>", or the load's own text). Nothing when it may be.
    std::optional<QString> refusalFor(const ArmyList& list) const;

    // Announces a change as it is.
    void announce(EditChange change);
    // Announces an edit of the list under edit (the controller calls it after the update passes):
    // the units whose shown state differs from the last announcement are named in `unitIds`, and
    // `unitsChanged` / `listDetailsChanged` are set when there are any.
    void announceEdit(EditChange change);

    // Held while an edit that announces itself refreshes the list cell: the refresh is not
    // announced a second time. A bare refresh of the cell (a dialog's change) is announced as an
    // edit of its own.
    class EditScope {
    public:
        explicit EditScope(EditSession& session) : session_(session) { ++session_.editDepth_; }
        ~EditScope() { --session_.editDepth_; }
        EditScope(const EditScope&) = delete;
        EditScope& operator=(const EditScope&) = delete;

    private:
        EditSession& session_;
    };

signals:
    void changed(const tallyhorn::EditChange& change);

private:
    void followListCell();
    void followSelectedCell();
    void publishSelected(Selection* resolved);
    Selection* resolve() const;
    // Takes the digests of the list under edit as the state last announced.
    void rememberUnits();

    // The shown state of a top-level unit at the last announcement.
    struct UnitState {
        std::uint64_t digest = 0;
        std::string attached;  // the unit it is attached to: its rows name each other
    };

    RxValueCell<std::shared_ptr<ArmyList>>& listCell_;
    RxValueCell<Selection*>& selectedCell_;
    // The list the selection was last resolved in; weak, so a freed list never passes for a new
    // one at the same address.
    std::weak_ptr<ArmyList> knownList_;
    SelectionRef selected_;
    Selection* resolved_ = nullptr;        // `selected_` in `knownList_`, as last resolved
    bool publishing_ = false;
    std::optional<CatalogueLoad> catalogue_;
    std::unordered_map<std::string, UnitState> units_;
    std::weak_ptr<ArmyList> digestedList_;  // the list `units_` describe
    std::uint64_t listDigest_ = 0;
    int editDepth_ = 0;
};

}  // namespace tallyhorn
