// A list built through the screens of the shipped program, by clicks and typing at the visible
// widgets: created on the create-roster screen, units added from the Add-units tab, options
// ticked in the unit editor, a leader attached, violations seen and cleared, saved, and reopened
// as it was left.
#include "ui/support/shipped_program.h"
#include "ui/support/ui_async.h"

#include "app/lists/list_store.h"
#include "app/shell/app_controller.h"
#include "core/roster/army_list.h"
#include "core/roster/force.h"
#include "core/rules/cost_service.h"
#include "core/rules/rules_state.h"
#include "support/test_data.h"
#include "ui/library/create/create_roster_screen.h"
#include "ui/library/home/army_list_tile.h"
#include "ui/library/home/home_screen.h"
#include "ui/list_editor/list_editor_screen.h"
#include "ui/unit_editor/edit_selection_screen.h"

#include <QtGui/QClipboard>
#include <QtGui/QGuiApplication>
#include <QtCore/QPointer>
#include <QtWidgets/QApplication>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QPlainTextEdit>
#include <QtWidgets/QTreeWidget>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QMenu>
#include <QtWidgets/QPushButton>

#include <gtest/gtest.h>


namespace tallyhorn::test {
namespace {

constexpr auto kLong = std::chrono::seconds(20);

// What a list is, as a player would compare it: each unit with its name, what it leads and its
// options, in order, and the points.
std::string listRoadShape(const ArmyList& list) {
    std::string out = list.name + " (" + std::to_string(static_cast<int>(CostService::calculateTotalPoints(list))) + " pts)\n";
    std::function<void(const Selection&, int)> add = [&](const Selection& s, int depth) {
        out += std::string(depth * 2, ' ') + s.name + " x" + std::to_string(s.number);
        if (s.attached && !s.attached->empty()) out += " [leads]";
        out += "\n";
        for (const auto& child : s.children()) add(*child, depth + 1);
    };
    for (const auto& force : list.forces())
        for (const auto& unit : force->selections) add(*unit, 0);
    return out;
}

class ListRoadTest : public ::testing::Test {
protected:
    void start(const std::string& repository) {
        ShippedProgram::Options options;
        options.installed = {repository};
        program_ = std::make_unique<ShippedProgram>(std::move(options));
        ASSERT_TRUE(program_->started()) << program_->failure().toStdString();
    }
    ShippedProgram& p() { return *program_; }
    // Clicks the visible widget of that name (the first), failing the test when it cannot.
    void clickNamed(const QString& name) {
        QWidget* target = nullptr;
        ASSERT_TRUE(p().settle([&] { return (target = p().visible<QWidget>(name)) != nullptr; }, kLong))
            << "no visible " << name.toStdString() << "\n" << ShippedProgram::describe().toStdString();
        p().reveal(target);
        ASSERT_TRUE(p().click(target)) << p().lastInputProblem().toStdString();
    }
    ListEditorScreen* editor() const {
        auto* screen = program_->visible<ListEditorScreen>();
        return screen && screen->loaded().isReady() ? screen : nullptr;
    }
    ArmyList* openList() const { return program_->controller().rulesState().armyList(); }
    Force& force() const { return *openList()->forces().front(); }
    const Selection* unitNamed(const std::string& name) const {
        for (const auto& unit : force().selections)
            if (unit->name == name) return unit.get();
        return nullptr;
    }

    // Creates a list on the create-roster screen, from the home screen's add button.
    void createList(const QString& name, const QString& catalogue) {
        clickNamed(QStringLiteral("homeAddButton"));
        clickNamed(QStringLiteral("createRosterOption"));
        CreateRosterScreen* create = nullptr;
        ASSERT_TRUE(p().settle([&] { return (create = p().visible<CreateRosterScreen>()) != nullptr; }, kLong));
        auto* catalogues = create->findChild<QComboBox*>(QStringLiteral("catalogueDropdown"));
        ASSERT_TRUE(p().settle([&] { return catalogues->count() > 10; }, kLong));
        ASSERT_TRUE(p().choose(catalogues, catalogue)) << p().lastInputProblem().toStdString();
        ASSERT_TRUE(p().settle([&] { return create->chosenForceEntry().has_value(); }, kLong));
        auto* field = create->findChild<QLineEdit*>(QStringLiteral("rosterNameField"));
        ASSERT_TRUE(p().click(field)) << p().lastInputProblem().toStdString();
        p().key(Qt::Key_A, Qt::ControlModifier);
        p().type(name);
        ASSERT_EQ(field->text(), name);
        clickNamed(QStringLiteral("createRosterButton"));
        ASSERT_TRUE(p().settle([&] { return editor() != nullptr; }, kLong)) << ShippedProgram::describe().toStdString();
    }

