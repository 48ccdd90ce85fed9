#include "app/games/live_frame_queue.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QElapsedTimer>
#include <QtCore/QMetaObject>

#include <algorithm>
#include <deque>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "app/util/error_text.h"
#include "app/util/worker_thread.h"
#include "core/util/log.h"

namespace tallyhorn {

namespace {
// How long one turn of the event loop applies frames before it lets the loop run.
constexpr qint64 kApplyTurnMs = 8;

// What a waiting frame is to the frames around it.
enum class Standing {
    unknown,     // not looked at yet
    decides,     // a catch-up, an end, anything not told apart for sure: everything before it stays
    neutral,     // another matter (the turn, the peer's presence, the lobby): neither kept nor kept for
    ignored,     // no handler takes it: applying it does nothing
    side,        // the peer's own side, replaced whole by its next
    proxySide,   // the peer's edits of this device's side, replaced whole by its next
    list,        // the peer's army list, replaced whole by its next
};

Standing standingOfType(std::string_view type) {
    if (type == "side") return Standing::side;
    if (type == "pside") return Standing::proxySide;
    if (type == "list") return Standing::list;
    if (type == "turn" || type == "peer" || type == "lobby") return Standing::neutral;
    if (type == "sync" || type == "end" || type == "closed") return Standing::decides;
    return Standing::ignored;
}

// The top-level "t" of a frame's text, read without parsing it; nothing unless it is plain (one
// "t", no escapes in a key or in its value, the object well formed as far as it was walked), so
// that it is the type the parser will see. Linear in the text, no allocation but the type.
std::optional<std::string> plainTypeOf(const QString& text) {
    const QChar* p = text.constData();
    const QChar* const end = p + text.size();
    const auto skipSpace = [&] {
        while (p < end && (*p == u' ' || *p == u'\t' || *p == u'\n' || *p == u'\r')) ++p;
    };
    // Past a string whose opening quote p is on; `escaped` says whether it held a backslash.
    const auto skipString = [&](bool& escaped) {
        ++p;
        while (p < end && *p != u'"') {
            if (*p == u'\\') {
                escaped = true;
                ++p;
            }
            ++p;
        }
        if (p >= end) return false;
        ++p;
        return true;
    };
    const auto skipValue = [&] {
        bool escaped = false;
        if (p >= end) return false;
        if (*p == u'"') return skipString(escaped);
        if (*p == u'{' || *p == u'[') {
            int depth = 0;
            while (p < end) {
                if (*p == u'"') {
                    if (!skipString(escaped)) return false;
                    continue;
                }
                if (*p == u'{' || *p == u'[') ++depth;
                else if (*p == u'}' || *p == u']') --depth;
                ++p;
                if (depth == 0) return true;
            }
            return false;
        }
        const QChar* start = p;
        while (p < end && *p != u',' && *p != u'}' && *p != u']' && *p != u' ' && *p != u'\t' && *p != u'\n' && *p != u'\r') ++p;
        return p > start;
    };
    std::optional<std::string> type;
    skipSpace();
    if (p >= end || *p != u'{') return std::nullopt;
    ++p;
    skipSpace();
    if (p < end && *p == u'}') return std::nullopt;
    while (p < end) {
        if (*p != u'"') return std::nullopt;
        const QChar* keyStart = p + 1;
        bool escaped = false;
        if (!skipString(escaped) || escaped) return std::nullopt;
        const bool isType = p - keyStart == 2 && *keyStart == u't';
        skipSpace();
        if (p >= end || *p != u':') return std::nullopt;
        ++p;
        skipSpace();
        if (isType) {
            if (type || p >= end || *p != u'"') return std::nullopt;
            const QChar* valueStart = p + 1;
            bool valueEscaped = false;
            if (!skipString(valueEscaped) || valueEscaped) return std::nullopt;
            type = QStringView(valueStart, p - 1).toString().toStdString();
        } else if (!skipValue()) {
            return std::nullopt;
        }
        skipSpace();
        if (p >= end) return std::nullopt;
        if (*p == u'}') {
            ++p;
            skipSpace();
            return p == end ? type : std::nullopt;
        }
        if (*p != u',') return std::nullopt;
        ++p;
        skipSpace();
    }
    return std::nullopt;
}
}  // namespace

struct LiveFrameQueue::State : std::enable_shared_from_this<State> {
    struct Entry {
        std::uint64_t seq = 0;
        QString text;
        std::uint64_t tag = 0;
        std::function<void()> mark;  // set for a mark
        std::optional<LiveFrame> frame;
        bool sent = false;     // handed to a worker
        bool dropped = false;  // a later frame replaces it, or nothing would take it
        std::size_t bytes = 0;  // counted in `held`
        Standing standing = Standing::unknown;
    };

