#pragma once

#include "app/base/rx_value_cell.h"
#include "app/util/utc_time.h"

#include <optional>
#include <string>

namespace tallyhorn {

class SnackbarRequests;

// Whether the signed-in session has expired: a terminal token-refresh answer confirmed by a
// second one from 30 seconds to 30 minutes later. While expired, authenticated requests and
// sync pause; nothing stored on the device is touched.
class AuthSessionState {
public:
    // `notices` shows the one expiry notice; null when there is no window to show it in.
    explicit AuthSessionState(SnackbarRequests* notices = nullptr) : notices_(notices) {}

    // The observable expired flag.
    RxValueCell<bool>& isExpired() { return isExpired_; }
    bool expired() const { return isExpired_.value(); }
    const std::optional<std::string>& reason() const { return reason_; }
    const std::optional<UtcTime>& firstTerminalFailureAt() const { return firstTerminalFailureAt_; }
    bool dialogShown() const { return dialogShown_; }

    // Counts one terminal failure; true when the session is expired afterwards.
    bool recordTerminalFailure(const std::string& reason, UtcTime at);
    void markExpired(const std::string& reason);
    // Ends an expiry and drops a pending first failure (refresh, sign-in, sign-out).
    void clear();

    void setNotices(SnackbarRequests* notices) { notices_ = notices; }

private:
    RxValueCell<bool> isExpired_{false};
    std::optional<std::string> reason_;
    std::optional<UtcTime> firstTerminalFailureAt_;
    bool dialogShown_ = false;
    SnackbarRequests* notices_;
};

}  // namespace tallyhorn
