// The unit editor driven as a person would, on real units of the 10th- and 11th-edition data: a
// single-choice weapon swapped, a stepper raised and lowered back, a squad's size changed and a
// model stack's loadout rearranged. After every edit the points and the violations the screen
// was given are the rules engine's own, and open cards stay open across the rebuild.
#include "ui/support/installed_game_data.h"
#include "ui/support/ui_test_support.h"
#include "ui/support/ui_async.h"

#include "app/account/account_session.h"
#include "app/gamedata/data_update_gate.h"
#include "app/gamedata/game_system_service.h"
#include "app/gamedata/github_service.h"
#include "app/gamedata/system_dir_utils.h"
#include "app/reference/detachment_dispositions.h"
#include "app/shell/app_controller.h"
#include "app/shell/list_document.h"
#include "app/shell/list_library.h"
#include "app/sync/sync_lifecycle.h"
#include "app/lists/list_store.h"
#include "core/rules/rules_state.h"
#include "app/shell/edit_session.h"
#include "app/lists/list_sync.h"
#include "core/rules/constraint_violation.h"
#include "core/roster/army_list.h"
#include "core/gamedata/game_system.h"
#include "core/rules/rules_host.h"
#include "app/util/app_data_directory.h"
#include "core/roster/army_list_parser.h"
#include "core/roster/child_selection_ops.h"
#include "core/roster/force.h"
#include "core/rules/constraints_service.h"
#include "core/rules/cost_names.h"
#include "core/rules/cost_service.h"
#include "core/rules/rules_engine.h"
#include "core/structure/detachments.h"
#include "support/test_data.h"
#include "ui/base/route_arguments.h"
#include "app/sync/list_sync_editing.h"
#include "ui/drumvale/kit/dru_term_tip.h"
#include "ui/unit_editor/edit_selection_screen.h"
#include "ui/unit_editor/subfaction_host_tiles.h"
#include "ui/unit_editor/model_loadout_table.h"
#include "ui/unit_editor/option_tile.h"
#include "ui/unit_editor/profile_order.h"
#include "ui/unit_editor/unit_editor_screens.h"
#include "core/edit/detail_edits.h"
#include "ui/widgets/collapsible_card.h"
#include "core/edit/option_count_rules.h"
#include "core/edit/unit_edits.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QPointer>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QRadioButton>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QVBoxLayout>

#include <filesystem>
#include <cstdio>
#include <functional>
#include <map>
#include <set>

#include "core/structure/model_loadout_arrangement.h"
#include "support/add_unit.h"

namespace tallyhorn::test {
namespace {

using namespace unit_editor_paths;

// Hides the unbounded waitFor of the shared test support for the code below, so a future that
// hangs fails the test after `ms` milliseconds instead of stalling the run. ASSERT_TRUE needs a
// void function and returns from this helper alone: after a time-out the caller carries on, with
// the future still unsettled.
template <class T>
void waitFor(const Future<T>& future, int ms = 30000) {
    QElapsedTimer timer;
    timer.start();
    while (!future.isReady() && timer.elapsed() < ms) processEvents(5);
    ASSERT_TRUE(future.isReady()) << "future did not finish";
}

QString q(const std::string& s) { return QString::fromStdString(s); }

// The tree without ids: what the roster holds, child by child.
// A left click as the player makes it: at the middle of `w`, delivered to the widget of the
// window under that point. False, with no click, when that is neither `w` nor inside it.
bool clickAsPlayer(QWidget* w) {
    // The centre of `w` goes through global coordinates into those of the top-level window,
    // because childAt looks from there and finds the innermost visible child. A button scrolled
    // out of its viewport, or lying under another widget, yields a different hit or none, so
    // callers scroll it into view first.
    QWidget* top = w->window();
    const QPoint at = top->mapFromGlobal(w->mapToGlobal(w->rect().center()));
    QWidget* hit = top->childAt(at);
    // A child inside `w` may be what lies under the point. That counts as a hit, since a mouse
    // press the child ignores travels up through its parents and so reaches `w`.
    if (!hit || (hit != w && !w->isAncestorOf(hit))) return false;
    const QPoint local = hit->mapFrom(top, at);
    sendMouse(hit, QEvent::MouseButtonPress, local, Qt::LeftButton, Qt::LeftButton);
    sendMouse(hit, QEvent::MouseButtonRelease, local, Qt::LeftButton, Qt::NoButton);
    return true;
}

// Two spaces of indent per level, then name, entry id, group id and count: a pistol held twice in
// group "grp", one level down, reads "  Pistol [opt::w2|grp] x2". Selection ids are absent, so a
// child removed and added again under a new id still compares equal, while a changed order of
// children does not.
std::string signature(const Selection& s, int depth = 0) {
    std::string out = std::string(static_cast<std::size_t>(depth) * 2, ' ') + s.name + " [" + s.entryId + "|" + s.entryGroupId +
                      "] x" + std::to_string(s.number) + "\n";
    for (const auto& c : s.children()) out += signature(*c, depth + 1);
    return out;
}

// Searches depth first, the selection itself before its children, and gives null when the id is
// gone. The tests keep ids as strings and come back here after an edit, because an edit may free
// or replace the selection a pointer was taken from.
Selection* findById(Selection& s, const std::string& id) {
    if (s.id == id) return &s;
    for (auto& c : s.children())
        if (Selection* f = findById(*c, id)) return f;
    return nullptr;
}

// Adds up the counts of the selections typed "model" at any depth, without multiplying by the
// count of the parent. A squad of type "unit" with one sergeant and a stack of 4 marines gives 0 +
// 1 + 4 = 5; weapons below them add nothing.
std::int64_t modelCount(const Selection& s) {
    std::int64_t n = s.type == "model" ? s.number : 0;
    for (const auto& c : s.children()) n += modelCount(*c);
    return n;
}

// Drives the editor screen over a full AppController: newList makes and loads a list, openUnit
// adds a unit and routes to its editor, and the edit helpers click its controls and compare the
// outcome with the engine. Those helpers return false when the open unit offers nothing that could
// be tried, and true once an edit was tried, even if an expectation failed on the way. findUnit
// relies on that to choose between dropping the unit and stopping. The member `controller` hides
// the function of that name in ShellFixture.
class UnitEditorTest : public ShellFixture {
protected:
    // The base goes first, since it clears the service registry and the route screens, and both
    // are filled again below. dispositions() is asked twice here, once for the controller and once
    // for the registry, so an override whose state a test controls has to return the same object
    // both times.
    void SetUp() override {
        ShellFixture::SetUp();
        AppDataDirectory::shared().installPlatformResolver();
        AppController::Dependencies deps = services.dependencies();
        deps.dispositions = dispositions();
        controller = std::make_shared<AppController>(std::move(deps));
        if (auto d = dispositions()) ServiceRegistry::shared().put<DetachmentDispositions>(d);
        ServiceRegistry::shared().put<AppController>(controller);
        registerUnitEditorScreens();
    }
    // Null leaves the registry without a disposition service; the disposition fixtures further
    // down override it. SetUp runs after construction, so its virtual call reaches the override,
    // which a call from the constructor would not.
    virtual std::shared_ptr<DetachmentDispositions> dispositions() { return nullptr; }

    // The window and its screens go before the controller they work on, with the event loop run in
    // between for deferred deletes and posted work. The registry holds the controller too, so both
    // references are dropped before the base clears the rest.
    void TearDown() override {
        editor_ = nullptr;
        window_.reset();
        processEvents();
        ServiceRegistry::shared().remove<AppController>();
        controller.reset();
        ShellFixture::TearDown();
    }

    // The repository's files in the application-data directory, as an installation leaves them.
    void install(const std::filesystem::path& source, const std::string& key) { installGameSystem(source, q(key + "_main")); }

    // System, catalogue and roster come in that order, each waited for: createRoster is given the
    // first force entry of the system in the rules state, which the first load puts there. The
    // data must have been installed beforehand. It is addressed as key plus "_main", the name
    // install() gave it, while the roster takes the bare key.
    std::shared_ptr<ArmyList> newList(const std::string& key, const std::string& catalogue) {
        auto system = controller->gameData().loadGameSystem(q(key + "_main"));
        waitFor(system);
        auto loaded = controller->gameData().loadCatalogue(q(key + "_main"), q(catalogue));
        waitFor(loaded);
        auto created = controller->library().createRoster("Unit editor test", key, catalogue, controller->pipeline().rulesState().gameSystem()->forceEntries.front());
        waitFor(created);
        controller->pipeline().loadArmyList(created.result());
        controller->pipeline().rulesState().populateSharedSelectionEntries();
        return created.result();
    }

    // Read from the editor's cell on each call, so after the session switches to another list the
    // helpers follow the new one. force() then takes its first force, which a list made by newList
    // has from its creation.
    std::shared_ptr<ArmyList> current() const { return controller->pipeline().documents().editorListCell().value(); }
    Force& force() const { return *current()->forces().front(); }

    // The units a force can take, in catalogue order.
    std::vector<SelectionEntry> unitEntries() const {
        // Copies, so findUnit can walk them while the units it opens run through the pipeline,
        // without holding references into the shared data. The catalogue's order is kept, so
        // repeated searches start from the same unit.
        std::vector<SelectionEntry> out;
        for (const auto& e : controller->pipeline().rulesState().sharedData().selectionEntriesFromLinks)
            if (e.type == "unit" && !e.hidden) out.push_back(e);
        return out;
    }

    // Adds the unit and opens it in the editor on its route.
    EditSelectionScreen* openUnit(const SelectionEntry& entry) {
        // Leaving an earlier editor first keeps the editors from piling up on the navigation
        // stack, where a single back() would no longer return to the list.
        closeEditor();
        Selection& added = test::addUnit(*controller, force(), entry);
        // The unit is selected before the route is opened, because the route's argument carries
        // the list alone: which unit the screen shows comes from the selection the controller
        // holds.
        controller->pipeline().documents().editorSession().select(&added);
        processEvents();
        NavigationService::toNamed(QStringLiteral("/edit-selection"), armyListArgument(current()));
        processEvents();
        // Other editor screens can still be children of the window, so the visible one is wanted;
        // should several be visible, the last one found is kept.
        for (auto* s : window_->findChildren<EditSelectionScreen*>())
            if (s->isVisible()) editor_ = s;
        EXPECT_NE(editor_, nullptr);
        if (editor_) waitFor(editor_->loaded());
        processEvents();
        return editor_;
    }

    // Opens the list's "Detachment" selection in the editor.
    EditSelectionScreen* openDetachment() {
        const SelectionEntry* detachment = nullptr;
        for (const auto& e : controller->pipeline().rulesState().sharedData().selectionEntriesFromLinks)
            if (e.name == "Detachment") detachment = &e;
        EXPECT_NE(detachment, nullptr);
        if (!detachment) return nullptr;
        // Copied before openUnit adds it and runs the pipeline, since the pointer leads into the
        // rules state's shared data.
        const SelectionEntry entry = *detachment;
        return openUnit(entry);
    }

