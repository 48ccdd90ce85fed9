/*
 * Checks for a newer release, then fetches, verifies and installs its package, either over the
 * running program or in a per-user folder. Both drivers go through downloadAndStage, which hands
 * back a folder of unpacked files only after the package matched its published digest. One then
 * swaps those files in place; the other places them in the new folder and notes the move. Both
 * start the new build before they ask this process to exit. Later, takeWindowsMovedFrom hands out
 * the noted old folder once, and cleanupAfterUpdate clears what an update left in the program
 * folder.
 */
#include "app/update/update_service.h"

#include "app/gamedata/game_data_endpoints.h"
#include "app/gamedata/game_data_error.h"
#include "app/gamedata/http_client.h"
#include "app/settings/key_value_store.h"
#include "core/util/log.h"
#include "app/update/desktop_self_updater.h"
#include "app/update/release_files.h"
#include "app/update/update_platform.h"
#include "app/util/error_text.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QTimer>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <stdexcept>

namespace tallyhorn {
namespace fs = std::filesystem;

namespace {

// Serves as both the head and the idle timeout of a small-file request; the total limit below
// still ends a transfer that keeps trickling.
constexpr std::chrono::seconds kConnectTimeout{30};
// The version and digest files are a line each: a host that stalls or sends more is cut off.
constexpr std::chrono::seconds kSmallFileTotal{60};
constexpr qint64 kSmallFileBytes = 64 * 1024;

// A request for one of the release's small text files.
HttpClient::Request smallFileRequest(QUrl address) {
    HttpClient::Request request;
    request.url = std::move(address);
    request.headTimeout = kConnectTimeout;
    request.idleTimeout = kConnectTimeout;
    request.totalTimeout = kSmallFileTotal;
    request.maxBodyBytes = kSmallFileBytes;
    request.followRedirects = true;
    return request;
}

// Reads a base address from the environment; unset, empty and blank values all give the fallback.
// Trailing slashes go from either one, so "host//" becomes "host" and callers can append "/"
// without doubling it.
QString fromEnvironment(const char* variable, const QString& fallback) {
    QString value = qEnvironmentVariable(variable).trimmed();
    if (value.isEmpty()) value = fallback;
    while (value.endsWith('/')) value.chop(1);
    return value;
}

// The release repository under the configured account.
QString repositoryPath() { return GameDataEndpoints::releaseAccount() + QStringLiteral("/Tallyhorn-Releases"); }

// Release pages and assets: GitHub's web host, movable with TALLYHORN_RELEASE_DOWNLOAD_BASE.
QString downloadBase() { return fromEnvironment("TALLYHORN_RELEASE_DOWNLOAD_BASE", GameDataEndpoints::githubWebRoot()); }

// Errors are dropped because this also runs while a failure is being handled, and that first
// failure is the one to report. A folder that does not exist is no error.
void removeQuietly(const QString& folder) {
    std::error_code ignored;
    fs::remove_all(fs::path(folder.toStdString()), ignored);
}

// Compares the absolute, cleaned texts, so "/opt/x/../app" equals "/opt/app". Links are not
// resolved: two names for one folder through a link count as different.
bool samePath(const QString& a, const QString& b) {
    const QString left = QDir::cleanPath(QDir(a).absolutePath());
    const QString right = QDir::cleanPath(QDir(b).absolutePath());
#ifdef Q_OS_WIN
    return left.compare(right, Qt::CaseInsensitive) == 0;
#else
    return left == right;
#endif
}

// The digest published beside the package. A release without one is not installed.
Future<QByteArray> fetchDigest(QUrl address) {
    auto client = std::make_shared<HttpClient>();
    Future<HttpResponse> pending = client->send(smallFileRequest(std::move(address)));
    const HttpResponse response = co_await pending;
    // Closed before the checks below, since each of them may throw.
    client->close();
    if (response.status != 200)
        throw UpdateIntegrityError("No SHA-256 digest is published for this update (HTTP " + std::to_string(response.status) +
                                   "), so it was not installed");
    // The digest comes back in lower case, which matters because downloadAndStage compares it byte
    // for byte.
    const std::optional<QByteArray> digest = readReleaseDigestFile(response.body);
    if (!digest) throw UpdateIntegrityError("The SHA-256 digest published for this update cannot be read, so it was not installed");
    co_return *digest;
}

}  // namespace

// ---- Addresses ---------------------------------------------------------------------------------

QUrl UpdateService::latestVersionUrl() {
    return QUrl(GameDataEndpoints::githubRawBase() + "/" + repositoryPath() + "/main/latest-version.txt");
}

QUrl UpdateService::packageUrl(const QString& version) {
    // Throws std::invalid_argument for text that is not fit for an address. Both drivers build the
    // address before their try block, so a bad version ends them before any folder is touched.
    // Version 1.4.0 on Linux gives ".../releases/download/v1.4.0/Tallyhorn-1.4.0-linux.zip".
    const QString v = checkedReleaseVersion(version);
    return QUrl(downloadBase() + "/" + repositoryPath() + "/releases/download/v" + v + "/Tallyhorn-" + v + "-" +
                UpdatePlatform::packagePlatform() + ".zip");
}

QUrl UpdateService::digestUrl(const QString& version) {
    return QUrl(packageUrl(version).toString() + QStringLiteral(".sha256"));
}

QUrl UpdateService::releasesPageUrl() { return QUrl(downloadBase() + "/" + repositoryPath() + "/releases/latest"); }

QUrl UpdateService::patchNotesUrl() {
    // The maker's project site: TALLYHORN_PATCH_NOTES_BASE.
    return QUrl(fromEnvironment("TALLYHORN_PATCH_NOTES_BASE", QStringLiteral("https://tallyhorn.app")) +
                QStringLiteral("/projects/tallyhorn?tab=devlogs"));
}

// ---- Versions ----------------------------------------------------------------------------------

QString UpdateService::padVersion(const QString& version) { return paddedReleaseVersion(version); }

bool UpdateService::isNewerVersion(const QString& latest, const QString& current) {
    return isNewerReleaseVersion(latest, current);
}

// ---- The check ---------------------------------------------------------------------------------

Future<UpdateCheckResult> UpdateService::checkForUpdates() {
    // Failures do not reach the caller as exceptions: they are logged and answered with a default
    // result.
    UpdateCheckResult result;
    auto client = std::make_shared<HttpClient>();
    std::exception_ptr failure;
    try {
        const QString version = UpdatePlatform::shared().applicationVersion().trimmed();
        if (version.isEmpty()) throw std::runtime_error("The program's version is not known");
        const QString current = padVersion(version);
        Future<HttpResponse> pending = client->send(smallFileRequest(latestVersionUrl()));
        const HttpResponse response = co_await pending;
        result.currentVersion = current;
        // Another status is not treated as a failure: the result then carries the current version
        // alone, and nothing is logged.
        if (response.status == 200) {
            result.latestVersion = readReleaseVersionFile(response.body);
            result.updateAvailable = isNewerVersion(result.latestVersion, current);
            const UpdateCheckResult logged = result;
            Log::debug("Desktop update check: current=" + logged.currentVersion.toStdString() + ", latest=" +
                       logged.latestVersion.toStdString() + ", updateAvailable=" + (logged.updateAvailable ? "true" : "false"));
        }
    } catch (...) {
        failure = std::current_exception();
    }
    // Placed after the try block so that the client is closed on success and on failure alike.
    client->close();
    if (failure) {
        Log::warning("Desktop update check failed: " + describeError(failure));
        // The failure may have come after currentVersion was filled in, for instance from a body
        // that is not UTF-8, so the half-filled result is replaced as a whole.
        result = UpdateCheckResult();
    }
    co_return result;
}

// ---- The drivers -------------------------------------------------------------------------------

Future<QString> UpdateService::downloadAndStage(QString stagingFolder, QUrl address, QString executableName,
                                                UpdateProgress onProgress) {
    // Starts from an empty folder, because every file found under "app" later goes into the
    // installation, and leftovers of an interrupted run would go with it. Creating the folder also
    // brings out a refused write before anything is downloaded.
    const fs::path staging(stagingFolder.toStdString());
    if (fs::exists(staging)) fs::remove_all(staging);
    fs::create_directories(staging);
    // The digest first: a release that publishes none is not even downloaded.
    Future<QByteArray> digest = fetchDigest(QUrl(address.toString() + QStringLiteral(".sha256")));
    const QByteArray expected = co_await digest;
    const QString zip = stagingFolder + QStringLiteral("/update.zip");
    // Holds its own copy of the callback, which may be empty. A missing fraction is passed on as
    // it is, for a download whose length is not known.
    DesktopSelfUpdater::FractionCallback fraction = [onProgress](std::optional<double> value) {
        if (onProgress) onProgress(QStringLiteral("Downloading update..."), value);
    };
    Future<QByteArray> downloading = DesktopSelfUpdater::download(address, zip, fraction);
    const QByteArray actual = co_await downloading;
    // Must stay ahead of the unpacking: the zip is opened only once its digest equals the
    // published one.
    if (actual != expected) {
        QFile::remove(zip);
        throw UpdateIntegrityError("The downloaded update does not match its published SHA-256 digest (got " + actual.toStdString() +
                                   ", published " + expected.toStdString() + "), so it was not installed");
    }
    Log::info("Update package verified: SHA-256 " + actual.toStdString());
    if (onProgress) onProgress(QStringLiteral("Installing update..."), std::nullopt);
    const QString app = stagingFolder + QStringLiteral("/app");
    Future<int> unpacking = DesktopSelfUpdater::extractZip(zip, app);
    const int files = co_await unpacking;
    // The package must hold a program under the same file name as the running one, since the
    // drivers launch that name. A copy whose program file was renamed therefore stops here, with
    // the installation still unchanged.
    QFile executable(app + "/" + executableName);
    if (!QFileInfo(executable.fileName()).isFile()) throw std::runtime_error("Update package is missing " + executableName.toStdString());
    // Packages made on Windows carry no execute bits.
    executable.setPermissions(executable.permissions() | QFileDevice::ExeOwner | QFileDevice::ExeUser);
    Log::info("Windows update staged: " + std::to_string(files) + " files");
    co_return app;
}

Future<void> UpdateService::startWindowsUpdate(QString version, UpdateProgress onProgress) {
    UpdatePlatform& platform = UpdatePlatform::shared();
    const QString executable = platform.executablePath();
    const QFileInfo info(executable);
    const QString programFolder = info.absolutePath();
    // Staging inside the program folder means that a folder which refuses writes fails at the
    // first step, and that staged files normally sit on the same volume as their targets, where a
    // rename is enough.
    const QString staging = programFolder + QStringLiteral("/.th-update");
    const QUrl address = packageUrl(version);
    Log::info("Starting Windows update to " + version.toStdString());
    std::exception_ptr failure;
    try {
        Future<QString> staged = downloadAndStage(staging, address, info.fileName(), onProgress);
        const QString app = co_await staged;
        // Puts the old files back itself when it fails, so the handling below has only the staging
        // folder to remove.
        const int placed = DesktopSelfUpdater::swapIntoInstall(programFolder, app);
        Log::info("Windows update installed: " + std::to_string(placed) + " swapped");
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        Log::error("Windows update failed\nError: " + describeError(failure));
        removeQuietly(staging);
        // A refused write in the program folder gets its own exception type, with the original
        // error kept as its cause, so that the dialogs can offer the move. Any other failure goes
        // on unchanged.
        if (isInstallWriteBlocked(failure, programFolder)) throw InstallFolderBlockedException(programFolder, failure);
        std::rethrow_exception(failure);
    }
    // The path is the old one, but the swap has put the new program there. A failed launch does
    // not undo the update; this process stays open and the caller gets the message.
    if (!platform.launchDetached(executable, programFolder))
        throw std::runtime_error("The update is installed, but the new build could not be started. Please start Tallyhorn again.");
    Log::info("Updated build launched, exiting application");
    platform.exitProcess(0);
}

Future<void> UpdateService::startRelocatedWindowsUpdate(QString version, UpdateProgress onProgress) {
    const std::optional<QString> target = windowsRelocationTarget();
    // Callers should ask windowsRelocationTarget() first: there is no target when the environment
    // names none or when the program already runs from it.
    if (!target) throw std::logic_error("No location to move the install to");
    UpdatePlatform& platform = UpdatePlatform::shared();
    const QFileInfo info(platform.executablePath());
    const QString fileName = info.fileName();
    const QString oldFolder = info.absolutePath();
    // The suffix is appended without a slash, so staging lies beside the target, as
    // "Tallyhorn.th-update" next to "Tallyhorn". The target itself stays untouched until the
    // package has been verified and unpacked.
    const QString staging = *target + QStringLiteral(".th-update");
    const QUrl address = packageUrl(version);
    Log::info("Moving the Windows install to " + target->toStdString() + " and updating to " + version.toStdString());
    std::exception_ptr failure;
    try {
        Future<QString> staged = downloadAndStage(staging, address, fileName, onProgress);
        const QString app = co_await staged;
        DesktopSelfUpdater::installInto(app, *target);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        Log::error("Moving the Windows install failed\nError: " + describeError(failure));
        removeQuietly(staging);
        if (isInstallWriteBlocked(failure, *target)) throw InstallFolderBlockedException(*target, failure);
        std::rethrow_exception(failure);
    }
    // Still holds update.zip after a successful install. It has to go here, because the later
    // clean-up works on the program folder and this one lies outside it.
    removeQuietly(staging);
    // Written only once the files are in place, so that no note points to a failed move, and
    // before the launch, so that the new build can find them. A note that cannot be stored is
    // logged and does not stop the move.
    regAdd(QStringLiteral("InstallDir"), QStringLiteral("REG_SZ"), *target);
    regAdd(QStringLiteral("MovedFrom"), QStringLiteral("REG_SZ"), oldFolder);
    regAdd(QStringLiteral("CreateStartMenuShortcut"), QStringLiteral("REG_DWORD"), QStringLiteral("1"));
    if (!platform.launchDetached(*target + "/" + fileName, *target))
        throw std::runtime_error("The update is installed in " + target->toStdString() +
                                 ", but it could not be started. Please start Tallyhorn from there.");
    Log::info("Moved build launched, exiting application");
    platform.exitProcess(0);
}

// ---- Relocation and the install note -----------------------------------------------------------

std::optional<QString> UpdateService::windowsRelocationTarget() {
    // Gives nothing when the program already runs from the target, since the move would then have
    // the same folder as source and destination.
    const std::optional<QString> target = DesktopSelfUpdater::relocationTargetPath(UpdatePlatform::shared().environment());
    if (!target) return std::nullopt;
    const QString programFolder = QFileInfo(UpdatePlatform::shared().executablePath()).absolutePath();
    if (samePath(*target, programFolder)) return std::nullopt;
    return target;
}

// regAdd and takeWindowsMovedFrom both build their keys here, so "MovedFrom" is written and read
// as "installNote.MovedFrom".
std::string UpdateService::installNoteKey(const QString& name) { return "installNote." + name.toStdString(); }

void UpdateService::regAdd(const QString& name, const QString& type, const QString& data) {
    (void)type;  // the per-user store keeps texts; the number 1 is kept as "1"
    // Swallows store errors: by now the new installation is in place, and a lost note must not
    // turn that into a failed update.
    try {
        UpdatePlatform::shared().notes().setString(installNoteKey(name), data.toStdString());
    } catch (...) {
        Log::warning("Registry write " + name.toStdString() + " failed: " + describeCurrentError());
    }
}

Future<std::optional<QString>> UpdateService::takeWindowsMovedFrom() {
    std::optional<QString> movedFrom;
    try {
        KeyValueStore& notes = UpdatePlatform::shared().notes();
        const std::string key = installNoteKey(QStringLiteral("MovedFrom"));
        const std::optional<std::string> value = notes.getString(key);
        // Removed as soon as it is read, so a second call finds nothing, and a blank note is
        // cleared too. If the removal throws, the caller gets no folder.
        notes.remove(key);
        if (value) {
            const QString text = QString::fromStdString(*value).trimmed();
            if (!text.isEmpty()) movedFrom = text;
        }
    } catch (...) {
        Log::warning("Could not read the moved-install note: " + describeCurrentError());
        movedFrom.reset();
    }
    // The work is already done at this point; the future is complete when it is returned.
    return Future<std::optional<QString>>::ready(movedFrom);
}

Future<void> UpdateService::cleanupAfterUpdate() {
    Promise<void> done;
    // On a later turn, so that start-up goes on at once.
    QTimer::singleShot(0, [done]() mutable {
        try {
            DesktopSelfUpdater::cleanupLeftovers(QFileInfo(UpdatePlatform::shared().executablePath()).absolutePath());
        } catch (...) {
            Log::warning("Update cleanup could not scan install folder: " + describeCurrentError());
        }
        // Outside the try block, so the future also completes when the clean-up failed; that
        // failure shows only in the log.
        done.setValue();
    });
    return done.future();
}

}  // namespace tallyhorn