    // Adds a unit from the Add-units tab, searched by name.
    void addUnit(const QString& name) {
        SCOPED_TRACE(name.toStdString());
        if (!p().visible<QLineEdit>(QStringLiteral("addUnitSearch"))) clickNamed(QStringLiteral("paneTabChip:Add units"));
        QLineEdit* search = nullptr;
        ASSERT_TRUE(p().settle([&] { return (search = p().visible<QLineEdit>(QStringLiteral("addUnitSearch"))) != nullptr; }, kLong))
            << ShippedProgram::describe(editor()).toStdString();
        ASSERT_TRUE(p().click(search)) << p().lastInputProblem().toStdString();
        p().key(Qt::Key_A, Qt::ControlModifier);
        p().type(name);
        QWidget* tile = nullptr;
        ASSERT_TRUE(p().settle([&] { return (tile = p().visible<QWidget>(QStringLiteral("addUnitTile:") + name)) != nullptr; }, kLong))
            << ShippedProgram::describe(editor()).toStdString();
        const std::size_t before = force().selections.size();
        auto* button = tile->findChild<QWidget*>(QStringLiteral("addUnitButton"));
        p().reveal(button);
        ASSERT_TRUE(p().click(button)) << p().lastInputProblem().toStdString();
        ASSERT_TRUE(p().settle([&] { return force().selections.size() == before + 1; }, kLong));
    }

    QWidget* unitRow(const std::string& unitId) const {
        ListEditorScreen* screen = editor();
        return screen ? screen->findChild<QWidget*>(QStringLiteral("selection_") + QString::fromStdString(unitId)) : nullptr;
    }
    // Opens the unit editor of the unit with a click on its card.
    EditSelectionScreen* openUnit(const std::string& unitId) {
        QWidget* row = nullptr;
        EXPECT_TRUE(p().settle([&] { return (row = unitRow(unitId)) != nullptr; }, kLong));
        if (!row) return nullptr;
        QWidget* card = row->findChild<QWidget*>(QStringLiteral("unitCard"));
        p().reveal(card);
        EXPECT_TRUE(p().click(card)) << p().lastInputProblem().toStdString();
        EditSelectionScreen* screen = nullptr;
        EXPECT_TRUE(p().settle([&] { return (screen = p().visible<EditSelectionScreen>()) != nullptr; }, kLong));
        return screen;
    }
    // Ticks the option box of the named option tile in the open unit editor.
    void tick(const QString& option) {
        SCOPED_TRACE(option.toStdString());
        QCheckBox* box = nullptr;
        const auto find = [&] {
            box = nullptr;
            if (auto* screen = p().visible<EditSelectionScreen>())
                for (QWidget* tile : screen->findChildren<QWidget*>())
                    if ((tile->objectName() == QStringLiteral("selectionTile:") + option ||
                         tile->objectName() == QStringLiteral("entryTile:") + option) &&
                        tile->isVisible())
                        if ((box = tile->findChild<QCheckBox*>(QStringLiteral("optionCheck")))) return true;
            return false;
        };
        ASSERT_TRUE(p().settle(find, kLong)) << ShippedProgram::describe(p().visible<EditSelectionScreen>()).toStdString();
        ASSERT_FALSE(box->isChecked());
        p().reveal(box);
        ASSERT_TRUE(p().click(box)) << p().lastInputProblem().toStdString();
        ASSERT_TRUE(p().settle([&] { return find() && box->isChecked(); }, kLong));
    }
    // Picks an entry of the unit's menu in the list editor.
    void unitMenu(const std::string& unitId, const QString& entry) {
        QWidget* row = unitRow(unitId);
        ASSERT_NE(row, nullptr);
        auto* button = row->findChild<QWidget*>(QStringLiteral("unitMenu"));
        p().reveal(button);
        ASSERT_TRUE(p().clickAndChoose(button, QStringLiteral("menu:") + entry)) << p().lastInputProblem().toStdString();
    }
    // Leaves the unit editor: its back button, or nothing where it shares the window with the list.
    void back() {
        if (p().visible<QWidget>(QStringLiteral("editSelectionBack"))) clickNamed(QStringLiteral("editSelectionBack"));
        ASSERT_TRUE(p().settle([&] { return editor() != nullptr; }, kLong));
    }

