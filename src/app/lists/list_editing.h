#pragma once

#include "app/gamedata/data_update_gate.h"
#include "app/util/future.h"

#include <concepts>
#include <memory>
#include <string>

namespace tallyhorn {

class ArmyList;
class ListEdit;
class RulesState;
struct Selection;

// The edit pipeline of the open lists: putting a list under edit, applying edits to a list (through
// its open document when it has one) and recomputing the list under edit. The controller provides
// it; services that change lists a screen may show are handed it.
class ListEditing {
public:
    struct UpdateOptions {
        bool isReload = false;
        Selection* modifierScope = nullptr;
        bool persist = true;
        bool reassessHidden = false;
        bool recalculate = false;
        // False: the caller changed nothing of the list, so only the units the passes change are
        // named (true names every unit, as nothing tells what the caller did).
        bool callerChanged = true;
        // The caller only selected another unit: the passes run again only when their last run
        // on this list asked for the selected unit.
        bool selectionOnly = false;
    };

    // Puts a list under edit and recomputes it (and, with persist, saves it). Returns the save.
    virtual Future<void> openForEdit(std::shared_ptr<ArmyList> list, UpdateOptions options) = 0;
    // Recomputes the list under edit after a change that no edit made; nothing when none is.
    virtual Future<void> recomputeOpenList(UpdateOptions options) = 0;
    // Applies an edit to a list (through its document when it is open); whether it changed it.
    virtual Future<bool> applyToList(const std::shared_ptr<ArmyList>& list, ListEdit& edit) = 0;
    Future<bool> applyToList(const std::shared_ptr<ArmyList>& list, ListEdit&& edit) { return applyToList(list, edit); }
    // Applies an edit to the list of the id: through its document when it is open, else to its
    // file (read once the saves already asked for have landed, changed and saved). Whether it
    // changed the list; a file that cannot be read fails the future and is left as it was. Work
    // inside a data-update phase passes its context: the file is then read and saved at once (a
    // save held at the gate waits for the phase, which waits for this edit).
    virtual Future<bool> applyToListById(std::string id, std::shared_ptr<ListEdit> edit, GateContext context = {}) = 0;
    template <class Edit>
        requires std::derived_from<Edit, ListEdit>
    Future<bool> applyToListById(std::string id, Edit edit, GateContext context = {}) {
        return applyToListById(std::move(id), std::shared_ptr<ListEdit>(std::make_shared<Edit>(std::move(edit))),
                               std::move(context));
    }

    // The list under edit (null: none).
    virtual std::shared_ptr<ArmyList> listUnderEdit() const = 0;
    // Puts a list under edit as it is: no passes run and nothing is saved.
    virtual void putUnderEdit(std::shared_ptr<ArmyList> list) = 0;
    // Applies an edit to the list under edit through its session. Returns the save.
    virtual Future<void> applyToListUnderEdit(ListEdit& edit) = 0;
    Future<void> applyToListUnderEdit(ListEdit&& edit) { return applyToListUnderEdit(edit); }
    // The list of the open document of the id (the editor's or one a view borrowed); null when
    // none is open.
    virtual std::shared_ptr<ArmyList> openList(const std::string& id) const = 0;
    // Runs the passes on a saved list no one edits, in `aside` (made, and given the loaded game
    // data, when empty): nothing the screens show changes. A state that holds the list keeps it.
    virtual void recomputeAside(std::unique_ptr<RulesState>& aside, const std::shared_ptr<ArmyList>& list,
                                const UpdateOptions& options) = 0;
    // A rules state of the caller's own over the loaded game data, holding the list: a list built
    // or priced there (one made from a code) changes nothing of the list under edit, and the index
    // an open state built over the same data is taken over, not built again.
    virtual std::unique_ptr<RulesState> asideState(const std::shared_ptr<ArmyList>& list) = 0;
    // A view reading the list (not the list under edit) takes this copy of it; its followers hear
    // the list replaced. Nothing when no view reads it.
    virtual void showInViews(const std::shared_ptr<ArmyList>& list) = 0;

protected:
    ~ListEditing() = default;
};

}  // namespace tallyhorn
