#pragma once

// The catalogue loader's lines for each file it parses whole and for each search of a folder's
// files by catalogue id, as logged on the event loop's thread: what a road reads while the window
// can neither answer a click nor paint.
#include "core/util/log.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QThread>

#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace tallyhorn::test {

class EventLoopFileReads {
public:
    EventLoopFileReads()
        : sink_([this](LogLevel, std::string_view line) {
              if (QThread::currentThread() != QCoreApplication::instance()->thread()) return;
              for (const char* read : {"Parsing: ", "Game System File for parsing", "Searching for library by targetId"})
                  if (line.find(read) != std::string_view::npos) {
                      std::lock_guard guard(mutex_);
                      lines_.emplace_back(line);
                  }
          }) {}
    std::vector<std::string> lines() const {
        std::lock_guard guard(mutex_);
        return lines_;
    }
    // The lines, one a line.
    std::string text() const {
        std::string out;
        for (const std::string& line : lines()) out += line + "\n";
        return out;
    }

private:
    mutable std::mutex mutex_;
    std::vector<std::string> lines_;
    ScopedLogSink sink_;
};

}  // namespace tallyhorn::test
