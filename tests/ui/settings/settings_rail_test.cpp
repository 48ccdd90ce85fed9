#include "ui/settings/settings_rail.h"
#include "ui/settings/settings_section.h"

#include "app/settings/preference_store.h"
#include "app/settings/prefs.h"
#include "ui/base/split_pane_controller.h"
#include "ui/support/ui_test_support.h"

#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QVBoxLayout>

#include <memory>
#include <optional>

namespace tallyhorn {
namespace {

using test::processEvents;

// Settings written by a test stay in memory, so that no later test reads them from a file.
inline void useMemoryPreferences() {
    ServiceRegistry::shared().put<PreferenceStore>(std::shared_ptr<PreferenceStore>(PreferenceStore::memory()));
}

class SettingsRailTest : public ::testing::Test {
protected:
    void SetUp() override {
        test::resetUiState();
        useMemoryPreferences();
    }
    void TearDown() override {
        window_.reset();
        processEvents();
        test::resetUiState();
    }

    static std::optional<QString> storedTab() { return PanePrefs::read(QStringLiteral("settings")).tab; }
    static void storeTab(const QString& title) {
        test::waitFor(PanePrefs::save(QStringLiteral("settings"), std::nullopt, title));
    }

    // A rail layout in a shown 1280-wide window over sections titled `titles` (the first one
    // starts expanded when `firstExpanded`), each holding a tall body so the pane scrolls.
    SettingsRailLayout* showRail(SettingsRailController& controller, const QStringList& titles, bool firstExpanded = false) {
        window_ = std::make_unique<QWidget>();
        auto* box = new QVBoxLayout(window_.get());
        std::vector<QWidget*> entries;
        for (int i = 0; i < titles.size(); ++i) {
            auto* body = new QLabel(QStringLiteral("body of ") + titles[i]);
            body->setMinimumHeight(1600);
            entries.push_back(new SettingsSection(titles[i], {body}, firstExpanded && i == 0));
        }
        auto* spacer = new QWidget;
        spacer->setFixedHeight(16);
        entries.push_back(spacer);
        auto* rail = new SettingsRailLayout(&controller, entries, new QLabel(QStringLiteral("footer")), 260, window_.get());
        box->addWidget(rail);
        window_->resize(1280, 700);
        window_->show();
        processEvents();
        return rail;
    }
    static std::vector<QAbstractButton*> tiles(SettingsRailLayout* rail) {
        std::vector<QAbstractButton*> out;
        for (auto* b : rail->rail()->findChildren<QAbstractButton*>(QStringLiteral("settingsRailTile")))
            if (!b->isHidden()) out.push_back(b);
        std::sort(out.begin(), out.end(), [rail](QAbstractButton* a, QAbstractButton* b) {
            return a->mapTo(rail, QPoint()).y() < b->mapTo(rail, QPoint()).y();
        });
        return out;
    }
    static QAbstractButton* tile(SettingsRailLayout* rail, const QString& title) {
        for (auto* b : tiles(rail))
            if (b->text() == title) return b;
        return nullptr;
    }
    static QStringList visibleSections(SettingsRailLayout* rail) {
        QStringList out;
        for (auto* s : rail->pane()->widget()->findChildren<SettingsSection*>())
            if (s->isVisible()) out.append(s->title());
        return out;
    }

