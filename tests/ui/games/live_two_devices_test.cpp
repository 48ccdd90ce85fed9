// Two devices in one process against the live-game stand-in: each has its own store,
// controller, API client and live service, and its own flows; their dialogs share one window.
#include <QtGui/QImage>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QLineEdit>

// Text results as UTF-8.
#define ZX_USE_UTF8 1
#include <ZXing/ReadBarcode.h>

#include "app/account/id_token_source.h"
#include "app/games/game_tracking_controller.h"
#include "app/games/live_game_api_service.h"
#include "app/games/live_game_service.h"
#include "app/games/opponent_list_store.h"
#include "app/settings/key_value_store.h"
#include "app/base/service_registry.h"
#include "app/base/snackbar_requests.h"
#include "app/support/fake_clock.h"
#include "core/roster/army_list.h"
#include "support/servers/live_game_stand_in.h"
#include "ui/games/game_start_flow.h"
#include "ui/games/game_start_support.h"
#include "ui/games/live_game_sheet.h"
#include "ui/games/live_lobby_dialogs.h"
#include "ui/support/ui_async.h"
#include "ui/widgets/qr_code_image.h"

namespace tallyhorn {
namespace {

using namespace std::chrono_literals;
using test::pressIn;
using test::shownDialog;

// The token is the user's own name. The server thereby knows who is calling, and the tests can ask
// for the connections of "bob" or expect "alice" in the guest's texts.
class NamedToken : public IdTokenSource {
public:
    explicit NamedToken(std::string user) : user_(std::move(user)) {}
    Future<std::optional<std::string>> getIdToken() override { return Future<std::optional<std::string>>::ready(user_); }

private:
    std::string user_;
};

// One player's side, with the service on top of a controller, API client, store and clock of its
// own. Two of these share the process and the server but no state, so what one knows of the other
// has to travel through the server.
struct Device {
    explicit Device(const std::string& user) : token(user), store(KeyValueStore::memory()) {
        controller = std::make_unique<GameTrackingController>(store.get());
        api = std::make_unique<LiveGameApiService>(AuthenticatedApiService::Dependencies{&token, nullptr, &clock});
        LiveGameService::Dependencies deps;
        deps.controller = controller.get();
        deps.api = api.get();
        deps.store = store.get();
        deps.clock = &clock;
        deps.snackbars = &snackbars;
        deps.archive = &archive;
        // The hooks from here on answer at once with fixed values: the game system is installed,
        // advanced tracking is off, no list is found and a remote end is confirmed. No flow has to
        // wait on them.
        deps.isGameSystemInstalled = [](const std::string&) { return true; };
        deps.advancedTracking = [] { return false; };
        deps.loadList = [](std::string) { return Future<std::shared_ptr<ArmyList>>::ready(nullptr); };
        deps.confirmRemoteEnd = [](LiveEndPrompt) { return Future<bool>::ready(true); };
        service = std::make_unique<LiveGameService>(deps);
        service->onInit();
    }
    // The service goes first because it holds plain pointers to the other members.
    ~Device() { service.reset(); }
    // Hands out plain pointers, valid just as long as this device lives.
    GameServices services() { return {controller.get(), service.get(), &archive, nullptr, store.get()}; }

