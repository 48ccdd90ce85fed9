// A tick and a model count in the shipped program, as the list editor beside the unit editor
// takes them: the changed unit's row is brought up to date where it stands (a summary line it
// gains styled once, none of its other widgets and no other row restyled), rows that do not move
// are not repainted, nothing in the list is placed twice, and the list then stands as a fresh
// build of it stands.
#include "ui/road/road_steps.h"

#include <QtCore/QPointer>
#include <QtGui/QPaintEvent>
#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QApplication>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QLabel>

#include <algorithm>
#include <map>
#include <set>

namespace tallyhorn::test {
namespace {

// The unit row (its `selection_` item) a widget stands in, among `rows`.
const QWidget* rowAmong(const QObject* o, const std::set<const QWidget*>& rows) {
    for (; o; o = o->parent())
        if (rows.count(static_cast<const QWidget*>(o))) return static_cast<const QWidget*>(o);
    return nullptr;
}

// What a click does to the list editor's widgets: styling (polish, style change) per widget,
// paints of the rows there before, and each move or resize of a row or a card.
class ListTouches : public QObject {
public:
    explicit ListTouches(std::set<const QWidget*> rowsBefore) : rowsBefore_(std::move(rowsBefore)) {
        QCoreApplication::instance()->installEventFilter(this);
    }
    ~ListTouches() override { QCoreApplication::instance()->removeEventFilter(this); }

    struct Styled {
        QPointer<QObject> widget;
        int polish = 0;
        int styleChange = 0;
    };
    std::map<const QObject*, Styled> styled;  // widgets made during the click included
    std::map<const QWidget*, int> oldRowStyled;  // by row there before
    std::map<const QWidget*, int> oldRowPaints;
    std::map<QString, int> placed;  // moves and resizes, by row or card name

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (!watched->isWidgetType()) return false;
        auto* w = static_cast<QWidget*>(watched);
        const QWidget* before = rowAmong(w, rowsBefore_);
        switch (event->type()) {
        case QEvent::Polish:
        case QEvent::StyleChange: {
            if (before) ++oldRowStyled[before];
            Styled& s = styled[w];
            s.widget = w;
            ++(event->type() == QEvent::Polish ? s.polish : s.styleChange);
            break;
        }
        case QEvent::Paint:
            if (before) ++oldRowPaints[before];
            break;
        case QEvent::Move:
        case QEvent::Resize:
            if (w->objectName().startsWith(QStringLiteral("selection_")) || w->objectName().startsWith(QStringLiteral("categoryCard:")))
                ++placed[w->objectName() + (event->type() == QEvent::Move ? QStringLiteral(" moved") : QStringLiteral(" resized"))];
            break;
        default:
            break;
        }
        return false;
    }

private:
    std::set<const QWidget*> rowsBefore_;
};

// The texts and place of every unit row, by unit id.
std::map<std::string, std::string> rowsStanding(const QWidget* list, const std::vector<std::string>& ids) {
    std::map<std::string, std::string> out;
    for (const std::string& id : ids) {
        const QWidget* row = list->findChild<QWidget*>(QStringLiteral("selection_") + QString::fromStdString(id));
        if (!row) continue;
        std::string shown;
        for (const QLabel* label : row->findChildren<QLabel*>())
            if (label->isVisibleTo(row)) shown += label->objectName().toStdString() + "=" + label->text().toStdString() + ";";
        const QPoint at = row->mapTo(list, QPoint(0, 0));
        shown += "@" + std::to_string(at.y()) + "+" + std::to_string(row->height());
        out[id] = shown;
    }
    return out;
}

// The frames a click leads to, by what they paint: each update of a window counts as one
// frame, and each paint of a widget inside `area` is put down to the frame it falls in.
class FramesPainting : public QObject {
public:
    explicit FramesPainting(const QWidget* area) : area_(area) { QCoreApplication::instance()->installEventFilter(this); }
    ~FramesPainting() override { QCoreApplication::instance()->removeEventFilter(this); }
    std::set<int> framesPaintingArea;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (!watched->isWidgetType()) return false;
        auto* w = static_cast<QWidget*>(watched);
        if (event->type() == QEvent::UpdateRequest && w->isWindow()) ++frame_;
        if (event->type() == QEvent::Paint && area_ && (w == area_ || area_->isAncestorOf(w))) framesPaintingArea.insert(frame_);
        return false;
    }

private:
    QPointer<const QWidget> area_;
    int frame_ = 0;
};

