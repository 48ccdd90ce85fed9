// The JSON form of game data turned into the XML tree the readers read: root shapes, the
// member rules, scalar printing and the wrapper-to-item names.

#include "core/gamedata/json_to_xml_converter.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>
#include <pugixml.hpp>

#include "core/util/format_error.h"
#include "core/util/log.h"

namespace tallyhorn {
namespace {

using Json = nlohmann::ordered_json;

// Compared character by character with FormatError::what() in RootsOfAnotherShapeFail, so
// rewording the converter's message means changing this text in the same step.
const char* kRootMessage =
    "JSON catalog root not recognized: expected a \"parentKey\" of \"catalogue\"/\"gameSystem\", or a single "
    "\"catalogue\"/\"gameSystem\" wrapper key";

// Prints just the document element, raw and without indent, so the result is one line that can be
// compared with a literal. Json is the ordered kind, so attributes and children come out in the
// order the test's JSON writes them.
std::string xmlOf(const Json& json) {
    auto doc = JsonToXmlConverter::toElement(json);
    std::ostringstream out;
    doc->document_element().print(out, "", pugi::format_raw);
    return out.str();
}

// Warnings written while it lives.
struct Warnings {
    // Declared before the sink on purpose: members are destroyed in reverse order, so the list is
    // still there while the sink that writes to it goes away. The sink's lambda holds this, so a
    // Warnings has to stay where it was created.
    std::vector<std::string> lines;
    ScopedLogSink sink{[this](LogLevel level, std::string_view text) {
                           if (level == LogLevel::warning) lines.emplace_back(text);
                       },
                       LogLevel::debug};
};

// One content object feeds both root forms. Scalars such as id and name become attributes, a
// scalar description becomes a child element, and each item of sharedRules becomes a rule inside
// the wrapper.
TEST(GameDataJsonToXml, ParentKeyAndWrapperFormsGiveTheSameTree) {
    const char* expected =
        R"(<catalogue id="c1" name="Orks"><sharedRules><rule id="r1" name="Waaagh!"><description>Charge!</description></rule></sharedRules></catalogue>)";
    Json content = Json::parse(R"({"id": "c1", "name": "Orks",
        "sharedRules": [{"id": "r1", "name": "Waaagh!", "description": "Charge!"}]})");
    // Appending parentKey to the copy puts it last among the members, so this also shows that it
    // need not come first. It names the root and leaves no attribute behind.
    Json withParentKey = content;
    withParentKey["parentKey"] = "catalogue";
    EXPECT_EQ(xmlOf(withParentKey), expected);
    EXPECT_EQ(xmlOf(Json{{"catalogue", content}}), expected);

