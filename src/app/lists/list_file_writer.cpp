/*
 * Writes texts to files on one worker thread and reports the outcomes back on the thread that made
 * the writer. A write queues a job, workLoop takes it and calls run, and deliverFinished, posted
 * to the receiver, settles the waiting promises. The mutex guards the queue, the known
 * fingerprints, the failed texts and the finished outcomes; promises_ and forgetWaiters_ are used
 * without it, so write, forget and finish belong on the receiver's thread. A text whose write
 * failed is kept for a last attempt in finish, unless a newer write or a forget discards it.
 */
#include "app/lists/list_file_writer.h"

#include "core/util/log.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDateTime>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QMetaObject>
#include <QtCore/QObject>

#include <algorithm>
#include <filesystem>
#include <string_view>

#include <fmt/format.h>

namespace tallyhorn {

ListFileWriter::ListFileWriter(FileOps& fileOps, Mode mode)
    : fileOps_(fileOps), inline_(mode == Mode::callerThread), receiver_(std::make_unique<QObject>()) {}

ListFileWriter::~ListFileWriter() {
    finish();
    {
        std::lock_guard lock(mutex_);
        // Set under the mutex so that the worker cannot check its condition just before and then
        // miss the wake-up.
        stopping_ = true;
    }
    wake_.notify_all();
    if (worker_.joinable()) worker_.join();
    // Outcomes the worker posted and nobody took are dropped with the receiver.
}

// std::hash is only bound to give equal results within one run of the program, so a fingerprint is
// for comparing in memory and not for storing.
ListFileWriter::Fingerprint ListFileWriter::fingerprintOf(std::string_view text) {
    return Fingerprint{text.size(), std::hash<std::string_view>{}(text)};
}

void ListFileWriter::noteRead(const QString& path, const QByteArray& bytes) {
    const Fingerprint read = fingerprintOf(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())));
    std::lock_guard lock(mutex_);
    known_[path] = read;
}

// Runs on the worker or on the caller's thread, with the mutex taken just for known_ and not
// during file access. Standard exceptions, keepOther's included, become a failed outcome; when
// keepOther throws, the file has not been replaced yet.
ListFileWriter::Outcome ListFileWriter::run(const Job& job) {
    Outcome outcome;
    const Fingerprint mine = fingerprintOf(*job.text);
    const auto note = [this, &job](Fingerprint held) {
        std::lock_guard lock(mutex_);
        known_[job.path] = held;
    };
    try {
        std::optional<QByteArray> existing;
        // The old content is read only when something will be compared with it. A file that cannot
        // be opened leaves existing empty, and the write goes ahead.
        if (job.compareFirst || job.keepOther) {
            QFile file(job.path);
            if (file.open(QIODevice::ReadOnly)) existing = file.readAll();
        }
        const bool same = existing && existing->size() == static_cast<qsizetype>(job.text->size()) &&
                          std::equal(existing->begin(), existing->end(), job.text->begin());
        if (same && job.compareFirst) {
            note(mine);
            outcome.kind = Outcome::Kind::unchanged;
            return outcome;
        }
        // A path with no entry in known_ is replaced without a copy, so a caller that wants one
        // kept must first report its read through noteRead. With A known, B on disk and C to
        // write, B goes to keepOther.
        if (existing && !same && job.keepOther) {
            const std::string_view other(existing->constData(), static_cast<std::size_t>(existing->size()));
            const Fingerprint held = fingerprintOf(other);
            std::optional<Fingerprint> known;
            {
                std::lock_guard lock(mutex_);
                if (const auto it = known_.find(job.path); it != known_.end()) known = it->second;
            }
            // Changed since it was read or written here: someone else's version, kept before it
            // is replaced. Once kept it counts as known, so a retry keeps no second copy.
            if (known && *known != held) {
                outcome.keptOther = job.keepOther(std::string(other));
                note(held);
            }
        }
        QDir().mkpath(QFileInfo(job.path).absolutePath());
        writeStringAtomic(job.path, std::string_view(*job.text), fileOps_);
        // Noted after the write has succeeded; noted before, a failed write would leave the
        // untouched old bytes looking like another program's.
        note(mine);
        const QFileInfo written(job.path);
        if (const QDateTime time = written.fileTime(QFileDevice::FileModificationTime); written.exists() && time.isValid())
            outcome.modifiedMillis = time.toMSecsSinceEpoch();
    } catch (const std::filesystem::filesystem_error& e) {
        // filesystem_error is also a std::exception, so this handler has to come first for the
        // code to be kept.
        outcome.kind = Outcome::Kind::failed;
        outcome.error = e.what();
        outcome.code = e.code();
    } catch (const std::exception& e) {
        outcome.kind = Outcome::Kind::failed;
        outcome.error = e.what();
    }
    return outcome;
}

