#include "core/gamedata/association.h"

#include "core/gamedata/xml_reading.h"

namespace tallyhorn {

Association Association::fromXml(const pugi::xml_node& e) {
    Association a;
    a.id = xml::text(e, "id");
    a.name = xml::text(e, "name");
    a.label = xml::text(e, "label");
    a.min = xml::integer(e, "min", 1);
    a.scope = xml::text(e, "scope");
    a.childId = xml::text(e, "childId");
    a.includeChildSelections = xml::flag(e, "includeChildSelections");
    a.action = xml::text(e, "action");
    a.conditions = parseConditions(e);
    a.conditionGroups = parseConditionGroups(e);
    return a;
}

SharedList<Association> Association::parseAll(const pugi::xml_node& e) {
    return xml::collectOrAbsent(e, "associations", "association", Association::fromXml);
}

SharedList<Association> Association::parseShared(const pugi::xml_node& e) {
    return xml::collectOrAbsent(e, "sharedAssociations", "association", Association::fromXml);
}

AssociationLink AssociationLink::fromXml(const pugi::xml_node& e) {
    return AssociationLink{xml::text(e, "id"), xml::text(e, "name"), xml::text(e, "targetId"),
                           xml::text(e, "type")};
}

SharedList<AssociationLink> AssociationLink::parseAll(const pugi::xml_node& e) {
    return xml::collectOrAbsent(e, "associationLinks", "associationLink", AssociationLink::fromXml);
}

}  // namespace tallyhorn
