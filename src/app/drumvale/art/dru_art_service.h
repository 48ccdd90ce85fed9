#pragma once

#include "app/util/future.h"
#include "app/util/lifetime.h"
#include "core/drumvale/art/dru_art.h"

#include <QtCore/QByteArray>
#include <QtCore/QDateTime>
#include <QtCore/QString>
#include <QtCore/QUrl>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace tallyhorn {

class HttpClient;

// Gives every Drumvale view its art: one art index per installed system (loaded once, dropped
// when installed data changes) and pictures turned into local files through the cache
// "dru_art" in the application-data directory. Each address costs at most one download per
// run; pictures older than a week are refreshed in the background the first time they are
// asked for. Registered in the service registry during the network start-up; views ask
// `registered()` and draw their art-free form until it is there.
class DruArtService {
public:
    using IndexPtr = std::shared_ptr<const DruArtIndex>;
    // Fetches a picture's bytes; nothing for an answer that is not a picture (any status but
    // 200). A failed future counts as a failed download.
    using Downloader = std::function<Future<std::optional<QByteArray>>(const QUrl&)>;
    using Now = std::function<QDateTime()>;

    static constexpr qint64 maxPictureBytes = 4 * 1024 * 1024;
    static constexpr qint64 refreshAgeMicroseconds = 604'800'000'000;  // seven days

    // Without a downloader pictures are fetched with a plain GET (30 seconds at most); without
    // a clock the system clock tells the age of cached files.
    explicit DruArtService(Downloader downloader = {}, Now now = {});
    ~DruArtService();
    DruArtService(const DruArtService&) = delete;
    DruArtService& operator=(const DruArtService&) = delete;

    // The registered service, or null before the network start-up made it.
    static DruArtService* registered();

    // The art index of a system: memoised per id as written; an empty index at once (not kept)
    // for no id or a system that is not Drumvale's.
    Future<IndexPtr> forSystem(std::optional<std::string> gameSystemId);
    // The loaded index of a system, or null while it has not finished loading.
    IndexPtr peek(const std::string& gameSystemId);

    // The local file of a picture, or nothing when it cannot be had. Callers asking at the same
    // time share one request.
    Future<std::optional<QString>> image(std::string address);
    // The file of a picture already known this run; never touches the disk.
    std::optional<QString> cached(const std::string& address) const;
    // Requests the pictures one after the other, skipping absent entries.
    Future<void> warm(std::vector<std::optional<std::string>> addresses);

    // Pictures written to the cache this run.
    int pictureCount() const { return pictureCount_; }
    // The cache directory and the file an address is kept in ("<sha1><ext>"); throws
    // std::invalid_argument for an address that does not parse.
    static QString cacheDirectory();
    static QString cacheFileName(const std::string& address);

private:
    void followDataGeneration();
    IndexPtr loadIndex(const std::string& gameSystemId);
    Future<std::optional<QString>> runImage(std::string address);
    Future<std::optional<QString>> download(std::string address, QString file);
    void refreshInBackground(std::string address, QString file);

    Downloader downloader_;
    Now now_;
    std::unique_ptr<HttpClient> http_;
    int pictureCount_ = 0;
    std::int64_t dataGenerationSeen_ = 0;
    std::map<std::string, Future<IndexPtr>> loads_;
    std::map<std::string, IndexPtr> indexes_;
    std::map<std::string, QString> knownFiles_;
    std::map<std::string, Future<std::optional<QString>>> requests_;
    std::set<std::string> failed_;
    std::shared_ptr<const bool> alive_ = std::make_shared<const bool>(true);
    Lifetime lifetime_;
};

}  // namespace tallyhorn
