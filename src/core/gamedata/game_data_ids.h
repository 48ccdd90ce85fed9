#pragma once

#include <cstddef>
#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tallyhorn {

struct Profile;

// A game edition. Exactly three values exist (eleventh(), tenth(), none()); their texts are
// constants, so an Edition is a cheap value to copy and compare.
struct Edition {
    std::string_view label;       // ordinal label shown to the user ("11th")
    std::string_view shortCode;   // code used in file names, keys and texts ("11e")
    std::string_view systemId;    // game-system id of the edition ("wh40k-11e")
    bool isNone = true;           // stands for "no known edition"

    static constexpr Edition eleventh() { return {"11th", "11e", "wh40k-11e", false}; }
    static constexpr Edition tenth() { return {"10th", "10e", "wh40k-10e", false}; }
    static constexpr Edition none() { return {"", "", "", true}; }

    bool isEleventh() const { return !isNone && systemId == "wh40k-11e"; }
    bool isTenth() const { return !isNone && systemId == "wh40k-10e"; }

    // Equal when systemId and isNone are; label and short code play no part.
    friend bool operator==(const Edition& a, const Edition& b) {
        return a.systemId == b.systemId && a.isNone == b.isNone;
    }
};

struct EditionUtils {
    // The id before its first "_" (the whole id without one), lower-cased (ASCII).
    static std::string baseIdOf(std::string_view gameSystemId);
    // The edition of a game-system id: the base id containing "wh40k-11e" gives the eleventh,
    // else containing "wh40k-10e" the tenth, else (and for the empty id) none().
    static Edition editionFor(std::string_view gameSystemId);
    // The tenth edition.
    static constexpr Edition defaultEdition() { return Edition::tenth(); }
};

// The identity key of a stat block: its name, "::", then "name:value" of every characteristic
// other than "Description", joined by "::". Equal keys mean the same stat block.
std::string profileKey(const Profile& profile);

// Whether some "::"-separated segment of the entry path equals the segment. Allocation-free.
bool pathHasSegment(std::string_view path, std::string_view segment);
// Whether the segment after the last "::" (the whole path without one) equals the segment.
bool pathLastSegmentIs(std::string_view path, std::string_view segment);

// Whether the catalogue was compiled from a homebrew pack (its name ends with " [Homebrew]").
bool isHomebrewCatalogueName(std::string_view catalogueName);
// The list name, with " [HB]" appended when its catalogue is a homebrew catalogue.
std::string homebrewListDisplayName(std::string_view listName, std::string_view catalogueName);

// The game-data mirror endpoint of one repository on the maker's API server:
// "<base>/api/gamesystem/<repository>", the repository name unescaped.
std::string bsDataR2EndpointForRepo(std::string_view repositoryName);

// Replaces the list's contents by the items in order; the list stays the same object.
template <typename T, typename Items>
void assignAll(std::vector<T>& list, Items&& items) {
    if (static_cast<const void*>(&list) == static_cast<const void*>(&items)) return;
    list.clear();
    for (auto&& item : items) list.push_back(std::forward<decltype(item)>(item));
}
template <typename T>
void assignAll(std::vector<T>& list, std::initializer_list<T> items) {
    list.assign(items.begin(), items.end());
}

}  // namespace tallyhorn

template <>
struct std::hash<tallyhorn::Edition> {
    std::size_t operator()(const tallyhorn::Edition& e) const noexcept {
        std::size_t h = std::hash<std::string_view>{}(e.systemId);
        return h ^ (static_cast<std::size_t>(e.isNone) + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2));
    }
};
