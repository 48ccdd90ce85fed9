/*
 * Reads modifiers and modifier groups from either form of a game-data file, the XML element tree
 * or the parsed JSON tape. One template per type does the reading, and fromXml() and fromTape()
 * only choose the node kind. Each template takes the attributes first, then lets ConditionChildren
 * gather the child lists in a single pass and moves them into the result.
 */
#include "core/gamedata/modifier.h"

#include "core/gamedata/json_tape_node.h"
#include "core/gamedata/xml_reading.h"

namespace tallyhorn {
namespace {

// The children a modifier or modifier group reads, gathered in one pass over its children.
// Conditions and condition groups join every wrapper and remember whether there was one; only
// the first `repeats` child counts (none gives an absent list, an empty one an empty list).
struct ConditionChildren {
    // Builders, because several wrappers of one name append to the same list; whoever constructs
    // this moves them out once, after the pass.
    SharedList<Modifier>::Builder modifiers;
    SharedList<Condition>::Builder conditions;
    SharedList<ConditionGroup>::Builder conditionGroups;
    bool sawConditions = false;
    bool sawConditionGroups = false;
    SharedList<Repeat> repeats;
    bool sawRepeats = false;

    // With `withModifiers` false a "modifiers" child is passed over like an unknown name.
    template <class Node>
    ConditionChildren(const Node& e, bool withModifiers) {
        xml::forEachChildElement(e, [&](xml::Name n, const auto& w) {
            if (n == "conditions") {
                sawConditions = true;
                xml::appendItems(w, "condition", conditions, xml::readAs<Condition>);
            } else if (n == "conditionGroups") {
                sawConditionGroups = true;
                xml::appendItems(w, "conditionGroup", conditionGroups, xml::readAs<ConditionGroup>);
            } else if (n == "repeats") {
                // The flag decides, not the list's length: an empty first wrapper still shuts out
                // a second one that has items.
                if (sawRepeats) return;
                sawRepeats = true;
                SharedList<Repeat>::Builder out;
                xml::appendItems(w, "repeat", out, xml::readAs<Repeat>);
                repeats = SharedList<Repeat>(std::move(out));
            } else if (withModifiers && n == "modifiers") {
                xml::appendItems(w, "modifier", modifiers, xml::readAs<Modifier>);
            }
        });
    }
};

}  // namespace

// The xml:: calls are qualified, so the overloads for TapeNode must be declared above this
// template; json_tape_node.h has to stay included before it.
template <class Node>
Modifier modifierFromElement(const Node& e) {
    Modifier m;
    xml::forEachAttribute(e, [&](xml::Name n, const char* v) {
        // Branching on the first letter leaves at most two names to compare. A new attribute
        // belongs under its own first letter, or it is never matched; names not listed are
        // ignored.
        switch (n.first()) {
        case 't': if (n.restIs("type")) xml::setText(m.type, v); break;
        case 'v': if (n.restIs("value")) xml::setText(m.value, v); break;
        case 'f': if (n.restIs("field")) xml::setText(m.field, v); break;
        case 'a':
            if (n.restIs("affects")) m.affects = v;
            else if (n.restIs("arg")) m.arg = v;
            break;
        case 's':
            if (n.restIs("scope")) m.scope = v;
            else if (n.restIs("skipIfPresent")) m.skipIfPresent = v;
            break;
        case 'j': if (n.restIs("join")) m.join = v; break;
        case 'p': if (n.restIs("position")) m.position = xml::parseInteger(v); break;
        }
    });
    ConditionChildren c(e, false);
    // Absent when there is no wrapper at all.
    if (c.sawConditions) m.conditions = SharedList<Condition>(std::move(c.conditions));
    if (c.sawConditionGroups) m.conditionGroups = SharedList<ConditionGroup>(std::move(c.conditionGroups));
    // Needs no flag check: the list stays as default-constructed until a wrapper is met.
    m.repeats = std::move(c.repeats);
    return m;
}

Modifier Modifier::fromXml(const pugi::xml_node& e) { return modifierFromElement(e); }
Modifier Modifier::fromTape(const xml::TapeNode& e) { return modifierFromElement(e); }

template <class Node>
ModifierGroup modifierGroupFromElement(const Node& e) {
    ModifierGroup g;
    xml::forEachAttribute(e, [&](xml::Name n, const char* v) {
        if (n == "type") g.type = std::string(v);
    });
    ConditionChildren c(e, true);
    // Unlike a modifier, a group takes these three lists without asking whether a wrapper was
    // seen.
    g.modifiers = SharedList<Modifier>(std::move(c.modifiers));
    g.conditions = SharedList<Condition>(std::move(c.conditions));
    g.conditionGroups = SharedList<ConditionGroup>(std::move(c.conditionGroups));
    g.repeats = std::move(c.repeats);
    return g;
}

ModifierGroup ModifierGroup::fromXml(const pugi::xml_node& e) { return modifierGroupFromElement(e); }
ModifierGroup ModifierGroup::fromTape(const xml::TapeNode& e) { return modifierGroupFromElement(e); }

// Expects the element holding the wrapper, not the wrapper itself.
SharedList<Modifier> parseModifiers(const pugi::xml_node& e) {
    return xml::collectList(e, "modifiers", "modifier", xml::readAs<Modifier>);
}

SharedList<ModifierGroup> parseModifierGroups(const pugi::xml_node& e) {
    return xml::collectList(e, "modifierGroups", "modifierGroup", xml::readAs<ModifierGroup>);
}

}  // namespace tallyhorn