    test::FakeClock clock;
    NamedToken token;
    std::unique_ptr<KeyValueStore> store;
    std::unique_ptr<GameTrackingController> controller;
    std::unique_ptr<LiveGameApiService> api;
    SnackbarRequests snackbars;
    test::RecordingArchive archive;
    std::unique_ptr<LiveGameService> service;
};

std::shared_ptr<ArmyList> listNamed(const std::string& id, const std::string& name) {
    auto list = std::make_shared<ArmyList>(id, name, "wh40k-11e");
    list->catalogue = "Xenos - " + name;
    // Both lists get the same disposition, in line with the "hammer_hammer" in the name of the
    // layout image that the fixture offers.
    list->disposition = "Hammer";
    return list;
}

std::string readQr(const QByteArray& png) {
    QImage image;
    image.loadFromData(png, "PNG");
    // Converted to four bytes per pixel in a fixed order, so the raw buffer matches the format
    // named to the reader, whatever the PNG held.
    const QImage rgbx = image.convertToFormat(QImage::Format_RGBX8888);
    // The view just points into the image, which has to stay alive until the code is read. The row
    // length is passed on because rows may be padded.
    const ZXing::ImageView view(rgbx.constBits(), rgbx.width(), rgbx.height(), ZXing::ImageFormat::RGBX,
                                static_cast<int>(rgbx.bytesPerLine()));
    const auto result = ZXing::ReadBarcode(view, ZXing::DecodeHints().setFormats(ZXing::BarcodeFormat::QRCode));
    // An unreadable image gives an empty string, so the comparison with the join link fails
    // instead of the helper.
    return result.isValid() ? result.text() : std::string();
}

// Both devices, the server and the dialogs are driven from one thread: nothing moves unless the
// test pumps events. Waiting is therefore done with until(), never by sleeping.
class LiveTwoDevicesTest : public test::ShellFixture {
protected:
    void SetUp() override {
        ShellFixture::SetUp();
        // The devices are members and already built when SetUp runs, so the address reaches just
        // the code that reads it from here on.
        qputenv("TALLYHORN_API_BASE", server.baseUrl().toUtf8());
        // Reset before the two hooks are set, or it would wipe them again.
        GameStartFlow::resetForTests();
        LayoutImage layout;
        layout.baseImage = "hammer_hammer_layout_b.png";
        layout.letter = "B";
        GameStartFlow::setLayoutSource([layout](auto, auto) { return Future<std::vector<LayoutImage>>::ready({layout}); });
        // The host's layout sheet: the test answers it once it has seen the guest follow.
        GameStartFlow::setLayoutPicker([this](QWidget*, std::vector<LayoutImage>, QString, std::function<void(bool)> onChosen) {
            // Marks that the host has reached the layout step and keeps the callback and a new
            // promise. The flow stays parked on that promise until a test answers it, which gives
            // time to look at the guest in between.
            layoutAsked = true;
            layoutOnChosen = std::move(onChosen);
            layoutAnswer = std::make_unique<Promise<std::optional<std::string>>>();
            return layoutAnswer->future();
        });
    }
    void TearDown() override {
        // Dialogs left open by a failed test are hidden first, so none is on screen while the
        // services behind it go away.
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* d = qobject_cast<QDialog*>(w)) d->hide();
        // The services are dropped and events then pumped for a while, so work they left queued
        // runs out while the server and the flow hooks still exist.
        host.service.reset();
        guest.service.reset();
        pump(100ms);
        GameStartFlow::resetForTests();
        qunsetenv("TALLYHORN_API_BASE");
        ShellFixture::TearDown();
    }

    void pumpOnce() {
        // Deferred deletes are sent by hand because processEvents() does not deliver them when
        // called outside a running event loop. Without this, closed dialogs would pile up.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        // The devices' clocks move 5 ms for each pass and not with real time: 200 passes are one
        // second for the services, however long they took. Both move together so neither device
        // runs ahead.
        host.clock.advance(5ms);
        guest.clock.advance(5ms);
    }
    void pump(std::chrono::milliseconds wall) {
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < wall.count()) pumpOnce();
    }
    // The condition is tested before the first pass, so one that already holds costs no clock
    // time. It stops at the first true, which lets callers put an action such as a button press
    // inside and have it tried until it works.
    bool until(const std::function<bool()>& done) {
        QElapsedTimer t;
        t.start();
        while (!done()) {
            // Fifteen seconds of real time, so a stuck flow ends in a failed assertion instead of
            // a hanging run.
            if (t.elapsed() > 15000) return false;
            pumpOnce();
        }
        return true;
    }
    GuestLobbyDialog* guestLobby() { return shownDialog<GuestLobbyDialog>(QStringLiteral("guestLobbyDialog")); }
    HostLobbyDialog* hostLobby() { return shownDialog<HostLobbyDialog>(QStringLiteral("hostLobbyDialog")); }
    // The lobby is looked up again on each pass, since it may not be open yet or may have closed.
    // The rows must match in number, order and text.
    bool guestSees(const QStringList& rows) { return until([&] { return guestLobby() && guestLobby()->setupRows() == rows; }); }

    // The host opens a lobby; the guest types its code as "ab-c d" and joins.
    void openAndJoin() {
        hosted = LiveGameFlows::hostLiveGame(hostList, host.services());
        // The dialog may be up before the server has given it a code, so both are awaited.
        ASSERT_TRUE(until([&] { return hostLobby() && hostLobby()->code(); }));
        code = *hostLobby()->code();
        joined = LiveGameFlows::showJoinLiveGameDialog(guestList, guest.services());
        ASSERT_TRUE(until([] { return shownDialog(QStringLiteral("joinLiveGameDialog")) != nullptr; }));
        QDialog* join = shownDialog(QStringLiteral("joinLiveGameDialog"));
        auto* field = join->findChild<QLineEdit*>(QStringLiteral("joinCodeField"));
        ASSERT_TRUE(field);
        const QString typed = QString::fromStdString(code).toLower();
        // Puts separators into the code to test the clean-up: "ab7k" becomes "ab-7 k".
        field->setText(typed.left(2) + QStringLiteral("-") + typed.mid(2, 1) + QStringLiteral(" ") + typed.mid(3));
        ASSERT_TRUE(pressIn(join, QStringLiteral("Join")));
        ASSERT_TRUE(until([&] { return guestLobby() != nullptr; }));
    }

