#pragma once

#include "support/servers/loopback_server.h"

#include <QtCore/QByteArray>
#include <QtCore/QJsonObject>
#include <QtCore/QString>

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace tallyhorn::test {

// A stand-in for the maker's API server's mirror listings on 127.0.0.1: "/api/gamesystem/<repo>"
// answers the listing (a version and the files to fetch, with addresses relative to the listing
// unless told otherwise) and "/files/<repo>/<path>" the files themselves. `installEnvironment`
// points TALLYHORN_API_BASE at it.
class MirrorStandIn {
public:
    struct ListedFile {
        QString path;   // as listed
        QByteArray content;
    };

    MirrorStandIn();
    void installEnvironment() const;

    // Publishes a repository's listing; `version` may be any JSON value (absent: not published).
    void publish(const std::string& repo, QJsonValue version, std::vector<ListedFile> files);
    // Replaces the whole listing document of a repository.
    void setRawListing(const std::string& repo, QByteArray body, int status = 200);
    void withdraw(const std::string& repo) { listings_.erase(repo); }

    LoopbackServer& server() { return server_; }
    QString baseUrl() const { return server_.baseUrl(); }

private:
    StandInResponse handle(const StandInRequest& request);

    struct Listing {
        int status = 200;
        QByteArray body;
        std::map<QString, QByteArray> files;  // served path -> content
    };
    std::map<std::string, Listing> listings_;
    LoopbackServer server_;
};

}  // namespace tallyhorn::test
