#include "core/gamedata/json_element_tree.h"

#include <charconv>
#include <cstdint>
#include <string>
#include <unordered_map>

#include <fmt/format.h>
#include <simdjson.h>

#include "core/gamedata/json_to_xml_converter.h"
#include "core/util/text_utils.h"

namespace tallyhorn {
// Named, not anonymous: the library is built in unity batches beside the converter.
namespace json_tree_reading {

using simdjson::ondemand::json_type;
namespace od = simdjson::ondemand;

// Deeper texts are left to the event reader, which reads them without recursion; the readers
// take no tree as deep as this anyway.
constexpr int kDeepest = 600;

// Up to the first NUL, as the element tree keeps a text.
std::size_t keptLength(std::string_view text) {
    const auto nul = text.find('\0');
    return nul == std::string_view::npos ? text.size() : nul;
}

// The members of the JSON form become the element tree of its XML form: members attributes,
// arrays wrapper elements with one item element per entry, objects child elements; "$text" is
// the element's text, a scalar "description" or "comment" a child element; nulls and
// "parentKey" members (at any depth) make nothing, nor does an array inside an array. Numbers
// are written as the converter writes them: integers as they read, other numbers in their
// shortest form keeping a ".0". Any fault stops the reading (false).
class Builder {
public:
    explicit Builder(pugi::xml_document& doc) : doc_(doc) {}

    bool read(od::document& document) {
        od::object root;
        if (document.get_object().get(root)) return false;
        pugi::xml_node temp = doc_.append_child("root");
        if (!members(root, temp, true)) return false;
        // Nothing may follow the root object.
        const char* after = nullptr;
        if (!document.current_location().get(after)) return false;
        return finish(temp);
    }

private:
    struct Level {
        explicit Level(int& depth) : depth_(depth) { ++depth_; }
        ~Level() { --depth_; }
        int& depth_;
    };

    // A scalar's text as the element tree keeps it, in the parser's buffer or in `buffer`;
    // `isNull` for a null.
    bool scalar(od::value value, json_type type, std::string& buffer, std::string_view& text, bool& isNull,
                bool& isText) {
        isNull = false;
        isText = false;
        switch (type) {
        case json_type::string: {
            std::string_view s;
            if (value.get_string().get(s)) return false;
            text = s.substr(0, keptLength(s));
            isText = true;
            return true;
        }
        case json_type::boolean: {
            bool b = false;
            if (value.get_bool().get(b)) return false;
            text = b ? std::string_view("true") : std::string_view("false");
            return true;
        }
        case json_type::null: {
            bool n = false;
            if (value.is_null().get(n) || !n) return false;
            isNull = true;
            text = {};
            return true;
        }
        case json_type::number:
            if (!number(value, buffer)) return false;
            text = buffer;
            return true;
        default: return false;
        }
    }

    // A number's text from its token, read by the standard library (which rounds every
    // decimal exactly; the parser's own reading does not for long mantissas). A token outside the
    // JSON number grammar, or beyond the floating-point range, stops the reading.
    static bool number(od::value value, std::string& text) {
        std::string_view token = value.raw_json_token();
        while (!token.empty() && (token.back() == ' ' || token.back() == '\t' || token.back() == '\n' ||
                                  token.back() == '\r'))
            token.remove_suffix(1);
        if (!isJsonNumber(token)) return false;
        const char* first = token.data();
        const char* last = token.data() + token.size();
        if (token.find_first_of(".eE") == std::string_view::npos) {
            // An integer reads as one while it fits, else as a floating-point number.
            if (token.front() == '-') {
                std::int64_t i = 0;
                auto [end, ec] = std::from_chars(first, last, i);
                if (ec == std::errc() && end == last) return text = std::to_string(i), true;
            } else {
                std::uint64_t u = 0;
                auto [end, ec] = std::from_chars(first, last, u);
                if (ec == std::errc() && end == last) return text = std::to_string(u), true;
            }
        }
        double d = 0;
        auto [end, ec] = std::from_chars(first, last, d);
        if (ec != std::errc() || end != last) return false;
        text = fmt::format("{}", d);
        if (text.find_first_of(".eEn") == std::string::npos) text += ".0";
        return true;
    }

