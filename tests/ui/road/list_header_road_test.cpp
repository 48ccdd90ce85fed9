// The list's header as a player reads it on the shipped program, and the create screen's button
// pressed from the keyboard: a list over its limit shows its total in the warning colour in the
// list view as in the editor, the view names the chosen force disposition, an 11th-edition list
// without a detachment still shows its total, and Enter on the focused Create Roster button
// creates the list as Space does.
#include "ui/road/road_steps.h"
#include "app/shell/list_library.h"

#include "core/building/unit_builder.h"
#include "core/gamedata/game_system.h"
#include "core/roster/points_limit.h"
#include "ui/base/navigation_service.h"
#include "ui/base/route_arguments.h"
#include "ui/theme/app_colors.h"
#include "ui/theme/app_theme.h"
#include "ui/view/view_roster_screen.h"

namespace tallyhorn::test {
namespace {

class ListHeaderRoadTest : public RoadSteps {
protected:
    ViewRosterScreen* view(const std::shared_ptr<ArmyList>& list) {
        NavigationService::goToAppHome();
        p().settle();
        NavigationService::toNamed(QStringLiteral("/view-roster"), armyListArgument(list));
        ViewRosterScreen* screen = nullptr;
        if (!p().settle([&] { return (screen = ViewRosterScreen::current()) && screen->isVisible(); }, kLong)) return nullptr;
        awaitValue(screen->loaded());
        p().settle();
        return screen;
    }
    // A Necrons list of the 11th edition with these units, made as the editor makes one.
    std::shared_ptr<ArmyList> necrons(const std::vector<std::string>& units) {
        AppController& c = p().controller();
        awaitValue(c.gameData().loadGameSystem(QStringLiteral("wh40k-11e_main")));
        awaitValue(c.gameData().loadCatalogue(QStringLiteral("wh40k-11e_main"), QStringLiteral("Necrons")));
        auto list = awaitValue(c.library().createRoster("Dynasty", "wh40k-11e", "Necrons", c.pipeline().rulesState().gameSystem()->forceEntries.front()));
        c.pipeline().loadArmyList(list);
        c.pipeline().rulesState().populateSharedSelectionEntries();
        for (const std::string& name : units)
            for (const auto& entry : c.pipeline().rulesState().sharedData().selectionEntriesFromLinks)
                // The battle size is an upgrade entry of the game system; units are not upgrades.
                if (entry.name == name && (entry.type != "upgrade" || name == "Battle Size")) {
                    addSelectionFromEntry(c.pipeline().rulesState(), *list->forces().front(), entry);
                    break;
                }
        awaitValue(c.pipeline().openForEdit(list));
        awaitValue(c.saveArmyList(list));
        return list;
    }
};

TEST_F(ListHeaderRoadTest, TheListViewShowsATotalOverTheLimitInTheWarningColourAndTheDisposition) {
    TALLYHORN_REQUIRE_GAME_DATA(dir, "wh40k-11e");
    start("wh40k-11e");
    if (HasFatalFailure()) return;
    auto list = necrons({"Battle Size", "Necron Warriors", "Overlord"});
    ASSERT_TRUE(list);
    const std::optional<std::int64_t> limit = PointsLimit::forList(*list);
    ASSERT_TRUE(limit) << "the battle size names its limit";
    const std::int64_t total = CostService::calculateTotalPoints(*list, CostNames::ofList(*list));
    ASSERT_GT(total, 50);

    // A new list takes its detachment's first disposition: without one the header names none.
    list->disposition.reset();
    awaitValue(p().controller().saveArmyList(list));
    // Without a detachment the header still gives the list's points.
    ViewRosterScreen* screen = view(list);
    ASSERT_NE(screen, nullptr);
    EXPECT_TRUE(screen->pointsText().contains(QString::number(total))) << screen->pointsText().toStdString();
    auto* points = p().visible<QLabel>(QStringLiteral("viewRosterPoints"));
    ASSERT_NE(points, nullptr);
    EXPECT_FALSE(points->property("overLimit").toBool());
    EXPECT_EQ(p().visible<QLabel>(QStringLiteral("viewRosterDisposition")), nullptr) << "no disposition chosen yet";

    // Warriors until the list is over its limit, and a chosen disposition, as the editor leaves them.
    AppController& c = p().controller();
    for (int i = 0; i < 60 && CostService::calculateTotalPoints(*list, CostNames::ofList(*list)) <= *limit; ++i)
        for (const auto& entry : c.pipeline().rulesState().sharedData().selectionEntriesFromLinks)
            if (entry.name == "Necron Warriors" && entry.type != "upgrade") {
                addSelectionFromEntry(c.pipeline().rulesState(), *list->forces().front(), entry);
                break;
            }
    ASSERT_GT(CostService::calculateTotalPoints(*list, CostNames::ofList(*list)), *limit);
    list->disposition = "Take and Hold";
    awaitValue(c.saveArmyList(list));
    for (const char* theme : {"standard_dark", "cream"}) {
        SCOPED_TRACE(theme);
        AppColors::applyTheme(QString::fromLatin1(theme));
        screen = view(list);
        ASSERT_NE(screen, nullptr);
        points = p().visible<QLabel>(QStringLiteral("viewRosterPoints"));
        ASSERT_NE(points, nullptr);
        EXPECT_TRUE(points->property("overLimit").toBool());
        const QColor ink = points->palette().color(QPalette::WindowText);
        EXPECT_EQ(ink.name(), AppTheme::overLimitText(AppColors::primaryBackground()).name()) << ink.name().toStdString();
        EXPECT_GE(AppTheme::contrast(ink, AppColors::primaryBackground()), 4.5);
        auto* disposition = p().visible<QLabel>(QStringLiteral("viewRosterDisposition"));
        ASSERT_NE(disposition, nullptr) << "the view names the chosen disposition";
        EXPECT_EQ(disposition->text(), QStringLiteral("Take and Hold"));
        saveShot(p().window(), QStringLiteral("view_header_over_limit_%1").arg(theme));
    }
}

TEST_F(ListHeaderRoadTest, EnterOnTheFocusedCreateRosterButtonCreatesTheList) {
    TALLYHORN_REQUIRE_GAME_DATA(dir, "wh40k-10e");
    for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Enter}) {
        SCOPED_TRACE(key == Qt::Key_Return ? "Return" : "keypad Enter");
        start("wh40k-10e");
        if (HasFatalFailure()) return;
        clickNamed(QStringLiteral("homeAddButton"));
        clickNamed(QStringLiteral("createRosterOption"));
        auto* create = waitFor<CreateRosterScreen>({});
        ASSERT_NE(create, nullptr);
        auto* catalogues = create->findChild<QComboBox*>(QStringLiteral("catalogueDropdown"));
        const QString catalogue = QStringLiteral("Imperium - Space Marines");
        ASSERT_TRUE(p().settle([&] { return catalogues->findText(catalogue) >= 0 || catalogues->findData(catalogue) >= 0; }, kLong));
        ASSERT_TRUE(p().choose(catalogues, catalogue)) << p().lastInputProblem().toStdString();
        ASSERT_TRUE(p().settle([&] { return create->chosenForceEntry().has_value(); }, kLong));
        auto* field = create->findChild<QLineEdit*>(QStringLiteral("rosterNameField"));
        ASSERT_TRUE(p().click(field)) << p().lastInputProblem().toStdString();
        p().key(Qt::Key_A, Qt::ControlModifier);
        p().type(QStringLiteral("By the keyboard"));
        auto* button = waitFor<QPushButton>(QStringLiteral("createRosterButton"));
        ASSERT_NE(button, nullptr);
        // Focused from the keyboard, as a player tabs to it from the last field.
        button->setFocus(Qt::TabFocusReason);
        ASSERT_TRUE(p().settle([&] { return button->hasFocus(); }));
        p().key(key, key == Qt::Key_Enter ? Qt::KeypadModifier : Qt::NoModifier);
        EXPECT_TRUE(p().settle([&] { return editor() != nullptr; }, kLong)) << ShippedProgram::describe().toStdString();
        program_.reset();
    }
}

}  // namespace
}  // namespace tallyhorn::test
