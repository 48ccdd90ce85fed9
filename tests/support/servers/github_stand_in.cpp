/*
 * Plays several GitHub hosts on one loopback server, told apart by the first path segment. Tests
 * fill a table of branches, and the commit, tree, blob and archive answers are all worked out from
 * it, so their hashes and contents agree with each other. Raw files and replacement archives live
 * in tables of their own. Status overrides and the rate limit are looked at before the tables they
 * cover.
 */
#include "support/servers/github_stand_in.h"

#include <QtCore/QCryptographicHash>
#include <QtCore/QDateTime>
#include <QtCore/QFile>
#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>

#include <archive.h>
#include <archive_entry.h>

#include <stdexcept>

namespace tallyhorn::test {
namespace {

std::string key(const QString& owner, const QString& repo, const QString& branch) {
    return (owner + "/" + repo + "/" + branch).toStdString();
}

// Computes Git's blob id: SHA-1 over "blob ", the size, a zero byte and the content, so three
// bytes of content are preceded by "blob 3" and the zero. The zero must stay a char, as a "\0"
// string literal would append nothing.
QByteArray blobSha(const QByteArray& content) {
    return QCryptographicHash::hash("blob " + QByteArray::number(content.size()) + '\0' + content,
                                    QCryptographicHash::Sha1)
        .toHex();
}

StandInResponse githubStandInJson(int status, const QJsonObject& object, std::vector<std::pair<std::string, std::string>> headers = {}) {
    headers.emplace_back("Content-Type", "application/json; charset=utf-8");
    return {status, std::move(headers), QJsonDocument(object).toJson(QJsonDocument::Compact)};
}

StandInResponse notFound() {
    return githubStandInJson(404, QJsonObject{{"message", "Not Found"}});
}

}  // namespace

// server_ is the last member, so it is built after the tables and the release routes that handle
// reads, and destroyed before them.
GitHubStandIn::GitHubStandIn() : server_([this](const StandInRequest& r) { return handle(r); }) {}

void GitHubStandIn::installEnvironment() const {
    const QByteArray base = baseUrl().toUtf8();
    qputenv("TALLYHORN_GITHUB_API_BASE", base + "/api");
    qputenv("TALLYHORN_GITHUB_ARCHIVE_BASE", base + "/archive");
    qputenv("TALLYHORN_GITHUB_RAW_BASE", base + "/raw");
    // This base is a fixed name and not a path on the server, so handle has no route for it.
    qputenv("TALLYHORN_GITHUB_WEB_BASE", "https://github.example");
    qputenv("TALLYHORN_CONNECTIVITY_PROBE_HOST", "localhost");
}

// Unsets the variables; values they held before installEnvironment do not come back.
void GitHubStandIn::clearEnvironment() {
    for (const char* name : {"TALLYHORN_GITHUB_API_BASE", "TALLYHORN_GITHUB_ARCHIVE_BASE", "TALLYHORN_GITHUB_RAW_BASE",
                             "TALLYHORN_GITHUB_WEB_BASE", "TALLYHORN_CONNECTIVITY_PROBE_HOST"})
        qunsetenv(name);
}

void GitHubStandIn::setBranch(const std::string& owner, const std::string& repo, const std::string& branch, Branch data) {
    branches_[owner + "/" + repo + "/" + branch] = std::move(data);
    // Drops replacement bytes, which archiveHost would prefer over the new content. A test that
    // wants both has to call setArchiveBytes after setBranch.
    archives_.erase(owner + "/" + repo + "/" + branch);
}

void GitHubStandIn::setArchiveBytes(const std::string& owner, const std::string& repo, const std::string& branch,
                                    QByteArray bytes) {
    archives_[owner + "/" + repo + "/" + branch] = std::move(bytes);
}

void GitHubStandIn::setRawFile(const QString& path, QByteArray body, std::string etag) {
    rawFiles_[path] = {std::move(body), std::move(etag)};
}

std::map<QString, QByteArray> GitHubStandIn::filesOf(const std::filesystem::path& folder, const QString& prefix) {
    std::map<QString, QByteArray> files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
        if (!entry.is_regular_file()) continue;
        QFile file(QString::fromStdString(entry.path().string()));
        if (!file.open(QIODevice::ReadOnly)) throw std::runtime_error("cannot read " + entry.path().string());
        // generic_string puts "/" between folders on every platform, matching repository paths.
        // With the prefix "x", the file data/a.txt is stored as "x/data/a.txt".
        const QString relative = QString::fromStdString(std::filesystem::relative(entry.path(), folder).generic_string());
        files[prefix.isEmpty() ? relative : prefix + "/" + relative] = file.readAll();
    }
    return files;
}

QByteArray GitHubStandIn::makeTarGz(const std::vector<std::pair<std::string, QByteArray>>& members) {
    return makeArchive(members, ArchiveFormat::tarGz);
}

