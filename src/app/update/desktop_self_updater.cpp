/*
 * Fetches a release package, unpacks it and puts the result in the program's folder. A download is
 * streamed into a ".part" file and hashed on the way, and gets its final name once complete; its
 * digest is only reported, so comparing it is up to the caller. Unpacking writes into a separate
 * folder, and installInto then moves that folder into place or swaps it in file by file. During a
 * swap the old files wait as ".thold" backups, from which rollback restores them on failure.
 * Backups that cannot be deleted afterwards are left for cleanupLeftovers. No step starts the next
 * one, so the caller keeps the order.
 */
#include "app/update/desktop_self_updater.h"

#include "app/update/release_files.h"
#include "app/util/worker_thread.h"

#include "app/gamedata/game_data_endpoints.h"
#include "app/gamedata/game_data_error.h"
#include "core/util/log.h"
#include "app/update/update_platform.h"
#include "app/util/error_text.h"
#include "core/util/format_error.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QCryptographicHash>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QPointer>
#include <QtCore/QTimer>
#include <QtNetwork/QNetworkAccessManager>
#include <QtNetwork/QNetworkReply>
#include <QtNetwork/QNetworkRequest>

#include <archive.h>
#include <archive_entry.h>

#include <cerrno>
#include <filesystem>
#include <memory>
#include <system_error>
#include <thread>

namespace tallyhorn {
namespace fs = std::filesystem;

namespace {

fs::path pathOf(const QString& path) { return fs::path(path.toStdString()); }
QString textOf(const fs::path& path) { return QString::fromStdString(path.string()); }

// Whether `path` is `folder` or lies below it; both made absolute and normalised.
bool isWithin(const fs::path& path, const fs::path& folder) {
    // The comparison is on the text of the paths: ".." is folded without looking at the disk, so
    // neither path has to exist, and links are not resolved.
    const fs::path p = fs::absolute(path).lexically_normal();
    const fs::path f = fs::absolute(folder).lexically_normal();
    auto pi = p.begin();
    // Compares whole path elements, not characters: "/opt/app/x" is within "/opt/app", but
    // "/opt/apple" is not, since "apple" differs from "app". A path that ends before the folder
    // does is outside it.
    for (auto fi = f.begin(); fi != f.end(); ++fi, ++pi) {
        if (fi->empty()) continue;  // a trailing separator
        if (pi == p.end() || *pi != *fi) return false;
    }
    return true;
}

// "a/b/" as "a/b".
fs::path withoutTrailingSeparator(const fs::path& path) {
    // The root path "/" has no file name either, but is its own parent, so it is returned as it
    // is.
    return !path.has_filename() && path.has_parent_path() && path != path.root_path() ? path.parent_path() : path;
}

}  // namespace

// The base class is built before the members, so the message still reads the folder and the error
// before they are moved away.
InstallFolderBlockedException::InstallFolderBlockedException(QString folder, std::exception_ptr error)
    : std::runtime_error("Install folder not writable: " + folder.toStdString() + " (" + describeError(error) + ")"),
      installDir(std::move(folder)),
      cause(std::move(error)) {}

// True only for a filesystem_error whose code is one of the refusals below and which names a path
// in the folder. A null error, an empty folder name or any other exception type gives false, so a
// full disk, for example, does not count as a blocked folder.
bool isInstallWriteBlocked(const std::exception_ptr& error, const QString& folder) {
    if (!error || folder.isEmpty()) return false;
    try {
        std::rethrow_exception(error);
    } catch (const fs::filesystem_error& e) {
        const int code = e.code().value();
#ifdef Q_OS_WIN
        // File not found, path not found, access denied.
        const bool refused = code == 2 || code == 3 || code == 5;
#else
        // The same refusals here, and a read-only file system.
        const bool refused = code == ENOENT || code == EACCES || code == EPERM || code == EROFS;
#endif
        if (!refused) return false;
        const fs::path root = pathOf(folder);
        // A failed move names two paths, source and target, and either one lying in the folder is
        // enough.
        for (const fs::path& path : {e.path1(), e.path2()})
            if (!path.empty() && isWithin(path, root)) return true;
        return false;
    } catch (...) {
        return false;
    }
}

// ---- Download ----------------------------------------------------------------------------------

namespace {

// A release package is tens of megabytes; a host that sends far more is not sending one.
constexpr qint64 kMaxPackageBytes = qint64{1} << 30;

// One running download: its reply, file, hash and timers, alive until the reply finishes.
struct DownloadJob {
    Promise<QByteArray> promise;
    std::unique_ptr<QNetworkAccessManager> manager;
    QPointer<QNetworkReply> reply;
    QFile file;
    QString destination;
    QCryptographicHash hash{QCryptographicHash::Sha256};
    DesktopSelfUpdater::FractionCallback onFraction;
    // Stays empty when the server announces no length; then there is no percentage and no check
    // for a short download.
    std::optional<qint64> length;
    qint64 received = 0;
    // Starts below 0 so that the first percentage, even 0, counts as a change.
    int lastPercent = -1;
    // Set once the final answer's status is known, after any redirects. It also tells the two
    // timeout messages apart.
    bool headSeen = false;
    std::string failure;  // set when this side ended the exchange
    std::string address;
    QTimer timer;
    QTimer total;  // the whole download's limit, which no trickle of bytes restarts

