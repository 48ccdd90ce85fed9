/*
 * Pins down how account data crosses between its wire form and the program's own types. Timestamps
 * split milliseconds into seconds and nanoseconds, document fields turn from type-tagged JSON into
 * DocValue and back, and token payloads are decoded from base64 into claims. The two directions of
 * the document code are not mirror images: some empty values vanish on reading, and some list
 * elements become text on writing. Malformed numbers and tokens surface as FormatError.
 */
#include "core/account/document_value.h"
#include "core/account/jwt_payload.h"
#include "core/account/timestamp.h"
#include "core/util/format_error.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace tallyhorn {
namespace {

TEST(TimestampTest, FromMillisRoundsDown) {
    // Nanoseconds are never negative, so the second is rounded down, not towards zero: -1 ms is
    // second -1 plus 999,000,000 ns. Truncation would give second 0 and a negative rest.
    const struct {
        std::int64_t millis, seconds;
        std::int32_t nanos;
    } cases[] = {{1500, 1, 500'000'000}, {-1, -1, 999'000'000}, {0, 0, 0}, {-1000, -1, 0}, {1'700'000'000'123, 1'700'000'000, 123'000'000}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.millis);
        const Timestamp t = Timestamp::fromMillis(c.millis);
        EXPECT_EQ(t.seconds(), c.seconds);
        EXPECT_EQ(t.nanoseconds(), c.nanos);
        // Going back must give the exact input, also below zero: -1 * 1000 + 999 = -1.
        EXPECT_EQ(t.toMillis(), c.millis);
    }
    EXPECT_EQ(Timestamp(1, 5).toString(), "Timestamp(seconds: 1, nanoseconds: 5)");
    EXPECT_EQ(Timestamp(1, 5), Timestamp(1, 5));
    EXPECT_NE(Timestamp(1, 5), Timestamp(1, 6));
}

TEST(DocumentValueTest, DecodesFields) {
    // Each value is wrapped in a member that names its type, and integers travel as text, which
    // keeps 64-bit values exact in JSON readers that hold numbers as doubles.
    const nlohmann::json fields = nlohmann::json::parse(R"({
        "n": {"nullValue": null},
        "s": {"stringValue": "text"},
        "i": {"integerValue": "42"},
        "d": {"doubleValue": 2.5},
        "b": {"booleanValue": true},
        "m": {"mapValue": {"fields": {"x": {"stringValue": "y"}}}},
        "emptyMap": {"mapValue": {}},
        "emptyList": {"arrayValue": {}},
        "a": {"arrayValue": {"values": [{"integerValue": "1"}, {"arrayValue": {"values": []}}, {"mapValue": {}}]}},
        "t": {"timestampValue": "1970-01-01T00:00:01.500Z"},
        "unknown": {"geoPointValue": {}}
    })");
    const DocValue doc(decodeDocumentFields(fields));
    ASSERT_NE(doc.find("n"), nullptr);
    // A null field is present with no value, unlike the fields below that cannot be found at all.
    EXPECT_TRUE(doc.find("n")->isNone());
    EXPECT_EQ(*doc.find("s"), DocValue("text"));
    EXPECT_EQ(*doc.find("i"), DocValue(std::int64_t{42}));
    EXPECT_EQ(*doc.find("d"), DocValue(2.5));
    EXPECT_EQ(*doc.find("b"), DocValue(true));
    EXPECT_EQ(*doc.find("m")->find("x"), DocValue("y"));
    // Maps without "fields", lists without "values" and types the decoder does not know are left
    // out of the result, so a caller sees them as absent fields.
    EXPECT_EQ(doc.find("emptyMap"), nullptr);
    EXPECT_EQ(doc.find("emptyList"), nullptr);
    EXPECT_EQ(doc.find("unknown"), nullptr);
    // Inside a list nothing may be dropped, or later elements would move up. The inner empty list
    // and the empty map therefore become none values at positions 1 and 2.
    EXPECT_EQ(*doc.find("a"), DocValue(DocValue::List{DocValue(1), DocValue(), DocValue()}));
    EXPECT_EQ(*doc.find("t"), DocValue(Timestamp(1, 500'000'000)));
}

TEST(DocumentValueTest, ABadIntegerFailsTheDocument) {
    // The text must be a number to its end. "4x" is not read as 4, and the bad field is not
    // skipped: the whole decode throws.
    EXPECT_THROW(decodeDocumentFields(nlohmann::json::parse(R"({"i": {"integerValue": "4x"}})")), FormatError);
}

TEST(DocumentValueTest, EncodesFieldsAndNarrowsListElements) {
    const DocValue::Map fields{
        {"none", DocValue()},
        {"s", DocValue("a")},
        {"i", DocValue(7)},
        {"b", DocValue(false)},
        {"t", DocValue(Timestamp::fromMillis(1500))},
        {"l", DocValue(DocValue::List{DocValue(), DocValue("x"), DocValue(DocValue::List{DocValue(1)}),
                                      DocValue(DocValue::Map{{"k", DocValue(1)}})})},
    };
    const nlohmann::json encoded = encodeDocumentFields(fields);
    EXPECT_EQ(encoded["none"], nlohmann::json::parse(R"({"nullValue": null})"));
    EXPECT_EQ(encoded["i"], nlohmann::json::parse(R"({"integerValue": "7"})"));
    EXPECT_EQ(encoded["t"], nlohmann::json::parse(R"({"timestampValue": "1970-01-01T00:00:01.500Z"})"));
    // Elements inside a list are narrowed: none becomes the text "null" and a nested list its text
    // "[1]", while a map keeps its typed fields. Such a list does not read back as it was written.
    EXPECT_EQ(encoded["l"], nlohmann::json::parse(R"({"arrayValue": {"values": [
        {"stringValue": "null"}, {"stringValue": "x"}, {"stringValue": "[1]"},
        {"mapValue": {"fields": {"k": {"integerValue": "1"}}}}]}})"));
    // What is written reads back as the same values.
    EXPECT_EQ(DocValue(decodeDocumentFields(encoded)).find("t")->as<Timestamp>(), Timestamp::fromMillis(1500));
}

