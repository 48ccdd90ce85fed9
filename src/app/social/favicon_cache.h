#pragma once

#include "app/util/future.h"
#include "app/util/lifetime.h"

#include <QtCore/QString>

#include <map>
#include <optional>

namespace tallyhorn {

// The small site icons of profile links: fetched once per host from the public favicon service
// (TALLYHORN_FAVICON_BASE, else the deployed service), kept as "<host>.png" in a "favicons"
// folder of the cache directory and remembered for the life of the process, misses included, so
// a host that gave no icon is not asked again until the program restarts. Stored files never
// expire. One instance lives in the service registry.
class FaviconCache {
public:
    // `cacheDirectory` holds the "favicons" folder; empty: the platform's cache directory.
    explicit FaviconCache(QString cacheDirectory = {});

    // The icon file of the host of `url`, or none (no host, no icon, any failure). Never fails.
    Future<std::optional<QString>> load(QString url);

    // The registered cache, created on first use.
    static FaviconCache& shared();
    // The service's base address, without a trailing "/".
    static QString serviceBase();

    // What is known for a host (none: nothing asked yet).
    std::optional<std::optional<QString>> known(const QString& host) const;

private:
    QString folder() const;

    QString cacheDirectory_;
    std::map<QString, std::optional<QString>> memory_;  // host -> file, or none for a miss

private:
    // Last: it ends first, so work still waiting when the service goes is given up, not resumed.
    Lifetime lifetime_;
};

}  // namespace tallyhorn
