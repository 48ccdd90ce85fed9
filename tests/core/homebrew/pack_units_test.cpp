/*
 * Pins the JSON form of homebrew units and the answers a unit derives from its model counts, size
 * options and categories. A filled unit goes through toJson, text and back to check key order and
 * that nothing is lost, while small literal texts cover defaults, omitted keys, unknown keys and
 * reads that must throw FormatError. Table-driven tests then check the effective model counts and
 * the single-model rule, each row building a fresh unit. The sizeOption helper supplies options to
 * both the filled unit and those tables.
 */
#include "core/homebrew/hb_unit.h"
#include "core/util/format_error.h"

#include "pack_test_support.h"

#include <gtest/gtest.h>

namespace tallyhorn {
namespace {

using test::Json;
using test::keysOf;
using test::parse;

// Sets just the counts, so the option's other fields, such as its name and pts, keep their
// defaults unless the caller changes them afterwards.
HbSizeOption sizeOption(std::vector<HbSizeCount> counts) {
    HbSizeOption o;
    o.counts = std::move(counts);
    return o;
}

// A unit with every list filled, so that a round trip touches every record of the unit side.
HbUnit fullUnit() {
    HbUnit u;
    u.name = "Boyz";
    u.replacesEntryId = "official-boyz";
    u.replacesName = "Boyz";
    u.categories = {"Infantry", "Battleline"};
    u.keywords = {"Mob"};
    u.abilities = {HbAbility{.name = "Get Stuck In", .description = "Sustained Hits 1 in melee."}};
    u.coreAbilities = {"Scouts 6\""};
    u.conditionalRules = {HbConditionalRule{"Lone Operative", "Warboss"}};
    u.factionRules = {"Waaagh!"};
    HbWeapon choppa;
    choppa.name = "Choppa";
    // Indexing adds no element, so this relies on a newly constructed weapon already having at
    // least one profile.
    choppa.profiles[0].melee = true;
    u.weapons = {choppa};
    HbModelType boy;
    boy.name = "Boy";
    boy.isDefault = true;
    boy.stats.set("M", "6\"");
    // "Extra" is not among the seven stats a new model type starts with. It is expected after them
    // in the output, while M, overwritten above, keeps its first place.
    boy.stats.set("Extra", "x");
    HbWargearSlot slot;
    // The option refers to the weapon by id. The copy placed in u.weapons has the same id, so
    // choppa must not be given a new one between these steps.
    slot.options = {HbWeaponOption{.weapons = {HbWeaponRef{choppa.id, std::nullopt, std::nullopt}}}};
    boy.wargear = {slot};
    HbModelType nob;
    nob.name = "Nob";
    nob.max = 1;
    nob.perModels = 10;
    nob.pts = 5;
    nob.keywords = {"Nob"};
    u.models = {boy, nob};
    // Each count gives model name, min, max and pts, and a max of 0 stands for the min. The first
    // option is therefore 9 + 1 = 10 models and the second 19 + 1 = 20, in line with minModels and
    // maxModels below.
    u.sizeOptions = {sizeOption({{"Boy", 9, 0, 0}, {"Nob", 1, 1, 0}}), sizeOption({{"Boy", 19, 0, 0}, {"Nob", 1, 1, 3}})};
    u.sizeOptions[1].name = "Big mob";
    u.sizeOptions[1].pts = 10;
    u.minModels = 10;
    u.maxModels = 20;
    u.basePoints = 80;
    u.pointsTiers = {HbPointsTier{20, 160}};
    u.pointsChanges = {HbPointsChange{.pts = 10, .catalogueId = "agents", .otherMainCatalogue = true}};
    u.duplicateTaxPts = 10;
    u.duplicateTaxFromCopy = 2;
    u.maxPerArmy = 6;
    u.epicHero = false;
    u.mustBeWarlord = true;
    u.leaderTargets = {"Nobz"};
    u.weaponBuffs = {HbWeaponBuff{true, "Lethal Hits", {}, {"Infantry"}}};
    // Set to empty text, yet the key list in the round-trip test still expects transportCapacity,
    // just as it expects epicHero with its false value.
    u.transportCapacity = "";
    u.hiddenWhenKeywords = {"Goff"};
    return u;
}

TEST(HbPackUnits, FullUnitRoundTripsWithKeysInDeclarationOrder) {
    const HbUnit unit = fullUnit();
    const Json j = unit.toJson();
    EXPECT_EQ(keysOf(j), (std::vector<std::string>{
                             "id", "name", "replacesEntryId", "replacesName", "categories", "keywords", "abilities",
                             "coreAbilities", "conditionalRules", "factionRules", "weapons", "models", "sizeOptions",
                             "minModels", "maxModels", "basePoints", "pointsTiers", "pointsChanges", "duplicateTaxPts",
                             "duplicateTaxFromCopy", "maxPerArmy", "epicHero", "mustBeWarlord", "leaderTargets",
                             "weaponBuffs", "transportCapacity", "hiddenWhenKeywords"}));
    EXPECT_EQ(keysOf(j["models"][0]), (std::vector<std::string>{"id", "name", "min", "max", "perModels", "isDefault",
                                                                "pts", "stats", "keywords", "wargear"}));
    EXPECT_EQ(keysOf(j["models"][0]["stats"]),
              (std::vector<std::string>{"M", "T", "Sv", "W", "LD", "OC", "InSv", "Extra"}));
    EXPECT_EQ(keysOf(j["sizeOptions"][1]), (std::vector<std::string>{"id", "name", "counts", "pts"}));
    EXPECT_EQ(keysOf(j["sizeOptions"][0]["counts"][0]), (std::vector<std::string>{"modelName", "min", "max", "pts"}));
    EXPECT_EQ(keysOf(j["abilities"][0]), (std::vector<std::string>{"id", "name", "description"}));
    EXPECT_EQ(keysOf(j["conditionalRules"][0]), (std::vector<std::string>{"rule", "whenLedBy"}));
    EXPECT_EQ(keysOf(j["pointsTiers"][0]), (std::vector<std::string>{"minModels", "pts"}));
    EXPECT_EQ(keysOf(j["pointsChanges"][0]), (std::vector<std::string>{"pts", "catalogueId", "otherMainCatalogue"}));

    const HbUnit back = HbUnit::fromJson(Json::parse(j.dump()));
    EXPECT_EQ(back, unit);
    // The dumped texts are compared so that a change in key order fails too, which field equality
    // alone would not show.
    EXPECT_EQ(back.toJson().dump(), j.dump());
}

TEST(HbPackUnits, ConstructedAndReadDefaultsDiffer) {
    // A constructed unit starts with the category "Infantry", but reading an empty object gives no
    // categories. The reader must not fall back on the constructed value, or a text without
    // categories would gain one.
    const HbUnit constructed;
    EXPECT_EQ(constructed.categories, (std::vector<std::string>{"Infantry"}));
    const HbUnit read = HbUnit::fromJson(parse("{}"));
    EXPECT_TRUE(read.categories.empty());
    EXPECT_EQ(read.minModels, 1);
    EXPECT_EQ(read.maxModels, 1);
    EXPECT_EQ(read.duplicateTaxFromCopy, 3);
    EXPECT_EQ(read.maxPerArmy, 3);
    EXPECT_FALSE(read.replacesEntryId.has_value());
    EXPECT_EQ(read.id.size(), 12u);
    EXPECT_NE(HbUnit::fromJson(parse("{}")).id, read.id) << "an id-less unit gets a new id at every read";

    // A new model type lists its seven stats with empty values, ready to be filled in, whereas one
    // read from an empty object has no stats at all.
    const HbModelType newModel;
    EXPECT_EQ(keysOf(newModel.toJson()["stats"]),
              (std::vector<std::string>{"M", "T", "Sv", "W", "LD", "OC", "InSv"}));
    for (const auto& [name, value] : newModel.stats) EXPECT_EQ(value, "") << name;
    EXPECT_TRUE(HbModelType::fromJson(parse("{}")).stats.empty());
    EXPECT_FALSE(HbModelType::fromJson(parse("{}")).isDefault);

    EXPECT_EQ(HbPointsTier::fromJson(parse(R"({"pts": 90})")).minModels, 1);
    EXPECT_EQ(HbPointsTier::fromJson(parse(R"({"pts": 90})")).pts, 90);
}

TEST(HbPackUnits, OptionalKeysWrittenOnlyWhenSet) {
    HbUnit unit;
    // replacesEntryId is an optional, so empty text is a set value and gets written. replacesName
    // is a case where empty means the key is omitted.
    unit.replacesEntryId = "";
    unit.replacesName = "";
    const Json j = unit.toJson();
    EXPECT_EQ(j["replacesEntryId"], "") << "an empty replaced id is still written";
    for (const char* key : {"replacesName", "pointsChanges", "mustBeWarlord", "weaponBuffs", "hiddenWhenKeywords"})
        EXPECT_FALSE(j.contains(key)) << key;
    const HbUnit back = HbUnit::fromJson(j);
    // The value must come back as an optional holding empty text, not as an empty optional, or the
    // unit would no longer equal the one written.
    EXPECT_EQ(back.replacesEntryId, std::optional<std::string>(""));
    EXPECT_FALSE(back.mustBeWarlord);
    EXPECT_EQ(back, unit);

    unit.replacesEntryId.reset();
    EXPECT_FALSE(unit.toJson().contains("replacesEntryId"));

    HbSizeOption option;
    // Leaving out a pts of 0 loses nothing, because an absent pts reads back as 0.
    EXPECT_FALSE(option.toJson().contains("pts"));
    EXPECT_EQ(HbSizeOption::fromJson(option.toJson()).pts, 0);
}

TEST(HbPackUnits, UnknownKeysAreDropped) {
    // Unknown keys vanish at the top level and inside a nested model alike. The given id "u1" is
    // kept, although it does not have the twelve-digit form of a generated one.
    const HbUnit unit = HbUnit::fromJson(parse(R"({"id": "u1", "name": "Boyz", "futureField": {"x": 1},
        "models": [{"id": "m1", "colour": "green"}]})"));
    const Json j = unit.toJson();
    EXPECT_FALSE(j.contains("futureField"));
    EXPECT_FALSE(j["models"][0].contains("colour"));
    EXPECT_EQ(j["id"], "u1");
}

TEST(HbPackUnits, WrongTypesFailTheRead) {
    // Integer fields refuse any number written with a decimal point, even 10.0, which the parser
    // stores as a floating-point value. The last row is 2^64 - 1, too large for a signed 64-bit
    // field, and must throw instead of wrapping to a negative count. A stats value has to be an
    // object whose entries are text.
    const char* units[] = {
        R"({"minModels": "5"})",
        R"({"minModels": 5.5})",
        R"({"maxPerArmy": true})",
        R"({"epicHero": "true"})",
        R"({"replacesEntryId": 7})",
        R"({"name": ["Boyz"]})",
        R"({"keywords": ["Mob", 1]})",
        R"({"models": [{"stats": ["M", "6"]}]})",
        R"({"models": [{"stats": "M6"}]})",
        R"({"models": [{"stats": {"M": 6}}]})",
        R"({"models": [{"isDefault": 1}]})",
        R"({"sizeOptions": [{"counts": [{"min": "10"}]}]})",
        R"({"pointsTiers": [{"minModels": 10.0}]})",
        R"({"abilities": [{"description": false}]})",
        R"({"minModels": 18446744073709551615})",
    };
    for (const char* text : units) {
        SCOPED_TRACE(text);
        EXPECT_THROW(HbUnit::fromJson(parse(text)), FormatError);
    }
    // Null counts as absent at both levels, so it passes even for stats, where an array or a text
    // throws.
    EXPECT_NO_THROW(HbUnit::fromJson(parse(R"({"minModels": null, "models": [{"stats": null}]})")));
    // The smallest signed 64-bit value is still in range and must be read exactly.
    EXPECT_EQ(HbUnit::fromJson(parse(R"({"minModels": -9223372036854775808})")).minModels, INT64_MIN);
}

TEST(HbPackUnits, SizeOptionsSetTheModelCounts) {
    struct Case {
        const char* label;
        std::vector<HbSizeOption> options;
        std::int64_t minModels, maxModels;  // the unit's own fields
        std::int64_t effectiveMin, effectiveMax;
    };
    // Once a unit has size options its own fields are ignored, and the result is the smallest
    // option minimum and the largest option maximum. In "ranges" the options span 4 to 9 and 2 to
    // 3 models, giving 2 and 9 despite the unit's 30 and 40. An option without counts sums to 0
    // and so pulls the minimum down to 0.
    const Case cases[] = {
        {"no options", {}, 5, 10, 5, 10},
        {"two options", {sizeOption({{"Boy", 10, 0, 0}, {"Nob", 1, 1, 0}}), sizeOption({{"Boy", 20, 0, 0}, {"Nob", 2, 2, 0}})},
         1, 1, 11, 22},
        {"ranges", {sizeOption({{"Boy", 4, 9, 0}}), sizeOption({{"Boy", 2, 0, 0}, {"Nob", 0, 1, 0}})}, 30, 40, 2, 9},
        {"an empty option", {sizeOption({}), sizeOption({{"Boy", 5, 0, 0}})}, 5, 5, 0, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        HbUnit unit;
        unit.sizeOptions = c.options;
        unit.minModels = c.minModels;
        unit.maxModels = c.maxModels;
        EXPECT_EQ(unit.effectiveMinModels(), c.effectiveMin);
        EXPECT_EQ(unit.effectiveMaxModels(), c.effectiveMax);
        EXPECT_EQ(unit.hasSizeOptions(), !c.options.empty());
    }
    // The minimum is 4 + 1 = 5. For the maximum, Nob's 0 is replaced by its min of 1, giving 9 + 1
    // = 10.
    const HbSizeOption ranged = sizeOption({{"Boy", 4, 9, 0}, {"Nob", 1, 0, 0}});
    EXPECT_EQ(ranged.minModels(), 5);
    EXPECT_EQ(ranged.maxModels(), 10) << "a max of 0 counts as the min";
}

TEST(HbPackUnits, SingleModelAndCharacterTests) {
    struct Case {
        const char* label;
        std::int64_t minModels, maxModels;
        std::size_t modelTypes;
        bool withSizeOption;
        bool single;
    };
    // A unit is single when its maximum is 1, it has at most one model type and it has no size
    // options. The minimum plays no part, as the row with 3 and 1 shows.
    const Case cases[] = {
        {"one model", 1, 1, 1, false, true},
        {"no model type", 1, 1, 0, false, true},
        {"min ignored", 3, 1, 1, false, true},
        {"two model types", 1, 1, 2, false, false},
        {"a size option", 1, 1, 1, true, false},
        {"five models", 1, 5, 1, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        HbUnit unit;
        unit.minModels = c.minModels;
        unit.maxModels = c.maxModels;
        unit.models.resize(c.modelTypes);
        // This option holds exactly one model, yet the unit is not single: having an option is
        // enough to rule it out, whatever its counts.
        if (c.withSizeOption) unit.sizeOptions = {sizeOption({{"", 1, 0, 0}})};
        EXPECT_EQ(unit.isSingleModel(), c.single);
    }

    HbUnit unit;
    // The category is compared with its exact case, unlike the keywords of a weapon buff, and it
    // may stand anywhere in the list.
    unit.categories = {"character"};
    EXPECT_FALSE(unit.isCharacter());
    unit.categories = {"Infantry", "Character"};
    EXPECT_TRUE(unit.isCharacter());
}

}  // namespace
}  // namespace tallyhorn