Future<ListFileWriter::Outcome> ListFileWriter::write(const QString& path, std::shared_ptr<const std::string> text, bool compareFirst,
                                                      KeepOther keepOther) {
    // Outcomes travel back through Qt's event queue, so without an application object the write is
    // done at once.
    if (inline_ || !QCoreApplication::instance())
        return Future<Outcome>::ready(writeNow(path, std::move(text), compareFirst, std::move(keepOther)));
    std::uint64_t number = 0;
    {
        std::lock_guard lock(mutex_);
        lastFailed_.erase(path);
        const auto waiting = std::find_if(queue_.begin(), queue_.end(), [&](const Job& job) { return job.path == path; });
        if (waiting != queue_.end()) {
            // Its turn has not come: the newer text goes in its place and both callers wait for it.
            waiting->text = std::move(text);
            waiting->compareFirst = compareFirst;
            waiting->keepOther = std::move(keepOther);
            // Keeping the number gathers both callers' promises under one entry, and one outcome
            // settles them all.
            number = waiting->number;
        } else {
            number = ++lastNumber_;
            queue_.push_back(Job{number, path, std::move(text), compareFirst, std::move(keepOther)});
        }
        if (!worker_.joinable()) worker_ = std::thread([this] { workLoop(); });
    }
    wake_.notify_one();
    Promise<Outcome> promise;
    // The worker may already have finished the job by now; the promise is still in time because
    // the outcome is delivered by a queued call, which cannot run on this thread until write has
    // returned.
    promises_[number].push_back(promise);
    return promise.future();
}

ListFileWriter::Outcome ListFileWriter::writeHere(const QString& path, std::shared_ptr<const std::string> text, KeepOther keepOther) {
    return writeNow(path, std::move(text), false, std::move(keepOther));
}

ListFileWriter::Outcome ListFileWriter::writeNow(const QString& path, std::shared_ptr<const std::string> text, bool compareFirst,
                                                 KeepOther keepOther) {
    const Outcome outcome = run(Job{0, path, text, compareFirst, keepOther});
    std::lock_guard lock(mutex_);
    if (outcome.kind == Outcome::Kind::failed)
        lastFailed_[path] = Failed{std::move(text), std::move(keepOther)};
    else
        lastFailed_.erase(path);
    return outcome;
}

void ListFileWriter::workLoop() {
    for (;;) {
        Job job;
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
            // Tests the queue, not stopping_, so jobs still queued at shutdown are written before
            // the thread ends.
            if (queue_.empty()) return;
            job = std::move(queue_.front());
            queue_.pop_front();
            // Set under the same lock as the pop: otherwise finish or forget could see the job
            // neither queued nor running while it is being written.
            running_ = true;
            runningPath_ = job.path;
        }
        Outcome outcome = run(job);
        bool post = false;
        {
            std::lock_guard lock(mutex_);
            running_ = false;
            runningPath_.clear();
            const bool newerWaiting =
                std::any_of(queue_.begin(), queue_.end(), [&](const Job& queued) { return queued.path == job.path; });
            // Erased whatever the outcome, so that a mark left by forget does not hide the failure
            // of a later write to the path.
            const bool forgotten = forgottenWhileRunning_.erase(job.path) > 0;
            if (outcome.kind == Outcome::Kind::failed && !newerWaiting && !forgotten) lastFailed_[job.path] = Failed{job.text, job.keepOther};
            finished_.emplace_back(job.number, std::move(outcome));
            // One posted call takes all the outcomes finished so far, so no other is posted until
            // deliverFinished clears the flag.
            post = !deliveryPosted_;
            deliveryPosted_ = true;
            if (queue_.empty()) idle_.notify_all();
        }
        if (post) QMetaObject::invokeMethod(receiver_.get(), [this] { deliverFinished(); }, Qt::QueuedConnection);
    }
}

