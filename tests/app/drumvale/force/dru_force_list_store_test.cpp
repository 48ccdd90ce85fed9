// The force sync's door to the saved lists: listing Drumvale lists as forces with their ties,
// recording ties, and the changes it makes (create, copy, rebuild), on the small Drumvale system.
#include "app/drumvale/force/dru_force_list_store.h"

#include "force_fixture_world.h"
#include "app/lists/list_store.h"
#include "app/shell/edit_pipeline.h"
#include "app/shell/edit_session.h"
#include "app/shell/list_document.h"

#include <gtest/gtest.h>

namespace tallyhorn {
namespace {

using test::awaitFuture;

// Drives the store that the force sync uses, on top of a real controller, and checks its results
// against the saved lists themselves. Most tests start with create(), which turns a payload into a
// saved list, then stamp a tie on it and look at what listing, copying or rebuilding does to list
// and tie. The store and the controller work on the same lists, so a change made through one has
// to show through the other, including in documents that are open at the time.
class DruForceListStoreTest : public test::DruForceWorld {
protected:
    // Members are initialised before this body runs, so the store already exists when the system
    // is installed and has to find it afterwards.
    DruForceListStoreTest() { installSystem(); }

    // The inner braces hold the parts taken from the controller. The last, empty pair is an
    // optional check that the final test fills with a function returning false.
    AppDruForceListStore store{AppDruForceListStore::Dependencies{
        {controller.get(), &controller->pipeline(), controller.get(), &controller->snackbars, gameSystems.get()}, {}}};

    // Gives nullptr for an unknown id. The result points into the metadata, so callers read the
    // field they need at once and do not keep it across a save.
    const ArmyListMetadata* summaryOf(const std::string& id) {
        for (const auto& m : controller->listStore().armyListMetadata().value())
            if (m.id == id) return &m;
        return nullptr;
    }

