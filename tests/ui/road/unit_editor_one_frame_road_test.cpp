// A tick in the unit editor beside the list, by a click on its box in the shipped program: the
// change says the forces may differ only when what they show did, the unit editor lays out its
// rows and its header's cost before the frame (no second layout after it), and the list editor
// and the unit editor show what a fresh build shows, for a tick that shows entries to add (Show
// Legends), one that changes a unit alone and one that changes its cost.
#include "ui/road/road_steps.h"
#include "ui/road/option_rows.h"

#include "app/shell/edit_session.h"
#include "app/shell/list_document.h"
#include "ui/unit_editor/option_tile.h"

#include <QtCore/QPointer>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QLabel>

#include <algorithm>
#include <map>
#include <utility>
#include <vector>

namespace tallyhorn::test {
namespace {

// The list editor as shown, top to bottom: its category cards, and each unit row's texts.
std::string editorShown(QWidget* editor) {
    std::vector<std::pair<int, std::string>> lines;
    for (QWidget* w : editor->findChildren<QWidget*>()) {
        if (!w->isVisible()) continue;
        const QString name = w->objectName();
        const int y = w->mapTo(editor, QPoint(0, 0)).y();
        if (name.startsWith(QStringLiteral("categoryCard:"))) lines.emplace_back(y, name.toStdString());
        if (name.startsWith(QStringLiteral("selection_"))) {
            std::string line = "  " + name.toStdString() + ":";
            for (const QLabel* label : w->findChildren<QLabel*>())
                if (label->isVisible()) line += label->objectName().toStdString() + "=" + label->text().toStdString() + ";";
            lines.emplace_back(y, line);
        }
    }
    std::stable_sort(lines.begin(), lines.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::string out;
    for (const auto& [y, line] : lines) out += line + "\n";
    return out;
}

// After the unit editor's redraw and the window's first frame after it: the layouts that still
// came for widgets of the unit editor (each a second layout, and the frame that shows it).
class LateLayouts : public QObject {
public:
    explicit LateLayouts(EditSelectionScreen* screen) : screen_(screen), redrawsBefore_(screen->redraws()) {
        qApp->installEventFilter(this);
    }
    ~LateLayouts() override { qApp->removeEventFilter(this); }
    QStringList late;
    bool framed = false;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (!screen_ || !watched->isWidgetType()) return false;
        auto* widget = static_cast<QWidget*>(watched);
        if (event->type() == QEvent::UpdateRequest && widget->isWindow() && screen_->redraws() > redrawsBefore_) framed = true;
        if (event->type() == QEvent::LayoutRequest && framed && screen_->isAncestorOf(widget))
            late << QString::fromLatin1(widget->metaObject()->className()) + QLatin1Char(':') + widget->objectName();
        return false;
    }

private:
    QPointer<EditSelectionScreen> screen_;
    int redrawsBefore_ = 0;
};

class UnitEditorOneFrameRoadTest : public RoadSteps {};

TEST_F(UnitEditorOneFrameRoadTest, ATickSaysWhatChangedAndIsLaidOutInOneFrame) {
    TALLYHORN_REQUIRE_GAME_DATA(dir, "wh40k-10e");
    start("wh40k-10e");
    createList(QStringLiteral("One Frame"), QStringLiteral("Imperium - Space Marines"));
    if (HasFatalFailure()) return;
    addUnits({"Captain", "Intercessor Squad", "Lieutenant"});
    if (HasFatalFailure()) return;

    const struct Click {
        const char* name;
        const char* unit;
        const char* option;
        const char* group;  // opened first, when given
    } clicks[] = {
        {"a tick that shows entries to add", "Show/Hide Options", "Show Legends", nullptr},
        {"a tick that changes its unit alone", "Captain", "Pistol and Melee Weapon", nullptr},
        {"a tick that changes its unit's cost", "Captain", "Artificer Armour", "Enhancements"},
    };
    for (const Click& click : clicks) {
        SCOPED_TRACE(click.name);
        const Selection* unit = unitNamed(click.unit);
        ASSERT_NE(unit, nullptr) << click.unit;
        EditSelectionScreen* screen = openUnit(unit->id);
        ASSERT_NE(screen, nullptr);
        ASSERT_NE(editor(), nullptr) << "the unit editor does not share the window with the list";
        if (click.group && !optionBox(QString::fromLatin1(click.option))) clickNamed(QStringLiteral("groupTile:") + QString::fromLatin1(click.group));
        if (HasFatalFailure()) return;
        QCheckBox* box = nullptr;
        ASSERT_TRUE(p().settle([&] { return (box = optionBox(QString::fromLatin1(click.option))) != nullptr; }, kRoadWait))
            << ShippedProgram::describe(screen).toStdString();
        ASSERT_FALSE(box->isChecked());
        ASSERT_TRUE(p().settle({}, kRoadWait));

        std::vector<EditChange> changes;
        QObject listening;
        QObject::connect(&p().controller().pipeline().documents().editorSession(), &EditSession::changed, &listening,
                         [&changes](const EditChange& change) { changes.push_back(change); });
        p().reveal(box);
        const int redrawsBefore = screen->redraws();
        LateLayouts layouts(screen);
        ASSERT_TRUE(p().click(box)) << p().lastInputProblem().toStdString();
        ASSERT_TRUE(p().settle([&] { return screen->redraws() > redrawsBefore; }, kRoadWait)) << "the unit editor did not redraw";
        ASSERT_TRUE(p().settle({}, kRoadWait));
        ASSERT_TRUE((box = optionBox(QString::fromLatin1(click.option))) && box->isChecked());

        // Neither tick changes a unit's categories or adds, removes or hides a unit.
        ASSERT_FALSE(changes.empty());
        for (const EditChange& change : changes) {
            EXPECT_TRUE(change.has(EditChange::unitsChanged));
            EXPECT_FALSE(change.has(EditChange::structureChanged)) << "the change says the forces may differ";
        }
        EXPECT_TRUE(layouts.framed);
        EXPECT_TRUE(layouts.late.isEmpty()) << "laid out after the frame: " << layouts.late.join(QStringLiteral(", ")).toStdString();

        // The unit editor shows what a fresh one shows.
        const auto shownRows = optionRowsShown(screen->body());
        EditSelectionScreen fresh(QVariant(), true, screen->parentWidget());
        fresh.hide();
        ASSERT_TRUE(p().settle([&] { return fresh.loaded().isReady(); }, kRoadWait));
        const auto freshRows = optionRowsShown(fresh.body());
        ASSERT_FALSE(freshRows.empty());
        EXPECT_EQ(shownRows, freshRows);
        // So does the list editor: its category cards and rows.
        const std::string followed = editorShown(editor());
        editor()->rebuildAllCardsNow();
        ASSERT_TRUE(p().settle({}, kRoadWait));
        EXPECT_EQ(followed, editorShown(editor()));
        back();
        if (HasFatalFailure()) return;
    }
}

}  // namespace
}  // namespace tallyhorn::test
