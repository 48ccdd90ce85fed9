#pragma once

#include <memory>
#include <vector>

namespace tallyhorn {

struct Catalogue;
struct GameSystem;

// The game data a list was opened with: its game system, catalogue and libraries (any may be
// absent when its load failed).
struct ListGameData {
    std::shared_ptr<const GameSystem> gameSystem;
    std::shared_ptr<const Catalogue> catalogue;
    std::shared_ptr<const std::vector<Catalogue>> libraries;
};

}  // namespace tallyhorn
