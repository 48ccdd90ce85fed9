// The HTTP layer of GitHubService: token pool, rate limits, unauthenticated fallback,
// certificate retries and the conditional commit request.
#include "app/gamedata/github_service.h"

#include "app/gamedata/game_data_endpoints.h"
#include "app/gamedata/repository_names.h"
#include "app/util/error_text.h"
#include "app/util/json.h"
#include "app/util/qt_text.h"
#include "core/util/log.h"

#include <QtCore/QUrl>

#include <cmath>
#include <nlohmann/json.hpp>

namespace tallyhorn {
namespace {

constexpr const char* kAccept = "application/vnd.github.v3+json";
// Tokens must be longer than this: 11 characters pass, 10 do not.
constexpr std::size_t kMinTokenLength = 10;
// Least time between two loads of the token pool, 300,000 ms.
constexpr std::int64_t kTokenRefreshMillis = 5 * 60 * 1000;

bool contains(const std::string& text, const char* part) { return text.find(part) != std::string::npos; }

std::string join(const std::vector<std::string>& parts, const std::string& separator) {
    std::string result;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i) result += separator;
        result += parts[i];
    }
    return result;
}

// Headers with `extra` added last; an extra header replaces one of the same name.
HttpHeaders withExtra(HttpHeaders headers, const HttpHeaders& extra) {
    // Names are compared without regard to case, as HTTP header names are: an extra "accept"
    // removes the default "Accept" before it is added, so the request never carries both.
    for (const auto& [name, value] : extra) {
        const QString lower = toQString(name).toLower();
        std::erase_if(headers, [&](const auto& h) { return toQString(h.first).toLower() == lower; });
        headers.emplace_back(name, value);
    }
    return headers;
}

// Log lines and error texts use this word in place of the token itself, which must not end up in
// them.
const char* tokenState(const std::string& token) { return token.empty() ? "empty" : "present"; }

}  // namespace

// The hooks are moved into hooks_, so mirror_ is built from the member and not from the emptied
// parameter. This needs hooks_ to be declared ahead of mirror_ in the class, as members are
// initialised in declaration order.
GitHubService::GitHubService(DataUpdateGate& gate, GameDataHooks hooks, std::string environmentToken, Clock& clock)
    : gate_(gate), hooks_(std::move(hooks)), clock_(clock), apiBaseUrl_(GameDataEndpoints::githubApiBase()),
      token_(std::move(environmentToken)), mirror_(gate, hooks_) {
    Log::debug(std::string("Initializing GitHub service with token: ") + (token_.empty() ? "not configured" : "present"));
}

GitHubService::~GitHubService() = default;

std::string GitHubService::cleanRepositoryName(const std::string& name) {
    // Takes off one trailing ".git", in lower case only: "wh40k-10e.git" becomes "wh40k-10e". A
    // name that is just ".git" becomes empty.
    if (name.size() >= 4 && name.compare(name.size() - 4, 4, ".git") == 0) return name.substr(0, name.size() - 4);
    return name;
}

void GitHubService::advance() {
    // Without this test an empty pool would mean a remainder by zero. With three tokens, index 2
    // wraps to 0.
    if (tokens_.empty()) return;
    currentTokenIndex_ = (currentTokenIndex_ + 1) % tokens_.size();
}