    // Does nothing when no editor is open, so openUnit can call it before the first unit too.
    // dropUnit reads the selected unit after this has run, so going back must leave the selection
    // in place, or the unit would stay in the list.
    void closeEditor() {
        if (!editor_) return;
        NavigationService::back();
        processEvents(20);
        editor_ = nullptr;
    }

    // Takes the unit out of the list again (a candidate that did not fit).
    void dropUnit() {
        closeEditor();
        // The pointer is taken while the unit is still selected, and the selection is cleared
        // before the unit leaves the list, so the session is not left pointing at a removed
        // selection. Matching by address takes out just this unit, not another one with the same
        // name.
        Selection* s = controller->pipeline().rulesState().selectedSelection();
        controller->pipeline().documents().editorSession().clearSelection();
        auto& units = force().selections;
        units.erase(std::remove_if(units.begin(), units.end(), [&](const auto& u) { return u.get() == s; }), units.end());
        // The shortened list goes through the pipeline again, and that is waited for before the
        // next unit is added.
        waitFor(controller->pipeline().openForEdit(current()));
    }

    // Valid while a unit is selected, which openUnit sees to; the pointer is dereferenced without
    // a test. Fetching it on each call lets it follow a selection that an edit or a new list has
    // put in place of the old one.
    Selection& unit() const { return *controller->pipeline().rulesState().selectedSelection(); }

    // An empty `control` takes tiles of every kind. isVisibleTo asks whether a tile would show
    // along with the page, so tiles scrolled out of view count, while those inside a hidden parent
    // do not. The pointers are a snapshot: a redraw may delete a tile, which is why the helpers
    // carry its three ids along and look it up again.
    std::vector<OptionTile*> tiles(const QString& control = {}) const {
        std::vector<OptionTile*> out;
        if (!editor_ || !editor_->body()) return out;
        for (auto* t : editor_->body()->findChildren<OptionTile*>()) {
            if (!t->isVisibleTo(editor_->body())) continue;
            if (!control.isEmpty() && t->property("control").toString() != control) continue;
            out.push_back(t);
        }
        return out;
    }

    // The option id alone is ambiguous, since one option can stand under several models or groups;
    // parent and group path narrow it to one row. The search goes through tiles(), so a tile that
    // exists but is hidden gives null as well.
    OptionTile* tileFor(const QString& optionId, const QString& parentId, const QString& groupPath) const {
        for (auto* t : tiles())
            if (t->property("optionId") == optionId && t->property("parentId") == parentId && t->property("groupPath") == groupPath)
                return t;
        return nullptr;
    }

    // The points on the screen and the controller's violations, against the engine recomputing
    // the list from scratch.
    void expectEngineAgrees(const std::string& step) {
        SCOPED_TRACE(step);
        // Posted redraws run first, so the screen is compared after it has caught up with the
        // edit.
        processEvents();
        auto list = current();
        // One fresh sum is the yardstick for three places that keep the total on their own: the
        // pipeline's value, the figure stored on the list and, through the engine's own cost text,
        // the words on the screen.
        const std::int64_t engineTotal = CostService::calculateTotalPoints(*list, CostNames::of(controller->pipeline().rulesState().gameSystem()));
        EXPECT_EQ(controller->pipeline().totalPoints.value(), engineTotal);
        EXPECT_EQ(list->points, engineTotal);
        EXPECT_EQ(editor_->pointsText().toStdString(), CostService::getTotalCostText(*list, CostNames::of(controller->pipeline().rulesState().gameSystem()), true));
        std::vector<std::string> engine;
        for (const auto& v : ConstraintsService(controller->pipeline().rulesState()).validateArmyList(*list)) engine.push_back(v.message);
        std::vector<std::string> shown;
        for (const auto& v : controller->pipeline().constraintViolations.value()) shown.push_back(v.message);
        // Compared as ordered vectors, so the same messages in another order fail, and so does a
        // message that appears twice on one side and once on the other. The button below tells no
        // more than whether there is a violation at all.
        EXPECT_EQ(shown, engine);
        EXPECT_EQ(editor_->violationsButton()->property("hasViolations").toBool(), !engine.empty());
    }

    // Runs `tryUnit` on units of the catalogue until one fits; the units that do not are dropped.
    bool findUnit(const std::function<bool()>& tryUnit, std::size_t limit = 80) {
        // Counts the entries opened: a limit of 80 tries the first 80 at most. A unit that fits
        // stays in the list and in the editor, so the caller can go on working with it. An editor
        // that does not open ends the search at once instead of passing to the next unit.
        std::size_t tried = 0;
        for (const auto& entry : unitEntries()) {
            if (tried++ >= limit) break;
            if (!openUnit(entry)) return false;
            if (tryUnit()) {
                std::printf("[ unit     ] %s\n", entry.name.c_str());
                return true;
            }
            dropUnit();
        }
        return false;
    }

    // Ticks another option of a single-choice group: exactly one child stays in the group.
    bool swapSingleChoice() {
        // Tiles that share parent and group path are the choices of one group. Two models offering
        // the same weapon group have different parent ids, so their options do not get mixed.
        std::map<std::pair<QString, QString>, std::vector<OptionTile*>> groups;
        for (auto* t : tiles(QStringLiteral("groupSingle")))
            groups[{t->property("parentId").toString(), t->property("groupPath").toString()}].push_back(t);
        for (auto& [where, members] : groups) {
            OptionTile* ticked = nullptr;
            OptionTile* other = nullptr;
            for (auto* t : members) {
                auto* check = t->findChild<QCheckBox*>(QStringLiteral("optionCheck"));
                if (!check) continue;
                // After the loop `ticked` is the chosen option and `other` the first enabled one
                // that is not chosen. A group lacking either, for instance one whose alternatives
                // are all disabled, cannot be swapped, and the next group is tried.
                if (check->isChecked()) ticked = t;
                else if (check->isEnabled() && !other) other = t;
            }
            if (!ticked || !other) continue;
            const std::string parentId = where.first.toStdString();
            const std::string groupPath = where.second.toStdString();
            // The ids are copied as text before the click, since the redraw that follows may
            // replace both tiles.
            const QString chosen = other->property("optionId").toString();
            const QString previous = ticked->property("optionId").toString();
            other->findChild<QCheckBox*>(QStringLiteral("optionCheck"))->click();
            processEvents();
            Selection* parent = findById(unit(), parentId);
            EXPECT_NE(parent, nullptr);
            // Returning true after a failed expectation ends findUnit's search here. With false
            // the unit would be dropped and the next one tried, although the failure is already
            // recorded.
            if (!parent) return true;
            const auto inGroup = UnitOptionEdits::childrenInGroup(*parent, groupPath);
            EXPECT_EQ(inGroup.size(), 1u) << signature(unit());
            const std::string chosenId = chosen.toStdString();
            if (inGroup.size() == 1) {
                // The last segments are compared, because a stored entry id can carry its path in
                // front, as "unit-entry::opt" does for the option "opt".
                EXPECT_EQ(std::string(lastSegment(inGroup.front()->entryId)), std::string(lastSegment(chosenId)));
            }
            // Both options must still have a row. A missing tile makes the `&&` false, so the
            // option swapped out has to remain on offer, unticked, and not just disappear.
            OptionTile* now = tileFor(chosen, where.first, where.second);
            OptionTile* before = tileFor(previous, where.first, where.second);
            EXPECT_TRUE(now && now->findChild<QCheckBox*>(QStringLiteral("optionCheck"))->isChecked());
            EXPECT_TRUE(before && !before->findChild<QCheckBox*>(QStringLiteral("optionCheck"))->isChecked());
            expectEngineAgrees("after the swap");
            return true;
        }
        return false;
    }

    // Plus on an unchosen option, then minus: the unit's tree is what it was, and a card opened
    // before stays open.
    bool raiseAndLower() {
        for (auto* t : tiles(QStringLiteral("stepper"))) {
            auto* count = t->findChild<QLabel*>(QStringLiteral("optionCount"));
            // Takes an option that stands directly on the unit and is at 0: plus then brings it to
            // 1 and minus takes it away again, so the whole tree can be compared with its start.
            // Options inside a model have the model's id as parent and are passed over.
            if (!count || count->text() != QStringLiteral("0") || t->property("parentId").toString() != q(unit().id)) continue;
            const QString optionId = t->property("optionId").toString();
            const QString parentId = t->property("parentId").toString();
            const QString groupPath = t->property("groupPath").toString();
            const std::string start = signature(unit());
            const std::int64_t startPoints = controller->pipeline().totalPoints.value();
            const QString headerKey = EditSelectionScreen::headerKey(unit());
            t->findChild<QToolButton*>(QStringLiteral("optionPlus"))->click();
            processEvents();
            OptionTile* raised = tileFor(optionId, parentId, groupPath);
            if (!raised || raised->findChild<QLabel*>(QStringLiteral("optionCount"))->text() != QStringLiteral("1")) {
                // The rules took the option away again; the list is as it was. Try another.
                if (signature(unit()) != start) return false;
                continue;
            }
            EXPECT_NE(signature(unit()), start);
            expectEngineAgrees("raised");
            EXPECT_TRUE(editor_->expandedKeys().contains(headerKey));
            // Minus is pressed on the tile looked up after the rebuild, not on `t`, which the
            // rebuild may have deleted.
            raised->findChild<QToolButton*>(QStringLiteral("optionMinus"))->click();
            processEvents();
            EXPECT_EQ(signature(unit()), start);
            EXPECT_EQ(controller->pipeline().totalPoints.value(), startPoints);
            OptionTile* lowered = tileFor(optionId, parentId, groupPath);
            EXPECT_TRUE(lowered && lowered->findChild<QLabel*>(QStringLiteral("optionCount"))->text() == QStringLiteral("0"));
            expectEngineAgrees("lowered");
            return true;
        }
        return false;
    }

