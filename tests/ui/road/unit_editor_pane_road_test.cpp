// The unit editor in the list editor's side pane, in the shipped program with clicks at the
// visible widgets. Opening a unit and closing it again: the keyboard focus stays on the list,
// nothing is made or styled anew (the pane's header, chips and prompt are kept), and nothing
// outside the pane is repainted but the clicked widget's own row. Opening another unit: each
// widget of its rows is styled once, made where it stays.
#include "ui/road/road_steps.h"

#include <QtCore/QElapsedTimer>
#include <QtCore/QPointer>
#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>

namespace tallyhorn::test {
namespace {

// What a click does to the window: widgets styled (polish, style change) and painted, by name.
class WindowTouches : public QObject {
public:
    WindowTouches() { QCoreApplication::instance()->installEventFilter(this); }
    ~WindowTouches() override { QCoreApplication::instance()->removeEventFilter(this); }
    std::map<std::string, int> styled;
    std::map<const QWidget*, QPointer<QWidget>> painted;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (!watched->isWidgetType()) return false;
        auto* w = static_cast<QWidget*>(watched);
        if (event->type() == QEvent::Polish || event->type() == QEvent::StyleChange)
            ++styled[std::string(w->metaObject()->className()) + " " + w->objectName().toStdString()];
        if (event->type() == QEvent::Paint) painted[w] = w;
        return false;
    }
};

// Calls back with each widget as it is shown.
class ShownWatch : public QObject {
public:
    explicit ShownWatch(std::function<void(QWidget*)> shown) : shown_(std::move(shown)) {
        QCoreApplication::instance()->installEventFilter(this);
    }
    ~ShownWatch() override { QCoreApplication::instance()->removeEventFilter(this); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Show && watched->isWidgetType()) shown_(static_cast<QWidget*>(watched));
        return false;
    }

private:
    std::function<void(QWidget*)> shown_;
};

class UnitEditorPaneRoadTest : public RoadSteps {};

TEST_F(UnitEditorPaneRoadTest, OpeningAndClosingAUnitKeepsTheFocusOnTheListAndRepaintsNothingElse) {
    TALLYHORN_REQUIRE_GAME_DATA(dir, "wh40k-10e");
    start("wh40k-10e");
    createList(QStringLiteral("Open And Close"), QStringLiteral("Imperium - Space Marines"));
    if (HasFatalFailure()) return;
    addUnits({"Captain", "Intercessor Squad", "Lieutenant"});
    if (HasFatalFailure()) return;
    const std::string unitId = unitNamed("Intercessor Squad")->id;
    // An added unit's tile shows its tick for a second and is then made again: that is not the
    // clicks' doing, so the ticks are let go first (a slow build would see them end mid-click).
    ASSERT_TRUE(p().settle(
        [&] {
            for (auto* button : p().window()->findChildren<QAbstractButton*>(QStringLiteral("addUnitButton")))
                if (button->text() != QStringLiteral("+")) return false;
            return true;
        },
        kRoadWait))
        << "an added unit's tile kept its tick";

    QWidget* card = nullptr;
    const auto unitCard = [&]() -> QWidget* {
        QWidget* row = unitRow(unitId);
        return card = row ? row->findChild<QWidget*>(QStringLiteral("unitCard")) : nullptr;
    };
    const auto closeButton = [&]() -> QWidget* { return p().visible<QWidget>(QStringLiteral("paneClose")); };
    const auto opened = [&] {
        auto* screen = p().visible<EditSelectionScreen>();
        auto* title = p().visible<QLabel>(QStringLiteral("paneEntryTitle"));
        return screen && screen->loaded().isReady() && title && title->text() == QStringLiteral("Intercessor Squad");
    };
    // The pane goes back to the tab shown before the unit (Add units, where the units came from).
    const auto closed = [&] {
        auto* addUnits = p().visible<QPushButton>(QStringLiteral("paneTabChip:Add units"));
        return p().visible<EditSelectionScreen>() == nullptr && addUnits && addUnits->isChecked();
    };
    struct Click {
        const char* name;
        std::function<QWidget*()> target;
        std::function<bool()> done;
    };
    const std::vector<Click> clicks = {
        {"open the unit", unitCard, opened},
        {"close it", closeButton, closed},
    };

    // A first round builds the pane's page, header and prompt, and leaves the focus where a
    // player's clicks leave it; the second is the one looked at.
    for (int round = 0; round < 2; ++round) {
        for (const Click& click : clicks) {
            SCOPED_TRACE(std::string(click.name) + (round ? ", again" : ", first"));
            QWidget* target = nullptr;
            ASSERT_TRUE(p().settle([&] { return (target = click.target()) != nullptr; }, kRoadWait));
            p().reveal(target);
            ASSERT_TRUE(p().settle({}, kRoadWait));
            ASSERT_NE(editor(), nullptr) << "the list editor is not beside the unit editor";
            QWidget* companion = editor()->findChild<QWidget*>(QStringLiteral("paneCompanion"));
            ASSERT_NE(companion, nullptr);
            const QPointer<QWidget> focusBefore = QApplication::focusWidget();
            // The row whose card is clicked may show its press.
            QWidget* clickedRow = unitRow(unitId);

            WindowTouches touches;
            ASSERT_TRUE(p().click(target)) << p().lastInputProblem().toStdString();
            ASSERT_TRUE(p().settle(click.done, kRoadWait)) << "the click's screen did not come";
            ASSERT_TRUE(p().settle({}, kRoadWait));
            if (round == 0) continue;

            EXPECT_EQ(QApplication::focusWidget(), focusBefore.data())
                << "the focus moved from " << (focusBefore ? focusBefore->objectName().toStdString() : "nothing") << " to "
                << (QApplication::focusWidget() ? QApplication::focusWidget()->objectName().toStdString() : "nothing");
            for (const auto& [what, n] : touches.styled) ADD_FAILURE() << "styled anew (" << n << " times): " << what;
            int outside = 0;
            for (const auto& [key, w] : touches.painted) {
                if (!w) continue;
                const auto within = [&](QWidget* area) { return area && (w == area || area->isAncestorOf(w) || w->isAncestorOf(area)); };
                if (within(companion) || within(clickedRow)) continue;
                if (++outside <= 10)
                    ADD_FAILURE() << "repainted outside the pane: " << w->metaObject()->className() << " " << w->objectName().toStdString();
            }
            EXPECT_EQ(outside, 0) << "widgets repainted outside the pane";
        }
    }
}

