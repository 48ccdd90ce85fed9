/*
 * Checks what the account section shows while unlinked, linking and linked, and what its buttons
 * do. Most tests write a status straight into the service of the DruAccountFixture and then look
 * up the section's children by object name; the connect and disconnect tests go through the
 * service's own asynchronous calls instead. Pages to open go to a RecordingOpener, so no browser
 * starts. The section rebuilds itself when the service's values change, so events have to be
 * processed before a child is looked up, and child() does that.
 */
#include "ui/drumvale/account/dru_account_section.h"

#include "app/drumvale/account/dru_account_fixture.h"
#include "app/export/link_opener.h"
#include "app/base/service_registry.h"
#include "ui/drumvale/account/dru_account_settings.h"
#include "ui/settings/settings_content.h"
#include "ui/settings/settings_screen_state.h"
#include "ui/theme/app_colors.h"
#include "ui/theme/app_theme.h"
#include "ui/support/ui_async.h"
#include "ui/support/ui_test_support.h"
#include "ui/widgets/message_dialog.h"

#include <QtGui/QClipboard>
#include <QtGui/QGuiApplication>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QVBoxLayout>

#include <gtest/gtest.h>

namespace tallyhorn::test {
namespace {

using namespace std::chrono_literals;

// Stands in for the browser. canLaunch() agrees to everything, so a refusal can only come from
// `answer` when a page is actually opened.
class RecordingOpener : public LinkOpener {
public:
    std::vector<QUrl> opened;
    bool answer = true;
    bool canLaunch(const QUrl&) override { return true; }
    bool openExternal(const QUrl& url) override {
        // Recorded before the answer is given, so a refused page still counts as handed over.
        opened.push_back(url);
        return answer;
    }
    // Forwarded so that both ways of opening end up in the same list.
    bool openPlatformDefault(const QUrl& url) override { return openExternal(url); }
};

class DruAccountSectionTest : public ShellFixture {
protected:
    void SetUp() override {
        ShellFixture::SetUp();
        // section() dereferences link.service, so the fixture is set up here before any test body
        // runs.
        link.make();
        options.opener = &opener;
    }
    void TearDown() override {
        // The section is owned here and also built under root_. It goes first, so that tearing
        // down the shell cannot delete it a second time.
        section_.reset();
        ShellFixture::TearDown();
    }
    // Replaces any section from an earlier call. Widgets found in the old one must not be used
    // after this.
    DruAccountSection& section(bool always = true) {
        options.always = always;
        section_.reset(new DruAccountSection(*link.service, {}, options, root_));
        section_->resize(600, 400);
        section_->show();
        section_->rebuild();  // the host's show() does not override what the section decided
        processEvents();
        return *section_;
    }
    template <class T = QPushButton>
    T* child(const char* name) {
        // Lets a pending rebuild finish before the search. A rebuild may replace the widgets, so
        // the tests look a child up again after a change instead of keeping the pointer. The
        // result is null when the section does not show that child.
        processEvents();
        return section_->findChild<T*>(QString::fromLatin1(name));
    }
    QString text(const char* name) {
        auto* label = child<QLabel>(name);
        // A missing label gives an empty string, so a text comparison fails normally instead of
        // crashing.
        return label ? label->text() : QString();
    }
    void setStatus(DruLinkStatus status) {
        // Bypasses the linking procedure, which makes states reachable that would otherwise need a
        // server's answer.
        link.service->status.set(std::move(status));
        processEvents();
    }

    // The order matters for destruction: section_ comes last and so is destroyed before the
    // options, opener and service it uses.
    DruAccountFixture link;
    RecordingOpener opener;
    DruAccountSection::Options options;
    std::unique_ptr<DruAccountSection> section_;
};

TEST_F(DruAccountSectionTest, ConnectShowsTheCodeAndCancelReturns) {
    section();
    QPushButton* connect = child("druConnect");
    ASSERT_TRUE(connect);
    EXPECT_TRUE(text("druBody").startsWith("Connect your Drumvale account"));
    connect->click();
    // The code is fetched asynchronously, so the linking state appears some time after the click.
    EXPECT_TRUE(waitUntil([&] { return link.linking(); }, 10s));
    processEvents();
    // std::get needs the linking state reached above; with another state in the variant it throws.
    const QString code = QString::fromStdString(std::get<DruLinking>(link.service->status.value()).userCode);
    EXPECT_EQ(text("druCode"), code);
    EXPECT_EQ(text("druWaitingText"), "Waiting for approval. The code lasts ten minutes.");

    child<QToolButton>("druCopyCode")->click();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), code);
    EXPECT_EQ(snackbarTitle(), "Code copied");

    child("druOpenDrumvale")->click();
    // An assertion that ends the test, because the next line reads the first entry.
    ASSERT_EQ(opener.opened.size(), 1u);
    EXPECT_EQ(opener.opened[0].toString().toStdString(), std::get<DruLinking>(link.service->status.value()).approvalUrl);

    child("druCancel")->click();
    processEvents();
    EXPECT_TRUE(child("druConnect"));
    EXPECT_EQ(child<QLabel>("druMessage"), nullptr) << "a cancel leaves no message";
}

