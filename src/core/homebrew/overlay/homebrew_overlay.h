#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "core/gamedata/catalogue.h"
#include "core/homebrew/compile/ordered_text_map.h"
#include "core/homebrew/homebrew_pack.h"

namespace tallyhorn {

// What a compiled homebrew pack changes in the official libraries that its compiled catalogue
// links: official units and detachments hidden, replaced or given keywords and weapon keywords
// while a pack detachment is chosen, army rules rewritten or removed, the pack's detachments and
// enhancement groups offered in the official choosers, exclusive keyword groups. A second
// catalogue cannot say these things, so they are made in memory, library by library, right after
// the catalogue loader reads each library. One overlay serves one load.
//
// Every modifier the overlay adds carries a marker in its `arg` and every injected entry keeps its
// id, so running a step again on the same library adds nothing.
class HomebrewOverlay {
public:
    // `categoryIds` is the pack's "categories.json" (category name to id).
    HomebrewOverlay(OrderedTextMap<std::string> categoryIds, Catalogue compiledCatalogue,
                    std::shared_ptr<const HomebrewPack> pack);

    // The id of the official base catalogue: the target of the compiled catalogue's base link.
    std::optional<std::string> baseCatalogueId() const;

    // Edits one library in place. `earlier` are the libraries this overlay edited before in the
    // same load, in load order, as the loader holds them: a detachment chooser found in this
    // library may point into one of them, which then gets its detachment edits again.
    void applyToLibrary(Catalogue& library, std::span<Catalogue> earlier = {});

    // Removes references to removed army rules inside a group: its entries' info links and
    // rules, its entries' children's info links, and the same in its child groups.
    void stripGroup(SelectionEntryGroup& group) const;

    // The category names and ids known so far (grows with each library).
    const OrderedTextMap<std::string>& categoryIdsByName() const { return categoryIdsByName_; }

    // Edits the model entries below an entry or group, depth first, through child entries and
    // groups (links are not followed); the entry itself is never visited. `edit` returns whether
    // it changed the model; the result tells whether anything changed.
    using EntryEdit = std::function<bool(SelectionEntry&)>;
    static bool editNestedModels(SelectionEntry& entry, const EntryEdit& edit);
    static bool editNestedModelsInGroup(SelectionEntryGroup& group, const EntryEdit& edit);
    // Visits the profiles of an entry and of everything below it, depth first; the visitor
    // returns true to stop, and so does the walk.
    using ProfileVisitor = std::function<bool(const Profile&)>;
    static bool visitProfiles(const SelectionEntry& entry, const ProfileVisitor& visit);
    static bool visitProfilesInGroup(const SelectionEntryGroup& group, const ProfileVisitor& visit);

private:
    // Army rules and replaced units.
    void applyArmyRuleChanges(Catalogue& library) const;
    void hideReplacedUnits(Catalogue& library) const;

    // Weapon buffs, keyword grants and upgrade links.
    void applyTargetedWeaponBuffs(Catalogue& library);
    bool addTargetedWeaponBuff(const Catalogue& library, SelectionEntry& target, const HbDetachment& detachment,
                               const HbWeaponBuff& buff);
    std::optional<std::string> keywordsCharacteristicId(const Catalogue& library, const std::string& profileType);
    void applyKeywordGrants(Catalogue& library) const;
    void linkUpgradesToBaseUnits(Catalogue& library) const;

    // Detachments, enhancement groups and exclusive keyword groups.
    bool collectLinkedChooserGroups(const Catalogue& library);
    // Edits each detachment group or each enhancement group of a library; `edit` returns
    // whether it changed the group.
    using GroupEdit = std::function<bool(SelectionEntryGroup&)>;
    void editDetachmentGroups(Catalogue& library, const GroupEdit& edit) const;
    static void editEnhancementGroups(Catalogue& library, const GroupEdit& edit);
    void injectDetachments(Catalogue& library) const;
    void injectGroups(Catalogue& library, const char* targetName, const char* key, const char* what) const;
    void hideReplacedDetachments(Catalogue& library) const;
    void applyExclusiveKeywordHides(Catalogue& library) const;

    // Category id to name; of several names with one id the last wins.
    using ReverseCategories = std::unordered_map<std::string, std::string>;
    ReverseCategories reverseCategoryMap() const;
    static std::vector<std::string> categoryNamesOf(const SharedList<CategoryLink>& links,
                                                    const ReverseCategories& reverse);
    // The keywords of an entry: its name and its category names.
    static std::vector<std::string> keywordsOf(const SelectionEntry& entry, const ReverseCategories& reverse);
    std::string id(const std::string& key) const;
    std::unordered_set<std::string> ownIds(const char* key) const;
    std::unordered_set<std::string> packUnitNames() const;

    std::shared_ptr<const HomebrewPack> pack_;
    Catalogue compiledCatalogue_;
    OrderedTextMap<std::string> categoryIdsByName_;
    std::vector<std::string> chooserGroupIds_;           // insertion order kept
    std::unordered_set<std::string> chooserGroupIdSet_;
    std::unordered_map<std::string, std::optional<std::string>> keywordsCharacteristicIds_;
};

}  // namespace tallyhorn
