// Characteristic value arithmetic of profile modifiers.

#include <gtest/gtest.h>

#include <vector>

#include "core/rules/profile_modifier_service.h"
#include "core/util/log.h"

namespace tallyhorn {
namespace {

using PMS = ProfileModifierService;

// One modifier applied to one characteristic. The texts are passed on as they stand, and warnings
// is the exact number of warnings the call may log, so a value that is right but noisier than
// before still fails.
struct ArithmeticCase {
    const char* characteristic;
    const char* value;
    const char* type;      // "increment" or "decrement"
    const char* amount;
    const char* expected;
    int warnings;
    const char* note;
};

// Rows marked "mended" differ from the plain numeric reading, which lost what the value meant:
// a roll target kept its "+" only for WS and BS, and a dice expression turned into a bare number.
const ArithmeticCase arithmeticCases[] = {
    {"Sv", "3+", "increment", "1", "4+", 0, "mended: was 4"},
    {"Ld", "6+", "decrement", "1", "5+", 0, "mended: was 5"},
    {"Sv", "2+", "decrement", "1", "2+", 0, "mended: held at 2+"},
    {"Ld", "7+", "increment", "1", "8+", 0, "no upper hold outside WS and BS"},
    {"BS", "3+", "increment", "1", "4+", 0, ""},
    {"WS", "2+", "decrement", "1", "2+", 0, "held at 2"},
    {"WS", "6+", "increment", "2", "6+", 0, "held at 6"},
    {"WS", "-", "increment", "1", "6+", 0, ""},
    {"A", "D6", "increment", "1", "D6+1", 0, ""},
    {"A", "D6+1", "increment", "2", "D6+3", 0, ""},
    {"A", "D6", "decrement", "1", "D6-1", 0, "mended: was -1 with a warning"},
    {"A", "D6+1", "decrement", "1", "D6", 0, "mended"},
    {"A", "2D6", "increment", "1", "2D6+1", 0, "mended: was 1 with three warnings"},
    {"D", "D3+3", "decrement", "1", "D3+2", 0, "mended"},
    {"Range", "12\"", "increment", "6", "18\"", 0, ""},
    {"M", "6\"", "decrement", "2", "4\"", 0, ""},
    {"Ld", "", "increment", "2", "2", 1, ""},
    {"A", "1.5", "increment", "1.5", "0", 3, "neither reads as a whole number"},
    {"S", "4", "increment", "1", "5", 0, ""},
    {"OC", "2", "decrement", "2", "0", 0, ""},
};

// The shape of the value steers the arithmetic. A roll target keeps its plus, inches keep their
// mark, and dice keep their expression while the flat part changes: D6+1 less 1 is D6, with no
// "+0" left behind. WS and BS stay between 2+ and 6+, so WS 6+ raised by 2 remains 6+, whereas Ld
// 7+ may rise to 8+.
TEST(RulesCharacteristic, IncrementAndDecrementKeepTheMeaningOfTheValue) {
    for (const auto& c : arithmeticCases) {
        int warnings = 0;
        // Created anew for each row so that counts do not run together, and declared after the
        // counter it refers to, so it is gone before the counter is. The comparison adds 1 for a
        // warning and 0 for another level.
        ScopedLogSink sink([&](LogLevel level, std::string_view) { warnings += level == LogLevel::warning; },
                           LogLevel::warning);
        Characteristic ch(c.characteristic, "t", c.value);
        Modifier m(c.type, c.amount, c.characteristic);
        if (std::string(c.type) == "increment")
            PMS::applyIncrementModifier(ch, m);
        else
            PMS::applyDecrementModifier(ch, m);
        EXPECT_EQ(ch.value, c.expected) << c.characteristic << " " << c.value << " " << c.type << " " << c.amount
                                        << " (" << c.note << ")";
        EXPECT_EQ(warnings, c.warnings) << c.characteristic << " " << c.value;
    }
}

// One edit of a keyword list. For a replace, arg is the keyword looked for and value what takes
// its place, an empty value removing it; position narrows down which one is meant. An append uses
// the value alone.
struct KeywordStep {
    const char* type;
    const char* value;
    std::optional<std::string> arg;
    std::optional<std::int64_t> position;
};

// Appending a keyword that is already there leaves the text alone but is counted. That count
// matters later: after such an append, removing Imperium at position -1 uses up the counted
// duplicate, so the visible keyword stays and the count returns to 0. With position 2, "Infantry,
// Imperium" is left as it is, while "Infantry, Imperium, Imperium" loses one.
TEST(RulesCharacteristic, KeywordListOperations) {
    struct Case {
        const char* start;
        std::vector<KeywordStep> steps;
        const char* expected;
        int suppressedImperium;
    } cases[] = {
        {"Infantry, Character, Imperium", {{"replace", "Epic Hero", "Character", std::nullopt}},
         "Infantry, Epic Hero, Imperium", 0},
        {"Infantry, Character, Imperium", {{"replace", "", "Character", std::nullopt}}, "Infantry, Imperium", 0},
        {"Infantry, Imperium", {{"append", "Imperium", std::nullopt, std::nullopt}}, "Infantry, Imperium", 1},
        {"Infantry, Imperium",
         {{"append", "Imperium", std::nullopt, std::nullopt}, {"replace", "", "Imperium", -1}},
         "Infantry, Imperium", 0},
        {"Infantry, Imperium", {{"replace", "", "Imperium", 2}}, "Infantry, Imperium", 0},
        {"Infantry, Imperium, Imperium", {{"replace", "", "Imperium", 2}}, "Infantry, Imperium", 0},
    };
    for (const auto& c : cases) {
        // The same object goes through all steps of a case, because the count of suppressed
        // appends lives on it and not in the text.
        Characteristic ch("Keywords", "k", c.start);
        for (const auto& step : c.steps) {
            Modifier m(step.type, step.value, "Keywords");
            m.arg = step.arg;
            m.position = step.position;
            if (std::string(step.type) == "append")
                PMS::applyAppendModifier(ch, m);
            else
                PMS::applyReplaceModifier(ch, m);
        }
        EXPECT_EQ(ch.value, c.expected) << c.start;
        // Looked up with find so that the check adds no entry; a missing entry and a count of 0
        // mean the same here.
        auto it = ch.suppressedDuplicateAppends.find("Imperium");
        EXPECT_EQ(it == ch.suppressedDuplicateAppends.end() ? 0 : it->second, c.suppressedImperium) << c.start;
    }

    Characteristic ch("Keywords", "k", "Infantry");
    // An append may hold several keywords, and each is judged by itself. Fly is new, so it is
    // added and marked as modified; Infantry is a duplicate, so it is counted and left unmarked.
    PMS::applyAppendModifier(ch, Modifier("append", "Fly, Infantry", "Keywords"));
    EXPECT_EQ(ch.value, "Infantry, Fly");
    EXPECT_EQ(ch.suppressedDuplicateAppends["Infantry"], 1);
    EXPECT_TRUE(ch.isTokenModified("Fly"));
    EXPECT_FALSE(ch.isTokenModified("Infantry"));
}

TEST(RulesCharacteristic, SetReplaceAndAppendOnPlainValues) {
    Characteristic set("Sv", "t", "3+");
    PMS::applySetModifier(set, Modifier("set", "", "Sv"));
    EXPECT_EQ(set.value, "") << "a set with an empty value empties it";

    Characteristic guarded("Sv", "t", "3+");
    Modifier replace("replace", "2+", "Sv");
    // With arg present, a replace is conditional on the current value. "4+" does not match "3+",
    // so nothing happens until arg is changed to the value really held.
    replace.arg = "4+";
    PMS::applyReplaceModifier(guarded, replace);
    EXPECT_EQ(guarded.value, "3+") << "arg does not match the value";
    replace.arg = "3+";
    PMS::applyReplaceModifier(guarded, replace);
    EXPECT_EQ(guarded.value, "2+");
    EXPECT_TRUE(guarded.isTokenModified("2+"));

    // On a plain value the text is joined directly, with no comma or blank, and "+0" is kept as
    // written instead of being worked out.
    Characteristic dice("A", "t", "D6");
    PMS::applyAppendModifier(dice, Modifier("append", "+0", "A"));
    EXPECT_EQ(dice.value, "D6+0");
    // Appending to an empty value simply fills it, and no token is marked as modified.
    Characteristic empty("A", "t", "");
    PMS::applyAppendModifier(empty, Modifier("append", "Lance", "A"));
    EXPECT_EQ(empty.value, "Lance");
    EXPECT_TRUE(empty.modifiedTokens.empty());
}

// Signed parts are added up: "2+1" gives 3 and "4, +1" gives 5, while a plus with no digits after
// it adds nothing. An empty text reads as 0 just as "0" does, so callers that need to tell them
// apart must look at the text.
TEST(RulesCharacteristic, NumericReading) {
    EXPECT_EQ(PMS::extractNumericValue("3+"), 3);
    EXPECT_EQ(PMS::extractNumericValue("2+1"), 3);
    EXPECT_EQ(PMS::extractNumericValue("12\""), 12);
    EXPECT_EQ(PMS::extractNumericValue("4, +1"), 5);
    EXPECT_EQ(PMS::extractNumericValue("0"), 0);
    EXPECT_EQ(PMS::extractNumericValue(""), 0);
    // Pieces are trimmed and empty ones dropped, so doubled or trailing commas leave no blank
    // keyword behind.
    EXPECT_EQ(PMS::normalizeKeywordList(" a,, b ,c,"), "a, b, c");
}

}  // namespace
}  // namespace tallyhorn
