/*
 * Supplies the working defaults behind the updater's operating-system calls and the one shared
 * instance that holds them. Callers reach the members through shared(), so a member replaced there
 * takes effect for every later call through it.
 */
#include "app/update/update_platform.h"

#include "app/settings/key_value_store.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QProcess>
#include <QtCore/QProcessEnvironment>

#include <filesystem>
#include <thread>

namespace tallyhorn {
namespace {

UpdatePlatform defaults() {
    UpdatePlatform platform;
    platform.executablePath = [] { return QCoreApplication::applicationFilePath(); };
    platform.applicationVersion = [] { return QCoreApplication::applicationVersion(); };
    platform.launchDetached = [](const QString& program, const QString& workingFolder) {
        // An argument list, never a shell.
        return QProcess::startDetached(program, {}, workingFolder);
    };
    // Only asks the event loop to end and then returns, so statements after a call to it still
    // run.
    platform.exitProcess = [](int code) { QCoreApplication::exit(code); };
    platform.moveFile = [](const QString& from, const QString& to) {
        std::filesystem::rename(std::filesystem::path(from.toStdString()), std::filesystem::path(to.toStdString()));
    };
    platform.pause = [](std::chrono::milliseconds wait) { std::this_thread::sleep_for(wait); };
    platform.environment = [] {
        std::map<std::string, std::string> values;
        const QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        for (const QString& key : environment.keys()) values[key.toStdString()] = environment.value(key).toStdString();
        return values;
    };
    return platform;
}

}  // namespace

QString UpdatePlatform::packagePlatform() {
#ifdef Q_OS_WIN
    return QStringLiteral("windows");
#else
    return QStringLiteral("linux");
#endif
}

UpdatePlatform& UpdatePlatform::shared() {
    // Built on the first call and kept until the process ends. Later changes to its members are
    // not locked.
    static UpdatePlatform platform = defaults();
    return platform;
}

// Assigns into the existing object, so references taken earlier from shared() stay valid;
// installNotes becomes null again as well.
void UpdatePlatform::reset() { shared() = defaults(); }

KeyValueStore& UpdatePlatform::notes() const { return installNotes ? *installNotes : KeyValueStore::to(); }

}  // namespace tallyhorn
