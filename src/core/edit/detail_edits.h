#pragma once

#include "core/edit/list_edit.h"

#include <cstdint>
#include <optional>
#include <string>

namespace tallyhorn {

// A named counter of the list (empty unit id) or of a unit (or a selection inside one, by its
// id). The rules read no counter: no update pass follows.
class CounterEdit : public ListEdit {
public:
    enum class Op { increment, decrement, duplicate, remove, set };
    // increment, decrement, duplicate, remove: the counter of that name.
    CounterEdit(std::string unitId, Op op, std::string name) : unitId_(std::move(unitId)), op_(op), name_(std::move(name)) {}
    // The value under `name`, replacing the counter `replacing` when it is another one.
    static CounterEdit set(std::string unitId, std::string name, std::int64_t value, std::string replacing = {});
    EditChange apply(ArmyList& list) override;
    EditPasses passes() const override { return EditPasses::none(); }

private:
    std::string unitId_;
    Op op_;
    std::string name_;
    std::int64_t value_ = 0;
    std::string replacing_;
};

// A named note of the list. The rules read no note: no update pass follows.
class NamedNoteEdit : public ListEdit {
public:
    enum class Op { set, duplicate, remove };
    NamedNoteEdit(Op op, std::string title) : op_(op), title_(std::move(title)) {}
    // The text under `title`, replacing the note `replacing` when it is another one.
    static NamedNoteEdit set(std::string title, std::string text, std::string replacing = {});
    EditChange apply(ArmyList& list) override;
    EditPasses passes() const override { return EditPasses::none(); }

private:
    Op op_;
    std::string title_;
    std::string text_;
    std::string replacing_;
};

// The list's army disposition. Only the violations read it: they are checked again, no other
// pass runs.
class SetDispositionEdit : public ListEdit {
public:
    explicit SetDispositionEdit(std::optional<std::string> disposition) : disposition_(std::move(disposition)) {}
    EditChange apply(ArmyList& list) override;
    EditPasses passes() const override { return EditPasses::none(true); }

private:
    std::optional<std::string> disposition_;
};

// The list's own name. The rules read no name: no update pass follows, the list is saved.
class RenameListEdit : public ListEdit {
public:
    explicit RenameListEdit(std::string name) : name_(std::move(name)) {}
    EditChange apply(ArmyList& list) override;
    EditPasses passes() const override { return EditPasses::none(); }

private:
    std::string name_;
};

// The installed game system's folder of the list (a removed branch moves its lists to the main
// one). The rules read no folder: no update pass follows, the list is saved.
class SetInstalledSystemEdit : public ListEdit {
public:
    explicit SetInstalledSystemEdit(std::string key) : key_(std::move(key)) {}
    EditChange apply(ArmyList& list) override;
    EditPasses passes() const override { return EditPasses::none(); }

private:
    std::string key_;
};

// The time the list was frozen (none: thawed). No pass reads it; with `fileHoldsIt` the list's
// file already holds it and only the open copy follows.
class SetFrozenStampEdit : public ListEdit {
public:
    explicit SetFrozenStampEdit(std::optional<std::string> stamp, bool fileHoldsIt = true)
        : stamp_(std::move(stamp)), fileHoldsIt_(fileHoldsIt) {}
    EditChange apply(ArmyList& list) override;
    EditPasses passes() const override {
        EditPasses passes = EditPasses::none();
        passes.save = !fileHoldsIt_;
        return passes;
    }

private:
    std::optional<std::string> stamp_;
    bool fileHoldsIt_;
};

// The list's tie to a force of the companion game (none: untied). No pass reads it; with
// `fileHoldsIt` the list's file already holds it and only the open copy follows.
class SetCompanionForceEdit : public ListEdit {
public:
    explicit SetCompanionForceEdit(std::optional<std::string> tie, bool fileHoldsIt = false)
        : tie_(std::move(tie)), fileHoldsIt_(fileHoldsIt) {}
    EditChange apply(ArmyList& list) override;
    EditPasses passes() const override {
        EditPasses passes = EditPasses::none();
        passes.save = !fileHoldsIt_;
        return passes;
    }

private:
    std::optional<std::string> tie_;
    bool fileHoldsIt_;
};

}  // namespace tallyhorn