    // Declared before the devices and so destroyed after them: the server outlives its clients.
    test::LiveGameStandIn server;
    Device host{"alice"};
    Device guest{"bob"};
    std::shared_ptr<ArmyList> hostList = listNamed("host-list", "Hosts");
    std::shared_ptr<ArmyList> guestList = listNamed("guest-list", "Guests");
    bool layoutAsked = false;
    std::function<void(bool)> layoutOnChosen;
    std::unique_ptr<Promise<std::optional<std::string>>> layoutAnswer;
    // Both start out finished with false, so they can be read before a flow has begun.
    Future<bool> hosted = Future<bool>::ready(false);
    Future<bool> joined = Future<bool>::ready(false);
    std::string code;
};

// Follows one setup from the lobby to the start, through one refused proposal. Each change on the
// host's side is awaited in the guest's dialog before the next, which shows that the two stay in
// step and not just that they end alike.
TEST_F(LiveTwoDevicesTest, HostAndGuestSetUpAGameTogetherAndStartItWithOneMatchId) {
    hosted = LiveGameFlows::hostLiveGame(hostList, host.services());
    ASSERT_TRUE(until([&] { return hostLobby() && hostLobby()->code(); }));
    code = *hostLobby()->code();
    EXPECT_TRUE(hostLobby()->bodyText().contains(QString::fromStdString(code)));
    EXPECT_TRUE(hostLobby()->bodyText().contains(QStringLiteral("Playing \"Hosts\".")));
    // The code, the widget for its image and the finished PNG arrive one after the other, and each
    // is awaited by itself.
    ASSERT_TRUE(until([&] { return hostLobby()->qrImage() != nullptr; }));
    QrCodeImage* qr = hostLobby()->qrImage();
    EXPECT_EQ(qr->size(), QSize(200, 200));
    ASSERT_TRUE(until([&] { return !qr->png().isEmpty(); }));
    // The image is decoded again, so the check is on what a phone would read and not on how the
    // picture was drawn.
    EXPECT_EQ(readQr(qr->png()), LiveGameService::joinLink(code));

    joined = LiveGameFlows::showJoinLiveGameDialog(guestList, guest.services());
    ASSERT_TRUE(until([] { return shownDialog(QStringLiteral("joinLiveGameDialog")) != nullptr; }));
    QDialog* join = shownDialog(QStringLiteral("joinLiveGameDialog"));
    const QString typed = QString::fromStdString(code).toLower();
    join->findChild<QLineEdit*>(QStringLiteral("joinCodeField"))->setText(typed.left(2) + "-" + typed.mid(2, 1) + " " + typed.mid(3));
    ASSERT_TRUE(pressIn(join, QStringLiteral("Join")));

    // The host's lobby closes on the guest's list; the layout step starts and the guest follows.
    ASSERT_TRUE(until([&] { return layoutAsked; }));
    EXPECT_EQ(hostLobby(), nullptr);
    ASSERT_TRUE(guestSees({QStringLiteral("Layout: Choosing...")}));
    EXPECT_EQ(guestLobby()->statusText(), QStringLiteral("alice is choosing the deployment layout."));
    // True marks the layout as drawn at random, which the guest later reads as "Random: B". The
    // value set next is the image and ends the step.
    layoutOnChosen(true);
    layoutAnswer->setValue(std::string("hammer_hammer_layout_b.png"));

    // The match setup: the details reach the guest as they change, seen from the guest's side.
    ASSERT_TRUE(until([] { return shownDialog(QStringLiteral("newGameDialog")) != nullptr; }));
    // The rows are written for the guest, so "You" means bob and the host goes by name.
    ASSERT_TRUE(guestSees({QStringLiteral("Layout: Random: B"), QStringLiteral("Scoring: Normal"), QStringLiteral("Event game: No"),
                           QStringLiteral("Battle Ready: You: Yes, alice: Yes")}));
    QDialog* setup = shownDialog(QStringLiteral("newGameDialog"));
    setup->findChild<QCheckBox*>(QStringLiteral("eventGameSwitch"))->setChecked(true);
    // The host's switch for the opponent is the guest's own "You": switched off, it reads "You:
    // No, alice: Yes" on the guest's side and "You: Yes, bob: No" on the host's.
    setup->findChild<QCheckBox*>(QStringLiteral("opponentBattleReadySwitch"))->setChecked(false);
    // The spaces are there to be trimmed, which shows when the dialog comes back with this name.
    setup->findChild<QLineEdit*>(QStringLiteral("matchNameField"))->setText(QStringLiteral("  Friday night  "));
    ASSERT_TRUE(guestSees({QStringLiteral("Layout: Random: B"), QStringLiteral("Scoring: Normal"), QStringLiteral("Event game: Yes"),
                           QStringLiteral("Battle Ready: You: No, alice: Yes")}));
    EXPECT_EQ(guestLobby()->statusText(), QStringLiteral("alice is filling in the match details."));
    ASSERT_TRUE(pressIn(setup, QStringLiteral("Start")));

    // The host waits, seeing the proposal from its own side; the guest asks for a change.
    ASSERT_TRUE(until([] { return shownDialog(QStringLiteral("awaitConfirmDialog")) != nullptr; }));
    QDialog* wait = shownDialog(QStringLiteral("awaitConfirmDialog"));
    // Awaited because the peer's name may arrive after the dialog has opened.
    ASSERT_TRUE(until([&] { return wait->windowTitle() == QStringLiteral("Waiting for bob to confirm"); }));
    EXPECT_EQ(wait->findChild<QLabel*>(QStringLiteral("setupValue:Battle Ready"))->text(), QStringLiteral("You: Yes, bob: No"));
    ASSERT_TRUE(until([&] { return guestLobby()->statusText() == QStringLiteral("Check the setup below and confirm to start."); }));
    ASSERT_TRUE(guestLobby()->press(QStringLiteral("Ask for a Change")));
    EXPECT_EQ(guestLobby()->statusText(), QStringLiteral("You asked alice to change the setup."));
    EXPECT_FALSE(guestLobby()->press(QStringLiteral("Confirm")));  // the buttons wait for a new proposal

    ASSERT_TRUE(until([&] { return test::snackbarTitle() == QStringLiteral("Change requested"); }));
    EXPECT_EQ(test::snackbarText(), QStringLiteral("bob asked for a change to the setup."));
    ASSERT_TRUE(until([] { return shownDialog(QStringLiteral("newGameDialog")) != nullptr; }));
    // The first setup dialog is done with, so the pointer has to be fetched again. The answers it
    // shows must have been kept by the flow.
    setup = shownDialog(QStringLiteral("newGameDialog"));
    // The previous answers come back, the name trimmed.
    EXPECT_EQ(setup->findChild<QLineEdit*>(QStringLiteral("matchNameField"))->text(), QStringLiteral("Friday night"));
    EXPECT_TRUE(setup->findChild<QCheckBox*>(QStringLiteral("eventGameSwitch"))->isChecked());
    EXPECT_FALSE(setup->findChild<QCheckBox*>(QStringLiteral("opponentBattleReadySwitch"))->isChecked());
    ASSERT_TRUE(until([&] { return guestLobby()->statusText() == QStringLiteral("alice is filling in the match details."); }));
    // Changed so that the second proposal differs from the one the guest turned down.
    setup->findChild<QCheckBox*>(QStringLiteral("opponentBattleReadySwitch"))->setChecked(true);
    ASSERT_TRUE(pressIn(setup, QStringLiteral("Start")));

    // Pressing is tried on each pass: it returns false until the new proposal has reached the
    // guest, and the first success ends the wait.
    ASSERT_TRUE(until([&] { return guestLobby() && guestLobby()->press(QStringLiteral("Confirm")); }));
    ASSERT_TRUE(until([&] { return hosted.isReady() && joined.isReady(); }));
    EXPECT_TRUE(hosted.result());
    EXPECT_TRUE(joined.result());
    ASSERT_TRUE(host.controller->game() && guest.controller->game());
    EXPECT_FALSE(host.controller->game()->matchId.empty());
    // Both games must carry one id, the one in the link. If each device made up its own, they
    // could not be recognised as the same match.
    EXPECT_EQ(host.controller->game()->matchId, guest.controller->game()->matchId);
    EXPECT_EQ(host.controller->game()->matchId, host.service->link.value()->matchId);
    EXPECT_EQ(host.controller->game()->name, "Friday night");
    EXPECT_TRUE(host.controller->game()->isEvent);
    // The layout sheet is answered once in this test, so the image must survive the change
    // request; a second sheet would have left the flow waiting.
    EXPECT_EQ(host.controller->game()->layoutBaseImage.value_or(""), "hammer_hammer_layout_b.png");
    EXPECT_EQ(host.controller->game()->opponent.label, "Guests");
    EXPECT_EQ(guestLobby(), nullptr);
}

