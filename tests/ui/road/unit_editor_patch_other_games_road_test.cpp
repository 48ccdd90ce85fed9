// The unit editor's rows after a click on the game systems whose data has shapes of its own:
// Warhammer 40,000 11th edition (JSON data), Horus Heresy (forces with child forces), Age of
// Sigmar (units priced per unit, "Reinforced") and Kill Team (three game systems in one folder;
// its 2021 edition chosen on the create screen). Each list is made on the create screen, its units added from the Add-units tab, and
// each unit's editor walked through a run of clicks: after each one, every row and the header
// show what a fresh open of the unit shows.
#include "ui/road/road_steps.h"
#include "ui/road/option_rows.h"

#include "ui/unit_editor/option_tile.h"

#include <QtCore/QElapsedTimer>
#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QToolButton>

#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace tallyhorn::test {
namespace {

struct GameCase {
    const char* repository;
    const char* gameSystem;  // the create screen's game system, where the folder holds several
    const char* catalogue;
    const char* forceEntry;  // empty: the one the screen chooses
    std::vector<const char*> units;
};

std::ostream& operator<<(std::ostream& out, const GameCase& c) { return out << c.repository << " " << c.catalogue; }

class UnitEditorPatchOtherGamesRoadTest : public RoadSteps, public ::testing::WithParamInterface<GameCase> {
protected:
    // The top-level unit of that name in any force of the list.
    const Selection* unitAnywhere(const std::string& name) const {
        for (const auto& f : openList()->forces())
            for (const auto& unit : f->selections)
                if (unit->name == name) return unit.get();
        return nullptr;
    }
    // Adds a unit and answers its id (empty, with the test failed, when it was not added).
    std::string addUnitAnywhere(const QString& name) {
        SCOPED_TRACE(name.toStdString());
        std::set<std::string> before;
        for (const auto& f : openList()->forces())
            for (const auto& unit : f->selections) before.insert(unit->id);
        if (!p().visible<QLineEdit>(QStringLiteral("addUnitSearch"))) clickNamed(QStringLiteral("paneTabChip:Add units"));
        auto* search = waitFor<QLineEdit>(QStringLiteral("addUnitSearch"));
        if (!search) return {};
        EXPECT_TRUE(p().click(search)) << p().lastInputProblem().toStdString();
        p().key(Qt::Key_A, Qt::ControlModifier);
        p().type(name);
        QWidget* tile = waitFor(QStringLiteral("addUnitTile:") + name);
        if (!tile) return {};
        auto* button = tile->findChild<QWidget*>(QStringLiteral("addUnitButton"));
        p().reveal(button);
        EXPECT_TRUE(p().click(button)) << p().lastInputProblem().toStdString();
        std::string added;
        EXPECT_TRUE(p().settle([&] {
            for (const auto& f : openList()->forces())
                for (const auto& unit : f->selections)
                    if (!before.count(unit->id) && unit->name == name.toStdString()) added = unit->id;
            return !added.empty();
        }, kRoadWait)) << "not added";
        return added;
    }

    // The path of tile names down to a tile of the page.
    static std::string pathOf(const QWidget* tile, const QWidget* page) {
        std::string path;
        for (const QWidget* up = tile; up && up != page; up = up->parentWidget())
            if (qobject_cast<const OptionTile*>(up)) path = up->objectName().toStdString() + "/" + path;
        return path;
    }
    static bool shownFree(const QAbstractButton* b, const QWidget* screen) { return b->isEnabled() && b->isVisibleTo(screen); }
    static QString controlOf(const QWidget* w) {
        const OptionTile* tile = rowTileOf(w);
        return tile ? tile->property("control").toString() : QString();
    }

