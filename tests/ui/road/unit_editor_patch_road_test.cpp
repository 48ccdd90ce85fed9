// A tick in the unit editor of the shipped program goes through the rows of the selections the
// edit names, and no other: none is built anew, and what every row shows then is what a fresh
// open of the unit shows.
#include "ui/road/road_steps.h"
#include "ui/road/option_rows.h"

#include "app/shell/edit_session.h"
#include "app/shell/list_document.h"
#include "core/edit/detail_edits.h"
#include "ui/unit_editor/option_tile.h"

#include <QtCore/QPointer>
#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QLabel>

#include <map>
#include <set>

namespace tallyhorn::test {
namespace {

class UnitEditorPatchRoadTest : public RoadSteps {
protected:
    void SetUp() override {
        TALLYHORN_REQUIRE_GAME_DATA(dir, "wh40k-10e");
        (void)dir;
        start("wh40k-10e");
        if (HasFatalFailure()) return;
        createList(QStringLiteral("Rows Named"), QStringLiteral("Imperium - Space Marines"));
        if (HasFatalFailure()) return;
        addUnits({"Captain", "Intercessor Squad"});
    }

    // The option box of the named row of the open unit editor, shown and free to click.
    QCheckBox* box(EditSelectionScreen* screen, const QString& option) {
        for (QCheckBox* b : screen->findChildren<QCheckBox*>(QStringLiteral("optionCheck"))) {
            const OptionTile* tile = rowTileOf(b);
            if (!tile || !b->isEnabled() || !b->isVisibleTo(screen)) continue;
            if (b->isChecked() || (!option.isEmpty() && !tile->objectName().endsWith(QStringLiteral(":") + option))) continue;
            return b;
        }
        return nullptr;
    }
    QAbstractButton* plus(EditSelectionScreen* screen, const QString& option) {
        for (auto* p : screen->findChildren<QAbstractButton*>(QStringLiteral("optionPlus")))
            if (const OptionTile* tile = rowTileOf(p);
                tile && tile->objectName().endsWith(QStringLiteral(":") + option) && p->isEnabled() && p->isVisibleTo(screen))
                return p;
        return nullptr;
    }
    // What a fresh open of the unit shows, beside the open one.
    std::map<std::string, std::string> freshRows(EditSelectionScreen* screen) {
        EditSelectionScreen fresh(QVariant(), true, screen->parentWidget());
        fresh.hide();
        EXPECT_TRUE(p().settle([&] { return fresh.loaded().isReady(); }, kRoadWait));
        return optionRowsShown(fresh.body());
    }
};

// Ticks of a Captain's options (its wargear's choice, an enhancement, Warlord): the redraw goes
// through the ticked row, the rows of the selections the tick took out and the rows of the groups
// that count them, builds none, and leaves every other row as it was.
TEST_F(UnitEditorPatchRoadTest, ATickGoesThroughTheNamedRowsAlone) {
    if (HasFatalFailure() || IsSkipped()) return;
    const std::string unitId = unitNamed("Captain")->id;
    EditSelectionScreen* screen = openUnit(unitId);
    ASSERT_NE(screen, nullptr);
    for (const char* option : {"", "Artificer Armour", "Warlord"}) {
        SCOPED_TRACE(*option ? option : "the first free option");
        QCheckBox* clicked = nullptr;
        ASSERT_TRUE(p().settle([&] { return (clicked = box(screen, QString::fromUtf8(option))) != nullptr; }, kRoadWait))
            << ShippedProgram::describe(screen).toStdString();
        ASSERT_TRUE(p().settle({}, kRoadWait));
        const QPointer<const OptionTile> tickedRow = rowTileOf(clicked);
        const int shownBefore = screen->rowsShown();
        std::vector<QPointer<OptionTile>> rowsBefore;
        std::map<const QWidget*, std::string> chosenBefore;  // the selection each row stood for
        for (OptionTile* tile : screen->body()->findChildren<OptionTile*>()) {
            rowsBefore.emplace_back(tile);
            chosenBefore[tile] = tile->property("existingId").toString().toStdString();
        }

        auto document = p().controller().pipeline().documents().find(openList()->id);
        ASSERT_TRUE(document);
        std::set<std::string> named;
        QObject listening;
        QObject::connect(document.get(), &ListDocument::changed, &listening, [&](const EditChange& change) {
            if (const auto* ids = change.selectionsOf(unitId)) named.insert(ids->begin(), ids->end());
        });
        const int redrawsBefore = screen->redraws();
        p().reveal(clicked);
        ASSERT_TRUE(p().click(clicked)) << p().lastInputProblem().toStdString();
        ASSERT_TRUE(p().settle([&] { return screen->redraws() > redrawsBefore; }, kRoadWait)) << "the unit editor did not redraw";
        ASSERT_TRUE(p().settle({}, kRoadWait));
        ASSERT_FALSE(named.empty()) << "the tick named no selection of the unit";

        // The rows gone through: the ticked one, the groups it stands in, and the rows of the
        // selections the tick named (one it took out is named by its parent).
        std::set<std::string> inUnit;
        std::function<void(const Selection&)> collect = [&](const Selection& s) {
            inUnit.insert(s.id);
            for (const auto& c : s.children()) collect(*c);
        };
        collect(*unitNamed("Captain"));
        std::string patched;
        for (const QPointer<QWidget>& row : screen->patchedRows()) {
            if (!row) continue;
            patched += row->objectName().toStdString() + "; ";
            const std::string was = chosenBefore.count(row) ? chosenBefore.at(row) : std::string();
            const bool ticked = row == tickedRow.data();
            const bool holdsTicked = tickedRow && row->isAncestorOf(tickedRow);
            const bool showsNamed = named.count(row->property("existingId").toString().toStdString()) || named.count(was);
            const bool takenOut = !was.empty() && !inUnit.count(was) && named.count(row->property("parentId").toString().toStdString());
            EXPECT_TRUE(ticked || holdsTicked || showsNamed || takenOut)
                << row->objectName().toStdString() << " was gone through though not named";
        }
        EXPECT_EQ(screen->rowsMade(), 0) << "rows built anew; gone through: " << patched;
        EXPECT_GE(screen->rowsPatched(), 1);
        EXPECT_LT(screen->rowsPatched(), shownBefore) << "every row was gone through: " << patched;
        EXPECT_EQ(screen->rowsShown(), shownBefore);
        for (const QPointer<OptionTile>& row : rowsBefore) EXPECT_TRUE(row) << "a row shown before was let go";
    }
}

// After each of a run of ticks, clears and model counts over a Captain and an Intercessor Squad,
// every row shows what a fresh open of the unit shows.
TEST_F(UnitEditorPatchRoadTest, RowsAfterEachClickShowWhatAFreshOpenShows) {
    if (HasFatalFailure() || IsSkipped()) return;
    struct Click {
        const char* unit;
        const char* what;
        std::function<QAbstractButton*(EditSelectionScreen*)> control;
    };
    const std::vector<Click> clicks = {
        {"Captain", "tick the first free option", [&](EditSelectionScreen* s) { return box(s, {}); }},
        {"Captain", "tick an enhancement", [&](EditSelectionScreen* s) { return box(s, QStringLiteral("Artificer Armour")); }},
        {"Captain", "tick Warlord", [&](EditSelectionScreen* s) { return box(s, QStringLiteral("Warlord")); }},
        {"Captain", "swap the enhancement", [&](EditSelectionScreen* s) { return box(s, QStringLiteral("Adept of the Codex")); }},
        {"Captain", "clear the first ticked option",
         [&](EditSelectionScreen* s) -> QAbstractButton* {
             for (QCheckBox* b : s->findChildren<QCheckBox*>(QStringLiteral("optionCheck")))
                 if (b->isChecked() && b->isEnabled() && b->isVisibleTo(s)) return b;
             return nullptr;
         }},
        {"Intercessor Squad", "raise a model count", [&](EditSelectionScreen* s) { return plus(s, QStringLiteral("Intercessor")); }},
        {"Intercessor Squad", "give a grenade launcher",
         [&](EditSelectionScreen* s) { return plus(s, QStringLiteral("Intercessor w/ Grenade Launcher")); }},
    };
    std::string open;
    EditSelectionScreen* screen = nullptr;
    for (const Click& click : clicks) {
        SCOPED_TRACE(std::string(click.unit) + ": " + click.what);
        if (open != click.unit) {
            if (screen) back();
            if (HasFatalFailure()) return;
            screen = openUnit(unitNamed(click.unit)->id);
            open = click.unit;
        }
        ASSERT_NE(screen, nullptr);
        QAbstractButton* control = nullptr;
        ASSERT_TRUE(p().settle([&] { return (control = click.control(screen)) != nullptr; }, kRoadWait))
            << ShippedProgram::describe(screen).toStdString();
        const int redrawsBefore = screen->redraws();
        p().reveal(control);
        ASSERT_TRUE(p().click(control)) << p().lastInputProblem().toStdString();
        ASSERT_TRUE(p().settle([&] { return screen->redraws() > redrawsBefore; }, kRoadWait)) << "the unit editor did not redraw";
        ASSERT_TRUE(p().settle({}, kRoadWait));
        const auto shown = optionRowsShown(screen->body());
        const auto fresh = freshRows(screen);
        ASSERT_FALSE(fresh.empty());
        for (const auto& [key, value] : fresh) {
            const auto at = shown.find(key);
            ASSERT_NE(at, shown.end()) << "not shown: " << key;
            EXPECT_EQ(at->second, value) << key << (screen->lastRedrawPatched() ? " (patched)" : " (redrawn whole)");
        }
        for (const auto& [key, value] : shown) EXPECT_TRUE(fresh.count(key)) << "shown, not in a fresh open: " << key;
    }
}

// A unit whose upgrades are carried by single models (the Infiltrator Squad's Helix Gauntlet and
// Comms Array), and edits of the shown unit made from the list editor beside it: after each, the
// redraw builds no row, goes through fewer rows than it shows, and every row (with the per-model
// rows under its models) shows what a fresh open of the unit shows.
TEST_F(UnitEditorPatchRoadTest, PerModelUpgradesAndEditsFromTheListArePatchedAsAFreshOpenShows) {
    if (HasFatalFailure() || IsSkipped()) return;
    addUnit(QStringLiteral("Infiltrator Squad"));
    if (HasFatalFailure()) return;
    const auto inRow = [](const char* row, const char* button) {
        return [row, button](EditSelectionScreen* s) -> QAbstractButton* {
            for (auto* b : s->findChildren<QAbstractButton*>(QString::fromLatin1(button)))
                if (b->parentWidget() && b->parentWidget()->objectName() == QString::fromUtf8(row) && b->isEnabled() && b->isVisibleTo(s))
                    return b;
            return nullptr;
        };
    };
    // A unit menu action of the list editor whose dialog takes a text and is confirmed.
    const auto fromList = [this](const char* unit, const char* action, const char* dialogName, const char* field, const char* text,
                                 const char* confirm) {
        return [=, this] {
            unitMenu(unitNamed(unit)->id, QString::fromLatin1(action));
            if (HasFatalFailure()) return;
            QWidget* dialog = waitFor(QString::fromLatin1(dialogName));
            ASSERT_NE(dialog, nullptr);
            auto* input = dialog->findChild<QWidget*>(QString::fromLatin1(field));
            ASSERT_NE(input, nullptr);
            ASSERT_TRUE(p().click(input)) << p().lastInputProblem().toStdString();
            p().key(Qt::Key_A, Qt::ControlModifier);
            p().type(QString::fromUtf8(text));
            pressButton(dialog, QString::fromLatin1(confirm));
        };
    };
    struct Case {
        const char* unit;
        const char* what;
        std::function<QAbstractButton*(EditSelectionScreen*)> control;  // a click in the unit editor
        std::function<void()> elsewhere;                                  // or an edit made beside it
    };
    const std::vector<Case> cases = {
        {"Infiltrator Squad", "give an Infiltrator the Helix Gauntlet", inRow("associationRow:Helix Gauntlet", "associationPlus"), {}},
        {"Infiltrator Squad", "give one the Comms Array", inRow("associationRow:Infiltrator Comms Array", "associationPlus"), {}},
        {"Infiltrator Squad", "raise the Infiltrators", [&](EditSelectionScreen* s) { return plus(s, QStringLiteral("Infiltrator")); }, {}},
        {"Infiltrator Squad", "take the Helix Gauntlet back", inRow("associationRow:Helix Gauntlet", "associationMinus"), {}},
        {"Infiltrator Squad", "lower the Infiltrators",
         [&](EditSelectionScreen* s) -> QAbstractButton* {
             for (auto* m : s->findChildren<QAbstractButton*>(QStringLiteral("optionMinus")))
                 if (const OptionTile* tile = rowTileOf(m); tile && tile->objectName() == QStringLiteral("entryTile:Infiltrator") && m->isEnabled() &&
                                                            m->isVisibleTo(s))
                     return m;
             return nullptr;
         },
         {}},
        {"Infiltrator Squad", "its notes, from the list's unit menu", {},
         fromList("Infiltrator Squad", "notes", "unitNotesDialog", "unitNotes", "Deploys first", "Save")},
        {"Captain", "its notes, from the list's unit menu", {}, fromList("Captain", "notes", "unitNotesDialog", "unitNotes", "Leads the squad", "Save")},
        {"Captain", "renamed from the list's unit menu", {}, fromList("Captain", "rename", "renameDialog", "renameField", "Captain Varro", "Rename")},
    };
    std::string open;
    EditSelectionScreen* screen = nullptr;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.unit) + ": " + c.what);
        if (open != c.unit) {
            if (screen) back();
            if (HasFatalFailure()) return;
            const Selection* unit = unitNamed(c.unit);
            ASSERT_NE(unit, nullptr);
            screen = openUnit(unit->id);
            open = c.unit;
        }
        ASSERT_NE(screen, nullptr);
        QAbstractButton* control = nullptr;
        if (c.control) {
            ASSERT_TRUE(p().settle([&] { return (control = c.control(screen)) != nullptr; }, kRoadWait))
                << ShippedProgram::describe(screen).toStdString();
        }
        // The drawn unit is taken once the window is idle after a redraw.
        ASSERT_TRUE(p().settle({}, kRoadWait));
        p().settle({}, std::chrono::milliseconds(300));
        const int shownBefore = screen->rowsShown();
        const int redrawsBefore = screen->redraws();
        if (control) {
            p().reveal(control);
            ASSERT_TRUE(p().click(control)) << p().lastInputProblem().toStdString();
        } else {
            c.elsewhere();
            if (HasFatalFailure()) return;
        }
        ASSERT_TRUE(p().settle([&] { return screen->redraws() > redrawsBefore; }, kRoadWait)) << "the unit editor did not redraw";
        ASSERT_TRUE(p().settle({}, kRoadWait));
        EXPECT_TRUE(screen->lastRedrawPatched()) << "redrawn whole";
        EXPECT_EQ(screen->rowsMade(), 0);
        EXPECT_LT(screen->rowsPatched(), shownBefore);
        EXPECT_EQ(screen->rowsShown(), shownBefore);

