#include "core/gamedata/catalogue_root_id.h"

#include <cstring>
#include <fstream>

#include <pugixml.hpp>
#include <simdjson.h>

#include "core/gamedata/game_data_file.h"

namespace tallyhorn {
// Named, not anonymous: the library is built in unity batches beside the other readers.
namespace root_id_reading {

// Where the head of an XML text stands: the root's start tag ends at `end` (its '>'), more bytes
// are needed, or the head is one the short read does not take (left to the whole parse).
enum class Head { rootTag, needMore, unusual };

bool isXmlSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

bool startsWith(std::string_view text, std::size_t at, std::string_view prefix) {
    return text.size() - at >= prefix.size() && text.compare(at, prefix.size(), prefix) == 0;
}

Head scanHead(std::string_view text, std::size_t& end) {
    std::size_t i = 0;
    if (startsWith(text, 0, "\xEF\xBB\xBF")) i = 3;
    // UTF-16 and UTF-32 heads, and anything else not plainly ASCII-compatible, are parsed whole.
    if (!text.empty() && (text[0] == '\0' || text[0] == '\xFE' || text[0] == '\xFF')) return Head::unusual;
    while (true) {
        while (i < text.size() && isXmlSpace(text[i])) ++i;
        if (i + 1 >= text.size()) return Head::needMore;
        if (text[i] != '<') return Head::unusual;
        const char next = text[i + 1];
        if (next == '?') {
            const auto close = text.find("?>", i + 2);
            if (close == std::string_view::npos) return Head::needMore;
            i = close + 2;
        } else if (next == '!') {
            if (text.size() - i < 9) return Head::needMore;
            if (startsWith(text, i, "<!--")) {
                const auto close = text.find("-->", i + 4);
                if (close == std::string_view::npos) return Head::needMore;
                i = close + 3;
            } else if (startsWith(text, i, "<!DOCTYPE")) {
                int depth = 0;
                std::size_t j = i + 9;
                for (; j < text.size(); ++j) {
                    const char c = text[j];
                    if (c == '"' || c == '\'') {
                        j = text.find(c, j + 1);
                        if (j == std::string_view::npos) return Head::needMore;
                    } else if (c == '[') {
                        ++depth;
                    } else if (c == ']') {
                        --depth;
                    } else if (c == '>' && depth <= 0) {
                        break;
                    }
                }
                if (j >= text.size()) return Head::needMore;
                i = j + 1;
            } else {
                return Head::unusual;
            }
        } else {
            // The root's start tag: its end is the first '>' outside an attribute's quotes.
            for (std::size_t j = i + 1; j < text.size(); ++j) {
                const char c = text[j];
                if (c == '"' || c == '\'') {
                    j = text.find(c, j + 1);
                    if (j == std::string_view::npos) return Head::needMore;
                } else if (c == '>') {
                    end = j;
                    return Head::rootTag;
                } else if (c == '<') {
                    return Head::unusual;
                }
            }
            return Head::needMore;
        }
    }
}

CatalogueRootId::Root rootOf(const pugi::xml_node& element) {
    CatalogueRootId::Root root;
    if (!element) return root;
    std::string_view name = element.name();
    if (const auto colon = name.find(':'); colon != std::string_view::npos) name.remove_prefix(colon + 1);
    if (name != "catalogue" && name != "gameSystem") return root;
    root.element = std::string(name);
    root.id = element.attribute("id").value();
    root.name = element.attribute("name").value();
    root.gameSystemId = element.attribute("gameSystemId").value();
    root.library = std::string_view(element.attribute("library").value()) == "true";
    return root;
}

CatalogueRootId idOfDocument(const pugi::xml_document& document) {
    CatalogueRootId out;
    const pugi::xml_node root = document.child("catalogue");
    if (root) out.id = root.attribute("id").value();
    out.root = rootOf(document.document_element());
    return out;
}

CatalogueRootId ofWholeXml(std::string_view text, std::string_view fileName) {
    pugi::xml_document document;
    const auto parsed = document.load_buffer(text.data(), text.size());
    CatalogueRootId out;
    if (!parsed) out.error = "Could not parse " + std::string(fileName) + ": " + parsed.description();
    else out = idOfDocument(document);
    out.wholeFileParsed = true;
    return out;
}

// The root's start tag alone, closed as an empty element, parsed with the whole parse's options
// so that its attributes read the same (entities, blanks, the declared encoding).
bool parseHead(std::string_view head, std::size_t tagEnd, pugi::xml_document& document) {
    std::string alone(head.substr(0, tagEnd));
    if (alone.empty() || alone.back() != '/') alone += '/';
    alone += '>';
    return static_cast<bool>(document.load_buffer(alone.data(), alone.size()));
}

std::optional<CatalogueRootId> ofXmlHead(std::string_view head, std::size_t tagEnd) {
    pugi::xml_document document;
    if (!parseHead(head, tagEnd, document)) return std::nullopt;
    // A root of another name may be followed by a "catalogue" one; the whole parse decides that.
    if (std::strcmp(document.document_element().name(), "catalogue") != 0) return std::nullopt;
    return idOfDocument(document);
}

// A start tag longer than this is not a real file's: past it the file is parsed whole.
constexpr std::size_t kLongestHead = 1 << 20;

}  // namespace root_id_reading

using namespace root_id_reading;

CatalogueRootId CatalogueRootId::ofXmlText(std::string_view text, std::string_view fileName) {
    std::size_t end = 0;
    if (scanHead(text, end) == Head::rootTag)
        if (auto id = ofXmlHead(text, end)) return std::move(*id);
    return ofWholeXml(text, fileName);
}

namespace root_id_reading {

// Reads the file's first bytes until the root's start tag ends in them (`end` its '>'), the head
// is one the short read does not take, or the file or the longest head ends.
Head readHead(std::ifstream& in, std::string& head, std::size_t& end) {
    std::size_t chunk = 4096;
    while (head.size() < kLongestHead) {
        const std::size_t had = head.size();
        head.resize(had + chunk);
        in.read(head.data() + had, static_cast<std::streamsize>(chunk));
        head.resize(had + static_cast<std::size_t>(in.gcount()));
        const Head found = scanHead(head, end);
        if (found != Head::needMore || !in) return found;
        chunk *= 2;
    }
    return Head::unusual;
}

CatalogueRootId ofWholeXmlFile(const std::filesystem::path& path) {
    try {
        return ofWholeXml(GameDataFile::readText(path), path.filename().string());
    } catch (const std::exception& e) {
        return CatalogueRootId{std::nullopt, e.what(), true, {}};
    }
}

}  // namespace root_id_reading

CatalogueRootId CatalogueRootId::ofXmlFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return CatalogueRootId{std::nullopt, "Cannot open the game-data file " + path.filename().string(), false, {}};
    std::string head;
    std::size_t end = 0;
    if (readHead(in, head, end) == Head::rootTag)
        if (auto id = ofXmlHead(head, end)) return std::move(*id);
    return ofWholeXmlFile(path);
}

