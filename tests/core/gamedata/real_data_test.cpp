// The readers on the real community data: every file loads, the model holds what the raw
// document holds (counted independently with XPath over the places the readers read), and
// broken files fail with a FormatError.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <algorithm>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>
#include <pugixml.hpp>

#include "core/gamedata/catalogue_parser.h"
#include "core/gamedata/game_data_file.h"
#include "core/gamedata/game_system_parser.h"
#include "core/util/format_error.h"
#include "core/util/log.h"
#include "support/test_data.h"

namespace tallyhorn {
namespace {

namespace fs = std::filesystem;

// Lists the files directly inside dir, without descending into subdirectories. An extension
// matches as exact text with its leading dot, so ".cat" works while "cat" or ".CAT" would not.
std::vector<fs::path> filesWithExtensions(const fs::path& dir, std::set<std::string> extensions) {
    std::vector<fs::path> out;
    for (const auto& e : fs::directory_iterator(dir))
        if (e.is_regular_file() && extensions.count(e.path().extension().string())) out.push_back(e.path());
    // The order in which directory_iterator yields entries is unspecified, so sorting keeps the
    // order of loading and of failure messages the same from run to run.
    std::sort(out.begin(), out.end());
    return out;
}

// Whether a JSON-form file holds a game system: its first member names the root.
bool jsonHoldsGameSystem(const fs::path& path) {
    // Looks at the first 256 bytes only, which spares parsing a large document just to learn its
    // kind. If the file is shorter, the rest of head stays filled with null characters, and these
    // cannot match the key.
    std::ifstream in(path);
    std::string head(256, '\0');
    in.read(head.data(), static_cast<std::streamsize>(head.size()));
    auto quote = head.find('"');
    // The 12 characters are the ten letters of gameSystem plus both quotes. Comparing the closing
    // quote too means that a longer key which merely begins with gameSystem does not match.
    return head.compare(quote, 12, "\"gameSystem\"") == 0;
}

// Silences the warnings of files that are loaded only to see that they load.
struct QuietLog {
    // The lambda discards whatever it is handed. The sink lives as long as the QuietLog object, so
    // tests have to hold it in a named local; a temporary would be gone before the first file is
    // read.
    ScopedLogSink sink{[](LogLevel, std::string_view) {}, LogLevel::error};
};

// Each file is read inside its own try block, so a file that throws is reported by name and the
// loop goes on to the next one instead of ending the test at the first failure.
TEST(GameDataRealData, EveryXmlFileOf10eAndGaslandsLoads) {
    for (const char* repository : {"wh40k-10e", "gaslands"}) {
        // This macro is what brings dir into scope. It stands inside the loop because each
        // repository has its own directory.
        TALLYHORN_REQUIRE_GAME_DATA(dir, repository);
        QuietLog quiet;
        auto files = filesWithExtensions(dir, {".gst", ".cat"});
        std::size_t systems = 0;
        for (const auto& file : files) {
            try {
                if (file.extension() == ".gst") {
                    GameSystem g = GameDataFile::readGameSystem(file);
                    EXPECT_FALSE(g.id.empty()) << file.filename();
                    EXPECT_FALSE(g.forceEntries.empty()) << file.filename();
                    // Counted only after the read has succeeded, so a game system that throws
                    // shows up twice: once as its own failure and once in the systems check below.
                    ++systems;
                } else {
                    Catalogue c = GameDataFile::readCatalogue(file);
                    EXPECT_FALSE(c.id.empty()) << file.filename();
                    EXPECT_FALSE(c.name.empty()) << file.filename();
                }
            } catch (const std::exception& e) {
                ADD_FAILURE() << file.filename() << ": " << e.what();
            }
        }
        EXPECT_EQ(systems, 1u) << repository;
        // Exact totals over both extensions, game system included: 47 files with one system leave
        // 46 catalogues, and 2 files leave one. Adding or removing a data file means changing
        // these numbers.
        EXPECT_EQ(files.size(), std::string(repository) == "gaslands" ? 2u : 47u) << repository;
    }
}

// A catalogue whose large lists are read on several threads is the catalogue read on one: every
// record in its place, the association links resolved the same way. Both forms, every file.
TEST(GameDataRealData, CataloguesReadOnSeveralThreadsEqualTheOneThreadRead) {
    // The first pair covers the XML form and the second the JSON form. The extension picks the
    // files here and also decides below which form the text is parsed as.
    for (const auto& [repository, extension] : {std::pair{"wh40k-10e", ".cat"}, std::pair{"wh40k-11e", ".json"}}) {
        TALLYHORN_REQUIRE_GAME_DATA(dir, repository);
        QuietLog quiet;
        std::size_t compared = 0;
        for (const auto& file : filesWithExtensions(dir, {extension})) {
            // In the JSON form a game system shares the extension of the catalogues, so it has to
            // be recognised by content and left out before the text goes to the catalogue reader.
            if (file.extension() == ".json" && jsonHoldsGameSystem(file)) continue;
            const std::string text = GameDataFile::readText(file);
            const bool json = file.extension() == ".json";
            // The baseline leaves the thread count at its default. It is parsed from the same text
            // as the threaded reads, so a difference can come only from the parsing and not from
            // reading the file twice.
            const Catalogue alone = GameDataFile::catalogueFromText(text, json);
            // Two different thread counts are held against the same baseline, so the result may
            // depend neither on the use of threads nor on how many there are.
            for (unsigned threads : {2u, 5u}) {
                const Catalogue shared = GameDataFile::catalogueFromText(text, json, threads);
                EXPECT_TRUE(shared == alone) << file.filename() << " on " << threads << " threads";
            }
            ++compared;
        }
        // Guards against a loop that compared nothing and therefore passed. With the 42 JSON files
        // expected of the 11e data, one of them the game system, 41 catalogues remain, just enough
        // for this bound.
        EXPECT_GT(compared, 40u) << repository;
    }
}

TEST(GameDataRealData, EveryJsonFileOf11eLoads) {
    TALLYHORN_REQUIRE_GAME_DATA(dir, "wh40k-11e");
    QuietLog quiet;
    // Systems and catalogues share one extension here, so the total of 42 covers both, and the
    // choice of reader is made per file from its first member.
    auto files = filesWithExtensions(dir, {".json"});
    EXPECT_EQ(files.size(), 42u);
    std::size_t systems = 0;
    for (const auto& file : files) {
        try {
            if (jsonHoldsGameSystem(file)) {
                GameSystem g = GameDataFile::readGameSystem(file);
                EXPECT_EQ(g.id, "sys-352e-adc2-7639-d610") << file.filename();
                EXPECT_FALSE(g.costTypes.empty());
                EXPECT_FALSE(g.forceEntries.empty());
                ++systems;
            } else {
                Catalogue c = GameDataFile::readCatalogue(file);
                EXPECT_FALSE(c.id.empty()) << file.filename();
                // Fails only if all three lists are empty. A catalogue that has just links, or
                // just shared profiles, is accepted, so this shows that some content arrived
                // without asking for a particular kind.
                EXPECT_FALSE(c.sharedSelectionEntries.empty() && c.entryLinks.empty() && c.sharedProfiles.empty())
                    << file.filename();
            }
        } catch (const std::exception& e) {
            ADD_FAILURE() << file.filename() << ": " << e.what();
        }
    }
    EXPECT_EQ(systems, 1u);
}

// ---- counts: the raw document against the model ----

struct Counts {
    // Only the entries directly in the root's shared list. They are counted again in entries,
    // which covers entries at every depth that is read, so the two numbers overlap and must not be
    // added.
    std::size_t sharedEntries = 0;
    std::size_t entries = 0;
    std::size_t groups = 0;
    std::size_t entryLinks = 0;
    std::size_t profiles = 0;
    std::size_t characteristics = 0;
    std::size_t rules = 0;
    std::size_t infoLinks = 0;
    std::size_t costs = 0;
    std::size_t categoryLinks = 0;
    std::size_t constraints = 0;
    std::size_t modifiers = 0;
    std::size_t modifierGroups = 0;
    std::size_t conditions = 0;
    std::size_t associations = 0;        // after resolution: own plus resolved links
    // Filled from the raw document only. The model has no separate record of resolved links, since
    // they appear among the associations of their holder; expectSameCounts therefore does not
    // compare this field.
    std::size_t resolvedLinks = 0;       // association links whose target is a shared association
    std::int64_t constraintValues = 0;   // sum of constraint values as integers
    std::int64_t conditionValues = 0;
};

// Uses EXPECT and not ASSERT, so one run reports every differing field. Several wrong numbers
// together often show which kind of record was lost, for example an entry along with its costs and
// constraints. A new field in Counts is compared only once it is listed here.
void expectSameCounts(const Counts& raw, const Counts& model, const std::string& file) {
// The #f part turns the field name into text for the message, so each failure names both the file
// and the count that differs.
#define SAME(f) EXPECT_EQ(model.f, raw.f) << file << ": " #f
    SAME(sharedEntries);
    SAME(entries);
    SAME(groups);
    SAME(entryLinks);
    SAME(profiles);
    SAME(characteristics);
    SAME(rules);
    SAME(infoLinks);
    SAME(costs);
    SAME(categoryLinks);
    SAME(constraints);
    SAME(modifiers);
    SAME(modifierGroups);
    SAME(conditions);
    SAME(associations);
    SAME(constraintValues);
    SAME(conditionValues);
#undef SAME
}

// The elements the readers do not read: children of a record that its reader does not name.
// An element below one of these is not part of the model.
const char* kNotRead =
    "(parent::catalogue and not(self::entryLinks or self::catalogueLinks or self::categoryEntries or "
    "  self::sharedRules or self::rules or self::sharedProfiles or self::sharedAssociations or "
    "  self::sharedSelectionEntries or self::sharedSelectionEntryGroups or self::sharedInfoGroups))"
    " or (parent::gameSystem and not(self::costTypes or self::categoryEntries or self::sharedSelectionEntries or "
    "  self::sharedSelectionEntryGroups or self::forceEntries or self::sharedRules or self::sharedProfiles))"
    " or (parent::selectionEntry and not(self::categoryLinks or self::selectionEntries or "
    "  self::selectionEntryGroups or self::entryLinks or self::costs or self::profiles or self::rules or "
    "  self::infoLinks or self::infoGroups or self::constraints or self::modifiers or self::modifierGroups or "
    "  self::associations or self::associationLinks))"
    " or (parent::selectionEntryGroup and not(self::selectionEntries or self::selectionEntryGroups or "
    "  self::entryLinks or self::constraints or self::modifiers or self::modifierGroups or self::categoryLinks))"
    " or (parent::entryLink and not(self::categoryLinks or self::modifiers or self::modifierGroups or "
    "  self::constraints or self::costs or self::entryLinks or self::profiles or self::selectionEntryGroups or "
    "  self::selectionEntries or self::associations or self::associationLinks))"
    " or (parent::categoryEntry and not(self::constraints or self::modifiers))"
    " or (parent::forceEntry and not(self::categoryLinks or self::constraints or self::modifiers))"
    " or (parent::infoGroup and not(self::profiles or self::infoGroups or self::modifiers))"
    " or (parent::infoLink and not(self::modifiers))"
    " or (parent::profile and not(self::characteristics or self::modifiers or self::modifierGroups))"
    " or (parent::rule and not(self::description or self::modifiers or "
    "  (self::modifierGroups and not(../parent::sharedRules))))"
    " or (parent::modifier and not(self::conditions or self::conditionGroups or self::repeats))"
    " or (parent::modifierGroup and not(self::modifiers or self::conditions or self::conditionGroups or "
    "  self::repeats))"
    " or (parent::conditionGroup and not(self::conditions or self::conditionGroups or self::localConditionGroups))"
    " or (parent::localConditionGroup and not(self::conditions))"
    " or (parent::association and not(self::conditions or self::conditionGroups))"
    " or parent::condition or parent::constraint or parent::repeat or parent::cost or parent::costType or "
    "  parent::categoryLink or parent::catalogueLink or parent::associationLink or parent::characteristic";

// Counts the elements selected by path that lie where the readers look. An element is dropped if
// it, or any ancestor, matches kNotRead. For example, a rules element directly under a
// selectionEntryGroup is not read, so the rule elements inside it do not count although
// "//rules/rule" selects them.
std::size_t countRead(const pugi::xml_document& doc, const std::string& path) {
    // The parentheses around the path are needed because many paths are unions. Without them the
    // filter would bind only to the last alternative, and the elements of the earlier ones would
    // be counted unfiltered.
    std::string query = fmt::format("({})[not(ancestor-or-self::*[{}])]", path, kNotRead);
    return doc.select_nodes(query.c_str()).size();
}

// Sum of a value attribute read as the integer it names (whole decimals included), 0 otherwise.
std::int64_t sumIntegerValues(const pugi::xml_document& doc, const std::string& path) {
    // Must apply the same filter as countRead, or the sums would cover other elements than the
    // counts they are compared beside.
    std::string query = fmt::format("({})[not(ancestor-or-self::*[{}])]", path, kNotRead);
    std::int64_t sum = 0;
    for (const auto& n : doc.select_nodes(query.c_str())) {
        // A missing attribute yields an empty string in pugixml, not a null pointer, so strtod can
        // be called without a check. The test for *text below then makes it contribute 0.
        const char* text = n.node().attribute("value").value();
        char* end = nullptr;
        double v = std::strtod(text, &end);
        // Accepts text that strtod consumed to its end and that is written in plain digits. The
        // listed letters rule out forms strtod would also take: exponents, hexadecimal, infinity
        // and nan. So "2.0" adds 2 and "-1" subtracts 1, while "1.5", "1e3" and an empty value add
        // nothing.
        bool plain = *text && *end == '\0' && std::string(text).find_first_of("eExXnN") == std::string::npos;
        if (plain && v == std::floor(v)) sum += static_cast<std::int64_t>(v);
    }
    return sum;
}

// Produces the expected side of the comparison with XPath alone, without using the readers under
// test. Each path has to cover the same places that ModelCounter visits.
Counts rawCounts(const pugi::xml_document& doc) {
    Counts c;
    c.sharedEntries = countRead(doc, "/*/sharedSelectionEntries/selectionEntry");
    // An XPath union is a set of nodes, so an element selected by both alternatives would still
    // count once.
    c.entries = countRead(doc, "//selectionEntries/selectionEntry | //sharedSelectionEntries/selectionEntry");
    c.groups = countRead(doc, "//selectionEntryGroups/selectionEntryGroup | //sharedSelectionEntryGroups/selectionEntryGroup");
    c.entryLinks = countRead(doc, "//entryLinks/entryLink");
    c.profiles = countRead(doc, "//profiles/profile | //sharedProfiles/profile");
    c.characteristics = countRead(doc, "//characteristics/characteristic");
    c.rules = countRead(doc, "//rules/rule | //sharedRules/rule");
    c.infoLinks = countRead(doc, "//infoLinks/infoLink");
    c.costs = countRead(doc, "//costs/cost");
    c.categoryLinks = countRead(doc, "//categoryLinks/categoryLink");
    c.constraints = countRead(doc, "//constraints/constraint");
    c.modifiers = countRead(doc, "//modifiers/modifier");
    c.modifierGroups = countRead(doc, "//modifierGroups/modifierGroup");
    c.conditions = countRead(doc, "//conditions/condition");
    // The comparison with a node set is true if at least one shared association has the target's
    // id. A link therefore counts once however many ids match, and a link to an unknown id does
    // not count. In a game system the /catalogue path selects nothing, so the result is 0.
    c.resolvedLinks =
        countRead(doc, "//associationLinks/associationLink[@targetId = /catalogue/sharedAssociations/association/@id]");
    // The model replaces a link by the association it points to, so the expected number for the
    // holders is their own associations plus the links that find a target. Shared associations
    // themselves are not selected, as their parent is sharedAssociations.
    c.associations = countRead(doc, "//associations/association") + c.resolvedLinks;
    c.constraintValues = sumIntegerValues(doc, "//constraints/constraint");
    c.conditionValues = sumIntegerValues(doc, "//conditions/condition");
    return c;
}

// The same texts taken from the document: for each "element@attribute" of `idPaths`, the
// attribute of every element the readers read, "" where it is absent.
const std::vector<std::pair<std::string, std::string>> kIdPaths = {
    {"selectionEntry@id", "//selectionEntries/selectionEntry | //sharedSelectionEntries/selectionEntry"},
    {"selectionEntryGroup@id", "//selectionEntryGroups/selectionEntryGroup | //sharedSelectionEntryGroups/selectionEntryGroup"},
    {"selectionEntryGroup@defaultSelectionEntryId",
     "//selectionEntryGroups/selectionEntryGroup | //sharedSelectionEntryGroups/selectionEntryGroup"},
    {"entryLink@id", "//entryLinks/entryLink"},
    {"entryLink@targetId", "//entryLinks/entryLink"},
    {"entryLink@type", "//entryLinks/entryLink"},
    {"profile@id", "//profiles/profile | //sharedProfiles/profile"},
    {"profile@typeId", "//profiles/profile | //sharedProfiles/profile"},
    {"characteristic@typeId", "//characteristics/characteristic"},
    {"rule@id", "//rules/rule | //sharedRules/rule"},
    {"infoLink@id", "//infoLinks/infoLink"},
    {"infoLink@targetId", "//infoLinks/infoLink"},
    {"cost@name", "//costs/cost"},
    {"cost@typeId", "//costs/cost"},
    {"categoryLink@id", "//categoryLinks/categoryLink"},
    {"categoryLink@targetId", "//categoryLinks/categoryLink"},
    {"constraint@id", "//constraints/constraint"},
    {"constraint@field", "//constraints/constraint"},
    {"constraint@scope", "//constraints/constraint"},
    {"condition@childId", "//conditions/condition"},
    {"condition@field", "//conditions/condition"},
    {"condition@scope", "//conditions/condition"},
    {"modifier@field", "//modifiers/modifier"},
};

// Returns one text for each element, in the order of the node set. An absent attribute gives an
// empty string instead of being skipped, so the number of texts equals the number of elements and
// can be compared with the model.
std::vector<std::string> rawValues(const pugi::xml_document& doc, const std::string& path, const std::string& key) {
    // Only the part after the @ is used: "entryLink@targetId" gives "targetId". The element name
    // before it just keeps the keys distinct, because the path already selects the elements.
    const std::string attribute = key.substr(key.find('@') + 1);
    std::string query = fmt::format("({})[not(ancestor-or-self::*[{}])]", path, kNotRead);
    std::vector<std::string> out;
    for (const auto& n : doc.select_nodes(query.c_str())) out.emplace_back(n.node().attribute(attribute.c_str()).value());
    return out;
}

// The same counts taken from the model.
class ModelCounter {
public:
    // Accumulates over the whole walk and is never reset, so each file needs a fresh ModelCounter.
    // The visiting methods call each other recursively and have to follow the same places as
    // kNotRead: when a reader starts to read a new child, both need the change, or the counts
    // drift apart.
    Counts c;
    // The id-like texts of the model by "element@attribute", in visiting order.
    std::map<std::string, std::vector<std::string>> ids;

