// The application controller's jobs around the list under edit: hotfixes reaching saved lists
// through the update check, removed branches, the remote visibility checks at start, dispositions
// of 11th-edition lists, display categories, shared and public lists, the sort settings and the
// resume chain.
#include "app/shell/app_controller.h"
#include "app/shell/list_library.h"
#include "app/sync/sync_lifecycle.h"
#include "app/shell/list_document.h"
#include "app/shell/edit_session.h"
#include "core/edit/detail_edits.h"
#include "app/lists/list_store.h"
#include "app/settings/preference_store.h"
#include "core/rules/rules_state.h"
#include "app/account/account_session.h"
#include "app/lists/list_sync.h"
#include "app/export/integration_visibility_service.h"
#include "app/gamedata/data_version_reconcile.h"
#include "app/shell/rules_passes.h"
#include "app/reference/detachment_dispositions.h"
#include "app/account/secure_storage_service.h"
#include "app/social/public_list_ids.h"
#include "core/rules/constraint_violation.h"
#include "core/roster/army_list.h"
#include "core/roster/army_list_metadata.h"
#include "core/gamedata/game_system.h"
#include "core/rules/rules_host.h"

#include "app/gamedata/data_patch_service.h"
#include "app/gamedata/game_data_endpoints.h"
#include "app/settings/prefs.h"
#include "app/shell/controller_fixture.h"
#include "app/lists/saved_list_data_updates.h"
#include "app/base/service_registry.h"
#include "app/support/fake_clock.h"
#include "core/roster/army_list_parser.h"
#include "core/rules/rules_engine.h"
#include "support/add_unit.h"

#include <QtCore/QFile>
#include <QtCore/QFileInfo>

#include <gtest/gtest.h>

namespace tallyhorn {
namespace {

using test::awaitFuture;
using ControllerJobsTest = test::ControllerFixture;

// Gives the file's bytes, or an empty string when it cannot be opened, so a missing file and an
// empty one look the same to the caller. The checks below read lists back through it to see what
// was really written, not what a controller holds in memory.
std::string readFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll().toStdString() : std::string();
}

// ---- Hotfixes and removed branches through the update check --------------------------------

const std::map<QString, QByteArray> kArmyData = {
    {"Army.gst", R"(<gameSystem id="gs" name="Army" revision="1" xmlns="http://www.battlescribe.net/schema/gameSystemSchema">
  <costTypes><costType id="points" name="pts" defaultCostLimit="-1"/></costTypes>
  <forceEntries><forceEntry id="fe" name="Army"/></forceEntries>
</gameSystem>)"},
    {"Army Cat.cat", R"(<catalogue id="c1" name="Army Cat" revision="1" gameSystemId="gs" xmlns="http://www.battlescribe.net/schema/catalogueSchema">
  <entryLinks><entryLink id="l-u1" name="Trooper" targetId="u1" type="selectionEntry"/></entryLinks>
  <sharedSelectionEntries>
    <selectionEntry id="u1" name="Trooper" type="unit"><costs><cost name="pts" typeId="points" value="85"/></costs></selectionEntry>
  </sharedSelectionEntries>
</catalogue>)"}};

// Prices a list at 85, publishes a patch for the same entry, then runs the update check. The
// commit served for the repository stays the same throughout, so the hotfix is the one thing that
// can move the saved points.
TEST_F(ControllerJobsTest, APublishedHotfixChangesTheSavedListsPointsThroughTheUpdatePasses) {
    standIn.setBranch("BSData", "army", "main", {kArmyData, "801555bb361c7b144be35a6b7f183dedde103546"});
    awaitFuture(github.downloadAndCacheRepository(GateContext(), "BSData", "army", [](const std::string&) {}, "main"));

    // The probes replace the questions the patch service asks about its surroundings: patching is
    // enabled, and one system is installed. The installed name carries the branch (army_main)
    // while the patch further down names the system plainly (army), so the test also depends on
    // the two being matched.
    DataPatchService::Probes probes;
    probes.enabled = [] { return true; };
    probes.installedSystems = [] { return Future<std::vector<std::string>>::ready({"army_main"}); };
    DataPatchService patches(probes);
    DataPatchService::setInstance(&patches);
    // The instance is a global pointer to a local object. This guard is declared after that object
    // and so is destroyed before it, which clears the pointer while the service still exists, also
    // when an ASSERT leaves the test early.
    struct Uninstall {
        ~Uninstall() { DataPatchService::setInstance(nullptr); }
    } uninstall;

    // The system is loaded before its catalogue, and both before the roster is created, because
    // the roster needs a force entry from the loaded system and the unit comes from the
    // catalogue's links.
    auto controller = makeController();
    awaitFuture(controller->gameData().loadGameSystems());
    awaitFuture(controller->gameData().loadGameSystem("army_main"));
    awaitFuture(controller->gameData().loadCatalogue("army_main", "Army Cat"));
    controller->pipeline().rulesState().rules().index().populateSharedSelectionEntries(true);
    auto list = awaitFuture(controller->library().createRoster("Troop", "army", "Army Cat", controller->pipeline().rulesState().gameSystem()->forceEntries.front()));
    controller->pipeline().loadArmyList(list);
    test::addUnit(*controller, *list->forces().front(), controller->pipeline().rulesState().sharedData().selectionEntriesFromLinks.front());
    awaitFuture(controller->pipeline().openForEdit(list));
    // The 85 is the Trooper's cost from the catalogue above. It must be in place before the patch
    // is published, or the later change to 100 would prove nothing.
    ASSERT_EQ(list->points, 85);

    // Published after the list was priced and saved. The patch names entry u1 and its pts cost,
    // expects 85 there, as the catalogue has it, and puts 100 in its place.
    standIn.setRawFile(QString(GameDataEndpoints::releaseAccount()) + "/Tallyhorn-Releases/main/data_patches.json",
                       R"({"schemaVersion":1,"patches":[{"id":"hf-1","gameSystems":["army"],
                          "costs":[{"entryId":"u1","costName":"pts","expectedOldValue":"85","newValue":"100"}]}]})",
                       "\"p1\"");
    std::vector<std::string> progress;
    SavedListDataUpdates::Dependencies deps;
    deps.dataPatches = &patches;
    const auto results =
        awaitFuture(makeDataUpdates(*controller, deps)->checkAllGameSystemsForUpdates([&](const std::string& p) { progress.push_back(p); }));
    // No repository counts as updated, since no new commit was served; the progress text shows
    // that the hotfix step ran all the same.
    EXPECT_TRUE(results.updated.empty());
    EXPECT_NE(std::find(progress.begin(), progress.end(), "Applying data hotfixes..."), progress.end());

    // The new total has to reach both the list's file and the summary held by the list store. One
    // unit at the patched cost gives 100 in each.
    auto reread = ArmyListParser::parseArmyList(readFile(listDir() + "/" + QString::fromStdString(list->id) + ".xml"));
    EXPECT_EQ(reread.points, 100);
    ASSERT_EQ(controller->listStore().armyListMetadata().value().size(), 1u);
    EXPECT_EQ(controller->listStore().armyListMetadata().value()[0].points, 100);
}