// Addresses that are not web links are stopped before the opener, while a refusal comes from the
// opener itself. The user gets the same advice either way.
TEST_F(DruAccountSectionTest, ApprovalPagesThatCannotOpen) {
    struct Case {
        const char* what;
        std::string address;
        bool opens;
        std::size_t handed;
    };
    // The opener would say yes in the first two cases, so their failure must come from the
    // section's own check of the address.
    for (const Case& c : {Case{"custom scheme", "drumvale://link?code=AB", true, 0}, Case{"not a link", "::::", true, 0},
                          Case{"browser refuses", "https://drumvale.example/link", false, 1}}) {
        SCOPED_TRACE(c.what);
        // All cases expect the same title, so one left over from the case before would hide a
        // missing message.
        clearSnackbars();
        opener.opened.clear();
        opener.answer = c.opens;
        section();
        setStatus(DruLinking{"AB12", c.address});
        child("druOpenDrumvale")->click();
        EXPECT_EQ(opener.opened.size(), c.handed);
        EXPECT_EQ(snackbarTitle(), "Could not open the page. Type the code in Drumvale instead.");
    }
}

TEST_F(DruAccountSectionTest, LinkedBodies) {
    section();
    // What matters for the buttons is the list of rights: with "forces:write" in it there is no
    // relink button.
    setStatus(DruLinked{"Skald", "l1", {"matches:read", "forces:write"}, "a1"});
    EXPECT_EQ(text("druBody"), "Linked as <b>Skald</b>.");
    EXPECT_FALSE(child("druRelink")) << "a link that may write forces needs no relink";
    EXPECT_TRUE(child("druDisconnect"));

    // Covers two fallbacks at once: no user name to print, and a link without the right to write
    // forces.
    setStatus(DruLinked{"", "l1", {"matches:read"}, "a1"});
    EXPECT_EQ(text("druBody"), "Linked as your account.");
    ASSERT_TRUE(child("druRelink"));
    EXPECT_TRUE(child("druRelink")->isEnabled());
    // The flag is set by hand, so the busy look can be checked without a real disconnect that
    // might end too soon.
    link.service->busy.set(true);
    EXPECT_FALSE(child("druRelink")->isEnabled()) << "disabled while a disconnect or relink runs";
    EXPECT_EQ(child("druDisconnect")->text(), "Disconnecting...");
    EXPECT_FALSE(child("druDisconnect")->isEnabled());
    link.service->busy.set(false);

    // The body is rich text because of its own <b>, so the name has to be escaped before it is put
    // in.
    setStatus(DruLinked{"<i>Odd</i>", "l1", {}, "a1"});
    EXPECT_EQ(text("druBody"), "Linked as <b>&lt;i&gt;Odd&lt;/i&gt;</b>.") << "a user name is text, not markup";
    link.service->message.set("The link was ended in Drumvale.");
    EXPECT_EQ(text("druMessage"), "The link was ended in Drumvale.");
}

TEST_F(DruAccountSectionTest, OnlyAnExplicitYesEndsTheLink) {
    link.link.addLink("uA");
    section();
    // Links through the service instead of setting the status, so that the test can also see
    // whether the server side still holds the link.
    link.run(link.service->connect());
    ASSERT_TRUE(link.linked());
    // Searched for on each call, because the dialog opens asynchronously and may be destroyed once
    // closed.
    const auto dialog = [this] { return root_->findChild<MessageDialog*>(QStringLiteral("messageDialog")); };

    child("druDisconnect")->click();
    ASSERT_TRUE(waitUntil([&] { return dialog() != nullptr; }, 5s));
    EXPECT_EQ(dialog()->findChild<QLabel*>("dialogTitle")->text(), "End the link?");
    dialog()->press("Cancel");
    processEvents();
    EXPECT_TRUE(link.linked());
    EXPECT_EQ(link.link.links.size(), 1u);
    ASSERT_TRUE(waitUntil([&] { return dialog() == nullptr || !dialog()->isVisible(); }, 5s));
    // A closed dialog can linger as a hidden child, and the next search would find it in place of
    // the new one. Deleting null is harmless if it has already gone.
    delete dialog();

    child("druDisconnect")->click();
    ASSERT_TRUE(waitUntil([&] { return dialog() != nullptr && dialog()->isVisible(); }, 5s));
    dialog()->press("End link");
    // Waits for both conditions: the status and the busy flag need not change at the same moment.
    EXPECT_TRUE(waitUntil([&] { return !link.linked() && !link.service->busy.value(); }, 10s));
    EXPECT_TRUE(link.link.links.empty()) << "ended on the server";
    processEvents();
    EXPECT_TRUE(child("druConnect"));
}

