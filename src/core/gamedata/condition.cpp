#include "core/gamedata/condition.h"

#include "core/gamedata/xml_reading.h"

namespace tallyhorn {

Condition Condition::fromXml(const pugi::xml_node& e) {
    Condition c;
    c.field = xml::text(e, "field");
    c.scope = xml::text(e, "scope");
    c.value = xml::integer(e, "value", 0);
    c.includeChildSelections = xml::flag(e, "includeChildSelections");
    c.childId = xml::text(e, "childId");
    c.type = xml::text(e, "type");
    c.queryFromSelf = xml::flag(e, "queryFromSelf");
    c.traverseAssociationGroup = xml::flag(e, "traverseAssociationGroup");
    return c;
}

LocalConditionGroup LocalConditionGroup::fromXml(const pugi::xml_node& e) {
    LocalConditionGroup g;
    g.type = xml::text(e, "type");
    g.value = xml::integer(e, "value", 0);
    g.scope = xml::text(e, "scope");
    g.field = xml::text(e, "field");
    g.repeats = xml::integer(e, "repeats", 1);
    g.includeChildSelections = xml::flag(e, "includeChildSelections");
    g.conditions = parseConditions(e);
    return g;
}

ConditionGroup ConditionGroup::fromXml(const pugi::xml_node& e) {
    ConditionGroup g;
    g.type = xml::text(e, "type");
    g.conditions = parseConditions(e);
    g.conditionGroups = parseConditionGroups(e);
    g.localConditionGroups = xml::collect(e, "localConditionGroups", "localConditionGroup",
                                          LocalConditionGroup::fromXml);
    return g;
}

Repeat Repeat::fromXml(const pugi::xml_node& e) {
    Repeat r;
    r.value = xml::integer(e, "value", 0);
    r.field = xml::text(e, "field");
    r.scope = xml::text(e, "scope");
    r.childId = xml::text(e, "childId");
    r.roundUp = xml::flag(e, "roundUp");
    // Child selections count unless the data says otherwise.
    r.includeChildSelections = !e.attribute("includeChildSelections") || xml::flag(e, "includeChildSelections");
    r.traverseAssociationGroup = xml::flag(e, "traverseAssociationGroup");
    return r;
}

SharedList<Condition> parseConditions(const pugi::xml_node& e) {
    return xml::collect(e, "conditions", "condition", Condition::fromXml);
}

SharedList<ConditionGroup> parseConditionGroups(const pugi::xml_node& e) {
    return xml::collect(e, "conditionGroups", "conditionGroup", ConditionGroup::fromXml);
}

}  // namespace tallyhorn
