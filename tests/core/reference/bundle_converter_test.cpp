/*
 * Checks the path from a web page to reference tables: finding the script address in the page,
 * turning a JavaScript object literal into JSON text, and parsing a whole bundle into ordered
 * tables. Small tables of cases pin single conversions, while broken bundles pin the failure text
 * and the lines logged on the way. The last test runs a fixture bundle through the whole parse and
 * compares the result with a stored file.
 */
#include "core/reference/bundle_converter.h"

#include "core/util/log.h"
#include "support/test_data.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace tallyhorn {
namespace {

using Json = nlohmann::ordered_json;

struct ConversionCase {
    const char* name;
    std::string literal;
    // Objects of ordered_json compare member by member in order, so a conversion that reorders
    // keys fails too.
    Json expected;
};

TEST(BundleConverter, ConvertsObjectLiterals) {
    // A raw line break and a written-out \n both become two line breaks, so "x\ny" decodes to x, a
    // blank line, y. A backslash that starts no known escape, as in C:\d, survives as a backslash.
    const std::vector<ConversionCase> cases = {
        {"unquoted keys and minified booleans", "{a:!0,b:!1, c:1}", Json::parse(R"({"a":true,"b":false,"c":1})")},
        {"single-quoted text", "{a:'it said \"hi\"'}", Json{{"a", "it said \"hi\""}}},
        {"double-quoted text with apostrophe", "{a:\"Opponent's turn\"}", Json{{"a", "Opponent's turn"}}},
        {"template text", "{a:`one, two`}", Json{{"a", "one, two"}}},
        {"typographic single quotes", "{a:'Warp\u2019s edge'}", Json{{"a", "Warp's edge"}}},
        {"typographic double quotes in a literal", "{a:\"He said \u201Cgo\u201D now\"}", Json{{"a", "He said \"go\" now"}}},
        {"line break in a literal", "{a:\"x\ny\"}", Json{{"a", "x\n\ny"}}},
        {"escaped line break in a literal", "{a:\"x\\ny\"}", Json{{"a", "x\n\ny"}}},
        {"written-out backtick", "{a:\"x\\x60y\"}", Json{{"a", "x`y"}}},
        {"stray backslash", "{a:\"C:\\d\"}", Json{{"a", "C:\\d"}}},
        {"arrays and null", "{a:[1,null,{b:'x'}]}", Json::parse(R"({"a":[1,null,{"b":"x"}]})")},
    };
    for (const auto& c : cases) {
        const std::string converted = BundleConverter::convertObjectLiteral(c.literal);
        Json parsed;
        // The assert ends the test at the first output that isn't JSON, as there is no parsed
        // value left to compare.
        ASSERT_NO_THROW(parsed = Json::parse(converted)) << c.name << ": " << converted;
        EXPECT_EQ(parsed, c.expected) << c.name << ": " << converted;
    }
}

TEST(BundleConverter, FindsTheBundleAddress) {
    const std::string origin = "https://site.test";
    struct Case {
        std::string page;
        std::optional<std::string> expected;
    };
    // A relative address joins the origin with exactly one slash, whether or not it starts with
    // one; an absolute address stays as it is. A script with another name is passed over for a
    // later index one.
    const std::vector<Case> cases = {
        {R"(<script src="/assets/index-abc.js"></script>)", "https://site.test/assets/index-abc.js"},
        {R"(<script src='assets/index-abc.js'>)", "https://site.test/assets/index-abc.js"},
        {R"(<script src="https://cdn.test/x/index.js">)", "https://cdn.test/x/index.js"},
        {R"(<script src="/vendor.js"></script><script src="/index-2.js">)", "https://site.test/index-2.js"},
        {R"(<script src="/index.css"><p>no script</p>)", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(BundleConverter::findBundleAddress(c.page, origin), c.expected) << c.page;
}

std::string failureOf(const std::string& bundle) {
    try {
        (void)BundleConverter::parseBundle(bundle);
    } catch (const std::exception& e) {
        return e.what();
    }
    // Matches none of the expected messages, so a bundle that parses unexpectedly fails the test.
    return "no failure";
}

TEST(BundleConverter, BadBundlesFailWithTheirReason) {
    ScopedLogSink quiet([](LogLevel, std::string_view) {});
    EXPECT_EQ(failureOf("var a={stratagem:[]}"), "Could not find data_version marker");
    EXPECT_EQ(failureOf("x={data_version:3}"), "Could not find data object after data_version");
    // The object after the marker has a detachment list but no stratagem, which is reported apart
    // from a decoding failure.
    EXPECT_NE(failureOf("m={data_version:3};d={detachment:[]}").find("Data does not contain expected structure"),
              std::string::npos);
    EXPECT_NE(failureOf("m={data_version:3};d={stratagem:{},detachment:[]}").find("Failed to parse data: "),
              std::string::npos);
}

TEST(BundleConverter, UndecodableObjectLogsWhereTheParseFailed) {
    std::vector<std::string> lines;
    // The sink writes into lines by reference, so lines is declared first and outlives it. The
    // view is copied into a string to be kept.
    ScopedLogSink capture([&](LogLevel, std::string_view line) { lines.emplace_back(line); });
    // The missing comma between "b" and c makes the object undecodable although both expected keys
    // are there.
    const std::string failure = failureOf("m={data_version:3};d={stratagem:[{a:'x'}],detachment:[\"b\"c]}");
    EXPECT_EQ(failure.rfind("Failed to parse data: ", 0), 0u) << failure;
    auto logged = [&](const std::string& prefix) {
        for (const auto& l : lines)
            if (l.rfind(prefix, 0) == 0) return true;
        return false;
    };
    EXPECT_TRUE(logged("[StratagemService] JSON parse error at position "));
    EXPECT_TRUE(logged("[StratagemService] Context: ..."));
    EXPECT_TRUE(logged("[StratagemService] Detailed context (400 chars): "));
    EXPECT_TRUE(logged("Error parsing data: "));
    // Braces that never close leave the lone "{", which fails to decode the same way.
    EXPECT_EQ(failureOf("m={data_version:3};d={stratagem:[").rfind("Failed to parse data: ", 0), 0u);
}

TEST(BundleConverter, MinifiedFixtureBundleGivesTheGoldenTables) {
    const std::filesystem::path dir = std::filesystem::path(TALLYHORN_TEST_FIXTURES) / "reference";
    const Json tables = BundleConverter::parseBundle(test::readFile(dir / "bundle.js"));
    // The texts are compared exactly, so key order and the compact spacing of dump() count as well
    // as the values.
    EXPECT_EQ(tables.dump(), test::readFile(dir / "processed_data.json"));
    // Sorted keys would put data_version before faction_keyword; finding it last shows that the
    // tables keep their own order.
    EXPECT_EQ(tables.items().begin().key(), "faction_keyword");
    EXPECT_EQ((--tables.end()).key(), "data_version");
}

}  // namespace
}  // namespace tallyhorn
