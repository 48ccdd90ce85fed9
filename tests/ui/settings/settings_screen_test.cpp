/*
 * Tests the settings screen in a real window, both in its single-column layout and in the rail
 * layout used from 900 pixels with wide layouts on. Small builders placed in the shared
 * SettingsContent replace the section contents, so a test can count builds and find widgets by
 * object name. A test opens the screen, changes the window width or the values in the screen's
 * state, lets events run, and then compares titles, widget identity and log lines. Two further
 * fixtures add an AppController for list sync and the whole shell for navigation. The shared
 * content, the service registry and the administrator environment variable are process-wide, so
 * the fixtures set them up and restore them around each test.
 */
#include "ui/settings/settings_screen.h"

#include "ui/settings/appearance_section.h"

#include "app/gamedata/game_data_test_support.h"
#include "app/settings/administrator_account.h"
#include "app/settings/preference_store.h"
#include "app/settings/prefs.h"
#include "app/shell/app_controller.h"
#include "app/sync/sync_lifecycle.h"
#include "app/lists/list_sync.h"
#include "app/account/account_session.h"
#include "ui/settings/settings_content.h"
#include "ui/settings/settings_rail.h"
#include "ui/settings/settings_screen_state.h"
#include "ui/settings/settings_section.h"
#include "ui/support/installed_game_data.h"
#include "ui/support/ui_test_support.h"
#include "ui/widgets/controls_help.h"

#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QVBoxLayout>

#include <memory>

namespace tallyhorn {
namespace {

using test::processEvents;

// Settings written by a test stay in memory, so that no later test reads them from a file.
inline void settingsScreenUseMemoryPreferences() {
    ServiceRegistry::shared().put<PreferenceStore>(std::shared_ptr<PreferenceStore>(PreferenceStore::memory()));
}

// The order counts, because tests compare this list with the screen's titles as a whole. "Admin
// Tools" is absent, since it appears just for the configured administrator.
const QStringList kAllTitles = {"Account",       "Player Information", "List Sync",     "Drumvale",     "Appearance",
                                "Controls",      "List Building",      "Game Systems",  "Homebrew Data", "Game Tracking",
                                "Hobby Tracking", "Video Overlay",     "Delete Lists"};

// The returned builder copies the title, so it stays valid after this call returns. The label
// belongs to the parent it is given, and its object name is the title with "content:" in front.
SettingsContentFactory labelled(const QString& title) {
    return [title](SettingsScreenState&, QWidget* parent) -> QWidget* {
        auto* label = new QLabel(QStringLiteral("content of ") + title, parent);
        label->setObjectName(QStringLiteral("content:") + title);
        return label;
    };
}

// Installs small content builders for every section; the player information one holds a
// registered text field, and the companion-game card shows only while `drumvaleService` holds.
struct SmallContent {
    // Read each time the builder runs, so a test must change it before the screen is shown.
    bool drumvaleService = true;
    // The two build counters show whether a cached section was reused or built a second time.
    int accountBuilds = 0;
    int playerBuilds = 0;

