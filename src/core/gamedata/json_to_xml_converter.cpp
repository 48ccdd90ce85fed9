#include "core/gamedata/json_to_xml_converter.h"
#include "core/gamedata/json_element_tree.h"

#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "core/util/format_error.h"
#include "core/util/log.h"
#include "core/util/text_utils.h"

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
        {"forceEntryLinks", "forceEntryLink"},
        // A profile's other names: "alias" is one name, not a plural.
        {"alias", "alias"},
        {"associations", "association"},
        {"sharedAssociations", "association"},
        {"associationLinks", "associationLink"},
    };
    return table;
}

// The array names already warned about. The warning is about the data's vocabulary, not about one
// file, so each name is named once per process (files are converted on several threads).
struct WarnedNames {
    std::mutex mutex;
    std::unordered_set<std::string> names;
};

WarnedNames& warnedNames() {
    static WarnedNames warned;
    return warned;
}

std::string naiveSingular(const std::string& name) {
    if (name.size() >= 3 && name.compare(name.size() - 3, 3, "ies") == 0) return name.substr(0, name.size() - 3) + "y";
    if (name.size() > 1 && name.back() == 's') return name.substr(0, name.size() - 1);
    return name;
}


enum class ScalarKind { null, text, other };

// Builds the element tree straight from the parser's events, so that a large catalogue is not
// held twice (as a JSON document and as elements). Members become attributes, arrays wrapper
// elements, objects child elements; "$text" is the element's text, a scalar "description" or
// "comment" a child element; nulls and "parentKey" members (at any depth) make nothing.
class TreeBuilder : public nlohmann::json_sax<Json> {
public:
    explicit TreeBuilder(pugi::xml_document& doc) : doc_(doc) {}

    bool null() override { return scalar(ScalarKind::null, {}); }
    bool boolean(bool v) override { return scalar(ScalarKind::other, v ? "true" : "false"); }
    bool number_integer(number_integer_t v) override { return scalar(ScalarKind::other, std::to_string(v)); }
    bool number_unsigned(number_unsigned_t v) override { return scalar(ScalarKind::other, std::to_string(v)); }
    bool number_float(number_float_t v, const string_t&) override {
        // Shortest text that reads back to the same value; a whole number keeps a ".0".
        std::string s = fmt::format("{}", v);
        if (s.find_first_of(".eEn") == std::string::npos) s += ".0";
        return scalar(ScalarKind::other, s);
    }
    bool string(string_t& v) override { return scalar(ScalarKind::text, v); }
    bool binary(binary_t&) override { return scalar(ScalarKind::other, {}); }

    bool start_object(std::size_t) override { return startContainer(true); }
    bool end_object() override { return endContainer(); }
    bool start_array(std::size_t) override { return startContainer(false); }
    bool end_array() override { return endContainer(); }

    bool key(string_t& k) override {
        if (skipDepth_ == 0) stack_.back().key = k;
        return true;
    }

    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& ex) override {
        return fail(std::string("The game-data file is not valid JSON: ") + ex.what());
    }

    // Puts the content under the root element the object names, or says why it cannot.
    void finish() {
        if (!error_.empty()) throw FormatError(error_);
        if (parentKeyNotText_) throw FormatError("JSON catalog root has a \"parentKey\" that is not text");
        auto temp = doc_.first_child();
        if (!parentKey_.empty()) {
            temp.set_name(parentKey_.c_str());
            return;
        }
        if (rootMembers_ == 1 && firstMemberIsObject_ && (firstMember_ == "catalogue" || firstMember_ == "gameSystem")) {
            doc_.append_move(temp.first_child());
            doc_.remove_child(temp);
            return;
        }
        throw FormatError(
            "JSON catalog root not recognized: expected a \"parentKey\" of \"catalogue\"/\"gameSystem\", or a single "
            "\"catalogue\"/\"gameSystem\" wrapper key");
    }

