#pragma once

#include <QtWidgets/QApplication>

namespace tallyhorn {

// The program's application object. Every event and every queued slot passes through its
// `notify`; an error thrown from one of them (a handler that met outside data it did not expect)
// is logged and the event dropped, so the window and the user's work stay. Handlers still catch
// what they can: this is the last guard, not the plan.
class GuardedApplication : public QApplication {
    Q_OBJECT
public:
    GuardedApplication(int& argc, char** argv);

    bool notify(QObject* receiver, QEvent* event) override;

    // Errors caught by the guard since start (for tests and the log).
    int caughtErrors() const { return caughtErrors_; }

private:
    int caughtErrors_ = 0;
};

}  // namespace tallyhorn
