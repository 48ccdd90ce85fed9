#pragma once

#include <string>
#include <string_view>

#include "core/gamedata/rule.h"
#include "core/gamedata/selection_entry.h"
#include "core/roster/selection.h"

namespace tallyhorn {

// What a modifier, condition, repeat or count is judged for: a roster selection, a catalogue
// entry or group, or another catalogue object (category entry, profile, rule, info link or
// group). The counting rules treat each kind differently. A subject only points at the object;
// it must not outlive it.
class RuleSubject {
public:
    enum class Kind { selection, entry, group, other };

    RuleSubject(const Selection& selection) : kind_(Kind::selection), selection_(&selection), id_(selection.id) {}
    RuleSubject(const SelectionEntry& entry) : kind_(Kind::entry), entry_(&entry), id_(entry.id) {}
    RuleSubject(const SelectionEntryGroup& group) : kind_(Kind::group), group_(&group), id_(group.id) {}
    RuleSubject(const CategoryEntry& item) : id_(item.id) {}
    RuleSubject(const Profile& item) : id_(item.id) {}
    RuleSubject(const Rule& item) : id_(item.id) {}
    RuleSubject(const InfoLink& item) : id_(item.id) {}
    RuleSubject(const InfoGroup& item) : id_(item.id) {}

    Kind kind() const { return kind_; }
    bool isSelection() const { return kind_ == Kind::selection; }
    // A catalogue entry or group.
    bool isEntryOrGroup() const { return kind_ == Kind::entry || kind_ == Kind::group; }
    const Selection* selection() const { return selection_; }
    const SelectionEntry* entry() const { return entry_; }
    const SelectionEntryGroup* group() const { return group_; }
    std::string_view id() const { return id_; }

private:
    Kind kind_ = Kind::other;
    const Selection* selection_ = nullptr;
    const SelectionEntry* entry_ = nullptr;
    const SelectionEntryGroup* group_ = nullptr;
    std::string_view id_;
};

}  // namespace tallyhorn
