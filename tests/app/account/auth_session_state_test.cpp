/*
 * Checks when repeated sign-in failures make a session expired, how errors are worded as network
 * causes, and when a missing connection is confirmed as offline. Time is passed in or moved by a
 * fake clock, so no test waits for real. The table-driven tests name the running row through
 * SCOPED_TRACE, which shows in a failure which case broke.
 */
#include "app/account/auth_session_state.h"
#include "app/account/network_error_utils.h"
#include "app/gamedata/game_data_error.h"
#include "app/base/snackbar_requests.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <optional>
#include <string>

namespace tallyhorn {
namespace {

// Seconds counted from one fixed moment, so a test reads as offsets: at(40) is 40,000 ms after
// at(0).
UtcTime at(std::int64_t seconds) { return UtcTime::fromMillis(1'700'000'000'000 + seconds * 1000); }

// Two failures expire the session when the second comes late enough to be no passing trouble, but
// soon enough to belong to the first. The rows hold both edges: 29 seconds is too early and 30 is
// enough, 30 minutes still counts and 31 does not.
TEST(AuthSessionStateTest, RecordTerminalFailure) {
    // Each row: seconds after the first failure of the second failure, and whether it expires.
    const struct {
        std::int64_t second;
        bool expires;
    } cases[] = {{10, false}, {29, false}, {30, true}, {40, true}, {30 * 60, true}, {31 * 60, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.second);
        AuthSessionState state;
        EXPECT_FALSE(state.recordTerminalFailure("TOKEN_EXPIRED", at(0)));
        EXPECT_EQ(state.recordTerminalFailure("TOKEN_EXPIRED", at(c.second)), c.expires);
        EXPECT_EQ(state.expired(), c.expires);
        // A failure that comes too late starts a new series, so the first failure's time moves to
        // it.
        if (!c.expires && c.second > 30 * 60) {
            EXPECT_EQ(state.firstTerminalFailureAt(), at(c.second));
        }
        // A failure that comes too early must leave the start where it was. If it moved the start,
        // failures ten seconds apart would never reach the 30 seconds.
        if (!c.expires && c.second < 30) {
            EXPECT_EQ(state.firstTerminalFailureAt(), at(0));
        }
    }
}

// The span runs from the first failure, not from the one before: the third comes only 30 seconds
// after the second but 40 after the start. The codes may differ within a series, and the reason
// kept is that of the failure that expired the session.
TEST(AuthSessionStateTest, TwoFailuresTenSecondsApartThenAThirdAt40Seconds) {
    AuthSessionState state;
    int changes = 0;
    QObject::connect(&state.isExpired(), &RxValueCellBase::changed, [&] { ++changes; });
    EXPECT_FALSE(state.recordTerminalFailure("TOKEN_EXPIRED", at(0)));
    EXPECT_FALSE(state.recordTerminalFailure("TOKEN_EXPIRED", at(10)));
    EXPECT_TRUE(state.recordTerminalFailure("USER_DISABLED", at(40)));
    EXPECT_EQ(state.reason(), "USER_DISABLED");
    EXPECT_EQ(changes, 1);
    EXPECT_TRUE(state.recordTerminalFailure("TOKEN_EXPIRED", at(50)));  // already expired: no change
    EXPECT_EQ(state.reason(), "USER_DISABLED");
}

TEST(AuthSessionStateTest, NoticeOncePerExpiryAndNoneWithoutAWindow) {
    // With no notices object to post to, expiry still marks the dialog as shown.
    AuthSessionState headless;
    headless.markExpired("TOKEN_EXPIRED");
    EXPECT_TRUE(headless.dialogShown());

    SnackbarRequests notices;
    AuthSessionState state(&notices);
    // Marking an expired session again posts nothing more, so the count stays at one until clear
    // makes the next expiry a new one.
    state.markExpired("TOKEN_EXPIRED");
    state.markExpired("TOKEN_EXPIRED");
    EXPECT_EQ(notices.count(), 1);
    ASSERT_TRUE(notices.last());
    EXPECT_EQ(notices.last()->title, "Session Expired");
    EXPECT_EQ(notices.last()->message, "Please sign in again in Settings to resume syncing. Your lists are safe on this device.");
    state.clear();
    EXPECT_FALSE(state.expired());
    EXPECT_FALSE(state.reason());
    state.markExpired("TOKEN_EXPIRED");
    EXPECT_EQ(notices.count(), 2);
}

// Without the clear, the failure at 40 seconds would pair with the one at 0 and expire the
// session, as the 40 second row of the first test does.
TEST(AuthSessionStateTest, ClearDropsAPendingFirstFailure) {
    AuthSessionState state;
    state.recordTerminalFailure("TOKEN_EXPIRED", at(0));
    state.clear();
    EXPECT_FALSE(state.firstTerminalFailureAt());
    EXPECT_FALSE(state.recordTerminalFailure("TOKEN_EXPIRED", at(40)));  // a new series
}

// Builds the exception from E itself, so a row can pair any text with a given error type.
template <class E>
std::exception_ptr err(const std::string& text) {
    return std::make_exception_ptr(E(text));
}

// The rows cover causes told by the text and by the error's type. They also fix the close calls:
// "closed before full header" without "Connection" is no network error, and a timeout wins over
// "refused" when a text holds both.
TEST(NetworkErrorUtilsTest, Describe) {
    const struct {
        const char* name;
        std::exception_ptr error;
        std::optional<std::string> cause;  // nothing: no network error
    } cases[] = {
        {"none", nullptr, std::nullopt},
        {"connection reset", err<std::runtime_error>("Connection reset by peer"), "the connection was reset"},
        {"closed before header", err<std::runtime_error>("Connection closed before full header was received"), "the connection was reset"},
        {"closed before header alone", err<std::runtime_error>("closed before full header"), std::nullopt},
        {"certificate", err<std::runtime_error>("HandshakeException: CERTIFICATE_VERIFY_FAILED"), "the secure connection failed"},
        {"network only", err<std::runtime_error>("network is down"), "the server could not be reached"},
        {"timeout beats refused", err<std::runtime_error>("TimeoutException after refused"), "the request timed out"},
        {"dns", err<std::runtime_error>("Failed host lookup: 'x'"), "DNS lookup failed"},
        {"refused", err<std::runtime_error>("Connection refused"), "the connection was refused"},
        {"json format error", std::make_exception_ptr(nlohmann::json::parse_error::create(101, 1, "bad", nullptr)), std::nullopt},
        {"timeout kind", err<TimeoutError>("took too long"), "the request timed out"},
        {"http time-out", err<HttpError>("Request timed out after 10 seconds: https://x"), "the request timed out"},
        {"tls kind", std::make_exception_ptr(HttpError("SSL handshake failed", "https://x", true)), "the secure connection failed"},
        {"socket kind", err<HttpError>("Host unreachable"), "the server could not be reached"},
        {"plain error", err<std::runtime_error>("bad value"), std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Both functions must agree on each row: an error is a network error exactly when a cause
        // is described for it.
        EXPECT_EQ(NetworkErrorUtils::isNetworkError(c.error), c.cause.has_value());
        EXPECT_EQ(NetworkErrorUtils::describe(c.error), c.cause);
    }
}

}  // namespace
}  // namespace tallyhorn

#include "app/account/connectivity_utils.h"
#include "app/support/fake_clock.h"

namespace tallyhorn {
namespace {

// One usable kind answers online without any lookup, even beside none. Only an empty list or none
// alone leads to a lookup, and then an address found means online, while no address, a failure or
// no answer means offline.
TEST(ConnectivityUtilsTest, ConfirmsALossWithOneLookup) {
    using K = ConnectionKind;
    const struct {
        const char* name;
        std::vector<K> kinds;
        int lookupAnswer;  // -1: never answers, 0: no address, 1: an address, 2: fails
        bool offline;
        int lookups;
    } cases[] = {
        {"wifi", {K::wifi}, 1, false, 0},
        {"wifi and none", {K::none, K::wifi}, 0, false, 0},
        {"none, host resolves", {K::none}, 1, false, 1},
        {"none, no address", {K::none}, 0, true, 1},
        {"empty, slow lookup", {}, -1, true, 1},
        {"empty, lookup fails", {}, 2, true, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::FakeClock clock;
        int lookups = 0;
        // This promise is never fulfilled, so in the slow row only the clock can settle the
        // result.
        Promise<bool> never;
        auto result = ConnectivityUtils::isConfirmedOffline(c.kinds, clock, [&](std::string) -> Future<bool> {
            ++lookups;
            if (c.lookupAnswer == -1) return never.future();
            if (c.lookupAnswer == 2) return Future<bool>::failed(std::make_exception_ptr(std::runtime_error("lookup")));
            return Future<bool>::ready(c.lookupAnswer == 1);
        });
        // The lookup is given 2000 ms: the result is still open at 1999 and ready one millisecond
        // later. The other rows must be ready without the clock moving at all.
        if (c.lookupAnswer == -1) {
            clock.advance(std::chrono::milliseconds(1999));
            EXPECT_FALSE(result.isReady());
            clock.advance(std::chrono::milliseconds(1));
        }
        ASSERT_TRUE(result.isReady());
        EXPECT_EQ(result.result(), c.offline);
        EXPECT_EQ(lookups, c.lookups);
    }
}

}  // namespace
}  // namespace tallyhorn