    // What a fresh open of the unit shows beside the open one, with the option rows the player
    // opened in it opened too; its header's texts go to `header`.
    std::map<std::string, std::string> freshRows(EditSelectionScreen* screen, std::vector<std::string>& header) {
        std::set<std::string> opened;
        for (const OptionTile* tile : screen->body()->findChildren<OptionTile*>())
            if (tile->isOpen() && !tile->objectName().startsWith(QStringLiteral("groupTile:"))) opened.insert(pathOf(tile, screen->body()));
        EditSelectionScreen fresh(QVariant(), true, screen->parentWidget());
        fresh.hide();
        EXPECT_TRUE(p().settle([&] { return fresh.loaded().isReady(); }, kRoadWait));
        // Opening a row builds the rows under it: opened in turn, outer rows first.
        for (bool more = true; more;) {
            more = false;
            for (OptionTile* tile : fresh.body()->findChildren<OptionTile*>())
                if (!tile->isOpen() && opened.count(pathOf(tile, fresh.body()))) {
                    tile->setOpen(true);
                    more = true;
                }
        }
        header = headerTexts(fresh.body());
        return rowsShown(fresh.body());
    }
    // What every option and group row shows that the page shows (a closed row keeps the content
    // it had, hidden).
    static std::map<std::string, std::string> rowsShown(QWidget* page) {
        std::map<std::string, std::string> out;
        for (OptionTile* tile : page->findChildren<OptionTile*>()) {
            if (!tile->isVisibleTo(page)) continue;
            const std::string path = pathOf(tile, page);
            std::string shown;
            for (const QLabel* label : tile->findChildren<QLabel*>())
                if (rowTileOf(label) == tile && label->isVisibleTo(page)) shown += label->objectName().toStdString() + "=" + label->text().toStdString() + ";";
            for (const QCheckBox* box : tile->findChildren<QCheckBox*>())
                if (rowTileOf(box) == tile) shown += std::string("box=") + (box->isChecked() ? "on" : "off") + (box->isEnabled() ? "" : ",held") + ";";
            // The loadout table under a model's row: its cells and its allocation line.
            for (const QAbstractButton* button : tile->findChildren<QAbstractButton*>())
                if (rowTileOf(button) == tile && button->objectName().startsWith(QStringLiteral("loadout")) && button->isVisibleTo(page))
                    shown += button->objectName().toStdString() + "=" + button->text().toStdString() + ";";
            std::string key = path;
            for (int n = 2; out.count(key); ++n) key = path + "#" + std::to_string(n);
            out[key] = shown;
        }
        return out;
    }
    // The texts of the page outside the option rows: the header card (name, cost, profiles), the
    // unit's rules, keywords and notes.
    static std::vector<std::string> headerTexts(QWidget* page) {
        std::vector<std::string> texts;
        for (const QLabel* label : page->findChildren<QLabel*>())
            if (!rowTileOf(label) && !label->text().isEmpty()) texts.push_back(label->objectName().toStdString() + "=" + label->text().toStdString());
        return texts;
    }

