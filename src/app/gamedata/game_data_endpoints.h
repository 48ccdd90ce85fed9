#pragma once

#include <QtCore/QString>
#include <QtCore/QUrl>

namespace tallyhorn {

// The addresses of the outside hosts that game data comes from. Each is set here and only here,
// and each can be moved by an environment variable (tests point them at loopback stand-ins).
// Values carry no trailing "/".
class GameDataEndpoints {
public:
    // GitHub's REST API root: TALLYHORN_GITHUB_API_BASE.
    static QString githubApiBase();
    // The host serving whole repositories as gzip-compressed tar files: TALLYHORN_GITHUB_ARCHIVE_BASE.
    static QString githubArchiveBase();
    // The raw-file host: TALLYHORN_GITHUB_RAW_BASE.
    static QString githubRawBase();
    // GitHub's web root, used in repository records: TALLYHORN_GITHUB_WEB_BASE.
    static QString githubWebRoot();
    // The account holding the release repository ("Tallyhorn-Releases"): the value set with
    // setReleaseAccount, else TALLYHORN_RELEASE_ACCOUNT, else defaultReleaseAccount.
    static QString releaseAccount();
    static constexpr const char* defaultReleaseAccount = "tallyhorn";
    // Sets the account for the process (the start-up takes it from the configuration); an empty
    // text goes back to the environment and the default.
    static void setReleaseAccount(const QString& account);
    // The host name resolved as a connectivity probe before a download:
    // TALLYHORN_CONNECTIVITY_PROBE_HOST.
    static QString connectivityProbeHost();
    // The maker's API server (TALLYHORN_API_BASE), which serves the mirror listings.
    static QString makerApiBase();
    // The companion game's web site and its staging site: TALLYHORN_DRUMVALE_WEB_BASE and
    // TALLYHORN_DRUMVALE_STAGE_WEB_BASE.
    static QString drumvaleWebBase();
    static QString drumvaleStageWebBase();

    // Whether the program may talk to an address: https anywhere, plain http only to loopback.
    static bool isAllowedUrl(const QUrl& url);
};

}  // namespace tallyhorn
