#pragma once

// A pointer driven through the X server (the XTest extension), for timing clicks as the window
// gets them from a player's mouse: the press goes to the server, which hands it to the program
// like any other. libX11 and libXtst are opened when first used, so nothing links them.
#include <QtCore/QPoint>

#include <chrono>
#include <memory>
#include <string>

namespace tallyhorn::bench {

class XPointer {
public:
    // The server of $DISPLAY; `usable()` is false (and `problem()` says why) without one.
    XPointer();
    ~XPointer();
    XPointer(const XPointer&) = delete;
    XPointer& operator=(const XPointer&) = delete;

    bool usable() const { return problem_.empty(); }
    const std::string& problem() const { return problem_; }
    // Moves the pointer to the screen point and waits until the server has done it.
    void moveTo(QPoint screen);
    // Presses and releases the left button where the pointer is; returns when the press was sent.
    // With TALLYHORN_WINDOW_CLICK_LOG=<file> each press's time (steady clock, ms) is added to it,
    // and each move's as "m <ms>".
    std::chrono::steady_clock::time_point click();

private:
    struct Library;
    std::unique_ptr<Library> x_;
    std::string problem_;
};

// Whether the window benchmarks click through the X server (TALLYHORN_WINDOW_INPUT=x11, the
// program running on the xcb platform) instead of events sent to the widget.
bool windowInputThroughX();

}  // namespace tallyhorn::bench
