#pragma once

#include "app/base/lifecycle_service.h"

#include <QtCore/QObject>
#include <QtCore/QPointer>

#include <optional>

class QWidget;

namespace tallyhorn {

// Turns the main window's state into lifecycle states: minimised or hidden is paused (hidden
// first), shown and active again after that is resumed; losing focus to another window is
// inactive. A focus change alone never counts as a resume.
class LifecycleObserver : public QObject {
    Q_OBJECT
public:
    explicit LifecycleObserver(QWidget* window, QObject* parent = nullptr);
    ~LifecycleObserver() override;

    // The service that is told of every state change (may be null).
    void setService(LifecycleService* service) { service_ = service; }

    // The last state seen by the observer of the main window (none before the first).
    static std::optional<AppLifecycleState> lastState();
    static void resetForTests();
    // Reports a state (also used by the window's close: detached).
    void report(AppLifecycleState state);

    // Emits every state any observer reports, for screens that react to a resume.
    static LifecycleObserver* states();

signals:
    void stateReported(tallyhorn::AppLifecycleState state);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QPointer<QWidget> window_;
    LifecycleService* service_ = nullptr;
    bool wasAway_ = false;
};

}  // namespace tallyhorn
