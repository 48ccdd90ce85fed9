// The JSON form's fast reading builds the tree the converter's event reader builds: on every real
// file of the 11th-edition data, and on the member rules, numbers and faults of small texts. The
// element records a load reads hold that tree too, and give the readers' records and messages
// that the converter's tree gives.
#include "core/gamedata/json_to_xml_converter.h"
#include "core/gamedata/json_element_tree.h"

#include "core/gamedata/catalogue_parser.h"
#include "core/gamedata/game_data_file.h"
#include "core/gamedata/game_system_parser.h"
#include "support/test_data.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <iterator>
#include <vector>

#include <pugixml.hpp>

namespace tallyhorn {
namespace {

std::string printed(const pugi::xml_document& doc) {
    std::ostringstream out;
    doc.save(out, "", pugi::format_raw | pugi::format_no_declaration);
    return out.str();
}

// The tree or the fault message, as a text.
template <class Read>
std::string outcome(Read read) {
    try {
        return printed(*read());
    } catch (const std::exception& e) {
        return std::string("error: ") + e.what();
    }
}

// The element records as the XML library prints a tree, read through its own handles.
std::string printed(const pugi::xml_node& root) {
    std::ostringstream out;
    root.print(out, "", pugi::format_raw);
    return out.str();
}

// The tree walked from each element's last child and last attribute back to its first, through
// the links that printing and reading forward never take.
// A walk takes no more steps than the forward links give, so that a link looping back ends it.
void printBackward(const pugi::xml_node& node, std::string& out) {
    out += '<';
    out += node.name();
    const auto attributes = std::distance(node.attributes_begin(), node.attributes_end());
    const auto children = std::distance(node.begin(), node.end());
    std::ptrdiff_t steps = 0;
    for (auto a = node.last_attribute(); a && steps++ <= attributes; a = a.previous_attribute()) {
        out += ' ';
        out += a.name();
        out += "=\"";
        out += a.value();
        out += '"';
    }
    out += '>';
    out += node.value();
    steps = 0;
    for (auto c = node.last_child(); c && steps++ <= children; c = c.previous_sibling()) printBackward(c, out);
    out += "</>";
}

std::string printedBackward(const pugi::xml_node& node) {
    std::string out;
    printBackward(node, out);
    return out;
}

// Game systems hold no comparison of their own; these are the fields the readers fill.
bool sameSystem(const GameSystem& a, const GameSystem& b) {
    return a.id == b.id && a.name == b.name && a.type == b.type && a.costTypes == b.costTypes &&
           a.categoryEntries == b.categoryEntries && a.sharedSelectionEntries == b.sharedSelectionEntries &&
           a.sharedSelectionEntryGroups == b.sharedSelectionEntryGroups && a.forceEntries == b.forceEntries &&
           a.sharedRules == b.sharedRules && a.sharedProfiles == b.sharedProfiles && a.entryLinks == b.entryLinks &&
           a.selectionEntries == b.selectionEntries && a.olderFormat == b.olderFormat;
}

std::string errorOf(const std::function<void()>& read) {
    try {
        read();
    } catch (const std::exception& e) {
        return e.what();
    }
    return {};
}

// A load's reading of the text (records, or the message) against the readers' reading of the
// converter's own tree.
void expectSameRecords(const std::string& text, bool gameSystem, const std::string& what) {
    if (gameSystem) {
        std::optional<GameSystem> byEvents, loaded;
        const std::string eventsError = errorOf([&] {
            auto doc = JsonToXmlConverter::fromTextByEvents(text);
            byEvents = GameSystemParser::parseGameSystemElement(doc->document_element());
        });
        EXPECT_EQ(errorOf([&] { loaded = GameDataFile::gameSystemFromText(text, true); }), eventsError) << what;
        ASSERT_EQ(loaded.has_value(), byEvents.has_value()) << what;
        if (loaded) {
            EXPECT_TRUE(sameSystem(*loaded, *byEvents)) << what;
        }
        return;
    }
    std::optional<Catalogue> byEvents, loaded;
    const std::string eventsError = errorOf([&] {
        auto doc = JsonToXmlConverter::fromTextByEvents(text);
        byEvents = CatalogueParser::parseCatalogueElement(doc->document_element());
    });
    EXPECT_EQ(errorOf([&] { loaded = GameDataFile::catalogueFromText(text, true); }), eventsError) << what;
    ASSERT_EQ(loaded.has_value(), byEvents.has_value()) << what;
    if (loaded) {
        EXPECT_TRUE(*loaded == *byEvents) << what;
    }
}

void expectSameReading(const std::string& text, const std::string& what) {
    const std::string byEvents = outcome([&] { return JsonToXmlConverter::fromTextByEvents(text); });
    EXPECT_EQ(outcome([&] { return JsonToXmlConverter::fromText(text); }), byEvents) << what;
    // The records hold the same tree wherever they are made; where not, the load reads the text
    // the converter's way.
    if (auto records = JsonElementTree::read(text)) {
        EXPECT_EQ(printed(records->root()), byEvents) << what;
        EXPECT_EQ(printedBackward(records->root()),
                  printedBackward(JsonToXmlConverter::fromTextByEvents(text)->document_element()))
            << what;
    }
    expectSameRecords(text, false, what);
}

TEST(JsonElementTreeTest, SmallTextsReadAsTheEventReaderReadsThem) {
    const char* texts[] = {
        R"({"catalogue":{"id":"c","name":"N","entryLinks":[{"id":"e","hidden":false,"import":true}]}})",
        // Numbers: integers as written, others shortest with ".0"; too large integers as floating point.
        R"({"catalogue":{"a":1,"b":-5,"c":1.0,"d":0.1,"e":1e2,"f":-0,"g":-0.0,"h":18446744073709551615,
            "i":18446744073709551616,"j":-9223372036854775809,"k":2.5E-3,"l":123456789012345678901234567890,
            "m":0.18446744073709551616,"o":-0.3018446744073709551616,"s":0.30000000000000004,
            "t":0.20462316830346471554231,"u":-0.088156196184349685534,"v":123456789.0123456789e-3,
            "w":2.2250738585072011e-308,"x":-9223372036854775808,"y":9223372036854775808}})",
        // Beyond the floating-point range either way.
        R"({"catalogue":{"q":1e400}})",
        R"({"catalogue":{"r":-1e-400}})",
        // Nulls, "$text", description and comment, repeated keys, arrays in arrays, scalars in arrays.
        R"({"catalogue":{"":"empty","ab":"1","ba":"2","ab":"3","":"again","x":null,"$text":"body","description":"d","comment":"c","n":"1","n":"2",
            "rules":[[1,2],null,"r",{"id":"r1","description":null}],"costs":[]}})",
        // parentKey at the root, nested and as a container.
        R"({"parentKey":" catalogue ","id":"p","inner":{"parentKey":"x","a":"b"},"list":[{"parentKey":[1]}]})",
        R"({"parentKey":"gameSystem","parentKey":null,"id":"p"})",
        R"({"parentKey":5,"id":"p"})",
        // Escapes, other scripts, a NUL inside a text and a key.
        R"({"catalogue":{"name":"a\"b\\c\u00e9\ud83d\ude00\n","t":"x\u0000y","k\u0000z":"v"}})",
        // Roots the converter does not take, and texts that are not valid JSON.
        R"({"catalogue":{},"gameSystem":{}})",
        R"({"other":{}})",
        R"([{"catalogue":{}}])",
        R"({"catalogue":{"id":"c"}} trailing)",
        R"({"catalogue":{"id":"c",}})",
        R"({"catalogue":{"a":01}})",
        R"({"catalogue":{"a":tru}})",
        R"({"catalogue":{"rules":[[tru]]}})",
        R"({"catalogue":{"id":"c")",
        "{\"catalogue\":{\"name\":\"\xff\"}}",
        "{\"catalogue\":{\"name\":\"a\x01b\"}}",
        R"({"catalogue":{"name":"\ud800","other":"\udc00x"}})",
        R"({"catalogue":{"name":"\x"}})",
        "",
        // What the readers read: entries, links, costs, profiles, rules with escapes and a NUL.
        R"({"catalogue":{"id":"c","name":"N","library":false,"revision":3,"sharedSelectionEntries":[
            {"id":"e","name":"Unit","type":"unit","costs":[{"name":"pts","typeId":"p","value":95.0}],
             "profiles":[{"id":"p","name":"Unit","typeId":"t","characteristics":[{"name":"M","typeId":"m","$text":"6\""}]}],
             "rules":[{"id":"r","name":"R","description":"a\u0000b"}],
             "constraints":[{"id":"k","type":"max","value":-1,"field":"selections","scope":"parent"}]}],
            "entryLinks":[{"id":"l","targetId":"e","type":"selectionEntry","name":"L\u00e9"}]}})",
        R"({"parentKey":"catalogue","id":"c","name":"N","categoryEntries":[{"id":"k","name":"K"}]})",
    };
    for (const char* text : texts) expectSameReading(text, text);
    std::string deep = R"({"catalogue":{"a":)";
    for (int i = 0; i < 2000; ++i) deep += "[";
    for (int i = 0; i < 2000; ++i) deep += "]";
    deep += "}}";
    expectSameReading(deep, "2000 nested arrays");
}

