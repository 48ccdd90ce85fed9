#pragma once

#include <cstddef>
#include <functional>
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

// The large lists among a catalogue's or game system's root children: read side by side, and
// the lists a large file is sliced at.
inline constexpr RootList kEntryLinks{"entryLinks", "entryLink"};
inline constexpr RootList kSharedRules{"sharedRules", "rule"};
inline constexpr RootList kSharedProfiles{"sharedProfiles", "profile"};
inline constexpr RootList kSharedEntries{"sharedSelectionEntries", "selectionEntry"};
inline constexpr RootList kSharedGroups{"sharedSelectionEntryGroups", "selectionEntryGroup"};
inline constexpr RootList kLargeRootLists[] = {kEntryLinks, kSharedRules, kSharedProfiles, kSharedEntries,
                                               kSharedGroups};

// A game-data file parsed in parts on several threads, since one large catalogue is most of a
// load and parsing it whole would leave the other threads waiting. The item runs of the root's
// large lists are cut out of the text between two items, and each slice is parsed on its own;
// the rest of the file, the skeleton, keeps every other element and the emptied wrappers.
// Slices are only cut where the file's own indentation marks an item of the root's list, and
// every part is checked after parsing, so the parts together hold the tree the whole file gives.
class SlicedDocument {
public:
    // Below this size a file parses and reads as fast whole, on one thread, as in slices.
    static constexpr std::size_t kWorthFrom = 1024 * 1024;

    // Nothing when the file does not cut that way (no indentation, none of the lists) or a part
    // does not parse cleanly (see parseGameDataPart): the caller then parses the whole file,
    // which gives the same tree or the file's error.
    static std::unique_ptr<SlicedDocument> parse(std::string_view text, std::span<const RootList> lists,
                                                 unsigned threads);

    pugi::xml_node root() const { return skeleton_.document_element(); }
    // Every item of the list, in document order.
    std::vector<pugi::xml_node> items(const RootList& list) const;
    // How many slices the item runs were cut into.
    std::size_t sliceCount() const { return slices_.size(); }

    // Where a list's item run lies in the text, and where its slices begin; the skeleton is the
    // text without the runs. Exposed for the tests of the cutting. With `nulFree`, whether the text
    // after the root's start tag was found free of NUL bytes (false when nothing was cut).
    struct Run {
        std::size_t list = 0;             // index into the lists given
        std::size_t wrapperName = 0;      // offset of the wrapper's name in the text
        std::size_t begin = 0, end = 0;   // the run: after the start tag, before the end tag's line
        std::vector<std::size_t> starts;  // where each slice begins; the first is `begin`
    };
    static std::vector<Run> cut(std::string_view text, std::span<const RootList> lists, std::size_t sliceBytes,
                                bool* nulFree = nullptr);

private:
    struct Cut {
        const char* wrapper;
        const char* item;
        std::size_t skeletonName;       // offset of the wrapper's name in the skeleton
        std::size_t firstSlice, endSlice;
    };
    pugi::xml_document skeleton_;
    std::vector<Cut> cuts_;
    std::vector<std::unique_ptr<pugi::xml_document>> slices_;
};

// The same cut read on one thread, one slice after another: each slice is parsed into one
// document that the next slice reuses, and its items are read while its tree is still in the
// cache. A large catalogue's whole tree is several times the core's cache, and a reader walking
// it after the parse finds little of it there; the slices' trees also reuse one block of memory.
// The file's text must outlive the document.
class StreamedDocument {
public:
    // Below this size a file's whole tree stays in the cache through the read.
    static constexpr std::size_t kWorthFrom = 256 * 1024;
    static constexpr std::size_t kSliceBytes = 64 * 1024;

    // Nothing when the file does not cut that way or its skeleton does not parse cleanly (see
    // parseGameDataPart): the caller then parses the whole file.
    static std::unique_ptr<StreamedDocument> parse(std::string_view text, std::span<const RootList> lists);

    pugi::xml_node root() const { return skeleton_.document_element(); }
    // Every item of the list in document order: `more(n)` before each run of n items, then
    // `read(item)` for each; an item's tree is gone after its slice. False, part of the way
    // through, when a slice does not parse cleanly: the caller drops what it read and parses
    // the whole file, which gives the same tree or the file's error.
    bool forEachItem(const RootList& list, const std::function<void(std::size_t)>& more,
                     const std::function<void(const pugi::xml_node&)>& read);

private:
    struct Cut {
        const char* wrapper;
        const char* item;
        std::size_t skeletonName;
        std::size_t firstSlice, endSlice;
    };
    pugi::xml_document skeleton_;
    pugi::xml_document slice_;
    std::vector<Cut> cuts_;
    std::vector<std::string_view> slices_;
    bool nulFree_ = false;  // as cut() found the slices
};

}  // namespace tallyhorn::xml
