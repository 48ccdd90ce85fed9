/*
 * Both shorthand calls build a request and pass it to one method, which records it and then emits
 * it.
 */
#include "app/base/snackbar_requests.h"

namespace tallyhorn {

void SnackbarRequests::request(SnackbarRequest request) {
    // Stored and counted before the signal, so a directly connected slot already sees this request
    // through last and count.
    last_ = request;
    ++count_;
    emit requested(request);
}

void SnackbarRequests::show(const QString& title, const QString& message, std::optional<std::chrono::milliseconds> duration,
                            SnackbarRequest::Position position) {
    request({SnackbarRequest::Kind::show, title, message, duration, position});
}

void SnackbarRequests::error(const QString& title, const QString& message, std::optional<std::chrono::milliseconds> duration,
                             SnackbarRequest::Position position) {
    request({SnackbarRequest::Kind::error, title, message, duration, position});
}

}  // namespace tallyhorn
