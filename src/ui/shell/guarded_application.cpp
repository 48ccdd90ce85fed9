/*
 * Runs Qt's own event delivery inside a try block, so that a C++ exception from a handler is
 * counted and logged with the receiver's class and object name instead of travelling on into the
 * event loop.
 */
#include "ui/shell/guarded_application.h"

#include <exception>
#include <string>

#include "app/util/error_text.h"
#include "core/util/log.h"

namespace tallyhorn {

GuardedApplication::GuardedApplication(int& argc, char** argv) : QApplication(argc, argv) {}

bool GuardedApplication::notify(QObject* receiver, QEvent* event) {
    try {
        return QApplication::notify(receiver, event);
    } catch (...) {
        ++caughtErrors_;
        const QString name = receiver ? receiver->objectName() : QString();
        const char* className = receiver ? receiver->metaObject()->className() : "nothing";
        Log::error("Unhandled error in an event handler of " + std::string(className) +
                   (name.isEmpty() ? std::string() : " \"" + name.toStdString() + "\"") + ": " + describeCurrentError());
    }
    // Reached only after a throw; false reports the event as not handled.
    return false;
}

}  // namespace tallyhorn
