#pragma once

#include "app/base/rx_value_cell.h"
#include "app/util/future.h"
#include "core/edit/edit_change.h"
#include "core/edit/list_edit.h"
#include "core/roster/army_list.h"

#include <QtCore/QObject>
#include <QtCore/QString>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tallyhorn {

// The one owner of the list under edit: the list, the selected unit (by id, resolved at use),
// the catalogue the list was loaded against and whether that load succeeded. Every change of
// the list under edit goes through `apply`: the edit changes the list and says what it changed,
// the update passes run and add what they changed, the list is saved, and `changed` tells the
// screens exactly that. It is the one writer of its document's cells, which screens only read: a
// list replaced drops or re-resolves the selected unit in the same step, before any observer hears
// of it, so no observer sees a selection of a list that is gone.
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
    // Puts a list under edit without telling anyone yet: the passes run on it first, and the next
    // `refreshList` announces it (as a list replaced).
    void stageList(std::shared_ptr<ArmyList> list) { listCell_.edit() = std::move(list); }
    // Tells the list's observers it changed in place, taken as a change of the whole list (a
    // caller that announces what changed itself uses `refreshListCell`).
    void refreshList() { listCell_.refresh(); }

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

    // ---- Edits ---------------------------------------------------------------------------------
    // What follows an applied edit that changed the list: the update passes, the points and
    // violations published, the save started. It adds to the change what the passes changed and
    // returns the save. The controller installs it.
    using Writer = std::function<Future<void>(const std::shared_ptr<ArmyList>& list, const EditPasses& passes,
                                              EditChange& change)>;
    void setWriter(Writer writer) { writer_ = std::move(writer); }
    // The one write path of the list under edit: applies the edit, runs what follows it and
    // announces the change, once. An edit that changed nothing is neither followed, saved nor
    // announced; a list whose catalogue failed to load is not edited. Returns the save.
    Future<void> apply(ListEdit& edit);
    Future<void> apply(ListEdit&& edit) { return apply(edit); }

    // Announces a change as it is (units in list order, removed ones last).
    void announce(EditChange change);

    // Tells the list cell's observers of a list staged for the passes (the registry opens its
    // document), for a change its caller announces itself. An edit in place refreshes no cell:
    // `changed` is its one announcement. A bare refresh of the cell, which tells nothing of what
    // changed, is announced as a change of the whole list.
    void refreshListCell();

signals:
    void changed(const tallyhorn::EditChange& change);

private:
    void followListCell();
    void followSelectedCell();
    void publishSelected(Selection* resolved);
    Selection* resolve() const;

    RxValueCell<std::shared_ptr<ArmyList>>& listCell_;
    RxValueCell<Selection*>& selectedCell_;
    // The list the selection was last resolved in; weak, so a freed list never passes for a new
    // one at the same address.
    std::weak_ptr<ArmyList> knownList_;
    SelectionRef selected_;
    Selection* resolved_ = nullptr;        // `selected_` in `knownList_`, as last resolved
    bool publishing_ = false;
    std::optional<CatalogueLoad> catalogue_;
    Writer writer_;
    bool refreshingForAnnouncement_ = false;  // within refreshListCell
};

}  // namespace tallyhorn