// Every way out before the start leaves no lobby open on the server and no link on either device.
TEST_F(LiveTwoDevicesTest, CancellingOrLeavingAtAnyStepLeavesNoLobbyOpen) {
    enum class Step { hostLobby, guestLeaves, layout, matchSetup, waiting };
    // The five rounds share one pair of devices and one server, so a lobby, link or dialog left
    // over from one round would upset the next.
    for (Step step : {Step::hostLobby, Step::guestLeaves, Step::layout, Step::matchSetup, Step::waiting}) {
        SCOPED_TRACE(static_cast<int>(step));
        // Cleared so that the wait below is for this round's sheet. A stale true would let the
        // test answer a promise that is already used.
        layoutAsked = false;
        // Nobody has joined in this round, so it makes its own checks and skips the shared ones,
        // which also expect an end of the guest's flow.
        if (step == Step::hostLobby) {
            hosted = LiveGameFlows::hostLiveGame(hostList, host.services());
            ASSERT_TRUE(until([&] { return hostLobby() && hostLobby()->code(); }));
            const std::string c = *hostLobby()->code();
            ASSERT_TRUE(pressIn(hostLobby(), QStringLiteral("Cancel")));
            ASSERT_TRUE(until([&] { return hosted.isReady(); }));
            EXPECT_FALSE(hosted.result());
            // The dialog's flow ends before the server has necessarily heard of it, so the closing
            // is awaited and not read at once.
            ASSERT_TRUE(until([&] { return server.openLobbies().empty(); }));
            EXPECT_FALSE(host.service->link.value());
            continue;
        }
        // An assertion that fails inside a helper just leaves the helper; this wrapper makes it
        // end the test as well.
        ASSERT_NO_FATAL_FAILURE(openAndJoin());
        if (step == Step::guestLeaves) {
            // The guest leaves while the host chooses the layout.
            ASSERT_TRUE(until([&] { return layoutAsked; }));
            ASSERT_TRUE(guestLobby()->press(QStringLiteral("Leave")));
            ASSERT_TRUE(until([&] { return joined.isReady(); }));
            EXPECT_FALSE(joined.result());
            ASSERT_TRUE(until([&] { return !server.hasGuest(code); }));
            EXPECT_FALSE(guest.service->link.value());
            // No value means that the sheet was closed without a choice. The host gets on to the
            // match details although its guest is gone, and has to cancel there.
            layoutAnswer->setValue(std::nullopt);  // the host goes on: its setup dialog stays with it
            ASSERT_TRUE(until([] { return shownDialog(QStringLiteral("newGameDialog")) != nullptr; }));
            ASSERT_TRUE(pressIn(shownDialog(QStringLiteral("newGameDialog")), QStringLiteral("Cancel")));
        } else if (step == Step::layout) {
            ASSERT_TRUE(until([&] { return layoutAsked; }));
            layoutAnswer->setValue(std::nullopt);
            ASSERT_TRUE(until([] { return shownDialog(QStringLiteral("newGameDialog")) != nullptr; }));
            // Awaited before cancelling, so the cancel meets a guest who is already showing the
            // finished layout step.
            ASSERT_TRUE(guestSees({QStringLiteral("Layout: None"), QStringLiteral("Scoring: Normal"), QStringLiteral("Event game: No"),
                                   QStringLiteral("Battle Ready: You: Yes, alice: Yes")}));
            ASSERT_TRUE(pressIn(shownDialog(QStringLiteral("newGameDialog")), QStringLiteral("Cancel")));
        } else {
            ASSERT_TRUE(until([&] { return layoutAsked; }));
            layoutAnswer->setValue(std::nullopt);
            ASSERT_TRUE(until([] { return shownDialog(QStringLiteral("newGameDialog")) != nullptr; }));
            if (step == Step::matchSetup) {
                // Escape closes the setup like "Cancel".
                shownDialog(QStringLiteral("newGameDialog"))->reject();
            } else {
                // Start sends the proposal and the guest never answers it, so the cancel comes
                // while the host is waiting for the confirmation.
                ASSERT_TRUE(pressIn(shownDialog(QStringLiteral("newGameDialog")), QStringLiteral("Start")));
                ASSERT_TRUE(until([] { return shownDialog(QStringLiteral("awaitConfirmDialog")) != nullptr; }));
                ASSERT_TRUE(pressIn(shownDialog(QStringLiteral("awaitConfirmDialog")), QStringLiteral("Cancel")));
            }
        }
        // The guest's flow must end too when it was the host who cancelled, and both report that
        // no game was started.
        ASSERT_TRUE(until([&] { return hosted.isReady() && joined.isReady(); }));
        EXPECT_FALSE(hosted.result());
        EXPECT_FALSE(joined.result());
        ASSERT_TRUE(until([&] { return server.openLobbies().empty(); }));
        // The links are awaited since the news of the end reaches the other device through the
        // server.
        ASSERT_TRUE(until([&] { return !host.service->link.value() && !guest.service->link.value(); }));
        EXPECT_FALSE(host.controller->hasActiveGame());
        EXPECT_FALSE(guest.controller->hasActiveGame());
        ASSERT_TRUE(until([&] { return guestLobby() == nullptr && hostLobby() == nullptr; }));
        // Messages from this round must not be on show in the next.
        test::clearSnackbars();
    }
}