    // Static with a plain signature, so that it can be handed to replace() as the function that
    // makes the tie from the rebuilt payload.
    static DruForceTie tieFor(const DruForcePayload& base) { return DruForceTie{"force-1", 4, base, "acc"}; }
};

TEST_F(DruForceListStoreTest, CreatesListsFromForcesAndListsThemWithTheirTies) {
    const auto made = awaitFuture(store.create(payload()));
    ASSERT_TRUE(made);
    EXPECT_EQ(made->payload.units.size(), 2u);  // the unknown unit was left out
    EXPECT_EQ(made->payload.dataVersion, "abcdef");

    awaitFuture(store.stamp(made->id, tieFor(made->payload)));
    EXPECT_EQ(awaitFuture(store.tieOf(made->id)), tieFor(made->payload));

    const auto lists = awaitFuture(store.lists());
    ASSERT_EQ(lists.size(), 1u);
    EXPECT_EQ(lists[0].id, made->id);
    ASSERT_TRUE(lists[0].payload);
    EXPECT_TRUE(lists[0].payload->sameContent(made->payload));
    EXPECT_EQ(lists[0].tie, tieFor(made->payload));
    EXPECT_EQ(lists[0].changed, summaryOf(made->id)->lastModified);

    // Without the system's keys the list is still listed, with its tie but no payload.
    std::filesystem::remove(dataDir.filePath("BSData/drumvale_main/meta/game.json").toStdString());
    const auto keyless = awaitFuture(store.lists());
    ASSERT_EQ(keyless.size(), 1u);
    EXPECT_FALSE(keyless[0].payload);
    // The tie is kept on the list itself and needs no keys, while the payload has to be translated
    // through them.
    EXPECT_TRUE(keyless[0].tie);
}

TEST_F(DruForceListStoreTest, StampWithoutATieRemovesTheAttribute) {
    const auto made = awaitFuture(store.create(payload()));
    awaitFuture(store.stamp(made->id, tieFor(made->payload)));
    // Confirms that the tie was really saved, so that its absence below is the work of the second
    // stamp.
    EXPECT_TRUE(savedList(made->id)->druForce);
    awaitFuture(store.stamp(made->id, std::nullopt));
    EXPECT_FALSE(savedList(made->id)->druForce);
    EXPECT_FALSE(awaitFuture(store.tieOf(made->id)));
}

TEST_F(DruForceListStoreTest, CopiesAreUntied) {
    const auto made = awaitFuture(store.create(payload()));
    awaitFuture(store.stamp(made->id, tieFor(made->payload)));
    const auto copy = awaitFuture(store.copy(made->id, "Iron Host (conflicted copy)"));
    ASSERT_TRUE(copy);
    EXPECT_NE(*copy, made->id);
    EXPECT_EQ(savedList(*copy)->name, "Iron Host (conflicted copy)");
    // A copy that kept the tie would leave two lists bound to the same "force-1".
    EXPECT_FALSE(savedList(*copy)->druForce);
    EXPECT_FALSE(awaitFuture(store.copy("no-such-list", "x")));
}

TEST_F(DruForceListStoreTest, ReplaceRebuildsInPlaceKeepingNotesIdAndTime) {
    const auto made = awaitFuture(store.create(payload()));
    {
        // The note is added through the ordinary save, because a payload does not carry it. It can
        // only survive the rebuild if replace() works on the existing list.
        std::shared_ptr<ArmyList> list = awaitFuture(controller->listStore().loadFullArmyList(made->id));
        list->setNamedNote("Plan", "Hold the ford");
        awaitFuture(controller->saveArmyList(list));
    }
    // Read after the note is saved, since that save may move the time itself.
    const auto before = summaryOf(made->id)->lastModified;

    DruForcePayload changed = payload();
    changed.name = "Renamed Host";
    changed.units = {{"spearmen", std::nullopt, std::nullopt}};
    const auto back = awaitFuture(store.replace(made->id, changed, tieFor));
    ASSERT_TRUE(back);
    EXPECT_TRUE(back->sameContent(changed));
    const auto saved = savedList(made->id);
    EXPECT_EQ(saved->name, "Renamed Host");
    ASSERT_TRUE(saved->notes && saved->notes->find("Plan"));
    EXPECT_EQ(*saved->notes->find("Plan"), "Hold the ford");
    // The expected tie is built from the payload that came back, not from the one passed in, so
    // its base describes the list as it was really built.
    EXPECT_EQ(DruForceTie::tryRead(saved->druForce), tieFor(*back));
    // A rebuild must not look like an edit by the user, so the time stays while the name in the
    // same summary changes.
    EXPECT_EQ(summaryOf(made->id)->lastModified, before);
    EXPECT_EQ(summaryOf(made->id)->name, "Renamed Host");

    // A faction the installed data lacks leaves the list as it was.
    DruForcePayload foreign = changed;
    // The same unknown faction is tried on a list that was rebuilt a moment ago, so a half-done
    // rebuild would show in its name.
    foreign.faction = "sea";
    EXPECT_FALSE(awaitFuture(store.replace(made->id, foreign, tieFor)));
    EXPECT_EQ(savedList(made->id)->name, "Renamed Host");
}

// A rebuild of a list that is open reaches its open copy: the editor's when it is under edit, a
// view's when a view holds it, and then the list under edit (another) stays as it was.
TEST_F(DruForceListStoreTest, ARebuildReachesTheOpenCopyAndLeavesTheEditorsOtherListAlone) {
    // Each round makes two fresh lists; only "made" is rebuilt, and the flag decides which of the
    // two the editor holds.
    for (const bool underEdit : {true, false}) {
        SCOPED_TRACE(underEdit ? "the rebuilt list under edit" : "the rebuilt list in a view");
        const auto made = awaitFuture(store.create(payload()));
        const auto other = awaitFuture(store.create(payload()));
        ASSERT_TRUE(made && other);
        EditPipeline& pipeline = controller->pipeline();
        const auto rebuilt = awaitFuture(controller->listStore().loadFullArmyList(made->id));
        const auto edited = awaitFuture(controller->listStore().loadFullArmyList(other->id));
        std::shared_ptr<ListDocument> viewed;
        if (underEdit) {
            awaitFuture(pipeline.openForEdit(rebuilt, {.persist = false}));
        } else {
            awaitFuture(pipeline.openForEdit(edited, {.persist = false}));
            // Holding the borrowed document keeps the view open during the rebuild, so that find()
            // below can return this very object.
            viewed = pipeline.documents().borrow(rebuilt);
        }
        DruForcePayload changed = payload();
        changed.name = "Renamed Host";
        ASSERT_TRUE(awaitFuture(store.replace(made->id, changed, tieFor)));

        const std::shared_ptr<ListDocument> open = pipeline.documents().find(made->id);
        ASSERT_TRUE(open);
        EXPECT_EQ(open->list()->name, "Renamed Host");
        if (underEdit) {
            // Compares pointers: the editor and its document must share one list object after the
            // rebuild, or later edits would go to a stale copy.
            EXPECT_EQ(pipeline.listUnderEdit(), open->list());
        } else {
            // The editor still holds the same object that was opened, so rebuilding a list in a
            // view has not swapped it.
            EXPECT_EQ(pipeline.listUnderEdit(), edited);
            EXPECT_EQ(viewed, open);
        }
        // Closes the view and empties the editor, so the next round does not start with a list
        // from this one.
        viewed.reset();
        pipeline.editSession().setList(nullptr);
    }
}

TEST_F(DruForceListStoreTest, ChangesFollowTheSavedLists) {
    int events = 0;
    QObject context;
    store.changes(&context, [&] { ++events; });
    awaitFuture(store.create(payload()));
    // Only asks for at least one event, as a single create may be announced more than once.
    EXPECT_GT(events, 0);
    EXPECT_FALSE(store.busy());
    EXPECT_TRUE(store.canReplace(""));
    // Same parts, but with a check that answers false. The empty id was accepted by the first
    // store, so the refusal here comes from the check alone.
    AppDruForceListStore unsafe{AppDruForceListStore::Dependencies{
        {controller.get(), &controller->pipeline(), controller.get(), &controller->snackbars, gameSystems.get()}, [] { return false; }}};
    EXPECT_FALSE(unsafe.canReplace(""));
}

}  // namespace
}  // namespace tallyhorn
