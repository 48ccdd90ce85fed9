#include "app/account/auth_session_state.h"
#include "app/sync/sync_test_support.h"
#include "ui/settings/account_section.h"
#include "ui/settings/list_sync_section.h"
#include "ui/settings/settings_screen_state.h"
#include "ui/theme/app_colors.h"
#include "ui/theme/app_theme.h"
#include "ui/support/ui_async.h"

#include <QtWidgets/QFrame>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QVBoxLayout>

#include <gtest/gtest.h>

namespace tallyhorn {
namespace {

using namespace std::chrono_literals;

// The account and list sync contents in cards as the screen shows them, in a narrow and a wide
// window: no text is cut. With TALLYHORN_SCREENSHOT_DIR set a picture of each is saved there.
class AccountSectionsLookTest : public ::testing::Test {
protected:
    void SetUp() override {
        AppTheme::apply();
        stand.installEnvironment();
    }
    void TearDown() override {
        device.api.onClose();
        (void)test::waitUntil([] { return false; }, 50ms);
    }

    // The selector names the object because QLabel is itself a QFrame: a plain QFrame rule would
    // draw the border round the labels inside too. The content is moved from its first parent into
    // the frame, which then owns it.
    QFrame* card(const QString& title, QWidget* content, QWidget* parent) {
        auto* frame = new QFrame(parent);
        frame->setObjectName("card");
        frame->setStyleSheet(QString("QFrame#card { background: %1; border: 1px solid %2; border-radius: 8px; }")
                                 .arg(AppTheme::css(AppColors::cardBackground()), AppTheme::css(AppColors::cardBorder())));
        auto* layout = new QVBoxLayout(frame);
        layout->setContentsMargins(16, 12, 16, 16);
        auto* heading = new QLabel(title, frame);
        heading->setStyleSheet("font-size: 18px; font-weight: bold;");
        layout->addWidget(heading);
        content->setParent(frame);
        layout->addWidget(content);
        return frame;
    }

    // Every shown label shows its whole text: wrapped, or as wide as its text.
    void expectNothingCut(QWidget* window, const std::string& what) {
        for (QLabel* label : window->findChildren<QLabel*>()) {
            // Wrapped labels may rightly be narrower than their text in one line, and hidden ones
            // have no settled width, so neither is measured.
            if (!label->isVisible() || label->text().isEmpty() || label->wordWrap()) continue;
            EXPECT_GE(label->width(), label->fontMetrics().horizontalAdvance(label->text()))
                << what << ": " << label->objectName().toStdString() << " \"" << label->text().toStdString() << "\"";
        }
        for (QPushButton* button : window->findChildren<QPushButton*>()) {
            if (!button->isVisible() || button->text().isEmpty()) continue;
            EXPECT_GE(button->width(), button->fontMetrics().horizontalAdvance(button->text()))
                << what << ": " << button->objectName().toStdString();
        }
    }

    void shoot(const QString& name, bool signedIn, bool expired, int width) {
        QWidget window;
        window.setObjectName("lookWindow");
        window.setStyleSheet(QString("QWidget#lookWindow { background: %1; }").arg(AppTheme::css(AppColors::primaryBackground())));
        auto* layout = new QVBoxLayout(&window);
        layout->setContentsMargins(16, 16, 16, 16);
        layout->setSpacing(12);
        SettingsScreenState state;
        state.setScreen(&window);
        AuthSessionState session;
        if (expired) session.markExpired("look");
        AccountServices account;
        account.sync.session = [&session] { return &session; };
        account.sync.current = [this] { return device.service.get(); };
        account.sync.storage = [this] { return device.storage.get(); };
        QWidget* accountContent = makeAccountContent(state, &window, account);
        layout->addWidget(card("Account", accountContent, &window));
        // The account content already exists when these values are set, so it has to follow them;
        // the list sync content is built afterwards and can read them at once.
        state.signedIn.set(signedIn);
        state.email.set(signedIn ? "ann@example.com" : "");
        state.username.set(signedIn ? "Iron_Wolf" : "");
        // A null result means there is nothing to show, and then no card is added.
        if (QWidget* sync = makeListSyncContent(state, &window, account.sync)) layout->addWidget(card("List Sync", sync, &window));
        layout->addStretch();
        window.resize(width, 900);
        window.show();
        (void)test::waitUntil([] { return false; }, 100ms);
        expectNothingCut(&window, name.toStdString());
        const QByteArray dir = qgetenv("TALLYHORN_SCREENSHOT_DIR");
        if (!dir.isEmpty()) window.grab().save(QString::fromLocal8Bit(dir) + "/" + name + ".png");
    }

    test::FakeClock clock;
    test::MirrorStandIn stand;
    // Takes clock, so clock has to be declared before it: members are initialised in the order of
    // their declaration.
    test::Device device{"u1", clock};
};

TEST_F(AccountSectionsLookTest, SignedOutSignedInAndExpiredAtBothWidths) {
    // Two widths by three states make six windows. At 800 the outer margins leave 800 - 32 = 768
    // pixels for a card.
    for (int width : {1280, 800}) {
        const QString suffix = QString("-%1").arg(width);
        shoot("account-signed-out" + suffix, false, false, width);
        shoot("account-signed-in" + suffix, true, false, width);
        shoot("account-expired" + suffix, true, true, width);
    }
}

}  // namespace
}  // namespace tallyhorn
