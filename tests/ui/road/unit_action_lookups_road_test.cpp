// A unit's menu action in the list editor finds the unit it acts on once per click: the action is
// handed the unit, not its id down a chain of steps that each look it up again.
#include "ui/road/road_steps.h"

namespace tallyhorn::test {
namespace {

class UnitActionLookupsRoadTest : public RoadSteps {};

TEST_F(UnitActionLookupsRoadTest, EachMenuActionLooksTheUnitUpOnce) {
    TALLYHORN_REQUIRE_GAME_DATA(dir, "wh40k-10e");
    start("wh40k-10e");
    createList(QStringLiteral("Looked Up Once"), QStringLiteral("Imperium - Space Marines"));
    if (HasFatalFailure()) return;
    addUnit(QStringLiteral("Captain"));
    addUnit(QStringLiteral("Intercessor Squad"));
    if (HasFatalFailure()) return;
    const Selection* captain = unitNamed("Captain");
    ASSERT_NE(captain, nullptr);
    const std::string captainId = captain->id;

    struct Case {
        const char* key;
        const char* dialog;  // what the action opens and Escape closes; none for an edit
    };
    const Case cases[] = {
        {"rename", "renameDialog"},      {"notes", "unitNotesDialog"},     {"counters", "unitCountersDialog"},
        {"attach", "attachDialog"},      {"save_default", nullptr},        {"duplicate", nullptr},
        {"edit", nullptr},  // last: the unit editor opens over the list
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        ListEditorScreen* screen = editor();
        ASSERT_NE(screen, nullptr);
        const std::uint64_t before = screen->unitLookups();
        unitMenu(captainId, QString::fromLatin1(c.key));
        if (HasFatalFailure()) return;
        ASSERT_TRUE(p().settle([&] { return screen->unitLookups() > before && (!c.dialog || p().visible<QWidget>(QString::fromLatin1(c.dialog))); },
                               kRoadWait))
            << ShippedProgram::describe().toStdString();
        p().settle({}, std::chrono::milliseconds(300));
        EXPECT_EQ(screen->unitLookups() - before, 1u) << "look-ups of the unit in one click of " << c.key;
        if (c.dialog) {
            p().key(Qt::Key_Escape);
            ASSERT_TRUE(p().settle([&] { return p().visible<QWidget>(QString::fromLatin1(c.dialog)) == nullptr; }, kRoadWait));
        }
    }
}

}  // namespace
}  // namespace tallyhorn::test
