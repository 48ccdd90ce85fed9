/*
 * Links the signed-in account to a Drumvale account and holds the link's token in memory and in
 * secure storage. connect() gets an assertion from the maker's server, then either restores an
 * existing grant or starts a code approval that pollUntilAnswered() follows in the background.
 * remember() and forget() change token, status and stored record together. Code that has waited
 * compares attempt_ or token_ with its earlier value, so an answer overtaken by a sign-out, a
 * cancel or a new link is dropped. load() takes up the stored link at start-up and verify() then
 * checks it.
 */
#include "app/drumvale/account/dru_account_service.h"

#include "app/account/secure_storage_service.h"
#include "app/drumvale/account/dru_endpoints.h"
#include "app/base/service_registry.h"
#include "app/util/clock.h"
#include "app/util/error_text.h"
#include "core/util/api_base.h"
#include "core/util/log.h"

namespace tallyhorn {
namespace {

using PlainJson = nlohmann::json;

constexpr const char* kTag = "[DruAccount]";
constexpr const char* kEnded = "The link was ended in Drumvale.";
constexpr const char* kRanOut = "The code ran out. Start again to get a new one.";

// No Tallyhorn account is signed in (or the maker's server refused its token).
class NotSignedIn : public std::exception {
public:
    const char* what() const noexcept override { return "not signed in"; }
};

// Gives null both for a missing key and for a value that is not an object, so callers can pass any
// parsed JSON. The pointer points into `object` and is good only while that lives.
const PlainJson* memberOf(const PlainJson& object, const char* key) {
    if (!object.is_object()) return nullptr;
    const auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}

// "a//" becomes "a", so paths starting with a slash can be appended, and a trailing slash added to
// the configured base later does not make load() drop the link.
std::string trimmedBase(std::string base) {
    while (!base.empty() && base.back() == '/') base.pop_back();
    return base;
}

}  // namespace

DruAccountService::DruAccountService() : DruAccountService(Dependencies{}) {}

// The base takes deps.api before deps is moved from. Members are built in declaration order, not
// in the order listed here, so the class must declare deps_ ahead of the others and server_ ahead
// of api_.
DruAccountService::DruAccountService(Dependencies deps)
    : AuthenticatedApiService(deps.api),
      deps_(std::move(deps)),
      server_(trimmedBase(deps_.server ? *deps_.server : DruEndpoints::serverBase())),
      makerApi_(trimmedBase(deps_.makerApi ? *deps_.makerApi : makerApiBaseUrl())),
      api_(server_, [this](std::string method, std::string url, ApiHeaders headers, std::optional<std::string> body,
                           std::chrono::milliseconds timeout) {
          return request(std::move(method), std::move(url), std::move(headers), std::move(body), timeout);
      }) {}

DruAccountService::~DruAccountService() { onClose(); }

Clock& DruAccountService::clock() const { return deps_.api.clock ? *deps_.api.clock : Clock::system(); }

// Looked up at each use, so a service registered after this object was built is still found.
SecureStorageService* DruAccountService::storage() const {
    return deps_.storage ? deps_.storage : ServiceRegistry::shared().find<SecureStorageService>();
}

void DruAccountService::onInit() { load().detach(); }

Future<void> DruAccountService::load() {
    SecureStorageService* store = storage();
    if (!store) co_return;
    try {
        auto reading = store->readSecret();
        const std::optional<std::string> stored = co_await lifetime_.guard(reading);
        if (!stored || stored->empty()) co_return;
        const PlainJson record = PlainJson::parse(*stored);
        // A link made meanwhile (a connect pressed before the store answered) stands.
        if (token_ || !std::holds_alternative<DruUnlinked>(status.value())) co_return;
        const PlainJson* server = memberOf(record, "server");
        const PlainJson* token = memberOf(record, "token");
        // The token is used only with the server it was stored for. The is_string() checks also
        // keep get() from throwing, so a wrong kind of value falls through to the deletion.
        if (server && server->is_string() && server->get<std::string>() == server_ && token && token->is_string()) {
            token_ = token->get<std::string>();
            status.set(DruLinked{DruLinkApi::textOf(memberOf(record, "username")), DruLinkApi::textOf(memberOf(record, "linkId")),
                                 DruLinkApi::scopesOf(record), DruLinkApi::textOf(memberOf(record, "accountId"))});
            Log::info(std::string(kTag) + " stored link found");
            // The link counts as valid at once; the check runs on its own and ends it only if
            // api_.me() comes back empty.
            verify().detach();
            co_return;
        }
        // Made against another server, or of another shape.
        auto dropping = store->deleteSecret();
        co_await lifetime_.guard(dropping);
    } catch (...) {
        // Logs the kind of error, not its text: a JSON parse error can quote its input, which here
        // holds the token.
        Log::warning(std::string(kTag) + " could not read the stored link: " + errorTypeName(std::current_exception()));
    }
}

Future<void> DruAccountService::verify() {
    if (!token_) co_return;
    // Copied because token_ may change during the wait. An emptied token_ also compares unequal to
    // the copy, so the same test covers a link forgotten meanwhile.
    const std::string token = *token_;
    try {
        auto asking = api_.me(token);
        const std::optional<DruLinkMe> record = co_await lifetime_.guard(asking);
        // An answer about a link that is no longer the one held changes nothing.
        if (token_ != token) co_return;
        if (!record) {
            auto dropping = forget(kEnded);
            co_await lifetime_.guard(dropping);
            co_return;
        }
        if (std::holds_alternative<DruLinked>(status.value())) {
            // Keeps the token already held but renews the details, so a changed name or scope
            // reaches both the status and the stored record.
            auto keeping = remember(DruLinkGrant{token, record->linkId, record->scopes, record->username, record->accountId});
            co_await lifetime_.guard(keeping);
        }
    } catch (const DruLinkException&) {
        // No connection or server trouble: the stored link stays in force.
    } catch (...) {
        Log::warning(std::string(kTag) + " could not check the link: " + errorTypeName(std::current_exception()));
    }
}

// Asks the maker's server, with the account's own headers, for the proof that api_.restore() and
// api_.start() take. NotSignedIn is kept apart from DruLinkException because connect() answers it
// with a request to sign in.
Future<std::string> DruAccountService::assertion() {
    auto asking = authHeaders();
    const std::optional<ApiHeaders> headers = co_await lifetime_.guard(asking);
    if (!headers) throw NotSignedIn();
    PlainJson body = PlainJson::object();
    body["audience"] = audience;
    ApiResponse response;
    try {
        auto sent = request("POST", makerApi_ + "/api/dru/link-assertion", *headers, body.dump(), std::chrono::seconds(30));
        response = co_await lifetime_.guard(sent);
    } catch (...) {
        throw DruLinkException(DruLinkFailure::unreachable);
    }
    switch (response.status) {
        case 200: break;
        case 401: throw NotSignedIn();
        case 429: throw DruLinkException(DruLinkFailure::rateLimited, 429);
        case 503: throw DruLinkException(DruLinkFailure::notSetUp, 503);
        default: throw DruLinkException(DruLinkFailure::unreachable, response.status);
    }
    // With exceptions off, bad JSON gives a discarded value, which is not an object; memberOf()
    // then returns null, and a 200 with an unusable body ends as unreachable.
    const PlainJson answer = PlainJson::parse(response.body, nullptr, false);
    const PlainJson* value = memberOf(answer, "assertion");
    if (!value || !value->is_string() || value->get_ref<const std::string&>().empty())
        throw DruLinkException(DruLinkFailure::unreachable, 200);
    co_return value->get<std::string>();
}

Future<void> DruAccountService::connect() {
    // Ignored while a request runs, while a code awaits approval and when already linked;
    // disconnect() shares the busy flag.
    if (busy.value() || !std::holds_alternative<DruUnlinked>(status.value())) co_return;
    busy.set(true);
    message.set(std::string());
    // A sign-out while this runs changes the generation: what arrives afterwards is dropped, so
    // a signed-out account is not linked again behind the user's back.
    const std::int64_t startedAt = attempt_;
    // Held until busy is reset; an exception let straight through would leave busy set and block
    // later connect() and disconnect() calls.
    std::exception_ptr passOn;
    try {
        auto first = assertion();
        const std::string proof = co_await lifetime_.guard(first);
        if (attempt_ == startedAt) {
            // Tried first, because a grant that can be restored needs no new code for the user to
            // approve.
            auto restoring = api_.restore(proof, deviceLabel);
            const std::optional<DruLinkGrant> restored = co_await lifetime_.guard(restoring);
            if (attempt_ != startedAt) {
                // Given up meanwhile.
            } else if (restored) {
                auto keeping = remember(*restored);
                Log::info(std::string(kTag) + " link restored on this device");
                co_await lifetime_.guard(keeping);
            } else {
                auto second = assertion();
                const std::string fresh = co_await lifetime_.guard(second);
                // If attempt_ was 4 at the beginning and a sign-out made it 5, no start request
                // goes out, and the next check ignores the empty result.
                auto starting = attempt_ == startedAt ? api_.start(fresh, deviceLabel) : Future<DruLinkStart>::ready({});
                const DruLinkStart started = co_await lifetime_.guard(starting);
                if (attempt_ == startedAt) {
                    // The new number belongs to the poll loop: 4 becomes 5, and the loop runs
                    // while attempt_ is 5. A cancel makes it 6, and the loop stops at its next
                    // check.
                    const std::int64_t generation = ++attempt_;
                    status.set(DruLinking{started.userCode, started.approvalUrl});
                    Log::info(std::string(kTag) + " link started, waiting for approval");
                    pollUntilAnswered(started, generation).detach();
                }
            }
        }
    } catch (const NotSignedIn&) {
        message.set("Sign in to Tallyhorn to link your Drumvale account.");
    } catch (const DruLinkException& e) {
        Log::warning(std::string(kTag) + " connect failed: " + e.what());
        message.set(userTextOf(e.failure()));
    } catch (...) {
        passOn = std::current_exception();
    }
    busy.set(false);
    if (passOn) std::rethrow_exception(passOn);
}

// Waits before each poll, the first included. With expiresIn 10 s and interval 4 s it asks after
// about 4 and 8 s, and gives up on waking at 12 s without asking.
Future<void> DruAccountService::pollUntilAnswered(DruLinkStart start, std::int64_t generation) {
    const UtcTime deadline = clock().now().plusMillis(std::chrono::duration_cast<std::chrono::milliseconds>(start.expiresIn).count());
    std::chrono::seconds interval = start.interval;
    while (attempt_ == generation) {
        auto waiting = deps_.sleep ? deps_.sleep(interval) : delay(clock(), interval);
        co_await lifetime_.guard(waiting);
        if (attempt_ != generation) co_return;
        // This also bounds the retries after failed polls, which go back to the wait.
        if (clock().now() >= deadline) {
            endPending(generation, kRanOut);
            co_return;
        }
        DruPollResult answer;
        try {
            auto polling = api_.poll(start.deviceCode);
            answer = co_await lifetime_.guard(polling);
        } catch (const DruLinkException&) {
            continue;  // a lost connection or a server error does not end the attempt
        } catch (...) {
            Log::warning(std::string(kTag) + " approval poll stopped: " + errorTypeName(std::current_exception()));
            co_return;
        }
        // Cancelled, signed out or started again meanwhile: a late answer is dropped.
        if (attempt_ != generation) co_return;
        if (const auto* pending = std::get_if<DruPollPending>(&answer)) {
            interval = pending->interval;
        } else if (const auto* approved = std::get_if<DruPollApproved>(&answer)) {
            auto keeping = remember(approved->grant);
            Log::info(std::string(kTag) + " link approved");
            co_await lifetime_.guard(keeping);
            co_return;
        } else if (std::holds_alternative<DruPollDenied>(answer)) {
            endPending(generation, "The link was declined in Drumvale.");
            co_return;
        } else {
            endPending(generation, kRanOut);
            co_return;
        }
    }
}

void DruAccountService::endPending(std::int64_t generation, std::string text) {
    if (attempt_ != generation) return;
    // Retires the generation, so the attempt that ran under it can no longer change the status.
    ++attempt_;
    status.set(DruUnlinked{});
    message.set(std::move(text));
}

// Acts only on a code awaiting approval. The raised attempt_ makes the poll loop drop an answer
// already on its way.
void DruAccountService::cancel() {
    if (!std::holds_alternative<DruLinking>(status.value())) return;
    ++attempt_;
    status.set(DruUnlinked{});
    message.set(std::string());
}

Future<void> DruAccountService::disconnect() {
    const auto* linked = std::get_if<DruLinked>(&status.value());
    if (busy.value() || !linked || !token_) co_return;
    busy.set(true);
    message.set(std::string());
    // Copied, since `linked` points into the status value, which can be replaced during the wait.
    const std::string linkId = linked->linkId;
    const std::string token = *token_;
    std::exception_ptr passOn;
    try {
        auto ending = api_.unlink(linkId, token);
        const bool gone = co_await lifetime_.guard(ending);
        // Without confirmation the token and the stored record stay, so the user can try again.
        if (!gone) {
            message.set("Could not end the link. Please try again.");
        } else if (token_ == token) {
            auto dropping = forget(std::string());
            co_await lifetime_.guard(dropping);
            Log::info(std::string(kTag) + " link ended");
        }
    } catch (const DruLinkException& e) {
        message.set(userTextOf(e.failure()));
    } catch (...) {
        passOn = std::current_exception();
    }
    busy.set(false);
    if (passOn) std::rethrow_exception(passOn);
}

Future<void> DruAccountService::relink() {
    auto ending = disconnect();
    co_await lifetime_.guard(ending);
    // A failed disconnect() leaves the status at linked and its message on show, so the new link
    // is not attempted.
    if (!std::holds_alternative<DruUnlinked>(status.value())) co_return;
    auto linking = connect();
    co_await lifetime_.guard(linking);
}

// Drops the link on this device only; no unlink request is sent.
Future<void> DruAccountService::clearOnSignOut() {
    ++attempt_;  // a pending attempt ends silently
    auto dropping = forget(std::string());
    co_await lifetime_.guard(dropping);
}

Future<std::optional<ApiResponse>> DruAccountService::authorizedGet(std::string path) {
    return authorizedSend("GET", std::move(path));
}

// Gives nothing when no link is held or the server answers 401; every other status, errors
// included, goes back to the caller. `path` must start with a slash, since server_ ends without
// one.
Future<std::optional<ApiResponse>> DruAccountService::authorizedSend(std::string method, std::string path, std::optional<PlainJson> body) {
    if (!token_) co_return std::nullopt;
    const std::string token = *token_;
    ApiHeaders headers = {{"Content-Type", "application/json"}, {"Authorization", "Bearer " + token}};
    std::optional<std::string> text;
    if (body) text = body->dump();
    ApiResponse response;
    try {
        auto sent = request(std::move(method), server_ + path, std::move(headers), std::move(text), std::chrono::seconds(30));
        response = co_await lifetime_.guard(sent);
    } catch (...) {
        throw DruLinkException(DruLinkFailure::unreachable);
    }
    if (response.status == 401) {
        // Ended from the Drumvale side; a 401 about a link already replaced leaves the new one.
        if (token_ == token) {
            auto dropping = forget(kEnded);
            co_await lifetime_.guard(dropping);
        }
        co_return std::nullopt;
    }
    co_return response;
}

// Token and status are set before the write, so a link whose storing fails still works for this
// run. The keys must match those load() reads.
Future<void> DruAccountService::remember(DruLinkGrant grant) {
    token_ = grant.token;
    status.set(DruLinked{grant.username, grant.linkId, grant.scopes, grant.accountId});
    message.set(std::string());
    nlohmann::ordered_json record = nlohmann::ordered_json::object();
    record["server"] = server_;
    record["token"] = grant.token;
    record["linkId"] = grant.linkId;
    record["username"] = grant.username;
    record["scopes"] = grant.scopes;
    record["accountId"] = grant.accountId;
    SecureStorageService* store = storage();
    if (!store) co_return;
    try {
        auto writing = store->writeSecret(record.dump());
        co_await lifetime_.guard(writing);
    } catch (...) {
        Log::warning(std::string(kTag) + " could not store the link: " + errorTypeName(std::current_exception()));
    }
}

Future<void> DruAccountService::forget(std::string text) {
    // Memory goes first: while the deletion is pending, other calls already find no token.
    token_.reset();
    status.set(DruUnlinked{});
    message.set(std::move(text));
    SecureStorageService* store = storage();
    if (!store) co_return;
    try {
        auto dropping = store->deleteSecret();
        co_await lifetime_.guard(dropping);
    } catch (...) {
        Log::warning(std::string(kTag) + " could not delete the stored link: " + errorTypeName(std::current_exception()));
    }
}

}  // namespace tallyhorn