TEST_F(ControllerJobsTest, ARemovedBranchWithoutItsMainBranchAsksForTheMainBranch) {
    // A record whose directory is gone counts as a removed branch.
    github.saveRepositoryInfo(RepositoryInfo::fromJson(
        {{"url", "https://github.com/BSData/army"}, {"lastDownloaded", "2026-01-01T00:00:00.000Z"}, {"lastCommitSha", "abc"},
         {"branch", "dev"}}));
    auto controller = makeController();
    auto list = std::make_shared<ArmyList>("l1", "Dev List", "army");
    list->gameSystemName = "army_dev";
    list->addForce(std::make_shared<Force>("f", "Army", "c1", "Army Cat", "1"));
    awaitFuture(controller->saveArmyList(list));
    awaitFuture(controller->listStore().loadArmyLists());
    // The removed branch is the one system known here, so its list has nowhere to move to. Adding
    // army_main to this value is what turns the case into the migration tested next.
    controller->gameData().gameSystems.set({"army_dev"});
    std::vector<QString> emitted;
    // The controller outlives this test's locals: the connection ends with them.
    QObject listening;
    QObject::connect(&controller->snackbars, &SnackbarRequests::requested, &listening,
                     [&](const SnackbarRequest& request) { emitted.push_back(request.title); });

    const auto results = awaitFuture(makeDataUpdates(*controller)->checkAllGameSystemsForUpdates());
    // Comparing the whole vector also checks the count: one notice for the branch and no other
    // snackbar during the update check.
    EXPECT_EQ(emitted, std::vector<QString>{"Branch Removed"});
    EXPECT_EQ(results.removedBranches, std::vector<std::string>{"army_dev"});
    ASSERT_TRUE(controller->snackbars.last());
    const SnackbarRequest& shown = *controller->snackbars.last();
    EXPECT_EQ(shown.title, "Branch Removed");
    EXPECT_EQ(shown.message,
              "The dev branch of army has been removed. Please download the main branch to continue using your army lists.");
    EXPECT_EQ(shown.duration, std::chrono::milliseconds(5000));
    EXPECT_EQ(shown.position, SnackbarRequest::Position::bottom);
    // The removed branch leaves the known systems, yet the list below keeps army_dev as its system
    // name, because it was not migrated. The user is asked to download the main branch instead.
    EXPECT_TRUE(controller->gameData().gameSystems.value().isEmpty());
    EXPECT_EQ(controller->listStore().armyListMetadata().value()[0].gameSystemName, "army_dev");
}

// With the main branch installed, the lists of a removed branch move to it: the open one in its
// document (the one copy the editor and its views show, and the one its save writes), a closed one
// in its file. No second copy of the open list is written beside the document's.
TEST_F(ControllerJobsTest, ARemovedBranchMovesTheOpenListInItsDocumentAndAClosedOneInItsFile) {
    // The record names a dev branch with no directory behind it, which is what makes the update
    // check treat the branch as removed.
    github.saveRepositoryInfo(RepositoryInfo::fromJson(
        {{"url", "https://github.com/BSData/army"}, {"lastDownloaded", "2026-01-01T00:00:00.000Z"}, {"lastCommitSha", "abc"},
         {"branch", "dev"}}));
    auto controller = makeController();
    // The two lists differ in id and name alone; what separates them later is that one is loaded
    // into the editor. Both are saved first, so both have a file and a summary on the old branch.
    for (const char* id : {"open", "closed"}) {
        auto list = std::make_shared<ArmyList>(id, std::string("Dev ") + id, "army");
        list->gameSystemName = "army_dev";
        list->addForce(std::make_shared<Force>("f", "Army", "c1", "Army Cat", "1"));
        awaitFuture(controller->saveArmyList(list));
    }
    awaitFuture(controller->listStore().loadArmyLists());
    // The copy read back by the store is the one opened, not the object built in the loop. The
    // identity checks below compare against this pointer.
    std::shared_ptr<ArmyList> open = awaitFuture(controller->listStore().loadFullArmyList("open"));
    controller->pipeline().loadArmyList(open);
    // Borrowing a document for a list that is already open must lead to the same list object,
    // otherwise the view and the editor could drift apart during the migration.
    const std::shared_ptr<ListDocument> view = controller->pipeline().documents().borrow(open);
    ASSERT_EQ(view->list(), open);
    controller->gameData().gameSystems.set({"army_dev", "army_main"});
    // Counts replacements of the list, not changes in general: moving the list in place may well
    // be announced as a change, but must not be announced as a new copy.
    int replaced = 0;
    QObject listening;
    QObject::connect(view.get(), &ListDocument::changed, &listening, [&](const EditChange& change) {
        if (change.kinds & EditChange::listReplaced) ++replaced;
    });

    const auto results = awaitFuture(makeDataUpdates(*controller)->checkAllGameSystemsForUpdates());
    EXPECT_EQ(results.removedBranches, std::vector<std::string>{"army_dev"});
    ASSERT_TRUE(controller->snackbars.last());
    EXPECT_EQ(controller->snackbars.last()->message,
              "The dev branch of army has been removed. Your army lists have been migrated to the main branch.");
    // One copy: the editor, the view and the document show the same list, moved in place.
    EXPECT_EQ(controller->pipeline().documents().editorListCell().value(), open);
    EXPECT_EQ(view->list(), open);
    // The migrated name is the plain army, without a branch suffix, although the installed main
    // branch is listed as army_main.
    EXPECT_EQ(open->gameSystemName, "army");
    EXPECT_EQ(replaced, 0) << "the open list was replaced by another copy";
    // The open list is saved through its document and the write may still be under way when the
    // update check returns, so its file is read after the store reports the saves settled.
    awaitFuture(controller->listStore().whenSavesSettled("open"));
    for (const char* id : {"open", "closed"}) {
        SCOPED_TRACE(id);
        EXPECT_EQ(ArmyListParser::parseArmyList(readFile(listDir() + "/" + id + ".xml")).gameSystemName, "army");
    }
    // The summaries must follow too. If they kept army_dev, the home list and the files would
    // disagree about the system.
    for (const auto& m : controller->listStore().armyListMetadata().value()) EXPECT_EQ(m.gameSystemName, "army") << m.id;
}

