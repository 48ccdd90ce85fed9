/*
 * Fetches the account's tournament submissions into `submissions`, and tells the server when an
 * army list that has one is deleted. A fetch passes through fetchMySubmissions, which decides
 * whether to start it, runFetch, which keeps the timing state, and doFetchMySubmissions, which
 * sends the request and reads the answer. Both requests take their headers from authHeaders and
 * are skipped without them. Awaits go through lifetime_.guard, and the handlers around them call
 * rethrowIfOwnerGone before doing anything else.
 */
#include "app/games/tournament_api_service.h"

#include "app/account/auth_session_state.h"
#include "app/account/bearer_headers.h"
#include "app/account/id_token_source.h"
#include "app/gamedata/http_client.h"
#include "app/base/service_registry.h"
#include "app/util/error_text.h"
#include "core/util/api_base.h"
#include "core/util/log.h"
#include "core/util/outside_numbers.h"

#include <QtCore/QUrl>
#include <nlohmann/json.hpp>

namespace tallyhorn {
namespace {

[[noreturn]] void tournamentApiServiceBadAnswer(const std::string& what) { throw std::runtime_error("FormatException: " + what); }

// A missing key and an explicit null both give a null pointer, so readers treat them alike. The
// pointer is into `object`, which must outlive it.
const Json* tournamentApiServiceMember(const Json& object, const char* key) {
    auto it = object.find(key);
    return it == object.end() || it->is_null() ? nullptr : &*it;
}

// A value of another type throws instead of counting as absent, and that one field then rejects
// the whole answer being read.
std::optional<QString> tournamentApiServiceOptionalText(const Json& object, const char* key) {
    const Json* v = tournamentApiServiceMember(object, key);
    if (!v) return std::nullopt;
    if (!v->is_string()) tournamentApiServiceBadAnswer(std::string("\"") + key + "\" is not a text");
    return QString::fromStdString(v->get<std::string>());
}

QString text(const Json& object, const char* key) { return tournamentApiServiceOptionalText(object, key).value_or(QString()); }

// An integer as given, or parsed from the value's text form.
std::optional<int> optionalInt(const Json& object, const char* key) {
    // More lenient than the text reader: "12" gives 12, while 3.5 is dumped as "3.5", fails toInt
    // and gives nullopt instead of an error.
    const Json* v = tournamentApiServiceMember(object, key);
    if (!v) return std::nullopt;
    if (v->is_number_integer()) return outsideInt(*v);
    bool ok = false;
    const int n = QString::fromStdString(v->is_string() ? v->get<std::string>() : v->dump()).toInt(&ok, 10);
    return ok ? std::optional<int>(n) : std::nullopt;
}

Json orNull(const std::optional<QString>& v) { return v ? Json(v->toStdString()) : Json(); }
Json orNull(const std::optional<int>& v) { return v ? Json(*v) : Json(); }

}  // namespace

// The base is built first, so its text copies `message` before the last initializer moves it away.
TournamentApiException::TournamentApiException(int status, std::string message)
    : std::runtime_error("TournamentApiException(" + std::to_string(status) + "): " + message),
      status_(status),
      message_(std::move(message)) {}

// A missing text becomes empty and a missing id or points 0, while the result fields stay unset,
// so zero wins can be told from no result yet.
TournamentSubmission TournamentSubmission::fromJson(const Json& json) {
    if (!json.is_object()) tournamentApiServiceBadAnswer("a submission is not an object");
    TournamentSubmission s;
    s.id = optionalInt(json, "id").value_or(0);
    s.shareId = text(json, "shareId");
    s.tournamentId = text(json, "tournamentId");
    s.tournamentName = text(json, "tournamentName");
    s.tournamentStart = tournamentApiServiceOptionalText(json, "tournamentStart");
    s.tournamentEnd = tournamentApiServiceOptionalText(json, "tournamentEnd");
    // Only a JSON boolean passes; 1 or "true" throws. When the key is missing or null the member
    // keeps its default.
    if (const Json* locked = tournamentApiServiceMember(json, "isLocked")) {
        if (!locked->is_boolean()) tournamentApiServiceBadAnswer("\"isLocked\" is not a flag");
        s.isLocked = locked->get<bool>();
    }
    s.lockedAt = tournamentApiServiceOptionalText(json, "lockedAt");
    s.resultRank = optionalInt(json, "resultRank");
    s.resultWins = optionalInt(json, "resultWins");
    s.resultLosses = optionalInt(json, "resultLosses");
    s.resultDraws = optionalInt(json, "resultDraws");
    s.resultReceivedAt = tournamentApiServiceOptionalText(json, "resultReceivedAt");
    s.createdAt = text(json, "createdAt");
    s.listName = text(json, "listName");
    s.catalogue = tournamentApiServiceOptionalText(json, "catalogue");
    s.points = optionalInt(json, "points").value_or(0);
    s.detachment = tournamentApiServiceOptionalText(json, "detachment");
    s.sourceListId = tournamentApiServiceOptionalText(json, "sourceListId");
    return s;
}

// Unset optional fields are written as null, not left out; fromJson reads both the same way, so
// they stay unset after a round trip.
Json TournamentSubmission::toJson() const {
    Json j;
    j["id"] = id;
    j["shareId"] = shareId.toStdString();
    j["tournamentId"] = tournamentId.toStdString();
    j["tournamentName"] = tournamentName.toStdString();
    j["tournamentStart"] = orNull(tournamentStart);
    j["tournamentEnd"] = orNull(tournamentEnd);
    j["isLocked"] = isLocked;
    j["lockedAt"] = orNull(lockedAt);
    j["resultRank"] = orNull(resultRank);
    j["resultWins"] = orNull(resultWins);
    j["resultLosses"] = orNull(resultLosses);
    j["resultDraws"] = orNull(resultDraws);
    j["resultReceivedAt"] = orNull(resultReceivedAt);
    j["createdAt"] = createdAt.toStdString();
    j["listName"] = listName.toStdString();
    j["catalogue"] = orNull(catalogue);
    j["points"] = points;
    j["detachment"] = orNull(detachment);
    j["sourceListId"] = orNull(sourceListId);
    return j;
}

TournamentApiService::TournamentApiService() : TournamentApiService(Dependencies{}) {}

TournamentApiService::TournamentApiService(Dependencies deps) : deps_(deps) {
    if (!deps_.clock) deps_.clock = &Clock::system();
}

TournamentApiService::~TournamentApiService() {
    if (client_) client_->close();
}

// Made at the first request, so a service that never sent one has nothing to close in its
// destructor.
HttpClient& TournamentApiService::client() {
    if (!client_) client_ = std::make_unique<HttpClient>();
    return *client_;
}

Future<std::optional<TournamentApiService::Headers>> TournamentApiService::authHeaders() {
    auto asking = bearerJsonHeaders(deps_.tokens, deps_.session);
    std::optional<Headers> headers = co_await lifetime_.guard(asking);
    co_return headers;
}

Future<void> TournamentApiService::fetchMySubmissions() {
    if (!isEnabled()) return Future<void>::ready();
    // Callers arriving during a fetch share its future. The gap test below would not stop them, as
    // lastFetch_ is set only when a fetch ends.
    if (inFlight_) return *inFlight_;
    // Inside the gap the caller gets a finished future and `submissions` stays as it is. Before
    // the first fetch lastFetch_ is unset and nothing holds the call back.
    if (lastFetch_ && deps_.clock->now().micros - lastFetch_->micros < std::chrono::microseconds(kMinGap).count())
        return Future<void>::ready();
    Future<void> run = runFetch();
    // A run that has already finished has also reset inFlight_. Storing its future now would hand
    // it to every later caller, and no fetch would start again.
    if (!run.isReady()) inFlight_ = run;
    return run;
}

Future<void> TournamentApiService::runFetch() {
    std::exception_ptr failure;
    try {
        auto fetching = doFetchMySubmissions();
        co_await lifetime_.guard(fetching);
    } catch (...) {
        // Must come first: the lines after this handler write members, which no longer exist once
        // the owner is gone.
        rethrowIfOwnerGone();
        // Held back until the state below is updated; an inFlight_ left set after a failure would
        // block later fetches.
        failure = std::current_exception();
    }
    // A failed fetch also starts the gap.
    lastFetch_ = deps_.clock->now();
    inFlight_.reset();
    if (failure) std::rethrow_exception(failure);
}

// Failures in sending or reading are logged and end here, so the caller sees a normal finish and
// the earlier submissions stay. A failure of authHeaders, awaited outside the try, goes on to
// runFetch.
Future<void> TournamentApiService::doFetchMySubmissions() {
    auto asking = authHeaders();
    const std::optional<Headers> headers = co_await lifetime_.guard(asking);
    if (!headers) {
        Log::debug("[Pennonfell] fetchMySubmissions: no auth token, skipping");
        co_return;
    }
    Log::info("[Pennonfell] Fetching tournament submissions...");
    try {
        HttpClient::Request request;
        request.method = "GET";
        request.url = QUrl(QString::fromStdString(makerApiBaseUrl() + "/api/tournaments/my-submissions"));
        request.headers = *headers;
        request.headTimeout = kRequestLimit;
        request.bodyTimeout = kRequestLimit;
        auto sending = client().send(std::move(request));
        const HttpResponse r = co_await lifetime_.guard(sending);
        // The final false turns parse exceptions off: bad text gives a discarded value, so an
        // error status with a non-JSON body is still reported by its status.
        const Json body = Json::parse(r.body.constData(), r.body.constData() + r.body.size(), nullptr, false);
        if (r.status >= 400) {
            // A 503 with an HTML body gives "HTTP 503"; a body of {"error":"closed"} gives
            // "closed".
            std::string message = "HTTP " + std::to_string(r.status);
            if (body.is_object())
                if (auto e = body.find("error"); e != body.end()) message = e->is_string() ? e->get<std::string>() : e->dump();
            throw TournamentApiException(r.status, message);
        }
        if (body.is_discarded()) tournamentApiServiceBadAnswer("the answer is not JSON");
        if (!body.is_object()) tournamentApiServiceBadAnswer("the answer is not an object");
        // Filled apart from `submissions`, so a bad item throws before the held list changes. An
        // answer without the key replaces that list with an empty one.
        std::vector<TournamentSubmission> read;
        if (const Json* list = tournamentApiServiceMember(body, "submissions")) {
            if (!list->is_array()) tournamentApiServiceBadAnswer("\"submissions\" is not a list");
            for (const auto& item : *list) read.push_back(TournamentSubmission::fromJson(item));
        }
        // Counted before the move, after which the size of `read` can't be relied on.
        const std::size_t n = read.size();
        submissions.assign(std::move(read));
        Log::info("[Pennonfell] Loaded " + std::to_string(n) + " submission(s)");
    } catch (...) {
        rethrowIfOwnerGone();
        Log::error("Failed to fetch tournament submissions: " + describeError(std::current_exception()));
    }
}

// The id is taken by value because listDeleted detaches this coroutine, which still needs the id
// after its awaits.
Future<void> TournamentApiService::notifyListDeleted(QString sourceListId) {
    if (!isEnabled()) co_return;
    auto asking = authHeaders();
    const std::optional<Headers> headers = co_await lifetime_.guard(asking);
    if (!headers) co_return;
    try {
        HttpClient::Request request;
        request.method = "DELETE";
        // Encoding keeps the id within its parameter: "a&b" is sent as "a%26b" and doesn't start a
        // second one.
        request.url = QUrl(QString::fromStdString(makerApiBaseUrl()) + "/api/tournaments/notify-deletion?sourceListId=" +
                               QString::fromLatin1(QUrl::toPercentEncoding(sourceListId)),
                           QUrl::StrictMode);
        request.headers = *headers;
        request.headTimeout = kRequestLimit;
        request.bodyTimeout = kRequestLimit;
        auto sending = client().send(std::move(request));
        co_await lifetime_.guard(sending);
    } catch (...) {
        rethrowIfOwnerGone();
        Log::error("[Pennonfell] Failed to notify list deletion for sourceListId=" + sourceListId.toStdString() + ": " +
                   describeError(std::current_exception()));
    }
}

void TournamentApiService::listDeleted(const QString& listId) {
    try {
        if (!isEnabled()) return;
        std::vector<TournamentSubmission> kept;
        bool found = false;
        for (const TournamentSubmission& s : submissions.value()) {
            // Several submissions may come from one list, and all of them are dropped. One without
            // a source list matches nothing and is kept.
            if (s.sourceListId && *s.sourceListId == listId) found = true;
            else kept.push_back(s);
        }
        // A list that was never submitted causes no request and leaves `submissions` unset anew.
        if (!found) return;
        // Not awaited: the entries go from `submissions` without waiting for the answer, and a
        // failed request is only logged and doesn't bring them back.
        notifyListDeleted(listId).detach();
        submissions.set(std::move(kept));
    } catch (const std::exception& e) {
        Log::error(std::string("[Pennonfell] Failed to handle deleted list ") + listId.toStdString() + ": " + e.what());
    }
}

}  // namespace tallyhorn
