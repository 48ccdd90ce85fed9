// Force codes: the JSON form, packing and reading back, the typed errors and the bounds, force
// links, name cleaning and short data versions.
#include "core/drumvale/force/force_code.h"

#include "core/util/base64.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>

namespace tallyhorn {
namespace {

// A zlib stream of stored (uncompressed) blocks: its unpacked size is exactly the input's, so the
// bounds can be hit to the byte, and any JSON text can be packed without the writer's help.
std::string storedZlib(const std::string& bytes) {
    // The two header bytes name deflate with a 32 KB window. Read as one big-endian number they
    // must be a multiple of 31, and 0x7801 is 30721 = 31 * 991.
    std::string out = "\x78\x01";
    std::size_t pos = 0;
    // The test comes at the end so that empty input still writes one block, of length 0 and marked
    // last; a deflate stream has to hold a final block.
    do {
        // A stored block gives its length in 16 bits, so longer input is split: 70000 bytes become
        // blocks of 65535 and 4465.
        const std::size_t n = std::min<std::size_t>(65535, bytes.size() - pos);
        const bool last = pos + n == bytes.size();
        // Bit 0 marks the last block and the next two bits, both 0, select a stored one, so the
        // whole byte is 1 or 0.
        out.push_back(last ? '\x01' : '\x00');
        // The length goes low byte first and is followed by its one's complement, which an
        // inflater compares before it copies the bytes.
        out.push_back(static_cast<char>(n & 0xFF));
        out.push_back(static_cast<char>(n >> 8));
        out.push_back(static_cast<char>(~n & 0xFF));
        out.push_back(static_cast<char>((~n >> 8) & 0xFF));
        out.append(bytes, pos, n);
        pos += n;
    } while (pos < bytes.size());
    // Adler-32 over the unpacked bytes: the first sum starts at 1, and reducing both at every step
    // keeps them far below the 32-bit range.
    std::uint32_t a = 1, b = 0;
    // The bytes are read as unsigned because a plain char may be signed, and then bytes from 0x80
    // up would be subtracted from the sum.
    for (unsigned char c : bytes) {
        a = (a + c) % 65521;
        b = (b + a) % 65521;
    }
    const std::uint32_t adler = (b << 16) | a;
    // The checksum goes high byte first, the opposite of the block lengths above.
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<char>((adler >> shift) & 0xFF));
    return out;
}

// Builds a code from any text, valid JSON or not, without going through encodeDruForceCode. Base64
// is turned into its URL form by swapping '+' for '-' and '/' for '_' and dropping the '='
// padding.
std::string codeOf(const std::string& json, const std::string& prefix = "DRU1.") {
    std::string text = toBase64(storedZlib(json));
    std::string url;
    for (char c : text)
        if (c != '=') url.push_back(c == '+' ? '-' : c == '/' ? '_' : c);
    return prefix + url;
}

// The name holds quotes and a non-ASCII character, and each unit lacks a different one of its two
// optional values, so escaping and null in either position are covered by one payload.
DruForcePayload samplePayload() {
    return {"abc123", "Iron \"Guard\" ✓", "iron", std::string("north"),
            {{"captain", std::string("axe"), std::nullopt}, {"spearmen", std::nullopt, std::string("banner")}}};
}

// Gives the unit bounds something to count. The keys repeat after seven units, "u0" to "u6", so
// the payload also holds duplicates; a count of 0 gives the smallest base for the size tests.
DruForcePayload payloadOfUnits(int count) {
    DruForcePayload payload{"", "n", "f", std::nullopt, {}};
    for (int i = 0; i < count; ++i) payload.units.push_back({"u" + std::to_string(i % 7), std::nullopt, std::nullopt});
    return payload;
}

TEST(DruForceCodeTest, JsonFormIsCompactOrderedAndNullsAbsentKeys) {
    EXPECT_EQ(samplePayload().toJson().dump(-1, ' ', false),
              R"({"v":1,"d":"abc123","n":"Iron \"Guard\" ✓","f":"iron","s":"north","u":[["captain","axe",null],["spearmen",null,"banner"]]})");
    DruForcePayload bare{"", "", "f", std::nullopt, {}};
    EXPECT_EQ(bare.toJson().dump(), R"({"v":1,"d":"","n":"","f":"f","s":null,"u":[]})");
    EXPECT_EQ((DruForceUnit{"a", std::nullopt, std::string("b")}.toString()), "[a, null, b]");
}

