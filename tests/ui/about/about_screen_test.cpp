// The About screen in a shown window: its route, the version block, the update check's three
// outcomes through the hook, the outside links, the feedback buttons and the two log actions.
#include "ui/about/about_screen.h"

#include "app/update/update_service.h"

#include "app/export/link_opener.h"
#include "app/logs/platform_info.h"
#include "app/base/logging_service.h"
#include "ui/feedback/feedback_dialog.h"
#include "ui/theme/app_colors.h"
#include "ui/support/ui_async.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QScrollBar>

#include <gtest/gtest.h>

namespace tallyhorn {
namespace {

using test::processEvents;
using test::snackbarText;
using test::snackbarTitle;

// Takes the place of the real link opener in AboutHooks. It notes each address with the entry
// point it came through, so a test can tell an external launch from a platform default one without
// a browser starting.
class RecordingOpener : public LinkOpener {
public:
    // Leaves no entry in calls, so a screen that asks first and then opens still counts as one
    // call.
    bool canLaunch(const QUrl&) override { return true; }
    bool openExternal(const QUrl& url) override {
        calls.push_back({"external", url});
        return answer;
    }
    bool openPlatformDefault(const QUrl& url) override {
        calls.push_back({"default", url});
        return answer;
    }
    struct Call {
        std::string how;
        QUrl url;
    };
    // Entries add up over a whole test, since the fixture holds a single opener. A check on the
    // count therefore belongs before the next click.
    std::vector<Call> calls;
    // What both open methods return. With false the call is still recorded first, so a test sees
    // the attempt as well as the screen's reaction to its failure.
    bool answer = true;
};

// Sets an environment variable while it lives.
class ScopedEnv {
public:
    // The old state is read in the initialisers, before the body overwrites it. Whether the
    // variable was set is kept apart from its value, because qgetenv gives an empty array both for
    // an unset variable and for one set to nothing.
    ScopedEnv(const char* name, const QByteArray& value) : name_(name), had_(qEnvironmentVariableIsSet(name)), old_(qgetenv(name)) {
        qputenv(name, value);
    }
    // A variable that did not exist before is removed again rather than left empty, since code may
    // treat the two differently.
    ~ScopedEnv() {
        if (had_) qputenv(name_, old_);
        else qunsetenv(name_);
    }

private:
    // Only the pointer is kept, so the name must outlive this object. The string literals passed
    // here do.
    const char* name_;
    bool had_;
    QByteArray old_;
};

// The style sheet of the message now showing, or an empty string when there is no app root, no
// queue or no message. A colour check then fails with a readable result instead of dereferencing
// null.
QString snackbarStyle() {
    AppRoot* root = AppRoot::current();
    QWidget* bar = root && root->snackbars() ? root->snackbars()->currentBar() : nullptr;
    return bar ? bar->styleSheet() : QString();
}

// Writes a colour as #aarrggbb, so opaque white becomes #ffffffff. The tests search the style
// sheet for this exact text, so a message that wrote its colours in another form would fail them.
QString argb(const QColor& colour) { return colour.name(QColor::HexArgb); }

// Gives each test fresh hooks, a fixed version, a recording link opener and newly started logging.
// Tests replace single hooks before the step that uses them, mostly before open(), and go through
// open() and click() so that pending events are handled before they look at the result.
class AboutScreenTest : public test::ShellFixture {
protected:
    // The data directory and TMPDIR are members and so already in place when this runs. Logging is
    // reset before it is initialised, so that nothing carries over from an earlier test in the
    // same process.
    void SetUp() override {
        ShellFixture::SetUp();
        LoggingService::resetForTesting();
        LoggingService::initialize();
        AboutHooks::shared().reset();
        AboutHooks::shared().links = &opener;
        // A fixed version keeps the expected texts independent of the build: the screen reads
        // "Tallyhorn v2.0.0" unless a test sets another lookup.
        AboutHooks::shared().versionInfo = [] {
            return Future<AppVersionInfo>::ready(AppVersionInfo{"Tallyhorn", "tallyhorn", "2.0.0", "5"});
        };
        registerAboutScreens();
    }
    void TearDown() override {
        // The hooks are shared by the whole process and point at this fixture's opener, so they
        // must be cleared before the fixture is destroyed.
        AboutHooks::shared().reset();
        // Takes back the throwing version source that the failed export test installs, which would
        // otherwise reach later tests.
        AppVersionSource::set({});
        test::clearSnackbars();
        ShellFixture::TearDown();
        LoggingService::resetForTesting();
    }