// The controls Tab visits in the list, in turn, from the list's first control on: each as its
// unit row's name and its own.
std::vector<std::string> tabWalk(ShippedProgram& program, QWidget* list) {
    std::vector<std::string> out;
    QWidget* first = nullptr;
    for (QWidget* w : list->findChildren<QWidget*>())
        if (w->isVisible() && w->isEnabled() && (w->focusPolicy() & Qt::TabFocus) &&
            (!first || w->mapTo(list, QPoint(0, 0)).y() < first->mapTo(list, QPoint(0, 0)).y()))
            first = w;
    if (!first) return out;
    first->setFocus(Qt::TabFocusReason);
    program.settle();
    for (int i = 0; i < 60; ++i) {
        QWidget* focused = QApplication::focusWidget();
        if (!focused || !list->isAncestorOf(focused)) break;
        QString row;
        for (QWidget* up = focused; up && up != list; up = up->parentWidget())
            if (up->objectName().startsWith(QStringLiteral("selection_"))) row = up->property("unitName").toString();
        out.push_back(row.toStdString() + "/" + focused->objectName().toStdString());
        program.key(Qt::Key_Tab);
        program.settle();
    }
    return out;
}

class ListEditorRowPatchRoadTest : public RoadSteps {
protected:
    QCheckBox* firstOption(EditSelectionScreen* screen, bool checked) {
        for (QCheckBox* box : screen->findChildren<QCheckBox*>(QStringLiteral("optionCheck")))
            if (box->isEnabled() && box->isChecked() == checked && box->isVisibleTo(screen)) return box;
        return nullptr;
    }
    QAbstractButton* firstNamed(EditSelectionScreen* screen, const QString& name) {
        for (auto* button : screen->findChildren<QAbstractButton*>(name))
            if (button->isEnabled() && button->isVisibleTo(screen)) return button;
        return nullptr;
    }
    std::vector<std::string> unitIds() const {
        std::vector<std::string> out;
        for (const auto& unit : force().selections) out.push_back(unit->id);
        return out;
    }
    bool clickAndSettle(QAbstractButton* control) {
        p().reveal(control);
        if (!p().settle({}, kRoadWait)) return false;
        return p().click(control) && p().settle({}, kRoadWait);
    }
};

