#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/homebrew/compile/homebrew_compile_context.h"
#include "core/homebrew/hb_unit.h"

namespace tallyhorn {

// The pack unit made from one official unit, and what could not be carried over.
struct DecompileResult {
    HbUnit unit;
    std::vector<std::string> warnings;  // plain sentences, in the order they arose
};

// The official role keywords; a unit's category of one of these names becomes a category of the
// pack unit, any other a keyword.
extern const std::vector<std::string> kHbRoleKeywords;

// Turns one official unit entry of the installed game data into an editable pack unit, so an
// author can start from an official datasheet. Reads the raw JSON documents of a loaded compile
// context and never changes them; what a pack unit cannot express is simplified or left out
// with a warning. One decompiler serves one action.
class HomebrewDecompiler {
public:
    explicit HomebrewDecompiler(const HomebrewCompileContext& context) : context_(context) {}

    // The pack unit of the official entry of that id. Throws std::invalid_argument
    // ("Base entry <id> not found") for an unknown id and HomebrewTypeError for malformed data.
    DecompileResult decompile(const std::string& baseEntryId);

    const std::vector<std::string>& warnings() const { return warnings_; }

private:
    using Node = const HbJson*;
    using ModelPair = std::pair<Node, Node>;  // model entry, the node that places it in the unit

    HbUnit unit(const HbJson& entry);
    // Warns, by name, of each priced choice that every default build takes and the pack unit
    // does not hold.
    void warnDroppedPricedChoices(const HbJson& entry, const HbUnit& unit);
    std::unordered_map<std::string, std::string> categoryNames() const;
    void collectAbilities(const HbJson& entry, HbUnit& unit);
    static bool isGeneratedAttachProfile(const HbJson& profile);
    static std::string description(const HbJson& profile);
    Node sizeOptionGroup(const HbJson& entry) const;
    void decompileSizeOptions(const HbJson& group, HbUnit& unit);
    std::vector<Node> compositionGroups(const HbJson& entry) const;
    std::vector<ModelPair> modelEntries(const HbJson& node) const;
    HbModelType modelType(const HbJson& model, const HbJson& source, HbUnit& unit, bool isDefault);
    HbStats unitStats(const HbJson& node) const;
    static std::vector<Node> allModifiers(const HbJson& node);
    static std::optional<std::int64_t> pts(const HbJson& node);
    static std::vector<Node> list(const HbJson& node, const char* key);

    // Wargear.
    void wargear(const HbJson& node, HbModelType& model, HbUnit& unit);
    static bool isChoiceGroup(const HbJson& group);
    std::optional<HbWargearSlot> slotFromGroup(const HbJson& group, HbUnit& unit);
    std::optional<HbWeaponOption> optionFromEntry(const HbJson& entry, HbUnit& unit,
                                                  std::optional<std::int64_t> points = std::nullopt);
    std::vector<std::vector<HbWeaponRef>> expandPackage(const std::vector<HbWeaponRef>& base,
                                                        const std::vector<std::vector<HbWeaponRef>>& packages,
                                                        const std::string& entryName);
    HbWeaponRef weaponRef(const HbJson& weaponEntry, HbUnit& unit);
    static bool isWeapon(const HbJson& entry);
    std::unordered_map<std::string, std::string> unitCharNames() const;
    Node linkTarget(const HbJson& link) const;
    // Appends an option and the package loadouts waiting behind it.
    void appendWithPending(std::vector<HbWeaponOption>& options, HbWeaponOption option);

    const HomebrewCompileContext& context_;
    std::vector<std::string> warnings_;
    std::vector<HbWeaponOption> pendingOptions_;
};

}  // namespace tallyhorn