    // Replaces the whole shared content, so no builder from earlier remains. Several builders
    // capture this object, which must therefore outlive their stay in SettingsContent; the
    // fixtures put the saved content back before it is destroyed.
    void install() {
        SettingsContent& c = SettingsContent::shared();
        c = SettingsContent{};
        c.account = [this](SettingsScreenState& s, QWidget* p) {
            ++accountBuilds;
            return labelled("Account")(s, p);
        };
        c.playerInformation = [this](SettingsScreenState& state, QWidget* parent) -> QWidget* {
            ++playerBuilds;
            auto* field = new QLineEdit(parent);
            field->setObjectName(QStringLiteral("playerNameField"));
            // Registration makes the field count for the dependency check, which waits while a
            // registered field has the focus.
            state.addTextField(field);
            return field;
        };
        c.listSync = labelled("List Sync");
        c.drumvale = [this](SettingsScreenState& s, QWidget* p) -> QWidget* {
            // A null widget tells the screen to leave the section out, title included.
            return drumvaleService ? labelled("Drumvale")(s, p) : nullptr;
        };
        c.appearance = labelled("Appearance");
        c.listBuilding = labelled("List Building");
        c.gameSystems = labelled("Game Systems");
        c.homebrew = labelled("Homebrew Data");
        c.gameTracking = labelled("Game Tracking");
        c.hobby = labelled("Hobby Tracking");
        c.videoOverlay = labelled("Video Overlay");
        c.deleteLists = labelled("Delete Lists");
        // Installed for all tests; whether the section appears is decided by the administrator
        // address and the signed-in e-mail, not by the builder.
        c.adminTools = labelled("Admin Tools");
    }
};

class SettingsScreenTest : public ::testing::Test {
protected:
    void SetUp() override {
        test::resetUiState();
        settingsScreenUseMemoryPreferences();
        // The copy has to be taken before install() overwrites the shared content, or TearDown
        // would restore the test builders.
        saved_ = SettingsContent::shared();
        // A value inherited from the shell that runs the tests could otherwise add "Admin Tools"
        // to the expected titles.
        qunsetenv(AdministratorAccount::environmentKey);
        content.install();
    }
    void TearDown() override {
        // The window goes first, while the builders that its screen may still call are in place.
        window_.reset();
        processEvents();
        SettingsContent::shared() = saved_;
        qunsetenv(AdministratorAccount::environmentKey);
        test::resetUiState();
    }

    // Builds a new window around a new screen and lets it settle. `beforeShow` runs after
    // construction but before the window is visible, so state set there is in place for the first
    // showing. The window owns the returned screen, so the pointer dangles once `window_` is reset
    // or replaced.
    SettingsScreen* show(int width, std::function<void(SettingsScreen&)> beforeShow = {}) {
        window_ = std::make_unique<QWidget>();
        auto* box = new QVBoxLayout(window_.get());
        // Without margins the screen is exactly as wide as the window, which the 899 and 900 pixel
        // cases depend on.
        box->setContentsMargins(0, 0, 0, 0);
        auto* screen = new SettingsScreen(window_.get());
        box->addWidget(screen);
        if (beforeShow) beforeShow(*screen);
        window_->resize(width, 800);
        window_->show();
        processEvents(20);
        return screen;
    }
    void resize(int width) {
        window_->resize(width, 800);
        processEvents(20);
    }
    // The widgets of the single column, top to bottom.
    static std::vector<QWidget*> columnWidgets(SettingsScreen* screen) {
        // Valid just in the column layout, as column() is null with the rail. Layout items that
        // hold no widget, such as stretches, are skipped, so indexes here can differ from layout
        // indexes.
        std::vector<QWidget*> out;
        QLayout* layout = screen->column()->widget()->layout();
        for (int i = 0; i < layout->count(); ++i)
            if (QWidget* w = layout->itemAt(i)->widget()) out.push_back(w);
        return out;
    }
    // The title of the last section placed before the entry at `index` (empty entries skipped).
    static QString sectionBefore(const std::vector<QWidget*>& widgets, std::size_t index) {
        // The test compares before it decrements, so index 2 visits entries 1 and 0, and index 0
        // ends at once without the unsigned value being used after wrapping.
        while (index-- > 0) {
            if (auto* s = qobject_cast<SettingsSection*>(widgets[index])) return s->title();
            // A section may sit inside a wrapper widget, so the entry's descendants are searched
            // too.
            if (auto* inner = widgets[index]->findChild<SettingsSection*>()) return inner->title();
        }
        return {};
    }
    // Searches the whole widget tree, so it works in both layouts and also finds collapsed
    // sections. Gives null when no section has the title.
    static SettingsSection* sectionNamed(SettingsScreen* screen, const QString& title) {
        for (auto* s : screen->findChildren<SettingsSection*>())
            if (s->title() == title) return s;
        return nullptr;
    }

