#pragma once

#include <cstddef>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <pugixml.hpp>

namespace tallyhorn::xml {

// A large list among the root's children: its wrapper element and the name of its items.
struct RootList {
    const char* wrapper;
    const char* item;
};

// A game-data file parsed in parts on several threads, since one large catalogue is most of a
// load and parsing it whole would leave the other threads waiting. The item runs of the root's
// large lists are cut out of the text between two items, and each piece is parsed on its own;
// the rest of the file, the skeleton, keeps every other element and the emptied wrappers.
// Pieces are only cut where the file's own indentation marks an item of the root's list, and
// every part is checked after parsing, so the parts together hold the tree the whole file gives.
class PiecedDocument {
public:
    // Below this size a file parses and reads as fast whole, on one thread, as in pieces.
    static constexpr std::size_t kWorthFrom = 1024 * 1024;

    // Nothing when the file does not cut that way (no indentation, none of the lists) or a part
    // does not parse cleanly (see parseGameDataPart): the caller then parses the whole file,
    // which gives the same tree or the file's error.
    static std::unique_ptr<PiecedDocument> parse(std::string_view text, std::span<const RootList> lists,
                                                 unsigned threads);

    pugi::xml_node root() const { return skeleton_.document_element(); }
    // Every item of the list, in document order.
    std::vector<pugi::xml_node> items(const RootList& list) const;
    // How many pieces the item runs were cut into.
    std::size_t pieceCount() const { return pieces_.size(); }

    // Where a list's item run lies in the text, and where its pieces begin; the skeleton is the
    // text without the runs. Exposed for the tests of the cutting.
    struct Run {
        std::size_t list = 0;             // index into the lists given
        std::size_t wrapperName = 0;      // offset of the wrapper's name in the text
        std::size_t begin = 0, end = 0;   // the run: after the start tag, before the end tag's line
        std::vector<std::size_t> starts;  // where each piece begins; the first is `begin`
    };
    static std::vector<Run> cut(std::string_view text, std::span<const RootList> lists, std::size_t pieceBytes);

private:
    struct Cut {
        const char* wrapper;
        const char* item;
        std::size_t skeletonName;       // offset of the wrapper's name in the skeleton
        std::size_t firstPiece, endPiece;
    };
    pugi::xml_document skeleton_;
    std::vector<Cut> cuts_;
    std::vector<std::unique_ptr<pugi::xml_document>> pieces_;
};

}  // namespace tallyhorn::xml