// A load reads a catalogue's large root lists from the parsed text, not from a tree: the member
// rules hold there as in the tree, on one thread and on several, for catalogues and game systems.
TEST(JsonElementTreeTest, LargeListsReadAsTheirTreeReads) {
    // Each text's large lists hold one case; the surrounding root is the same for all.
    const char* lists[] = {
        // Repeated keys (the last counts), empty keys, keys and texts holding a NUL, nulls.
        R"("sharedSelectionEntries":[{"id":"a","name":"x","id":"b","":"e","hidden":null,"hidden":true,
            "type":"unit","type":null,"na\u0000me":"y","page":"1\u00002"}])",
        // Numbers and literals as attribute values, as the converter writes them.
        R"("sharedSelectionEntries":[{"id":"n","hidden":false,"costs":[{"name":"pts","typeId":"p","value":12.5},
            {"name":"a","typeId":"b","value":1e2},{"name":"c","typeId":"d","value":-3},{"name":"e","typeId":"f","value":5000},
            {"name":"g","typeId":"h","value":18446744073709551615},{"name":"i","typeId":"j","value":0.1}],
            "constraints":[{"id":"k","type":"max","value":2.0,"field":"selections","scope":"parent"},
            {"id":"k2","type":"min","value":1023,"field":"f","scope":"s"},{"id":"k3","type":"min","value":1024}],
            "modifiers":[{"type":"set","field":"f","value":true,"position":7,
              "conditions":[{"type":"atLeast","value":3,"field":"selections","scope":"self","childId":"c"}],
              "repeats":[{"value":2,"repeats":1,"roundUp":false}],"repeats":[{"value":9}]}]}])",
        // Descriptions and texts: scalars, objects, numbers, several, null, comments.
        R"("sharedRules":[{"id":"r1","name":"A","description":"first","description":"second"},
            {"id":"r2","name":"B","description":{"$text":"in","x":"1"}},{"id":"r3","description":5},
            {"id":"r4","description":null,"comment":"c","modifiers":[{"type":"set","comment":"m"}]},
            {"id":"r5","description":[{"$text":"a"},"b",null,["c"]]}],
         "sharedProfiles":[{"id":"p","name":"P","typeId":"t","characteristics":[
            {"name":"M","typeId":"m","$text":"6\""},{"name":"T","$text":4},{"name":"S","$text":"a","$text":"b"},
            {"name":"W","$text":null},{"name":"L","$text":"x","description":"y","sub":{"$text":"z"}},
            {"name":"E","$text":""},{"name":"N"}]}])",
        // "parentKey" members at any depth make nothing; arrays in arrays, null and scalar items.
        R"("sharedSelectionEntries":[{"id":"p","parentKey":"x","profiles":{"parentKey":1},
            "parentKey":[{"id":"no"}],"selectionEntries":[[{"id":"inner"}],null,"s",{"id":"kept"}],
            "costs":[5,null,"x",{"name":"pts","value":1}],"categoryLinks":[],"infoLinks":[null]}])",
        // Wrappers written as objects, unknown arrays, items of other names, and repeated wrappers.
        R"("sharedSelectionEntries":{"selectionEntry":{"id":"o","costs":{"cost":{"name":"pts","value":5}},
            "rules":{"rule":[{"id":"r"}]},"oddities":[{"id":"x"}],"profiles":[{"id":"pp"}]}},
         "entryLinks":[{"id":"l1","targetId":"t","type":"selectionEntry","import":false}],
         "entryLinks":[{"id":"l2","number":"3","collective":true,"costs":[{"name":"pts","value":2}]}],
         "sharedSelectionEntries":[{"id":"second"}],"sharedSelectionEntryGroups":[])",
        R"("sharedSelectionEntryGroups":[{"id":"g","name":"G","defaultSelectionEntryId":"e",
            "selectionEntries":[{"id":"e","associations":[{"id":"as","min":2,"conditions":[{"type":"x"}]}],
            "associationLinks":[{"targetId":"sa"}]}],"entryLinks":[{"id":"gl"}],
            "selectionEntryGroups":[{"id":"gg"}],"modifierGroups":[{"type":"and","modifiers":[{"type":"set"}],
            "conditionGroups":[{"type":"or","localConditionGroups":[{"type":"atLeast","value":1,
            "conditions":[{"type":"equalTo"}]}]}]}]}],
         "sharedAssociations":[{"id":"sa","name":"A","min":1}])",
        // Scalars and nulls where the lists would be: attributes, or nothing.
        R"("sharedSelectionEntries":"text","entryLinks":null,"sharedRules":3)",
        // Info groups and links with their profiles, rules and modifiers.
        R"("sharedSelectionEntries":[{"id":"i","infoLinks":[{"id":"il","targetId":"t","type":"rule",
            "modifiers":[{"type":"set"}]}],"infoGroups":[{"id":"ig","profiles":[{"id":"igp"}],
            "infoGroups":[{"id":"nested"}],"rules":[{"id":"no"}]}]}])",
    };
    for (const char* list : lists) {
        for (const char* root : {"catalogue", "gameSystem"}) {
            const std::string text = std::string(R"({")") + root + R"(":{"id":"c","name":"N",)" + list + "}}";
            expectSameRecords(text, std::string(root) == "gameSystem", text);
            if (std::string(root) == "catalogue") {
                // On several threads the items are read into their places as on one.
                std::optional<Catalogue> one, several;
                errorOf([&] { one = GameDataFile::catalogueFromText(text, true, 1); });
                errorOf([&] { several = GameDataFile::catalogueFromText(text, true, 4); });
                ASSERT_EQ(one.has_value(), several.has_value()) << text;
                if (one) {
                    EXPECT_TRUE(*one == *several) << text;
                }
            }
        }
    }
    // Lists under a root named by "parentKey", and lists nested deeper than the parsed text is
    // walked for them: the load reads the whole tree, or says the file nests too deeply.
    expectSameRecords(R"({"parentKey":"catalogue","id":"c","sharedSelectionEntries":[{"id":"e"}]})", false,
                      "parentKey root");
    for (int levels : {200, 260, 300}) {
        std::string deep = R"({"catalogue":{"id":"c","sharedSelectionEntries":[)";
        for (int i = 0; i < levels; ++i) deep += R"({"id":"e","selectionEntries":[)";
        for (int i = 0; i < levels; ++i) deep += "]}";
        deep += "]}}";
        expectSameRecords(deep, false, std::to_string(levels) + " nested entries");
    }
}

