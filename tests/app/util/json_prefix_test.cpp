/*
 * Feeds whole, cut and garbled JSON to the prefix reader and compares what it keeps, as compact
 * text, with the expected remainder. Reading stops at the first fault, so good records after it
 * are lost too.
 */
#include "app/util/json_prefix.h"

#include "app/util/json.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace tallyhorn {
namespace {

TEST(JsonPrefixTest, KeepsWhatWasCompleteBeforeTheFault) {
    struct Case {
        const char* what;
        const char* text;
        // How many levels below the root an unfinished container is still kept with its finished
        // members. At 1 a cut list "r" keeps its whole records; at 0 only the root survives, so
        // the same list is dropped and {} remains.
        std::size_t keptDepth;
        const char* read;  // compact JSON of what is kept
        bool complete;
    };
    const Case cases[] = {
        {"a whole text", R"({"r":[{"a":1},{"b":2}],"o":"u"})", 1, R"({"r":[{"a":1},{"b":2}],"o":"u"})", true},
        {"cut inside the second record", R"({"r":[{"a":1},{"b":{"c":)", 1, R"({"r":[{"a":1}]})", false},
        {"cut two bytes short", R"({"r":[{"a":1}],"d":{"x":"2024-01-01","y":"2024)", 1, R"({"r":[{"a":1}],"d":{"x":"2024-01-01"}})", false},
        {"cut after a key", R"({"r":[{"a":1}],"o":)", 1, R"({"r":[{"a":1}]})", false},
        {"a record deeper than kept is dropped whole", R"({"r":[{"a":1},{"b":2)", 0, R"({})", false},
        {"garbage after a whole value", R"({"r":[]} trailing)", 1, R"({"r":[]})", false},
        {"garbage in the middle", R"({"r":[{"a":1},#,{"b":2}]})", 1, R"({"r":[{"a":1}]})", false},
        {"nothing readable", "#", 1, "null", false},
        {"a root list", R"([{"a":1},{"b")", 0, R"([{"a":1}])", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Starts non-empty, so a whole text passes only if the reader clears it.
        std::string error = "stale";
        const Json read = readJsonPrefix(c.text, c.keptDepth, error);
        EXPECT_EQ(compactJson(read), c.read);
        EXPECT_EQ(error.empty(), c.complete) << error;
    }
}

}  // namespace
}  // namespace tallyhorn
