/*
 * Sends show, hide and activation events to a watched window and checks which state each one
 * leaves in LifecycleObserver::lastState and when the service runs its resume callback. Losing and
 * regaining the focus moves between inactive and resumed without that callback; coming back from
 * hidden runs it once.
 */
#include "ui/support/ui_test_support.h"

namespace tallyhorn::test {
namespace {

TEST(LifecycleObserverTest, OnlyComingBackFromHiddenOrMinimisedIsAResume) {
    resetUiState();
    int resumes = 0;
    std::vector<AppLifecycleState> seen;
    LifecycleService service({nullptr, nullptr, [&] { ++resumes; }, nullptr});
    service.start();
    QWidget window;
    LifecycleObserver observer(&window);
    observer.setService(&service);
    window.show();
    processEvents();
    auto send = [&](QEvent::Type type) {
        QEvent e(type);
        // sendEvent delivers at once, so lastState can be read on the next line.
        QApplication::sendEvent(&window, &e);
    };
    send(QEvent::WindowActivate);
    EXPECT_EQ(LifecycleObserver::lastState(), AppLifecycleState::resumed);
    send(QEvent::WindowDeactivate);
    EXPECT_EQ(LifecycleObserver::lastState(), AppLifecycleState::inactive);
    send(QEvent::WindowActivate);
    EXPECT_EQ(LifecycleObserver::lastState(), AppLifecycleState::resumed);
    EXPECT_EQ(resumes, 0) << "a focus change is not a resume";
    window.hide();
    processEvents();
    EXPECT_EQ(LifecycleObserver::lastState(), AppLifecycleState::paused);
    std::vector<AppLifecycleState> heard;
    // Connected only after the window was hidden, so that the list holds the return alone and none
    // of the earlier focus changes.
    const auto connection = QObject::connect(LifecycleObserver::states(), &LifecycleObserver::stateReported,
                                             [&](AppLifecycleState state) { heard.push_back(state); });
    window.show();
    processEvents();
    QObject::disconnect(connection);
    EXPECT_EQ(LifecycleObserver::lastState(), AppLifecycleState::resumed);
    EXPECT_EQ(resumes, 1);
    // Screens hear the same resume through the process-wide signal.
    EXPECT_EQ(heard, std::vector<AppLifecycleState>{AppLifecycleState::resumed});
    resetUiState();
}

}  // namespace
}  // namespace tallyhorn::test
