#include "support/servers/github_stand_in_releases.h"

#include <QtCore/QCryptographicHash>

#include <archive.h>
#include <archive_entry.h>

namespace tallyhorn::test {

QString GitHubReleaseRoutes::assetPath(const QString& account, const QString& version, const QString& platform) {
    return account + "/v" + version + "/Tallyhorn-" + version + "-" + platform + ".zip";
}

void GitHubReleaseRoutes::setRelease(const QString& account, const QString& version, const QString& platform, QByteArray package) {
    const QString path = assetPath(account, version, platform);
    const QByteArray digest = QCryptographicHash::hash(package, QCryptographicHash::Sha256).toHex();
    assets_[path + ".sha256"] = digest + "  Tallyhorn-" + version.toUtf8() + "-" + platform.toUtf8() + ".zip\n";
    assets_[path] = std::move(package);
}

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
    QByteArray out;
    archive* writer = archive_write_new();
    archive_write_set_format_zip(writer);
    archive_write_open(
        writer, &out, nullptr,
        [](archive*, void* target, const void* buffer, size_t length) -> la_ssize_t {
            static_cast<QByteArray*>(target)->append(static_cast<const char*>(buffer), static_cast<qsizetype>(length));
            return static_cast<la_ssize_t>(length);
        },
        nullptr);
    for (const auto& [name, data] : members) {
        archive_entry* entry = archive_entry_new();
        archive_entry_set_pathname(entry, name.c_str());
        const bool folder = !name.empty() && name.back() == '/';
        archive_entry_set_filetype(entry, folder ? AE_IFDIR : AE_IFREG);
        archive_entry_set_perm(entry, folder ? 0755 : 0644);
        archive_entry_set_size(entry, folder ? 0 : data.size());
        archive_write_header(writer, entry);
        if (!folder) archive_write_data(writer, data.constData(), static_cast<size_t>(data.size()));
        archive_entry_free(entry);
    }
    archive_write_close(writer);
    archive_write_free(writer);
    return out;
}

StandInResponse GitHubReleaseRoutes::handle(const StandInRequest&, const QStringList& parts) const {
    // <account>/Tallyhorn-Releases/releases/...
    if (parts.size() < 4 || parts[1] != "Tallyhorn-Releases" || parts[2] != "releases") return StandInResponse::text(404, "Not Found");
    if (parts.size() == 4 && parts[3] == "latest")
        return {200, {{"Content-Type", "text/html; charset=utf-8"}}, "<html><body>Latest release</body></html>"};
    if (parts.size() != 6 || parts[3] != "download") return StandInResponse::text(404, "Not Found");
    const QString path = parts[0] + "/" + parts[4] + "/" + parts[5];
    if (packageStatus_ && path.endsWith(".zip")) return StandInResponse::text(*packageStatus_, "unavailable");
    auto it = assets_.find(path);
    if (it == assets_.end()) return StandInResponse::text(404, "Not Found");
    return {200, {{"Content-Type", "application/octet-stream"}}, it->second};
}

}  // namespace tallyhorn::test