TEST_F(LiveTwoDevicesTest, JoinResultsShowTheirTextsAndBadCodesAreRefusedBeforeAnyRequest) {
    const std::pair<LiveJoinResult, std::pair<const char*, const char*>> table[] = {
        {LiveJoinResult::invalidCode, {"Invalid code", "Live game codes are 4 letters and numbers."}},
        {LiveJoinResult::busy, {"Game in progress", "End your current game before joining another one."}},
        {LiveJoinResult::notFound, {"Not found", "No live game was found for that code."}},
        {LiveJoinResult::unavailable, {"Unavailable", "That live game already has two players, or has started."}},
        {LiveJoinResult::expired, {"Code expired", "That code has expired. Ask your opponent for a new one."}},
        {LiveJoinResult::failed, {"Could not join", "Check that you are signed in and online, then try again."}},
    };
    for (const auto& [result, texts] : table) {
        // The function takes the result as a number, hence the cast.
        const auto [title, message] = LiveGameFlows::joinResultText(static_cast<int>(result));
        EXPECT_EQ(title, QString::fromUtf8(texts.first));
        EXPECT_EQ(message, QString::fromUtf8(texts.second));
    }
    // Success has no title: there is nothing to tell the user, and an empty title says so.
    EXPECT_TRUE(LiveGameFlows::joinResultText(static_cast<int>(LiveJoinResult::joined)).first.isEmpty());

    // The first has four characters but one that codes do not use, the second is too long, "ab-c"
    // has just three once the dash is gone, and the last is made of a letter that is not accepted.
    for (const char* bad : {"AB1C", "ABCDE", "ab-c", "OOOO"}) {
        SCOPED_TRACE(bad);
        // Cleared in each round, or the title from the previous bad code would satisfy the check.
        test::clearSnackbars();
        const Future<bool> done = LiveGameFlows::joinLiveGame(QString::fromUtf8(bad), guestList, false, guest.services());
        ASSERT_TRUE(until([&] { return done.isReady(); }));
        EXPECT_FALSE(done.result());
        EXPECT_EQ(test::snackbarTitle(), QStringLiteral("Invalid code"));
        EXPECT_EQ(shownDialog(QStringLiteral("liveConnectingDialog")), nullptr);
    }
    // No connection from bob shows that the codes were refused on the device itself and not by the
    // server.
    EXPECT_EQ(server.connectionsOf("bob"), 0);
    EXPECT_TRUE(server.codes().empty());

    // A well-formed code that nobody opened.
    test::clearSnackbars();
    // The dash is dropped and four usable characters remain, so this one passes the check on the
    // device and reaches the server, which knows no such lobby. The title differs accordingly from
    // the loop above.
    const Future<bool> unknown = LiveGameFlows::joinLiveGame(QStringLiteral("ab-cd"), guestList, false, guest.services());
    ASSERT_TRUE(until([&] { return unknown.isReady(); }));
    EXPECT_FALSE(unknown.result());
    EXPECT_EQ(test::snackbarTitle(), QStringLiteral("Not found"));
    EXPECT_EQ(test::snackbarText(), QStringLiteral("No live game was found for that code."));
    EXPECT_FALSE(guest.service->link.value());
}

