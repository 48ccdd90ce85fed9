#pragma once

#include <QtCore/QHash>
#include <QtCore/QString>

#include <functional>
#include <memory>
#include <mutex>
#include <unordered_map>

namespace tallyhorn {

// Per-file serialisation of work on files under the application-data directory. Every spelling
// of one path ("a/b.json", "a/./b.json", a relative path) shares one lock, so two writers of one
// file never interleave. Holders on one thread may nest (a read-modify-write that writes through
// the atomic write). It is a lock within this process only.
class FileLocks {
public:
    // The process-wide instance used by the atomic writes.
    static FileLocks& shared();

    // Runs `action` once no other holder of the path's lock is running, and returns its result
    // or passes on its failure; the lock is released either way.
    template <class F>
    auto withFileLock(const QString& path, F&& action) -> decltype(action()) {
        auto entry = acquire(lockKey(path));
        struct Release {
            FileLocks* self;
            std::shared_ptr<Entry> entry;
            ~Release() { self->release(entry); }
        } release{this, entry};
        std::lock_guard guard(entry->mutex);
        return action();
    }

    // The key under which a path is locked: absolute, cleaned, with the parent directory's
    // symbolic links resolved when it exists (and in lower case where file names ignore case).
    static QString lockKey(const QString& path);

    // Number of paths with work running or waiting (entries are dropped when unused).
    std::size_t activePaths() const;

private:
    struct Entry {
        std::recursive_mutex mutex;
        int users = 0;
        QString key;
    };
    std::shared_ptr<Entry> acquire(const QString& key);
    void release(const std::shared_ptr<Entry>& entry);

    mutable std::mutex mapMutex_;
    std::unordered_map<QString, std::shared_ptr<Entry>> entries_;
};

}  // namespace tallyhorn
