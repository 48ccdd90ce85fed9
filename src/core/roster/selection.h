#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/gamedata/constraint.h"
#include "core/gamedata/profile.h"
#include "core/gamedata/rule.h"
#include "core/roster/category.h"
#include "core/roster/counters_notes.h"
#include "core/util/shared_list.h"

namespace tallyhorn {

struct Selection;

// The child selections of a selection or force. Each child is owned by exactly one list and
// keeps its address for life, so "the same selection" is pointer identity.
using SelectionList = std::vector<std::unique_ptr<Selection>>;

// One chosen entry in a roster tree. Move-only: `clone` is the way to copy a subtree.
//
// Computed state (categories, costs, profiles, rules, infoLinks, hidden) is rewritten by the
// rules engine on every update; user state (name, notes, counters, deployed, attached,
// associatedTo, loadout) survives updates and is written to the roster file.
struct Selection {
    std::string id;                            // unique within the list (generateUniqueId)
    std::string name;                          // display name; the user may rename it
    std::string entryId;                       // "::"-joined link path; last segment = entry id
    std::int64_t number = 1;                   // how many of the entry this stands for
    std::string type;                          // "unit", "model", "upgrade"...; empty when unset
    std::optional<std::vector<Category>> categories;
    std::optional<std::vector<Profile>> profiles;   // deep copies, changed in place by modifiers
    std::optional<SelectionList> selections;        // children, in order
    std::optional<std::vector<Cost>> costs;
    std::optional<std::string> publicationId;
    std::optional<std::string> page;
    SharedList<InfoLink> infoLinks;            // the game data's own list, shared
    SharedList<Constraint> constraints;        // the game data's own list, shared
    SharedList<Rule> rules;                    // rules shown for the selection, shared
    std::string entryGroupId;                  // "::"-joined group path; empty outside groups
    bool hidden = false;                       // a hide modifier applies
    std::optional<std::string> notes;          // the user's note
    std::optional<std::string> attached;       // id of the unit this one is attached to
    std::optional<CounterMap> counters;        // the user's named counters
    std::optional<bool> deployed;              // in-game marker; absent counts as false
    std::optional<std::string> associatedTo;   // "::"-joined ids of associated selections
    std::optional<std::string> loadout;        // per-model loadout arrangement, kept as text

    Selection() = default;
    Selection(std::string id, std::string name, std::string entryId, std::int64_t number);
    Selection(Selection&&) = default;
    Selection& operator=(Selection&&) = default;

    // The children; empty when absent.
    const SelectionList& children() const;
    // The children list, created when absent, for callers that add children.
    SelectionList& ensureChildren();
    // Appends a child and returns it.
    Selection& addChild(std::unique_ptr<Selection> child);

    bool isDeployed() const { return deployed.value_or(false); }

    // An independent copy of the subtree. The root keeps its id only with preserveId; every
    // descendant gets a new one. Associations between selections inside the subtree are
    // re-pointed at their copies; `attached` is kept as it is.
    std::unique_ptr<Selection> clone(bool preserveId = false) const;

    // The ids in `associatedTo`, empty parts dropped.
    std::vector<std::string> associatedToIds() const;
    // Stores the ids joined with "::"; an empty list makes `associatedTo` absent.
    void setAssociatedToIds(const std::vector<std::string>& ids);

    // Counters. The name is brought to name form; a name empty after cleaning changes nothing.
    void setCounter(std::string_view name, std::int64_t value);
    void incrementCounter(std::string_view name);
    void decrementCounter(std::string_view name);
    // Removes exactly this name (not cleaned); the last removal makes the map absent.
    void removeCounter(std::string_view name);
    // Copies the counter under exactly this name to "<name> Copy" (or "<name> Copy <n>").
    void duplicateCounter(std::string_view name);

    // Stores the note in note form, trimmed.
    void setNotes(std::string_view text);
    // Stores the name in name form (an empty result too).
    void rename(std::string_view newName);
    void toggleDeployed() { deployed = !isDeployed(); }

private:
    std::unique_ptr<Selection> copyFields(bool preserveId) const;
};

}  // namespace tallyhorn
