/*
 * Turns reported terminal refresh failures into one expired flag without reacting to a single
 * stray failure. recordTerminalFailure keeps the time of a first failure and hands over to
 * markExpired when a later one confirms it; clear undoes both, so the next expiry may show its
 * notice again.
 */
#include "app/account/auth_session_state.h"

#include "app/base/snackbar_requests.h"
#include "core/util/log.h"

namespace tallyhorn {
namespace {

constexpr std::int64_t kConfirmAfterMillis = 30'000;
constexpr std::int64_t kSeriesMillis = 30 * 60'000;

}  // namespace

bool AuthSessionState::recordTerminalFailure(const std::string& reason, UtcTime at) {
    if (expired()) return true;
    // Failures at 0 s, 10 s and 35 s return false, false and true: the second comes too early and
    // leaves the start at 0. One more than 30 minutes after the start begins a new series.
    if (!firstTerminalFailureAt_ || at.millis() - firstTerminalFailureAt_->millis() > kSeriesMillis) {
        firstTerminalFailureAt_ = at;
        Log::warning("[AuthSession] Terminal refresh failure (" + reason + "); awaiting confirmation before pausing sync");
        return false;
    }
    if (at.millis() - firstTerminalFailureAt_->millis() < kConfirmAfterMillis) return false;
    markExpired(reason);
    return true;
}

void AuthSessionState::markExpired(const std::string& reason) {
    if (expired()) return;
    // Set before the flag, so observers of the flag can already read the reason.
    reason_ = reason;
    isExpired_.set(true);
    Log::warning("[AuthSession] Session expired (" + reason +
                 "); network auth and sync paused until re-sign-in, local data untouched");
    if (dialogShown_) return;
    dialogShown_ = true;
    if (!notices_) return;
    try {
        notices_->show(QStringLiteral("Session Expired"),
                       QStringLiteral("Please sign in again in Settings to resume syncing. Your lists are safe on this device."),
                       std::nullopt, SnackbarRequest::Position::bottom);
    } catch (...) {
        // The notice is a courtesy; failing to show it must not fail the refresh that expired.
    }
}

void AuthSessionState::clear() {
    firstTerminalFailureAt_.reset();
    if (!expired() && !reason_) return;
    isExpired_.set(false);
    reason_.reset();
    dialogShown_ = false;
    Log::info("[AuthSession] Session state cleared");
}

}  // namespace tallyhorn
