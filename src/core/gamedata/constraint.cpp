#include "core/gamedata/constraint.h"

#include "core/gamedata/xml_reading.h"

namespace tallyhorn {

Constraint Constraint::fromXml(const pugi::xml_node& e) {
    Constraint c(xml::text(e, "type"), xml::integer(e, "value", 0), xml::text(e, "field"),
                 xml::text(e, "scope"), xml::flag(e, "shared"), xml::text(e, "id"));
    c.includeChildSelections = xml::flag(e, "includeChildSelections");
    c.automatic = xml::flag(e, "automatic");
    c.childId = xml::text(e, "childId");
    c.childName = xml::text(e, "childName");
    c.includeChildForces = xml::flag(e, "includeChildForces");
    c.message = xml::text(e, "message");
    c.traverseAssociationGroup = xml::flag(e, "traverseAssociationGroup");
    return c;
}

SharedList<Constraint> parseConstraints(const pugi::xml_node& e) {
    return xml::collect(e, "constraints", "constraint", Constraint::fromXml);
}

}  // namespace tallyhorn