QByteArray GitHubStandIn::makeArchive(const std::vector<std::pair<std::string, QByteArray>>& members, ArchiveFormat format) {
    QByteArray out;
    archive* writer = archive_write_new();
    if (format == ArchiveFormat::zip) {
        archive_write_set_format_zip(writer);
    } else {
        archive_write_add_filter_gzip(writer);
        archive_write_set_format_pax_restricted(writer);
    }
    // libarchive hands its output to the callback in pieces, which are appended to out, so out
    // must outlive the writer.
    archive_write_open(
        writer, &out, nullptr,
        [](archive*, void* target, const void* buffer, size_t length) -> la_ssize_t {
            static_cast<QByteArray*>(target)->append(static_cast<const char*>(buffer), static_cast<qsizetype>(length));
            return static_cast<la_ssize_t>(length);
        },
        nullptr);
    for (const auto& [name, data] : members) {
        archive_entry* entry = archive_entry_new();
        if (format == ArchiveFormat::zip) archive_entry_set_pathname(entry, name.c_str());
        else archive_entry_set_pathname_utf8(entry, name.c_str());
        const bool folder = !name.empty() && name.back() == '/';
        archive_entry_set_filetype(entry, folder ? AE_IFDIR : AE_IFREG);
        archive_entry_set_perm(entry, folder ? 0755 : 0644);
        // The size has to be set before the header is written, because the tar header comes ahead
        // of the data and carries it.
        archive_entry_set_size(entry, folder ? 0 : data.size());
        archive_write_header(writer, entry);
        if (!folder) archive_write_data(writer, data.constData(), static_cast<size_t>(data.size()));
        archive_entry_free(entry);
    }
    // Closing writes the end of the archive and flushes the compressor; out is incomplete until
    // then.
    archive_write_close(writer);
    archive_write_free(writer);
    return out;
}

// Returns null for an unknown branch. The pointer refers into branches_ and is good only until
// that branch is removed.
const GitHubStandIn::Branch* GitHubStandIn::find(const QString& owner, const QString& repo, const QString& branch) const {
    auto it = branches_.find(key(owner, repo, branch));
    return it == branches_.end() ? nullptr : &it->second;
}

StandInResponse GitHubStandIn::handle(const StandInRequest& request) {
    // Empty segments are dropped, so "/api/repos/a/b" gives the host "api" and leaves repos, a and
    // b for the route.
    QStringList parts = request.path.split('/', Qt::SkipEmptyParts);
    if (parts.isEmpty()) return notFound();
    const QString host = parts.takeFirst();
    if (host == "api") return api(request, parts);
    if (host == "archive") return archiveHost(parts);
    if (host == "raw") return raw(request, parts.join('/'));
    if (host == "releases") return releases_.handle(request, parts);
    return notFound();
}

