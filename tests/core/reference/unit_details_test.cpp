/*
 * Checks the detail record that getUnitDetails assembles for one datasheet, from a full comparison
 * with a stored golden file down to single rules such as leader relations, keyword restrictions
 * and failing input. The tests build tables from fixture files or inline JSON, ask a
 * ReferenceQueries object for a unit by id, and read the result by key. Leader relations rest on
 * names listed in rule text, so the reader of those lines is tested alone and then against real
 * catalogues, where a minimum share of the names must match known entries.
 */
#include "core/reference/reference_queries.h"
#include "core/reference/reference_text.h"

#include "core/util/log.h"
#include "core/util/text_utils.h"
#include "support/test_data.h"

#include <gtest/gtest.h>

#include "reference_test_support.h"
#include <nlohmann/json.hpp>
#include <pugixml.hpp>

#include <algorithm>
#include <set>

namespace tallyhorn {
namespace {

using test::CapturedReferenceLog;
using test::tablesOf;

using Strings = std::vector<std::string>;

std::filesystem::path fixture(const char* name) { return std::filesystem::path(TALLYHORN_TEST_FIXTURES) / "reference" / name; }

// The shared fixture with the leader rules, which are kept apart because their line breaks
// are rewritten by the bundle conversion the shared fixture also feeds.
ReferenceTablesPtr unitDetailsFixtureTables() {
    // Created as a mutable object so that rows can be appended, then returned as a pointer to
    // const. The appending must be finished before a query sees the tables, because results point
    // at rows by address and a growing array may move them.
    auto tables = std::make_shared<ReferenceTables>(ReferenceTables::parse(test::readFile(fixture("tables.json"))));
    const ReferenceJson leaders = ReferenceJson::parse(test::readFile(fixture("leader_rules.json")));
    for (const auto& rule : leaders["datasheet_rule"]) (*tables)["datasheet_rule"].push_back(rule);
    return tables;
}


TEST(ReferenceUnitDetails, RichUnitEqualsItsGoldenInKeyOrder) {
    // Debug lines are left out, so the empty log expected at the end means nothing was written
    // from info level up.
    CapturedReferenceLog log{LogLevel::info};
    ReferenceQueries q;
    const auto tables = unitDetailsFixtureTables();
    const UnitDetails details = q.getUnitDetails(tables, "ds-int");
    const ReferenceJson golden = ReferenceJson::parse(test::readFile(fixture("unit_details_intercessors.json")));
    // Dumped texts are compared because they carry the key order, and the indent makes a mismatch
    // readable.
    EXPECT_EQ(details.toJson().dump(2), golden.dump(2));
    const Strings keys = {"datasheet", "miniatures", "datasheetDamages", "invulnerableSaves", "abilities", "ruleContainers",
                          "ruleContainerComponents", "subAbilities", "keywordModelRestrictions", "keywords", "unitComposition",
                          "pointsSteps", "weapons", "otherWargear", "wargearRules", "wargearOptions", "wargearCosts",
                          "factionAbilities", "datasheetAbilities", "factionName", "leadersCanLeadThis", "attachedUnitRule",
                          "attachedUnitRuleName", "transportRules"};
    EXPECT_EQ(details.keys(), keys);

    // What the readers rely on, spelled out.
    EXPECT_EQ((*details.json("keywordModelRestrictions"))["Battleline"], "Alpha and Gamma");
    const ReferenceJson& composition = *details.json("unitComposition");
    EXPECT_EQ(composition[0]["miniatures"][0]["count"], "5-10");
    EXPECT_EQ(composition[1]["text"], "\u2022 90 points");
    const ReferenceJson& costs = *details.json("wargearCosts");
    // Fractions are cut off and not rounded: 12.7 becomes 12, where rounding would give 13.
    EXPECT_EQ(costs[1].dump(), R"({"name":"Power sword","points":12})");  // 12.7 points

    // The whole rule tables and the cached rows are the loaded data's own, not copies.
    EXPECT_EQ(details.json("ruleContainers"), &(*tables)["rule_container"]);
    // Compares addresses, so an equal copy of the table would fail.
    EXPECT_EQ(details.json("ruleContainerComponents"), &(*tables)["rule_container_component"]);
    EXPECT_EQ(details.json("datasheet"), &(*tables)["datasheet"][1]);
    ASSERT_NE(details.rows("miniatures"), nullptr);
    EXPECT_EQ(details.rows("miniatures")->at(0).get(), &(*tables)["miniature"][2]);
    EXPECT_EQ(log.lines.size(), 0u);
}

// Follows the same relation from both ends: the captain lists the units it can lead, and the squad
// lists its leaders. The captain's list keeps a name without a matching datasheet, with a null id.
TEST(ReferenceUnitDetails, LeaderRelationsBothWays) {
    ReferenceQueries q;
    const auto tables = unitDetailsFixtureTables();
    const UnitDetails captain = q.getUnitDetails(tables, "ds-cap");
    // Exact names found among the same faction sort first; an unmatched name (here a combat
    // patrol datasheet) has no id and is listed once whatever its case.
    EXPECT_EQ(captain.json("unitsCanLead")->dump(),
              R"([{"id":"ds-int","name":"Intercessor Squad"},{"id":null,"name":"Assault Intercessors"}])");
    EXPECT_FALSE(captain.contains("attachedUnitRule"));  // it has a Leader rule
    EXPECT_FALSE(captain.contains("leadersCanLeadThis"));
    // The legends captain lists "Heavy Intercessor Squad": a substring names the squad too; the
    // combat patrol sergeant never does.
    EXPECT_EQ(q.getUnitDetails(tables, "ds-int").json("leadersCanLeadThis")->dump(),
              R"([{"id":"ds-cap","name":"Captain"},{"id":"ds-leg","name":"captain"}])");
}

// Neither an unknown id nor tables without any data throw; both give an empty record, and the
// unknown id leaves one warning.
TEST(ReferenceUnitDetails, UnknownIdWarnsAndAnswersEmpty) {
    CapturedReferenceLog log{LogLevel::info};
    ReferenceQueries q;
    EXPECT_TRUE(q.getUnitDetails(unitDetailsFixtureTables(), "ds-nowhere").empty());
    EXPECT_EQ(log.count(LogLevel::warning, "[StratagemService] Datasheet with ID ds-nowhere not found"), 1);
    EXPECT_TRUE(q.getUnitDetails(tablesOf("{}"), "ds-int").empty());
}

// A unit "u" with the given models and model keyword links, for the restriction cases.
std::string modelWorld(const Strings& models, const std::vector<std::pair<int, std::string>>& links, const char* extra = "") {
    // Builds the JSON by joining texts without escaping, so names must not contain quotes or
    // backslashes. The first part of a link is an index into the models: {2, "k"} ties the model
    // "m2" to the keyword "k". An extra part goes after the last array and therefore has to begin
    // with its own comma.
    std::string json = R"({"datasheet": [{"id": "u", "name": "Unit", "isLegends": true}], "keyword": [{"id": "k", "name": "Jump"}],)";
    json += R"("miniature": [)";
    for (std::size_t k = 0; k < models.size(); ++k)
        json += (k ? "," : "") + std::string(R"({"id": "m)") + std::to_string(k) + R"(", "datasheetId": "u", "name": ")" + models[k] + "\"}";
    json += R"(], "miniature_keyword": [)";
    for (std::size_t k = 0; k < links.size(); ++k)
        json += (k ? "," : "") + std::string(R"({"miniatureId": "m)") + std::to_string(links[k].first) + R"(", "keywordId": ")" +
                links[k].second + "\"}";
    return json + "]" + extra + "}";
}

// An entry appears when only some of the distinct model names carry the keyword. Two of three give
// "Alpha and Gamma", three of three give nothing, and three of four give commas with "and" before
// the last name. Two models both called Alpha count as one name, so a link to one of them
// restricts nothing.
TEST(ReferenceUnitDetails, KeywordModelRestrictions) {
    struct Case {
        Strings models;
        std::vector<int> carriers;
        const char* expected;  // "" for no entry
    };
    const std::vector<Case> cases = {
        {{"Alpha", "Beta", "Gamma"}, {0, 2}, "Alpha and Gamma"},
        {{"Alpha", "Beta", "Gamma"}, {0}, "Alpha"},
        {{"Alpha", "Beta", "Gamma"}, {0, 1, 2}, ""},
        {{"Alpha", "Beta", "Gamma", "Delta"}, {0, 1, 2}, "Alpha, Beta and Gamma"},
        {{"Alpha", "Alpha"}, {0}, ""},  // one listed name against one model name
        {{"Alpha"}, {0}, ""},           // a single model never has restrictions
    };
    ReferenceQueries q;
    for (const auto& c : cases) {
        std::vector<std::pair<int, std::string>> links;
        for (int m : c.carriers) links.emplace_back(m, "k");
        // The tables pointer is a temporary, yet the details are read after this statement, so the
        // record or the query object has to keep the rows alive. Each round also brings new tables
        // to the same query object, which must not answer from the previous ones.
        const UnitDetails details = q.getUnitDetails(tablesOf(modelWorld(c.models, links)), "u");
        const ReferenceJson& restrictions = *details.json("keywordModelRestrictions");
        // The key is tested first because reading a missing key from a const JSON object is not
        // allowed; a missing entry then compares as the empty text.
        EXPECT_EQ(restrictions.contains("Jump") ? restrictions["Jump"].get<std::string>() : std::string(), c.expected)
            << c.models.size() << " models";
        // The boolean legends flag adds the keyword.
        EXPECT_EQ(details.json("keywords")->dump(), R"(["Jump","Legends"])");
    }
}

TEST(ReferenceUnitDetails, WithoutANameNoRelationsAndBrokenPointsFailTheCall) {
    CapturedReferenceLog log{LogLevel::info};
    ReferenceQueries q;
    // The rule text would give an attached unit rule, but the empty name stops that step, and the
    // rest of the record is still built.
    const auto nameless = tablesOf(R"({"datasheet": [{"id": "u", "name": ""}],
        "datasheet_rule": [{"datasheetId": "u", "name": "Attached Unit", "rules": "Can be attached to anything."}]})");
    const UnitDetails details = q.getUnitDetails(nameless, "u");
    EXPECT_FALSE(details.empty());
    EXPECT_FALSE(details.contains("attachedUnitRule"));
    EXPECT_EQ(details.keys().back(), "transportRules");

