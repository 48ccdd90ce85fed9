// A tick and a model count in the unit editor beside the list, by real clicks in the shipped
// program: each shows in one frame of the window, restyles no widget that was there and makes no
// row anew; the first click into the unit editor does not paint the list beside it again; and a
// row brought up to date shows what a fresh build of it shows.
#include "ui/road/road_steps.h"

#include "app/settings/preference_store.h"
#include "app/settings/prefs.h"

#include <QtCore/QPointer>
#include <QtTest/QTest>
#include <QtGui/QImage>
#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QApplication>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QMenu>
#include <QtWidgets/QToolButton>

#include <functional>
#include <map>
#include <set>
#include <vector>

namespace tallyhorn::test {
namespace {

// What a click costs the window: its frames (each update of a window), and the widgets that
// were there before it and were styled again or painted.
class ClickCost : public QObject {
public:
    explicit ClickCost(QWidget* window) {
        const QList<QWidget*> all = window->findChildren<QWidget*>();
        before_.insert(all.begin(), all.end());
        before_.insert(window);
        QCoreApplication::instance()->installEventFilter(this);
    }
    ~ClickCost() override { QCoreApplication::instance()->removeEventFilter(this); }
    int frames = 0;
    QStringList restyled;            // "Class:name" of each widget there before, styled again
    std::map<const QWidget*, int> paints;  // by widget

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (!watched->isWidgetType()) return false;
        auto* w = static_cast<QWidget*>(watched);
        switch (event->type()) {
        case QEvent::UpdateRequest:
            if (w->isWindow()) ++frames;
            break;
        case QEvent::Polish:
        case QEvent::StyleChange:
            if (before_.count(w)) restyled << QString::fromLatin1(w->metaObject()->className()) + QLatin1Char(':') + w->objectName();
            break;
        case QEvent::Paint:
            ++paints[w];
            break;
        default:
            break;
        }
        return false;
    }

private:
    std::set<const QWidget*> before_;
};

// Every label of a unit's row as shown, in place order, with its tip (the mark's messages) and
// the row's height: what a fresh build of the row must show too.
std::string rowShown(const QWidget* row) {
    if (!row) return "(no row)";
    std::multimap<std::pair<int, int>, std::string> labels;
    for (const QLabel* label : row->findChildren<QLabel*>()) {
        if (!label->isVisibleTo(row)) continue;
        const QPoint at = label->mapTo(row, QPoint(0, 0));
        labels.emplace(std::make_pair(at.y(), at.x()), label->objectName().toStdString() + "=" + label->text().toStdString() + " tip=" +
                                                           label->toolTip().toStdString() + " @" + std::to_string(at.x()) + "," +
                                                           std::to_string(at.y()) + " " + std::to_string(label->width()) + "x" +
                                                           std::to_string(label->height()));
    }
    std::string out;
    for (const auto& [at, text] : labels) out += text + "\n";
    return out + "row " + std::to_string(row->width()) + "x" + std::to_string(row->height()) + " name=" +
           row->property("unitName").toString().toStdString();
}

// The summary lines of a row, top to bottom.
std::vector<std::string> summaryOf(const QWidget* row) {
    std::multimap<int, std::string> lines;
    for (const QLabel* label : row->findChildren<QLabel*>(QStringLiteral("unitSummaryLine")))
        if (label->isVisibleTo(row)) lines.emplace(label->mapTo(row, QPoint(0, 0)).y(), label->text().toStdString());
    std::vector<std::string> out;
    for (const auto& [y, text] : lines) out.push_back(text);
    return out;
}

class OneFrameClickRoadTest : public RoadSteps {
protected:
    QAbstractButton* firstNamed(EditSelectionScreen* screen, const QString& name, std::function<bool(QAbstractButton*)> fits = {}) {
        for (auto* button : screen->findChildren<QAbstractButton*>(name))
            if (button->isEnabled() && button->isVisibleTo(screen) && (!fits || fits(button))) return button;
        return nullptr;
    }
    bool clickAndSettle(QAbstractButton* control) {
        p().reveal(control);
        if (!p().settle({}, kRoadWait)) return false;
        return p().click(control) && p().settle({}, kRoadWait);
    }
    void makeList() {
        start("wh40k-10e");
        createList(QStringLiteral("One Frame Clicks"), QStringLiteral("Imperium - Space Marines"));
        if (HasFatalFailure()) return;
        addUnits({"Captain", "Intercessor Squad", "Redemptor Dreadnought", "Lieutenant"});
    }
};

struct Click {
    const char* name;
    const char* unit;
    QString control;  // the object name of the control clicked, and of the one that undoes it
    QString undo;
    bool checked;     // for an option box: it is found unticked, ticked to undo
};

const Click kClicks[] = {
    {"tick an option", "Captain", QStringLiteral("optionCheck"), QStringLiteral("optionCheck"), false},
    {"raise a model count", "Intercessor Squad", QStringLiteral("optionPlus"), QStringLiteral("optionMinus"), false},
};

TEST_F(OneFrameClickRoadTest, ATickAndAModelCountAreOneFrameThatRestylesNothingAndMakesNoRow) {
    TALLYHORN_REQUIRE_GAME_DATA(dir, "wh40k-10e");
    makeList();
    if (HasFatalFailure()) return;
    for (const Click& click : kClicks) {
        SCOPED_TRACE(click.name);
        const std::string unitId = unitNamed(click.unit)->id;
        EditSelectionScreen* screen = openUnit(unitId);
        ASSERT_NE(screen, nullptr);
        ASSERT_NE(editor(), nullptr) << "the list editor is not beside the unit editor";
        const auto control = [&](const QString& name, bool checked) {
            return firstNamed(screen, name, [&](QAbstractButton* b) { return !qobject_cast<QCheckBox*>(b) || b->isChecked() == checked; });
        };
        // There and back first, as a player's second click finds the window.
        QAbstractButton* button = nullptr;
        ASSERT_TRUE(p().settle([&] { return (button = control(click.control, click.checked)) != nullptr; }, kRoadWait));
        ASSERT_TRUE(clickAndSettle(button));
        ASSERT_TRUE(p().settle([&] { return (button = control(click.undo, !click.checked)) != nullptr; }, kRoadWait));
        ASSERT_TRUE(clickAndSettle(button));
        ASSERT_TRUE(p().settle([&] { return (button = control(click.control, click.checked)) != nullptr; }, kRoadWait));
        p().reveal(button);
        // The pointer over the control first: its hover is a frame of the pointer's, not of the click.
        QTest::mouseMove(button, button->rect().center());
        ASSERT_TRUE(p().settle({}, kRoadWait));

        const QWidget* rowBefore = unitRow(unitId);
        ASSERT_NE(rowBefore, nullptr);
        const std::string shownBefore = rowShown(rowBefore);
        std::set<const QWidget*> rowsBefore;
        for (const auto& unit : force().selections) rowsBefore.insert(unitRow(unit->id));
        ClickCost cost(p().window());
        ASSERT_TRUE(p().click(button)) << p().lastInputProblem().toStdString();
        ASSERT_TRUE(p().settle({}, kRoadWait));

        EXPECT_EQ(unitRow(unitId), rowBefore) << "the unit's row was made anew";
        EXPECT_NE(rowShown(unitRow(unitId)), shownBefore) << "the click changed nothing on the unit's row";
        for (const auto& unit : force().selections) EXPECT_TRUE(rowsBefore.count(unitRow(unit->id))) << unit->name << "'s row was made anew";
        EXPECT_TRUE(cost.restyled.isEmpty()) << "restyled: " << cost.restyled.join(QStringLiteral(", ")).toStdString();
        EXPECT_EQ(cost.frames, 1) << "the click was shown in " << cost.frames << " frames";
        back();
        if (HasFatalFailure()) return;
    }
}

// Space on an option box the Tab brought the focus to ticks it as a click does, in one frame: the
// box's own repaints on the key's press and release were two frames before the edit's, and the
// header made anew asked for a frame of its own after it.
TEST_F(OneFrameClickRoadTest, ASpaceOnAFocusedOptionBoxPaintsItOnceWithTheEdit) {
    TALLYHORN_REQUIRE_GAME_DATA(dir, "wh40k-10e");
    makeList();
    if (HasFatalFailure()) return;
    const std::string captainId = unitNamed("Captain")->id;
    EditSelectionScreen* screen = openUnit(captainId);
    ASSERT_NE(screen, nullptr);
    for (const bool tick : {true, false}) {
        SCOPED_TRACE(tick ? "tick" : "untick");
        QCheckBox* box = nullptr;
        ASSERT_TRUE(p().settle([&] {
            return (box = qobject_cast<QCheckBox*>(firstNamed(screen, QStringLiteral("optionCheck"),
                                                              [tick](QAbstractButton* b) { return b->isChecked() != tick; }))) != nullptr;
        }, kRoadWait));
        p().reveal(box);
        // The focus brought to the box by a Tab from the control before it.
        QWidget* before = box->previousInFocusChain();
        while (before != box && !(before->focusPolicy() & Qt::TabFocus && before->isVisible() && before->isEnabled()))
            before = before->previousInFocusChain();
        ASSERT_NE(before, box) << "nothing before the box takes a Tab";
        before->setFocus(Qt::TabFocusReason);
        ASSERT_TRUE(p().settle({}, kRoadWait));
        p().key(Qt::Key_Tab);
        ASSERT_TRUE(p().settle({}, kRoadWait));
        ASSERT_EQ(QApplication::focusWidget(), box) << "a Tab from " << before->objectName().toStdString() << " did not reach the box";
        const QPointer<QCheckBox> pressed(box);

        ClickCost cost(p().window());
        p().key(Qt::Key_Space);
        ASSERT_TRUE(p().settle({}, kRoadWait));
        ASSERT_FALSE(pressed.isNull()) << "the option's box was made anew";
        EXPECT_EQ(pressed->isChecked(), tick) << "Space did not change the option";
        EXPECT_EQ(cost.paints[pressed.data()], 1) << "the box painted itself on the key's press and release";
        // The tick changes the Captain's weapons, so the header's profile block is made anew: it
        // is painted in the edit's frame, with no frame of its own after.
        EXPECT_EQ(cost.frames, 1) << "Space was shown in " << cost.frames << " frames";
    }
}

// The list's scroll area takes the focus when a row is clicked; the first click into the unit
// editor beside it takes the focus away, which painted the whole list again.
TEST_F(OneFrameClickRoadTest, TheFirstClickIntoTheUnitEditorLeavesTheListUnpainted) {
    TALLYHORN_REQUIRE_GAME_DATA(dir, "wh40k-10e");
    makeList();
    if (HasFatalFailure()) return;
    const std::string captainId = unitNamed("Captain")->id;
    EditSelectionScreen* screen = openUnit(captainId);
    ASSERT_NE(screen, nullptr);
    ASSERT_NE(editor(), nullptr) << "the list editor is not beside the unit editor";
    QCheckBox* box = nullptr;
    ASSERT_TRUE(p().settle([&] {
        return (box = qobject_cast<QCheckBox*>(firstNamed(screen, QStringLiteral("optionCheck"),
                                                          [](QAbstractButton* b) { return !b->isChecked(); }))) != nullptr;
    }, kRoadWait));
    p().reveal(box);
    ASSERT_TRUE(p().settle({}, kRoadWait));
    ASSERT_TRUE(QApplication::focusWidget() == nullptr || !screen->isAncestorOf(QApplication::focusWidget()))
        << "the focus is in the unit editor before its first click";
    // The rows on screen above the Captain's card: nothing of the tick moves or changes them.
    const QWidget* card = unitRow(captainId);
    while (card && !card->objectName().startsWith(QStringLiteral("categoryCard:"))) card = card->parentWidget();
    ASSERT_NE(card, nullptr);
    const int cardTop = card->mapTo(editor(), QPoint(0, 0)).y();
    std::vector<const QWidget*> others;
    for (const auto& unit : force().selections)
        if (const QWidget* row = unitRow(unit->id); row && !row->visibleRegion().isEmpty() &&
                                                    row->mapTo(editor(), QPoint(0, row->height())).y() <= cardTop)
            others.push_back(row);
    ASSERT_FALSE(others.empty()) << "no row stands on screen above the Captain's card";

    ClickCost cost(p().window());
    ASSERT_TRUE(p().click(box)) << p().lastInputProblem().toStdString();
    ASSERT_TRUE(p().settle({}, kRoadWait));
    ASSERT_TRUE(box->isChecked());
    for (const QWidget* row : others)
        EXPECT_EQ(cost.paints[row], 0) << row->property("unitName").toString().toStdString() << "'s row was painted, the tick did not change it";
}

// Rows brought up to date show what a fresh build shows, texts, points, marks and places: for a
// tick that changes the unit's summary alone, ticks that change its points and add or take away a
// line, and one that breaks a rule (a second unit with the same enhancement), which marks a row
// the change did not name for its texts.
TEST_F(OneFrameClickRoadTest, PatchedRowsEqualFreshlyBuiltOnes) {
    TALLYHORN_REQUIRE_GAME_DATA(dir, "wh40k-10e");
    makeList();
    if (HasFatalFailure()) return;
    const struct Tick {
        const char* name;
        const char* unit;
        const char* option;
        const char* group;  // opened first, when given
        bool on;
        bool points;        // the unit's points change
        bool marks;         // some row's mark shows or goes
    } ticks[] = {
        {"a tick that changes the summary alone", "Captain", "Pistol and Melee Weapon", nullptr, true, false, false},
        {"a tick that changes the points and adds a line", "Captain", "Artificer Armour", "Enhancements", true, true, false},
        {"a tick that breaks a rule", "Lieutenant", "Artificer Armour", "Enhancements", true, true, true},
        {"an untick that changes the points and takes a line away", "Captain", "Artificer Armour", "Enhancements", false, true, true},
    };
    const auto allRows = [&] {
        std::map<std::string, std::string> out;
        for (const auto& unit : force().selections) out[unit->name + " " + unit->id] = rowShown(unitRow(unit->id));
        return out;
    };
    const auto marked = [&] {
        int n = 0;
        for (QLabel* mark : editor()->findChildren<QLabel*>(QStringLiteral("unitViolationMark"))) n += mark->isVisibleTo(editor());
        return n;
    };
    for (const Tick& t : ticks) {
        SCOPED_TRACE(t.name);
        const std::string unitId = unitNamed(t.unit)->id;
        EditSelectionScreen* screen = openUnit(unitId);
        ASSERT_NE(screen, nullptr);
        ASSERT_NE(editor(), nullptr);
        if (t.group && !optionBox(QString::fromLatin1(t.option))) clickNamed(QStringLiteral("groupTile:") + QString::fromLatin1(t.group));
        if (HasFatalFailure()) return;
        ASSERT_TRUE(p().settle({}, kRoadWait));
        std::map<std::string, const QWidget*> rows;
        for (const auto& unit : force().selections) rows[unit->id] = unitRow(unit->id);
        const QWidget* row = unitRow(unitId);
        const auto summaryBefore = summaryOf(row);
        const QString pointsBefore = row->findChild<QLabel*>(QStringLiteral("unitPoints"))->text();
        const int markedBefore = marked();
        tick(QString::fromLatin1(t.option), {}, t.on);
        if (HasFatalFailure()) return;
        ASSERT_TRUE(p().settle({}, kRoadWait));
        for (const auto& [id, was] : rows) EXPECT_EQ(unitRow(id), was) << "a row was made anew";
        EXPECT_NE(summaryOf(row), summaryBefore);
        EXPECT_EQ(row->findChild<QLabel*>(QStringLiteral("unitPoints"))->text() != pointsBefore, t.points);
        EXPECT_EQ(marked() != markedBefore, t.marks) << markedBefore << " marks before, " << marked() << " after";
        const auto patched = allRows();
        editor()->rebuildAllCardsNow();
        ASSERT_TRUE(p().settle({}, kRoadWait));
        ASSERT_NE(unitRow(unitId), row) << "the list was not built again";
        EXPECT_EQ(patched, allRows());
        back();
        if (HasFatalFailure()) return;
    }
}


// The unit menu's items, as their keys.
std::string menuShown(const QWidget* row) {
    auto* button = row ? row->findChild<QToolButton*>(QStringLiteral("unitMenu")) : nullptr;
    if (!button || !button->menu()) return "(no menu)";
    std::string out;
    for (const QAction* action : button->menu()->actions()) out += action->objectName().toStdString() + ";";
    return out;
}

// Rows with chips are brought up to date where they stand too: a Crusade list's deployment chip
// and the hobby chips. A model count, and a click at the deployment chip (which also changes the
// unit's menu), keep every row the widget it was, and the rows then show what a fresh build shows.
TEST_F(OneFrameClickRoadTest, RowsWithChipsAreBroughtUpToDateWhereTheyStand) {
    TALLYHORN_REQUIRE_GAME_DATA(dir, "wh40k-10e");
    const struct Case {
        const char* name;
        const char* force;  // of the create screen, or its choice
        bool hobby;
    } cases[] = {
        {"a Crusade list", "Crusade Force", false},
        {"hobby chips shown", nullptr, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        start("wh40k-10e");
        if (c.hobby) {
            auto set = PreferenceStore::to().set(Prefs::showHobbyStatus, true);
            ASSERT_TRUE(p().settle([&] { return set.isReady(); }, kRoadWait));
        }
        createList(QStringLiteral("Chips"), QStringLiteral("Imperium - Space Marines"),
                   c.force ? QString::fromLatin1(c.force) : QString());
        if (HasFatalFailure()) return;
        addUnits({"Captain", "Intercessor Squad"});
        if (HasFatalFailure()) return;
        const std::string squadId = unitNamed("Intercessor Squad")->id;
        const QWidget* squad = unitRow(squadId);
        ASSERT_NE(squad, nullptr);
        const char* chipName = c.hobby ? "hobbyChip" : "deployChip";
        ASSERT_NE(squad->findChild<QWidget*>(QString::fromLatin1(chipName)), nullptr) << rowShown(squad);
        std::map<std::string, const QWidget*> rows;
        for (const auto& unit : force().selections) rows[unit->id] = unitRow(unit->id);
        const auto allRows = [&] {
            std::map<std::string, std::string> out;
            for (const auto& unit : force().selections) {
                const QWidget* row = unitRow(unit->id);
                const QWidget* hobby = row ? row->findChild<QWidget*>(QStringLiteral("hobbyChip")) : nullptr;
                out[unit->name] = rowShown(row) + "\n" + menuShown(row) +
                                  (hobby ? " hobby=" + hobby->property("leftColour").toString().toStdString() + "/" +
                                               hobby->property("rightColour").toString().toStdString()
                                         : std::string());
            }
            return out;
        };
        const auto standsAsBuilt = [&](const char* step) {
            SCOPED_TRACE(step);
            for (const auto& [id, was] : rows) EXPECT_EQ(unitRow(id), was) << "a row was made anew";
            const auto patched = allRows();
            editor()->rebuildAllCardsNow();
            ASSERT_TRUE(p().settle({}, kRoadWait));
            EXPECT_NE(unitRow(squadId), squad) << "the list was not built again";
            EXPECT_EQ(patched, allRows());
            rows.clear();
            for (const auto& unit : force().selections) rows[unit->id] = unitRow(unit->id);
            squad = unitRow(squadId);
        };

        // A model count, in the unit editor beside the list.
        EditSelectionScreen* screen = openUnit(squadId);
        ASSERT_NE(screen, nullptr);
        QAbstractButton* plus = firstNamed(screen, QStringLiteral("optionPlus"));
        ASSERT_NE(plus, nullptr);
        const std::string before = allRows()["Intercessor Squad"];
        ASSERT_TRUE(clickAndSettle(plus));
        EXPECT_NE(allRows()["Intercessor Squad"], before) << "the count changed nothing on the row";
        standsAsBuilt("a model count");
        if (HasFatalFailure()) return;
        back();
        if (HasFatalFailure()) return;

        if (!c.hobby) {
            // The deployment chip, clicked where it shows: its text, its look and the menu's
            // deploy item follow.
            auto* chip = squad->findChild<QLabel*>(QStringLiteral("deployChip"));
            ASSERT_NE(chip, nullptr);
            EXPECT_EQ(chip->text(), QStringLiteral("Undeployed"));
            EXPECT_NE(menuShown(squad).find("menu:deploy;"), std::string::npos) << menuShown(squad);
            const QColor wasBackground = chip->grab().toImage().pixelColor(2, chip->height() / 2);
            p().reveal(chip);
            ASSERT_TRUE(p().click(chip)) << p().lastInputProblem().toStdString();
            ASSERT_TRUE(p().settle([&] { return unitNamed("Intercessor Squad")->isDeployed(); }, kRoadWait));
            ASSERT_TRUE(p().settle({}, kRoadWait));
            chip = unitRow(squadId)->findChild<QLabel*>(QStringLiteral("deployChip"));
            ASSERT_NE(chip, nullptr);
            EXPECT_EQ(chip->text(), QStringLiteral("Deployed"));
            EXPECT_NE(chip->grab().toImage().pixelColor(2, chip->height() / 2), wasBackground) << "the chip kept its old look";
            EXPECT_NE(menuShown(unitRow(squadId)).find("menu:undeploy;"), std::string::npos) << menuShown(unitRow(squadId));
            standsAsBuilt("the deployment chip");
            if (HasFatalFailure()) return;
        }
        program_.reset();
    }
}

}  // namespace
}  // namespace tallyhorn::test
