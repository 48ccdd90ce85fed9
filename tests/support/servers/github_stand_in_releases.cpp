/*
 * Keeps release packages and their SHA-256 digest files in memory and answers download requests
 * for them from one map. The setters and handle() build the same kind of key, so a stored asset is
 * found by joining three parts of the request path. A test stores a release first, may then
 * replace its digest text or force a status on packages, and handle() reads that state without
 * changing it.
 */
#include "support/servers/github_stand_in_releases.h"

#include "support/servers/github_stand_in.h"

#include <QtCore/QCryptographicHash>

namespace tallyhorn::test {

QString GitHubReleaseRoutes::assetPath(const QString& account, const QString& version, const QString& platform) {
    return account + "/v" + version + "/Tallyhorn-" + version + "-" + platform + ".zip";
}

void GitHubReleaseRoutes::setRelease(const QString& account, const QString& version, const QString& platform, QByteArray package) {
    const QString path = assetPath(account, version, platform);
    // The hash has to be taken before the package is moved into the map below.
    const QByteArray digest = QCryptographicHash::hash(package, QCryptographicHash::Sha256).toHex();
    assets_[path + ".sha256"] = digest + "  Tallyhorn-" + version.toUtf8() + "-" + platform.toUtf8() + ".zip\n";
    assets_[path] = std::move(package);
}

// Call this after setRelease(), which writes the digest entry anew. Without a text the entry is
// erased, so handle() answers 404 for it.
void GitHubReleaseRoutes::setDigestText(const QString& account, const QString& version, const QString& platform,
                                        std::optional<QByteArray> text) {
    const QString path = assetPath(account, version, platform) + ".sha256";
    if (text) assets_[path] = *text;
    else assets_.erase(path);
}

void GitHubReleaseRoutes::installEnvironment(const QString& standInBase) {
    qputenv("TALLYHORN_RELEASE_DOWNLOAD_BASE", (standInBase + "/releases").toUtf8());
}

QByteArray GitHubReleaseRoutes::makeZip(const std::vector<std::pair<std::string, QByteArray>>& members) {
    return GitHubStandIn::makeArchive(members, GitHubStandIn::ArchiveFormat::zip);
}

StandInResponse GitHubReleaseRoutes::handle(const StandInRequest&, const QStringList& parts) const {
    // <account>/Tallyhorn-Releases/releases/...
    if (parts.size() < 4 || parts[1] != "Tallyhorn-Releases" || parts[2] != "releases") return StandInResponse::text(404, "Not Found");
    if (parts.size() == 4 && parts[3] == "latest")
        return {200, {{"Content-Type", "text/html; charset=utf-8"}}, "<html><body>Latest release</body></html>"};
    if (parts.size() != 6 || parts[3] != "download") return StandInResponse::text(404, "Not Found");
    // The parts acct, Tallyhorn-Releases, releases, download, v1.2.0, Tallyhorn-1.2.0-win.zip give
    // the key "acct/v1.2.0/Tallyhorn-1.2.0-win.zip".
    const QString path = parts[0] + "/" + parts[4] + "/" + parts[5];
    // Checked before the lookup, so a forced status also covers packages that were not stored,
    // while ".sha256" files are still served.
    if (packageStatus_ && path.endsWith(".zip")) return StandInResponse::text(*packageStatus_, "unavailable");
    auto it = assets_.find(path);
    if (it == assets_.end()) return StandInResponse::text(404, "Not Found");
    return {200, {{"Content-Type", "application/octet-stream"}}, it->second};
}

}  // namespace tallyhorn::test