// The host's code lasts 10 minutes on the service's clock; "New Code" closes the old lobby and
// opens another.
TEST_F(LiveTwoDevicesTest, TheHostsCodeExpiresAfterTenMinutesAndANewCodeReplacesIt) {
    hosted = LiveGameFlows::hostLiveGame(hostList, host.services());
    ASSERT_TRUE(until([&] { return hostLobby() && hostLobby()->code(); }));
    const std::string first = *hostLobby()->code();
    // Stops one second short of the limit, which pins the boundary from below; the step of one
    // second further down reaches it exactly.
    host.clock.advance(std::chrono::seconds(HostLobbyDialog::expirySeconds) - 1s);
    for (int i = 0; i < 10; ++i) QCoreApplication::processEvents();  // the clock stays put
    EXPECT_FALSE(hostLobby()->isExpired());
    EXPECT_TRUE(hostLobby()->bodyText().contains(QString::fromStdString(first)));
    host.clock.advance(1s);
    ASSERT_TRUE(until([&] { return hostLobby()->isExpired(); }));
    EXPECT_TRUE(hostLobby()->bodyText().contains(QStringLiteral("This code has expired.")));
    // An expired code must no longer be readable, or the guest could still be given it.
    EXPECT_FALSE(hostLobby()->bodyText().contains(QString::fromStdString(first)));

    // The button is pressed as soon as it is there; until then pressIn() returns false and the
    // wait goes on.
    ASSERT_TRUE(until([&] { return pressIn(hostLobby(), QStringLiteral("New Code")); }));
    // The code is tested for presence first, as it may be empty while the new lobby is being
    // opened. It must also differ from the old one, which could still be on show.
    ASSERT_TRUE(until([&] { return hostLobby()->code() && *hostLobby()->code() != first; }));
    EXPECT_FALSE(hostLobby()->isExpired());
    // Compared with a list of exactly one code, so an old lobby that stays open fails just as a
    // missing new one does.
    ASSERT_TRUE(until([&] { return server.openLobbies() == std::vector<std::string>{*hostLobby()->code()}; }))
        << "the expired code was closed on the server";
    ASSERT_TRUE(pressIn(hostLobby(), QStringLiteral("Cancel")));
    ASSERT_TRUE(until([&] { return hosted.isReady() && server.openLobbies().empty(); }));
    EXPECT_FALSE(hosted.result());
}

