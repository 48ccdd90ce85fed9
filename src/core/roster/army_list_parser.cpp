#include "core/roster/army_list_parser.h"

#include <charconv>
#include <cstdint>
#include <cstring>
#include <cmath>

#include <fmt/format.h>
#include <nlohmann/json.hpp>
#include <pugixml.hpp>

#include "core/gamedata/xml_reading.h"
#include "core/roster/detachment_names.h"
#include "core/roster/points_limit.h"
#include "core/roster/roster_xml_writer.h"
#include "core/util/format_error.h"
#include "core/util/log.h"
#include "core/util/text_utils.h"
#include "core/util/utf16.h"

namespace tallyhorn {
namespace {

constexpr std::string_view kNotesPrefix = "__V2__";
constexpr const char* kWhat = "roster file";

// ---- writing ----------------------------------------------------------------------------------

void writeCategory(RosterXmlWriter& w, const Category& c) {
    w.startElement("category");
    w.attribute("id", c.id);
    w.attribute("entryId", c.entryId);
    w.attribute("name", c.name);
    w.attribute("primary", c.primary ? "true" : "false");
    w.endElement();
}

void writeProfile(RosterXmlWriter& w, const Profile& p) {
    w.startElement("profile");
    w.attribute("id", p.id);
    w.attribute("name", p.name);
    w.attribute("typeName", p.typeName);
    w.attribute("typeId", p.typeId);
    w.attribute("hidden", p.hidden ? "true" : "false");
    if (p.isModified) w.attribute("isModified", "true");
    w.startElement("characteristics");
    for (const auto& c : p.characteristics) {
        w.startElement("characteristic");
        w.attribute("name", c.name);
        w.attribute("typeId", c.typeId);
        if (c.isModified) w.attribute("isModified", "true");
        w.text(c.value);
        w.endElement();
    }
    w.endElement();
    w.endElement();
}

void writeRule(RosterXmlWriter& w, const Rule& r) {
    w.startElement("rule");
    w.attribute("id", r.id);
    w.attribute("name", r.name);
    w.attribute("hidden", r.hidden ? "true" : "false");
    w.startElement("description");
    w.text(r.description.empty() ? std::string_view("...") : std::string_view(r.description));
    w.endElement();
    w.endElement();
}

// An optional attribute is written only when it says something: a value made only of
// characters the writer leaves out would be written empty and then read back as unset.
bool writesSomething(std::string_view value) {
    if (value.empty()) return false;
    return RosterXmlWriter::readsBackUnchanged(value, true) || !RosterXmlWriter::readBack(value, true).empty();
}

bool setAndNotEmpty(const std::optional<std::string>& value) { return value && writesSomething(*value); }

// A "costs" element with one "cost" per line, as selections and the roster itself write them.
void writeCostElements(RosterXmlWriter& w, const std::vector<Cost>& costs) {
    w.startElement("costs");
    for (const Cost& c : costs) {
        w.startElement("cost");
        w.attribute("name", c.name);
        w.attribute("typeId", c.typeId);
        w.attribute("value", c.value);
        w.endElement();
    }
    w.endElement();
}

void writeSelection(RosterXmlWriter& w, const Selection& s) {
    w.startElement("selection");
    w.attribute("id", s.id);
    w.attribute("name", s.name);
    w.attribute("entryId", s.entryId);
    w.attribute("entryGroupId", s.entryGroupId);
    w.attribute("number", fmt::format("{}", s.number));
    w.attribute("type", s.type);
    if (setAndNotEmpty(s.notes)) w.attribute("notes", *s.notes);
    if (setAndNotEmpty(s.attached)) w.attribute("attached", *s.attached);
    if (s.counters && !s.counters->empty()) w.attribute("counters", ArmyListParser::encodeCounters(*s.counters));
    if (s.isDeployed()) w.attribute("deployed", "true");
    if (setAndNotEmpty(s.associatedTo)) w.attribute("associatedTo", *s.associatedTo);
    if (setAndNotEmpty(s.loadout)) w.attribute("loadout", *s.loadout);

    w.startElement("categories");
    if (s.categories)
        for (const auto& c : *s.categories) writeCategory(w, c);
    w.endElement();
    w.startElement("profiles");
    if (s.profiles)
        for (const auto& p : *s.profiles) writeProfile(w, p);
    w.endElement();
    w.startElement("rules");
    for (const auto& r : s.rules) writeRule(w, r);
    w.endElement();
    w.startElement("selections");
    for (const auto& child : s.children()) writeSelection(w, *child);
    w.endElement();
    if (s.costs) writeCostElements(w, *s.costs);
    else writeCostElements(w, {});
    w.endElement();
}

// ---- reading ----------------------------------------------------------------------------------

// Printable ASCII, tab and line feed (and carriage return in an attribute) read back as they are;
// nearly every value is made of nothing else, so the full check runs on few.
bool plainAscii(const char* value, bool inAttribute) {
    for (const char* p = value; *p; ++p) {
        const auto byte = static_cast<unsigned char>(*p);
        if (byte >= 0x20 && byte < 0x80) continue;
        if (byte == '\t' || byte == '\n' || (byte == '\r' && inAttribute)) continue;
        return false;
    }
    return true;
}

void keepValueAsSaved(auto item, bool inAttribute) {
    const char* value = item.value();
    if (plainAscii(value, inAttribute) || RosterXmlWriter::readsBackUnchanged(value, inAttribute)) return;
    item.set_value(RosterXmlWriter::readBack(value, inAttribute).c_str());
}

// Takes the attributes and texts of `node` itself in the form the next save writes them. What
// was read is then what is saved, so every test of a name against a fixed text ("Override points
// limit", "pts", a game system's id) and every test for emptiness gives the same answer on each
// read of a saved list, and two names that the writer would make one are one from the start.
void keepAsSaved(pugi::xml_node node) {
    for (auto a = node.first_attribute(); a; a = a.next_attribute()) keepValueAsSaved(a, true);
    for (auto c = node.first_child(); c; c = c.next_sibling())
        if (c.type() == pugi::node_pcdata || c.type() == pugi::node_cdata) keepValueAsSaved(c, false);
}

// Whether the document's text may hold a value that reads back otherwise than as read: a control
// character, raw or as a reference, a reference past U+D7FF, or a byte that is not UTF-8. Most
// files hold none, and this one pass over the text spares them the walk over every node.
bool mayHoldUnsavedText(std::string_view text) {
    // Eight bytes at a time while they are ASCII without "&" and with no control character other
    // than tab, line feed and carriage return: the scan then costs little beside the parse.
    constexpr std::uint64_t kLow = 0x0101010101010101u, kHigh = 0x8080808080808080u;
    // The high bit of each byte below `n`; exact per byte for ASCII bytes.
    const auto below = [](std::uint64_t bytes, std::uint64_t n) { return ~((bytes | kHigh) - n * kLow) & kHigh; };
    const auto plainBlock = [&](const char* at) {
        std::uint64_t bytes;
        std::memcpy(&bytes, at, sizeof bytes);
        if ((bytes & kHigh) || below(bytes ^ ('&' * kLow), 1)) return false;
        const std::uint64_t control = below(bytes, 0x20);
        if (!control) return true;
        const std::uint64_t allowed =
            below(bytes ^ ('\t' * kLow), 1) | below(bytes ^ ('\n' * kLow), 1) | below(bytes ^ ('\r' * kLow), 1);
        return (control & ~allowed) == 0;
    };
    for (std::size_t i = 0; i < text.size();) {
        if (i + 8 <= text.size() && plainBlock(text.data() + i)) {
            i += 8;
            continue;
        }
        const auto byte = static_cast<unsigned char>(text[i]);
        if (byte < 0x20) {
            if (byte != '\t' && byte != '\n' && byte != '\r') return true;
        } else if (byte == '&' && i + 1 < text.size() && text[i + 1] == '#') {
            const bool hex = i + 2 < text.size() && text[i + 2] == 'x';
            std::uint32_t value = 0;
            const char* first = text.data() + i + (hex ? 3 : 2);
            const auto [end, error] = std::from_chars(first, text.data() + text.size(), value, hex ? 16 : 10);
            if (error != std::errc() || end == first) return true;
            if ((value < 0x20 && value != '\t' && value != '\n') || value >= 0xD800) return true;
            i = static_cast<std::size_t>(end - text.data());
            continue;
        } else if (byte >= 0x80) {
            const utf16::CodePoint cp = utf16::decodeAt(text, i);
            if (cp.bytes == 1 || cp.value == 0xFFFE || cp.value == 0xFFFF) return true;
            i += cp.bytes;
            continue;
        }
        ++i;
    }
    return false;
}

// The same for `root` and every element below it.
void keepTreeAsSaved(pugi::xml_node root) {
    struct Walker : pugi::xml_tree_walker {
        bool for_each(pugi::xml_node& node) override {
            if (node.type() == pugi::node_element) keepAsSaved(node);
            return true;
        }
    } walker;
    keepAsSaved(root);
    root.traverse(walker);
}

bool isOverridePointsLimit(std::string_view name) {
    auto trimmed = TextUtils::trim(name);
    return trimmed == "Override points limit" || trimmed == "Override points limit?";
}

std::unique_ptr<Selection> readSelection(const pugi::xml_node& e) {
    auto s = std::make_unique<Selection>(xml::text(e, "id"), xml::text(e, "name"), xml::text(e, "entryId"), 1);
    if (auto number = e.attribute("number")) {
        auto value = xml::parseInteger(number.value());
        if (!value)
            throw FormatError(fmt::format(
                "The roster file is not valid: the selection \"{}\" has the number \"{}\", which is not a whole number.",
                s->name, number.value()));
        s->number = *value;
    }
    s->entryGroupId = xml::text(e, "entryGroupId");
    s->type = xml::text(e, "type");
    s->notes = xml::text(e, "notes");
    s->attached = xml::text(e, "attached");
    s->counters = ArmyListParser::decodeCounters(e.attribute("counters").value());
    s->deployed = xml::flag(e, "deployed");
    s->associatedTo = xml::optionalText(e, "associatedTo");
    s->loadout = xml::optionalText(e, "loadout");
    s->categories = ArmyListParser::parseCategories(e);
    s->profiles = ArmyListParser::parseProfiles(e);
    s->rules = ArmyListParser::parseRules(e);
    s->selections = ArmyListParser::parseSelections(e);
    s->costs = ArmyListParser::parseCosts(e);
    s->constraints = parseConstraints(e);
    return s;
}

// Metadata reads only attributes, so blank text nodes need not be kept; a document that does not
// parse is parsed again with the shared options to get the shared error message.
void loadForMetadata(pugi::xml_document& doc, std::string_view text) {
    if (doc.load_buffer(text.data(), text.size(), pugi::parse_default, pugi::encoding_utf8)) return;
    xml::parseDocument(doc, text, kWhat);
    throw FormatError("The roster file is not valid XML.");
}

// The first choice of the first selection whose name contains "Detachment" in the first force,
// for files written without the root's "detachment"; null when any step finds nothing.
pugi::xml_node detachmentChoice(const pugi::xml_node& root) {
    auto selections = root.child("forces").child("force").child("selections");
    for (auto s : selections.children("selection")) {
        keepAsSaved(s);
        if (std::string_view(s.attribute("name").value()).find("Detachment") != std::string_view::npos) {
            auto choice = s.child("selections").child("selection");
            if (choice) keepAsSaved(choice);
            return choice;
        }
    }
    return {};
}

}  // namespace

// ---- ArmyListParser ---------------------------------------------------------------------------

std::string ArmyListParser::generateXml(const ArmyList& list) {
    RosterXmlWriter w;
    w.startElement("roster");
    w.attribute("id", list.id);
    w.attribute("name", list.name);
    w.attribute("gameSystemId", list.gameSystemId);
    w.attribute("gameSystemName", list.gameSystemName);
    w.attribute("gameSystemRevision", list.gameSystemRevision);
    w.attribute("battleScribeVersion", list.battleScribeVersion);
    w.attribute("catalogue", list.catalogue);
    w.attribute("points", fmt::format("{}", list.points));
    if (list.notes && !list.notes->empty()) w.attribute("notes", encodeNotes(*list.notes));
    if (list.counters && !list.counters->empty()) w.attribute("counters", encodeCounters(*list.counters));
    auto detachments = selectedDetachmentNames(list);
    if (!detachments.empty() && writesSomething(detachments.front())) w.attribute("detachment", detachments.front());
    if (setAndNotEmpty(list.disposition)) w.attribute("disposition", *list.disposition);
    if (setAndNotEmpty(list.frozenAt)) w.attribute("frozenAt", *list.frozenAt);
    if (setAndNotEmpty(list.druForce)) w.attribute("druForce", *list.druForce);

    w.startElement("forces");
    for (const auto& force : list.forces()) {
        w.startElement("force");
        w.attribute("id", force->id);
        w.attribute("name", force->name);
        w.attribute("catalogueId", force->catalogueId);
        w.attribute("catalogueName", force->catalogueName);
        w.attribute("catalogueRevision", force->catalogueRevision);
        // Kept so that a list read from another builder's file names its force entry as it did.
        if (!force->entryId.empty()) w.attribute("entryId", force->entryId);
        w.startElement("selections");
        for (const auto& s : force->selections) writeSelection(w, *s);
        w.endElement();
        w.endElement();
    }
    w.endElement();
    if (list.statedCosts && !list.statedCosts->empty()) writeCostElements(w, *list.statedCosts);
    w.startElement("costLimits");
    for (const auto& limit : list.costLimits) {
        w.startElement("costLimit");
        w.attribute("id", limit.id);
        w.attribute("name", limit.name);
        w.attribute("value", limit.value);
        w.endElement();
    }
    w.endElement();
    w.endElement();
    return w.take();
}

ArmyList ArmyListParser::parseArmyList(std::string_view text) {
    pugi::xml_document doc;
    xml::parseDocument(doc, text, kWhat);
    auto root = doc.document_element();
    if (mayHoldUnsavedText(text)) keepTreeAsSaved(root);
    ArmyList list(xml::text(root, "id"), xml::text(root, "name"), xml::text(root, "gameSystemId"),
                  parseForces(root), parseCostLimits(root));
    list.gameSystemName = xml::text(root, "gameSystemName");
    list.gameSystemRevision = xml::text(root, "gameSystemRevision");
    list.battleScribeVersion = xml::text(root, "battleScribeVersion");
    list.catalogue = xml::text(root, "catalogue");
    if (list.catalogue.empty() && !list.forces().empty()) list.catalogue = list.forces().front()->catalogueName;
    list.points = xml::integer(root, "points", 0);
    if (root.child("costs")) {
        list.statedCosts = parseCosts(root);
        // Other builders state the total only as the roster's "pts" line.
        if (!root.attribute("points"))
            for (const Cost& c : *list.statedCosts)
                if (c.name == "pts") {
                    double value = 0;
                    const auto [end, error] = std::from_chars(c.value.data(), c.value.data() + c.value.size(), value);
                    if (error == std::errc() && end == c.value.data() + c.value.size())
                        list.points = static_cast<std::int64_t>(std::llround(value));
                    break;
                }
    }
    list.notes = decodeNotes(root.attribute("notes").value());
    list.counters = decodeCounters(root.attribute("counters").value());
    list.disposition = xml::optionalText(root, "disposition");
    list.frozenAt = xml::optionalText(root, "frozenAt");
    list.druForce = xml::optionalText(root, "druForce");
    return list;
}

ArmyListMetadata ArmyListParser::parseMetadataOnly(std::string_view text) {
    try {
        pugi::xml_document doc;
        loadForMetadata(doc, text);
        auto root = doc.child("roster");
        if (!root) throw FormatError("The roster file has no \"roster\" element.");
        // Only what the summary reads, in the form the full reader holds it.
        keepAsSaved(root);
        for (auto limits : root.children("costLimits"))
            for (auto limit : limits.children("costLimit")) keepAsSaved(limit);

        ArmyListMetadata m;
        m.detachment = xml::optionalText(root, "detachment");
        if (!m.detachment || m.detachment->empty()) {
            try {
                if (auto choice = detachmentChoice(root)) m.detachment = xml::optionalText(choice, "name");
            } catch (const std::exception& e) {
                Log::debug(fmt::format("Could not extract detachment from forces structure: {}", e.what()));
            }
        }
        m.id = xml::text(root, "id");
        m.name = xml::text(root, "name");
        m.catalogue = xml::text(root, "catalogue");
        m.gameSystemId = xml::text(root, "gameSystemId");
        m.gameSystemName = xml::text(root, "gameSystemName");
        m.points = xml::integer(root, "points", 0);
        m.disposition = xml::optionalText(root, "disposition");
        m.frozenAt = xml::optionalText(root, "frozenAt");
        m.pointsLimit = PointsLimit::fromCostLimits(m.gameSystemId, parseCostLimits(root));
        return m;
    } catch (const std::exception& e) {
        Log::debug(fmt::format("Error parsing army list metadata: {}", e.what()));
        throw;
    }
}

ForceList ArmyListParser::parseForces(const pugi::xml_node& element) {
    ForceList forces;
    for (auto wrapper : element.children("forces")) {
        for (auto e : wrapper.children("force")) {
            auto force = std::make_shared<Force>(xml::text(e, "id"), xml::text(e, "name"), xml::text(e, "catalogueId"),
                                                 xml::text(e, "catalogueName"), xml::text(e, "catalogueRevision"));
            force->entryId = xml::text(e, "entryId");
            force->selections = parseSelections(e);
            force->categories = parseCategories(e);
            forces.push_back(std::move(force));
        }
    }
    return forces;
}

SelectionList ArmyListParser::parseSelections(const pugi::xml_node& element) {
    SelectionList selections;
    for (auto wrapper : element.children("selections"))
        for (auto e : wrapper.children("selection"))
            if (!isOverridePointsLimit(e.attribute("name").value())) selections.push_back(readSelection(e));
    return selections;
}

std::vector<Category> ArmyListParser::parseCategories(const pugi::xml_node& element) {
    return xml::collect(element, "categories", "category", Category::fromXml);
}

std::vector<Profile> ArmyListParser::parseProfiles(const pugi::xml_node& element) {
    return xml::collect(element, "profiles", "profile", Profile::fromXml);
}

std::vector<Rule> ArmyListParser::parseRules(const pugi::xml_node& element) {
    return xml::collect(element, "rules", "rule", Rule::fromXml);
}

std::vector<Cost> ArmyListParser::parseCosts(const pugi::xml_node& element) {
    return xml::collect(element, "costs", "cost", Cost::fromXml);
}

std::vector<CostLimit> ArmyListParser::parseCostLimits(const pugi::xml_node& element) {
    return xml::collect(element, "costLimits", "costLimit", [](const pugi::xml_node& e) {
        return CostLimit{xml::text(e, "id"), xml::text(e, "name"), xml::text(e, "value")};
    });
}

std::string ArmyListParser::encodeNotes(const NoteMap& notes) {
    nlohmann::ordered_json object = nlohmann::ordered_json::object();
    for (const auto& [title, text] : notes) object[title] = text;
    // Text that is not valid UTF-8 is replaced rather than failing the write.
    return std::string(kNotesPrefix) + object.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

namespace {

// The text with each malformed UTF-8 byte replaced by U+FFFD. Notes are saved as JSON, which
// holds only valid UTF-8: replacing at read time keeps what was read and what is saved the same,
// so two titles that differ only in malformed bytes are one note from the start instead of
// merging on the next save.
std::string validUtf8(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t pos = 0; pos < text.size();) {
        const auto cp = utf16::decodeAt(text, pos);
        if (cp.value == 0xFFFD && cp.bytes == 1)
            utf16::appendUtf8(out, 0xFFFD);
        else
            out.append(text.substr(pos, cp.bytes));
        pos += cp.bytes;
    }
    return out;
}

NoteMap decodeLegacyNotes(std::string_view value) {
    NoteMap notes;
    if (value.find("::") == std::string_view::npos) {
        notes.set("General Notes", validUtf8(value));
        return notes;
    }
    std::optional<std::string> title;
    std::string body;
    auto flush = [&] {
        if (title) notes.set(validUtf8(*title), validUtf8(body));
        title.reset();
        body.clear();
    };
    std::size_t start = 0;
    while (start <= value.size()) {
        auto end = value.find('\n', start);
        auto line = value.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
        auto cut = line.find("::");
        if (cut != std::string_view::npos) {
            flush();
            title = std::string(TextUtils::trim(line.substr(0, cut)));
            body = std::string(line.substr(cut + 2));
        } else if (title) {
            body += '\n';
            body += line;
        }
        if (end == std::string_view::npos) break;
        start = end + 1;
    }
    flush();
    return notes;
}

}  // namespace

std::optional<NoteMap> ArmyListParser::decodeNotes(std::string_view value) {
    if (value.empty()) return std::nullopt;
    if (value.substr(0, kNotesPrefix.size()) == kNotesPrefix) {
        auto json = nlohmann::ordered_json::parse(value.substr(kNotesPrefix.size()), nullptr, /*allow_exceptions=*/false);
        if (json.is_object()) {
            NoteMap notes;
            for (const auto& [key, text] : json.items())
                if (text.is_string()) notes.set(key, text.get<std::string>());
            if (notes.empty()) return std::nullopt;
            return notes;
        }
    }
    NoteMap notes = decodeLegacyNotes(value);
    if (notes.empty()) return std::nullopt;
    return notes;
}

std::string ArmyListParser::encodeCounters(const CounterMap& counters) {
    std::string out;
    bool first = true;
    for (const auto& [name, value] : counters) {
        if (!first) out.push_back('\n');
        first = false;
        out += name;
        out += "::";
        out += fmt::format("{}", value);
    }
    return out;
}

std::optional<CounterMap> ArmyListParser::decodeCounters(std::string_view value) {
    if (value.empty()) return std::nullopt;
    CounterMap counters;
    std::size_t start = 0;
    while (start <= value.size()) {
        auto end = value.find('\n', start);
        auto line = value.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
        auto cut = line.find("::");
        if (cut != std::string_view::npos && line.find("::", cut + 2) == std::string_view::npos) {
            auto name = TextUtils::trim(line.substr(0, cut));
            if (auto number = xml::parseInteger(TextUtils::trim(line.substr(cut + 2))))
                counters.set(std::string(name), *number);
        }
        if (end == std::string_view::npos) break;
        start = end + 1;
    }
    if (counters.empty()) return std::nullopt;
    return counters;
}

}  // namespace tallyhorn