// Counts each widget's styling (polish, style change) while alive.
class StylingCount : public QObject {
public:
    StylingCount() { QCoreApplication::instance()->installEventFilter(this); }
    ~StylingCount() override { QCoreApplication::instance()->removeEventFilter(this); }
    struct Count {
        QPointer<QWidget> widget;
        int polish = 0;
        int styleChange = 0;
    };
    std::map<const QObject*, Count> counts;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (!watched->isWidgetType() || (event->type() != QEvent::Polish && event->type() != QEvent::StyleChange)) return false;
        Count& c = counts[watched];
        c.widget = static_cast<QWidget*>(watched);
        ++(event->type() == QEvent::Polish ? c.polish : c.styleChange);
        return false;
    }
};

TEST_F(UnitEditorPaneRoadTest, AnotherUnitsRowsAreStyledOnceAsTheyAreMadeInTheirPlace) {
    TALLYHORN_REQUIRE_GAME_DATA(dir, "wh40k-10e");
    start("wh40k-10e");
    createList(QStringLiteral("Rows In Place"), QStringLiteral("Imperium - Space Marines"));
    if (HasFatalFailure()) return;
    addUnits({"Captain", "Intercessor Squad", "Redemptor Dreadnought"});
    if (HasFatalFailure()) return;
    // The page is built for the first unit; each next unit's rows are made in the kept page.
    ASSERT_NE(openUnit(unitNamed("Captain")->id), nullptr);
    for (const char* name : {"Intercessor Squad", "Redemptor Dreadnought"}) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(p().settle({}, kRoadWait));
        StylingCount styling;
        EditSelectionScreen* screen = openUnit(unitNamed(name)->id);
        ASSERT_NE(screen, nullptr);
        ASSERT_TRUE(p().settle({}, kRoadWait));
        int made = 0;
        for (const auto& [key, c] : styling.counts) {
            QWidget* w = c.widget;
            if (!w || !screen->isAncestorOf(w) || !w->isVisible()) continue;
            ++made;
            EXPECT_LE(c.polish, 1) << w->metaObject()->className() << " " << w->objectName().toStdString() << " polished again";
            EXPECT_LE(c.styleChange, 1) << w->metaObject()->className() << " " << w->objectName().toStdString()
                                        << " restyled as it moved in (" << c.styleChange << " times)";
        }
        EXPECT_GT(made, 10) << "the unit's rows were not made anew";
    }
}

