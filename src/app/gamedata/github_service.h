#pragma once

#include "app/gamedata/bsdata_r2_service.h"
#include "app/gamedata/data_update_gate.h"
#include "app/gamedata/game_data_error.h"
#include "app/gamedata/game_data_hooks.h"
#include "app/gamedata/http_client.h"
#include "app/util/clock.h"
#include "app/util/future.h"
#include "app/util/lifetime.h"
#include "core/gamedata/repository_info.h"

#include <QtCore/QDateTime>
#include <QtCore/QString>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace tallyhorn {

// The answer to a conditional request for a branch's latest commit.
struct CommitCheck {
    std::optional<std::string> etag;
    bool notModified = false;
    std::optional<std::string> sha;
};

// The outcome of an update run; `toMap` gives the three keys in their fixed order.
struct RepositoryUpdateResult {
    std::vector<std::string> updated;
    std::vector<std::string> alreadyUpToDate;
    std::vector<std::string> removedBranches;

    std::vector<std::pair<std::string, std::vector<std::string>>> toMap() const {
        return {{"Updated", updated}, {"Already Up To Date", alreadyUpToDate}, {"Removed Branches", removedBranches}};
    }
};

using ProgressCallback = std::function<void(const std::string&)>;

// Reads game data from GitHub: its REST API and its archive host. Holds a pool of access tokens
// used in rotation (tokens refused with 401 are never sent again), turns rate limits into a
// readable error that every layer lets through, falls back to an unauthenticated request, asks
// for a branch's latest commit with entity tags, and retries certificate failures with freshly
// built clients. On top of that it installs repository branches (archive first, then blob by
// blob) into a staging folder swapped in under the data-update gate, and checks installed
// repositories for updates. Instances share nothing.
class GitHubService {
public:
    // `environmentToken` is the environment file's GITHUB_TOKEN (empty when not configured).
    explicit GitHubService(DataUpdateGate& gate, GameDataHooks hooks = {}, std::string environmentToken = {},
                           Clock& clock = Clock::system());
    ~GitHubService();
    GitHubService(const GitHubService&) = delete;
    GitHubService& operator=(const GitHubService&) = delete;

    // --- HTTP layer -------------------------------------------------------------------------

    // GET of a REST API address with token rotation. Yields a 200 answer (or 304 when
    // `allowNotModified`); every other outcome fails.
    Future<HttpResponse> getWithRateLimit(QString url, bool allowNotModified = false, HttpHeaders extraHeaders = {});
    // The latest commit of a branch, conditional on `etag` when one is given.
    Future<CommitCheck> getLatestCommitConditional(std::string owner, std::string repo, std::string branch,
                                                   std::optional<std::string> etag = std::nullopt);
    // Runs a request, retrying certificate failures with other clients (at most 6 runs).
    Future<HttpResponse> executeWithCertificateRetry(std::function<Future<HttpResponse>(HttpClient&)> request);
    HttpClient& getHttpClient(bool forceRecreate = false, bool tryNextStrategy = false);
    Future<void> loadGithubTokens();
    Future<void> refreshTokensIfNeeded();

    static bool isRateLimited(const HttpResponse& response);
    static std::optional<QDateTime> getRateLimitResetTime(const HttpResponse& response);
    static GameDataError rateLimitException(const HttpResponse& response);
    static bool isCertificateError(const std::exception_ptr& error);
    void resetHttpClientOnCertificateError();
    // The name with one trailing ".git" removed.
    static std::string cleanRepositoryName(const std::string& name);

    // --- Download and install ---------------------------------------------------------------

    // Installs one branch as "BSData/<repo>_<branch>". Outside the background sweep (`context`
    // empty) it first waits for a running sweep to end.
    Future<void> downloadAndCacheRepository(GateContext context, std::string owner, std::string repo,
                                            ProgressCallback onProgress, std::string branch,
                                            bool updateSpecialRepository = true);
    // Fills `staging` from the branch's archive; true when every game-data file was written.
    Future<bool> downloadRepositoryArchive(std::string owner, std::string repo, std::string branch, QString staging,
                                           ProgressCallback onProgress);
    // Fills `staging` file by file through the REST API.
    Future<bool> downloadRepositoryViaBlobs(std::string owner, std::string repo, std::string branch, QString staging,
                                            ProgressCallback onProgress);

    // The stored repository records; empty when there is no file or it cannot be read.
    std::vector<RepositoryInfo> getStoredRepositories() const;
    // Stores one record, replacing the record of the same repository name and branch.
    void saveRepositoryInfo(const RepositoryInfo& info) const;
    static QString getRepositoryInfoPath();
    // Refreshes the reference data tied to a repository (never fails).
    Future<void> handleSpecialRepository(std::string repo);

    // Whether a name is one that the installer writes (".cat", ".gst", ".json", case-sensitive).
    static bool isGameDataFile(const QString& name);
    // "Downloaded <i> of <n> files (<p>%)".
    static std::string downloadedText(int done, int total);

    // --- Update checks ----------------------------------------------------------------------

    // Downloads every recorded repository whose branch has a newer commit; drops the records of
    // removed systems and branches; refreshes reference data and mirror-installed systems.
    Future<RepositoryUpdateResult> checkAndUpdateRepositories(GateContext context, ProgressCallback onProgress = {});
    // Which recorded systems have a newer commit (system key to SHA); downloads nothing.
    Future<std::map<std::string, std::string>> checkForAvailableUpdates();

    // Read by tests and the settings screen.
    const std::vector<std::string>& tokens() const { return tokens_; }
    const std::set<std::string>& failedTokens() const { return failedTokens_; }
    std::size_t currentTokenIndex() const { return currentTokenIndex_; }
    int currentStrategy() const { return currentStrategy_; }

private:
    Future<std::optional<HttpResponse>> tokenPass(const QString& url, bool allowNotModified, const HttpHeaders& extra,
                                                  bool retry, std::vector<std::string>& errors);
    Future<HttpResponse> unauthenticatedRequest(const QString& url, bool allowNotModified, const HttpHeaders& extra);
    [[noreturn]] void failOnCertificateError(const std::exception_ptr& error, bool retry);
    Future<HttpResponse> sendGet(QString url, HttpHeaders headers);
    Future<void> swapIn(GateContext context, QString repo, QString branch, QString staging, QString live);
    Future<void> probeConnectivity();
    void removeRecordsWithUrls(const std::set<std::string>& urls) const;
    void advance();

    DataUpdateGate& gate_;
    GameDataHooks hooks_;
    Clock& clock_;
    QString apiBaseUrl_;
    std::string token_;
    std::vector<std::string> tokens_;
    std::size_t currentTokenIndex_ = 0;
    std::set<std::string> failedTokens_;
    bool tokensLoaded_ = false;
    std::optional<UtcTime> lastTokenRefresh_;
    std::unique_ptr<HttpClient> httpClient_;
    int certificateErrorCount_ = 0;
    int currentStrategy_ = 0;
    std::set<int> triedStrategies_;
    std::map<std::string, bool> activeDownloads_;
    BsdataR2Service mirror_;

private:
    // Last: it ends first, so work still waiting when the service goes is given up, not resumed.
    Lifetime lifetime_;
};

}  // namespace tallyhorn