    QString partPath() const { return destination + QStringLiteral(".part"); }

    // Closes the file before removing it, since Windows does not delete an open file, and settles
    // the promise last, when neither the partial nor the final file is in the way of another
    // attempt.
    void fail(const std::exception_ptr& error) {
        if (file.isOpen()) file.close();
        QFile::remove(partPath());
        QFile::remove(destination);
        promise.setError(error);
    }

    // Ends the exchange with this failure; the abort is queued, as a reply must not be aborted
    // from inside its own signals.
    void abortWith(std::string message) {
        // The first reason wins: a timeout that fires while an abort is still queued does not
        // replace it.
        if (failure.empty()) failure = std::move(message);
        if (reply) QMetaObject::invokeMethod(reply.data(), &QNetworkReply::abort, Qt::QueuedConnection);
    }

    // Runs from both metaDataChanged and onData, whichever comes first, and does its work once. It
    // leaves without a decision while there is no status yet, or while the status belongs to a
    // redirect that is being followed.
    void onHead() {
        if (headSeen || !reply) return;
        const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        if (!status.isValid()) return;
        const int code = status.toInt();
        if (code >= 300 && code < 400 && reply->attribute(QNetworkRequest::RedirectionTargetAttribute).isValid()) return;
        headSeen = true;
        // Only 200 carries the whole package; a 206, for example, would be a part of it. The file
        // is not opened here, so onData discards the body and onFinished reports this failure.
        if (code != 200) {
            // The answer is drained and dropped.
            failure = "Download failed (HTTP " + std::to_string(code) + ")";
            return;
        }
        const QVariant announced = reply->header(QNetworkRequest::ContentLengthHeader);
        if (announced.isValid() && announced.toLongLong() >= 0) length = announced.toLongLong();
        if (length && *length > kMaxPackageBytes) {
            abortWith("Download larger than " + std::to_string(kMaxPackageBytes) + " bytes");
            return;
        }
        // An announced length allows fractions from 0 on; without one the callback gets an empty
        // value, meaning the progress is unknown.
        if (length && *length > 0) onFraction(0.0);
        else onFraction(std::nullopt);
        file.setFileName(partPath());
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) abortWith("Cannot write " + partPath().toStdString() + ": " + file.errorString().toStdString());
        // From here on the limit is the time without data.
        timer.start(60000);
    }

