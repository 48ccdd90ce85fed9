/*
 * Turns condition, condition group and repeat elements into their records, from either an XML node
 * or a JSON tape node. One template per type does the reading, and the fromXml and fromTape pairs
 * only call it, so the two forms cannot drift apart in names or defaults. An attribute that is
 * missing leaves its default, and one that is not recognised is ignored. The groups also walk
 * their child lists, handing each item to the reader of its own type, so nested groups build up as
 * a tree.
 */
#include "core/gamedata/condition.h"

#include "core/gamedata/json_tape_node.h"
#include "core/gamedata/xml_reading.h"

namespace tallyhorn {

template <class Node>
Condition conditionFromElement(const Node& e) {
    // The text attributes are held as bare pointers and turned into strings only at the return, so
    // they must outlive the callback that delivers them. One that never appears stays null, and
    // idOf or textOf receives that null.
    const char *field = nullptr, *scope = nullptr, *childId = nullptr, *type = nullptr;
    std::int64_t value = 0;
    bool includeChildSelections = false, queryFromSelf = false, traverseAssociationGroup = false;
    xml::forEachAttribute(e, [&](xml::Name n, const char* v) {
        // Switching on the first letter leaves at most two names to compare. A new attribute must
        // go under its own first letter or it never matches: "traverseAssociationGroup" belongs
        // under 't', tried after "type".
        switch (n.first()) {
        case 'f': if (n.restIs("field")) field = v; break;
        case 's': if (n.restIs("scope")) scope = v; break;
        case 'v': if (n.restIs("value")) value = xml::integerValue(v, 0); break;
        case 'i': if (n.restIs("includeChildSelections")) includeChildSelections = xml::flagValue(v); break;
        case 'c': if (n.restIs("childId")) childId = v; break;
        case 't':
            if (n.restIs("type")) type = v;
            else if (n.restIs("traverseAssociationGroup")) traverseAssociationGroup = xml::flagValue(v);
            break;
        case 'q': if (n.restIs("queryFromSelf")) queryFromSelf = xml::flagValue(v); break;
        }
    });
    // Designated initialisers must follow the order in which Condition declares its members.
    return Condition{.field = xml::idOf(field),
                     .scope = xml::idOf(scope),
                     .value = value,
                     .includeChildSelections = includeChildSelections,
                     .childId = xml::idOf(childId),
                     .type = xml::textOf(type),
                     .queryFromSelf = queryFromSelf,
                     .traverseAssociationGroup = traverseAssociationGroup};
}

Condition Condition::fromXml(const pugi::xml_node& e) { return conditionFromElement(e); }
Condition Condition::fromTape(const xml::TapeNode& e) { return conditionFromElement(e); }

template <class Node>
LocalConditionGroup localConditionGroupFromElement(const Node& e) {
    LocalConditionGroup g;
    xml::forEachAttribute(e, [&](xml::Name n, const char* v) {
        if (n == "type") xml::setText(g.type, v);
        else if (n == "value") g.value = xml::integerValue(v, 0);
        else if (n == "scope") xml::setText(g.scope, v);
        else if (n == "field") xml::setText(g.field, v);
        else if (n == "repeats") g.repeats = xml::integerValue(v, 1);
        else if (n == "includeChildSelections") g.includeChildSelections = xml::flagValue(v);
    });
    // Several "conditions" children all append to this one builder, so their items end up in a
    // single list.
    SharedList<Condition>::Builder conditions;
    xml::forEachChildElement(e, [&](xml::Name n, const auto& w) {
        if (n == "conditions") xml::appendItems(w, "condition", conditions, xml::readAs<Condition>);
    });
    g.conditions = std::move(conditions);
    return g;
}

LocalConditionGroup LocalConditionGroup::fromXml(const pugi::xml_node& e) { return localConditionGroupFromElement(e); }
LocalConditionGroup LocalConditionGroup::fromTape(const xml::TapeNode& e) { return localConditionGroupFromElement(e); }

// The three kinds of child are kept in separate lists, so their order relative to each other is
// lost: conditions A, a group G, then conditions B give conditions {A, B} and conditionGroups {G}.
template <class Node>
ConditionGroup conditionGroupFromElement(const Node& e) {
    ConditionGroup g;
    xml::forEachAttribute(e, [&](xml::Name n, const char* v) {
        if (n == "type") xml::setText(g.type, v);
    });
    SharedList<Condition>::Builder conditions;
    SharedList<ConditionGroup>::Builder groups;
    SharedList<LocalConditionGroup>::Builder local;
    xml::forEachChildElement(e, [&](xml::Name n, const auto& w) {
        if (n == "conditions") xml::appendItems(w, "condition", conditions, xml::readAs<Condition>);
        else if (n == "conditionGroups") xml::appendItems(w, "conditionGroup", groups, xml::readAs<ConditionGroup>);
        else if (n == "localConditionGroups")
            xml::appendItems(w, "localConditionGroup", local, xml::readAs<LocalConditionGroup>);
    });
    // The builders are handed over only once the walk is done, as the callback above appends to
    // them by reference.
    g.conditions = std::move(conditions);
    g.conditionGroups = std::move(groups);
    g.localConditionGroups = std::move(local);
    return g;
}

ConditionGroup ConditionGroup::fromXml(const pugi::xml_node& e) { return conditionGroupFromElement(e); }
ConditionGroup ConditionGroup::fromTape(const xml::TapeNode& e) { return conditionGroupFromElement(e); }

// Unlike a Condition, a Repeat without "includeChildSelections" counts them, so the data has to
// switch it off explicitly.
template <class Node>
Repeat repeatFromElement(const Node& e) {
    Repeat r;
    // Child selections count unless the data says otherwise.
    r.includeChildSelections = true;
    xml::forEachAttribute(e, [&](xml::Name n, const char* v) {
        switch (n.first()) {
        case 'v': if (n.restIs("value")) r.value = xml::integerValue(v, 0); break;
        case 'f': if (n.restIs("field")) xml::setText(r.field, v); break;
        case 's': if (n.restIs("scope")) xml::setText(r.scope, v); break;
        case 'c': if (n.restIs("childId")) xml::setText(r.childId, v); break;
        case 'r': if (n.restIs("roundUp")) r.roundUp = xml::flagValue(v); break;
        case 'i': if (n.restIs("includeChildSelections")) r.includeChildSelections = xml::flagValue(v); break;
        case 't': if (n.restIs("traverseAssociationGroup")) r.traverseAssociationGroup = xml::flagValue(v); break;
        }
    });
    return r;
}

Repeat Repeat::fromXml(const pugi::xml_node& e) { return repeatFromElement(e); }
Repeat Repeat::fromTape(const xml::TapeNode& e) { return repeatFromElement(e); }

// Takes the element that holds the "conditions" list, not the list itself.
SharedList<Condition> parseConditions(const pugi::xml_node& e) {
    return xml::collectList(e, "conditions", "condition", xml::readAs<Condition>);
}

// Collects only "conditionGroups"; a "localConditionGroups" list is read inside a group, not
// directly under this element.
SharedList<ConditionGroup> parseConditionGroups(const pugi::xml_node& e) {
    return xml::collectList(e, "conditionGroups", "conditionGroup", xml::readAs<ConditionGroup>);
}

}  // namespace tallyhorn
