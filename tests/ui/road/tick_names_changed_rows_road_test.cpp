// A player's list imported through the import dialog of the shipped program, and an option
// ticked in the unit editor of a leader: the change names only the units whose rows show
// something new.
#include "ui/road/road_steps.h"

#include "app/shell/list_document.h"

#include <QtCore/QPointer>

#include <map>
#include <set>

namespace tallyhorn::test {
namespace {

class TickNamesChangedRowsRoadTest : public RoadSteps {};

// What a unit's row shows, by unit id: its labels' texts, its warning mark apart (the mark
// follows the violations in place, without a new row).
struct RowShown {
    std::string texts;
    bool marked = false;
    std::string mark;  // the mark's tip: the unit's own violations
    bool operator==(const RowShown&) const = default;
};
std::map<std::string, RowShown> rowsShown(const QWidget* editor, const Force& force) {
    std::map<std::string, RowShown> out;
    for (const auto& unit : force.selections) {
        const QWidget* row = editor->findChild<QWidget*>(QStringLiteral("selection_") + QString::fromStdString(unit->id));
        if (!row) continue;
        RowShown shown;
        for (const QLabel* label : row->findChildren<QLabel*>()) {
            if (label->objectName() == QStringLiteral("unitViolationMark")) {
                shown.marked = label->isVisibleTo(row);
                shown.mark = label->toolTip().toStdString();
            } else if (label->isVisibleTo(row)) {
                shown.texts += label->objectName().toStdString() + "=" + label->text().toStdString() + ";";
            }
        }
        out[unit->id] = shown;
    }
    return out;
}

// The player's Necrons list, the second enhancement ticked on a Technomancer who leads Canoptek
// Wraiths while a Lokhust Lord leading Lokhust Destroyers holds the same enhancement: only the
// Technomancer's row shows anything new. The Lokhust Lord's row gains its warning mark in place;
// the rows that only name the two leaders (their bodyguards') stay as they were.
TEST_F(TickNamesChangedRowsRoadTest, AnEnhancementTickNamesOnlyTheRowsThatShowSomethingNew) {
    startWithListText("wh40k-11e", "individual--larene-de-lalliance-solo-1ere-edition-2026-07-18--10.txt", QStringLiteral("Necrons"));
    if (HasFatalFailure() || IsSkipped()) return;
    const Selection* techno = unitNamed("Technomancer");
    const Selection* lord = unitNamed("Lokhust Lord");
    ASSERT_TRUE(techno && lord);
    ASSERT_TRUE(techno->attached && lord->attached) << "the list's leaders came in unattached";
    const std::string technoId = techno->id, lordId = lord->id;
    EditSelectionScreen* screen = openUnit(technoId);
    ASSERT_NE(screen, nullptr);
    ASSERT_NE(editor(), nullptr) << "the list editor is not beside the unit editor";
    ASSERT_TRUE(p().settle([&] { return optionBox(QStringLiteral("Veil of Darkness")) != nullptr; }, kRoadWait))
        << ShippedProgram::describe(screen).toStdString();
    ASSERT_TRUE(p().settle({}, kRoadWait));

    const auto before = rowsShown(editor(), force());
    ASSERT_EQ(before.size(), force().selections.size());
    ASSERT_FALSE(before.at(lordId).marked) << "the Lokhust Lord is marked before the tick";
    std::map<std::string, QPointer<QWidget>> rowsBefore;
    for (const auto& unit : force().selections) rowsBefore[unit->id] = unitRow(unit->id);
    auto document = p().controller().pipeline().documents().find(openList()->id);
    ASSERT_TRUE(document);
    std::set<std::string> named, namedElsewhere;
    QObject listening;
    QObject::connect(document.get(), &ListDocument::changed, &listening, [&](const EditChange& change) {
        named.insert(change.unitIds.begin(), change.unitIds.end());
        namedElsewhere.insert(change.viewUnitIds.begin(), change.viewUnitIds.end());
    });
    tick(QStringLiteral("Veil of Darkness"));
    if (HasFatalFailure()) return;
    ASSERT_TRUE(p().settle({}, kRoadWait));

    // Named for their rows: exactly the units whose rows show other texts.
    const auto after = rowsShown(editor(), force());
    std::set<std::string> changedRows;
    for (const auto& [id, shown] : after)
        if (!before.count(id) || before.at(id).texts != shown.texts) changedRows.insert(id);
    const auto names = [&](const std::set<std::string>& ids) {
        std::string out;
        for (const auto& id : ids)
            for (const auto& unit : force().selections)
                if (unit->id == id) out += unit->name + "; ";
        return out;
    };
    EXPECT_EQ(changedRows, std::set<std::string>{technoId}) << names(changedRows);
    EXPECT_EQ(named, changedRows) << "named: " << names(named) << " rows changed: " << names(changedRows);
    // The second Veil of Darkness is a violation naming the Lokhust Lord: its mark shows, on the
    // row it had, and the unit is named for its other views.
    EXPECT_TRUE(after.at(lordId).marked) << "the Lokhust Lord's row shows no warning";
    EXPECT_TRUE(namedElsewhere.count(lordId)) << "the Lokhust Lord's violation was not reported";
    for (const auto& unit : force().selections)
        if (!named.count(unit->id)) {
            EXPECT_EQ(unitRow(unit->id), rowsBefore[unit->id].data()) << unit->name << " was given a new row though not named";
        }
    EXPECT_EQ(unitRow(technoId), rowsBefore[technoId].data()) << "the Technomancer's row was made anew, not brought up to date";

    // Every row as a fresh build of the list shows it, the marks included.
    editor()->rebuildAllCardsNow();
    ASSERT_TRUE(p().settle({}, kRoadWait));
    EXPECT_EQ(after, rowsShown(editor(), force()));
}

}  // namespace
}  // namespace tallyhorn::test
