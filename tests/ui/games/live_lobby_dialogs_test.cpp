// The guest's lobby dialog fed by a broken or hostile host: setup steps of the wrong type, and
// names and texts that look like markup.
#include "ui/games/live_lobby_dialogs.h"

#include <gtest/gtest.h>

#include <QtCore/QCoreApplication>
#include <QtWidgets/QLabel>

#include <nlohmann/json.hpp>

#include <stdexcept>

#include "app/games/game_tracking_controller.h"
#include "app/games/live_game_api_service.h"
#include "app/games/live_game_service.h"
#include "app/settings/key_value_store.h"
#include "app/base/snackbar_requests.h"
#include "app/support/fake_clock.h"
#include "ui/shell/guarded_application.h"

namespace tallyhorn {
namespace {

using Json = nlohmann::ordered_json;

// Runs the real service and dialog on a store in memory. The peer's state is set on the service
// directly, as if it had come from the other device.
class LiveLobbyDialogTest : public ::testing::Test {
protected:
    LiveLobbyDialogTest() : store(KeyValueStore::memory()), controller(store.get()) {
        LiveGameService::Dependencies deps;
        deps.controller = &controller;
        deps.api = &api;
        deps.store = store.get();
        deps.clock = &clock;
        deps.snackbars = &snackbars;
        service = std::make_unique<LiveGameService>(deps);
        service->onInit();
        service->peerUsername.set(std::string("<b>Bob</b><img src=x>"));
        service->peerOnline.set(true);
    }

    test::FakeClock clock;
    std::unique_ptr<KeyValueStore> store;
    GameTrackingController controller;
    LiveGameApiService api;
    SnackbarRequests snackbars;
    // Declared last and so destroyed first, while the controller, store, clock and the rest that
    // it points to are still there.
    std::unique_ptr<LiveGameService> service;
};

TEST_F(LiveLobbyDialogTest, SetupStepsOfAnyTypeLeaveTheDialogStanding) {
    GuestLobbyDialog dialog(*service, controller);
    // Several of the wrong values wrap or resemble "confirm"; just the plain string may enable the
    // button, so press() must return false for the other five.
    const Json steps[] = {Json(5), Json::array({"confirm"}), Json{{"k", "confirm"}}, Json(nullptr), Json(true), Json("confirm")};
    for (const Json& step : steps) {
        SCOPED_TRACE(step.dump());
        // The layout is a number here as well, so a bad step and a bad text arrive in one message.
        EXPECT_NO_THROW(service->lobbySetup.assign(Json{{"k", "setup"}, {"step", step}, {"layout", 7}}));
        EXPECT_TRUE(dialog.findChild<QLabel*>(QStringLiteral("guestLobbyStatus")));
        EXPECT_EQ(dialog.press(QStringLiteral("Confirm")), step == Json("confirm"));
    }
    // Confirming the real confirm step answers it, and a bad step after it changes nothing else.
    EXPECT_NO_THROW(service->lobbySetup.assign(Json{{"k", "setup"}, {"step", Json::object()}}));
    EXPECT_FALSE(dialog.statusText().isEmpty());
}

TEST_F(LiveLobbyDialogTest, ThePeersNameAndSetupTextsAreShownAsTyped) {
    // Set before the dialog exists, so the texts come from its first reading of the setup and not
    // from a later change.
    service->lobbySetup.assign(Json{{"k", "setup"}, {"step", "confirm"}, {"layout", "<i>A</i>"}, {"mission", "<a href=x>M</a>"}});
    GuestLobbyDialog dialog(*service, controller);
    int namedLabels = 0;
    for (const QLabel* label : dialog.findChildren<QLabel*>()) {
        if (label->text().isEmpty()) continue;
        // QLabel guesses the format by default and would render these tags, so each label with
        // text has to ask for plain text.
        EXPECT_EQ(label->textFormat(), Qt::PlainText) << label->text().toStdString();
        if (label->text().contains(QStringLiteral("<b>Bob</b>"))) ++namedLabels;
    }
    // Without this the loop could pass on a dialog that left the name out altogether.
    EXPECT_GE(namedLabels, 1);
}

// The application's last guard: an error thrown by a queued slot is logged and the loop goes on.
TEST(GuardedApplicationTest, AnErrorEscapingAHandlerIsCaughtAndTheLoopGoesOn) {
    auto* app = qobject_cast<GuardedApplication*>(QCoreApplication::instance());
    ASSERT_TRUE(app) << "the tests run under the program's application object";
    // The counter runs on for the whole process, so just the difference counts.
    const int before = app->caughtErrors();
    bool after = false;
    // Queued, so the error is thrown from the event loop and not from this call.
    QMetaObject::invokeMethod(app, [] { throw std::runtime_error("a peer's bad step"); }, Qt::QueuedConnection);
    QMetaObject::invokeMethod(app, [&after] { after = true; }, Qt::QueuedConnection);
    // The second pass delivers the later slot even if the error ended the first one.
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    EXPECT_EQ(app->caughtErrors(), before + 1);
    EXPECT_TRUE(after);
}

}  // namespace
}  // namespace tallyhorn