TEST(DruForceCodeTest, EncodedCodeReadsBackWithoutPadding) {
    const DruForcePayload payload = samplePayload();
    const std::string code = encodeDruForceCode(payload);
    EXPECT_TRUE(code.starts_with("DRU1."));
    EXPECT_EQ(code.find('='), std::string::npos);
    EXPECT_EQ(code.find_first_of("+/"), std::string::npos);
    const DruForceCodeRead read = decodeDruForceCode(code);
    // The message is only evaluated when the check fails, which is when an error is expected to be
    // there to dereference.
    ASSERT_TRUE(read.payload) << static_cast<int>(*read.error);
    EXPECT_FALSE(read.error);
    EXPECT_TRUE(read.payload->sameContent(payload));
    // sameContent leaves the data version out, so it has to be compared by itself.
    EXPECT_EQ(read.payload->dataVersion, payload.dataVersion);
}

TEST(DruForceCodeTest, CodeIsFoundInsideMessagesAndLinks) {
    const std::string code = encodeDruForceCode(samplePayload());
    // A space, '&', '.' and ')' each follow the code in one of the texts, and none of them may be
    // taken as part of it.
    for (const std::string& text : {"Try my list: " + code + " - good luck!", "https://x.example/import?dru=" + code + "&y=1",
                                    code + ".", "(" + code + ")"}) {
        const auto found = findDruForceCode(text);
        ASSERT_TRUE(found) << text;
        EXPECT_EQ(found->code, code);
        EXPECT_EQ(found->version, 1);
        EXPECT_TRUE(decodeDruForceCode(text).payload) << text;
    }
    // substr(5) cuts off "DRU1.", so only the case of the prefix differs from a code that reads.
    EXPECT_FALSE(looksLikeDruForceCode("dru1." + code.substr(5)));
}

TEST(DruForceCodeTest, ReadingGivesTheTypedErrors) {
    const std::string valid = encodeDruForceCode(samplePayload());
    const std::string rest = valid.substr(5);
    // This text is a good payload by itself, so in the case that wraps it in an array the outer
    // shape is all that is wrong.
    const std::string payloadJson = R"({"v":1,"d":"","n":"n","f":"f","s":null,"u":[]})";
    struct Case {
        std::string text;
        DruForceCodeError error;
    };
    // The cases follow the order of the checks. The prefix version is judged before the body, so
    // "DRU999.abc" is newer rather than corrupt, while 0 and a leading zero are corrupt even
    // before a good body. A body that does not unpack or parse is corrupt; one that parses but has
    // a missing or mistyped member is badShape. An inner "v" of 2 counts as newer even behind
    // "DRU1.".
    const Case cases[] = {
        {"no code here", DruForceCodeError::notACode},
        {"dru1." + rest, DruForceCodeError::notACode},
        {"DRU2." + rest, DruForceCodeError::newerVersion},
        {"DRU999.abc", DruForceCodeError::newerVersion},
        {"DRU0." + rest, DruForceCodeError::corrupt},
        {"DRU01." + rest, DruForceCodeError::corrupt},
        {"DRU1.abc", DruForceCodeError::corrupt},
        {"DRU1." + std::string(4092, 'A'), DruForceCodeError::corrupt},
        {codeOf("not json"), DruForceCodeError::corrupt},
        {codeOf("\"\xff\""), DruForceCodeError::corrupt},
        {codeOf(R"({"v":2,"d":"","n":"n","f":"f","u":[]})"), DruForceCodeError::newerVersion},
        {codeOf(R"({"v":"1","d":"","n":"n","f":"f","u":[]})"), DruForceCodeError::badShape},
        {codeOf(R"({"v":0,"d":"","n":"n","f":"f","u":[]})"), DruForceCodeError::badShape},
        {codeOf(R"({"v":1,"n":"n","f":"f","u":[]})"), DruForceCodeError::badShape},
        {codeOf(R"({"v":1,"d":"","n":"n","f":"f","s":3,"u":[]})"), DruForceCodeError::badShape},
        {codeOf(R"({"v":1,"d":"","n":"n","f":"f","u":{}})"), DruForceCodeError::badShape},
        {codeOf(R"({"v":1,"d":"","n":"n","f":"f","u":[["a",null]]})"), DruForceCodeError::badShape},
        {codeOf(R"({"v":1,"d":"","n":"n","f":"f","u":[[1,null,null]]})"), DruForceCodeError::badShape},
        {codeOf(R"({"v":1,"d":"","n":"n","f":"f","u":[["a",2,null]]})"), DruForceCodeError::badShape},
        {codeOf("[" + payloadJson + "]"), DruForceCodeError::badShape},
        // The writer sets no bound of its own; the reader refuses more than 240 units.
        {encodeDruForceCode(payloadOfUnits(241)), DruForceCodeError::badShape},
    };
    for (const Case& c : cases) {
        const DruForceCodeRead read = decodeDruForceCode(c.text);
        // Some of these codes run to thousands of characters, so a failure message shows just the
        // first 80.
        EXPECT_FALSE(read.payload) << c.text.substr(0, 80);
        // This must stop the test when there is no error, as the next check dereferences it.
        ASSERT_TRUE(read.error) << c.text.substr(0, 80);
        EXPECT_EQ(*read.error, c.error) << c.text.substr(0, 80);
    }
}

