// What a store kept aside before the window could show it reaches the user through the
// controller's snackbars, once.
#include "app/shell/controller_fixture.h"
#include "app/base/store_recovery.h"

#include <gtest/gtest.h>

#include <QtCore/QCoreApplication>

namespace tallyhorn {
namespace {

class StoreRecoveryNoticeTest : public test::ControllerFixture {};

TEST_F(StoreRecoveryNoticeTest, DamageFoundBeforeTheControllerIsToldThroughItsSnackbars) {
    const QString path = dataDir.filePath("preferences.json");
    StoreRecovery::shared().keepAside(path, "damaged settings", "the settings", "cut short");
    auto controller = makeController();
    for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
    ASSERT_EQ(controller->snackbars.count(), 1);
    ASSERT_TRUE(controller->snackbars.last());
    EXPECT_EQ(controller->snackbars.last()->kind, SnackbarRequest::Kind::error);
    EXPECT_EQ(controller->snackbars.last()->title, QString::fromLatin1(StoreRecovery::kTitle));
    EXPECT_TRUE(controller->snackbars.last()->message.contains("the settings"));

    controller.reset();
    StoreRecovery::shared().keepAside(path, "more damage", "the settings", "cut short");  // nobody to tell: kept for later
    for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
}

}  // namespace
}  // namespace tallyhorn
