#include "core/gamedata/constraint.h"

#include "core/gamedata/xml_reading.h"

namespace tallyhorn {

Constraint Constraint::fromXml(const pugi::xml_node& e) {
    Constraint c;
    c.includeChildSelections = false;
    xml::forEachAttribute(e, [&](xml::Name n, const char* v) {
        if (n == "type") xml::setText(c.type, v);
        else if (n == "value") c.value = xml::integerValue(v, 0);
        else if (n == "field") xml::setText(c.field, v);
        else if (n == "scope") xml::setText(c.scope, v);
        else if (n == "shared") c.shared = xml::flagValue(v);
        else if (n == "id") xml::setText(c.id, v);
        else if (n == "includeChildSelections") c.includeChildSelections = xml::flagValue(v);
        else if (n == "automatic") c.automatic = xml::flagValue(v);
        else if (n == "childId") xml::setText(c.childId, v);
        else if (n == "childName") xml::setText(c.childName, v);
        else if (n == "includeChildForces") c.includeChildForces = xml::flagValue(v);
        else if (n == "message") xml::setText(c.message, v);
        else if (n == "traverseAssociationGroup") c.traverseAssociationGroup = xml::flagValue(v);
    });
    return c;
}

SharedList<Constraint> parseConstraints(const pugi::xml_node& e) {
    return xml::collect(e, "constraints", "constraint", Constraint::fromXml);
}

}  // namespace tallyhorn
