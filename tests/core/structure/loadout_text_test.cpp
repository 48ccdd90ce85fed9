#include <gtest/gtest.h>

#include "core/structure/loadout_text.h"

namespace tallyhorn {
namespace {

// "key=[a,b][][c];key2=..." so that a case states the whole parse in one line.
std::string describe(const StoredLoadout& stored) {
    std::string out;
    for (const auto& [key, rows] : stored) {
        if (!out.empty()) out += ';';
        out += key + "=";
        for (const auto& row : rows) {
            out += '[';
            for (std::size_t i = 0; i < row.size(); ++i) out += (i ? "," : "") + row[i];
            out += ']';
        }
    }
    return out;
}

struct ParseCase {
    const char* text;
    const char* parsed;
};

class LoadoutTextParse : public ::testing::TestWithParam<ParseCase> {};

TEST_P(LoadoutTextParse, ReadsTheRowsOrSkipsWhatIsMalformed) {
    EXPECT_EQ(describe(LoadoutText::parse(std::string_view(GetParam().text))), GetParam().parsed);
}

INSTANTIATE_TEST_SUITE_P(
    LoadoutText, LoadoutTextParse,
    ::testing::Values(
        ParseCase{"", ""},
        ParseCase{"g:G7=K1+K2|K1|", "g:G7=[K1,K2][K1][]"},
        ParseCase{"g:X=A|A", "g:X=[A][A]"},
        ParseCase{"g:X=A;u:B=B|", "g:X=[A];u:B=[B][]"},
        // Empty item keys add nothing; an empty row is a model without items.
        ParseCase{"g:X=A++A|+|", "g:X=[A,A][][]"},
        ParseCase{"g:X=", "g:X=[]"},
        ParseCase{"g:X=|||", "g:X=[][][][]"},
        // Entries without "=" or starting with "=" are ignored, the rest is kept.
        ParseCase{"no equals sign;g:X=A", "g:X=[A]"},
        ParseCase{"=A|B;g:X=B", "g:X=[B]"},
        ParseCase{"=", ""},
        ParseCase{";;;", ""},
        ParseCase{"g:X=A;;g:Y=B;", "g:X=[A];g:Y=[B]"},
        // A later entry with the same key replaces the earlier one.
        ParseCase{"g:X=A|A;g:Y=C;g:X=B|B", "g:X=[B][B];g:Y=[C]"},
        // Only the first "=" separates the key; the rest belongs to the rows.
        ParseCase{"g:X==A|b=c", "g:X=[=A][b=c]"},
        ParseCase{"u:Épée=Épée+Épée|", "u:Épée=[Épée,Épée][]"}),
    [](const auto& info) { return "Case" + std::to_string(info.index); });

TEST(LoadoutText, NullTextReadsAsNoArrangement) {
    EXPECT_TRUE(LoadoutText::parse(std::nullopt).empty());
}

TEST(LoadoutText, WritesEntriesInOrderWithOneBarFewerThanModels) {
    StoredLoadout stored;
    stored.set("g:G7", {{"K1", "K2"}, {"K1"}, {}});
    stored.set("u:P", {{}, {}, {"P"}});
    EXPECT_EQ(LoadoutText::write(stored), "g:G7=K1+K2|K1|;u:P=||P");
    EXPECT_EQ(LoadoutText::write(StoredLoadout{}), "");
}

TEST(LoadoutText, WrittenTextReadsBackToTheSameRows) {
    StoredLoadout stored;
    stored.set("g:a1-b2", {{"x", "x", "y"}, {}, {"z"}, {}});
    stored.set("u:w", {{"w"}, {"w"}, {}, {}});
    EXPECT_EQ(LoadoutText::parse(LoadoutText::write(stored)), stored);
}

}  // namespace
}  // namespace tallyhorn
