/*
 * Loads Xlib and XTest at run time and has the X server itself produce mouse moves and left
 * clicks. The constructor opens the libraries, binds the functions, checks the platform and
 * connects, stopping at the first failure with a text in problem_. That text is the gate for the
 * rest: while it is set, moveTo and click send nothing. Both can append their times to a log file.
 */
#include "x_pointer.h"

#include <QtCore/QByteArray>
#include <QtGui/QGuiApplication>

#include <dlfcn.h>

#include <cstdio>

namespace tallyhorn::bench {

struct XPointer::Library {
    void* x11 = nullptr;
    void* xtst = nullptr;
    void* display = nullptr;
    void* (*openDisplay)(const char*) = nullptr;
    int (*closeDisplay)(void*) = nullptr;
    int (*flush)(void*) = nullptr;
    int (*sync)(void*, int) = nullptr;
    int (*fakeMotion)(void*, int, int, int, unsigned long) = nullptr;
    int (*fakeButton)(void*, unsigned int, int, unsigned long) = nullptr;
};

namespace {
template <class F>
void bind(F& to, void* library, const char* name) {
    // dlsym gives null for a name it cannot find; the constructor checks every pointer before it
    // calls through one.
    to = reinterpret_cast<F>(dlsym(library, name));
}
}  // namespace

XPointer::XPointer() : x_(std::make_unique<Library>()) {
    Library& x = *x_;
    x.x11 = dlopen("libX11.so.6", RTLD_NOW | RTLD_LOCAL);
    x.xtst = dlopen("libXtst.so.6", RTLD_NOW | RTLD_LOCAL);
    if (!x.x11 || !x.xtst) {
        problem_ = "libX11.so.6 or libXtst.so.6 is missing";
        return;
    }
    bind(x.openDisplay, x.x11, "XOpenDisplay");
    bind(x.closeDisplay, x.x11, "XCloseDisplay");
    bind(x.flush, x.x11, "XFlush");
    bind(x.sync, x.x11, "XSync");
    bind(x.fakeMotion, x.xtst, "XTestFakeMotionEvent");
    bind(x.fakeButton, x.xtst, "XTestFakeButtonEvent");
    if (!x.openDisplay || !x.closeDisplay || !x.flush || !x.sync || !x.fakeMotion || !x.fakeButton) {
        problem_ = "libX11 or libXtst lacks a function it should have";
        return;
    }
    // DISPLAY can also be set in a Wayland session, so a connection alone would not prove the
    // window is on that server. platformName is empty until the QGuiApplication exists, so
    // construct this after it.
    if (QGuiApplication::platformName() != QLatin1String("xcb")) {
        problem_ = "the program is not on an X server (QT_QPA_PLATFORM=xcb and a DISPLAY are needed)";
        return;
    }
    x.display = x.openDisplay(nullptr);
    if (!x.display) problem_ = "no X server at DISPLAY=" + qEnvironmentVariable("DISPLAY").toStdString();
}

XPointer::~XPointer() {
    // The connection closes first because closeDisplay is code inside libX11. The null checks
    // cover a constructor that stopped early.
    if (x_->display) x_->closeDisplay(x_->display);
    if (x_->xtst) dlclose(x_->xtst);
    if (x_->x11) dlclose(x_->x11);
}

namespace {
// For scripts/middle-frames: a press ("<ms>") or a move ("m <ms>"), on the clock
// scripts/capture-frames reads.
void logInput(const char* kind, std::chrono::steady_clock::time_point at) {
    const QByteArray log = qgetenv("TALLYHORN_WINDOW_CLICK_LOG");
    if (log.isEmpty()) return;
    if (std::FILE* f = std::fopen(log.constData(), "a")) {
        std::fprintf(f, "%s%.3f\n", kind, std::chrono::duration<double, std::milli>(at.time_since_epoch()).count());
        std::fclose(f);
    }
}
}  // namespace

void XPointer::moveTo(QPoint screen) {
    if (!usable()) return;
    logInput("m ", std::chrono::steady_clock::now());
    // Screen -1 means the one the pointer is on; the last 0 asks for no delay.
    x_->fakeMotion(x_->display, -1, screen.x(), screen.y(), 0);
    x_->sync(x_->display, 0);
}

std::chrono::steady_clock::time_point XPointer::click() {
    const auto pressed = std::chrono::steady_clock::now();
    if (!usable()) return pressed;
    x_->fakeButton(x_->display, 1, 1, 0);
    x_->fakeButton(x_->display, 1, 0, 0);
    x_->flush(x_->display);
    // Logged after the flush, so the file write does not hold up the press; the time was taken
    // before it.
    logInput("", pressed);
    return pressed;
}

bool windowInputThroughX() { return qEnvironmentVariable("TALLYHORN_WINDOW_INPUT") == QLatin1String("x11"); }

}  // namespace tallyhorn::bench
