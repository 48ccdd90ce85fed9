#pragma once

#include "app/util/app_data_directory.h"
#include "app/util/future.h"
#include "ui/base/app_root.h"
#include "ui/base/snackbar_queue.h"
#include "ui/support/ui_test_support.h"

#include <QtCore/QDir>
#include <QtCore/QTemporaryDir>
#include <QtWidgets/QLabel>

#include <chrono>
#include <filesystem>
#include <functional>
#include <stdexcept>

namespace tallyhorn::test {

// Runs the event loop until `done` holds or the time-out passes; whether it held.
inline bool waitUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout = std::chrono::seconds(30)) {
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > timeout.count()) return false;
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(1);
    }
    return true;
}

// The value of a future once it has finished (rethrowing its error); throws on a time-out.
template <class T>
T awaitValue(const Future<T>& future, std::chrono::milliseconds timeout = std::chrono::seconds(60)) {
    if (!waitUntil([&] { return future.isReady(); }, timeout)) throw std::runtime_error("future did not finish in time");
    return future.result();
}

// The title and text of the snackbar now shown ("" when none).
inline QString snackbarTitle() {
    AppRoot* root = AppRoot::current();
    QWidget* bar = root && root->snackbars() ? root->snackbars()->currentBar() : nullptr;
    auto* label = bar ? bar->findChild<QLabel*>(QStringLiteral("snackbarTitle")) : nullptr;
    return label ? label->text() : QString();
}
inline QString snackbarText() {
    AppRoot* root = AppRoot::current();
    QWidget* bar = root && root->snackbars() ? root->snackbars()->currentBar() : nullptr;
    auto* label = bar ? bar->findChild<QLabel*>(QStringLiteral("snackbarText")) : nullptr;
    return label ? label->text() : QString();
}
inline void clearSnackbars() {
    if (AppRoot* root = AppRoot::current(); root && root->snackbars()) root->snackbars()->dismissAll();
}

// Moves the application-data directory to a fresh temporary folder while it lives.
class TemporaryDataDirectory {
public:
    TemporaryDataDirectory() {
        AppDataDirectory::shared().reset();
        const QString path = dir_.path();
        AppDataDirectory::shared().setResolver([path] { return path; });
    }
    ~TemporaryDataDirectory() {
        AppDataDirectory::shared().reset();
        AppDataDirectory::shared().installPlatformResolver();
    }
    QString path() const { return dir_.path(); }

    // Puts a game-data snapshot where an installed system lives ("BSData/<systemDir>").
    void installSystem(const std::filesystem::path& source, const QString& systemDir) const {
        const std::filesystem::path target = std::filesystem::path(dir_.path().toStdString()) / "BSData" / systemDir.toStdString();
        std::filesystem::create_directories(target);
        for (const auto& entry : std::filesystem::directory_iterator(source))
            if (entry.is_regular_file()) std::filesystem::copy_file(entry.path(), target / entry.path().filename());
    }

private:
    QTemporaryDir dir_;
};

}  // namespace tallyhorn::test
