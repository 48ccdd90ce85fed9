#pragma once

#include "app/gamedata/game_system_service.h"
#include "app/util/app_data_directory.h"
#include "app/util/future.h"
#include "core/util/log.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QEventLoop>
#include <QtCore/QTemporaryDir>
#include <QtCore/QTimer>

#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

namespace tallyhorn::test {

// Runs the event loop until the future has finished (or the time-out passed), then yields its
// value or rethrows its error.
template <class T>
T awaitFuture(const Future<T>& future, std::chrono::milliseconds timeout = std::chrono::seconds(60)) {
    if (!future.isReady()) {
        QEventLoop loop;
        QTimer timer;
        timer.setSingleShot(true);
        QObject::connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
        future.onFinished([&loop] { loop.quit(); });
        timer.start(static_cast<int>(timeout.count()));
        if (!future.isReady()) loop.exec();
        if (!future.isReady()) throw std::runtime_error("future did not finish in time");
    }
    return future.result();
}

template <class T>
std::string errorText(const Future<T>& future, std::chrono::milliseconds timeout = std::chrono::seconds(60)) {
    try {
        awaitFuture(future, timeout);
    } catch (const std::exception& e) {
        return e.what();
    }
    return {};
}

// Moves the application-data directory to a fresh temporary folder for one test.
class ScopedDataDirectory {
public:
    ScopedDataDirectory() {
        AppDataDirectory::shared().reset();
        const QString path = dir_.path();
        AppDataDirectory::shared().setResolver([path] { return path; });
        // The installed-system list is cached process-wide; a new directory starts without one.
        GameSystemService::invalidateDownloadedGameSystems();
    }
    ~ScopedDataDirectory() {
        GameSystemService::invalidateDownloadedGameSystems();
        AppDataDirectory::shared().reset();
        AppDataDirectory::shared().installPlatformResolver();
    }
    QString path() const { return dir_.path(); }
    QString filePath(const QString& relative) const { return dir_.path() + "/" + relative; }

private:
    QTemporaryDir dir_;
};

// Collects log lines while it lives.
class CapturedLog {
public:
    CapturedLog()
        : sink_([this](LogLevel, std::string_view line) {
              std::lock_guard guard(mutex_);
              lines_.emplace_back(line);
          }) {}
    std::vector<std::string> lines() const {
        std::lock_guard guard(mutex_);
        return lines_;
    }
    bool contains(const std::string& part) const {
        for (const auto& line : lines())
            if (line.find(part) != std::string::npos) return true;
        return false;
    }

private:
    mutable std::mutex mutex_;
    std::vector<std::string> lines_;
    ScopedLogSink sink_;
};

}  // namespace tallyhorn::test