// Fills the token pool once; later calls return at once until refreshTokensIfNeeded clears the
// flag. An error from the token source does not reach the caller: the pool then holds the
// environment's token alone, or nothing, and requests go out without a token.
Future<void> GitHubService::loadGithubTokens() {
    if (tokensLoaded_) co_return;
    std::exception_ptr failure;
    try {
        const std::vector<std::string> stored = co_await lifetime_.guard(hooks_.tokenSource->getGithubTokens());
        Log::debug("Retrieved " + std::to_string(stored.size()) + " tokens from Firebase");
        std::vector<std::string> kept;
        for (const auto& t : stored)
            if (t.size() > kMinTokenLength) kept.push_back(t);
        Log::debug("Filtered to " + std::to_string(kept.size()) + " valid tokens from Firebase");
        tokens_ = std::move(kept);
        // The environment's token joins last, and only if the source did not already deliver it,
        // so one pass does not try the same token twice.
        if (token_.size() > kMinTokenLength && std::find(tokens_.begin(), tokens_.end(), token_) == tokens_.end()) {
            tokens_.push_back(token_);
            Log::debug("Added .env token to token list");
        }
        Log::debug("Loaded " + std::to_string(tokens_.size()) + " GitHub tokens total");
    } catch (...) {
        failure = std::current_exception();
    }
    // The fallback works from a kept exception. The pool is cleared first, so tokens from an
    // earlier load do not outlive a failed one.
    if (failure) {
        Log::error("Error loading GitHub tokens: " + describeError(failure));
        tokens_.clear();
        if (token_.size() > kMinTokenLength) {
            tokens_.push_back(token_);
            Log::debug("Fallback: Using only .env token");
        } else {
            Log::warning("No valid tokens available");
        }
    }
    // Set after a failure as well, with the time stamped below, so a broken token source is not
    // asked again on every request but at the earliest after the refresh interval.
    tokensLoaded_ = true;
    currentTokenIndex_ = 0;
    lastTokenRefresh_ = clock_.now();
}

Future<void> GitHubService::refreshTokensIfNeeded() {
    // loadGithubTokens stamps the time, so a refresh within five minutes of any load does nothing:
    // at 299,999 ms it still returns here, at 300,000 ms it loads.
    if (lastTokenRefresh_ && clock_.now().millis() - lastTokenRefresh_->millis() < kTokenRefreshMillis) co_return;
    Log::debug("Refreshing GitHub tokens due to failures");
    tokensLoaded_ = false;
    co_await lifetime_.guard(loadGithubTokens());
}

// A 403 has two meanings: quota used up, or access refused. Only the first carries a remaining
// count of "0" along with a reset time. A missing header compares unequal to "0" and so reads as a
// refusal.
bool GitHubService::isRateLimited(const HttpResponse& response) {
    return response.status == 403 && response.header("x-ratelimit-remaining") == std::optional<std::string>("0") &&
           response.header("x-ratelimit-reset").has_value();
}

std::optional<QDateTime> GitHubService::getRateLimitResetTime(const HttpResponse& response) {
    if (response.status != 403) return std::nullopt;
    const auto reset = response.header("x-ratelimit-reset");
    if (!reset) return std::nullopt;
    bool ok = false;
    // The header holds seconds since the epoch; text that is not a number gives no time, and the
    // message then says "unknown".
    const qint64 seconds = QString::fromStdString(*reset).trimmed().toLongLong(&ok);
    if (!ok) return std::nullopt;
    return QDateTime::fromSecsSinceEpoch(seconds).toLocalTime();
}

// Prefers Retry-After and falls back to the reset time if that header is missing or not a plain
// number. Both messages must keep the words "rate limit exceeded": tokenPass and
// unauthenticatedRequest search for them to let such an error through unchanged.
GameDataError GitHubService::rateLimitException(const HttpResponse& response) {
    if (const auto retryAfter = response.header("retry-after")) {
        bool ok = false;
        const qint64 seconds = QString::fromStdString(*retryAfter).trimmed().toLongLong(&ok);
        if (ok) {
            // Rounds up to whole minutes: 60 s gives 119 / 60 = 1, 61 s gives 120 / 60 = 2.
            const qint64 minutes = (seconds + 59) / 60;
            return GameDataError("GitHub rate limit exceeded. Try again in ~" + std::to_string(minutes) +
                                 " minute(s) (Retry-After: " + std::to_string(seconds) + "s).");
        }
    }
    const auto reset = getRateLimitResetTime(response);
    const std::string when = reset ? reset->toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz")).toStdString() : "unknown";
    return GameDataError("GitHub rate limit exceeded. Resets at: " + when + ".");
}

