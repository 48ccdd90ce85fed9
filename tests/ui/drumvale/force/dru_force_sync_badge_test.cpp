// The force sync's marks on the home screen's list tiles and its deletion question, offscreen:
// what each state shows and says, that lists outside the sync show nothing, and the question's
// two answers.
#include "ui/drumvale/force/dru_force_delete_dialog.h"
#include "ui/drumvale/force/dru_force_sync_badge.h"

#include "app/base/service_registry.h"
#include "core/roster/army_list_metadata.h"
#include "ui/library/home/army_list_tile.h"
#include "ui/theme/app_colors.h"
#include "ui/theme/app_icons.h"
#include "ui/base/app_root.h"
#include "ui/theme/app_theme.h"
#include "ui/support/ui_async.h"
#include "ui/support/ui_test_support.h"

#include <QtCore/QDir>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QVBoxLayout>

#include <gtest/gtest.h>

namespace tallyhorn {
namespace {

using namespace std::chrono_literals;

// Covers the sync marks at two levels: the wording and icon that describe() derives from a state,
// and real list tiles in a window whose badges follow the states held by a registered
// DruForceSyncService. Tiles and states meet only through the list id, so a test changes the
// service's map and then looks at the badges. The deletion question is asked separately and
// answered through its buttons, with the answer read from a future. Pictures are written only when
// the screenshot variable names a folder that exists or can be created.
void shoot(QWidget* widget, const QString& name) {
    const QString folder = qEnvironmentVariable("TALLYHORN_SCREENSHOT_DIR");
    if (folder.isEmpty() || !QDir().mkpath(folder)) return;
    test::processEvents();
    widget->grab().save(folder + "/" + name + ".png");
}

TEST(DruForceSyncBadgeTest, EachStateHasItsIconTitleAndText) {
    struct Case {
        DruListSyncState state;
        const char* icon;
        const char* title;
        const char* text;
    };
    // The text is put together from the reasons and a closing sentence of the state's own. With no
    // reason, pending uses a general sentence; with one, the reason comes first and "Tallyhorn
    // tries again on its next sync." follows. notPlayable shows two reasons joined by a space
    // before its closing sentence.
    const std::vector<Case> cases = {
        {{DruListSyncKind::synced, {}}, "link", "In Drumvale", "This list is a force in Drumvale. Changes on either side reach the other."},
        {{DruListSyncKind::pending, {}},
         "sync",
         "Syncing with Drumvale",
         "A change has not reached Drumvale yet. It goes the next time Tallyhorn can reach it."},
        {{DruListSyncKind::pending, {"Drumvale does not know a unit yet."}},
         "sync",
         "Syncing with Drumvale",
         "Drumvale does not know a unit yet. Tallyhorn tries again on its next sync."},
        {{DruListSyncKind::refused, {"It is over the points limit."}},
         "alert-circle-outline",
         "Not in Drumvale",
         "It is over the points limit. It is tried again when the list changes."},
        {{DruListSyncKind::notPlayable, {"It is over the points limit.", "A unit has an upgrade it cannot take."}},
         "alert-outline",
         "Not playable yet in Drumvale",
         "It is over the points limit. A unit has an upgrade it cannot take. It is saved in Drumvale and can be played once that is fixed."},
        {{DruListSyncKind::locked, {}},
         "lock-outline",
         "Locked in Drumvale",
         "It is saved in Drumvale, and can be played once you unlock Iron Court there."},
        {{DruListSyncKind::relink, {}},
         "link-off",
         "Link again to sync",
         "Your Drumvale link was made before lists could sync. Link again in Settings, under Drumvale account."},
    };
    for (const Case& c : cases) {
        // The faction name is passed for each state, but among these cases it appears only in the
        // text for locked.
        const auto d = DruForceSyncBadge::describe(c.state, QStringLiteral("Iron Court"));
        EXPECT_EQ(d.icon, c.icon) << c.title;
        EXPECT_EQ(d.title, c.title);
        EXPECT_EQ(d.text, c.text);
        // Comparing names alone would accept an icon that does not exist if the table and the code
        // agreed on it, so the icon set is asked as well.
        EXPECT_TRUE(AppIcons::has(d.icon)) << d.icon.toStdString();
    }
}

class DruForceSyncBadgeScreenTest : public ::testing::Test {
protected:
    void SetUp() override {
        test::resetUiState();
        AppTheme::apply();
        layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        root = new AppRoot(&window);
        layout->addWidget(root, 1);
        window.resize(1280, 800);
        window.show();
        // AppRoot::current() is awaited for up to two seconds before the test body starts.
        test::waitUntil([] { return AppRoot::current() != nullptr; }, 2s);
    }
    void TearDown() override {
        test::clearSnackbars();
        // Without this the service would outlive the test in the shared registry, and a later test
        // could not start from tiles that have no service.
        ServiceRegistry::shared().remove<DruForceSyncService>();
        // deleteLater only schedules the deletion, so the widgets in the list stay valid during
        // the loop; settleDeletes then carries it out.
        for (QWidget* widget : QApplication::allWidgets())
            if (auto* dialog = qobject_cast<QDialog*>(widget)) dialog->deleteLater();
        test::settleDeletes();
    }

