#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include <gtest/gtest.h>

namespace tallyhorn::test {

// The folder of real community game data: TALLYHORN_TEST_DATA when set, else ../shared/data
// beside the project; nothing when neither exists.
std::optional<std::filesystem::path> testDataDir();

// The game-data folder of one repository snapshot ("wh40k-10e", "gaslands", "wh40k-11e").
std::optional<std::filesystem::path> gameDataDir(const std::string& repository);

// Whether missing real data is a failure rather than a reason to skip (TALLYHORN_REQUIRE_TEST_DATA=1,
// set by CI, so that a build without the data cannot pass by skipping every real-data test).
bool testDataRequired();

// The tests' own fixture folder (tests/support of the source tree).
const std::filesystem::path& fixturesDir();
const char* fixturesDirText();

// Reads a whole file; throws std::runtime_error when it cannot.
std::string readFile(const std::filesystem::path& path);

}  // namespace tallyhorn::test

// The fixture folder as text, for the tests that build paths from it.
#define TALLYHORN_TEST_FIXTURES (::tallyhorn::test::fixturesDirText())

// Ends the current test for missing real data: a skip, or a failure where the data is required.
#define TALLYHORN_SKIP_WITHOUT_DATA()                                                           \
    return GTEST_MESSAGE_(::tallyhorn::test::testDataRequired()                                 \
                              ? "real test data is required (TALLYHORN_REQUIRE_TEST_DATA=1)"    \
                              : "",                                                             \
                          ::tallyhorn::test::testDataRequired() ? ::testing::TestPartResult::kFatalFailure \
                                                                : ::testing::TestPartResult::kSkip)

// Skips (or, where the data is required, fails) the current test with a clear message when the
// repository's data is not there.
#define TALLYHORN_REQUIRE_GAME_DATA(var, repository)                                            \
    auto var##_opt = ::tallyhorn::test::gameDataDir(repository);                                \
    if (!var##_opt) {                                                                           \
        TALLYHORN_SKIP_WITHOUT_DATA() << "game data '" << repository << "' not found; set TALLYHORN_TEST_DATA"; \
    }                                                                                           \
    const std::filesystem::path var = *var##_opt