    Read read;
    Apply apply;
    Overflow overflow;
    std::optional<std::uint64_t> overflowed;  // the tag whose frames are let go as they come
    std::deque<Entry> entries;
    std::uint64_t nextSeq = 0;
    bool reading = false;
    bool applyPosted = false;
    bool applying = false;
    std::size_t held = 0;
    std::size_t peak = 0;
    std::size_t nextLook = kHeldBytes;  // held bytes at which the waiting frames are looked through

    void release(Entry& e) {
        held -= e.bytes;
        e.bytes = 0;
    }

    Standing standingOf(Entry& e) {
        if (e.standing != Standing::unknown) return e.standing;
        if (e.frame) e.standing = e.frame->accepted ? standingOfType(e.frame->type) : Standing::ignored;
        else if (e.sent) return Standing::decides;  // being read: not known yet, and not taken back
        else if (const std::optional<std::string> type = plainTypeOf(e.text)) e.standing = standingOfType(*type);
        else e.standing = Standing::decides;
        return e.standing;
    }

    // Lets go of the waiting frames a later frame of the same peer replaces whole, with nothing
    // that decides more between them, and of those nothing takes. Looked through again only once
    // half a budget more has come in, so that a flood costs a look per 8 MB, not one per frame.
    void dropReplaced() {
        bool sideLater = false, proxySideLater = false, listLater = false;
        std::optional<std::uint64_t> tag;
        for (auto it = entries.rbegin(); it != entries.rend(); ++it) {
            Entry& e = *it;
            if (e.dropped) continue;
            if (e.mark || (tag && *tag != e.tag)) sideLater = proxySideLater = listLater = false;
            if (e.mark) continue;
            tag = e.tag;
            bool drop = false;
            switch (standingOf(e)) {
            case Standing::side: drop = std::exchange(sideLater, true); break;
            case Standing::proxySide: drop = std::exchange(proxySideLater, true); break;
            case Standing::list: drop = std::exchange(listLater, true); break;
            case Standing::ignored: drop = true; break;
            case Standing::neutral: break;
            case Standing::decides:
            case Standing::unknown: sideLater = proxySideLater = listLater = false; break;
            }
            if (!drop || (e.sent && !e.frame)) continue;
            e.dropped = true;
            e.text = QString();
            e.frame.reset();
            release(e);
        }
    }

    // The next look comes once half a budget more has come in, and at the latest past the most.
    void planNextLook() { nextLook = std::min(std::max(kHeldBytes, held + kHeldBytes / 2), kMostHeldBytes + 1); }

    void noteHeld() {
        peak = std::max(peak, held);
        if (held >= nextLook) {
            dropReplaced();
            if (held > kMostHeldBytes && !entries.empty()) letGoOf(entries.back().tag);
            planNextLook();
            // Frames let go at the front are cleared by the next turn of applying.
            postApply();
        }
    }

    // Lets go of every frame of `tag` not being read, and of those that come after it, until the
    // owner has dropped the connection they come on.
    void letGoOf(std::uint64_t tag) {
        for (Entry& e : entries) {
            if (e.mark || e.dropped || e.tag != tag || (e.sent && !e.frame)) continue;
            e.dropped = true;
            e.text = QString();
            e.frame.reset();
            release(e);
        }
        if (overflowed == tag) return;
        overflowed = tag;
        Log::warning("LiveGame: the peer's frames came faster than they could be read; the connection is dropped");
        QCoreApplication* app = QCoreApplication::instance();
        if (!overflow || !app) return;
        QMetaObject::invokeMethod(app, [weak = weak_from_this(), tag] {
            if (const std::shared_ptr<State> self = weak.lock(); self && self->overflow) self->overflow(tag);
        }, Qt::QueuedConnection);
    }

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
            if (e.mark || e.sent || e.dropped) continue;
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
            if (front.dropped) {
                entries.pop_front();
                continue;
            }
            if (!front.mark && !front.frame) break;
            if (QCoreApplication::instance() && turn.elapsed() >= kApplyTurnMs) {
                postApply();
                break;
            }
            Entry entry = std::move(front);
            entries.pop_front();
            release(entry);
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

LiveFrameQueue::LiveFrameQueue(Read read, Apply apply, Overflow overflow) : state_(std::make_shared<State>()) {
    state_->read = std::move(read);
    state_->apply = std::move(apply);
    state_->overflow = std::move(overflow);
}

LiveFrameQueue::~LiveFrameQueue() = default;

void LiveFrameQueue::push(QString text, std::uint64_t tag) {
    // The connection these come on is being dropped.
    if (state_->overflowed == tag) return;
    State::Entry e;
    e.seq = state_->nextSeq++;
    e.text = std::move(text);
    e.tag = tag;
    e.bytes = static_cast<std::size_t>(e.text.size()) * sizeof(QChar);
    state_->held += e.bytes;
    state_->entries.push_back(std::move(e));
    state_->noteHeld();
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

std::size_t LiveFrameQueue::heldBytes() const { return state_->held; }

std::size_t LiveFrameQueue::peakHeldBytes() const { return state_->peak; }

}  // namespace tallyhorn
