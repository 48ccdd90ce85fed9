/*
 * Reads profiles and their characteristics from either catalogue format and copies them. One
 * template reader for each record does the work for both the pugixml node and the JSON tape node,
 * and fromXml and fromTape are its two entry points. A reader starts from a default record, lets
 * attributes overwrite fields, then gathers the items of the child wrappers. Characteristic values
 * pass through the glyph step both in the constructor and in the reader, which keeps the stored
 * form the same.
 */
#include "core/gamedata/profile.h"

#include <nlohmann/json.hpp>

#include "core/gamedata/record_text.h"
#include "core/gamedata/json_tape_node.h"
#include "core/gamedata/xml_reading.h"
#include "core/util/catalog_text_utils.h"
#include "core/util/text_utils.h"

namespace tallyhorn {
namespace {
}  // namespace

// Normalises the value here, so callers may pass raw text. Bullets are not restored on this path;
// only the element reader does that.
Characteristic::Characteristic(std::string name, CompactString typeId, std::string value, bool isModified,
                               std::set<std::string> modifiedTokens,
                               std::map<std::string, int> suppressedDuplicateAppends)
    : name(std::move(name)),
      typeId(std::move(typeId)),
      value(recordtext::normalizedGlyphs(std::move(value))),
      isModified(isModified),
      modifiedTokens(std::move(modifiedTokens)),
      suppressedDuplicateAppends(std::move(suppressedDuplicateAppends)) {}

void Characteristic::markTokenModified(const std::string& token) {
    auto t = TextUtils::trim(token);
    if (!t.empty()) modifiedTokens.emplace(t);
}

bool Characteristic::isTokenModified(const std::string& token) const {
    auto t = TextUtils::trim(token);
    // The second trim removes a space left before the star, so "4+ *" is looked up as "4+". Just
    // one star goes: "4+**" is looked up as "4+*".
    if (!t.empty() && t.back() == '*') t = TextUtils::trim(t.substr(0, t.size() - 1));
    return modifiedTokens.count(std::string(t)) > 0;
}

// The token set and the counts of skipped appends are not written, so they are lost to whoever
// rebuilds a characteristic from this JSON.
nlohmann::ordered_json Characteristic::toJson() const {
    return nlohmann::ordered_json{{"name", name}, {"typeId", typeId}, {"value", value}, {"isModified", isModified}};
}

template <class Node>
Characteristic characteristicFromElement(const Node& e) {
    // Built in place rather than through the constructor, whose by-value texts and empty token
    // containers each cost a move.
    Characteristic c;
    // An attribute that is absent leaves its field at the default, and one with an unlisted name
    // is ignored.
    xml::forEachAttribute(e, [&](xml::Name n, const char* v) {
        switch (n.first()) {
        case 'n': if (n.restIs("name")) xml::setText(c.name, v); break;
        case 't': if (n.restIs("typeId")) xml::setText(c.typeId, v); break;
        case 'i': if (n.restIs("isModified")) c.isModified = xml::flagValue(v); break;
        }
    });
    xml::setInnerText(c.value, e);
    recordtext::restoreBulletsAndGlyphs(c.value);
    return c;
}

Characteristic Characteristic::fromXml(const pugi::xml_node& e) { return characteristicFromElement(e); }
Characteristic Characteristic::fromTape(const xml::TapeNode& e) { return characteristicFromElement(e); }

// Copies field by field, so a field added to Profile must be added here too, or the copy silently
// keeps its default and no longer compares equal.
Profile Profile::deepCopy() const {
    Profile p;
    p.name = name;
    p.typeId = typeId;
    p.typeName = typeName;
    p.hidden = hidden;
    p.id = id;
    p.isModified = isModified;
    p.characteristics.reserve(characteristics.size());
    // Goes through the constructor, which normalises the value once more; text without marks is
    // moved through unchanged.
    for (const auto& c : characteristics)
        p.characteristics.emplace_back(c.name, c.typeId, c.value, c.isModified, c.modifiedTokens,
                                       c.suppressedDuplicateAppends);
    p.modifiers = SharedList<Modifier>(modifiers.toVector());
    p.modifierGroups = SharedList<ModifierGroup>(modifierGroups.toVector());
    return p;
}

std::vector<Characteristic> Profile::parseCharacteristics(const pugi::xml_node& e) {
    return xml::collect(e, "characteristics", "characteristic", xml::readAs<Characteristic>);
}

template <class Node>
Profile profileFromElement(const Node& e) {
    Profile p;
    xml::forEachAttribute(e, [&](xml::Name n, const char* v) {
        switch (n.first()) {
        case 'n': if (n.restIs("name")) xml::setText(p.name, v); break;
        case 't':
            // Two names share this first letter, so both are compared in full.
            if (n.restIs("typeId")) xml::setText(p.typeId, v);
            else if (n.restIs("typeName")) xml::setText(p.typeName, v);
            break;
        case 'i':
            if (n.restIs("id")) xml::setText(p.id, v);
            else if (n.restIs("isModified")) p.isModified = xml::flagValue(v);
            break;
        case 'h': if (n.restIs("hidden")) p.hidden = xml::flagValue(v); break;
        }
    });
    // The lists are gathered in builders and handed to the profile after the last child, while
    // characteristics go straight into its vector.
    SharedList<Modifier>::Builder modifiers;
    SharedList<ModifierGroup>::Builder modifierGroups;
    xml::forEachChildElement(e, [&](xml::Name n, const auto& w) {
        if (n == "characteristics") xml::appendItems(w, "characteristic", p.characteristics, xml::readAs<Characteristic>);
        else if (n == "modifiers") xml::appendItems(w, "modifier", modifiers, xml::readAs<Modifier>);
        else if (n == "modifierGroups") xml::appendItems(w, "modifierGroup", modifierGroups, xml::readAs<ModifierGroup>);
    });
    p.modifiers = std::move(modifiers);
    p.modifierGroups = std::move(modifierGroups);
    return p;
}

Profile Profile::fromXml(const pugi::xml_node& e) { return profileFromElement(e); }
Profile Profile::fromTape(const xml::TapeNode& e) { return profileFromElement(e); }

}  // namespace tallyhorn
