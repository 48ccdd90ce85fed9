#pragma once

#include <string>

#include <nlohmann/json_fwd.hpp>

#include "core/gamedata/constraint.h"
#include "core/gamedata/modifier.h"
#include "core/gamedata/profile.h"
#include "core/util/compact_string.h"
#include "core/util/shared_list.h"

namespace pugi { class xml_node; }
namespace tallyhorn::xml { struct TapeNode; }  // an element of a JSON file as parsed (fromTape)

namespace tallyhorn {

// A rule text. The description is stored glyph-normalised whenever a rule is constructed.
struct Rule {
    CompactString id;
    std::string name;
    std::string description;
    bool hidden = false;
    SharedList<Modifier> modifiers = SharedList<Modifier>::empty_list();
    SharedList<ModifierGroup> modifierGroups = SharedList<ModifierGroup>::empty_list();

    Rule() = default;
    Rule(CompactString id, std::string name, std::string description, bool hidden,
         SharedList<Modifier> modifiers = SharedList<Modifier>::empty_list(),
         SharedList<ModifierGroup> modifierGroups = SharedList<ModifierGroup>::empty_list());

    // A copy whose description is replaced (and normalised like any constructed rule).
    Rule withDescription(std::string text) const;

    // A `rule` inside an entry or a catalogue's `rules`: flattened bullets restored.
    static Rule fromXml(const pugi::xml_node& element);
    static Rule fromTape(const xml::TapeNode& element);
    bool operator==(const Rule&) const = default;
};

// One cost line. The amount is kept as the data writes it.
struct Cost {
    CompactString name;                        // the cost type's name, such as "pts"
    CompactString typeId;
    std::string value;                         // "85", exactly as written

    Cost copyWith() const { return *this; }
    static Cost fromXml(const pugi::xml_node& element);
    static Cost fromTape(const xml::TapeNode& element);
    nlohmann::ordered_json toJson() const;
    bool operator==(const Cost&) const = default;
};

// A link to a shared profile, rule or info group.
struct InfoLink {
    std::string name;
    bool hidden = false;
    std::string type;                          // "profile", "rule" or "infoGroup"
    CompactString id;
    CompactString targetId;
    SharedList<Modifier> modifiers = SharedList<Modifier>::empty_list();

    static InfoLink fromXml(const pugi::xml_node& element);
    static InfoLink fromTape(const xml::TapeNode& element);
    bool operator==(const InfoLink&) const = default;
};

// A named group of profiles. Info links written inside a group contribute nothing and are not kept.
struct InfoGroup {
    CompactString id;
    std::string name;
    bool hidden = false;
    SharedList<Profile> profiles = SharedList<Profile>::empty_list();
    SharedList<InfoGroup> infoGroups;          // nested groups; absent when none
    SharedList<Modifier> modifiers = SharedList<Modifier>::empty_list();

    static InfoGroup fromXml(const pugi::xml_node& element);
    static InfoGroup fromTape(const xml::TapeNode& element);
    bool operator==(const InfoGroup&) const = default;
};

// Membership of an entry in a category.
struct CategoryLink {
    CompactString targetId;                    // the category's id
    CompactString id;                          // the link's own id
    bool primary = false;
    std::string name;

    static CategoryLink fromXml(const pugi::xml_node& element);
    static CategoryLink fromTape(const xml::TapeNode& element);
    nlohmann::ordered_json toJson() const;
    bool operator==(const CategoryLink&) const = default;
};

// A category definition of a game system or catalogue.
struct CategoryEntry {
    CompactString id;
    std::string name;
    bool hidden = false;
    SharedList<Constraint> constraints = SharedList<Constraint>::empty_list();
    SharedList<Modifier> modifiers = SharedList<Modifier>::empty_list();

    nlohmann::ordered_json toJson() const;
    bool operator==(const CategoryEntry&) const = default;
};

SharedList<InfoLink> parseInfoLinks(const pugi::xml_node& element);
SharedList<Cost> parseCosts(const pugi::xml_node& element);
std::optional<Cost> parseCost(const pugi::xml_node& element);
// The first `categoryLinks` child's links; absent when there is no such child.
SharedList<CategoryLink> parseCategoryLinks(const pugi::xml_node& element);

}  // namespace tallyhorn
