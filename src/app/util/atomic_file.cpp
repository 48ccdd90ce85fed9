#include "app/util/atomic_file.h"

#include "app/util/file_lock.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QRandomGenerator>
#include <QtCore/QRegularExpression>

#include <cerrno>
#include <filesystem>
#include <system_error>

#ifdef Q_OS_WIN
#include <io.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

namespace tallyhorn {
namespace fs = std::filesystem;

namespace {

fs::path fsPath(const QString& path) {
#ifdef Q_OS_WIN
    return fs::path(path.toStdWString());
#else
    return fs::path(QFile::encodeName(path).toStdString());
#endif
}

[[noreturn]] void fail(const char* what, const QString& path, int error) {
    throw fs::filesystem_error(what, fsPath(path), std::error_code(error, std::generic_category()));
}

#ifndef Q_OS_WIN
// Makes a rename durable: the directory entry reaches the device too. Best effort.
void syncDirectory(const QString& dir) {
    const int fd = ::open(QFile::encodeName(dir).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}
#endif

QString temporaryPathFor(const QString& target) {
    const quint32 tag = QRandomGenerator::global()->generate();
    return target + QLatin1Char('.') + QString::number(tag, 16).rightJustified(8, QLatin1Char('0')) +
           QStringLiteral(".tmp");
}

// Temporary files of this target left behind by a crash; no write of this process is using them,
// since writes of one file are serialised.
void removeStaleTemporaries(const QString& target) {
    const QFileInfo info(target);
    QDir dir = info.dir();
    const QStringList names = dir.entryList({info.fileName() + QStringLiteral(".????????.tmp")}, QDir::Files | QDir::Hidden);
    for (const QString& name : names)
        if (isAtomicWriteTemporary(name, info.fileName())) QFile::remove(dir.filePath(name));
}

void removeQuietly(FileOps& ops, const QString& path) {
    try {
        if (ops.exists(path)) ops.remove(path);
    } catch (...) {
        // The write's own failure is what the caller needs to see.
    }
}

void writeUnlocked(const QString& target, const QByteArray& content, FileOps& ops) {
    const QString temporary = temporaryPathFor(target);
    try {
        ops.makeDirectories(QFileInfo(target).path());
        removeStaleTemporaries(target);
        ops.writeDurably(temporary, content);
        try {
            ops.rename(temporary, target);
        } catch (const fs::filesystem_error&) {
            // Where a target cannot be replaced in place (held open on Windows), move it aside
            // first and put it back when the new file still cannot take its place.
            if (!ops.exists(target)) throw;
            const QString backup = target + QStringLiteral(".old");
            if (ops.exists(backup)) ops.remove(backup);
            ops.rename(target, backup);
            try {
                ops.rename(temporary, target);
            } catch (...) {
                if (!ops.exists(target)) ops.rename(backup, target);
                throw;
            }
            if (ops.exists(backup)) ops.remove(backup);
        }
#ifndef Q_OS_WIN
        syncDirectory(QFileInfo(target).path());
#endif
    } catch (...) {
        removeQuietly(ops, temporary);
        throw;
    }
}

}  // namespace

void FileOps::makeDirectories(const QString& dir) {
    std::error_code error;
    fs::create_directories(fsPath(dir), error);
    if (error) throw fs::filesystem_error("cannot create directory", fsPath(dir), error);
}

void FileOps::writeDurably(const QString& path, const QByteArray& content) {
#ifdef Q_OS_WIN
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) fail("cannot open for writing", path, EACCES);
    if (file.write(content) != content.size() || !file.flush()) fail("cannot write", path, EIO);
    if (::_commit(file.handle()) != 0) fail("cannot flush to disk", path, errno);
    file.close();
#else
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) fail("cannot open for writing", path, errno);
    const char* data = content.constData();
    qsizetype left = content.size();
    while (left > 0) {
        const ssize_t written = ::write(fd, data, static_cast<size_t>(left));
        if (written < 0) {
            if (errno == EINTR) continue;
            const int error = errno;
            ::close(fd);
            fail("cannot write", path, error);
        }
        data += written;
        left -= written;
    }
    if (::fsync(fd) != 0) {
        const int error = errno;
        ::close(fd);
        fail("cannot flush to disk", path, error);
    }
    if (::close(fd) != 0) fail("cannot close", path, errno);
#endif
}

void FileOps::rename(const QString& from, const QString& to) {
    std::error_code error;
    fs::rename(fsPath(from), fsPath(to), error);
    if (error) throw fs::filesystem_error("cannot rename", fsPath(from), fsPath(to), error);
}

void FileOps::remove(const QString& path) {
    std::error_code error;
    fs::remove(fsPath(path), error);
    if (error) throw fs::filesystem_error("cannot delete", fsPath(path), error);
}

bool FileOps::exists(const QString& path) {
    std::error_code error;
    const bool found = fs::exists(fsPath(path), error);
    if (error) throw fs::filesystem_error("cannot check", fsPath(path), error);
    return found;
}

FileOps& FileOps::standard() {
    // Never destroyed: the last write of an exit past main (ShutdownGuard) runs after the statics
    // made later than its hook are gone, and it writes through this.
    static FileOps* ops = new FileOps;
    return *ops;
}

void writeBytesAtomic(const QString& path, const QByteArray& content, FileOps& ops) {
    FileLocks::shared().withFileLock(path, [&] { writeUnlocked(path, content, ops); });
}

void writeStringAtomic(const QString& path, const QString& content, FileOps& ops) {
    writeBytesAtomic(path, content.toUtf8(), ops);
}

void writeStringAtomic(const QString& path, std::string_view utf8, FileOps& ops) {
    writeBytesAtomic(path, QByteArray(utf8.data(), static_cast<qsizetype>(utf8.size())), ops);
}

bool isAtomicWriteTemporary(const QString& fileName, const QString& targetFileName) {
    if (!fileName.startsWith(targetFileName + QLatin1Char('.'))) return false;
    // Never destroyed, as FileOps::standard(): the last write at an exit past main runs this.
    static const QRegularExpression& tail = *new QRegularExpression(QStringLiteral("^\\.[0-9a-f]{8}\\.tmp$"));
    return tail.match(fileName.mid(targetFileName.size())).hasMatch();
}

QString existingTemporaryDirectory() {
    QString dir = QDir::tempPath();
    if (dir.isEmpty()) {
        // Qt gives no path for a TMPDIR that does not exist yet; that folder is still the one meant.
        dir = QDir::cleanPath(qEnvironmentVariable("TMPDIR"));
        if (dir.isEmpty() || QDir::isRelativePath(dir)) dir = QStringLiteral("/tmp");
    }
    QDir().mkpath(dir);
    return dir;
}

}  // namespace tallyhorn