    void onData() {
        if (!reply) return;
        onHead();
        // Read before the checks below, so that the body of a refused answer is taken out of the
        // reply's buffer as well.
        const QByteArray chunk = reply->readAll();
        if (!headSeen || !failure.empty() || !file.isOpen()) return;
        if (chunk.isEmpty()) return;
        timer.start(60000);
        if (file.write(chunk) != chunk.size()) {
            abortWith("Cannot write " + partPath().toStdString() + ": " + file.errorString().toStdString());
            return;
        }
        hash.addData(chunk);
        received += chunk.size();
        // Counts what really arrived, which also covers an answer that announced no length or too
        // small a one.
        if (received > kMaxPackageBytes) {
            abortWith("Download larger than " + std::to_string(kMaxPackageBytes) + " bytes");
            return;
        }
        if (length && *length > 0) {
            // Reports at most once for each whole percent: 512 of 2048 bytes gives 25 and the
            // fraction 0.25, and the next chunk is reported only if it reaches 26. The product
            // fits easily, as received is at most 2^30 here.
            const int percent = static_cast<int>(received * 100 / *length);
            if (percent != lastPercent) {
                lastPercent = percent;
                onFraction(static_cast<double>(received) / static_cast<double>(*length));
            }
        }
    }

    void onFinished() {
        timer.stop();
        total.stop();
        if (reply) {
            // Takes what is still buffered in the reply, before the totals are judged.
            onData();
            reply->deleteLater();
        }
        // Checked before the reply's own error, because an abort makes the reply report a
        // cancelled operation, which would hide the real reason.
        if (!failure.empty()) return fail(std::make_exception_ptr(HttpError(failure, address)));
        if (reply && reply->error() != QNetworkReply::NoError) {
            // A body that stops before its announced length is a short download, however the
            // connection ended.
            if (headSeen && length && received < *length)
                return fail(std::make_exception_ptr(HttpError("Download incomplete (" + std::to_string(received) + " of " +
                                                              std::to_string(*length) + " bytes)", address)));
            return fail(std::make_exception_ptr(HttpError(reply->errorString().toStdString(), address)));
        }
        if (!file.isOpen()) return fail(std::make_exception_ptr(HttpError("Downloaded file is empty", address)));
        // QFile buffers its writes, so a full disk may show only here; without this check a
        // cut-off file could be given the final name.
        if (!file.flush()) return fail(std::make_exception_ptr(HttpError("Cannot write " + partPath().toStdString(), address)));
        file.close();
        if (received == 0) return fail(std::make_exception_ptr(HttpError("Downloaded file is empty", address)));
        // Also catches a connection that ended without an error: 990 bytes of an announced 1000 is
        // a failure, and so is 1010.
        if (length && received != *length)
            return fail(std::make_exception_ptr(HttpError("Download incomplete (" + std::to_string(received) + " of " +
                                                          std::to_string(*length) + " bytes)", address)));
        std::error_code renamed;
        // The final name appears only now, so a file found under it has passed every check above.
        fs::rename(pathOf(partPath()), pathOf(destination), renamed);
        if (renamed)
            return fail(std::make_exception_ptr(fs::filesystem_error("Cannot place the download", pathOf(partPath()),
                                                                    pathOf(destination), renamed)));
        // The SHA-256 of all bytes written, as 64 lower-case hex digits; it was built chunk by
        // chunk, so the file is not read again.
        promise.setValue(hash.result().toHex());
    }
};

}  // namespace

