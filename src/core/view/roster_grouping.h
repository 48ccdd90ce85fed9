#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/view/profile_grouping.h"

namespace tallyhorn {

struct Force;
struct Selection;

// One attachment group: the unit the others name in `attached` (or the "Unknown Unit"
// placeholder when the force lacks it), then the units attached to it in roster order.
struct AttachmentGroup {
    std::string attachedToId;
    std::vector<const Selection*> members;
};

// Attachment groups of one force, in order of their first attached member.
using AttachmentGroups = std::vector<AttachmentGroup>;

// A unit with its attached leaders as one transient selection. It owns its copy of the
// members' data; the members themselves stay in the roster.
using CombinedSelection = std::shared_ptr<const Selection>;

// Groups attached units of a force and caches grouped profiles. One per list view, shared by
// both sides' panels.
//
// The caches are keyed by the selection object and checked against a fingerprint of its
// content, so an address reused by a new selection, or a selection the engine changed in place,
// is grouped again; entries that no build asked for are swept, so nothing keeps a dropped list
// alive or grows without bound.
class RosterGrouping {
public:
    RosterGrouping();
    ~RosterGrouping();
    RosterGrouping(const RosterGrouping&) = delete;
    RosterGrouping& operator=(const RosterGrouping&) = delete;

    static AttachmentGroups attachmentGroups(const Force& force);
    // Builds the combined selection and records its members (copied pointers, valid as long
    // as the roster is unchanged; they are used inside one build).
    CombinedSelection buildCombinedSelection(const std::vector<const Selection*>& members);
    // The recorded members of a combined selection, else the selection alone.
    std::vector<const Selection*> membersOf(const Selection& selection) const;
    bool isCombined(const Selection& selection) const;

    // The grouped profiles of the selection; cached per selection object.
    const GroupedProfiles& groupedProfilesFor(const Selection& selection);

    // Drops cache entries that were not asked for since the previous sweep. The panel calls
    // it after each build.
    void sweep();
    // Forgets every cached roster selection (the list under view was replaced).
    void clear();

    // How many groupings were computed (not served from the cache) since construction.
    std::int64_t computedCount() const { return computed_; }

private:
    struct Entry {
        std::uint64_t fingerprint = 0;
        bool used = true;
        std::unique_ptr<GroupedProfiles> profiles;
    };
    struct Combined {
        std::weak_ptr<const Selection> self;
        std::vector<const Selection*> members;
    };
    std::unordered_map<const Selection*, Entry> profiles_;
    std::unordered_map<const Selection*, Combined> combined_;
    std::int64_t computed_ = 0;
};

// The placeholder first member of a group whose unit the force lacks.
const Selection& unknownUnitPlaceholder();

// A content fingerprint of a selection tree: names, numbers, types, profile texts.
std::uint64_t selectionFingerprint(const Selection& selection);

}  // namespace tallyhorn
