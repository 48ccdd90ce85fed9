/*
 * Answers, over loopback HTTP, the requests of three export paths: a health probe, a JSON roster
 * share and a zip upload. Each handler turns away a wrong path first, then works through its
 * method check and fault switches, and looks at the request's content late. Tests steer the
 * handlers through public fields and read back what they recorded. The two server classes hand
 * every request to their own handle through a callback that captures this, so such an object must
 * stay at one address.
 */
#include "support/servers/export_stand_ins.h"

#include <QtCore/QUrlQuery>

#include <nlohmann/json.hpp>
#include <zlib.h>

namespace tallyhorn::test {
namespace {

// The braced {{"key", value}} bodies passed here become JSON objects, because nlohmann treats a
// list of pairs that each start with a string as an object.
StandInResponse exportStandInsJson(int status, const nlohmann::json& body) {
    return {status, {{"Content-Type", "application/json"}}, QByteArray::fromStdString(body.dump())};
}

// Reads a little-endian number of at most 4 bytes, so the bytes 50 4B give 0x4B50. The cast to
// unsigned char stops a byte such as 0x80 from being sign-extended over the higher bits. The
// caller must have checked that the range lies inside b.
std::uint32_t le(const QByteArray& b, qsizetype at, int size) {
    std::uint32_t v = 0;
    for (int i = 0; i < size; ++i) v |= static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + i])) << (8 * i);
    return v;
}

std::optional<std::string> rawInflate(const char* data, std::size_t size, std::size_t expected) {
    z_stream s{};
    // Negative window bits select raw deflate data without a zlib header, which is how zip entries
    // hold it.
    if (inflateInit2(&s, -15) != Z_OK) return std::nullopt;
    std::string out(expected, '\0');
    s.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data));
    s.avail_in = static_cast<uInt>(size);
    s.next_out = reinterpret_cast<Bytef*>(out.data());
    s.avail_out = static_cast<uInt>(out.size());
    // One call has to finish the stream, as the output buffer has exactly the expected size. With
    // 10 bytes expected, a stream of 12 stops short of Z_STREAM_END, and a stream of 8 ends but
    // fails the total_out comparison.
    const int rc = inflate(&s, Z_FINISH);
    inflateEnd(&s);
    if (rc != Z_STREAM_END || s.total_out != expected) return std::nullopt;
    return out;
}

}  // namespace

std::optional<StandInResponse> MirrorExportRoutes::handle(const StandInRequest& request) {
    // An empty result tells the caller that the path belongs to someone else.
    if (request.path != QStringLiteral("/health")) return std::nullopt;
    // Counted before the method check and the hang, so refused and unanswered probes show up too.
    ++healthRequests;
    lastUserAgent = request.header("user-agent");
    if (request.method != "GET") return exportStandInsJson(405, {{"error", "method not allowed"}});
    if (hangHealth) return StandInResponse::hanging();
    if (healthStatus == 204) return StandInResponse{204, {}, {}};
    return exportStandInsJson(healthStatus, {{"status", healthStatus == 200 ? "ok" : "down"}});
}

AuspexArrayStandIn::AuspexArrayStandIn() : server_([this](const StandInRequest& r) { return handle(r); }) {}

void AuspexArrayStandIn::installEnvironment() const { qputenv("TALLYHORN_AUSPEX_BASE", baseUrl().toUtf8()); }

StandInResponse AuspexArrayStandIn::handle(const StandInRequest& request) {
    if (request.path != QStringLiteral("/api/share-roster")) return exportStandInsJson(404, {{"error", "not found"}});
    if (request.method != "POST") return exportStandInsJson(405, {{"error", "method not allowed"}});
    if (mode == "hang") return StandInResponse::hanging();
    if (mode == "busy") return exportStandInsJson(500, {{"error", "busy"}});
    if (mode == "empty") return StandInResponse{500, {}, {}};
    // Matching only the start lets a value with parameters pass, such as "application/json;
    // charset=utf-8".
    if (request.header("content-type").rfind("application/json", 0) != 0) return exportStandInsJson(400, {{"error", "expected JSON"}});
    // With exceptions off, a parse failure gives a discarded value, which is not an object and so
    // ends in the 400 below.
    const nlohmann::json body = nlohmann::json::parse(request.body.toStdString(), nullptr, false);
    const auto validRecord = [](const nlohmann::json& r) {
        return r.is_object() && r.value("filename", nlohmann::json()).is_string() && r.value("contents", nlohmann::json()).is_string() &&
               r.value("encoding", std::string()) == "utf8";
    };
    if (!body.is_object() || !body.contains("attacker") || !validRecord(body["attacker"]) ||
        (body.contains("defender") && !validRecord(body["defender"])))
        return exportStandInsJson(400, {{"error", "malformed share request"}});
    // Comes after validation but before the recording, so such a share is checked yet does not
    // appear in accepted.
    if (mode == "noUrl") return exportStandInsJson(200, {{"url", ""}});
    // Stored before the link is built, so the first share gets "/s/1".
    accepted.push_back(request.body);
    if (mode == "plainHttpLink") return exportStandInsJson(201, {{"url", "http://auspex.invalid/s/" + std::to_string(accepted.size())}});
    return exportStandInsJson(201, {{"url", baseUrl().toStdString() + "/s/" + std::to_string(accepted.size())}});
}