private:
    struct Frame {
        pugi::xml_node node;
        bool isObject;
        std::string key;       // the member being read (objects)
        std::string itemName;  // the item element name (arrays)
    };

    bool fail(std::string message) {
        if (error_.empty()) error_ = std::move(message);
        return false;
    }

    // Counts the members of the root object, which decide the root element's name.
    void noteRootMember(bool isObject) {
        if (stack_.size() != 1) return;
        if (rootMembers_++ == 0) {
            firstMember_ = stack_.back().key;
            firstMemberIsObject_ = isObject;
        }
    }

    bool startContainer(bool isObject) {
        if (skipDepth_ > 0) return ++skipDepth_, true;
        if (stack_.empty()) {
            if (!isObject) return fail("The game-data file is not a JSON object");
            stack_.push_back(Frame{doc_.append_child("root"), true, {}, {}});
            return true;
        }
        Frame& top = stack_.back();
        if (!top.isObject) {
            // An array inside an array has no element of its own.
            if (!isObject) return ++skipDepth_, true;
            stack_.push_back(Frame{top.node.append_child(top.itemName.c_str()), true, {}, {}});
            return true;
        }
        noteRootMember(isObject);
        if (top.key == "parentKey") return ++skipDepth_, true;
        auto child = top.node.append_child(top.key.c_str());
        stack_.push_back(Frame{child, isObject, {}, isObject ? std::string() : JsonToXmlConverter::childNameFor(top.key)});
        return true;
    }

    bool endContainer() {
        if (skipDepth_ > 0) return --skipDepth_, true;
        stack_.pop_back();
        return true;
    }

    bool scalar(ScalarKind kind, const std::string& value) {
        if (skipDepth_ > 0) return true;
        if (stack_.empty()) return fail("The game-data file is not a JSON object");
        Frame& top = stack_.back();
        if (!top.isObject) {
            if (kind != ScalarKind::null)
                top.node.append_child(top.itemName.c_str()).append_child(pugi::node_pcdata).set_value(value.c_str());
            return true;
        }
        noteRootMember(false);
        if (top.key == "parentKey") {
            if (stack_.size() == 1 && kind != ScalarKind::null) {
                if (kind != ScalarKind::text) parentKeyNotText_ = true;
                else parentKey_ = std::string(TextUtils::trim(value));
            }
            return true;
        }
        if (kind == ScalarKind::null) return true;
        if (top.key == "$text") {
            top.node.append_child(pugi::node_pcdata).set_value(value.c_str());
        } else if (top.key == "description" || top.key == "comment") {
            top.node.append_child(top.key.c_str()).append_child(pugi::node_pcdata).set_value(value.c_str());
        } else if (auto existing = top.node.attribute(top.key.c_str())) {
            existing.set_value(value.c_str());  // a repeated key: the last one counts, as in a decoded object
        } else {
            top.node.append_attribute(top.key.c_str()).set_value(value.c_str());
        }
        return true;
    }

    pugi::xml_document& doc_;
    std::vector<Frame> stack_;
    int skipDepth_ = 0;
    std::string error_;
    std::size_t rootMembers_ = 0;
    std::string firstMember_;
    bool firstMemberIsObject_ = false;
    std::string parentKey_;
    bool parentKeyNotText_ = false;
};

}  // namespace

std::string JsonToXmlConverter::childNameFor(const std::string& arrayName) {
    const auto& table = wrapperTable();
    if (auto it = table.find(arrayName); it != table.end()) return std::string(it->second);
    std::string derived = naiveSingular(arrayName);
    {
        WarnedNames& warned = warnedNames();
        std::lock_guard lock(warned.mutex);
        if (!warned.names.insert(arrayName).second) return derived;
    }
    Log::warning(fmt::format("JsonToXmlConverter: no wrapper\u2192child mapping for \"{}\"; falling back to \"{}\"",
                             arrayName, derived));
    return derived;
}

void JsonToXmlConverter::forgetWarnedNames() {
    WarnedNames& warned = warnedNames();
    std::lock_guard lock(warned.mutex);
    warned.names.clear();
}

std::unique_ptr<pugi::xml_document> JsonToXmlConverter::toElement(const Json& object) {
    std::string text;
    try {
        text = object.dump();
    } catch (const nlohmann::json::exception& e) {
        throw FormatError(std::string("The game-data JSON cannot be read: ") + e.what());
    }
    return fromText(text);
}

std::unique_ptr<pugi::xml_document> JsonToXmlConverter::fromText(std::string_view jsonText) {
    // The fast reading builds the same tree; a text it does not take is read here, which names its fault.
    if (auto fast = readJsonElementTree(jsonText)) return fast;
    return fromTextByEvents(jsonText);
}

std::unique_ptr<pugi::xml_document> JsonToXmlConverter::fromTextByEvents(std::string_view jsonText) {
    auto doc = std::make_unique<pugi::xml_document>();
    TreeBuilder builder(*doc);
    Json::sax_parse(jsonText.begin(), jsonText.end(), &builder);
    builder.finish();
    return doc;
}

}  // namespace tallyhorn