    // Plus on a model option already chosen: one model more, and its gear follows.
    bool growSquad() {
        for (auto* t : tiles(QStringLiteral("stepper"))) {
            if (t->property("entryType").toString() != QStringLiteral("model")) continue;
            // The id of the selection behind the tile, empty for an option not taken yet. A stack
            // that is already there is needed, as the test is about growing it and about its gear
            // keeping step.
            const std::string existingId = t->property("existingId").toString().toStdString();
            Selection* stack = existingId.empty() ? nullptr : findById(unit(), existingId);
            if (!stack || stack->number < 1) continue;
            const std::int64_t models = modelCount(unit());
            const std::int64_t number = stack->number;
            const std::int64_t startPoints = controller->pipeline().totalPoints.value();
            // Open the model's tile first: it keeps its state across the rebuild, whether it is an
            // option of its own or one inside a group, and so do the open groups.
            if (!t->isOpen()) t->expandButton()->click();
            // Recorded after the model's tile was opened and before plus is pressed, so the check
            // at the end asks about the groups that were open at the moment of the edit.
            std::vector<std::pair<QString, QString>> openGroups;
            for (auto* g : tiles())
                if (g->objectName().startsWith(QStringLiteral("groupTile:")) && g->isOpen())
                    openGroups.emplace_back(g->property("parentId").toString(), g->property("groupPath").toString());
            const QString optionId = t->property("optionId").toString();
            const QString parentId = t->property("parentId").toString();
            const QString groupPath = t->property("groupPath").toString();
            t->findChild<QToolButton*>(QStringLiteral("optionPlus"))->click();
            processEvents();
            // The stack is fetched again by id, as the old pointer may not outlast the edit. If it
            // did not grow by exactly one, the rules held it back and another stack is tried.
            stack = findById(unit(), existingId);
            if (!stack || stack->number != number + 1) continue;
            // The unit as a whole must gain exactly one, 5 models becoming 6. This would also
            // notice another stack shrinking to make room for the new model.
            EXPECT_EQ(modelCount(unit()), models + 1);
            // Per-model gear outside any group follows the model count unless it is capped.
            for (const auto& gear : stack->children())
                if (gear->entryGroupId.empty() && !ChildSelectionOps::absoluteChildMax(*gear) && gear->number == number)
                    ADD_FAILURE() << gear->name << " did not follow the model count";
            // Greater or equal, because one more model need not raise the price of the unit.
            EXPECT_GE(controller->pipeline().totalPoints.value(), startPoints);
            OptionTile* after = tileFor(optionId, parentId, groupPath);
            EXPECT_TRUE(after && after->isOpen());
            for (const auto& [groupParent, path] : openGroups) {
                // Stays false when the group's tile is no longer there, so a vanished group fails
                // just as a closed one does.
                bool open = false;
                for (auto* g : tiles())
                    if (g->objectName().startsWith(QStringLiteral("groupTile:")) && g->property("parentId") == groupParent &&
                        g->property("groupPath") == path)
                        open = g->isOpen();
                EXPECT_TRUE(open) << path.toStdString();
            }
            expectEngineAgrees("one model more");
            return true;
        }
        return false;
    }

    // A stack whose pooled items split unevenly: two cells of one column swapped, then reset.
    bool rearrangeLoadout() {
        for (auto* table : editor_->body()->findChildren<ModelLoadoutTable*>()) {
            // Drops the 8 characters of the prefix "loadout_" from the table's object name, so
            // "loadout_abc" gives "abc", the id of the stack the table belongs to.
            const std::string stackId = table->objectName().mid(8).toStdString();
            Selection* stack = findById(unit(), stackId);
            if (!stack) continue;
            table->findChild<QPushButton*>(QStringLiteral("loadoutHeader"))->click();
            processEvents();
            const auto loadoutSlots = ModelLoadoutArrangement::loadoutSlots(*stack);
            for (const auto& slot : loadoutSlots) {
                std::int64_t i = -1;
                std::int64_t j = -1;
                // Looks for the first model whose label in this slot differs from that of model 0.
                // Labels A, A, B give i = 0 and j = 2. If they are all alike j stays -1 and the
                // slot is skipped, because swapping equal cells would leave nothing to see.
                for (std::int64_t m = 1; m < stack->number && j < 0; ++m)
                    if (slot.cellLabel(m) != slot.cellLabel(0)) {
                        i = 0;
                        j = m;
                    }
                if (j < 0) continue;
                const std::string first = slot.cellLabel(i);
                const std::string second = slot.cellLabel(j);
                const std::string key = slot.key;
                // Finds the table and the cell anew on each call, since a click redraws them and a
                // button kept from before might be gone. Gives null when either is missing.
                auto cell = [&](std::int64_t m) {
                    ModelLoadoutTable* live = editor_->body()->findChild<ModelLoadoutTable*>(q("loadout_" + stackId));
                    return live ? live->findChild<QToolButton*>(q("loadoutCell:" + key + ":" + std::to_string(m))) : nullptr;
                };
                EXPECT_NE(cell(i), nullptr);
                if (!cell(i)) return true;
                cell(i)->click();
                processEvents();
                // The swap takes two clicks. The first picks a cell and marks the others of its
                // column as possible partners; the second, on one of those, exchanges the two.
                EXPECT_EQ(cell(i)->property("cellLook").toString(), QStringLiteral("selected"));
                EXPECT_EQ(cell(j)->property("cellLook").toString(), QStringLiteral("column"));
                cell(j)->click();
                processEvents();
                stack = findById(unit(), stackId);
                EXPECT_TRUE(ModelLoadoutArrangement::isArranged(*stack));
                // The slot is found again by its key, as the arrangement is computed from the tree
                // after the edit. Models that read A, A, B must now read B, A, A.
                for (const auto& after : ModelLoadoutArrangement::loadoutSlots(*stack)) {
                    if (after.key != key) continue;
                    EXPECT_EQ(after.cellLabel(i), second);
                    EXPECT_EQ(after.cellLabel(j), first);
                }
                // The rebuilt table is still open, shows the swap and offers the reset.
                ModelLoadoutTable* live = editor_->body()->findChild<ModelLoadoutTable*>(q("loadout_" + stackId));
                EXPECT_TRUE(live && live->state().expanded);
                if (live) {
                    EXPECT_EQ(live->statusText(), QStringLiteral("Arranged"));
                }
                EXPECT_EQ(cell(i) ? cell(i)->text().toStdString() : std::string(), second);
                expectEngineAgrees("swapped two models");
                // The reset is on offer while the stack is arranged by hand. Once it has been used
                // the arrangement must be gone from the selection and the button from the table.
                auto* reset = live ? live->findChild<QPushButton*>(QStringLiteral("loadoutAction:Reset to automatic")) : nullptr;
                EXPECT_NE(reset, nullptr);
                if (!reset) return true;
                reset->click();
                processEvents();
                EXPECT_FALSE(ModelLoadoutArrangement::isArranged(*findById(unit(), stackId)));
                live = editor_->body()->findChild<ModelLoadoutTable*>(q("loadout_" + stackId));
                EXPECT_TRUE(live && !live->findChild<QPushButton*>(QStringLiteral("loadoutAction:Reset to automatic")));
                expectEngineAgrees("reset to automatic");
                return true;
            }
        }
        return false;
    }

    // The tile around a control of the editor's body, or null.
    static OptionTile* tileOf(QWidget* w) {
        // Starts with `w` itself, so a tile is its own answer, and climbs to the nearest one.
        // Tiles are nested, and the nearest is the row the control belongs to.
        for (; w; w = w->parentWidget())
            if (auto* t = qobject_cast<OptionTile*>(w)) return t;
        return nullptr;
    }

    // A stepper far enough down to need scrolling, pressed from the keyboard: plus, then minus.
    // After each rebuild the body is scrolled where it was and the same button has the focus.
    bool stepKeepsTheView() {
        auto* area = editor_->findChild<QScrollArea*>(QStringLiteral("editSelectionBody"));
        if (!area) return false;
        processEvents();
        QScrollBar* bar = area->verticalScrollBar();
        // With less than 200 pixels to scroll the page could hardly move, and keeping its position
        // would prove little, so such a unit is passed over.
        if (bar->maximum() < 200) return false;
        OptionTile* target = nullptr;
        // The position is measured in the content widget, where scrolling does not change it. A
        // top edge beyond the viewport's height lies below the first screenful. The loop does not
        // stop at the first match, so the lowest match in tile order is the one used.
        for (OptionTile* t : tiles(QStringLiteral("stepper"))) {
            auto* count = t->findChild<QLabel*>(QStringLiteral("optionCount"));
            if (count && count->text() == "0" && t->mapTo(area->widget(), QPoint()).y() > area->viewport()->height()) target = t;
        }
        if (!target) return false;
        const QString optionId = target->property("optionId").toString();
        const QString parentId = target->property("parentId").toString();
        const QString groupPath = target->property("groupPath").toString();
        // Both passes work on the same row, looked up again in each: plus takes its count from 0
        // to 1 and minus back to 0, so the unit ends as it began.
        for (const char* name : {"optionPlus", "optionMinus"}) {
            SCOPED_TRACE(name);
            OptionTile* tile = tileFor(optionId, parentId, groupPath);
            EXPECT_NE(tile, nullptr);
            if (!tile) return true;
            auto* button = tile->findChild<QToolButton*>(QString::fromLatin1(name));
            area->ensureWidgetVisible(button);
            button->setFocus(Qt::TabFocusReason);
            processEvents();
            const int before = bar->value();
            // The body must really be scrolled: at position 0 an editor that jumps to the top
            // after a redraw would go unnoticed.
            EXPECT_GT(before, 0);
            test::processEvents();
            // A Qt button is pressed by Space going down and clicks when it comes up, so both
            // events are sent. The button has the focus already, and the question is whether it
            // still has it after the redraw.
            QKeyEvent press(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier);
            QApplication::sendEvent(button, &press);
            QKeyEvent release(QEvent::KeyRelease, Qt::Key_Space, Qt::NoModifier);
            QApplication::sendEvent(button, &release);
            processEvents(30);
            EXPECT_EQ(bar->value(), before) << "the editor jumped";
            QWidget* focused = QApplication::focusWidget();
            EXPECT_NE(focused, nullptr);
            if (!focused) return true;
            EXPECT_EQ(focused->objectName(), QString::fromLatin1(name));
            // The object name is the same on each stepper row, so the name check alone would
            // accept a neighbour's button. The tile around the focused button must carry the
            // option and the parent the step began with.
            OptionTile* owner = tileOf(focused);
            EXPECT_TRUE(owner && owner->property("optionId") == optionId && owner->property("parentId") == parentId);
            if (owner) {
                EXPECT_EQ(owner->findChild<QLabel*>(QStringLiteral("optionCount"))->text(),
                          QString::fromLatin1(std::string_view(name) == "optionPlus" ? "1" : "0"));
            }
        }
        expectEngineAgrees("stepped up and down again");
        return true;
    }

