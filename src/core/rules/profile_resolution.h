#pragma once

#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/gamedata/profile.h"
#include "core/gamedata/rule.h"
#include "core/gamedata/selection_entry.h"

namespace tallyhorn {

class RulesHost;

// Turns catalogue entries into copies that hold the profiles and rules their info links and info
// groups name, directly: duplicates removed, hidden links left out, each profile's modifier
// groups flattened. The given records are never changed; an entry that needs no change comes
// back sharing all its lists.
//
// The shared lists are indexed once per resolver, so one resolver serves many entries. The
// lists and the host must outlive it.
class ProfileResolver {
public:
    ProfileResolver(RulesHost& host, const std::vector<Profile>& sharedProfiles,
                    const std::vector<InfoGroup>& sharedInfoGroups, const std::vector<Rule>& sharedRules);

    SelectionEntry resolve(const SelectionEntry& entry) const;
    SelectionEntryGroup resolve(const SelectionEntryGroup& group) const;

private:
    // The resolved entry, or nothing when it equals the given one.
    std::optional<SelectionEntry> resolveChanged(const SelectionEntry& entry) const;

    RulesHost& host_;
    std::unordered_map<std::string_view, const Profile*> profiles_;
    std::unordered_map<std::string_view, const InfoGroup*> infoGroups_;
    std::unordered_map<std::string_view, const Rule*> rules_;
};

// The entry with its linked profiles and rules resolved; the host judges which links are hidden.
// The shared entries are accepted for the callers' sake; resolution does not consult them.
SelectionEntry resolveProfiles(RulesHost& host, const SelectionEntry& entry, const std::vector<Profile>& sharedProfiles,
                               const SharedList<SelectionEntry>& sharedEntries,
                               const std::vector<InfoGroup>& sharedInfoGroups, const std::vector<Rule>& sharedRules);
// The group with its child entries and groups resolved.
SelectionEntryGroup resolveProfiles(RulesHost& host, const SelectionEntryGroup& group, const std::vector<Profile>& sharedProfiles,
                                    const SharedList<SelectionEntry>& sharedEntries,
                                    const std::vector<InfoGroup>& sharedInfoGroups,
                                    const std::vector<Rule>& sharedRules);

}  // namespace tallyhorn
