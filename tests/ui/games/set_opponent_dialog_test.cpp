/*
 * Drives the opponent dialog as a player would and checks what ends up in storage and in the next
 * game. The first fixture answers faction questions from a scripted provider, and the second adds
 * installed game data for the ways that bring a whole list. Opening the dialog yields a future
 * that becomes ready when the dialog closes: true after an opponent was stored, false after a
 * cancel. Stores, services and game controllers share one in-memory key-value store, so a second
 * store loaded from it shows what was really written. Most waits are polled with a time limit
 * because the dialog fills itself from futures.
 */
#include "ui/games/set_opponent_dialog.h"

#include <QtWidgets/QComboBox>
#include <QtWidgets/QPlainTextEdit>

#include <map>

#include "app/games/game_tracking_controller.h"
#include "app/games/live_game_service.h"
#include "app/games/opponent_list_store.h"
#include "app/reference/reference_data_provider.h"
#include "app/settings/key_value_store.h"
#include "core/roster/army_list.h"
#include "ui/games/game_start_flow.h"
#include "ui/games/game_start_support.h"
#include "ui/support/ui_async.h"

#include "app/account/firebase_account_session.h"
#include "app/account/firebase_rest_service.h"
#include "app/account/secure_storage_service.h"
#include "app/shell/app_controller.h"
#include "app/lists/list_store.h"
#include "app/lists/folder_repository.h"
#include "app/account/account_session.h"
#include "core/roster/army_list_metadata.h"
#include "core/gamedata/game_data_ids.h"
#include "app/support/fake_clock.h"
#include "core/roster/army_list_parser.h"
#include "core/roster/force.h"
#include "support/servers/mirror_stand_in.h"
#include "support/test_data.h"
#include "ui/widgets/list_selection_sheet.h"
#include "ui/support/installed_game_data.h"

#include <QtCore/QFile>
#include <QtWidgets/QLineEdit>
#include <nlohmann/json.hpp>

