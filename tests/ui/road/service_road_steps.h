#pragma once

// Steps a player takes on the shipped program, shared by the road tests of the calculator, the
// match history, the list sync and the reference: each one real clicks and typing at the visible
// widgets, and each waits for what the player would wait to see.
#include "ui/support/shipped_program.h"

#include "app/shell/app_controller.h"
#include "core/roster/army_list.h"
#include "core/roster/force.h"
#include "core/rules/rules_state.h"
#include "ui/library/create/create_roster_screen.h"
#include "ui/library/home/army_list_tile.h"
#include "ui/library/home/home_screen.h"
#include "ui/list_editor/list_editor_screen.h"

#include <QtWidgets/QComboBox>
#include <QtWidgets/QLineEdit>

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <memory>
#include <string>

namespace tallyhorn::test {

class ServiceRoadSteps : public ::testing::Test {
protected:
    static constexpr auto kLong = std::chrono::seconds(20);

    void start(ShippedProgram::Options options) {
        program_ = std::make_unique<ShippedProgram>(std::move(options));
        ASSERT_TRUE(program_->started()) << program_->failure().toStdString();
    }
    void TearDown() override { program_.reset(); }
    ShippedProgram& p() { return *program_; }

    // The first visible widget of that name and type, waited for.
    template <class W = QWidget>
    W* waitFor(const QString& name, std::chrono::milliseconds timeout = kLong) {
        W* found = nullptr;
        EXPECT_TRUE(p().settle([&] { return (found = p().visible<W>(name)) != nullptr; }, timeout))
            << "no visible " << name.toStdString() << "\n" << ShippedProgram::describe().toStdString();
        return found;
    }
    // Clicks the visible widget of that name (the first), failing the test when it cannot.
    void clickNamed(const QString& name) {
        QWidget* target = waitFor(name);
        ASSERT_NE(target, nullptr);
        p().reveal(target);
        ASSERT_TRUE(p().click(target)) << name.toStdString() << ": " << p().lastInputProblem().toStdString();
    }
    // A main tab, from the rail of a wide window or the bar of a narrow one.
    void openTab(const QString& label) {
        const QString rail = QStringLiteral("railTab:") + label;
        clickNamed(p().visible<QWidget>(rail) ? rail : QStringLiteral("barTab:") + label);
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
        auto* create = waitFor<CreateRosterScreen>({});
        ASSERT_NE(create, nullptr);
        auto* catalogues = create->findChild<QComboBox*>(QStringLiteral("catalogueDropdown"));
        ASSERT_TRUE(p().settle([&] { return catalogues->findText(catalogue) >= 0 || catalogues->findData(catalogue) >= 0; }, kLong))
            << "no catalogue " << catalogue.toStdString() << " among " << [&] {
                   QStringList items;
                   for (int i = 0; i < catalogues->count(); ++i) items << catalogues->itemText(i);
                   return items.join(QStringLiteral(", ")).toStdString();
               }();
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

    // Adds a unit from the editor's Add-units tab, searched by name.
    void addUnit(const QString& name) {
        SCOPED_TRACE(name.toStdString());
        if (!p().visible<QLineEdit>(QStringLiteral("addUnitSearch"))) clickNamed(QStringLiteral("paneTabChip:Add units"));
        auto* search = waitFor<QLineEdit>(QStringLiteral("addUnitSearch"));
        ASSERT_NE(search, nullptr);
        ASSERT_TRUE(p().click(search)) << p().lastInputProblem().toStdString();
        p().key(Qt::Key_A, Qt::ControlModifier);
        p().type(name);
        QWidget* tile = waitFor(QStringLiteral("addUnitTile:") + name);
        ASSERT_NE(tile, nullptr);
        const std::size_t before = force().selections.size();
        auto* button = tile->findChild<QWidget*>(QStringLiteral("addUnitButton"));
        p().reveal(button);
        ASSERT_TRUE(p().click(button)) << p().lastInputProblem().toStdString();
        ASSERT_TRUE(p().settle([&] { return force().selections.size() == before + 1; }, kLong));
    }

    // The home screen's tile of the list, when shown.
    ArmyListTile* homeTile(const std::string& listId) const {
        if (auto* home = program_->visible<HomeScreen>())
            for (ArmyListTile* t : home->findChildren<ArmyListTile*>())
                if (t->isVisible() && t->list().id == listId) return t;
        return nullptr;
    }
    // The names of the lists the home screen shows, by list id.
    std::map<std::string, std::string> homeNames() const {
        std::map<std::string, std::string> out;
        if (auto* home = program_->visible<HomeScreen>())
            for (ArmyListTile* t : home->findChildren<ArmyListTile*>())
                if (t->isVisible()) out[t->list().id] = t->list().name;
        return out;
    }
    // Opens the list in the editor with a click on its home tile.
    void openFromHome(const std::string& listId) {
        ArmyListTile* tile = nullptr;
        ASSERT_TRUE(p().settle([&] { return (tile = homeTile(listId)) != nullptr; }, kLong)) << ShippedProgram::describe().toStdString();
        p().reveal(tile);
        ASSERT_TRUE(p().click(tile)) << p().lastInputProblem().toStdString();
        ASSERT_TRUE(p().settle([&] { return editor() != nullptr && openList() && openList()->id == listId; }, kLong));
    }

    std::unique_ptr<ShippedProgram> program_;
};

}  // namespace tallyhorn::test
