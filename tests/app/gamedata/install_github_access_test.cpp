// GitHub access over the stand-in: token rotation, refused tokens, rate limits, the
// unauthenticated fallback and the update run's handling of vanished branches.
#include "app/gamedata/data_update_gate.h"
#include "app/gamedata/github_service.h"
#include "app/gamedata/installed_systems_state.h"

#include "app/gamedata/game_data_test_support.h"
#include "app/support/fake_clock.h"
#include "support/servers/github_stand_in.h"

#include <QtCore/QDir>
#include <QtCore/QFileInfo>

#include <gtest/gtest.h>

namespace tallyhorn {
namespace {

using namespace std::chrono_literals;
using test::awaitFuture;
using test::errorText;
using test::GitHubStandIn;

const std::string kGood = "ghp_good_token_0001";
const std::string kBad = "ghp_refused_token_02";

// Gives the same list on each load, in a future that is already complete, so a reload brings back
// a token that was refused before.
class FixedTokens : public GitHubTokenSource {
public:
    explicit FixedTokens(std::vector<std::string> tokens) : tokens_(std::move(tokens)) {}
    Future<std::vector<std::string>> getGithubTokens() override { return Future<std::vector<std::string>>::ready(tokens_); }

private:
    std::vector<std::string> tokens_;
};

// Tests hold their service in a local variable, so it is destroyed before the gate and clock it
// was built with.
class InstallGitHubAccessTest : public ::testing::Test {
protected:
    void SetUp() override {
        standIn.installEnvironment();
        standIn.setAcceptedTokens({kGood});
        // The last value also serves as the branch's etag: the conditional test sends it back in
        // quotes and expects a 304.
        standIn.setBranch("BSData", "army", "main", {{{"a.cat", "<catalogue id=\"1\"/>"}}, "aaaa1111"});
    }
    // There are two ways in for a token: the list goes through the token source hook, envToken
    // straight to the constructor.
    std::unique_ptr<GitHubService> serviceWith(std::vector<std::string> tokens, std::string envToken = {}) {
        GameDataHooks hooks;
        hooks.tokenSource = std::make_shared<FixedTokens>(std::move(tokens));
        return std::make_unique<GitHubService>(gate, hooks, std::move(envToken), clock);
    }
    // One entry for each request in order of arrival; an empty string stands for a request sent
    // without a token.
    std::vector<std::string> authorizations() {
        std::vector<std::string> seen;
        for (const auto& r : standIn.server().requests()) seen.push_back(r.header("authorization"));
        return seen;
    }
    QString commitUrl() const { return standIn.baseUrl() + "/api/repos/BSData/army/commits/main"; }

