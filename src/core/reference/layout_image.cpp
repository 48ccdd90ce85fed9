/*
 * Reads the names, manifest, server listing and pending note of the deployment layouts, and works
 * out what an update has to fetch. Base image names from a manifest pass the plain-name check and
 * the name pattern before they become a layout, and listed names pass the plain-name check. The
 * parsed listing and pending note then go into the plan, together with the local version and a
 * callback that tells which files exist. No function here touches the disk or the network.
 */
#include "core/reference/layout_image.h"

#include <cctype>
#include <nlohmann/json.hpp>

namespace tallyhorn {

namespace {

// A JSON value's text form (strings as they are, other values dumped); none for null.
std::optional<std::string> layoutImageTextOf(const nlohmann::json& object, const char* key) {
    const auto it = object.find(key);
    if (it == object.end() || it->is_null()) return std::nullopt;
    if (it->is_string()) return it->get<std::string>();
    // A number or boolean becomes its JSON text, so a version given as 7 reads as "7".
    return it->dump();
}

struct BaseName {
    std::string pair;
    char letter;
};

// "^(.*)_layout_([a-cA-C])\.png$"
std::optional<BaseName> matchBaseName(const std::string& name) {
    static constexpr std::string_view tail = ".png";
    static constexpr std::string_view mid = "_layout_";
    // At least 13 characters (8 + 1 + 4), which keeps the unsigned subtractions below from
    // wrapping; "_layout_a.png" just fits and has an empty pair.
    if (name.size() < mid.size() + 1 + tail.size()) return std::nullopt;
    if (name.compare(name.size() - tail.size(), tail.size(), tail) != 0) return std::nullopt;
    const char letter = name[name.size() - tail.size() - 1];
    if (!((letter >= 'a' && letter <= 'c') || (letter >= 'A' && letter <= 'C'))) return std::nullopt;
    // For "hold_advance_layout_b.png" this is 25 - 4 - 1 - 8 = 12, so the pair is "hold_advance"
    // and the letter becomes "B".
    const std::size_t midAt = name.size() - tail.size() - 1 - mid.size();
    if (name.compare(midAt, mid.size(), mid) != 0) return std::nullopt;
    return BaseName{name.substr(0, midAt), static_cast<char>(std::toupper(static_cast<unsigned char>(letter)))};
}

// Cuts the four characters of ".png", so it needs a name that has already matched the pattern:
// "x_layout_a.png" gives "x_layout_a-measurements.png".
std::string measurementNameOf(const std::string& base) { return base.substr(0, base.size() - 4) + "-measurements.png"; }

}  // namespace

// ".." is refused anywhere in the name, so "a..b.png" does not pass either.
bool isPlainLayoutFileName(std::string_view name) {
    return !name.empty() && name.find('/') == std::string_view::npos && name.find('\\') == std::string_view::npos &&
           name.find("..") == std::string_view::npos;
}

std::optional<LayoutImage> LayoutImage::fromBaseImage(const std::string& baseImage) {
    if (!isPlainLayoutFileName(baseImage)) return std::nullopt;
    const auto match = matchBaseName(baseImage);
    if (!match) return std::nullopt;
    // The base image also serves as the id until a manifest entry gives another.
    return LayoutImage{baseImage, baseImage, measurementNameOf(baseImage), std::string(1, match->letter), match->pair};
}

std::optional<LayoutImage> LayoutImage::fromManifestEntry(const nlohmann::json& entry) {
    if (!entry.is_object()) return std::nullopt;
    const auto base = layoutImageTextOf(entry, "baseImage");
    if (!base || base->empty()) return std::nullopt;
    auto image = fromBaseImage(*base);
    if (!image) return std::nullopt;
    const auto measurement = layoutImageTextOf(entry, "measurementImage");
    // A missing, null or empty measurement name keeps the one derived from the base image.
    if (measurement && !measurement->empty()) {
        // A measurement name that could leave the cache directory is not used.
        if (!isPlainLayoutFileName(*measurement)) return std::nullopt;
        image->measurementImage = *measurement;
    }
    // A missing id keeps the base image name, while a null one makes the id empty.
    if (entry.contains("id")) image->id = layoutImageTextOf(entry, "id").value_or("");
    return image;
}

std::string LayoutImage::dispositionToken(std::string_view name) {
    std::string out;
    // True while inside a run of other characters, so that " & " adds one "_" and not three.
    bool gap = false;
    for (char raw : name) {
        const char c = static_cast<char>(std::tolower(static_cast<unsigned char>(raw)));
        if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) {
            out += c;
            gap = false;
        } else if (!gap) {
            out += '_';
            gap = true;
        }
    }
    const auto first = out.find_first_not_of('_');
    // Underscores from leading or trailing symbols are trimmed; a name without any letter or digit
    // gives an empty token.
    if (first == std::string::npos) return {};
    const auto last = out.find_last_not_of('_');
    return out.substr(first, last - first + 1);
}