namespace tallyhorn {
namespace {

using namespace std::chrono_literals;
using test::pressIn;
using test::shownDialog;
using test::waitUntil;

// A reference with two factions; the first's detachments can be held back to answer late.
class FactionProvider : public ReferenceDataProvider {
public:
    // Both names are ready at once; the helper that opens the faction way waits until exactly
    // these two have reached the dialog.
    Future<std::vector<std::string>> getAllFactions() override { return Future<std::vector<std::string>>::ready({"Orks", "Necrons"}); }
    // Every name other than "Orks" gets the Necron answer, so no faction comes back empty.
    Future<std::vector<std::string>> getDetachmentsByFaction(std::string faction) override {
        if (faction == "Orks" && holdOrks) {
            // The request stays unanswered until the test sets a value on this promise. A second
            // held request would replace the promise of the first.
            held = std::make_unique<Promise<std::vector<std::string>>>();
            return held->future();
        }
        if (faction == "Orks") return Future<std::vector<std::string>>::ready({"Waaagh", "Speed Freeks", "Bully Boyz"});
        return Future<std::vector<std::string>>::ready({"Awakened Dynasty", "Hypercrypt"});
    }
    // The faction is ignored. One detachment has points, so one title gains a suffix, "Speed
    // Freeks (2DP)", while the others stay bare.
    Future<std::vector<std::pair<std::string, std::int64_t>>> getDetachmentPoints(std::string) override {
        return Future<std::vector<std::pair<std::string, std::int64_t>>>::ready({{"Speed Freeks", 2}});
    }
    // One detachment with two labels between two with a single label gives the disposition rules
    // something to tell apart: a single label can be taken without asking, two cannot.
    Future<std::vector<std::pair<std::string, std::vector<std::string>>>> getDetachmentDispositionLabels() override {
        return Future<std::vector<std::pair<std::string, std::vector<std::string>>>>::ready(
            {{"Waaagh", {"Horde"}}, {"Speed Freeks", {"Fast", "Horde"}}, {"Bully Boyz", {"Elite"}}});
    }
    // Read when the detachments are requested, so it has to be set before the faction is chosen.
    bool holdOrks = false;
    // Null until a held request has been made.
    std::unique_ptr<Promise<std::vector<std::string>>> held;
};

// An account state set by the test: signed in or not, online or not, always with a cloud client.
class ScriptedSession : public AccountSession {
public:
    // The flags are read on each call, so a test can change the account state between two dialogs
    // without registering a new session.
    std::optional<AccountUser> currentUser() const override {
        if (!signedIn) return std::nullopt;
        return AccountUser{"u-ann", false};
    }
    bool isOffline() const override { return offline; }
    bool hasCloudClient() const override { return true; }
    bool signedIn = false;
    bool offline = false;
};

// Gives each test a shell, an empty opponent store, the scripted provider and an 11th-edition
// player list named "Mine", which becomes the first half of the game names.
class SetOpponentDialogTest : public test::ShellFixture {
protected:
    // The shell comes first, and the provider is in place before a test can open the dialog, which
    // would otherwise ask for its factions elsewhere.
    void SetUp() override {
        ShellFixture::SetUp();
        kv = KeyValueStore::memory();
        // The store keeps working on this raw pointer, so the key-value store has to outlive it.
        store = std::make_unique<OpponentListStore>(kv.get());
        provider = std::make_shared<FactionProvider>();
        SetOpponentDialog::setProviderForTests(provider);
        player = std::make_shared<ArmyList>("p1", "Mine", "wh40k-11e");
    }
    // The provider is set through a static call and would carry over into later tests if it were
    // not replaced here.
    void TearDown() override {
        SetOpponentDialog::setProviderForTests(nullptr);
        ShellFixture::TearDown();
    }
    // Looks the dialog up afresh on each call and gives null while none is shown, which the waits
    // rely on.
    SetOpponentDialog* dialog() { return shownDialog<SetOpponentDialog>(QStringLiteral("setOpponentDialog")); }
    // The future goes out through the parameter and the dialog through the return value, since a
    // test needs both: one to act on, the other to learn the outcome. Null means the factions did
    // not arrive in time.
    SetOpponentDialog* openOnFactionWay(Future<bool>& shown) {
        shown = SetOpponentDialog::show(*store, player);
        // Both conditions matter: the dialog can be on screen before its factions are loaded, and
        // choosing one then would find nothing.
        if (!waitUntil([&] { return dialog() && dialog()->factions().size() == 2; }, 5s)) return nullptr;
        dialog()->setWay(SetOpponentDialog::faction);
        return dialog();
    }

