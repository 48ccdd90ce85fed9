#pragma once

#include "app/util/future.h"

#include <QtCore/QByteArray>
#include <QtCore/QString>
#include <QtCore/QUrl>

#include <chrono>
#include <exception>
#include <functional>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace tallyhorn {

// The operating system refused a write inside the program folder (no rights there, or a
// protected folder). The dialogs answer it with the offer to move the installation.
class InstallFolderBlockedException : public std::runtime_error {
public:
    InstallFolderBlockedException(QString installDir, std::exception_ptr cause);

    QString installDir;         // the folder that refused the write
    std::exception_ptr cause;   // the refused file-system error
};

// A downloaded package whose SHA-256 digest differs from the one published beside it, or for
// which no digest is published. Nothing of such a package is unpacked or run.
class UpdateIntegrityError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Whether `error` is a file-system error of a refused write (not found, no access, read-only
// file system) on a path that is `folder` or lies inside it.
bool isInstallWriteBlocked(const std::exception_ptr& error, const QString& folder);

// Download, unpacking and the file-by-file swap of an update, with its rollback and the clean-up
// of what an update leaves behind. Static operations only; state lives on disk.
class DesktopSelfUpdater {
public:
    using FractionCallback = std::function<void(std::optional<double> fraction)>;

    // One replaced or added file of a swap.
    struct SwapOp {
        QString target;                 // the file's place in the installation
        std::optional<QString> backup;  // where the file that stood there went (target + ".thold")
        bool placed = false;            // the new file is in `target`
    };

    // Streams `address` to `destination` (through a temporary file beside it, renamed at the
    // end, so the destination is either whole or absent), reporting fractions at most once per
    // whole percent (no fraction when no length is announced). Fails with HttpError on a
    // refused address, a status other than 200, 30 s without a connection, 60 s without data, an
    // empty or short body, or a download not done within `totalLimit` however steadily bytes
    // trickle in; nothing is left behind on failure. Gives the body's SHA-256 in hex.
    static Future<QByteArray> download(QUrl address, QString destination, FractionCallback onFraction,
                                       std::chrono::milliseconds totalLimit = kDownloadTotalLimit);
    // The longest a package download may take (a package is tens of megabytes).
    static constexpr std::chrono::milliseconds kDownloadTotalLimit{30 * 60 * 1000};

    // The hex SHA-256 digest a ".sha256" file holds ("<hex>" or "<hex>  <file name>"); nothing
    // when the text holds no such digest.
    static std::optional<QByteArray> parseDigestFile(const QByteArray& text);

    // Unpacks a zip file into `targetFolder` on a background worker; gives the files written.
    static Future<int> extractZip(QString zipPath, QString targetFolder);
    // The same, here and now. Throws FormatError for an entry that would land outside the
    // folder (or on the folder itself), a link entry, or a package past the size limit; on any
    // failure the files it wrote are removed again.
    static int extractZipSync(const QString& zipPath, const QString& targetFolder, qint64 maxUnpackedBytes = kMaxUnpackedBytes);
    // The most a package may unpack to.
    static constexpr qint64 kMaxUnpackedBytes = 2LL * 1024 * 1024 * 1024;

    // Moves every staged file into the installation, keeping a backup of each file it replaces
    // until all are in place; on any failure puts everything back and rethrows. Gives the number
    // of files placed.
    static int swapIntoInstall(const QString& installFolder, const QString& stagedFolder);
    // Runs a file action up to five times, waiting 200, 400, 600 and 800 ms after the failed
    // attempts; only file-system errors are retried.
    static void retry(const std::function<void()>& action);
    // Undoes a swap, last operation first; counts what could not be restored.
    static void rollback(const std::vector<SwapOp>& operations);
    // Places a staged folder as `target`: file by file into a non-empty target, else by renaming.
    static void installInto(const QString& stagedFolder, const QString& target);

    // The folder of the user's own that an installation can move to: "Programs/Tallyhorn" under
    // LOCALAPPDATA on Windows; "programs/Tallyhorn" under XDG_DATA_HOME (or ~/.local/share)
    // elsewhere. Nothing when the variables are unset or empty.
    static std::optional<QString> relocationTargetPath(const std::map<std::string, std::string>& environment);

    // Removes the staging folder, the backups and the files of older updaters from the program
    // folder; never fails.
    static void cleanupLeftovers(const QString& programFolder);
};

}  // namespace tallyhorn
