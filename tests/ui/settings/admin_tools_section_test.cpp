/*
 * Checks who gets the administrator's settings content and how a failed update is reported. The
 * address in an environment variable is compared with the signed-in address in the screen state,
 * and the registered factory returns a widget on a match and null otherwise. The fixture registers
 * the general settings in the shared SettingsContent, and build() calls the factory afresh so that
 * a test sees the answer for the present variable and state. Both the variable and the registry
 * are process-wide, so TearDown clears the one and restores the other.
 */
#include "app/settings/administrator_account.h"
#include "ui/settings/admin_tools_section.h"
#include "ui/settings/general_settings.h"
#include "ui/settings/settings_content.h"

#include "settings_section_fixture.h"

#include <QtWidgets/QPushButton>

#include <gtest/gtest.h>

namespace tallyhorn {
namespace {

using test::snackbarText;
using test::snackbarTitle;

class AdminToolsSectionTest : public test::SettingsSectionFixture {
protected:
    void SetUp() override {
        SettingsSectionFixture::SetUp();
        // Saved before the registration below changes the shared registry; without the copy, later
        // tests in the process would see the factories set here.
        saved_ = SettingsContent::shared();
        registerGeneralSettings();
    }
    void TearDown() override {
        qunsetenv(AdministratorAccount::environmentKey);
        SettingsContent::shared() = saved_;
        SettingsSectionFixture::TearDown();
    }
    // What the screen's "Admin Tools" entry shows now (null: nothing).
    std::unique_ptr<QWidget> build() {
        // The factory gets no parent, so the caller must own the widget it returns.
        return std::unique_ptr<QWidget>(SettingsContent::shared().adminTools(state, nullptr));
    }

private:
    SettingsContent saved_;
};

TEST_F(AdminToolsSectionTest, OnlyTheConfiguredAdministratorSeesTheSection) {
    const struct {
        const char* configured;  // nullptr: nothing configured
        const char* signedIn;
        bool shown;
    } cases[] = {
        {nullptr, "", false},
        {nullptr, "ann@example.com", false},
        {"", "", false},
        {"admin@example.com", "", false},
        {"admin@example.com", "ann@example.com", false},
        {"admin@example.com", "Admin@example.com", false},
        {"admin@example.com", "admin@example.com", true},
        {" admin@example.com ", "admin@example.com", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.configured ? c.configured : "(none)") + " / " + c.signedIn);
        if (c.configured)
            qputenv(AdministratorAccount::environmentKey, c.configured);
        else
            qunsetenv(AdministratorAccount::environmentKey);
        state.email.set(QString::fromLatin1(c.signedIn));
        const auto content = build();
        EXPECT_EQ(content != nullptr, c.shown);
        if (content) {
            EXPECT_NE(content->findChild<QPushButton*>(QStringLiteral("updateGenericStratagemsButton")), nullptr);
        }
    }
}

TEST_F(AdminToolsSectionTest, TheSectionAppearsWhenTheStatusCheckFillsInTheAddress) {
    qputenv(AdministratorAccount::environmentKey, "admin@example.com");
    int changes = 0;
    QObject::connect(&state, &SettingsScreenState::changed, [&changes] { ++changes; });
    // A null answer is not final: the factory has to be asked again after the address changes.
    EXPECT_EQ(build(), nullptr);
    state.email.set(QStringLiteral("admin@example.com"));
    EXPECT_GT(changes, 0) << "the screen builds its observed entries again";
    EXPECT_NE(build(), nullptr);
    state.email.set(QString());
    EXPECT_EQ(build(), nullptr) << "gone again after sign-out";
}

TEST_F(AdminToolsSectionTest, AFailedUpdateIsReportedWithItsReason) {
    qputenv(AdministratorAccount::environmentKey, "admin@example.com");
    state.email.set(QStringLiteral("admin@example.com"));
    test::LogCapture log;
    show(SettingsContent::shared().adminTools(state, nullptr), QStringLiteral("Admin Tools"), 1280);
    shot(QStringLiteral("admin_tools_1280"));
    // Shown a second time at the fixture's default width; the button is then taken from this
    // second widget.
    QWidget* content = show(SettingsContent::shared().adminTools(state, nullptr), QStringLiteral("Admin Tools"));
    shot(QStringLiteral("admin_tools_800"));
    auto* button = content->findChild<QPushButton*>(QStringLiteral("updateGenericStratagemsButton"));
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->text(), "Update Generic Stratagems");
    button->click();
    // The click may return before the update has failed, so the test waits up to five seconds for
    // the message.
    ASSERT_TRUE(test::waitUntil([] { return !snackbarTitle().isEmpty(); }, std::chrono::seconds(5)));
    EXPECT_EQ(snackbarTitle(), "Error");
    EXPECT_EQ(snackbarText(), "Failed to update generic stratagems: The cloud identity service is not available");
    EXPECT_TRUE(log.contains("Error updating generic stratagems: The cloud identity service is not available"));
}

TEST_F(AdminToolsSectionTest, EverySectionOfThisAreaIsRegistered) {
    SettingsContent& content = SettingsContent::shared();
    // These are callables, so the checks ask whether a factory is set, without building its
    // widget.
    EXPECT_TRUE(content.playerInformation);
    EXPECT_TRUE(content.listBuilding);
    EXPECT_TRUE(content.homebrew);
    EXPECT_TRUE(content.gameTracking);
    EXPECT_TRUE(content.hobby);
    EXPECT_TRUE(content.adminTools);
    const std::unique_ptr<QWidget> player(content.playerInformation(state, nullptr));
    EXPECT_EQ(player->objectName(), "playerInformationSettings");
    const std::unique_ptr<QWidget> hobby(content.hobby(state, nullptr));
    EXPECT_EQ(hobby->objectName(), "hobbySettings");
}

}  // namespace
}  // namespace tallyhorn
