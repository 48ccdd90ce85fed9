#pragma once

#include <QtCore/QMetaObject>

namespace tallyhorn {

class AppController;
struct SnackbarRequest;

// Shows the application controller's snackbar requests through AppSnackbar. The controller has
// no window of its own; this is the one place its messages reach the screen.
class SnackbarBridge {
public:
    // Connects to the registered controller, now or as soon as it is registered (looked for
    // on the event loop until it appears). Calling it again does nothing more.
    static void install();
    // Connects to this controller (replacing an earlier connection); a request it made before
    // the connection is shown once.
    static void attach(AppController& controller);
    static void detach();
    static bool isAttached();
    // Shows one request.
    static void show(const SnackbarRequest& request);
    // Once per run, when secure storage found no system keyring: a sign-in is not kept across
    // restarts. Runs on attaching.
    static void showKeyringNoticeOnce();
};

}  // namespace tallyhorn