    Json gameSystem = Json::parse(R"({"gameSystem": {"id": "g", "costTypes": [{"id": "pts", "name": "pts"}]}})");
    EXPECT_EQ(xmlOf(gameSystem), R"(<gameSystem id="g"><costTypes><costType id="pts" name="pts"/></costTypes></gameSystem>)");
}

// The name is trimmed and not limited to the two known roots: "  roster " gives a roster element.
// A wrapper key of that same name is refused in the next test, so the freedom belongs to parentKey
// alone.
TEST(GameDataJsonToXml, ParentKeyNamesTheRootAsWritten) {
    EXPECT_EQ(xmlOf(Json::parse(R"({"parentKey": "  roster ", "id": "x"})")), R"(<roster id="x"/>)");
    // Nested parentKey members make nothing either.
    EXPECT_EQ(xmlOf(Json::parse(R"({"id": "a", "parentKey": "gameSystem", "child": {"parentKey": "x", "k": "v"}})")),
              R"(<gameSystem id="a"><child k="v"/></gameSystem>)");
}

TEST(GameDataJsonToXml, RootsOfAnotherShapeFail) {
    // The near misses are a second member beside the wrapper, a wrapper value that is an array,
    // text or null, an unknown or wrongly cased key, no member at all, and a parentKey that is
    // blank once trimmed.
    const std::vector<std::string> roots = {
        R"({"catalogue": {"id": "a"}, "other": 1})",
        R"({"catalogue": [{"id": "a"}]})",
        R"({"catalogue": "text"})",
        R"({"catalogue": null})",
        R"({"roster": {"id": "a"}})",
        R"({"Catalogue": {"id": "a"}})",
        R"({})",
        R"({"parentKey": "", "catalogue": {}})",
        R"({"parentKey": "   "})",
    };
    for (const auto& text : roots) {
        try {
            JsonToXmlConverter::toElement(Json::parse(text));
            ADD_FAILURE() << "accepted: " << text;
        } catch (const FormatError& e) {
            EXPECT_STREQ(e.what(), kRootMessage) << text;
        }
    }
    // A parentKey that is not text fails too, and so does a value that is not an object at all.
    for (const char* text : {R"({"parentKey": 5, "id": "a"})", R"({"parentKey": {"a": 1}})", R"({"parentKey": true})",
                             R"([{"catalogue": {}}])", R"("catalogue")", "null", "42"})
        EXPECT_THROW(JsonToXmlConverter::toElement(Json::parse(text)), FormatError) << text;
}

// Numbers are printed from the parsed value and not from their spelling: 2.50 comes out as 2.5. An
// integer and a decimal stay apart, so 3 stays 3 while 20.0 keeps its .0.
TEST(GameDataJsonToXml, ScalarsPrintAsTheJsonReaderGaveThem) {
    const std::vector<std::pair<const char*, const char*>> cases = {
        {"20.0", "20.0"},   {"3", "3"},        {"1.5", "1.5"},   {"-1.0", "-1.0"}, {"-7", "-7"},
        {"0", "0"},         {"0.0", "0.0"},    {"0.1", "0.1"},   {"2.50", "2.5"},  {"100.0", "100.0"},
        {"123456789012345", "123456789012345"}, {"true", "true"}, {"false", "false"}, {"\"text\"", "text"},
        {"\"\"", ""},
    };
    for (const auto& [json, expected] : cases) {
        // The scalar is spliced into JSON text and not set as a C++ value, because it is the JSON
        // reader that decides from the spelling whether a number is an integer or a decimal.
        Json object = Json::parse(std::string(R"({"catalogue": {"value": )") + json + "}}");
        auto doc = JsonToXmlConverter::toElement(object);
        auto attribute = doc->document_element().attribute("value");
        // The handle is checked first because pugixml gives an absent attribute the value "",
        // which would let the empty-text case pass with no attribute there.
        ASSERT_TRUE(attribute) << json;
        EXPECT_STREQ(attribute.value(), expected) << json;
    }
}

// Null members and null array items vanish, so tags keeps two of its three items. An empty array
// still leaves its wrapper, as <costs/>. In an object, $text becomes the element's text and the
// other scalars its attributes. Both description and comment become elements even as scalars, the
// number 7 included.
TEST(GameDataJsonToXml, MemberRules) {
    Json object = Json::parse(R"({"catalogue": {
        "id": "c", "hidden": false, "library": true, "missing": null,
        "description": "About", "comment": 7,
        "readme": {"$text": "Read me", "lang": "en"},
        "profiles": [{"id": "p", "characteristics": [{"name": "M", "$text": "6\""}, {"name": "T", "$text": 4}]}],
        "costs": [],
        "tags": ["a", null, 3]
    }})");
    EXPECT_EQ(xmlOf(object),
              R"(<catalogue id="c" hidden="false" library="true"><description>About</description>)"
              R"(<comment>7</comment><readme lang="en">Read me</readme><profiles><profile id="p"><characteristics>)"
              R"(<characteristic name="M">6"</characteristic><characteristic name="T">4</characteristic>)"
              R"(</characteristics></profile></profiles><costs/><tags><tag>a</tag><tag>3</tag></tags></catalogue>)");
}

TEST(GameDataJsonToXml, ARepeatedKeyKeepsItsLastValueAsADecodedObjectWould) {
    auto doc = JsonToXmlConverter::fromText(R"({"catalogue": {"id": "first", "name": "n", "id": "last"}})");
    auto root = doc->document_element();
    EXPECT_STREQ(root.attribute("id").value(), "last");
    // Looking up by name returns the first match, so the count is what rules out a second id
    // attribute further along: one id and one name make two.
    EXPECT_EQ(std::distance(root.attributes_begin(), root.attributes_end()), 2);
}

