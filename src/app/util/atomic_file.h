#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QString>

#include <string_view>

namespace tallyhorn {

// The file-system steps of the atomic write. Every step throws std::filesystem::filesystem_error
// when it fails. Tests replace single steps to make a write fail at a chosen point.
class FileOps {
public:
    virtual ~FileOps() = default;

    virtual void makeDirectories(const QString& dir);
    // Creates or truncates the file, writes the content and flushes it to the storage device.
    virtual void writeDurably(const QString& path, const QByteArray& content);
    // Renames, replacing an existing file at `to`.
    virtual void rename(const QString& from, const QString& to);
    virtual void remove(const QString& path);
    virtual bool exists(const QString& path);

    static FileOps& standard();
};

// Writes `content` to `path` so that the file holds either its old or its whole new content at
// every moment, also across a crash: the content goes to a temporary file of its own beside the
// target, which then replaces the target. Missing parent directories are created. Writes to one
// file are serialised (FileLocks). On failure the temporary file is removed, the target keeps
// its old content and the error (std::filesystem::filesystem_error) reaches the caller.
void writeBytesAtomic(const QString& path, const QByteArray& content, FileOps& ops = FileOps::standard());
// The same for a text, written as UTF-8.
void writeStringAtomic(const QString& path, const QString& content, FileOps& ops = FileOps::standard());
void writeStringAtomic(const QString& path, std::string_view utf8, FileOps& ops = FileOps::standard());
inline void writeStringAtomic(const QString& path, const char* utf8, FileOps& ops = FileOps::standard()) {
    writeStringAtomic(path, std::string_view(utf8), ops);
}

// Whether a file name is one of the temporary files of the atomic write of `target`.
bool isAtomicWriteTemporary(const QString& fileName, const QString& targetFileName);

// The platform's temporary directory, created when missing (exports, shares, log bundles).
QString existingTemporaryDirectory();

}  // namespace tallyhorn