// Returns at once; the transfer is driven by the reply's signals and the two timers, so the
// calling thread needs a running event loop. A refused address gives a failed future, not an
// exception.
Future<QByteArray> DesktopSelfUpdater::download(QUrl address, QString destination, FractionCallback onFraction,
                                                std::chrono::milliseconds totalLimit) {
    const std::string text = address.toString().toStdString();
    if (!GameDataEndpoints::isAllowedUrl(address))
        return Future<QByteArray>::failed(std::make_exception_ptr(
            HttpError("Refusing to fetch an address that is neither https nor loopback: " + text, text)));
    auto job = std::make_shared<DownloadJob>();
    job->address = text;
    job->destination = std::move(destination);
    // An empty callback is replaced by one that does nothing, so the job can call it without
    // asking.
    job->onFraction = onFraction ? std::move(onFraction) : [](std::optional<double>) {};
    job->manager = std::make_unique<QNetworkAccessManager>();
    // Under this policy Qt does not follow a redirect from https to plain http.
    job->manager->setRedirectPolicy(QNetworkRequest::NoLessSafeRedirectPolicy);
    // A package from an earlier run must not be taken for the result if this download fails.
    QFile::remove(job->destination);

    QNetworkRequest request(address);
    // The announced length must be the length of what arrives.
    request.setRawHeader("Accept-Encoding", "identity");
    job->reply = job->manager->get(request);
    // One timer serves two phases: 30 seconds for the answer to begin, then 60 seconds without
    // data, restarted by onHead and by each chunk in onData.
    job->timer.setSingleShot(true);
    DownloadJob* raw = job.get();
    // The handlers hold a plain pointer, as the finished handler below owns the job. With the
    // reply as context they are disconnected when it is destroyed.
    QObject::connect(&job->timer, &QTimer::timeout, job->reply, [raw] {
        raw->abortWith(raw->headSeen ? "Download timed out: no data for 60 seconds" : "Download timed out: no connection within 30 seconds");
    });
    job->timer.start(30000);
    job->total.setSingleShot(true);
    QObject::connect(&job->total, &QTimer::timeout, job->reply, [raw, totalLimit] {
        raw->abortWith("Download timed out: not complete within " + std::to_string(totalLimit.count() / 1000) + " seconds");
    });
    job->total.start(totalLimit);
    QObject::connect(job->reply, &QNetworkReply::metaDataChanged, job->reply, [raw] { raw->onHead(); });
    QObject::connect(job->reply, &QNetworkReply::readyRead, job->reply, [raw] { raw->onData(); });
    // The job lives until the reply has finished; the manager goes on the next turn.
    QObject::connect(job->reply, &QNetworkReply::finished, job->reply, [job]() mutable {
        job->onFinished();
        // The job owns the manager, the manager owns the reply, and the reply's connection owns
        // the job. Moving the job out breaks that circle. Letting it go here would destroy the
        // reply inside its own signal, hence the zero timer.
        auto keep = std::move(job);
        QTimer::singleShot(0, [keep] {});
    });
    return job->promise.future();
}

std::optional<QByteArray> DesktopSelfUpdater::parseDigestFile(const QByteArray& text) { return readReleaseDigestFile(text); }

// ---- Unpacking ---------------------------------------------------------------------------------

