/*
 * Supplies the program's version details and a few facts about the machine it runs on.
 * AppVersionSource::read calls the replacement source if one is set and otherwise falls back to
 * AppVersionInfo::current. The replacement sits in one process-wide variable, so a set() changes
 * the reads that follow it until an empty function is set.
 */
#include "app/logs/platform_info.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QSysInfo>
#include <QtCore/QThread>

#include <stdexcept>

#ifndef TALLYHORN_VERSION
#define TALLYHORN_VERSION ""
#endif
#ifndef TALLYHORN_BUILD_NUMBER
#define TALLYHORN_BUILD_NUMBER ""
#endif

namespace tallyhorn {
namespace {

// The local static is built on the first call, so set() works even from another file's static
// initializer.
AppVersionSource::Source& overridden() {
    static AppVersionSource::Source source;
    return source;
}

}  // namespace

AppVersionInfo AppVersionInfo::current() {
    AppVersionInfo info;
    info.appName = QStringLiteral("Tallyhorn");
    info.packageName = QStringLiteral("tallyhorn");
    // A version set on the application object (packaging) wins over the one compiled in.
    const QString set = QCoreApplication::applicationVersion();
    info.version = set.isEmpty() ? QStringLiteral(TALLYHORN_VERSION) : set;
    info.buildNumber = QStringLiteral(TALLYHORN_BUILD_NUMBER);
    // Reached when neither the application object nor the build gives a version; an empty build
    // number passes.
    if (info.version.isEmpty()) throw std::runtime_error("the build carries no version information");
    return info;
}

AppVersionInfo AppVersionSource::read() {
    if (overridden()) return overridden()();
    return AppVersionInfo::current();
}

void AppVersionSource::set(Source source) { overridden() = std::move(source); }

QString PlatformInfo::platformName() {
#if defined(Q_OS_WIN)
    return QStringLiteral("windows");
#elif defined(Q_OS_MACOS)
    return QStringLiteral("macos");
#else
    return QStringLiteral("linux");
#endif
}

QString PlatformInfo::osVersion() {
    return QSysInfo::prettyProductName() + QStringLiteral(" (") + QSysInfo::kernelType() + QLatin1Char(' ') +
           QSysInfo::kernelVersion() + QLatin1Char(')');
}

QString PlatformInfo::hostName() { return QSysInfo::machineHostName(); }

int PlatformInfo::processorCount() { return QThread::idealThreadCount(); }

QString PlatformInfo::programFolder() { return QCoreApplication::applicationDirPath(); }

}  // namespace tallyhorn