    // Declared before `window_`, so it is destroyed after it and the builders' captured pointer
    // stays valid.
    SmallContent content;
    SettingsContent saved_;
    std::unique_ptr<QWidget> window_;
};

// The layout by window width and wide-layouts switch: the column holds the "Help & About"
// row after the last section and then a 16-pixel spacer; the rail has the row as its footer.
TEST_F(SettingsScreenTest, ColumnBelow900OrSwitchedOffRailFrom900) {
    struct Case {
        int width;
        bool wideLayouts;
        bool rail;
    };
    // 899 and 900 sit on either side of the limit; 1400 with the switch off shows that width alone
    // does not bring the rail.
    for (const Case& c : {Case{899, true, false}, Case{900, true, true}, Case{1400, false, false}, Case{1400, true, true}}) {
        SCOPED_TRACE(testing::Message() << c.width << (c.wideLayouts ? " on" : " off"));
        // Set before the screen is created, so that its first layout already follows the switch.
        WideLayoutPreference::setForTests(c.wideLayouts);
        SettingsScreen* screen = show(c.width);
        EXPECT_EQ(screen->sectionTitles(), kAllTitles);
        ASSERT_NE(screen->helpAboutRow(), nullptr);
        if (c.rail) {
            ASSERT_NE(screen->railLayout(), nullptr);
            EXPECT_EQ(screen->column(), nullptr);
            EXPECT_TRUE(screen->railLayout()->rail()->isAncestorOf(screen->helpAboutRow()));
            EXPECT_EQ(screen->railController()->titles(), kAllTitles);
        } else {
            ASSERT_NE(screen->column(), nullptr);
            EXPECT_EQ(screen->railLayout(), nullptr);
            const auto widgets = columnWidgets(screen);
            // Stops the test before size() - 2 can wrap round on a short list.
            ASSERT_GE(widgets.size(), 3u);
            // In a column of 15 widgets the spacer has index 14 and the help row index 13, so the
            // search for the last section starts at index 12.
            EXPECT_EQ(sectionBefore(widgets, widgets.size() - 2), QStringLiteral("Delete Lists"));
            EXPECT_EQ(widgets[widgets.size() - 2], screen->helpAboutRow());
            EXPECT_EQ(widgets.back()->objectName(), QStringLiteral("settingsBottomSpacer"));
            EXPECT_EQ(widgets.back()->height(), 16);
            EXPECT_TRUE(screen->railController()->titles().isEmpty()) << "no section registers in the column";
        }
        window_.reset();
        processEvents();
    }
}

// Crossing 900 pixels switches the layout both ways, keeping the two cached sections.
TEST_F(SettingsScreenTest, ResizingAcross900SwitchesLayoutAndKeepsCachedSections) {
    SettingsScreen* screen = show(899);
    ASSERT_NE(screen->column(), nullptr);
    SettingsSection* account = sectionNamed(screen, "Account");
    auto* field = screen->findChild<QLineEdit*>(QStringLiteral("playerNameField"));
    field->setText(QStringLiteral("Ana"));
    resize(900);
    ASSERT_NE(screen->railLayout(), nullptr);
    // The same pointer as before shows that the section was moved into the rail and not built
    // again.
    EXPECT_EQ(sectionNamed(screen, "Account"), account);
    EXPECT_EQ(screen->findChild<QLineEdit*>(QStringLiteral("playerNameField")), field);
    EXPECT_EQ(screen->railController()->selectedTitle(), QStringLiteral("Account"))
        << "with nothing stored the section that starts expanded is selected";
    resize(899);
    ASSERT_NE(screen->column(), nullptr);
    EXPECT_EQ(field->text(), QStringLiteral("Ana"));
    // One build for three layouts: column, rail and column again.
    EXPECT_EQ(content.accountBuilds, 1);
    EXPECT_EQ(content.playerBuilds, 1);
    const auto widgets = columnWidgets(screen);
    EXPECT_EQ(widgets[widgets.size() - 2], screen->helpAboutRow());
}

// "Admin Tools" shows only for a non-empty configured administrator address equal to the
// signed-in e-mail; it follows the e-mail while the screen is open.
TEST_F(SettingsScreenTest, AdminToolsOnlyForTheConfiguredAdministrator) {
    struct Case {
        const char* configured;  // null: not configured
        bool signedIn;
        const char* email;
        bool shown;
    };
    // The second row shows that two empty strings do not count as a match. The last row has spaces
    // around the configured address and still matches, so they are ignored in the comparison.
    const Case cases[] = {
        {nullptr, true, "admin@example.com", false}, {"", true, "", false},
        {"admin@example.com", false, "", false},     {"admin@example.com", true, "player@example.com", false},
        {"admin@example.com", true, "admin@example.com", true}, {" admin@example.com ", true, "admin@example.com", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << (c.configured ? c.configured : "(unset)") << " / " << c.email);
        // The variable survives from one case to the next, so the unset case has to remove it
        // explicitly.
        if (c.configured)
            qputenv(AdministratorAccount::environmentKey, c.configured);
        else
            qunsetenv(AdministratorAccount::environmentKey);
        for (int width : {800, 1280}) {
            SettingsScreen* screen = show(width, [&](SettingsScreen& s) {
                s.state().signedIn.set(c.signedIn);
                s.state().email.set(QString::fromUtf8(c.email));
            });
            EXPECT_EQ(screen->sectionTitles().contains("Admin Tools"), c.shown) << width;
            // The rail controller has titles just in the rail layout; in the column its list is
            // empty.
            if (width >= 900) {
                EXPECT_EQ(screen->railController()->titles().contains("Admin Tools"), c.shown);
            }
            window_.reset();
            processEvents();
        }
    }

    // The second half keeps one screen open and changes the state under it: signed out, then
    // signed in as the administrator, then without an e-mail.
    qputenv(AdministratorAccount::environmentKey, "admin@example.com");
    SettingsScreen* screen = show(800);
    EXPECT_FALSE(screen->sectionTitles().contains("Admin Tools"));
    screen->state().signedIn.set(true);
    screen->state().email.set(QStringLiteral("admin@example.com"));
    processEvents();
    EXPECT_EQ(screen->sectionTitles().back(), QStringLiteral("Admin Tools"));
    const auto widgets = columnWidgets(screen);
    EXPECT_EQ(widgets[widgets.size() - 2], screen->helpAboutRow());
    EXPECT_EQ(sectionBefore(widgets, widgets.size() - 2), QStringLiteral("Admin Tools"));
    // `signedIn` stays true here, so the loss of the e-mail alone must remove the section.
    screen->state().email.set(QString());
    processEvents();
    EXPECT_FALSE(screen->sectionTitles().contains("Admin Tools"));
}

TEST_F(SettingsScreenTest, ListSyncIsEmptyWhileTheStatusCheckRuns) {
    for (int width : {800, 1280}) {
        SCOPED_TRACE(width);
        SettingsScreen* screen = show(width);
        EXPECT_TRUE(screen->sectionTitles().contains("List Sync"));
        // The flag is observed, so the section disappears once events have run, without an
        // explicit redraw.
        screen->state().statusCheckRunning.set(true);
        processEvents();
        EXPECT_FALSE(screen->sectionTitles().contains("List Sync"));
        if (width >= 900) {
            EXPECT_FALSE(screen->railController()->titles().contains("List Sync"));
        }
        screen->state().statusCheckRunning.set(false);
        processEvents();
        // Comparing the full list also checks the position: "List Sync" must return as the third
        // title and not be added at the end.
        EXPECT_EQ(screen->sectionTitles(), kAllTitles);
        if (width >= 900) {
            EXPECT_EQ(screen->railController()->titles(), kAllTitles) << "List Sync back in its place";
        }
        window_.reset();
        processEvents();
    }
}

// Observed sections are built again when the shared values change; an opened card stays open.
TEST_F(SettingsScreenTest, ObservedSectionBuiltAgainStaysOpen) {
    SettingsScreen* screen = show(800);
    // QPointer turns null when the section is destroyed. That proves a rebuild even if the new
    // section happens to get the old address, which comparing raw pointers could miss.
    QPointer<SettingsSection> sync = sectionNamed(screen, "List Sync");
    ASSERT_NE(sync, nullptr);
    sync->setExpanded(true);
    screen->state().syncStatusText.set(QStringLiteral("Last synced just now"));
    processEvents();
    SettingsSection* again = sectionNamed(screen, "List Sync");
    ASSERT_NE(again, nullptr);
    EXPECT_TRUE(sync.isNull()) << "built again";
    EXPECT_TRUE(again->isExpanded());
    // A section that was closed must not be opened by the rebuild.
    EXPECT_FALSE(sectionNamed(screen, "Hobby Tracking")->isExpanded());
}

TEST_F(SettingsScreenTest, NoDrumvaleSectionWithoutItsService) {
    content.drumvaleService = false;
    for (int width : {800, 1280}) {
        SCOPED_TRACE(width);
        SettingsScreen* screen = show(width);
        QStringList expected = kAllTitles;
        expected.removeAll("Drumvale");
        EXPECT_EQ(screen->sectionTitles(), expected);
        if (width >= 900) {
            EXPECT_EQ(screen->railController()->titles(), expected);
        }
        window_.reset();
        processEvents();
    }
}

// Controls is the controls help panel.
TEST_F(SettingsScreenTest, ControlsSectionHoldsTheControlsHelp) {
    SettingsScreen* screen = show(800);
    SettingsSection* controls = sectionNamed(screen, "Controls");
    ASSERT_NE(controls, nullptr);
    // SmallContent installs no builder for this section, so the panel found here comes from the
    // screen itself.
    EXPECT_NE(controls->findChild<ControlsHelp*>(), nullptr);
    EXPECT_FALSE(controls->isExpanded());
    EXPECT_TRUE(sectionNamed(screen, "Account")->isExpanded()) << "only Account starts expanded";
}

// A redraw places the same player information section again: the field keeps text and focus.
TEST_F(SettingsScreenTest, RedrawKeepsTheFocusedFieldItsTextAndFocus) {
    for (int width : {800, 1280}) {
        SCOPED_TRACE(width);
        SettingsScreen* screen = show(width);
        // Qt reports focus just for widgets in the active window, so hasFocus() below depends on
        // this call.
        QApplication::setActiveWindow(window_.get());
        // The field must be visible before it can take the focus: the rail shows a section when it
        // is selected, the column when its card is expanded.
        if (width >= 900) {
            screen->railController()->select(QStringLiteral("Player Information"));
        } else {
            sectionNamed(screen, "Player Information")->setExpanded(true);
        }
        processEvents();
        auto* field = screen->findChild<QLineEdit*>(QStringLiteral("playerNameField"));
        ASSERT_TRUE(field->isVisible());
        field->setFocus();
        field->setText(QStringLiteral("Half typ"));
        processEvents();
        ASSERT_TRUE(field->hasFocus());
        // Watches a section that is not cached, to prove that the redraw really took place.
        QPointer<SettingsSection> appearance = sectionNamed(screen, "Appearance");
        screen->redraw();
        processEvents();
        EXPECT_TRUE(appearance.isNull()) << "other sections are built again";
        EXPECT_EQ(screen->findChild<QLineEdit*>(QStringLiteral("playerNameField")), field);
        EXPECT_EQ(field->text(), QStringLiteral("Half typ"));
        EXPECT_TRUE(field->hasFocus());
        EXPECT_EQ(content.playerBuilds, 1);
        window_.reset();
        processEvents();
        // The counter belongs to the fixture and not to the screen, so the next width has to start
        // from zero again.
        content.playerBuilds = 0;
    }
}

// The first dependency check runs once, and not while a registered text field has the focus.
TEST_F(SettingsScreenTest, DependencyCheckRunsOnceAndWaitsForFieldsToLoseFocus) {
    // Capturing has to begin before the screen is shown, since the first messages are logged while
    // it opens.
    test::LogCapture log;
    // A window of its own lets this field hold the focus before the settings screen exists.
    QLineEdit outside;
    outside.show();
    QApplication::setActiveWindow(&outside);
    outside.setFocus();
    processEvents();
    ASSERT_TRUE(outside.hasFocus());
    int checks = 0;
    // Registers the outside field and replaces the login check with a counter whose future is
    // already complete, so the check waits for nothing.
    SettingsScreen* screen = show(800, [&](SettingsScreen& s) {
        s.state().addTextField(&outside);
        s.state().checkLoginStatus = [&checks] {
            ++checks;
            return Future<void>::ready();
        };
    });
    EXPECT_TRUE(log.contains("a text field has the focus"));
    EXPECT_FALSE(log.contains("Starting dependency check"));

    QApplication::setActiveWindow(window_.get());
    screen->setFocus();
    processEvents();
    ASSERT_FALSE(outside.hasFocus());
    // Counting from here leaves out any login check made while the screen opened or the focus
    // moved.
    const int checksBefore = checks;
    screen->dependenciesChanged();
    const int first = log.indexOf("First dependency check - initializing");
    ASSERT_GE(first, 0);
    EXPECT_LT(first, log.indexOf("Starting dependency check"));
    processEvents();
    EXPECT_EQ(checks, checksBefore + 1);

    // Every later change does nothing, also once the running guard is reset.
    screen->dependenciesChanged();
    // The longer wait gives the running guard time to be reset, so the next call is stopped by the
    // "already initialised" state and not by the guard.
    processEvents(600);
    EXPECT_TRUE(log.contains("Dependency check completed, guard reset"));
    screen->dependenciesChanged();
    processEvents();
    EXPECT_EQ(checks, checksBefore + 1);
    int starts = 0;
    for (const std::string& line : log.lines())
        if (line.find("Starting dependency check") != std::string::npos) ++starts;
    EXPECT_EQ(starts, 1);
    EXPECT_TRUE(log.contains("already initialised"));
}

// A list sync that counts its creations, and an account whose sign-in state the test sets.
class CountingSync : public ListSync {};

// The flag is read at each currentUser() call, so a test can sign in while the screen is open.
// Signed out is the starting state and gives no user.
class SwitchableAccount : public AccountSession {
public:
    bool signedIn = false;
    std::optional<AccountUser> currentUser() const override {
        if (!signedIn) return std::nullopt;
        return AccountUser{"uid", false};
    }
};

class SettingsSyncTest : public SettingsScreenTest {
protected:
    // The base fixture runs first because it registers the in-memory preference store whose
    // address is handed to the controller here. The sync factory counts its calls in `created_`,
    // which is how the tests notice a second creation.
    void SetUp() override {
        SettingsScreenTest::SetUp();
        AppController::Dependencies deps = services_.dependencies();
        deps.preferences = &PreferenceStore::to();
        deps.account = account_;
        deps.syncFactory = [this](const AccountUser&) {
            ++created_;
            return std::make_shared<CountingSync>();
        };
        controller_ = test::registerController(std::move(deps));
    }
    void TearDown() override {
        // The base closes the window first, so the screen is gone before the controller is
        // released.
        SettingsScreenTest::TearDown();
        controller_.reset();
    }