StandInResponse GitHubStandIn::api(const StandInRequest& request, const QStringList& parts) {
    const std::string authorization = request.header("authorization");
    // Requests without the header count as anonymous and go on. For others the 6 characters of
    // "token " are cut off; a header with another scheme is looked up whole. This precedes the
    // rate limit, so an unknown token gets 401 even while the limit is on.
    if (!authorization.empty()) {
        const std::string token = authorization.rfind("token ", 0) == 0 ? authorization.substr(6) : authorization;
        if (!acceptedTokens_.count(token)) return githubStandInJson(401, QJsonObject{{"message", "Bad credentials"}});
    }
    if (rateLimited_) {
        std::vector<std::pair<std::string, std::string>> headers{
            {"x-ratelimit-remaining", "0"},
            {"x-ratelimit-reset", std::to_string(QDateTime::currentSecsSinceEpoch() + 600)}};
        if (retryAfter_) headers.emplace_back("retry-after", std::to_string(*retryAfter_));
        return githubStandInJson(403, QJsonObject{{"message", "API rate limit exceeded"}}, headers);
    }
    if (parts.size() < 3 || parts[0] != "repos") return notFound();
    const QString owner = parts[1], repo = parts[2];
    if (parts.size() == 3) {
        // A repository exists as long as one branch key starts with its name. The closing slash in
        // the prefix keeps "repo" from matching "repo2".
        for (const auto& [k, branch] : branches_)
            if (QString::fromStdString(k).startsWith(owner + "/" + repo + "/"))
                return githubStandInJson(200, QJsonObject{{"name", repo}, {"full_name", owner + "/" + repo}});
        return notFound();
    }
    if (parts.size() == 5 && parts[3] == "commits") {
        const Branch* branch = find(owner, repo, parts[4]);
        if (!branch) return githubStandInJson(404, QJsonObject{{"message", "No commit found for SHA: " + parts[4]}});
        const std::string etag = "\"" + branch->sha + "\"";
        // The tag is the commit hash in quotes, so a client that sends it back gets 304 until
        // setBranch brings another hash.
        if (request.header("if-none-match") == etag) return {304, {{"etag", etag}}, {}};
        return githubStandInJson(200, QJsonObject{{"sha", QString::fromStdString(branch->sha)}}, {{"ETag", etag}});
    }
    if (parts.size() == 6 && parts[3] == "git" && parts[4] == "trees") {
        const Branch* branch = find(owner, repo, parts[5]);
        if (!branch) return notFound();
        QJsonArray tree;
        std::set<QString> folders;
        for (const auto& [path, content] : branch->files) {
            const QStringList segments = path.split('/');
            // Branches hold only files, so folders are derived from the paths: "a/b/c.txt" adds
            // "a" and "a/b". The loop leaves out the last segment, and the set removes folders
            // shared by several files.
            for (int i = 1; i < segments.size(); ++i) folders.insert(segments.mid(0, i).join('/'));
        }
        for (const QString& folder : folders) tree.append(QJsonObject{{"path", folder}, {"type", "tree"}, {"sha", "0000"}});
        for (const auto& [path, content] : branch->files)
            tree.append(QJsonObject{{"path", path}, {"type", "blob"}, {"sha", QString::fromLatin1(blobSha(content))}});
        return githubStandInJson(200, QJsonObject{{"sha", QString::fromStdString(branch->sha)}, {"tree", tree}, {"truncated", false}});
    }
    if (parts.size() == 6 && parts[3] == "git" && parts[4] == "blobs") {
        if (blobStatus_) return StandInResponse::text(*blobStatus_, "blob unavailable");
        // Blobs are requested by hash alone, so every file in the repository's branches is hashed
        // until one matches. Which branch supplies it makes no difference, since equal hashes mean
        // equal content.
        for (const auto& [k, branch] : branches_) {
            if (!QString::fromStdString(k).startsWith(owner + "/" + repo + "/")) continue;
            for (const auto& [path, content] : branch.files) {
                if (QString::fromLatin1(blobSha(content)) != parts[5]) continue;
                // GitHub wraps Base64 content at 60 characters.
                const QByteArray encoded = content.toBase64();
                QByteArray wrapped;
                // Each piece ends in a newline, the last one too: 100 characters become lines of
                // 60 and 40. Clients therefore have to decode Base64 with line breaks in it.
                for (qsizetype i = 0; i < encoded.size(); i += 60) wrapped += encoded.mid(i, 60) + "\n";
                return githubStandInJson(200, QJsonObject{{"sha", parts[5]}, {"encoding", "base64"},
                                             {"content", QString::fromLatin1(wrapped)}});
            }
        }
        return notFound();
    }
    return notFound();
}

StandInResponse GitHubStandIn::archiveHost(const QStringList& parts) {
    if (parts.size() != 4 || parts[2] != "tar.gz") return notFound();
    // A forced status wins over both replacement bytes and a built archive, and applies to every
    // branch.
    if (archiveStatus_) return StandInResponse::text(*archiveStatus_, "unavailable");
    const std::string k = key(parts[0], parts[1], parts[3]);
    auto bytes = archives_.find(k);
    if (bytes != archives_.end()) return {200, {{"Content-Type", "application/x-gzip"}}, bytes->second};
    const Branch* branch = find(parts[0], parts[1], parts[3]);
    if (!branch) return notFound();
    // The top folder joins the repository name and the first 7 characters of the hash: "data" at
    // 0123456789 gives "data-0123456/". Its closing slash makes makeArchive write the first member
    // as a folder.
    const std::string top = parts[1].toStdString() + "-" + branch->sha.substr(0, 7) + "/";
    std::vector<std::pair<std::string, QByteArray>> members{{top, {}}};
    for (const auto& [path, content] : branch->files) members.emplace_back(top + path.toStdString(), content);
    return {200, {{"Content-Type", "application/x-gzip"}}, makeTarGz(members)};
}

StandInResponse GitHubStandIn::raw(const StandInRequest& request, const QString& path) {
    // The path arrives joined again without a leading slash, and setRawFile keys must have that
    // form.
    auto it = rawFiles_.find(path);
    if (it == rawFiles_.end()) return StandInResponse::text(404, "404: Not Found");
    const auto& [body, etag] = it->second;
    // A file stored with an empty tag is sent in full each time. Otherwise the header must equal
    // the stored tag exactly, including any quotes.
    if (!etag.empty() && request.header("if-none-match") == etag) return {304, {{"ETag", etag}}, {}};
    std::vector<std::pair<std::string, std::string>> headers{{"Content-Type", "text/plain; charset=utf-8"}};
    if (!etag.empty()) headers.emplace_back("ETag", etag);
    return {200, headers, body};
}

}  // namespace tallyhorn::test