    test::ScopedDataDirectory dataDir;
    GitHubStandIn standIn;
    test::FakeClock clock;
    DataUpdateGate gate;
};

TEST_F(InstallGitHubAccessTest, RefusedTokenIsSetAsideAndTheWorkingOneStaysCurrent) {
    // Starts before the service exists, so lines logged while tokens are loaded and tried are
    // captured too.
    test::CapturedLog log;
    auto service = serviceWith({kBad, kGood, "short"});
    EXPECT_TRUE(service->tokens().empty());  // loaded on the first request
    awaitFuture(service->getWithRateLimit(commitUrl()));
    EXPECT_EQ(service->tokens(), (std::vector<std::string>{kBad, kGood}));  // short tokens are dropped
    awaitFuture(service->getWithRateLimit(commitUrl()));
    // Two calls make three requests: the first spends one on kBad and one on kGood, the second
    // starts at kGood.
    EXPECT_EQ(authorizations(), (std::vector<std::string>{"token " + kBad, "token " + kGood, "token " + kGood}));
    EXPECT_EQ(service->failedTokens(), std::set<std::string>{kBad});
    for (const auto& line : log.lines()) {
        EXPECT_EQ(line.find(kGood), std::string::npos) << line;
        EXPECT_EQ(line.find(kBad), std::string::npos) << line;
    }
}

TEST_F(InstallGitHubAccessTest, RefusedTokenIsNeverSentAgainAlsoAfterAReload) {
    auto service = serviceWith({}, kBad);
    awaitFuture(service->getWithRateLimit(commitUrl()));  // refused, then unauthenticated
    // Moves the injected clock without waiting, so the second call comes six minutes later and
    // meets the reload.
    clock.advance(6min);
    awaitFuture(service->getWithRateLimit(commitUrl()));
    // kBad is sent once; the second call goes straight to the unauthenticated request.
    EXPECT_EQ(authorizations(), (std::vector<std::string>{"token " + kBad, "", ""}));
}

TEST_F(InstallGitHubAccessTest, RateLimitEndsTheRequestAtOnceWithAReadableWait) {
    auto service = serviceWith({kGood});
    // The 120 seconds come back as the Retry-After value, and 120 / 60 gives the 2 minutes in the
    // message.
    standIn.setRateLimited(true, 120);
    EXPECT_EQ(errorText(service->getWithRateLimit(commitUrl())),
              "Exception: GitHub rate limit exceeded. Try again in ~2 minute(s) (Retry-After: 120s).");
    EXPECT_EQ(standIn.server().requests().size(), 1u);  // no other token, no unauthenticated attempt
    // A download passes the rate limit through every layer unchanged.
    EXPECT_NE(errorText(service->downloadAndCacheRepository(GateContext(), "BSData", "army", {}, "main"))
                  .find("GitHub rate limit exceeded. Try again in ~2 minute(s)"),
              std::string::npos);
}

TEST_F(InstallGitHubAccessTest, RecognisesRateLimitsOnlyWithBothHeaders) {
    auto response = [](int status, std::map<std::string, std::string> headers) {
        HttpResponse r;
        r.status = status;
        r.headers = std::move(headers);
        return r;
    };
    EXPECT_TRUE(GitHubService::isRateLimited(response(403, {{"x-ratelimit-remaining", "0"}, {"x-ratelimit-reset", "1"}})));
    EXPECT_FALSE(GitHubService::isRateLimited(response(403, {{"x-ratelimit-remaining", "0"}})));
    // The status counts as well: 429 with the same two headers is not recognised.
    EXPECT_FALSE(GitHubService::isRateLimited(response(429, {{"x-ratelimit-remaining", "0"}, {"x-ratelimit-reset", "1"}})));
    // The padding around the value is trimmed and the minutes are rounded up: 61 seconds become 2
    // minutes, not 1.
    EXPECT_EQ(std::string(GitHubService::rateLimitException(response(403, {{"retry-after", " 61 "}})).what()),
              "Exception: GitHub rate limit exceeded. Try again in ~2 minute(s) (Retry-After: 61s).");
    EXPECT_EQ(std::string(GitHubService::rateLimitException(response(403, {})).what()),
              "Exception: GitHub rate limit exceeded. Resets at: unknown.");
    EXPECT_EQ(GitHubService::cleanRepositoryName("army.git"), "army");
    // Only one trailing ".git" is cut, so a repository whose own name ends that way keeps it.
    EXPECT_EQ(GitHubService::cleanRepositoryName("army.git.git"), "army.git");
}

TEST_F(InstallGitHubAccessTest, NotModifiedWithoutPermissionTriesTheNextWay) {
    auto service = serviceWith({kGood});
    const std::string etag = "\"aaaa1111\"";
    // 304 is accepted only for conditional commit requests.
    const std::string error = errorText(service->getWithRateLimit(commitUrl(), false, {{"If-None-Match", etag}}));
    EXPECT_NE(error.find("All authentication methods failed. Last error: Exception: Failed to fetch data: 304"),
              std::string::npos);
    // The same etag through the conditional call turns the 304 into a result, which hands the etag
    // on for the next check.
    const CommitCheck check = awaitFuture(service->getLatestCommitConditional("BSData", "army", "main", etag));
    EXPECT_TRUE(check.notModified);
    EXPECT_EQ(check.etag, std::optional<std::string>(etag));
}

TEST_F(InstallGitHubAccessTest, MissingBranchIsReportedWith404) {
    auto service = serviceWith({});
    const std::string error = errorText(service->getLatestCommitConditional("BSData", "army", "gone"));
    // A match at position 0 makes this a prefix check; the text after "404 - " is left open.
    EXPECT_EQ(error.rfind("Exception: All authentication methods failed. Last error: Exception: Failed to fetch data: 404 - ", 0), 0u)
        << error;
}

TEST_F(InstallGitHubAccessTest, UpdateRunDropsVanishedBranchesAndMissingFolders) {
    auto service = serviceWith({});
    standIn.setBranch("BSData", "army", "dev", {{{"d.cat", "<catalogue id=\"d\"/>"}}, "dddd"});
    standIn.setBranch("BSData", "other", "main", {{{"o.cat", "<catalogue id=\"o\"/>"}}, "oooo"});
    awaitFuture(service->downloadAndCacheRepository(GateContext(), "BSData", "army", {}, "main"));
    awaitFuture(service->downloadAndCacheRepository(GateContext(), "BSData", "army", {}, "dev"));
    awaitFuture(service->downloadAndCacheRepository(GateContext(), "BSData", "other", {}, "main"));
    // Stops here if an install left no record, as the removals below would then prove nothing.
    ASSERT_EQ(service->getStoredRepositories().size(), 3u);

    QDir(dataDir.filePath("BSData/other_main")).removeRecursively();  // the user removed it
    standIn.removeBranch("BSData", "army", "dev");                      // deleted on GitHub
    standIn.removeBranch("BSData", "army", "main");                     // a missing main is never "removed"

    const RepositoryUpdateResult result = awaitFuture(service->checkAndUpdateRepositories(GateContext()));
    EXPECT_TRUE(result.updated.empty());
    // army's main branch can't be looked up, so it is in none of the three lists, yet its folder
    // and record stay.
    EXPECT_TRUE(result.alreadyUpToDate.empty());
    // A main branch is reported by its bare repository name, another branch with its suffix.
    EXPECT_EQ(result.removedBranches, (std::vector<std::string>{"army_dev", "other"}));
    EXPECT_FALSE(QFileInfo::exists(dataDir.filePath("BSData/army_dev")));
    EXPECT_TRUE(QFileInfo(dataDir.filePath("BSData/army_main")).isDir());
    const auto records = service->getStoredRepositories();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].branch, "main");
}

}  // namespace
}  // namespace tallyhorn
