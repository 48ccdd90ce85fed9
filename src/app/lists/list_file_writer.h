#pragma once

#include "app/util/atomic_file.h"
#include "app/util/future.h"

#include <QtCore/QString>

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <set>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

class QObject;

namespace tallyhorn {

// Writes roster files off the event loop's thread, so that a save never holds up the click that
// asked for it. Writes run one at a time in the order they were handed in; a text still waiting
// for its turn is replaced by a newer text of the same file, so a burst of edits writes the file
// once. Outcomes come back on the event loop. Nothing handed in is lost: `finish` (and the
// destructor) writes whatever is still waiting, the last failed text of a file included, unless
// `forget` took it back (the file's list was deleted). The writer knows what each file held when
// it was last read (`noteRead`) or written here: a file another program changed since is kept as
// a copy of its own before it is replaced.
class ListFileWriter {
public:
    // The copy kept of a file that another program changed.
    struct KeptCopy {
        std::string id;
        std::string name;
    };
    // Keeps the other text beside the file (on the writer's thread); throws when it cannot, and
    // then the file is left as it is.
    using KeepOther = std::function<KeptCopy(const std::string& otherText)>;
    struct Outcome {
        enum class Kind { written, unchanged, failed, dropped };  // dropped: taken back by `forget`
        Kind kind = Kind::written;
        std::string error;                          // why it failed
        std::error_code code;                       // the system's error of a failed write, if any
        std::optional<std::int64_t> modifiedMillis;  // the file's time after a write (UTC)
        std::optional<KeptCopy> keptOther;           // the other program's version, kept first
    };
    // Where the writes run: a thread of the writer's own, or inside `write` (tests that step a
    // fake clock). Without an event loop they always run inside `write`.
    enum class Mode { ownThread, callerThread };

    ListFileWriter(FileOps& fileOps, Mode mode);
    ~ListFileWriter();
    ListFileWriter(const ListFileWriter&) = delete;
    ListFileWriter& operator=(const ListFileWriter&) = delete;

    // Writes `text` to `path` atomically; with `compareFirst` a file that already holds exactly
    // this text is left alone. The future completes once the text (or a newer text of the same
    // file that replaced it while it waited) is on disk, or the write failed. Call it on the
    // event loop's thread.
    // With `keepOther`, a file whose text is neither the one last read or written here nor
    // `text` is handed to it before it is replaced.
    Future<Outcome> write(const QString& path, std::shared_ptr<const std::string> text, bool compareFirst,
                          KeepOther keepOther = {});

    // The file held these bytes when it was read (no write of it waits or runs).
    void noteRead(const QString& path, const QByteArray& bytes);

    // Writes `text` to `path` atomically on the caller's thread and returns how it went; a failure
    // keeps the text for the next `finish`, as a write on the writer's thread does. Call it after
    // `finish` and before anything else is handed in, so that no write of the file runs meanwhile.
    // `keepOther` as for `write`.
    Outcome writeHere(const QString& path, std::shared_ptr<const std::string> text, KeepOther keepOther = {});

    // Blocks until nothing waits to be written, tries once more the newest text of a file whose
    // last write failed (keeping another program's version first, as that write would have), and
    // hands every outcome to its future.
    void finish();

    // Takes back every text of `path` not written yet: the one waiting for its turn (its futures
    // complete as dropped) and the last failed one. Completes once no write of the file runs,
    // so that the file can be removed without a write bringing it back.
    Future<void> forget(const QString& path);

private:
    struct Job {
        std::uint64_t number = 0;
        QString path;
        std::shared_ptr<const std::string> text;
        bool compareFirst = false;
        KeepOther keepOther;
    };
    // A file's text as far as telling two apart goes.
    struct Fingerprint {
        std::size_t size = 0;
        std::size_t hash = 0;
        bool operator==(const Fingerprint&) const = default;
    };
    static Fingerprint fingerprintOf(std::string_view text);
    Outcome run(const Job& job);
    Outcome writeNow(const QString& path, std::shared_ptr<const std::string> text, bool compareFirst, KeepOther keepOther);
    void workLoop();
    void deliverFinished();

    FileOps& fileOps_;
    const bool inline_;
    std::unique_ptr<QObject> receiver_;  // takes the outcomes on the event loop's thread

    // Event loop's thread only: the futures of each job (several when a newer text replaced one).
    std::map<std::uint64_t, std::vector<Promise<Outcome>>> promises_;

    // Shared with the worker, under mutex_.
    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable idle_;
    std::deque<Job> queue_;
    std::vector<std::pair<std::uint64_t, Outcome>> finished_;
    // A failed text kept for `finish`, with what keeps another program's version of its file.
    struct Failed {
        std::shared_ptr<const std::string> text;
        KeepOther keepOther;
    };
    std::map<QString, Failed> lastFailed_;  // path -> newest text that failed
    std::map<QString, Fingerprint> known_;  // path -> what the file held when last read or written here
    // Paths forgotten while their write ran: if that write fails, its text is not kept for quit.
    std::set<QString> forgottenWhileRunning_;
    std::uint64_t lastNumber_ = 0;
    bool running_ = false;  // a job is being written
    QString runningPath_;   // its file
    // Event loop's thread only: callers of `forget` waiting for the running write of a file.
    std::vector<std::pair<QString, Promise<void>>> forgetWaiters_;
    bool deliveryPosted_ = false;
    bool stopping_ = false;
    std::thread worker_;  // started with the first write
};

}  // namespace tallyhorn
