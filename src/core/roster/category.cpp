/*
 * Builds roster categories from a category link, from roster XML or by copying another category.
 */
#include "core/roster/category.h"

#include "core/gamedata/xml_reading.h"

namespace tallyhorn {

Category Category::deepCopy() const {
    Category c;
    c.primary = primary;
    c.entryId = entryId;
    c.id = id;
    c.name = name;
    // The rules themselves are taken over as they are, while each profile below goes through its
    // own deepCopy.
    c.rules = SharedList<Rule>(rules.toVector());
    std::vector<Profile> copies;
    copies.reserve(profiles.size());
    for (const auto& p : profiles) copies.push_back(p.deepCopy());
    c.profiles = SharedList<Profile>(std::move(copies));
    return c;
}

Category Category::fromCategoryLink(const CategoryLink& link) {
    Category c;
    c.primary = link.primary;
    // The link's target becomes entryId and the link's own id becomes id, so entryId is the one
    // that names the category entry.
    c.entryId = link.targetId;
    c.id = link.id;
    c.name = link.name;
    return c;
}

Category Category::fromXml(const pugi::xml_node& e) {
    Category c;
    c.primary = xml::flag(e, "primary");
    c.entryId = xml::text(e, "entryId");
    c.id = xml::text(e, "id");
    c.name = xml::text(e, "name");
    c.rules = xml::collectList(e, "rules", "rule", Rule::fromXml);
    c.profiles = xml::collectList(e, "profiles", "profile", Profile::fromXml);
    return c;
}

}  // namespace tallyhorn
