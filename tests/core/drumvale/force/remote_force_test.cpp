// The server's force records: reading them leniently but with the force-code shape rules, their
// cache form, the write bodies, the flags and what the flags say to the user.
#include "core/drumvale/force/remote_force.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace tallyhorn {
namespace {

using Json = nlohmann::json;

// Each call parses a new value, so a test can change or erase keys without touching another test.
// The number 7 among the reasons is there to show how a reason that is not text reads.
Json wireForce() {
    return Json::parse(R"({"id":"F1","version":3,"name":"Iron Host","faction":"iron","subfaction":"north",
        "units":[["captain","axe","banner"],["spearmen",null,null]],"dataVersion":"abcdef","source":"drumvale",
        "externalId":"list-1","flags":{"playable":false,"locked":true,"reasons":["over-points",7]},
        "updatedAt":"2026-03-01T10:00:00.000Z"})");
}

// The wire form and the cache form go through the same fromJson, so whatever toJson writes has to
// be readable there.
TEST(DruRemoteForceTest, ReadsAWireForceAndKeepsItThroughTheCacheForm) {
    const auto force = DruRemoteForce::fromJson(wireForce());
    ASSERT_TRUE(force);
    EXPECT_EQ(force->id, "F1");
    EXPECT_EQ(force->version, 3);
    EXPECT_EQ(force->payload.name, "Iron Host");
    EXPECT_EQ(force->payload.subfaction, "north");
    ASSERT_EQ(force->payload.units.size(), 2u);
    EXPECT_EQ(force->payload.units[0].upgrade, "banner");
    // A null in a unit's list reads as an empty optional, not as an empty text.
    EXPECT_FALSE(force->payload.units[1].loadout);
    EXPECT_EQ(force->payload.dataVersion, "abcdef");
    EXPECT_EQ(force->externalId, "list-1");
    EXPECT_FALSE(force->flags.playable);
    EXPECT_TRUE(force->flags.locked);
    // The numeric reason is kept as the text 7 and not dropped.
    EXPECT_EQ(force->flags.reasons, (std::vector<std::string>{"over-points", "7"}));

    // An ordered JSON value keeps keys in the order they were added, so the key order of the cache
    // form can be checked here. The plain Json type sorts its keys.
    const nlohmann::ordered_json cached = force->toJson();
    std::vector<std::string> keys;
    for (const auto& item : cached.items()) keys.push_back(item.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"id", "version", "name", "faction", "subfaction", "units", "source", "externalId",
                                              "dataVersion", "flags", "updatedAt"}));
    // Parsing the dump into the plain type loses the written order, so this also shows that
    // reading does not depend on it.
    const auto back = DruRemoteForce::fromJson(Json::parse(cached.dump()));
    ASSERT_TRUE(back);
    EXPECT_EQ(back->toJson(), cached);
}

TEST(DruRemoteForceTest, UnreadableForcesAreNone) {
    // Each entry is a patch on the good force from wireForce. A null value removes the key, and a
    // patch that is not an object replaces the whole force. Starting from a readable force means
    // that the one change is what makes it unreadable.
    const std::vector<std::pair<const char*, Json>> cases = {
        {"not an object", Json::array()},
        {"empty id", Json{{"id", ""}}},
        {"id a number", Json{{"id", 5}}},
        {"version a text", Json{{"version", "3"}}},
        {"version a fraction", Json{{"version", 3.5}}},
        {"name missing", Json{{"name", nullptr}}},
        {"faction a number", Json{{"faction", 1}}},
        {"units missing", Json{{"units", nullptr}}},
        {"unit of two keys", Json{{"units", Json::parse(R"([["captain","axe"]])")}}},
        {"subfaction a number", Json{{"subfaction", 2}}},
    };
    for (const auto& [label, change] : cases) {
        Json value = wireForce();
        // The array case has no keys to patch, so it stands in for the force itself.
        if (!change.is_object()) value = change;
        else
            for (const auto& [key, v] : change.items()) {
                // Subfaction is exempt because null is a proper value for it, meaning none; for
                // the other keys null is the patch table's sign to erase.
                if (v.is_null() && key != "subfaction") value.erase(key);
                else value[key] = v;
            }
        EXPECT_FALSE(DruRemoteForce::fromJson(value)) << label;
    }
}

// Id, version, name, faction and units decide whether a force can be read. The fields changed here
// do not: a missing one, or a source of the wrong type, falls back to none or a default.
TEST(DruRemoteForceTest, OptionalFieldsReadLeniently) {
    Json value = wireForce();
    // An empty external id counts as no id, so it cannot be taken for the id of a list.
    value["externalId"] = "";
    value.erase("dataVersion");
    value["source"] = 4;
    value.erase("flags");
    value.erase("updatedAt");
    const auto force = DruRemoteForce::fromJson(value);
    ASSERT_TRUE(force);
    EXPECT_FALSE(force->externalId);
    EXPECT_EQ(force->payload.dataVersion, "");
    EXPECT_FALSE(force->source);
    EXPECT_FALSE(force->updatedAt);
    // Missing flags equal default ones: playable, not locked and without reasons.
    EXPECT_EQ(force->flags, DruForceFlags{});
}

