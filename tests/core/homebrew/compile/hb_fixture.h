/*
 * Provides the disk side of the homebrew compile tests: a scratch directory, writers for text and
 * JSON, and a game system document. A test creates the directory, writes documents below it and
 * lets the compile context read them back. The directory object must outlive that reading, because
 * its destructor deletes the files.
 */
#pragma once

#include "core/homebrew/compile/homebrew_compile_context.h"

#include <atomic>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <nlohmann/json.hpp>

namespace tallyhorn::test {

// A directory of its own under the system's temporary folder, removed with the object.
class HbTempDir {
public:
    HbTempDir() {
        // The process id keeps parallel test processes apart and the counter keeps directories
        // within one process apart. Process 4711 would get "tallyhorn-hb-4711-0", then
        // "tallyhorn-hb-4711-1".
        static std::atomic<int> counter{0};
        path_ = std::filesystem::temp_directory_path() /
                ("tallyhorn-hb-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
        // Process ids are reused, so an aborted run may have left a directory of this name. Its
        // old JSON files would otherwise be picked up by the next context build.
        std::filesystem::remove_all(path_);
        std::filesystem::create_directories(path_);
    }
    ~HbTempDir() {
        // The overload with an error code does not throw on file system errors. An exception
        // leaving a destructor would end the test program.
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    // A copy would delete the directory while the other object still uses it. Deleting the copy
    // operations also keeps the compiler from adding moves.
    HbTempDir(const HbTempDir&) = delete;
    HbTempDir& operator=(const HbTempDir&) = delete;
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

inline void writeText(const std::filesystem::path& file, const std::string& text) {
    // Lets callers write straight into a subfolder such as "sys_main" that does not exist yet.
    std::filesystem::create_directories(file.parent_path());
    // The temporary stream closes at the end of this statement, so the content can be read as soon
    // as the function returns. Binary mode keeps line ends as given.
    std::ofstream(file, std::ios::binary | std::ios::trunc) << text;
}

inline void writeJson(const std::filesystem::path& file, const HbJson& json) { writeText(file, json.dump(1)); }

// A small game system in the JSON form: points and two further cost types, the unit, weapon,
// ability and transport profile types, two categories and a rule.
inline HbJson fixtureGameSystem() {
    // Both weapon profile types have a "Keywords" characteristic, with the ids "r-kw" and "m-kw",
    // so a lookup that ignores the profile type shows up as a wrong id. The revision is a number
    // here, although the context reports it as text.
    return HbJson::parse(R"({"gameSystem": {
        "id": "sys-1", "name": "Test System", "revision": 7,
        "costTypes": [{"id": "pts-id", "name": "pts"}, {"id": "dp-id", "name": "Detachment Points"},
                      {"id": "enh-id", "name": "Enhancements"}],
        "profileTypes": [
            {"id": "pt-unit", "name": "Unit", "characteristicTypes": [
                {"id": "c-m", "name": "M"}, {"id": "c-t", "name": "T"}, {"id": "c-sv", "name": "Sv"},
                {"id": "c-w", "name": "W"}, {"id": "c-ld", "name": "LD"}, {"id": "c-oc", "name": "OC"}]},
            {"id": "pt-ranged", "name": "Ranged Weapons", "characteristicTypes": [
                {"id": "r-range", "name": "Range"}, {"id": "r-a", "name": "A"}, {"id": "r-bs", "name": "BS"},
                {"id": "r-s", "name": "S"}, {"id": "r-ap", "name": "AP"}, {"id": "r-d", "name": "D"},
                {"id": "r-kw", "name": "Keywords"}]},
            {"id": "pt-melee", "name": "Melee Weapons", "characteristicTypes": [
                {"id": "m-range", "name": "Range"}, {"id": "m-a", "name": "A"}, {"id": "m-ws", "name": "WS"},
                {"id": "m-s", "name": "S"}, {"id": "m-ap", "name": "AP"}, {"id": "m-d", "name": "D"},
                {"id": "m-kw", "name": "Keywords"}]},
            {"id": "pt-abil", "name": "Abilities", "characteristicTypes": [{"id": "a-desc", "name": "Description"}]},
            {"id": "pt-transport", "name": "Transport", "characteristicTypes": [{"id": "t-cap", "name": "Capacity"}]}],
        "categoryEntries": [{"id": "cat-char", "name": "Character"}, {"id": "cat-inf", "name": "Infantry"}],
        "sharedRules": [{"id": "rule-dd", "name": "Deadly Demise", "description": "Explodes."},
                        {"id": "rule-ds", "name": "Deep Strike", "description": "Arrives."}],
        "sharedSelectionEntries": [{"id": "sys-warlord", "name": "Warlord", "type": "upgrade"}]
    }})");
}

}  // namespace tallyhorn::test
