// The exports that leave through the network: the six viewer links and their payloads, Auspex
// Array against its stand-in, the web share's probe, dialog and QR file, the interactive WTC
// link's consent, the shared-list import and the camera scanner.
#include "ui/support/installed_game_data.h"
#include "ui/support/ui_async.h"
#include "ui/support/ui_test_support.h"

#include "app/account/account_session.h"
#include "app/account/firebase_account_session.h"
#include "app/export/export_files.h"
#include "app/export/link_opener.h"
#include "app/export/qr_png.h"
#include "app/games/opponent_list_store.h"
#include "app/settings/key_value_store.h"
#include "core/export/live_list_codec.h"
#include "core/export/outside_viewers.h"
#include "core/roster/army_list.h"
#include "core/roster/army_list_parser.h"
#include "core/roster/force.h"
#include "support/cloud_client_fixture.h"
#include "support/servers/export_stand_ins.h"
#include "support/servers/mirror_stand_in.h"
#include "app/export/integration_visibility_service.h"
#include "ui/export/export_dialog.h"
#include "ui/export/export_service.h"
#include "ui/base/platform_service.h"
#include "ui/library/create/qr_import_service.h"
#include "ui/library/create/qr_scanner.h"
#include "ui/widgets/message_dialog.h"
#include "core/gamedata/game_data_ids.h"

#include <QtCore/QFile>
#include <QtGui/QClipboard>
#include <QtGui/QGuiApplication>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPlainTextEdit>
#include <QtWidgets/QTreeWidget>
#include <QtWidgets/QPushButton>

#include <nlohmann/json.hpp>
#include <cerrno>
#include <ZXing/ReadBarcode.h>

namespace tallyhorn::test {
namespace {

// Records what the program hands the browser; answers as the test says.
class RecordingOpener : public LinkOpener {
public:
    // Notes the encoded form of the link before answering, so refused links are recorded too. Two
    // encodings of one link stay distinguishable that way.
    bool canLaunch(const QUrl& url) override {
        asked.push_back(url.toString(QUrl::FullyEncoded));
        return launchable ? launchable(url) : true;
    }
    // Both ways of opening write to the same list, so the tests see that a link was opened and not
    // by which call.
    bool openExternal(const QUrl& url) override {
        opened.push_back(url);
        return opens;
    }
    bool openPlatformDefault(const QUrl& url) override {
        opened.push_back(url);
        return opens;
    }
    // When empty, canLaunch() says yes to any link.
    std::function<bool(const QUrl&)> launchable;
    bool opens = true;
    std::vector<QString> asked;
    std::vector<QUrl> opened;
};

// A cloud client whose shares the test scripts.
class ScriptedAccount : public AccountSession {
public:
    bool hasCloudClient() const override { return true; }
    // Keeps what was shared and answers with the same link each time, so the tests count the
    // records and not the links.
    Future<std::string> createSharedList(SharedArmyList list) override {
        created.push_back(std::move(list));
        return Future<std::string>::ready(shareLink);
    }
    // A failure text wins over the record. It arrives as an exception inside the future, as a
    // network error would, while an empty record means that the service answered and knows no such
    // list.
    Future<std::optional<SharedArmyList>> getSharedArmyList(std::string id) override {
        fetched.push_back(id);
        if (!failure.empty()) return Future<std::optional<SharedArmyList>>::failed(std::make_exception_ptr(std::runtime_error(failure)));
        return Future<std::optional<SharedArmyList>>::ready(record);
    }
    std::string shareLink = "https://share.test/l/abc123";
    std::vector<SharedArmyList> created;
    std::optional<SharedArmyList> record;
    std::string failure;
    std::vector<std::string> fetched;
};

// The id stays "l1" whatever the name is. Code that files things by list id, such as the stored
// opponent or the QR image, treats two of these lists as the same one.
std::shared_ptr<ArmyList> smallList(const std::string& name = "My List") {
    auto list = std::make_shared<ArmyList>("l1", name, "wh40k-10e");
    list->gameSystemName = "Warhammer 40,000 10th Edition";
    list->catalogue = "Orks";
    auto force = std::make_shared<Force>("f", "Army Roster", "c", "Orks", "1");
    auto unit = std::make_unique<Selection>("s1", "Boyz", "e1", 1);
    unit->type = "unit";
    force->addSelection(std::move(unit));
    list->addForce(force);
    return list;
}

// Whether the snackbar now shown says this (snackbars queue: the test clears them first).
bool snackbarSays(const QString& text) {
    // Waits because the text may appear some time after the export has finished. The whole text
    // must match, not a part of it.
    return waitUntil([&] { return snackbarText() == text; }, std::chrono::seconds(3));
}

class OutsideExportsTest : public ShellFixture {
protected:
    // The services under test get plain pointers to members of the fixture, which therefore must
    // outlive them. The store is kept in memory, so no consent or opponent carries over from one
    // test to the next.
    void SetUp() override {
        ShellFixture::SetUp();
        store = KeyValueStore::memory();
        deps.pipeline = nullptr;
        deps.links = &opener;
        deps.account = &account;
        deps.store = store.get();
        deps.isOffline = [] { return Future<bool>::ready(false); };
        // Reads the answer when the question is put, not when the lambda is made. A test can
        // therefore change it between two exports of the same service.
        deps.confirm = [this](QString title, QString message, QString) {
            asked.push_back({title, message});
            return Future<bool>::ready(answer);
        };
    }
    void TearDown() override {
        for (const char* name : {"TALLYHORN_AUSPEX_BASE", "TALLYHORN_API_BASE", "TALLYHORN_VIEWER_GAME_DATACARDS_BASE",
                                 "TALLYHORN_VIEWER_ADEPTUS_MINIMUS_BASE", "TALLYHORN_VIEWER_DAIMON_BASE",
                                 "TALLYHORN_VIEWER_FIND_MY_LIST_BASE", "TALLYHORN_VIEWER_WAR40K_BASE",
                                 "TALLYHORN_VIEWER_ARMY_ASSIST_BASE"})
            qunsetenv(name);
        ShellFixture::TearDown();
    }