// A flag leaves its default just for a real JSON boolean. Playable defaults to true and locked to
// false, so the texts false and true in the fifth case change neither.
TEST(DruRemoteForceTest, FlagsTakeOnlyExactBooleans) {
    struct Case {
        const char* json;
        bool playable;
        bool locked;
    };
    const std::vector<Case> cases = {
        {"null", true, false},
        {R"({})", true, false},
        {R"({"playable":null})", true, false},
        {R"({"playable":false})", false, false},
        {R"({"playable":"false","locked":"true"})", true, false},
        {R"({"locked":true})", true, true},
    };
    for (const Case& c : cases) {
        const DruForceFlags flags = DruForceFlags::fromJson(Json::parse(c.json));
        EXPECT_EQ(flags.playable, c.playable) << c.json;
        EXPECT_EQ(flags.locked, c.locked) << c.json;
    }
    // Reasons are not read leniently: a text where a list belongs throws instead of giving an
    // empty list.
    EXPECT_THROW(DruForceFlags::fromJson(Json::parse(R"({"reasons":"over-points"})")), std::exception);
}

TEST(DruRemoteForceTest, DescribeGivesEachSentenceOnceInFirstSeenOrder) {
    DruForceFlags flags;
    // The first two reasons share one sentence, so three reasons give two sentences.
    flags.reasons = {"hero-upgrade", "upgrade-unit", "over-points"};
    EXPECT_EQ(flags.describe(), (std::vector<std::string>{"A unit has an upgrade it cannot take.", "It is over the points limit."}));
    // Reasons without a sentence of their own fall back to a general one. Two of them stand here,
    // and it still appears once, so four reasons give three sentences.
    flags.reasons = {"duplicate-hero", "upgrade-in-use", "something-new", "also-new"};
    EXPECT_EQ(flags.describe(), (std::vector<std::string>{"It holds a hero more than once.", "It takes an upgrade more than once.",
                                                          "Drumvale will not play it yet."}));
}

TEST(DruRemoteForceTest, WriteBodiesCarryAShortDataVersionOnlyAndABaseOnlyWhenGiven) {
    DruForcePayload payload{"abcdef", "Host", "iron", std::nullopt, {{"captain", std::string("axe"), std::nullopt}}};
    const auto body = DruRemoteForce::writeBody(payload, "list-9", 4);
    // Comparing the dumped text pins the key order. A missing subfaction is written as null,
    // whereas a missing base version leaves its key out altogether.
    EXPECT_EQ(body.dump(),
              R"({"name":"Host","faction":"iron","subfaction":null,"units":[["captain","axe",null]],"dataVersion":"abcdef",)"
              R"("source":"tallyhorn","externalId":"list-9","baseVersion":4})");
    EXPECT_FALSE(DruRemoteForce::writeBody(payload, "list-9").contains("baseVersion"));
    // Each text misses the accepted form of six lowercase hexadecimal digits, like abcdef: upper
    // case, five digits, seven digits, nothing, and a g. The key is then left out, and the rest of
    // the body is still written.
    for (const char* version : {"ABCDEF", "abcde", "abcdef0", "", "abcdeg"}) {
        payload.dataVersion = version;
        EXPECT_FALSE(DruRemoteForce::writeBody(payload, "list-9").contains("dataVersion")) << version;
    }
}

// One bad record costs just that record, while a wrong type for a whole list fails the page.
TEST(DruForcesPageTest, SkipsWhatCannotBeReadAndFailsOnABrokenFormat) {
    Json bad = wireForce();
    bad.erase("name");
    // Two of the four deletions are kept: F2, and F5, which has no time. A numeric id and a bare
    // text are skipped.
    const Json body = {{"forces", Json::array({wireForce(), bad})},
                       {"deleted", Json::parse(R"([{"id":"F2","deletedAt":"2026-03-02T00:00:00Z","externalId":"x"},{"id":3},"F4",{"id":"F5"}])")}};
    const DruForcesPage page = DruForcesPage::fromJson(body);
    ASSERT_EQ(page.forces.size(), 1u);
    // The counter covers forces alone; the two skipped deletions do not raise it.
    EXPECT_EQ(page.unreadable, 1);
    ASSERT_EQ(page.deleted.size(), 2u);
    EXPECT_EQ(page.deleted[0].id, "F2");
    EXPECT_EQ(page.deleted[0].deletedAt, "2026-03-02T00:00:00Z");
    EXPECT_EQ(page.deleted[1].id, "F5");
    EXPECT_FALSE(page.deleted[1].deletedAt);

    // A null list reads as empty, but an object or a text in its place throws, so a broken answer
    // cannot pass for an account without forces.
    EXPECT_TRUE(DruForcesPage::fromJson(Json{{"forces", nullptr}}).forces.empty());
    EXPECT_THROW(DruForcesPage::fromJson(Json{{"forces", Json::object()}}), std::exception);
    EXPECT_THROW(DruForcesPage::fromJson(Json{{"deleted", "F1"}}), std::exception);
}

}  // namespace
}  // namespace tallyhorn