// The window makes the pane's unit editor while it stands idle with the Unit tab shown and no
// unit open: the first unit's click shows that editor filled with its rows, and makes none.
TEST_F(UnitEditorPaneRoadTest, TheFirstUnitOpenedShowsTheEditorMadeWhileTheWindowStoodIdle) {
    TALLYHORN_REQUIRE_GAME_DATA(dir, "wh40k-10e");
    start("wh40k-10e");
    createList(QStringLiteral("Made Ahead"), QStringLiteral("Imperium - Space Marines"));
    if (HasFatalFailure()) return;
    addUnits({"Captain", "Intercessor Squad"});
    if (HasFatalFailure()) return;
    clickNamed(QStringLiteral("paneTabChip:Unit"));
    if (HasFatalFailure()) return;
    const auto editors = [&] {
        QList<EditSelectionScreen*> all = editor() ? editor()->findChildren<EditSelectionScreen*>() : QList<EditSelectionScreen*>();
        all.removeIf([](EditSelectionScreen* e) { return e->isFailed(); });
        return all;
    };
    ASSERT_EQ(p().visible<EditSelectionScreen>(), nullptr);
    ASSERT_TRUE(p().settle([&] { return editors().size() == 1; }, std::chrono::seconds(5)))
        << "no unit editor was made while the window stood idle (" << editors().size() << ")";
    ASSERT_TRUE(p().settle({}, kRoadWait));
    const QPointer<EditSelectionScreen> ahead = editors().front();
    EXPECT_FALSE(ahead->isVisible());

    EditSelectionScreen* shown = openUnit(unitNamed("Intercessor Squad")->id);
    ASSERT_NE(shown, nullptr);
    ASSERT_TRUE(p().settle({}, kRoadWait));
    EXPECT_EQ(shown, ahead.data()) << "the first open made an editor of its own";
    EXPECT_EQ(editors().size(), 1);
    auto* title = p().visible<QLabel>(QStringLiteral("paneEntryTitle"));
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(title->text(), QStringLiteral("Intercessor Squad"));
    EXPECT_GT(shown->rowsShown(), 0) << "the editor shows none of the unit's rows";
    EXPECT_TRUE(shown->body() && shown->body()->isVisible());
}

// The editor made ahead for the pane waits a moment after the list is shown loaded, as the
// datasheet pages do: counted from the loading page's show instead, it was made within the open's
// last frames, as the player's first look (and click) at the list came.
TEST_F(UnitEditorPaneRoadTest, AReopenedListMakesItsUnitEditorAheadOnlyAMomentAfterItShows) {
    // A player's list, whose open takes a while.
    startWithListText("wh40k-11e", "individual--larene-de-lalliance-solo-1ere-edition-2026-07-18--10.txt", QStringLiteral("Necrons"));
    if (HasFatalFailure() || IsSkipped()) return;
    clickNamed(QStringLiteral("paneTabChip:Unit"));
    if (HasFatalFailure()) return;
    const auto madeAhead = [&] { return editor() && editor()->findChild<EditSelectionScreen*>() != nullptr; };
    ASSERT_TRUE(p().settle(madeAhead, std::chrono::seconds(5))) << "no unit editor was made while the window stood idle";
    const std::string listId = openList()->id;
    const std::string unitId = force().selections.back()->id;
    clickNamed(QStringLiteral("editRosterBack"));
    if (HasFatalFailure()) return;
    ArmyListTile* tile = nullptr;
    ASSERT_TRUE(p().settle([&] { return (tile = homeTile(listId)) != nullptr; }, kRoadWait));
    ASSERT_TRUE(p().settle({}, kRoadWait));

    // The moment the list is shown loaded (watched from the editor's first show, while it loads),
    // and the moment the pane's editor is made.
    QElapsedTimer clock;
    std::optional<qint64> shownAt, madeAt;
    bool watched = false;
    ShownWatch watch([&](QWidget* shown) {
        auto* screen = qobject_cast<ListEditorScreen*>(shown);
        if (!screen || std::exchange(watched, true)) return;
        EXPECT_FALSE(screen->loaded().isReady()) << "the list was loaded before it was shown";
        screen->loaded().onFinished([&] { shownAt = clock.elapsed(); });
    });
    p().reveal(tile);
    clock.start();
    ASSERT_TRUE(p().click(tile)) << p().lastInputProblem().toStdString();
    while (!madeAt && clock.elapsed() < 10'000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
        if (shownAt && madeAhead()) madeAt = clock.elapsed();
    }
    ASSERT_TRUE(watched) << "no list editor was shown";
    ASSERT_TRUE(shownAt) << "the reopened list was not shown loaded";
    ASSERT_TRUE(madeAt) << "no unit editor was made after the list was reopened";
    QWidget* row = unitRow(unitId);
    EXPECT_TRUE(row && row->isVisible()) << "the reopened list's rows do not show";
    // A moment is 100 ms; a coarse timer may end up to 5% early.
    EXPECT_GE(*madeAt - *shownAt, 90) << "made " << (*madeAt - *shownAt) << " ms after the list showed";
}

}  // namespace
}  // namespace tallyhorn::test
