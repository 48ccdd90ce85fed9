#include "ui/social/compose_post_sheet.h"

#include "app/account/auth_session_state.h"
#include "app/social/public_profile_api_service.h"
#include "support/servers/mirror_stand_in.h"
#include "support/servers/mirror_stand_in_social.h"
#include "ui/social/social_test_support.h"
#include "ui/widgets/bottom_sheet.h"

#include <QtWidgets/QLabel>
#include <QtWidgets/QPlainTextEdit>
#include <QtWidgets/QPushButton>
#include <nlohmann/json.hpp>

namespace tallyhorn {
namespace {

using Json = nlohmann::ordered_json;
using test::processEvents;

// The compose sheet with a fake caption store and the real profile client against the maker's
// stand-in; uA posts and edits.
class ComposePostSheetTest : public test::ShellFixture {
protected:
    // The seeded post and the metadata share the local id l1, which is also the key the tests use
    // in captions and added.
    void SetUp() override {
        ShellFixture::SetUp();
        stand.installEnvironment();
        stand.social().putProfile("uA", "alpha", "Alpha");
        client = &ServiceRegistry::shared().put(
            std::make_shared<PublicProfileApiService>(PublicProfileApiService::Dependencies{&token, &session}));
        postId = stand.social().addPost("uA", Json{{"listName", "Wolves"}, {"caption", "Old"}, {"localId", "l1"}});
        metadata.id = "l1";
        metadata.name = "Wolves";
        metadata.points = 1990;
        metadata.gameSystemName = "Warhammer 40,000 10th Edition";
    }
    // The hooks and callbacks given to a sheet capture this fixture, so sheets are dismissed and
    // pending events handled before the base class tears down its part.
    void TearDown() override {
        for (auto* sheet : root_->findChildren<BottomSheet*>()) sheet->dismiss();
        processEvents();
        test::clearSnackbars();
        ShellFixture::TearDown();
    }
    ComposePostStore store() {
        ComposePostStore s;
        s.addPublicListWithCaption = [this](QString id, QString caption) -> Future<void> {
            // This throws at the call instead of returning a failed future, so the sheet must turn
            // both forms of failure into a message.
            if (failRecording) throw std::runtime_error("disk full");
            // The trimming is done here, so three typed spaces are recorded as an empty string.
            // setCaption below keeps its text unchanged, which lets the edit test see untrimmed
            // spaces.
            added.emplace_back(id, caption.trimmed());
            return Future<void>::ready();
        };
        s.setCaption = [this](QString id, QString caption) { captions[id] = caption; };
        // An id that was never stored gives nullopt, which differs from a stored caption that is
        // empty.
        s.caption = [this](QString id) -> std::optional<QString> {
            auto it = captions.find(id);
            return it == captions.end() ? std::nullopt : std::optional<QString>(it->second);
        };
        return s;
    }
    // The returned content is a child of the sheet, so the pointer must not be used once the sheet
    // has been dismissed and deleted.
    ComposePostSheetContent* open(std::optional<PostFeedItem> post) {
        BottomSheet* sheet = showComposePostSheet(metadata, store(), [this] { ++published; }, std::move(post), [this] { ++updated; });
        processEvents();
        return sheet->findChild<ComposePostSheetContent*>();
    }
    // Looks at visibility and not mere presence, since a dismissed sheet may still be found among
    // the children of root_.
    bool sheetOpen() {
        for (auto* s : root_->findChildren<BottomSheet*>())
            if (s->isVisible()) return true;
        return false;
    }
    // Reads the post back through the client, so an edit is judged by what the server holds. These
    // reads reach the server too, which is why the edit test counts requests by method.
    PostFeedItem stored() { return test::awaitValue(client->getPost("uA", postId)); }

