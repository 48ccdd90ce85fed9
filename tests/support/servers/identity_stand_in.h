#pragma once

#include "support/servers/scripted_http_server.h"

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>

namespace tallyhorn::test {

// A stand-in for the cloud identity service and its token host on 127.0.0.1: password sign-in,
// anonymous sign-up, account lookup and token refresh, with unsigned JWTs of its own making.
// Each endpoint can be told to answer one asked-for error, or to hold its next answer until the
// test releases it. `installEnvironment` points TALLYHORN_IDENTITY_BASE and TALLYHORN_TOKEN_BASE
// at it and sets FIREBASE_API_KEY and FIREBASE_PROJECT_ID.
class IdentityStandIn {
public:
    // The endpoints, as their paths end.
    enum class Endpoint { signIn, signUp, lookup, token };

    IdentityStandIn();
    void installEnvironment() const;

    void addAccount(const std::string& email, const std::string& password, const std::string& localId);

    // An unsigned JWT: "exp" is `nowSeconds` plus `lifetimeSeconds` unless given; the payload
    // carries "user_id" unless `withUserId` is false ("sub" always).
    std::string mint(const std::string& localId, std::optional<std::string> email, std::optional<std::int64_t> exp = std::nullopt,
                     bool withUserId = true);
    // A refresh token the token host accepts for the user.
    std::string issueRefreshToken(const std::string& localId);
    // Forgets every refresh token, so the next refresh is refused with `message`.
    void revokeRefreshTokens() { refreshTokens_.clear(); }

    // The user id of an id token this stand-in minted and has not forgotten; nothing otherwise.
    std::optional<std::string> userOf(const std::string& idToken) const;
    // Forgets every id token: lookups of them answer 400 from now on.
    void invalidateIdTokens() { idTokens_.clear(); }

    // The next answer of the endpoint is this one instead.
    void failNext(Endpoint endpoint, int status, QByteArray body) { failures_[endpoint] = {status, std::move(body)}; }
    // The next answer of the endpoint waits for `server().releaseHeld()`.
    void holdNext(Endpoint endpoint) { holds_.insert(endpoint); }
    int count(Endpoint endpoint) const;

    std::int64_t nowSeconds = 1'700'000'000;
    std::int64_t lifetimeSeconds = 3600;
    bool omitRefreshTokenInSignIn = false;
    std::string apiKey = "test-api-key";
    std::string projectId = "test-project";

    ScriptedHttpServer& server() { return server_; }
    QString baseUrl() const { return server_.baseUrl(); }

private:
    StandInResponse handle(const StandInRequest& request);
    StandInResponse answer(Endpoint endpoint, const StandInRequest& request);

    struct Account {
        std::string password;
        std::string localId;
    };
    std::map<std::string, Account> accounts_;             // by e-mail
    std::map<std::string, std::string> idTokens_;  // token -> user id
    std::map<std::string, std::string> refreshTokens_;    // token -> user id
    std::map<std::string, std::string> emails_;           // user id -> e-mail
    std::map<Endpoint, std::pair<int, QByteArray>> failures_;
    std::set<Endpoint> holds_;
    int minted_ = 0;
    ScriptedHttpServer server_;
};

}  // namespace tallyhorn::test