    // Goes to the route and returns the screen that is visible afterwards. The navigation's result
    // is detached, not awaited. Visibility decides because a screen left earlier can still be in
    // the widget tree until its deletion is handled.
    AboutScreen* open() {
        auto page = NavigationService::toNamed(QStringLiteral("/about"));
        EXPECT_TRUE(page.has_value());
        page->detach();
        processEvents();
        AboutScreen* shown = nullptr;
        for (AboutScreen* screen : window_->findChildren<AboutScreen*>())
            if (screen->isVisible()) shown = screen;
        EXPECT_NE(shown, nullptr);
        return shown;
    }
    // Uses EXPECT because ASSERT cannot be used in a function that returns a value. The message
    // names the missing button.
    QPushButton* button(AboutScreen* screen, const char* name) {
        auto* b = screen->findChild<QPushButton*>(QString::fromLatin1(name));
        EXPECT_NE(b, nullptr) << name;
        return b;
    }
    // Handles events after the click, so that a message or dialog that arrives through the event
    // loop is there when the caller checks.
    void click(AboutScreen* screen, const char* name) {
        button(screen, name)->click();
        processEvents();
    }

    // Must stay declared before tmp, whose initialiser reads this path. Members are destroyed in
    // reverse, so TMPDIR is also restored before the directory object goes.
    test::TemporaryDataDirectory dataDir;
    // The debug report goes to the temporary directory: one of the test's own.
    ScopedEnv tmp{"TMPDIR", (dataDir.path() + "/tmp").toUtf8()};
    RecordingOpener opener;
};

TEST_F(AboutScreenTest, TheRouteShowsTheScreenWithItsSections) {
    AboutScreen* screen = open();
    ASSERT_NE(screen, nullptr);
    EXPECT_TRUE(screen->isVisible());
    // A button that is scrolled out of view still counts as visible in Qt, so this holds whatever
    // the window height.
    for (const char* name : {"aboutJoinDiscord", "aboutLearnDrumvale", "aboutCheckForUpdates", "aboutPatchNotes", "aboutReportBug",
                             "aboutRequestFeature", "aboutExportLogs", "aboutClearLogs"})
        EXPECT_TRUE(button(screen, name)->isVisible()) << name;
    QStringList texts;
    for (QLabel* label : screen->findChildren<QLabel*>()) texts << label->text();
    for (const char* heading : {"About Tallyhorn", "Drumvale", "Version Information", "Patch Notes & Feedback", "Debugging & Support"})
        EXPECT_TRUE(texts.contains(QString::fromLatin1(heading))) << heading;
    // Wide buttons stretch with the column but stop at 400.
    EXPECT_EQ(button(screen, "aboutPatchNotes")->width(), 400);
    EXPECT_EQ(button(screen, "aboutJoinDiscord")->width(), 400);
    auto* version = screen->findChild<QLabel*>(QStringLiteral("aboutVersionText"));
    ASSERT_NE(version, nullptr);
    EXPECT_EQ(version->text(), "Tallyhorn v2.0.0");
    EXPECT_GE(version->width(), version->sizeHint().width()) << "the version is not squeezed away beside its button";
}

// The lambda's copy of the promise shares its state with the local one, so setting the value here
// answers the future that the screen already holds.
TEST_F(AboutScreenTest, TheVersionReadsLoadingUntilTheLookupAnswers) {
    Promise<AppVersionInfo> lookup;
    AboutHooks::shared().versionInfo = [lookup] { return lookup.future(); };
    AboutScreen* screen = open();
    EXPECT_EQ(screen->versionText(), "Tallyhorn vLoading...");
    lookup.setValue(AppVersionInfo{"Tallyhorn", "tallyhorn", "4.5.6", "9"});
    processEvents();
    EXPECT_EQ(screen->versionText(), "Tallyhorn v4.5.6");
}

TEST_F(AboutScreenTest, AFailedVersionLookupShowsUnknownAndTheBuildsVersionIsTheDefault) {
    AboutHooks::shared().versionInfo = [] {
        return Future<AppVersionInfo>::failed(std::make_exception_ptr(std::runtime_error("no package info")));
    };
    // A failed lookup still leaves a readable line, with "Unknown" where the version would be.
    EXPECT_EQ(open()->versionText(), "Tallyhorn vUnknown");
    NavigationService::back();
    processEvents();
    // The first screen has to be gone before the route is opened again, so that the second check
    // reads a newly built one.
    test::settleDeletes();

    // With an empty hook the screen falls back to the version the program itself reports, so the
    // expected text is taken from the same source.
    AboutHooks::shared().versionInfo = {};
    EXPECT_EQ(open()->versionText(), "Tallyhorn v" + AppVersionInfo::current().version);
}

enum class UpdateOutcome { latest, newer, checkFails, dialogFails };

// One way the update check can end, with the number of dialogs and the message expected from it.
struct UpdateCase {
    UpdateOutcome outcome;
    int dialogs;
    const char* title;  // "" for no message
    const char* text;
};

class AboutUpdateTest : public AboutScreenTest, public ::testing::WithParamInterface<UpdateCase> {};

TEST_P(AboutUpdateTest, TheCheckEndsInItsMessageOrTheDialog) {
    const UpdateCase& c = GetParam();
    std::vector<QWidget*> dialogParents;
    AboutHooks::shared().checkForUpdates = [outcome = c.outcome] {
        if (outcome == UpdateOutcome::checkFails) return Future<bool>::failed(std::make_exception_ptr(std::runtime_error("offline")));
        // True for newer and also for dialogFails: the dialog is reached only when the check finds
        // an update, so its failure can be tested only after a successful check.
        return Future<bool>::ready(outcome != UpdateOutcome::latest);
    };
    AboutHooks::shared().showUpdateDialog = [&dialogParents, outcome = c.outcome](QWidget* parent) {
        dialogParents.push_back(parent);
        // The dialog counts as opened before it fails, so this case expects one dialog and the
        // error message as well.
        if (outcome == UpdateOutcome::dialogFails) return Future<void>::failed(std::make_exception_ptr(std::runtime_error("no asset")));
        return Future<void>::ready();
    };
    AboutScreen* screen = open();
    click(screen, "aboutCheckForUpdates");
    EXPECT_EQ(static_cast<int>(dialogParents.size()), c.dialogs);
    if (c.dialogs > 0) {
        EXPECT_EQ(dialogParents.front(), screen);
    }
    // For the newer case both expected texts are empty: the dialog alone tells the user, and no
    // message may appear beside it.
    EXPECT_EQ(snackbarTitle(), c.title);
    EXPECT_EQ(snackbarText(), c.text);
    if (c.outcome == UpdateOutcome::latest) {
        EXPECT_TRUE(snackbarStyle().contains(argb(AppColors::eitherPlayerStratagem())));
        EXPECT_TRUE(snackbarStyle().contains("color: " + argb(Qt::white)));
    }
    if (c.outcome == UpdateOutcome::checkFails || c.outcome == UpdateOutcome::dialogFails) {
        EXPECT_TRUE(snackbarStyle().contains(argb(AppColors::errorBackground())));
    }
}

INSTANTIATE_TEST_SUITE_P(
    About, AboutUpdateTest,
    ::testing::Values(UpdateCase{UpdateOutcome::latest, 0, "No Updates", "You are running the latest version of Tallyhorn"},
                      UpdateCase{UpdateOutcome::newer, 1, "", ""},
                      UpdateCase{UpdateOutcome::checkFails, 0, "Error", "Failed to check for updates"},
                      UpdateCase{UpdateOutcome::dialogFails, 1, "Error", "Failed to check for updates"}));

// What the release check found, as the screen tells it: an unread release file is a failed
// check, never "the latest version".
TEST_F(AboutScreenTest, TheReleaseCheckTellsAnUnreadReleaseFileAsAFailure) {
    struct Case {
        UpdateCheckResult result;
        const char* title;
        const char* text;
    };
    const Case cases[] = {
        {{"2.0.0.0", "2.0.0", false}, "No Updates", "You are running the latest version of Tallyhorn"},
        {{"2.0.0.0", "", false}, "Error", "Failed to check for updates"},  // the file answered other than 200
        {{"", "", false}, "Error", "Failed to check for updates"},         // the request failed
    };
    AboutScreen* screen = open();
    // One screen serves the three cases. Messages are cleared before each, because the last two
    // expect the same text and a leftover would let the third pass without doing anything.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.result.latestVersion.toStdString() + "/" + c.result.currentVersion.toStdString());
        test::clearSnackbars();
        // Runs the result through the real releaseUpdateAvailable. All three results carry false,
        // so the flag cannot tell "up to date" from "could not check"; the empty version string is
        // what turns the last two into failures.
        AboutHooks::shared().checkForUpdates = [result = c.result] {
            return releaseUpdateAvailable([result] { return Future<UpdateCheckResult>::ready(result); });
        };
        click(screen, "aboutCheckForUpdates");
        processEvents();
        EXPECT_EQ(snackbarTitle(), c.title);
        EXPECT_EQ(snackbarText(), c.text);
    }
}

// The check is held open by a promise and answered with true only after the screen is hidden. The
// screen object still exists then, so it is being out of sight that must keep both dialog and
// message away.
TEST_F(AboutScreenTest, AnUpdateFoundAfterTheScreenWasLeftOpensNoDialog) {
    Promise<bool> check;
    int dialogs = 0;
    AboutHooks::shared().checkForUpdates = [check] { return check.future(); };
    AboutHooks::shared().showUpdateDialog = [&dialogs](QWidget*) {
        ++dialogs;
        return Future<void>::ready();
    };
    AboutScreen* screen = open();
    click(screen, "aboutCheckForUpdates");
    screen->hide();
    check.setValue(true);
    processEvents();
    EXPECT_EQ(dialogs, 0);
    EXPECT_EQ(snackbarTitle(), "");
}

struct LinkCase {
    const char* button;
    const char* how;
    const char* url;
    const char* error;
};

// The variables are set while the fixture is constructed, before SetUp and before the screen
// opens, so the screen finds them whenever it reads its settings.
class AboutLinkTest : public AboutScreenTest, public ::testing::WithParamInterface<LinkCase> {
protected:
    ScopedEnv invite{"TALLYHORN_COMMUNITY_INVITE_URL", "https://chat.example/invite/th"};
    ScopedEnv drumvale{"TALLYHORN_DRUMVALE_WEB_BASE", "https://drumvale.example/"};
    // Only the base is a setting. The expected address adds /projects/tallyhorn?tab=devlogs to it.
    ScopedEnv notes{"TALLYHORN_PATCH_NOTES_BASE", "https://maker.example"};
};

TEST_P(AboutLinkTest, EachLinkOpensItsSettingAndSaysSoWhenItCannot) {
    AboutScreen* screen = open();
    click(screen, GetParam().button);
    ASSERT_EQ(opener.calls.size(), 1u);
    EXPECT_EQ(opener.calls[0].how, GetParam().how);
    EXPECT_EQ(opener.calls[0].url.toString(), GetParam().url);
    EXPECT_EQ(snackbarTitle(), "") << "an opened link says nothing";

    // The same screen and link are used again, now with an opener that reports failure, so the
    // difference in outcome comes from its answer alone.
    opener.answer = false;
    click(screen, GetParam().button);
    EXPECT_EQ(snackbarTitle(), "Error");
    EXPECT_EQ(snackbarText(), GetParam().error);
    EXPECT_TRUE(snackbarStyle().contains(argb(AppColors::errorBackground())));
}

INSTANTIATE_TEST_SUITE_P(
    About, AboutLinkTest,
    ::testing::Values(LinkCase{"aboutJoinDiscord", "default", "https://chat.example/invite/th", "Could not launch Discord"},
                      LinkCase{"aboutLearnDrumvale", "default", "https://drumvale.example", "Could not open Drumvale"},
                      LinkCase{"aboutPatchNotes", "external", "https://maker.example/projects/tallyhorn?tab=devlogs",
                               "Could not open patch notes"}));

TEST_F(AboutScreenTest, TheFeedbackButtonsOpenTheFormForTheirKind) {
    AboutScreen* screen = open();
    click(screen, "aboutReportBug");
    auto* bug = root_->findChild<FeedbackDialog*>();
    ASSERT_NE(bug, nullptr);
    EXPECT_EQ(bug->kind(), FeedbackKind::bug);
    EXPECT_TRUE(bug->isVisible());
    bug->reject();
    // Lets the rejected dialog be deleted. The next search finds dialogs by type, so one left
    // behind could be taken for the feature form.
    processEvents();
    EXPECT_EQ(root_->findChild<FeedbackDialog*>(), nullptr);

    click(screen, "aboutRequestFeature");
    auto* feature = root_->findChild<FeedbackDialog*>();
    ASSERT_NE(feature, nullptr);
    EXPECT_EQ(feature->kind(), FeedbackKind::feature);
    // The feature form has no box for attaching logs, so the accessor gives null here.
    EXPECT_EQ(feature->attachLogsBox(), nullptr);
}

TEST_F(AboutScreenTest, ExportLogsHandsTheReportOnAndReportsSuccessEvenWhenTheSaveIsCancelled) {
    QStringList offered;
    // The hook returns nothing, so the screen cannot learn that the save was cancelled. That is
    // why success is the expected message even here.
    AboutHooks::shared().shareFile = [&offered](const QString& file) { offered << file; };  // the user cancels
    LoggingService::info("a line for the report");
    AboutScreen* screen = open();
    click(screen, "aboutExportLogs");
    ASSERT_EQ(offered.size(), 1);
    // The path lies in the directory that the fixture put into TMPDIR, so the test does not touch
    // the machine's shared temporary folder.
    EXPECT_EQ(offered[0], dataDir.path() + "/tmp/tallyhorn_debug_report.txt");
    QFile report(offered[0]);
    ASSERT_TRUE(report.open(QIODevice::ReadOnly));
    EXPECT_TRUE(report.readAll().contains("Tallyhorn: a line for the report"));
    EXPECT_EQ(snackbarTitle(), "Success");
    EXPECT_EQ(snackbarText(), "Log export completed. Please share the file with the developer.");
    EXPECT_TRUE(snackbarStyle().contains(argb(AppColors::cardBackground())));
    EXPECT_TRUE(snackbarStyle().contains("1px solid " + argb(AppColors::cardBorder())));
}

TEST_F(AboutScreenTest, AFailedExportIsShownWithItsError) {
    // Makes the export itself throw. The screen's version line is not affected, as it comes from
    // the hook set in SetUp.
    AppVersionSource::set([]() -> AppVersionInfo { throw std::runtime_error("version unreadable"); });
    AboutScreen* screen = open();
    click(screen, "aboutExportLogs");
    EXPECT_EQ(snackbarTitle(), "Error");
    EXPECT_EQ(snackbarText(), "Failed to export logs: version unreadable");
    EXPECT_TRUE(snackbarStyle().contains(argb(AppColors::errorBackground())));
}

TEST_F(AboutScreenTest, ClearLogsDeletesTheLogFilesAndReportsSuccess) {
    const QString older = LoggingService::logDirectory() + "/tallyhorn_1.log";
    {
        // The inner scope closes the file before the logs are cleared, so its content is written
        // and no handle is open when it is deleted.
        QFile file(older);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("old\n");
    }
    AboutScreen* screen = open();
    click(screen, "aboutClearLogs");
    EXPECT_FALSE(QFile::exists(older));
    EXPECT_EQ(snackbarTitle(), "Success");
    EXPECT_EQ(snackbarText(), "All log files cleared");
}

// Pictures of the screen, scrolled to its top and its end, and of the bug-report form, at 1280
// and 800 wide; written only when TALLYHORN_SCREENSHOT_DIR names a folder.
TEST_F(AboutScreenTest, ScreenshotsWhenAsked) {
    const QString folder = qEnvironmentVariable("TALLYHORN_SCREENSHOT_DIR");
    if (folder.isEmpty()) GTEST_SKIP() << "set TALLYHORN_SCREENSHOT_DIR to write the screenshots";
    AboutScreen* screen = open();
    auto* scroll = screen->findChild<QScrollArea*>(QStringLiteral("aboutScroll"));
    ASSERT_NE(scroll, nullptr);
    for (int width : {1280, 800}) {
        resizeWindow(width, 900);
        processEvents(100);
        scroll->verticalScrollBar()->setValue(0);
        processEvents(50);
        // Saving does not create folders, so the named folder must exist already; otherwise save
        // returns false and the test stops here.
        ASSERT_TRUE(window_->grab().save(folder + QStringLiteral("/about_top_%1.png").arg(width)));
        // The maximum is read only now because it depends on the width: a narrower window wraps
        // the text and makes the page longer.
        scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum());
        processEvents(50);
        ASSERT_TRUE(window_->grab().save(folder + QStringLiteral("/about_end_%1.png").arg(width)));
        click(screen, "aboutReportBug");
        auto* dialog = root_->findChild<FeedbackDialog*>();
        ASSERT_NE(dialog, nullptr);
        dialog->titleField()->setText(QStringLiteral("List editor crash"));
        processEvents(100);
        ASSERT_TRUE(dialog->grab().save(folder + QStringLiteral("/feedback_bug_%1.png").arg(width)));
        dialog->reject();
        processEvents(50);
        // The form must be deleted before the next width, or the search by type could return the
        // old one.
        test::settleDeletes();
    }
}

}  // namespace
}  // namespace tallyhorn