    // A wargear tick inside a model shown in a group: the model stays open, the groups too, and
    // the body stays scrolled where it was.
    bool tickInsideAModelKeepsThePlace() {
        auto* area = editor_->findChild<QScrollArea*>(QStringLiteral("editSelectionBody"));
        if (!area) return false;
        for (OptionTile* model : tiles()) {
            // Wants a model the unit already holds, shown as an entry's own tile and not as the
            // tile of a group. An empty existingId means the option has not been taken, so there
            // is no gear to tick inside it.
            if (model->property("entryType").toString() != QStringLiteral("model") ||
                !model->objectName().startsWith(QStringLiteral("entryTile:")) || model->property("existingId").toString().isEmpty())
                continue;
            if (!model->isOpen()) model->expandButton()->click();
            processEvents();
            QCheckBox* tick = nullptr;
            for (OptionTile* t : tiles()) {
                if (t == model || !model->isAncestorOf(t)) continue;
                auto* check = t->findChild<QCheckBox*>(QStringLiteral("optionCheck"));
                // findChild searches the whole subtree, so for an outer tile it can return the box
                // of a tile nested inside. Requiring tileOf(check) == t accepts a box only for the
                // row it stands in, which keeps the gear id read below the right one.
                if (check && check->isEnabled() && !check->isChecked() && tileOf(check) == t) {
                    tick = check;
                    break;
                }
            }
            if (!tick) continue;
            const QString optionId = model->property("optionId").toString();
            const QString parentId = model->property("parentId").toString();
            const QString groupPath = model->property("groupPath").toString();
            const QString gearId = tileOf(tick)->property("optionId").toString();
            std::vector<std::pair<QString, QString>> openGroups;
            for (auto* g : tiles())
                if (g->objectName().startsWith(QStringLiteral("groupTile:")) && g->isOpen())
                    openGroups.emplace_back(g->property("parentId").toString(), g->property("groupPath").toString());
            area->ensureWidgetVisible(tick);
            processEvents();
            QScrollBar* bar = area->verticalScrollBar();
            // Read after the box was scrolled into view and the events were handled. Taken
            // earlier, the scrolling done to reach the box would look like a jump caused by the
            // edit.
            const int before = bar->value();
            const std::string start = signature(unit());
            tick->click();
            processEvents(30);
            if (signature(unit()) == start) continue;  // the rules refused the tick: another one
            OptionTile* after = tileFor(optionId, parentId, groupPath);
            EXPECT_TRUE(after && after->isOpen()) << "the model folded away";
            EXPECT_EQ(bar->value(), before) << "the editor jumped";
            for (const auto& [groupParent, path] : openGroups) {
                bool open = false;
                for (auto* g : tiles())
                    if (g->objectName().startsWith(QStringLiteral("groupTile:")) && g->property("parentId") == groupParent &&
                        g->property("groupPath") == path)
                        open = g->isOpen();
                EXPECT_TRUE(open) << path.toStdString();
            }
            // The same gear may have more than one row inside the model, so one ticked row is
            // enough. If the model's tile is gone this stays false and the check fails.
            bool ticked = false;
            if (after)
                for (OptionTile* t : tiles())
                    if (after->isAncestorOf(t) && t->property("optionId").toString() == gearId)
                        if (auto* check = t->findChild<QCheckBox*>(QStringLiteral("optionCheck")); check && tileOf(check) == t)
                            ticked = ticked || check->isChecked();
            EXPECT_TRUE(ticked) << "the tick is not shown inside the open model";
            expectEngineAgrees("a tick inside a model");
            return true;
        }
        return false;
    }

    void runEdits(const std::string& key, const std::string& catalogue) {
        // The units found stay in the list, so the later steps compare the engine with a list that
        // already holds the earlier edits. Each search begins again at the first unit of the
        // catalogue, and the loadout search may open 200 units where the others stop at 80.
        auto list = newList(key, catalogue);
        ASSERT_NE(list, nullptr);
        ASSERT_FALSE(unitEntries().empty());
        EXPECT_TRUE(findUnit([this] { return swapSingleChoice(); })) << "no unit with a single-choice group to swap";
        EXPECT_TRUE(findUnit([this] { return raiseAndLower(); })) << "no unit with an unchosen stepper option";
        EXPECT_TRUE(findUnit([this] { return growSquad(); })) << "no unit with a model stepper";
        EXPECT_TRUE(findUnit([this] { return rearrangeLoadout(); }, 200)) << "no model stack with a loadout to arrange";
    }

