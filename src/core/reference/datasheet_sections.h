#pragma once

#include "core/gamedata/reference_records.h"
#include "core/reference/reference_unit.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tallyhorn {

// What each section of a reference unit's datasheet shows, worked out from its unit-details map
// (one JSON object) without any widget, so the screen only draws these values. Every reader
// treats a missing key, a null and a value of another form as empty.
namespace datasheet {

// A value in its text form: texts as they are, numbers and booleans written out; absent and null
// give none.
std::optional<std::string> textOf(const ReferenceJson* value);
// The member of an object, null when the value is no object or has no such key.
const ReferenceJson* member(const ReferenceJson* object, std::string_view key);
// The key's list, null when it holds no array.
const ReferenceJson* list(const ReferenceJson& details, std::string_view key);

// Tags ("<...>") removed, then trimmed; none gives "".
std::string cleanText(const std::optional<std::string>& text);
// Escaped line breaks made real, a leading "change to:" editing prefix removed, runs of three or
// more line breaks made two, then cleanText.
std::string cleanAbilityDescription(const std::optional<std::string>& text);

// The rule text of a weapon or wargear ability: by the container of the ability's id, else by a
// container titled with the name (trailing "D6", "2+", "1" dropped; "Anti-..." as "Anti").
std::optional<std::string> weaponAbilityDescription(const std::string& name, const std::optional<std::string>& id,
                                                    const ReferenceJson* details);
// The rule text of a core ability: the first container whose name equals the ability's or holds
// it (or is held by it) with fewer than five characters to spare.
std::optional<std::string> abilityDescriptionFromRuleContainer(const std::string& name, const ReferenceJson* details);
// The description of the first army rule named so (ignoring case), when it has one.
std::optional<std::string> factionAbilityDescription(const std::string& name, const std::vector<ArmyRule>& armyRules);

// The stat line.
struct Characteristic {
    const char* header;
    double width;
    std::vector<std::string> aliases;
};
const std::array<Characteristic, 6>& characteristics();
// The text under the first alias key, else under a key equal to an alias ignoring case (in the
// row's own order); empty and "null" never count; "-" when nothing is found.
std::string statValue(const ReferenceJson& row, const std::vector<std::string>& aliases);
struct StatRow {
    std::string name;                  // shown above the values; empty for none
    std::array<std::string, 6> values;
};
// The model rows with stats, else the datasheet row; empty without a "datasheet".
std::vector<StatRow> statRows(const ReferenceJson& details);

struct InvulnerableSave {
    std::string save;
    std::optional<std::string> rules;  // the cleaned condition; none for a plain card
};
std::optional<InvulnerableSave> invulnerableSave(const ReferenceJson& details);

// One profile of a weapon in the ranged or melee table.
struct WeaponAbilityChip {
    std::string label;
    std::optional<std::string> description;  // none: the chip does nothing
};
struct WeaponBlock {
    std::string heading;
    std::array<std::string, 6> values;
    std::vector<WeaponAbilityChip> abilities;
};
std::vector<WeaponBlock> weaponBlocks(const ReferenceJson& details, bool melee);
const std::array<const char*, 6>& weaponHeaders(bool melee);

// Unit composition.
std::int64_t parsePoints(const ReferenceJson* points);
std::string ordinal(std::int64_t n);
struct CompositionModel {
    std::string name;   // cleaned; may be empty (then only its count shows)
    std::string count;  // "-" when missing
};
struct MergedCompositionRow {
    std::vector<CompositionModel> models;
    std::string points;  // "-" when missing
    std::vector<std::string> factionKeywords;
    std::vector<std::string> detachments;
    std::string groupingKeyword;
    bool unconditional = true;
};
// Sorted by points, rows of the same points and models merged into one.
std::vector<MergedCompositionRow> mergeCompositionRows(const ReferenceJson& rows);
// Whether a grouping keyword reads "Other ... armies".
bool otherArmies(const std::vector<MergedCompositionRow>& rows);
std::string compositionCondition(const MergedCompositionRow& row, bool otherArmies);
std::vector<std::string> pointsStepNotes(const ReferenceJson& details);
struct CompositionLine {
    std::string text;
    bool indented = false;
    bool gapBefore = false;
};
struct Composition {
    std::vector<CompositionLine> lines;  // the unit's composition text
    std::vector<MergedCompositionRow> rows;
    bool otherArmies = false;
    std::vector<std::string> notes;      // points steps, under the table only
    std::vector<std::string> baseSizes;  // "Base Size: " lines
    bool hasText = false;                // a composition text was given (even if it showed no line)
    bool empty() const { return !hasText && rows.empty() && baseSizes.empty(); }
};
// `unitRow` is the data row of the unit the screen was opened with.
Composition composition(const ReferenceJson& details, const ReferenceJson& unitRow);

// Wargear.
struct WargearCost {
    std::string name;
    std::int64_t points = 0;
};
std::vector<WargearCost> wargearCosts(const ReferenceJson& details);
struct WargearOption {
    std::string heading;
    std::vector<std::string> subLines;
};
// A cleaned option text as a heading and indented lines; none for an empty text.
std::optional<WargearOption> splitWargearOption(const std::string& text);
std::vector<WargearOption> wargearOptions(const ReferenceJson& details);
bool hasDamagedKeyword(const ReferenceJson& details);
struct NamedText {
    std::string name;
    std::string text;
};
// Empty when a "Damaged 1..." keyword or ability hides the section.
std::vector<NamedText> damagedEntries(const ReferenceJson& details);

// Abilities.
struct AbilityChip {
    std::string name;
    std::optional<std::string> description;
};
struct Abilities {
    std::vector<NamedText> datasheetEntries;  // rich text
    std::vector<AbilityChip> chips;           // faction, then core
    std::vector<NamedText> parentless;        // sub-abilities without a parent
    bool hasDatasheetAbilities = false;
    bool present = false;                     // the section shows at all
};
Abilities abilities(const ReferenceJson& details, const std::vector<ArmyRule>& armyRules);
struct AbilityGroup {
    std::string title;
    std::vector<NamedText> entries;  // plain text
};
std::vector<AbilityGroup> groupedDatasheetAbilities(const ReferenceJson& details);
std::vector<NamedText> wargearAbilities(const ReferenceJson& details);

// Keywords, linked units, the attachment rule and transport.
struct KeywordGroups {
    std::vector<std::string> ungrouped;
    std::vector<std::pair<std::string, std::vector<std::string>>> groups;
};
KeywordGroups keywordGroups(const ReferenceJson& details);
struct LinkedUnit {
    std::string name;
    std::optional<std::string> id;
};
struct LinkedUnits {
    std::string heading;
    std::vector<LinkedUnit> units;
};
// "Leader" over "Led By" (`support` false), "Support" over "Supported By".
std::optional<LinkedUnits> linkedUnits(const ReferenceJson& details, bool support);
std::optional<NamedText> attachedUnitRule(const ReferenceJson& details);
// None without transport rules; the non-empty cleaned paragraphs otherwise.
std::optional<std::vector<std::string>> transportParagraphs(const ReferenceJson& details);

}  // namespace datasheet
}  // namespace tallyhorn
