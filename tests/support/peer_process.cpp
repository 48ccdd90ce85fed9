#include "support/peer_process.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QElapsedTimer>
#include <QtCore/QProcess>
#include <QtCore/QSocketNotifier>

#include <iostream>
#include <csignal>
#include <unistd.h>

#include "core/util/log.h"

namespace tallyhorn::test {

PeerProcess::PeerProcess(QString program) : program_(std::move(program)) {}

PeerProcess::~PeerProcess() { stop(); }

void PeerProcess::setEnvironment(const QString& name, const QString& value) {
    for (auto& [n, v] : environment_)
        if (n == name) {
            v = value;
            return;
        }
    environment_.emplace_back(name, value);
}

void PeerProcess::start() {
    buffer_.clear();
    process_ = std::make_unique<QProcess>();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const auto& [name, value] : environment_) env.insert(name, value);
    process_->setProcessEnvironment(env);
    process_->setProcessChannelMode(QProcess::SeparateChannels);
    if (!logFile_.isEmpty()) process_->setStandardErrorFile(logFile_, QIODevice::Append);
    QObject::connect(process_.get(), &QProcess::readyReadStandardOutput, process_.get(), [this] {
        buffer_ += process_->readAllStandardOutput().toStdString();
        for (auto at = buffer_.find('\n'); at != std::string::npos; at = buffer_.find('\n')) {
            lines.push_back(buffer_.substr(0, at));
            buffer_.erase(0, at + 1);
        }
    });
    process_->start(program_, {});
}

void PeerProcess::kill() {
    if (!process_) return;
    process_->kill();
    process_->waitForFinished(5000);
    process_.reset();
}

void PeerProcess::stop() {
    if (!process_) return;
    process_->write("quit\n");
    if (!process_->waitForFinished(5000)) kill();
    process_.reset();
}

void PeerProcess::signal(int signal) {
    if (process_ && process_->processId() > 0) ::kill(static_cast<pid_t>(process_->processId()), signal);
}

std::optional<PeerProcess::Ending> PeerProcess::waitForEnd(int ms) {
    if (!process_) return std::nullopt;
    if (!pumpUntil([&] { return process_->state() == QProcess::NotRunning; }, ms)) return std::nullopt;
    buffer_ += process_->readAllStandardOutput().toStdString();
    for (auto at = buffer_.find('\n'); at != std::string::npos; at = buffer_.find('\n')) {
        lines.push_back(buffer_.substr(0, at));
        buffer_.erase(0, at + 1);
    }
    Ending ending;
    ending.bySignal = process_->exitStatus() == QProcess::CrashExit;
    // A crash's signal: QProcess keeps it as the exit code of a crashed process.
    ending.code = process_->exitCode();
    return ending;
}

void PeerProcess::send(const std::string& line) {
    if (process_) process_->write(QByteArray::fromStdString(line + "\n"));
}

bool PeerProcess::has(const std::string& line, std::size_t from) const {
    for (std::size_t i = from; i < lines.size(); ++i)
        if (lines[i] == line) return true;
    return false;
}

int PeerProcess::count(const std::string& line) const {
    int n = 0;
    for (const auto& l : lines)
        if (l == line) ++n;
    return n;
}

std::optional<std::string> PeerProcess::lineFrom(std::size_t from, const std::string& prefix) const {
    for (std::size_t i = from; i < lines.size(); ++i)
        if (lines[i].rfind(prefix, 0) == 0) return lines[i];
    return std::nullopt;
}

std::string PeerProcess::ask(const std::string& command, const std::string& prefix, int ms) {
    const std::size_t from = lines.size();
    send(command);
    std::optional<std::string> line;
    pumpUntil([&] { return (line = lineFrom(from, prefix)).has_value(); }, ms);
    return line.value_or("");
}

bool pumpUntil(const std::function<bool()>& done, int ms) {
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > ms) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

void routeLogToStderr() {
    Log::setSink([](LogLevel, std::string_view line) { std::cerr << line << std::endl; });
}

PeerCommandReader::PeerCommandReader(std::function<void(const std::string&)> onLine) : onLine_(std::move(onLine)) {
    input_ = std::make_unique<QSocketNotifier>(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(input_.get(), &QSocketNotifier::activated, input_.get(), [this] {
        char buffer[4096];
        const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (n <= 0) {
            input_->setEnabled(false);
            QCoreApplication::quit();
            return;
        }
        pending_.append(buffer, static_cast<std::size_t>(n));
        drain();
    });
}

PeerCommandReader::~PeerCommandReader() = default;

void PeerCommandReader::open() {
    open_ = true;
    drain();
}

void PeerCommandReader::drain() {
    if (!open_) return;
    for (std::size_t at = pending_.find('\n'); at != std::string::npos; at = pending_.find('\n')) {
        const std::string line = pending_.substr(0, at);
        pending_.erase(0, at + 1);
        onLine_(line);
    }
}

void say(const std::string& line) { std::cout << line << std::endl; }

}  // namespace tallyhorn::test
