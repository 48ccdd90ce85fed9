// A tick and a model count in the shipped program redraw only the rows they change: the unit
// editor sets anew only the option rows whose count, tick or cost differ, the list editor leaves
// the rows of the units the click did not change untouched, and both show what a fresh build of
// the same list shows.
#include "ui/road/road_steps.h"
#include "ui/road/option_rows.h"

#include "ui/unit_editor/option_tile.h"

#include <QtCore/QPointer>
#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QLabel>

#include <map>

namespace tallyhorn::test {
namespace {

// The texts of a unit's row in the list editor, in order.
std::string rowTexts(const QWidget* row) {
    std::string out;
    for (const QLabel* label : row->findChildren<QLabel*>())
        if (!label->isHidden()) out += label->objectName().toStdString() + "=" + label->text().toStdString() + ";";
    return out;
}

// Counts, per unit row of the list editor, what rebuilding or restyling a row brings: polish,
// style and parent changes, children added or removed, shows and hides.
class RowTouches : public QObject {
public:
    explicit RowTouches(const std::map<std::string, QWidget*>& rows) {
        for (const auto& [id, row] : rows) rows_[id] = row;
        QCoreApplication::instance()->installEventFilter(this);
    }
    ~RowTouches() override { QCoreApplication::instance()->removeEventFilter(this); }
    std::map<std::string, int> touches;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        switch (event->type()) {
        case QEvent::Polish:
        case QEvent::StyleChange:
        case QEvent::ParentChange:
        case QEvent::ChildAdded:
        case QEvent::ChildRemoved:
        case QEvent::Show:
        case QEvent::Hide:
            if (watched->isWidgetType())
                for (const auto& [id, row] : rows_)
                    if (row && (row == watched || row->isAncestorOf(static_cast<QWidget*>(watched)))) ++touches[id];
            break;
        default:
            break;
        }
        return false;
    }

private:
    // A changed unit's row is built anew and the old one deleted while the filter still counts.
    std::map<std::string, QPointer<QWidget>> rows_;
};

class ClickRedrawsChangedRowsRoadTest : public RoadSteps {
protected:
    std::map<std::string, QWidget*> unitRows() const {
        std::map<std::string, QWidget*> out;
        for (const auto& unit : force().selections)
            if (QWidget* row = unitRow(unit->id)) out[unit->id] = row;
        return out;
    }
    QCheckBox* firstOpenOption(EditSelectionScreen* screen) {
        for (QCheckBox* box : screen->findChildren<QCheckBox*>(QStringLiteral("optionCheck")))
            if (box->isEnabled() && !box->isChecked() && box->isVisibleTo(screen)) return box;
        return nullptr;
    }
    QAbstractButton* firstPlus(EditSelectionScreen* screen) {
        for (auto* plus : screen->findChildren<QAbstractButton*>(QStringLiteral("optionPlus")))
            if (plus->isEnabled() && plus->isVisibleTo(screen)) return plus;
        return nullptr;
    }
};

TEST_F(ClickRedrawsChangedRowsRoadTest, ATickAndAModelCountRedrawOnlyTheRowsTheyChange) {
    TALLYHORN_REQUIRE_GAME_DATA(dir, "wh40k-10e");
    start("wh40k-10e");
    createList(QStringLiteral("Only What Changed"), QStringLiteral("Imperium - Space Marines"));
    if (HasFatalFailure()) return;
    addUnits({"Captain", "Intercessor Squad", "Redemptor Dreadnought", "Lieutenant"});
    if (HasFatalFailure()) return;

    struct Click {
        const char* name;
        const char* unit;
        // The control the click presses in the unit's editor (null: none there).
        std::function<QAbstractButton*(EditSelectionScreen*)> control;
    };
    const std::vector<Click> clicks = {
        {"tick an option", "Captain", [&](EditSelectionScreen* s) -> QAbstractButton* { return firstOpenOption(s); }},
        {"raise a model count", "Intercessor Squad", [&](EditSelectionScreen* s) { return firstPlus(s); }},
    };
    for (const Click& click : clicks) {
        SCOPED_TRACE(click.name);
        const std::string unitId = unitNamed(click.unit)->id;
        EditSelectionScreen* screen = openUnit(unitId);
        ASSERT_NE(screen, nullptr);
        QAbstractButton* control = nullptr;
        ASSERT_TRUE(p().settle([&] { return (control = click.control(screen)) != nullptr; }, kRoadWait));
        const std::map<std::string, QWidget*> rowsBefore = unitRows();
        ASSERT_EQ(rowsBefore.size(), force().selections.size());
        std::map<std::string, std::string> textsBefore;
        for (const auto& [id, row] : rowsBefore) textsBefore[id] = rowTexts(row);
        const int redrawsBefore = screen->redraws();
        const auto editorBefore = optionRowsShown(screen->body(), true);

        RowTouches touches(rowsBefore);
        p().reveal(control);
        ASSERT_TRUE(p().click(control)) << p().lastInputProblem().toStdString();
        ASSERT_TRUE(p().settle([&] { return screen->redraws() > redrawsBefore; }, kRoadWait)) << "the unit editor did not redraw";
        ASSERT_TRUE(p().settle({}, kRoadWait));

        // The unit editor: the rows that show something else now are set anew, the others are
        // left as they were.
        int differ = 0;
        for (const auto& [key, value] : optionRowsShown(screen->body(), true))
            if (const auto was = editorBefore.find(key); was == editorBefore.end() || was->second != value) ++differ;
        EXPECT_GE(differ, 1) << "the click changed no row";
        EXPECT_GE(screen->rowsTouched(), 1);
        EXPECT_LE(screen->rowsTouched(), differ) << "set " << screen->rowsTouched() << " of " << screen->rowsShown()
                                                 << " rows anew; " << differ << " show something else";
        EXPECT_LT(screen->rowsTouched(), screen->rowsShown());

        // The list editor: the row of a unit the click did not change is the same widget, not
        // restyled, moved to another parent or shown again.
        const std::map<std::string, QWidget*> rowsAfter = unitRows();
        ASSERT_EQ(rowsAfter.size(), rowsBefore.size());
        for (const auto& [id, row] : rowsAfter) {
            if (id == unitId || rowTexts(row) != textsBefore.at(id)) continue;
            EXPECT_EQ(row, rowsBefore.at(id)) << "the unchanged row of " << id << " was built anew";
            EXPECT_EQ(touches.touches[id], 0) << "the unchanged row of " << id << " was touched";
        }

        // Both show what a fresh build shows.
        const auto shownRows = optionRowsShown(screen->body());
        EditSelectionScreen fresh(QVariant(), true, screen->parentWidget());
        fresh.hide();
        ASSERT_TRUE(p().settle([&] { return fresh.loaded().isReady(); }, kRoadWait));
        const auto freshRows = optionRowsShown(fresh.body());
        ASSERT_FALSE(freshRows.empty());
        for (const auto& [key, value] : freshRows) {
            const auto at = shownRows.find(key);
            ASSERT_NE(at, shownRows.end()) << "not shown: " << key;
            EXPECT_EQ(at->second, value) << key;
        }
        std::map<std::string, std::string> textsShown;
        for (const auto& [id, row] : rowsAfter) textsShown[id] = rowTexts(row);
        editor()->rebuildAllCardsNow();
        ASSERT_TRUE(p().settle({}, kRoadWait));
        for (const auto& [id, row] : unitRows()) EXPECT_EQ(rowTexts(row), textsShown[id]) << "the row of " << id;
        back();
        if (HasFatalFailure()) return;
    }
}

}  // namespace
}  // namespace tallyhorn::test