TEST_F(LiveTwoDevicesTest, APastedLinkGivesItsCodeAndOtherTextIsTheCodeItself) {
    // Built by the same function that fills the QR code, so both ends of the link are tested
    // against each other.
    const QString web = QString::fromStdString(LiveGameService::joinLink("AB7K"));
    // Spaces around a link are ignored, and just its code comes back.
    EXPECT_EQ(LiveGameFlows::liveCodeFromScan(QStringLiteral("  ") + web + QStringLiteral(" ")), QStringLiteral("AB7K"));
    EXPECT_EQ(LiveGameFlows::liveCodeFromScan(QStringLiteral("tallyhorn://live?c=QR2D")), QStringLiteral("QR2D"));
    // Text that is no link is returned untouched, spaces included. Cleaning and checking it is
    // left to the join step.
    EXPECT_EQ(LiveGameFlows::liveCodeFromScan(QStringLiteral(" ab-c d")), QStringLiteral(" ab-c d"));
}

// The banner and the sheet read the registered live service: each device's turn in the registry.
class RegisteredLive {
public:
    explicit RegisteredLive(LiveGameService* service) {
        // The empty deleter keeps the registry from freeing a service that belongs to its device.
        ServiceRegistry::shared().put(std::shared_ptr<LiveGameService>(service, [](LiveGameService*) {}));
    }
    // Taken out again at the end of the scope, so the other device's service can have its turn and
    // no pointer outlives the service.
    ~RegisteredLive() { ServiceRegistry::shared().remove<LiveGameService>(); }
};

