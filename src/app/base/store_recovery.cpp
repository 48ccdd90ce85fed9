/*
 * Preserves unreadable data beside its original file and tells the user about it in one combined
 * message. keepAside and keepAsideFile write a copy and leave the original in place, while
 * setAside moves the file away. All three first look for an identical copy, then free the newest
 * copy name, and report a new copy through told. Reports wait until a notifier is set, and a zero
 * timer then joins them into one text.
 */
#include "app/base/store_recovery.h"

#include "app/base/service_registry.h"
#include "app/util/atomic_file.h"
#include "app/util/error_text.h"
#include "core/util/log.h"

#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QTimer>

namespace tallyhorn {

const char* const StoreRecovery::kTitle = "Some saved data could not be read";

// Created on first use and owned by the registry, so the reference is valid only until the
// registry drops the service.
StoreRecovery& StoreRecovery::shared() {
    auto& registry = ServiceRegistry::shared();
    if (auto* existing = registry.find<StoreRecovery>()) return *existing;
    return registry.put(std::make_shared<StoreRecovery>());
}

namespace {

// Copy 1 of "a.json" is "a.json.corrupt", copy 2 is "a.json.corrupt.2".
QString recoveryCopyName(const QString& path, int n) {
    return path + QStringLiteral(".corrupt") + (n == 1 ? QString() : QStringLiteral(".%1").arg(n));
}

}  // namespace

// Keeps the unnumbered name for the newest copy by moving its present holder to the first free
// number. Returns false when no number is free or the move fails; earlier copies are never
// overwritten.
bool StoreRecovery::freeAsideName(const QString& path, const std::string& what) {
    const QString first = recoveryCopyName(path, 1);
    if (!QFile::exists(first)) return true;
    for (int n = 2; n <= kMaxCopies; ++n) {
        const QString older = recoveryCopyName(path, n);
        if (QFile::exists(older)) continue;
        if (QFile::rename(first, older)) return true;
        // A failed rename ends the search; higher numbers are not tried.
        break;
    }
    Log::error("Could not keep aside unreadable data of " + what + ": the earlier copies beside " + path.toStdString() +
               " cannot make room");
    return false;
}

// made_ goes on growing as a record of the copies, while waiting_ holds only what the user has not
// been told yet.
void StoreRecovery::told(const std::string& what, const QString& copy, Loss loss) {
    made_.push_back(copy);
    waiting_.push_back({what, copy, loss});
    scheduleFlush();
}

// Returns the path of the copy, old or new, or an empty string when none could be made, so a
// caller can tell whether the content is preserved.
QString StoreRecovery::keepAside(const QString& path, const QByteArray& content, const std::string& what,
                                 const std::string& reason, Loss loss) {
    for (int n = 1; n <= kMaxCopies; ++n) {
        // The same damage met again (no save came between two starts): already kept and told.
        QFile existing(recoveryCopyName(path, n));
        if (existing.open(QIODevice::ReadOnly) && existing.readAll() == content) return existing.fileName();
    }
    if (!freeAsideName(path, what)) return {};
    const QString copy = recoveryCopyName(path, 1);
    // Whatever the write throws ends here, and the user is not told of a copy that does not exist.
    try {
        writeBytesAtomic(copy, content);
    } catch (...) {
        Log::error("Could not keep aside unreadable data of " + what + " (" + reason + "): " + describeCurrentError());
        return {};
    }
    Log::warning("Unreadable data of " + what + " (" + reason + ") kept aside as " + copy.toStdString());
    told(what, copy, loss);
    return copy;
}

QString StoreRecovery::keepAsideFile(const QString& path, const std::string& what, const std::string& reason, Loss loss) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        Log::error("Could not keep aside unreadable data of " + what + " (" + reason + "): the file cannot be opened");
        return {};
    }
    // An empty file is kept (as an empty copy) and told like any damaged one.
    return keepAside(path, file.readAll(), what, reason, loss);
}

