#pragma once

#include "app/util/future.h"
#include "app/util/lifetime.h"
#include "core/reference/layout_image.h"

#include <QtCore/QByteArray>
#include <QtCore/QString>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tallyhorn {

class HttpClient;

// The local copy of the mission layout images that the maker's API server publishes, in
// "layouts11e" under the application-data directory: the manifest "layouts.json", the images,
// the version sidecar ".layoutsversion" and, while an update is unfinished, ".layoutsversion.pending".
// An update run fetches what the version change or the missing files call for and resumes an
// interrupted one; one run at a time.
class LayoutImageService {
public:
    static constexpr std::chrono::seconds requestTimeout{60};
    static constexpr qint64 maxDownloadBytes = 32LL * 1024 * 1024;

    LayoutImageService();
    ~LayoutImageService();

    // The manifest's layouts (cached once read; a missing or broken manifest is not cached).
    Future<std::vector<LayoutImage>> loadLayouts();
    // The layouts of the two dispositions, by letter; none when either name is missing.
    Future<std::vector<LayoutImage>> layoutsForDispositions(std::optional<std::string> first, std::optional<std::string> second);
    // The same, only those whose measurement image is on disk.
    Future<std::vector<LayoutImage>> availableLayoutsForDispositions(std::optional<std::string> first,
                                                                     std::optional<std::string> second);
    // The layout's measurement image in the cache directory, existing or not; empty for a name
    // that would lie outside it.
    QString localFileFor(const LayoutImage& layout) const;
    Future<std::optional<LayoutImage>> findByBaseImage(std::string baseImage);
    Future<bool> hasLocalImageFor(std::string baseImage);
    // Runs an update when there is no manifest yet.
    Future<void> ensureDownloaded();
    // Starts an update run, or returns the running one; true when the run got past its early
    // exits (even with failed images).
    Future<bool> checkForUpdate();

    // "<app data>/layouts11e".
    static QString cacheDir();

private:
    Future<bool> runUpdate();
    Future<std::optional<LayoutListing>> fetchListing();
    Future<QByteArray> downloadFile(std::string url);
    Future<std::vector<std::pair<std::string, std::string>>> downloadImages(std::vector<LayoutListing::File> files);
    // The joined path of a plain file name inside the cache directory, else empty.
    static QString pathInCache(const std::string& name);

    std::optional<std::vector<LayoutImage>> layouts_;
    std::optional<Future<bool>> updateInFlight_;
    std::unique_ptr<HttpClient> http_;
    // The service's own coroutines await through it: its client aborts what is under way as the
    // service goes, and that ends on a later turn, when nothing of the service may run.
    Lifetime lifetime_;
};

}  // namespace tallyhorn
