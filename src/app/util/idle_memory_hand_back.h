#pragma once

#include <QtCore/QObject>
#include <QtCore/QTimer>

#include <chrono>
#include <functional>

namespace tallyhorn {

// Hands the allocator's freed memory back to the system once the program has been idle for a
// while, instead of during the click that freed it: a closed list's or a replaced index's pages
// are handed back after the window has had no input for `quiet`, on a worker thread. Requests made
// meanwhile, from any thread, are one hand-back; input postpones it. While one is alive it is the
// allocator's hand-back scheduler (see setHandBackScheduler).
class IdleMemoryHandBack : public QObject {
public:
    static constexpr std::chrono::milliseconds kQuiet{400};

    // `work` runs on a worker thread (default: handBackFreedMemoryNow).
    explicit IdleMemoryHandBack(std::chrono::milliseconds quiet = kQuiet, std::function<void()> work = {});
    ~IdleMemoryHandBack() override;
    IdleMemoryHandBack(const IdleMemoryHandBack&) = delete;
    IdleMemoryHandBack& operator=(const IdleMemoryHandBack&) = delete;

    // Asks for a hand-back; callable from any thread.
    static void request();
    // Whether a hand-back is asked for or running (a measurement of resident memory waits for it).
    bool busy() const { return waiting_ || running_ > 0; }
    // How many hand-backs have run to their end.
    int handedBack() const { return handedBack_; }
    // The one installed, or null.
    static IdleMemoryHandBack* installed();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void ask();
    void handBack();

    std::chrono::milliseconds quiet_;
    std::function<void()> handBack_;
    QTimer timer_;
    bool waiting_ = false;
    int running_ = 0;
    int handedBack_ = 0;
};

}  // namespace tallyhorn
