#pragma once

#include <QtCore/QString>

#include <functional>
#include <optional>

namespace tallyhorn {

// The program's own version information, as the build sets it.
struct AppVersionInfo {
    QString appName;      // "Tallyhorn"
    QString packageName;  // the program's package id
    QString version;      // "1.2.3"
    QString buildNumber;  // the build's number within its version

    // The running program's information; fails (std::runtime_error) when the build carries none.
    static AppVersionInfo current();
};

// Facts about the machine that support reports carry.
class PlatformInfo {
public:
    // The operating system's short name: "windows", "linux" or "macos".
    static QString platformName();
    // The operating system's version text (product name and kernel version).
    static QString osVersion();
    static QString hostName();
    static int processorCount();
    // The folder of the running executable (where an earlier updater left its logs).
    static QString programFolder();
};

// Where the version information comes from: the build's, or what a test puts in its place (a
// source that throws stands for a lookup that fails).
class AppVersionSource {
public:
    using Source = std::function<AppVersionInfo()>;
    static AppVersionInfo read();
    // Replaces the source for the process; an empty function goes back to the build's.
    static void set(Source source);
};

}  // namespace tallyhorn