    std::unique_ptr<QWidget> window_;
};

// The selection rule over the registered sections: stored title when present, else the first
// section that starts expanded, else the first in rail order.
TEST_F(SettingsRailTest, SelectionFollowsStoredTitleThenFirstExpandedThenFirst) {
    struct Case {
        const char* name;
        std::optional<QString> stored;
        std::vector<std::pair<QString, bool>> sections;  // title, initially expanded; registered in order
        std::optional<QString> expected;
    };
    const std::vector<Case> cases = {
        {"no sections", std::nullopt, {}, std::nullopt},
        {"no sections, stored title", QStringLiteral("Appearance"), {}, std::nullopt},
        {"nothing stored, one expanded", std::nullopt, {{"Account", true}, {"Appearance", false}}, QStringLiteral("Account")},
        {"nothing stored, a later one expanded", std::nullopt, {{"Appearance", false}, {"Account", true}}, QStringLiteral("Account")},
        {"nothing stored, none expanded", std::nullopt, {{"Appearance", false}, {"Controls", false}}, QStringLiteral("Appearance")},
        {"stored present", QStringLiteral("Controls"), {{"Account", true}, {"Controls", false}}, QStringLiteral("Controls")},
        {"stored absent falls back", QStringLiteral("Admin Tools"), {{"Account", true}, {"Controls", false}}, QStringLiteral("Account")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::resetUiState();
        useMemoryPreferences();
        if (c.stored) storeTab(*c.stored);
        SettingsRailController controller;
        std::vector<std::unique_ptr<QObject>> keys;
        int order = 0;
        for (const auto& [title, expanded] : c.sections) {
            keys.push_back(std::make_unique<QObject>());
            controller.attach(keys.back().get(), title, order++, expanded);
        }
        EXPECT_EQ(controller.selectedTitle(), c.expected);
    }
}

// Rail order is by entry order; equal orders keep the order of registration, and a changed
// title keeps its place.
TEST_F(SettingsRailTest, OrderByEntryThenRegistrationAndTitleChangeKeepsPlace) {
    SettingsRailController controller;
    QObject a, b, c, d;
    controller.attach(&c, QStringLiteral("C"), 5, false);
    controller.attach(&a, QStringLiteral("A"), 1, false);
    controller.attach(&b, QStringLiteral("B"), 3, false);
    controller.attach(&d, QStringLiteral("D"), 3, false);
    EXPECT_EQ(controller.titles(), (QStringList{"A", "B", "D", "C"}));
    controller.attach(&b, QStringLiteral("B renamed"), 3, false);
    EXPECT_EQ(controller.titles(), (QStringList{"A", "B renamed", "D", "C"}));
    controller.detach(&a);
    EXPECT_EQ(controller.titles(), (QStringList{"B renamed", "D", "C"}));
}

// Registrations made in one turn notify once; re-registering unchanged values notifies nothing;
// a notification pending at release is dropped.
TEST_F(SettingsRailTest, RegistrationsAreCoalescedAndUnchangedOnesAreSilent) {
    auto controller = std::make_unique<SettingsRailController>();
    int notified = 0;
    QObject::connect(controller.get(), &SettingsRailController::changed, [&] { ++notified; });
    QObject a, b;
    controller->attach(&a, QStringLiteral("A"), 0, false);
    controller->attach(&b, QStringLiteral("B"), 1, true);
    EXPECT_EQ(notified, 0);
    processEvents();
    EXPECT_EQ(notified, 1);
    controller->attach(&a, QStringLiteral("A"), 0, false);
    processEvents();
    EXPECT_EQ(notified, 1);
    controller->detach(&a);
    controller->release();
    processEvents();
    EXPECT_EQ(notified, 1);
    EXPECT_TRUE(controller->titles().isEmpty());
}

// Selecting stores the title as the pane's tab; selecting the selected one again stores nothing.
TEST_F(SettingsRailTest, SelectStoresOnceAndNotifiesAtOnce) {
    SettingsRailController controller;
    QObject a, b;
    controller.attach(&a, QStringLiteral("Account"), 0, true);
    controller.attach(&b, QStringLiteral("Appearance"), 1, false);
    processEvents();
    int notified = 0;
    QObject::connect(&controller, &SettingsRailController::changed, [&] { ++notified; });
    controller.select(QStringLiteral("Appearance"));
    EXPECT_EQ(notified, 1);
    processEvents();
    EXPECT_EQ(storedTab(), QStringLiteral("Appearance"));
    // A different stored value written behind the controller's back shows that a repeated
    // select writes nothing.
    storeTab(QStringLiteral("elsewhere"));
    controller.select(QStringLiteral("Appearance"));
    processEvents();
    EXPECT_EQ(notified, 1);
    EXPECT_EQ(storedTab(), QStringLiteral("elsewhere"));
}

TEST_F(SettingsRailTest, StoredSelectionIsShownAndHighlightedOnOpening) {
    storeTab(QStringLiteral("Controls"));
    SettingsRailController controller;
    SettingsRailLayout* rail = showRail(controller, {"Account", "Appearance", "Controls"}, true);
    processEvents();
    ASSERT_EQ(tiles(rail).size(), 3u);
    EXPECT_EQ(visibleSections(rail), QStringList{"Controls"});
    EXPECT_TRUE(tile(rail, "Controls")->property("selected").toBool());
    EXPECT_FALSE(tile(rail, "Account")->property("selected").toBool());
}

// Without a stored title the section that starts expanded shows; tapping another tile shows it,
// stores it and scrolls the pane to the top; tapping it again neither stores nor scrolls.
TEST_F(SettingsRailTest, TappingTilesSwitchesSectionsAndScrollsOnlyOnChange) {
    SettingsRailController controller;
    SettingsRailLayout* rail = showRail(controller, {"Appearance", "Account", "Controls"});
    processEvents();
    EXPECT_EQ(visibleSections(rail), QStringList{"Appearance"});
    QScrollBar* bar = rail->pane()->verticalScrollBar();
    ASSERT_GT(bar->maximum(), 300);

    bar->setValue(300);
    tile(rail, "Controls")->click();
    processEvents();
    EXPECT_EQ(visibleSections(rail), QStringList{"Controls"});
    EXPECT_EQ(bar->value(), 0);
    EXPECT_EQ(storedTab(), QStringLiteral("Controls"));
    EXPECT_TRUE(tile(rail, "Controls")->property("selected").toBool());

    storeTab(QStringLiteral("marker"));
    bar->setValue(250);
    tile(rail, "Controls")->click();
    processEvents();
    EXPECT_EQ(bar->value(), 250);
    EXPECT_EQ(storedTab(), QStringLiteral("marker"));
    EXPECT_EQ(visibleSections(rail), QStringList{"Controls"});
}

// Hidden sections stay alive with what was typed into them.
TEST_F(SettingsRailTest, HiddenSectionKeepsItsFieldText) {
    SettingsRailController controller;
    window_ = std::make_unique<QWidget>();
    auto* box = new QVBoxLayout(window_.get());
    auto* field = new QLineEdit;
    field->setObjectName(QStringLiteral("typed"));
    std::vector<QWidget*> entries = {new SettingsSection(QStringLiteral("First"), {field}, true),
                                     new SettingsSection(QStringLiteral("Second"), {new QLabel(QStringLiteral("x"))})};
    auto* rail = new SettingsRailLayout(&controller, entries, nullptr, 260, window_.get());
    box->addWidget(rail);
    window_->resize(1280, 700);
    window_->show();
    processEvents();
    field->setText(QStringLiteral("half typed"));
    tile(rail, "Second")->click();
    processEvents();
    EXPECT_FALSE(field->isVisible());
    tile(rail, "First")->click();
    processEvents();
    ASSERT_EQ(window_->findChild<QLineEdit*>(QStringLiteral("typed")), field);
    EXPECT_TRUE(field->isVisible());
    EXPECT_EQ(field->text(), QStringLiteral("half typed"));
}

// A selected section that disappears leaves its title stored: the rail falls back, and selects
// it again once it is back.
TEST_F(SettingsRailTest, StoredSelectionOutlivesItsSection) {
    storeTab(QStringLiteral("Admin Tools"));
    SettingsRailController controller;
    QObject account, admin;
    controller.attach(&account, QStringLiteral("Account"), 0, true);
    controller.attach(&admin, QStringLiteral("Admin Tools"), 13, false);
    EXPECT_EQ(controller.selectedTitle(), QStringLiteral("Admin Tools"));
    controller.detach(&admin);
    EXPECT_EQ(controller.selectedTitle(), QStringLiteral("Account"));
    EXPECT_EQ(controller.storedSelection(), QStringLiteral("Admin Tools"));
    QObject adminAgain;
    controller.attach(&adminAgain, QStringLiteral("Admin Tools"), 13, false);
    EXPECT_EQ(controller.selectedTitle(), QStringLiteral("Admin Tools"));
}

// With no sections the rail lists nothing and the pane keeps only the other entries.
TEST_F(SettingsRailTest, NoSectionsSelectsNothing) {
    SettingsRailController controller;
    SettingsRailLayout* rail = showRail(controller, {});
    processEvents();
    EXPECT_TRUE(tiles(rail).empty());
    EXPECT_FALSE(controller.selectedTitle().has_value());
    EXPECT_TRUE(visibleSections(rail).isEmpty());
}

}  // namespace
}  // namespace tallyhorn
