#pragma once

#include <QtCore/QString>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

class QProcess;
class QSocketNotifier;

namespace tallyhorn::test {

// The tests' side of a device program (live_peer, sync_peer): started with its own
// environment, driven by one command per line on stdin; every answer is one line on stdout.
class PeerProcess {
public:
    explicit PeerProcess(QString program);
    virtual ~PeerProcess();
    PeerProcess(const PeerProcess&) = delete;
    PeerProcess& operator=(const PeerProcess&) = delete;

    void setEnvironment(const QString& name, const QString& value);
    // The program's stderr (its log) is appended to this file.
    void setLogFile(const QString& path) { logFile_ = path; }

    // Starts the program (again, after a kill or a stop); the lines of earlier runs stay.
    void start();
    // SIGKILL: no clean-up of any kind.
    void kill();
    // "quit", then a kill when the program has not ended within 5 seconds.
    void stop();
    // Sends the signal (SIGTERM, SIGINT ...) to the running program.
    void signal(int signal);

    // How the program ended: by a signal (a crash, or a signal it did not handle) or with an
    // exit code.
    struct Ending {
        bool bySignal = false;
        int code = 0;  // the exit code, or the signal's number
    };
    // Runs the event loop until the program has ended; nothing when `ms` passed first.
    std::optional<Ending> waitForEnd(int ms = 30000);
    void send(const std::string& line);

    bool has(const std::string& line, std::size_t from = 0) const;
    int count(const std::string& line) const;
    // The first line from `from` on that begins with `prefix`.
    std::optional<std::string> lineFrom(std::size_t from, const std::string& prefix) const;
    // Sends a command and waits for the first answer that begins with `prefix`; empty when none
    // came within `ms`.
    std::string ask(const std::string& command, const std::string& prefix, int ms = 30000);

    // The lines the program wrote on stdout, in order, over all its runs.
    std::vector<std::string> lines;

private:
    QString program_;
    QString logFile_;
    std::vector<std::pair<QString, QString>> environment_;
    std::unique_ptr<QProcess> process_;
    std::string buffer_;
};

// Runs the event loop until `done` holds; false when `ms` passed first.
bool pumpUntil(const std::function<bool()>& done, int ms = 30000);

// The device program's side: reads stdin line by line and hands each line to `onLine` once
// `open()` was called (lines that came before wait). The end of stdin quits the application.
class PeerCommandReader {
public:
    explicit PeerCommandReader(std::function<void(const std::string&)> onLine);
    ~PeerCommandReader();
    void open();

private:
    void drain();

    std::function<void(const std::string&)> onLine_;
    std::unique_ptr<QSocketNotifier> input_;
    std::string pending_;
    bool open_ = false;
};

// Log lines of the program go to stderr, so that stdout carries only answers.
void routeLogToStderr();

// One answer line on stdout, flushed at once (the tests wait for it).
void say(const std::string& line);

}  // namespace tallyhorn::test
