// Games other than Warhammer 40,000 in the shipped program: a Horus Heresy list, whose force
// is named "Crusade Force Organization Chart", is an ordinary list (its header in the game's
// "Point(s)", no deployment chips or deploy items, as Crusade is 40k's), and the Add-units list
// offers each entry at what adding it costs: the Assault Squad, priced per model, at the points
// the squad has once added.
#include "ui/road/road_steps.h"

#include "core/rules/cost_names.h"
#include "core/rules/cost_service.h"
#include "ui/list_editor/add_unit_sheet.h"

#include <QtWidgets/QLabel>

namespace tallyhorn::test {
namespace {

class OtherGamesRoadTest : public RoadSteps {
protected:
    // The number before the points word in an Add-units tile's subtitle ("Troops · 140 Point(s)");
    // -1 without one.
    static long long offeredPrice(const QWidget* tile, const QString& unit) {
        const auto* subtitle = tile ? tile->findChild<QLabel*>(QStringLiteral("addUnitSubtitle")) : nullptr;
        if (!subtitle) return -1;
        for (const QString& part : subtitle->text().split(QStringLiteral("  \u00B7  ")))
            if (part.endsWith(QLatin1Char(' ') + unit)) return part.chopped(unit.size() + 1).toLongLong();
        return -1;
    }
    // The tile of the entry in the Add-units tab, searched by name.
    QWidget* searched(const QString& name) {
        if (!p().visible<QLineEdit>(QStringLiteral("addUnitSearch"))) clickNamed(QStringLiteral("paneTabChip:Add units"));
        auto* search = waitFor<QLineEdit>(QStringLiteral("addUnitSearch"));
        if (!search || !p().click(search)) return nullptr;
        p().key(Qt::Key_A, Qt::ControlModifier);
        p().type(name);
        return waitFor(QStringLiteral("addUnitTile:") + name);
    }
};

TEST_F(OtherGamesRoadTest, AHorusHeresyListIsNoCrusadeAndItsUnitsAreOfferedAtWhatTheyCost) {
    TALLYHORN_REQUIRE_GAME_DATA(dir, "horus-heresy-3rd-edition");
    start("horus-heresy-3rd-edition");
    if (HasFatalFailure()) return;
    createList(QStringLiteral("Heresy"), QStringLiteral("Dark Angels"), QStringLiteral("Crusade Force Organization Chart"));
    if (HasFatalFailure()) return;
    const CostNames names = CostNames::of(p().controller().pipeline().rulesState().gameSystem());
    ASSERT_EQ(names.unit(), "Point(s)");

    struct Offer {
        const char* unit;
        long long price = -1;  // as the Add-units list offered it
    };
    Offer offers[] = {{"Assault Squad"}, {"Centurion"}, {"Tactical Squad"}};
    for (Offer& o : offers) {
        SCOPED_TRACE(o.unit);
        QWidget* tile = searched(QString::fromLatin1(o.unit));
        ASSERT_NE(tile, nullptr) << ShippedProgram::describe(editor()).toStdString();
        o.price = offeredPrice(tile, QStringLiteral("Point(s)"));
        addUnit(QString::fromLatin1(o.unit));
        if (HasFatalFailure()) return;
        const Selection* added = unitNamed(o.unit);
        ASSERT_NE(added, nullptr);
        EXPECT_EQ(o.price, CostService::calculateSelectionPoints(*added, names)) << "offered at one price, added at another";
    }

    ListEditorScreen* screen = editor();
    ASSERT_NE(screen, nullptr);
    const std::int64_t total = CostService::calculateTotalPoints(*openList(), names);
    ASSERT_GT(total, 0);
    // The header: the list's total in the game's word, no "deployed / total" of a Crusade.
    EXPECT_EQ(screen->pointsText(), QString::number(total) + QStringLiteral(" Point(s)"));
    for (const auto& unit : force().selections) {
        SCOPED_TRACE(unit->name);
        QWidget* row = unitRow(unit->id);
        ASSERT_NE(row, nullptr);
        EXPECT_EQ(row->findChild<QWidget*>(QStringLiteral("deployChip")), nullptr) << "a Crusade chip on an ordinary list";
        auto* menu = row->findChild<QWidget*>(QStringLiteral("unitMenu"));
        ASSERT_NE(menu, nullptr);
        EXPECT_FALSE(menu->property("menuKeys").toString().contains(QStringLiteral("deploy")));
    }
}

// Warhammer 40,000 units carry their price on the entry: the Add-units list offers them at it,
// as it always has, and adding one costs that.
TEST_F(OtherGamesRoadTest, Warhammer40kUnitsAreOfferedAtTheirEntrysPrice) {
    TALLYHORN_REQUIRE_GAME_DATA(dir, "wh40k-10e");
    start("wh40k-10e");
    if (HasFatalFailure()) return;
    createList(QStringLiteral("Prices"), QStringLiteral("Imperium - Space Marines"));
    if (HasFatalFailure()) return;
    const CostNames names = CostNames::of(p().controller().pipeline().rulesState().gameSystem());
    const struct {
        const char* unit;
        long long price;
    } offers[] = {{"Captain", 80}, {"Intercessor Squad", 80}, {"Redemptor Dreadnought", 205}};
    for (const auto& o : offers) {
        SCOPED_TRACE(o.unit);
        QWidget* tile = searched(QString::fromLatin1(o.unit));
        ASSERT_NE(tile, nullptr);
        EXPECT_EQ(offeredPrice(tile, QStringLiteral("pts")), o.price);
        addUnit(QString::fromLatin1(o.unit));
        if (HasFatalFailure()) return;
        EXPECT_EQ(CostService::calculateSelectionPoints(*unitNamed(o.unit), names), o.price);
    }
}

// An Age of Sigmar list made in the create dialog: the data's "READ ME" notice (500 points, a
// minimum of one, hidden once the force holds anything) is left out, so the list starts at 0 and
// its total is what its units cost. The new list is built before it is under edit: the notice's
// condition must count the new list's force, not whatever list the editor holds (none here).
TEST_F(OtherGamesRoadTest, AnAgeOfSigmarListStartsAtNoPointsWithoutTheDatasHiddenNotice) {
    TALLYHORN_REQUIRE_GAME_DATA(dir, "age-of-sigmar-4th");
    start("age-of-sigmar-4th");
    if (HasFatalFailure()) return;
    createList(QStringLiteral("Stormhost"), QStringLiteral("Stormcast Eternals"));
    if (HasFatalFailure()) return;
    const CostNames names = CostNames::ofList(*openList());
    std::vector<std::string> held;
    for (const auto& unit : force().selections) held.push_back(unit->name + (unit->hidden ? " (hidden)" : ""));
    EXPECT_EQ(held, std::vector<std::string>{}) << "the new list holds selections of its own";
    EXPECT_EQ(CostService::calculateTotalPoints(*openList(), names), 0);
    EXPECT_EQ(editor()->pointsText(), QStringLiteral("0 pts"));
    addUnit(QStringLiteral("Liberators"));
    if (HasFatalFailure()) return;
    ASSERT_EQ(force().selections.size(), 1u);
    const std::int64_t unit = CostService::calculateSelectionPoints(*force().selections.front(), names);
    EXPECT_GT(unit, 0);
    EXPECT_EQ(CostService::calculateTotalPoints(*openList(), names), unit);
    EXPECT_EQ(editor()->pointsText(), QString::number(unit) + QStringLiteral(" pts"));
    saveShot(p().window(), QStringLiteral("age_of_sigmar_new_list_with_a_unit"));
}

}  // namespace
}  // namespace tallyhorn::test