    // Starts the walk from the root lists; the visitors then descend into nested records.
    // Top-level links and rules are included because the raw queries select them at any depth.
    void catalogue(const Catalogue& cat) {
        c.sharedEntries = cat.sharedSelectionEntries.size();
        each(cat.entryLinks, &ModelCounter::link);
        each(cat.sharedSelectionEntries, &ModelCounter::entry);
        each(cat.sharedSelectionEntryGroups, &ModelCounter::group);
        each(cat.sharedInfoGroups, &ModelCounter::infoGroup);
        each(cat.categoryEntries, &ModelCounter::categoryEntry);
        each(cat.sharedRules, &ModelCounter::rule);
        each(cat.rules, &ModelCounter::rule);
        each(cat.sharedProfiles, &ModelCounter::profile);
        // Shared associations are not counted as associations of holders, but their conditions are.
        for (const auto& a : cat.sharedAssociations) association(a);
        // The loop above ran association() to reach the conditions, which also added one to the
        // count for each shared association. Taking off the same number cannot drop below zero,
        // since exactly that many were just added.
        c.associations -= cat.sharedAssociations.size();
    }

    // Force entries have no visitor of their own, so their lists are handled here. The entryLinks
    // and selectionEntries of a game system are not walked, which agrees with kNotRead, where
    // neither is listed as read under a gameSystem root.
    void gameSystem(const GameSystem& g) {
        c.sharedEntries = g.sharedSelectionEntries.size();
        each(g.sharedSelectionEntries, &ModelCounter::entry);
        each(g.sharedSelectionEntryGroups, &ModelCounter::group);
        each(g.categoryEntries, &ModelCounter::categoryEntry);
        each(g.sharedRules, &ModelCounter::rule);
        each(g.sharedProfiles, &ModelCounter::profile);
        for (const auto& f : g.forceEntries) {
            c.categoryLinks += f.categoryLinks.size();
            categoryLinks(f.categoryLinks);
            constraints(f.constraints);
            each(f.modifiers, &ModelCounter::modifier);
        }
    }

private:
    // T is deduced from the list and from the visitor together, so passing a list to a visitor for
    // another record type does not compile. An empty list simply makes no calls.
    template <typename T>
    void each(const SharedList<T>& list, void (ModelCounter::*visit)(const T&)) {
        for (const auto& item : list) (this->*visit)(item);
    }