    // Compares what the open editor shows with a fresh open; answers whether they agree.
    bool showsAsAFreshOpen(EditSelectionScreen* screen) {
        std::vector<std::string> freshHeader;
        const auto fresh = freshRows(screen, freshHeader);
        const auto shown = rowsShown(screen->body());
        EXPECT_FALSE(fresh.empty());
        bool same = true;
        const char* how = screen->lastRedrawPatched() ? " (patched)" : " (redrawn whole)";
        for (const auto& [key, value] : fresh) {
            const auto at = shown.find(key);
            if (at == shown.end()) {
                ADD_FAILURE() << "not shown: " << key << how;
                same = false;
            } else if (at->second != value) {
                ADD_FAILURE() << key << how << "\n  shown: " << at->second << "\n  fresh: " << value;
                same = false;
            }
        }
        for (const auto& [key, value] : shown)
            if (!fresh.count(key)) {
                ADD_FAILURE() << "shown, not in a fresh open: " << key << how;
                same = false;
            }
        const auto header = headerTexts(screen->body());
        EXPECT_EQ(header, freshHeader) << how;
        return same && header == freshHeader;
    }
};

// A click of the walk: what it does, and the control it clicks in the open editor (null: the unit
// offers none now).
struct Click {
    const char* what;
    // The control among the rows within `scope` (the page, or the row opened last).
    std::function<QAbstractButton*(QWidget* scope, EditSelectionScreen* screen)> control;
    bool opensRow = false;  // it opens an option's row: no edit, no redraw
};

TEST_P(UnitEditorPatchOtherGamesRoadTest, RowsAfterEachClickShowWhatAFreshOpenShows) {
    const GameCase& game = GetParam();
    TALLYHORN_REQUIRE_GAME_DATA(dir, game.repository);
    (void)dir;
    start(game.repository);
    if (HasFatalFailure()) return;
    createList(QStringLiteral("Patched Rows"), QString::fromUtf8(game.catalogue), QString::fromUtf8(game.forceEntry),
               QString::fromUtf8(game.gameSystem));
    if (HasFatalFailure()) return;
    std::vector<std::pair<std::string, std::string>> units;  // name, id
    for (const char* name : game.units) {
        const std::string id = addUnitAnywhere(QString::fromUtf8(name));
        if (HasFailure()) return;
        units.emplace_back(name, id);
    }

    // The first (or the last) box shown and free to click, ticked or not, of one of the controls.
    const auto box = [](bool checked, std::initializer_list<const char*> controls, bool last = false) {
        return [checked, last, controls = std::vector<QString>(controls.begin(), controls.end())](QWidget* scope,
                                                                                                  EditSelectionScreen* s) -> QAbstractButton* {
            QAbstractButton* found = nullptr;
            for (QCheckBox* b : scope->findChildren<QCheckBox*>(QStringLiteral("optionCheck")))
                if (shownFree(b, s) && b->isChecked() == checked &&
                    (controls.empty() || std::find(controls.begin(), controls.end(), controlOf(b)) != controls.end())) {
                    found = b;
                    if (!last) break;
                }
            return found;
        };
    };
    const auto button = [](const char* name) {
        return [name](QWidget* scope, EditSelectionScreen* s) -> QAbstractButton* {
            for (auto* b : scope->findChildren<QAbstractButton*>(QString::fromLatin1(name)))
                if (shownFree(b, s)) return b;
            return nullptr;
        };
    };
    // The expand arrow of the first closed row of a chosen option that has options of its own, a
    // model's first.
    const auto openChosen = [](QWidget* scope, EditSelectionScreen* s) -> QAbstractButton* {
        for (const bool model : {true, false})
            for (OptionTile* tile : scope->findChildren<OptionTile*>()) {
                if (tile->isOpen() || tile->objectName().startsWith(QStringLiteral("groupTile:")) ||
                    tile->property("existingId").toString().isEmpty() || !tile->isVisibleTo(s) ||
                    (model && tile->property("entryType").toString() != QStringLiteral("model")))
                    continue;
                if (QToolButton* arrow = tile->expandButton(); arrow && arrow->isVisibleTo(s) && arrow->isEnabled()) return arrow;
            }
        return nullptr;
    };
    const std::vector<Click> choices = {
        {"tick the first free option", box(false, {"single", "several"})},
        {"tick the last free option", box(false, {"single", "several"}, true)},
        {"raise the first count", button("optionPlus")},
        {"swap in another choice of a group", box(false, {"groupSingle"})},
        {"swap in the last choice of a group", box(false, {"groupSingle"}, true)},
        {"lower the first count", button("optionMinus")},
        {"clear the first ticked option", box(true, {"single", "several"})},
        {"tick a free option again", box(false, {"single", "several"})},
        {"clear the last ticked option", box(true, {"single", "several"}, true)},
    };
    // The unit's own rows, then those inside its first chosen option (a model's first).
    std::vector<Click> walk = choices;
    walk.push_back({"open the first chosen option", openChosen, true});
    for (const Click& c : choices) walk.push_back({c.what, c.control});
    int clicked = 0, patched = 0;
    for (const auto& [name, id] : units) {
        SCOPED_TRACE(name);
        if (p().visible<EditSelectionScreen>()) back();
        if (HasFatalFailure()) return;
        EditSelectionScreen* screen = openUnit(id);
        ASSERT_NE(screen, nullptr);
        QPointer<QWidget> opened;
        for (const Click& click : walk) {
            SCOPED_TRACE(click.what);
            // The editor is idle after the last redraw, as the player's next click finds it a
            // moment later.
            ASSERT_TRUE(p().settle({}, kRoadWait));
            QElapsedTimer idle;
            idle.start();
            ASSERT_TRUE(p().settle([&] { return idle.elapsed() >= 250; }, kRoadWait));
            QWidget* scope = opened ? opened.data() : screen->body();
            QAbstractButton* control = click.control(scope, screen);
            if (!control) continue;
            const int redrawsBefore = screen->redraws();
            const QPointer<OptionTile> clickedTile = const_cast<OptionTile*>(rowTileOf(control));
            const std::string clickedRow = clickedTile ? clickedTile->objectName().toStdString() : std::string();
            p().reveal(control);
            ASSERT_TRUE(p().click(control)) << p().lastInputProblem().toStdString();
            if (click.opensRow) {
                ASSERT_TRUE(p().settle({}, kRoadWait));
                // The rows under it, not its own controls.
                opened = clickedTile ? clickedTile->findChild<QWidget*>(QStringLiteral("tileContent")) : nullptr;
                ASSERT_TRUE(opened) << "the row opened on nothing";
                continue;
            }
            ++clicked;
            ASSERT_TRUE(p().settle([&] { return screen->redraws() > redrawsBefore; }, kRoadWait)) << "the unit editor did not redraw";
            ASSERT_TRUE(p().settle({}, kRoadWait));
            patched += screen->lastRedrawPatched() ? 1 : 0;
            SCOPED_TRACE("clicked in " + clickedRow);
            showsAsAFreshOpen(screen);
        }
    }
    EXPECT_GE(clicked, 2 * static_cast<int>(units.size())) << "the walk found too few controls to click";
    EXPECT_GT(patched, 0) << "no click was followed by a patch";
    std::cout << "[ walk    ] " << game << ": " << clicked << " clicks, " << patched << " patched\n";
}

// An artefact an army takes once (Age of Sigmar's Null Pendant) held by one hero shows on another
// hero's row as "In use by" the holder: renamed from the list's unit menu while the other hero's
// editor is open beside the list, the row names it as a fresh open does.
TEST_F(UnitEditorPatchOtherGamesRoadTest, ARowNamingTheUnitThatHoldsItsOptionFollowsThatUnitsRename) {
    TALLYHORN_REQUIRE_GAME_DATA(dir, "age-of-sigmar-4th");
    (void)dir;
    start("age-of-sigmar-4th");
    if (HasFatalFailure()) return;
    createList(QStringLiteral("Held Elsewhere"), QStringLiteral("Stormcast Eternals"), QStringLiteral("General's Handbook 2025-26"));
    if (HasFatalFailure()) return;
    const std::string holder = addUnitAnywhere(QStringLiteral("Lord-Celestant"));
    const std::string other = addUnitAnywhere(QStringLiteral("Knight-Vexillor"));
    if (HasFailure()) return;
    const auto pendantPlus = [](EditSelectionScreen* s) -> QAbstractButton* {
        for (auto* b : s->findChildren<QAbstractButton*>(QStringLiteral("optionPlus")))
            if (const OptionTile* tile = rowTileOf(b); tile && tile->objectName() == QStringLiteral("entryTile:Null Pendant") && shownFree(b, s)) return b;
        return nullptr;
    };
    const auto heldNote = [](EditSelectionScreen* s) {
        for (const OptionTile* tile : s->body()->findChildren<OptionTile*>())
            if (tile->objectName() == QStringLiteral("entryTile:Null Pendant"))
                if (const auto* note = tile->findChild<QLabel*>(QStringLiteral("heldByNote")); note && note->isVisibleTo(s)) return note->text();
        return QString();
    };

    EditSelectionScreen* screen = openUnit(holder);
    ASSERT_NE(screen, nullptr);
    QAbstractButton* plus = nullptr;
    ASSERT_TRUE(p().settle([&] { return (plus = pendantPlus(screen)) != nullptr; }, kRoadWait)) << ShippedProgram::describe(screen).toStdString();
    p().reveal(plus);
    ASSERT_TRUE(p().click(plus)) << p().lastInputProblem().toStdString();
    // The pendant stands in the holder's build.
    const std::function<bool(const Selection&)> holdsPendant = [&](const Selection& s) {
        if (s.name == "Null Pendant") return true;
        for (const auto& c : s.children())
            if (holdsPendant(*c)) return true;
        return false;
    };
    ASSERT_TRUE(p().settle([&] { return unitAnywhere("Lord-Celestant") && holdsPendant(*unitAnywhere("Lord-Celestant")); }, kRoadWait))
        << "the pendant was not taken";
    back();
    if (HasFatalFailure()) return;
    screen = openUnit(other);
    ASSERT_NE(screen, nullptr);
    ASSERT_TRUE(p().settle([&] { return !heldNote(screen).isEmpty(); }, kRoadWait)) << "the holder is not named\n"
                                                                                     << ShippedProgram::describe(screen).toStdString();
    EXPECT_EQ(heldNote(screen).toStdString(), "In use by Lord-Celestant");
    ASSERT_TRUE(p().settle({}, kRoadWait));

    // The holder renamed from the list's unit menu, the other hero's editor open beside it.
    QElapsedTimer idle;
    idle.start();
    ASSERT_TRUE(p().settle([&] { return idle.elapsed() >= 250; }, kRoadWait));
    const int shownBefore = screen->rowsShown();
    const int redrawsBefore = screen->redraws();
    unitMenu(holder, QStringLiteral("rename"));
    if (HasFatalFailure()) return;
    QWidget* dialog = waitFor(QStringLiteral("renameDialog"));
    ASSERT_NE(dialog, nullptr);
    auto* field = dialog->findChild<QWidget*>(QStringLiteral("renameField"));
    ASSERT_NE(field, nullptr);
    ASSERT_TRUE(p().click(field)) << p().lastInputProblem().toStdString();
    p().key(Qt::Key_A, Qt::ControlModifier);
    p().type(QStringLiteral("Lord-Celestant Varrus"));
    pressButton(dialog, QStringLiteral("Rename"));
    ASSERT_TRUE(p().settle([&] { return unitAnywhere("Lord-Celestant Varrus") != nullptr; }, kRoadWait)) << "not renamed";
    ASSERT_TRUE(p().settle({}, kRoadWait));
    ASSERT_EQ(p().visible<EditSelectionScreen>(), screen) << "the other hero's editor is no longer shown";
    EXPECT_EQ(heldNote(screen).toStdString(), "In use by Lord-Celestant Varrus");
    // The rows naming the holder were gone through, not every row.
    EXPECT_GT(screen->redraws(), redrawsBefore);
    EXPECT_TRUE(screen->lastRedrawPatched()) << "redrawn whole";
    EXPECT_LT(screen->rowsPatched(), shownBefore);
    EXPECT_EQ(screen->rowsShown(), shownBefore);
    showsAsAFreshOpen(screen);
    saveShot(p().window(), QStringLiteral("unit_editor_held_option_after_a_rename"));
}

INSTANTIATE_TEST_SUITE_P(
    Games, UnitEditorPatchOtherGamesRoadTest,
    ::testing::Values(GameCase{"wh40k-11e", "", "Tyranids", "", {"Hive Tyrant", "Termagants", "Tyranid Warriors with Ranged Bio-Weapons", "Zoanthropes", "Neurotyrant"}},
                      GameCase{"horus-heresy-3rd-edition", "", "Dark Angels", "Crusade Force Organization Chart",
                               {"Centurion", "Tactical Squad", "Assault Squad", "Contemptor Dreadnought", "Breacher Squad"}},
                      GameCase{"age-of-sigmar-4th", "", "Stormcast Eternals", "General's Handbook 2025-26", {"Lord-Celestant", "Liberators", "Vindictors", "Knight-Vexillor", "Annihilators"}},
                      GameCase{"wh40k-killteam", "Warhammer 40,000: Kill Team (2021)", "2021 - Kommando", "",
                               {"Nob w/ big choppa", "Boy", "Rokkit Boy", "Grot", "Dakka Boy"}}),
    [](const ::testing::TestParamInfo<GameCase>& info) {
        std::string name = std::string(info.param.repository) + "_" + info.param.catalogue;
        for (char& c : name)
            if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
        return name;
    });

}  // namespace
}  // namespace tallyhorn::test