bool LayoutImage::matchesDispositions(std::string_view first, std::string_view second) const {
    const std::string a = dispositionToken(first);
    const std::string b = dispositionToken(second);
    // An empty token names no disposition, so it matches nothing, not even a pair with an empty
    // half.
    if (a.empty() || b.empty()) return false;
    // The pair may be stored in either order.
    return dispositionPair == a + "_" + b || dispositionPair == b + "_" + a;
}

std::vector<LayoutImage> parseLayoutManifest(std::string_view text) {
    const nlohmann::json doc = nlohmann::json::parse(text.begin(), text.end());
    std::vector<LayoutImage> layouts;
    if (!doc.is_object()) return layouts;
    const auto list = doc.find("layouts");
    if (list == doc.end() || !list->is_array()) return layouts;
    // An entry that gives no layout is skipped and the rest are still read.
    for (const auto& entry : *list)
        if (auto image = LayoutImage::fromManifestEntry(entry)) layouts.push_back(std::move(*image));
    return layouts;
}

std::optional<LayoutListing> parseLayoutListing(std::string_view text) {
    const nlohmann::json doc = nlohmann::json::parse(text.begin(), text.end());
    if (!doc.is_object()) return std::nullopt;
    LayoutListing listing;
    // An empty version or manifest address counts as absent.
    if (auto v = layoutImageTextOf(doc, "version"); v && !v->empty()) listing.version = v;
    if (auto m = layoutImageTextOf(doc, "manifestUrl"); m && !m->empty()) listing.manifestUrl = m;
    const auto images = doc.find("images");
    if (images != doc.end() && images->is_array())
        for (const auto& item : *images) {
            if (!item.is_object()) continue;
            const auto name = layoutImageTextOf(item, "name");
            const auto url = layoutImageTextOf(item, "url");
            if (!name || !url || name->empty() || url->empty() || !isPlainLayoutFileName(*name)) continue;
            listing.images.push_back({*name, *url});
        }
    return listing;
}

std::optional<LayoutPendingState> parseLayoutPendingState(std::string_view text) {
    // Parses without exceptions: broken text gives a discarded value, which is no object, so a
    // damaged note reads as no note.
    const nlohmann::json doc = nlohmann::json::parse(text.begin(), text.end(), nullptr, false);
    if (!doc.is_object()) return std::nullopt;
    const auto version = layoutImageTextOf(doc, "version");
    const auto remaining = doc.find("remaining");
    if (!version || version->empty() || remaining == doc.end() || !remaining->is_array()) return std::nullopt;
    LayoutPendingState state{*version, {}};
    for (const auto& item : *remaining) state.remaining.insert(item.is_string() ? item.get<std::string>() : item.dump());
    return state;
}

std::string layoutPendingStateJson(const std::string& version, const std::vector<std::string>& remaining) {
    // The ordered form writes "version" before "remaining"; parseLayoutPendingState reads the same
    // two keys back.
    nlohmann::ordered_json doc = {{"version", version}, {"remaining", remaining}};
    return doc.dump();
}

LayoutUpdatePlan planLayoutUpdate(const LayoutListing& listing, const std::optional<std::string>& local,
                                  const std::optional<LayoutPendingState>& pending, bool manifestExists,
                                  const std::function<bool(const std::string& name)>& fileExists) {
    LayoutUpdatePlan plan;
    const std::string remote = listing.version.value_or("");
    // No local version counts as a change, and a listing without a version compares as an empty
    // one.
    plan.versionChanged = !local || *local != remote;
    // A pending note only counts when it was left by an update to this same remote version;
    // otherwise everything is fetched again.
    plan.resumed = plan.versionChanged && pending && pending->version == remote;
    plan.fullRefresh = plan.versionChanged && !plan.resumed;
    plan.fetchManifest = plan.fullRefresh || !manifestExists;
    for (const auto& file : listing.images) {
        // With local "3", remote "4" and a note for "4" holding only b.png, b.png is fetched along
        // with any listed file not on disk. `resumed` implies a note, so `pending` holds a value
        // when it is read. With an unchanged version only missing files are fetched.
        const bool fetch = plan.fullRefresh || (plan.resumed && pending->remaining.count(file.name)) || !fileExists(file.name);
        if (fetch) plan.toFetch.push_back(file);
    }
    return plan;
}

}  // namespace tallyhorn