    // Points written as text make the whole call throw, with no partial record, even though no row
    // here links the option to unit "u".
    const auto broken = tablesOf(R"({"datasheet": [{"id": "u", "name": "U"}],
        "wargear_option": [{"wargearOptionGroupId": "g", "wargearItemId": "w", "points": "5"}]})");
    EXPECT_THROW(q.getUnitDetails(broken, "u"), std::exception);
}

// Names are read only after a line with the "can be attached" header; "Intro line." before it is
// dropped. Bullets, dashes and outer blanks are stripped and empty lines skipped. Once the list
// has begun, a line that repeats the header words counts as a name, as the third case shows.
TEST(ReferenceUnitDetails, AttachTargetLines) {
    struct Case {
        const char* text;
        Strings names;
    };
    const std::vector<Case> cases = {
        {"Intro line.\nThis model can be attached to the following units:\n\u25A0 Alpha Squad\n  - Beta Squad  \n\n* Gamma", {"Alpha Squad", "Beta Squad", "Gamma"}},
        {"This model can be attached to the following units:\\n\u2022 Alpha Squad\\nDelta", {"Alpha Squad", "Delta"}},  // written-out breaks
        {"Can be attached:\\nAlpha\\nThis can be attached to more.", {"Alpha", "This can be attached to more."}},
        {"\u25A0 Alpha Squad\n\u25A0 Beta Squad", {}},  // no header, no targets
        {"This model can be attached to the following units:\n\u25A0 ", {}},
    };
    for (const auto& c : cases) EXPECT_EQ(ReferenceQueries::attachTargetNames(c.text), c.names) << c.text;
}

