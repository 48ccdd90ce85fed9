// Until the desktop shell lands, the program loads the game data in a folder (one game-system
// file and its catalogues, XML or JSON form) and prints what it read.
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <vector>

#include <fmt/format.h>

#include "core/gamedata/game_data_file.h"
#include "core/util/format_error.h"

using namespace tallyhorn;
namespace fs = std::filesystem;

namespace {
std::size_t countEntries(const SharedList<SelectionEntry>& entries);
std::size_t countGroupEntries(const SharedList<SelectionEntryGroup>& groups) {
    std::size_t n = 0;
    for (const auto& g : groups) n += countEntries(g.selectionEntries) + countGroupEntries(g.selectionEntryGroups);
    return n;
}
std::size_t countEntries(const SharedList<SelectionEntry>& entries) {
    std::size_t n = entries.size();
    for (const auto& e : entries) n += countEntries(e.selectionEntries) + countGroupEntries(e.selectionEntryGroups);
    return n;
}
}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::puts("Tallyhorn: usage: tallyhorn <folder with a game system and its catalogues>");
        return 2;
    }
    fs::path folder = argv[1];
    if (!fs::is_directory(folder)) {
        std::fprintf(stderr, "Not a folder: %s\n", folder.string().c_str());
        return 2;
    }
    std::vector<fs::path> files;
    for (const auto& f : fs::directory_iterator(folder))
        if (f.is_regular_file()) files.push_back(f.path());
    std::sort(files.begin(), files.end());
    int failures = 0;
    for (const auto& path : files) {
        auto ext = path.extension().string();
        if (ext != ".gst" && ext != ".cat" && ext != ".json") continue;
        auto start = std::chrono::steady_clock::now();
        try {
            bool json = ext == ".json";
            std::string text = GameDataFile::readText(path);
            bool isSystem = ext == ".gst" || (json && text.find("\"gameSystem\"") != std::string::npos &&
                                              text.find("\"catalogue\"") == std::string::npos);
            if (isSystem) {
                auto g = GameDataFile::gameSystemFromText(text, json);
                auto ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
                fmt::print("game system  {:<45} {:>5} shared entries, {:>3} force entries, {:>3} cost types ({:.1f} ms)\n",
                           g.name, countEntries(g.sharedSelectionEntries), g.forceEntries.size(), g.costTypes.size(), ms);
            } else {
                auto c = GameDataFile::catalogueFromText(text, json);
                auto ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
                fmt::print("{} {:<45} {:>5} entries, {:>4} entry links, {:>3} library links ({:.1f} ms)\n",
                           c.library ? "library    " : "catalogue  ", c.name, countEntries(c.sharedSelectionEntries),
                           c.entryLinks.size(), c.catalogueLinks.size(), ms);
            }
        } catch (const std::exception& e) {
            ++failures;
            fmt::print(stderr, "{}: {}\n", path.filename().string(), e.what());
        }
    }
    return failures == 0 ? 0 : 1;
}
