/*
 * Finds the application-data directory once and builds file paths below it. A resolver has to be
 * set first, through setResolver or installPlatformResolver; path() then calls it, keeps the
 * answer and serves later calls from that copy. One mutex guards the resolver, the kept answer and
 * the sleep hook, but it is not held while the resolver runs or the retry waits.
 */
#include "app/util/app_data_directory.h"

#include "app/util/error_text.h"
#include "core/util/log.h"

#include <QtCore/QDir>
#include <QtCore/QStandardPaths>

#include <exception>
#include <stdexcept>
#include <thread>

namespace tallyhorn {

AppDataDirectory& AppDataDirectory::shared() {
    // Never destroyed: the last write of an exit past main (ShutdownGuard) runs after the statics
    // made later than its hook are gone, and it writes into this directory.
    static AppDataDirectory* directory = new AppDataDirectory;
    return *directory;
}

void AppDataDirectory::setResolver(Resolver resolver) {
    std::lock_guard guard(mutex_);
    // Once path() has kept a directory, a new resolver is not asked; call reset() first, since it
    // also drops the resolver.
    resolver_ = std::move(resolver);
}

bool AppDataDirectory::hasResolver() const {
    std::lock_guard guard(mutex_);
    return static_cast<bool>(resolver_);
}

void AppDataDirectory::installPlatformResolver() {
    std::lock_guard guard(mutex_);
    if (!resolver_) resolver_ = &AppDataDirectory::platformDirectory;
}

QString AppDataDirectory::platformDirectory() {
    QString dir = qEnvironmentVariable(environmentVariable);
    // A variable set to an empty text counts as unset.
    if (dir.isEmpty()) dir = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    if (dir.isEmpty()) throw std::runtime_error("the platform gives no application-data location");
    if (!QDir().mkpath(dir)) throw std::runtime_error("cannot create " + dir.toStdString());
    return QDir::cleanPath(dir);
}

QString AppDataDirectory::path() {
    Resolver resolver;
    Sleep sleep;
    {
        std::lock_guard guard(mutex_);
        if (cached_) return *cached_;
        if (!resolver_)
            throw std::logic_error(
                "appDataDirectoryResolver not installed - call installPathProviderStorageResolver() (app) or "
                "set an explicit resolver (headless) before file operations");
        // Copied so that the calls below run unlocked: std::mutex is not recursive, and a resolver
        // that came back to this object would deadlock.
        resolver = resolver_;
        sleep = sleep_;
    }
    QString dir;
    try {
        dir = resolver();
    } catch (...) {
        Log::error("Error getting app data directory: " + describeCurrentError());
        Log::debug("Retrying in 500ms...");
        const auto wait = std::chrono::milliseconds(500);
        if (sleep)
            sleep(wait);
        else
            std::this_thread::sleep_for(wait);
        try {
            dir = resolver();
        } catch (...) {
            const std::string second = describeCurrentError();
            Log::error("Retry failed: " + second);
            throw std::runtime_error(
                "Failed to get application directory after retry. This may be a platform channel issue. Error: " +
                second);
        }
    }
    std::lock_guard guard(mutex_);
    // Two threads may both have resolved by now; the first to store wins and both return its
    // directory.
    if (!cached_) cached_ = dir;
    return *cached_;
}

QString AppDataDirectory::filePath(const QString& relative) { return path() + QLatin1Char('/') + relative; }

void AppDataDirectory::reset() {
    std::lock_guard guard(mutex_);
    // sleep_ stays as it is, so a replaced sleep outlives the reset.
    resolver_ = nullptr;
    cached_.reset();
}

void AppDataDirectory::setSleep(Sleep sleep) {
    std::lock_guard guard(mutex_);
    sleep_ = std::move(sleep);
}

}  // namespace tallyhorn
