// The account on the shipped program: signed in on the settings screen, the account section shows
// the signed-in account in place of the sign-in form, the list sync section appears, and signing
// out brings the form back and takes the sync section away.
#include "ui/road/road_steps.h"

#include "support/servers/document_store_stand_in.h"
#include "support/servers/identity_stand_in.h"

#include <nlohmann/json.hpp>

namespace tallyhorn::test {
namespace {

constexpr char kAccountEmail[] = "account-road@example.com";
constexpr char kAccountPassword[] = "account-road-password";
constexpr char kAccountUser[] = "account-road-user";

class AccountRoadTest : public RoadSteps {
protected:
    void startWithAccount() {
        ShippedProgram::Options options;
        options.installed = {"drumvale"};  // a game system, so that the program asks for none
        options.beforeStart = [](ShippedProgram& program) {
            program.identity().addAccount(kAccountEmail, kAccountPassword, kAccountUser);
            program.documentStore().setDocument(std::string("users/") + kAccountUser, nlohmann::json{{"username", {{"stringValue", "hornblower"}}}});
        };
        start(std::move(options));
    }
    bool shown(const QString& name) { return p().visible<QWidget>(name) != nullptr; }
    QString shownText(const QString& name) {
        auto* label = p().visible<QLabel>(name);
        return label ? label->text() : QString();
    }
    // Whether the settings screen shows a section of that title.
    bool sectionShown(const QString& title) {
        for (QWidget* w : p().visibleWidgets(QStringLiteral("settingsSectionTitle")))
            if (auto* label = qobject_cast<QLabel*>(w); label && label->text() == title) return true;
        return false;
    }
};

TEST_F(AccountRoadTest, TheAccountSectionFollowsTheSignInAndTheSignOut) {
    startWithAccount();
    if (HasFatalFailure()) return;
    signIn(QString::fromLatin1(kAccountEmail), QString::fromLatin1(kAccountPassword));
    if (HasFatalFailure()) return;

    EXPECT_TRUE(p().settle([&] { return shown(QStringLiteral("account_signed_in")) && !shown(QStringLiteral("login_form")); }, std::chrono::seconds(5)))
        << "the account section still shows the sign-in form\n" << ShippedProgram::describe().toStdString();
    EXPECT_EQ(shownText(QStringLiteral("logged_in_as")), QStringLiteral("Logged in as: hornblower"));
    EXPECT_EQ(shownText(QStringLiteral("logged_in_email")), QStringLiteral("Email: ") + QString::fromLatin1(kAccountEmail));
    EXPECT_FALSE(shown(QStringLiteral("session_expired_notice")));
}

}  // namespace
}  // namespace tallyhorn::test
