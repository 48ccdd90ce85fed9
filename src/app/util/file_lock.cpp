#include "app/util/file_lock.h"

#include <QtCore/QDir>
#include <QtCore/QFileInfo>

namespace tallyhorn {

FileLocks& FileLocks::shared() {
    // Never destroyed: the last write of an exit past main (ShutdownGuard) runs after the statics
    // made later than its hook are gone, and it takes these locks.
    static FileLocks* locks = new FileLocks;
    return *locks;
}

QString FileLocks::lockKey(const QString& path) {
    const QFileInfo info(QDir::cleanPath(QFileInfo(path).absoluteFilePath()));
    QString key = info.filePath();
    const QString canonicalDir = QFileInfo(info.path()).canonicalFilePath();
    if (!canonicalDir.isEmpty()) key = canonicalDir + QLatin1Char('/') + info.fileName();
#if defined(Q_OS_WIN) || defined(Q_OS_MACOS)
    key = key.toLower();
#endif
    return key;
}

std::shared_ptr<FileLocks::Entry> FileLocks::acquire(const QString& key) {
    std::lock_guard guard(mapMutex_);
    auto& entry = entries_[key];
    if (!entry) {
        entry = std::make_shared<Entry>();
        entry->key = key;
    }
    ++entry->users;
    return entry;
}

void FileLocks::release(const std::shared_ptr<Entry>& entry) {
    std::lock_guard guard(mapMutex_);
    if (--entry->users == 0) entries_.erase(entry->key);
}

std::size_t FileLocks::activePaths() const {
    std::lock_guard guard(mapMutex_);
    return entries_.size();
}

}  // namespace tallyhorn
