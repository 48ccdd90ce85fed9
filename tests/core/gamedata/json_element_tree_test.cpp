// The JSON form's fast reading builds the tree the converter's event reader builds: on every real
// file of the 11th-edition data, and on the member rules, numbers and faults of small texts.
#include "core/gamedata/json_to_xml_converter.h"
#include "core/gamedata/json_element_tree.h"

#include "support/test_data.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>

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

void expectSameReading(const std::string& text, const std::string& what) {
    const std::string byEvents = outcome([&] { return JsonToXmlConverter::fromTextByEvents(text); });
    EXPECT_EQ(outcome([&] { return JsonToXmlConverter::fromText(text); }), byEvents) << what;
}

TEST(JsonElementTreeTest, SmallTextsReadAsTheEventReaderReadsThem) {
    const char* texts[] = {
        R"({"catalogue":{"id":"c","name":"N","entryLinks":[{"id":"e","hidden":false,"import":true}]}})",
        // Numbers: integers as written, others shortest with ".0"; too large integers as floating point.
        R"({"catalogue":{"a":1,"b":-5,"c":1.0,"d":0.1,"e":1e2,"f":-0,"g":-0.0,"h":18446744073709551615,
            "i":18446744073709551616,"j":-9223372036854775809,"k":2.5E-3,"l":123456789012345678901234567890,
            "m":0.18446744073709551616,"o":-0.3018446744073709551616,"s":0.30000000000000004}})",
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
    };
    for (const char* text : texts) expectSameReading(text, text);
    std::string deep = R"({"catalogue":{"a":)";
    for (int i = 0; i < 2000; ++i) deep += "[";
    for (int i = 0; i < 2000; ++i) deep += "]";
    deep += "}}";
    expectSameReading(deep, "2000 nested arrays");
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
