#pragma once

#include <map>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "core/gamedata/modifier.h"
#include "core/util/lazy_container.h"
#include "core/util/compact_string.h"
#include "core/util/shared_list.h"

namespace pugi { class xml_node; }
namespace tallyhorn::xml { struct TapeNode; }  // an element of a JSON file as parsed (fromTape)

namespace tallyhorn {

// One named value of a profile. The value is stored glyph-normalised.
struct Characteristic {
    std::string name;
    CompactString typeId;
    std::string value;
    bool isModified = false;
    LazyContainer<std::set<std::string>> modifiedTokens;  // tokens that modifiers wrote, for highlighting
    // Appends of a keyword skipped because it was present; a later delete consumes one.
    LazyContainer<std::map<std::string, int>> suppressedDuplicateAppends;

    Characteristic() = default;
    Characteristic(std::string name, CompactString typeId, std::string value, bool isModified = false,
                   std::set<std::string> modifiedTokens = {},
                   std::map<std::string, int> suppressedDuplicateAppends = {});

    // Records a token (trimmed) that a modifier wrote; blank tokens are ignored.
    void markTokenModified(const std::string& token);
    // Whether the token (trimmed, one trailing "*" dropped) was written by a modifier.
    bool isTokenModified(const std::string& token) const;

    static Characteristic fromXml(const pugi::xml_node& element);
    static Characteristic fromTape(const xml::TapeNode& element);
    // {"name", "typeId", "value", "isModified"}.
    nlohmann::ordered_json toJson() const;
    bool operator==(const Characteristic&) const = default;
};

// A named stat block: a unit's characteristics, a weapon, an ability.
struct Profile {
    std::string name;
    CompactString typeId;
    std::string typeName;
    bool hidden = false;
    CompactString id;
    std::vector<Characteristic> characteristics;
    SharedList<Modifier> modifiers = SharedList<Modifier>::empty_list();
    SharedList<ModifierGroup> modifierGroups = SharedList<ModifierGroup>::empty_list();
    bool isModified = false;                   // a modifier changed one of its values

    // A copy with fresh characteristics (their own token sets) and new lists that hold the same
    // modifiers.
    Profile deepCopy() const;

    static Profile fromXml(const pugi::xml_node& element);
    static Profile fromTape(const xml::TapeNode& element);
    static std::vector<Characteristic> parseCharacteristics(const pugi::xml_node& element);
    bool operator==(const Profile&) const = default;
};

}  // namespace tallyhorn
