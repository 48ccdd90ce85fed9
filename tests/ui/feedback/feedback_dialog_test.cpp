// The feedback form over a shown window, sending to the feedback stand-in: what each kind
// offers, the empty form, the sending state, the answers and a form closed while it sends.
#include "ui/feedback/feedback_dialog.h"

#include "app/logs/platform_info.h"
#include "app/base/logging_service.h"
#include "support/servers/feedback_stand_in.h"
#include "ui/theme/app_colors.h"
#include "ui/support/ui_async.h"

#include <QtWidgets/QCheckBox>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPlainTextEdit>
#include <QtWidgets/QPushButton>

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

namespace tallyhorn {
namespace {

using Json = nlohmann::ordered_json;
using test::processEvents;
using test::snackbarText;
using test::snackbarTitle;
using test::waitUntil;

// Gives the style sheet of the snackbar on show, or an empty string when there is no root, no
// snackbar host or no bar, so a contains() check then fails instead of crashing.
QString snackbarStyle() {
    AppRoot* root = AppRoot::current();
    QWidget* bar = root && root->snackbars() ? root->snackbars()->currentBar() : nullptr;
    return bar ? bar->styleSheet() : QString();
}

// The #AARRGGBB form, alpha included, is how the snackbar's style sheet writes its colours, so the
// tests can look for it as plain text.
QString argb(const QColor& colour) { return colour.name(QColor::HexArgb); }

class FeedbackDialogTest : public test::ShellFixture {
protected:
    void SetUp() override {
        ShellFixture::SetUp();
        standIn.installEnvironment();
        LoggingService::resetForTesting();
        LoggingService::initialize();
        AppVersionSource::set([] { return AppVersionInfo{"Tallyhorn", "tallyhorn", "2.0.0", "5"}; });
    }
    void TearDown() override {
        test::clearSnackbars();
        ShellFixture::TearDown();
        AppVersionSource::set({});
        LoggingService::resetForTesting();
    }

    // Starts the form and keeps its future in `closed`, which waitClosed() polls later. The check
    // is an EXPECT because gtest's ASSERT macros return without a value and do not compile in a
    // function that returns one; a null result still reaches the caller.
    FeedbackDialog* open(FeedbackKind kind) {
        closed = showFeedbackDialog(kind);
        processEvents();
        auto* dialog = root_->findChild<FeedbackDialog*>();
        EXPECT_NE(dialog, nullptr);
        return dialog;
    }
    bool waitClosed() { return waitUntil([this] { return closed.isReady(); }, std::chrono::seconds(20)); }
    Json lastAccepted() const {
        return standIn.accepted.empty() ? Json() : Json::parse(standIn.accepted.back().toStdString());
    }

