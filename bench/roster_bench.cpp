// Roster file reading and writing: the list store reads the metadata of every saved list at
// start and writes the whole list after every edit.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "core/roster/army_list_parser.h"
#include "core/roster/unique_id.h"

namespace tallyhorn {
namespace {

// Takes every seventh character of the sample, wrapping at its end, so the result has its letters
// but no readable words. The seed shifts the start: seed 1 reads positions 1, 8, 15. The text has
// exactly the given length.
std::string filler(std::size_t length, int seed) {
    static const std::string words =
        "Each time this unit is selected to fight, until the end of the phase, add 1 to the Attacks "
        "characteristic of melee weapons equipped by models in this unit. If it is within Engagement Range ";
    std::string out;
    for (std::size_t i = 0; out.size() < length; ++i) out += words[(i * 7 + static_cast<std::size_t>(seed)) % words.size()];
    return out;
}

// The six stats hold the same digit, i % 7. largeList() passes 0 to 5, so the weapons of a list
// repeat six profiles.
Profile weaponProfile(int i) {
    Profile p;
    p.id = "w-" + std::to_string(i);
    p.name = "Weapon " + std::to_string(i);
    p.typeName = "Ranged Weapons";
    p.typeId = "f77d-b953-8fa4-b762";
    for (const char* n : {"Range", "A", "BS", "S", "AP", "D"}) p.characteristics.emplace_back(n, n, std::to_string(i % 7));
    p.characteristics.emplace_back("Keywords", "kw", "Assault, Heavy, Rapid Fire 1");
    return p;
}

// A list of about the size of a 2,000-point Warhammer 40,000 list.
ArmyList largeList(int seed) {
    // The ids are generated anew, so two calls with the same seed give lists that differ in their
    // ids. The seed decides the list's name, its note and the ability texts.
    ArmyList list(generateUniqueId(), "List " + std::to_string(seed), "wh40k-10e");
    list.gameSystemName = "Warhammer 40,000 10th Edition";
    list.catalogue = "Imperium - Space Marines";
    list.points = 1995;
    list.notes = NoteMap{{"Plan", filler(200, seed)}};
    list.costLimits = {CostLimit{"51b2-306e-1021-d207", "pts", "2000"}};
    auto force = std::make_shared<Force>("force", "Army Roster", "cat", "Imperium - Space Marines", "12");
    // addSelection returns the stored selection, so the child can be added after the force has
    // taken ownership.
    auto& detachment = force->addSelection(std::make_unique<Selection>("d", "Detachment", "det", 1));
    detachment.addChild(std::make_unique<Selection>("g", "Gladius Task Force", "det::g", 1));
    // Twelve units with five models of two weapons make 12 + 60 + 120 = 192 selections, plus the
    // detachment and its choice. Changing a loop bound changes what all three benchmarks measure.
    for (int u = 0; u < 12; ++u) {
        auto unit = std::make_unique<Selection>(generateUniqueId(), "Unit " + std::to_string(u), "link::entry", 1);
        unit->type = "unit";
        unit->categories = std::vector<Category>{};
        for (int c = 0; c < 6; ++c)
            unit->categories->push_back(Category{c == 0, "cat" + std::to_string(c), "l" + std::to_string(c), "Keyword", {}, {}});
        Profile stats;
        stats.name = unit->name;
        stats.typeName = "Unit";
        for (const char* n : {"M", "T", "SV", "W", "LD", "OC"}) stats.characteristics.emplace_back(n, n, "6\"");
        unit->profiles = std::vector<Profile>{stats};
        // The abilities go behind the stats in the same list, so a unit has four profiles, with
        // 900 characters of ability text.
        for (int a = 0; a < 3; ++a) {
            Profile ability;
            ability.name = "Ability " + std::to_string(a);
            ability.typeName = "Abilities";
            ability.characteristics.emplace_back("Description", "desc", filler(300, seed + a));
            unit->profiles->push_back(ability);
        }
        std::vector<Rule> rules;
        // These texts depend on r alone, so the same four rules come back in each unit and each
        // list, unlike the abilities, which vary with the seed.
        for (int r = 0; r < 4; ++r) rules.emplace_back("r" + std::to_string(r), "Rule", filler(400, r), false);
        unit->rules = SharedList<Rule>(std::move(rules));
        unit->costs = std::vector<Cost>{Cost{"pts", "51b2-306e-1021-d207", "150"}};
        for (int m = 0; m < 5; ++m) {
            auto model = std::make_unique<Selection>(generateUniqueId(), "Model", "link::entry::model", 1);
            model->type = "model";
            for (int w = 0; w < 2; ++w) {
                auto weapon = std::make_unique<Selection>(generateUniqueId(), "Weapon", "link::entry::model::w", 1);
                weapon->type = "upgrade";
                weapon->profiles = std::vector<Profile>{weaponProfile(w + m)};
                // Filled first and moved last: after the move the local pointer is null. The model
                // and the unit below follow the same order.
                model->addChild(std::move(weapon));
            }
            unit->addChild(std::move(model));
        }
        force->addSelection(std::move(unit));
    }
    list.addForce(force);
    return list;
}

// The 500 texts are generated once, at the first call, and kept in memory. Both reading benchmarks
// use them, so no disk access is timed and their results compare directly.
const std::vector<std::string>& savedLists() {
    static const std::vector<std::string> texts = [] {
        std::vector<std::string> out;
        for (int i = 0; i < 500; ++i) out.push_back(ArmyListParser::generateXml(largeList(i)));
        return out;
    }();
    return texts;
}

// One iteration reads all 500 lists, so divide the time by 500 for a single list: 1,000 ms means 2
// ms each.
void BM_Roster_ParseArmyList500(benchmark::State& state) {
    const auto& texts = savedLists();
    for (auto _ : state)
        for (const auto& text : texts) benchmark::DoNotOptimize(ArmyListParser::parseArmyList(text));
    // The first text's size stands for the others. This is an estimate: the lists differ in ids
    // and in the digits of their names, while their filler texts have equal lengths.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(texts.size() * texts.front().size()));
}
BENCHMARK(BM_Roster_ParseArmyList500)->Unit(benchmark::kMillisecond);

void BM_Roster_ParseMetadataOnly500(benchmark::State& state) {
    const auto& texts = savedLists();
    for (auto _ : state)
        for (const auto& text : texts) benchmark::DoNotOptimize(ArmyListParser::parseMetadataOnly(text));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(texts.size() * texts.front().size()));
}
BENCHMARK(BM_Roster_ParseMetadataOnly500)->Unit(benchmark::kMillisecond);

// One iteration writes one list, the work of a single save without the disk. Unlike the reading
// benchmarks, its time needs no division.
void BM_Roster_GenerateXml(benchmark::State& state) {
    const ArmyList list = largeList(1);
    for (auto _ : state) benchmark::DoNotOptimize(ArmyListParser::generateXml(list));
}
BENCHMARK(BM_Roster_GenerateXml)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace tallyhorn
