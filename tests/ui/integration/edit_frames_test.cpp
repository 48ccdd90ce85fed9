// The frames the shipped program paints after an edit are whole: when a wargear tick in the unit
// editor gives the list's row of that unit a new face (the row brought up to date or made anew),
// the first frame that paints the row after the tick shows it at its own height, with its points
// badge, its problem mark (exactly while the unit has a problem) and its menu in place.
#include "ui/support/shipped_program.h"
#include "ui/support/ui_async.h"

#include "app/shell/app_controller.h"
#include "app/shell/list_library.h"
#include "core/building/unit_builder.h"
#include "core/gamedata/game_system.h"
#include "core/roster/army_list.h"
#include "core/roster/force.h"
#include "core/rules/rules_state.h"
#include "support/test_data.h"
#include "ui/base/navigation_service.h"
#include "ui/list_editor/list_editor_screen.h"
#include "ui/unit_editor/edit_selection_screen.h"

#include <QtCore/QDir>
#include <QtWidgets/QApplication>
#include <QtWidgets/QCheckBox>

#include <gtest/gtest.h>

#include <set>

namespace tallyhorn::test {
namespace {

constexpr auto kFrameWait = std::chrono::seconds(60);

// What the first paint of each row of a unit after an edit showed.
class FirstRowPaints : public QObject {
public:
    FirstRowPaints(QString rowName, AppController& controller, std::string unitId)
        : rowName_(std::move(rowName)), controller_(controller), unitId_(std::move(unitId)) {
        qApp->installEventFilter(this);
    }
    ~FirstRowPaints() override { qApp->removeEventFilter(this); }
    // Rows standing before the edit that it does not paint again are not looked at.
    void knowExisting(QWidget* root) {
        for (QWidget* row : root->findChildren<QWidget*>(rowName_)) standing_.insert(row);
    }
    std::vector<std::string> findings;
    int newRowsPainted = 0;
    int rowsPaintedAgain = 0;  // rows standing before the edit, brought up to date

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::Paint || !watched->isWidgetType()) return false;
        // The row itself or anything in it paints: the frame shows the row.
        for (auto* w = static_cast<QWidget*>(watched); w; w = w->parentWidget())
            if (w->objectName() == rowName_) {
                if (!seen_.insert(w).second) return false;
                if (!standing_.count(w)) ++newRowsPainted;
                else ++rowsPaintedAgain;
                look(w);
                return false;
            }
        return false;
    }

private:
    void look(QWidget* row) {
        const int wanted = row->hasHeightForWidth() ? row->heightForWidth(row->width()) : row->sizeHint().height();
        if (row->height() + 1 < wanted)
            findings.push_back("the row is " + std::to_string(row->height()) + " px high, its content needs " + std::to_string(wanted));
        const auto inRow = [row](QWidget* part) {
            const QRect at(part->mapTo(row, QPoint(0, 0)), part->size());
            return !at.isEmpty() && row->rect().contains(at);
        };
        for (const char* name : {"unitPoints", "unitMenu"}) {
            auto* part = row->findChild<QWidget*>(QString::fromLatin1(name));
            if (!part) findings.push_back(std::string(name) + " missing");
            else if (!part->isVisibleTo(row) || !inRow(part)) findings.push_back(std::string(name) + " not in the row");
        }
        bool problem = false;
        for (const auto& v : controller_.pipeline().constraintViolations.value()) problem = problem || v.selectionId == unitId_;
        auto* mark = row->findChild<QWidget*>(QStringLiteral("unitViolationMark"));
        if (!mark) findings.push_back("no problem mark");
        else if (mark->isVisibleTo(row) != problem) findings.push_back(problem ? "the problem mark is hidden" : "the problem mark shows");
        else if (problem && !inRow(mark)) findings.push_back("the problem mark is not in the row");
    }

    QString rowName_;
    AppController& controller_;
    std::string unitId_;
    std::set<QWidget*> seen_;
    std::set<QWidget*> standing_;
};