    // Stores a copy of the text. Callers pass a parsed model as a temporary that is gone after the
    // call, while ids is read later, so keeping the view itself would leave it dangling.
    void note(const char* key, std::string_view value) { ids[key].emplace_back(value); }
    // Notes the texts but does not add to the count, unlike constraints() and conditions(). Each
    // caller has to add the size of the list itself; forgetting that leaves the ids right and the
    // number too low. The same holds for costs().
    void categoryLinks(const SharedList<CategoryLink>& list) {
        for (const auto& l : list) {
            note("categoryLink@id", l.id);
            note("categoryLink@targetId", l.targetId);
        }
    }
    void costs(const SharedList<Cost>& list) {
        for (const auto& k : list) {
            note("cost@name", k.name);
            note("cost@typeId", k.typeId);
        }
    }
    void constraints(const SharedList<Constraint>& list) {
        c.constraints += list.size();
        for (const auto& k : list) {
            // Adds the integer the reader produced, to be compared with the sum taken from the
            // attribute texts. This catches values that were misread even when the number of
            // constraints is right.
            c.constraintValues += k.value;
            note("constraint@id", k.id);
            note("constraint@field", k.field);
            note("constraint@scope", k.scope);
        }
    }
    void conditions(const SharedList<Condition>& list) {
        c.conditions += list.size();
        for (const auto& k : list) {
            c.conditionValues += k.value;
            note("condition@childId", k.childId);
            note("condition@field", k.field);
            note("condition@scope", k.scope);
        }
    }
    // The groups themselves are not counted, only the conditions at every level. Local condition
    // groups hold nothing but conditions here, so they need no recursion.
    void conditionGroup(const ConditionGroup& g) {
        conditions(g.conditions);
        each(g.conditionGroups, &ModelCounter::conditionGroup);
        for (const auto& l : g.localConditionGroups) conditions(l.conditions);
    }
    // Called for modifiers placed directly on a record and for those inside a modifier group
    // alike, which matches the raw query that selects modifiers at any depth.
    void modifier(const Modifier& m) {
        ++c.modifiers;
        note("modifier@field", m.field);
        conditions(m.conditions);
        each(m.conditionGroups, &ModelCounter::conditionGroup);
    }
    void modifierGroup(const ModifierGroup& g) {
        ++c.modifierGroups;
        each(g.modifiers, &ModelCounter::modifier);
        conditions(g.conditions);
        each(g.conditionGroups, &ModelCounter::conditionGroup);
    }
    // For records that carry both lists. Records for which only plain modifiers are read, such as
    // info links and category entries, visit that single list instead.
    void modifiersOf(const SharedList<Modifier>& m, const SharedList<ModifierGroup>& g) {
        each(m, &ModelCounter::modifier);
        each(g, &ModelCounter::modifierGroup);
    }
    void association(const Association& a) {
        ++c.associations;
        conditions(a.conditions);
        each(a.conditionGroups, &ModelCounter::conditionGroup);
    }
    void profile(const Profile& p) {
        ++c.profiles;
        c.characteristics += p.characteristics.size();
        note("profile@id", p.id);
        note("profile@typeId", p.typeId);
        for (const auto& k : p.characteristics) note("characteristic@typeId", k.typeId);
        modifiersOf(p.modifiers, p.modifierGroups);
    }
    // Visits modifier groups for shared and nested rules alike, while kNotRead excludes the groups
    // of rules under sharedRules. The counts therefore agree only as long as the model's shared
    // rules carry no modifier groups.
    void rule(const Rule& r) {
        ++c.rules;
        note("rule@id", r.id);
        modifiersOf(r.modifiers, r.modifierGroups);
    }
    void infoLink(const InfoLink& l) {
        ++c.infoLinks;
        note("infoLink@id", l.id);
        note("infoLink@targetId", l.targetId);
        each(l.modifiers, &ModelCounter::modifier);
    }
    // Has no counter of its own. Its profiles and modifiers go into the general totals, and nested
    // info groups are followed to any depth.
    void infoGroup(const InfoGroup& g) {
        each(g.profiles, &ModelCounter::profile);
        each(g.infoGroups, &ModelCounter::infoGroup);
        each(g.modifiers, &ModelCounter::modifier);
    }
    void categoryEntry(const CategoryEntry& e) {
        constraints(e.constraints);
        each(e.modifiers, &ModelCounter::modifier);
    }
    // The largest recursion: an entry leads to nested entries, groups and links, each of which can
    // hold entries again. The depth of the calls is the nesting depth of the data.
    void entry(const SelectionEntry& e) {
        ++c.entries;
        c.categoryLinks += e.categoryLinks.size();
        c.costs += e.costs.size();
        note("selectionEntry@id", e.id);
        categoryLinks(e.categoryLinks);
        costs(e.costs);
        each(e.selectionEntries, &ModelCounter::entry);
        each(e.selectionEntryGroups, &ModelCounter::group);
        each(e.entryLinks, &ModelCounter::link);
        each(e.profiles, &ModelCounter::profile);
        each(e.rules, &ModelCounter::rule);
        each(e.infoLinks, &ModelCounter::infoLink);
        each(e.infoGroups, &ModelCounter::infoGroup);
        constraints(e.constraints);
        modifiersOf(e.modifiers, e.modifierGroups);
        each(e.associations, &ModelCounter::association);
    }
    void group(const SelectionEntryGroup& g) {
        ++c.groups;
        c.categoryLinks += g.categoryLinks.size();
        note("selectionEntryGroup@id", g.id);
        note("selectionEntryGroup@defaultSelectionEntryId", g.defaultSelectionEntryId);
        categoryLinks(g.categoryLinks);
        each(g.selectionEntries, &ModelCounter::entry);
        each(g.selectionEntryGroups, &ModelCounter::group);
        each(g.entryLinks, &ModelCounter::link);
        constraints(g.constraints);
        modifiersOf(g.modifiers, g.modifierGroups);
    }
    // Notes the target's id but does not follow it. A shared entry reached through many links is
    // therefore counted once, from the shared list, just as it stands once in the document. Only
    // what is nested in the link itself is visited.
    void link(const EntryLink& l) {
        ++c.entryLinks;
        c.categoryLinks += l.categoryLinks.size();
        c.costs += l.costs.size();
        note("entryLink@id", l.id);
        note("entryLink@targetId", l.targetId);
        note("entryLink@type", l.type);
        categoryLinks(l.categoryLinks);
        costs(l.costs);
        each(l.entryLinks, &ModelCounter::link);
        each(l.profiles, &ModelCounter::profile);
        each(l.selectionEntries, &ModelCounter::entry);
        each(l.selectionEntryGroups, &ModelCounter::group);
        constraints(l.constraints);
        modifiersOf(l.modifiers, l.modifierGroups);
        each(l.associations, &ModelCounter::association);
    }
};

pugi::xml_document rawDocument(const std::string& text) {
    pugi::xml_document doc;
    // Adding parse_ws_pcdata keeps text nodes made of blanks only, which the default flags drop.
    // load_buffer parses a copy of its own, so the document stays valid after text is gone, and a
    // caller may pass a temporary string.
    auto ok = doc.load_buffer(text.data(), text.size(), pugi::parse_default | pugi::parse_ws_pcdata);
    EXPECT_TRUE(ok) << ok.description();
    return doc;
}

// Parses the same text twice, once as a plain document for the expected counts and once through
// the reader for the model, then compares the two. The extension decides between the parsers, so
// the file name must end in ".gst" for a game system.
void expectModelMatchesRawDocument(const char* repository, const char* file) {
    SCOPED_TRACE(file);
    TALLYHORN_REQUIRE_GAME_DATA(dir, repository);
    std::string text = test::readFile(dir / file);
    pugi::xml_document doc = rawDocument(text);
    Counts raw = rawCounts(doc);
    ModelCounter model;
    if (std::string(file).ends_with(".gst"))
        model.gameSystem(GameSystemParser::parseGameSystem(text));
    else
        model.catalogue(CatalogueParser::parseCatalogue(text));
    expectSameCounts(raw, model.c, file);
    // The counts mean something only if the file holds the things counted.
    EXPECT_GT(raw.entries + raw.entryLinks, 0u);
}

// The file readers drop the indentation between elements; on every real file the model must
// equal the one read from a document that keeps every blank text.
TEST(GameDataRealData, EveryXmlFileReadsAsFromADocumentKeepingEveryBlankText) {
    for (const char* repository : {"wh40k-10e", "gaslands"}) {
        TALLYHORN_REQUIRE_GAME_DATA(dir, repository);
        QuietLog quiet;
        for (const auto& file : filesWithExtensions(dir, {".gst", ".cat"})) {
            SCOPED_TRACE(file.filename().string());
            std::string text = test::readFile(file);
            pugi::xml_document doc = rawDocument(text);
            if (file.extension() == ".cat") {
                // Catalogues have an equality operator over the whole record, so one comparison
                // covers them. The left side parses the text, the right side starts from the root
                // element of a document that is already built.
                EXPECT_TRUE(CatalogueParser::parseCatalogue(text) ==
                            CatalogueParser::parseCatalogueElement(doc.document_element()));
                continue;
            }
            GameSystem a = GameSystemParser::parseGameSystem(text);
            GameSystem b = GameSystemParser::parseGameSystemElement(doc.document_element());
            EXPECT_EQ(a.id, b.id);
            EXPECT_EQ(a.name, b.name);
            EXPECT_TRUE(a.costTypes == b.costTypes);
            EXPECT_TRUE(a.categoryEntries == b.categoryEntries);
            EXPECT_TRUE(a.sharedSelectionEntries == b.sharedSelectionEntries);
            EXPECT_TRUE(a.sharedSelectionEntryGroups == b.sharedSelectionEntryGroups);
            EXPECT_TRUE(a.sharedRules == b.sharedRules);
            EXPECT_TRUE(a.sharedProfiles == b.sharedProfiles);
            EXPECT_TRUE(a.entryLinks == b.entryLinks);
            EXPECT_TRUE(a.selectionEntries == b.selectionEntries);
            // Has to be an ASSERT: the loop below indexes both lists with the size of the first,
            // and would run past the end of a shorter second list.
            ASSERT_EQ(a.forceEntries.size(), b.forceEntries.size());
            for (std::size_t i = 0; i < a.forceEntries.size(); ++i)
                EXPECT_TRUE(a.forceEntries[i].sameFields(b.forceEntries[i])) << a.forceEntries[i].name;
        }
    }
}

TEST(GameDataRealData, SpaceMarinesModelHoldsWhatTheFileHolds) {
    expectModelMatchesRawDocument("wh40k-10e", "Imperium - Space Marines.cat");
}

TEST(GameDataRealData, LibrariesAndGameSystemHoldWhatTheirFilesHold) {
    expectModelMatchesRawDocument("wh40k-10e", "Aeldari - Aeldari Library.cat");
    expectModelMatchesRawDocument("wh40k-10e", "Chaos - Chaos Daemons Library.cat");
    expectModelMatchesRawDocument("wh40k-10e", "Warhammer 40,000.gst");
}

// Every id, type id, child id, scope and field of the model is the text its attribute holds.
// (The data's ids are of 19 characters and all fit inline; longer ones are read by the tests of
// the catalogue reader.)
TEST(GameDataRealData, ModelIdsAreTheTextsOfTheirAttributes) {
    TALLYHORN_REQUIRE_GAME_DATA(dir, "wh40k-10e");
    // The first counts every text compared, empty ones included. The second counts those longer
    // than 15 characters, the most that the std::string of libstdc++ holds without allocating: an
    // id of 19 characters counts, an empty default entry does not.
    std::size_t compared = 0, pastStandardInline = 0;
    for (const char* file : {"Imperium - Space Marines.cat", "Library - Titans.cat", "Aeldari - Aeldari Library.cat",
                             "Warhammer 40,000.gst"}) {
        SCOPED_TRACE(file);
        std::string text = test::readFile(dir / file);
        pugi::xml_document doc = rawDocument(text);
        ModelCounter model;
        if (std::string(file).ends_with(".gst"))
            model.gameSystem(GameSystemParser::parseGameSystem(text));
        else
            model.catalogue(CatalogueParser::parseCatalogue(text));
        for (const auto& [key, path] : kIdPaths) {
            std::vector<std::string> raw = rawValues(doc, path, key);
            // Indexing the map creates an empty list for a key that was never noted, so a file
            // without such elements compares equal to an empty raw list.
            std::vector<std::string> read = model.ids[key];
            // The document order and the visiting order differ, since the walk takes the links of
            // a catalogue first, then its entries and groups. Sorting both sides compares them as
            // multisets: each text must occur equally often, though this does not show which
            // record holds it.
            std::sort(raw.begin(), raw.end());
            std::sort(read.begin(), read.end());
            EXPECT_TRUE(raw == read) << key << ": " << raw.size() << " in the file, " << read.size() << " read";
            for (const auto& id : raw) pastStandardInline += id.size() > 15 ? 1 : 0;
            compared += raw.size();
        }
    }
    // Both bounds keep the test from passing on empty lists, for which raw and read would be
    // trivially equal.
    EXPECT_GT(compared, 50000u);
    EXPECT_GT(pastStandardInline, 30000u);
}

TEST(GameDataRealData, DecimalNumbersOfGaslandsReadAsIntegers) {
    expectModelMatchesRawDocument("gaslands", "Gaslands.cat");
    expectModelMatchesRawDocument("gaslands", "Gaslands.gst");
    TALLYHORN_REQUIRE_GAME_DATA(dir, "gaslands");
    // The file writes every number as a decimal; the limits must not all collapse to 0.
    std::string text = test::readFile(dir / "Gaslands.gst");
    // Checks the premise first. Without any decimal in the file, the checks below would pass
    // without saying anything about how decimals are read, so the test stops here.
    ASSERT_NE(text.find("value=\"1.0\""), std::string::npos);
    GameSystem g = GameSystemParser::parseGameSystem(text);
    ModelCounter model;
    model.gameSystem(g);
    EXPECT_GT(model.c.constraints, 100u);
    // If every "1.0" were read as 0, the number of constraints would still be right but this sum
    // would be 0. Negative limits lower the sum, so it need not reach the number of constraints.
    EXPECT_GT(model.c.constraintValues, 100);
    EXPECT_FALSE(g.costTypes.empty());
    // A limit of -1.0 has to come out as no limit at all, which is why the field is tested for
    // being false and not compared with a number.
    for (const auto& t : g.costTypes) EXPECT_FALSE(t.defaultCostLimit) << t.name;  // written as "-1.0"
}

TEST(GameDataRealData, AssociationLinksResolveAcrossARealCatalogueTree) {
    TALLYHORN_REQUIRE_GAME_DATA(dir, "wh40k-10e");
    pugi::xml_document doc = rawDocument(test::readFile(dir / "Imperium - Space Marines.cat"));
    auto root = doc.document_element();
    // The list has to sit directly under the root, because rawCounts looks for targets only at
    // /catalogue/sharedAssociations.
    auto shared = root.append_child("sharedAssociations");
    for (const char* id : {"assoc-leader", "assoc-support"}) {
        // The associations carry no conditions, so each resolved link adds exactly one association
        // to the model's counts and leaves the other totals alone.
        auto a = shared.append_child("association");
        a.append_attribute("id") = id;
        a.append_attribute("name") = id;
    }
    // Links on every fifth holder the readers read, some pointing nowhere, others twice at one.
    std::string holders = fmt::format("(//selectionEntries/selectionEntry | //sharedSelectionEntries/selectionEntry | "
                                      "//entryLinks/entryLink)[not(ancestor-or-self::*[{}])]",
                                      kNotRead);
    std::size_t i = 0;
    // select_nodes returns the finished node set before the loop begins, so the elements appended
    // in the body do not change what is being iterated.
    for (const auto& n : doc.select_nodes(holders.c_str())) {
        // The index is raised even when the holder is skipped. Holders 0, 5, 10, 15 and 20 are
        // taken, and inside the body i is already one higher: 1, 6, 11, 16 and 21. The tests on i
        // below use those values.
        if (i++ % 5) continue;
        auto links = n.node().append_child("associationLinks");
        auto add = [&](const char* target) { links.append_child("associationLink").append_attribute("targetId") = target; };
        add(i % 2 ? "assoc-leader" : "assoc-support");
        add("assoc-missing");
        // At i = 6 the holder gets support, missing and leader, so two links resolve. At i = 21 it
        // gets leader, missing and leader, so the same target is named twice and both links must
        // be kept. At i = 1 only the first link resolves.
        if (i % 3 == 0) add("assoc-leader");
    }
    std::ostringstream out;
    // Written without indentation, so saving adds no blank text of its own. Both the expected
    // counts and the model are then taken from this one output, not from the edited tree.
    doc.save(out, "", pugi::format_raw);
    pugi::xml_document reread = rawDocument(out.str());
    Counts raw = rawCounts(reread);
    // Makes sure that enough links resolve for the comparison to mean something. If none did, both
    // sides would agree on the associations without the resolving being exercised.
    EXPECT_GT(raw.resolvedLinks, 500u);
    ModelCounter model;
    model.catalogue(CatalogueParser::parseCatalogue(out.str()));
    expectSameCounts(raw, model.c, "Space Marines with association links");
}

TEST(GameDataRealData, JsonCataloguesHoldWhatTheirFilesHold) {
    TALLYHORN_REQUIRE_GAME_DATA(dir, "wh40k-11e");
    QuietLog quiet;
    for (const char* file : {"Imperium - Adeptus Custodes.json", "Necrons.json", "Warhammer 40,000.json"}) {
        // A separate decoding of the file gives the expected sizes, so the reader is not measured
        // against itself. Only the lengths of the lists directly under the root are compared, not
        // the nested ones.
        auto json = nlohmann::json::parse(test::readFile(dir / file));
        bool system = json.contains("gameSystem");
        const auto& root = system ? json["gameSystem"] : json["catalogue"];
        // The check with contains comes first because root is const, and indexing a const nlohmann
        // object with a missing key is undefined behaviour. An absent list counts as 0, which
        // matches an empty list in the model.
        auto size = [&](const char* key) { return root.contains(key) ? root[key].size() : 0u; };
        if (system) {
            GameSystem g = GameDataFile::readGameSystem(dir / file);
            EXPECT_EQ(g.sharedSelectionEntries.size(), size("sharedSelectionEntries")) << file;
            EXPECT_EQ(g.sharedProfiles.size(), size("sharedProfiles")) << file;
            EXPECT_EQ(g.sharedRules.size(), size("sharedRules")) << file;
            EXPECT_EQ(g.costTypes.size(), size("costTypes")) << file;
            EXPECT_EQ(g.categoryEntries.size(), size("categoryEntries")) << file;
            EXPECT_EQ(g.forceEntries.size(), size("forceEntries")) << file;
        } else {
            Catalogue c = GameDataFile::readCatalogue(dir / file);
            EXPECT_EQ(c.id, root["id"].get<std::string>()) << file;
            EXPECT_EQ(c.sharedSelectionEntries.size(), size("sharedSelectionEntries")) << file;
            EXPECT_EQ(c.entryLinks.size(), size("entryLinks")) << file;
            EXPECT_EQ(c.sharedProfiles.size(), size("sharedProfiles")) << file;
            EXPECT_EQ(c.sharedRules.size(), size("sharedRules")) << file;
            EXPECT_EQ(c.catalogueLinks.size(), size("catalogueLinks")) << file;
            EXPECT_EQ(c.categoryEntries.size(), size("categoryEntries")) << file;
            EXPECT_GT(c.sharedSelectionEntries.size(), 0u) << file;
        }
    }
}

// The link scan a load uses to find its libraries ahead finds exactly the links the reader reads,
// in both forms, over every catalogue of both editions.
TEST(GameDataRealData, LinkScanFindsTheLinksTheReaderReads) {
    std::size_t withLinks = 0;
    for (const char* repository : {"wh40k-10e", "wh40k-11e"}) {
        TALLYHORN_REQUIRE_GAME_DATA(dir, repository);
        QuietLog quiet;
        // One extension set serves both repositories. The 10e game system is left out by its
        // extension, the 11e one by the look at its first member below.
        for (const auto& file : filesWithExtensions(dir, {".cat", ".json"})) {
            const bool json = file.extension() == ".json";
            if (json && jsonHoldsGameSystem(file)) continue;
            const std::string text = test::readFile(file);
            const Catalogue read = GameDataFile::catalogueFromText(text, json);
            // Compares whole vectors, so the scan must give the same links with the same contents
            // and in the same order, and must find none where the reader finds none.
            EXPECT_EQ(GameDataFile::scanCatalogueLinks(text, json), read.catalogueLinks.toVector()) << file.filename();
            if (!read.catalogueLinks.empty()) ++withLinks;
        }
    }
    // Catalogues without links compare two empty vectors, which proves little; this requires more
    // than 20 files over both repositories in which links were really found.
    EXPECT_GT(withLinks, 20u);
}

// ---- broken files ----

template <typename F>
std::string formatErrorOf(F&& read) {
    // FormatError has to be caught before the general handler, or a broader match would take it
    // first. Any other exception, or none at all, records a failure and returns an empty string,
    // so a caller that checks for a non-empty message fails as well.
    try {
        read();
    } catch (const FormatError& e) {
        return e.what();
    } catch (const std::exception& e) {
        ADD_FAILURE() << "not a FormatError: " << e.what();
        return {};
    }
    ADD_FAILURE() << "no error";
    return {};
}

TEST(GameDataRealData, BrokenXmlFailsWithAFormatError) {
    TALLYHORN_REQUIRE_GAME_DATA(dir, "wh40k-10e");
    QuietLog quiet;
    std::string catalogue = test::readFile(dir / "Imperium - Space Marines.cat");
    std::string system = test::readFile(dir / "Warhammer 40,000.gst");

    // Cutting the text in half leaves at least the root element unclosed, so the parser must
    // reject it. The message is expected to mention a line, which helps a user find the place.
    std::string message = formatErrorOf([&] { CatalogueParser::parseCatalogue(catalogue.substr(0, catalogue.size() / 2)); });
    EXPECT_NE(message.find("not valid XML"), std::string::npos) << message;
    EXPECT_NE(message.find("line"), std::string::npos) << message;

    message = formatErrorOf([&] { GameSystemParser::parseGameSystem(system.substr(0, system.size() / 3)); });
    EXPECT_NE(message.find("not valid XML"), std::string::npos) << message;

    // A catalogue handed over as the game system.
    message = formatErrorOf([&] { GameSystemParser::parseGameSystem(catalogue); });
    EXPECT_EQ(message, "Invalid XML format: Expected <gameSystem> as root element.");
    // The same mistake through the file reader. The message is the same as for the text, so here
    // it is the root element that is reported, not the .cat extension.
    message = formatErrorOf([&] { GameDataFile::readGameSystem(dir / "Imperium - Space Marines.cat"); });
    EXPECT_EQ(message, "Invalid XML format: Expected <gameSystem> as root element.");

    // Control characters, stray brackets and bytes that are not valid UTF-8. Only the kind of
    // error is checked here, as the wording depends on where parsing gives up.
    std::string junk = "\x01\x02<<<\xff\xfe";
    EXPECT_FALSE(formatErrorOf([&] { CatalogueParser::parseCatalogue(junk); }).empty());
    // A file that cannot be opened must surface as a FormatError too, so callers need to handle
    // just one kind of error for reading and for parsing.
    EXPECT_FALSE(formatErrorOf([&] { GameDataFile::readCatalogue(dir / "no such file.cat"); }).empty());
}

TEST(GameDataRealData, BrokenJsonFailsWithAFormatError) {
    TALLYHORN_REQUIRE_GAME_DATA(dir, "wh40k-11e");
    std::string json = test::readFile(dir / "Imperium - Adeptus Custodes.json");

    // The second argument selects the JSON form. Half of the document leaves its outer object
    // open, so it fails as invalid JSON before the root is looked at.
    std::string message = formatErrorOf([&] { GameDataFile::catalogueFromText(json.substr(0, json.size() / 2), true); });
    EXPECT_NE(message.find("not valid JSON"), std::string::npos) << message;

    // The exact text is shared by the checks below, which are all valid JSON with the wrong root.
    // Rewording the message in the reader means changing it here.
    const char* rootMessage =
        "JSON catalog root not recognized: expected a \"parentKey\" of \"catalogue\"/\"gameSystem\", or a single "
        "\"catalogue\"/\"gameSystem\" wrapper key";
    // A root with a second member beside the wrapper.
    std::string twoMembers = json.substr(0, json.rfind('}')) + ", \"extra\": 1}";
    EXPECT_EQ(formatErrorOf([&] { GameDataFile::catalogueFromText(twoMembers, true); }), rootMessage);
    // The wrapper's content without the wrapper.
    auto decoded = nlohmann::ordered_json::parse(json);
    // An ordered_json keeps the members in the order of the file, where the plain json type would
    // sort them by key. The dumped text therefore starts with the same member as the real content
    // does.
    std::string unwrapped = decoded["catalogue"].dump();
    EXPECT_EQ(formatErrorOf([&] { GameDataFile::catalogueFromText(unwrapped, true); }), rootMessage);
    // Both readers must refuse the unwrapped content with the same message, since neither can tell
    // from it which kind of root was meant.
    EXPECT_EQ(formatErrorOf([&] { GameDataFile::gameSystemFromText(unwrapped, true); }), rootMessage);
    // Not an object at all.
    EXPECT_FALSE(formatErrorOf([&] { GameDataFile::catalogueFromText("[" + json + "]", true); }).empty());
    // Empty text is not valid JSON, and it must be reported as an error instead of giving an empty
    // catalogue.
    EXPECT_FALSE(formatErrorOf([&] { GameDataFile::catalogueFromText("", true); }).empty());
}

}  // namespace
}  // namespace tallyhorn
