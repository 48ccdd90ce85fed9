#include "core/gamedata/profile.h"

#include <nlohmann/json.hpp>

#include "core/gamedata/xml_reading.h"
#include "core/util/catalog_text_utils.h"
#include "core/util/text_utils.h"

namespace tallyhorn {
namespace {
}  // namespace

Characteristic::Characteristic(std::string name, std::string typeId, std::string value, bool isModified,
                               std::set<std::string> modifiedTokens,
                               std::map<std::string, int> suppressedDuplicateAppends)
    : name(std::move(name)),
      typeId(std::move(typeId)),
      value(CatalogTextUtils::normalizeGlyphs(value)),
      isModified(isModified),
      modifiedTokens(std::move(modifiedTokens)),
      suppressedDuplicateAppends(std::move(suppressedDuplicateAppends)) {}

void Characteristic::markTokenModified(const std::string& token) {
    auto t = TextUtils::trim(token);
    if (!t.empty()) modifiedTokens.emplace(t);
}

bool Characteristic::isTokenModified(const std::string& token) const {
    auto t = TextUtils::trim(token);
    if (!t.empty() && t.back() == '*') t = TextUtils::trim(t.substr(0, t.size() - 1));
    return modifiedTokens.count(std::string(t)) > 0;
}

nlohmann::ordered_json Characteristic::toJson() const {
    return nlohmann::ordered_json{{"name", name}, {"typeId", typeId}, {"value", value}, {"isModified", isModified}};
}

Characteristic Characteristic::fromXml(const pugi::xml_node& e) {
    return Characteristic(xml::text(e, "name"), xml::text(e, "typeId"),
                          CatalogTextUtils::restoreFlattenedBullets(xml::innerText(e)),
                          xml::flag(e, "isModified"));
}

Profile Profile::deepCopy() const {
    Profile p;
    p.name = name;
    p.typeId = typeId;
    p.typeName = typeName;
    p.hidden = hidden;
    p.id = id;
    p.isModified = isModified;
    p.characteristics.reserve(characteristics.size());
    for (const auto& c : characteristics)
        p.characteristics.emplace_back(c.name, c.typeId, c.value, c.isModified, c.modifiedTokens,
                                       c.suppressedDuplicateAppends);
    p.modifiers = SharedList<Modifier>(modifiers.toVector());
    p.modifierGroups = SharedList<ModifierGroup>(modifierGroups.toVector());
    return p;
}

std::vector<Characteristic> Profile::parseCharacteristics(const pugi::xml_node& e) {
    return xml::collect(e, "characteristics", "characteristic", Characteristic::fromXml);
}

Profile Profile::fromXml(const pugi::xml_node& e) {
    Profile p;
    p.name = xml::text(e, "name");
    p.typeId = xml::text(e, "typeId");
    p.typeName = xml::text(e, "typeName");
    p.id = xml::text(e, "id");
    p.hidden = xml::flag(e, "hidden");
    p.isModified = xml::flag(e, "isModified");
    p.characteristics = parseCharacteristics(e);
    p.modifiers = parseModifiers(e);
    p.modifierGroups = parseModifierGroups(e);
    return p;
}

}  // namespace tallyhorn