    // The source of the controller's dependencies. Declared before `controller`, so it is
    // destroyed after it.
    GameDataServices services;
    std::shared_ptr<AppController> controller;
    // Not owned: the screen belongs to the window's widget tree. openUnit sets it, and closeEditor
    // and TearDown put it back to null so that it does not dangle; null means no editor is open.
    EditSelectionScreen* editor_ = nullptr;
};

TEST_F(UnitEditorTest, EditsOfTenthEditionUnitsMatchTheRulesEngine) {
    TALLYHORN_REQUIRE_GAME_DATA(dir, "wh40k-10e");
    install(dir, "wh40k-10e");
    runEdits("wh40k-10e", "Imperium - Space Marines");
}

TEST_F(UnitEditorTest, AnEditKeepsTheScrollPositionAndTheFocusedOption) {
    TALLYHORN_REQUIRE_GAME_DATA(dir, "wh40k-10e");
    install(dir, "wh40k-10e");
    // A window 520 high instead of 720 leaves more of the page below the fold. stepKeepsTheView
    // needs that, as it passes over pages with less than 200 pixels to scroll.
    resizeWindow(1280, 520);
    auto list = newList("wh40k-10e", "Imperium - Space Marines");
    ASSERT_NE(list, nullptr);
    EXPECT_TRUE(findUnit([this] { return stepKeepsTheView(); }, 200)) << "no unit with a stepper below the fold";
}

TEST_F(UnitEditorTest, AWargearTickInsideAModelKeepsTheModelOpenAndTheScrollPosition) {
    TALLYHORN_REQUIRE_GAME_DATA(dir, "wh40k-10e");
    install(dir, "wh40k-10e");
    // The low window makes long pages scroll, so a position lost in the redraw would show as a
    // changed scroll bar value.
    resizeWindow(1280, 520);
    auto list = newList("wh40k-10e", "Imperium - Space Marines");
    ASSERT_NE(list, nullptr);
    EXPECT_TRUE(findUnit([this] { return tickInsideAModelKeepsThePlace(); }, 200)) << "no model in a group with a wargear tick";
}

// The list under edit is read anew (its file reopened) while the editor still shows controls
// built against the old tree: a click on one before the editor redraws edits neither list.
TEST_F(UnitEditorTest, AControlBuiltBeforeTheListWasReplacedEditsNothing) {
    TALLYHORN_REQUIRE_GAME_DATA(dir, "wh40k-10e");
    install(dir, "wh40k-10e");
    auto list = newList("wh40k-10e", "Imperium - Space Marines");
    ASSERT_NE(list, nullptr);
    EXPECT_TRUE(findUnit([this] {
        QToolButton* plus = nullptr;
        for (auto* t : tiles(QStringLiteral("stepper"))) {
            auto* count = t->findChild<QLabel*>(QStringLiteral("optionCount"));
            auto* button = t->findChild<QToolButton*>(QStringLiteral("optionPlus"));
            // The option is at 0 and its plus is enabled, so a click that did get through would
            // change a tree and show in the XML compared below.
            if (count && count->text() == QStringLiteral("0") && button && button->isEnabled()) {
                plus = button;
                break;
            }
        }
        if (!plus) return false;
        // Saving first lets the store read the same list back by its id, the unit just opened
        // included. The result is a second tree, separate from the one the controls were built on.
        waitFor(controller->saveArmyList(current()));
        auto reading = controller->listStore().loadFullArmyList(current()->id);
        waitFor(reading);
        std::shared_ptr<ArmyList> fresh = reading.result();
        EXPECT_NE(fresh, nullptr);
        if (!fresh) return true;
        const std::shared_ptr<ArmyList> old = current();
        // Both trees are written out before the switch, and the texts are compared as a whole
        // afterwards, so a change anywhere in either list would count.
        const std::string oldBefore = ArmyListParser::generateXml(*old);
        const std::string freshBefore = ArmyListParser::generateXml(*fresh);

        // The event loop gets no turn between this switch and the click: the session holds the new
        // list while the buttons on screen still belong to the old one.
        controller->pipeline().documents().editorSession().setList(fresh);
        plus->click();  // before the editor has had a turn to redraw
        EXPECT_EQ(ArmyListParser::generateXml(*old), oldBefore) << "the replaced list was edited";
        EXPECT_EQ(ArmyListParser::generateXml(*fresh), freshBefore) << "a stale control edited the new list";
        processEvents();
        EXPECT_EQ(&unit(), controller->pipeline().rulesState().selectedSelection());
        EXPECT_EQ(current(), fresh);
        return true;
    }, 200)) << "no unit with an unchosen stepper option";
}

// A swap frees the option it replaces; its tile stays on screen until the redraw on the next
// turn. Opened in between, the tile looks its option up by id and builds nothing, instead of
// reading the freed selection.
TEST_F(UnitEditorTest, ATileOpenedBetweenAnEditAndTheRedrawNeverReadsTheRemovedOption) {
    TALLYHORN_REQUIRE_GAME_DATA(dir, "wh40k-10e");
    install(dir, "wh40k-10e");
    ASSERT_NE(newList("wh40k-10e", "Imperium - Space Marines"), nullptr);
    EXPECT_TRUE(findUnit([this] {
        std::map<std::pair<QString, QString>, std::vector<OptionTile*>> groups;
        for (auto* t : tiles(QStringLiteral("groupSingle")))
            groups[{t->property("parentId").toString(), t->property("groupPath").toString()}].push_back(t);
        for (auto& [where, members] : groups) {
            OptionTile* ticked = nullptr;
            QCheckBox* other = nullptr;
            for (auto* t : members) {
                auto* check = t->findChild<QCheckBox*>(QStringLiteral("optionCheck"));
                if (!check) continue;
                // The ticked tile has to be closed, because opening it after the swap is what is
                // tested; one that is open would have its body from before.
                if (check->isChecked() && !t->isOpen()) ticked = t;
                else if (!check->isChecked() && check->isEnabled() && !other) other = check;
            }
            if (!ticked || !other) continue;
            // The tile is held through a QPointer and used straight after the click. That works
            // because the redraw waits for the next turn of the event loop, so the tile is still
            // there although its option has left the tree.
            QPointer<OptionTile> stale = ticked;
            other->click();  // swaps the choice: the ticked option's selection is freed
            stale->setOpen(true);
            // A body built from the option would hold its list of sub-options.
            EXPECT_EQ(stale->findChild<QWidget*>(QStringLiteral("entryList")), nullptr) << "the stale tile built its body";
            // Now the redraw takes place, and the editor must come out of it in step with the
            // engine, in spite of the tile opened in between.
            processEvents();
            expectEngineAgrees("after the swap and the redraw");
            return true;
        }
        return false;
    })) << "no unit with a single-choice group";
}

// Plus on an option not chosen yet, clicked where the player clicks: the click itself redraws
// nothing (the button pressed is still shown when it returns), and the redraw after it sets the
// option's count in its own row while the page, the unit's card, its stat blocks and every row
// that shows the same as before stay the very widgets they were.
TEST_F(UnitEditorTest, AnOptionClickRedrawsOnlyTheRowsItChanged) {
    TALLYHORN_REQUIRE_GAME_DATA(dir, "wh40k-10e");
    install(dir, "wh40k-10e");
    resizeWindow(1280, 900);
    ASSERT_NE(newList("wh40k-10e", "Imperium - Space Marines"), nullptr);
    EXPECT_TRUE(findUnit([this] {
        auto* area = editor_->findChild<QScrollArea*>(QStringLiteral("editSelectionBody"));
        for (OptionTile* t : tiles(QStringLiteral("stepper"))) {
            auto* count = t->findChild<QLabel*>(QStringLiteral("optionCount"));
            auto* plus = t->findChild<QToolButton*>(QStringLiteral("optionPlus"));
            // Enabled, at 0 and directly on the unit: a click then has one row to change, from 0
            // to 1.
            if (!count || count->text() != QStringLiteral("0") || !plus || !plus->isEnabled() ||
                t->property("parentId").toString() != q(unit().id))
                continue;
            area->ensureWidgetVisible(plus);
            processEvents();
            // Every row with what it shows: its name, its control, its subtitle.
            auto looks = [this] {
                // The count is not part of a row's look, so the row raised from 0 to 1 can be
                // recognised by the same text. The held-by notes are part of it: a row whose note
                // changed counts as showing something else and may be built anew.
                std::map<QWidget*, QString> out;
                for (OptionTile* row : tiles()) {
                    QString look = row->objectName() + QLatin1Char('|') + row->property("control").toString() + QLatin1Char('|') +
                                   row->property("optionId").toString() + QLatin1Char('|') + row->property("parentId").toString() +
                                   QLatin1Char('|') + row->property("groupPath").toString();
                    for (auto* note : row->findChildren<QLabel*>(QStringLiteral("heldByNote"))) look += note->text();
                    out[row] = look;
                }
                return out;
            };
            const auto before = looks();
            // An address alone proves nothing, as a new row might be allocated where a deleted one
            // stood. The QPointer turns null with the original widget and so tells the two apart.
            std::map<QWidget*, QPointer<QWidget>> alive;
            for (const auto& [row, look] : before) alive[row] = row;
            QPointer<QWidget> page = editor_->body();
            QPointer<QWidget> header = editor_->body()->findChild<QWidget*>(QStringLiteral("unitHeaderCard"));
            QPointer<QWidget> profile = header ? header->findChild<QWidget*>(QStringLiteral("profileBlock")) : nullptr;
            QPointer<OptionTile> clicked = t;
            QPointer<QToolButton> pressed = plus;
            const std::string start = signature(unit());

            EXPECT_TRUE(clickAsPlayer(plus)) << "the plus button is covered";
            // Checked before the event loop runs. A redraw from within the click itself could have
            // deleted or hidden the very button being pressed.
            EXPECT_TRUE(pressed && pressed->isVisible() && pressed->isEnabled()) << "the click redrew the editor";
            processEvents();
            if (signature(unit()) == start) continue;  // the rules refused the option: another one

            EXPECT_EQ(editor_->body(), page.data()) << "the page was built anew";
            if (header) {
                EXPECT_TRUE(header && header->isVisible()) << "the unit's card was built anew";
            }
            if (profile) {
                EXPECT_TRUE(profile && profile->isVisible()) << "the unit's stat blocks were built anew";
            }
            // Searching by look finds the option's row even if it was rebuilt. The comparison with
            // `clicked` further down then tells whether it is the same widget or a new one with
            // the same look.
            const QString clickedLook = before.at(t);
            const auto after = looks();
            OptionTile* raised = nullptr;
            for (const auto& [row, look] : after)
                if (look == clickedLook) raised = static_cast<OptionTile*>(row);
            EXPECT_NE(raised, nullptr) << "the clicked option has no row";
            if (!raised) return true;
            EXPECT_EQ(raised->findChild<QLabel*>(QStringLiteral("optionCount"))->text(), QStringLiteral("1"));
            EXPECT_EQ(raised, clicked.data()) << "the clicked row was built anew";
            int kept = 0;
            for (const auto& [row, look] : before) {
                // A row is kept when its widget is alive and still listed. Otherwise it fails only
                // if another widget now shows the same look, meaning it was rebuilt for nothing. A
                // look found nowhere afterwards means the row changed or left the page, which is
                // allowed.
                const auto now = alive[row] ? after.find(row) : after.end();
                bool sameShown = false;
                for (const auto& [other, otherLook] : after) sameShown = sameShown || otherLook == look;
                if (now != after.end()) ++kept;
                else if (sameShown) ADD_FAILURE() << "a row showing the same was built anew: " << look.toStdString();
            }
            // More than one, so at least one row besides the clicked one must have been kept.
            EXPECT_GT(kept, 1);
            expectEngineAgrees("one more of an option");
            return true;
        }
        return false;
    })) << "no unit with an unchosen stepper option";
}

// The loadout table of a model stack is kept, rows and all, by an edit of another option of
// the unit that leaves the stack's loadout as it was; it still acts on the stack afterwards.
// The unit editor follows the change it is given: one that names only other units, or only the
// list's own details, leaves its rows as drawn (not walked again) and its controls live; one that
// names its unit redraws it.
TEST_F(UnitEditorTest, AChangeNamingOnlyOtherUnitsOrTheListLeavesTheRowsAsDrawn) {
    TALLYHORN_REQUIRE_GAME_DATA(dir, "wh40k-10e");
    install(dir, "wh40k-10e");
    ASSERT_NE(newList("wh40k-10e", "Imperium - Space Marines"), nullptr);
    const SelectionEntry* captain = nullptr;
    for (const auto& e : controller->pipeline().rulesState().sharedData().selectionEntriesFromLinks)
        if (e.name == "Captain" && e.type != "upgrade" && !captain) captain = &e;
    ASSERT_NE(captain, nullptr);
    // The id is copied because it is needed long after this: the first case below renames this
    // unit while another one is open in the editor.
    const std::string otherId = test::addUnit(*controller, force(), *captain).id;
    waitFor(controller->pipeline().openForEdit(current()));
    // A unit with a count to raise, opened in the editor.
    EXPECT_TRUE(findUnit([this] {
        // This search looks without editing, so the unit it settles on still has a stepper at 0
        // when raiseAndLower needs one at the end of the test.
        for (auto* t : tiles(QStringLiteral("stepper"))) {
            auto* count = t->findChild<QLabel*>(QStringLiteral("optionCount"));
            auto* plus = t->findChild<QToolButton*>(QStringLiteral("optionPlus"));
            if (count && count->text() == QStringLiteral("0") && plus && plus->isEnabled() && t->property("parentId").toString() == q(unit().id))
                return true;
        }
        return false;
    }));
    ASSERT_NE(editor_, nullptr);
    const std::string unitId = unit().id;
    ASSERT_NE(unitId, otherId);
    // `edit` is a function and not a finished future, so an edit starts when its turn comes and
    // the redraw counter can be read just before it.
    struct Case {
        const char* what;
        std::function<Future<void>()> edit;
        bool redrawn;
    };
    const std::vector<Case> cases = {
        {"another unit renamed", [&] { return controller->pipeline().documents().editorSession().apply(RenameUnitEdit(otherId, "Captain Sicarius")); }, false},
        {"a note of the list", [&] { return controller->pipeline().documents().editorSession().apply(NamedNoteEdit::set("Plan", "Hold the centre")); }, false},
        {"the list renamed", [&] { return controller->pipeline().documents().editorSession().apply(RenameListEdit("Ultramarines")); }, false},
        {"this unit renamed", [&] { return controller->pipeline().documents().editorSession().apply(RenameUnitEdit(unitId, "Squad Venatus")); }, true},
    };
    // The cases build on each other in one list: the title checked after the loop comes from the
    // third, the name on the unit's card from the fourth.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const int before = editor_->redraws();
        waitFor(c.edit());
        processEvents();
        // Asks whether there was a redraw at all, not how many. A change that leads to two redraws
        // still passes where one is expected, while a single one fails where none is.
        EXPECT_EQ(editor_->redraws() > before, c.redrawn) << "walked " << editor_->redraws() - before << " times";
    }
    // Renaming the list redrew no rows, yet the title has to show the new name: the bar follows
    // the list separately from the page below it.
    EXPECT_EQ(editor_->titleText(), QStringLiteral("Ultramarines")) << "the bar names the list";
    auto* header = editor_->body()->findChild<CollapsibleCard*>(QStringLiteral("unitHeaderCard"));
    ASSERT_NE(header, nullptr);
    EXPECT_TRUE(header->headerButton()->text().contains(QStringLiteral("Squad Venatus"))) << header->headerButton()->text().toStdString();
    // The controls drawn before the changes that left the rows alone still edit the unit.
    EXPECT_TRUE(raiseAndLower());
}

TEST_F(UnitEditorTest, AnEditElsewhereInTheUnitKeepsTheLoadoutTableAndItStillActs) {
    TALLYHORN_REQUIRE_GAME_DATA(dir, "wh40k-10e");
    install(dir, "wh40k-10e");
    resizeWindow(1280, 900);
    ASSERT_NE(newList("wh40k-10e", "Imperium - Space Marines"), nullptr);
    // What the stack's table shows, from the rules' side.
    const auto loadoutOf = [this](const std::string& stackId) {
        // Writes the stack's count and then each slot's label model by model: 2 models with A and
        // B in a slot "k" give "2|k:A|k:B". Equal strings therefore mean the same loadout in the
        // same places. A stack that no longer exists gives an empty string.
        std::string out;
        Selection* stack = findById(unit(), stackId);
        if (!stack) return out;
        out = std::to_string(stack->number);
        for (const auto& slot : ModelLoadoutArrangement::loadoutSlots(*stack))
            for (std::int64_t m = 0; m < stack->number; ++m) out += "|" + slot.key + ":" + slot.cellLabel(m);
        return out;
    };
    EXPECT_TRUE(findUnit([&] {
        auto* area = editor_->findChild<QScrollArea*>(QStringLiteral("editSelectionBody"));
        for (auto* table : editor_->body()->findChildren<ModelLoadoutTable*>()) {
            const std::string stackId = table->objectName().mid(8).toStdString();
            if (!findById(unit(), stackId)) continue;
            table->findChild<QPushButton*>(QStringLiteral("loadoutHeader"))->click();
            processEvents();
            // Looked up again because the click on its header may have redrawn the page. The
            // QPointers on the table and its cells turn null if a later edit deletes them, which
            // is how a rebuild is noticed.
            QPointer<ModelLoadoutTable> kept = editor_->body()->findChild<ModelLoadoutTable*>(q("loadout_" + stackId));
            if (!kept) continue;
            std::vector<QPointer<QWidget>> cells;
            for (auto* cell : kept->findChildren<QToolButton*>())
                if (cell->objectName().startsWith(QStringLiteral("loadoutCell:"))) cells.emplace_back(cell);
            if (cells.empty()) continue;
            // A stepper of the unit outside the stack's row.
            for (OptionTile* t : tiles(QStringLiteral("stepper"))) {
                auto* plus = t->findChild<QToolButton*>(QStringLiteral("optionPlus"));
                // A stepper whose row contains the table belongs to the stack itself, and one
                // inside the table acts on its contents. Either could alter the loadout, and the
                // test is about an edit elsewhere.
                if (!plus || !plus->isEnabled() || t->isAncestorOf(kept) || kept->isAncestorOf(t)) continue;
                const std::string loadout = loadoutOf(stackId);
                const std::string start = signature(unit());
                area->ensureWidgetVisible(plus);
                processEvents();
                // Clicked as a player would, so a button that is covered or out of reach is not
                // used and the next stepper gets its turn.
                if (!clickAsPlayer(plus)) continue;
                processEvents();
                // The edit is of use only if it changed the unit and left this stack's loadout
                // alone. After a refused click, or one that reached the stack, another stepper is
                // tried.
                if (signature(unit()) == start || loadoutOf(stackId) != loadout) continue;
                EXPECT_TRUE(kept && kept->isVisible()) << "the table was built anew";
                for (const auto& cell : cells) EXPECT_TRUE(cell && cell->isVisible()) << "a cell of the table was built anew";
                if (!kept) return true;
                EXPECT_TRUE(kept->state().expanded);
                // Its actions reach the stack as the edit left it.
                auto* concentrate = kept->findChild<QPushButton*>(QStringLiteral("loadoutAction:Concentrate"));
                EXPECT_NE(concentrate, nullptr);
                if (!concentrate) return true;
                area->ensureWidgetVisible(concentrate);
                processEvents();
                EXPECT_TRUE(clickAsPlayer(concentrate)) << "the table's action is covered";
                processEvents();
                Selection* stack = findById(unit(), stackId);
                EXPECT_NE(stack, nullptr);
                if (!stack) return true;
                ModelLoadoutTable* live = editor_->body()->findChild<ModelLoadoutTable*>(q("loadout_" + stackId));
                EXPECT_NE(live, nullptr);
                if (live) {
                    // Either status is accepted, as concentrating may end in the same order the
                    // automatic arrangement gives. What counts is that the table and the rules'
                    // side agree.
                    EXPECT_EQ(live->statusText(), ModelLoadoutArrangement::isArranged(*stack) ? QStringLiteral("Arranged") : QStringLiteral("Automatic"));
                }
                expectEngineAgrees("concentrated after another edit");
                return true;
            }
        }
        return false;
    }, 200)) << "no unit with a loadout table and another option to raise";
}

TEST_F(UnitEditorTest, EditsOfEleventhEditionUnitsMatchTheRulesEngine) {
    TALLYHORN_REQUIRE_GAME_DATA(dir, "wh40k-11e");
    install(dir, "wh40k-11e");
    runEdits("wh40k-11e", "Imperium - Adepta Sororitas");
}

TEST_F(UnitEditorTest, AnIncompleteWorkingStateIsLoadedFromTheListInTheArguments) {
    TALLYHORN_REQUIRE_GAME_DATA(dir, "wh40k-10e");
    install(dir, "wh40k-10e");
    auto list = newList("wh40k-10e", "Imperium - Space Marines");
    // With no unit selected the working state is incomplete, although the list is still in the
    // pipeline. That is what sends the screen to the list in its arguments.
    controller->pipeline().documents().editorSession().clearSelection();
    // Set up before the screen is made: loading begins in the constructor, and lines logged there
    // would otherwise be missed.
    LogCapture log;
    // Made directly, not through a route. The window is its parent and deletes it in TearDown.
    auto* screen = new EditSelectionScreen(QVariantMap{{QStringLiteral("armyList"), armyListArgument(list)}}, true, window_.get());
    EXPECT_TRUE(screen->isLoading());
    waitFor(screen->loaded());
    EXPECT_FALSE(screen->isFailed());
    EXPECT_FALSE(screen->isLoading());
    EXPECT_TRUE(log.contains("EditSelectionScreen: Missing required data, attempting to load..."));
    EXPECT_TRUE(log.contains("EditSelectionScreen: Loading data for army list: Unit editor test"));
    EXPECT_TRUE(log.contains("EditSelectionScreen: Data loading completed"));
    ASSERT_NE(current(), nullptr);
    EXPECT_EQ(current()->id, list->id);
    // Loading chooses no unit: the page shows what the controller holds, here nothing.
    EXPECT_EQ(controller->pipeline().rulesState().selectedSelection(), nullptr);
    EXPECT_TRUE(screen->body()->findChildren<OptionTile*>().isEmpty());
}

// An editor that loads its list's data over the data in use builds no index: the load keeps the
// model, and the index current for it stands.
TEST_F(UnitEditorTest, AnEditorLoadingTheDataInUseBuildsNoIndex) {
    TALLYHORN_REQUIRE_GAME_DATA(dir, "wh40k-10e");
    install(dir, "wh40k-10e");
    auto list = newList("wh40k-10e", "Imperium - Space Marines");
    controller->pipeline().documents().editorSession().clearSelection();
    SharedEntryIndex& index = controller->pipeline().rulesState().rules().index();
    // Brings the index up to date first, so the count read next is a settled starting point and a
    // build during the load can only come from the editor.
    index.populateSharedSelectionEntries();
    const std::uint64_t built = index.buildCount();
    const SharedList<SelectionEntry> entries = controller->pipeline().rulesState().sharedData().sharedSelectionEntries;
    auto* screen = new EditSelectionScreen(QVariantMap{{QStringLiteral("armyList"), armyListArgument(list)}}, true, window_.get());
    waitFor(screen->loaded());
    EXPECT_FALSE(screen->isFailed());
    EXPECT_EQ(index.buildCount(), built) << "the editor built the index again";
    // The two checks complement each other: the counter notices a rebuild, the identity a list
    // that was exchanged for another with the same contents.
    EXPECT_EQ(controller->pipeline().rulesState().sharedData().sharedSelectionEntries.identity(), entries.identity());
}

TEST_F(UnitEditorTest, AnEmbeddedEditorWithoutAListSaysSoAndStays) {
    LogCapture log;
    // No list was created in this test, so neither the empty argument nor the controller offers
    // anything to load from.
    auto* screen = new EditSelectionScreen(QVariant(), true, window_.get());
    screen->show();
    waitFor(screen->loaded());
    EXPECT_TRUE(screen->isFailed());
    auto* text = screen->findChild<QLabel*>(QStringLiteral("editSelectionFailed"));
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->text(), QStringLiteral("This unit could not be opened."));
    EXPECT_TRUE(text->isVisibleTo(screen));
    EXPECT_TRUE(log.contains("EditSelectionScreen: No arguments provided"));

