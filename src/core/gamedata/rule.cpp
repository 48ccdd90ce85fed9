#include "core/gamedata/rule.h"

#include <nlohmann/json.hpp>

#include "core/gamedata/record_text.h"
#include "core/gamedata/xml_reading.h"
#include "core/util/catalog_text_utils.h"

namespace tallyhorn {

Rule::Rule(std::string id, std::string name, std::string description, bool hidden, SharedList<Modifier> modifiers,
           SharedList<ModifierGroup> modifierGroups)
    : id(std::move(id)),
      name(std::move(name)),
      description(recordtext::normalizedGlyphs(std::move(description))),
      hidden(hidden),
      modifiers(std::move(modifiers)),
      modifierGroups(std::move(modifierGroups)) {}

Rule Rule::withDescription(std::string text) const {
    Rule r = *this;
    r.description = recordtext::normalizedGlyphs(std::move(text));
    return r;
}

Rule Rule::fromXml(const pugi::xml_node& e) {
    const char *id = nullptr, *name = nullptr;
    bool hidden = false;
    xml::forEachAttribute(e, [&](xml::Name n, const char* v) {
        if (n == "id") id = v;
        else if (n == "name") name = v;
        else if (n == "hidden") hidden = xml::flagValue(v);
    });
    auto description = e.child("description");
    return Rule(xml::textOf(id), xml::textOf(name),
                recordtext::restoredBullets(description ? xml::innerText(description) : std::string()), hidden,
                parseModifiers(e), parseModifierGroups(e));
}

Cost Cost::fromXml(const pugi::xml_node& e) {
    const char *name = nullptr, *typeId = nullptr, *value = nullptr;
    xml::forEachAttribute(e, [&](xml::Name n, const char* v) {
        if (n == "name") name = v;
        else if (n == "typeId") typeId = v;
        else if (n == "value") value = v;
    });
    return Cost{.name = xml::textOf(name), .typeId = xml::textOf(typeId), .value = xml::textOf(value)};
}

nlohmann::ordered_json Cost::toJson() const {
    return nlohmann::ordered_json{{"name", name}, {"typeId", typeId}, {"value", value}};
}

InfoLink InfoLink::fromXml(const pugi::xml_node& e) {
    InfoLink l;
    xml::forEachAttribute(e, [&](xml::Name n, const char* v) {
        if (n == "name") xml::setText(l.name, v);
        else if (n == "hidden") l.hidden = xml::flagValue(v);
        else if (n == "type") xml::setText(l.type, v);
        else if (n == "id") xml::setText(l.id, v);
        else if (n == "targetId") xml::setText(l.targetId, v);
    });
    l.modifiers = parseModifiers(e);
    return l;
}

InfoGroup InfoGroup::fromXml(const pugi::xml_node& e) {
    InfoGroup g;
    xml::forEachAttribute(e, [&](xml::Name n, const char* v) {
        if (n == "id") xml::setText(g.id, v);
        else if (n == "name") xml::setText(g.name, v);
        else if (n == "hidden") g.hidden = xml::flagValue(v);
    });
    g.profiles = xml::collect(e, "profiles", "profile", Profile::fromXml);
    g.infoGroups = xml::collectOrAbsent(e, "infoGroups", "infoGroup", InfoGroup::fromXml);
    g.modifiers = parseModifiers(e);
    return g;
}

CategoryLink CategoryLink::fromXml(const pugi::xml_node& e) {
    const char *targetId = nullptr, *id = nullptr, *name = nullptr;
    bool primary = false;
    xml::forEachAttribute(e, [&](xml::Name n, const char* v) {
        if (n == "targetId") targetId = v;
        else if (n == "id") id = v;
        else if (n == "primary") primary = xml::flagValue(v);
        else if (n == "name") name = v;
    });
    return CategoryLink{
        .targetId = xml::textOf(targetId), .id = xml::textOf(id), .primary = primary, .name = xml::textOf(name)};
}

nlohmann::ordered_json CategoryLink::toJson() const {
    return nlohmann::ordered_json{{"targetId", targetId}, {"id", id}, {"primary", primary}, {"name", name}};
}

nlohmann::ordered_json CategoryEntry::toJson() const {
    return nlohmann::ordered_json{{"id", id}, {"name", name}, {"hidden", hidden}};
}

SharedList<InfoLink> parseInfoLinks(const pugi::xml_node& e) {
    return xml::collect(e, "infoLinks", "infoLink", InfoLink::fromXml);
}

SharedList<Cost> parseCosts(const pugi::xml_node& e) { return xml::collect(e, "costs", "cost", Cost::fromXml); }

std::optional<Cost> parseCost(const pugi::xml_node& e) {
    auto costs = e.child("costs");
    if (!costs) return std::nullopt;
    auto cost = costs.child("cost");
    if (!cost) return std::nullopt;
    return Cost::fromXml(cost);
}

SharedList<CategoryLink> parseCategoryLinks(const pugi::xml_node& e) {
    auto wrapper = e.child("categoryLinks");
    if (!wrapper) return {};
    std::vector<CategoryLink> out;
    for (auto l : wrapper.children("categoryLink")) out.push_back(CategoryLink::fromXml(l));
    return SharedList<CategoryLink>(std::move(out));
}

}  // namespace tallyhorn