    // Only the id ties a tile to a sync state; the other fields fill in the tile, and the empty
    // context and actions leave it with nothing else to do.
    ArmyListTile* tile(const std::string& id, const std::string& name, QWidget* parent) {
        ArmyListMetadata list;
        list.id = id;
        list.name = name;
        list.catalogue = "Iron Court";
        list.gameSystemId = "drumvale";
        list.gameSystemName = "Drumvale";
        list.points = 70;
        return new ArmyListTile(list, ArmyListTile::Context{}, ArmyListTile::Actions{}, QString::fromStdString("list_" + id), parent);
    }

    // The window is a plain member, while the layout and root are its children and go with it, so
    // neither pointer is deleted by hand.
    QWidget window;
    QVBoxLayout* layout = nullptr;
    AppRoot* root = nullptr;
};

TEST_F(DruForceSyncBadgeScreenTest, TilesShowTheStateAsItChangesAndExplainItOnATap) {
    // Without the service no tile shows a badge.
    QWidget before;
    auto* plain = tile("x", "Plain", &before);
    // The badge exists in the tile even without a service; it is hidden, not absent.
    EXPECT_TRUE(plain->findChild<DruForceSyncBadge*>()->isHidden());

    auto service = std::make_shared<DruForceSyncService>();
    ServiceRegistry::shared().put<DruForceSyncService>(service);
    auto* page = new QWidget();
    auto* column = new QVBoxLayout(page);
    page->setStyleSheet(ArmyListTile::styleSheet());
    ArmyListTile* synced = tile("a", "Ford Guard", page);
    ArmyListTile* outside = tile("b", "Hill Watch (not a force)", page);
    ArmyListTile* locked = tile("c", "Locked Host", page);
    for (ArmyListTile* t : {synced, outside, locked}) column->addWidget(t);
    column->addStretch(1);
    // The page goes above the root with a stretch of 3 against 1, leaving room below for the
    // shell's own root.
    layout->insertWidget(0, page, 3);
    test::processEvents();

    // A registered service with no states yet must look the same as no service.
    EXPECT_TRUE(synced->findChild<DruForceSyncBadge*>()->isHidden());
    // List "b" is left out on purpose and must stay without a badge. The checks follow without
    // processing events, so the tiles have to react within set() itself.
    service->states.set({{"a", {DruListSyncKind::synced, {}}}, {"c", {DruListSyncKind::locked, {}}}});
    auto* badge = synced->findChild<DruForceSyncBadge*>();
    EXPECT_FALSE(badge->isHidden());
    EXPECT_EQ(badge->accessibleName(), "In Drumvale");
    EXPECT_TRUE(outside->findChild<DruForceSyncBadge*>()->isHidden());
    EXPECT_FALSE(locked->findChild<DruForceSyncBadge*>()->isHidden());
    shoot(page, "dru_force_sync_badges_1280");
    window.resize(800, 800);
    test::processEvents();
    shoot(page, "dru_force_sync_badges_800");

    locked->findChild<DruForceSyncBadge*>()->click();
    // A tap shows the same title and text that describe() gives for the state, with the tile's
    // catalogue as the faction name.
    EXPECT_TRUE(test::waitUntil([] { return test::snackbarTitle() == "Locked in Drumvale"; }, 2s));
    EXPECT_EQ(test::snackbarText(), "It is saved in Drumvale, and can be played once you unlock Iron Court there.");

    // The link ends: every badge goes at once.
    service->states.set({});
    // The pointer taken earlier is still used here: losing its state hides the badge but does not
    // destroy it.
    EXPECT_TRUE(badge->isHidden());
    EXPECT_TRUE(locked->findChild<DruForceSyncBadge*>()->isHidden());
}

TEST_F(DruForceSyncBadgeScreenTest, TheDeletionQuestionKeepsOrDeletes) {
    struct Case {
        const char* button;
        bool answer;
    };
    // Both answers are tried in the same window, so each round has to clear away its dialog before
    // the next one searches for its own.
    for (const Case& c : {Case{"dialogButton:Keep them", false}, Case{"dialogButton:Delete", true}}) {
        const Future<bool> asked = askDruForceDeletes(6, &window);
        DruForceDeleteDialog* dialog = nullptr;
        // The dialog may be found before it is shown, so visibility is part of the condition. The
        // assignment to the outer variable keeps it for the checks below.
        ASSERT_TRUE(test::waitUntil([&] {
            dialog = window.findChild<DruForceDeleteDialog*>();
            return dialog && dialog->isVisible();
        }, 2s));
        EXPECT_EQ(dialog->findChild<QLabel*>("druForceDeleteText")->text(),
                  "Drumvale says 6 of your forces were deleted. Delete the 6 lists here too? If you keep them, they go back to Drumvale.");
        // The question looks the same in both rounds, so one picture is enough.
        if (!c.answer) shoot(dialog, "dru_force_delete_question");
        dialog->findChild<QPushButton*>(c.button)->click();
        EXPECT_EQ(test::awaitValue(asked), c.answer) << c.button;
        test::settleDeletes();
    }
}

}  // namespace
}  // namespace tallyhorn
