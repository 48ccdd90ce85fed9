#pragma once

#include <cstdint>
#include <string>

#include "core/gamedata/condition.h"
#include "core/util/compact_string.h"
#include "core/util/shared_list.h"

namespace pugi { class xml_node; }
namespace tallyhorn::xml { struct TapeNode; }  // an element of a JSON file as parsed (fromTape)

namespace tallyhorn {

// The definition of a leader or support attachment.
struct Association {
    CompactString id;
    std::string name;
    std::string label;                         // the role label shown to the user
    std::int64_t min = 1;
    std::string scope;
    CompactString childId;                     // an entry or category id, or "model"
    bool includeChildSelections = false;
    std::string action;
    SharedList<Condition> conditions;
    SharedList<ConditionGroup> conditionGroups;

    bool targetsAnyModel() const { return childId == "model"; }

    static Association fromXml(const pugi::xml_node& element);
    static Association fromTape(const xml::TapeNode& element);
    // Every `associations`/`association`; absent when none is found.
    static SharedList<Association> parseAll(const pugi::xml_node& element);
    // Every `sharedAssociations`/`association`; absent when none is found.
    static SharedList<Association> parseShared(const pugi::xml_node& element);
    bool operator==(const Association&) const = default;
};

// A reference from an entry or entry link to a shared association.
struct AssociationLink {
    CompactString id;
    std::string name;
    CompactString targetId;                    // the shared association's id
    std::string type;

    static AssociationLink fromXml(const pugi::xml_node& element);
    static AssociationLink fromTape(const xml::TapeNode& element);
    // Every `associationLinks`/`associationLink`; absent when none is found.
    static SharedList<AssociationLink> parseAll(const pugi::xml_node& element);
    bool operator==(const AssociationLink&) const = default;
};

}  // namespace tallyhorn
