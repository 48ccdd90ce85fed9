#pragma once

#include <QtCore/QString>

#include <chrono>
#include <functional>
#include <map>
#include <string>

namespace tallyhorn {

class KeyValueStore;

// What the self-updater needs of the operating system, in one place: the running executable and
// its version, starting the new build and ending this one, moving files, waiting between retries,
// the environment, and where the note of a moved installation is kept (a per-user store; on
// Windows the same values live in the registry). Every member has a working default; tests
// replace single members to watch a launch or to make a move fail, then call reset().
struct UpdatePlatform {
    // The running executable's full path.
    std::function<QString()> executablePath;
    // The program's version as the build states it; empty when it is not known.
    std::function<QString()> applicationVersion;
    // Starts `program` with no arguments in `workingFolder`, detached from this process; false
    // when it could not be started.
    std::function<bool(const QString& program, const QString& workingFolder)> launchDetached;
    // Ends the program with the exit code.
    std::function<void(int code)> exitProcess;
    // Renames a file, replacing nothing; throws std::filesystem::filesystem_error.
    std::function<void(const QString& from, const QString& to)> moveFile;
    // Waits before a retry.
    std::function<void(std::chrono::milliseconds)> pause;
    // The process environment.
    std::function<std::map<std::string, std::string>()> environment;
    // Where the install note lives (null: the registered key-value store).
    KeyValueStore* installNotes = nullptr;

    // The package name's platform part: "windows" on Windows, "linux" elsewhere.
    static QString packagePlatform();

    static UpdatePlatform& shared();
    // Back to the defaults (tests).
    static void reset();
    KeyValueStore& notes() const;
};

}  // namespace tallyhorn
