#pragma once

#include <QtCore/QString>
#include <QtCore/QUrl>

#include <map>
#include <optional>
#include <string>

namespace tallyhorn {

// Where the listing of a mirrored game system comes from.
struct ListingSource {
    QString listingUrl;
    std::map<std::string, std::string> headers;  // for the listing; for files of the same origin only
    std::optional<std::string> unavailableReason;

    // The maker's API server's listing of the repository, or the companion game's own listing.
    static ListingSource forSystem(const std::string& repo, const std::string& branch);

    // `headers` when they are empty or the address has the listing's scheme, host and port;
    // otherwise none, so headers never go to another origin.
    std::map<std::string, std::string> headersFor(const QUrl& fileAddress) const;
    // The address parsed; one without a scheme is resolved against the listing's address.
    QUrl resolveFileUrl(const QString& url) const;
};

}  // namespace tallyhorn