int DesktopSelfUpdater::extractZipSync(const QString& zipPath, const QString& targetFolder, qint64 maxUnpackedBytes) {
    // Returns the number of files written, without folders. The root is kept without a trailing
    // separator so that it can be compared with an entry's path below.
    const fs::path root = withoutTrailingSeparator(fs::absolute(pathOf(targetFolder)).lexically_normal());
    std::unique_ptr<archive, decltype(&archive_read_free)> reader(archive_read_new(), archive_read_free);
    archive_read_support_format_zip(reader.get());
    if (archive_read_open_filename(reader.get(), zipPath.toLocal8Bit().constData(), 64 * 1024) != ARCHIVE_OK)
        throw FormatError("Cannot read update archive: " + std::string(archive_error_string(reader.get()) ? archive_error_string(reader.get()) : "unknown error"));
    // What a refused package wrote (up to the size limit) does not stay behind.
    std::vector<fs::path> written;
    int files = 0;
    try {
        fs::create_directories(root);
        qint64 unpacked = 0;
        archive_entry* entry = nullptr;
        for (;;) {
            const int status = archive_read_next_header(reader.get(), &entry);
            if (status == ARCHIVE_EOF) break;
            // A warning from libarchive still leaves a usable entry; any other status ends the
            // unpacking.
            if (status != ARCHIVE_OK && status != ARCHIVE_WARN)
                throw FormatError("Cannot read update archive: " + std::string(archive_error_string(reader.get()) ? archive_error_string(reader.get()) : "unknown error"));
            const char* stored = archive_entry_pathname_utf8(entry);
            if (!stored) stored = archive_entry_pathname(entry);
            const std::string storedName = stored ? stored : "";
            QString name = QString::fromStdString(storedName);
            // Some packages store "a\\b.txt"; with one kind of separator the checks below see the
            // same path elements on each platform.
            name.replace('\\', '/');
            // A drive-letter name would be absolute on Windows; refuse it everywhere.
            const bool driveLetter = name.size() >= 2 && name[1] == ':';
            const fs::path joined = (root / pathOf(name)).lexically_normal();
            // With the root "/tmp/x", the name "../y" becomes "/tmp/y" and is refused as outside.
            // An empty name, "./" or "a/.." ends up at the root itself and is refused too, as it
            // names nothing inside it.
            if (driveLetter || name.startsWith('/') || !isWithin(joined, root) || withoutTrailingSeparator(joined) == root)
                throw FormatError("Unsafe path in update archive: " + storedName);
            const auto type = archive_entry_filetype(entry);
            if (type == AE_IFDIR) {
                fs::create_directories(joined);
                continue;
            }
            // A link could point anywhere; a package holds plain files only.
            if (type != AE_IFREG) throw FormatError("Unsafe entry in update archive: " + storedName);
            // An archive need not list a folder before the files in it.
            fs::create_directories(joined.parent_path());
            QFile out(textOf(joined));
            // Noted before the file is opened, so that one cut off halfway is removed as well.
            written.push_back(joined);
            if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate))
                throw fs::filesystem_error("Cannot write " + joined.string(), joined, std::make_error_code(std::errc::permission_denied));
            char buffer[64 * 1024];
            for (;;) {
                const la_ssize_t n = archive_read_data(reader.get(), buffer, sizeof buffer);
                if (n == 0) break;
                if (n < 0) throw FormatError("Cannot read update archive: " + std::string(archive_error_string(reader.get()) ? archive_error_string(reader.get()) : "unknown error"));
                // The sum runs over all entries and counts bytes actually unpacked, not the sizes
                // the archive states. Reaching the limit exactly is still allowed.
                unpacked += n;
                if (unpacked > maxUnpackedBytes) throw FormatError("Update archive unpacks to more than the allowed size");
                if (out.write(buffer, n) != n)
                    throw fs::filesystem_error("Cannot write " + joined.string(), joined, std::make_error_code(std::errc::io_error));
            }
            out.close();
            // Carries over the owner's execute bit, without which an unpacked program would not
            // start on Linux: 0755 has it, 0644 does not.
            if (archive_entry_perm(entry) & 0100) out.setPermissions(out.permissions() | QFileDevice::ExeOwner | QFileDevice::ExeUser);
            ++files;
        }
    } catch (...) {
        std::error_code ignored;
        // The output file was closed when the exception left the loop, so it can be deleted.
        // Created folders stay, and an error here is dropped in favour of the original one.
        for (const fs::path& path : written) fs::remove(path, ignored);
        throw;
    }
    return files;
}

Future<int> DesktopSelfUpdater::extractZip(QString zipPath, QString targetFolder) {
    // The paths are moved into the task because it may still run after this call has returned.
    return onWorkerThread<int>([zipPath = std::move(zipPath), targetFolder = std::move(targetFolder)] {
        return extractZipSync(zipPath, targetFolder);
    });
}

// ---- Swap --------------------------------------------------------------------------------------

void DesktopSelfUpdater::retry(const std::function<void()>& action) {
    // The pauses are 200, 400, 600 and 800 ms, so an action that keeps failing gives up after
    // about two seconds with its last error. Only filesystem errors are retried; the action must
    // be repeatable after a failed try.
    constexpr int attempts = 5;
    for (int attempt = 1;; ++attempt) {
        try {
            action();
            return;
        } catch (const fs::filesystem_error&) {
            if (attempt >= attempts) throw;
        }
        UpdatePlatform::shared().pause(std::chrono::milliseconds(200 * attempt));
    }
}

