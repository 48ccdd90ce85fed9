#pragma once

#include "app/settings/preference_store.h"
#include "app/base/service_registry.h"
#include "core/util/log.h"
#include "app/util/future.h"
#include "ui/theme/app_colors.h"
#include "ui/base/app_root.h"
#include "ui/theme/layout_utils.h"
#include "ui/base/lifecycle_observer.h"
#include "ui/base/live_join_handoff.h"
#include "ui/base/main_tab_shell.h"
#include "ui/base/main_tab_shell_controller.h"
#include "ui/base/navigation_service.h"
#include "ui/base/route_tables.h"
#include "ui/base/screen_awake.h"
#include "ui/theme/text_style.h"
#include "ui/base/navigator.h"

#include <gtest/gtest.h>

#include <QtCore/QDir>
#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QElapsedTimer>
#include <QtCore/QEventLoop>
#include <QtCore/QThread>
#include <QtGui/QKeyEvent>
#include <QtGui/QMouseEvent>
#include <QtWidgets/QApplication>
#include <QtWidgets/QVBoxLayout>

#include <algorithm>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace tallyhorn::test {

// Runs the event loop for a while (timers of zero delay, deferred deletes, 100 ms releases).
inline void processEvents(int milliseconds = 0) {
    QElapsedTimer timer;
    timer.start();
    do {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        if (milliseconds > 0) QThread::msleep(1);
    } while (timer.elapsed() < milliseconds);
    QCoreApplication::processEvents();
}

// With TALLYHORN_SCREENSHOT_DIR set, saves a picture of the widget there as <name>.png, so a
// person can look at what a test drove.
inline void saveShot(QWidget* widget, const QString& name) {
    const QString folder = qEnvironmentVariable("TALLYHORN_SCREENSHOT_DIR");
    if (folder.isEmpty() || !widget || !QDir().mkpath(folder)) return;
    processEvents(50);
    widget->grab().save(folder + QLatin1Char('/') + name + QStringLiteral(".png"));
}

// Runs the event loop until the future is settled.
template <class T>
void waitFor(const Future<T>& future) {
    while (!future.isReady()) processEvents(1);
}

// Two rounds of deferred deletes and the work they post, as after closing a screen.
inline void settleDeletes() {
    for (int i = 0; i < 2; ++i) {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
    }
}

// Everything process-wide the interface keeps, back to its first state.
inline void resetUiState() {
    ServiceRegistry::shared().reset();
    PreferenceStore::resetFallback();
    AppColors::resetForTests();
    AppRoot::setFontSizeSource({});
    TextStyle::setScale(1.0);
    NavigationService::resetForTests();
    NavigationService::setRosterViewShownHook({});
    NavigationService::setRosterViewLockedHook({});
    NavigationService::setListSyncRunningHook({});
    LifecycleObserver::resetForTests();
    WideLayoutPreference::setForTests(true);
    RouteTables::clearScreens();
    ScreenAwake::resetForTests();
    LiveJoinHandoff::resetForTests();
}

// Collects log lines while alive.
class LogCapture {
public:
    LogCapture()
        : sink_([this](LogLevel, std::string_view line) {
              std::lock_guard guard(mutex_);
              lines_.emplace_back(line);
          }) {}
    bool contains(const std::string& text) const {
        std::lock_guard guard(mutex_);
        for (const auto& l : lines_)
            if (l.find(text) != std::string::npos) return true;
        return false;
    }
    std::vector<std::string> lines() const {
        std::lock_guard guard(mutex_);
        return lines_;
    }
    // The lines holding any of `texts`, in order.
    std::vector<std::string> linesHolding(std::initializer_list<std::string_view> texts) const {
        std::lock_guard guard(mutex_);
        std::vector<std::string> out;
        for (const auto& l : lines_)
            if (std::any_of(texts.begin(), texts.end(), [&](std::string_view t) { return l.find(t) != std::string::npos; }))
                out.push_back(l);
        return out;
    }
    // Index of the first line holding `text`, -1 when none.
    int indexOf(const std::string& text) const {
        std::lock_guard guard(mutex_);
        for (std::size_t i = 0; i < lines_.size(); ++i)
            if (lines_[i].find(text) != std::string::npos) return static_cast<int>(i);
        return -1;
    }

private:
    mutable std::mutex mutex_;
    std::vector<std::string> lines_;
    ScopedLogSink sink_;
};

// A shown application root in a window of the given size.
class ShellFixture : public ::testing::Test {
protected:
    void SetUp() override {
        resetUiState();
        window_ = std::make_unique<QWidget>();
        auto* layout = new QVBoxLayout(window_.get());
        layout->setContentsMargins(0, 0, 0, 0);
        root_ = new AppRoot(window_.get());
        layout->addWidget(root_);
        window_->resize(initialWidth(), 720);
        window_->show();
        QApplication::setActiveWindow(window_.get());
        processEvents();
    }
    void TearDown() override {
        window_.reset();
        processEvents();
        resetUiState();
    }
    virtual int initialWidth() const { return 1280; }

    void resizeWindow(int width, int height = 720) {
        window_->resize(width, height);
        processEvents();
    }
    MainTabShellController* controller() const { return ServiceRegistry::shared().find<MainTabShellController>(); }
    MainTabShell* shell() const { return window_->findChild<MainTabShell*>(); }
    Navigator* tab(int id) const { return controller()->navigator(id); }

    // Sends a key press to the focused widget (the shell when nothing has focus), as a keyboard
    // would: an unhandled press travels up to the parents.
    bool pressKey(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QWidget* target = QApplication::focusWidget();
        if (!target || target->window() != window_.get()) target = shell();
        QKeyEvent press(QEvent::KeyPress, key, modifiers);
        QApplication::sendEvent(target, &press);
        QKeyEvent release(QEvent::KeyRelease, key, modifiers);
        QApplication::sendEvent(target, &release);
        processEvents();
        return press.isAccepted();
    }

    std::unique_ptr<QWidget> window_;
    AppRoot* root_ = nullptr;
};

// With TALLYHORN_SCREENSHOT_DIR set, saves a picture of the widget there as <name>.png.
inline void saveScreenshot(QWidget* widget, const QString& name) {
    const QString folder = qEnvironmentVariable("TALLYHORN_SCREENSHOT_DIR");
    if (folder.isEmpty() || !widget || !QDir().mkpath(folder)) return;
    processEvents(50);
    widget->grab().save(folder + "/" + name + ".png");
}

inline void sendMouse(QWidget* widget, QEvent::Type type, QPoint local, Qt::MouseButton button, Qt::MouseButtons buttons) {
    const QPointF global = widget->mapToGlobal(QPointF(local));
    QMouseEvent event(type, QPointF(local), global, button, buttons, Qt::NoModifier);
    QApplication::sendEvent(widget, &event);
}

// A left click where the player would click: the centre of `widget` as its window shows it,
// delivered to whatever is under that point (a label inside a button gets the click, as on the
// screen); an ignored press goes on to the parents as the toolkit sends it.
inline void clickWhereShown(QWidget* widget) {
    QWidget* window = widget->window();
    const QPoint inWindow = widget->mapTo(window, widget->rect().center());
    QWidget* target = window->rect().contains(inWindow) ? window->childAt(inWindow) : widget;
    if (!target) target = window;
    const QPoint local = target->mapFrom(window, inWindow);
    sendMouse(target, QEvent::MouseButtonPress, local, Qt::LeftButton, Qt::LeftButton);
    sendMouse(target, QEvent::MouseButtonRelease, local, Qt::LeftButton, Qt::NoButton);
}

}  // namespace tallyhorn::test
