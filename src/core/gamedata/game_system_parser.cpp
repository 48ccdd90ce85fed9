/*
 * Turns a game system's XML text, or an element tree built elsewhere, into one GameSystem value.
 * Text is stripped of its declaration, checked for its root and parsed, in slices or whole; a
 * ready element skips those steps. Each entry point opens a list pool and then meets the others in
 * readRoot(), which finds the namespace and hands over to fromXml(). That reads the small lists
 * straight from the root element and takes the large ones from CatalogueParser, by one of two
 * routes that fill the same fields. Nothing is kept here between calls.
 */
#include "core/gamedata/game_system_parser.h"

#include <charconv>
#include <cmath>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "core/gamedata/catalogue_parser.h"
#include "core/gamedata/sliced_document.h"
#include "core/gamedata/xml_reading.h"
#include "core/util/format_error.h"
#include "core/util/list_pool.h"
#include "core/util/log.h"
#include "core/util/text_utils.h"

namespace tallyhorn {
namespace {


// Child elements named "{ns}name" first, else those with the plain name. Names are compared as
// written, so the braced form matches no parsed element and the plain name decides.
std::vector<pugi::xml_node> findWithNamespace(const pugi::xml_node& parent, const std::string& ns, const char* name) {
    std::vector<pugi::xml_node> out;
    std::string qualified = "{" + ns + "}" + name;
    for (auto c : parent.children(qualified.c_str())) out.push_back(c);
    // The plain name is tried only when the braced one found nothing, so the two kinds are never
    // mixed. Every match is returned, in document order, and none gives an empty vector.
    if (out.empty())
        for (auto c : parent.children(name)) out.push_back(c);
    return out;
}

// Whether some publications wrapper, as parsePublications() finds them, holds a publication.
bool hasPublication(const pugi::xml_node& root, const std::string& ns) {
    for (const auto& w : findWithNamespace(root, ns, "publications"))
        if (!findWithNamespace(w, ns, "publication").empty()) return true;
    return false;
}

// The whole text must be one finite number above zero, else the result is absent. from_chars takes
// no leading plus sign, so one is stepped over: "+5" gives 5, while "+-5" reads as -5 and is
// dropped. "12 pts" stops before the end of the text and is dropped too, as are "0", "inf" and
// "nan"; the last fails the comparison with zero, which is why that test is written negated.
std::optional<double> positiveNumber(std::string_view text) {
    if (text.empty()) return std::nullopt;
    double value = 0;
    const char* begin = text.data();
    if (*begin == '+') ++begin;
    auto [ptr, ec] = std::from_chars(begin, text.data() + text.size(), value);
    if (ec != std::errc() || ptr != text.data() + text.size()) return std::nullopt;
    if (!(value > 0) || !std::isfinite(value)) return std::nullopt;
    return value;
}

}  // namespace

// The result is a view into the caller's text, which must outlive it. A declaration that is never
// closed is left in place, so parseGameSystem() then refuses the text for not starting with its
// root.
std::string_view GameSystemParser::preprocessXmlString(std::string_view text) {
    auto s = TextUtils::trim(text);
    if (s.substr(0, 5) == "<?xml") {
        auto end = s.find("?>");
        if (end != std::string_view::npos) s = TextUtils::trim(s.substr(end + 2));
    }
    return s;
}

namespace {
// Declared ahead of the entry points that call it. The default arguments stand here only, as the
// definition below may not repeat them.
GameSystem readRoot(const pugi::xml_node& root, unsigned threads = 1, const xml::SlicedDocument* slices = nullptr,
                    const xml::TapeLists* tape = nullptr);
}  // namespace

GameSystem GameSystemParser::parseGameSystem(std::string_view xmlText, unsigned threads) {
    Log::debug("Parsing Game System");
    auto prepared = preprocessXmlString(xmlText);
    // The prefix is 11 characters long. A comment before the root or a namespace prefix on it
    // fails this test, so a prefixed root reaches readRoot() only through the entry points that
    // take an element. The throw lies outside the try block, so it leaves a debug line but no
    // error line.
    if (prepared.substr(0, 11) != "<gameSystem") {
        Log::debug("Error: XML does not start with <gameSystem>.");
        throw FormatError("Invalid XML format: Expected <gameSystem> as root element.");
    }
    // The lists read on this thread lie together, in reading order.
    ListPool::Scope pool;
    try {
        // Slicing needs both more than one thread and a large enough text. When it yields nothing,
        // control falls through to the whole-document parse below. The slices stay alive until
        // readRoot() returns, as the root and the large lists are read out of them.
        if (threads > 1 && prepared.size() >= xml::SlicedDocument::kWorthFrom) {
            if (auto slices = xml::SlicedDocument::parse(prepared, xml::kLargeRootLists, threads))
                return readRoot(slices->root(), threads, slices.get());
        }
        pugi::xml_document doc;
        xml::parseGameDataDocument(doc, prepared, "game-system file");
        return readRoot(doc.document_element(), threads);
    } catch (const std::exception& e) {
        // Logged here, then rethrown as it is, so the caller still sees the exception's own type.
        Log::error(fmt::format("Error parsing XML: {}", e.what()));
        throw;
    }
}

GameSystem GameSystemParser::parseGameSystemElement(const pugi::xml_node& root) {
    ListPool::Scope pool;
    // readRoot() does not check the depth itself, so this must come before it.
    xml::checkNestingDepth(root, "game-system file");
    return readRoot(root);
}

GameSystem GameSystemParser::parseShallowGameSystemElement(const pugi::xml_node& root) {
    ListPool::Scope pool;
    return readRoot(root);
}

GameSystem GameSystemParser::parseShallowGameSystemElement(const pugi::xml_node& root, const xml::TapeLists& lists) {
    ListPool::Scope pool;
    // One thread and no slices, yet the tape alone makes fromXml() take the large lists from it.
    return readRoot(root, 1, nullptr, &lists);
}

namespace {
// The root element, its nesting already checked.
GameSystem readRoot(const pugi::xml_node& root, unsigned threads, const xml::SlicedDocument* slices,
                    const xml::TapeLists* tape) {
    // A prefixed root declares its namespace under its prefix.
    std::string_view rootName = root.name();
    // A root named "gs:gameSystem" looks for "xmlns:gs", an unprefixed one for "xmlns". Without
    // that attribute the namespace is empty, and lookups still work by plain name.
    std::string nsAttribute = "xmlns";
    if (auto colon = rootName.find(':'); colon != std::string_view::npos)
        nsAttribute += ":" + std::string(rootName.substr(0, colon));
    std::string ns = root.attribute(nsAttribute.c_str()).value();
    if (Log::debugEnabled()) Log::debug("Extracted namespace: " + ns);
    return GameSystemParser::fromXml(root, ns, threads, slices, tape);
}
}  // namespace

GameSystem GameSystemParser::fromXml(const pugi::xml_node& root, const std::string& ns, unsigned threads,
                                     const xml::SlicedDocument* slices, const xml::TapeLists* tape) {
    if (Log::debugEnabled()) Log::debug(fmt::format("Game System Parsing: {}", xml::text(root, "name")));
    GameSystem g;
    xml::forEachAttribute(root, [&](xml::Name n, const char* v) {
        if (n == "id") xml::setText(g.id, v);
        else if (n == "name") xml::setText(g.name, v);
        else if (n == "type") xml::setText(g.type, v);
    });
    // The model keeps neither publications nor profile types, so they are not read; the debug
    // line that says a file has no publications only looks for one.
    if (Log::debugEnabled() && !hasPublication(root, ns)) Log::debug("No publications found in the XML.");
    g.costTypes = parseCostTypes(root, ns);
    g.categoryEntries = CatalogueParser::parseCategoryEntries(root);
    // A tape or slices must lead here even with one thread, since the root then lacks the large
    // lists and the other branch would find them empty. If both are given, the tape wins.
    if (threads > 1 || slices || tape) {
        auto lists = tape ? CatalogueParser::parseSharedLists(root, *tape, threads)
                          : CatalogueParser::parseSharedLists(root, slices, threads);
        g.sharedSelectionEntries = std::move(lists.sharedSelectionEntries);
        g.sharedSelectionEntryGroups = std::move(lists.sharedSelectionEntryGroups);
        g.sharedRules = std::move(lists.sharedRules);
        g.sharedProfiles = std::move(lists.sharedProfiles);
        g.entryLinks = std::move(lists.entryLinks);
        // Force entries are not among the large lists, so both branches read them from the root.
        g.forceEntries = parseForceEntries(root, ns);
    } else {
        g.sharedSelectionEntries = CatalogueParser::parseSelectionEntries(root, "sharedSelectionEntries");
        g.sharedSelectionEntryGroups = CatalogueParser::parseSharedSelectionEntryGroups(root);
        g.forceEntries = parseForceEntries(root, ns);
        g.sharedRules = CatalogueParser::parseSharedRules(root);
        g.sharedProfiles = CatalogueParser::parseSharedProfiles(root);
        // The game system's own root entries (Gaslands offers its Sponsor only here).
        g.entryLinks = parseEntryLinks(root);
    }
    g.selectionEntries = CatalogueParser::parseSelectionEntries(root, "selectionEntries");
    // Has to follow the reading of the force entries. A file with even one force entry is not
    // counted as older, whatever else it holds, while an empty "forceTypes" wrapper is enough when
    // there are none.
    g.olderFormat = g.forceEntries.empty() && !findWithNamespace(root, ns, "forceTypes").empty();
    if (g.olderFormat) Log::warning("The game system " + g.name + " is written in the older data format (force types); it offers no force entries");
    return g;
}

SharedList<ForceEntry> GameSystemParser::parseForceEntries(const pugi::xml_node& root, const std::string& ns) {
    auto wrappers = findWithNamespace(root, ns, "forceEntries");
    // Counts the wrappers, not the forces: one wrapper holding 12 forces logs 1.
    if (Log::debugEnabled()) Log::debug(fmt::format("Found forceEntries: {}", wrappers.size()));
    std::vector<ForceEntry> out;
    for (const auto& w : wrappers)
        for (auto f : w.children("forceEntry")) out.push_back(forceEntryFromXml(f, ns));
    return out;
}

ForceEntry GameSystemParser::forceEntryFromXml(const pugi::xml_node& e, const std::string& ns) {
    ForceEntry f;
    xml::forEachAttribute(e, [&](xml::Name n, const char* v) {
        if (n == "id") xml::setText(f.id, v);
        else if (n == "name") xml::setText(f.name, v);
        else if (n == "hidden") f.hidden = xml::flagValue(v);
    });
    auto wrappers = findWithNamespace(e, ns, "categoryLinks");
    std::vector<CategoryLink> links;
    // Only the first wrapper is read, unlike the root lists, which join all of theirs. The test
    // guards front(), which is undefined on an empty vector.
    if (!wrappers.empty())
        for (auto l : wrappers.front().children("categoryLink")) links.push_back(CategoryLink::fromXml(l));
    f.categoryLinks = std::move(links);
    f.constraints = parseConstraints(e);
    f.modifiers = parseModifiers(e);
    return f;
}

// Keeps document order, on which pointsCostType() depends when it picks the first match.
SharedList<CostType> GameSystemParser::parseCostTypes(const pugi::xml_node& root, const std::string& ns) {
    std::vector<CostType> out;
    for (const auto& w : findWithNamespace(root, ns, "costTypes"))
        for (const auto& c : findWithNamespace(w, ns, "costType")) out.push_back(costTypeFromXml(c));
    return out;
}

SharedList<ProfileType> GameSystemParser::parseProfileTypes(const pugi::xml_node& root, const std::string& ns) {
    std::vector<ProfileType> out;
    for (const auto& w : findWithNamespace(root, ns, "profileTypes"))
        for (const auto& p : findWithNamespace(w, ns, "profileType")) out.push_back(profileTypeFromXml(p));
    return out;
}

SharedList<Publication> GameSystemParser::parsePublications(const pugi::xml_node& root, const std::string& ns) {
    std::vector<Publication> out;
    for (const auto& w : findWithNamespace(root, ns, "publications"))
        for (const auto& p : findWithNamespace(w, ns, "publication")) out.push_back(publicationFromXml(p));
    if (out.empty()) Log::debug("No publications found in the XML.");
    return out;
}

// The values are gathered first, as attributes may come in any order, and the aggregate is then
// filled in the order CostType declares its fields; reordering those fields means changing the
// return below. A missing limit becomes an empty view, because a string_view may not be made from
// null, and so ends up absent. A limit of "2000" gives 2000, and "-1" gives none.
CostType GameSystemParser::costTypeFromXml(const pugi::xml_node& e) {
    const char *id = nullptr, *name = nullptr, *limit = nullptr;
    bool hidden = false;
    xml::forEachAttribute(e, [&](xml::Name n, const char* v) {
        if (n == "id") id = v;
        else if (n == "name") name = v;
        else if (n == "defaultCostLimit") limit = v;
        else if (n == "hidden") hidden = xml::flagValue(v);
    });
    return CostType{xml::textOf(id), xml::textOf(name), positiveNumber(limit ? std::string_view(limit) : std::string_view()), hidden};
}

ProfileType GameSystemParser::profileTypeFromXml(const pugi::xml_node& e) {
    ProfileType t;
    xml::forEachAttribute(e, [&](xml::Name n, const char* v) {
        if (n == "id") xml::setText(t.id, v);
        else if (n == "name") xml::setText(t.name, v);
    });
    return t;
}

Publication GameSystemParser::publicationFromXml(const pugi::xml_node& e) {
    Publication p;
    xml::forEachAttribute(e, [&](xml::Name n, const char* v) {
        if (n == "id") xml::setText(p.id, v);
        else if (n == "name") xml::setText(p.name, v);
        else if (n == "shortName") xml::setText(p.shortName, v);
        else if (n == "publisher") xml::setText(p.publisher, v);
        else if (n == "publicationDate") xml::setText(p.publicationDate, v);
    });
    return p;
}

nlohmann::ordered_json Publication::toJson() const {
    // Each pair starts with a string, so the list becomes an object, and the ordered type keeps
    // the keys as written here instead of sorting them. Empty fields are written as empty strings,
    // not left out.
    return nlohmann::ordered_json{{"id", id},
                                  {"name", name},
                                  {"shortName", shortName},
                                  {"publisher", publisher},
                                  {"publicationDate", publicationDate}};
}

}  // namespace tallyhorn
