#pragma once

#include <stdexcept>
#include <string>

namespace tallyhorn {

// An error of the game-data services. Its text, as logged and as callers match it ("rate limit
// exceeded", "404"), is "Exception: " followed by the message.
class GameDataError : public std::runtime_error {
public:
    explicit GameDataError(const std::string& message)
        : std::runtime_error("Exception: " + message), message_(message) {}

    const std::string& message() const { return message_; }

private:
    std::string message_;
};

// A failed HTTP exchange: a network or time-out failure, or a status the caller does not accept.
class HttpError : public GameDataError {
public:
    HttpError(const std::string& message, std::string url = {}, bool tlsHandshakeFailed = false)
        : GameDataError(message), url_(std::move(url)), tlsHandshakeFailed_(tlsHandshakeFailed) {}

    const std::string& url() const { return url_; }
    bool tlsHandshakeFailed() const { return tlsHandshakeFailed_; }

private:
    std::string url_;
    bool tlsHandshakeFailed_;
};

// A failed step on installed data (a staging folder gone, a rename refused).
class GameDataFileError : public GameDataError {
public:
    GameDataFileError(const std::string& message, std::string path)
        : GameDataError(message + " (" + path + ")"), path_(std::move(path)) {}

    const std::string& path() const { return path_; }

private:
    std::string path_;
};

// A write that failed because the disk is full: no other source of the same files can help.
class GameDataDiskFullError : public GameDataFileError {
public:
    explicit GameDataDiskFullError(std::string path)
        : GameDataFileError("Not enough disk space: the disk is full, so the game data could not be written", std::move(path)) {}
};

}  // namespace tallyhorn
