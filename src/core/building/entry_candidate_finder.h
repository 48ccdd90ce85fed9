#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/gamedata/selection_entry.h"

namespace tallyhorn {

class RulesHost;

// One selectable entry under a catalogue entry, with what adding it needs.
struct EntryCandidate {
    SelectionEntry entry;                         // for a link, its resolved target
    std::string group;                            // group ids from the node down, joined by "::"
    std::string link;                             // the entry link it was reached through, or empty
    std::optional<std::int64_t> groupMax;         // of the innermost enclosing group that has one
    std::optional<std::int64_t> groupMin;         // likewise
    std::string exclusivePrefix;                  // path of the outermost single-choice group, or empty
};
// "Name (group: path, link: id)".
std::string toString(const EntryCandidate& candidate);

// The flat list of everything selectable under a catalogue entry: its child entries, the entries
// in its groups at any depth and the targets of its entry links. Broken links are skipped.
class EntryCandidateFinder {
public:
    // Links are resolved through the host's game data.
    static std::vector<EntryCandidate> childCandidates(RulesHost& host, const SelectionEntry& entry);

    // The "min"/"max" constraint of scope "parent" of a group, when it is not negative.
    static std::optional<std::int64_t> groupMinOf(const SelectionEntryGroup& group);
    static std::optional<std::int64_t> groupMaxOf(const SelectionEntryGroup& group);
    static std::string joinGroupPath(const std::string& path, const std::string& id);
};

}  // namespace tallyhorn