    static bool isDigit(char c) { return c >= '0' && c <= '9'; }

    // -?(0|[1-9][0-9]*)(\.[0-9]+)?([eE][+-]?[0-9]+)?
    static bool isJsonNumber(std::string_view t) {
        std::size_t i = 0;
        if (i < t.size() && t[i] == '-') ++i;
        if (i >= t.size()) return false;
        if (t[i] == '0') {
            ++i;
        } else if (isDigit(t[i])) {
            while (i < t.size() && isDigit(t[i])) ++i;
        } else {
            return false;
        }
        if (i < t.size() && t[i] == '.') {
            ++i;
            if (i >= t.size() || !isDigit(t[i])) return false;
            while (i < t.size() && isDigit(t[i])) ++i;
        }
        if (i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
            ++i;
            if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
            if (i >= t.size() || !isDigit(t[i])) return false;
            while (i < t.size() && isDigit(t[i])) ++i;
        }
        return i == t.size();
    }

    // Reads a value that makes nothing, whole, so that a fault inside it still counts.
    bool skip(od::value value) {
        Level level(depth_);
        if (depth_ > kDeepest) return false;
        json_type type;
        if (value.type().get(type)) return false;
        if (type == json_type::object) {
            od::object object;
            if (value.get_object().get(object)) return false;
            for (auto field : object) {
                std::string_view key;
                if (field.unescaped_key().get(key)) return false;
                od::value inner;
                if (field.value().get(inner) || !skip(inner)) return false;
            }
            return true;
        }
        if (type == json_type::array) {
            od::array array;
            if (value.get_array().get(array)) return false;
            for (auto entry : array) {
                od::value inner;
                if (entry.get(inner) || !skip(inner)) return false;
            }
            return true;
        }
        bool isNull = false, isText = false;
        std::string_view text;
        return scalar(value, type, scratch_, text, isNull, isText);
    }

    void noteRootMember(bool atRoot, const std::string& key, bool isObject) {
        if (!atRoot) return;
        if (rootMembers_++ == 0) {
            firstMember_ = key;
            firstMemberIsObject_ = isObject;
        }
    }

    bool members(od::object object, pugi::xml_node node, bool atRoot) {
        Level level(depth_);
        if (depth_ > kDeepest) return false;
        std::string key;
        std::string buffer;
        // The attribute names made so far, by a bit of their hash: a name whose bit is clear is
        // new, and only a repeated bit costs a search of the element's attributes.
        std::uint64_t seen = 0;
        for (auto field : object) {
            std::string_view rawKey;
            if (field.unescaped_key().get(rawKey)) return false;
            const std::string_view name = rawKey.substr(0, keptLength(rawKey));
            key.assign(name.data(), name.size());
            od::value value;
            if (field.value().get(value)) return false;
            json_type type;
            if (value.type().get(type)) return false;
            if (type == json_type::object || type == json_type::array) {
                const bool isObject = type == json_type::object;
                noteRootMember(atRoot, key, isObject);
                if (name == "parentKey") {
                    if (!skip(value)) return false;
                    continue;
                }
                pugi::xml_node child = node.append_child(key.c_str());
                if (isObject) {
                    od::object inner;
                    if (value.get_object().get(inner) || !members(inner, child, false)) return false;
                } else {
                    od::array inner;
                    if (value.get_array().get(inner) || !entries(inner, child, itemNameFor(key))) return false;
                }
                continue;
            }
            bool isNull = false, isText = false;
            std::string_view text;
            if (!scalar(value, type, buffer, text, isNull, isText)) return false;
            noteRootMember(atRoot, key, false);
            if (!name.empty() && (name[0] == 'p' || name[0] == '$' || name[0] == 'd' || name[0] == 'c')) {
                if (name == "parentKey") {
                    if (atRoot && !isNull) {
                        if (!isText) parentKeyNotText_ = true;
                        else parentKey_ = std::string(TextUtils::trim(text));
                    }
                    continue;
                }
                if (isNull) continue;
                if (name == "$text") {
                    node.append_child(pugi::node_pcdata).set_value(text.data(), text.size());
                    continue;
                }
                if (name == "description" || name == "comment") {
                    node.append_child(key.c_str()).append_child(pugi::node_pcdata).set_value(text.data(), text.size());
                    continue;
                }
            }
            if (isNull) continue;
            const std::size_t hash = name.empty() ? 0
                                                  : name.size() * 7 + static_cast<unsigned char>(name.front()) * 3 +
                                                        static_cast<unsigned char>(name.back());
            const std::uint64_t bit = std::uint64_t{1} << (hash & 63);
            if (seen & bit) {
                if (pugi::xml_attribute existing = node.attribute(key.c_str())) {
                    existing.set_value(text.data(), text.size());  // a repeated key: the last one counts
                    continue;
                }
            }
            seen |= bit;
            node.append_attribute(key.c_str()).set_value(text.data(), text.size());
        }
        return true;
    }

