#pragma once

#include "core/gamedata/catalogue.h"
#include "core/gamedata/game_profiles.h"
#include "core/gamedata/game_system.h"
#include "core/gamedata/profile.h"
#include "core/gamedata/reference_records.h"
#include "core/reference/reference_unit.h"
#include "core/reference/unit_details.h"

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace tallyhorn {

// The reference of a game without a reference service of its own, built from its installed
// game-system file, faction catalogues and the two optional side files "meta/reference.json"
// and "meta/ids.json". These are the pure pieces; the services layer loads the files.
namespace catalogue_reference {

// "" for an absent value, else its text form, trimmed.
std::string text(const ReferenceJson* value);
std::string text(const ReferenceJson& object, const char* key);

// The loaded game: its game-system file and the side files.
struct System {
    std::shared_ptr<const GameSystem> gameSystem;   // null when it could not be loaded
    std::vector<ReferenceJson> sections;            // rule sections, objects only, in file order
    std::unordered_map<std::string, ReferenceJson> factionsById, subfactionsById, unitsById;

    // Throws std::runtime_error (a type error) when "sections" or a list of items is not a list.
    static std::shared_ptr<const System> build(std::shared_ptr<const GameSystem> gameSystem,
                                               const std::optional<ReferenceJson>& referenceFile,
                                               const std::optional<ReferenceJson>& idsFile);

    // Whole points of the first cost of the points type (or named "pts"), halves away from zero.
    std::int64_t points(const std::vector<const Cost*>& costs) const;
    std::string factionText(const std::string& catalogueId) const;
    ReferenceJson subfactionLore(const std::string& entryId) const;  // "philosophy", "lore"
    ReferenceJson unitLore(const std::string& entryId) const;        // "tagline", "lore"
    // The section's entry objects; throws a type error when "entries" is present but no list.
    static std::vector<const ReferenceJson*> entriesOf(const ReferenceJson& section);

private:
    std::string pointsTypeId_;
};

// One faction catalogue turned into reference records.
class Faction {
public:
    Faction(std::string name, std::shared_ptr<const Catalogue> catalogue, std::vector<Catalogue> libraries,
            std::shared_ptr<const System> system, GameProfile profile);

    const std::string& name() const { return name_; }
    const std::string& catalogueId() const { return catalogue_->id; }
    const SelectionEntry* host() const { return host_; }
    const std::vector<const SelectionEntry*>& subfactions() const { return subfactions_; }
    const std::vector<Unit>& units() const { return units_; }
    const std::vector<std::string>& unitCategories() const { return unitCategories_; }
    const std::vector<Enhancement>& upgrades() const { return upgrades_; }
    // The unit-details map of one of this faction's units; none when it has no such unit.
    std::optional<UnitDetails> unitDetails(const std::string& unitId) const;
    // The shared entry of that id in the catalogue, its libraries or the game system; null when none.
    const SelectionEntry* sharedEntry(const std::string& id) const {
        const auto found = entriesById_.find(id);
        return found == entriesById_.end() ? nullptr : found->second;
    }

private:
    struct Root {
        const EntryLink* link;
        const SelectionEntry* entry;
        std::string category;               // the primary category's name, "" without one
        std::vector<std::string> keywords;  // the other categories' names
    };
    struct Option {
        const SelectionEntry* entry;
        const EntryLink* link;  // null for an inline entry
    };

    void index(const SharedList<SelectionEntry>& entries, const SharedList<SelectionEntryGroup>& groups);
    std::vector<const SelectionEntryGroup*> groupsOf(const SelectionEntry& entry) const;
    std::vector<Option> groupOptions(const SelectionEntryGroup& group) const;
    std::vector<Option> optionsUnder(const SelectionEntry& entry) const;
    std::vector<Option> looseOptions(const SelectionEntry& entry) const;
    std::int64_t optionPoints(const Option& option) const;
    const SelectionEntry* subfactionOf(const SelectionEntry& entry) const;
    void readUnitCategories();
    void readUpgrades();

    std::string name_;
    std::shared_ptr<const Catalogue> catalogue_;
    std::vector<Catalogue> libraries_;
    std::shared_ptr<const System> system_;
    GameProfile profile_;
    std::unordered_map<std::string, const SelectionEntry*> entriesById_;
    std::unordered_map<std::string, const SelectionEntryGroup*> groupsById_;
    std::vector<Root> roots_;
    const SelectionEntry* host_ = nullptr;
    std::vector<const Root*> unitRoots_;
    std::vector<const SelectionEntry*> subfactions_;
    std::vector<Unit> units_;
    std::vector<std::string> unitCategories_;
    std::vector<Enhancement> upgrades_;
};

// A profile as one line of "name: value." phrases, then its "Description" on a line of its own.
std::string describeProfile(const Profile& profile);
// {"name", "typeName", "characteristics": [{"name", "value"}]}.
ReferenceJson profileJson(const Profile& profile);
// "a", "a and b", "a, b and c".
std::string listed(const std::vector<std::string>& items);
// Who may take an upgrade: "X only", "Not for Y", by categories or unit names; "" for anyone.
struct BearingUnit {
    std::string name;
    std::string category;
};
std::string whoMayTake(const std::vector<std::string>& mayTake, const std::vector<BearingUnit>& bearing);

// The rule sections of the side file as the reference queries answer them.
std::vector<RuleSection> ruleSections(const System& system);
std::vector<RuleContainer> sectionContainers(const System& system, const std::string& sectionId);
std::vector<CoreRuleSearchEntry> rulesSearchIndex(const System& system);
std::optional<RuleContainer> describeTerm(const System& system, const std::string& term);
struct TermSummary {
    std::string name;
    std::string summary;
};
// Lower-case id and name to summary; the first entry to claim a key keeps it.
std::vector<std::pair<std::string, TermSummary>> termSummaries(const System& system);

}  // namespace catalogue_reference

// Profiles back from the profile lists of a unit-details map; anything else gives none.
std::vector<Profile> catalogueProfilesFrom(const ReferenceJson& value);

}  // namespace tallyhorn