    // A map without "armyList" is refused like a list whose id is empty.
    auto* mapped = new EditSelectionScreen(QVariantMap{{QStringLiteral("other"), 1}}, true, window_.get());
    waitFor(mapped->loaded());
    EXPECT_TRUE(mapped->isFailed());
    EXPECT_TRUE(log.contains("EditSelectionScreen: Invalid or missing army list in arguments"));
}

// An editor made before it has a place (as a route or a pane makes it) shows every row the
// moment it is shown there, with each control where the row's width puts it.
TEST_F(UnitEditorTest, AnEditorMadeBeforeItsPlaceShowsEveryRowOnItsFirstFrame) {
    TALLYHORN_REQUIRE_GAME_DATA(dir, "wh40k-10e");
    install(dir, "wh40k-10e");
    newList("wh40k-10e", "Imperium - Space Marines");
    std::optional<SelectionEntry> squad;
    for (const auto& e : unitEntries())
        if (!squad && e.name == "Intercessor Squad") squad = e;
    ASSERT_TRUE(squad);
    ASSERT_NE(openUnit(*squad), nullptr);
    // Lists the tiles in the order of the widget tree and, with `withPlaces`, adds on which side
    // the control stands. Visibility is asked relative to the screen, so tiles folded away inside
    // it are left out, whether or not the screen itself is on show.
    const auto rows = [](QWidget* screen, bool withPlaces) {
        QStringList out;
        for (auto* t : screen->findChildren<OptionTile*>())
            if (t->isVisibleTo(screen))
                out << t->objectName() + (withPlaces ? (t->controlBelowName() ? QStringLiteral("|below") : QStringLiteral("|right")) : QString());
        return out;
    };
    const QStringList shown = rows(editor_, false);
    ASSERT_FALSE(shown.isEmpty());

    // Built with no parent, no size and no arguments. It can load all the same, because openUnit
    // left the list and the selected unit in the controller.
    auto* early = new EditSelectionScreen(QVariant(), false);
    waitFor(early->loaded());
    // The same parent and geometry as the open editor give the rows the same widths, so the place
    // of each control can be compared one to one.
    early->setParent(editor_->parentWidget());
    early->setGeometry(editor_->geometry());
    early->show();
    // Nothing has run between the show and this look: no frame could come first.
    EXPECT_EQ(rows(early, false), shown);
    processEvents();
    // The sides of the controls are compared after the event loop has run, while the rows
    // themselves had to be complete before it.
    EXPECT_EQ(rows(early, true), rows(editor_, true));
    delete early;
}

// Dispositions that arrive only when the test lets them (at once while `answerAtOnce`, unrecorded).
class HeldDispositions : public DetachmentDispositions {
public:
    // A look-up held back adds one entry to `names` and one to `pending`; one answered at once
    // adds to neither. resolveAll empties `pending` but not `names`, so the latter records the
    // held look-ups of the whole test.
    Future<std::vector<std::string>> dispositionsForDetachment(std::string name, DispositionQuery) override {
        if (answerAtOnce) return Future<std::vector<std::string>>::ready(std::vector<std::string>{"Disp A", "Disp B"});
        names.push_back(name);
        pending.emplace_back();
        return pending.back().future();
    }
    // The promise is taken out of the queue before it is answered, because an answer may prompt
    // new look-ups that append to `pending` meanwhile. The loop runs until the queue is empty, so
    // those are answered in the same call.
    void resolveAll() {
        while (!pending.empty()) {
            Promise<std::vector<std::string>> p = pending.front();
            pending.erase(pending.begin());
            p.setValue(std::vector<std::string>{"Disp A", "Disp B"});
        }
    }
    bool answerAtOnce = false;
    std::vector<std::string> names;
    std::vector<Promise<std::vector<std::string>>> pending;
};

class DispositionTest : public UnitEditorTest {
protected:
    // The same object for the controller and the registry, so what the test holds back or releases
    // applies to both.
    std::shared_ptr<DetachmentDispositions> dispositions() override { return held; }
    std::shared_ptr<HeldDispositions> held = std::make_shared<HeldDispositions>();
};