TEST_F(ListEditorRowPatchRoadTest, ATickAndAModelCountRestyleOnlyTheNewRowAndRepaintOnlyWhatMoves) {
    TALLYHORN_REQUIRE_GAME_DATA(dir, "wh40k-10e");
    start("wh40k-10e");
    createList(QStringLiteral("One Row Anew"), QStringLiteral("Imperium - Space Marines"));
    if (HasFatalFailure()) return;
    addUnits({"Captain", "Intercessor Squad", "Redemptor Dreadnought", "Lieutenant"});
    if (HasFatalFailure()) return;

    struct Click {
        const char* name;
        const char* unit;
        // The control that does the click, and the one that undoes it, in the unit's editor.
        std::function<QAbstractButton*(EditSelectionScreen*)> control, undo;
    };
    const std::vector<Click> clicks = {
        {"tick an option", "Captain", [&](EditSelectionScreen* s) -> QAbstractButton* { return firstOption(s, false); },
         [&](EditSelectionScreen* s) -> QAbstractButton* { return firstOption(s, true); }},
        {"raise a model count", "Intercessor Squad", [&](EditSelectionScreen* s) { return firstNamed(s, QStringLiteral("optionPlus")); },
         [&](EditSelectionScreen* s) { return firstNamed(s, QStringLiteral("optionMinus")); }},
    };
    for (const Click& click : clicks) {
        SCOPED_TRACE(click.name);
        const std::string unitId = unitNamed(click.unit)->id;
        EditSelectionScreen* screen = openUnit(unitId);
        ASSERT_NE(screen, nullptr);
        ASSERT_NE(editor(), nullptr) << "the list editor is not beside the unit editor";
        // Once there and back first: the window is the active one, as it is for a player's
        // second click.
        QAbstractButton* control = nullptr;
        ASSERT_TRUE(p().settle([&] { return (control = click.control(screen)) != nullptr; }, kRoadWait));
        ASSERT_TRUE(clickAndSettle(control));
        ASSERT_TRUE(p().settle([&] { return (control = click.undo(screen)) != nullptr; }, kRoadWait));
        ASSERT_TRUE(clickAndSettle(control));
        ASSERT_TRUE(p().settle([&] { return (control = click.control(screen)) != nullptr; }, kRoadWait));
        p().reveal(control);
        ASSERT_TRUE(p().settle({}, kRoadWait));

        QWidget* list = editor()->findChild<QWidget*>(QStringLiteral("editRosterList"));
        ASSERT_NE(list, nullptr);
        std::set<const QWidget*> rowsBefore;
        const QWidget* changedBefore = unitRow(unitId);
        ASSERT_NE(changedBefore, nullptr);
        // Rows wholly above the changed unit's card do not move.
        const QWidget* changedCard = changedBefore;
        while (changedCard && !changedCard->objectName().startsWith(QStringLiteral("categoryCard:"))) changedCard = changedCard->parentWidget();
        ASSERT_NE(changedCard, nullptr);
        const int cardTop = changedCard->mapTo(list, QPoint(0, 0)).y();
        std::set<const QWidget*> still;
        for (const std::string& id : unitIds()) {
            const QWidget* row = unitRow(id);
            ASSERT_NE(row, nullptr);
            rowsBefore.insert(row);
            if (row->isVisible() && row->mapTo(list, QPoint(0, row->height())).y() <= cardTop) still.insert(row);
        }
        ASSERT_FALSE(still.empty()) << "no row stands above the changed card";

        const std::string textsBefore = rowsStanding(list, {unitId})[unitId];
        const QList<QWidget*> widgetsBefore = changedBefore->findChildren<QWidget*>();
        const std::set<const QObject*> changedRowBefore(widgetsBefore.begin(), widgetsBefore.end());
        ListTouches touches(rowsBefore);
        ASSERT_TRUE(p().click(control)) << p().lastInputProblem().toStdString();
        ASSERT_TRUE(p().settle({}, kRoadWait));
        const QWidget* changedAfter = unitRow(unitId);
        ASSERT_NE(changedAfter, nullptr);
        ASSERT_EQ(changedAfter, changedBefore) << "the changed unit's row was made anew, not brought up to date";
        ASSERT_NE(rowsStanding(list, {unitId})[unitId], textsBefore) << "the click changed nothing on the unit's row";

        // Styled: a widget the row gained once, nothing else of the list.
        for (const auto& [key, s] : touches.styled) {
            auto* w = qobject_cast<QWidget*>(s.widget.data());
            if (!w || w->isHidden()) continue;
            const bool inNewRow = w == changedAfter || changedAfter->isAncestorOf(w);
            if (!inNewRow) {
                if (!rowAmong(w, rowsBefore) && !list->isAncestorOf(w)) continue;
                ADD_FAILURE() << "restyled outside the changed row: " << w->metaObject()->className() << " "
                              << w->objectName().toStdString();
                continue;
            }
            if (changedRowBefore.count(w) || w == changedAfter) {
                ADD_FAILURE() << "a widget of the changed row was restyled: " << w->metaObject()->className() << " "
                              << w->objectName().toStdString();
                continue;
            }
            EXPECT_LE(s.polish, 1) << w->metaObject()->className() << " " << w->objectName().toStdString() << " polished again";
            EXPECT_LE(s.styleChange, 1) << w->metaObject()->className() << " " << w->objectName().toStdString()
                                        << " restyled as it moved in";
        }
        for (const auto& [row, n] : touches.oldRowStyled) {
            if (row != changedBefore) {
                EXPECT_EQ(n, 0) << "another row there before was restyled (" << n << " times)";
            }
        }

        // Painted: no row above the change.
        for (const QWidget* row : still) EXPECT_EQ(touches.oldRowPaints[row], 0) << "a row that did not move was repainted";
        // Placed once.
        for (const auto& [what, n] : touches.placed) EXPECT_LE(n, 1) << what.toStdString() << " " << n << " times";

        // As a fresh build stands.
        const auto shown = rowsStanding(list, unitIds());
        editor()->rebuildAllCardsNow();
        ASSERT_TRUE(p().settle({}, kRoadWait));
        QWidget* freshList = editor()->findChild<QWidget*>(QStringLiteral("editRosterList"));
        ASSERT_NE(freshList, nullptr);
        EXPECT_EQ(shown, rowsStanding(freshList, unitIds()));
        back();
        if (HasFatalFailure()) return;
    }
}

