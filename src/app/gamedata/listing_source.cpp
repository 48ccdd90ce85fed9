/*
 * Builds the address a game system's listing is fetched from, then decides for each file address
 * how it is completed and which request headers go with it. Both later steps depend on listingUrl,
 * which serves as the base for relative addresses and as the origin that headers are bound to.
 */
#include "app/gamedata/listing_source.h"

#include "app/gamedata/game_data_endpoints.h"
#include "app/gamedata/repository_names.h"
#include "app/util/qt_text.h"

namespace tallyhorn {

ListingSource ListingSource::forSystem(const std::string& repo, const std::string& branch) {
    ListingSource source;
    if (repo == "drumvale") {
        if (branch == "stage") {
            source.listingUrl = GameDataEndpoints::drumvaleStageWebBase() + "/data/tallyhorn/v1/listing.json";
            source.unavailableReason = "Drumvale stage data needs a development build";
        } else {
            source.listingUrl = GameDataEndpoints::drumvaleWebBase() + "/data/tallyhorn/v1/listing.json";
        }
        return source;
    }
    source.listingUrl = GameDataEndpoints::makerApiBase() + "/api/gamesystem/" + RepositoryNames::urlSegment(toQString(repo));
    return source;
}

std::map<std::string, std::string> ListingSource::headersFor(const QUrl& fileAddress) const {
    if (headers.empty()) return headers;
    const QUrl listing(listingUrl);
    // QUrl gives port -1 when an address names none, so an explicit default port counts as another
    // origin and gets no headers.
    if (fileAddress.scheme() == listing.scheme() && fileAddress.host() == listing.host() &&
        fileAddress.port() == listing.port())
        return headers;
    return {};
}

QUrl ListingSource::resolveFileUrl(const QString& url) const {
    const QUrl parsed(url);
    if (!parsed.scheme().isEmpty()) return parsed;
    return QUrl(listingUrl).resolved(parsed);
}

}  // namespace tallyhorn