TEST_F(DispositionTest, DetachmentChoicesShowTheirDispositionsOnceLookedUpAndTheChosenOneSetsTheList) {
    TALLYHORN_REQUIRE_GAME_DATA(dir, "wh40k-11e");
    install(dir, "wh40k-11e");
    // The new list has its detachment: the look-ups of its creation are answered as they come.
    held->answerAtOnce = true;
    newList("wh40k-11e", "Imperium - Adepta Sororitas");
    processEvents();
    // From here on look-ups wait for resolveAll, so the page can first be examined without its
    // answers.
    held->answerAtOnce = false;
    ASSERT_NE(openDetachment(), nullptr);
    EXPECT_EQ(editor_->body()->findChild<QWidget*>(QStringLiteral("unitHeaderCard")), nullptr);
    auto subtitles = editor_->body()->findChildren<QWidget*>(QStringLiteral("dispositionSubtitle"));
    // At least two rows are needed: one for the detachment the list already has and another to
    // choose later.
    ASSERT_GE(subtitles.size(), 2);
    // Counts the lines that are shown for one disposition, whose name is part of the object name.
    // Radio buttons and plain lines are named alike, so both kinds are counted.
    auto lines = [&](const QString& name) {
        int n = 0;
        for (auto* w : editor_->body()->findChildren<QWidget*>(QStringLiteral("dispositionLine:") + name))
            if (w->isVisibleTo(editor_->body())) ++n;
        return n;
    };
    EXPECT_EQ(lines(QStringLiteral("Disp A")), 0);
    ASSERT_FALSE(held->names.empty());
    held->resolveAll();
    processEvents();
    // Shown without any user action, one line per detachment, plain text while not chosen.
    subtitles = editor_->body()->findChildren<QWidget*>(QStringLiteral("dispositionSubtitle"));
    // The fake gives the same two dispositions for each detachment, so there must be exactly as
    // many "Disp A" lines as there are rows with a subtitle.
    EXPECT_EQ(lines(QStringLiteral("Disp A")), subtitles.size());
    std::set<std::string> unique(held->names.begin(), held->names.end());
    EXPECT_EQ(unique.size(), held->names.size()) << "a detachment was looked up twice";

    // Radio lines exactly under the chosen detachments; plain lines under the others.
    auto tileOf = [](QWidget* w) {
        OptionTile* tile = nullptr;
        for (; w && !tile; w = w->parentWidget()) tile = qobject_cast<OptionTile*>(w);
        return tile;
    };
    auto chosenNames = [&] {
        const auto names = detachment_utils::selectedDetachmentNames(*current());
        return std::set<std::string>(names.begin(), names.end());
    };
    auto radiosOf = [&](OptionTile* tile) { return tile->findChildren<QRadioButton*>().size(); };
    OptionTile* unchosen = nullptr;
    for (QWidget* sub : editor_->body()->findChildren<QWidget*>(QStringLiteral("dispositionSubtitle"))) {
        OptionTile* tile = tileOf(sub);
        ASSERT_NE(tile, nullptr);
        // The list itself says which detachments are chosen, and a row must have radio buttons
        // exactly when its name is among them. A row with too many is caught as well as one with
        // too few.
        const bool chosen = chosenNames().count(tile->nameLabel()->text().toStdString()) > 0;
        EXPECT_EQ(radiosOf(tile) > 0, chosen) << tile->nameLabel()->text().toStdString();
        // Keeps the first row that is not chosen and has a tick box, since the next step is to
        // choose it by a click.
        if (!chosen && !unchosen && tile->findChild<QCheckBox*>(QStringLiteral("optionCheck"))) unchosen = tile;
    }
    ASSERT_NE(unchosen, nullptr);
    const QString name = unchosen->nameLabel()->text();
    unchosen->findChild<QCheckBox*>(QStringLiteral("optionCheck"))->click();
    processEvents();
    // Choosing a detachment may start look-ups, and this fixture holds them back. They are
    // released before the radio buttons are read.
    held->resolveAll();
    processEvents();
    EXPECT_TRUE(chosenNames().count(name.toStdString()));
    QRadioButton* second = nullptr;
    // Searched anew on each use, because both the tick and the choice of a disposition redraw the
    // rows. The detachment's name picks the row, as each row has a line for "Disp B".
    auto findSecond = [&] {
        for (QWidget* sub : editor_->body()->findChildren<QWidget*>(QStringLiteral("dispositionSubtitle")))
            if (OptionTile* tile = tileOf(sub); tile && tile->nameLabel()->text() == name && tile->isVisibleTo(editor_->body()))
                return sub->findChild<QRadioButton*>(QStringLiteral("dispositionLine:Disp B"));
        return static_cast<QRadioButton*>(nullptr);
    };
    second = findSecond();
    ASSERT_NE(second, nullptr);
    // The second disposition is used so that the click makes a difference even if the first was
    // taken on its own. When the list already has "Disp B" the click is left out and the end state
    // alone is checked.
    if (current()->disposition != "Disp B") {
        EXPECT_FALSE(second->isChecked());
        second->click();
        processEvents();
    }
    ASSERT_TRUE(current()->disposition.has_value());
    EXPECT_EQ(*current()->disposition, "Disp B");
    second = findSecond();
    ASSERT_NE(second, nullptr);
    EXPECT_TRUE(second->isChecked());
    expectEngineAgrees("disposition chosen");
}

// Without any reference data the game data names each detachment's dispositions: the chosen
// detachment offers them, and picking one clears the missing-disposition violation.
class GameDataDispositionTest : public UnitEditorTest {
protected:
    std::shared_ptr<DetachmentDispositions> dispositions() override { return std::make_shared<DetachmentDispositions>(); }
};

TEST_F(GameDataDispositionTest, WithoutTheReferenceTheGameDataOffersTheDispositions) {
    TALLYHORN_REQUIRE_GAME_DATA(dir, "wh40k-11e");
    install(dir, "wh40k-11e");
    newList("wh40k-11e", "Imperium - Adepta Sororitas");
    const std::string missing = "A disposition must be selected (exactly one per army).";
    auto hasMissing = [&] {
        for (const auto& v : controller->pipeline().constraintViolations.value())
            if (v.message == missing) return true;
        return false;
    };
    ASSERT_NE(openDetachment(), nullptr);
    waitFor(controller->pipeline().openForEdit(current()));
    processEvents(50);
    const auto chosen = detachment_utils::selectedDetachmentNames(*current());
    ASSERT_EQ(chosen.size(), 1u);
    // The violation is demanded only while the list has no disposition; one that came with the new
    // list makes it rightly absent.
    if (!current()->disposition) {
        EXPECT_TRUE(hasMissing());
    }
    QList<QRadioButton*> radios;
    // The offers may arrive some turns of the event loop later, hence the polling for up to five
    // seconds. `radios` is filled again in each round, so at the end it holds the buttons found
    // last.
    EXPECT_TRUE(waitUntil([&] {
        radios = editor_->body()->findChildren<QRadioButton*>();
        return !radios.isEmpty();
    }, std::chrono::seconds(5))) << "no disposition offered for " << chosen.front();
    ASSERT_FALSE(radios.isEmpty());
    // Prefers a button that is not ticked, so the click changes something; with a single
    // disposition already ticked, the first one has to do. Its text is copied before the click, as
    // the redraw may delete the button.
    QRadioButton* pick = nullptr;
    for (auto* r : radios)
        if (!r->isChecked()) pick = r;
    if (!pick) pick = radios.front();
    const QString picked = pick->text();
    saveScreenshot(editor_, "unit_editor_dispositions_from_game_data");
    pick->click();
    processEvents(50);
    EXPECT_TRUE(waitUntil([&] { return current()->disposition && q(*current()->disposition) == picked; }, std::chrono::seconds(5)));
    // Violations are read after the pipeline has gone through the list once more, so they reflect
    // the disposition just chosen.
    waitFor(controller->pipeline().openForEdit(current()));
    EXPECT_FALSE(hasMissing());
}

// ---- Option edits on small trees -----------------------------------------------------------------

class OptionEditsTest : public UnitEditorTest {};

TEST_F(OptionEditsTest, MinusLowersTheGearOfBundlesButNotOfNamesThatMerelyHoldAnd) {
    struct Case {
        const char* name;
        const char* type;
        bool lowers;
    };
    // In an upgrade's name the separate word "and" or a "&" marks a bundle, whereas the same
    // letters inside "Commander" or "Standard" do not. The "model" case lowers its gear without
    // such a name.
    const Case cases[] = {
        {"Company Commander", "upgrade", false}, {"Chapter Standard", "upgrade", false}, {"Sergeant and 4 Marines", "upgrade", true},
        {"Gun Drone", "upgrade", true},         {"Plasma & Melta", "upgrade", true},   {"Intercessor", "model", true},
    };
    // The option stands at 3, with three children of one group at 3, 2 and 1. Where the gear is
    // lowered, the option goes to 2, "Weapon upgrade" follows it to 2, "Pistol" steps down to 1
    // and "Blade" reaches 0 and is removed, which leaves two children. Otherwise the option alone
    // drops to 2.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Selection top("unit-1", "Squad", "unit-entry", 1);
        auto& option = top.addChild(std::make_unique<Selection>("opt-1", c.name, "unit-entry::opt", 3));
        auto& upgrade = option.addChild(std::make_unique<Selection>("g-1", "Weapon upgrade", "opt::w1", 3));
        upgrade.entryGroupId = "grp";
        auto& grouped = option.addChild(std::make_unique<Selection>("g-2", "Pistol", "opt::w2", 2));
        grouped.entryGroupId = "grp";
        auto& single = option.addChild(std::make_unique<Selection>("g-3", "Blade", "opt::w3", 1));
        single.entryGroupId = "grp";
        SelectionEntry entry("opt", c.name, false, c.type);
        int handed = 0;
        // The callback stands where the controller's follow-up would be. It must be handed the
        // parent exactly once per edit, and as it changes nothing, the tree below shows the edit
        // by itself.
        UnitOptionEdits edits(controller->pipeline().rulesState(), top, [&](Selection& parent, bool) {
            EXPECT_EQ(&parent, &top);
            ++handed;
        });
        edits.handleRemove(entry, top, nullptr);
        EXPECT_EQ(handed, 1);
        EXPECT_EQ(option.number, 2);
        if (c.lowers) {
            ASSERT_EQ(option.children().size(), 2u);
            EXPECT_EQ(option.children()[0]->number, 2);  // "upgrade" follows the new count
            EXPECT_EQ(option.children()[1]->number, 1);  // loses the step
        } else {
            ASSERT_EQ(option.children().size(), 3u);
            EXPECT_EQ(option.children()[0]->number, 3);
            EXPECT_EQ(option.children()[1]->number, 2);
            EXPECT_EQ(option.children()[2]->number, 1);
        }
    }
}

TEST_F(OptionEditsTest, MinusOnTheLastOneRemovesEveryChildOfThatOptionAndSupplyLimitStepsBy50) {
    Selection top("unit-1", "Force", "unit-entry", 1);
    top.addChild(std::make_unique<Selection>("a", "Supply Limit", "unit-entry::supply", 100));
    // An empty callback is accepted, so there is no follow-up here to merge or correct the tree
    // after an edit.
    UnitOptionEdits edits(controller->pipeline().rulesState(), top, {});
    SelectionEntry supply("supply", "Supply Limit", false, "upgrade");
    // The count goes from 100 to 50, back to 100, down to 50 again, and the last step leaves
    // nothing, so the selection is taken out of the tree.
    edits.handleRemove(supply, top, nullptr);
    ASSERT_EQ(top.children().size(), 1u);
    EXPECT_EQ(top.children()[0]->number, 50);
    edits.handleAdd(supply, top, nullptr);
    EXPECT_EQ(top.children()[0]->number, 100);
    edits.handleRemove(supply, top, nullptr);
    edits.handleRemove(supply, top, nullptr);
    EXPECT_TRUE(top.children().empty());

    // Two copies of one option (same path key) go together; another option stays.
    top.addChild(std::make_unique<Selection>("b1", "Bolter", "unit-entry::bolter", 1));
    top.addChild(std::make_unique<Selection>("b2", "Bolter", "unit-entry::bolter", 1));
    top.addChild(std::make_unique<Selection>("c", "Knife", "unit-entry::knife", 1));
    SelectionEntry bolter("bolter", "Bolter", false, "upgrade");
    edits.handleRemove(bolter, top, nullptr);
    ASSERT_EQ(top.children().size(), 3u);  // 2 in total, one step less; the controller merges them
    // Two copies of 1 make 2, and one step less makes 1. Both copies are still in the tree at this
    // point, one of them used up, so the sum is checked and not which copy gave way.
    EXPECT_EQ(top.children()[0]->number + top.children()[1]->number, 1);
    // The total falls from 1 to 0, and both copies go together. "Knife" has a different entry path
    // and is left.
    edits.handleRemove(bolter, top, nullptr);
    ASSERT_EQ(top.children().size(), 1u);
    EXPECT_EQ(top.children()[0]->name, "Knife");
}