    // Declared before the opponent store, so it is destroyed after it.
    std::unique_ptr<KeyValueStore> kv;
    std::unique_ptr<OpponentListStore> store;
    std::shared_ptr<FactionProvider> provider;
    std::shared_ptr<ArmyList> player;
};

TEST_F(SetOpponentDialogTest, AFactionWithTwoDetachmentsAndADispositionIsStoredAndUsedByTheNextGame) {
    // A placeholder that the helper overwrites with the dialog's own future.
    Future<bool> shown = Future<bool>::ready(false);
    SetOpponentDialog* d = openOnFactionWay(shown);
    ASSERT_TRUE(d);
    EXPECT_EQ(d->actionLabel(), QStringLiteral("Confirm"));
    d->chooseFaction(QStringLiteral("Orks"));
    // A detachment worth detachment points carries them in its title.
    ASSERT_TRUE(waitUntil([&] { return d->detachmentTitles() == QStringList{"Waaagh", "Speed Freeks (2DP)", "Bully Boyz"}; }, 5s));
    test::processEvents(50);  // the disposition labels follow the points
    // Confirm with no detachment ticked stores nothing and keeps the dialog open.
    d->pressAction();
    test::processEvents(50);
    // The same pointer shows that the dialog stayed open, not that another one took its place.
    EXPECT_EQ(dialog(), d);
    // A two-label detachment chooses no disposition until an option is taken; a one-label one does.
    d->setTicked(QStringLiteral("Speed Freeks"), true);
    // Two labels, "Fast" and "Horde", are a question for the player, so nothing is chosen yet.
    EXPECT_EQ(d->disposition(), std::nullopt);
    d->setTicked(QStringLiteral("Waaagh"), true);  // no source yet: its one label is taken
    EXPECT_EQ(d->disposition(), std::optional<std::string>("Horde"));
    d->chooseDisposition(QStringLiteral("Speed Freeks"), QStringLiteral("Fast"));
    EXPECT_EQ(d->disposition(), std::optional<std::string>("Fast"));
    // Unticking the source falls back to the first ticked detachment with exactly one label.
    d->setTicked(QStringLiteral("Bully Boyz"), true);
    // "Bully Boyz" has the single label "Elite", but the chosen source is still ticked and keeps
    // its say.
    EXPECT_EQ(d->disposition(), std::optional<std::string>("Fast"));
    d->setTicked(QStringLiteral("Speed Freeks"), false);
    // "Waaagh" and "Bully Boyz" remain, each with one label; "Waaagh" was ticked first, so "Horde"
    // wins over "Elite".
    EXPECT_EQ(d->disposition(), std::optional<std::string>("Horde"));
    // Ticking it again puts it at the end of the order and does not bring "Fast" back.
    d->setTicked(QStringLiteral("Speed Freeks"), true);
    d->pressAction();
    ASSERT_TRUE(waitUntil([&] { return shown.isReady(); }, 5s));
    EXPECT_TRUE(shown.result());

    // A new store over the same key-value store has nothing in memory, so the values below come
    // from what the dialog saved.
    OpponentListStore reread(kv.get());
    test::waitFor(reread.load());
    EXPECT_EQ(reread.faction, "Orks");
    // The order is that of ticking, not of the titles: "Speed Freeks" was ticked first, then
    // unticked and ticked again last.
    EXPECT_EQ(reread.detachments, (std::vector<std::string>{"Waaagh", "Bully Boyz", "Speed Freeks"}));
    EXPECT_EQ(reread.disposition, "Horde");
    // The key joins faction, detachments and disposition with "::" and the detachments with "|",
    // so the same choices ticked in another order would give another key.
    EXPECT_EQ(reread.computeKey(), "fac:Orks::Waaagh|Bully Boyz|Speed Freeks::Horde");

    // The start flow uses that opponent.
    auto* controller = &ServiceRegistry::shared().put(std::make_shared<GameTrackingController>(kv.get()));
    // The flow waits for an answer in its own dialog, so its future is kept and awaited only after
    // Start has been pressed.
    const Future<bool> started = GameStartFlow::run(root_, player, reread, false);
    ASSERT_TRUE(waitUntil([] { return shownDialog(QStringLiteral("newGameDialog")) != nullptr; }, 5s));
    ASSERT_TRUE(pressIn(shownDialog(QStringLiteral("newGameDialog")), QStringLiteral("Start")));
    ASSERT_TRUE(test::awaitValue(started, 5s));
    ASSERT_TRUE(controller->game());
    // With no opponent list to name the game after, the faction takes that place.
    EXPECT_EQ(controller->game()->name, "Mine vs Orks");
    EXPECT_EQ(controller->game()->opponent.faction.value_or(""), "Orks");
    EXPECT_EQ(controller->game()->opponent.detachments, reread.detachments);
    EXPECT_EQ(controller->game()->opponent.disposition.value_or(""), "Horde");
    EXPECT_EQ(controller->game()->opponentKey, reread.computeKey());
}

// Answers can arrive out of order: Orks is asked for first and answered last, after the choice has
// moved to Necrons.
TEST_F(SetOpponentDialogTest, DetachmentsArrivingForAFactionNoLongerChosenAreDropped) {
    provider->holdOrks = true;
    Future<bool> shown = Future<bool>::ready(false);
    SetOpponentDialog* d = openOnFactionWay(shown);
    ASSERT_TRUE(d);
    d->chooseFaction(QStringLiteral("Orks"));
    // Gives the Orks request time to be made, so that there is a held promise to answer later.
    test::processEvents(20);
    d->chooseFaction(QStringLiteral("Necrons"));
    ASSERT_TRUE(waitUntil([&] { return d->detachmentTitles() == QStringList{"Awakened Dynasty", "Hypercrypt"}; }, 5s));
    provider->held->setValue(std::vector<std::string>{"Waaagh"});  // the late answer for Orks
    test::processEvents(50);
    // The titles must still be those of Necrons; a late answer that was let through would leave
    // the single title "Waaagh".
    EXPECT_EQ(d->detachmentTitles(), (QStringList{"Awakened Dynasty", "Hypercrypt"}));
    d->pressCancel();
    ASSERT_TRUE(waitUntil([&] { return shown.isReady(); }, 5s));
}

TEST_F(SetOpponentDialogTest, CancelStoresNothingAndEmptyTextAsksForText) {
    // An opponent is stored beforehand, so the end of the test can tell "left alone" from
    // "cleared".
    test::waitFor(store->saveFactionDetachment("Necrons", {"Hypercrypt"}, ""));
    const Future<bool> shown = SetOpponentDialog::show(*store, player);
    ASSERT_TRUE(waitUntil([&] { return dialog() != nullptr; }, 5s));
    dialog()->setWay(SetOpponentDialog::text);
    EXPECT_EQ(dialog()->actionLabel(), QStringLiteral("Import"));
    // Blanks and a line break count as no text, so the import stops at a message instead of trying
    // to parse them.
    dialog()->textField()->setPlainText(QStringLiteral("   \n  "));
    dialog()->pressAction();
    ASSERT_TRUE(waitUntil([] { return test::snackbarTitle() == QStringLiteral("Missing Text"); }, 5s));
    EXPECT_EQ(test::snackbarText(), QStringLiteral("Please paste a list text export."));
    dialog()->setWay(SetOpponentDialog::shareCode);
    dialog()->pressAction();  // an empty share field does nothing
    // Not busy means that no import was begun for the empty field.
    EXPECT_FALSE(dialog()->isBusy());
    dialog()->pressCancel();
    ASSERT_TRUE(waitUntil([&] { return shown.isReady(); }, 5s));
    EXPECT_FALSE(shown.result());
    OpponentListStore reread(kv.get());
    test::waitFor(reread.load());
    // The earlier opponent is still there after two fruitless presses of the action and a cancel.
    EXPECT_EQ(reread.faction, "Necrons");
    EXPECT_EQ(reread.detachments, (std::vector<std::string>{"Hypercrypt"}));
}

// Walks through the combinations of game system, sign-in and connection, then checks that the
// confirm question follows the same edition rule.
TEST_F(SetOpponentDialogTest, TheLiveWayIsOfferedOnlyForAnEleventhEditionListWithALiveService) {
    auto controller = std::make_shared<GameTrackingController>(kv.get());
    ServiceRegistry::shared().put(controller);
    // The service gets raw pointers; the registry and the local pointer keep the controller alive,
    // the fixture keeps the store.
    LiveGameService::Dependencies deps;
    deps.controller = controller.get();
    deps.store = kv.get();
    ServiceRegistry::shared().put(std::make_shared<LiveGameService>(deps));
    // The live way comes first only where it can work: signed in and online. Signed out or
    // offline it is still offered, and the first way is one that works there.
    auto session = std::make_shared<ScriptedSession>();
    // Registered under the interface type, because that is the type by which the session is looked
    // up and later removed.
    ServiceRegistry::shared().put<AccountSession>(session);
    // One situation with the ways expected in display order and the one selected on opening.
    struct Case {
        const char* system;
        bool signedIn;
        bool offline;
        std::vector<int> ways;
        int first;
    };
    // Way 5 is the live game. It leads and is selected when signed in and online; signed out it
    // still leads the list but 0 is selected, and offline 4 is, whether signed in or not. The
    // 10th-edition row loses 5 altogether, while "wh40k-11e_homebrew" behaves like the plain
    // 11th-edition id.
    const Case cases[] = {
        {"wh40k-11e", true, false, {5, 0, 4, 3, 1}, 5},
        {"wh40k-11e", false, false, {5, 0, 4, 3, 1}, 0},
        {"wh40k-11e", true, true, {5, 0, 4, 3, 1}, 4},
        {"wh40k-11e", false, true, {5, 0, 4, 3, 1}, 4},
        {"wh40k-10e", true, false, {0, 4, 3, 1}, 0},
        {"wh40k-11e_homebrew", true, false, {5, 0, 4, 3, 1}, 5},
        {"wh40k-11e_homebrew", false, false, {5, 0, 4, 3, 1}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.system) + (c.signedIn ? " signed in" : " signed out") + (c.offline ? " offline" : " online"));
        session->signedIn = c.signedIn;
        session->offline = c.offline;
        // The dialog gets this same list object, so the id has to change before it is opened.
        player->gameSystemId = c.system;
        const Future<bool> shown = SetOpponentDialog::show(*store, player);
        ASSERT_TRUE(waitUntil([&] { return dialog() != nullptr; }, 5s));
        EXPECT_EQ(dialog()->offeredWays(), c.ways);
        EXPECT_EQ(dialog()->way(), c.first);
        dialog()->pressCancel();
        ASSERT_TRUE(waitUntil([&] { return shown.isReady(); }, 5s));
        // Lets the closed dialog be deleted, so the next round's lookup cannot find the old one.
        test::settleDeletes();
    }
    ServiceRegistry::shared().remove<AccountSession>();
    // The confirm question leaves the live game out for a 10th-edition list.
    test::waitFor(store->saveFactionDetachment("Orks", {"Waaagh"}, "Horde"));
    // The account state no longer matters here; the edition alone has to keep the live game out.
    player->gameSystemId = "wh40k-10e";
    const Future<bool> asked = SetOpponentDialog::confirm(*store, player);
    ASSERT_TRUE(waitUntil([] { return shownDialog(QStringLiteral("confirmOpponentDialog")) != nullptr; }, 5s));
    QDialog* confirm = shownDialog(QStringLiteral("confirmOpponentDialog"));
    // A failed press is the proof that no such button is shown.
    EXPECT_FALSE(pressIn(confirm, QStringLiteral("Live Game")));
    // The detachment "Waaagh" is stored too but does not appear in the description.
    EXPECT_EQ(confirm->findChild<QLabel*>(QStringLiteral("opponentDescription"))->text(), QStringLiteral("Faction: Orks\nDisposition: Horde"));
    ASSERT_TRUE(pressIn(confirm, QStringLiteral("Use Opponent")));
    EXPECT_TRUE(test::awaitValue(asked, 5s));
}

// The ways that bring a whole list: a share code read from the maker's API stand-in, one of the
// player's own saved lists, and a pasted list text; each over installed 11th-edition data.
class SetOpponentListWaysTest : public SetOpponentDialogTest {
protected:
    // The temporary data directory has to exist before the services are registered and the game
    // system is installed into it. Without test data the set-up still succeeds, and each test
    // skips itself on the flag.
    void SetUp() override {
        SetOpponentDialogTest::SetUp();
        data = std::make_unique<test::TemporaryDataDirectory>();
        app = &test::registerAppController(test::registerGameDataServices());
        test::awaitValue(app->library().folders().loadFolders());
        const auto dir = test::gameDataDir("wh40k-11e");
        if (dir) test::installGameSystem(*dir, QStringLiteral("wh40k-11e_main"));
        haveData = dir.has_value();
    }
    // The directory goes last, after the shell that worked on it.
    void TearDown() override {
        SetOpponentDialogTest::TearDown();
        data.reset();
    }
    // Builds a small Orks list with a disposition and one empty force. Its system name is that of
    // the installed data, so an import can find its game system.
    std::shared_ptr<ArmyList> opponentList(const std::string& id, const std::string& name) {
        auto list = std::make_shared<ArmyList>(id, name, "wh40k-11e");
        list->gameSystemName = "wh40k-11e_main";
        list->catalogue = "Xenos - Orks";
        list->disposition = "Horde";
        list->addForce(std::make_shared<Force>("f1", "Army Roster", "c1", "Xenos - Orks", "1"));
        return list;
    }
    // Unlike the faction helper this does not wait for the factions, which the list ways do not
    // use.
    SetOpponentDialog* openOn(int way, Future<bool>& shown) {
        shown = SetOpponentDialog::show(*store, player);
        if (!waitUntil([&] { return dialog() != nullptr; }, 5s)) return nullptr;
        dialog()->setWay(way);
        return dialog();
    }
    // The stored opponent, read back as the next game reads it, and the game the start flow makes.
    // The game is named for the list, or for its owner's user name when it came from an account.
    void expectStoredAndUsed(const std::string& name, const std::string& ownerUserId = {}, const std::string& shownAs = {}) {
        OpponentListStore reread(kv.get());
        test::waitFor(reread.load());
        // A failed assertion leaves only this helper, so callers wrap it to stop their own test as
        // well.
        ASSERT_TRUE(reread.list);
        EXPECT_EQ(reread.list->name, name);
        EXPECT_EQ(reread.ownerUserId, ownerUserId);
        // A new controller takes over in the registry, so the game checked below is the one
        // started here.
        auto* controller = &ServiceRegistry::shared().put(std::make_shared<GameTrackingController>(kv.get()));
        const Future<bool> started = GameStartFlow::run(root_, player, reread, false);
        ASSERT_TRUE(waitUntil([] { return shownDialog(QStringLiteral("newGameDialog")) != nullptr; }, 5s));
        ASSERT_TRUE(pressIn(shownDialog(QStringLiteral("newGameDialog")), QStringLiteral("Start")));
        ASSERT_TRUE(test::awaitValue(started, 5s));
        ASSERT_TRUE(controller->game());
        // An account list gives "Mine vs carol", an own list "Mine vs Sparring Boyz".
        EXPECT_EQ(controller->game()->name, "Mine vs " + (shownAs.empty() ? name : shownAs));
        EXPECT_EQ(controller->game()->opponentKey, reread.computeKey());
    }