// Undoes the operations from last to first. A file that cannot be restored is counted and the rest
// are still tried, as stopping would leave more of the install mixed.
void DesktopSelfUpdater::rollback(const std::vector<SwapOp>& operations) {
    int unrestored = 0;
    for (auto it = operations.rbegin(); it != operations.rend(); ++it) {
        try {
            const fs::path target = pathOf(it->target);
            // The new file has to go before the backup can take its name back. symlink_status
            // looks at the link itself, so a link whose target is gone is still found.
            if (it->placed && fs::exists(fs::symlink_status(target))) fs::remove(target);
            if (it->backup && fs::exists(fs::symlink_status(pathOf(*it->backup)))) UpdatePlatform::shared().moveFile(*it->backup, it->target);
        } catch (...) {
            ++unrestored;
        }
    }
    if (unrestored > 0)
        Log::error("Update rollback: " + std::to_string(unrestored) + "/" + std::to_string(operations.size()) +
                              " files could not be restored");
}

// Replaces the installed files with the staged ones and returns how many were placed. Either all
// are moved or the operations so far are rolled back and the first error is thrown on. Installed
// files with no staged counterpart are left alone.
int DesktopSelfUpdater::swapIntoInstall(const QString& installFolder, const QString& stagedFolder) {
    const fs::path install = pathOf(installFolder);
    const fs::path staged = pathOf(stagedFolder);
    std::vector<fs::path> files;
    // The list is complete before the first move, since moving files out of a folder while
    // iterating over it would make the iteration unreliable.
    for (auto it = fs::recursive_directory_iterator(staged); it != fs::recursive_directory_iterator(); ++it)
        if (it->symlink_status().type() != fs::file_type::directory) files.push_back(it->path());
    std::vector<SwapOp> operations;
    try {
        for (const fs::path& file : files) {
            const fs::path target = install / fs::relative(file, staged);
            if (!fs::exists(target.parent_path())) fs::create_directories(target.parent_path());
            SwapOp op{textOf(target), std::nullopt, false};
            if (fs::exists(fs::symlink_status(target))) {
                // The ending is added to the full name, so "app.dll" becomes "app.dll.thold", and
                // "app.exe" and "app.dll" do not share a backup.
                const fs::path backup = fs::path(target).concat(".thold");
                if (fs::exists(fs::symlink_status(backup))) fs::remove(backup);
                // The old file is renamed, not overwritten: Windows lets a running program's file
                // be renamed but not replaced.
                retry([&] { UpdatePlatform::shared().moveFile(textOf(target), textOf(backup)); });
                op.backup = textOf(backup);
            }
            // Recorded between the two moves: if the second fails, rollback already knows the
            // backup. If the first fails, nothing is recorded, as the old file was not moved.
            operations.push_back(op);
            retry([&] { UpdatePlatform::shared().moveFile(textOf(file), textOf(target)); });
            operations.back().placed = true;
        }
    } catch (...) {
        const std::exception_ptr failure = std::current_exception();
        Log::error("Update swap failed after " + std::to_string(operations.size()) + "/" + std::to_string(files.size()) +
                   " files, rolling back\nError: " + describeError(failure));
        rollback(operations);
        std::rethrow_exception(failure);
    }
    // Backups go only after every file is in place, because until then rollback may need any of
    // them.
    for (const SwapOp& op : operations) {
        if (!op.backup) continue;
        std::error_code ignored;  // a backup in use (the running executable) stays for the next start
        fs::remove(pathOf(*op.backup), ignored);
    }
    return static_cast<int>(operations.size());
}

