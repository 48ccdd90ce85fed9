// Small edges a player meets on the shipped program: the keys of a focused add button, a data
// text with "&" on a calculator button, the mark of every unit over a limit, the header of a list
// at 0 points, and the focus frame of a pane clicked into.
#include "ui/road/road_steps.h"

#include "app/base/service_registry.h"
#include "app/gamedata/game_data_loading.h"
#include "ui/base/navigation_service.h"
#include "ui/base/route_arguments.h"
#include "ui/list_editor/list_editor_screen.h"
#include "ui/view/view_roster_screen.h"

#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QLabel>
#include <QtWidgets/QScrollArea>

namespace tallyhorn::test {
namespace {

class SmallEdgesRoadTest : public RoadSteps {
protected:
    static QString activeAndInstalled() {
        auto* g = ServiceRegistry::shared().find<GameDataLoading>();
        return g ? g->activeSystemId() + " | " + g->installedSystemNames().join(",") : QString();
    }
};

// Enter and the keypad's Enter on the focused "+" of an Add units row add the unit, as Space does.
TEST_F(SmallEdgesRoadTest, EnterAndTheKeypadsEnterOnAFocusedAddButtonAddTheUnitAsSpaceDoes) {
    TALLYHORN_REQUIRE_GAME_DATA(dir, "wh40k-11e");
    start("wh40k-11e");
    if (HasFatalFailure()) return;
    createList(QStringLiteral("Keys"), QStringLiteral("Tyranids"));
    if (HasFatalFailure()) return;
    addUnit(QStringLiteral("Termagants"));
    if (HasFatalFailure()) return;
    const struct {
        const char* name;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
    } keys[] = {{"Space", Qt::Key_Space, Qt::NoModifier},
                {"Enter", Qt::Key_Return, Qt::NoModifier},
                {"keypad Enter", Qt::Key_Enter, Qt::KeypadModifier}};
    for (const auto& k : keys) {
        SCOPED_TRACE(k.name);
        QWidget* tile = waitFor(QStringLiteral("addUnitTile:Termagants"));
        ASSERT_NE(tile, nullptr);
        auto* button = tile->findChild<QWidget*>(QStringLiteral("addUnitButton"));
        ASSERT_NE(button, nullptr);
        p().reveal(button);
        // Reached by the keyboard, as the player tabs to it.
        button->setFocus(Qt::TabFocusReason);
        ASSERT_TRUE(p().settle([&] { return button->hasFocus(); }, kRoadWait));
        const std::size_t before = force().selections.size();
        p().key(k.key, k.modifiers);
        EXPECT_TRUE(p().settle([&] { return force().selections.size() == before + 1; }, std::chrono::seconds(5)))
            << "the focused + did not add the unit";
    }
}

// The calculator's wound rerolls stepped to "Reroll 1s & 2s to Wound": the button shows the text
// as written (a button reads "&" as a shortcut mark and showed "Reroll 1s_2s to Wound").
TEST_F(SmallEdgesRoadTest, ACalculatorButtonShowsADataTextsAmpersandAsWritten) {
    TALLYHORN_REQUIRE_GAME_DATA(dir, "wh40k-11e");
    start("wh40k-11e");
    if (HasFatalFailure()) return;
    auto list = p().buildList("Rerolls", QStringLiteral("wh40k-11e"), QStringLiteral("Necrons"), "wh40k-11e", {"Necron Warriors"});
    ASSERT_TRUE(list) << p().failure().toStdString();
    NavigationService::toNamed(QStringLiteral("/view-roster"), armyListArgument(list));
    ViewRosterScreen* screen = nullptr;
    ASSERT_TRUE(p().settle([&] { return (screen = ViewRosterScreen::current()) && screen->isVisible(); }, kRoadWait));
    clickNamed(QStringLiteral("calculatorButton"));
    if (HasFatalFailure()) return;
    QWidget* stepper = nullptr;
    ASSERT_TRUE(p().settle([&] {
        for (QWidget* w : p().visibleWidgets(QStringLiteral("mathhammer.stepper")))
            if (w->property("settingKey").toString() == QLatin1String("woundRerollLevel")) stepper = w;
        return stepper != nullptr;
    }, kRoadWait)) << ShippedProgram::describe().toStdString();
    auto* up = stepper->findChild<QAbstractButton*>(QStringLiteral("mathhammer.stepperUp"));
    auto* text = stepper->findChild<QAbstractButton*>(QStringLiteral("mathhammer.stepperText"));
    ASSERT_TRUE(up && text);
    // What the button draws: its text with the shortcut marks taken out ("&&" draws "&").
    const auto shown = [&] {
        QString out;
        const QString t = text->text();
        for (int i = 0; i < t.size(); ++i) {
            if (t[i] == QLatin1Char('&') && i + 1 < t.size()) ++i;
            out += t[i];
        }
        return out;
    };
    for (int step = 0; step < 4 && !shown().contains(QStringLiteral("1s")); ++step) {
        p().reveal(up);
        ASSERT_TRUE(p().click(up)) << p().lastInputProblem().toStdString();
        p().settle();
    }
    for (int step = 0; step < 4 && !shown().contains(QStringLiteral("2s")); ++step) {
        ASSERT_TRUE(p().click(stepper->findChild<QAbstractButton*>(QStringLiteral("mathhammer.stepperUp")))) << p().lastInputProblem().toStdString();
        p().settle();
    }
    EXPECT_EQ(shown().toStdString(), "Reroll 1s & 2s to Wound");
    // As wide as the text written: no character was taken for a shortcut mark.
    const QString written = QStringLiteral("Reroll 1s & 2s to Wound");
    EXPECT_NEAR(text->fontMetrics().size(Qt::TextShowMnemonic, text->text()).width(), text->fontMetrics().horizontalAdvance(written), 1);
}

// Six Captains where the list allows fewer: every one of their rows carries the mark, not only
// the one named by the broken rule.
TEST_F(SmallEdgesRoadTest, EveryUnitOfAnEntryOverItsLimitCarriesTheMark) {
    TALLYHORN_REQUIRE_GAME_DATA(dir, "wh40k-10e");
    start("wh40k-10e");
    if (HasFatalFailure()) return;
    createList(QStringLiteral("Captains"), QStringLiteral("Imperium - Space Marines"));
    if (HasFatalFailure()) return;
    addUnits({"Captain", "Captain", "Captain", "Captain", "Captain", "Captain"});
    if (HasFatalFailure()) return;
    std::vector<std::string> ids;
    for (const auto& unit : force().selections)
        if (unit->name == "Captain") ids.push_back(unit->id);
    ASSERT_EQ(ids.size(), 6u);
    const auto marked = [&] {
        int n = 0;
        for (const std::string& id : ids)
            if (QWidget* row = unitRow(id))
                if (auto* mark = row->findChild<QLabel*>(QStringLiteral("unitViolationMark")); mark && !mark->isHidden()) ++n;
        return n;
    };
    ASSERT_TRUE(p().settle([&] { return marked() > 0; }, kRoadWait)) << "no row is marked: the limit is not broken";
    p().settle();
    EXPECT_EQ(marked(), 6) << "rows marked of the six Captains";
}

// A 10th-edition list with nothing in it: its header says "0 pts" under the name, as an 11th-
// edition list's does, instead of nothing.
TEST_F(SmallEdgesRoadTest, AnEmptyListsHeaderShowsItsZeroPointsInEveryEdition) {
    TALLYHORN_REQUIRE_GAME_DATA(dir, "wh40k-10e");
    start("wh40k-10e");
    if (HasFatalFailure()) return;
    createList(QStringLiteral("Nothing yet"), QStringLiteral("Imperium - Space Marines"));
    if (HasFatalFailure()) return;
    ListEditorScreen* screen = editor();
    ASSERT_NE(screen, nullptr);
    EXPECT_TRUE(p().settle([&] { return screen->pointsText() == QLatin1String("0 pts"); }, std::chrono::seconds(5)))
        << "the header shows \"" << screen->pointsText().toStdString() << "\"";
}

// A click into a pane gives it the focus without a frame round the whole pane; reached by the
// keyboard, the frame shows.
TEST_F(SmallEdgesRoadTest, APaneClickedIntoDrawsNoFocusFrameAndOneTabbedToDoes) {
    TALLYHORN_REQUIRE_GAME_DATA(dir, "wh40k-11e");
    start("wh40k-11e");
    if (HasFatalFailure()) return;
    createList(QStringLiteral("Frames"), QStringLiteral("Tyranids"));
    if (HasFatalFailure()) return;
    addUnit(QStringLiteral("Termagants"));
    if (HasFatalFailure()) return;
    // The list's body: a scroll area that takes the focus, with room below its one unit.
    QScrollArea* body = nullptr;
    for (QScrollArea* area : editor()->findChildren<QScrollArea*>())
        if (area->isVisible() && area->focusPolicy() & Qt::ClickFocus && area->widget() && area->widget()->isAncestorOf(unitRow(force().selections.front()->id)))
            body = area;
    ASSERT_NE(body, nullptr) << ShippedProgram::describe(editor()).toStdString();
    const auto edge = [&] {
        p().settle();
        const QImage shot = body->grab().toImage().convertToFormat(QImage::Format_RGB32);
        QList<QRgb> out;
        for (int y = 10; y < shot.height() - 10; y += 7) out << shot.pixel(0, y) << shot.pixel(1, y);
        return out;
    };
    const QList<QRgb> unframed = edge();
    ASSERT_TRUE(p().clickAt(body->viewport(), QPoint(body->viewport()->width() / 2, body->viewport()->height() - 8)))
        << p().lastInputProblem().toStdString();
    ASSERT_TRUE(p().settle([&] { return body->hasFocus(); }, std::chrono::seconds(5))) << "the click did not focus the pane";
    EXPECT_EQ(edge(), unframed) << "a frame was drawn round the pane after the click";
    body->clearFocus();
    body->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(p().settle([&] { return body->hasFocus(); }, std::chrono::seconds(5)));
    EXPECT_NE(edge(), unframed) << "reached by the keyboard, the pane shows no focus frame";
}

// With a Drumvale list open, the Reference tab opens on Drumvale's reference, not the 11th
// edition's installed beside it.
TEST_F(SmallEdgesRoadTest, TheReferenceTabOpensOnTheGameOfTheListOpen) {
    TALLYHORN_REQUIRE_GAME_DATA(dir, "wh40k-11e");
    ShippedProgram::Options options;
    options.installed = {"wh40k-11e", "drumvale"};
    start(std::move(options));
    if (HasFatalFailure()) return;
    auto list = p().buildList("Wilds list", QStringLiteral("drumvale"), QStringLiteral("Wilds"), "drumvale", {"Pike Line"});
    ASSERT_TRUE(list) << p().failure().toStdString();
    NavigationService::toNamed(QStringLiteral("/view-roster"), armyListArgument(list));
    ViewRosterScreen* screen = nullptr;
    ASSERT_TRUE(p().settle([&] { return (screen = ViewRosterScreen::current()) && screen->isVisible(); }, kRoadWait));
    openTab(QStringLiteral("Reference"));
    QString title;
    EXPECT_TRUE(p().settle([&] {
        for (const char* name : {"referenceGameTitleText", "referenceGameTitleMenu"})
            if (auto* w = p().visible<QWidget>(QString::fromLatin1(name)))
                title = w->property("text").toString();
        return title.startsWith(QStringLiteral("Reference Drumvale"));
    }, std::chrono::seconds(10))) << "the tab opened as \"" << title.toStdString() << "\" " << activeAndInstalled().toStdString();
}

}  // namespace
}  // namespace tallyhorn::test
