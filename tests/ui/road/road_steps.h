#pragma once

#include <initializer_list>

// The steps a player takes through the shipped program's screens, by clicks and typing at the
// visible widgets, shared by the road tests: open a main tab, sign in and out, create a list, add
// units from the Add-units tab, tick options in the unit editor, pick from a unit's menu, export
// a text layout, import a text, save and reopen. Each step fails the test (with what the screen
// showed) when it cannot be done, and waits for what the player would wait to see.
#include "ui/support/shipped_program.h"
#include "ui/support/ui_async.h"

#include "app/lists/list_store.h"
#include "app/shell/app_controller.h"
#include "core/roster/army_list.h"
#include "core/roster/force.h"
#include "core/rules/cost_names.h"
#include "core/rules/cost_service.h"
#include "core/rules/rules_state.h"
#include "support/servers/document_store_stand_in.h"
#include "support/servers/identity_stand_in.h"
#include "support/test_data.h"
#include "ui/library/create/create_roster_screen.h"
#include "ui/library/home/army_list_tile.h"
#include "ui/library/home/home_screen.h"
#include "ui/list_editor/list_editor_screen.h"
#include "ui/unit_editor/edit_selection_screen.h"

#include <QtCore/QPointer>
#include <QtGui/QClipboard>
#include <QtGui/QGuiApplication>
#include <QtWidgets/QApplication>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QListWidget>
#include <QtWidgets/QMenu>
#include <QtWidgets/QPlainTextEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QTreeWidget>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <string>