        const auto shown = optionRowsShown(screen->body(), true);
        EditSelectionScreen fresh(QVariant(), true, screen->parentWidget());
        fresh.hide();
        ASSERT_TRUE(p().settle([&] { return fresh.loaded().isReady(); }, kRoadWait));
        const auto freshShown = optionRowsShown(fresh.body(), true);
        ASSERT_FALSE(freshShown.empty());
        for (const auto& [key, value] : freshShown) {
            const auto at = shown.find(key);
            ASSERT_NE(at, shown.end()) << "not shown: " << key;
            EXPECT_EQ(at->second, value) << key;
        }
        for (const auto& [key, value] : shown) EXPECT_TRUE(freshShown.count(key)) << "shown, not in a fresh open: " << key;
        // The header card: the unit's name and notes as a fresh open shows them.
        const auto headerTexts = [](QWidget* page) {
            std::vector<std::string> texts;
            if (QWidget* header = page->findChild<QWidget*>(QStringLiteral("unitHeaderCard")))
                for (const QLabel* label : header->findChildren<QLabel*>())
                    if (!label->text().isEmpty()) texts.push_back(label->objectName().toStdString() + "=" + label->text().toStdString());
            return texts;
        };
        EXPECT_EQ(headerTexts(screen->body()), headerTexts(fresh.body()));
    }
    EXPECT_EQ(unitNamed("Captain Varro") ? unitNamed("Captain Varro")->notes.value_or(std::string()) : std::string(), "Leads the squad");
}