TEST_F(OptionEditsTest, ANarrowTitlePutsTheControlUnderTheName) {
    struct Case {
        int threshold;
        int width;
        bool below;
    };
    // Below once the threshold exceeds 0.45 of the title's width.
    const Case cases[] = {{104, 200, true}, {104, 260, false}, {24, 50, true}, {24, 60, false}, {0, 40, false}};
    // Worked through: 0.45 x 200 = 90 is less than 104, so the control goes below, while 0.45 x
    // 260 = 117 leaves it beside the name. Likewise 22.5 is less than 24 but 27 is not, and a
    // threshold of 0 cannot exceed a positive width.
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.threshold) + " at " + std::to_string(c.width));
        OptionTile tile(QStringLiteral("Heavy bolter"), false);
        tile.setControl(new QLabel(QStringLiteral("1")), c.threshold);
        tile.layoutTitleFor(c.width);
        EXPECT_EQ(tile.controlBelowName(), c.below);
    }
}

TEST(UnitEditorProfiles, StatBlocksComeInRankOrderWithChildrenAfterParentsAndTheUnitFirst) {
    auto profile = [](std::string id, std::string name, std::string type) {
        Profile p;
        p.id = std::move(id);
        p.name = std::move(name);
        p.typeName = std::move(type);
        return p;
    };
    const std::vector<Profile> input = {
        profile("1", "Damaged: 1-5 wounds", "Abilities"), profile("2", "Leader", "Abilities"),
        profile("3", "Storm bolter", "Ranged Weapons"),   profile("4", "Invulnerable Save 4+", "Abilities"),
        profile("5", "Ranged Weapons", "Weapon Group"),   profile("6", "Squad", "Unit"),
        profile("3", "Storm bolter", "Ranged Weapons"),
    };
    // Reports whether one of the profiles bears the unit's own name. "SQUAD" finds "Squad", so the
    // comparison ignores case.
    bool own = false;
    std::vector<std::string> names;
    for (const auto& p : ProfileOrder::arrange(input, "SQUAD", &own)) names.push_back(p.name);
    EXPECT_TRUE(own);
    // "Storm bolter" was given twice under the id "3" and comes out once, right after "Ranged
    // Weapons", the group named like its type. The unit's own profile leads although it came
    // sixth, and the "Damaged" ability goes from first to last.
    const std::vector<std::string> expected = {"Squad", "Invulnerable Save 4+", "Ranged Weapons", "Storm bolter", "Leader",
                                               "Damaged: 1-5 wounds"};
    EXPECT_EQ(names, expected);
    // `own` still holds true from the first call, so this also shows that arrange writes false and
    // does not just leave the value alone.
    ProfileOrder::arrange(input, "Somebody else", &own);
    EXPECT_FALSE(own);
}

TEST(UnitEditorPaths, GroupPathsMatchOnTheirTails) {
    struct Case {
        const char* stored;
        const char* group;
        bool exact;
        bool qualifies;
    };
    // Read as stored path, group path, exact match, match as qualifier. "a::g1::g2" ends in
    // "g1::g2", so both hold; "g1::g2" merely passes through "g1", so it qualifies without being
    // exact. "g1::x::g2" has a gap, "g2" is in the middle of the last group and not its tail, and
    // empty paths match nothing.
    const Case cases[] = {
        {"g1", "g1", true, true},          {"p::g1", "g1", true, true},        {"g1", "p::g1", true, true},
        {"g1::g2", "g1", false, true},     {"a::g1::g2", "g1::g2", true, true}, {"g1::x::g2", "g1::g2", false, false},
        {"", "g1", false, false},          {"g1", "", false, false},            {"::", "g1", false, false},
        {"g2", "g1::g2::g3", false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.stored) + " in " + c.group);
        EXPECT_EQ(storageInExactGroup(c.stored, c.group), c.exact);
        EXPECT_EQ(qualifierInStoragePath(c.stored, c.group), c.qualifies);
    }
    // Special groups rank 1 to 3 by their exact name. Upper and lower case count, so "warlord"
    // gets 0 like a name without a rank.
    EXPECT_EQ(optionRank("Warlord"), 1);
    EXPECT_EQ(optionRank("Enhancements"), 2);
    EXPECT_EQ(optionRank("Crusade Upgrades"), 3);
    EXPECT_EQ(optionRank("warlord"), 0);
    // Only a whole word counts: "and" is found between spaces but not within "Commander" or
    // "Standard".
    EXPECT_TRUE(containsWord("Sergeant and Marines", "and"));
    EXPECT_FALSE(containsWord("Commander", "and"));
    EXPECT_FALSE(containsWord("Standard Bearer", "and"));
}

// A signed-in account, so that the controller makes a list sync service.
class SignedInAccount : public AccountSession {
public:
    std::optional<AccountUser> currentUser() const override { return AccountUser{"u1", false}; }
};

// A list sync that only raises its flags when the test says so.
class FlagSync : public ListSync, public ListSyncEditing {
public:
    // Reports at once that nothing changed, so an edit or a save in the test does no syncing and
    // the flags move only when the test sets them.
    Future<SyncResult> syncSingleListOnly(std::string) override { return Future<SyncResult>::ready(SyncResult::noChange); }
    RxValueCell<bool>* syncCompletedFlag() override { return &completed; }
    RxValueCell<bool>* listsChangedFlag() override { return &changed; }
    // The getters hand out pointers to these cells, so the object must outlive those who listen to
    // them; the fixture's shared pointer keeps it alive.
    RxValueCell<bool> completed{false};
    RxValueCell<bool> changed{false};
};

class UnitEditorSyncTest : public UnitEditorTest {
protected:
    // The base has already built a controller without an account. It is taken out of the registry
    // and replaced by one with an account and a sync factory, while the screens registered by the
    // base stay. The sync service is waited for, so it exists before an editor opens.
    void SetUp() override {
        UnitEditorTest::SetUp();
        ServiceRegistry::shared().remove<AppController>();
        AppController::Dependencies deps = services.dependencies();
        deps.account = std::make_shared<SignedInAccount>();
        // Hands out the fixture's own FlagSync, so a flag raised in the test is the one the
        // controller's sync service shows.
        deps.syncFactory = [this](const AccountUser&) { return sync; };
        controller = std::make_shared<AppController>(std::move(deps));
        ServiceRegistry::shared().put<AppController>(controller);
        waitFor(controller->syncLifecycle().initializeSyncServiceIfNeeded());
    }
    std::shared_ptr<FlagSync> sync = std::make_shared<FlagSync>();
};

TEST_F(UnitEditorSyncTest, ASyncThatMovedAListFlashesTheIconAndTheKeywordsCarryTheirTips) {
    TALLYHORN_REQUIRE_GAME_DATA(dir, "wh40k-10e");
    install(dir, "wh40k-10e");
    auto list = newList("wh40k-10e", "Imperium - Space Marines");
    ASSERT_NE(list, nullptr);
    std::optional<SelectionEntry> squad;
    for (const auto& e : unitEntries())
        if (!squad && e.name.find("Squad") != std::string::npos) squad = e;
    ASSERT_TRUE(squad);
    EditSelectionScreen* editor = openUnit(*squad);
    ASSERT_NE(editor, nullptr);
    EXPECT_FALSE(editor->syncFlash.value());
    sync->changed.set(true);
    // Read without a turn of the event loop in between, so the change must reach the editor during
    // set().
    EXPECT_TRUE(editor->syncFlash.value());
    EXPECT_TRUE(waitUntil([&] { return !sync->changed.value(); }, std::chrono::seconds(5))) << "the flag is put back";
    sync->completed.set(true);  // a sync that moved nothing does not flash the unit editor
    // The flash has to end by itself within the time limit, although the completed flag has been
    // raised in the meantime.
    EXPECT_TRUE(waitUntil([&] { return !editor->syncFlash.value(); }, std::chrono::seconds(5)));
    EXPECT_FALSE(editor->syncFlash.value());

    // Every keyword chip stands in its term tip, which stays silent outside Drumvale.
    auto* keywords = editor->body()->findChild<QWidget*>(QStringLiteral("keywordsCard"));
    ASSERT_NE(keywords, nullptr);
    const auto tips = keywords->findChildren<DruTermTip*>();
    EXPECT_FALSE(tips.empty());
    for (DruTermTip* tip : tips) EXPECT_FALSE(tip->hasTip());
}

TEST(SubfactionHostFactionPage, TheIntroductionShowsUnderTheHeadingOnceItArrivesAndOnlyWhenThereIsOne) {
    ArmyList list("l", "Host", "drumvale");
    auto force = std::make_shared<Force>("f", "Army", "c", "Iron Court", "1");
    auto host = std::make_unique<Selection>("h", "Force Options", "e", 1);
    // Taken before ownership moves to the force. The selection keeps its address, and the list
    // holds the force for the whole test, so the page can work on this pointer.
    Selection* hostRef = host.get();
    force->addSelection(std::move(host));
    list.addForce(force);
    struct Case {
        const char* name;
        std::function<Future<std::string>()> load;
        bool shown;
    };
    // Declared before the table because the case's lambda refers to it. It stays unanswered until
    // the loop reaches that case and sets it, once.
    Promise<std::string> late;
    const Case cases[] = {
        {"a text", [] { return Future<std::string>::ready("The *Iron Court* holds the passes."); }, true},
        {"arrives later", [&] { return late.future(); }, true},
        {"empty", [] { return Future<std::string>::ready("  "); }, false},
        {"fails", [] { return Future<std::string>::failed(std::make_exception_ptr(std::runtime_error("no side file"))); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string asked;
        SubfactionHostFactionDetails page(list, *hostRef, nullptr, [&](std::string faction) {
            asked = faction;
            return c.load();
        });
        // The page asks for the text while it is being constructed, and by "Iron Court", not by
        // the force's other name "Army".
        EXPECT_EQ(asked, "Iron Court");
        if (std::string(c.name) == "arrives later") {
            // The event loop runs with the answer still missing, which shows that the page puts up
            // no empty block in the meantime.
            processEvents(20);
            EXPECT_EQ(page.findChild<QWidget*>(QStringLiteral("factionIntroduction")), nullptr);
            late.setValue("Later words.");
        }
        processEvents(50);
        QWidget* intro = page.findChild<QWidget*>(QStringLiteral("factionIntroduction"));
        // A text of blanks alone counts as no introduction, and so does a failed load, whose error
        // must not leave the page.
        EXPECT_EQ(intro != nullptr, c.shown);
        if (intro) {
            auto* column = qobject_cast<QVBoxLayout*>(page.layout());
            ASSERT_NE(column, nullptr);
            // The faction's name has index 0 in the column, so 1 means that nothing stands between
            // it and the introduction, even one that arrived late.
            EXPECT_EQ(column->indexOf(intro), 1) << "right under the faction's name";
        }
    }
}

}  // namespace
}  // namespace tallyhorn::test
