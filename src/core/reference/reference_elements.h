#pragma once

#include "core/reference/edition_reference_source.h"
#include "core/gamedata/reference_records.h"
#include "core/reference/reference_unit.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tallyhorn {

// The decisions of the reference pages that need no widget: choice texts and tags of catalogue
// options, the order of stratagems, the place of the companion game's combat section and the
// blocks of markup prose. The widgets only draw what these give.
namespace referenceelements {

// The choice text of an option group: "Up to one", "Choose one", "Choose 1 to 3", "Choose at
// least 2"...; "" when the group sets no bound worth saying.
std::string howManyText(std::int64_t min, std::optional<std::int64_t> max);

// The tag of a catalogue option: "+<points>" for a non-zero integer cost, else "Default" for the
// group's default option, else none.
std::optional<std::string> optionTag(const ReferenceJson& option, const ReferenceJson& group, const ReferenceTerms& terms);

// Stratagems of either player first, then the player's turn, the opponent's, any other key; the
// same priority by lower-cased name. Stable for equal keys.
int stratagemKeyPriority(std::string_view key);
std::vector<Stratagem> sortedStratagems(std::vector<Stratagem> stratagems);
// The label of a stratagem's secondary effect line.
std::string secondaryEffectLabel(std::int64_t additionalCp);

// The companion game's rules root gains a "Combat" section right after "movement" (first when
// there is none), unless it already has one; other levels and games come back unchanged.
std::vector<RuleSection> withCombat(std::vector<RuleSection> sections, bool atRoot, bool hasRollChart);

// A block of markup prose: a bullet line's text, or a run of prose lines.
struct MarkupBlock {
    bool bullet = false;
    std::string text;
    bool operator==(const MarkupBlock&) const = default;
};
// The bullet text of a line "<blanks>*<blank>+text", or none.
std::optional<std::string> bulletText(std::string_view line);
bool hasBullets(std::string_view text);
// The text split at its bullet lines; blank prose runs drop out.
std::vector<MarkupBlock> markupBlocksOf(std::string_view text);
// The gap between two blocks: 3 between bullets, 6 otherwise.
int markupGap(const MarkupBlock& before, const MarkupBlock& after);

// The lead of an enhancement's attach group ("support" groups attach, all others lead).
std::string attachGroupLead(std::string_view type);

// The units of an edition faction page: repeats of an id dropped (the first stays), then sorted
// by name in code-unit order.
std::vector<Unit> factionPageUnits(std::vector<Unit> units);

// The profile maps of a catalogue unit grouped by type name (text form; "" when absent), groups in
// order of their first profile. `skip` (the stat line) is left out.
struct ProfileGroup {
    std::string typeName;
    std::vector<const ReferenceJson*> profiles;
};
std::vector<ProfileGroup> profileGroups(const ReferenceJson* profiles, const ReferenceJson* skip);

}  // namespace referenceelements
}  // namespace tallyhorn
