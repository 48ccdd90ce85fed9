/*
 * Supplies two things for Drumvale systems: a per-system index made from meta/art.json and the
 * force keys, and picture files kept on disk by address. Index lookups go through forSystem, which
 * loads once and shares the result, or peek, which only reads what is already loaded; both first
 * drop old results when the data generation has changed. A picture request tries memory, then a
 * request already running, then the disk, then the download, and ends with a file path or nothing.
 * Failed addresses are remembered so that they are not fetched over and over.
 */
#include "app/drumvale/art/dru_art_service.h"

#include "app/gamedata/http_client.h"
#include "app/gamedata/installed_systems_state.h"
#include "app/gamedata/system_dir_utils.h"
#include "app/base/service_registry.h"
#include "app/util/app_data_directory.h"
#include "app/util/atomic_file.h"
#include "app/util/error_text.h"
#include "core/gamedata/game_profiles.h"
#include "core/util/log.h"

#include <QtCore/QCryptographicHash>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QRegularExpression>

#include <chrono>
#include <nlohmann/json.hpp>
#include <stdexcept>

namespace tallyhorn {

namespace {

constexpr const char* tag = "[DruArt]";

bool isDrumvale(const std::string& gameSystemId) {
    return !gameSystemId.empty() && GameProfiles::forSystemId(gameSystemId).isDrumvale();
}

// The id names a folder under "BSData": one that could lead out of it is no system of ours.
bool isPlainDirName(const std::string& id) {
    return id.find('/') == std::string::npos && id.find('\\') == std::string::npos && id != "." && id != "..";
}

// Holds only a reference to the client, so the client must outlive the download; the service owns
// it in http_.
Future<std::optional<QByteArray>> httpDownload(HttpClient& http, QUrl url) {
    const HttpResponse response = co_await http.get(url, {}, std::chrono::seconds(30));
    if (response.status != 200) co_return std::nullopt;
    co_return response.body;
}

}  // namespace

DruArtService::DruArtService(Downloader downloader, Now now)
    : downloader_(std::move(downloader)),
      now_(now ? std::move(now) : Now([] { return QDateTime::currentDateTimeUtc(); })),
      dataGenerationSeen_(InstalledSystemsState::shared().dataGeneration) {
    if (!downloader_) {
        HttpClient::Options options;
        // A larger answer is refused anyway; stop reading it early.
        options.maxBodyBytes = maxPictureBytes;
        http_ = std::make_unique<HttpClient>(options);
        downloader_ = [http = http_.get()](const QUrl& url) { return httpDownload(*http, url); };
    }
}

DruArtService::~DruArtService() = default;

DruArtService* DruArtService::registered() { return ServiceRegistry::shared().find<DruArtService>(); }

// Failures are forgotten along with the indexes, so those pictures get another try; knownFiles_
// stays, since its entries depend on the address alone. This runs from forSystem and peek; image
// does not check the generation.
void DruArtService::followDataGeneration() {
    const auto generation = InstalledSystemsState::shared().dataGeneration;
    if (generation == dataGenerationSeen_) return;
    dataGenerationSeen_ = generation;
    loads_.clear();
    indexes_.clear();
    failed_.clear();
}

Future<DruArtService::IndexPtr> DruArtService::forSystem(std::optional<std::string> gameSystemId) {
    followDataGeneration();
    if (!gameSystemId || !isDrumvale(*gameSystemId)) return Future<IndexPtr>::ready(std::make_shared<const DruArtIndex>());
    if (auto it = loads_.find(*gameSystemId); it != loads_.end()) return it->second;
    // The files are read right here on the calling thread; the future is already finished, and
    // later callers get this same one.
    auto load = Future<IndexPtr>::ready(loadIndex(*gameSystemId));
    loads_.emplace(*gameSystemId, load);
    return load;
}

DruArtService::IndexPtr DruArtService::peek(const std::string& gameSystemId) {
    followDataGeneration();
    const auto it = indexes_.find(gameSystemId);
    return it == indexes_.end() ? nullptr : it->second;
}

// The art and the keys fail independently: a broken art.json still leaves the keys, and the other
// way round. An index is returned in either case, so the outcome of a failed read is also kept
// until the data generation changes.
DruArtService::IndexPtr DruArtService::loadIndex(const std::string& gameSystemId) {
    DruArt art = DruArt::none();
    std::optional<DruForceKeys> keys;
    if (isPlainDirName(gameSystemId)) {
        try {
            QFile file(systemDirPath(QString::fromStdString(gameSystemId)) + QStringLiteral("/meta/art.json"));
            if (file.exists()) {
                if (!file.open(QIODevice::ReadOnly)) throw std::runtime_error(file.errorString().toStdString());
                const QByteArray bytes = file.readAll();
                art = DruArt::fromJson(nlohmann::ordered_json::parse(bytes.constBegin(), bytes.constEnd()));
            }
        } catch (const std::exception&) {
            Log::warning(std::string(tag) + " could not read meta/art.json of \"" + gameSystemId +
                         "\": " + errorTypeName(std::current_exception()));
        }
        try {
            keys = DruForceKeys::load(bsDataPath().toStdString(), gameSystemId);
        } catch (const std::exception&) {
            // No application-data directory: no keys, like missing key files.
        }
    }
    auto index = std::make_shared<const DruArtIndex>(std::move(art), std::move(keys));
    indexes_[gameSystemId] = index;
    return index;
}

QString DruArtService::cacheDirectory() { return AppDataDirectory::shared().filePath(QStringLiteral("dru_art")); }

// The hash covers the whole address, query included, while the extension comes from the path
// alone: an address ending in "/Card.PNG?v=2" gives 40 hex digits and ".png", and "?v=3" gives
// another file. An address without a scheme throws, which runImage turns into nothing.
QString DruArtService::cacheFileName(const std::string& address) {
    const QUrl url(QString::fromStdString(address), QUrl::StrictMode);
    if (!url.isValid() || url.scheme().isEmpty()) throw std::invalid_argument("address does not parse");
    static const QRegularExpression extension(QStringLiteral("\\.(webp|png|jpe?g)$"),
                                              QRegularExpression::CaseInsensitiveOption);
    const auto match = extension.match(url.path());
    const QByteArray digest = QCryptographicHash::hash(QByteArray::fromStdString(address), QCryptographicHash::Sha1).toHex();
    return QString::fromLatin1(digest) + (match.hasMatch() ? match.captured(0).toLower() : QString());
}

std::optional<QString> DruArtService::cached(const std::string& address) const {
    const auto it = knownFiles_.find(address);
    if (it == knownFiles_.end()) return std::nullopt;
    return it->second;
}

Future<std::optional<QString>> DruArtService::image(std::string address) {
    if (auto known = cached(address)) return Future<std::optional<QString>>::ready(known);
    if (auto it = requests_.find(address); it != requests_.end()) return it->second;
    auto request = runImage(address);
    // Stored before the callback is attached, so the erase finds its entry. A request that
    // finished at once is not stored, as there is nothing left to share. The weak pointer keeps a
    // late callback off a service that is gone.
    if (!request.isReady()) {
        requests_.emplace(address, request);
        request.onFinished([this, address, alive = std::weak_ptr<const bool>(alive_)] {
            if (!alive.expired()) requests_.erase(address);
        });
    }
    return request;
}

Future<std::optional<QString>> DruArtService::runImage(std::string address) {
    QString file;
    try {
        file = cacheDirectory() + QLatin1Char('/') + cacheFileName(address);
        const QFileInfo info(file);
        if (info.exists()) {
            knownFiles_[address] = file;
            // An old file is still returned at once while its replacement loads behind it. A file
            // 2 seconds old gives 2,000 ms times 1000, so 2,000,000 is compared.
            const auto ageMicroseconds = info.lastModified().msecsTo(now_()) * 1000;
            if (ageMicroseconds > refreshAgeMicroseconds) refreshInBackground(address, file);
            co_return file;
        }
    } catch (const std::exception&) {
        Log::debug(std::string(tag) + " picture not shown: " + errorTypeName(std::current_exception()));
        co_return std::nullopt;
    }
    // Checked after the disk, so a failed refresh does not hide a picture that is already there.
    if (failed_.count(address)) co_return std::nullopt;
    auto downloaded = download(address, file);
    co_return co_await lifetime_.guard(downloaded);
}

void DruArtService::refreshInBackground(std::string address, QString file) { download(std::move(address), std::move(file)).detach(); }

Future<std::optional<QString>> DruArtService::download(std::string address, QString file) {
    std::optional<QByteArray> bytes;
    try {
        auto fetch = downloader_(QUrl(QString::fromStdString(address)));
        bytes = co_await lifetime_.guard(fetch);
    } catch (const std::exception&) {
        bytes.reset();
    }
    // No answer, an empty body and an oversized one all end in failed_, which stops runImage from
    // fetching the address again until the set is cleared.
    if (!bytes || bytes->isEmpty() || bytes->size() > maxPictureBytes) {
        failed_.insert(address);
        co_return std::nullopt;
    }
    try {
        writeBytesAtomic(file, *bytes);
    } catch (const std::exception&) {
        failed_.insert(address);
        co_return std::nullopt;
    }
    knownFiles_[address] = file;
    ++pictureCount_;
    // Logs at 1, 20, 40 and so on; refreshed pictures count as well.
    if (pictureCount_ == 1 || pictureCount_ % 20 == 0)
        Log::info(std::string(tag) + " pictures kept on this device this run: " + std::to_string(pictureCount_));
    co_return file;
}

// Fetches one picture at a time, so a long list does not start many downloads at once; a picture
// that fails gives nothing and the rest go on.
Future<void> DruArtService::warm(std::vector<std::optional<std::string>> addresses) {
    for (const auto& address : addresses) {
        if (!address) continue;
        auto request = image(*address);
        co_await lifetime_.guard(request);
    }
}

}  // namespace tallyhorn
