#pragma once

#include "core/homebrew/compile/homebrew_compile_context.h"
#include "core/homebrew/compile/homebrew_compile_result.h"
#include "core/homebrew/homebrew_pack.h"

#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tallyhorn {

// Turns one homebrew pack into one catalogue document in the JSON game-data form, against the
// compile context of the pack's game system and base catalogue. A compiler serves one compile.
// Bad pack content never stops a compile: findings go to the warnings and errors, and every id
// is a pure function of the pack id and a key, so recompiling gives the same ids.
// Characteristic values by name, in any order.
using HbValues = std::vector<std::pair<std::string, std::string>>;

class HomebrewCompiler {
public:
    HomebrewCompiler(const HomebrewPack& pack, const HomebrewCompileContext& context);

    HomebrewCompileResult compile();

    // "This model can be attached to the following units:" and one line per target; the
    // decompiler recognises attachment profiles by this wording.
    static std::string attachTargetsText(const std::vector<std::string>& targets);
    // The unit must be the Warlord: its flag, or an ability that says so.
    static bool mustBeWarlord(const HbUnit& unit);
    // Whether a unit of these keywords may take the upgrade (letter case ignored).
    static bool unitQualifiesForUpgrade(const HbEnhancement& enhancement, const std::vector<std::string>& unitKeywords);
    // Whether a weapon keyword stands for a rule of that name ("Sustained Hits 2" for
    // "Sustained Hits").
    static bool keywordMatchesRule(std::string_view keyword, std::string_view ruleName);

private:
    // The frame's small builders.
    std::string id(std::string_view key) const;
    std::string mark(const std::string& name) const;
    std::string ensureCategory(const std::string& name);
    void ensureUniqueCategory(const std::string& name);
    HbJson categoryLink(const std::string& name, const std::string& ownerKey, bool primary = false);
    std::optional<std::string> unitCategoryId(const std::string& unitName);
    static HbJson constraint(const char* type, std::int64_t value, const char* scope, const std::string& id,
                             bool includeChildSelections = false, bool includeChildForces = false);
    HbJson costs(std::int64_t pts = 0, std::int64_t dp = 0, std::int64_t enhancements = 0) const;
    // One cost of points, under the game system's "pts" id (or "pts" itself when it has none).
    HbJson ptsCost(std::int64_t points) const;
    std::string ptsTypeId() const;
    HbJson profile(const std::string& typeName, const std::string& name, const std::string& ownerKey,
                   const HbValues& values);
    HbJson abilityProfile(const std::string& ownerKey, const std::string& name, const std::string& description);
    std::optional<HbJson> ruleInfoLink(const std::string& ruleName, const std::string& ownerKey);
    void addErrorOnce(const std::string& message);

    // Weapons and wargear.
    HbJson weaponEntry(const HbWeapon& weapon);
    HbJson weaponProfile(const HbWeapon& weapon, std::size_t index);
    std::optional<std::string> keywordRuleName(std::string_view keyword) const;
    void emitWargear(const HbModelType& model, HbJson& entry, const std::string& keySuffix = {});
    struct OptionNode {
        HbJson entry;
        bool isLink = false;
    };
    std::optional<OptionNode> optionNode(const HbWeaponOption& option, const std::string& optionKey, bool required);
    HbJson optionCap(const HbWeaponOption& option, const std::string& optionKey) const;
    HbJson weaponLink(const std::string& linkKey, const std::string& targetId, const std::string& name, bool required,
                      std::int64_t pts = 0, std::optional<HbJson> cap = std::nullopt) const;
    std::string optionLabel(const HbWeaponOption& option) const;
    std::optional<std::pair<std::string, std::string>> resolveWeaponRef(const HbWeaponRef& ref);
    HbJson unitStatModifier(const HbStatMod& mod, const std::string& owner, const char* scope);

    // Detachments, enhancements and keyword-group hides.
    HbJson detachmentEntry(const HbDetachment& detachment);
    HbJson detachmentChosenCondition(const HbDetachment& detachment) const;
    HbJson enhancementGroupOf(const HbDetachment& detachment, bool upgrades);
    HbJson enhancementEntry(const HbEnhancement& enhancement);
    HbJson upgradeSlotCollapse(const std::string& entryId) const;
    HbJson leaderAssociation(const std::vector<std::string>& targets, const std::string& ownerKey);
    HbJson weaponBuffModifier(const HbWeaponBuff& buff, bool forceWide);
    std::vector<HbJson> targetedWeaponBuffModifiers(const std::string& unitName,
                                                    const std::vector<std::string>& unitKeywords);
    std::optional<HbJson> exclusiveHideModifier(const std::vector<std::string>& keywords, const std::string& label,
                                                const std::vector<std::string>& hiddenWhen = {},
                                                const std::vector<std::string>& inherited = {});
    std::string exclusiveCategoryId(const std::string& keyword);

    // Units and models.
    HbJson unitEntry(const HbUnit& unit);
    HbJson modelEntry(const HbModelType& model, const HbUnit& unit, const HbSizeCount* count = nullptr,
                      const std::string& suffix = {});
    HbJson unitProfile(const HbModelType* model, const std::string& name, const std::string& ownerKey);
    HbJson attachTargetsProfile(const HbUnit& unit, const std::string& ownerKey);

    HbJson header(HbJson rules, HbJson entryLinks, HbJson sharedEntries, HbJson sharedGroups) const;

    const HomebrewPack& pack_;
    const HomebrewCompileContext& context_;
    std::vector<std::string> warnings_;
    std::vector<std::string> errors_;
    std::vector<HbJson> categoryEntries_;
    std::set<std::string> createdCategoryNames_;
    std::set<std::string> warnedWeaponKeywords_;  // lives as long as the compiler
};

}  // namespace tallyhorn
