#pragma once

#include <cstdint>
#include <string>

#include "core/util/compact_string.h"
#include "core/util/shared_list.h"

namespace pugi { class xml_node; }
namespace tallyhorn::xml { struct TapeNode; }  // an element of a JSON file as parsed (fromTape)

namespace tallyhorn {

// A comparison of a count or value in a scope.
struct Condition {
    CompactString field;                // what is counted: "selections", "forces", a cost-type id
    CompactString scope;                // where: "parent", "force", "roster", "self", an entry id
    std::int64_t value = 0;             // the number compared with
    bool includeChildSelections = false;
    CompactString childId;              // the entry, category or kind counted
    std::string type;                   // the comparison: "atLeast", "equalTo", ...
    bool queryFromSelf = false;
    bool traverseAssociationGroup = false;

    static Condition fromXml(const pugi::xml_node& element);
    static Condition fromTape(const xml::TapeNode& element);
    bool operator==(const Condition&) const = default;
};

// Conditions counted within a local scope.
struct LocalConditionGroup {
    std::string type;
    std::int64_t value = 0;
    CompactString scope;
    CompactString field;
    std::int64_t repeats = 1;
    bool includeChildSelections = false;
    SharedList<Condition> conditions;

    static LocalConditionGroup fromXml(const pugi::xml_node& element);
    static LocalConditionGroup fromTape(const xml::TapeNode& element);
    bool operator==(const LocalConditionGroup&) const = default;
};

// An "and" or "or" of conditions and nested groups.
struct ConditionGroup {
    std::string type;
    SharedList<Condition> conditions;
    SharedList<ConditionGroup> conditionGroups;
    SharedList<LocalConditionGroup> localConditionGroups;

    static ConditionGroup fromXml(const pugi::xml_node& element);
    static ConditionGroup fromTape(const xml::TapeNode& element);
    bool operator==(const ConditionGroup&) const = default;
};

// How often a modifier is applied for a count.
struct Repeat {
    std::int64_t value = 0;             // the step of the count
    CompactString field;
    CompactString scope;
    CompactString childId;
    bool roundUp = false;
    bool includeChildSelections = true; // counts child selections unless the data says otherwise
    bool traverseAssociationGroup = false;

    static Repeat fromXml(const pugi::xml_node& element);
    static Repeat fromTape(const xml::TapeNode& element);
    bool operator==(const Repeat&) const = default;
};

SharedList<Condition> parseConditions(const pugi::xml_node& element);
SharedList<ConditionGroup> parseConditionGroups(const pugi::xml_node& element);

}  // namespace tallyhorn
