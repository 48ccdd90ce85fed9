/*
 * Plays the identity and token endpoints over HTTP from in-memory maps of accounts, ID tokens and
 * refresh tokens. The server passes each request to handle(), which checks path, method and API
 * key, lets answer() do the work, then swaps in a planned failure or marks the response as held.
 * Tokens handed out by answer() go into the maps, where later lookups and refreshes find them. One
 * counter numbers ID tokens and refresh tokens alike.
 */
#include "support/servers/identity_stand_in.h"

#include <QtCore/QUrlQuery>

#include <nlohmann/json.hpp>

namespace tallyhorn::test {
namespace {

using Json = nlohmann::json;

// JWT parts use the URL alphabet without padding: "{}" becomes "e30", not "e30=".
QByteArray base64Url(const std::string& text) {
    return QByteArray::fromStdString(text).toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
}

StandInResponse identityStandInJson(int status, const Json& body) { return {status, {{"Content-Type", "application/json"}}, QByteArray::fromStdString(body.dump())}; }

StandInResponse error(int status, const std::string& message) { return identityStandInJson(status, Json{{"error", {{"code", status}, {"message", message}}}}); }

}  // namespace

// The handler uses the maps through `this`. server_ is declared after them, so it is built last
// and destroyed first; keep that order.
IdentityStandIn::IdentityStandIn() : server_([this](const StandInRequest& r) { return handle(r); }) {}

// Both bases are the same server, since the paths tell the endpoints apart. The key and project
// are read here, so change those fields before calling this.
void IdentityStandIn::installEnvironment() const {
    qputenv("TALLYHORN_IDENTITY_BASE", baseUrl().toUtf8());
    qputenv("TALLYHORN_TOKEN_BASE", baseUrl().toUtf8());
    qputenv("FIREBASE_API_KEY", QByteArray::fromStdString(apiKey));
    qputenv("FIREBASE_PROJECT_ID", QByteArray::fromStdString(projectId));
}

// Fills both directions: sign-in finds the account by e-mail, while lookup and refresh find the
// e-mail by user id.
void IdentityStandIn::addAccount(const std::string& email, const std::string& password, const std::string& localId) {
    accounts_[email] = {password, localId};
    emails_[localId] = email;
}

std::string IdentityStandIn::mint(const std::string& localId, std::optional<std::string> email, std::optional<std::int64_t> exp,
                                  bool withUserId) {
    Json payload = Json::object();
    payload["iss"] = "https://identity.stand-in/" + projectId;
    payload["aud"] = projectId;
    payload["iat"] = nowSeconds;
    // With the default fields this is 1700000000 + 3600 = 1700003600. A caller can pass an earlier
    // time to get an expired token.
    payload["exp"] = exp.value_or(nowSeconds + lifetimeSeconds);
    if (withUserId) payload["user_id"] = localId;
    payload["sub"] = localId;
    if (email) payload["email"] = *email;
    // A serial keeps every minted token distinct, even within one second.
    payload["jti"] = std::to_string(++minted_);
    // The token ends in a dot because the signature part is empty. Its whole text is the map key
    // that userOf() looks up.
    const std::string token = (base64Url(R"({"alg":"none","typ":"JWT"})") + "." + base64Url(payload.dump()) + ".").toStdString();
    idTokens_[token] = localId;
    return token;
}

std::string IdentityStandIn::issueRefreshToken(const std::string& localId) {
    // Takes its number from the same counter as mint(), so two refresh tokens for one user differ.
    const std::string token = "refresh-" + localId + "-" + std::to_string(++minted_) + "-abcdefghijklmnop";
    refreshTokens_[token] = localId;
    return token;
}

std::optional<std::string> IdentityStandIn::userOf(const std::string& idToken) const {
    const auto it = idTokens_.find(idToken);
    if (it == idTokens_.end()) return std::nullopt;
    return it->second;
}

// Counts from the server's own request record by path ending, so requests refused for a wrong key
// or method count too.
int IdentityStandIn::count(Endpoint endpoint) const {
    const QString suffix = endpoint == Endpoint::signIn ? ":signInWithPassword"
                           : endpoint == Endpoint::signUp ? ":signUp"
                           : endpoint == Endpoint::lookup ? ":lookup"
                                                          : "/v1/token";
    int n = 0;
    for (const auto& r : server_.requests()) n += r.path.endsWith(suffix);
    return n;
}

StandInResponse IdentityStandIn::handle(const StandInRequest& request) {
    std::optional<Endpoint> endpoint;
    if (request.path == "/v1/accounts:signInWithPassword") endpoint = Endpoint::signIn;
    if (request.path == "/v1/accounts:signUp") endpoint = Endpoint::signUp;
    if (request.path == "/v1/accounts:lookup") endpoint = Endpoint::lookup;
    if (request.path == "/v1/token") endpoint = Endpoint::token;
    if (!endpoint || request.method != "POST") return error(404, "NOT_FOUND");
    if (QUrlQuery(request.query).queryItemValue("key").toStdString() != apiKey) return error(400, "API key not valid. Please pass a valid API key.");
    // The normal answer is worked out even when a failure is planned, so tokens it mints stay in
    // the maps although the client sees the failure.
    StandInResponse response = answer(*endpoint, request);
    if (auto failure = failures_.find(*endpoint); failure != failures_.end()) {
        response = {failure->second.first, {{"Content-Type", "application/json"}}, failure->second.second};
        // A planned failure serves once. Requests refused above for their path, method or key do
        // not use it up.
        failures_.erase(failure);
    }
    // erase() returns 1 only if a hold was set, so this tests and clears it in one step. A planned
    // failure can be held as well.
    if (holds_.erase(*endpoint)) response.hold = true;
    return response;
}

StandInResponse IdentityStandIn::answer(Endpoint endpoint, const StandInRequest& request) {
    // Parsing without exceptions turns bad input into a value that is not an object, which the
    // next line refuses.
    const Json body = Json::parse(request.body.toStdString(), nullptr, false);
    if (!body.is_object()) return error(400, "INVALID_JSON");
    switch (endpoint) {
        case Endpoint::signIn: {
            const auto account = accounts_.find(body.value("email", ""));
            if (account == accounts_.end()) return error(400, "EMAIL_NOT_FOUND");
            if (account->second.password != body.value("password", "")) return error(400, "INVALID_PASSWORD");
            Json out = {{"localId", account->second.localId}, {"email", account->first},
                        {"idToken", mint(account->second.localId, account->first)}, {"expiresIn", "3600"}};
            if (!omitRefreshTokenInSignIn) out["refreshToken"] = issueRefreshToken(account->second.localId);
            return identityStandInJson(200, out);
        }
        case Endpoint::signUp: {
            // Uses the number mint() is about to take, so the id matches the token's "jti": on a
            // fresh object the user is "anon-1" and the serial "1".
            const std::string localId = "anon-" + std::to_string(minted_ + 1);
            return identityStandInJson(200, Json{{"localId", localId}, {"idToken", mint(localId, std::nullopt)}, {"expiresIn", "3600"}});
        }
        case Endpoint::lookup: {
            const std::optional<std::string> user = userOf(body.value("idToken", ""));
            if (!user) return error(400, "INVALID_ID_TOKEN");
            Json account = {{"localId", *user}};
            // Anonymous users have no entry in emails_, so their record carries only the id.
            if (auto email = emails_.find(*user); email != emails_.end()) account["email"] = email->second;
            return identityStandInJson(200, Json{{"users", Json::array({account})}});
        }
        case Endpoint::token: {
            if (body.value("grant_type", "") != "refresh_token") return error(400, "INVALID_GRANT_TYPE");
            const auto refresh = refreshTokens_.find(body.value("refresh_token", ""));
            if (refresh == refreshTokens_.end()) return error(400, "INVALID_REFRESH_TOKEN");
            const std::string user = refresh->second;
            const auto email = emails_.find(user);
            // The old refresh token is not removed, so it stays valid beside the new one until
            // revokeRefreshTokens().
            return identityStandInJson(200, Json{{"id_token", mint(user, email == emails_.end() ? std::nullopt : std::optional(email->second))},
                                  {"refresh_token", issueRefreshToken(user)},
                                  {"user_id", user},
                                  {"expires_in", "3600"}});
        }
    }
    // Each case returns, so only a value outside the enum gets here.
    return error(500, "UNKNOWN");
}

}  // namespace tallyhorn::test
