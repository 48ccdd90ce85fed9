// The home screen's game filter with Kill Team installed: the repository holds three editions, each
// a game system of its own, and the filter offers each by the name its game-system file gives it;
// a pill shows that edition's lists only.
#include "ui/road/road_steps.h"

#include "app/shell/game_data_service.h"
#include "ui/library/create/game_filter_row.h"

#include <QtWidgets/QPushButton>

#include <set>

namespace tallyhorn::test {
namespace {

class GameFilterRoadTest : public RoadSteps {
protected:
    // A list made on the create-roster screen with the game system chosen by its name, then back home.
    void createListOf(const QString& gameSystem, const QString& name, const QString& catalogue) {
        createList(name, catalogue, {}, gameSystem);
        if (::testing::Test::HasFatalFailure()) return;
        clickNamed(QStringLiteral("editRosterBack"));
    }
    GameFilterRow* filterRow() { return p().visible<GameFilterRow>(QStringLiteral("gameFilterRow")); }
    QPushButton* pill(const QString& label) {
        if (GameFilterRow* row = filterRow())
            for (QPushButton* b : row->findChildren<QPushButton*>(QStringLiteral("gameFilterPill")))
                if (b->text() == label) return b;
        return nullptr;
    }
    std::set<std::string> shownNames() const {
        std::set<std::string> out;
        for (const auto& [id, name] : homeNames()) out.insert(name);
        return out;
    }
};

TEST_F(GameFilterRoadTest, EachKillTeamEditionHasAPillOfItsOwnNameThatShowsItsLists) {
    TALLYHORN_REQUIRE_GAME_DATA(dir, "wh40k-killteam");
    start("wh40k-killteam");
    // A fatal assertion in a helper returns from that helper only, so the test must check and stop
    // by itself.
    if (HasFatalFailure()) return;
    const QString kt18 = QStringLiteral("Warhammer 40,000: Kill Team (2018)");
    const QString kt21 = QStringLiteral("Warhammer 40,000: Kill Team (2021)");
    const QString kt24 = QStringLiteral("Warhammer 40,000: Kill Team (2024)");
    // The lists are made in the order 2018, 2021, 2024, while the pills are expected as 2021,
    // 2024, 2018, so labels in creation order would fail.
    createListOf(kt18, QStringLiteral("Boyz 2018"), QStringLiteral("Orks"));
    if (HasFatalFailure()) return;
    createListOf(kt21, QStringLiteral("Kommandos 2021"), QStringLiteral("2021 - Kommando"));
    if (HasFatalFailure()) return;
    createListOf(kt24, QStringLiteral("Kommandos 2024"), QStringLiteral("2024 - Kommandos"));
    if (HasFatalFailure()) return;

    ASSERT_TRUE(p().settle([&] { return filterRow() != nullptr && shownNames().size() == 3; }, kRoadWait))
        << "no game filter on the home screen\n" << ShippedProgram::describe(p().visible<HomeScreen>()).toStdString();
    // The installed systems first, in their order: the folder's own key (2021), then 2024 and 2018.
    EXPECT_EQ(filterRow()->labels(), (QStringList{QStringLiteral("All games"), kt21, kt24, kt18}));
    struct Case {
        QString pill;
        std::set<std::string> shown;
    };
    // Each case expects other tiles than the one before: from all three to the 2018 list, then
    // 2024, then 2021, then all three again. A click that changes nothing therefore cannot pass.
    for (const Case& c : {Case{kt18, {"Boyz 2018"}}, Case{kt24, {"Kommandos 2024"}}, Case{kt21, {"Kommandos 2021"}},
                          Case{QStringLiteral("All games"), {"Boyz 2018", "Kommandos 2021", "Kommandos 2024"}}}) {
        SCOPED_TRACE(c.pill.toStdString());
        QPushButton* target = nullptr;
        // The lambda stores the pill it finds in target, which is looked up afresh for each case.
        ASSERT_TRUE(p().settle([&] { return (target = pill(c.pill)) != nullptr; }, kRoadWait));
        p().reveal(target);
        ASSERT_TRUE(p().click(target)) << p().lastInputProblem().toStdString();
        EXPECT_TRUE(p().settle([&] { return shownNames() == c.shown; }, kRoadWait))
            << ShippedProgram::describe(p().visible<HomeScreen>()).toStdString();
        EXPECT_TRUE(pill(c.pill) && pill(c.pill)->isChecked()) << "the pill shows it is chosen";
    }
}

}  // namespace
}  // namespace tallyhorn::test
