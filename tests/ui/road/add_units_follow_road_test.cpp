// The docked Add-units list and the list's categories follow the change each click makes, in the
// shipped program: after an add, a duplicate, a tick or a model count the list offers exactly what
// a fresh look at the data offers, at the same prices, but works out again only the entries the
// change reached; a tick that reaches no entry's hiding leaves the forces' categories unlooked-at.
#include "ui/road/road_steps.h"

#include "app/shell/edit_session.h"
#include "app/shell/list_document.h"
#include "ui/list_editor/add_unit_candidates.h"
#include "ui/list_editor/add_unit_sheet.h"

#include <QtWidgets/QAbstractButton>

#include <map>

namespace tallyhorn::test {
namespace {

class AddUnitsFollowRoadTest : public RoadSteps {
protected:
    AddUnitSheet* dock() const {
        for (AddUnitSheet* sheet : editor()->findChildren<AddUnitSheet*>())
            if (sheet->isDocked() && sheet->isVisible()) return sheet;
        return nullptr;
    }
    // Name and points of every entry the docked list offers (its search and ceiling cleared).
    std::map<std::string, std::int64_t> offered() {
        AddUnitSheet* sheet = dock();
        if (!sheet) return {};
        if (!sheet->searchField()->text().isEmpty()) sheet->searchField()->clear();
        if (sheet->maxPointsFilter()->isChecked()) sheet->maxPointsFilter()->setChecked(false);
        p().settle({}, kRoadWait);
        std::map<std::string, std::int64_t> out;
        for (const AddUnitCandidate* c : dock()->shown()) out[c->entry.name] = c->points;
        return out;
    }
    // What a fresh look at the data offers the force now.
    std::map<std::string, std::int64_t> offeredAfresh() {
        std::map<std::string, std::int64_t> out;
        for (const AddUnitCandidate& c : AddUnitCandidates::forForce(p().controller().pipeline(), *openList(), force()))
            out[c.entry.name] = c.points;
        return out;
    }
    void showAddUnits() {
        if (!dock()) clickNamed(QStringLiteral("paneTabChip:Add units"));
        ASSERT_TRUE(p().settle([&] { return dock() != nullptr; }, kRoadWait)) << ShippedProgram::describe(editor()).toStdString();
    }
    QCheckBox* firstOpenOption() {
        auto* screen = p().visible<EditSelectionScreen>();
        if (!screen) return nullptr;
        for (QCheckBox* box : screen->findChildren<QCheckBox*>(QStringLiteral("optionCheck")))
            if (box->isEnabled() && !box->isChecked() && box->isVisibleTo(screen)) return box;
        return nullptr;
    }
    // Ticks the first open option of the unit editor (`tile` empty), else clicks the box of the
    // named tile again; the tile's name is kept.
    void toggleFirstOption(QString& tile) {
        auto* screen = p().visible<EditSelectionScreen>();
        ASSERT_NE(screen, nullptr);
        const auto boxOf = [&]() -> QCheckBox* {
            auto* now = p().visible<EditSelectionScreen>();
            QWidget* t = now ? now->findChild<QWidget*>(tile) : nullptr;
            return t ? t->findChild<QCheckBox*>(QStringLiteral("optionCheck")) : nullptr;
        };
        QCheckBox* box = nullptr;
        if (tile.isEmpty()) {
            ASSERT_TRUE(p().settle([&] { return (box = firstOpenOption()) != nullptr; }, kRoadWait));
            for (QWidget* up = box->parentWidget(); up && tile.isEmpty(); up = up->parentWidget())
                if (up->objectName().startsWith(QStringLiteral("selectionTile:")) || up->objectName().startsWith(QStringLiteral("entryTile:")))
                    tile = up->objectName();
            ASSERT_FALSE(tile.isEmpty());
        } else {
            ASSERT_TRUE(p().settle([&] { return (box = boxOf()) != nullptr; }, kRoadWait)) << tile.toStdString();
        }
        const bool was = box->isChecked();
        p().reveal(box);
        ASSERT_TRUE(p().click(box)) << p().lastInputProblem().toStdString();
        // The editor may build the tile anew: its box is found again by the tile's name.
        ASSERT_TRUE(p().settle([&] { return boxOf() && boxOf()->isChecked() != was; }, kRoadWait)) << tile.toStdString();
    }
    void raiseCount() {
        QAbstractButton* plus = nullptr;
        ASSERT_TRUE(p().settle([&] { return (plus = modelsPlus()) != nullptr; }, kRoadWait));
        int heard = 0;
        QObject listening;
        QObject::connect(&p().controller().pipeline().documents().editorSession(), &EditSession::changed, &listening, [&heard] { ++heard; });
        p().reveal(plus);
        ASSERT_TRUE(p().click(plus)) << p().lastInputProblem().toStdString();
        ASSERT_TRUE(p().settle([&] { return heard > 0; }, kRoadWait)) << "the click changed nothing";
    }
    QAbstractButton* modelsPlus() {
        auto* screen = p().visible<EditSelectionScreen>();
        if (!screen) return nullptr;
        for (auto* plus : screen->findChildren<QAbstractButton*>(QStringLiteral("optionPlus")))
            if (plus->isEnabled() && plus->isVisibleTo(screen)) return plus;
        return nullptr;
    }
};

TEST_F(AddUnitsFollowRoadTest, EachClickWorksOutAgainOnlyTheEntriesItReaches) {
    TALLYHORN_REQUIRE_GAME_DATA(dir, "wh40k-10e");
    start("wh40k-10e");
    createList(QStringLiteral("Follow The Prices"), QStringLiteral("Imperium - Space Marines"));
    if (HasFatalFailure()) return;
    addUnits({"Captain", "Intercessor Squad", "Redemptor Dreadnought"});
    if (HasFatalFailure()) return;
    showAddUnits();
    if (HasFatalFailure()) return;
    const std::size_t entries = offered().size();
    QString ticked;
    ASSERT_GE(entries, 50u);

    struct Click {
        const char* name;
        std::function<void()> prepare;  // brings the window to the click (not counted)
        std::function<void()> act;
        bool reachesCategories;  // whether the click may change which categories a force shows
    };
    const std::vector<Click> clicks = {
        {"add a unit", [] {}, [&] { addUnit(QStringLiteral("Lieutenant")); }, true},
        {"duplicate a unit", [] {},
         [&] {
             const std::size_t before = force().selections.size();
             unitMenu(unitNamed("Redemptor Dreadnought")->id, QStringLiteral("duplicate"));
             ASSERT_TRUE(p().settle([&] { return force().selections.size() == before + 1; }, kRoadWait));
         },
         true},
        // Opening a unit's editor selects it, which the data's unit-scoped conditions read: the
        // editor is opened, and first clicked once, before the counted click.
        {"tick an option",
         [&] {
             ASSERT_NE(openUnit(unitNamed("Captain")->id), nullptr);
             toggleFirstOption(ticked);
         },
         [&] { toggleFirstOption(ticked); }, false},
        {"raise a model count",
         [&] {
             ASSERT_NE(openUnit(unitNamed("Intercessor Squad")->id), nullptr);
             raiseCount();
         },
         [&] { raiseCount(); }, false},
        // The knights' entries are hidden without this option ticked: the list offers them no
        // more.
        {"clear Show Imperial Knights",
         [&] {
             ASSERT_NE(openUnit(unitNamed("Show/Hide Options")->id), nullptr);
             untick(QStringLiteral("Show Titans"));
         },
         [&] { untick(QStringLiteral("Show Imperial Knights")); }, true},
    };
    for (const Click& click : clicks) {
        SCOPED_TRACE(click.name);
        click.prepare();
        if (HasFatalFailure()) return;
        ASSERT_TRUE(p().settle({}, kRoadWait));
        const std::uint64_t pricedBefore = editor()->addUnitPricesWorkedOut();
        const std::uint64_t lookupsBefore = editor()->categoryLookups();
        click.act();
        if (HasFatalFailure()) return;
        ASSERT_TRUE(p().settle({}, kRoadWait));
        const std::uint64_t lookups = editor()->categoryLookups() - lookupsBefore;
        showAddUnits();
        if (HasFatalFailure()) return;
        const auto shown = offered();
        if (std::string(click.name) == "clear Show Imperial Knights") {
            EXPECT_LT(shown.size(), entries) << "the knights are still offered";
        }
        EXPECT_EQ(shown, offeredAfresh()) << "the docked list offers other entries or prices than the data";
        const std::uint64_t priced = editor()->addUnitPricesWorkedOut() - pricedBefore;
        EXPECT_LT(priced, shown.size() / 4) << "worked out " << priced << " of " << shown.size() << " prices again";
        if (!click.reachesCategories) {
            EXPECT_EQ(lookups, 0u) << "the categories of the forces were looked up again";
        }
    }
}

}  // namespace
}  // namespace tallyhorn::test
