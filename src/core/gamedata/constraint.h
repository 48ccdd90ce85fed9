#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "core/util/compact_string.h"
#include "core/util/shared_list.h"

namespace pugi { class xml_node; }
namespace tallyhorn::xml { struct TapeNode; }  // an element of a JSON file as parsed (fromTape)

namespace tallyhorn {

// A minimum or maximum on a count or cost in a scope. Modifiers never change a constraint in
// place: they make a copy with another value.
struct Constraint {
    std::string type;                          // "min" or "max"
    std::int64_t value = 0;
    CompactString field;
    CompactString scope;
    bool shared = false;
    CompactString id;                           // modifiers address a constraint by this id
    std::optional<bool> includeChildSelections; // absent on constraints the system builds itself
    bool automatic = false;
    CompactString childId;
    std::string childName;
    bool includeChildForces = false;
    std::string message;                       // the data's own message for a broken constraint
    bool traverseAssociationGroup = false;

    Constraint() = default;
    Constraint(std::string type, std::int64_t value, CompactString field, CompactString scope, bool shared,
               CompactString id)
        : type(std::move(type)), value(value), field(std::move(field)), scope(std::move(scope)),
          shared(shared), id(std::move(id)) {}

    static Constraint fromXml(const pugi::xml_node& element);
    static Constraint fromTape(const xml::TapeNode& element);
    bool operator==(const Constraint&) const = default;
};

SharedList<Constraint> parseConstraints(const pugi::xml_node& element);

}  // namespace tallyhorn
