/*
 * Locates the folders that tests read from and loads whole files. The data lookups return nothing
 * for a missing folder and leave it to the caller to skip or fail, while the fixture path is
 * compiled in and returned unchecked.
 */
#include "support/test_data.h"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace tallyhorn::test {

std::optional<std::filesystem::path> testDataDir() {
    // An empty variable counts as unset. One that names no directory yields nothing instead of the
    // default, so a mistyped path cannot quietly test other data.
    if (const char* env = std::getenv("TALLYHORN_TEST_DATA"); env && *env) {
        std::filesystem::path p(env);
        if (std::filesystem::is_directory(p)) return p;
        return std::nullopt;
    }
    std::filesystem::path p(TALLYHORN_DEFAULT_TEST_DATA);
    if (std::filesystem::is_directory(p)) return p;
    return std::nullopt;
}

std::optional<std::filesystem::path> gameDataDir(const std::string& repository) {
    auto root = testDataDir();
    if (!root) return std::nullopt;
    auto p = *root / "gamedata" / repository;
    if (!std::filesystem::is_directory(p)) return std::nullopt;
    return p;
}

bool testDataRequired() {
    const char* env = std::getenv("TALLYHORN_REQUIRE_TEST_DATA");
    return env && std::string(env) == "1";
}

const std::filesystem::path& fixturesDir() {
    static const std::filesystem::path dir(TALLYHORN_TEST_FIXTURES_DIR);
    return dir;
}

const char* fixturesDirText() {
    // Static, so the returned pointer stays valid after the call.
    static const std::string text(TALLYHORN_TEST_FIXTURES_DIR);
    return text.c_str();
}

std::string readFile(const std::filesystem::path& path) {
    // Binary mode keeps line endings as they are on disk.
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path.string());
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

}  // namespace tallyhorn::test
