// Temporary: prints built units.
#include <gtest/gtest.h>
#include <iostream>
#include <cstdlib>
#include "building_world.h"
#include "support/test_data.h"
namespace tallyhorn::test {
namespace {
// Prints the selection's own line, then recurses into its children one level deeper, so the
// two-space indents mirror the tree.
void dump(const Selection& s, int depth) {
    std::cout << std::string(depth * 2, ' ') << s.number << "x " << s.name << " [" << s.type << "] " << s.entryId
              << " g=" << s.entryGroupId;
    for (const auto& c : s.costs.value_or(std::vector<Cost>{})) std::cout << " " << c.name << "=" << c.value;
    std::cout << "\n";
    for (const auto& c : s.children()) dump(*c, depth + 1);
}
TEST(RosterBuildingDump, Print) {
    const char* repo = std::getenv("DUMP_REPO");
    const char* file = std::getenv("DUMP_FILE");
    const char* names = std::getenv("DUMP_UNITS");
    if (!repo || !file || !names) GTEST_SKIP();
    TALLYHORN_REQUIRE_GAME_DATA(dir, repo);
    const auto& data = realGameData(dir);
    BuildingWorld w(data, data.byFileName(file));
    std::string all = names;
    size_t start = 0;
    // Splits on '|': "A|B" yields "A", then "B", after which start is set past size() to end the
    // loop. Because the test is <=, an empty list or a trailing '|' still gives one empty name to
    // look up.
    while (start <= all.size()) {
        auto pos = all.find('|', start);
        std::string name = all.substr(start, pos == std::string::npos ? std::string::npos : pos - start);
        start = pos == std::string::npos ? all.size() + 1 : pos + 1;
        const SelectionEntry* e = w.rootEntry(name);
        if (!e) { std::cout << "no " << name << "\n"; continue; }
        auto [list, force] = w.freshList();
        Selection& unit = addSelectionFromEntry(*force, *e);
        // Has to come before the printing: its result is the list total shown, and dump then reads
        // the tree as the passes left it.
        auto pts = w.state.rules().runUpdatePasses(*list);
        std::cout << "== " << name << " list points " << pts << " unit " << independentPoints(unit) << "\n";
        for (const auto& s : force->selections) dump(*s, 1);
    }
}
}  // namespace
}  // namespace tallyhorn::test
