/*
 * Checks how a finished match is shown in a body widget, a pane and a dialog, and how its image
 * reaches the clipboard. Records come from recordWith, and widgets are found by object name, so
 * renaming one in the UI breaks a test here. A MatchCaptureKey ties a body to the sharing code:
 * the body is built with the key, and shareMatchImage finds the image through it. The clipboard
 * and the snackbars outlive a single test, so they are cleared between steps whose results could
 * be mistaken for one another.
 */
#include "ui/games/match_detail_body.h"

#include "app/games/match_history_service.h"
#include "core/games/match_fixtures.h"
#include "ui/support/ui_async.h"

#include <QtCore/QMimeData>
#include <QtCore/QTemporaryDir>
#include <QtGui/QClipboard>
#include <QtGui/QGuiApplication>
#include <QtGui/QImage>
#include <QtWidgets/QDialog>
#include <QtWidgets/QLabel>
#include <QtWidgets/QToolButton>

namespace tallyhorn {
namespace {

using test::gameWith;
using test::processEvents;
using test::utc;

class MatchDetailTest : public test::ShellFixture {
protected:
    void SetUp() override {
        ShellFixture::SetUp();
        test::clearSnackbars();
        QGuiApplication::clipboard()->clear();
    }
    void TearDown() override {
        test::clearSnackbars();
        ShellFixture::TearDown();
    }
    // Registers an offline history service that keeps its files in the temporary folder. SetUp
    // does not call this, so a test can first look at the pane with no store running.
    MatchHistoryService& makeService() {
        MatchHistoryService::Dependencies deps;
        deps.directory = dir.path();
        deps.isOnline = [] { return Future<bool>::ready(false); };
        return ServiceRegistry::shared().put(std::make_shared<MatchHistoryService>(deps));
    }
    // The id is fixed to m1, which the pane test uses to find and delete the record. Notes go in
    // with their blanks, leaving the trimming to the code under test.
    static MatchRecord recordWith(std::optional<std::string> notes, bool events) {
        GameScoreState g = gameWith(72, 65, true, "m1");
        g.notes = std::move(notes);
        if (events) {
            GameEvent killed;
            killed.type = GameEventType::unitKilled;
            killed.isOpponent = true;
            killed.name = "Boyz";
            killed.round = 2;
            g.events.push_back(killed);
        }
        return MatchRecord::fromGame(g, utc(2025, 3, 7));
    }
    // Gives -1 when the clipboard holds no PNG; data that cannot be decoded gives 0, the width of
    // a null QImage.
    static int pngWidth() {
        const QMimeData* data = QGuiApplication::clipboard()->mimeData();
        if (!data || !data->hasFormat("image/png")) return -1;
        return QImage::fromData(data->data("image/png"), "PNG").width();
    }