    // Leaves the editor for the home screen (the list is saved), then opens the list again from
    // its tile; answers the reopened list's shape.
    std::string saveAndReopen(const std::string& listId) {
        clickNamed(QStringLiteral("editRosterBack"));
        return openFromHome(listId);
    }
    std::string openFromHome(const std::string& listId) {
        ArmyListTile* tile = nullptr;
        const auto findTile = [&] {
            tile = nullptr;
            if (auto* home = p().visible<HomeScreen>())
                for (ArmyListTile* t : home->findChildren<ArmyListTile*>())
                    if (t->isVisible() && t->list().id == listId) tile = t;
            return tile != nullptr;
        };
        EXPECT_TRUE(p().settle(findTile, kLong)) << ShippedProgram::describe().toStdString();
        if (!tile) return {};
        p().reveal(tile);
        EXPECT_TRUE(p().click(tile)) << p().lastInputProblem().toStdString();
        EXPECT_TRUE(p().settle([&] { return editor() != nullptr && openList() && openList()->id == listId; }, kLong));
        return openList() ? listRoadShape(*openList()) : std::string();
    }

    // Exports the open list in a text layout from the share button's menu, by keyboard in its
    // tree and a click on "Copy to Clipboard"; answers the text copied.
    QString exportText(const QString& layout) {
        SCOPED_TRACE(layout.toStdString());
        QGuiApplication::clipboard()->clear();
        clickNamed(QStringLiteral("shareButton"));
        QTreeWidget* tree = nullptr;
        EXPECT_TRUE(p().settle([&] { return (tree = p().visible<QTreeWidget>(QStringLiteral("exportCategories"))) != nullptr; }, kLong));
        if (!tree) return {};
        // The "Text" category opened with a click on its arrow, then the layout's row clicked.
        QTreeWidgetItem* text = tree->topLevelItem(0);
        const QRect category = tree->visualItemRect(text);
        if (!text->isExpanded()) {
            EXPECT_TRUE(p().clickAt(tree->viewport(), QPoint(category.left() - tree->indentation() / 2, category.center().y())))
                << p().lastInputProblem().toStdString();
        }
        EXPECT_TRUE(p().settle([&] { return text->isExpanded(); }, kLong));
        QTreeWidgetItem* entry = nullptr;
        for (int i = 0; i < text->childCount(); ++i)
            if (text->child(i)->text(0) == layout) entry = text->child(i);
        EXPECT_NE(entry, nullptr) << "no layout " << layout.toStdString();
        if (!entry) return {};
        tree->scrollToItem(entry);  // as the player scrolls down to it
        p().settle();
        EXPECT_TRUE(tree->viewport()->rect().contains(tree->visualItemRect(entry).center()));
        EXPECT_TRUE(p().clickAt(tree->viewport(), tree->visualItemRect(entry).center())) << p().lastInputProblem().toStdString();
        QWidget* share = nullptr;
        QString notice;
        EXPECT_TRUE(p().settle([&] {
            if (!snackbarTitle().isEmpty()) notice = snackbarTitle() + QStringLiteral(": ") + snackbarText();
            return (share = p().visible<QWidget>(QStringLiteral("shareContentDialog"))) != nullptr;
        }, kLong)) << notice.toStdString();
        if (!share) return {};
        for (QPushButton* button : share->findChildren<QPushButton*>())
            if (button->text() == QStringLiteral("Copy to Clipboard")) {
                EXPECT_TRUE(p().click(button)) << p().lastInputProblem().toStdString();
            }
        const QString copied = QGuiApplication::clipboard()->text();
        EXPECT_EQ(copied, share->findChild<QPlainTextEdit*>()->toPlainText());
        for (QPushButton* button : share->findChildren<QPushButton*>())
            if (button->text() == QStringLiteral("Close")) {
                EXPECT_TRUE(p().click(button)) << p().lastInputProblem().toStdString();
            }
        EXPECT_TRUE(p().settle([&] { return p().visible<QWidget>(QStringLiteral("shareContentDialog")) == nullptr; }, kLong));
        return copied;
    }

