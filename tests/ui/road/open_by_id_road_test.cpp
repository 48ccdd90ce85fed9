// A list opened by its id is the one its open document holds. Opened from its home tile, its file
// is read once and the editor works on what was read; opened in the Horn tab's editor while a view
// in the Profile tab holds it, no file is read at all: the editor edits the very list the view
// shows.
#include "ui/road/road_steps.h"

#include "app/lists/list_store.h"
#include "app/shell/edit_pipeline.h"
#include "app/shell/list_document.h"
#include "support/test_data.h"
#include "ui/view/view_roster_screen.h"

#include <vector>

namespace tallyhorn::test {
namespace {

const RoadAccount kOpenAccount{"open-by-id-road@example.com", "open-by-id-road-password", "open-by-id-road-user", "openbyidroad"};

class OpenByIdRoadTest : public RoadSteps {
protected:
    std::uint64_t fileReads() { return p().controller().listStore().fullReads(); }
    // Waits until the editor shows the list with its catalogue loaded.
    void waitForTheEditorOf(const std::string& listId) {
        ASSERT_TRUE(p().settle([&] { return editor() && editor()->loaded().isReady() && openList() && openList()->id == listId; },
                               kRoadWait))
            << ShippedProgram::describe().toStdString();
        ASSERT_TRUE(p().settle({}, kRoadWait));
    }
};

TEST_F(OpenByIdRoadTest, AListOpenedFromItsHomeTileIsReadOnceAndEditedAsRead) {
    TALLYHORN_REQUIRE_GAME_DATA(dir, "wh40k-10e");
    start("wh40k-10e");
    if (HasFatalFailure()) return;
    const auto list = p().buildList("Read once", QStringLiteral("wh40k-10e"), QStringLiteral("Imperium - Space Marines"), "wh40k-10e",
                                    {"Captain", "Intercessor Squad"});
    ASSERT_NE(list, nullptr);
    // Opened and closed once: no document holds the list now.
    ASSERT_FALSE(openFromHome(list->id).empty());
    waitForTheEditorOf(list->id);
    if (HasFatalFailure()) return;
    clickNamed(QStringLiteral("editRosterBack"));
    ASSERT_TRUE(p().settle([&] { return p().controller().pipeline().documents().find(list->id) == nullptr; }, kRoadWait));
    const std::uint64_t before = fileReads();
    // Each list object put under edit from the click on, in turn.
    std::vector<const ArmyList*> underEdit;
    const auto& editorCell = p().controller().pipeline().documents().editorListCell();
    QObject watching;
    QObject::connect(&editorCell, &RxValueCellBase::changed, &watching, [&] {
        const ArmyList* now = editorCell.value().get();
        if (now && (underEdit.empty() || underEdit.back() != now)) underEdit.push_back(now);
    });
    ArmyListTile* tile = nullptr;
    ASSERT_TRUE(p().settle([&] { return (tile = homeTile(list->id)) != nullptr; }, kRoadWait)) << ShippedProgram::describe().toStdString();
    p().reveal(tile);
    ASSERT_TRUE(p().click(tile)) << p().lastInputProblem().toStdString();
    waitForTheEditorOf(list->id);
    if (HasFatalFailure()) return;

    saveShot(p().window(), QStringLiteral("editor_opened_from_its_home_tile"));
    EXPECT_EQ(fileReads() - before, 1u) << "the list's file is read again beside its open document";
    ASSERT_FALSE(underEdit.empty());
    EXPECT_EQ(underEdit.size(), 1u) << "the list the tile read was replaced under edit by another copy";
    EXPECT_EQ(openList(), underEdit.front());
}

TEST_F(OpenByIdRoadTest, AListAViewHoldsInAnotherTabIsOpenedInTheEditorWithNoFileRead) {
    TALLYHORN_REQUIRE_GAME_DATA(dir, "wh40k-10e");
    ShippedProgram::Options options;
    options.installed = {"wh40k-10e"};
    addAccount(options, kOpenAccount);
    start(std::move(options));
    if (HasFatalFailure()) return;
    const auto list = p().buildList("Viewed and edited", QStringLiteral("wh40k-10e"), QStringLiteral("Imperium - Space Marines"),
                                    "wh40k-10e", {"Captain", "Intercessor Squad"});
    ASSERT_NE(list, nullptr);
    signIn(kOpenAccount);
    if (HasFatalFailure()) return;
    postFromProfile(list->id);
    if (HasFatalFailure()) return;
    ViewRosterScreen* view = nullptr;
    ASSERT_TRUE(p().settle([&] {
        view = p().visible<ViewRosterScreen>();
        return view && view->loaded().isReady() && view->playerList() && view->playerList()->id == list->id;
    }, kRoadWait)) << ShippedProgram::describe().toStdString();
    ASSERT_TRUE(p().settle({}, kRoadWait));
    const std::shared_ptr<ArmyList> viewed = view->playerList();

    openTab(QStringLiteral("Horn"));
    const std::uint64_t before = fileReads();
    ASSERT_FALSE(openFromHome(list->id).empty());
    waitForTheEditorOf(list->id);
    if (HasFatalFailure()) return;

    saveShot(p().window(), QStringLiteral("editor_of_a_list_a_profile_view_holds"));
    EXPECT_EQ(fileReads(), before) << "a list a view holds is read from its file again";
    EXPECT_EQ(openList(), viewed.get()) << "the editor edits another copy than the one the view shows";
    const auto document = p().controller().pipeline().documents().find(list->id);
    ASSERT_NE(document, nullptr);
    EXPECT_TRUE(document->isUnderEdit());
    EXPECT_EQ(document->list(), viewed);
}

}  // namespace
}  // namespace tallyhorn::test
