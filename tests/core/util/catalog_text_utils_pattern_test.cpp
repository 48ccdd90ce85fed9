// The catalogue text passes are hand-written scans; these tests hold them to the regular
// expressions they stand for, on random text and on the rule texts of real catalogues.
#include "core/util/catalog_text_utils.h"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "support/test_data.h"

namespace tallyhorn {
namespace {

// A compiled pattern and a replace-all with it.
class Pattern {
public:
    Pattern(const char* pattern, uint32_t options) {
        int error = 0;
        PCRE2_SIZE offset = 0;
        code_ = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern), PCRE2_ZERO_TERMINATED, options, &error, &offset,
                              nullptr);
        EXPECT_NE(code_, nullptr) << pattern;
    }
    ~Pattern() { pcre2_code_free(code_); }

    std::string replaceAll(const std::string& subject, const std::string& with) const {
        std::vector<PCRE2_UCHAR> out(subject.size() * 2 + 16);
        PCRE2_SIZE length = out.size();
        const int rc = pcre2_substitute(code_, reinterpret_cast<PCRE2_SPTR>(subject.data()), subject.size(), 0,
                                        PCRE2_SUBSTITUTE_GLOBAL | PCRE2_SUBSTITUTE_LITERAL, nullptr, nullptr,
                                        reinterpret_cast<PCRE2_SPTR>(with.data()), with.size(), out.data(), &length);
        EXPECT_GE(rc, 0) << subject;
        return rc < 0 ? std::string() : std::string(reinterpret_cast<const char*>(out.data()), length);
    }

private:
    pcre2_code* code_ = nullptr;
};

// The glyph table as patterns. Without PCRE2_UCP "\s" is ASCII white space; the random texts
// below use only that, so the comparison is exact for them.
std::string normalizeByPatterns(const std::string& text) {
    static const Pattern selector("\\x{FE0F}", PCRE2_UTF);
    static const Pattern black("[\\x{25AA}\\x{25FE}\\x{25FC}\\x{2B1B}]", PCRE2_UTF);
    static const Pattern white("[\\x{25AB}\\x{25FD}\\x{25FB}\\x{2B1C}]", PCRE2_UTF);
    static const Pattern ins("<\\s*/?\\s*ins\\s*>", PCRE2_UTF | PCRE2_CASELESS);
    std::string s = selector.replaceAll(text, "");
    s = black.replaceAll(s, "\xE2\x96\xA0");
    s = white.replaceAll(s, "\xE2\x97\xA6");
    return ins.replaceAll(s, "**");
}

std::string bulletsByPattern(const std::string& text) {
    static const Pattern bullet("(?<=[:.]) - (?=[A-Z*^+\\[])", 0);
    return bullet.replaceAll(text, "\n- ");
}

std::string randomText(std::mt19937& rng, const std::vector<std::string>& alphabet, std::size_t maxLength) {
    std::uniform_int_distribution<std::size_t> len(0, maxLength);
    std::uniform_int_distribution<std::size_t> pick(0, alphabet.size() - 1);
    std::string s;
    for (std::size_t n = len(rng); n > 0; --n) s += alphabet[pick(rng)];
    return s;
}

TEST(CatalogTextPatternTest, GlyphScanMatchesThePatternsOnRandomText) {
    const std::vector<std::string> alphabet = {
        "<", ">", "/", " ", "\t", "\n", "i", "I", "n", "N", "s", "S", "x", "*",
        "\xEF\xB8\x8F", "\xE2\x96\xAA", "\xE2\x97\xBD", "\xE2\xAC\x9B", "\xE2\xAC\x9C", "\xE2\x80\x99", "\xE2\x96\xA0"};
    std::mt19937 rng(20240611);
    for (int i = 0; i < 30000; ++i) {
        const std::string text = randomText(rng, alphabet, 14);
        ASSERT_EQ(CatalogTextUtils::normalizeGlyphs(text), normalizeByPatterns(text)) << text;
    }
}

TEST(CatalogTextPatternTest, BulletScanMatchesThePatternOnRandomText) {
    const std::vector<std::string> alphabet = {" ", "-", ":", ".", ",", "A", "z", "*", "^", "+", "[", "]", "\n"};
    std::mt19937 rng(7);
    for (int i = 0; i < 30000; ++i) {
        const std::string text = randomText(rng, alphabet, 16);
        ASSERT_EQ(CatalogTextUtils::restoreFlattenedBullets(text), bulletsByPattern(text)) << text;
    }
}

TEST(CatalogTextPatternTest, ScansMatchThePatternsOnRealCatalogues) {
    TALLYHORN_REQUIRE_GAME_DATA(dir, "wh40k-10e");
    int files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        if (entry.path().extension() != ".cat" && entry.path().extension() != ".gst") continue;
        if (++files > 12) break;  // a sample keeps the test quick
        const std::string content = test::readFile(entry.path());
        // Whole lines stand in for rule and characteristic texts.
        std::size_t start = 0;
        while (start < content.size()) {
            std::size_t end = content.find('\n', start);
            if (end == std::string::npos) end = content.size();
            const std::string line = content.substr(start, end - start);
            start = end + 1;
            ASSERT_EQ(CatalogTextUtils::restoreFlattenedBullets(line), bulletsByPattern(line)) << line;
            // Beyond ASCII the patterns' "\s" here is narrower than the scan's; such lines are skipped.
            if (line.find("\xC2\x85") == std::string::npos && line.find("\xC2\xA0") == std::string::npos) {
                ASSERT_EQ(CatalogTextUtils::normalizeGlyphs(line), normalizeByPatterns(line)) << line;
            }
        }
    }
    EXPECT_GT(files, 0);
}

}  // namespace
}  // namespace tallyhorn