    // Declared before the services, so it is created before them and removed after them.
    test::ScopedDataDirectory dataDir_;
    test::GameDataServices services_;
    // Shared with the controller, so changing `signedIn` in a test is seen by the controller at
    // its next question.
    std::shared_ptr<SwitchableAccount> account_ = std::make_shared<SwitchableAccount>();
    std::shared_ptr<AppController> controller_;
    int created_ = 0;
};

TEST_F(SettingsSyncTest, OpeningSignedOutNeitherCreatesNorRegistersSync) {
    for (int width : {800, 1280}) {
        show(width);
        // Gives work started by opening the screen time to run, so that a wrongly created service
        // would be counted.
        processEvents(50);
        window_.reset();
        processEvents();
    }
    EXPECT_EQ(created_, 0);
    EXPECT_EQ(controller_->syncLifecycle().syncService(), nullptr);
    EXPECT_EQ(ServiceRegistry::shared().find<ListSync>(), nullptr);
}

// Signed in, the dependency check has the controller create the service and the drawing after
// registers it; a sign-out removes that registration.
TEST_F(SettingsSyncTest, SignedInOpeningCreatesAndRegistersTheControllersSync) {
    test::LogCapture log;
    // Sign-in has two sides: the account answers the controller, and the screen state drives what
    // the screen does. Both must agree for the service to be created.
    account_->signedIn = true;
    SettingsScreen* screen = show(800, [](SettingsScreen& s) { s.state().signedIn.set(true); });
    processEvents(50);
    EXPECT_EQ(created_, 1);
    ASSERT_NE(controller_->syncLifecycle().syncService(), nullptr);
    // Creation and registration are separate steps; this drawing finds the controller's finished
    // service and registers that same object.
    screen->redraw();
    processEvents();
    EXPECT_EQ(ServiceRegistry::shared().find<ListSync>(), controller_->syncLifecycle().syncService());
    EXPECT_TRUE(controller_->syncLifecycle().isSyncInitialized.value());
    EXPECT_TRUE(log.contains("Registering ListSyncService from AppController"));
    screen->redraw();
    processEvents();
    // Another redraw must reuse the existing service.
    EXPECT_EQ(created_, 1);

    controller_->syncLifecycle().cleanupSyncService();
    EXPECT_EQ(ServiceRegistry::shared().find<ListSync>(), nullptr) << "a sign-out leaves no stale registration";
}

TEST_F(SettingsSyncTest, RegistrationForcesCreationWhenTheControllerHasNone) {
    test::LogCapture log;
    SettingsScreen* screen = show(800);
    processEvents();
    EXPECT_EQ(created_, 0);
    // Signed in after the first check: the next drawing asks for the service.
    account_->signedIn = true;
    // Changing the observed value causes the drawing that finds no service and asks the controller
    // to create one.
    screen->state().signedIn.set(true);
    processEvents(50);
    EXPECT_TRUE(log.contains("Forcing service initialization"));
    EXPECT_EQ(created_, 1);
    // The service exists by now, so this drawing can register it.
    screen->redraw();
    processEvents();
    EXPECT_EQ(ServiceRegistry::shared().find<ListSync>(), controller_->syncLifecycle().syncService());
}

// The app bar's information action and the "Help & About" row open the About screen.
class SettingsShellTest : public test::ShellFixture {
protected:
    // The small builders are in place before the shell starts, and the settings screens are
    // registered before a test navigates to them.
    void SetUp() override {
        saved_ = SettingsContent::shared();
        content_.install();
        ShellFixture::SetUp();
        settingsScreenUseMemoryPreferences();
        registerSettingsScreens();
    }
    void TearDown() override {
        // The shell goes down before the old content returns, so its screens do not outlast the
        // builders they were made with.
        ShellFixture::TearDown();
        SettingsContent::shared() = saved_;
    }
    SettingsScreen* openSettings() {
        NavigationService::openSettings();
        processEvents(20);
        return visibleScreen();
    }
    // The window can hold more than one settings screen, for example in different tabs, so the
    // visible one is chosen; null when none is visible.
    SettingsScreen* visibleScreen() const {
        for (SettingsScreen* s : window_->findChildren<SettingsScreen*>())
            if (s->isVisible()) return s;
        return nullptr;
    }
    SmallContent content_;
    SettingsContent saved_;
};

TEST_F(SettingsShellTest, InfoActionAndHelpRowOpenAbout) {
    for (int width : {800, 1280}) {
        SCOPED_TRACE(width);
        resizeWindow(width);
        SettingsScreen* screen = openSettings();
        ASSERT_NE(screen, nullptr);
        // Settings opens in a different navigator by layout: tab 5 in the wide one, tab 1 in the
        // narrow one.
        Navigator* nav = tab(width >= 900 ? 5 : 1);
        ASSERT_NE(nav, nullptr);
        screen->findChild<QToolButton*>(QStringLiteral("settingsInfoAction"))->click();
        processEvents(20);
        EXPECT_EQ(nav->topRouteName(), QStringLiteral("/about"));
        nav->pop();
        processEvents(20);
        // Looked up again after coming back, rather than trusting the pointer from before the
        // navigation.
        screen = visibleScreen();
        ASSERT_NE(screen, nullptr);
        screen->helpAboutRow()->findChild<QAbstractButton*>(QStringLiteral("helpAboutTile"))->click();
        processEvents(20);
        EXPECT_EQ(nav->topRouteName(), QStringLiteral("/about"));
        nav->pop();
        processEvents(20);
        // In the narrow layout settings lies on top of tab 1's own route, so one more pop removes
        // it before the next width.
        if (width < 900) {
            nav->pop();
            processEvents(20);
        }
    }
}

// Pictures of the screen at 1280 (rail) and 800 (column) wide with the real Appearance section,
// written only when TALLYHORN_SCREENSHOT_DIR names a folder.
TEST_F(SettingsShellTest, ScreenshotsWhenAsked) {
    const QString folder = qEnvironmentVariable("TALLYHORN_SCREENSHOT_DIR");
    if (folder.isEmpty()) GTEST_SKIP() << "set TALLYHORN_SCREENSHOT_DIR to write the screenshots";
    // Replaces the small Appearance builder with the real one; the other sections keep their plain
    // labels.
    registerAppearanceSettings();
    for (const char* theme : {"standard_dark", "cream"}) {
        AppColors::applyTheme(QString::fromLatin1(theme));
        processEvents();
        for (int width : {1280, 800}) {
            resizeWindow(width, 900);
            SettingsScreen* screen = openSettings();
            ASSERT_NE(screen, nullptr);
            // The section must be brought into view first, by selecting it in the rail or by
            // expanding its card in the column.
            if (width >= 900) {
                screen->railController()->select(QStringLiteral("Appearance"));
            } else {
                for (auto* s : screen->findChildren<SettingsSection*>())
                    if (s->title() == QStringLiteral("Appearance")) s->setExpanded(true);
            }
            processEvents(100);
            // The file name joins theme and width, for example settings_cream_1280.png. Saving
            // does not create the folder, so it must exist already or the test fails here.
            ASSERT_TRUE(window_->grab().save(folder + QStringLiteral("/settings_%1_%2.png").arg(QLatin1String(theme)).arg(width)));
            if (width < 900) {
                // A second picture, taken at the bottom of the column, shows what does not fit in
                // the first one.
                if (auto* column = screen->column()) column->verticalScrollBar()->setValue(column->verticalScrollBar()->maximum());
                processEvents(50);
                ASSERT_TRUE(window_->grab().save(folder + QStringLiteral("/settings_%1_%2_end.png").arg(QLatin1String(theme)).arg(width)));
                // Takes settings off the stack so that the next theme starts from the tab's own
                // page.
                tab(1)->pop();
                processEvents(20);
            }
        }
    }
}

}  // namespace
}  // namespace tallyhorn