// Outcomes are swapped out under the lock and promises settled without it, so code that a promise
// sets off can call write or forget.
void ListFileWriter::deliverFinished() {
    std::vector<std::pair<std::uint64_t, Outcome>> finished;
    {
        std::lock_guard lock(mutex_);
        finished.swap(finished_);
        deliveryPosted_ = false;
    }
    for (auto& [number, outcome] : finished) {
        auto node = promises_.extract(number);
        if (node.empty()) continue;
        for (auto& promise : node.mapped()) promise.setValue(outcome);
    }
    if (forgetWaiters_.empty()) return;
    QString running;
    {
        std::lock_guard lock(mutex_);
        if (running_) running = runningPath_;
    }
    auto waiters = std::exchange(forgetWaiters_, {});
    for (auto& [path, promise] : waiters) {
        if (path == running) forgetWaiters_.emplace_back(path, promise);  // still being written
        else promise.setValue();
    }
}

// Queued writes of the path are dropped and their callers told so at once; one already running
// cannot be stopped, and then the returned future waits for it to end.
Future<void> ListFileWriter::forget(const QString& path) {
    std::vector<std::uint64_t> dropped;
    bool running = false;
    {
        std::lock_guard lock(mutex_);
        lastFailed_.erase(path);
        known_.erase(path);
        for (auto it = queue_.begin(); it != queue_.end();) {
            if (it->path != path) {
                ++it;
                continue;
            }
            dropped.push_back(it->number);
            it = queue_.erase(it);
        }
        if (queue_.empty() && !running_) idle_.notify_all();
        running = running_ && runningPath_ == path;
        // The running write ends after this: a failure of it must not bring the text back.
        if (running) forgottenWhileRunning_.insert(path);
    }
    Outcome outcome;
    outcome.kind = Outcome::Kind::dropped;
    for (std::uint64_t number : dropped) {
        auto node = promises_.extract(number);
        if (node.empty()) continue;
        for (auto& promise : node.mapped()) promise.setValue(outcome);
    }
    if (!running) return Future<void>::ready();
    // The running write posts its outcome when it ends; the waiter is let go with it.
    Promise<void> done;
    forgetWaiters_.emplace_back(path, done);
    return done.future();
}

void ListFileWriter::finish() {
    {
        std::unique_lock lock(mutex_);
        idle_.wait(lock, [this] { return queue_.empty() && !running_; });
    }
    std::map<QString, Failed> failed;
    {
        std::lock_guard lock(mutex_);
        // Taken out so that the loop below runs without the mutex, which run itself locks.
        failed.swap(lastFailed_);
    }
    // Its save may still be waiting to retry; this is the last chance to keep the text. Nobody
    // waits for this write's outcome any more: a version kept of another program's is logged.
    for (auto& [path, kept] : failed) {
        const Outcome outcome = run(Job{0, path, kept.text, false, kept.keepOther});
        if (outcome.keptOther)
            Log::warning(fmt::format("{} was changed by another program since it was read; that version is kept as {} \u2018{}\u2019",
                                     path.toStdString(), outcome.keptOther->id, outcome.keptOther->name));
        if (outcome.kind == Outcome::Kind::failed) {
            Log::error(fmt::format("Could not save {} before closing: {}", path.toStdString(), outcome.error));
            std::lock_guard lock(mutex_);
            lastFailed_.emplace(path, std::move(kept));
        }
    }
    // Called directly, as the event loop may not run again to bring the posted call; that call, if
    // it still comes, finds these outcomes already taken.
    deliverFinished();
}

}  // namespace tallyhorn