// Plain text of catalogue markup, as the screens read it.
std::string plainText(const std::string& text) {
    // Joins the text of the spans and drops their styling, so marks around a name do not spoil the
    // comparison.
    std::string out;
    for (const auto& span : TextUtils::parseRichText(text)) out += span.text;
    return out;
}

// Every "Leader" ability of the real 10th-edition catalogues, read by the attach-target reader:
// most listed names must be unit entries of that data.
TEST(ReferenceUnitDetails, RealLeaderTextsNameRealUnits) {
    TALLYHORN_REQUIRE_GAME_DATA(dir, "wh40k-10e");
    std::set<std::string> unitNames;
    std::vector<std::string> leaderTexts;
    for (const auto& file : std::filesystem::directory_iterator(dir)) {
        if (file.path().extension() != ".cat") continue;
        pugi::xml_document doc;
        ASSERT_TRUE(doc.load_file(file.path().c_str())) << file.path();
        // Names are stored in lower case and looked up the same way below, so differences of case
        // do not count as misses.
        for (const auto& hit : doc.select_nodes("//selectionEntry[@type='unit' or @type='model']"))
            unitNames.insert(referenceLowerCase(hit.node().attribute("name").value()));
        for (const auto& hit : doc.select_nodes("//profile[@name='Leader']/characteristics/characteristic"))
            leaderTexts.push_back(hit.node().text().get());
    }
    // Without this floor, a query that found hardly any leader text could still pass on a few
    // lucky names.
    ASSERT_GT(leaderTexts.size(), 100u);
    std::size_t total = 0, found = 0;
    std::set<std::string> misses;
    for (const auto& text : leaderTexts)
        for (const auto& name : ReferenceQueries::attachTargetNames(text)) {
            // The trimmed text is copied within this statement, because the text from plainText is
            // a temporary that ends with it.
            const std::string plain = std::string(TextUtils::trim(plainText(name)));
            // Counts each mention, while the misses are kept as a set. A name missed five times
            // adds five here but is listed once.
            ++total;
            if (unitNames.count(referenceLowerCase(plain))) ++found;
            else misses.insert(plain);
        }
    // Guards the division below against zero.
    ASSERT_GT(total, 0u);
    const double share = static_cast<double>(found) / static_cast<double>(total);
    std::string listed;
    for (const auto& m : misses) listed += "\n  " + m;
    RecordProperty("share", std::to_string(share));
    std::cout << "leader targets: " << found << " of " << total << " named units (" << share * 100 << " %); "
              << misses.size() << " distinct misses:" << listed << "\n";
    // Some misses are accepted: 170 of 200 names pass, 169 do not. The printed list shows which
    // names failed to match.
    EXPECT_GE(share, 0.85);
}

}  // namespace
}  // namespace tallyhorn