bool GitHubService::isCertificateError(const std::exception_ptr& error) {
    // A null pointer has to be turned away here, since rethrowing it is undefined behaviour.
    if (!error) return false;
    try {
        std::rethrow_exception(error);
    } catch (const HttpError& e) {
        // A failed TLS handshake counts as a certificate error whatever its text says; other
        // errors are recognised by the two phrases alone.
        if (e.tlsHandshakeFailed()) return true;
        const std::string text = e.what();
        return contains(text, "CERTIFICATE_VERIFY_FAILED") || contains(text, "unable to get local issuer certificate");
    } catch (const std::exception& e) {
        const std::string text = e.what();
        return contains(text, "CERTIFICATE_VERIFY_FAILED") || contains(text, "unable to get local issuer certificate");
    } catch (...) {
        return false;
    }
}

// Hands out the current client, or builds one when there is none or a flag asks for it. A rebuild
// closes and destroys the old client, so a reference from an earlier call must not be used
// afterwards. forceRecreate keeps the strategy, while tryNextStrategy moves on by one and wraps
// from 3 to 0.
HttpClient& GitHubService::getHttpClient(bool forceRecreate, bool tryNextStrategy) {
    if (httpClient_ && !forceRecreate && !tryNextStrategy) return *httpClient_;
    if (httpClient_) {
        httpClient_->close();
        httpClient_.reset();
    }
    if (tryNextStrategy) {
        currentStrategy_ = (currentStrategy_ + 1) % 4;
        Log::info("Trying HTTP client strategy " + std::to_string(currentStrategy_ + 1) + "/4");
    }
    // Every strategy verifies certificates in full; they differ only in how the client is built.
    HttpClient::Options options;
    // Every strategy has the same limits; only the trusted roots differ.
    options.idleTimeout = std::chrono::seconds(45);
    // True for strategy 0 only, the one that goes by the system's root certificates.
    options.systemRootCertificates = currentStrategy_ == 0;
    httpClient_ = std::make_unique<HttpClient>(options);
    // The count belongs to the client just replaced, so it starts over with the new one.
    certificateErrorCount_ = 0;
    if (currentStrategy_ != 2)
        Log::debug("Created HTTP client with system certificate verification (Windows detected, Strategy " +
                   std::to_string(currentStrategy_) + ")");
    return *httpClient_;
}

void GitHubService::resetHttpClientOnCertificateError() {
    ++certificateErrorCount_;
    Log::warning("Certificate error detected (count: " + std::to_string(certificateErrorCount_) +
                 ") on Windows. Resetting HTTP client.");
    // The first certificate error on a client is only counted; the second one replaces the client.
    if (certificateErrorCount_ < 2) return;
    Log::info("Recreating HTTP client due to repeated certificate errors");
    // Strategy 3 is the last, and here it is rebuilt as it is instead of wrapping round to 0.
    if (currentStrategy_ == 3) {
        getHttpClient(true);
    } else {
        Log::info("Windows detected: Trying next HTTP client strategy");
        getHttpClient(false, true);
    }
    certificateErrorCount_ = 0;
    triedStrategies_.clear();
}

