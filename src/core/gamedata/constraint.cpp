/*
 * Reads constraint elements into Constraint records, with one template serving both the XML and
 * the JSON tape form so that they share names and defaults. Everything comes from attributes;
 * child elements are not looked at.
 */
#include "core/gamedata/constraint.h"

#include "core/gamedata/json_tape_node.h"
#include "core/gamedata/xml_reading.h"

namespace tallyhorn {

template <class Node>
Constraint constraintFromElement(const Node& e) {
    Constraint c;
    // Set here so that a missing attribute means false, the opposite of Repeat; the other fields
    // start from the type's own initialisers.
    c.includeChildSelections = false;
    xml::forEachAttribute(e, [&](xml::Name n, const char* v) {
        // Names sharing a first letter are told apart inside one case, as with "id",
        // "includeChildSelections" and "includeChildForces" under 'i'. Unknown names fall through
        // without effect.
        switch (n.first()) {
        case 't':
            if (n.restIs("type")) xml::setText(c.type, v);
            else if (n.restIs("traverseAssociationGroup")) c.traverseAssociationGroup = xml::flagValue(v);
            break;
        case 'v': if (n.restIs("value")) c.value = xml::integerValue(v, 0); break;
        case 'f': if (n.restIs("field")) xml::setText(c.field, v); break;
        case 's':
            if (n.restIs("scope")) xml::setText(c.scope, v);
            else if (n.restIs("shared")) c.shared = xml::flagValue(v);
            break;
        case 'i':
            if (n.restIs("id")) xml::setText(c.id, v);
            else if (n.restIs("includeChildSelections")) c.includeChildSelections = xml::flagValue(v);
            else if (n.restIs("includeChildForces")) c.includeChildForces = xml::flagValue(v);
            break;
        case 'a': if (n.restIs("automatic")) c.automatic = xml::flagValue(v); break;
        case 'c':
            if (n.restIs("childId")) xml::setText(c.childId, v);
            else if (n.restIs("childName")) xml::setText(c.childName, v);
            break;
        case 'm': if (n.restIs("message")) xml::setText(c.message, v); break;
        }
    });
    return c;
}

Constraint Constraint::fromXml(const pugi::xml_node& e) { return constraintFromElement(e); }
Constraint Constraint::fromTape(const xml::TapeNode& e) { return constraintFromElement(e); }

// Expects the owner of the "constraints" list, and only in XML form.
SharedList<Constraint> parseConstraints(const pugi::xml_node& e) {
    return xml::collectList(e, "constraints", "constraint", xml::readAs<Constraint>);
}

}  // namespace tallyhorn
