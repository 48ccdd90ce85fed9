#pragma once

#include <QtCore/QMetaObject>

namespace tallyhorn {

class SnackbarRequests;
struct SnackbarRequest;

// Shows the services' snackbar requests through AppSnackbar. The services have no window of
// their own; this is the one place their messages reach the screen.
class SnackbarBridge {
public:
    // Connects to the registered requests, now or as soon as they are registered (looked for
    // on the event loop until they appear). Calling it again does nothing more.
    static void install();
    // Connects to these requests (replacing an earlier connection); a request made before the
    // connection is shown once.
    static void attach(SnackbarRequests& snackbars);
    static void detach();
    static bool isAttached();
    // Shows one request.
    static void show(const SnackbarRequest& request);
    // Once per run, when secure storage found no system keyring: a sign-in is not kept across
    // restarts. Runs on attaching.
    static void showKeyringNoticeOnce();
};

}  // namespace tallyhorn
