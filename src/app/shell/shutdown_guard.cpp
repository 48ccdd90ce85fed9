/*
 * Turns quit signals into a normal end of the event loop, with a fallback for exits that bypass
 * it. The handler writes the signal's number into a socket pair; a notifier on the other end wakes
 * the event loop, where onSignal reads the byte and quits. The constructor also publishes
 * lastWrite_ through a file-level pointer for an atexit hook, and the destructor clears it, so the
 * hook acts only while a guard still exists.
 */
#include "app/shell/shutdown_guard.h"

#include "core/util/log.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QSocketNotifier>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <stdexcept>
#include <string>

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace tallyhorn {
namespace {

constexpr int kQuitSignals[] = {SIGTERM, SIGINT, SIGHUP};

// The pipe from the signal handler to the event loop: a handler may only write to it.
int signalPipe[2] = {-1, -1};
// Nothing here resets it, so receivedSignal() still answers after the guard is gone.
std::atomic<int> lastSignal{0};
ShutdownGuard* current = nullptr;
const std::function<void()>* lastWriteOfCurrent = nullptr;
// An atexit hook cannot be taken back, so it is installed once and serves later guards too.
bool exitHookInstalled = false;

extern "C" void onQuitSignal(int signal) {
    // Only async-signal-safe calls here. The second signal finds the default action again.
    const int saved = errno;
    lastSignal.store(signal);
    std::signal(signal, SIG_DFL);
    const char byte = static_cast<char>(signal);
    // The write end is non-blocking: a full buffer loses the byte instead of stalling the handler.
    if (signalPipe[1] >= 0) [[maybe_unused]] const ssize_t written = ::write(signalPipe[1], &byte, 1);
    errno = saved;
}

void runLastWrite();

}  // namespace

ShutdownGuard::ShutdownGuard(std::function<void()> lastWrite) : lastWrite_(std::move(lastWrite)) {
    // Thrown before the pipe or handlers are touched, and a failed constructor runs no destructor,
    // so the first guard keeps working.
    if (current) throw std::logic_error("one shutdown guard per process");
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, signalPipe) != 0) {
        Log::error("Could not set up the quit signals; SIGTERM ends the program without saving");
        signalPipe[0] = signalPipe[1] = -1;
    } else {
        ::fcntl(signalPipe[1], F_SETFL, ::fcntl(signalPipe[1], F_GETFL) | O_NONBLOCK);
        notifier_ = std::make_unique<QSocketNotifier>(signalPipe[0], QSocketNotifier::Read);
        QObject::connect(notifier_.get(), &QSocketNotifier::activated, notifier_.get(), [this] { onSignal(); });
        struct sigaction action {};
        action.sa_handler = onQuitSignal;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        for (int signal : kQuitSignals) ::sigaction(signal, &action, nullptr);
    }
    current = this;
    lastWriteOfCurrent = &lastWrite_;
    if (!exitHookInstalled) exitHookInstalled = std::atexit(runLastWrite) == 0;
}

ShutdownGuard::~ShutdownGuard() {
    // Handlers go before the pipe, or a signal in between could write to a closed descriptor.
    for (int signal : kQuitSignals) std::signal(signal, SIG_DFL);
    notifier_.reset();
    for (int& end : signalPipe) {
        if (end >= 0) ::close(end);
        end = -1;
    }
    current = nullptr;
    lastWriteOfCurrent = nullptr;
}

int ShutdownGuard::receivedSignal() { return lastSignal.load(); }

void ShutdownGuard::onSignal() {
    char byte = 0;
    // The byte must be taken out, or the notifier would fire again; for SIGTERM it is 15.
    [[maybe_unused]] const ssize_t read = ::read(signalPipe[0], &byte, 1);
    Log::info("Quit asked by signal " + std::to_string(static_cast<int>(byte)) + "; closing");
    QCoreApplication::quit();
}

namespace {

void runLastWrite() {
    // Main returned (the guard is gone) or never set one up: the teardown ran, or nothing did.
    if (!lastWriteOfCurrent || !*lastWriteOfCurrent) return;
    Log::warning("The program is ending without closing (the display connection broke?); writing what waits");
    try {
        (*lastWriteOfCurrent)();
    } catch (const std::exception& e) {
        Log::error(std::string("Writing before the end failed: ") + e.what());
    }
}

}  // namespace
}  // namespace tallyhorn