// The records of every JSON file of the game data: the load's against the converter's tree read
// by the same readers.
TEST(JsonElementTreeTest, EveryRealFileLoadsTheRecordsOfTheConvertersTree) {
    auto root = test::testDataDir();
    if (!root || !std::filesystem::is_directory(*root / "gamedata")) {
        TALLYHORN_SKIP_WITHOUT_DATA() << "game data not found; set TALLYHORN_TEST_DATA";
    }
    std::size_t files = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(*root / "gamedata")) {
        if (!entry.is_regular_file() || entry.path().extension() != ".json") continue;
        ++files;
        const std::string text = test::readFile(entry.path());
        auto records = JsonElementTree::read(text);
        ASSERT_TRUE(records) << entry.path() << " was left to the event reader";
        const auto byEvents = JsonToXmlConverter::fromTextByEvents(text);
        EXPECT_EQ(printed(records->root()), printed(*byEvents)) << entry.path();
        EXPECT_EQ(printedBackward(records->root()), printedBackward(byEvents->document_element())) << entry.path();
        expectSameRecords(text, std::string_view(byEvents->document_element().name()) == "gameSystem",
                          entry.path().string());
    }
    EXPECT_GE(files, 40u);
}

TEST(JsonElementTreeTest, EveryRealFileReadsAsTheEventReaderReadsIt) {
    TALLYHORN_REQUIRE_GAME_DATA(dir, "wh40k-11e");
    std::size_t files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        if (entry.path().extension() != ".json") continue;
        ++files;
        const std::string text = test::readFile(entry.path());
        auto fast = readJsonElementTree(text);
        ASSERT_TRUE(fast) << entry.path() << " was left to the event reader";
        EXPECT_EQ(printed(*fast), printed(*JsonToXmlConverter::fromTextByEvents(text))) << entry.path();
    }
    EXPECT_GE(files, 40u);
}

}  // namespace
}  // namespace tallyhorn
