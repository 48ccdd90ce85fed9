#include "ui/social/profile_username_directory.h"

#include "app/account/auth_session_state.h"
#include "app/social/public_profile_api_service.h"
#include "app/sync/sync_test_support.h"
#include "core/util/log.h"
#include "support/servers/mirror_stand_in.h"
#include "support/servers/mirror_stand_in_social.h"

#include <gtest/gtest.h>

namespace tallyhorn {
namespace {

using test::waitFor;

// The settings' username repair against the real profile client and the maker's stand-in.
class UsernameRepairOverProfilesTest : public ::testing::Test {
protected:
    void SetUp() override {
        stand.installEnvironment();
        // uB already holds the form that uA's name is turned into, so the plain replacement is
        // taken and a numbered one is needed.
        stand.social().putProfile("uA", "Iron Wolf");
        stand.social().putProfile("uB", "Iron_Wolf");
    }
    // Waits for the repair to end and returns the new name, or nothing when it was given up.
    std::optional<std::string> repair(const std::string& name) {
        UsernameRepair::Services services;
        services.directory = &directory;
        services.announce = [this](const std::string& n) { announced.push_back(n); };
        return waitFor(UsernameRepair::fix(name, std::move(services)));
    }
    // The two counted paths do not contain each other, so a check is not counted as a rename.
    int checks() { return stand.server().countRequests("/api/profiles/check-username/"); }
    int renames() { return stand.server().countRequests("/api/profiles/username"); }

    test::MirrorStandIn stand;
    test::FixedToken token{"uA"};
    AuthSessionState session;
    // Members are set up in the order they are declared: token and session must stand before the
    // client that takes their addresses, and the client before the directory.
    std::shared_ptr<PublicProfileApiService> client =
        std::make_shared<PublicProfileApiService>(PublicProfileApiService::Dependencies{&token, &session});
    ProfileUsernameDirectory directory{client};
    std::vector<std::string> announced;
    std::vector<std::string> warnings;
    // Listens from debug upwards but keeps only warnings. Declared after the vector it fills, so
    // it is destroyed first.
    ScopedLogSink sink{[this](LogLevel level, std::string_view text) {
                           if (level == LogLevel::warning) warnings.emplace_back(text);
                       },
                       LogLevel::debug};
};

TEST_F(UsernameRepairOverProfilesTest, TakesTheFirstFreeVariantAndRenamesTheProfile) {
    // Iron_Wolf and Iron_Wolf_1 are now both taken. The third check finds Iron_Wolf_2 free, which
    // makes three checks.
    stand.social().putProfile("uC", "Iron_Wolf_1");
    EXPECT_EQ(repair("Iron Wolf"), "Iron_Wolf_2");
    EXPECT_EQ(checks(), 3);
    EXPECT_EQ(stand.social().profile("uA")->value("username", std::string()), "Iron_Wolf_2");
    EXPECT_EQ(announced, (std::vector<std::string>{"Iron_Wolf_2"}));
    EXPECT_TRUE(warnings.empty());
}

TEST_F(UsernameRepairOverProfilesTest, AnAccountWithoutAProfileIsStillRepaired) {
    token.token = test::tokenFor("uNew");
    EXPECT_EQ(repair("Sea Hawk"), "Sea_Hawk");
    EXPECT_EQ(renames(), 1) << "asked, answered 404";
    EXPECT_TRUE(warnings.empty()) << "the missing profile is no failure";
}

TEST_F(UsernameRepairOverProfilesTest, RefusalsAreLoggedAndChangeNothing) {
    stand.setFault("/api/profiles/username", 500, R"({"error":"Internal","message":"db down"})");
    EXPECT_EQ(repair("Sea Hawk"), "Sea_Hawk") << "a refused rename is only logged";
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_EQ(warnings[0], "Backend username update failed: PublicProfileApiException(500): Internal: db down");

    warnings.clear();
    stand.setFault("/api/profiles/check-username/", 503, {});
    // The refused rename above is already counted, so the later check compares with this number
    // and not with zero.
    const int before = renames();
    EXPECT_EQ(repair("Storm Crow"), std::nullopt);
    EXPECT_EQ(renames(), before) << "no rename after a failed check";
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_NE(warnings[0].find("PublicProfileApiException(503): HTTP 503"), std::string::npos);
}

}  // namespace
}  // namespace tallyhorn