// Sends the request and, on certificate errors alone, repeats it up to five times with a rebuilt
// client. Starting at strategy 0, the tries use 0, 1, 2, 3, then 3 twice more, with waits of 0.5,
// 1, 1.5, 2 and 2.5 seconds between them. Replies with an error status are results, not failures,
// and are returned as they come.
Future<HttpResponse> GitHubService::executeWithCertificateRetry(std::function<Future<HttpResponse>(HttpClient&)> request) {
    triedStrategies_.clear();
    int attempt = 0;
    for (;;) {
        std::exception_ptr failure;
        try {
            // The client is fetched anew in each round, because the previous one was destroyed by
            // the rebuild.
            co_return co_await lifetime_.guard(request(getHttpClient()));
        } catch (...) {
            failure = std::current_exception();
        }
        // Handled outside the catch block because C++ does not allow co_await inside a handler,
        // and the delay below needs one.
        if (!isCertificateError(failure) || attempt >= 5) std::rethrow_exception(failure);
        ++attempt;
        Log::warning("Certificate error on attempt " + std::to_string(attempt) + "/5 (Windows), trying next strategy...");
        triedStrategies_.insert(currentStrategy_);
        if (triedStrategies_.size() >= 4) {
            Log::warning("All strategies tried, recreating current strategy as final attempt");
            getHttpClient(true);
        } else {
            int next = currentStrategy_;
            // Fewer than four strategies are tried at this point, so the search finds a free one
            // within its four steps: from 2, with 2 and 3 tried, it passes 3 and stops at 0.
            for (int step = 0; step < 4; ++step) {
                next = (next + 1) % 4;
                if (!triedStrategies_.count(next)) break;
            }
            // The strategy is set by hand, so the rebuild is forced without the next-strategy
            // flag, which would move it on once more.
            currentStrategy_ = next;
            Log::info("Windows: Cycling to strategy " + std::to_string(currentStrategy_ + 1) + "/4");
            getHttpClient(true);
        }
        co_await lifetime_.guard(delay(clock_, std::chrono::milliseconds(attempt * 500)));
    }
}

Future<HttpResponse> GitHubService::sendGet(QString url, HttpHeaders headers) {
    // The lambda holds copies of the address and headers: this function returns while the request
    // is still running, and each retry reads them again.
    return executeWithCertificateRetry(
        [url, headers](HttpClient& client) { return client.get(QUrl(url), headers); });
}

// Always ends in an exception, and its callers count on that to leave their own flow. The `retry`
// flag changes the wording of the log only. The client is reset first, so the strategy number
// logged is the one in force after the reset.
void GitHubService::failOnCertificateError(const std::exception_ptr& error, bool retry) {
    resetHttpClientOnCertificateError();
    const std::string k = std::to_string(currentStrategy_ + 1);
    Log::error(std::string(retry ? "SSL Certificate verification failed during retry (Windows detected)"
                                 : "SSL Certificate verification failed (Windows detected)") +
               " (Tried " + k + "/4 strategies). This may be due to:");
    for (const char* line : {"Windows specific: Certificate store access issues are known on Windows.",
                             "The app tried multiple HTTP client strategies but all failed.",
                             "User actions to try:",
                             "1. Update Windows to the latest version (Settings > Windows Update)",
                             "2. Run Windows Update to get latest root certificates",
                             "3. Verify system date/time is correct (Settings > Time & Language)",
                             "4. Check if running behind corporate proxy/firewall (may need IT support)",
                             "5. Try running the app as Administrator (right-click > Run as administrator)",
                             "General causes:",
                             "1. Missing or outdated root certificates on your system",
                             "2. Corporate firewall/proxy intercepting SSL connections",
                             "3. Incorrect system time",
                             "4. Network configuration issues",
                             "Please check your system certificates and network configuration."})
        Log::error(line);
    throw GameDataError(
        "SSL Certificate verification failed (Windows - tried all strategies). Please check your system certificates "
        "and network configuration. Original error: " +
        describeError(error));
}