    bool entries(od::array array, pugi::xml_node wrapper, const std::string& itemName) {
        Level level(depth_);
        if (depth_ > kDeepest) return false;
        std::string buffer;
        for (auto entry : array) {
            od::value value;
            if (entry.get(value)) return false;
            json_type type;
            if (value.type().get(type)) return false;
            if (type == json_type::array) {
                if (!skip(value)) return false;
            } else if (type == json_type::object) {
                od::object inner;
                if (value.get_object().get(inner) || !members(inner, wrapper.append_child(itemName.c_str()), false))
                    return false;
            } else {
                bool isNull = false, isText = false;
                std::string_view text;
                if (!scalar(value, type, buffer, text, isNull, isText)) return false;
                if (!isNull)
                    wrapper.append_child(itemName.c_str()).append_child(pugi::node_pcdata).set_value(text.data(), text.size());
            }
        }
        return true;
    }

    // The item name of an array, asked of the converter once per name and file.
    const std::string& itemNameFor(const std::string& arrayName) {
        auto found = itemNames_.find(arrayName);
        if (found == itemNames_.end())
            found = itemNames_.emplace(arrayName, JsonToXmlConverter::childNameFor(arrayName)).first;
        return found->second;
    }

    // The root element the object names; a root it does not name is the converter's to report.
    bool finish(pugi::xml_node temp) {
        if (parentKeyNotText_) return false;
        if (!parentKey_.empty()) {
            temp.set_name(parentKey_.c_str());
            return true;
        }
        if (rootMembers_ == 1 && firstMemberIsObject_ && (firstMember_ == "catalogue" || firstMember_ == "gameSystem")) {
            doc_.append_move(temp.first_child());
            doc_.remove_child(temp);
            return true;
        }
        return false;
    }

    pugi::xml_document& doc_;
    int depth_ = 0;
    std::string scratch_;
    std::unordered_map<std::string, std::string> itemNames_;
    std::size_t rootMembers_ = 0;
    std::string firstMember_;
    bool firstMemberIsObject_ = false;
    std::string parentKey_;
    bool parentKeyNotText_ = false;
};

}  // namespace json_tree_reading

std::unique_ptr<pugi::xml_document> readJsonElementTree(std::string_view jsonText) {
    // One parser per text: a parser keeps buffers sized to its largest text, which a reader
    // thread kept for the process would hold long after the load.
    simdjson::ondemand::parser parser;
    const simdjson::padded_string padded(jsonText);
    simdjson::ondemand::document document;
    if (parser.iterate(padded).get(document)) return nullptr;
    auto doc = std::make_unique<pugi::xml_document>();
    try {
        json_tree_reading::Builder builder(*doc);
        if (!builder.read(document)) return nullptr;
    } catch (const std::exception&) {
        return nullptr;
    }
    return doc;
}

}  // namespace tallyhorn
