/*
 * Runs the game data update prompt with hooks standing in for the update check, the hotfix probe
 * and the updater. A check first reads the mode preference, then asks for updates, and either
 * offers them in a dialog or installs them in the background. A declined offer is stored as a
 * signature of the exact set, which keeps the same set from being offered again. Finished updates
 * are reported by section, in a snackbar or in the status dialog. The fixture's fields supply the
 * hooks' answers and count their calls.
 */
#include "ui/support/ui_async.h"

#include "app/gamedata/data_patch_service.h"
#include "app/gamedata/data_update_gate.h"
#include "app/settings/preference_store.h"
#include "app/settings/prefs.h"
#include "ui/library/gamedata_dialogs/data_update_prompt.h"
#include "ui/library/gamedata_dialogs/update_status_modal.h"
#include "ui/widgets/message_dialog.h"

#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>

namespace tallyhorn::test {
namespace {

// The hooks capture the fixture and read its fields when they are called, so a test can change the
// updates, the token or the result between two checks of the same prompt.
class DataUpdatePromptTest : public ShellFixture {
protected:
    void SetUp() override {
        ShellFixture::SetUp();
        ServiceRegistry::shared().put(std::make_shared<DataUpdateGate>());
    }
    DataUpdatePrompt::Hooks hooks() {
        DataUpdatePrompt::Hooks h;
        // Shortens the wait before the check so that the tests need not sit through it.
        h.preCheckDelay = std::chrono::milliseconds(1);
        h.checkForAvailableUpdates = [this] {
            ++checks_;
            return Future<std::map<std::string, std::string>>::ready(updates_);
        };
        h.pendingChangeToken = [this] { return Future<std::optional<std::string>>::ready(token_); };
        h.runUpdate = [this](std::function<void(const std::string&)> progress, GateContext) {
            ++updatesRun_;
            // An empty callback is not stored, so progressSink_ is set only by a run that reports
            // progress.
            if (progress) progressSink_ = progress;
            // The test decides when the run ends: the default future is ready at once, while one
            // taken from a Promise stays open until its value is set.
            return updateResult_;
        };
        return h;
    }
    MessageDialog* openDialog() const {
        for (MessageDialog* d : root_->findChildren<MessageDialog*>())
            if (d->isVisible()) return d;
        return nullptr;
    }
    void setMode(const char* mode) { PreferenceStore::to().set(Prefs::dataUpdateMode, QString::fromLatin1(mode)).detach(); }