// Swaps file by file only where the target already has content; otherwise the staged folder
// becomes the target in a single move.
void DesktopSelfUpdater::installInto(const QString& stagedFolder, const QString& target) {
    const fs::path path = pathOf(target);
    if (fs::exists(path) && !fs::is_empty(path)) {
        swapIntoInstall(target, stagedFolder);
        return;
    }
    // An empty folder is removed first, so that the staged folder can take its name.
    if (fs::exists(path)) fs::remove(path);
    fs::create_directories(path.parent_path());
    UpdatePlatform::shared().moveFile(stagedFolder, target);
}

// Works out a per-user folder from the given variables, not from the process environment, and
// creates nothing. Empty when the variables it needs are missing.
std::optional<QString> DesktopSelfUpdater::relocationTargetPath(const std::map<std::string, std::string>& environment) {
    const auto value = [&](const char* name) -> QString {
        // A missing variable and one of only spaces both come out as empty text.
        auto it = environment.find(name);
        return it == environment.end() ? QString() : QString::fromStdString(it->second).trimmed();
    };
#ifdef Q_OS_WIN
    const QString local = value("LOCALAPPDATA");
    if (local.isEmpty()) return std::nullopt;
    return QDir::cleanPath(local + "/Programs/Tallyhorn");
#else
    QString dataHome = value("XDG_DATA_HOME");
    // With XDG_DATA_HOME unset and HOME as "/home/user", the result is
    // "/home/user/.local/share/programs/Tallyhorn".
    if (dataHome.isEmpty()) {
        const QString home = value("HOME");
        if (home.isEmpty()) return std::nullopt;
        dataHome = home + "/.local/share";
    }
    return QDir::cleanPath(dataHome + "/programs/Tallyhorn");
#endif
}

// Removes what earlier updates left in the program folder. Nothing filesystem-related is thrown
// on: a failed removal is counted, and a failed scan is logged and ends the cleanup with the rest
// still in place.
void DesktopSelfUpdater::cleanupLeftovers(const QString& programFolder) {
    const fs::path folder = pathOf(programFolder);
    int removed = 0, locked = 0;
    const auto removeItem = [&](const fs::path& path) {
        std::error_code error;
        fs::remove_all(path, error);
        // Looks again after removing, as the item counts as removed only when it is really gone.
        if (error || fs::exists(fs::symlink_status(path))) ++locked;
        else ++removed;
    };
    try {
        if (fs::exists(folder / ".th-update")) removeItem(folder / ".th-update");
        for (const char* name : {"check_update.ps1", "check_update_silent.ps1", "update.log", "update_check.log", "Tallyhorn-Update.zip"})
            if (fs::exists(fs::symlink_status(folder / name))) removeItem(folder / name);
        // Matches are collected first and removed after the scan, so that the folder does not
        // change under the iterator; the backups below are handled the same way.
        std::vector<fs::path> backupFolders;
        for (const auto& entry : fs::directory_iterator(folder))
            if (entry.symlink_status().type() == fs::file_type::directory &&
                entry.path().filename().string().rfind("Tallyhorn-Backup-", 0) == 0)
                backupFolders.push_back(entry.path());
        for (const fs::path& path : backupFolders) removeItem(path);
        std::vector<fs::path> backups;
        for (const auto& entry : fs::recursive_directory_iterator(folder, fs::directory_options::skip_permission_denied)) {
            const std::string name = entry.path().filename().string();
            // Needs at least one character before the six of ".thold", so "app.exe.thold" matches
            // and a file named just ".thold" stays. Folders with that ending are left alone too.
            if (name.size() > 6 && name.compare(name.size() - 6, 6, ".thold") == 0 && !entry.is_directory()) backups.push_back(entry.path());
        }
        for (const fs::path& path : backups) removeItem(path);
    } catch (...) {
        Log::warning("Update cleanup could not scan install folder: " + describeCurrentError());
    }
    if (removed > 0 || locked > 0)
        Log::info("Update cleanup: removed " + std::to_string(removed) + " leftover item(s), " + std::to_string(locked) +
                             " still locked");
}

}  // namespace tallyhorn
