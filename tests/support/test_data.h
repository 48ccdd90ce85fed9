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

// Reads a whole file; throws std::runtime_error when it cannot.
std::string readFile(const std::filesystem::path& path);

}  // namespace tallyhorn::test

// Skips the current test with a clear message when the repository's data is not there.
#define TALLYHORN_REQUIRE_GAME_DATA(var, repository)                                            \
    auto var##_opt = ::tallyhorn::test::gameDataDir(repository);                                \
    if (!var##_opt) GTEST_SKIP() << "game data '" << repository << "' not found; set TALLYHORN_TEST_DATA"; \
    const std::filesystem::path var = *var##_opt