TEST(EditFrames, TheFirstFrameAfterAWargearTickShowsTheUnitsRowWhole) {
    ShippedProgram::Options options;
    options.installed = {"wh40k-10e"};
    ShippedProgram p(std::move(options));
    if (!p.started()) TALLYHORN_SKIP_WITHOUT_DATA() << p.failure().toStdString();
    p.window()->resize(1280, 720);
    AppController& c = p.controller();
    awaitValue(c.gameData().loadGameSystem(QStringLiteral("wh40k-10e_main")));
    awaitValue(c.gameData().loadCatalogue(QStringLiteral("wh40k-10e_main"), QStringLiteral("Imperium - Space Marines")));
    auto list = awaitValue(c.library().createRoster("Frames", "wh40k-10e", "Imperium - Space Marines", c.gameData().gameSystemCell.value()->forceEntries.front()));
    c.pipeline().loadArmyList(list);
    c.pipeline().rulesState().populateSharedSelectionEntries();
    std::string unitId;
    for (const char* name : {"Captain", "Intercessor Squad", "Hellblaster Squad"})
        for (const auto& entry : c.pipeline().rulesState().sharedData().selectionEntriesFromLinks)
            if (entry.name == name && entry.type != "upgrade") {
                Selection& added = addSelectionFromEntry(c.pipeline().rulesState(), *list->forces().front(), entry);
                if (unitId.empty()) unitId = added.id;
                break;
            }
    awaitValue(c.pipeline().openForEdit(list));
    awaitValue(c.saveArmyList(list));
    NavigationService::toNamed(QStringLiteral("/edit-roster"), ListEditorScreen::argumentsFor(list));
    ListEditorScreen* editor = nullptr;
    ASSERT_TRUE(p.settle([&] { return (editor = p.visible<ListEditorScreen>()) && editor->loaded().isReady(); }, kFrameWait));
    const QString rowName = QStringLiteral("selection_") + QString::fromStdString(unitId);
    QWidget* row = editor->findChild<QWidget*>(rowName);
    ASSERT_TRUE(row);
    auto* card = row->findChild<QWidget*>(QStringLiteral("unitCard"));
    ASSERT_TRUE(card);
    p.reveal(card);
    ASSERT_TRUE(p.click(card)) << p.lastInputProblem().toStdString();
    EditSelectionScreen* unitEditor = nullptr;
    ASSERT_TRUE(p.settle([&] { return (unitEditor = p.visible<EditSelectionScreen>()) != nullptr; }, kFrameWait));
    // The same box ticked and unticked, three times each; its option's tile keeps its name.
    const auto tileOf = [](QWidget* control) {
        for (QWidget* up = control->parentWidget(); up; up = up->parentWidget())
            if (up->objectName().startsWith(QStringLiteral("selectionTile:")) || up->objectName().startsWith(QStringLiteral("entryTile:")))
                return up->objectName();
        return QString();
    };
    QString boxTile;
    const auto box = [&]() -> QCheckBox* {
        EditSelectionScreen* screen = p.visible<EditSelectionScreen>();
        if (!screen) return nullptr;
        if (!boxTile.isEmpty()) {
            QWidget* tile = screen->findChild<QWidget*>(boxTile);
            return tile ? tile->findChild<QCheckBox*>(QStringLiteral("optionCheck")) : nullptr;
        }
        for (QCheckBox* b : screen->findChildren<QCheckBox*>(QStringLiteral("optionCheck")))
            if (b->isEnabled() && b->isVisibleTo(screen) && !b->isChecked() && !tileOf(b).isEmpty()) {
                boxTile = tileOf(b);
                return b;
            }
        return nullptr;
    };
    int newRows = 0;
    for (int tick = 0; tick < 6; ++tick) {
        SCOPED_TRACE("tick " + std::to_string(tick));
        p.settle();
        QCheckBox* b = box();
        ASSERT_TRUE(b) << ShippedProgram::describe(unitEditor).toStdString();
        const bool was = b->isChecked();
        FirstRowPaints paints(rowName, c, unitId);
        paints.knowExisting(editor);
        p.reveal(b);
        ASSERT_TRUE(p.settle({}, kFrameWait));
        // The tick's frame may come before the click returns: painted since the press, not since
        // the wait.
        const long paintsBefore = p.paints();
        ASSERT_TRUE(p.click(b)) << p.lastInputProblem().toStdString();
        ASSERT_TRUE(p.settle([&] { return box() && box()->isChecked() != was; }, kFrameWait));
        ASSERT_GT(p.paints(), paintsBefore) << "nothing was painted after the tick";
        EXPECT_EQ(paints.findings, std::vector<std::string>{});
        newRows += paints.newRowsPainted + paints.rowsPaintedAgain;
    }
    EXPECT_GT(newRows, 0) << "no tick gave the unit's row a new face";
}

}  // namespace
}  // namespace tallyhorn::test