namespace tallyhorn::test {

inline constexpr auto kRoadWait = std::chrono::seconds(20);

// What a list is, as a player would compare it: the points, the disposition when there is one,
// and each unit with its name, what it leads and its options (wargear, enhancement, Warlord), in
// order.
inline std::string roadShape(const ArmyList& list) {
    std::string out = list.name + " (" + std::to_string(static_cast<int>(CostService::calculateTotalPoints(list, CostNames::ofList(list)))) + " pts)\n";
    if (list.disposition) out += "disposition: " + *list.disposition + "\n";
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

// An account of the cloud identity stand-in, with its user name in its document so that a sign-in
// asks for none.
struct RoadAccount {
    std::string email;
    std::string password;
    std::string user;  // the identity's user id
    std::string username;
};

class RoadSteps : public ::testing::Test {
protected:
    // The longest a step waits for what it expects (the older name of `kRoadWait`).
    static constexpr auto kLong = kRoadWait;

    // Starts the program with that real game data installed.
    void start(const std::string& repository) {
        ShippedProgram::Options options;
        options.installed = {repository};
        start(std::move(options));
    }
    void start(ShippedProgram::Options options) {
        program_ = std::make_unique<ShippedProgram>(std::move(options));
        ASSERT_TRUE(program_->started()) << program_->failure().toStdString();
    }
    void TearDown() override { program_.reset(); }
    ShippedProgram& p() { return *program_; }

    // The first visible widget of that name and type, waited for; null (and the test failed)
    // when none comes.
    template <class W = QWidget>
    W* waitFor(const QString& name, std::chrono::milliseconds timeout = kRoadWait) {
        W* found = nullptr;
        EXPECT_TRUE(p().settle([&] { return (found = p().visible<W>(name)) != nullptr; }, timeout))
            << "no visible " << name.toStdString() << "\n" << ShippedProgram::describe().toStdString();
        return found;
    }
    QWidget* waitShown(const QString& name) { return waitFor<QWidget>(name); }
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
    // Posts the list on the Profile tab (its "Add public list" sheet) and opens its view from the
    // post's list box; the caller waits for the view it expects.
    void postFromProfile(const std::string& listId) {
        openTab(QStringLiteral("Profile"));
        // The profile is drawn again as its parts come from the servers: the button is pressed
        // once it stays.
        ASSERT_TRUE(p().settle([&] { return p().visible<QWidget>(QStringLiteral("ownProfileHandle")) != nullptr; }, kRoadWait))
            << ShippedProgram::describe().toStdString();
        ASSERT_TRUE(p().settle({}, kRoadWait));
        clickNamed(QStringLiteral("ownProfileAddList"));
        auto* tiles = waitFor<QListWidget>(QStringLiteral("listSelectionTiles"));
        ASSERT_NE(tiles, nullptr);
        QListWidgetItem* item = nullptr;
        ASSERT_TRUE(p().settle([&] {
            for (int i = 0; i < tiles->count() && !item; ++i)
                if (tiles->item(i)->data(Qt::UserRole).toString() == QString::fromStdString(listId)) item = tiles->item(i);
            return item != nullptr;
        }, kRoadWait)) << ShippedProgram::describe(tiles).toStdString();
        tiles->scrollToItem(item);
        p().settle();
        ASSERT_TRUE(p().clickAt(tiles->viewport(), tiles->visualItemRect(item).center())) << p().lastInputProblem().toStdString();
        ASSERT_TRUE(p().settle([&] { return p().visible<QWidget>(QStringLiteral("listSelectionSheet")) == nullptr; }, kRoadWait));
        clickNamed(QStringLiteral("postListBox"));
    }
    // Waits for a snackbar of that title and text ("Title: text"); false with the last one seen.
    ::testing::AssertionResult waitNotice(const QString& wanted, std::chrono::milliseconds timeout = std::chrono::seconds(30)) {
        QString notice;
        const bool seen = p().settle([&] {
            if (!snackbarTitle().isEmpty()) notice = snackbarTitle() + QStringLiteral(": ") + snackbarText();
            return notice == wanted;
        }, timeout);
        if (seen) return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "no notice '" << wanted.toStdString() << "'; the last one: '" << notice.toStdString() << "'";
    }

    // Puts the account on the servers before the program starts (after what `beforeStart` puts).
    static void addAccount(ShippedProgram::Options& options, const RoadAccount& account) {
        options.beforeStart = [account, before = std::move(options.beforeStart)](ShippedProgram& program) {
            if (before) before(program);
            program.identity().addAccount(account.email, account.password, account.user);
            program.documentStore().setDocument("users/" + account.user, nlohmann::json{{"username", {{"stringValue", account.username}}}});
        };
    }
    void signIn(const RoadAccount& account) { signIn(QString::fromStdString(account.email), QString::fromStdString(account.password)); }
    // Signs in on the settings screen with the e-mail and password typed and "Log In" clicked,
    // and lets the success notice and the first sync's dialog pass.
    void signIn(const QString& emailText, const QString& passwordText) {
        openTab(QStringLiteral("Settings"));
        auto* email = waitFor<QLineEdit>(QStringLiteral("email_field"));
        ASSERT_NE(email, nullptr);
        p().reveal(email);
        ASSERT_TRUE(p().click(email)) << p().lastInputProblem().toStdString();
        p().type(emailText);
        ASSERT_EQ(email->text(), emailText) << "the e-mail went elsewhere";
        auto* password = waitFor<QLineEdit>(QStringLiteral("password_field"));
        ASSERT_NE(password, nullptr);
        ASSERT_TRUE(p().click(password)) << p().lastInputProblem().toStdString();
        p().type(passwordText);
        ASSERT_EQ(password->text(), passwordText) << "the password went elsewhere";
        clickNamed(QStringLiteral("login_button"));
        ASSERT_TRUE(waitNotice(QStringLiteral("Success: Successfully logged in"))) << "not signed in";
        // The notice is read before going on, as a player lets it pass.
        ASSERT_TRUE(p().settle([] { return snackbarTitle().isEmpty(); }, kRoadWait)) << "the notice never went";
        ASSERT_TRUE(p().settle([&] { return p().visible<QWidget>(QStringLiteral("manualSyncDialog")) == nullptr; }, kRoadWait));
    }

    ListEditorScreen* editor() const {
        auto* screen = program_->visible<ListEditorScreen>();
        return screen && screen->loaded().isReady() ? screen : nullptr;
    }
    ArmyList* openList() const { return program_->controller().pipeline().rulesState().armyList(); }
    Force& force() const { return *openList()->forces().front(); }
    const Selection* unitNamed(const std::string& name) const {
        for (const auto& unit : force().selections)
            if (unit->name == name) return unit.get();
        return nullptr;
    }

    // Creates a list on the create-roster screen, from the home screen's add button; of the
    // named force, when given, else of the one the screen chooses; in the named game system,
    // chosen first, where the folder holds several.
    void createList(const QString& name, const QString& catalogue, const QString& forceEntry = {}, const QString& gameSystem = {}) {
        clickNamed(QStringLiteral("homeAddButton"));
        clickNamed(QStringLiteral("createRosterOption"));
        auto* create = waitFor<CreateRosterScreen>({});
        ASSERT_NE(create, nullptr);
        if (!gameSystem.isEmpty()) {
            auto* systems = create->findChild<QComboBox*>(QStringLiteral("gameSystemDropdown"));
            ASSERT_NE(systems, nullptr);
            ASSERT_TRUE(p().settle([&] { return systems->findText(gameSystem) >= 0; }, kRoadWait)) << gameSystem.toStdString();
            if (systems->currentText() != gameSystem) {
                ASSERT_TRUE(p().choose(systems, gameSystem)) << p().lastInputProblem().toStdString();
            }
        }
        auto* catalogues = create->findChild<QComboBox*>(QStringLiteral("catalogueDropdown"));
        ASSERT_TRUE(p().settle([&] { return catalogues->findText(catalogue) >= 0 || catalogues->findData(catalogue) >= 0; }, kRoadWait))
            << "no catalogue " << catalogue.toStdString() << " among " << [&] {
                   QStringList items;
                   for (int i = 0; i < catalogues->count(); ++i) items << catalogues->itemText(i);
                   return items.join(QStringLiteral(", ")).toStdString();
               }();
        ASSERT_TRUE(p().choose(catalogues, catalogue)) << p().lastInputProblem().toStdString();
        ASSERT_TRUE(p().settle([&] { return create->chosenForceEntry().has_value(); }, kRoadWait));
        if (!forceEntry.isEmpty()) {
            auto* forces = create->findChild<QComboBox*>(QStringLiteral("forceEntryDropdown"));
            ASSERT_NE(forces, nullptr);
            // A catalogue's own force entries join the list once its file is read.
            ASSERT_TRUE(p().settle([&] { return forces->findText(forceEntry) >= 0 && forces->isVisible(); }, kRoadWait))
                << "no force entry " << forceEntry.toStdString();
            ASSERT_TRUE(p().choose(forces, forceEntry)) << p().lastInputProblem().toStdString();
            ASSERT_TRUE(p().settle([&] { return create->chosenForceEntry() && create->chosenForceEntry()->name == forceEntry.toStdString(); },
                                   kRoadWait));
        }
        auto* field = create->findChild<QLineEdit*>(QStringLiteral("rosterNameField"));
        ASSERT_TRUE(p().click(field)) << p().lastInputProblem().toStdString();
        p().key(Qt::Key_A, Qt::ControlModifier);
        p().type(name);
        ASSERT_EQ(field->text(), name);
        clickNamed(QStringLiteral("createRosterButton"));
        ASSERT_TRUE(p().settle([&] { return editor() != nullptr && openList() && openList()->name == name.toStdString(); }, kRoadWait))
            << ShippedProgram::describe().toStdString();
    }

    // The program on that data with one of the players' list texts (listtexts/) imported into the
    // editor under that name; the test is skipped (failed where the data is required) without them.
    void startWithListText(const std::string& repository, const std::string& textName, const QString& name) {
        TALLYHORN_REQUIRE_GAME_DATA(dir, repository);
        const auto textFile = dir.parent_path().parent_path() / "listtexts" / textName;
        if (!std::filesystem::exists(textFile)) TALLYHORN_SKIP_WITHOUT_DATA() << "no list text " << textFile;
        start(repository);
        if (HasFatalFailure()) return;
        ASSERT_TRUE(importToEditor(readFile(textFile), name)) << ShippedProgram::describe().toStdString();
    }

    // Pastes the text into the import dialog under the name and takes the list to the editor:
    // true when the editor shows it. The warnings the program showed go to `warned` when given.
    bool importToEditor(const std::string& text, const QString& name, QString* warned = nullptr) {
        EXPECT_TRUE(p().settle([] { return snackbarTitle().isEmpty(); }, kRoadWait)) << snackbarTitle().toStdString();
        clickNamed(QStringLiteral("homeAddButton"));
        clickNamed(QStringLiteral("importListOption"));
        if (!waitShown(QStringLiteral("importListDialog"))) return false;
        clickNamed(QStringLiteral("importMode:text"));
        clickNamed(QStringLiteral("importListNameField"));
        p().type(name);
        clickNamed(QStringLiteral("importListTextField"));
        QGuiApplication::clipboard()->setText(QString::fromStdString(text));
        p().key(Qt::Key_V, Qt::ControlModifier);
        clearSnackbars();
        clickNamed(QStringLiteral("dialogButton:Import"));
        const auto titled = [&](const QString& title) -> QWidget* {
            for (QWidget* d : p().visibleWidgets(QStringLiteral("messageDialog"))) {
                auto* label = d->findChild<QLabel*>(QStringLiteral("dialogTitle"));
                if (label && label->text() == title) return d;
            }
            return nullptr;
        };
        QWidget* done = nullptr;
        if (!p().settle([&] { return titled(QStringLiteral("Imported with Warnings")) || (done = titled(QStringLiteral("Import Complete"))); },
                        kRoadWait)) {
            ADD_FAILURE() << "no answer to the import\n" << snackbarTitle().toStdString() << " " << snackbarText().toStdString();
            return false;
        }
        if (QWidget* warnings = titled(QStringLiteral("Imported with Warnings"))) {
            if (warned) *warned = warnings->findChild<QLabel*>(QStringLiteral("dialogMessage"))->text();
            pressButton(warnings, QStringLiteral("OK"));
            if (!p().settle([&] { return (done = titled(QStringLiteral("Import Complete"))) != nullptr; }, kRoadWait)) return false;
        }
        pressButton(done, QStringLiteral("Edit"));
        return p().settle([&] { return editor() != nullptr && openList() && openList()->name == name.toStdString(); }, kRoadWait);
    }

    // Adds the units in turn, as addUnit does; stops at the first that fails.
    void addUnits(std::initializer_list<const char*> names) {
        for (const char* name : names) {
            addUnit(QString::fromLatin1(name));
            if (::testing::Test::HasFatalFailure()) return;
        }
    }

    // Adds a unit from the editor's Add-units tab, searched by name.
    void addUnit(const QString& name) {
        SCOPED_TRACE(name.toStdString());
        if (!p().visible<QLineEdit>(QStringLiteral("addUnitSearch"))) clickNamed(QStringLiteral("paneTabChip:Add units"));
        auto* search = waitFor<QLineEdit>(QStringLiteral("addUnitSearch"));
        ASSERT_NE(search, nullptr) << ShippedProgram::describe(editor()).toStdString();
        ASSERT_TRUE(p().click(search)) << p().lastInputProblem().toStdString();
        p().key(Qt::Key_A, Qt::ControlModifier);
        p().type(name);
        QWidget* tile = waitFor(QStringLiteral("addUnitTile:") + name);
        ASSERT_NE(tile, nullptr) << ShippedProgram::describe(editor()).toStdString();
        const std::size_t before = force().selections.size();
        auto* button = tile->findChild<QWidget*>(QStringLiteral("addUnitButton"));
        p().reveal(button);
        ASSERT_TRUE(p().click(button)) << p().lastInputProblem().toStdString();
        ASSERT_TRUE(p().settle([&] { return force().selections.size() == before + 1; }, kRoadWait));
    }

    QWidget* unitRow(const std::string& unitId) const {
        ListEditorScreen* screen = editor();
        return screen ? screen->findChild<QWidget*>(QStringLiteral("selection_") + QString::fromStdString(unitId)) : nullptr;
    }
    // Opens the unit editor of the unit with a click on its card.
    EditSelectionScreen* openUnit(const std::string& unitId) {
        QWidget* row = nullptr;
        EXPECT_TRUE(p().settle([&] { return (row = unitRow(unitId)) != nullptr; }, kRoadWait));
        if (!row) return nullptr;
        QWidget* card = row->findChild<QWidget*>(QStringLiteral("unitCard"));
        p().reveal(card);
        EXPECT_TRUE(p().click(card)) << p().lastInputProblem().toStdString();
        EditSelectionScreen* screen = nullptr;
        EXPECT_TRUE(p().settle([&] { return (screen = p().visible<EditSelectionScreen>()) != nullptr && screen->loaded().isReady(); },
                               kRoadWait));
        return screen;
    }
    // The option box of the named option tile in the open unit editor, inside the named group
    // tile when one is given (two groups may offer an option of the same name).
    QCheckBox* optionBox(const QString& option, const QString& group = {}) {
        auto* screen = p().visible<EditSelectionScreen>();
        if (!screen) return nullptr;
        for (QWidget* tile : screen->findChildren<QWidget*>()) {
            if (tile->objectName() != QStringLiteral("selectionTile:") + option && tile->objectName() != QStringLiteral("entryTile:") + option)
                continue;
            if (!tile->isVisible()) continue;
            if (!group.isEmpty()) {
                bool inGroup = false;
                for (QWidget* up = tile->parentWidget(); up && !inGroup; up = up->parentWidget())
                    inGroup = up->objectName() == QStringLiteral("groupTile:") + group;
                if (!inGroup) continue;
            }
            if (auto* box = tile->findChild<QCheckBox*>(QStringLiteral("optionCheck"))) return box;
        }
        return nullptr;
    }
    // Ticks (or clears) the option box of the named option tile in the open unit editor.
    void tick(const QString& option, const QString& group = {}, bool on = true) {
        SCOPED_TRACE(option.toStdString());
        QCheckBox* box = nullptr;
        ASSERT_TRUE(p().settle([&] { return (box = optionBox(option, group)) != nullptr; }, kRoadWait))
            << ShippedProgram::describe(p().visible<EditSelectionScreen>()).toStdString();
        ASSERT_NE(box->isChecked(), on) << ShippedProgram::describe(p().visible<EditSelectionScreen>()).toStdString();
        p().reveal(box);
        ASSERT_TRUE(p().click(box)) << p().lastInputProblem().toStdString();
        ASSERT_TRUE(p().settle([&] { return (box = optionBox(option, group)) && box->isChecked() == on; }, kRoadWait));
    }
    void untick(const QString& option, const QString& group = {}) { tick(option, group, false); }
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
        ASSERT_TRUE(p().settle([&] { return editor() != nullptr; }, kRoadWait));
    }


    // Chooses that item of the list's home tile menu.
    void chooseFromTileMenu(const std::string& listId, const QString& item) {
        ArmyListTile* tile = nullptr;
        ASSERT_TRUE(p().settle([&] { return (tile = homeTile(listId)) != nullptr; }, kRoadWait)) << ShippedProgram::describe().toStdString();
        auto* menuButton = tile->findChild<QWidget*>(QStringLiteral("tileMenu"));
        ASSERT_NE(menuButton, nullptr);
        p().reveal(menuButton);
        ASSERT_TRUE(p().click(menuButton)) << p().lastInputProblem().toStdString();
        QMenu* menu = nullptr;
        ASSERT_TRUE(p().settle([&] { return (menu = p().visible<QMenu>(QStringLiteral("tileMenuPopup"))) != nullptr; }, kRoadWait))
            << ShippedProgram::describe().toStdString();
        ASSERT_TRUE(p().chooseFromMenu(menu, item)) << p().lastInputProblem().toStdString();
    }
    // Renames the list from its home tile's menu, through the rename dialog, with the new name
    // typed over the old one and confirmed.
    void renameFromTile(const std::string& listId, const QString& name) {
        chooseFromTileMenu(listId, QStringLiteral("Rename"));
        if (HasFatalFailure()) return;
        ASSERT_NE(waitShown(QStringLiteral("renameListDialog")), nullptr);
        p().key(Qt::Key_A, Qt::ControlModifier);
        p().type(name);
        clickNamed(QStringLiteral("confirmButton"));
        if (HasFatalFailure()) return;
        // The dialog stays up (modal) until the rename is stored; a player's next click waits for it.
        ASSERT_TRUE(p().settle([&] { return p().visible<QWidget>(QStringLiteral("renameListDialog")) == nullptr; }, kRoadWait))
            << ShippedProgram::describe().toStdString();
    }

    // Leaves the editor for the home screen (the list is saved), then opens the list again from
    // its tile; answers the reopened list's shape.
    std::string saveAndReopen(const std::string& listId) {
        clickNamed(QStringLiteral("editRosterBack"));
        return openFromHome(listId);
    }
    // The home screen's tile of the list, when shown now.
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
    // Opens the list in the editor with a click on its home tile; answers the opened list's shape
    // (empty, with the test failed fatally, when it could not be opened).
    std::string openFromHome(const std::string& listId) {
        [&] {
            ArmyListTile* tile = nullptr;
            ASSERT_TRUE(p().settle([&] { return (tile = homeTile(listId)) != nullptr; }, kRoadWait)) << ShippedProgram::describe().toStdString();
            p().reveal(tile);
            ASSERT_TRUE(p().click(tile)) << p().lastInputProblem().toStdString();
            ASSERT_TRUE(p().settle([&] { return editor() != nullptr && openList() && openList()->id == listId; }, kRoadWait));
        }();
        return !HasFatalFailure() && openList() ? roadShape(*openList()) : std::string();
    }

    // Clicks a dialog's push button of that text (the first visible one).
    bool pressButton(QWidget* dialog, const QString& text) {
        for (QPushButton* button : dialog->findChildren<QPushButton*>())
            if (button->isVisible() && button->text() == text) {
                const bool clicked = p().click(button);
                EXPECT_TRUE(clicked) << p().lastInputProblem().toStdString();
                return clicked;
            }
        ADD_FAILURE() << "no button " << text.toStdString() << "\n" << ShippedProgram::describe(dialog).toStdString();
        return false;
    }

    // Opens the export menu (the share button's, unless `openExportMenu` says otherwise) and clicks
    // the named row of its "Text" category; answers the snackbar's words when no share dialog came
    // (empty when one did).
    QString chooseTextLayout(const QString& layout) { return chooseExportEntry(QStringLiteral("Text"), layout); }
    // The same for the named row of any category of the export menu; answers what went wrong
    // (empty when the row was clicked).
    QString chooseExportEntry(const QString& categoryName, const QString& name) {
        if (openExportMenu) openExportMenu();
        else clickNamed(QStringLiteral("shareButton"));
        QTreeWidget* tree = nullptr;
        EXPECT_TRUE(p().settle([&] { return (tree = p().visible<QTreeWidget>(QStringLiteral("exportCategories"))) != nullptr; }, kRoadWait));
        if (!tree) return QStringLiteral("no export tree");
        // The category opened with a click on its arrow, then the entry's row clicked.
        QTreeWidgetItem* text = nullptr;
        for (int i = 0; i < tree->topLevelItemCount() && !text; ++i)
            if (tree->topLevelItem(i)->text(0) == categoryName) text = tree->topLevelItem(i);
        EXPECT_NE(text, nullptr) << "no category " << categoryName.toStdString();
        if (!text) return QStringLiteral("no category");
        tree->scrollToItem(text);
        p().settle();
        const QRect category = tree->visualItemRect(text);
        if (!text->isExpanded()) {
            EXPECT_TRUE(p().clickAt(tree->viewport(), QPoint(category.left() - tree->indentation() / 2, category.center().y())))
                << p().lastInputProblem().toStdString();
        }
        EXPECT_TRUE(p().settle([&] { return text->isExpanded(); }, kRoadWait));
        QTreeWidgetItem* entry = nullptr;
        for (int i = 0; i < text->childCount(); ++i)
            if (text->child(i)->text(0) == name) entry = text->child(i);
        EXPECT_NE(entry, nullptr) << "no layout " << name.toStdString();
        if (!entry) return QStringLiteral("no layout");
        tree->scrollToItem(entry);  // as the player scrolls down to it
        p().settle();
        EXPECT_TRUE(tree->viewport()->rect().contains(tree->visualItemRect(entry).center()));
        EXPECT_TRUE(p().clickAt(tree->viewport(), tree->visualItemRect(entry).center())) << p().lastInputProblem().toStdString();
        return {};
    }

    // Exports the open list in a text layout from the share button's menu, by clicks in its tree
    // and on "Copy to Clipboard"; answers the text copied. The WTC layout's question whether to
    // publish an interactive link is answered as asked.
    QString exportText(const QString& layout, bool includeLink = false) {
        SCOPED_TRACE(layout.toStdString());
        QGuiApplication::clipboard()->clear();
        if (!chooseTextLayout(layout).isEmpty()) return {};
        QWidget* share = nullptr;
        QWidget* question = nullptr;
        QString notice;
        const auto answered = [&] {
            if (!snackbarTitle().isEmpty()) notice = snackbarTitle() + QStringLiteral(": ") + snackbarText();
            question = nullptr;
            for (QWidget* d : p().visibleWidgets(QStringLiteral("messageDialog")))
                if (auto* title = d->findChild<QLabel*>(QStringLiteral("dialogTitle")); title && title->text() == QStringLiteral("Interactive List Link"))
                    question = d;
            return (share = p().visible<QWidget>(QStringLiteral("shareContentDialog"))) != nullptr || question;
        };
        EXPECT_TRUE(p().settle(answered, kRoadWait)) << notice.toStdString() << "\n" << ShippedProgram::describe().toStdString();
        // The WTC layout asks once whether to publish an interactive link with the list.
        exportAsked_ = question != nullptr;
        if (question) {
            pressButton(question, includeLink ? QStringLiteral("Include Link") : QStringLiteral("Cancel"));
            EXPECT_TRUE(p().settle([&] { return answered() && share; }, kRoadWait)) << ShippedProgram::describe().toStdString();
        }
        if (!share) return {};
        pressButton(share, QStringLiteral("Copy to Clipboard"));
        const QString copied = QGuiApplication::clipboard()->text();
        EXPECT_EQ(copied, share->findChild<QPlainTextEdit*>()->toPlainText());
        pressButton(share, QStringLiteral("Close"));
        EXPECT_TRUE(p().settle([&] { return p().visible<QWidget>(QStringLiteral("shareContentDialog")) == nullptr; }, kRoadWait));
        return copied;
    }

    std::unique_ptr<ShippedProgram> program_;
    bool exportAsked_ = false;  // whether the last export asked about an interactive link
    // How the export menu is opened (else with the editor's share button).
    std::function<void()> openExportMenu;
};

}  // namespace tallyhorn::test
