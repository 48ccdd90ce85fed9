#include "core/gamedata/json_to_xml_converter.h"

#include <string>
#include <string_view>
#include <unordered_map>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "core/util/format_error.h"
#include "core/util/log.h"

namespace tallyhorn {
namespace {

using Json = nlohmann::ordered_json;

const std::unordered_map<std::string_view, std::string_view>& wrapperTable() {
    static const std::unordered_map<std::string_view, std::string_view> table = {
        {"publications", "publication"},
        {"categoryEntries", "categoryEntry"},
        {"selectionEntries", "selectionEntry"},
        {"sharedSelectionEntries", "selectionEntry"},
        {"selectionEntryGroups", "selectionEntryGroup"},
        {"sharedSelectionEntryGroups", "selectionEntryGroup"},
        {"profiles", "profile"},
        {"sharedProfiles", "profile"},
        {"characteristics", "characteristic"},
        {"rules", "rule"},
        {"sharedRules", "rule"},
        {"costs", "cost"},
        {"costTypes", "costType"},
        {"profileTypes", "profileType"},
        {"characteristicTypes", "characteristicType"},
        {"catalogueLinks", "catalogueLink"},
        {"entryLinks", "entryLink"},
        {"categoryLinks", "categoryLink"},
        {"constraints", "constraint"},
        {"modifiers", "modifier"},
        {"modifierGroups", "modifierGroup"},
        {"infoLinks", "infoLink"},
        {"infoGroups", "infoGroup"},
        {"sharedInfoGroups", "infoGroup"},
        {"conditions", "condition"},
        {"conditionGroups", "conditionGroup"},
        {"localConditionGroups", "localConditionGroup"},
        {"repeats", "repeat"},
        {"forceEntries", "forceEntry"},
        {"associations", "association"},
        {"sharedAssociations", "association"},
        {"associationLinks", "associationLink"},
    };
    return table;
}

std::string naiveSingular(const std::string& name) {
    if (name.size() >= 3 && name.compare(name.size() - 3, 3, "ies") == 0) return name.substr(0, name.size() - 3) + "y";
    if (name.size() > 1 && name.back() == 's') return name.substr(0, name.size() - 1);
    return name;
}

std::string scalarToString(const Json& v) {
    switch (v.type()) {
    case Json::value_t::boolean: return v.get<bool>() ? "true" : "false";
    case Json::value_t::string: return v.get_ref<const std::string&>();
    case Json::value_t::number_integer: return std::to_string(v.get<std::int64_t>());
    case Json::value_t::number_unsigned: return std::to_string(v.get<std::uint64_t>());
    case Json::value_t::number_float: {
        // Shortest text that reads back to the same value; a whole number keeps a ".0".
        std::string s = fmt::format("{}", v.get<double>());
        if (s.find_first_of(".eEn") == std::string::npos) s += ".0";
        return s;
    }
    default: return v.dump();
    }
}

void nestObject(const Json& object, pugi::xml_node element);

void emitCollection(const std::string& name, const Json& items, pugi::xml_node parent) {
    auto wrapper = parent.append_child(name.c_str());
    std::string itemName = JsonToXmlConverter::childNameFor(name);
    for (const auto& item : items) {
        if (item.is_null()) continue;
        auto child = wrapper.append_child(itemName.c_str());
        if (item.is_object())
            nestObject(item, child);
        else
            child.append_child(pugi::node_pcdata).set_value(scalarToString(item).c_str());
    }
}

void nestObject(const Json& object, pugi::xml_node element) {
    for (const auto& [key, value] : object.items()) {
        if (key == "parentKey" || value.is_null()) continue;
        if (key == "$text") {
            element.append_child(pugi::node_pcdata).set_value(scalarToString(value).c_str());
        } else if (value.is_array()) {
            emitCollection(key, value, element);
        } else if (value.is_object()) {
            nestObject(value, element.append_child(key.c_str()));
        } else if (key == "description" || key == "comment") {
            element.append_child(key.c_str()).append_child(pugi::node_pcdata).set_value(scalarToString(value).c_str());
        } else {
            element.append_attribute(key.c_str()).set_value(scalarToString(value).c_str());
        }
    }
}

std::string_view trimmed(std::string_view s) {
    auto isSpace = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
    while (!s.empty() && isSpace(s.front())) s.remove_prefix(1);
    while (!s.empty() && isSpace(s.back())) s.remove_suffix(1);
    return s;
}

}  // namespace

std::string JsonToXmlConverter::childNameFor(const std::string& arrayName) {
    const auto& table = wrapperTable();
    if (auto it = table.find(arrayName); it != table.end()) return std::string(it->second);
    std::string derived = naiveSingular(arrayName);
    Log::warning(fmt::format("JsonToXmlConverter: no wrapper\u2192child mapping for \"{}\"; falling back to \"{}\"",
                             arrayName, derived));
    return derived;
}

std::unique_ptr<pugi::xml_document> JsonToXmlConverter::toElement(const Json& object) {
    auto doc = std::make_unique<pugi::xml_document>();
    if (object.is_object()) {
        if (auto it = object.find("parentKey"); it != object.end()) {
            if (!it->is_null() && !it->is_string())
                throw FormatError("JSON catalog root has a \"parentKey\" that is not text");
            if (it->is_string()) {
                auto name = trimmed(it->get_ref<const std::string&>());
                if (!name.empty()) {
                    nestObject(object, doc->append_child(std::string(name).c_str()));
                    return doc;
                }
            }
        }
        if (object.size() == 1) {
            const auto& [key, value] = *object.items().begin();
            if ((key == "catalogue" || key == "gameSystem") && value.is_object()) {
                nestObject(value, doc->append_child(key.c_str()));
                return doc;
            }
        }
    }
    throw FormatError(
        "JSON catalog root not recognized: expected a \"parentKey\" of \"catalogue\"/\"gameSystem\", or a single "
        "\"catalogue\"/\"gameSystem\" wrapper key");
}

std::unique_ptr<pugi::xml_document> JsonToXmlConverter::fromText(std::string_view jsonText) {
    Json decoded;
    try {
        decoded = Json::parse(jsonText.begin(), jsonText.end());
    } catch (const nlohmann::json::parse_error& e) {
        throw FormatError(fmt::format("The game-data file is not valid JSON: {}", e.what()));
    }
    return toElement(decoded);
}

}  // namespace tallyhorn