// On a narrow window the unit editor covers the list editor: a tick leaves the covered rows as
// they are, and going back shows them as a fresh build of the list shows them.
TEST_F(ListEditorRowPatchRoadTest, ACoveredListEditorCatchesUpWhenItShowsAgain) {
    TALLYHORN_REQUIRE_GAME_DATA(dir, "wh40k-10e");
    start("wh40k-10e");
    createList(QStringLiteral("Covered"), QStringLiteral("Imperium - Space Marines"));
    if (HasFatalFailure()) return;
    addUnits({"Captain", "Intercessor Squad"});
    if (HasFatalFailure()) return;
    p().window()->resize(420, 800);
    ASSERT_TRUE(p().settle({}, kRoadWait));
    const std::string unitId = unitNamed("Captain")->id;
    ListEditorScreen* list = editor();
    ASSERT_NE(list, nullptr);
    const QPointer<QWidget> rowBefore = unitRow(unitId);
    ASSERT_FALSE(rowBefore.isNull());
    const auto textsBefore = rowsStanding(list, unitIds());
    EditSelectionScreen* screen = openUnit(unitId);
    ASSERT_NE(screen, nullptr);
    ASSERT_FALSE(list->isVisible()) << "the unit editor does not cover the list editor at this width";
    QAbstractButton* box = nullptr;
    ASSERT_TRUE(p().settle([&] { return (box = firstOption(screen, false)) != nullptr; }, kRoadWait));
    ASSERT_TRUE(clickAndSettle(box));
    ASSERT_TRUE(p().settle([&] { return firstOption(screen, true) != nullptr; }, kRoadWait));
    EXPECT_EQ(list->findChild<QWidget*>(QStringLiteral("selection_") + QString::fromStdString(unitId)), rowBefore.data())
        << "the covered row was made anew";
    EXPECT_EQ(rowsStanding(list, unitIds()), textsBefore) << "the covered row was redrawn";

    back();
    if (HasFatalFailure()) return;
    ASSERT_EQ(editor(), list);
    EXPECT_EQ(unitRow(unitId), rowBefore.data()) << "the row was made anew, not brought up to date";
    const auto shown = rowsStanding(list, unitIds());
    EXPECT_NE(shown, textsBefore) << "the tick changed nothing on the Captain's row";
    list->rebuildAllCardsNow();
    ASSERT_TRUE(p().settle({}, kRoadWait));
    EXPECT_EQ(shown, rowsStanding(list, unitIds()));
}


