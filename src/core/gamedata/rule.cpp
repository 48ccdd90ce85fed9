/*
 * Reads rules, costs, links and info groups from catalogue elements and writes some of them back
 * as JSON. As with profiles, one template for each record serves both node types behind fromXml
 * and fromTape. Records are either filled in place or, for rules, costs and category links,
 * collected as raw attribute pointers first and built in one go at the end. The parse functions at
 * the end work on XML only and pick a single kind of child out of a parent element.
 */
#include "core/gamedata/rule.h"

#include <nlohmann/json.hpp>

#include "core/gamedata/record_text.h"
#include "core/gamedata/rule_reading.h"
#include "core/gamedata/json_tape_node.h"
#include "core/gamedata/xml_reading.h"
#include "core/util/catalog_text_utils.h"

namespace tallyhorn {

// Normalises glyphs in the description, which is why ruleFromElement restores only the bullets
// before it calls this.
Rule::Rule(CompactString id, std::string name, std::string description, bool hidden, SharedList<Modifier> modifiers,
           SharedList<ModifierGroup> modifierGroups)
    : id(std::move(id)),
      name(std::move(name)),
      description(recordtext::normalizedGlyphs(std::move(description))),
      hidden(hidden),
      modifiers(std::move(modifiers)),
      modifierGroups(std::move(modifierGroups)) {}

// Collects the description and the modifiers of a rule element into the caller's variables. The
// description is left as raw inner text, so the caller has to run the bullet and glyph passes
// itself. With a null modifierGroups pointer any "modifierGroups" child is skipped.
template <class Node>
void readRuleChildrenOf(const Node& e, std::string& description, SharedList<Modifier>::Builder& modifiers,
                        SharedList<ModifierGroup>::Builder* modifierGroups) {
    // A flag rather than a test for empty text: when the first description is empty and a second
    // one holds text, the result stays empty.
    bool sawDescription = false;
    xml::forEachChildElement(e, [&](xml::Name n, const auto& w) {
        switch (n.first()) {
        case 'd':
            // The first description only.
            if (!sawDescription && n.restIs("description")) {
                sawDescription = true;
                xml::setInnerText(description, w);
            }
            break;
        case 'm':
            if (n.restIs("modifiers")) xml::appendItems(w, "modifier", modifiers, xml::readAs<Modifier>);
            else if (modifierGroups && n.restIs("modifierGroups"))
                xml::appendItems(w, "modifierGroup", *modifierGroups, xml::readAs<ModifierGroup>);
            break;
        }
    });
}

// Plain overloads over the template, so that code outside this file can call the reader for either
// node type without seeing its body.
void readRuleChildren(const pugi::xml_node& e, std::string& description, SharedList<Modifier>::Builder& modifiers,
                      SharedList<ModifierGroup>::Builder* modifierGroups) {
    readRuleChildrenOf(e, description, modifiers, modifierGroups);
}
void readRuleChildren(const xml::TapeNode& e, std::string& description, SharedList<Modifier>::Builder& modifiers,
                      SharedList<ModifierGroup>::Builder* modifierGroups) {
    readRuleChildrenOf(e, description, modifiers, modifierGroups);
}

// The copy takes over everything else, modifiers included. Assigning the field bypasses the
// constructor, so the glyph pass is repeated here; bullets are not restored, and a " - " in the
// new text stays on its line.
Rule Rule::withDescription(std::string text) const {
    Rule r = *this;
    r.description = recordtext::normalizedGlyphs(std::move(text));
    return r;
}

template <class Node>
Rule ruleFromElement(const Node& e) {
    // These point at the element's own attribute text and are used after the visit has ended, so
    // that text must outlive the visit. They stay null when the attribute is missing, and are
    // handed on as null.
    const char *id = nullptr, *name = nullptr;
    bool hidden = false;
    xml::forEachAttribute(e, [&](xml::Name n, const char* v) {
        if (n == "id") id = v;
        else if (n == "name") name = v;
        else if (n == "hidden") hidden = xml::flagValue(v);
    });
    std::string description;
    SharedList<Modifier>::Builder modifiers;
    SharedList<ModifierGroup>::Builder modifierGroups;
    readRuleChildrenOf(e, description, modifiers, &modifierGroups);
    // Bullets come first and glyphs second, inside the constructor: the same order as
    // restoreBulletsAndGlyphs.
    return Rule(xml::idOf(id), xml::textOf(name), recordtext::restoredBullets(std::move(description)), hidden,
                SharedList<Modifier>(std::move(modifiers)), SharedList<ModifierGroup>(std::move(modifierGroups)));
}

Rule Rule::fromXml(const pugi::xml_node& e) { return ruleFromElement(e); }
Rule Rule::fromTape(const xml::TapeNode& e) { return ruleFromElement(e); }

template <class Node>
Cost costFromElement(const Node& e) {
    const char *name = nullptr, *typeId = nullptr, *value = nullptr;
    xml::forEachAttribute(e, [&](xml::Name n, const char* v) {
        switch (n.first()) {
        case 'n': if (n.restIs("name")) name = v; break;
        case 't': if (n.restIs("typeId")) typeId = v; break;
        case 'v': if (n.restIs("value")) value = v; break;
        }
    });
    // The value is kept as the text in the data and is not parsed as a number here. Designated
    // initialisers must follow the order in which the struct declares its members, so reordering
    // Cost means reordering this line.
    return Cost{.name = xml::idOf(name), .typeId = xml::idOf(typeId), .value = xml::textOf(value)};
}

Cost Cost::fromXml(const pugi::xml_node& e) { return costFromElement(e); }
Cost Cost::fromTape(const xml::TapeNode& e) { return costFromElement(e); }

nlohmann::ordered_json Cost::toJson() const {
    return nlohmann::ordered_json{{"name", name}, {"typeId", typeId}, {"value", value}};
}

// Keeps the target as an id only; nothing is looked up while reading. Of the children, only
// "modifiers" is read.
template <class Node>
InfoLink infoLinkFromElement(const Node& e) {
    InfoLink l;
    xml::forEachAttribute(e, [&](xml::Name n, const char* v) {
        switch (n.first()) {
        case 'n': if (n.restIs("name")) xml::setText(l.name, v); break;
        case 'h': if (n.restIs("hidden")) l.hidden = xml::flagValue(v); break;
        case 't':
            if (n.restIs("type")) xml::setText(l.type, v);
            else if (n.restIs("targetId")) xml::setText(l.targetId, v);
            break;
        case 'i': if (n.restIs("id")) xml::setText(l.id, v); break;
        }
    });
    SharedList<Modifier>::Builder modifiers;
    xml::forEachChildElement(e, [&](xml::Name n, const auto& w) {
        if (n == "modifiers") xml::appendItems(w, "modifier", modifiers, xml::readAs<Modifier>);
    });
    l.modifiers = std::move(modifiers);
    return l;
}

InfoLink InfoLink::fromXml(const pugi::xml_node& e) { return infoLinkFromElement(e); }
InfoLink InfoLink::fromTape(const xml::TapeNode& e) { return infoLinkFromElement(e); }

// Groups can nest: an "infoGroups" child is read as a list of further InfoGroup records, so the
// reading recurses as deep as the data does.
template <class Node>
InfoGroup infoGroupFromElement(const Node& e) {
    InfoGroup g;
    xml::forEachAttribute(e, [&](xml::Name n, const char* v) {
        if (n == "id") xml::setText(g.id, v);
        else if (n == "name") xml::setText(g.name, v);
        else if (n == "hidden") g.hidden = xml::flagValue(v);
    });
    SharedList<Profile>::Builder profiles;
    SharedList<InfoGroup>::Builder infoGroups;
    SharedList<Modifier>::Builder modifiers;
    xml::forEachChildElement(e, [&](xml::Name n, const auto& w) {
        if (n == "profiles") xml::appendItems(w, "profile", profiles, xml::readAs<Profile>);
        else if (n == "infoGroups") xml::appendItems(w, "infoGroup", infoGroups, xml::readAs<InfoGroup>);
        else if (n == "modifiers") xml::appendItems(w, "modifier", modifiers, xml::readAs<Modifier>);
    });
    // Profiles and modifiers are assigned even when none were found. Only the nested groups are
    // tested first, so an empty "infoGroups" wrapper gives the same result as no wrapper.
    g.profiles = std::move(profiles);
    // Absent when no item was found.
    if (!infoGroups.empty()) g.infoGroups = std::move(infoGroups);
    g.modifiers = std::move(modifiers);
    return g;
}

InfoGroup InfoGroup::fromXml(const pugi::xml_node& e) { return infoGroupFromElement(e); }
InfoGroup InfoGroup::fromTape(const xml::TapeNode& e) { return infoGroupFromElement(e); }

template <class Node>
CategoryLink categoryLinkFromElement(const Node& e) {
    const char *targetId = nullptr, *id = nullptr, *name = nullptr;
    // Stays false when the link has no "primary" attribute.
    bool primary = false;
    xml::forEachAttribute(e, [&](xml::Name n, const char* v) {
        switch (n.first()) {
        case 't': if (n.restIs("targetId")) targetId = v; break;
        case 'i': if (n.restIs("id")) id = v; break;
        case 'p': if (n.restIs("primary")) primary = xml::flagValue(v); break;
        case 'n': if (n.restIs("name")) name = v; break;
        }
    });
    // The initialisers have to keep the declaration order of CategoryLink, which is not the order
    // in which the attributes are matched above.
    return CategoryLink{
        .targetId = xml::idOf(targetId), .id = xml::idOf(id), .primary = primary, .name = xml::textOf(name)};
}

CategoryLink CategoryLink::fromXml(const pugi::xml_node& e) { return categoryLinkFromElement(e); }
CategoryLink CategoryLink::fromTape(const xml::TapeNode& e) { return categoryLinkFromElement(e); }

nlohmann::ordered_json CategoryLink::toJson() const {
    return nlohmann::ordered_json{{"targetId", targetId}, {"id", id}, {"primary", primary}, {"name", name}};
}

nlohmann::ordered_json CategoryEntry::toJson() const {
    return nlohmann::ordered_json{{"id", id}, {"name", name}, {"hidden", hidden}};
}

// Looks at the direct "infoLinks" child of the element, not at links inside nested groups.
SharedList<InfoLink> parseInfoLinks(const pugi::xml_node& e) {
    return xml::collectList(e, "infoLinks", "infoLink", xml::readAs<InfoLink>);
}

SharedList<Cost> parseCosts(const pugi::xml_node& e) { return xml::collectList(e, "costs", "cost", xml::readAs<Cost>); }

// Takes the first cost only, where parseCosts takes the whole list: with two costs in the wrapper
// the second is ignored. None is returned both when the wrapper is missing and when it holds no
// cost.
std::optional<Cost> parseCost(const pugi::xml_node& e) {
    // pugixml answers a missing child with a null node that tests false, so each step can be
    // checked before the next.
    auto costs = e.child("costs");
    if (!costs) return std::nullopt;
    auto cost = costs.child("cost");
    if (!cost) return std::nullopt;
    return Cost::fromXml(cost);
}

SharedList<CategoryLink> parseCategoryLinks(const pugi::xml_node& e) {
    auto wrapper = e.child("categoryLinks");
    // A missing wrapper gives a default-constructed list, while a wrapper without links gives a
    // list built from an empty vector.
    if (!wrapper) return {};
    std::vector<CategoryLink> out;
    for (auto l : wrapper.children("categoryLink")) out.push_back(CategoryLink::fromXml(l));
    return SharedList<CategoryLink>(std::move(out));
}

}  // namespace tallyhorn
