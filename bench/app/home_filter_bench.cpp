// The home screen's list work on a library of 500 saved-list summaries: the "All Lists" section
// sorted by each key (with and without a search text), the game filter, the faction sections and
// the order inside a user folder. This is what every rebuild of the screen computes.
#include "ui/library/home/home_list_model.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <random>

namespace tallyhorn {
namespace {

constexpr int listCount = 500;

const std::vector<ArmyListMetadata>& library() {
    static const std::vector<ArmyListMetadata> lists = [] {
        const std::vector<std::string> catalogues = {
            "Imperium - Space Marines", "Imperium - Blood Angels", "Chaos - Death Guard", "Xenos - Orks",
            "Aeldari - Craftworlds", "Aeldari - Drukhari", "Imperium - Adeptus Custodes", "Tyranids"};
        const std::vector<std::string> detachments = {"Gladius Task Force", "Plague Company", "Waaagh! Tribe",
                                                      "Warhost", "Realspace Raiders", "Shield Host"};
        std::mt19937 rng(42);
        std::vector<ArmyListMetadata> out;
        for (int i = 0; i < listCount; ++i) {
            ArmyListMetadata m;
            m.id = "list-" + std::to_string(i);
            m.name = "Roster " + std::to_string(rng() % 1000) + " of the Crusade";
            m.catalogue = catalogues[rng() % catalogues.size()];
            m.gameSystemId = i % 5 == 0 ? "wh40k-11e_main" : (i % 17 == 0 ? "gaslands" : "wh40k-10e");
            m.gameSystemName = m.gameSystemId + (m.gameSystemId.find('_') == std::string::npos ? "_main" : "");
            m.points = static_cast<std::int64_t>(rng() % 40) * 50;
            m.detachment = detachments[rng() % detachments.size()];
            m.detachments = m.detachment;
            m.forceName = "Army Roster";
            m.lastModified = std::chrono::system_clock::time_point(std::chrono::seconds(rng() % 100000));
            out.push_back(std::move(m));
        }
        return out;
    }();
    return lists;
}

void BM_AllListsSorted(benchmark::State& state) {
    const auto& key = homeSortOptions()[static_cast<std::size_t>(state.range(0))].first;
    const QString query = state.range(1) ? QStringLiteral("crusade") : QString();
    state.SetLabel(key.toStdString() + (query.isEmpty() ? "" : " + search"));
    for (auto _ : state) {
        auto shown = HomeListModel::allListsShown(library(), key, false, query);
        benchmark::DoNotOptimize(shown.data());
    }
}
BENCHMARK(BM_AllListsSorted)->ArgsProduct({{0, 1, 2, 3, 4, 5, 6}, {0, 1}})->Unit(benchmark::kMicrosecond);

// One whole rebuild's worth: games in view, the filter, "All Lists", the faction sections and a
// user folder holding every tenth list.
void BM_HomeRebuildModel(benchmark::State& state) {
    Folder folder;
    folder.id = "f";
    QStringList ids;
    for (int i = 0; i < listCount; i += 10) ids << QString::fromStdString("list-" + std::to_string(i));
    folder.armyListIds = ids;
    const QStringList installed = {"wh40k-10e_main", "wh40k-11e_main", "gaslands_main"};
    for (auto _ : state) {
        const auto games = HomeListModel::gamesInView(installed, library());
        const std::string filter = InstalledGames::effectiveFilter("wh40k", games);
        const auto inView = HomeListModel::listsInView(library(), filter);
        auto all = HomeListModel::allListsShown(inView, "lastModified", false, "");
        auto groups = HomeListModel::factionGroups(inView);
        for (auto& group : groups) HomeListModel::sortLists(group.lists, "lastModified", false);
        auto inFolder = HomeListModel::folderLists(folder, inView);
        benchmark::DoNotOptimize(all.data());
        benchmark::DoNotOptimize(inFolder.data());
    }
}
BENCHMARK(BM_HomeRebuildModel)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace tallyhorn
