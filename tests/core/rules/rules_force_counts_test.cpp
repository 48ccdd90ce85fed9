// The force and roster counts that a read-only pass answers from one walk of the force, against
// the same counts made selection by selection, on the real 2,000-point list: every id the list's
// selections carry (path segments, group paths, categories), in every way the rules count them.

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "core/building/update_passes.h"
#include "core/roster/entry_path.h"
#include "core/util/log.h"
#include "rules_real_list.h"
#include "support/test_data.h"

namespace tallyhorn::test {
namespace {

void collectIds(const Selection& s, std::set<std::string>& ids) {
    for (const std::string* path : {&s.entryId, &s.entryGroupId}) {
        std::string_view rest = *path;
        for (std::size_t end = rest.find("::"); !rest.empty(); end = rest.find("::")) {
            ids.insert(std::string(rest.substr(0, end)));
            if (end == std::string_view::npos) break;
            rest.remove_prefix(end + 2);
        }
    }
    if (s.categories)
        for (const auto& c : *s.categories) ids.insert(c.entryId);
    for (const auto& child : s.children()) collectIds(*child, ids);
}

TEST(RulesForceCounts, HeldCountsOfEveryIdEqualTheCountsMadeSelectionBySelection) {
    TALLYHORN_REQUIRE_GAME_DATA(dir, "wh40k-10e");
    ScopedLogSink quiet([](LogLevel, std::string_view) {}, LogLevel::error);
    RealListWorld w(realGameData(dir));
    auto& engine = w.engine();
    runUpdatePasses(engine, *w.list, nullptr, {.reassessHidden = true, .recalculate = true});
    std::set<std::string> ids{"no-such-id", "9f"};
    for (const auto& s : w.force->selections) collectIds(*s, ids);
    ASSERT_GT(ids.size(), 50u);

    struct Way {
        const char* scope;
        bool includeChildSelections;
        bool countLastIdSectionOnly;
    };
    const Way ways[] = {{"force", false, false}, {"roster", false, false}, {"parent", false, false},
                        {"parent", true, false}, {"parent", false, true},  {"parent", true, true}};
    SelectionCounter& counts = engine.counts();
    // The top-level unit asks "parent" of the force; any unit asks "force" and "roster" alike.
    const Selection& top = *w.force->selections.back();
    auto count = [&](const Way& way, const std::string& id) {
        return counts.countMatchingSelectionsInScope(top, way.scope, id, top,
                                                     {.includeChildSelections = way.includeChildSelections,
                                                      .countLastIdSectionOnly = way.countLastIdSectionOnly});
    };
    std::size_t nonZero = 0;
    for (const Way& way : ways)
        for (const auto& id : ids) {
            const std::int64_t plain = count(way, id);
            const std::int64_t held = counts.forceCountMemo.runReadOnly([&] { return count(way, id); });
            EXPECT_EQ(held, plain) << way.scope << (way.includeChildSelections ? " with children" : "")
                                   << (way.countLastIdSectionOnly ? " last segment" : "") << ": " << id;
            if (plain > 0) ++nonZero;
        }
    // The list holds what is counted: most ids are found in every way that looks into children.
    EXPECT_GT(nonZero, ids.size());
}

}  // namespace
}  // namespace tallyhorn::test