// Returns true once the file is gone from its path, and false when it could not be moved.
bool StoreRecovery::setAside(const QString& path, const std::string& what, const std::string& reason) {
    QFile current(path);
    if (current.open(QIODevice::ReadOnly)) {
        const QByteArray content = current.readAll();
        // Closed before the removal or rename below, which some systems refuse for an open file.
        current.close();
        // Empty content skips the comparison, so an empty file is moved aside like a new case.
        for (int n = 1; n <= kMaxCopies && !content.isEmpty(); ++n) {
            // Kept aside already (and told): the file itself can go without a second copy.
            QFile existing(recoveryCopyName(path, n));
            if (!existing.open(QIODevice::ReadOnly) || existing.readAll() != content) continue;
            // If the file cannot be removed, the rename below is tried instead.
            if (!QFile::remove(path)) break;
            Log::warning("Unreadable " + what + " (" + reason + ") was kept aside before as " + existing.fileName().toStdString());
            return true;
        }
    }
    if (!freeAsideName(path, what)) return false;
    const QString copy = recoveryCopyName(path, 1);
    if (!QFile::rename(path, copy)) {
        Log::error("Could not set aside unreadable " + what + " (" + reason + ") at " + path.toStdString());
        return false;
    }
    Log::warning("Unreadable " + what + " (" + reason + ") set aside as " + copy.toStdString());
    told(what, copy, Loss::whole);
    return true;
}

void StoreRecovery::setNotify(Notify notify) {
    notify_ = std::move(notify);
    // Damage met before the notifier existed is still waiting and gets its message now.
    scheduleFlush();
}

void StoreRecovery::scheduleFlush() {
    if (flushScheduled_ || waiting_.empty() || !notify_) return;
    flushScheduled_ = true;
    // Stores read at start meet their damage in one turn of the event loop: one message for all.
    QTimer::singleShot(0, this, [this] { flush(); });
}

void StoreRecovery::flush() {
    flushScheduled_ = false;
    // Checked again because the notifier may have been unset since the timer was started.
    if (waiting_.empty() || !notify_) return;
    const auto capitalised = [](const std::string& what) {
        QString text = QString::fromStdString(what);
        if (!text.isEmpty()) text[0] = text[0].toUpper();
        return text;
    };
    QString message;
    if (waiting_.size() == 1) {
        const Waiting& w = waiting_[0];
        const QString copy = QFileInfo(w.copy).fileName();
        // The two-argument form of arg fills both places in one pass, so a percent sign in a name
        // is not taken for a placeholder.
        message = w.loss == Loss::whole
                      ? QStringLiteral("%1 could not be read and was not loaded. It was kept aside as %2.").arg(capitalised(w.what), copy)
                      : QStringLiteral("Part of %1 was damaged. It was kept aside as %2; everything readable was loaded.")
                            .arg(QString::fromStdString(w.what), copy);
    } else {
        // Two reports read like "settings (settings.json.corrupt, not loaded), notes
        // (notes.json.corrupt)".
        QStringList names;
        bool anyWhole = false;
        for (const auto& w : waiting_) {
            anyWhole = anyWhole || w.loss == Loss::whole;
            names << QString::fromStdString(w.what) + QStringLiteral(" (") + QFileInfo(w.copy).fileName() +
                         (w.loss == Loss::whole ? QStringLiteral(", not loaded)") : QStringLiteral(")"));
        }
        message = QStringLiteral("Damaged parts were kept aside: %1. %2")
                      .arg(names.join(QStringLiteral(", ")),
                           anyWhole ? QStringLiteral("Everything readable of the others was loaded.")
                                    : QStringLiteral("Everything readable was loaded."));
    }
    // Emptied before the call, so damage reported from inside the notifier starts a new list and
    // is neither lost nor repeated.
    waiting_.clear();
    notify_(QString::fromLatin1(kTitle), message);
}

}  // namespace tallyhorn