TEST_F(DruAccountSectionTest, WhoSeesTheSectionWhereItIsNotAlwaysShown) {
    struct Case {
        const char* what;
        DruLinkStatus status;
        QStringList installed;
        std::string savedListSystem;
        bool shown;
    };
    // Each positive case has a single reason to show the section, so each reason is proven
    // sufficient on its own.
    const std::vector<Case> cases = {
        {"nothing about Drumvale", DruUnlinked{}, {"wh40k-10e_main"}, "wh40k-10e", false},
        {"the game system installed", DruUnlinked{}, {"drumvale_main"}, "", true},
        {"only a saved list", DruUnlinked{}, {}, "drumvale", true},
        {"a pending attempt", DruLinking{"C", "https://x"}, {}, "", true},
        {"a link", DruLinked{}, {}, "", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<ArmyListMetadata> lists(1);
        lists[0].gameSystemId = c.savedListSystem;
        EXPECT_EQ(DruAccountSection::concernsUser(c.status, c.installed, lists), c.shown);
    }
    section(/*always=*/false);
    EXPECT_FALSE(section_->isVisible()) << "no controller, no link: nothing shown";
    // The section hears of the new status by itself; rebuild() is not called again here.
    setStatus(DruLinking{"C", "https://x"});
    EXPECT_TRUE(section_->isVisible());
}

TEST_F(DruAccountSectionTest, TheSettingsSectionNeedsTheService) {
    registerDruAccountSettings();
    SettingsScreenState state;
    ASSERT_TRUE(SettingsContent::shared().drumvale);
    // The entry is registered but gives no widget as long as the registry holds no account
    // service.
    EXPECT_EQ(SettingsContent::shared().drumvale(state, root_), nullptr);
    // The fixture keeps ownership of the service, so the registry gets a pointer whose deleter
    // does nothing.
    ServiceRegistry::shared().put(std::shared_ptr<DruAccountService>(link.service.get(), [](DruAccountService*) {}));
    QWidget* built = SettingsContent::shared().drumvale(state, root_);
    // Taken out before the assertions: a failing one leaves the test early, and the registry would
    // then keep a pointer to a service that dies with the fixture.
    ServiceRegistry::shared().remove<DruAccountService>();
    ASSERT_NE(built, nullptr);
    EXPECT_NE(built->findChild<QPushButton*>("druConnect"), nullptr);
    delete built;
    // The settings content is shared by the whole process, so the entry must not leak into other
    // tests.
    SettingsContent::shared().drumvale = nullptr;
}

// Pictures of the three states in a card at 1280 and 800 wide, only with TALLYHORN_SCREENSHOT_DIR.
TEST_F(DruAccountSectionTest, Screenshots) {
    const QString folder = qEnvironmentVariable("TALLYHORN_SCREENSHOT_DIR");
    if (folder.isEmpty()) GTEST_SKIP() << "set TALLYHORN_SCREENSHOT_DIR to write the screenshots";
    const std::vector<std::pair<QString, DruLinkStatus>> states = {
        {"unlinked", DruUnlinked{}},
        {"linking", DruLinking{"KX4700Q", "https://drumvale.com/link?code=KX4700Q"}},
        {"linked", DruLinked{"Skald", "l1", {"matches:read", "forces:write"}, "a1"}},
        {"linked_old", DruLinked{"Skald", "l1", {"matches:read"}, "a1"}},
    };
    for (int width : {1280, 800}) {
        for (const auto& [name, status] : states) {
            QWidget window;
            window.setObjectName("shotWindow");
            window.setStyleSheet(QString("QWidget#shotWindow { background: %1; } QFrame#card { background: %2; border: 1px solid %3; border-radius: 8px; }")
                                     .arg(AppTheme::css(AppColors::primaryBackground()), AppTheme::css(AppColors::cardBackground()),
                                          AppTheme::css(AppColors::cardBorder())));
            auto* outer = new QVBoxLayout(&window);
            outer->setContentsMargins(16, 16, 16, 16);
            auto* card = new QFrame(&window);
            card->setObjectName("card");
            auto* inside = new QVBoxLayout(card);
            inside->setContentsMargins(16, 12, 16, 16);
            auto* heading = new QLabel("Drumvale", card);
            heading->setStyleSheet("font-size: 18px; font-weight: bold;");
            inside->addWidget(heading);
            link.service->status.set(status);
            // The service is the same for all pictures, so the message has to be cleared again for
            // the states that should not show one.
            link.service->message.set(name == "unlinked" ? "The code ran out. Start again to get a new one." : "");
            inside->addWidget(new DruAccountSection(*link.service, {}, options, card));
            outer->addWidget(card);
            // Takes up the spare height, so the card keeps its natural size at the top.
            outer->addStretch(1);
            window.resize(width, 420);
            window.show();
            processEvents();
            for (QLabel* label : window.findChildren<QLabel*>()) {
                // Labels that wrap may be narrower than their text. For the others, a smaller
                // width means that text is cut off.
                if (!label->isVisible() || label->wordWrap() || label->text().isEmpty()) continue;
                EXPECT_GE(label->width(), label->fontMetrics().horizontalAdvance(label->text())) << label->objectName().toStdString();
            }
            // Four states at two widths give eight files, such as dru_account_linked_800.png.
            // Saving fails, and so does the test, if the folder does not exist.
            ASSERT_TRUE(window.grab().save(folder + QString("/dru_account_%1_%2.png").arg(name).arg(width)));
        }
    }
}

}  // namespace
}  // namespace tallyhorn::test