TEST(JwtPayloadTest, ReadsClaims) {
    // {"exp":1700000000,"sub":"s1","email":"a@b.c"} with and without padding characters.
    const std::string payload = "eyJleHAiOjE3MDAwMDAwMDAsInN1YiI6InMxIiwiZW1haWwiOiJhQGIuYyJ9";
    const JwtClaims claims = jwtClaimsOf(readJwtPayload("h." + payload + ".sig"));
    EXPECT_EQ(claims.exp, 1'700'000'000);
    EXPECT_EQ(claims.userId, "s1");
    EXPECT_EQ(claims.email, "a@b.c");
    // {"user_id":"u1","sub":"s1"}: user_id wins.
    EXPECT_EQ(jwtClaimsOf(readJwtPayload("h.eyJ1c2VyX2lkIjoidTEiLCJzdWIiOiJzMSJ9")).userId, "u1");
    // An expiry out of any range is held at 2^53 instead of an out-of-range conversion.
    for (const char* exp : {"1e300", "9.3e18"})
        EXPECT_EQ(jwtClaimsOf(nlohmann::json::parse(std::string(R"({"exp": )") + exp + "}")).exp, std::int64_t{1} << 53) << exp;
    // A fractional expiry loses its fraction; it is not rounded up to the next second.
    EXPECT_EQ(jwtClaimsOf(nlohmann::json::parse(R"({"exp": 1700000000.7})")).exp, 1'700'000'000);
    // The URL alphabet has "_" where plain base64 has "/"; it is the value 63 and ends the last of
    // three question marks.
    EXPECT_EQ(decodeBase64Url("Pz8_"), "???");
    // Two characters carry 12 bits, enough for one byte; padding may be there or not.
    EXPECT_EQ(decodeBase64Url("YQ"), "a");
    EXPECT_EQ(decodeBase64Url("YQ=="), "a");
}

TEST(JwtPayloadTest, RefusesMalformedTokens) {
    // These fail at different steps: no payload part, characters outside base64, JSON that is an
    // array instead of an object, and invalid text. Callers still have just one exception type to
    // catch.
    for (const char* token : {"nodots", "h.!!!.s", "h.WzFd.s" /* [1] */, "h./w.s" /* bad UTF-8 */}) {
        SCOPED_TRACE(token);
        EXPECT_THROW(readJwtPayload(token), FormatError);
    }
}

}  // namespace
}  // namespace tallyhorn
