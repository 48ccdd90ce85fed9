#pragma once

#include "support/servers/loopback_server.h"

#include <QtCore/QByteArray>
#include <QtCore/QString>
#include <QtCore/QStringList>

#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tallyhorn::test {

// The release assets of GitHub's web host, served by GitHubStandIn under "/releases":
// "<account>/Tallyhorn-Releases/releases/download/v<version>/Tallyhorn-<version>-<platform>.zip",
// its SHA-256 digest beside it (".sha256", "<hex>  <file name>"), and the "releases/latest" page.
// The release file "latest-version.txt" is a raw file of the stand-in (setRawFile).
class GitHubReleaseRoutes {
public:
    // Serves `package` as the release of `version` with its true digest.
    void setRelease(const QString& account, const QString& version, const QString& platform, QByteArray package);
    // Serves this text as the digest file instead (a tampered or unreadable digest), or none (404).
    void setDigestText(const QString& account, const QString& version, const QString& platform, std::optional<QByteArray> text);
    // Answers every package request with this status.
    void setPackageStatus(std::optional<int> status) { packageStatus_ = status; }

    // Points the program's release downloads at `standInBase` + "/releases".
    static void installEnvironment(const QString& standInBase);
    // A zip archive of the named members in order (names as given, unchecked; a trailing "/"
    // makes a folder).
    static QByteArray makeZip(const std::vector<std::pair<std::string, QByteArray>>& members);

    // Answers a path below "/releases" (split at "/").
    StandInResponse handle(const StandInRequest& request, const QStringList& parts) const;

private:
    static QString assetPath(const QString& account, const QString& version, const QString& platform);
    std::map<QString, QByteArray> assets_;  // "<account>/v<version>/<file>" -> bytes
    std::optional<int> packageStatus_;
};

}  // namespace tallyhorn::test
