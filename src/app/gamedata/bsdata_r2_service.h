#pragma once

#include "app/gamedata/data_update_gate.h"
#include "app/gamedata/game_data_hooks.h"
#include "app/gamedata/http_client.h"
#include "app/gamedata/listing_source.h"
#include "app/util/future.h"
#include "app/util/lifetime.h"

#include <QtCore/QString>
#include <QtCore/QStringList>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace tallyhorn {

// Installs and refreshes game systems from the maker's game-data mirror: a listing (a version
// and the files to fetch) is downloaded file by file into a staging folder, which is swapped in
// under the data-update gate with the version written to ".r2version".
class BsdataR2Service {
public:
    struct ListedFile {
        QString path;
        QString url;
    };
    struct Listing {
        std::vector<ListedFile> files;
        std::optional<std::string> version;
    };

    explicit BsdataR2Service(DataUpdateGate& gate, GameDataHooks hooks = {});

    // Downloads a new version when the listing's differs from the installed one; true when it
    // did. Never fails.
    Future<bool> checkForUpdate(GateContext context, std::function<void(const std::string&)> onProgress,
                                ListingSource source, QString systemDir);
    // Downloads and installs the source's current listing as `systemDir`.
    Future<void> download(GateContext context, std::function<void(const std::string&)> onProgress, ListingSource source,
                          QString systemDir);
    // The installed version, or nothing.
    static std::optional<std::string> localVersion(const QString& systemDir);
    // The system folders installed from the mirror, in name order. Never fails.
    static QStringList downloadedR2Systems();

    // The listing, or nothing when it is missing or not a JSON object.
    Future<std::optional<Listing>> fetchListing(ListingSource source);
    Future<QByteArray> downloadFile(QString url, ListingSource source);

private:
    DataUpdateGate& gate_;
    GameDataHooks hooks_;
    HttpClient http_;

private:
    // Last: it ends first, so work still waiting when the service goes is given up, not resumed.
    Lifetime lifetime_;
};

}  // namespace tallyhorn