    RecordingOpener opener;
    ScriptedAccount account;
    std::unique_ptr<KeyValueStore> store;
    ExportService::Dependencies deps;
    bool answer = true;
    std::vector<std::pair<QString, QString>> asked;
};

TEST_F(OutsideExportsTest, EachViewerGetsItsLinkWhosePayloadUnpacksToTheListText) {
    for (const auto& viewer : OutsideViewers::all()) {
        // The variable's name is built from the viewer's own key, so a viewer added to the list is
        // covered without a change here. TearDown() names its variables one by one and needs the
        // new one added.
        const std::string variable = "TALLYHORN_VIEWER_" + std::string(viewer.settingKey) + "_BASE";
        qputenv(variable.c_str(), "https://viewer.test");
        ExportService service(deps);
        opener.opened.clear();
        asked.clear();
        auto list = smallList();
        waitFor(service.exportToViewer(list, viewer.viewer));
        // Asserted and not just expected, because the next lines read the first element.
        ASSERT_EQ(asked.size(), 1u) << viewer.name;
        EXPECT_EQ(asked[0].first.toStdString(), "Open " + std::string(viewer.name));
        ASSERT_EQ(opener.opened.size(), 1u) << viewer.name;
        const std::string link = opener.opened[0].toString(QUrl::FullyEncoded).toStdString();
        const std::string prefix = "https://viewer.test" + std::string(viewer.path);
        // The prefix must match before it is cut off, or the rest would not be the payload.
        ASSERT_EQ(link.substr(0, prefix.size()), prefix) << link;
        const std::string payload = link.substr(prefix.size());
        EXPECT_EQ(payload.substr(0, 13), "H4sIAAAAAAAAA");
        Future<std::string> text = service.viewerPayloadText(list, viewer.viewer);
        waitFor(text);
        // Unpacks the payload from the link and compares it with the text the service reports for
        // the same list and viewer. The test thereby checks the packing without fixing the text
        // itself.
        EXPECT_EQ(LiveListCodec::decode(payload), text.result()) << viewer.name;
    }
}

TEST_F(OutsideExportsTest, CancelOpensAndCopiesNothingAndArmyAssistFallsBack) {
    qputenv("TALLYHORN_VIEWER_ARMY_ASSIST_BASE", "https://aa.test");
    QGuiApplication::clipboard()->setText(QStringLiteral("before"));
    answer = false;
    {
        ExportService service(deps);
        waitFor(service.exportToViewer(smallList(), OutsideViewer::armyAssist));
    }
    EXPECT_TRUE(opener.opened.empty());
    // A cancelled export leaves the user's clipboard as it was. The text put there before makes
    // that visible.
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "before");

    // The browser refuses the plain link but takes the re-encoded one.
    answer = true;
    int asks = 0;
    // Refuses the first question and accepts the second. The count lives in the test and is
    // captured by reference, so it goes on across calls.
    opener.launchable = [&asks](const QUrl&) { return ++asks > 1; };
    ExportService service(deps);
    waitFor(service.exportToViewer(smallList(), OutsideViewer::armyAssist));
    ASSERT_EQ(opener.opened.size(), 1u);
    ASSERT_EQ(opener.asked.size(), 2u);
    // The second try must differ from the first, since asking again with the same link would be
    // pointless. The link opened is the one that was accepted.
    EXPECT_NE(opener.asked[0], opener.asked[1]);
    EXPECT_EQ(opener.opened[0].toString(QUrl::FullyEncoded), opener.asked[1]);
    EXPECT_TRUE(opener.asked[1].startsWith("https://aa.test/tallyhorn/H4sIAAAAAAAAA"));
    EXPECT_FALSE(opener.asked[1].mid(26).contains(QLatin1Char('/')));  // the payload is one component

