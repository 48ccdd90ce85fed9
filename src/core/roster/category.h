#pragma once

#include <string>

#include "core/gamedata/profile.h"
#include "core/gamedata/rule.h"
#include "core/util/shared_list.h"

namespace pugi { class xml_node; }

namespace tallyhorn {

// A category of a roster selection or force.
struct Category {
    bool primary = false;
    std::string entryId;                       // id of the category entry
    std::string id;                            // id of the category link it came from
    std::string name;
    SharedList<Rule> rules = SharedList<Rule>::empty_list();
    SharedList<Profile> profiles = SharedList<Profile>::empty_list();

    // A copy with a new list of the same rules and deep copies of the profiles.
    Category deepCopy() const;

    // From an entry's category link; its rules and profiles are empty.
    static Category fromCategoryLink(const CategoryLink& link);
    // A `category` element of a roster file, with its `rules` and `profiles` children.
    static Category fromXml(const pugi::xml_node& element);

    bool operator==(const Category&) const = default;
};

}  // namespace tallyhorn
