#include "app/games/live_frame_queue.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QElapsedTimer>
#include <QtCore/QMetaObject>

#include <deque>
#include <optional>
#include <vector>

#include "app/util/error_text.h"
#include "app/util/worker_thread.h"
#include "core/util/log.h"

namespace tallyhorn {

namespace {
// How long one turn of the event loop applies frames before it lets the loop run.
constexpr qint64 kApplyTurnMs = 8;
}  // namespace

struct LiveFrameQueue::State : std::enable_shared_from_this<State> {
    struct Entry {
        std::uint64_t seq = 0;
        QString text;
        std::uint64_t tag = 0;
        std::function<void()> mark;  // set for a mark
        std::optional<LiveFrame> frame;
        bool sent = false;  // handed to a worker
    };

    Read read;
    Apply apply;
    std::deque<Entry> entries;
    std::uint64_t nextSeq = 0;
    bool reading = false;
    bool applyPosted = false;
    bool applying = false;

    Entry* find(std::uint64_t seq) {
        if (entries.empty() || seq < entries.front().seq) return nullptr;
        const std::uint64_t index = seq - entries.front().seq;
        return index < entries.size() ? &entries[index] : nullptr;
    }

    void startReading() {
        if (reading) return;
        std::vector<std::pair<std::uint64_t, QString>> batch;
        std::size_t chars = 0;
        for (Entry& e : entries) {
            if (e.mark || e.sent) continue;
            if (!batch.empty() && chars + static_cast<std::size_t>(e.text.size()) > kBatchChars) break;
            chars += static_cast<std::size_t>(e.text.size());
            e.sent = true;
            batch.emplace_back(e.seq, std::move(e.text));
            e.text = QString();
        }
        if (batch.empty()) return;
        reading = true;
        // Held by pointer: a parsed list of megabytes is handed over, not copied.
        using Results = std::shared_ptr<std::vector<std::pair<std::uint64_t, LiveFrame>>>;
        Future<Results> done = onWorkerThread<Results>([batch = std::move(batch), read = read]() mutable {
            auto results = std::make_shared<std::vector<std::pair<std::uint64_t, LiveFrame>>>();
            results->reserve(batch.size());
            for (auto& [seq, text] : batch) {
                results->emplace_back(seq, read(text));
                text = QString();
            }
            return results;
        });
        std::weak_ptr<State> weak = weak_from_this();
        done.onFinished([weak, done] {
            const std::shared_ptr<State> self = weak.lock();
            if (!self) return;
            self->reading = false;
            if (done.hasError()) {
                // Reading never throws on its own; a failed batch leaves its frames unread.
                try {
                    done.result();
                } catch (...) {
                    Log::error("LiveGame: reading frames failed: " + describeCurrentError());
                }
            } else {
                const Results results = done.result();
                for (auto& [seq, frame] : *results)
                    if (Entry* e = self->find(seq)) {
                        e->frame = std::move(frame);
                        e->frame->tag = e->tag;
                    }
            }
            for (Entry& e : self->entries)
                if (!e.mark && e.sent && !e.frame) {
                    e.frame.emplace();
                    e.frame->tag = e.tag;
                }
            self->applyReady();
            self->startReading();
        });
    }

    void postApply() {
        QCoreApplication* app = QCoreApplication::instance();
        if (!app || applyPosted) return;
        applyPosted = true;
        std::weak_ptr<State> weak = weak_from_this();
        QMetaObject::invokeMethod(app, [weak] {
            if (const std::shared_ptr<State> self = weak.lock()) {
                self->applyPosted = false;
                self->applyReady();
            }
        }, Qt::QueuedConnection);
    }

    void applyReady() {
        // An apply that pushes (a frame handled inside a mark) must not apply out of turn.
        if (applying) return;
        applying = true;
        const std::shared_ptr<State> keep = shared_from_this();
        QElapsedTimer turn;
        turn.start();
        while (!entries.empty()) {
            Entry& front = entries.front();
            if (!front.mark && !front.frame) break;
            if (QCoreApplication::instance() && turn.elapsed() >= kApplyTurnMs) {
                postApply();
                break;
            }
            Entry entry = std::move(front);
            entries.pop_front();
            try {
                if (entry.mark)
                    entry.mark();
                else
                    apply(*entry.frame);
            } catch (...) {
                Log::error("LiveGame: applying a frame failed: " + describeCurrentError());
            }
        }
        applying = false;
    }
};

LiveFrameQueue::LiveFrameQueue(Read read, Apply apply) : state_(std::make_shared<State>()) {
    state_->read = std::move(read);
    state_->apply = std::move(apply);
}

LiveFrameQueue::~LiveFrameQueue() = default;

void LiveFrameQueue::push(QString text, std::uint64_t tag) {
    State::Entry e;
    e.seq = state_->nextSeq++;
    e.text = std::move(text);
    e.tag = tag;
    state_->entries.push_back(std::move(e));
    state_->startReading();
}

void LiveFrameQueue::pushMark(std::function<void()> run) {
    State::Entry e;
    e.seq = state_->nextSeq++;
    e.mark = std::move(run);
    state_->entries.push_back(std::move(e));
    state_->applyReady();
}

std::size_t LiveFrameQueue::waiting() const { return state_->entries.size(); }

}  // namespace tallyhorn