    // Held by pointer so that tear-down decides when the directory goes.
    std::unique_ptr<test::TemporaryDataDirectory> data;
    // Not owned; set during set-up.
    AppController* app = nullptr;
    // False when no 11th-edition data was found.
    bool haveData = false;
};

TEST_F(SetOpponentListWaysTest, AShareCodeStoresTheSharedListWithItsOwner) {
    if (!haveData) TALLYHORN_SKIP_WITHOUT_DATA() << "game data 'wh40k-11e' not found; set TALLYHORN_TEST_DATA";
    test::MirrorStandIn stand;
    stand.installEnvironment();
    // The list travels as XML text inside the JSON body.
    nlohmann::json payload = {{"name", "Green Tide"},
                              {"gameSystemName", "wh40k-11e"},
                              {"rosterData", ArmyListParser::generateXml(*opponentList("shared-1", "Green Tide"))}};
    stand.setShare("share42", {std::string("u-carol"), std::string("carol"), QByteArray::fromStdString(payload.dump())});
    test::FakeClock clock;
    SecureStorageService storage{nullptr, &clock};
    auto rest = std::make_shared<FirebaseRestService>(FirebaseRestService::Dependencies{&storage, nullptr, &clock, std::nullopt});
    ServiceRegistry::shared().put<AccountSession>(std::make_shared<FirebaseAccountSession>(rest));

    Future<bool> shown = Future<bool>::ready(false);
    SetOpponentDialog* d = openOn(SetOpponentDialog::shareCode, shown);
    ASSERT_TRUE(d);
    EXPECT_EQ(d->actionLabel(), QStringLiteral("Import"));
    // A whole link is entered, so the dialog has to find the code "share42" in it.
    d->shareField()->setText(stand.baseUrl() + QStringLiteral("/s/share42"));
    d->pressAction();
    ASSERT_TRUE(waitUntil([&] { return shown.isReady(); }, 15s)) << test::snackbarTitle().toStdString() << ": "
                                                                  << test::snackbarText().toStdString();
    EXPECT_TRUE(shown.result());
    ASSERT_NO_FATAL_FAILURE(expectStoredAndUsed("Green Tide", "u-carol", "carol"));
    OpponentListStore reread(kv.get());
    test::waitFor(reread.load());
    // The user name is stored beside the id, which lets the game be named without asking the
    // service again.
    EXPECT_EQ(reread.ownerUsername, "carol");
    for (const char* name : {"TALLYHORN_API_BASE"}) qunsetenv(name);
}

// Needs the list twice: as metadata for the selection sheet and as a file for the import that
// follows the tap.
TEST_F(SetOpponentListWaysTest, OneOfThePlayersOwnListsIsStored) {
    if (!haveData) TALLYHORN_SKIP_WITHOUT_DATA() << "game data 'wh40k-11e' not found; set TALLYHORN_TEST_DATA";
    const auto own = opponentList("own-7", "Sparring Boyz");
    QDir().mkpath(data->path() + "/army_lists");
    // The file name is the list's id, the same id the metadata carries, which ties the two
    // together.
    QFile file(data->path() + "/army_lists/own-7.xml");
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QByteArray::fromStdString(ArmyListParser::generateXml(*own)));
    // Closing writes out what is buffered before the dialog reads the file.
    file.close();
    ArmyListMetadata meta;
    meta.id = "own-7";
    meta.name = "Sparring Boyz";
    meta.gameSystemName = "wh40k-11e_main";
    meta.gameSystemId = "wh40k-11e";
    meta.catalogue = "Xenos - Orks";
    app->listStore().armyListMetadata().set({meta});

