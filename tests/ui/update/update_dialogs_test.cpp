// The update dialogs offscreen: the offer, the progress, the failure, the move offer and the
// moved notice, driven against the release stand-in with the platform's launch and exit watched.
#include "ui/update/update_dialogs.h"

#include "ui/theme/app_theme.h"

#include "app/export/link_opener.h"
#include "app/update/desktop_self_updater.h"
#include "app/update/update_platform.h"
#include "app/update/update_service.h"

#include "app/update/update_test_support.h"
#include "ui/support/ui_async.h"
#include "ui/support/ui_test_support.h"

#include <QtCore/QDir>
#include <QtWidgets/QApplication>
#include <QtWidgets/QDialog>
#include <QtWidgets/QLabel>
#include <QtWidgets/QProgressBar>
#include <QtWidgets/QPushButton>

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>

namespace tallyhorn {
namespace {

namespace fs = std::filesystem;
using test::UpdateWorld;
using test::waitUntil;

// Opens the update dialogs over a host widget and drives them as a user would, finding them by
// object name and clicking their buttons. The fixture holds the world with the release data, the
// program folder and the recorded launches and exits, next to this opener, which records links and
// reports success without opening them. A typical test publishes a version, opens the offer,
// presses a button and waits for the next dialog or a launch. The opener and the platform
// functions are reached through static calls, so the fixture installs its opener before a test and
// detaches it afterwards.
class RecordingOpener : public LinkOpener {
public:
    bool canLaunch(const QUrl&) override { return true; }
    bool openExternal(const QUrl& url) override {
        opened.push_back(url);
        return true;
    }
    // Goes through openExternal, so both ways of opening a link land in the same list.
    bool openPlatformDefault(const QUrl& url) override { return openExternal(url); }
    std::vector<QUrl> opened;
};

// The open dialog of that name, or null.
QDialog* shownDialog(const QString& name) {
    // Visibility is part of the match because a closed dialog can stay among the application's
    // widgets until it is deleted.
    for (QWidget* widget : QApplication::allWidgets())
        if (auto* dialog = qobject_cast<QDialog*>(widget); dialog && dialog->objectName() == name && dialog->isVisible()) return dialog;
    return nullptr;
}

// Counts only direct children of the dialog whose name has the button prefix, which leaves out
// others such as the patch notes link. The texts come in child order, and the expected lists
// depend on that order.
QStringList buttonsOf(QDialog* dialog) {
    QStringList texts;
    for (QPushButton* button : dialog->findChildren<QPushButton*>())
        if (button->objectName().startsWith("updateButton:") && button->parentWidget() == dialog) texts << button->text();
    return texts;
}

// The button's text is part of its object name, so a renamed button is not found and gives false.
// True means the button exists: click() does nothing on a disabled one.
bool press(QDialog* dialog, const QString& text) {
    auto* button = dialog->findChild<QPushButton*>("updateButton:" + text);
    if (!button) return false;
    button->click();
    return true;
}

// A dialog without the label gives an empty string, so a comparison fails instead of dereferencing
// null.
QString textOf(QDialog* dialog) {
    auto* label = dialog->findChild<QLabel*>("updateDialogText");
    return label ? label->text() : QString();
}

void pressEscape(QDialog* dialog) {
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    // sendEvent delivers at once and takes no ownership, so the event can live on the stack and
    // the dialog needs no keyboard focus.
    QApplication::sendEvent(dialog, &press);
}

// With TALLYHORN_SCREENSHOT_DIR set, saves a picture of the dialog there.
void shoot(QWidget* widget, const QString& name) {
    const QString folder = qEnvironmentVariable("TALLYHORN_SCREENSHOT_DIR");
    if (folder.isEmpty() || !QDir().mkpath(folder)) return;
    // Lets pending layout and paint work run before the picture is taken.
    test::processEvents();
    widget->grab().save(folder + "/" + name + ".png");
}

class UpdateDialogsTest : public ::testing::Test {
protected:
    UpdateDialogsTest() {
        test::resetUiState();
        // The program's style, as the start-up applies it.
        AppTheme::apply();
        UpdateDialogs::setLinkOpener(&links);
        host.resize(1280, 800);
        // The offer opens only over a shown view, so a hidden host would leave each test without
        // its dialog.
        host.show();
    }
    ~UpdateDialogsTest() override {
        // deleteLater rather than delete: the list is a snapshot, and deleting a dialog at once
        // would also destroy child widgets that the loop has yet to visit.
        for (QWidget* widget : QApplication::allWidgets())
            if (auto* dialog = qobject_cast<QDialog*>(widget); dialog && dialog->objectName().startsWith("update")) dialog->deleteLater();
        test::settleDeletes();
        // The opener is a member of this fixture, so the static pointer to it has to be cleared
        // before the members are destroyed.
        UpdateDialogs::setLinkOpener(nullptr);
    }

