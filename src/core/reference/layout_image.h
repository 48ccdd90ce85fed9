#pragma once

#include <nlohmann/json_fwd.hpp>

#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace tallyhorn {

// One deployment layout of the missions, named by its base image "<pair>_layout_<a-c>.png".
struct LayoutImage {
    std::string id;
    std::string baseImage;         // the name callers store to name a layout
    std::string measurementImage;  // the image shown; its presence on disk makes the layout available
    std::string letter;            // "A", "B" or "C"
    std::string dispositionPair;   // the two dispositions' tokens joined by "_"

    // From a manifest entry; none when "baseImage" is missing, empty, not a plain file name or
    // not of the layout pattern.
    static std::optional<LayoutImage> fromManifestEntry(const nlohmann::json& entry);
    static std::optional<LayoutImage> fromBaseImage(const std::string& baseImage);
    // "Hold & Advance!" -> "hold_advance".
    static std::string dispositionToken(std::string_view dispositionName);
    bool matchesDispositions(std::string_view first, std::string_view second) const;

    friend bool operator==(const LayoutImage&, const LayoutImage&) = default;
};

// Whether a listed or manifest name is a plain file name that stays inside the cache directory
// (not empty, no "/", "\\" or "..").
bool isPlainLayoutFileName(std::string_view name);

// The layouts of a manifest document, in order; none for a document that is not an object with
// a "layouts" list. Throws nlohmann::json::parse_error for text that is not JSON.
std::vector<LayoutImage> parseLayoutManifest(std::string_view text);

// The server's listing of the published layouts.
struct LayoutListing {
    struct File {
        std::string name;
        std::string url;
    };
    std::vector<File> images;             // plain file names only
    std::optional<std::string> manifestUrl;
    std::optional<std::string> version;   // absent: not published
};
// None when the text is JSON but not an object; throws parse_error for text that is not JSON.
std::optional<LayoutListing> parseLayoutListing(std::string_view text);

// An unfinished update's note: the remote version and the images still to fetch.
struct LayoutPendingState {
    std::string version;
    std::set<std::string> remaining;
};
std::optional<LayoutPendingState> parseLayoutPendingState(std::string_view text);
std::string layoutPendingStateJson(const std::string& version, const std::vector<std::string>& remaining);

// What one update run fetches, decided from the listing and the cache directory's state.
struct LayoutUpdatePlan {
    bool versionChanged = false;
    bool resumed = false;
    bool fullRefresh = false;
    bool fetchManifest = false;
    std::vector<LayoutListing::File> toFetch;  // in listing order

    bool nothingToDo() const { return !versionChanged && !fetchManifest && toFetch.empty(); }
};
LayoutUpdatePlan planLayoutUpdate(const LayoutListing& listing, const std::optional<std::string>& localVersion,
                                  const std::optional<LayoutPendingState>& pending, bool manifestExists,
                                  const std::function<bool(const std::string& name)>& fileExists);

}  // namespace tallyhorn