// Tries each token of the pool at most once, beginning with the current one. Gives the response
// for 200, or for 304 if allowed, and nothing when every token was skipped or turned down; rate
// limits and certificate errors are thrown. The reference parameters live in the caller, so the
// caller must await the pass before they go out of scope. On success the index stays put, and the
// next request begins with the token that worked.
Future<std::optional<HttpResponse>> GitHubService::tokenPass(const QString& url, bool allowNotModified,
                                                             const HttpHeaders& extra, bool retry,
                                                             std::vector<std::string>& errors) {
    const std::size_t count = tokens_.size();
    for (std::size_t attempt = 1; attempt <= count && !tokens_.empty(); ++attempt) {
        // The pool can be reloaded while a request is awaited, so its size is checked and the
        // index wrapped again on every turn.
        const std::string token = tokens_[currentTokenIndex_ % tokens_.size()];
        if (failedTokens_.count(token)) {
            advance();
            continue;
        }
        const std::string state = tokenState(token);
        Log::debug(std::string(retry ? "Retry with token: " : "Using token: ") + state + " (Attempt " +
                   std::to_string(attempt) + "/" + std::to_string(count) + ")");
        HttpHeaders headers;
        headers.emplace_back("Accept", kAccept);
        headers.emplace_back("Authorization", "token " + token);
        headers = withExtra(std::move(headers), extra);

        std::optional<HttpResponse> response;
        std::exception_ptr failure;
        try {
            response = co_await lifetime_.guard(sendGet(url, headers));
        } catch (...) {
            failure = std::current_exception();
        }
        if (failure) {
            const std::string text = describeError(failure);
            // The limit ends the whole request; further tokens are not tried.
            if (contains(text, "rate limit exceeded")) std::rethrow_exception(failure);
            // Does not return. The client, not the token, is at fault, so another token would not
            // help.
            if (isCertificateError(failure)) failOnCertificateError(failure, retry);
            if (retry) {
                Log::warning("Error with retry token attempt: " + text);
            } else {
                Log::warning("Error with token attempt: " + text);
                errors.push_back("Token " + state + " error: " + text);
            }
            advance();
            continue;
        }
        const int status = response->status;
        if (status == 401 || (status == 403 && !isRateLimited(*response))) {
            if (retry) {
                Log::warning("Retry token failed with status " + std::to_string(status));
            } else {
                Log::warning("Token failed with status " + std::to_string(status) + ", trying next token if available");
                Log::debug("Response body: " + response->body.toStdString());
                errors.push_back("Token " + state + " failed with " + std::to_string(status));
            }
            // Only a 401 bars a token for later passes, as it says the token itself is not
            // accepted. A 403 may concern just this repository, so that token stays in use.
            // Reloading the pool does not clear the barred set.
            if (status == 401) failedTokens_.insert(token);
            advance();
            continue;
        }
        // Refusals were dealt with above, so a 403 that gets here is a used-up quota.
        if (status == 403) throw rateLimitException(*response);
        if (status == 200 || (status == 304 && allowNotModified)) {
            if (retry && status == 200) Log::info("Successfully used refreshed token");
            co_return response;
        }
        // Any other status moves on to the next token too. With two tokens, a pool that stays the
        // same and a repository that answers 404, a request is sent five times: twice in each pass
        // and once without a token.
        if (!retry) {
            Log::warning("Unexpected status " + std::to_string(status) + " with token, will try next token");
            errors.push_back("Token " + state + " failed with " + std::to_string(status));
        }
        advance();
    }
    co_return std::nullopt;
}

// The last resort, sent without a token. It returns a usable response or throws, so
// getWithRateLimit has nothing left to try after it.
Future<HttpResponse> GitHubService::unauthenticatedRequest(const QString& url, bool allowNotModified,
                                                           const HttpHeaders& extra) {
    Log::info("Attempting unauthenticated request");
    HttpHeaders headers;
    headers.emplace_back("Accept", kAccept);
    headers = withExtra(std::move(headers), extra);
    std::exception_ptr failure;
    try {
        const HttpResponse response = co_await lifetime_.guard(sendGet(url, headers));
        // The errors thrown in this block are caught by its own handler and sorted below: a rate
        // limit leaves unchanged, while a failed status is wrapped into "All authentication
        // methods failed".
        if (isRateLimited(response)) throw rateLimitException(response);
        if (response.status == 304 && allowNotModified) co_return response;
        if (response.status == 200) {
            Log::info("Successfully accessed repository using unauthenticated request");
            co_return response;
        }
        const std::string detail = std::to_string(response.status) + " - " + response.body.toStdString();
        Log::error("Unauthenticated request failed: " + detail);
        throw GameDataError("Failed to fetch data: " + detail);
    } catch (...) {
        failure = std::current_exception();
    }
    const std::string text = describeError(failure);
    Log::error("Error in unauthenticated fallback: " + text);
    if (contains(text, "rate limit exceeded")) std::rethrow_exception(failure);
    if (isCertificateError(failure)) failOnCertificateError(failure, false);
    throw GameDataError("All authentication methods failed. Last error: " + text);
}

