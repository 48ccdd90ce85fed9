#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "core/gamedata/condition.h"
#include "core/util/compact_string.h"
#include "core/util/shared_list.h"

namespace pugi { class xml_node; }
namespace tallyhorn::xml { struct TapeNode; }  // an element of a JSON file as parsed (fromTape)

namespace tallyhorn {

// A change of one field of an entry, profile, rule or constraint, as the data writes it.
struct Modifier {
    std::string type;                          // "set", "increment", "decrement", "append", ...
    std::string value;                         // the amount or new text
    CompactString field;                       // a characteristic-type id, cost-type id, "hidden", ...
    SharedList<Condition> conditions;          // absent when the data has none
    SharedList<ConditionGroup> conditionGroups;
    SharedList<Repeat> repeats;                // absent without a `repeats` child
    std::optional<std::string> affects;
    std::optional<std::string> scope;
    std::optional<std::string> join;
    std::optional<std::string> arg;
    std::optional<std::int64_t> position;
    std::optional<std::string> skipIfPresent;

    Modifier() = default;
    Modifier(std::string type, std::string value, CompactString field)
        : type(std::move(type)), value(std::move(value)), field(std::move(field)) {}

    static Modifier fromXml(const pugi::xml_node& element);
    static Modifier fromTape(const xml::TapeNode& element);
    bool operator==(const Modifier&) const = default;
};

// Modifiers that share conditions and repeats.
struct ModifierGroup {
    std::optional<std::string> type;           // "and", "or"; absent when the data has none
    SharedList<Modifier> modifiers;
    SharedList<Condition> conditions;
    SharedList<ConditionGroup> conditionGroups;
    SharedList<Repeat> repeats;                // absent without a `repeats` child

    static ModifierGroup fromXml(const pugi::xml_node& element);
    static ModifierGroup fromTape(const xml::TapeNode& element);
    bool operator==(const ModifierGroup&) const = default;
};

SharedList<Modifier> parseModifiers(const pugi::xml_node& element);
SharedList<ModifierGroup> parseModifierGroups(const pugi::xml_node& element);

}  // namespace tallyhorn
