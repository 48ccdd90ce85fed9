#pragma once

#include "core/gamedata/game_data_file.h"

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace tallyhorn {

// Catalogue texts already read, for loads that read the same files again: every faction of a game
// links the same few libraries, and a whole-game query loads every faction. A text is known by its
// path, its size and a hash of its bytes, so a file changed on disk is read again. When two loads
// on different threads reach one text at once, the second waits for the first's read. Any thread.
class CatalogueReadCache {
public:
    using Read = GameDataFile::CatalogueRead;

    CatalogueReadCache();
    ~CatalogueReadCache();
    CatalogueReadCache(const CatalogueReadCache&) = delete;
    CatalogueReadCache& operator=(const CatalogueReadCache&) = delete;

    // One text of a load: its path and its bytes, in the form given.
    struct Text {
        std::string path;
        std::string_view text;
        bool json = false;
    };
    // The reads of the texts, in the order given: those seen before as they were read then, the
    // others read by `readNew` (given the unseen texts in order, it returns their reads in order)
    // and kept.
    std::vector<Read> read(const std::vector<Text>& texts,
                           const std::function<std::vector<Read>(const std::vector<GameDataFile::CatalogueText>&)>& readNew);

    // How many texts were read, and how many were answered from what was read before.
    std::size_t textsRead() const;
    std::size_t textsReused() const;

private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace tallyhorn