// Runs the stages in order: the pool, the pool once more after a possible refresh, then no token.
// The address and headers are taken by value, so they stay in this coroutine's frame while the
// passes refer to them.
Future<HttpResponse> GitHubService::getWithRateLimit(QString url, bool allowNotModified, HttpHeaders extraHeaders) {
    co_await lifetime_.guard(loadGithubTokens());
    std::vector<std::string> errors;
    if (auto response = co_await lifetime_.guard(tokenPass(url, allowNotModified, extraHeaders, false, errors))) co_return *response;
    if (!errors.empty()) Log::warning("All token attempts failed. Errors: " + join(errors, ", "));
    // Within the refresh interval this changes nothing, yet the second pass still runs and gives
    // the same tokens, apart from those barred by a 401, another try.
    co_await lifetime_.guard(refreshTokensIfNeeded());
    if (!tokens_.empty()) {
        Log::debug("Retrying with refreshed tokens");
        // The pool may have new contents, so the pass begins with its first token.
        currentTokenIndex_ = 0;
        if (auto response = co_await lifetime_.guard(tokenPass(url, allowNotModified, extraHeaders, true, errors))) co_return *response;
    }
    co_return co_await lifetime_.guard(unauthenticatedRequest(url, allowNotModified, extraHeaders));
}

// Asks for the newest commit of a branch, sending the caller's etag so that an unchanged branch
// can be answered with a bare 304. The names are cleaned and checked before they become part of
// the address.
Future<CommitCheck> GitHubService::getLatestCommitConditional(std::string owner, std::string repo, std::string branch,
                                                              std::optional<std::string> etag) {
    repo = cleanRepositoryName(repo);
    RepositoryNames::require(toQString(owner), toQString(repo), toQString(branch));
    const QString url = apiBaseUrl_ + "/repos/" + RepositoryNames::urlSegment(toQString(owner)) + "/" +
                        RepositoryNames::urlSegment(toQString(repo)) + "/commits/" +
                        RepositoryNames::urlSegment(toQString(branch));
    // An empty etag counts as none. Only a conditional request accepts a 304, since without an
    // etag there is no earlier state it could refer to.
    const bool conditional = etag && !etag->empty();
    HttpHeaders extra;
    if (conditional) extra.emplace_back("If-None-Match", *etag);
    const HttpResponse response = co_await lifetime_.guard(getWithRateLimit(url, conditional, extra));
    if (response.status == 304) {
        Log::debug("[GitHubService] " + owner + "/" + repo + " (" + branch + ") unchanged (304)");
        // The caller gets its own etag back and no sha, and keeps using the commit it already
        // knows.
        co_return CommitCheck{etag, true, std::nullopt};
    }
    CommitCheck check;
    check.etag = response.header("etag");
    // Parsing runs without exceptions: a malformed body yields a value that is not an object, so
    // the result has no sha rather than an error. A caller must be ready for a missing sha or
    // etag.
    const Json body = Json::parse(response.body.toStdString(), nullptr, false);
    if (body.is_object() && body.contains("sha") && body["sha"].is_string()) check.sha = body["sha"].get<std::string>();
    co_return check;
}

}  // namespace tallyhorn
