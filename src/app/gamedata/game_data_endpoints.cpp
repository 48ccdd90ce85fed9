/*
 * Works out host addresses at each call: an environment variable wins over the built-in default,
 * and trailing slashes are cut so that paths can be appended. The release account has one more
 * layer, a process-wide value looked at first. isAllowedUrl() separately decides which addresses
 * may be contacted.
 */
#include "app/gamedata/game_data_endpoints.h"

#include "app/util/qt_text.h"
#include "core/util/api_base.h"

#include <QtCore/QtGlobal>
#include <QtNetwork/QHostAddress>

namespace tallyhorn {
namespace {

QString fromEnvironment(const char* variable, const char* fallback) {
    QString value = qEnvironmentVariable(variable).trimmed();
    if (value.isEmpty()) value = QString::fromLatin1(fallback);
    while (value.endsWith('/')) value.chop(1);
    return value;
}

}  // namespace

QString GameDataEndpoints::githubApiBase() { return fromEnvironment("TALLYHORN_GITHUB_API_BASE", "https://api.github.com"); }
QString GameDataEndpoints::githubArchiveBase() {
    return fromEnvironment("TALLYHORN_GITHUB_ARCHIVE_BASE", "https://codeload.github.com");
}
QString GameDataEndpoints::githubRawBase() {
    return fromEnvironment("TALLYHORN_GITHUB_RAW_BASE", "https://raw.githubusercontent.com");
}
QString GameDataEndpoints::githubWebRoot() { return fromEnvironment("TALLYHORN_GITHUB_WEB_BASE", "https://github.com"); }
namespace {

QString& configuredReleaseAccount() {
    static QString account;
    return account;
}

}  // namespace

QString GameDataEndpoints::releaseAccount() {
    const QString configured = configuredReleaseAccount();
    if (!configured.isEmpty()) return configured;
    return fromEnvironment("TALLYHORN_RELEASE_ACCOUNT", defaultReleaseAccount);
}

// Slashes are cut at both ends, so "/acme/" is kept as "acme", and "/" becomes empty, which sends
// releaseAccount() back to the environment.
void GameDataEndpoints::setReleaseAccount(const QString& account) {
    QString value = account.trimmed();
    while (value.startsWith('/')) value.remove(0, 1);
    while (value.endsWith('/')) value.chop(1);
    configuredReleaseAccount() = value;
}
QString GameDataEndpoints::connectivityProbeHost() {
    return fromEnvironment("TALLYHORN_CONNECTIVITY_PROBE_HOST", "github.com");
}
QString GameDataEndpoints::makerApiBase() {
    QString value = toQString(makerApiBaseUrl());
    while (value.endsWith('/')) value.chop(1);
    return value;
}
QString GameDataEndpoints::drumvaleWebBase() {
    return fromEnvironment("TALLYHORN_DRUMVALE_WEB_BASE", "https://drumvale.com");
}
QString GameDataEndpoints::drumvaleStageWebBase() {
    return fromEnvironment("TALLYHORN_DRUMVALE_STAGE_WEB_BASE", "https://stage.drumvale.com");
}

bool GameDataEndpoints::isAllowedUrl(const QUrl& url) {
    if (!url.isValid() || url.host().isEmpty()) return false;
    const QString scheme = url.scheme().toLower();
    if (scheme == "https") return true;
    if (scheme != "http") return false;
    if (url.host().compare("localhost", Qt::CaseInsensitive) == 0) return true;
    const QHostAddress address(url.host());
    return !address.isNull() && address.isLoopback();
}

}  // namespace tallyhorn