    Future<bool> shown = Future<bool>::ready(false);
    SetOpponentDialog* d = openOn(SetOpponentDialog::ownList, shown);
    ASSERT_TRUE(d);
    // Picking waits for a tap in the sheet, so the test lets it run on and does the tapping
    // itself.
    d->pickOwnList().detach();
    ListSelectionSheetBody* sheet = nullptr;
    // The condition also stores the sheet it finds; it is searched for under the main window, not
    // under the dialog.
    ASSERT_TRUE(waitUntil([&] { return (sheet = root_->findChild<ListSelectionSheetBody*>()) != nullptr; }, 5s));
    EXPECT_EQ(sheet->shownIds(), QStringList{"own-7"});
    // The sheet lives in the main window, which the modal dialog blocks: the dialog steps aside.
    EXPECT_FALSE(d->isVisible());
    sheet->tap(QStringLiteral("own-7"));
    ASSERT_TRUE(waitUntil([&] { return shown.isReady(); }, 15s)) << test::snackbarText().toStdString();
    EXPECT_TRUE(shown.result());
    ASSERT_NO_FATAL_FAILURE(expectStoredAndUsed("Sparring Boyz"));
}

// An own list of a game system that is not installed names the system as the player knows it.
TEST_F(SetOpponentListWaysTest, AnOwnListOfAMissingSystemNamesTheSystem) {
    if (!haveData) TALLYHORN_SKIP_WITHOUT_DATA() << "game data 'wh40k-11e' not found; set TALLYHORN_TEST_DATA";
    // No list file is written: the metadata alone is enough to reach the message about the missing
    // system.
    ArmyListMetadata meta;
    meta.id = "beta-1";
    meta.name = "Beta Boyz";
    meta.gameSystemName = "wh40k-11e_beta";
    meta.gameSystemId = "wh40k-11e";
    meta.catalogue = "Xenos - Orks";
    app->listStore().armyListMetadata().set({meta});

    Future<bool> shown = Future<bool>::ready(false);
    SetOpponentDialog* d = openOn(SetOpponentDialog::ownList, shown);
    ASSERT_TRUE(d);
    // Old messages are cleared, so the one awaited must come from this pick.
    test::clearSnackbars();
    d->pickOwnList().detach();
    ListSelectionSheetBody* sheet = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (sheet = root_->findChild<ListSelectionSheetBody*>()) != nullptr; }, 5s));
    sheet->tap(QStringLiteral("beta-1"));
    ASSERT_TRUE(waitUntil([] { return test::snackbarTitle() == QStringLiteral("Game System Required"); }, 5s));
    // The suffix of "wh40k-11e_beta" turns up in brackets after the edition's full name.
    EXPECT_EQ(test::snackbarText(), QStringLiteral("Download \"Warhammer 40,000 11th Edition (beta)\" before using this list."));
}

