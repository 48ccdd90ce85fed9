#pragma once

#include "app/util/future.h"

#include <QtCore/QString>
#include <QtCore/QUrl>

#include <functional>
#include <optional>

namespace tallyhorn {

// The outcome of one release check.
struct UpdateCheckResult {
    QString currentVersion;  // the running version padded to four parts; empty when the check failed
    QString latestVersion;   // the trimmed text of the release file; empty when it was not read
    bool updateAvailable = false;  // the release is newer than the running version
};

// Progress of a running update: a status text and a fraction between 0 and 1 (none: unknown).
using UpdateProgress = std::function<void(const QString& text, std::optional<double> fraction)>;

// The release check and the drivers of the self-updater. Static operations without state.
class UpdateService {
public:
    // Reads "latest-version.txt" of the release repository and compares it with the running
    // version. Never fails: an HTTP status other than 200 leaves the latest version empty, any
    // error leaves both empty; neither reports an update.
    static Future<UpdateCheckResult> checkForUpdates();

    // Whether `latest` is newer than `current`: parts compared as numbers, anything from "+" on
    // ignored, non-digits dropped, missing parts counting as 0.
    static bool isNewerVersion(const QString& latest, const QString& current);
    // A three-part version with ".0" appended; other versions as they are.
    static QString padVersion(const QString& version);

    // Addresses of the release repository (account and hosts are settings: see the .cpp).
    static QUrl latestVersionUrl();
    static QUrl packageUrl(const QString& version);
    // The SHA-256 digest published beside the package: the package's address with ".sha256".
    static QUrl digestUrl(const QString& version);
    static QUrl releasesPageUrl();
    static QUrl patchNotesUrl();

    // Updates the program folder in place, starts the new build and ends this process (code 0).
    // Fails with InstallFolderBlockedException when the folder refused a write, else with the
    // error itself; the installed version is then unchanged.
    static Future<void> startWindowsUpdate(QString version, UpdateProgress onProgress);
    // Installs the version in the relocation target instead, notes the move, starts the moved
    // build and ends this process. Fails like startWindowsUpdate (blocked: the target).
    static Future<void> startRelocatedWindowsUpdate(QString version, UpdateProgress onProgress);
    // Downloads the package into the staging folder, checks its published digest, unpacks it
    // into "app" there and makes sure it holds the executable; gives the "app" folder.
    static Future<QString> downloadAndStage(QString stagingFolder, QUrl address, QString executableName, UpdateProgress onProgress);

    // The folder to move to, or none when there is none or it is the program folder itself.
    static std::optional<QString> windowsRelocationTarget();
    // Records one value of the install note ("InstallDir", "MovedFrom", "CreateStartMenuShortcut");
    // never fails (a failure is logged).
    static void regAdd(const QString& name, const QString& type, const QString& data);
    // The folder the program was moved away from, removed from the note so that it is told once.
    // Never fails.
    static Future<std::optional<QString>> takeWindowsMovedFrom();
    // Removes what earlier updates left in the program folder. Never fails.
    static Future<void> cleanupAfterUpdate();

    // Key of an install-note value in the per-user store.
    static std::string installNoteKey(const QString& name);
};

}  // namespace tallyhorn