CatalogueRootId CatalogueRootId::ofGameSystemXmlFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return CatalogueRootId{std::nullopt, "Cannot open the game-data file " + path.filename().string(), false, {}};
    std::string head;
    std::size_t end = 0;
    if (readHead(in, head, end) == Head::rootTag) {
        pugi::xml_document document;
        if (parseHead(head, end, document)) {
            CatalogueRootId out;
            out.root = rootOf(document.document_element());
            return out;
        }
    }
    CatalogueRootId whole = ofWholeXmlFile(path);
    whole.id.reset();
    return whole;
}

std::string CatalogueRootId::xmlFileFault(const std::filesystem::path& path) {
    try {
        return ofWholeXml(GameDataFile::readText(path), path.filename().string()).error;
    } catch (const std::exception& e) {
        return e.what();
    }
}

namespace root_id_reading {

// A member's value as the id: text, null, or any other value (which never matches).
enum class IdKind { absent, null, text, other };

struct IdMember {
    IdKind kind = IdKind::absent;
    std::string text;
};

simdjson::error_code readIdValue(simdjson::ondemand::value value, IdMember& member) {
    simdjson::ondemand::json_type type;
    if (auto error = value.type().get(type)) return error;
    if (type == simdjson::ondemand::json_type::null) {
        // is_null() consumes the value; a null is a null, whatever else it might start.
        bool isNull = false;
        if (auto error = value.is_null().get(isNull)) return error;
        member = {isNull ? IdKind::null : IdKind::other, {}};
        return simdjson::SUCCESS;
    }
    if (type == simdjson::ondemand::json_type::string) {
        std::string_view text;
        if (auto error = value.get_string().get(text)) return error;
        member = {IdKind::text, std::string(text)};
        return simdjson::SUCCESS;
    }
    member = {IdKind::other, {}};
    return simdjson::SUCCESS;
}

CatalogueRootId ofPadded(const simdjson::padded_string& text) {
    // One parser per text: a parser keeps buffers sized to its largest text, which a reader
    // thread kept for the process would hold long after the load.
    simdjson::ondemand::parser parser;
    CatalogueRootId out;
    auto fail = [&](simdjson::error_code error) {
        out.id.reset();
        out.error = std::string("The game-data file is not valid JSON: ") + simdjson::error_message(error);
        return out;
    };
    simdjson::ondemand::document document;
    if (auto error = parser.iterate(text).get(document)) return fail(error);
    simdjson::ondemand::object top;
    if (auto error = document.get_object().get(top)) {
        if (error == simdjson::INCORRECT_TYPE) return out;  // not an object: no id
        return fail(error);
    }
    // A repeated member counts by its last occurrence, as in a decoded object.
    IdMember topId;
    IdMember catalogueId;
    bool catalogueIsObject = false;
    CatalogueRootId::Root catalogueRoot;
    CatalogueRootId::Root systemRoot;
    for (auto field : top) {
        std::string_view key;
        if (auto error = field.unescaped_key().get(key)) return fail(error);
        simdjson::ondemand::value value;
        if (auto error = field.value().get(value)) return fail(error);
        if (key == "id") {
            if (auto error = readIdValue(value, topId)) return fail(error);
        } else if (key == "catalogue" || key == "gameSystem") {
            const bool isCatalogue = key == "catalogue";
            simdjson::ondemand::json_type type;
            if (auto error = value.type().get(type)) return fail(error);
            const bool isObject = type == simdjson::ondemand::json_type::object;
            if (isCatalogue) {
                catalogueIsObject = isObject;
                catalogueId = {};
                catalogueRoot = {};
            } else {
                systemRoot = {};
            }
            if (!isObject) continue;
            CatalogueRootId::Root& root = isCatalogue ? catalogueRoot : systemRoot;
            root.element = isCatalogue ? "catalogue" : "gameSystem";
            simdjson::ondemand::object object;
            if (auto error = value.get_object().get(object)) return fail(error);
            for (auto member : object) {
                std::string_view name;
                if (auto error = member.unescaped_key().get(name)) return fail(error);
                const bool wanted = name == "id" || name == "name" || name == "gameSystemId" || name == "library";
                if (!wanted) continue;
                simdjson::ondemand::value memberValue;
                if (auto error = member.value().get(memberValue)) return fail(error);
                if (name == "library") {
                    simdjson::ondemand::json_type valueType;
                    if (auto error = memberValue.type().get(valueType)) return fail(error);
                    bool flag = false;
                    if (valueType == simdjson::ondemand::json_type::boolean) {
                        if (auto error = memberValue.get_bool().get(flag)) return fail(error);
                    }
                    root.library = flag;
                    continue;
                }
                IdMember text;
                if (auto error = readIdValue(memberValue, text)) return fail(error);
                if (name == "id" && isCatalogue) catalogueId = text;
                const std::string read = text.kind == IdKind::text ? text.text : std::string();
                if (name == "id") root.id = read;
                else if (name == "name") root.name = read;
                else root.gameSystemId = read;
            }
        }
    }
    // Anything after the top-level object makes the text invalid as a whole.
    const char* after = nullptr;
    if (!document.current_location().get(after)) return fail(simdjson::TRAILING_CONTENT);
    const IdMember* id = &topId;
    if ((topId.kind == IdKind::absent || topId.kind == IdKind::null) && catalogueIsObject) id = &catalogueId;
    if (id->kind == IdKind::text) out.id = id->text;
    out.root = catalogueIsObject ? std::move(catalogueRoot) : std::move(systemRoot);
    return out;
}

}  // namespace root_id_reading

CatalogueRootId CatalogueRootId::ofJsonText(std::string_view text) { return ofPadded(simdjson::padded_string(text)); }

CatalogueRootId CatalogueRootId::ofJsonFile(const std::filesystem::path& path) {
    simdjson::padded_string text;
    if (simdjson::padded_string::load(path.string()).get(text) != simdjson::SUCCESS)
        return CatalogueRootId{std::nullopt, "Cannot open the game-data file " + path.filename().string(), false, {}};
    return ofPadded(text);
}

}  // namespace tallyhorn