YellowScribeStandIn::YellowScribeStandIn() : server_([this](const StandInRequest& r) { return handle(r); }) {}

void YellowScribeStandIn::installEnvironment() const { qputenv("TALLYHORN_YELLOWSCRIBE_BASE", baseUrl().toUtf8()); }

std::optional<std::vector<std::pair<std::string, std::string>>> YellowScribeStandIn::unzip(const QByteArray& bytes) {
    // The end-of-central-directory record, then each central entry and its local header.
    const qsizetype eocd = bytes.lastIndexOf(QByteArray("PK\x05\x06", 4));
    // The fixed part of the end record is 22 bytes long; the search runs backwards because the
    // record sits at the archive's end.
    if (eocd < 0 || eocd + 22 > bytes.size()) return std::nullopt;
    const std::uint32_t count = le(bytes, eocd + 10, 2);
    qsizetype at = le(bytes, eocd + 16, 4);
    std::vector<std::pair<std::string, std::string>> entries;
    for (std::uint32_t i = 0; i < count; ++i) {
        if (at + 46 > bytes.size() || bytes.mid(at, 4) != QByteArray("PK\x01\x02", 4)) return std::nullopt;
        const std::uint32_t method = le(bytes, at + 10, 2);
        // Sizes come from the central entry, since a local header may leave them zero when the
        // archive was written as a stream.
        const std::uint32_t packed = le(bytes, at + 20, 4), size = le(bytes, at + 24, 4);
        const std::uint32_t nameLength = le(bytes, at + 28, 2), extra = le(bytes, at + 30, 2), comment = le(bytes, at + 32, 2);
        const std::uint32_t local = le(bytes, at + 42, 4);
        const std::string name = bytes.mid(at + 46, nameLength).toStdString();
        // Steps over the 46 fixed bytes and the three variable fields: a 10-byte name with no
        // extra or comment moves on by 56.
        at += 46 + nameLength + extra + comment;
        if (local + 30 > static_cast<std::uint64_t>(bytes.size())) return std::nullopt;
        // The local header has its own name and extra lengths, and its extra field can differ from
        // the central one. With the header at 0, an 8-byte name and no extra, the data starts at
        // 38.
        const qsizetype data = local + 30 + le(bytes, local + 26, 2) + le(bytes, local + 28, 2);
        if (data + packed > bytes.size()) return std::nullopt;
        if (method == 0) {
            entries.emplace_back(name, bytes.mid(data, packed).toStdString());
        } else if (method == 8) {
            auto text = rawInflate(bytes.constData() + data, packed, size);
            if (!text) return std::nullopt;
            entries.emplace_back(name, std::move(*text));
        } else {
            // One entry with another compression method rejects the whole archive.
            return std::nullopt;
        }
    }
    return entries;
}

StandInResponse YellowScribeStandIn::handle(const StandInRequest& request) {
    if (request.path != QStringLiteral("/makeArmyAndReturnCode")) return StandInResponse::text(404, "Not Found");
    if (request.method != "POST") return StandInResponse::text(405, "Method Not Allowed");
    if (hang) return StandInResponse::hanging();
    if (failStatus) return StandInResponse::text(failStatus, "Service unavailable");
    const QString filename = QUrlQuery(request.query).queryItemValue(QStringLiteral("filename"), QUrl::FullyDecoded);
    if (!filename.endsWith(QStringLiteral(".rosz"))) return exportStandInsJson(200, {{"err", "filename must end in .rosz"}});
    if (request.header("content-type") != "application/octet-stream") return exportStandInsJson(200, {{"err", "expected a file"}});
    const auto entries = unzip(request.body);
    // At least 5 characters means a name before ".ros", and testing that first keeps size() - 4
    // from wrapping below zero.
    if (!entries || entries->size() != 1 || entries->front().first.size() < 5 ||
        entries->front().first.compare(entries->front().first.size() - 4, 4, ".ros") != 0)
        return exportStandInsJson(200, {{"err", "expected a zip of one .ros file"}});
    Upload upload{filename, {entries->front().first}, entries->front().second};
    uploads.push_back(std::move(upload));
    nlohmann::json answer = {{"code", code}};
    // The upload is already recorded here, and the code stays in the answer beside the error.
    if (err) answer["err"] = *err;
    return exportStandInsJson(200, answer);
}

}  // namespace tallyhorn::test