// ---- Data versions of a version-tracking game system -----------------------------------------

const std::map<QString, QByteArray> kDrumvaleData = {
    {"Drumvale.gst", R"(<gameSystem id="dv" name="Drumvale" revision="1" xmlns="http://www.battlescribe.net/schema/gameSystemSchema">
  <costTypes><costType id="points" name="pts" defaultCostLimit="-1"/></costTypes>
  <forceEntries><forceEntry id="fe" name="Warband"/></forceEntries>
</gameSystem>)"},
    {"Dru Cat.cat", R"(<catalogue id="dc" name="Dru Cat" revision="1" gameSystemId="dv" xmlns="http://www.battlescribe.net/schema/catalogueSchema">
  <entryLinks><entryLink id="l-k" name="Knight" targetId="knight" type="selectionEntry"/></entryLinks>
  <sharedSelectionEntries>
    <selectionEntry id="knight" name="Knight" type="unit"><costs><cost name="pts" typeId="points" value="40"/></costs></selectionEntry>
  </sharedSelectionEntries>
</catalogue>)"}};

// Counts the files each atomic write put in place, by file name.
class PlacedFiles : public FileOps {
public:
    // Counts after the base class has done the rename, so a rename that throws is not counted. The
    // key is the last part of the target path: a target ending in /l1.xml counts under l1.xml,
    // whatever the temporary file was called.
    void rename(const QString& from, const QString& to) override {
        FileOps::rename(from, to);
        ++placed[to.section('/', -1).toStdString()];
    }
    std::map<std::string, int> placed;
};

// Fixture for a game system whose data carries a version. A test makes a list stamped v1, sets
// version to v2 and then runs an update or a reconcile, which should find the list stale and fit
// it to the data again.
class DataVersionTest : public test::ControllerFixture {
protected:
    void SetUp() override {
        standIn.setBranch("BSData", "drumvale", "main", {kDrumvaleData, "801555bb361c7b144be35a6b7f183dedde103546"});
        awaitFuture(github.downloadAndCacheRepository(GateContext(), "BSData", "drumvale", [](const std::string&) {}, "main"));
        AppController::Dependencies deps;
        // Reads the version member at the time of the call, so a test changes the installed
        // version simply by assigning to it. The directory asked about is recorded for the check
        // of which name the lookup uses.
        deps.dataVersionOf = [this](const QString& dir) {
            seenDirs.push_back(dir);
            return version;
        };
        deps.fileOps = &files;
        controller = makeController(deps);
        SavedListDataUpdates::Dependencies updateDeps;
        // The controller and the updates object share one version source. With two sources,
        // opening a list and refreshing it could disagree about whether it is stale.
        updateDeps.dataVersionOf = deps.dataVersionOf;
        updates = makeDataUpdates(*controller, updateDeps);
        // These loads run in order, system first and catalogue second, and the index of shared
        // entries is filled last, from what they loaded. The fixture's lists are built on that
        // state.
        awaitFuture(controller->gameData().loadGameSystems());
        awaitFuture(controller->gameData().loadGameSystem("drumvale_main"));
        awaitFuture(controller->gameData().loadCatalogue("drumvale_main", "Dru Cat"));
        controller->pipeline().rulesState().rules().index().populateSharedSelectionEntries(true);
    }

    // A new list stamped with the version installed now, holding a knight and a unit whose entry
    // the data no longer has.
    std::shared_ptr<ArmyList> staleList(const std::string& name) {
        auto list = awaitFuture(controller->library().createRoster(name, "drumvale", "Dru Cat", controller->pipeline().rulesState().gameSystem()->forceEntries.front()));
        // The force's catalogueRevision holds the data version here. The catalogue's own revision
        // attribute is 1, so v1 shows that the stamp came from the version source.
        EXPECT_EQ(list->forces().front()->catalogueRevision, "v1");
        controller->pipeline().loadArmyList(list);
        test::addUnit(*controller, *list->forces().front(), controller->pipeline().rulesState().sharedData().selectionEntriesFromLinks.front());
        // Added straight to the force with an entry id that no catalogue entry has. The Knight
        // beside it exists in the data, so a correct re-fit drops one unit and keeps the other.
        list->forces().front()->addSelection(std::make_unique<Selection>("g1", "Ghost", "ghost", 1));
        awaitFuture(controller->pipeline().openForEdit(list));
        return list;
    }

    // Declared before the controller, which is handed a pointer to it, so it is destroyed after
    // the controller and outlives any write made during the controller's teardown.
    PlacedFiles files;
    std::optional<std::string> version = "v1";
    std::vector<QString> seenDirs;
    std::unique_ptr<AppController> controller;
    std::shared_ptr<SavedListDataUpdates> updates;
};

TEST_F(DataVersionTest, AnUpdateRefitsStaleListsAndTellsTheUser) {
    auto list = staleList("Warband");
    // The catalogue files stay the same; the version string alone makes the list stale.
    version = "v2";
    awaitFuture(updates->refreshGameSystemArmyLists("drumvale"));

    const auto saved = ArmyListParser::parseArmyList(readFile(listDir() + "/" + QString::fromStdString(list->id) + ".xml"));
    ASSERT_EQ(saved.forces().size(), 1u);
    // Both halves of the re-fit are checked in the file: the stamp moved on to v2, and of the two
    // units the Knight is left.
    EXPECT_EQ(saved.forces().front()->catalogueRevision, "v2");
    ASSERT_EQ(saved.forces().front()->selections.size(), 1u);
    EXPECT_EQ(saved.forces().front()->selections.front()->name, "Knight");
    ASSERT_TRUE(controller->snackbars.last());
    EXPECT_EQ(controller->snackbars.last()->title, "Drumvale data updated");
    // The message names the list and then the unit it lost, so the user can tell which list
    // changed and how.
    EXPECT_EQ(controller->snackbars.last()->message, "Warband: Removed Ghost, which is no longer available.");
    EXPECT_EQ(controller->snackbars.last()->duration, std::chrono::milliseconds(8000));
    // The refresh was asked for drumvale, but the version is looked up under the installed
    // directory's name, which includes the branch.
    EXPECT_EQ(seenDirs.back(), "drumvale_main");
}

// The re-fit of the list under edit is an edit through its session: its followers hear the unit
// it removed by name, the editor's list and its file agree, and the file is written once (no save
// held for after the update writes it again).
TEST_F(DataVersionTest, AnUpdateRefitsTheOpenListThroughItsSessionAndWritesItsFileOnce) {
    auto list = staleList("Warband");
    // Opening the list may have left a save in progress. Waiting for it here, and clearing the
    // counts below, means that the final count covers the refresh alone.
    awaitFuture(controller->listStore().whenSavesSettled(list->id));
    const std::shared_ptr<ListDocument> document = controller->pipeline().documents().find(list->id);
    // If the list were not under edit, the refresh would handle it as a closed file and the rest
    // of the test would check the wrong path.
    ASSERT_TRUE(document && document->isUnderEdit());
    std::vector<EditChange> heard;
    QObject listening;
    QObject::connect(document.get(), &ListDocument::changed, &listening, [&](const EditChange& change) { heard.push_back(change); });
    files.placed.clear();
    version = "v2";
    awaitFuture(updates->refreshGameSystemArmyLists("drumvale"));
    awaitFuture(controller->listStore().whenSavesSettled(list->id));

    // Finds a change that reports g1 as removed. unitIds and unitKinds are read as parallel lists,
    // and the size check keeps an id without a matching kind from being read past the end.
    const auto removedGhost = [](const EditChange& change) {
        for (std::size_t i = 0; i < change.unitIds.size(); ++i)
            if (change.unitIds[i] == "g1" && i < change.unitKinds.size() && (change.unitKinds[i] & EditChange::unitRemoved)) return true;
        return false;
    };
    EXPECT_TRUE(std::any_of(heard.begin(), heard.end(), removedGhost)) << "the re-fit was not heard as an edit";
    const auto open = controller->pipeline().documents().editorListCell().value();
    ASSERT_TRUE(open);
    // Memory and file are checked against the same facts: one unit left, and the v2 stamp.
    // Agreement matters because a later save of the open copy would otherwise undo what the
    // refresh wrote.
    ASSERT_EQ(open->forces().front()->selections.size(), 1u);
    EXPECT_EQ(open->forces().front()->catalogueRevision, "v2");
    const auto saved = ArmyListParser::parseArmyList(readFile(listDir() + "/" + QString::fromStdString(list->id) + ".xml"));
    ASSERT_EQ(saved.forces().front()->selections.size(), 1u);
    EXPECT_EQ(saved.forces().front()->selections.front()->name, open->forces().front()->selections.front()->name);
    EXPECT_EQ(saved.forces().front()->catalogueRevision, "v2");
    // Exactly one placed file. Zero would mean that the result was not saved, and two that a held
    // save wrote it again after the refresh. Indexing the map gives 0 for a file that was not
    // written, so that case fails too.
    EXPECT_EQ(files.placed[list->id + ".xml"], 1);
}

// A refresh recomputes the saved lists aside: the list under edit (here one of another game)
// stays under edit with its points, and no refreshed list takes its place.
TEST_F(DataVersionTest, ARefreshLeavesTheListUnderEditAlone) {
    auto list = staleList("Warband");
    // The list under edit belongs to another game and has no units, so its 7 points come from no
    // calculation. Any pass of the refresh that leaked into the editor could disturb them.
    auto other = std::make_shared<ArmyList>("other", "Other", "wh40k-10e");
    other->points = 7;
    controller->pipeline().loadArmyList(other);
    // The total is taken as the editor shows it after loading, not assumed to be 7, so the test
    // asks only that the refresh leaves it unchanged.
    const std::int64_t shownPoints = controller->pipeline().totalPoints.value();
    version = "v2";
    awaitFuture(updates->refreshGameSystemArmyLists("drumvale"));
    EXPECT_EQ(controller->pipeline().documents().editorListCell().value(), other);
    EXPECT_EQ(controller->pipeline().totalPoints.value(), shownPoints);
    // The closed list was still refreshed on disk, so the editor was not left alone merely because
    // nothing happened.
    const auto saved = ArmyListParser::parseArmyList(readFile(listDir() + "/" + QString::fromStdString(list->id) + ".xml"));
    ASSERT_EQ(saved.forces().size(), 1u);
    EXPECT_EQ(saved.forces().front()->catalogueRevision, "v2");
    ASSERT_EQ(saved.forces().front()->selections.size(), 1u);
    EXPECT_EQ(saved.forces().front()->selections.front()->name, "Knight");
}

// A view reading a saved list through a document of its own takes the refreshed copy, and hears
// that its list was replaced; the list under edit stays as it was.
TEST_F(DataVersionTest, ARefreshHandsAViewedListItsRefreshedCopy) {
    auto list = staleList("Warband");
    auto other = std::make_shared<ArmyList>("other", "Other", "wh40k-10e");
    controller->pipeline().loadArmyList(other);
    // With the other list in the editor, this borrow gives the first list a document that is not
    // under edit. The shared pointer keeps that document in use through the refresh.
    const auto view = controller->pipeline().documents().borrow(list);
    ASSERT_FALSE(view->isUnderEdit());
    std::vector<EditChange> heard;
    QObject::connect(view.get(), &ListDocument::changed, [&](const EditChange& change) { heard.push_back(change); });
    version = "v2";
    awaitFuture(updates->refreshGameSystemArmyLists("drumvale"));
    EXPECT_EQ(controller->pipeline().documents().editorListCell().value(), other);
    const auto shown = view->list();
    // Unlike the open list, which is re-fitted in place, a viewed list is swapped for a new
    // object. Code that holds the old list pointer keeps the v1 copy and has to ask the document
    // again.
    ASSERT_NE(shown, list) << "the view reads the copy the refresh saved";
    EXPECT_EQ(shown->forces().front()->catalogueRevision, "v2");
    ASSERT_EQ(shown->forces().front()->selections.size(), 1u);
    EXPECT_EQ(shown->forces().front()->selections.front()->name, "Knight");
    ASSERT_FALSE(heard.empty());
    // The replacement must be the last change heard, so that a view which redraws on it ends up
    // with the refreshed list.
    EXPECT_TRUE(heard.back().has(EditChange::listReplaced));
}

TEST_F(DataVersionTest, OpeningAStaleListRefitsItOnceAndSavesTheNewStamp) {
    auto list = staleList("Warband");
    // The list still carries v1 and v1 is installed, so nothing happens. This is the baseline that
    // shows the later change comes from the version.
    EXPECT_FALSE(awaitFuture(controller->pipeline().reconcileDataVersion(list)).versionChanged);
    version = "v2";
    const DataReconcileReport report = awaitFuture(controller->pipeline().reconcileDataVersion(list));
    EXPECT_TRUE(report.versionChanged);
    EXPECT_EQ(report.removed, std::vector<std::string>{"Ghost"});
    // The first reconcile did nothing and showed nothing; the one after the version change shows a
    // single notice.
    EXPECT_EQ(controller->snackbars.count(), 1);
    const auto saved = ArmyListParser::parseArmyList(readFile(listDir() + "/" + QString::fromStdString(list->id) + ".xml"));
    EXPECT_EQ(saved.forces().front()->catalogueRevision, "v2");
    // The new stamp now equals the installed version, so a repeat is a no-op. Without a saved
    // stamp, opening the list again would re-fit it and notify the user each time.
    EXPECT_FALSE(awaitFuture(controller->pipeline().reconcileDataVersion(list)).versionChanged);
    EXPECT_EQ(controller->snackbars.count(), 1);
}

// The re-fit of an open list is an edit of it: its document's followers hear the unit it removed
// and the new stamps, and the list shown stays the one copy, re-fitted in place.
TEST_F(DataVersionTest, ARefitOfTheOpenListIsHeardThroughItsDocument) {
    auto list = staleList("Warband");
    const std::shared_ptr<ListDocument> document = controller->pipeline().documents().find(list->id);
    ASSERT_TRUE(document && document->isUnderEdit());
    std::vector<EditChange> heard;
    QObject listening;
    QObject::connect(document.get(), &ListDocument::changed, &listening, [&](const EditChange& change) { heard.push_back(change); });
    version = "v2";
    // The reconcile is called directly here, as when a list is opened, while the earlier session
    // test reaches the re-fit through the refresh of a whole game system.
    EXPECT_EQ(awaitFuture(controller->pipeline().reconcileDataVersion(list)).removed, std::vector<std::string>{"Ghost"});
    EXPECT_EQ(document->list(), list);
    EXPECT_EQ(list->forces().front()->catalogueRevision, "v2");
    // The removal and the new stamps may arrive in one change or in several, so the flags are
    // gathered over everything heard and the test does not depend on how the edit is split.
    unsigned ghost = 0;
    bool details = false;
    for (const auto& change : heard) {
        ghost |= change.kindsOf("g1");
        details = details || change.has(EditChange::listDetailsChanged);
    }
    EXPECT_TRUE(ghost & EditChange::unitRemoved) << "the followers were not told the unit is gone";
    EXPECT_TRUE(details) << "the followers were not told of the new stamps";
}

// ---- Start -------------------------------------------------------------------------------------

class ScriptedVisibility : public IntegrationVisibilityService {
public:
    std::vector<Integration> checked;
    // Records the integration before deciding the outcome, so the failing check is counted as
    // well. The error is delivered as a failed future and not thrown from the call, which tests
    // the asynchronous path.
    Future<void> checkRemoteVisibility(Integration integration) override {
        checked.push_back(integration);
        if (integration == Integration::missionTerminal)
            return Future<void>::failed(std::make_exception_ptr(std::runtime_error("timeout")));
        return Future<void>::ready();
    }
};

TEST_F(ControllerJobsTest, AFailingVisibilityCheckIsLoggedAndLeavesTheOthers) {
    auto visibility = std::make_shared<ScriptedVisibility>();
    AppController::Dependencies deps;
    deps.integrationVisibility = visibility;
    auto controller = makeController(deps);
    // Starts capturing before onInit, because the messages looked for below are logged during
    // initialization.
    test::CapturedLog log;
    controller->onInit();
    awaitFuture(controller->initialized());
    // Seven checks were made in spite of the failing one, so one failure neither stops the rest
    // nor keeps initialized() from completing.
    EXPECT_EQ(visibility->checked.size(), 7u);
    EXPECT_EQ(visibility->checked.front(), Integration::armyAssist);
    EXPECT_TRUE(log.contains("Error checking Mission Terminal config: timeout"));
    EXPECT_TRUE(log.contains("=== BACKGROUND INITIALIZATION STARTED ==="));
}

TEST_F(ControllerJobsTest, WithoutARegisteredIdentityClientTheControllerRegistersItsOwn) {
    auto& registry = ServiceRegistry::shared();
    // The registry is shared by the whole process. An account left by an earlier test would be
    // found and used, and the controller would not register its own.
    registry.remove<AccountSession>();
    auto controller = makeController();
    EXPECT_EQ(registry.find<AccountSession>(), &controller->syncLifecycle().account());
    // The second controller must pick up the account that the first registered. Comparing
    // addresses shows that they share one session and do not merely hold equal ones.
    auto second = makeController();
    EXPECT_EQ(&second->syncLifecycle().account(), &controller->syncLifecycle().account());
    // Takes the entry out again, so that later tests do not find an account belonging to a
    // controller that is gone.
    registry.remove<AccountSession>();
}

// ---- Dispositions of 11th-edition lists ------------------------------------------------------

class ScriptedDispositions : public DetachmentDispositions {
public:
    std::map<std::string, std::vector<std::string>> byDetachment;
    // Answers from the table and ignores the query. A detachment that is not in the table gets an
    // empty list, not a failure.
    Future<std::vector<std::string>> dispositionsForDetachment(std::string name, DispositionQuery) override {
        const auto it = byDetachment.find(name);
        return Future<std::vector<std::string>>::ready(it == byDetachment.end() ? std::vector<std::string>{} : it->second);
    }
};

// Passes that only total the points, so dispositions are tested without game data.
class PointsOnlyPasses : public RulesPasses {
public:
    // Gives a fixed empty result, with zero and no violations, and leaves the list untouched, so a
    // disposition seen to change in these tests does not come from a rules pass.
    RulesPassResult run(RulesHost&, ArmyList&, Selection*, const UpdatePassOptions&) override { return {0, std::vector<ConstraintViolation>{}, {}}; }
};

// Builds the shape the disposition lookup reads: a force holding a unit d named Detachment, whose
// one child d1 carries the chosen name. For wh40k-11e and Gladius, the system name becomes
// wh40k-11e_main and the child's entry id det::Gladius.
std::shared_ptr<ArmyList> listWithDetachment(const std::string& id, const std::string& gameSystemId, const std::string& detachment) {
    auto list = std::make_shared<ArmyList>(id, "List " + id, gameSystemId);
    list->gameSystemName = gameSystemId + "_main";
    auto force = std::make_shared<Force>("f", "Army Roster", "c", "Cat", "1");
    auto host = std::make_unique<Selection>("d", "Detachment", "det", 1);
    // The chosen detachment is a child of the unit, not the unit itself. ChooseDetachmentEdit
    // relies on this and on the id d.
    host->addChild(std::make_unique<Selection>("d1", detachment, "det::" + detachment, 1));
    force->addSelection(std::move(host));
    list->addForce(force);
    return list;
}

class DispositionTest : public test::ControllerFixture {
protected:
    std::unique_ptr<AppController> make() {
        // Gladius allows one disposition and Mixed two, which gives one detachment with an obvious
        // choice and one where the user has to decide.
        dispositions->byDetachment = {{"Gladius", {"Strike Force"}}, {"Mixed", {"Vanguard", "Siege"}}};
        AppController::Dependencies deps;
        deps.dispositions = dispositions;
        deps.rulesPasses = std::make_shared<PointsOnlyPasses>();
        return makeController(deps);
    }
    std::shared_ptr<ScriptedDispositions> dispositions = std::make_shared<ScriptedDispositions>();
};

struct DispositionCase {
    const char* gameSystemId;
    const char* detachment;
    std::optional<std::string> expected;
};

TEST_F(DispositionTest, OpeningAListChoosesTheOnlyDispositionOfItsDetachment) {
    // Gladius in the 11th edition has a single option, so it is chosen. Mixed has two, so nothing
    // is chosen for the user. The 10th-edition list uses Gladius as well and still gets none,
    // which shows that the edition decides and not just the table.
    const DispositionCase cases[] = {{"wh40k-11e", "Gladius", "Strike Force"},
                                     {"wh40k-11e", "Mixed", std::nullopt},
                                     {"wh40k-10e", "Gladius", std::nullopt}};
    for (const auto& c : cases) {
        auto controller = make();
        auto list = listWithDetachment("l1", c.gameSystemId, c.detachment);
        // Saved before it is opened, so the file starts without a disposition and whatever is read
        // back later was put there by opening the list.
        awaitFuture(controller->saveArmyList(list));
        awaitFuture(controller->listStore().loadArmyLists());
        controller->pipeline().loadArmyList(list);
        EXPECT_EQ(list->disposition, c.expected) << c.gameSystemId << " " << c.detachment;
        awaitFuture(controller->listStore().whenSavesSettled("l1"));  // the file is written off the event loop
        const auto saved = ArmyListParser::parseArmyList(readFile(listDir() + "/l1.xml"));
        EXPECT_EQ(saved.disposition, c.expected) << c.gameSystemId << " " << c.detachment;
        // The summary has to agree with the file, since the home list is shown from summaries and
        // not from full lists.
        EXPECT_EQ(controller->listStore().armyListMetadata().value()[0].disposition, c.expected);
    }
}

// A detachment chosen under the unit (with a note, so that the same one can be chosen again),
// as the unit editor's choice of a detachment does.
class ChooseDetachmentEdit : public ListEdit {
public:
    ChooseDetachmentEdit(std::string name, std::string note) : name_(std::move(name)), note_(std::move(note)) {}
    // Returns an empty change when the unit or its child is missing, or when name and note are
    // already as asked. Otherwise it rewrites the child in place and reports the top-level unit d
    // as changed, not the child.
    EditChange apply(ArmyList& list) override {
        EditChange change;
        Selection* host = list_edit_lookup::topLevelUnit(list, "d");
        if (!host || host->children().empty()) return change;
        Selection& chosen = *host->ensureChildren().front();
        if (chosen.name == name_ && chosen.notes == note_) return change;
        chosen.name = name_;
        chosen.notes = note_;
        change.addUnit(host->id);
        return change;
    }
    // Asks for the work that must follow the edit. syncDisposition is what these tests depend on:
    // it has the disposition checked again against the newly chosen detachment.
    EditPasses passes() const override {
        EditPasses passes;
        passes.reassessHidden = true;
        passes.recalculate = true;
        passes.syncDisposition = true;
        return passes;
    }

private:
    std::string name_;
    std::string note_;
};

TEST_F(DispositionTest, ADetachmentChangeKeepsTheDispositionInStep) {
    auto controller = make();
    auto list = listWithDetachment("l1", "wh40k-11e", "Gladius");
    controller->pipeline().loadArmyList(list);
    // Opening the list chose Strike Force, the one option Gladius has. The steps below need this
    // value to be present before the detachment changes.
    ASSERT_EQ(list->disposition, std::optional<std::string>("Strike Force"));
    awaitFuture(controller->pipeline().documents().editorSession().apply(ChooseDetachmentEdit("Mixed", "first")));
    // Strike Force is not among the options of Mixed, so it is dropped. With two options left,
    // Vanguard and Siege, nothing replaces it until the user picks one.
    EXPECT_FALSE(list->disposition);
    awaitFuture(controller->pipeline().setDisposition("Siege"));
    EXPECT_EQ(list->disposition, std::optional<std::string>("Siege"));
    // "Siege" is allowed by the new detachment: a further change keeps it.
    awaitFuture(controller->pipeline().documents().editorSession().apply(ChooseDetachmentEdit("Mixed", "again")));
    EXPECT_EQ(list->disposition, std::optional<std::string>("Siege"));
    EXPECT_EQ(ArmyListParser::parseArmyList(readFile(listDir() + "/l1.xml")).disposition, std::optional<std::string>("Siege"));
}

// A list saved but not opened has no disposition in its file. Loading the summaries works it out
// from the detachment, and this must not turn into a write of every list at start.
TEST_F(DispositionTest, AScanFillsInSummaryDispositionsWithoutTouchingTheFiles) {
    auto writer = make();
    awaitFuture(writer->saveArmyList(listWithDetachment("l1", "wh40k-11e", "Gladius")));
    const std::string before = readFile(listDir() + "/l1.xml");
    // A fresh controller over the same directory, so the summary is built from the file and not
    // carried over from the controller that saved it.
    auto controller = make();
    awaitFuture(controller->listStore().loadArmyLists());
    ASSERT_EQ(controller->listStore().armyListMetadata().value().size(), 1u);
    EXPECT_EQ(controller->listStore().armyListMetadata().value()[0].disposition, std::optional<std::string>("Strike Force"));
    // Compares the whole file text, so even a rewrite that changed no more than formatting would
    // fail.
    EXPECT_EQ(readFile(listDir() + "/l1.xml"), before);
}

// ---- List fields changed from the home list ----------------------------------------------------

// A rename from the home list reaches the list's file and, when the list is open, its open copy:
// a later edit of the open copy saves the new name, not the old one.
TEST_F(DispositionTest, ARenameReachesTheFileAndTheOpenCopy) {
    // Both cases share the file and summary checks; they differ in whether an editor copy exists
    // that could hold the old name.
    for (const bool open : {true, false}) {
        SCOPED_TRACE(open ? "open in the editor" : "not open");
        auto controller = make();
        auto list = listWithDetachment("l1", "wh40k-10e", "Gladius");
        awaitFuture(controller->saveArmyList(list));
        awaitFuture(controller->listStore().loadArmyLists());
        if (open) controller->pipeline().loadArmyList(list);
        awaitFuture(controller->library().renameArmyList("l1", "Renamed"));
        EXPECT_EQ(ArmyListParser::parseArmyList(readFile(listDir() + "/l1.xml")).name, "Renamed");
        EXPECT_EQ(controller->listStore().armyListMetadata().value()[0].name, "Renamed");
        // The remaining checks need an open copy, which the second round does not have.
        if (!open) continue;
        EXPECT_EQ(controller->pipeline().documents().editorListCell().value()->name, "Renamed");
        // An unrelated edit is used to cause a save of the open copy. If the rename had reached
        // the file alone, this save would put the old name back.
        awaitFuture(controller->pipeline().documents().editorSession().apply(NamedNoteEdit::set("Plan", "Hold the middle")));
        EXPECT_EQ(ArmyListParser::parseArmyList(readFile(listDir() + "/l1.xml")).name, "Renamed")
            << "the open copy's next save wrote the old name back";
    }
}

// A rename keeps no character a name does not show (a pasted carriage return, DEL, an escape);
// a name of nothing else is refused and the list keeps its name.
TEST_F(DispositionTest, ARenameDropsTheCharactersNoNameShows) {
    auto controller = make();
    auto list = listWithDetachment("l1", "wh40k-10e", "Gladius");
    awaitFuture(controller->saveArmyList(list));
    awaitFuture(controller->listStore().loadArmyLists());
    // The characters are removed, not replaced by spaces: the three after Angels go and the
    // ordinary space before "of" stays, and the escape and carriage return at the end go too,
    // leaving "Angels of Death".
    awaitFuture(controller->library().renameArmyList("l1", "Angels\r\n\x7f of Death\x1b\r"));
    EXPECT_EQ(ArmyListParser::parseArmyList(readFile(listDir() + "/l1.xml")).name, "Angels of Death");
    EXPECT_EQ(controller->listStore().armyListMetadata().value()[0].name, "Angels of Death");
    // Nothing remains once the carriage return, DEL and tab are dropped. The refusal arrives as
    // invalid_argument through the future, and the file and summary must still hold the earlier
    // name.
    EXPECT_THROW(awaitFuture(controller->library().renameArmyList("l1", "\r\x7f\t")), std::invalid_argument);
    EXPECT_EQ(ArmyListParser::parseArmyList(readFile(listDir() + "/l1.xml")).name, "Angels of Death");
    EXPECT_EQ(controller->listStore().armyListMetadata().value()[0].name, "Angels of Death");
}

// ---- Display categories ------------------------------------------------------------------------

TEST_F(ControllerJobsTest, DisplayCategoriesAppendTheListsMissingPrimaryCategoriesOnce) {
    auto controller = makeController();
    // Without a list there are just the 15 base categories, the starting point for the count
    // below. Pinning the id at index 12 guards their order.
    const auto base = controller->pipeline().displayCategoriesFor(nullptr);
    ASSERT_EQ(base.size(), 15u);
    EXPECT_EQ(base[12].id, "dbd4-63-af05-998");

    auto list = std::make_shared<ArmyList>("l1", "List", "wh40k-10e");
    auto force = std::make_shared<Force>("f", "Army", "c", "Cat", "1");
    // Two units with identical categories, so that a category missing from the base is met twice
    // and the test can see that it is added once.
    for (const char* id : {"a", "b"}) {
        auto unit = std::make_unique<Selection>(id, "Unit", "u", 1);
        Category primary;
        primary.primary = true;
        primary.entryId = "titanic";
        primary.name = "Titanic";
        Category secondary;
        secondary.entryId = "fly";
        secondary.name = "Fly";
        // Primary, but under a different id and with a name the base categories already have. It
        // must not be appended, so the comparison goes by name and not by id.
        Category sameName;
        sameName.primary = true;
        sameName.entryId = "other-character";
        sameName.name = "Character";
        unit->categories = std::vector<Category>{primary, secondary, sameName};
        force->addSelection(std::move(unit));
    }
    list->addForce(force);
    const auto categories = controller->pipeline().displayCategoriesFor(list.get());
    // 15 base categories plus Titanic make 16. Fly is left out because it is not primary,
    // Character because its name is present, and the second unit's Titanic because the first
    // already added it.
    ASSERT_EQ(categories.size(), 16u);
    EXPECT_EQ(categories.back().name, "Titanic");
}

// ---- Shared and public lists ------------------------------------------------------------------

class SharingAccount : public AccountSession {
public:
    std::map<std::string, std::string> shares;
    // Offers three outcomes: stored text, an empty optional for an unknown id, and a failed future
    // for the id "broken", which stands for a lost connection.
    Future<std::optional<std::string>> getSharedList(std::string id) override {
        if (id == "broken") return Future<std::optional<std::string>>::failed(std::make_exception_ptr(std::runtime_error("offline")));
        const auto it = shares.find(id);
        return Future<std::optional<std::string>>::ready(it == shares.end() ? std::nullopt : std::optional(it->second));
    }
};

TEST_F(ControllerJobsTest, SharedListsAreReadButNotStored) {
    auto account = std::make_shared<SharingAccount>();
    ArmyList shared("s1", "Shared", "wh40k-10e");
    account->shares["abc"] = ArmyListParser::generateXml(shared);
    // Text that is returned successfully but cannot be parsed, so the failure happens in reading
    // the roster and not in fetching it.
    account->shares["junk"] = "<not a roster";
    AppController::Dependencies deps;
    deps.account = account;
    auto controller = makeController(deps);
    auto list = awaitFuture(controller->library().loadSharedList("abc"));
    ASSERT_TRUE(list);
    EXPECT_EQ(list->name, "Shared");
    // An unknown id, unreadable text and a failed request all end the same way for the caller: an
    // empty result, no exception, and the loading flag back to false so that the interface does
    // not stay busy.
    for (const char* id : {"unknown", "junk", "broken"}) {
        EXPECT_FALSE(awaitFuture(controller->library().loadSharedList(id))) << id;
        EXPECT_FALSE(controller->isLoading.value()) << id;
    }
    // The list directory does not exist even after the successful load, so a shared list was held
    // in memory without being saved.
    EXPECT_FALSE(QFileInfo::exists(listDir()));
}

TEST_F(ControllerJobsTest, PublicListIdsAndCaptionsLiveInSecureStorage) {
    auto store = std::make_shared<MemorySecureStorageBackend>();
    // Stored text that is not JSON must load as an empty set. It must not fail the load or block
    // later additions.
    awaitFuture(store->write("public_profile_list_ids", "not json"));
    const auto secureStore = std::make_shared<SecureStorageService>(store);
    {
        // The inner block ends this object's life before the next one is made, so the second has
        // to get its ids and caption from storage.
        PublicListIds lists(secureStore);
        awaitFuture(lists.ensureLoaded());
        EXPECT_TRUE(lists.ids.value().isEmpty());
        // The caption is kept without its surrounding spaces, as the reload below shows with "Our
        // list".
        awaitFuture(lists.addWithCaption("a", "  Our list  "));
        lists.toggle("b");
        // Toggling c twice adds it and takes it away again, which leaves a and b in the order they
        // were added.
        lists.toggle("c");
        lists.toggle("c");
        EXPECT_EQ(lists.ids.value(), (QStringList{"a", "b"}));
    }
    PublicListIds lists(secureStore);
    awaitFuture(lists.ensureLoaded());
    EXPECT_EQ(lists.ids.value(), (QStringList{"a", "b"}));
    EXPECT_EQ(lists.captions.value(), (std::map<QString, QString>{{"a", "Our list"}}));
    // Toggling a captioned id off drops its caption too.
    lists.toggle("a");
    EXPECT_TRUE(lists.captions.value().empty());
    // The caption's removal is written through to storage as an empty JSON object. If it changed
    // in memory alone, the old caption would return at the next load.
    EXPECT_EQ(awaitFuture(store->read("public_profile_list_captions")), std::optional<std::string>("{}"));
}

}  // namespace
}  // namespace tallyhorn
