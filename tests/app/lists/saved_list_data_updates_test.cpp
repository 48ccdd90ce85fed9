// The saved lists' data updates on their own, over stand-ins of the loaded game data and the edit
// pipeline and a real list store: refreshes queue one behind another, and a refresh recomputes
// the list under edit in place, the other lists aside, and leaves the lists of a catalogue that
// failed to load alone.
#include "app/lists/saved_list_data_updates.h"

#include "app/base/rx_value_cell.h"
#include "app/gamedata/data_update_gate.h"
#include "app/gamedata/game_data_loading.h"
#include "app/gamedata/game_data_test_support.h"
#include "app/lists/list_editing.h"
#include "app/lists/list_lifecycle.h"
#include "app/lists/list_store.h"
#include "app/lists/store_list_lifecycle.h"
#include "core/roster/army_list.h"
#include "core/roster/force.h"
#include "core/rules/rules_state.h"

#include <QtCore/QCoreApplication>

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <stdexcept>

namespace tallyhorn {
namespace {

using test::awaitFuture;

// The loaded game data: records the loads; a system's load waits for its promise when one is held.
class RecordingGameData : public GameDataLoading {
public:
    QStringList installedSystemNames() const override { return {}; }
    QString activeSystemId() const override { return {}; }
    // Records the key before looking for a held promise, so a load that is still waiting already
    // shows in systemLoads. A key that is not held completes at once.
    Future<void> loadGameSystem(QString key, GateContext) override {
        systemLoads.push_back(key);
        if (const auto it = held.find(key); it != held.end()) return it->second.future();
        return Future<void>::ready();
    }
    // The future succeeds even when cataloguesFail is set; the failure is told only through
    // catalogueLoadFailed, which the caller has to ask.
    Future<void> loadCatalogue(QString, QString catalogueName, GateContext) override {
        catalogueLoads.push_back(catalogueName);
        return Future<void>::ready();
    }
    bool catalogueLoadFailed() const override { return cataloguesFail; }
    RulesState& rulesState() override { return state; }

    // Keyed by the name passed to loadGameSystem, such as "army_main". The promise stays in the
    // map so that a test can settle it while the load waits.
    std::map<QString, Promise<void>> held;
    bool cataloguesFail = false;
    QStringList systemLoads, catalogueLoads;
    RulesState state;
};

// The edit pipeline: records which lists are recomputed where and handed to views.
class RecordingEditing : public ListEditing {
public:
    // Only notes the id; underEdit changes through putUnderEdit or by a test setting it directly.
    Future<void> openForEdit(std::shared_ptr<ArmyList> list, UpdateOptions) override {
        openedForEdit.push_back(list->id);
        return Future<void>::ready();
    }
    Future<void> recomputeOpenList(UpdateOptions) override { return Future<void>::ready(); }
    Future<bool> applyToList(const std::shared_ptr<ArmyList>&, ListEdit&) override { return Future<bool>::ready(false); }
    Future<bool> applyToListById(std::string, std::shared_ptr<ListEdit>, GateContext) override { return Future<bool>::ready(false); }
    std::shared_ptr<ArmyList> listUnderEdit() const override { return underEdit; }
    void putUnderEdit(std::shared_ptr<ArmyList> list) override { underEdit = std::move(list); }
    Future<void> applyToListUnderEdit(ListEdit&) override { return Future<void>::ready(); }
    std::shared_ptr<ArmyList> openList(const std::string&) const override { return nullptr; }
    // Leaves both the state and the list untouched, so the tests see which lists were sent here
    // and not what a recompute would give.
    void recomputeAside(std::unique_ptr<RulesState>&, const std::shared_ptr<ArmyList>& list, const UpdateOptions&) override {
        recomputedAside.push_back(list->id);
    }
    void showInViews(const std::shared_ptr<ArmyList>& list) override { shownInViews.push_back(list->id); }
    std::unique_ptr<RulesState> asideState(const std::shared_ptr<ArmyList>&) override { return std::make_unique<RulesState>(); }

    std::shared_ptr<ArmyList> underEdit;
    std::vector<std::string> openedForEdit, recomputedAside, shownInViews;
};

class SavedListDataUpdatesTest : public ::testing::Test {
protected:
    // Hands out pointers to the fixture's members, so the result must not outlive the fixture.
    // Errors go to the cell in lists, where the tests read them.
    SavedListDataUpdates makeUpdates() {
        SavedListDataUpdates::Dependencies deps;
        deps.gameData = &data;
        deps.lists = &lists;
        deps.editing = &editing;
        deps.errorMessage = &lists.errorMessage;
        return SavedListDataUpdates(std::move(deps));
    }
    // A saved list of the system directory and catalogue, listed in the store.
    void saveList(const std::string& id, const std::string& systemDir, const std::string& catalogue) {
        // The system id is the directory name up to the first underscore: "army_main" gives
        // "army", the id the tests refresh by, while the load is recorded under "army_main". A
        // name without an underscore is used whole.
        auto list = std::make_shared<ArmyList>(id, "List " + id, systemDir.substr(0, systemDir.find('_')));
        list->gameSystemName = systemDir;
        list->catalogue = catalogue;
        list->addForce(std::make_shared<Force>("f-" + id, "Army", "c-" + catalogue, catalogue, "1"));
        awaitFuture(lists.listStore().saveArmyList(list));
        // Reloads the store's lists after the save, so each new list is known there before a
        // refresh is asked for.
        awaitFuture(lists.listStore().loadArmyLists());
    }
    // Takes a copy, so the recorded order stays as it was.
    static std::vector<std::string> sorted(std::vector<std::string> ids) {
        std::sort(ids.begin(), ids.end());
        return ids;
    }