TEST_F(LiveTwoDevicesTest, TheBannerAndTheSheetFollowTheLinkAndLeavingFromTheSheetEndsIt) {
    {
        // The inner scope is the guest's turn. The banner is created after the registration and so
        // destroyed before it, while the service can still be looked up.
        RegisteredLive registered(guest.service.get());
        LiveGameBanner banner(root_);
        banner.resize(600, 40);
        EXPECT_TRUE(banner.isHidden()) << "no link, no banner";
        EXPECT_EQ(banner.text(), QString());
        ASSERT_NO_FATAL_FAILURE(openAndJoin());
        // The link comes up some time after the lobby, so the banner is awaited and not read at
        // once.
        ASSERT_TRUE(until([&] { return banner.isLive(); }));
        EXPECT_FALSE(banner.isHidden());
        EXPECT_EQ(banner.text(), QStringLiteral("Live with alice. You each score your own side."));

        test::sendMouse(&banner, QEvent::MouseButtonPress, QPoint(5, 5), Qt::LeftButton, Qt::LeftButton);
        ASSERT_TRUE(until([] { return shownDialog(QStringLiteral("liveGameSheet")) != nullptr; }));
        QDialog* sheet = shownDialog(QStringLiteral("liveGameSheet"));
        EXPECT_EQ(sheet->findChild<QLabel*>(QStringLiteral("liveSheetLinked"))->text(), QStringLiteral("Linked with alice."));
        EXPECT_EQ(sheet->findChild<QLabel*>(QStringLiteral("liveSheetStatus"))->text(), QStringLiteral("Connected."));
        auto* leave = sheet->findChild<QPushButton*>(QStringLiteral("liveSheetLeave"));
        ASSERT_TRUE(leave);
        EXPECT_EQ(leave->text(), QStringLiteral("Leave live game"));
        leave->click();
        ASSERT_TRUE(until([] { return shownDialog(QStringLiteral("liveGameSheet")) == nullptr; }));
        // Leaving from the sheet must reach the server as well, or the host would go on showing a
        // linked opponent.
        ASSERT_TRUE(until([&] { return !server.hasGuest(code); }));
        EXPECT_FALSE(guest.service->link.value());
        ASSERT_TRUE(until([&] { return banner.isHidden(); }));
        EXPECT_FALSE(banner.isLive());
    }
    // The join flow was still open when the guest left through the sheet, and it has to end as a
    // game not started.
    ASSERT_TRUE(until([&] { return joined.isReady(); }));
    EXPECT_FALSE(joined.result());

    // Now the host's service is the registered one, and a new banner reads it. It starts with an
    // opponent who has already gone.
    RegisteredLive registered(host.service.get());
    LiveGameBanner banner(root_);
    ASSERT_TRUE(until([&] { return banner.text() == QStringLiteral("Live game: your opponent has left."); }));
    // The banner stays visible although it is no longer live: the host still has a lobby to give
    // up, which is why the button says "Stop sharing".
    EXPECT_FALSE(banner.isLive());
    test::sendMouse(&banner, QEvent::MouseButtonPress, QPoint(5, 5), Qt::LeftButton, Qt::LeftButton);
    ASSERT_TRUE(until([] { return shownDialog(QStringLiteral("liveGameSheet")) != nullptr; }));
    QDialog* sheet = shownDialog(QStringLiteral("liveGameSheet"));
    EXPECT_EQ(sheet->findChild<QLabel*>(QStringLiteral("liveSheetStatus"))->text(), QStringLiteral("Your opponent has left the live game."));
    auto* stop = sheet->findChild<QPushButton*>(QStringLiteral("liveSheetLeave"));
    ASSERT_TRUE(stop);
    EXPECT_EQ(stop->text(), QStringLiteral("Stop sharing"));
    stop->click();
    ASSERT_TRUE(until([&] { return server.openLobbies().empty(); }));
    EXPECT_FALSE(host.service->link.value());
    ASSERT_TRUE(until([&] { return banner.isHidden(); }));
    // The host's setup goes on without a link; cancelling it ends the flow.
    // Under load the host may still be in its lobby (the guest left before their list came), or
    // reach the layout sheet only now: the sheet is answered whenever it comes, and cancelling
    // the lobby or the setup ends the flow.
    ASSERT_TRUE(until([&] {
        // Runs on each pass, so the sheet is answered whenever it turns up; a promise takes one
        // answer, hence the test before it.
        if (layoutAnswer && !layoutAnswer->isDone()) layoutAnswer->setValue(std::nullopt);
        // One of three ends is accepted: the flow is over, the setup dialog is open, or the host
        // is still in its lobby and never got to the layout.
        return hosted.isReady() || shownDialog(QStringLiteral("newGameDialog")) != nullptr ||
               (hostLobby() && hostLobby()->isVisible() && !layoutAsked);
    }));
    // If the flow has already ended there is no dialog left to cancel. Otherwise the setup dialog
    // is tried first and the lobby is what remains.
    if (!hosted.isReady()) {
        if (QDialog* setup = shownDialog(QStringLiteral("newGameDialog")))
            ASSERT_TRUE(pressIn(setup, QStringLiteral("Cancel")));
        else
            ASSERT_TRUE(pressIn(hostLobby(), QStringLiteral("Cancel")));
    }
    ASSERT_TRUE(until([&] { return hosted.isReady(); }));
    EXPECT_FALSE(hosted.result());
}

}  // namespace
}  // namespace tallyhorn
