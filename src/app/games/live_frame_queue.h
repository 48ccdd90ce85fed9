#pragma once

#include <QtCore/QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

namespace tallyhorn {

// One frame of the session socket as read off the event loop: its message, or why it was refused.
struct LiveFrame {
    std::uint64_t tag = 0;              // what the owner gave with it (the socket it came on)
    bool accepted = false;
    std::string type;
    nlohmann::ordered_json message;
    std::string warning;                // logged on the event loop when not empty
};

// The frames of a peer in the order they came: read on a worker thread a batch at a time (a large
// one takes long to parse), applied on the event loop in arrival order, with the marks pushed
// between them (the socket's end) run in their place. Applying yields to the event loop between
// frames once a turn has run long, so that a flood of small frames keeps the window drawing.
// What waits is bounded by what it says: past kHeldBytes, a frame that a later one of the peer's
// replaces whole (its own side, its edits of ours, its list) is let go, and so is one no handler
// takes; frames that decide more (a catch-up, an end) keep everything before them. Past
// kMostHeldBytes even so, the frames of that tag are let go and the owner is told (on a later turn
// of the loop) to drop the connection they came on: a new one starts from the server's catch-up.
class LiveFrameQueue {
public:
    // Runs on a worker: must share nothing with the event loop.
    using Read = std::function<LiveFrame(const QString& text)>;
    using Apply = std::function<void(LiveFrame& frame)>;
    using Overflow = std::function<void(std::uint64_t tag)>;

    LiveFrameQueue(Read read, Apply apply, Overflow overflow = {});
    ~LiveFrameQueue();
    LiveFrameQueue(const LiveFrameQueue&) = delete;
    LiveFrameQueue& operator=(const LiveFrameQueue&) = delete;

    void push(QString text, std::uint64_t tag);
    void pushMark(std::function<void()> run);
    // Frames and marks not yet applied.
    std::size_t waiting() const;
    // Bytes of the frames' texts not yet applied (of the texts they were read from, once read),
    // now and at most since the queue was made.
    std::size_t heldBytes() const;
    std::size_t peakHeldBytes() const;

    // The text read in one batch; a larger frame goes alone.
    static constexpr std::size_t kBatchChars = 4 * 1024 * 1024;
    // Past this, the frames waiting are looked through for those later ones replace.
    static constexpr std::size_t kHeldBytes = 16 * 1024 * 1024;
    // Past this, what still waits of the newest frame's tag is let go (a peer past any game).
    static constexpr std::size_t kMostHeldBytes = 64 * 1024 * 1024;

private:
    struct State;
    std::shared_ptr<State> state_;
};

}  // namespace tallyhorn