// A counter of the shown unit tapped in the list's view, opened over the editor: back at the
// editor, the unit editor that waited hidden patches what the counter's change named (nothing of
// its rows shows a counter) instead of drawing everything again, and shows what a fresh open shows.
TEST_F(UnitEditorPatchRoadTest, AnEditOnAnotherScreenIsPatchedWhenTheEditorIsShownAgain) {
    if (HasFatalFailure() || IsSkipped()) return;
    const std::string captainId = unitNamed("Captain")->id;
    ListEditorScreen* list = editor();
    ASSERT_NE(list, nullptr);
    // A counter the unit carries, as the counters dialog sets it.
    awaitValue(list->document()->session().apply(CounterEdit::set(captainId, "Wounds lost", 0)));
    EditSelectionScreen* screen = openUnit(captainId);
    ASSERT_NE(screen, nullptr);
    ASSERT_TRUE(p().settle({}, kRoadWait));
    p().settle({}, std::chrono::milliseconds(300));
    const int shownBefore = screen->rowsShown();
    const int redrawsBefore = screen->redraws();

    clickNamed(QStringLiteral("viewRosterButton"));
    if (HasFatalFailure()) return;
    const auto counterPlus = [&]() -> QWidget* {
        for (QWidget* tile : p().visibleWidgets(QStringLiteral("unitTile")))
            for (QWidget* row : tile->findChildren<QWidget*>(QStringLiteral("counterRow")))
                if (row->isVisible() && row->property("counterName") == QStringLiteral("Wounds lost")) return row->findChild<QWidget*>(QStringLiteral("counterPlus"));
        return nullptr;
    };
    // The Captain's tile opened, then its counter's "+".
    ASSERT_TRUE(p().settle([&] {
        if (counterPlus()) return true;
        for (QWidget* tile : p().visibleWidgets(QStringLiteral("unitTile")))
            if (auto* toggle = tile->findChild<QAbstractButton*>(QStringLiteral("unitTileToggle"));
                toggle && toggle->text().contains(QStringLiteral("Captain")) && toggle->isVisible()) {
                p().reveal(toggle);
                p().click(toggle);
                return counterPlus() != nullptr;
            }
        return false;
    }, kRoadWait)) << ShippedProgram::describe().toStdString();
    QWidget* plus = counterPlus();
    p().reveal(plus);
    ASSERT_TRUE(p().click(plus)) << p().lastInputProblem().toStdString();
    ASSERT_TRUE(p().settle([&] {
        const Selection* captain = unitNamed("Captain");
        return captain && captain->counters && captain->counters->contains("Wounds lost") && *captain->counters->find("Wounds lost") == 1;
    }, kRoadWait)) << "the tap changed no counter";
    EXPECT_EQ(screen->redraws(), redrawsBefore) << "redrawn while hidden";

    clickNamed(QStringLiteral("viewRosterBack"));
    ASSERT_TRUE(p().settle([&] { return screen->isVisible() && screen->redraws() > redrawsBefore; }, kRoadWait)) << "the unit editor did not catch up";
    ASSERT_TRUE(p().settle({}, kRoadWait));
    EXPECT_TRUE(screen->lastRedrawPatched()) << "redrawn whole";
    EXPECT_EQ(screen->rowsMade(), 0);
    EXPECT_LT(screen->rowsPatched(), shownBefore);
    EXPECT_EQ(screen->rowsShown(), shownBefore);
    const auto shown = optionRowsShown(screen->body());
    const auto fresh = freshRows(screen);
    ASSERT_FALSE(fresh.empty());
    EXPECT_EQ(shown, fresh);
}

}  // namespace
}  // namespace tallyhorn::test
