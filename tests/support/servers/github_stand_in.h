#pragma once

#include "support/servers/github_stand_in_releases.h"
#include "support/servers/loopback_server.h"

#include <QtCore/QByteArray>
#include <QtCore/QString>

#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace tallyhorn::test {

// A stand-in for GitHub on 127.0.0.1: the REST API under "/api" (commits with entity tags and
// 304, repository, recursive tree, Base64 blobs), the archive host under "/archive" (gzip tar
// archives with one top folder) and the raw-file host under "/raw". It answers 401 to tokens it
// does not know, 403 with the rate-limit headers when told to, and 404 for what it does not hold.
// `installEnvironment` points the program's GitHub addresses at it.
class GitHubStandIn {
public:
    struct Branch {
        std::map<QString, QByteArray> files;   // repository path -> content
        std::string sha;                       // the branch's latest commit
    };

    GitHubStandIn();

    // Sets TALLYHORN_GITHUB_API_BASE, _ARCHIVE_BASE, _RAW_BASE, _WEB_BASE and the connectivity
    // probe host to this server.
    void installEnvironment() const;
    // Takes those addresses back, so later tests in the process reach the real defaults.
    static void clearEnvironment();

    void setBranch(const std::string& owner, const std::string& repo, const std::string& branch, Branch data);
    void removeBranch(const std::string& owner, const std::string& repo, const std::string& branch) {
        branches_.erase(owner + "/" + repo + "/" + branch);
    }
    // Every file of a folder (recursively) as the branch's content, under `prefix` in the tree.
    static std::map<QString, QByteArray> filesOf(const std::filesystem::path& folder, const QString& prefix = {});

    // Replaces the archive of a branch with these bytes, or answers `status` for it instead.
    void setArchiveBytes(const std::string& owner, const std::string& repo, const std::string& branch, QByteArray bytes);
    void setArchiveStatus(std::optional<int> status) { archiveStatus_ = status; }
    // Every blob request is answered with this status instead.
    void setBlobStatus(std::optional<int> status) { blobStatus_ = status; }
    // Tokens accepted in "Authorization: token <t>"; other tokens get 401.
    void setAcceptedTokens(std::set<std::string> tokens) { acceptedTokens_ = std::move(tokens); }
    // Every API answer becomes 403 with x-ratelimit-remaining 0 (and retry-after when given).
    void setRateLimited(bool limited, std::optional<int> retryAfter = std::nullopt) {
        rateLimited_ = limited;
        retryAfter_ = retryAfter;
    }
    // Raw files of the raw-file host by path ("<account>/Tallyhorn-Releases/main/data_patches.json").
    void setRawFile(const QString& path, QByteArray body, std::string etag);
    void removeRawFile(const QString& path) { rawFiles_.erase(path); }

    // Builds a gzip tar archive of the named members, in order (names as given, unchecked).
    static QByteArray makeTarGz(const std::vector<std::pair<std::string, QByteArray>>& members);
    // The members (a name ending in "/" is a folder) as a gzipped tarball or a zip.
    enum class ArchiveFormat { tarGz, zip };
    static QByteArray makeArchive(const std::vector<std::pair<std::string, QByteArray>>& members, ArchiveFormat format);

    // The release assets and pages under "/releases".
    GitHubReleaseRoutes& releases() { return releases_; }

    LoopbackServer& server() { return server_; }
    QString baseUrl() const { return server_.baseUrl(); }

private:
    StandInResponse handle(const StandInRequest& request);
    StandInResponse api(const StandInRequest& request, const QStringList& parts);
    StandInResponse archiveHost(const QStringList& parts);
    StandInResponse raw(const StandInRequest& request, const QString& path);
    const Branch* find(const QString& owner, const QString& repo, const QString& branch) const;

    std::map<std::string, Branch> branches_;       // "owner/repo/branch"
    std::map<std::string, QByteArray> archives_;
    std::map<QString, std::pair<QByteArray, std::string>> rawFiles_;
    std::set<std::string> acceptedTokens_;
    std::optional<int> archiveStatus_;
    std::optional<int> blobStatus_;
    bool rateLimited_ = false;
    std::optional<int> retryAfter_;
    GitHubReleaseRoutes releases_;
    LoopbackServer server_;
};

}  // namespace tallyhorn::test
