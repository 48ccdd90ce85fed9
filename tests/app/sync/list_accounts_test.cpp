// Lists of one account on a device stay out of another account's sync: after a sign-out and a
// sign-in of someone else, the real sync service against the maker's API stand-in uploads none
// of the first account's lists, overwrites none, loses none, and says once that they stay here.
#include "app/sync/list_accounts.h"

#include "sync_test_support.h"

#include <gtest/gtest.h>

namespace tallyhorn {
namespace {

using namespace std::chrono_literals;
using test::Device;
using test::roster;
using test::waitFor;

class ListAccountsTest : public ::testing::Test {
protected:
    void SetUp() override {
        stand.installEnvironment();
        ListSyncService::resetUserConfirmedEmptyFoldersForTests();
    }
    void TearDown() override { ListSyncService::resetUserConfirmedEmptyFoldersForTests(); }
    void syncAll(Device& d) {
        clock.advance(11s);
        waitFor(d.service->syncAll(true, false));
    }
    // The sign-out: the service goes and the sync record with it; the lists stay.
    static void signOut(Device& d) {
        d.api.onClose();
        d.service.reset();
        waitFor(d.storage->clearSyncData());
    }
    std::set<std::string> serverLists(const std::string& uid) {
        std::set<std::string> ids;
        for (const auto& [id, list] : stand.sync().account(uid).lists) ids.insert(id);
        return ids;
    }

    test::FakeClock clock;
    test::MirrorStandIn stand;
};

TEST_F(ListAccountsTest, AnotherAccountsListsAreNeitherUploadedNorLost) {
    Device alice("alice", clock);
    alice.write("before", roster("before", "Made While Signed Out"));
    alice.save(clock, "a1", roster("a1", "Alice Army"), true);
    syncAll(alice);
    ASSERT_EQ(serverLists("alice"), (std::set<std::string>{"a1", "before"})) << "a list of nobody goes to the first account";
    signOut(alice);

    Device bob("bob", clock, nullptr, alice.lists);
    syncAll(bob);
    EXPECT_TRUE(serverLists("bob").empty()) << "nothing of Alice's went into Bob's account";
    ASSERT_EQ(bob.host.snackbars.size(), 1u);
    EXPECT_EQ(bob.host.snackbars[0].first, "Lists kept on this device");
    EXPECT_NE(bob.host.snackbars[0].second.find("2 lists"), std::string::npos) << bob.host.snackbars[0].second;

    // Edited while Bob is signed in, Alice's list is still hers.
    bob.save(clock, "a1", roster("a1", "Alice Army", "<force id=\"f\"/>"));
    EXPECT_EQ(waitFor(bob.service->syncSingleListOnly("a1")), SyncResult::noChange);
    bob.save(clock, "b1", roster("b1", "Bob Army"), true);
    syncAll(bob);
    EXPECT_EQ(serverLists("bob"), (std::set<std::string>{"b1"}));
    EXPECT_EQ(bob.host.snackbars.size(), 1u) << "said once per sign-in";
    signOut(bob);

    Device aliceAgain("alice", clock, nullptr, alice.lists);
    syncAll(aliceAgain);
    EXPECT_EQ(serverLists("alice").count("b1"), 0u) << "nothing of Bob's went into Alice's account";
    const QStringList files = aliceAgain.files();
    for (const char* kept : {"a1.xml", "b1.xml", "before.xml"}) EXPECT_TRUE(files.contains(kept)) << kept << ": no list was lost";
    // Alice's own server copy comes back; the edit made meanwhile stays as a copy beside it.
    bool editKept = false;
    for (const QString& name : files) {
        const auto text = aliceAgain.read(name.chopped(4).toStdString());
        editKept = editKept || (text && text->find("<force id=\"f\"/>") != std::string::npos);
    }
    EXPECT_TRUE(editKept);
}

// A server list of the new account never replaces the local list of the other account that has
// the same id, and deleting another account's list asks nothing of this account's server.
TEST_F(ListAccountsTest, TheOtherAccountsListIsNotOverwrittenNorDeletedOnThisServer) {
    Device alice("alice", clock);
    alice.save(clock, "same", roster("same", "Alice Copy"), true);
    alice.save(clock, "gone", roster("gone", "Alice Old"), true);
    syncAll(alice);
    signOut(alice);

    auto& bobsServer = stand.sync().account("bob");
    bobsServer.lists["same"] = {"Bob Copy", roster("same", "Bob Copy"), "sys-1", 1, 0, std::nullopt};
    Device bob("bob", clock, nullptr, alice.lists);
    syncAll(bob);
    EXPECT_NE(bob.read("same")->find("Alice Copy"), std::string::npos);
    EXPECT_EQ(bobsServer.lists.at("same").name, "Bob Copy");

    stand.server().clearRequests();
    waitFor(bob.service->markListDeleted("gone"));
    EXPECT_EQ(bob.service->deletedLists().count("gone"), 0u);
    clock.advance(ListSyncService::kDebounce + 1s);
    for (int i = 0; i < 20; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    for (const auto& r : stand.server().requests()) EXPECT_NE(r.method, "DELETE") << r.path.toStdString();
}

TEST(ListAccountsFileTest, OwnersSurviveAReloadAndTheFileNamesNoAccount) {
    QTemporaryDir dir;
    const QString file = dir.filePath("list_accounts.json");
    const std::string alice = ListAccounts::keyOf("alice-uid");
    {
        ListAccounts accounts(file);
        accounts.load();
        accounts.claim("l1", alice);
        accounts.claim("l1", ListAccounts::keyOf("bob-uid"));  // already Alice's
        accounts.claim("l2", alice);
        accounts.forget("l2");
        accounts.save();
    }
    ListAccounts reread(file);
    reread.load();
    EXPECT_EQ(reread.ownerOf("l1"), std::optional<std::string>(alice));
    EXPECT_FALSE(reread.ownerOf("l2"));
    QFile raw(file);
    ASSERT_TRUE(raw.open(QIODevice::ReadOnly));
    EXPECT_FALSE(raw.readAll().contains("alice-uid"));
    // An unreadable file counts as no owners; the next save replaces it.
    ASSERT_TRUE(raw.remove() || true);
    QFile broken(file);
    ASSERT_TRUE(broken.open(QIODevice::WriteOnly | QIODevice::Truncate));
    broken.write("{not json");
    broken.close();
    ListAccounts damaged(file);
    damaged.load();
    EXPECT_FALSE(damaged.ownerOf("l1"));
}

}  // namespace
}  // namespace tallyhorn