// One unknown unit must not sink the import: the list is stored and the player is told that parts
// did not match.
TEST_F(SetOpponentListWaysTest, APastedEleventhEditionTextIsImportedWithItsWarningsSnackbar) {
    if (!haveData) TALLYHORN_SKIP_WITHOUT_DATA() << "game data 'wh40k-11e' not found; set TALLYHORN_TEST_DATA";
    // An official-app export with one unit no catalogue knows: imported, with a warning.
    const QString text = QStringLiteral(
        "Patient Hunters (165 Points)\n"
        "T'au Empire\n"
        "Kauyon (2 Detachment Points)\n"
        "Strike Force (2000 Points)\n"
        "\n"
        "CHARACTERS\n"
        "\n"
        "Commander in Coldstar Battlesuit (95 Points)\n"
        "\u2022 1x Battlesuit fists\n"
        "\u2022 1x High-output burst cannon\n"
        "\n"
        "BATTLELINE\n"
        "\n"
        "Strike Team (70 Points)\n"
        "\u2022 1x Fire Warrior Shas'ui\n"
        "\n"
        "OTHER DATASHEETS\n"
        "\n"
        "Qwxz Vrbl Walker (40 Points)\n"
        "\u2022 1x Nothing at all\n");
    Future<bool> shown = Future<bool>::ready(false);
    SetOpponentDialog* d = openOn(SetOpponentDialog::text, shown);
    ASSERT_TRUE(d);
    d->textField()->setPlainText(text);
    d->pressAction();
    // The limit is far longer than elsewhere because the text is matched against the real
    // catalogue data.
    ASSERT_TRUE(waitUntil([&] { return shown.isReady(); }, 60s)) << test::snackbarTitle().toStdString() << ": "
                                                                  << test::snackbarText().toStdString();
    EXPECT_TRUE(shown.result());
    ASSERT_TRUE(waitUntil([] { return test::snackbarTitle() == QStringLiteral("Imported with Warnings"); }, 5s))
        << test::snackbarTitle().toStdString();
    // Only the end is compared, so the count in front may change with the game data.
    EXPECT_TRUE(test::snackbarText().endsWith(QStringLiteral(" part(s) of the text could not be matched exactly.")));
    OpponentListStore reread(kv.get());
    test::waitFor(reread.load());
    ASSERT_TRUE(reread.list);
    // Taken from the second line of the text.
    EXPECT_EQ(reread.list->catalogue, "T'au Empire");
    test::clearSnackbars();
    // The first line gives the name, without its "(165 Points)".
    ASSERT_NO_FATAL_FAILURE(expectStoredAndUsed("Patient Hunters"));
}

// Needs no shell or dialog, since the description is made from a store alone.
TEST(SetOpponentDescribeTest, DescribesTheStoredOpponent) {
    auto kv = KeyValueStore::memory();
    OpponentListStore store(kv.get());
    // Nothing has been stored yet, so a general word stands in for the details.
    EXPECT_EQ(SetOpponentDialog::describe(store), QStringLiteral("Opponent"));
    auto list = std::make_shared<ArmyList>("o1", "Green Tide", "wh40k-11e");
    // Three parts, to show that "Orks" is picked from the middle and neither the group before it
    // nor the subfaction after it is shown.
    list->catalogue = "Xenos - Orks - Goffs";
    list->disposition = "Horde";
    test::waitFor(store.save(list));
    EXPECT_EQ(SetOpponentDialog::describe(store), QStringLiteral("Name: Green Tide\nFaction: Orks\nDisposition: Horde"));
}

}  // namespace
}  // namespace tallyhorn
