/*
 * Talks to the outside web services that take an exported roster, and works out the addresses they
 * are reached at. Each base address comes from an environment variable or a built-in default, and
 * the uploads append their own path to it. An upload posts its data with a time limit, turns a
 * timeout into an UploadError with a readable message and lets other errors through unchanged. The
 * answer's status and body then go to a parser that yields the link or code.
 */
#include "app/export/outside_services.h"

#include "app/gamedata/game_data_endpoints.h"
#include "app/gamedata/http_client.h"
#include "core/export/outside_viewers.h"
#include "core/export/yellow_scribe_roster.h"
#include "core/util/log.h"


namespace tallyhorn {
namespace {

// A variable that is set but empty counts as unset. All trailing slashes are cut because the
// callers append paths that begin with one; a value ending in "//" loses both.
QString setting(const char* variable, std::string_view fallback) {
    QString value = qEnvironmentVariable(variable);
    if (value.isEmpty()) value = QString::fromUtf8(fallback.data(), static_cast<qsizetype>(fallback.size()));
    while (value.endsWith(QLatin1Char('/'))) value.chop(1);
    return value;
}

// The exception has to be rethrown to get at its type. Recognition rests on the words "timed out"
// in the message, so rewording that text in the HTTP layer would make timeouts pass as ordinary
// errors.
bool isTimeout(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return std::string_view(e.what()).find("timed out") != std::string_view::npos;
    } catch (...) {
    }
    return false;
}

}  // namespace

QString OutsideServices::auspexArrayBase() { return setting("TALLYHORN_AUSPEX_BASE", "https://auspexarray.com"); }
QString OutsideServices::yellowScribeBase() { return setting("TALLYHORN_YELLOWSCRIBE_BASE", "https://yellowscribe.link"); }
QString OutsideServices::apiBase() { return setting("TALLYHORN_API_BASE", "https://api.tallyhorn.app"); }

// The variable name is built from the viewer's setting key: a key "ABC" would be read from
// TALLYHORN_VIEWER_ABC_BASE.
QString OutsideServices::viewerBase(OutsideViewer viewer) {
    const OutsideViewerInfo& info = OutsideViewers::info(viewer);
    const std::string variable = "TALLYHORN_VIEWER_" + std::string(info.settingKey) + "_BASE";
    return setting(variable.c_str(), info.defaultBase);
}

// Gives only scheme, host and length, so that the path and query of a share link stay out of logs
// and error messages. Text without a host, such as "abc", becomes "an unreadable link (3 chars)".
std::string OutsideServices::describeLink(std::string_view link) {
    const QUrl url(QString::fromUtf8(link.data(), static_cast<qsizetype>(link.size())));
    const std::string where = url.isValid() && !url.host().isEmpty()
                                  ? (url.scheme() + QStringLiteral("://") + url.host()).toStdString()
                                  : std::string("an unreadable link");
    return where + " (" + std::to_string(link.size()) + " chars)";
}

std::string OutsideServices::describeId(std::string_view id) { return "an id of " + std::to_string(id.size()) + " chars"; }

// Shares the rule for game data addresses, so a change there also changes which share links are
// accepted.
bool OutsideServices::isSafeLink(const QUrl& url) { return GameDataEndpoints::isAllowedUrl(url); }

OutsideUploads::OutsideUploads() : http_(std::make_unique<HttpClient>()) {}
OutsideUploads::~OutsideUploads() = default;

Future<std::string> OutsideUploads::createAuspexArrayShareUrl(std::string requestJson) {
    const QUrl url(OutsideServices::auspexArrayBase() + QStringLiteral("/api/share-roster"));
    Log::info("[ExportService] Auspex Array share POST: " + url.toString().toStdString());
    HttpResponse response;
    std::exception_ptr failure;
    try {
        Future<HttpResponse> posting = http_->post(url, QByteArray::fromStdString(requestJson),
                                                   {{"Content-Type", "application/json"}}, uploadLimit);
        response = co_await lifetime_.guard(posting);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        if (isTimeout(failure)) throw UploadError("Auspex Array share timed out");
        std::rethrow_exception(failure);
    }
    const std::string body = response.body.toStdString();
    Log::info("[ExportService] Auspex Array share response: " + std::to_string(response.status) + " (" +
              std::to_string(body.size()) + " bytes)");
    std::string link = AuspexArrayShare::shareUrlFromAnswer(response.status, body);
    // The link comes from the server's answer, so it is tested before a caller can open or show
    // it.
    if (!OutsideServices::isSafeLink(QUrl(QString::fromStdString(link))))
        throw UploadError("Auspex Array gave a link that is not https: " + OutsideServices::describeLink(link));
    co_return link;
}

Future<std::string> OutsideUploads::uploadYellowScribe(std::string sanitizedName, QByteArray zipBytes) {
    QUrl url(OutsideServices::yellowScribeBase() + QStringLiteral("/makeArmyAndReturnCode"));
    // Encoded as one query value: "+", "&" or "=" in a name must not change the parameters.
    url.setQuery(QStringLiteral("filename=") + QString::fromLatin1(QUrl::toPercentEncoding(QString::fromStdString(sanitizedName + ".rosz"))));
    HttpResponse response;
    std::exception_ptr failure;
    try {
        // The bytes are moved into the request, so `zipBytes` must not be used after this line.
        Future<HttpResponse> posting = http_->post(url, std::move(zipBytes), {{"Content-Type", "application/octet-stream"}}, uploadLimit);
        response = co_await lifetime_.guard(posting);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        if (isTimeout(failure)) throw UploadError("YellowScribe upload timed out");
        std::rethrow_exception(failure);
    }
    co_return YellowScribeRoster::codeFromAnswer(response.status, response.body.toStdString());
}

Future<void> OutsideUploads::probeShareService() {
    const QUrl url(OutsideServices::apiBase() + QStringLiteral("/health"));
    bool reachable = false;
    try {
        Future<HttpResponse> probing = http_->get(url, {{"User-Agent", "Tallyhorn/1.0"}}, probeLimit);
        const HttpResponse response = co_await lifetime_.guard(probing);
        // Only 200 counts; another success status such as 204 is treated as unreachable.
        reachable = response.status == 200;
    } catch (...) {
        reachable = false;
    }
    // Thrown outside the try block, where the catch-all above would otherwise swallow it.
    if (!reachable) throw UploadError("Share service endpoint not reachable");
}

}  // namespace tallyhorn
