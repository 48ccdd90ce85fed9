#include "core/gamedata/modifier.h"

#include "core/gamedata/xml_reading.h"

namespace tallyhorn {
namespace {

// Only the first `repeats` child counts; none gives an absent list, an empty one an empty list.
SharedList<Repeat> readRepeats(const pugi::xml_node& e) {
    auto wrapper = e.child("repeats");
    if (!wrapper) return {};
    std::vector<Repeat> out;
    for (auto r : wrapper.children("repeat")) out.push_back(Repeat::fromXml(r));
    return SharedList<Repeat>(std::move(out));
}

// A list read from every wrapper child, absent when there is no wrapper child at all.
template <typename T, typename Read>
SharedList<T> presentWhenWrapped(const pugi::xml_node& e, const char* wrapper, const char* item, Read read) {
    if (!e.child(wrapper)) return {};
    return SharedList<T>(xml::collect(e, wrapper, item, read));
}

}  // namespace

Modifier Modifier::fromXml(const pugi::xml_node& e) {
    Modifier m(xml::text(e, "type"), xml::text(e, "value"), xml::text(e, "field"));
    m.conditions = presentWhenWrapped<Condition>(e, "conditions", "condition", Condition::fromXml);
    m.conditionGroups =
        presentWhenWrapped<ConditionGroup>(e, "conditionGroups", "conditionGroup", ConditionGroup::fromXml);
    m.repeats = readRepeats(e);
    m.affects = xml::optionalText(e, "affects");
    m.scope = xml::optionalText(e, "scope");
    m.join = xml::optionalText(e, "join");
    m.arg = xml::optionalText(e, "arg");
    m.position = xml::optionalInteger(e, "position");
    m.skipIfPresent = xml::optionalText(e, "skipIfPresent");
    return m;
}

ModifierGroup ModifierGroup::fromXml(const pugi::xml_node& e) {
    ModifierGroup g;
    g.type = xml::optionalText(e, "type");
    g.modifiers = parseModifiers(e);
    g.conditions = parseConditions(e);
    g.conditionGroups = parseConditionGroups(e);
    g.repeats = readRepeats(e);
    return g;
}

SharedList<Modifier> parseModifiers(const pugi::xml_node& e) {
    return xml::collect(e, "modifiers", "modifier", Modifier::fromXml);
}

SharedList<ModifierGroup> parseModifierGroups(const pugi::xml_node& e) {
    return xml::collect(e, "modifierGroups", "modifierGroup", ModifierGroup::fromXml);
}

}  // namespace tallyhorn
