// A list changed on two devices of one account, through the shipped program signed in against the
// loopback identity service and the maker's API stand-in: the other device's change reaches the
// server first, this device's edit then loses to it and is kept as a conflict copy. The copy is
// on this device's home screen at once, without a restart, beside the other device's version,
// and the server holds both for the other device to download.
#include "ui/road/road_steps.h"

#include "support/servers/mirror_stand_in.h"
#include "support/servers/mirror_stand_in_sync.h"
#include "support/test_data.h"
#include "ui/support/ui_async.h"

namespace tallyhorn::test {
namespace {

const RoadAccount kSyncAccount{"road@example.com", "road-password", "road-user", "roadie"};

class SyncRoadTest : public RoadSteps {
protected:
    MirrorSyncRoutes::Account& server() { return p().mirror().sync().account(kSyncAccount.user); }
};

TEST_F(SyncRoadTest, AnEditThatLosesToAnotherDeviceIsKeptAsACopyShownAtOnce) {
    TALLYHORN_REQUIRE_GAME_DATA(dir, "wh40k-10e");
    ShippedProgram::Options options;
    options.installed = {"wh40k-10e"};
    addAccount(options, kSyncAccount);
    start(std::move(options));
    if (HasFatalFailure()) return;
    signIn(kSyncAccount);
    if (HasFatalFailure()) return;

    // A new list, uploaded as soon as it is saved.
    openTab(QStringLiteral("Horn"));
    createList(QStringLiteral("Road Sync"), QStringLiteral("Imperium - Space Marines"));
    if (HasFatalFailure()) return;
    addUnit(QStringLiteral("Captain"));
    if (HasFatalFailure()) return;
    const std::string id = openList()->id;
    clickNamed(QStringLiteral("editRosterBack"));
    ASSERT_TRUE(p().settle([&] { return server().lists.count(id) > 0; }, std::chrono::seconds(30)))
        << "the new list never reached the server";
    const std::int64_t uploaded = server().lists.at(id).version;

    // The other device renames it and uploads first.
    {
        MirrorSyncRoutes::StoredList& stored = server().lists.at(id);
        const std::string from = "name=\"Road Sync\"", to = "name=\"Road Sync on the tablet\"";
        const std::size_t at = stored.rosterData.find(from);
        ASSERT_NE(at, std::string::npos) << stored.rosterData.substr(0, 400);
        stored.rosterData.replace(at, from.size(), to);
        stored.name = "Road Sync on the tablet";
        stored.version = uploaded + 1;
    }

    // This device, not knowing, adds a unit; its save's sync finds the server ahead.
    openFromHome(id);
    if (HasFatalFailure()) return;
    addUnit(QStringLiteral("Intercessor Squad"));
    if (HasFatalFailure()) return;
    clickNamed(QStringLiteral("editRosterBack"));
    const auto keptCopy = [&] {
        for (const auto& [listId, name] : homeNames())
            if (listId != id && name == "Road Sync (conflict copy)") return listId;
        return std::string();
    };
    EXPECT_TRUE(p().settle([&] { return !keptCopy().empty() && homeNames()[id] == "Road Sync on the tablet"; }, std::chrono::seconds(40)))
        << "the home shows: " << [&] {
               std::string out;
               for (const auto& [listId, name] : homeNames()) out += listId + " '" + name + "' ";
               return out;
           }();
    const std::string copy = keptCopy();
    ASSERT_FALSE(copy.empty());

    // The copy holds this device's edit; the other device finds both on the server.
    openFromHome(copy);
    if (HasFatalFailure()) return;
    EXPECT_NE(unitNamed("Intercessor Squad"), nullptr) << "the copy lost this device's edit";
    clickNamed(QStringLiteral("editRosterBack"));
    EXPECT_TRUE(p().settle([&] { return server().lists.count(copy) > 0; }, std::chrono::seconds(30)))
        << "the copy never reached the server";
    if (server().lists.count(copy)) {
        EXPECT_EQ(server().lists.at(copy).name, "Road Sync (conflict copy)");
        EXPECT_NE(server().lists.at(copy).rosterData.find("Intercessor Squad"), std::string::npos);
    }
    EXPECT_EQ(server().lists.at(id).name, "Road Sync on the tablet") << "the other device's version was overwritten";
    EXPECT_EQ(server().lists.at(id).rosterData.find("Intercessor Squad"), std::string::npos);
}

}  // namespace
}  // namespace tallyhorn::test