TEST(DruForceCodeTest, LenientShapesThatStillRead) {
    struct Case {
        std::string json;
        std::size_t units;
        std::optional<std::string> subfaction;
    };
    // The version is compared as a number, so 1.0 passes as 1, and leaving out "s" reads the same
    // as null.
    const Case cases[] = {
        {R"({"v":1.0,"d":"","n":"n","f":"f","u":[]})", 0, std::nullopt},
        {R"({"v":1,"d":"","n":" n ","f":"f","s":"sub","u":[["a","b","c",4,{}]]})", 1, "sub"},
    };
    for (const Case& c : cases) {
        const DruForceCodeRead read = decodeDruForceCode(codeOf(c.json));
        ASSERT_TRUE(read.payload) << c.json.substr(0, 80);
        EXPECT_EQ(read.payload->units.size(), c.units);
        EXPECT_EQ(read.payload->subfaction, c.subfaction);
    }
    // 240 is the largest count that reads; the error cases hold its neighbour, 241.
    EXPECT_EQ(decodeDruForceCode(encodeDruForceCode(payloadOfUnits(240))).payload->units.size(), 240u);
    // Read exactly as written: nothing trimmed, the fourth value of a unit ignored.
    const auto read = decodeDruForceCode(codeOf(cases[1].json));
    EXPECT_EQ(read.payload->name, " n ");
    EXPECT_EQ(read.payload->units[0], (DruForceUnit{"a", std::string("b"), std::string("c")}));
}

TEST(DruForceCodeTest, LengthAndUnpackedSizeAreBounded) {
    // A name that packs well makes the JSON text exactly as long as wanted.
    const std::size_t overhead = payloadOfUnits(0).toJson().dump().size() - 1;
    // The base text is 46 bytes with its one-letter name, so the overhead is 45, and each 'x' adds
    // exactly one byte because it needs no escape.
    const auto ofUnpackedSize = [&](std::size_t bytes) {
        DruForcePayload payload = payloadOfUnits(0);
        payload.name = std::string(bytes - overhead, 'x');
        EXPECT_EQ(payload.toJson().dump().size(), bytes);
        return encodeDruForceCode(payload);
    };
    // The bound is inclusive: a text of exactly the maximum reads, and one byte more is refused as
    // corrupt.
    EXPECT_TRUE(decodeDruForceCode(ofUnpackedSize(kDruForceCodeMaxUnpacked)).payload);
    EXPECT_EQ(decodeDruForceCode(ofUnpackedSize(kDruForceCodeMaxUnpacked + 1)).error, DruForceCodeError::corrupt);

    // Spaces after a JSON value are allowed, so this text can be lengthened without changing what
    // it says. They are packed as stored blocks, since real compression would shrink them away.
    const std::string json = R"({"v":1,"d":"","n":"n","f":"f","u":[]})";

    // Stored blocks add 11 bytes; 3068 packed bytes make a 4091-character body, 3069 one of 4092.
    const auto codeOfLength = [&](std::size_t jsonBytes) { return codeOf(json + std::string(jsonBytes - json.size(), ' ')); };
    // 3057 + 11 = 3068 bytes, which is 1022 groups of three and two bytes over: 4088 + 3 = 4091
    // characters, and 4096 with the prefix.
    const std::string longest = codeOfLength(3057);
    ASSERT_EQ(longest.size(), kDruForceCodeMaxLength);
    EXPECT_TRUE(decodeDruForceCode(longest).payload);
    // One more space completes the last group, giving 4092 characters and 4097 with the prefix.
    // The payload is unchanged, so length is the only ground for refusing it.
    const std::string tooLong = codeOfLength(3058);
    ASSERT_EQ(tooLong.size(), kDruForceCodeMaxLength + 1);
    EXPECT_EQ(decodeDruForceCode(tooLong).error, DruForceCodeError::corrupt);
}