    // Neither: the first link goes to the clipboard.
    opener.opened.clear();
    // With both forms refused nothing is opened, and the clipboard is the last way to reach the
    // user. The message then has to say that the link must be pasted by hand.
    opener.launchable = [](const QUrl&) { return false; };
    waitFor(service.exportToViewer(smallList(), OutsideViewer::armyAssist));
    EXPECT_TRUE(opener.opened.empty());
    EXPECT_TRUE(QGuiApplication::clipboard()->text().startsWith("https://aa.test/tallyhorn/H4sIAAAAAAAAA"));
    EXPECT_TRUE(snackbarSays("Army Assist URL copied to clipboard. Please paste it in your browser manually.")) << snackbarText().toStdString();
}

// The defender sent is the opponent of the exported list: another list's opponent stays home.
TEST_F(OutsideExportsTest, AuspexArraySendsTheExportedListsOwnOpponent) {
    AuspexArrayStandIn auspex;
    auspex.installEnvironment();
    answer = true;
    const auto mine = smallList();
    struct Step {
        const char* setFor;
        const char* opponent;
        const char* defenderFile;  // empty: no defender
    };
    // The first opponent is stored for another list, so no defender is sent. The second is stored
    // for "l1", the exported list, and goes along. The third again belongs to the other list and
    // must not push out the one stored for "l1".
    const Step steps[] = {{"another-list", "Their List", ""}, {"l1", "Our Rival", "Our_Rival.json"}, {"another-list", "Third", "Our_Rival.json"}};
    ExportService service(deps);
    for (const Step& step : steps) {
        SCOPED_TRACE(step.setFor + std::string(" ") + step.opponent);
        // Writes to the same store the service reads from, under the id of the list named in the
        // step.
        waitFor(OpponentListStore(store.get(), step.setFor).save(smallList(step.opponent)));
        const std::size_t before = auspex.accepted.size();
        waitFor(service.exportToAuspexArray(mine));
        ASSERT_EQ(auspex.accepted.size(), before + 1);
        const auto request = nlohmann::json::parse(auspex.accepted.back().toStdString());
        // An empty file name starts with the terminating zero, which makes the condition false. In
        // that case the key must be absent, not null or empty.
        if (*step.defenderFile)
            EXPECT_EQ(request["defender"]["filename"], step.defenderFile);
        else
            EXPECT_FALSE(request.contains("defender")) << request.dump();
    }
}

TEST_F(OutsideExportsTest, AuspexArrayPostsOnlyAfterOpenAndFallsBackToTheRedirectPage) {
    AuspexArrayStandIn auspex;
    auspex.installEnvironment();
    answer = false;
    {
        ExportService service(deps);
        waitFor(service.exportToAuspexArray(smallList()));
    }
    // The declined export must not have reached the server at all, so the raw requests are checked
    // and not just the accepted ones.
    EXPECT_TRUE(auspex.server().requests().empty());  // nothing sent before "Open"

    answer = true;
    // Stored under the plain key, without a list id. Such an opponent is still taken as the
    // defender, as the request below shows.
    store->setString("opponent_list_xml", ArmyListParser::generateXml(*smallList("Their List")));
    ExportService service(deps);
    waitFor(service.exportToAuspexArray(smallList()));
    ASSERT_EQ(auspex.accepted.size(), 1u);
    // The user is told beforehand that the opponent's list is sent too.
    EXPECT_TRUE(asked.back().second.contains("opponent"));
    const auto request = nlohmann::json::parse(auspex.accepted[0].toStdString());
    EXPECT_EQ(request["attacker"]["filename"], "My_List.json");
    EXPECT_EQ(request["defender"]["filename"], "Their_List.json");
    ASSERT_EQ(opener.opened.size(), 1u);
    EXPECT_EQ(opener.opened[0].toString().toStdString(), auspex.baseUrl().toStdString() + "/s/1");

    // The browser refuses the link: the redirect page in the private folder is opened instead.
    opener.opened.clear();
    // Turns down web links but accepts local files, which forces the way over the redirect page.
    opener.launchable = [](const QUrl& url) { return url.isLocalFile(); };
    waitFor(service.exportToAuspexArray(smallList()));
    ASSERT_EQ(opener.opened.size(), 1u);
    ASSERT_TRUE(opener.opened[0].isLocalFile());
    const QString page = opener.opened[0].toLocalFile();
    // The page holds the share's link, so it has to lie in the program's private folder and not in
    // the shared temporary one.
    EXPECT_TRUE(page.startsWith(ExportFiles::privateTemporaryDirectory()));
    QFile file(page);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_TRUE(file.readAll().contains(QByteArray("const target = \"") + auspex.baseUrl().toUtf8() + "/s/2\";"));

    // A refused share reaches the user with the server's reason.
    auspex.mode = "busy";
    // Snackbars queue up, so an older one would otherwise still be showing when the text is
    // compared.
    clearSnackbars();
    waitFor(service.exportToAuspexArray(smallList()));
    EXPECT_TRUE(snackbarSays("Failed to export to Auspex Array: busy")) << snackbarText().toStdString();
}


// Gives an empty string if no code is found, so a broken image shows as a failed comparison and
// not as a crash.
std::string readQr(const QByteArray& png) {
    QImage image;
    image.loadFromData(png, "PNG");
    const auto codes = decodeQrCodes(image);
    return codes.empty() ? std::string() : codes.front();
}

TEST_F(OutsideExportsTest, WebShareProbesFirstThenShowsTheLinkAndItsQrCode) {
    MirrorStandIn api;
    api.installEnvironment();
    // 204 is a success in HTTP terms, yet the probe does not take it as a working service. No
    // share may be created then.
    api.exportRoutes.healthStatus = 204;
    ExportService service(deps);
    auto list = smallList();
    waitFor(service.showWebSharingDialog(list));
    EXPECT_TRUE(account.created.empty());
    // The message about the failed probe is modal and may come up after the call has finished, so
    // the test waits for it.
    EXPECT_TRUE(waitUntil([] { return QApplication::activeModalWidget() != nullptr; }, std::chrono::seconds(5)));
    bool connectionIssue = false;
    // Looks through all widgets, because the message dialog is recognised by its text and not by a
    // name. Pressing OK closes it, so that it does not stand in the way of the second try.
    for (QWidget* w : QApplication::allWidgets())
        if (auto* d = qobject_cast<MessageDialog*>(w); d && d->isVisible() && d->findChild<QLabel*>() &&
                                                        d->messageLabel()->text().startsWith("Unable to connect to web sharing"))
            connectionIssue = d->press("OK");
    EXPECT_TRUE(connectionIssue);

    // With 200 the same service goes on to create the share, so the earlier failure was not
    // remembered.
    api.exportRoutes.healthStatus = 200;
    waitFor(service.showWebSharingDialog(list));
    ASSERT_EQ(account.created.size(), 1u);
    EXPECT_EQ(account.created[0].name, "My List");
    ASSERT_TRUE(account.created[0].wtcText);
    // The text stored with the share carries no link line, because the link exists only after the
    // share has been created.
    EXPECT_EQ(account.created[0].wtcText->find("Interactive List Link: "), std::string::npos);
    auto* dialog = root_->findChild<QDialog*>(QStringLiteral("webShareDialog"));
    ASSERT_TRUE(dialog);
    EXPECT_EQ(dialog->windowTitle(), "Share My List");
    // The tooltip carries the complete link.
    EXPECT_EQ(dialog->findChild<QLabel*>(QStringLiteral("webShareLink"))->toolTip(), QString::fromStdString(account.shareLink));
    QFile image(ExportFiles::privateTemporaryDirectory() + "/qr_l1.png");
    ASSERT_TRUE(image.open(QIODevice::ReadOnly));
    // Reads the code back from the written image, which shows that it can be scanned and that it
    // holds the very link of the share.
    EXPECT_EQ(readQr(image.readAll()), account.shareLink);
    // Closed before the click, since some platforms do not delete a file that is still open.
    image.close();
    dialog->findChild<QPushButton*>(QStringLiteral("webShareClose"))->click();
    // The image exists as long as the dialog does. Closing the dialog removes it.
    EXPECT_FALSE(QFile::exists(image.fileName()));
}

TEST_F(OutsideExportsTest, TheWtcLinkIsPublishedOnlyAfterTheUserAgreedOnce) {
    ExportService service(deps);
    auto list = smallList();
    answer = false;
    Future<std::string> declined = service.generateTextExport(list, "wtc");
    waitFor(declined);
    // Declining does not stop the export: the text still comes, just without the link line.
    EXPECT_EQ(declined.result().find("Interactive List Link: "), std::string::npos);
    // The refusal is stored as "no" and so differs from a question not yet asked, which has no
    // value.
    EXPECT_EQ(store->getString(ExportService::webLinkConsentKey), std::optional<std::string>("no"));
    EXPECT_TRUE(account.created.empty());

    // Forgets the refusal, so that the question is put once more. Otherwise the new answer would
    // have no effect.
    store->remove(ExportService::webLinkConsentKey);
    answer = true;
    asked.clear();
    for (int i = 0; i < 2; ++i) {
        Future<std::string> text = service.generateTextExport(list, "wtc");
        waitFor(text);
        EXPECT_NE(text.result().find("Interactive List Link: " + account.shareLink), std::string::npos);
    }
    EXPECT_EQ(asked.size(), 1u);  // asked once, remembered
    // The consent is remembered but the share is not, so two exports create two shares.
    EXPECT_EQ(account.created.size(), 2u);
}

// A visibility service that answers at once and offers no outside tool.
class ReadyVisibility : public IntegrationVisibilityService {
public:
    Future<void> refreshExportVisibility() override { return Future<void>::ready(); }
};

// The WTC question is answered after the menu (and the runner holding the service) is gone:
// the export finishes on a live service, for either answer, and the stored answer serves the
// next export without asking.
TEST_F(OutsideExportsTest, AWtcExportChosenFromTheMenuOutlivesTheMenu) {
    ReadyVisibility visibility;
    for (const bool include : {false, true}) {
        SCOPED_TRACE(include ? "Include Link" : "Cancel");
        store->remove(ExportService::webLinkConsentKey);
        account.created.clear();
        // A new promise for each answer, because a promise can be settled once. It stays open
        // while the menu closes, which is the situation under test.
        Promise<bool> answering;
        int questions = 0;
        // Replaces the fixture's immediate answer with one the test gives later, and counts the
        // questions over both rounds.
        deps.confirm = [&](QString, QString, QString) {
            ++questions;
            return answering.future();
        };
        PlatformService platform;
        deps.platform = &platform;
        for (int round = 0; round < 2; ++round) {
            auto service = std::make_shared<ExportService>(deps);
            // The weak pointer watches the service without keeping it alive. The shared one is
            // moved into the menu below, so the test itself holds no claim on it.
            const std::weak_ptr<ExportService> watched = service;
            ExportDialog* menu = awaitValue(ExportDialog::openFor(root_, smallList(), std::move(service), &visibility));
            ASSERT_NE(menu, nullptr);
            QTreeWidgetItem* wtc = nullptr;
            // Index 0 is the text category. The entry is looked up by its title, so its place
            // among the others does not matter.
            for (int i = 0; i < menu->tree()->topLevelItem(0)->childCount(); ++i)
                if (menu->tree()->topLevelItem(0)->child(i)->text(0) == "WTC Text") wtc = menu->tree()->topLevelItem(0)->child(i);
            ASSERT_NE(wtc, nullptr);
            menu->activate(wtc);
            processEvents();
            // Objects given to deleteLater() are not destroyed by processEvents() outside an event
            // loop of their own. The deferred deletes are sent by hand, so that the menu is really
            // gone before the answer comes.
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            processEvents();
            EXPECT_EQ(root_->findChild<ExportDialog*>(), nullptr) << "the menu closed";
            // Only the first round waits for the user. The second finds the stored answer, so
            // nothing is left to settle, and settling the promise again would be an error.
            if (round == 0) {
                EXPECT_FALSE(watched.expired()) << "the export waiting for the answer keeps its service";
                answering.setValue(include);
            }
            QDialog* shared = nullptr;
            // Assigns within the condition, so the pointer is set as soon as the dialog appears.
            ASSERT_TRUE(waitUntil([&] { return (shared = root_->findChild<QDialog*>(QStringLiteral("shareContentDialog"))) != nullptr; }));
            const QString text = shared->findChild<QPlainTextEdit*>()->toPlainText();
            if (round == 0) saveScreenshot(shared, include ? "wtc_export_with_link" : "wtc_export_cancelled");
            EXPECT_EQ(text.contains(QStringLiteral("Interactive List Link: ") + QString::fromStdString(account.shareLink)), include);
            shared->reject();
            // Deleted at once and not later, or the second round would find this dialog and read
            // its text again.
            delete shared;
            // Checks the other side of the ownership: the export keeps its service while it runs,
            // but must not hold it for good. A callback kept by someone would show here as a
            // service that does not go away.
            EXPECT_TRUE(waitUntil([&] { return watched.expired(); })) << "the finished export lets its service go";
        }
        EXPECT_EQ(questions, 1) << "the answer is asked once and remembered";
        EXPECT_EQ(store->getString(ExportService::webLinkConsentKey), std::optional<std::string>(include ? "yes" : "no"));
        // With consent each of the two rounds creates a share. After a refusal neither does,
        // including the one that read the stored "no".
        EXPECT_EQ(account.created.size(), include ? 2u : 0u);
    }
}

TEST_F(OutsideExportsTest, SharedListImportAndItsMessages) {
    SharedArmyList record;
    // The suffix names a branch. The system that has to be installed is "wh40k-10e_main", which is
    // why the import works with the list below.
    record.gameSystemName = "wh40k-10e_Rustwagon";
    record.rosterData = ArmyListParser::generateXml(*smallList("Rustwagon List"));
    std::vector<std::string> installed{"wh40k-10e_main"};
    // The installed systems are captured by reference, so the assignments further down take effect
    // without a new service.
    QrImportService service({&account, [] { return Future<bool>::ready(false); },
                             [&] { return Future<std::vector<std::string>>::ready(installed); }, nullptr});
    // A link, the same link with blanks around it and the bare id name the same share.
    account.record = record;
    for (const QString& text : {QStringLiteral("https://share.test/l/abc123"), QStringLiteral("  https://share.test/l/abc123 "),
                                QStringLiteral("abc123")}) {
        Future<std::shared_ptr<ArmyList>> imported = service.importListFromQrCode(text);
        waitFor(imported);
        ASSERT_TRUE(imported.result()) << text.toStdString();
        EXPECT_EQ(imported.result()->name, "Rustwagon List");
    }
    // Whatever was scanned, the service was asked for the bare id: blanks are cut off and the last
    // part of the link is taken.
    EXPECT_EQ(account.fetched, (std::vector<std::string>{"abc123", "abc123", "abc123"}));
    EXPECT_TRUE(service.lastSharedList);

    // The share is still there, but its edition is no longer installed. The message names the
    // system to download and not the branch from the record.
    installed = {"wh40k-11e_main"};
    clearSnackbars();
    waitFor(service.importListFromQrCode("abc123"));
    EXPECT_TRUE(snackbarSays("Please download the wh40k-10e_main game system first.")) << snackbarText().toStdString();
    // No record and no exception: the service answered that it does not know the id. This gives
    // the short message, while the failure with "HTTP 404" below gives the longer one.
    account.record.reset();
    clearSnackbars();
    waitFor(service.importListFromQrCode("abc123"));
    EXPECT_TRUE(snackbarSays("List not found.")) << snackbarText().toStdString();
    // A failed import clears the last shared list, so the earlier success cannot be mistaken for
    // the current one.
    EXPECT_FALSE(service.lastSharedList);
    account.failure = "Failed to fetch share payload - HTTP 404";
    clearSnackbars();
    waitFor(service.importListFromQrCode("abc123"));
    EXPECT_TRUE(snackbarSays("List not found. Please check the QR code and try again.")) << snackbarText().toStdString();

    // The part after the underscore is replaced by "main", and without an underscore it is added.
    // Both forms therefore lead to the same system.
    EXPECT_EQ(QrImportService::requiredSystem("wh40k-11e_Rustwagon"), "wh40k-11e_main");
    EXPECT_EQ(QrImportService::requiredSystem("wh40k-11e"), "wh40k-11e_main");
    // The message is chosen by what the error text contains. "connection refused" counts as a
    // network error, while "Network down" matches none of the rules and gets the general message.
    const std::pair<const char*, const char*> messages[] = {
        {"HTTP 401", "Authentication error. Please try again."},
        {"UNAUTHENTICATED", "Authentication error. Please try again."},
        {"Failed to fetch shared list - HTTP 404", "List not found. Please check the QR code and try again."},
        {"connection refused", "Network error. Please check your connection and try again."},
        {"Network down", "Failed to import list from QR code"},
    };
    for (const auto& [error, message] : messages) EXPECT_EQ(QrImportService::failureMessage(error), message) << error;
}

// The whole road through the real cloud client and the maker's stand-in: a web share made from
// the dialog reads back by its link; an unknown share, a share whose payload is gone and a
// game system that is not installed each end with their message.
TEST_F(OutsideExportsTest, AListSharedThroughTheCloudClientImportsBackByItsLink) {
    CloudClientStandIns cloud;
    FirebaseAccountSession client(cloud.makeService());
    // Replaces the scripted account from SetUp(), and must do so before the service is made from
    // these dependencies.
    deps.account = &client;
    ExportService exports(deps);
    waitFor(exports.showWebSharingDialog(smallList("Shared Boyz")));
    auto* dialog = root_->findChild<QDialog*>(QStringLiteral("webShareDialog"));
    ASSERT_TRUE(dialog) << "the server's 201 opens the share dialog";
    const QString link = dialog->findChild<QLabel*>(QStringLiteral("webShareLink"))->toolTip();
    EXPECT_TRUE(link.startsWith(cloud.api.baseUrl() + QStringLiteral("/s/"))) << link.toStdString();
    dialog->findChild<QPushButton*>(QStringLiteral("webShareClose"))->click();

    std::vector<std::string> installed{"wh40k-10e_main"};
    QrImportService imports({&client, [] { return Future<bool>::ready(false); },
                             [&] { return Future<std::vector<std::string>>::ready(installed); }, nullptr});
    // The record names the system by its game-system name; the stand-in keeps what was sent.
    const std::string id = link.section(QLatin1Char('/'), -1).toStdString();
    ASSERT_EQ(cloud.api.shares().count(id), 1u);
    MirrorStandIn::Share stored = cloud.api.shares().at(id);
    auto payload = nlohmann::json::parse(stored.payload.toStdString());
    payload["gameSystemName"] = "wh40k-10e_Rustwagon";
    // The share is copied, changed and stored again under the same id, so the link from the dialog
    // now leads to the changed record.
    stored.payload = QByteArray::fromStdString(payload.dump());
    stored.ownerUsername = "ann";
    cloud.api.setShare(id, stored);
    Future<std::shared_ptr<ArmyList>> imported = imports.importListFromQrCode(QStringLiteral("  ") + link);
    waitFor(imported);
    ASSERT_TRUE(imported.result());
    EXPECT_EQ(imported.result()->name, "Shared Boyz");
    ASSERT_EQ(imported.result()->forces().size(), 1u);
    ASSERT_TRUE(imports.lastSharedList);
    // The owner is not part of the payload. It comes from the record around it and must reach the
    // caller all the same.
    EXPECT_EQ(imports.lastSharedList->ownerUsername, std::optional<std::string>("ann"));

    // Three different stages fail: no record for the id, a record whose payload answers 404, and a
    // complete share for a system that is not installed.
    const std::pair<std::string, QString> failures[] = {
        {"unknown", "List not found."},
        {"gone", "List not found. Please check the QR code and try again."},
        {id, "Please download the wh40k-10e_main game system first."},
    };
    MirrorStandIn::Share gone;
    gone.payloadStatus = 404;
    cloud.api.setShare("gone", gone);
    // Changed only now, because the successful import above needed the 10th edition to be
    // installed.
    installed = {"wh40k-11e_main"};
    for (const auto& [shareId, message] : failures) {
        clearSnackbars();
        Future<std::shared_ptr<ArmyList>> failed = imports.importListFromQrCode(QString::fromStdString(shareId));
        waitFor(failed);
        // A failed import yields a null list along with its message. The future itself does not
        // fail.
        EXPECT_FALSE(failed.result()) << shareId;
        EXPECT_TRUE(snackbarSays(message)) << shareId << ": " << snackbarText().toStdString();
    }
}

// YellowScribe through its stand-in: the saved file is uploaded as one ".ros" entry named in
// UTF-8 with the 11th edition's id rewritten, and the code comes back in its dialog; a list that
// was never saved sends nothing, and the service's "err" reaches the user.
TEST_F(OutsideExportsTest, YellowScribeUploadsTheSavedListRewrittenAndShowsItsCode) {
    // Declared before the controller and so destroyed after it, which keeps the folder there while
    // the controller is alive.
    TemporaryDataDirectory data;
    GameDataServices services;
    std::shared_ptr<AppController> controller = registerController(services.dependencies());
    YellowScribeStandIn scribe;
    scribe.installEnvironment();
    // This export reads the saved file, so unlike most tests here it needs a pipeline, and the
    // controller serves as the source of both lists and preferences.
    deps.pipeline = &controller->pipeline();
    deps.lists = controller.get();
    deps.preferences = controller.get();
    ExportService service(deps);

    auto unsaved = smallList("W\u00e4chter: list");
    clearSnackbars();
    waitFor(service.exportToYellowScribe(unsaved));
    // Without a saved file the export ends before the upload, and the user is told why.
    EXPECT_TRUE(scribe.uploads.empty());
    EXPECT_TRUE(snackbarSays("Failed to export to YellowScribe: Roster file not found")) << snackbarText().toStdString();

    auto list = smallList("W\u00e4chter: list");
    // This is the program's own id for the system. The upload must not contain it, as the checks
    // on the content show.
    list->gameSystemId = "wh40k-11e_main";
    // Saving has to come first, because the file on disk is what gets uploaded.
    waitFor(controller->saveArmyList(list));
    waitFor(service.exportToYellowScribe(list));
    ASSERT_EQ(scribe.uploads.size(), 1u);
    // The colon and the blank each become an underscore, which gives two in a row. The umlaut is
    // kept, and the archive and its entry share the name up to the ending.
    EXPECT_EQ(scribe.uploads[0].filename.toStdString(), "W\u00e4chter__list.rosz");
    EXPECT_EQ(scribe.uploads[0].entryNames, std::vector<std::string>{"W\u00e4chter__list.ros"});
    EXPECT_NE(scribe.uploads[0].content.find(R"(gameSystemId="sys-352e-adc2-7639-d610")"), std::string::npos);
    EXPECT_EQ(scribe.uploads[0].content.find("wh40k-11e_main"), std::string::npos);
    QLabel* code = nullptr;
    // The dialog is found through its visible label, because the export hands back no pointer to
    // it.
    for (QWidget* w : QApplication::allWidgets())
        if (w->objectName() == QLatin1String("yellowScribeCode") && w->isVisible()) code = qobject_cast<QLabel*>(w);
    ASSERT_NE(code, nullptr);
    EXPECT_EQ(code->text(), "TS-1234");
    code->window()->close();

    scribe.err = "Roster not supported";
    clearSnackbars();
    waitFor(service.exportToYellowScribe(list));
    EXPECT_TRUE(snackbarSays("Failed to export to YellowScribe: Roster not supported")) << snackbarText().toStdString();
    // This variable is not among those TearDown() removes, so the test clears it itself.
    qunsetenv("TALLYHORN_YELLOWSCRIBE_BASE");
}

class FedCamera : public CameraFrameSource {
public:
    // Claims success without a device, so the dialog behaves as if a camera were running and waits
    // for frames.
    bool start() override { return true; }
    void stop() override {}
    // Emits the signal directly. The dialog lives in the same thread and has dealt with the frame
    // by the time this returns, so the test can check the result on the next line.
    void feed(const QImage& image) { emit frame(image); }
    // Reports a kind that is already decided. It hides the base class's function of the same name,
    // which is why the call that passes facts has to name the base class.
    void fail(CameraErrorKind kind) { emit failed(kind, QStringLiteral("CameraError")); }
    // As the system camera reports a failure: by the platform's facts, never its message.
    void failWith(const CameraFailureFacts& facts) { CameraFrameSource::fail(facts, QStringLiteral("CameraError")); }
};

TEST_F(OutsideExportsTest, TheScannerTakesTheFirstCodeAndTellsCameraErrors) {
    FedCamera camera;
    QrScannerDialog dialog(camera);
    dialog.open();
    dialog.onDetection({"", ""});  // no raw value: the dialog stays open
    EXPECT_TRUE(dialog.isVisible());
    QImage code;
    // Uses the program's own QR writer to make the frame, so writer and reader are checked against
    // each other.
    code.loadFromData(QrPng::render(QStringLiteral("https://share.test/l/abc123")), "PNG");
    camera.feed(code);
    EXPECT_EQ(dialog.result(), std::optional<QString>("https://share.test/l/abc123"));
    EXPECT_FALSE(dialog.isVisible());
    camera.feed(QImage());  // later frames change nothing
    EXPECT_EQ(dialog.result(), std::optional<QString>("https://share.test/l/abc123"));

    // A second dialog on the same camera starts without a result, whatever the first one found.
    QrScannerDialog refused(camera);
    refused.open();
    camera.fail(CameraErrorKind::permissionDenied);
    EXPECT_TRUE(refused.errorLabel()->text().startsWith("Camera permission denied."));
    refused.findChild<QPushButton*>(QStringLiteral("qrScannerClose"))->click();
    // Closing after an error leaves the result empty, which is how the caller tells it from a
    // scanned code.
    EXPECT_FALSE(refused.result());
    EXPECT_EQ(cameraErrorText(CameraErrorKind::unavailable, "CameraError"),
              "Camera unavailable (CameraError). Close this dialog and try again.");

    // A refusal is told by Qt's permission or the device node's errno.
    const std::pair<CameraFailureFacts, const char*> failures[] = {
        {{std::nullopt, EACCES}, "Camera permission denied."},
        {{std::nullopt, EPERM}, "Camera permission denied."},
        {{false, 0}, "Camera permission denied."},
        {{true, ENOENT}, "Camera unavailable (CameraError)."},
        {{std::nullopt, EBUSY}, "Camera unavailable (CameraError)."},
        {{std::nullopt, 0}, "Camera unavailable (CameraError)."},
    };
    // A permission that Qt reports as refused is enough by itself, whatever the errno. Without a
    // statement from Qt, EACCES and EPERM count as a refusal and other values as an unavailable
    // camera, including 0, where nothing is known. A granted permission with ENOENT means that the
    // device is missing, not that access was denied.
    for (const auto& [facts, start] : failures) {
        QrScannerDialog shown(camera);
        shown.open();
        camera.failWith(facts);
        EXPECT_TRUE(shown.errorLabel()->text().startsWith(start)) << facts.deviceErrno << ": " << shown.errorLabel()->text().toStdString();
        shown.reject();
    }
    // Returns the errno of trying to open the node, and 0 when that works, as it does for
    // /dev/null. The result can go straight into the facts used above.
    EXPECT_EQ(videoDeviceAccessError("/dev/tallyhorn-no-such-camera"), ENOENT);
    EXPECT_EQ(videoDeviceAccessError("/dev/null"), 0);
    EXPECT_EQ(videoDeviceAccessError("usb-0000:00:14.0-1"), 0);  // not a device node: nothing to open
}

}  // namespace
}  // namespace tallyhorn::test
