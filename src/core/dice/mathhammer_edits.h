#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "core/gamedata/profile.h"

namespace tallyhorn {

struct MathhammerSettings;
struct WeaponKeywordDefinition;

// --- characteristic edits

// The error message for an edited characteristic value (already trimmed), or none when the
// value is acceptable.
std::optional<std::string> validateCharacteristicInput(std::string_view name, std::string_view input);
// The accepted value in the printed form ("3" for BS -> "3+", "2" for AP -> "-2", "24" for
// Range -> "24\"", "MELEE" -> "Melee").
std::string processCharacteristicValue(std::string_view name, std::string_view input);
// The profile's printed value of a characteristic: its first one of that name, else "-".
std::string printedCharacteristicValue(const Profile& profile, std::string_view name);
// The key of an edit: the profile key, "::" and the characteristic name.
std::string characteristicEditKey(const Profile& profile, std::string_view name);
// Stores an accepted value (processed) as an edit, or removes the edit when it equals the
// printed value; true when an edit is now stored.
bool storeCharacteristicEdit(std::map<std::string, std::string>& edits, const Profile& profile, std::string_view name,
                             const std::string& value);
// The value the edit dialog offers: the shown value, a range as its bare number.
std::string characteristicDialogValue(std::string_view name, const std::string& shownValue);

// --- added weapon keywords

// The printed keywords of a "Keywords" value: split at ", ", trimmed, without empty parts and "-".
std::vector<std::string> printedKeywordList(std::string_view keywordsValue);
// The added keywords a keyword row shows: those that are not the same keyword as a printed one.
// The "Keywords" value without the first printed keyword that is the same keyword as `keyword`
// ("-" when none is left): a printed keyword taken away in the calculator is an edit of it.
std::string keywordsValueWithout(std::string_view keywordsValue, const std::string& keyword);
std::vector<std::string> rowAddedKeywords(const std::vector<std::string>& printed, const std::vector<std::string>& added);
// Appends the keyword to the profile's list unless the list holds the same keyword (compared in
// the normalised form); true when it was added.
bool addWeaponKeyword(std::map<std::string, std::vector<std::string>>& added, const std::string& profileKey,
                      const std::string& keyword);
// Removes the first equal text; the profile's entry goes with its last keyword. True when removed.
bool removeWeaponKeyword(std::map<std::string, std::vector<std::string>>& added, const std::string& profileKey,
                         const std::string& keyword);
// The label of a catalogue chip: the name, "Anti-X N+", or "<name> N".
std::string keywordCatalogueChipLabel(const WeaponKeywordDefinition& definition);
// Whether a catalogue entry asks for choices before it is added.
bool keywordNeedsPrompt(const WeaponKeywordDefinition& definition);

// The working choices of the keyword value prompt.
struct KeywordPromptChoices {
    int value = 1;                          // 4 for Anti
    int diceSides = 0;                      // a rolled count (3 for D3, 6 for D6) instead of `value`; 0 for none
    int stage = 1;
    std::string antiKeyword = "Infantry";
    int restrictionMode = 0;                // 0 any target, 1 only those with, 2 all except
    std::vector<std::string> chosenTags;    // in the order they were chosen

    static KeywordPromptChoices initialFor(const WeaponKeywordDefinition& definition);
    // Whether the keyword's value may be a roll (D3, D6), as the engines read it for these.
    static bool takesRolledValue(const WeaponKeywordDefinition& definition);
    void toggleTag(const std::string& tag);
    // "Add" is enabled for any target, or while at least one unit keyword is chosen.
    bool canAdd() const { return restrictionMode == 0 || !chosenTags.empty(); }
    // The keyword text these choices give.
    std::string format(const WeaponKeywordDefinition& definition) const;
};

// --- the simulation's inputs

// A weapon as the simulation reads it: edited characteristics and added keywords applied,
// each changed characteristic flagged as modified. The profile itself is left as it is.
Profile editedProfileCopy(const Profile& profile, const std::map<std::string, std::string>& modifiedCharacteristics,
                          const std::map<std::string, std::vector<std::string>>& addedKeywords);
// The 30 modifier settings of the simulation map in their fixed order; "11e_rules" is the rules
// flag and "indirectFire" is 0 outside the 11th-edition rules.
nlohmann::ordered_json monteCarloModifiers(const MathhammerSettings& settings, bool is11eRules);

}  // namespace tallyhorn
