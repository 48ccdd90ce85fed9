/*
 * Drives a LifecycleService through app state changes with lambdas as its hooks and compares the
 * recorded lines and calls, in exact order, with an expected list. Each test calls start() before
 * the changes it expects to be observed.
 */
#include "app/base/lifecycle_service.h"

#include "core/util/log.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tallyhorn {
namespace {

TEST(LifecycleServiceTest, ResumeChecksInterruptedWorkBeforeHandlingTheResumeAfterTheStateLine) {
    std::vector<std::string> events;
    // Log lines, file lines and hook calls share one vector, so the comparison also fixes their
    // order across channels: each line reaches the log before the file. The sink is declared after
    // the vector it captures by reference, so it is destroyed first.
    ScopedLogSink sink([&](LogLevel, std::string_view line) { events.push_back("log:" + std::string(line)); });
    LifecycleService service({[&](const std::string& line) { events.push_back("file:" + line); },
                              [&] { events.push_back("checkForInterruptedOperations"); },
                              [&] { events.push_back("handleAppResumed"); }, [] { return false; }});
    service.start();
    service.didChangeAppLifecycleState(AppLifecycleState::resumed);
    const std::vector<std::string> expected = {
        "log:App lifecycle state changed to: resumed", "file:App lifecycle state changed to: resumed",
        "checkForInterruptedOperations", "log:App resumed from background", "file:App resumed from background", "handleAppResumed"};
    EXPECT_EQ(events, expected);
}

TEST(LifecycleServiceTest, PausingWithWorkInProgressSaysSoAndFailuresStayInside) {
    std::vector<std::string> lines;
    ScopedLogSink sink([&](LogLevel, std::string_view line) { lines.emplace_back(line); });
    // The file writer and the resume handler are null here, so the run also covers absent hooks.
    LifecycleService service({nullptr, [] { throw std::runtime_error("boom"); }, nullptr, [] { return true; }});
    service.didChangeAppLifecycleState(AppLifecycleState::paused);
    EXPECT_TRUE(lines.empty()) << "not started: nothing observed";
    service.start();
    service.didChangeAppLifecycleState(AppLifecycleState::paused);
    service.didChangeAppLifecycleState(AppLifecycleState::resumed);
    // Pausing gives the first four lines, two of them because the last hook returns true. Resuming
    // gives the other three: the exception from the interrupted-work check becomes a log line, and
    // the resume line still follows.
    const std::vector<std::string> expected = {"App lifecycle state changed to: paused",
                                               "Critical operations detected, attempting to prevent backgrounding",
                                               "App going to background",
                                               "Critical operations in progress, requesting to stay in foreground",
                                               "App lifecycle state changed to: resumed",
                                               "Error in immediate lifecycle handling: boom",
                                               "App resumed from background"};
    EXPECT_EQ(lines, expected);
}

}  // namespace
}  // namespace tallyhorn
