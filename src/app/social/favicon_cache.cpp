/*
 * Finds the icon file for a link's host by asking three places in turn: the in-memory map, the
 * favicons folder on disk, then the web service. A downloaded icon is written to the folder, and
 * the outcome, file or miss, goes into the map, which answers later calls without touching disk or
 * network. Everything is keyed by the host that linkHost extracts, so links to different pages of
 * one site share an icon.
 */
#include "app/social/favicon_cache.h"

#include "app/gamedata/http_client.h"
#include "app/base/service_registry.h"
#include "app/util/atomic_file.h"
#include "app/util/error_text.h"
#include "app/util/qt_text.h"
#include "core/social/profile_links.h"
#include "core/util/log.h"

#include <QtCore/QDir>
#include <QtCore/QFileInfo>
#include <QtCore/QStandardPaths>
#include <QtCore/QUrl>

#include <chrono>
#include <memory>

namespace tallyhorn {
namespace {

// The service sets no limit of its own; these keep a silent or oversized answer from holding a
// request or the disk.
constexpr std::chrono::seconds kTransportLimit{60};
// 512 * 1024 is 524288 bytes.
constexpr qint64 kMaxIconBytes = 512 * 1024;

}  // namespace

FaviconCache::FaviconCache(QString cacheDirectory) : cacheDirectory_(std::move(cacheDirectory)) {}

FaviconCache& FaviconCache::shared() {
    auto& registry = ServiceRegistry::shared();
    if (FaviconCache* cache = registry.find<FaviconCache>()) return *cache;
    return registry.put(std::make_shared<FaviconCache>());
}

QString FaviconCache::serviceBase() {
    QString base = qEnvironmentVariable("TALLYHORN_FAVICON_BASE").trimmed();
    if (base.isEmpty()) base = QStringLiteral("https://www.google.com");
    while (base.endsWith('/')) base.chop(1);
    return base;
}

QString FaviconCache::folder() const {
    const QString root = cacheDirectory_.isEmpty() ? QStandardPaths::writableLocation(QStandardPaths::CacheLocation) : cacheDirectory_;
    return root + QStringLiteral("/favicons");
}

std::optional<std::optional<QString>> FaviconCache::known(const QString& host) const {
    // The outer optional tells whether the host has an answer, the inner one whether that answer
    // is a file. `host` must be spelled as linkHost returns it.
    if (auto it = memory_.find(host); it != memory_.end()) return it->second;
    return std::nullopt;
}

Future<std::optional<QString>> FaviconCache::load(QString url) {
    const std::optional<std::string> parsed = linkHost(toStdString(url));
    if (!parsed || parsed->empty()) co_return std::nullopt;
    const QString host = toQString(*parsed);
    if (auto it = memory_.find(host); it != memory_.end()) co_return it->second;
    std::optional<QString> found;
    try {
        const QString dir = folder();
        if (!QDir().mkpath(dir)) throw std::runtime_error("Cannot create " + toStdString(dir));
        const QString file = dir + QLatin1Char('/') + toQString(faviconCacheFilename(*parsed)) + QStringLiteral(".png");
        // A file left by an earlier run is used without a request.
        if (QFileInfo::exists(file)) {
            found = file;
        } else {
            HttpClient::Options options;
            options.maxBodyBytes = kMaxIconBytes;
            auto client = std::make_shared<HttpClient>(options);
            // Encoding the host keeps a character such as & from starting another query parameter.
            const QUrl address(serviceBase() + QStringLiteral("/s2/favicons?domain=") +
                               QString::fromLatin1(QUrl::toPercentEncoding(host)) + QStringLiteral("&sz=32"));
            auto fetching = client->get(address, {}, kTransportLimit);
            const HttpResponse reply = co_await lifetime_.guard(fetching);
            client->close();
            // Another status raises no error: `found` stays empty and is remembered as a miss.
            if (reply.status == 200) {
                writeBytesAtomic(file, reply.body);
                found = file;
            }
        }
    } catch (...) {
        Log::debug("Favicon load failed for " + toStdString(host) + ": " + describeCurrentError());
        found.reset();
    }
    memory_[host] = found;
    co_return found;
}

}  // namespace tallyhorn