    // Declared before lists, so it is constructed before the store and destroyed after it.
    test::ScopedDataDirectory dataDir;
    RecordingGameData data;
    test::StoreListLifecycle lists;
    RecordingEditing editing;
};

// The first refresh waits on its system's load: the second, called meanwhile, loads nothing until
// the first has ended, and the first's failure does not stop it.
TEST_F(SavedListDataUpdatesTest, ARefreshQueuedBehindAnotherRunsAfterItEvenWhenItFails) {
    saveList("a1", "army_main", "Army Cat");
    saveList("n1", "navy_main", "Navy Cat");
    // Has to be in place before the refresh starts, because loadGameSystem looks for it at the
    // moment it is called.
    data.held.emplace("army_main", Promise<void>());
    SavedListDataUpdates updates = makeUpdates();

    const Future<void> first = updates.refreshGameSystemArmyLists("army");
    const Future<void> second = updates.refreshGameSystemArmyLists("navy");
    // The expected outcome is that nothing happens, so there is no future to wait on; the rounds
    // of the event loop give a second refresh that did not queue the chance to show itself.
    for (int i = 0; i < 20; ++i) QCoreApplication::processEvents();
    EXPECT_EQ(data.systemLoads, QStringList{"army_main"});
    EXPECT_FALSE(second.isReady());

    // Fails the first load while the second refresh is queued behind it. The exception's text, "no
    // such data", comes back at the end of the error message checked below.
    data.held.at("army_main").setError(std::make_exception_ptr(std::runtime_error("no such data")));
    awaitFuture(second);
    // Only the second refresh was awaited, so this shows that the first had ended by then as well.
    EXPECT_TRUE(first.isReady());
    EXPECT_EQ(data.systemLoads, (QStringList{"army_main", "navy_main"}));
    EXPECT_EQ(data.catalogueLoads, QStringList{"Navy Cat"}) << "the failed refresh loaded no catalogue";
    // Read after the second refresh succeeded, so this also shows that a later success does not
    // clear the earlier message.
    EXPECT_EQ(lists.errorMessage.value(), std::optional<QString>("Failed to refresh army lists: no such data"));
    // No list is under edit in this test, so "n1" goes aside; "a1" is absent because its system
    // never loaded.
    EXPECT_EQ(editing.recomputedAside, std::vector<std::string>{"n1"});
}

TEST_F(SavedListDataUpdatesTest, TheListUnderEditIsRecomputedInPlaceTheOthersAsideAndAFailedCatalogueLeavesThemAlone) {
    struct Case {
        const char* name;
        bool cataloguesFail;
        std::vector<std::string> openedForEdit, recomputedAside, shownInViews;
    };
    // "a1" is the list under edit and "a2" is not, so one is opened for edit, the other recomputed
    // aside, and both shown. "n1" belongs to another system and is expected nowhere in either
    // case.
    const std::vector<Case> cases = {
        {"catalogue loaded", false, {"a1"}, {"a2"}, {"a1", "a2"}},
        {"catalogue failed", true, {}, {}, {}},
    };
    saveList("a1", "army_main", "Army Cat");
    saveList("a2", "army_main", "Army Cat");
    saveList("n1", "navy_main", "Navy Cat");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears the records of the previous case by assigning into the same object, so its
        // address, which makeUpdates passes on, stays the same.
        editing = RecordingEditing();
        // A new object that shares only its id with the saved list, so the refresh has to
        // recognise it by id and not by pointer.
        editing.underEdit = std::make_shared<ArmyList>("a1", "List a1", "army");
        data.cataloguesFail = c.cataloguesFail;
        // Created anew for each case and before the refresh, so it catches that refresh's lines.
        test::CapturedLog log;
        SavedListDataUpdates updates = makeUpdates();
        awaitFuture(updates.refreshGameSystemArmyLists("army"));
        EXPECT_EQ(editing.openedForEdit, c.openedForEdit);
        EXPECT_EQ(editing.recomputedAside, c.recomputedAside);
        // Sorted because the order in which the lists reach the views is not part of what is
        // checked.
        EXPECT_EQ(sorted(editing.shownInViews), c.shownInViews);
        // The 2/2 counts "a1" and "a2" and leaves out "n1". Comparing with the flag also requires
        // the line to be absent when the catalogue did load.
        EXPECT_EQ(log.contains("Left 2/2 army lists untouched for army_main: their catalogue failed to load"), c.cataloguesFail);
    }
}

}  // namespace
}  // namespace tallyhorn