    std::map<std::string, std::string> updates_;
    std::optional<std::string> token_;
    Future<UpdateResultSections> updateResult_ = Future<UpdateResultSections>::ready({});
    std::function<void(const std::string&)> progressSink_;
    int checks_ = 0;
    int updatesRun_ = 0;
};

// Each update becomes "id@version", joined by commas in order of id, so the same set gives the
// same text whatever order it was written in. Points hotfixes take part under the id "hotfixes".
TEST(DataUpdateSignature, NamesOneExactSetOfUpdatesInSortedOrder) {
    EXPECT_EQ(DataUpdatePrompt::updateSignature({{"wh40k-10e_main", "b2"}, {"aos_main", "a1"}}, std::nullopt), "aos_main@a1,wh40k-10e_main@b2");
    EXPECT_EQ(DataUpdatePrompt::updateSignature({{"x", "1"}}, std::string("tok")), "hotfixes@tok,x@1");
    EXPECT_EQ(DataUpdatePrompt::updateSignature({}, std::nullopt), "");
}

TEST_F(DataUpdatePromptTest, ModeOffEndsBeforeTheCheckAndStampsNothing) {
    setMode("off");
    DataUpdatePrompt prompt(hooks());
    // An update is on offer, so only the mode can explain why nothing was counted, stamped or
    // shown.
    updates_ = {{"wh40k-10e_main", "abc"}};
    awaitValue(prompt.maybePromptDataUpdates());
    EXPECT_EQ(checks_, 0);
    EXPECT_FALSE(prompt.lastDataUpdateCheck().has_value());
    EXPECT_EQ(openDialog(), nullptr);
}

TEST_F(DataUpdatePromptTest, AskModeListsTheSystemsAndNotNowSilencesTheSameSet) {
    setMode("ask");
    DataUpdatePrompt prompt(hooks());
    updates_ = {{"wh40k-11e_main", "c2"}, {"wh40k-10e_main", "c1"}};
    // The check stays pending while its dialog waits for an answer, so the dialog is looked for
    // before the future is awaited.
    auto check = prompt.maybePromptDataUpdates();
    ASSERT_TRUE(waitUntil([&] { return openDialog() != nullptr; }));
    MessageDialog* dialog = openDialog();
    EXPECT_EQ(dialog->windowTitle(), "Game Data Updates Available");
    EXPECT_EQ(dialog->messageLabel()->text(),
              "Updated data is available for:\n\n\u2022 Warhammer 40,000 10th Edition\n\u2022 Warhammer 40,000 11th Edition\n\n"
              "Would you like to update now?");
    // The time of the check is already recorded while the question is still open.
    EXPECT_TRUE(prompt.lastDataUpdateCheck().has_value());
    dialog->press("Not Now");
    awaitValue(check);
    // Declining stores both ids with their versions, so a later change to either one no longer
    // matches.
    EXPECT_EQ(PreferenceStore::to().get(Prefs::dismissedDataUpdateSignature), "wh40k-10e_main@c1,wh40k-11e_main@c2");

    awaitValue(prompt.maybePromptDataUpdates());
    processEvents(20);
    EXPECT_EQ(openDialog(), nullptr) << "the declined set is not offered again";

    // Moving one system from "c1" to "c3" changes the signature, which brings the prompt back
    // despite the earlier refusal.
    updates_["wh40k-10e_main"] = "c3";
    token_ = "etag-9";
    // The hotfix probe is asked only when a data-patch service is registered.
    ServiceRegistry::shared().put(std::make_shared<DataPatchService>());
    auto again = prompt.maybePromptDataUpdates();
    ASSERT_TRUE(waitUntil([&] { return openDialog() != nullptr; }));
    EXPECT_TRUE(openDialog()->messageLabel()->text().contains("\u2022 Points hotfixes\n\nWould")) << "hotfixes come last: " << openDialog()->messageLabel()->text().toStdString();
    openDialog()->press("Update");
    awaitValue(again);
    // Accepting clears the stored refusal.
    EXPECT_EQ(PreferenceStore::to().get(Prefs::dismissedDataUpdateSignature), "");
    ASSERT_TRUE(waitUntil([&] { return updatesRun_ == 1; })) << "Update runs the foreground update on the next turn";
}

TEST_F(DataUpdatePromptTest, APromptDueWhileADialogIsOpenIsDeferredByADay) {
    setMode("ask");
    DataUpdatePrompt prompt(hooks());
    updates_ = {{"wh40k-10e_main", "c1"}};
    // This dialog stays open throughout the check, so the prompt must give way instead of stacking
    // a second question on top.
    MessageDialog::open("Other", "busy", {"OK"});
    awaitValue(prompt.maybePromptDataUpdates());
    ASSERT_TRUE(prompt.lastDataUpdateCheck().has_value());
    // The stamp is set back in time rather than to the present. A full day has 86,400 seconds, so
    // comparing with 86,000 leaves 400 seconds of slack.
    EXPECT_LT(*prompt.lastDataUpdateCheck(), QDateTime::currentDateTime().addSecs(-86000));
    EXPECT_EQ(openDialog()->windowTitle(), "Other");
}

TEST_F(DataUpdatePromptTest, AutoModeUpdatesInTheBackgroundAndNamesTheUpdatedSystems) {
    setMode("auto");
    // Starts with an old refusal so that the test can see the background update clear it.
    PreferenceStore::to().set(Prefs::dismissedDataUpdateSignature, QStringLiteral("old")).detach();
    DataUpdatePrompt prompt(hooks());
    updates_ = {{"wh40k-10e_main", "c1"}};
    token_ = "ignored in auto mode";
    updateResult_ = Future<UpdateResultSections>::ready({{"Updated", {"wh40k-10e_main"}}, {"Already Up To Date", {}}, {"Removed Branches", {}}});
    awaitValue(prompt.maybePromptDataUpdates());
    ASSERT_TRUE(waitUntil([&] { return snackbarTitle() == "Game Data Updated"; }));
    // Only the "Updated" section is named, with the directory id turned into the game's display
    // name.
    EXPECT_EQ(snackbarText(), "Warhammer 40,000 10th Edition");
    EXPECT_EQ(updatesRun_, 1);
    EXPECT_EQ(PreferenceStore::to().get(Prefs::dismissedDataUpdateSignature), "");

    // Hotfixes alone are not looked for in auto mode.
    updates_.clear();
    awaitValue(prompt.maybePromptDataUpdates());
    processEvents(20);
    EXPECT_EQ(updatesRun_, 1);
}

TEST_F(DataUpdatePromptTest, TheForegroundUpdateShowsItsProgressAndEndsInTheStatusDialog) {
    DataUpdatePrompt prompt(hooks());
    // The unresolved promise holds the update open, so the progress dialog can be inspected
    // between messages.
    Promise<UpdateResultSections> pending;
    updateResult_ = pending.future();
    auto run = prompt.startUpdateProcess();
    processEvents();
    MessageDialog* progress = openDialog();
    ASSERT_NE(progress, nullptr);
    auto* text = progress->findChild<QLabel*>("updateProgressText");
    auto* hint = progress->findChild<QLabel*>("updateProgressHint");
    EXPECT_EQ(text->text(), "Updating game systems...");
    // isHidden asks about the label's own state, whereas isVisible would also depend on its
    // parents being shown.
    EXPECT_TRUE(hint->isHidden());
    ASSERT_TRUE(progressSink_);
    // Plays the updater's part through the callback caught by the hook. The hint appears with the
    // message that names a system and goes away again with the next stage.
    progressSink_("Updating wh40k-10e_main");
    EXPECT_EQ(text->text(), "Updating wh40k-10e_main");
    EXPECT_FALSE(hint->isHidden());
    progressSink_("Refreshing lists");
    EXPECT_TRUE(hint->isHidden());
    // Resolving the promise ends the run, which replaces the progress display with the status
    // dialog.
    pending.setValue(UpdateResultSections{{"Updated", {}}, {"Already Up To Date", {"wh40k-10e_main"}}, {"Removed Branches", {}}});
    awaitValue(run);
    processEvents();
    auto dialogs = root_->findChildren<UpdateStatusModal*>();
    ASSERT_EQ(dialogs.size(), 1);
    EXPECT_EQ(dialogs[0]->findChildren<QLabel*>("updateSection").size(), 1) << "empty sections take no room";
}

TEST_F(DataUpdatePromptTest, AForegroundUpdateWithNothingToReportSaysSo) {
    DataUpdatePrompt prompt(hooks());
    // The three sections exist but hold no names. That counts as nothing to report, so a snackbar
    // appears in place of the status dialog.
    updateResult_ = Future<UpdateResultSections>::ready({{"Updated", {}}, {"Already Up To Date", {}}, {"Removed Branches", {}}});
    awaitValue(prompt.startUpdateProcess());
    EXPECT_EQ(snackbarTitle(), "No Updates");
    EXPECT_EQ(snackbarText(), "No updates could be checked or an error may have occurred. Please check your internet connection.");
    EXPECT_EQ(openDialog(), nullptr) << "the progress dialog is closed";
}

TEST_F(DataUpdatePromptTest, TheManualCheckOfflineAsksNothing) {
    auto h = hooks();
    // Has to be set before the prompt is built from these hooks.
    h.isOnline = [] { return Future<bool>::ready(false); };
    DataUpdatePrompt prompt(h);
    awaitValue(prompt.showUpdateStatusPopup());
    EXPECT_EQ(snackbarTitle(), "No Internet");
    EXPECT_EQ(snackbarText(), "Please connect to the internet to check for updates.");
    EXPECT_EQ(openDialog(), nullptr);
}

// One click on Close must dismiss both the status dialog and the message dialog opened before it.
// Each may end up deleted or just hidden.
TEST_F(DataUpdatePromptTest, CloseInTheStatusDialogClosesTheDialogsBeneathIt) {
    QPointer<MessageDialog> below = MessageDialog::open("Below", "", {"OK"});
    QPointer<UpdateStatusModal> status = UpdateStatusModal::open({{"Updated", {"a"}}});
    processEvents();
    status->findChild<QPushButton*>("dialogButton:Close")->click();
    processEvents(20);
    EXPECT_TRUE(below.isNull() || !below->isVisible());
    EXPECT_TRUE(status.isNull() || !status->isVisible());
}

}  // namespace
}  // namespace tallyhorn::test
