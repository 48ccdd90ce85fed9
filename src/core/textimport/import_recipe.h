#pragma once

#include <optional>
#include <string>
#include <vector>

namespace tallyhorn {

// The step of the import that reported a warning, in the order the steps run.
enum class ImportStage { parse, header, unit, attach, finalize };

// A unit's part in a group of attached units.
enum class AttachRole { leader, bodyguard, support };

// "ImportStage.header", "AttachRole.leader": the names warnings and logs show.
std::string toString(ImportStage stage);
std::string toString(AttachRole role);
// The value name alone ("leader").
std::string roleName(AttachRole role);

// One warning of an import, shown to the user after a successful import.
struct ImportWarning {
    ImportStage stage = ImportStage::parse;
    std::string message;
    std::optional<std::string> unitName;  // the unit it concerns, when the step knows one

    bool operator==(const ImportWarning&) const = default;
};
// The message alone, or "unit: message".
std::string toString(const ImportWarning& warning);

// One model or item of wargear as a text lists it; never changed after creation.
struct ItemRecipe {
    std::string name;  // as written, without its count
    int count = 1;

    bool operator==(const ItemRecipe&) const = default;
};
// "2x Bolt pistol".
std::string toString(const ItemRecipe& item);

// Items a text lists together: one bullet line, one model line or one run of gear.
struct ItemGroupRecipe {
    std::vector<ItemRecipe> items;
    std::optional<int> modelCount;  // the models a "N with ..." line states

    bool operator==(const ItemGroupRecipe&) const = default;
};
// The items' text forms joined by ", ".
std::string toString(const ItemGroupRecipe& group);

// One unit of a list text.
struct UnitRecipe {
    std::string name;  // as written, without its points
    int points = 0;
    std::optional<int> attachGroup;  // units with the same number form one attached group
    std::optional<AttachRole> attachRole;
    bool isWarlord = false;
    std::optional<std::string> enhancement;
    // Further choices the text writes as enhancements (a character's priced wargear is written
    // so in our own layouts), applied after the enhancement.
    std::vector<std::string> moreEnhancements;
    std::vector<std::string> keywords;
    std::vector<ItemGroupRecipe> itemGroups;  // wargear and model lines in text order

    // The first name is the enhancement, later ones join moreEnhancements: none is lost.
    void addEnhancement(std::string name);

    bool operator==(const UnitRecipe&) const = default;
};
// "Captain (80 pts, group 1 leader)".
std::string toString(const UnitRecipe& unit);

// What a parser read from one list text: the only thing that passes from a parser to the replay.
struct ImportRecipe {
    std::string listName;
    std::optional<int> claimedPoints;
    std::vector<std::string> factionNames;  // header names in text order, candidates for the catalogue
    std::optional<std::string> detachmentLine;  // several detachments joined by ", "
    std::optional<int> claimedDetachmentPoints;
    std::optional<std::string> disposition;
    std::optional<std::string> battleSize;
    std::vector<UnitRecipe> units;
    std::vector<ImportWarning> warnings;  // the parser's own, stage parse
    int unreadUnitLines = 0;               // lines with a unit's points that the parser could not use

    bool operator==(const ImportRecipe&) const = default;
};

// "Incursion" up to 1000 points, "Strike Force" above: the size a parser derives from the points.
std::string battleSizeForPoints(int points);

}  // namespace tallyhorn
