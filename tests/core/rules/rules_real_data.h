#pragma once

// Loading of real game data for rules-engine tests: a game system, its catalogues, and a
// catalogue with the libraries it links (followed transitively), read once per process.

#include <algorithm>
#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "core/gamedata/game_data_file.h"
#include "core/util/log.h"

namespace tallyhorn::test {

struct RealGameData {
    std::shared_ptr<GameSystem> gameSystem;
    std::map<std::string, std::shared_ptr<Catalogue>> byId;   // every readable catalogue
    std::map<std::string, std::string> fileOfId;              // catalogue id to file name
    std::vector<std::string> unreadable;                      // files that failed to read

    // The catalogue's linked libraries, transitively, in link order; ids that are not loaded
    // go to `missing`.
    std::shared_ptr<std::vector<Catalogue>> librariesOf(const Catalogue& catalogue, std::set<std::string>& missing) const {
        auto out = std::make_shared<std::vector<Catalogue>>();
        std::set<std::string> seen{catalogue.id};
        std::vector<const Catalogue*> todo{&catalogue};
        while (!todo.empty()) {
            const Catalogue* c = todo.front();
            todo.erase(todo.begin());
            for (const auto& l : c->catalogueLinks) {
                if (!seen.insert(l.targetId).second) continue;
                auto it = byId.find(l.targetId);
                if (it == byId.end()) {
                    missing.insert(l.targetId);
                    continue;
                }
                out->push_back(*it->second);
                todo.push_back(it->second.get());
            }
        }
        return out;
    }

    std::shared_ptr<Catalogue> byFileName(const std::string& name) const {
        for (const auto& [id, file] : fileOfId)
            if (file == name) return byId.at(id);
        return nullptr;
    }
};

inline const RealGameData& realGameData(const std::filesystem::path& dir) {
    static std::map<std::string, std::unique_ptr<RealGameData>> cache;
    auto& slot = cache[dir.string()];
    if (slot) return *slot;
    slot = std::make_unique<RealGameData>();
    // The readers' warnings about the data are not what these tests look at.
    ScopedLogSink quiet([](LogLevel, std::string_view) {}, LogLevel::error);
    std::vector<std::filesystem::path> files;
    for (const auto& f : std::filesystem::directory_iterator(dir)) files.push_back(f.path());
    std::sort(files.begin(), files.end());
    for (const auto& path : files) {
        const auto ext = path.extension().string();
        try {
            if (ext == ".gst" || (ext == ".json" && path.stem() == "Warhammer 40,000")) {
                slot->gameSystem = std::make_shared<GameSystem>(GameDataFile::readGameSystem(path));
            } else if (ext == ".cat" || ext == ".json") {
                auto c = std::make_shared<Catalogue>(GameDataFile::readCatalogue(path));
                slot->fileOfId[c->id] = path.filename().string();
                slot->byId[c->id] = std::move(c);
            }
        } catch (const std::exception& e) {
            slot->unreadable.push_back(path.filename().string() + ": " + e.what());
        }
    }
    return *slot;
}

}  // namespace tallyhorn::test
