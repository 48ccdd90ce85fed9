#include "support/servers/mirror_stand_in.h"

#include <QtCore/QCryptographicHash>
#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QUrl>

namespace tallyhorn::test {

MirrorStandIn::MirrorStandIn() : server_([this](const StandInRequest& r) { return handle(r); }) {}

void MirrorStandIn::installEnvironment() const { qputenv("TALLYHORN_API_BASE", baseUrl().toUtf8()); }

void MirrorStandIn::publish(const std::string& repo, QJsonValue version, std::vector<ListedFile> files) {
    Listing listing;
    QJsonArray entries;
    int n = 0;
    for (const auto& file : files) {
        // Files are served under an opaque name, so the listed path alone says where they go.
        const QString served = QStringLiteral("f%1").arg(n++);
        listing.files[served] = file.content;
        entries.append(QJsonObject{{"path", file.path},
                                   {"url", "../../files/" + QString::fromStdString(repo) + "/" + served}});
    }
    QJsonObject object{{"files", entries}};
    if (!version.isUndefined()) object["version"] = version;
    listing.body = QJsonDocument(object).toJson(QJsonDocument::Compact);
    listings_[repo] = std::move(listing);
}

void MirrorStandIn::setRawListing(const std::string& repo, QByteArray body, int status) {
    listings_[repo] = Listing{status, std::move(body), {}};
}

StandInResponse MirrorStandIn::handle(const StandInRequest& request) {
    const QStringList parts = request.path.split('/', Qt::SkipEmptyParts);
    if (parts.size() == 3 && parts[0] == "api" && parts[1] == "gamesystem") {
        auto it = listings_.find(parts[2].toStdString());
        if (it == listings_.end()) return StandInResponse::text(404, R"({"error":"not found"})");
        return {it->second.status, {{"Content-Type", "application/json"}}, it->second.body};
    }
    if (parts.size() == 3 && parts[0] == "files") {
        auto it = listings_.find(parts[1].toStdString());
        if (it != listings_.end()) {
            auto file = it->second.files.find(parts[2]);
            if (file != it->second.files.end()) return {200, {}, file->second};
        }
    }
    return StandInResponse::text(404, "not found");
}

}  // namespace tallyhorn::test