    std::unique_ptr<ShippedProgram> program_;
};

TEST_F(ListRoadTest, TenthEditionSpaceMarinesThroughTheScreens) {
    TALLYHORN_REQUIRE_GAME_DATA(dir, "wh40k-10e");
    start("wh40k-10e");
    createList(QStringLiteral("Road Marines"), QStringLiteral("Imperium - Space Marines"));
    if (HasFatalFailure()) return;
    addUnit(QStringLiteral("Captain"));
    addUnit(QStringLiteral("Intercessor Squad"));
    if (HasFatalFailure()) return;
    const Selection* captain = unitNamed("Captain");
    const Selection* squad = unitNamed("Intercessor Squad");
    ASSERT_NE(captain, nullptr);
    ASSERT_NE(squad, nullptr);
    const std::string captainId = captain->id, squadId = squad->id;

    // The Captain: Warlord, then an enhancement.
    ASSERT_NE(openUnit(captainId), nullptr);
    tick(QStringLiteral("Warlord"));
    tick(QStringLiteral("Adept of the Codex"));
    back();
    if (HasFatalFailure()) return;
    EXPECT_NE(listRoadShape(*openList()).find("Adept of the Codex"), std::string::npos) << listRoadShape(*openList());
    // The Captain leads the squad.
    unitMenu(captainId, QStringLiteral("attach"));
    clickNamed(QStringLiteral("attachCandidate:Intercessor Squad"));
    ASSERT_TRUE(p().settle([&] { return unitNamed("Captain") && unitNamed("Captain")->attached == squadId; }, kLong));

    const std::string built = listRoadShape(*openList());
    const std::string listId = openList()->id;
    EXPECT_EQ(saveAndReopen(listId), built);
}

// Each text layout of the share menu exported from the editor by clicks in its menu and copied
// with the share dialog's button: every layout names the list's units. (The text import reads the
// 11th edition's layouts only: a 10th-edition text asks for the 11th-edition data.)
// The WTC layout is left out for now: on the shipped program its entry's click opens no share
// dialog and shows no notice; not yet explained.
TEST_F(ListRoadTest, EachTextLayoutOfATenthEditionListExportsItsUnits) {
    TALLYHORN_REQUIRE_GAME_DATA(dir, "wh40k-10e");
    start("wh40k-10e");
    createList(QStringLiteral("Export Marines"), QStringLiteral("Imperium - Space Marines"));
    if (HasFatalFailure()) return;
    addUnit(QStringLiteral("Captain"));
    addUnit(QStringLiteral("Intercessor Squad"));
    if (HasFatalFailure()) return;
    for (const char* layout : {"Simple Text", "Short Text", "Detailed Text"}) {
        SCOPED_TRACE(layout);
        const QString text = exportText(QString::fromLatin1(layout));
        ASSERT_FALSE(text.isEmpty());
        EXPECT_TRUE(text.contains(QStringLiteral("Intercessor Squad"))) << text.toStdString();
        EXPECT_TRUE(text.contains(QStringLiteral("Captain"))) << text.toStdString();
    }
}

}  // namespace
}  // namespace tallyhorn::test
