#pragma once

#include "core/edit/list_edit.h"
#include "core/gamedata/selection_entry.h"

#include <cstddef>
#include <string>

namespace tallyhorn {

class RulesHost;

// The passes of an edit that adds a unit: what the data hides now is looked at again.
inline EditPasses hidingAssessed() {
    EditPasses passes;
    passes.reassessHidden = true;
    return passes;
}

// The edits of whole units from the list editor's rows and sheets. Each names the unit by id
// and reports the units whose rows change: the unit itself, and the units it leads or is led
// by, whose rows name it.

// A unit of the entry added to a force (with its default options or its saved default).
class AddUnitEdit : public ListEdit {
public:
    // The unit is built from the host's game data.
    AddUnitEdit(RulesHost& host, std::size_t forceIndex, SelectionEntry entry)
        : host_(host), forceIndex_(forceIndex), entry_(std::move(entry)) {}
    EditChange apply(ArmyList& list) override;
    // A default the data hides goes with the passes, as opening the list would take it: otherwise
    // the list changes (and its points with it) the next time it is opened.
    EditPasses passes() const override { return hidingAssessed(); }
    // The id of the unit added (empty before `apply`, or when the force is gone).
    const std::string& addedId() const { return addedId_; }

private:
    RulesHost& host_;
    std::size_t forceIndex_;
    SelectionEntry entry_;
    std::string addedId_;
};

// A copy of the unit appended to its force; the source is named with it, as they are shown
// side by side.
class DuplicateUnitEdit : public ListEdit {
public:
    explicit DuplicateUnitEdit(std::string unitId) : unitId_(std::move(unitId)) {}
    EditChange apply(ArmyList& list) override;
    // One more of a unit may hide what the data allows only once (in the copy or elsewhere).
    EditPasses passes() const override { return hidingAssessed(); }
    const std::string& copyId() const { return copyId_; }

private:
    std::string unitId_;
    std::string copyId_;
};

class RemoveUnitEdit : public ListEdit {
public:
    explicit RemoveUnitEdit(std::string unitId) : unitId_(std::move(unitId)) {}
    EditChange apply(ArmyList& list) override;

private:
    std::string unitId_;
};

// The unit's name in name form; an empty or unchanged name changes nothing.
class RenameUnitEdit : public ListEdit {
public:
    RenameUnitEdit(std::string unitId, std::string name) : unitId_(std::move(unitId)), name_(std::move(name)) {}
    EditChange apply(ArmyList& list) override;

private:
    std::string unitId_;
    std::string name_;
};

// The unit's own note; the rules do not read it.
class SetUnitNotesEdit : public ListEdit {
public:
    SetUnitNotesEdit(std::string unitId, std::string text) : unitId_(std::move(unitId)), text_(std::move(text)) {}
    EditChange apply(ArmyList& list) override;
    EditPasses passes() const override { return EditPasses::none(); }

private:
    std::string unitId_;
    std::string text_;
};

// A leader attached to a unit; an empty target detaches it.
class AttachUnitEdit : public ListEdit {
public:
    AttachUnitEdit(std::string leaderId, std::string targetId) : leaderId_(std::move(leaderId)), targetId_(std::move(targetId)) {}
    EditChange apply(ArmyList& list) override;

private:
    std::string leaderId_;
    std::string targetId_;
};

// Deployed or not; in a crusade force a leader and the unit it leads go together.
class ToggleDeployedEdit : public ListEdit {
public:
    ToggleDeployedEdit(std::string unitId, bool pairWithAttached) : unitId_(std::move(unitId)), pair_(pairWithAttached) {}
    EditChange apply(ArmyList& list) override;

private:
    std::string unitId_;
    bool pair_;
};

}  // namespace tallyhorn
