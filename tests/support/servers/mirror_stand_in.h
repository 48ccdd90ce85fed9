#pragma once

#include "support/servers/export_stand_ins.h"
#include "support/servers/loopback_server.h"
#include "support/servers/mirror_stand_in_reference.h"

#include <QtCore/QByteArray>
#include <QtCore/QJsonObject>
#include <QtCore/QString>

#include <map>
#include <memory>
#include <set>
#include <optional>
#include <string>
#include <vector>

namespace tallyhorn::test {

class MirrorSyncRoutes;
class MirrorMatchRoutes;
class MirrorDrumvaleRoutes;
class MirrorSocialRoutes;
class MirrorHobbyRoutes;

// A stand-in for the maker's API server on 127.0.0.1. The mirror listings: "/api/gamesystem/<repo>"
// answers the listing (a version and the files to fetch, with addresses relative to the listing
// unless told otherwise) and "/files/<repo>/<path>" the files themselves. The list shares:
// "POST /api/shares" stores a share for the bearer JWT's user (401 without one) and answers 201
// with its link, "GET /api/shares/<id>" the share record naming "/payloads/<id>", which serves
// the stored list. "POST /api/config/generic-stratagems" accepts admins only (403 otherwise).
// Faults by path prefix: a status and body instead of the answer (302, 500, ...). Every request
// is logged with method, headers and body. `installEnvironment` points TALLYHORN_API_BASE at it.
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

    // A share as the server holds it: its record's owner and the stored payload text.
    struct Share {
        std::optional<std::string> ownerUserId;
        std::optional<std::string> ownerUsername;
        QByteArray payload;
        int payloadStatus = 200;
        bool withPayloadUrl = true;
    };
    void setShare(const std::string& id, Share share) { shares_[id] = std::move(share); }
    const std::map<std::string, Share>& shares() const { return shares_; }
    std::set<std::string> admins;  // user ids that may upload the generic stratagems
    // Requests whose path begins with `prefix` get this answer instead (a Location header with 302).
    void setFault(const QString& prefix, int status, QByteArray body = {}) { faults_[prefix] = {status, std::move(body)}; }
    void clearFaults() { faults_.clear(); }
    // The user id in the bearer JWT of a request (unsigned; the stand-in trusts the identity
    // stand-in's tokens), or nothing.
    static std::optional<std::string> bearerUser(const StandInRequest& request);

    ReferenceRoutes reference;  // the reference dump and mission layouts
    MirrorExportRoutes exportRoutes;  // "/health" of the web share
    LoopbackServer& server() { return server_; }
    // The list, folder and preference routes and their per-user state.
    MirrorSyncRoutes& sync() { return *sync_; }
    // The match-history and tournament routes and their per-user state.
    MirrorMatchRoutes& matches();
    // The Drumvale link assertion route.
    MirrorDrumvaleRoutes& drumvale();
    // The public profile, feed and social routes and their state.
    MirrorSocialRoutes& social();
    // The hobby collection routes and their per-user state.
    MirrorHobbyRoutes& hobby();
    QString baseUrl() const { return server_.baseUrl(); }

private:
    StandInResponse handle(const StandInRequest& request);
    StandInResponse shares(const StandInRequest& request, const QStringList& parts);

    struct Listing {
        int status = 200;
        QByteArray body;
        std::map<QString, QByteArray> files;  // served path -> content
    };
    std::map<std::string, Listing> listings_;
    std::map<std::string, Share> shares_;
    std::map<QString, std::pair<int, QByteArray>> faults_;
    int shareSerial_ = 0;
    std::shared_ptr<MirrorSyncRoutes> sync_;
    std::shared_ptr<MirrorMatchRoutes> matches_;  // made at first use
    std::shared_ptr<MirrorDrumvaleRoutes> drumvale_;  // made at first use
    std::shared_ptr<MirrorSocialRoutes> social_;   // made at first use
    std::shared_ptr<MirrorHobbyRoutes> hobby_;    // made at first use
    LoopbackServer server_;
};

}  // namespace tallyhorn::test