// Only a scalar description has a rule of its own. An array makes a wrapper whose items take the
// name from childNameFor, and as "description" has no plural ending, wrapper and item are named
// alike.
TEST(GameDataJsonToXml, DescriptionObjectsAndArraysFollowTheGeneralRules) {
    EXPECT_EQ(xmlOf(Json::parse(R"({"catalogue": {"description": {"$text": "x", "a": "1"}}})")),
              R"(<catalogue><description a="1">x</description></catalogue>)");
    EXPECT_EQ(xmlOf(Json::parse(R"({"catalogue": {"description": [{"id": "d"}]}})")),
              R"(<catalogue><description><description id="d"/></description></catalogue>)");
}

TEST(GameDataJsonToXml, KnownWrappersMapToTheirItems) {
    // Shared lists use the item name of their unshared form. The entry for alias matters because
    // the singular rule would cut its final s and give "alia".
    const std::vector<std::pair<const char*, const char*>> table = {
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
        {"alias", "alias"},
        {"associations", "association"},
        {"sharedAssociations", "association"},
        {"associationLinks", "associationLink"},
    };
    Warnings warnings;
    for (const auto& [wrapper, item] : table) EXPECT_EQ(JsonToXmlConverter::childNameFor(wrapper), item) << wrapper;
    // Many of these names would come out right by the singular rule as well. The silence of the
    // log is what shows they were found in the table, since the fallback warns.
    EXPECT_TRUE(warnings.lines.empty());
}

TEST(GameDataJsonToXml, OtherArraysUseTheSingularRuleWithOneWarningPerNameAndProcess) {
    // The warned names are kept for the whole process, so conversions in earlier tests could
    // already have used up a warning expected here.
    JsonToXmlConverter::forgetWarnedNames();
    // A final "ies" becomes "y", otherwise a final "s" is dropped unless it is the whole name, and
    // other names stay as they are. "Costs" lands here because the table is matched by exact case.
    const std::vector<std::pair<const char*, const char*>> cases = {
        {"units", "unit"}, {"categories", "category"}, {"s", "s"}, {"ies", "y"}, {"data", "data"}, {"Costs", "Cost"},
    };
    for (const auto& [name, expected] : cases) {
        Warnings warnings;
        EXPECT_EQ(JsonToXmlConverter::childNameFor(name), expected) << name;
        ASSERT_EQ(warnings.lines.size(), 1u) << name;
        EXPECT_EQ(warnings.lines[0], std::string("JsonToXmlConverter: no wrapper\u2192child mapping for \"") + name +
                                         "\"; falling back to \"" + expected + "\"");
        EXPECT_EQ(JsonToXmlConverter::childNameFor(name), expected) << name;
        EXPECT_EQ(warnings.lines.size(), 1u) << "warned again: " << name;
    }
    // One warning per name, not per item nor per file: every load of the same data converts the
    // same names again.
    Warnings warnings;
    // "units" already warned in the loop above and has not been forgotten, so three files with
    // three items each add one line in total, the one for "extras".
    for (int file = 0; file < 3; ++file) {
        EXPECT_EQ(xmlOf(Json::parse(R"({"catalogue": {"units": [{"id": "a"}], "extras": [{"id": "b"}, {"id": "c"}]}})")),
                  R"(<catalogue><units><unit id="a"/></units><extras><extra id="b"/><extra id="c"/></extras></catalogue>)");
    }
    ASSERT_EQ(warnings.lines.size(), 1u);
    EXPECT_NE(warnings.lines[0].find("\"extras\""), std::string::npos);
    JsonToXmlConverter::forgetWarnedNames();
    JsonToXmlConverter::childNameFor("extras");
    EXPECT_EQ(warnings.lines.size(), 2u) << "forgotten names warn again";
}

// The JSON library's own parse error must not escape: callers get a FormatError. Just the phrase
// "not valid JSON" is checked, which leaves the detail around it free to change.
TEST(GameDataJsonToXml, InvalidJsonTextFailsWithAFormatError) {
    for (const char* text : {"", "{", R"({"catalogue": {"id": "a")", "not json", R"({"catalogue": {"id": 'a'}})"}) {
        try {
            JsonToXmlConverter::fromText(text);
            ADD_FAILURE() << "accepted: " << text;
        } catch (const FormatError& e) {
            EXPECT_NE(std::string(e.what()).find("not valid JSON"), std::string::npos) << e.what();
        }
    }
    auto doc = JsonToXmlConverter::fromText(R"({"gameSystem": {"id": "g"}})");
    EXPECT_STREQ(doc->document_element().name(), "gameSystem");
}

}  // namespace
}  // namespace tallyhorn