    QTemporaryDir dir;
};

TEST_F(MatchDetailTest, SectionsOnlyWithContentAndTheWideRow) {
    struct Case {
        const char* name;
        std::optional<std::string> notes;
        bool events;
        // What the caller requests; the last field is what the body settles on. The first two
        // cases ask for the wide row but have no section to put beside the image.
        bool wideAsked;
        bool notesShown, logShown, wide;
    };
    const std::vector<Case> cases = {
        {"blank notes", std::string(" \n\t "), false, true, false, false, false},
        {"nothing: the image alone, centred", std::nullopt, false, true, false, false, false},
        {"notes on a wide pane", std::string("Close game"), false, true, true, false, true},
        {"notes and log, narrow", std::string("Close"), true, false, true, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MatchDetailBody body(recordWith(c.notes, c.events), std::make_shared<MatchCaptureKey>(), c.wideAsked);
        body.resize(900, 800);
        body.show();
        // Lets the pending layout run, since the positions read below are not set before it.
        processEvents();
        EXPECT_EQ(static_cast<bool>(body.findChild<QWidget*>("matchNotesSection")), c.notesShown);
        EXPECT_EQ(static_cast<bool>(body.findChild<QWidget*>("matchBattleLogSection")), c.logShown);
        EXPECT_EQ(body.isWide(), c.wide);
        auto* image = body.findChild<QWidget*>("matchResultImage");
        ASSERT_TRUE(image);
        if (c.wide) {
            EXPECT_LT(image->x(), body.findChild<QWidget*>("matchNotesSection")->x()) << "the image on the left";
        } else {
            // At a width of 900 the middle is 450, so 448 to 452 passes.
            EXPECT_NEAR(image->geometry().center().x(), body.width() / 2, 2) << "centred";
        }
    }
    // Neither shown nor given a key: the notes label exists as soon as the body is built.
    MatchDetailBody trimmed(recordWith(std::string("  Held the centre \n"), false), nullptr, false);
    EXPECT_EQ(trimmed.findChild<QLabel*>("matchNotesText")->text(), "Held the centre");
}

TEST_F(MatchDetailTest, SharingCopiesThePngAtTwiceTheCardWidth) {
    // Window width, then card width: 1280 gives a 400 card and an 800 pixel PNG, 380 gives 356 and
    // 712.
    for (const auto& [window, card] : std::vector<std::pair<int, int>>{{1280, 400}, {380, 356}}) {
        SCOPED_TRACE(window);
        resizeWindow(window);
        QGuiApplication::clipboard()->clear();
        auto key = std::make_shared<MatchCaptureKey>();
        const MatchRecord record = recordWith(std::nullopt, false);
        MatchDetailBody body(record, key, false);
        shareMatchImage(key, record, &body);
        EXPECT_EQ(pngWidth(), 2 * card);
        EXPECT_EQ(test::snackbarTitle(), "Copied");
        test::clearSnackbars();
    }
    // No image under the key: the failure is said, nothing copied.
    QGuiApplication::clipboard()->clear();
    // No body was built with this key, so it leads to no image.
    shareMatchImage(std::make_shared<MatchCaptureKey>(), recordWith(std::nullopt, false), nullptr);
    EXPECT_EQ(test::snackbarTitle(), "Export Failed");
    EXPECT_EQ(test::snackbarText(), "Could not generate the image.");
    EXPECT_EQ(pngWidth(), -1);
}

TEST_F(MatchDetailTest, ThePaneFollowsTheStoreAndTurnsIntoThePrompt) {
    {
        // The block ends this pane before the service is registered.
        MatchDetailPane pane("m1", nullptr);
        EXPECT_TRUE(pane.findChild<QWidget*>("matchGonePrompt")) << "no store running";
        EXPECT_FALSE(MatchDetailPane::find("m1"));
    }
    MatchHistoryService& service = makeService();
    test::waitFor(service.addRecord(recordWith(std::string("Notes"), false)));
    auto key = std::make_shared<MatchCaptureKey>();
    MatchDetailPane pane("m1", key);
    pane.resize(900, 700);
    pane.show();
    processEvents();
    ASSERT_TRUE(pane.body());
    EXPECT_TRUE(pane.body()->isWide()) << "760 and more is wide";
    EXPECT_TRUE(key->boundary);
    pane.resize(600, 700);
    processEvents();
    // Asked for again after the resize, so the test does not rely on the pane keeping the same
    // body.
    ASSERT_TRUE(pane.body());
    EXPECT_FALSE(pane.body()->isWide());
    // Nothing is called on the pane itself; it learns of the deletion from the store.
    test::waitFor(service.deleteRecord("m1"));
    processEvents();
    EXPECT_FALSE(pane.body());
    ASSERT_TRUE(pane.findChild<QWidget*>("matchGonePrompt"));
    EXPECT_FALSE(key->boundary) << "nothing left to capture";
}

TEST_F(MatchDetailTest, TheDialogSharesAndClosesOnlyByItsButton) {
    auto closed = showMatchDetailDialog(root_, recordWith(std::string("Notes"), true));
    processEvents();
    QDialog* dialog = nullptr;
    // Hidden dialogs of the same name are passed over.
    for (auto* d : root_->findChildren<QDialog*>("matchDetailDialog"))
        if (d->isVisible()) dialog = d;
    ASSERT_TRUE(dialog);
    EXPECT_TRUE(dialog->findChild<QWidget*>("matchBattleLogSection"));
    EXPECT_EQ(dialog->findChild<QToolButton*>("matchDetailShare")->toolTip(), "Share / copy image");
    dialog->findChild<QToolButton*>("matchDetailShare")->click();
    EXPECT_EQ(pngWidth(), 800);
    // Sharing leaves the dialog open; the future completes once it is closed.
    EXPECT_FALSE(closed.isReady());
    dialog->findChild<QToolButton*>("matchDetailClose")->click();
    processEvents();
    EXPECT_TRUE(closed.isReady());
}

}  // namespace
}  // namespace tallyhorn
