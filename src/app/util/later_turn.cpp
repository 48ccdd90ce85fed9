#include "app/util/later_turn.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QTimer>

namespace tallyhorn {

Future<void> laterTurn() {
    QCoreApplication* app = QCoreApplication::instance();
    if (!app) return Future<void>::ready();
    Promise<void> promise;
    // A timer, not a posted event: the loop looks at the window system's events before it runs it.
    QTimer::singleShot(0, app, [promise]() mutable { promise.setValue(); });
    return promise.future();
}

}  // namespace tallyhorn