    // The awaited future finishes once the offer is up, not when it is closed, so the dialog can
    // be looked up right after. The version text ends in a newline, which the offer must not show.
    // The result is null if no offer opened, so callers assert on it first.
    QDialog* openOffer() {
        world.setLatestVersionText("1.2.4\n");
        test::waitFor(UpdateDialogs::showUpdateDialog(&host));
        return shownDialog("updateAvailableDialog");
    }
    // Makes every move into the folder fail as a refused write.
    void refuseWritesIn(const QString& folder) {
        // Replaces the shared platform's move function, which outlives this call, so the lambda
        // keeps its own copy of the folder. Only the destination counts: moves out of the folder
        // still happen for real. The added slash keeps a sibling from matching, as "/x/app" would
        // otherwise also match "/x/app2/file".
        UpdatePlatform::shared().moveFile = [folder](const QString& from, const QString& to) {
            if (to.startsWith(folder + "/"))
                throw fs::filesystem_error("refused", fs::path(to.toStdString()), std::error_code(EACCES, std::generic_category()));
            fs::rename(from.toStdString(), to.toStdString());
        };
    }

    // Declared first, so it is built before the opener and the host and destroyed after them.
    UpdateWorld world;
    RecordingOpener links;
    QWidget host;
};

TEST(UpdateProgressTextTest, PercentRoundedToTheNearestWhole) {
    // 0.426 is 42.6 percent and shows as 43, and 0.005 is half a percent and rounds up to 1. An
    // absent fraction shows no number at all, unlike 0.0, which shows 0%.
    const std::vector<std::tuple<std::optional<double>, QString>> cases{
        {0.42, "Downloading update... 42%"}, {0.426, "Downloading update... 43%"}, {0.0, "Downloading update... 0%"},
        {1.0, "Downloading update... 100%"}, {0.005, "Downloading update... 1%"}, {std::nullopt, "Downloading update..."}};
    for (const auto& [fraction, text] : cases) EXPECT_EQ(UpdateDialogs::progressText("Downloading update...", fraction), text);
}

TEST_F(UpdateDialogsTest, TheOfferShowsBothVersionsAndItsActions) {
    QDialog* offer = openOffer();
    ASSERT_NE(offer, nullptr);
    EXPECT_EQ(offer->findChild<QLabel*>("updateDialogTitle")->text(), "Update Available");
    EXPECT_EQ(offer->findChild<QLabel*>("updateCurrentVersion")->text(), "Current version: 1.2.3.0");
    EXPECT_EQ(offer->findChild<QLabel*>("updateLatestVersion")->text(), "Latest version: 1.2.4");
    // These lines are looked up among all label texts, so their presence is checked but not their
    // order.
    QStringList lines;
    for (QLabel* label : offer->findChildren<QLabel*>()) lines << label->text();
    for (const char* line : {"A new version of Tallyhorn is available!", "The application will:", "1. Download the update",
                                "2. Install it", "3. Restart automatically when ready",
                                "Note: Your data and settings will be preserved."})
        EXPECT_TRUE(lines.contains(QString::fromUtf8(line))) << line;
    EXPECT_EQ(buttonsOf(offer), QStringList({"Later", "Update Now"}));
    shoot(offer, "update_available");

    offer->findChild<QPushButton*>("updatePatchNotesLink")->click();
    ASSERT_EQ(links.opened.size(), 1u);
    EXPECT_EQ(links.opened[0], UpdateService::patchNotesUrl());
    // The comparison above takes its expected value from the program itself. Spelling out path and
    // query also catches a wrong change to that address.
    EXPECT_EQ(links.opened[0].path(), "/projects/tallyhorn");
    EXPECT_EQ(links.opened[0].query(), "tab=devlogs");

    pressEscape(offer);
    EXPECT_TRUE(offer->isVisible()) << "the offer is not dismissed by Escape";
    ASSERT_TRUE(press(offer, "Later"));
    test::processEvents();
    EXPECT_EQ(shownDialog("updateAvailableDialog"), nullptr);
}

// On Linux the offer says where the program runs and whether it can replace it there: a folder
// the user can write gets "Update Now"; a build folder gets the download page instead.
TEST_F(UpdateDialogsTest, TheOfferSaysWhetherItCanReplaceTheProgramWhereItRuns) {
    QDialog* offer = openOffer();
    ASSERT_NE(offer, nullptr);
    auto* where = offer->findChild<QLabel*>("updateInstallPlace");
    ASSERT_NE(where, nullptr);
    EXPECT_EQ(where->text(), "Tallyhorn replaces the program in " + world.programFolder() +
                                 ", a folder you can write. Your lists and settings stay as they are.");
    EXPECT_EQ(buttonsOf(offer), QStringList({"Later", "Update Now"}));
    ASSERT_TRUE(press(offer, "Later"));
    test::processEvents();

    // The same program in a CMake build folder.
    world.writeFile(world.root() + "/CMakeCache.txt", "");
    // The empty CMakeCache.txt is enough, as its presence counts and not its content. The place is
    // judged anew each time an offer opens, so the same world now gives another text and other
    // buttons.
    offer = openOffer();
    ASSERT_NE(offer, nullptr);
    where = offer->findChild<QLabel*>("updateInstallPlace");
    ASSERT_NE(where, nullptr);
    EXPECT_EQ(where->text(), "This copy runs from the build folder " + world.programFolder() +
                                 ", which the updater does not replace. Build the new version from its source instead.");
    EXPECT_EQ(buttonsOf(offer), QStringList({"Later", "Open download page"}));
    ASSERT_TRUE(press(offer, "Open download page"));
    ASSERT_EQ(links.opened.size(), 1u);
    EXPECT_EQ(links.opened[0], UpdateService::releasesPageUrl());
}

TEST_F(UpdateDialogsTest, NoOfferWithoutANewerReleaseOrAShownView) {
    struct Case {
        const char* name;
        std::optional<QByteArray> file;
        bool hidden;
    };
    // Each case removes one condition: 1.2.3 is not newer than the running version, no file gives
    // nothing to compare, and 1.2.4 is newer but its view is hidden.
    const std::vector<Case> cases{
        {"same release", QByteArray("1.2.3"), false}, {"missing file", std::nullopt, false}, {"view gone", QByteArray("1.2.4"), true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears what the previous case left behind, so that the case without a file really has
        // none.
        world.stand.removeRawFile("tallyhorn/Tallyhorn-Releases/main/latest-version.txt");
        if (c.file) world.setLatestVersionText(*c.file);
        Future<void> shown = UpdateDialogs::showUpdateDialog(&host);
        // Hidden after the check has started but before its result is awaited, so visibility has
        // to be judged when the dialog would open, not only at the call.
        if (c.hidden) host.hide();
        test::waitFor(shown);
        EXPECT_EQ(shownDialog("updateAvailableDialog"), nullptr);
        host.show();
    }
}

TEST_F(UpdateDialogsTest, AFailedUpdateEndsInTheErrorDialogAboveTheOffer) {
    world.publish("1.2.4", {{"tallyhorn", "new build"}});
    // Only the package answers 503. The version text is still served, so the offer opens and the
    // failure comes during the download.
    world.stand.releases().setPackageStatus(503);
    QDialog* offer = openOffer();
    ASSERT_NE(offer, nullptr);
    ASSERT_TRUE(press(offer, "Update Now"));
    // The click only starts the update, so the error dialog has to be waited for.
    ASSERT_TRUE(waitUntil([] { return shownDialog("updateErrorDialog") != nullptr; }));
    QDialog* error = shownDialog("updateErrorDialog");
    EXPECT_EQ(textOf(error), UpdateDialogs::failureMessage("Exception: Download failed (HTTP 503)"));
    EXPECT_EQ(buttonsOf(error), QStringList({"Open download page", "OK"}));
    EXPECT_EQ(shownDialog("updateProgressDialog"), nullptr);
    EXPECT_TRUE(offer->isVisible()) << "the offer stays for a retry";
    shoot(error, "update_error");
    ASSERT_TRUE(press(error, "Open download page"));
    ASSERT_EQ(links.opened.size(), 1u);
    EXPECT_EQ(links.opened[0], UpdateService::releasesPageUrl());
    // Opening the download page leaves the error dialog up; OK is what closes it.
    EXPECT_TRUE(error->isVisible());
    ASSERT_TRUE(press(error, "OK"));
    test::processEvents();
    EXPECT_EQ(shownDialog("updateErrorDialog"), nullptr);
    EXPECT_TRUE(world.launches.empty());
}

TEST_F(UpdateDialogsTest, ATamperedDownloadIsRefusedAndReported) {
    world.publish("1.2.4", {{"tallyhorn", "new build"}});
    // 64 hex digits are the right length for a SHA-256 digest (256 bits at 4 bits each), so the
    // refusal comes from the mismatch and not from a malformed digest.
    world.stand.releases().setDigestText("tallyhorn", "1.2.4", UpdatePlatform::packagePlatform(), QByteArray(64, 'f'));
    QDialog* offer = openOffer();
    ASSERT_NE(offer, nullptr);
    ASSERT_TRUE(press(offer, "Update Now"));
    ASSERT_TRUE(waitUntil([] { return shownDialog("updateErrorDialog") != nullptr; }));
    EXPECT_NE(textOf(shownDialog("updateErrorDialog")).indexOf("does not match its published SHA-256 digest"), -1);
    // The old program is still in place and nothing was launched, so the digest has to be checked
    // before anything is installed.
    EXPECT_EQ(UpdateWorld::readFile(world.programFolder() + "/tallyhorn"), "old build");
    EXPECT_TRUE(world.launches.empty());
}

TEST_F(UpdateDialogsTest, ABlockedFolderLeadsToTheMoveOfferAndTheMoveRelaunches) {
    world.publish("1.2.4", {{"tallyhorn", "new build"}});
    // Only the program's own folder refuses writes. The relocation target stays writable, which
    // lets the move further down succeed.
    refuseWritesIn(world.programFolder());
    QDialog* offer = openOffer();
    ASSERT_NE(offer, nullptr);
    ASSERT_TRUE(press(offer, "Update Now"));
    ASSERT_TRUE(waitUntil([] { return shownDialog("updateMoveDialog") != nullptr; }));
    QDialog* move = shownDialog("updateMoveDialog");
    EXPECT_EQ(move->findChild<QLabel*>("updateDialogTitle")->text(), "Move Tallyhorn to update it");
    EXPECT_EQ(textOf(move), UpdateDialogs::moveOfferMessage(world.programFolder(), world.relocationTarget()));
    EXPECT_EQ(buttonsOf(move), QStringList({"Cancel", "Download manually", "Move and update"}));
    // The blocked attempt must leave the old program intact while the user decides, since Cancel
    // is one of the choices.
    EXPECT_EQ(UpdateWorld::readFile(world.programFolder() + "/tallyhorn"), "old build");
    shoot(move, "update_move_offer");

    ASSERT_TRUE(press(move, "Move and update"));
    ASSERT_TRUE(waitUntil([this] { return !world.launches.empty(); }));
    EXPECT_EQ(world.launches[0].program, world.relocationTarget() + "/tallyhorn");
    // Comparing the whole list shows that the program asked to exit exactly once, with code 0,
    // after launching the moved copy.
    EXPECT_EQ(world.exitCodes, std::vector<int>{0});
    // The target holds the new build and not a copy of the old one: moving and updating are one
    // step.
    EXPECT_EQ(UpdateWorld::readFile(world.relocationTarget() + "/tallyhorn"), "new build");
    EXPECT_EQ(shownDialog("updateMoveDialog"), nullptr);
}

TEST_F(UpdateDialogsTest, ABlockedFolderWithNowhereToMoveShowsTheBlockedMessage) {
    world.publish("1.2.4", {{"tallyhorn", "new build"}});
    // The program already runs from the folder it would move to.
    const QString running = world.relocationTarget();
    UpdateWorld::writeFile(running + "/tallyhorn", "old build");
    // The updater learns where it runs from this function. With the program already in the
    // relocation target there is no other folder to offer, so the blocked message takes the place
    // of the move offer.
    UpdatePlatform::shared().executablePath = [running] { return running + "/tallyhorn"; };
    refuseWritesIn(running);
    QDialog* offer = openOffer();
    ASSERT_NE(offer, nullptr);
    ASSERT_TRUE(press(offer, "Update Now"));
    ASSERT_TRUE(waitUntil([] { return shownDialog("updateErrorDialog") != nullptr; }));
    EXPECT_EQ(shownDialog("updateMoveDialog"), nullptr);
    const QString message = textOf(shownDialog("updateErrorDialog"));
    EXPECT_EQ(message, UpdateDialogs::installBlockedMessage(running));
    // Checks the wording itself, because the comparison above uses the same function that builds
    // the message.
    EXPECT_TRUE(message.startsWith("Windows did not let Tallyhorn write to its own folder:\n" + running + "\n\n"));
    EXPECT_NE(message.indexOf("\u2022 Or allow tallyhorn in Windows Security"), -1);
    shoot(shownDialog("updateErrorDialog"), "update_install_blocked");
}

TEST_F(UpdateDialogsTest, TheProgressFollowsReportsAndCannotBeDismissed) {
    // Keeps the action unfinished until the test settles it, so the progress dialog stays open to
    // be examined.
    Promise<void> gate;
    UpdateProgress reporter;
    // Hands the dialog's reporting function out to the test, which then plays the part of the
    // running update. The lambda captures by reference, so gate and reporter have to outlive it.
    UpdateDialogs::UpdateAction action = [&](UpdateProgress onProgress) {
        reporter = onProgress;
        return gate.future();
    };
    Future<void> running = UpdateDialogs::runWithProgress(&host, action);
    test::processEvents();
    QDialog* progress = shownDialog("updateProgressDialog");
    ASSERT_NE(progress, nullptr);
    auto* bar = progress->findChild<QProgressBar*>("updateProgressBar");
    auto* text = progress->findChild<QLabel*>("updateProgressText");
    EXPECT_EQ(text->text(), "Downloading update...");
    // A QProgressBar whose minimum and maximum are both 0 shows a busy indicator instead of a
    // share.
    EXPECT_EQ(bar->maximum(), 0) << "indeterminate before the first fraction";
    reporter("Downloading update...", 0.426);
    EXPECT_EQ(text->text(), "Downloading update... 43%");
    // The bar counts in thousandths, so 0.426 stands at 426 while the text rounds it to 43%.
    EXPECT_EQ(bar->value(), 426);
    shoot(progress, "update_progress");
    // A report without a fraction puts the bar back to busy and drops the percentage from the
    // text.
    reporter("Installing update...", std::nullopt);
    EXPECT_EQ(text->text(), "Installing update...");
    EXPECT_EQ(bar->maximum(), 0);

    pressEscape(progress);
    // Escape and close() reach a dialog by different routes, so both have to be refused.
    progress->close();
    test::processEvents();
    EXPECT_TRUE(progress->isVisible()) << "neither Escape nor closing ends the progress";

    // The failure ends the progress dialog and turns into the error dialog, whose message carries
    // the exception's own text.
    gate.setError(std::make_exception_ptr(std::runtime_error("disk full")));
    test::waitFor(running);
    EXPECT_EQ(shownDialog("updateProgressDialog"), nullptr);
    ASSERT_NE(shownDialog("updateErrorDialog"), nullptr);
    EXPECT_EQ(textOf(shownDialog("updateErrorDialog")), UpdateDialogs::failureMessage("disk full"));
}

TEST_F(UpdateDialogsTest, TheMovedNoticeShowsOnceAfterAMove) {
    // This stored value, the old folder, is what brings up the notice.
    UpdateService::regAdd("MovedFrom", "REG_SZ", "/home/a/Documents/Tallyhorn");
    test::waitFor(UpdateDialogs::showMovedNoticeIfNeeded(&host));
    QDialog* notice = shownDialog("updateMovedDialog");
    ASSERT_NE(notice, nullptr);
    EXPECT_EQ(notice->findChild<QLabel*>("updateDialogTitle")->text(), "Tallyhorn has moved");
    EXPECT_EQ(textOf(notice), UpdateDialogs::movedNoticeMessage(world.programFolder(), "/home/a/Documents/Tallyhorn"));
    EXPECT_EQ(buttonsOf(notice), QStringList({"OK"}));
    shoot(notice, "update_moved_notice");
    ASSERT_TRUE(press(notice, "OK"));
    test::processEvents();
    // The value is not set again, so a second notice would mean that the first one had not used it
    // up.
    test::waitFor(UpdateDialogs::showMovedNoticeIfNeeded(&host));
    EXPECT_EQ(shownDialog("updateMovedDialog"), nullptr);
}

TEST_F(UpdateDialogsTest, TheStartCheckRunsOnlyOnline) {
    world.setLatestVersionText("1.2.4");
    // A newer version and a moved notice are both waiting, so the silence while offline cannot
    // come from having nothing to show.
    UpdateService::regAdd("MovedFrom", "REG_SZ", "/old");
    UpdateDialogs::scheduleStartCheck(&host, [] { return false; });
    // Leaves 2.5 seconds for a delayed check to run, then expects that not even a request went
    // out.
    test::processEvents(2500);
    EXPECT_EQ(world.stand.server().countRequests("/raw"), 0);
    EXPECT_EQ(shownDialog("updateMovedDialog"), nullptr);

    UpdateDialogs::scheduleStartCheck(&host, [] { return true; });
    ASSERT_TRUE(waitUntil([] { return shownDialog("updateAvailableDialog") != nullptr; }, std::chrono::seconds(10)));
    // The notice still appears now, so the offline check did not use up the stored value.
    EXPECT_NE(shownDialog("updateMovedDialog"), nullptr);
}

}  // namespace
}  // namespace tallyhorn
