// An option ticked in the unit editor beside the list, by a click on its box in the shipped
// program: the list redraws only the rows of the units the edit named, every category card and
// every other row stays the very widget it was, and no category is ever without its card or a
// unit without its row while the window paints.
#include "ui/road/road_steps.h"

#include "app/shell/edit_session.h"
#include "app/shell/list_document.h"
#include "core/rules/cost_names.h"
#include "core/rules/cost_service.h"
#include "ui/unit_editor/option_tile.h"

#include <QtCore/QPointer>

#include <map>
#include <set>

namespace tallyhorn::test {
namespace {

// Watches the list editor's category cards and unit rows as they hide: a card may not hide at
// all while the list stays open, and a row only once a row of the same name stands shown.
class EditFollowBlankWatch : public QObject {
public:
    EditFollowBlankWatch() { qApp->installEventFilter(this); }
    ~EditFollowBlankWatch() override { qApp->removeEventFilter(this); }
    QStringList blanks;

protected:
    bool eventFilter(QObject* object, QEvent* event) override {
        if (event->type() != QEvent::Hide || !object->isWidgetType()) return false;
        auto* widget = static_cast<QWidget*>(object);
        const QString name = widget->objectName();
        if (name.startsWith(QStringLiteral("categoryCard:"))) {
            blanks << name;
        } else if (name.startsWith(QStringLiteral("selection_")) && widget->parentWidget()) {
            bool replaced = false;
            for (QWidget* sibling : widget->parentWidget()->findChildren<QWidget*>(name, Qt::FindDirectChildrenOnly))
                replaced = replaced || (sibling != widget && sibling->isVisible());
            if (!replaced) blanks << name;
        }
        return false;
    }
};

class EditFollowRoadTest : public RoadSteps {
protected:
    // The first enabled, unticked option box of the open unit editor, one whose row shows a cost
    // first; `priced` says which it is.
    QCheckBox* firstOpenOption(bool* priced = nullptr) {
        auto* screen = p().visible<EditSelectionScreen>();
        if (!screen) return nullptr;
        QCheckBox* any = nullptr;
        for (QCheckBox* box : screen->findChildren<QCheckBox*>(QStringLiteral("optionCheck"))) {
            if (!box->isEnabled() || box->isChecked() || !box->isVisibleTo(screen)) continue;
            if (!any) any = box;
            QWidget* tile = box->parentWidget();
            while (tile && !qobject_cast<OptionTile*>(tile)) tile = tile->parentWidget();
            auto* cost = tile ? tile->findChild<QLabel*>(QStringLiteral("costChip")) : nullptr;
            if (cost && cost->isVisibleTo(screen) && !cost->text().isEmpty()) {
                if (priced) *priced = true;
                return box;
            }
        }
        if (priced) *priced = false;
        return any;
    }
    std::map<QString, QPointer<QWidget>> shownNamed(const QString& prefix) {
        std::map<QString, QPointer<QWidget>> out;
        for (QWidget* w : editor()->findChildren<QWidget*>())
            if (w->objectName().startsWith(prefix) && w->isVisible()) out[w->objectName()] = w;
        return out;
    }
};

TEST_F(EditFollowRoadTest, AnOptionTickedBesideTheListRedrawsOnlyTheRowsOfTheUnitsTheEditNamed) {
    TALLYHORN_REQUIRE_GAME_DATA(dir, "wh40k-10e");
    start("wh40k-10e");
    createList(QStringLiteral("Follow The Edit"), QStringLiteral("Imperium - Space Marines"));
    if (HasFatalFailure()) return;
    addUnits({"Captain", "Lieutenant", "Intercessor Squad", "Redemptor Dreadnought"});
    if (HasFatalFailure()) return;
    const Selection* captain = unitNamed("Captain");
    ASSERT_NE(captain, nullptr);
    const std::string captainId = captain->id;
    ASSERT_NE(openUnit(captainId), nullptr);
    ASSERT_NE(editor(), nullptr) << "the unit editor does not share the window with the list";
    QCheckBox* box = nullptr;
    bool priced = false;
    ASSERT_TRUE(p().settle([&] { return (box = firstOpenOption(&priced)) != nullptr; }, kRoadWait))
        << ShippedProgram::describe(p().visible<EditSelectionScreen>()).toStdString();

    const auto cardsBefore = shownNamed(QStringLiteral("categoryCard:"));
    const auto rowsBefore = shownNamed(QStringLiteral("selection_"));
    ASSERT_GE(cardsBefore.size(), 2u);
    ASSERT_GE(rowsBefore.size(), 4u);
    const QString pointsBefore = QString::fromStdString(CostService::getSelectionCostText(*unitNamed("Captain"), *openList(), CostNames::of(p().controller().pipeline().rulesState().gameSystem()), true));
    std::set<std::string> named;
    // The session and the editor outlive this test's locals: the connection ends with them.
    QObject listening;
    QObject::connect(&p().controller().pipeline().documents().editorSession(), &EditSession::changed, &listening, [&named](const EditChange& change) {
        named.insert(change.unitIds.begin(), change.unitIds.end());
    });

    EditFollowBlankWatch watch;
    p().reveal(box);
    ASSERT_TRUE(p().click(box)) << p().lastInputProblem().toStdString();
    ASSERT_TRUE(p().settle([&] { return named.count(captainId) != 0; }, kRoadWait));
    ASSERT_TRUE(p().settle({}, kRoadWait));
    ASSERT_TRUE(named.count(captainId)) << "the tick changed nothing of the unit";
    EXPECT_TRUE(watch.blanks.isEmpty()) << "shown blank: " << watch.blanks.join(QStringLiteral(", ")).toStdString();

    const auto cardsAfter = shownNamed(QStringLiteral("categoryCard:"));
    for (const auto& [name, card] : cardsBefore)
        EXPECT_TRUE(card && cardsAfter.count(name) && cardsAfter.at(name) == card) << name.toStdString() << " was built anew";
    int kept = 0;
    for (const auto& [name, row] : rowsBefore) {
        const std::string id = name.mid(10).toStdString();
        QWidget* now = unitRow(id);
        ASSERT_TRUE(now && now->isVisible()) << name.toStdString() << " is not shown";
        if (named.count(id)) continue;
        EXPECT_EQ(now, row.data()) << name.toStdString() << " was built anew though the edit did not name it";
        ++kept;
    }
    EXPECT_GE(kept, 1) << "the edit named every unit";
    // The ticked unit's row shows what the unit costs now.
    auto* points = unitRow(captainId)->findChild<QLabel*>(QStringLiteral("unitPoints"));
    const QString pointsNow = QString::fromStdString(CostService::getSelectionCostText(*unitNamed("Captain"), *openList(), CostNames::of(p().controller().pipeline().rulesState().gameSystem()), true));
    ASSERT_NE(points, nullptr);
    EXPECT_EQ(points->text(), pointsNow);
    if (priced) {
        EXPECT_NE(pointsNow, pointsBefore) << "the option's cost was not added";
    }
}

}  // namespace
}  // namespace tallyhorn::test