// A tick beside the list: the list shows the change in one frame. The old row going after the
// frame laid its card out again and painted the list a second time, and rows shown in the
// patch asked for their paint a turn later than the frame that placed them.
TEST_F(ListEditorRowPatchRoadTest, ATickPaintsTheListInOneFrame) {
    TALLYHORN_REQUIRE_GAME_DATA(dir, "wh40k-10e");
    start("wh40k-10e");
    createList(QStringLiteral("One Frame"), QStringLiteral("Imperium - Space Marines"));
    if (HasFatalFailure()) return;
    addUnits({"Captain", "Intercessor Squad", "Lieutenant"});
    if (HasFatalFailure()) return;
    const std::string unitId = unitNamed("Captain")->id;
    EditSelectionScreen* screen = openUnit(unitId);
    ASSERT_NE(screen, nullptr);
    ASSERT_NE(editor(), nullptr) << "the list editor is not beside the unit editor";
    // Once there and back first: the window is the active one, as it is for a player's second
    // click.
    for (bool on : {true, false}) {
        QAbstractButton* box = nullptr;
        ASSERT_TRUE(p().settle([&] { return (box = firstOption(screen, !on)) != nullptr; }, kRoadWait));
        ASSERT_TRUE(clickAndSettle(box));
    }
    for (bool on : {true, false}) {
        SCOPED_TRACE(on ? "tick" : "untick");
        QAbstractButton* box = nullptr;
        ASSERT_TRUE(p().settle([&] { return (box = firstOption(screen, !on)) != nullptr; }, kRoadWait));
        p().reveal(box);
        ASSERT_TRUE(p().settle({}, kRoadWait));
        QWidget* list = editor()->findChild<QWidget*>(QStringLiteral("editRosterList"));
        ASSERT_NE(list, nullptr);
        const QWidget* rowBefore = unitRow(unitId);
        FramesPainting frames(list);
        ASSERT_TRUE(p().click(box)) << p().lastInputProblem().toStdString();
        ASSERT_TRUE(p().settle({}, kRoadWait));
        ASSERT_EQ(unitRow(unitId), rowBefore) << "the Captain's row was made anew, not brought up to date";
        EXPECT_EQ(frames.framesPaintingArea.size(), 1u) << "the list was painted in " << frames.framesPaintingArea.size() << " frames";
    }
}

// After ticks beside the list, Tab walks the list's controls as it walks them in the same list
// built whole: a row made anew takes its place in the walk, not the walk's end.
TEST_F(ListEditorRowPatchRoadTest, TabWalksAnEditedListAsAFreshlyBuiltOne) {
    TALLYHORN_REQUIRE_GAME_DATA(dir, "wh40k-10e");
    start("wh40k-10e");
    createList(QStringLiteral("Tab Walk"), QStringLiteral("Imperium - Space Marines"));
    if (HasFatalFailure()) return;
    addUnits({"Captain", "Intercessor Squad", "Lieutenant", "Redemptor Dreadnought"});
    if (HasFatalFailure()) return;
    struct Edit {
        const char* unit;
        const char* control;  // the unit editor's control clicked
    };
    for (const Edit& edit : {Edit{"Captain", "optionCheck"}, Edit{"Intercessor Squad", "optionPlus"}}) {
        SCOPED_TRACE(edit.unit);
        EditSelectionScreen* screen = openUnit(unitNamed(edit.unit)->id);
        ASSERT_NE(screen, nullptr);
        QAbstractButton* control = nullptr;
        ASSERT_TRUE(p().settle([&] {
            control = QLatin1String(edit.control) == QLatin1String("optionCheck") ? firstOption(screen, false)
                                                                                   : firstNamed(screen, QString::fromLatin1(edit.control));
            return control != nullptr;
        }, kRoadWait));
        ASSERT_TRUE(clickAndSettle(control));
        QWidget* list = editor()->findChild<QWidget*>(QStringLiteral("editRosterList"));
        ASSERT_NE(list, nullptr);
        const auto walked = tabWalk(p(), list);
        ASSERT_GT(walked.size(), 8u) << "Tab did not walk the list";
        const std::string rowName = edit.unit;
        EXPECT_TRUE(std::any_of(walked.begin(), walked.end(), [&](const std::string& s) { return s.rfind(rowName + "/", 0) == 0; }))
            << "Tab never reached the edited row";
        editor()->rebuildAllCardsNow();
        ASSERT_TRUE(p().settle({}, kRoadWait));
        QWidget* fresh = editor()->findChild<QWidget*>(QStringLiteral("editRosterList"));
        ASSERT_NE(fresh, nullptr);
        EXPECT_EQ(walked, tabWalk(p(), fresh));
    }
}

}  // namespace
}  // namespace tallyhorn::test