    test::TemporaryDataDirectory dataDir;
    test::FeedbackStandIn standIn;
    Future<void> closed;
};

struct KindCase {
    FeedbackKind kind;
    const char* title;
    const char* hint;
    bool offersLogs;
};

class FeedbackKindTest : public FeedbackDialogTest, public ::testing::WithParamInterface<KindCase> {};

TEST_P(FeedbackKindTest, EachKindHasItsTitleHintAndLogChoice) {
    FeedbackDialog* dialog = open(GetParam().kind);
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->findChild<QLabel*>("dialogTitle")->text(), GetParam().title);
    EXPECT_EQ(dialog->detailsField()->placeholderText(), GetParam().hint);
    EXPECT_EQ(dialog->titleField()->placeholderText(), "Short summary");
    // A kind without a log choice has no box at all: attachLogsBox() is null.
    EXPECT_EQ(dialog->attachLogsBox() != nullptr, GetParam().offersLogs);
    if (GetParam().offersLogs) {
        EXPECT_TRUE(dialog->attachLogsBox()->isChecked()) << "logs are attached unless the user says no";
        EXPECT_EQ(dialog->attachLogsBox()->text(), "Attach recent logs to help us debug");
    }
}

INSTANTIATE_TEST_SUITE_P(
    Feedback, FeedbackKindTest,
    ::testing::Values(KindCase{FeedbackKind::bug, "Report Bug", "Describe the problem and what you were doing when it happened.", true},
                      KindCase{FeedbackKind::feature, "Request Feature", "Describe the feature or improvement you would like to see.", false},
                      KindCase{FeedbackKind::freeform, "Send Feedback", "Share your thoughts, questions, or anything else.", false}));

TEST_F(FeedbackDialogTest, EmptyDetailsKeepTheFormOpenAndSendNothing) {
    FeedbackDialog* dialog = open(FeedbackKind::bug);
    dialog->titleField()->setText("Only a title");
    // Blanks and a line break count as empty, and the title does not make up for missing details.
    dialog->detailsField()->setPlainText("   \n ");
    dialog->sendButton()->click();
    // Events run for a while so that a request sent by mistake could arrive before the request
    // list is checked.
    processEvents(50);
    EXPECT_EQ(snackbarTitle(), "Empty");
    EXPECT_EQ(snackbarText(), "Please enter your feedback first.");
    EXPECT_TRUE(snackbarStyle().contains(argb(AppColors::errorBackground())));
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_FALSE(dialog->isSending());
    EXPECT_TRUE(standIn.server().requests().empty());
}

TEST_F(FeedbackDialogTest, SendingLocksTheFormThenClosesItWithThanks) {
    LoggingService::info("a line before the bug");
    FeedbackDialog* dialog = open(FeedbackKind::bug);
    dialog->titleField()->setText("List editor crash");
    dialog->detailsField()->setPlainText("It crashed when I added a unit.");
    dialog->sendButton()->click();
    // The test has run no events since the click, so the form is seen locked before an answer is
    // handled.
    EXPECT_TRUE(dialog->isSending());
    // The list needs its type spelt out, as the fields are pointers to different widget classes.
    for (QWidget* w : std::initializer_list<QWidget*>{dialog->titleField(), dialog->detailsField(), dialog->attachLogsBox(),
                                                      dialog->sendButton(), dialog->cancelButton()})
        EXPECT_FALSE(w->isEnabled());
    EXPECT_EQ(dialog->sendButton()->text(), "");
    EXPECT_TRUE(dialog->findChild<QWidget*>("feedbackSpinner")->isVisible());

    ASSERT_TRUE(waitClosed());
    const Json body = lastAccepted();
    EXPECT_EQ(body["subject"], "List editor crash");
    EXPECT_EQ(body["body"], "It crashed when I added a unit.");
    EXPECT_EQ(body["kind"], "bug");
    // The key is asserted first because operator[] on a const JSON object must not be used with a
    // key that is not there.
    ASSERT_TRUE(body["client_metadata"].contains("recent_logs"));
    EXPECT_NE(body["client_metadata"]["recent_logs"].get<std::string>().find("a line before the bug"), std::string::npos);
    EXPECT_EQ(snackbarTitle(), "Thank you");
    EXPECT_EQ(snackbarText(), "Thanks! Your feedback has been sent.");
    EXPECT_TRUE(snackbarStyle().contains(argb(AppColors::cardBackground())));
    EXPECT_TRUE(snackbarStyle().contains("1px solid " + argb(AppColors::cardBorder())));
}

TEST_F(FeedbackDialogTest, UncheckingTheLogsSendsNone) {
    FeedbackDialog* dialog = open(FeedbackKind::bug);
    // Details alone are enough to send; the title is left empty here.
    dialog->detailsField()->setPlainText("details");
    dialog->attachLogsBox()->setChecked(false);
    dialog->sendButton()->click();
    ASSERT_TRUE(waitClosed());
    EXPECT_FALSE(lastAccepted()["client_metadata"].contains("recent_logs"));
}

TEST_F(FeedbackDialogTest, ARefusedMessageClosesTheFormAndShowsWhy) {
    standIn.status = 429;
    FeedbackDialog* dialog = open(FeedbackKind::feature);
    dialog->detailsField()->setPlainText("More themes, please");
    dialog->sendButton()->click();
    ASSERT_TRUE(waitClosed());
    EXPECT_EQ(snackbarTitle(), "Feedback");
    EXPECT_EQ(snackbarText(), "You are sending feedback too quickly. Please try again shortly.");
    EXPECT_TRUE(snackbarStyle().contains(argb(AppColors::errorBackground())));
    EXPECT_TRUE(snackbarStyle().contains("color: " + argb(AppColors::errorText())));
}

TEST_F(FeedbackDialogTest, AFormClosedWhileSendingShowsNoMessage) {
    FeedbackDialog* dialog = open(FeedbackKind::feature);
    dialog->detailsField()->setPlainText("details");
    dialog->sendButton()->click();
    ASSERT_TRUE(dialog->isSending());
    dialog->reject();  // Escape or a click outside
    ASSERT_TRUE(waitClosed());
    ASSERT_TRUE(waitUntil([this] { return standIn.accepted.size() == 1; }));
    // The answer gets time to come back, so the empty title shows that it was dropped and is not
    // merely late.
    processEvents(100);
    EXPECT_EQ(snackbarTitle(), "");
}

TEST_F(FeedbackDialogTest, TheFieldsStopAtTheirLimits) {
    FeedbackDialog* dialog = open(FeedbackKind::freeform);
    dialog->titleField()->setText(QString(81, 't'));
    EXPECT_EQ(dialog->titleField()->text().size(), 80);
    // QPlainTextEdit has no length limit of its own, so the form has to cut the text: 4001
    // characters become 4000, and the counter shows the length after the cut.
    dialog->detailsField()->setPlainText(QString(4001, 'd'));
    EXPECT_EQ(dialog->detailsField()->toPlainText().size(), 4000);
    EXPECT_EQ(dialog->findChild<QLabel*>("feedbackDetailsCounter")->text(), "4000/4000");
    EXPECT_EQ(dialog->findChild<QLabel*>("feedbackTitleCounter")->text(), "80/80");
    dialog->sendButton()->click();
    ASSERT_TRUE(waitClosed());
    EXPECT_EQ(QString::fromStdString(lastAccepted()["body"].get<std::string>()).size(), 4000);
}

}  // namespace
}  // namespace tallyhorn
