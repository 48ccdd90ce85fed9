/*
 * Builds association definitions and the links that refer to them, from XML elements or from
 * parsed JSON nodes. One template per record serves both sources, so `fromXml` and `fromTape` map
 * the same names to the same fields. The list functions gather such records from the children of
 * an element.
 */
#include "core/gamedata/association.h"

#include "core/gamedata/json_tape_node.h"
#include "core/gamedata/xml_reading.h"

namespace tallyhorn {

template <class Node>
Association associationFromElement(const Node& e) {
    Association a;
    // Attributes may come in any order and unknown names are passed over. A field whose attribute
    // is missing keeps its default, so `min` stays 1.
    xml::forEachAttribute(e, [&](xml::Name n, const char* v) {
        if (n == "id") xml::setText(a.id, v);
        else if (n == "name") xml::setText(a.name, v);
        else if (n == "label") xml::setText(a.label, v);
        else if (n == "min") a.min = xml::integerValue(v, 1);
        else if (n == "scope") xml::setText(a.scope, v);
        else if (n == "childId") xml::setText(a.childId, v);
        else if (n == "includeChildSelections") a.includeChildSelections = xml::flagValue(v);
        else if (n == "action") xml::setText(a.action, v);
    });
    // Items are collected in plain vectors first, since several wrappers of one name may add to
    // the same list; the shared lists are then made from the finished vectors.
    std::vector<Condition> conditions;
    std::vector<ConditionGroup> groups;
    xml::forEachChildElement(e, [&](xml::Name n, const auto& w) {
        if (n == "conditions") xml::appendItems(w, "condition", conditions, xml::readAs<Condition>);
        else if (n == "conditionGroups") xml::appendItems(w, "conditionGroup", groups, xml::readAs<ConditionGroup>);
    });
    a.conditions = std::move(conditions);
    a.conditionGroups = std::move(groups);
    return a;
}

Association Association::fromXml(const pugi::xml_node& e) { return associationFromElement(e); }
Association Association::fromTape(const xml::TapeNode& e) { return associationFromElement(e); }

SharedList<Association> Association::parseAll(const pugi::xml_node& e) {
    return xml::collectOrAbsent(e, "associations", "association", xml::readAs<Association>);
}

// Same item name as in `parseAll`; only the wrapper tells shared definitions from an element's
// own.
SharedList<Association> Association::parseShared(const pugi::xml_node& e) {
    return xml::collectOrAbsent(e, "sharedAssociations", "association", xml::readAs<Association>);
}

// Stores the reference without looking it up. The catalogue's entry reader later matches
// `targetId` against the ids of the shared associations and passes over a link that finds none.
template <class Node>
AssociationLink associationLinkFromElement(const Node& e) {
    AssociationLink l;
    xml::forEachAttribute(e, [&](xml::Name n, const char* v) {
        if (n == "id") xml::setText(l.id, v);
        else if (n == "name") xml::setText(l.name, v);
        else if (n == "targetId") xml::setText(l.targetId, v);
        else if (n == "type") xml::setText(l.type, v);
    });
    return l;
}

AssociationLink AssociationLink::fromXml(const pugi::xml_node& e) { return associationLinkFromElement(e); }
AssociationLink AssociationLink::fromTape(const xml::TapeNode& e) { return associationLinkFromElement(e); }

SharedList<AssociationLink> AssociationLink::parseAll(const pugi::xml_node& e) {
    return xml::collectOrAbsent(e, "associationLinks", "associationLink", xml::readAs<AssociationLink>);
}

}  // namespace tallyhorn
