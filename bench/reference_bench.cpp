// The 10th-edition reference: converting the site's bundle to tables, and loading the tables'
// cache file. The inputs are generated at the sizes of the real site's data (a 20 MB bundle,
// a 30 MB cache) from rows shaped like the site's.

#include <benchmark/benchmark.h>

#include <malloc.h>
#if defined(TALLYHORN_WITH_MIMALLOC)
#include <mimalloc.h>
#endif

#include <string>

#include <nlohmann/json.hpp>

#include "core/reference/bundle_converter.h"
#include "core/reference/reference_queries.h"
#include "core/reference/reference_tables.h"
#include "core/util/log.h"

using namespace tallyhorn;

namespace {

// One datasheet row in the bundle's literal form: unquoted keys, "!0"/"!1", single-quoted and
// template texts with typographic quotes, as the minifier writes them.
std::string bundleRow(int i) {
    const std::string n = std::to_string(i);
    return "{id:\"ds-" + n + "\",name:'Unit \\u2019" + n + "',legend:`A long “legend” text of unit " + n +
           " that runs on for a while, as real ones do.`,role:\"Battleline\",loadout:\"Every model is "
           "equipped with: bolt rifle; bolt pistol; close combat weapon.\",virtual:!1,isLegends:!0,"
           "publicationId:\"pub-" + std::to_string(i % 40) + "\",damagedW:null,transport:\"\",order:" + n + "}";
}

// Wraps the rows in a small script module: a helper function before the data, a separate meta
// export with the version, and a default export after it. The converter thus has to find the
// tables among other code. The result passes the requested size by less than one row plus the
// closing text.
std::string generatedBundle(std::size_t bytes) {
    std::string out = "function e(e){return e?{mounted:!0,root:e}:null}export const meta={data_version:1742};"
                      "export const data={datasheet:[";
    for (int i = 0; out.size() < bytes; ++i) {
        // The comma goes before each row except the first, so the array has no trailing comma.
        if (i) out += ',';
        out += bundleRow(i);
    }
    // Ends the large table and adds a table of one row and an empty one, so the converter also
    // meets those shapes.
    out += "],detachment:[{id:\"d-1\",name:\"Gladius Task Force\"}],stratagem:[]};export default e;";
    return out;
}

// A cache file of the size of the site's converted data.
std::string generatedCache(std::size_t bytes) {
    nlohmann::ordered_json tables = nlohmann::ordered_json::object();
    // This reference points into the object's own storage. Adding another member to tables may
    // move that storage, which is why "data_version" is set after the last row.
    auto& rows = tables["datasheet"] = nlohmann::ordered_json::array();
    // A running sum of row lengths, with one for the comma, stands for the size of the final text,
    // so the growing document needn't be written out at each step. The brackets and the other
    // member aren't counted, so the result ends a little above the request.
    std::size_t size = 0;
    for (int i = 0; size < bytes; ++i) {
        nlohmann::ordered_json row = {{"id", "ds-" + std::to_string(i)},
                                      {"name", "Unit " + std::to_string(i)},
                                      {"legend", "A long legend text of unit " + std::to_string(i) + " that runs on for a while."},
                                      {"role", "Battleline"},
                                      {"virtual", false},
                                      {"isLegends", i % 7 == 0},
                                      {"publicationId", "pub-" + std::to_string(i % 40)},
                                      {"order", i}};
        // Measured before the move below, because a moved-from JSON value is null and would add
        // just a few characters.
        size += row.dump().size() + 1;
        rows.push_back(std::move(row));
    }
    tables["data_version"] = 1742;
    return tables.dump();
}

// The heap in use: what the allocator has committed, or the C library's count when it allocates.
std::size_t heapInUse() {
#if defined(TALLYHORN_WITH_MIMALLOC)
    std::size_t committed = 0;
    // The sixth output is the memory currently committed; the null pointers skip the other
    // figures. Committed memory and the C library's count of allocated bytes are different
    // measures, so compare ratios just between builds with the same allocator.
    mi_process_info(nullptr, nullptr, nullptr, nullptr, nullptr, &committed, nullptr, nullptr);
    return committed;
#else
    return mallinfo2().uordblks;
#endif
}

void BM_ConvertBundle20MB(benchmark::State& state) {
    // 20u << 20 is 20,971,520 bytes. The bundle is generated once, before the loop.
    const std::string bundle = generatedBundle(20u << 20);
    for (auto _ : state) {
        auto tables = BundleConverter::parseBundle(bundle);
        benchmark::DoNotOptimize(tables);
    }
    // Bytes over all iterations let the library print a throughput next to the time.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bundle.size()));
}
// A fixed count of three stops the library from searching for an iteration count.
BENCHMARK(BM_ConvertBundle20MB)->Unit(benchmark::kMillisecond)->Iterations(3);

// The load as the service does it; "memory_ratio" is the heap the loaded tables add, against the
// file's size.
void BM_LoadCache30MB(benchmark::State& state) {
    const std::string text = generatedCache(30u << 20);
    double ratio = 0;
    for (auto _ : state) {
        // Read before the parse. The tables of the previous iteration were released at the end of
        // its body, so they don't count as added by this one.
        const std::size_t before = heapInUse();
        auto tables = std::make_shared<const ReferenceTables>(ReferenceTables::parse(text.begin(), text.end()));
        // Must be read while the tables are still alive. Tables that add 60 MB for a 30 MB text
        // give 2.0. The value is overwritten each time, so the counter shows the last iteration.
        ratio = static_cast<double>(heapInUse() - before) / static_cast<double>(text.size());
        benchmark::DoNotOptimize(tables);
    }
    state.counters["memory_ratio"] = ratio;
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_LoadCache30MB)->Unit(benchmark::kMillisecond)->Iterations(3);

// A table set of the real site's size: 1,500 datasheets in 30 factions, 5,000 faction keyword
// links, 10,000 rule components, with models, abilities, wargear, compositions, leader rules
// and army rules shaped like the site's.
ReferenceTablesPtr generatedTables() {
    using J = nlohmann::ordered_json;
    // Each table is built in an array of its own and joins this object at the end. Rows refer to
    // one another by id strings made from the loop numbers, so a changed prefix or range must be
    // changed in each table that names it.
    J t = J::object();
    J factions = J::array();
    J publications = J::array();
    for (int f = 0; f < 30; ++f) {
        const std::string n = std::to_string(f);
        factions.push_back({{"id", "fk-" + n}, {"name", "Faction " + n}, {"commonName", nullptr}});
        publications.push_back({{"id", "pub-" + n}, {"name", "Codex: Faction " + n}, {"factionKeywordId", "fk-" + n}});
    }
    // Ids 30 to 49 take 0 to 19 as parents: "Chapter 31" is fk-31 with parent fk-1. Factions 20 to
    // 29 have no child. BM_ArmyRulesOfADetachment asks for "Chapter 31" by name.
    for (int f = 30; f < 50; ++f)  // sub-factions with their own books
        factions.push_back({{"id", "fk-" + std::to_string(f)}, {"name", "Chapter " + std::to_string(f)},
                            {"parentFactionKeywordId", "fk-" + std::to_string(f % 30)}});
    J keywords = J::array();
    for (int k = 0; k < 500; ++k) keywords.push_back({{"id", "kw-" + std::to_string(k)}, {"name", "Keyword " + std::to_string(k)}});
    J datasheets = J::array();
    J links = J::array();
    J minis = J::array();
    J miniKeywords = J::array();
    J abilities = J::array();
    J abilityLinks = J::array();
    J rules = J::array();
    J compositions = J::array();
    J compositionModels = J::array();
    J sets = J::array();
    J choices = J::array();
    J choiceItems = J::array();
    J items = J::array();
    J profiles = J::array();
    J profileAbilities = J::array();
    J groups = J::array();
    J options = J::array();
    J containers = J::array();
    J components = J::array();
    for (int d = 0; d < 1500; ++d) {
        const std::string n = std::to_string(d), id = "ds-" + n, faction = std::to_string(d % 30);
        // The name carries markup, while the leader text below writes the same unit plainly as
        // "Unit 7". Matching the two needs the tags out of the way.
        datasheets.push_back({{"id", id}, {"name", "Unit <b>" + n + "</b>"}, {"publicationId", "pub-" + faction},
                              {"isLegends", d % 11 == 0}, {"isCombatPatrol", false}});
        // The steps of 7 give three different factions per datasheet, wrapping at 50: datasheet 45
        // is linked to 45, 2 and 9. Some links therefore go to sub-factions.
        for (int l = 0; l < 3; ++l)
            links.push_back({{"datasheetId", id}, {"factionKeywordId", "fk-" + std::to_string((d + l * 7) % 50)}, {"displayOrder", l}});
        for (int m = 0; m < 2; ++m) {
            const std::string mid = "m-" + n + "-" + std::to_string(m);
            minis.push_back({{"id", mid}, {"datasheetId", id}, {"name", "Model " + n + " " + std::to_string(m)}});
            // The keywords of the two models overlap: for datasheet 10 the first has 10 to 13 and
            // the second 11 to 14. A query that gathers them by datasheet meets duplicates.
            for (int k = 0; k < 4; ++k)
                miniKeywords.push_back({{"miniatureId", mid}, {"keywordId", "kw-" + std::to_string((d + k + m) % 500)}});
        }
        for (int a = 0; a < 2; ++a) {
            const std::string aid = "ab-" + n + "-" + std::to_string(a);
            abilities.push_back({{"id", aid}, {"name", "Ability " + aid}, {"abilityType", a ? "datasheet" : "faction"}});
            abilityLinks.push_back({{"datasheetId", id}, {"datasheetAbilityId", aid}});
            // The rule's id is "r-" plus the ability's id, giving "r-ab-7-0" for the first ability
            // of datasheet 7. The rule containers below build the same string, so the two must
            // stay in step.
            rules.push_back({{"id", "r-" + aid}, {"datasheetId", id}, {"datasheetAbilityId", aid}, {"name", "Ability " + aid},
                             {"rules", "When this unit <i>shoots</i>, re-roll a hit roll of 1."}});
        }
        // A fourth of the datasheets get a leader rule, with no ability id. Its text holds a
        // backslash and an n as two characters, not a line break, before each square bullet. Two
        // bullets name real datasheets, since the last leader is 1496 and names 1497 and 1498. The
        // third names a unit that no datasheet has, so the lookup also meets a miss.
        if (d % 4 == 0)
            rules.push_back({{"id", "lead-" + n}, {"datasheetId", id}, {"name", "Leader"},
                             {"rules", "This model can be attached to the following units:\\n\u25A0 Unit " + std::to_string(d + 1) +
                                           "\\n\u25A0 Unit " + std::to_string(d + 2) + "\\n\u25A0 Missing Squad " + n}});
        compositions.push_back({{"id", "uc-" + n}, {"datasheetId", id}, {"isDefault", true}, {"points", 90}});
        // Just the first model is part of the composition, with 4 to 9 of it; the second has no
        // composition row.
        compositionModels.push_back({{"unitCompositionId", "uc-" + n}, {"miniatureId", "m-" + n + "-0"}, {"min", 4}, {"max", 9}});
        sets.push_back({{"id", "lcs-" + n}, {"datasheetId", id}});
        groups.push_back({{"id", "wog-" + n}, {"datasheetId", id}});
        // Each weapon is reached by two routes: through the choice set, its choice and the
        // choice's item, and through the option group, whose option carries the price of 5, 6 or 7
        // points. Both end at the same item id.
        for (int w = 0; w < 3; ++w) {
            const std::string wid = "wi-" + n + "-" + std::to_string(w), cid = "lc-" + n + "-" + std::to_string(w);
            choices.push_back({{"id", cid}, {"loadoutChoiceSetId", "lcs-" + n}, {"text", "This model can take a weapon."}});
            choiceItems.push_back({{"loadoutChoiceId", cid}, {"wargearItemId", wid}});
            items.push_back({{"id", wid}, {"name", "Weapon " + wid}, {"wargearType", "weapon"}});
            profiles.push_back({{"id", "wp-" + wid}, {"wargearItemId", wid}, {"name", "Weapon " + wid}, {"type", "Ranged"},
                                {"range", "24\""}, {"attacks", "2"}, {"ballisticSkill", "3+"}, {"strength", "4"},
                                {"armourPenetration", "-1"}, {"damage", "1"}});
            // The modulus matches the 40 weapon abilities made further down, so each link finds
            // its row. The three weapons of a datasheet share one ability.
            profileAbilities.push_back({{"wargearItemProfileId", "wp-" + wid}, {"wargearAbilityId", "wa-" + std::to_string(d % 40)}});
            options.push_back({{"wargearOptionGroupId", "wog-" + n}, {"wargearItemId", wid}, {"points", 5 + w}});
        }
    }
    // For the numbers below 1500, container rc-7 belongs to rule r-ab-7-0, the first ability rule
    // of datasheet ds-7.
    for (int c = 0; c < 2000; ++c) containers.push_back({{"id", "rc-" + std::to_string(c)}, {"ruleId", "r-ab-" + std::to_string(c) + "-0"}});
    // Five components fall into each container, 2,000 apart: rc-7 holds 7, 2007, 4007, 6007 and
    // 8007. The first 600 also belong to army rules, three in a row with display orders 0, 1 and
    // 2, so component 7 is the second part of ar-2. The rest carry null there.
    for (int c = 0; c < 10000; ++c)
        components.push_back({{"ruleContainerId", "rc-" + std::to_string(c % 2000)}, {"armyRuleId", c < 600 ? J("ar-" + std::to_string(c / 3)) : J()},
                              {"type", "text"}, {"displayOrder", c % 3}, {"textContent", "Some <b>rule</b> text of component " + std::to_string(c) + "."}});
    J wargearAbilities = J::array();
    for (int a = 0; a < 40; ++a) wargearAbilities.push_back({{"id", "wa-" + std::to_string(a)}, {"name", "Weapon ability " + std::to_string(a)}, {"rules", "Does a thing."}});
    J detachments = J::array();
    J detachmentLinks = J::array();
    for (int d = 0; d < 200; ++d) {
        detachments.push_back({{"id", "det-" + std::to_string(d)}, {"name", "Detachment " + std::to_string(d)}});
        detachmentLinks.push_back({{"detachmentId", "det-" + std::to_string(d)}, {"factionKeywordId", "fk-" + std::to_string(d % 30)}});
        // A detachment whose main faction has a sub-faction is linked to that one too. Detachment
        // 31 gets fk-1 and its child fk-31; detachment 25 gets fk-25 alone. This gives the army
        // rules query a parent and a child to tell apart.
        if (d % 30 < 20) detachmentLinks.push_back({{"detachmentId", "det-" + std::to_string(d)}, {"factionKeywordId", "fk-" + std::to_string(30 + d % 30)}});
    }
    J armyRules = J::array();
    J armyLinks = J::array();
    for (int r = 0; r < 200; ++r) {
        // The display order is a string here but a number in the components, so a reader of both
        // tables has to accept either form.
        armyRules.push_back({{"id", "ar-" + std::to_string(r)}, {"name", "Army Rule " + std::to_string(r)},
                             {"publicationId", "pub-" + std::to_string(r % 30)}, {"displayOrder", std::to_string(r % 5)}});
        // One army rule in ten has no faction link and is tied to a faction by its publication
        // alone. The others are linked by their number modulo 50, which includes the sub-factions.
        if (r % 10) armyLinks.push_back({{"armyRuleId", "ar-" + std::to_string(r)}, {"factionKeywordId", "fk-" + std::to_string(r % 50)}});
    }
    // Members are set last: the ordered object moves its members when it grows.
    t["faction_keyword"] = std::move(factions);
    t["publication"] = std::move(publications);
    t["keyword"] = std::move(keywords);
    t["datasheet"] = std::move(datasheets);
    t["datasheet_faction_keyword"] = std::move(links);
    t["miniature"] = std::move(minis);
    t["miniature_keyword"] = std::move(miniKeywords);
    t["datasheet_ability"] = std::move(abilities);
    t["datasheet_datasheet_ability"] = std::move(abilityLinks);
    t["datasheet_rule"] = std::move(rules);
    t["unit_composition"] = std::move(compositions);
    t["unit_composition_miniature"] = std::move(compositionModels);
    t["loadout_choice_set"] = std::move(sets);
    t["loadout_choice"] = std::move(choices);
    t["loadout_choice_wargear_item"] = std::move(choiceItems);
    t["wargear_item"] = std::move(items);
    t["wargear_item_profile"] = std::move(profiles);
    t["wargear_item_profile_wargear_ability"] = std::move(profileAbilities);
    t["wargear_option_group"] = std::move(groups);
    t["wargear_option"] = std::move(options);
    t["rule_container"] = std::move(containers);
    t["rule_container_component"] = std::move(components);
    t["wargear_ability"] = std::move(wargearAbilities);
    t["detachment"] = std::move(detachments);
    t["detachment_faction_keyword"] = std::move(detachmentLinks);
    t["army_rule"] = std::move(armyRules);
    t["army_rule_faction_keyword"] = std::move(armyLinks);
    // The tables become const once they are shared, so a benchmark that needs other rows has to
    // copy them first.
    return std::make_shared<const ReferenceTables>(std::move(t));
}

// Built at the first call and shared by the benchmarks below, which take it before their loops so
// that generating it isn't timed.
const ReferenceTablesPtr& benchTables() {
    static const ReferenceTablesPtr tables = generatedTables();
    return tables;
}

// One datasheet's details, cycling over the datasheets. "sharedTables" is 1 when the two whole
// rule tables of the answer are the loaded ones (no copy made).
void BM_UnitDetails(benchmark::State& state) {
    const auto& tables = benchTables();
    // A sink that does nothing takes the log lines during the run, so writing them neither
    // clutters the report nor adds to the time.
    ScopedLogSink quiet([](LogLevel, std::string_view) {}, LogLevel::warning);
    ReferenceQueries queries;
    int i = 0;
    bool shared = true;
    for (auto _ : state) {
        // 37 and 1500 have no common factor, so the 1,500 datasheets each come up once before one
        // repeats, in scattered order: 0, 37, 74, and after 1480 comes 17. The mean thus covers
        // datasheets with and without a leader rule.
        const UnitDetails details = queries.getUnitDetails(tables, "ds-" + std::to_string((i++ * 37) % 1500));
        // Compares addresses, not contents: an equal copy would still count as not shared. One
        // miss keeps the flag false for the rest of the run.
        shared = shared && details.json("ruleContainerComponents") == &(*tables)["rule_container_component"];
        benchmark::DoNotOptimize(details);
    }
    state.counters["sharedTables"] = shared ? 1 : 0;
}
BENCHMARK(BM_UnitDetails)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

// The same without the leader and support step (a datasheet without a name skips it): the
// difference is what the relations cost.
void BM_UnitDetailsWithoutRelations(benchmark::State& state) {
    // A full copy, because the shared tables also serve the other benchmarks and must keep their
    // names. Copying and clearing are done before the loop.
    auto copy = std::make_shared<ReferenceTables>(*benchTables());
    for (auto& row : (*copy)["datasheet"]) row["name"] = "";
    const ReferenceTablesPtr tables = copy;
    ScopedLogSink quiet([](LogLevel, std::string_view) {}, LogLevel::warning);
    ReferenceQueries queries;
    int i = 0;
    // The ids follow the same sequence as in BM_UnitDetails, so the two times differ by the
    // skipped step and not by the choice of datasheets.
    for (auto _ : state) benchmark::DoNotOptimize(queries.getUnitDetails(tables, "ds-" + std::to_string((i++ * 37) % 1500)));
}
BENCHMARK(BM_UnitDetailsWithoutRelations)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

// The army rules of one detachment of a roster, with a sub-faction to scope.
void BM_ArmyRulesOfADetachment(benchmark::State& state) {
    const auto& tables = benchTables();
    ScopedLogSink quiet([](LogLevel, std::string_view) {}, LogLevel::warning);
    ReferenceQueries queries;
    int i = 0;
    std::size_t count = 0;
    for (auto _ : state) {
        // 7 and 200 have no common factor, so the queries pass through the 200 detachments before
        // repeating: 0, 7, 14, and after 196 comes 3.
        const std::string name = "Detachment " + std::to_string((i++ * 7) % 200);
        const auto rules = queries.getArmyRules(tables, name, {"Chapter 31"}, {name}, std::nullopt);
        count += rules.size();
        benchmark::DoNotOptimize(rules);
    }
    // The total is divided by the iterations, giving the mean number of rules per query: 5,000
    // rules in 1,000 queries show as 5. A value of 0 would mean that the time was spent on queries
    // that find nothing.
    state.counters["rules"] = benchmark::Counter(static_cast<double>(count), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_ArmyRulesOfADetachment)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

}  // namespace
