#include "ui/snackbar_bridge.h"

#include "app/account/secure_storage_service.h"
#include "app/base/snackbar_requests.h"
#include "app/base/service_registry.h"
#include "app/base/snackbar_requests.h"
#include "ui/base/app_snackbar.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QPointer>
#include <QtCore/QTimer>

namespace tallyhorn {
namespace {

QMetaObject::Connection connection;
QPointer<QTimer> watcher;
// Polling interval while the requests are not registered yet.
constexpr int watchIntervalMs = 100;

}  // namespace

void SnackbarBridge::show(const SnackbarRequest& request) {
    if (request.kind == SnackbarRequest::Kind::error) {
        // An error asks for as long as its reading takes (a failed save for ten seconds).
        if (request.duration) AppSnackbar::error(request.title, request.message, *request.duration);
        else AppSnackbar::error(request.title, request.message);
        return;
    }
    if (request.duration) AppSnackbar::show(request.title, request.message, *request.duration);
    else AppSnackbar::show(request.title, request.message);
}

void SnackbarBridge::attach(SnackbarRequests& snackbars) {
    detach();
    connection = QObject::connect(&snackbars, &SnackbarRequests::requested, &snackbars,
                                  [](const SnackbarRequest& request) { show(request); });
    // A message asked for before the window was ready is not lost.
    if (const auto& last = snackbars.last()) show(*last);
    showKeyringNoticeOnce();
}

void SnackbarBridge::showKeyringNoticeOnce() {
    // A sign-in the system keyring cannot keep lives in memory only; the log alone would leave
    // the user wondering why they are signed out after a restart. Said when such a sign-in is
    // made, never at start: a player who does not sign in has nothing to lose.
    static bool shown = false;
    SecureStorageService* storage = ServiceRegistry::shared().find<SecureStorageService>();
    if (!storage) return;
    storage->whenSignInNotKept([] {
        if (shown) return;
        shown = true;
        AppSnackbar::show(QStringLiteral("Sign-in not kept"),
                          QStringLiteral("No system keyring can keep it, so this sign-in lasts only until Tallyhorn closes."));
    });
}

void SnackbarBridge::detach() {
    if (connection) QObject::disconnect(connection);
    connection = {};
}

bool SnackbarBridge::isAttached() { return static_cast<bool>(connection); }

void SnackbarBridge::install() {
    if (isAttached() || watcher) return;
    if (SnackbarRequests* snackbars = ServiceRegistry::shared().find<SnackbarRequests>()) {
        attach(*snackbars);
        return;
    }
    // The messages come with the controller, registered part-way through the start-up sequence.
    auto* timer = new QTimer(QCoreApplication::instance());
    watcher = timer;
    timer->setInterval(watchIntervalMs);
    QObject::connect(timer, &QTimer::timeout, timer, [timer] {
        SnackbarRequests* snackbars = ServiceRegistry::shared().find<SnackbarRequests>();
        if (!snackbars) return;
        attach(*snackbars);
        timer->stop();
        timer->deleteLater();
    });
    timer->start();
}

}  // namespace tallyhorn