TEST(DruForceCodeTest, ContentComparisonsIgnoreTheDataVersionButNotUnitOrder) {
    const DruForcePayload a = samplePayload();
    DruForcePayload b = a;
    b.dataVersion = "ffffff";
    EXPECT_TRUE(a.sameContent(b));
    std::swap(b.units[0], b.units[1]);
    EXPECT_FALSE(a.sameUnits(b));
    // Each check starts again from an untouched copy, so that one difference at a time is
    // compared.
    b = a;
    b.units[1].upgrade.reset();
    EXPECT_FALSE(a.sameUnits(b));
    b = a;
    b.subfaction.reset();
    // The subfaction counts as content but not as part of the units.
    EXPECT_TRUE(a.sameUnits(b));
    EXPECT_FALSE(a.sameContent(b));
}

TEST(DruForceCodeTest, ShortLinksAreFoundOnTheDomainAndItsSubdomains) {
    struct Case {
        std::string text;
        std::optional<std::string> id;
    };
    // Ids of 8 to 16 characters are found: 16 passes, while 17 and 7 do not, and the longer one is
    // not cut down to fit. Host and path match in either case, but the id keeps the case it was
    // written in. The scheme may be absent, and the dot in the domain matches only a dot.
    const Case cases[] = {
        {"https://drumvale.com/f/AbCd1234", "AbCd1234"},
        {"HTTPS://DRUMVALE.COM/F/ABCD1234?ref=x", "ABCD1234"},
        {"see stage.drumvale.com/f/abcdefgh12345678/", "abcdefgh12345678"},
        {"https://drumvale.com/f/abcdefgh123456789", std::nullopt},
        {"https://drumvale.com/f/abc1234", std::nullopt},
        {"https://drumvaleXcom/f/abcd1234", std::nullopt},
        {"https://drumvale.com/g/abcd1234", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(findDruForceLinkId(c.text), c.id) << c.text;
    EXPECT_TRUE(holdsDruForce("https://drumvale.com/f/abcd1234"));
    // Only the form is judged here: a body of three characters is enough, though it need not
    // decode.
    EXPECT_TRUE(holdsDruForce("DRU1.eJw"));
    EXPECT_FALSE(holdsDruForce("https://drumvale.com/f/abc"));
    EXPECT_TRUE(isDruForceLinkId("abcd1234"));
    EXPECT_FALSE(isDruForceLinkId("abcd123"));
    // The whole text has to be an id, so a trailing slash, which the link search accepts, is
    // refused here.
    EXPECT_FALSE(isDruForceLinkId("abcd1234/"));
    EXPECT_FALSE(isDruForceLinkId("abcd-1234"));
    EXPECT_EQ(druForcePageLink("DRU1.x_y-z", "https://drumvale.com"), "https://drumvale.com/force?c=DRU1.x_y-z");
}

TEST(DruForceCodeTest, NamesAreCleanedForShowingAndSending) {
    std::string emoji70;
    for (int i = 0; i < 70; ++i) emoji70 += "😀";
    std::string emoji64;
    for (int i = 0; i < 64; ++i) emoji64 += "😀";
    struct Case {
        std::string name;
        std::string cleaned;
    };
    // Runs of spaces, control characters, zero-width and direction marks become one space, and the
    // ends are trimmed. The limit is 64 code points, not bytes, so 64 emoji of four bytes each
    // survive whole. In the last case the text collapses to 65 characters, the cut at 64 leaves a
    // space at the end, and that goes too, leaving 63.
    const Case cases[] = {
        {"  Iron   Guard  ", "Iron Guard"},
        {"Iron\tGuard\n\u00a0 Host", "Iron Guard Host"},
        {"Iron\u200bGuard", "Iron Guard"},
        {"\u202eevil\u2066name\u2069", "evil name"},
        {std::string("a\0b", 3), "a b"},
        {"\u200b\u200b\u200b", "fallback"},
        {"", "fallback"},
        {emoji70, emoji64},
        {std::string(63, 'x') + "  y", std::string(63, 'x')},
    };
    for (const Case& c : cases) EXPECT_EQ(cleanDruForceName(c.name, "fallback"), c.cleaned) << c.name;
}

TEST(DruForceCodeTest, ShortDataVersions) {
    EXPECT_EQ(druShortDataVersion(std::nullopt), "");
    EXPECT_EQ(druShortDataVersion(std::string("abc")), "abc");
    // The "sha256:" prefix is removed before the first six characters are taken; other text, such
    // as "v2026.10.01", is simply cut at six.
    EXPECT_EQ(druShortDataVersion(std::string("sha256:0123456789abcdef")), "012345");
    EXPECT_EQ(druShortDataVersion(std::string("v2026.10.01")), "v2026.");
    EXPECT_EQ(druShortDataVersion(std::string("sha256:")), "");
}

}  // namespace
}  // namespace tallyhorn