    test::MirrorStandIn stand;
    test::StandInUserToken token{"uA"};
    AuthSessionState session;
    PublicProfileApiService* client = nullptr;
    std::int64_t postId = 0;
    ArmyListMetadata metadata;
    bool failRecording = false;
    std::vector<std::pair<QString, QString>> added;
    std::map<QString, QString> captions;
    int published = 0, updated = 0;
};

TEST_F(ComposePostSheetTest, APostWithoutAnIdMakesANewPostWithTheKeptCaption) {
    captions["l1"] = "Kept caption";
    PostFeedItem unsaved;
    // An id of 0 counts as no id: a post is passed in, yet the sheet opens for a new one and takes
    // its caption from the store.
    unsaved.postId = 0;
    ComposePostSheetContent* sheet = open(unsaved);
    ASSERT_NE(sheet, nullptr);
    EXPECT_FALSE(sheet->editMode());
    EXPECT_EQ(sheet->findChild<QLabel*>("composeTitle")->text(), "New post");
    EXPECT_EQ(sheet->submitButton()->text(), "Post");
    EXPECT_EQ(sheet->findChild<QLabel*>("composeListFacts")->text(), "1990 pts \u00B7 Warhammer 40,000 10th Edition");
    EXPECT_EQ(sheet->captionField()->toPlainText(), "Kept caption") << "the post has no caption of its own";
    sheet->captionField()->setPlainText("   ");
    sheet->submit().detach();
    processEvents(50);
    EXPECT_EQ(added, (std::vector<std::pair<QString, QString>>{{"l1", ""}})) << "a blank caption is kept as empty";
    EXPECT_EQ(published, 1);
    EXPECT_FALSE(sheetOpen());
    // The seeded post must stay untouched when a new one is made.
    EXPECT_EQ(stand.server().countRequests(QString("/api/profiles/uA/posts/%1").arg(postId)), 0);
}

TEST_F(ComposePostSheetTest, EditingSendsTheCaptionAsTypedOnce) {
    ComposePostSheetContent* sheet = open(stored());
    ASSERT_TRUE(sheet->editMode());
    EXPECT_EQ(sheet->findChild<QLabel*>("composeTitle")->text(), "Edit post");
    EXPECT_EQ(sheet->submitButton()->text(), "Update");
    EXPECT_EQ(sheet->captionField()->toPlainText(), "Old");
    sheet->captionField()->setPlainText("  ");
    sheet->submit().detach();
    // No events run between the two calls, so the first cannot have finished, and only the
    // submitting state can hold the second one back.
    sheet->submit().detach();  // a second press while the first runs
    EXPECT_TRUE(sheet->submitting());
    EXPECT_FALSE(sheet->submitButton()->isEnabled());
    ASSERT_TRUE(test::waitUntil([&] { return updated == 1; }));
    // Leaves time after the first update for a second PATCH to arrive, so the count below would
    // catch it.
    processEvents(50);
    int patches = 0;
    for (const auto& r : stand.server().requests())
        if (r.method == "PATCH") ++patches;
    EXPECT_EQ(patches, 1);
    EXPECT_EQ(stored().caption, std::optional<std::string>("  ")) << "not trimmed";
    // A successful edit is written to the local caption as well, with the same spaces.
    EXPECT_EQ(captions["l1"], "  ");
    EXPECT_FALSE(sheetOpen());
    EXPECT_EQ(published, 0);
}

TEST_F(ComposePostSheetTest, AFailureKeepsTheSheetAndTheCaptionForAnotherTry) {
    // Fetched before the fault is set on this post's own path, so the sheet opens with the real
    // caption and the update is what meets the 500.
    const PostFeedItem post = stored();
    stand.setFault(QString("/api/profiles/uA/posts/%1").arg(postId), 500, R"({"error":"Server","message":"try later"})");
    ComposePostSheetContent* sheet = open(post);
    sheet->captionField()->setPlainText("New words");
    test::waitFor(sheet->submit());
    EXPECT_TRUE(sheetOpen());
    EXPECT_FALSE(sheet->submitting());
    EXPECT_TRUE(sheet->submitButton()->isEnabled());
    EXPECT_EQ(sheet->submitButton()->text(), "Update");
    EXPECT_EQ(sheet->captionField()->toPlainText(), "New words");
    EXPECT_EQ(test::snackbarTitle(), "Error");
    // The text joins the sheet's prefix, the exception with its status 500, and the error and
    // message members of the body set above.
    EXPECT_EQ(test::snackbarText(), "Failed to update post: PublicProfileApiException(500): Server: try later");
    EXPECT_EQ(updated, 0);
    // The local caption is left alone when the server refuses, so the two do not drift apart.
    EXPECT_TRUE(captions.empty());

    for (auto* s : root_->findChildren<BottomSheet*>()) s->dismiss();
    processEvents();
    // The second half takes the other path: without a post the sheet records a new one, and the
    // hook throws before anything is added.
    failRecording = true;
    test::clearSnackbars();
    ComposePostSheetContent* fresh = open(std::nullopt);
    test::waitFor(fresh->submit());
    EXPECT_EQ(test::snackbarText(), "Failed to create post: disk full");
    EXPECT_EQ(published, 0);
}

TEST_F(ComposePostSheetTest, Screenshots) {
    for (int width : {1280, 800}) {
        resizeWindow(width, 760);
        ComposePostSheetContent* sheet = open(stored());
        sheet->captionField()->setPlainText("Took this to a local event: 4-1. The knights carried the day.");
        test::saveScreenshot(window_.get(), QStringLiteral("compose_post_%1").arg(width));
        // At each width the sheet is open with the caption shown whole, and nothing of it is
        // laid out past the sheet's right edge.
        ASSERT_NE(sheet, nullptr);
        EXPECT_TRUE(sheet->isVisible()) << width;
        EXPECT_EQ(sheet->captionField()->toPlainText(), "Took this to a local event: 4-1. The knights carried the day.");
        for (QWidget* child : sheet->findChildren<QWidget*>()) {
            // Hidden children are skipped because their geometry says nothing about what is shown.
            if (!child->isVisible()) continue;
            // Positions are relative to each child's own parent, so they are mapped to the sheet
            // before being compared with its edges.
            const QRect inSheet(child->mapTo(sheet, QPoint(0, 0)), child->size());
            EXPECT_LE(inSheet.right(), sheet->width()) << width << " " << child->objectName().toStdString();
            EXPECT_GE(inSheet.left(), 0) << width << " " << child->objectName().toStdString();
        }
        // The sheet is closed before the next width, so that each round lays out a fresh one.
        for (auto* s : root_->findChildren<BottomSheet*>()) s->dismiss();
        processEvents(50);
    }
}

}  // namespace
}  // namespace tallyhorn
