/*
 * Serves a small page and the script bundle it links, with public fields that make either one
 * hang, fail or ignore ranges. Those fields are read on each request, so they can be changed while
 * the server runs.
 */
#include "support/servers/reference_site_stand_in.h"

#include "app/reference/reference_site.h"

#include <QtCore/QRegularExpression>

namespace tallyhorn::test {

ReferenceSiteStandIn::ReferenceSiteStandIn() : server_([this](const StandInRequest& r) { return handle(r); }) {}

void ReferenceSiteStandIn::installEnvironment() const {
    qputenv(ReferenceSite::environmentVariable, server_.baseUrl().toUtf8());
}

StandInResponse ReferenceSiteStandIn::handle(const StandInRequest& request) {
    if (request.path == "/") {
        if (hangPage) return StandInResponse::hanging();
        const QByteArray tag = scriptTag ? "<script type=\"module\" src=\"/assets/index-test.js\"></script>" : "";
        return StandInResponse::text(pageStatus, "<!doctype html><html><head>" + tag + "</head><body></body></html>");
    }
    if (request.path != "/assets/index-test.js") return StandInResponse::text(404, "not found");
    if (hangBundle) return StandInResponse::hanging();
    if (bundleStatus != 200) return StandInResponse::text(bundleStatus, "error");
    static const QRegularExpression rangePattern(QStringLiteral("^bytes=(\\d+)-(\\d+)$"));
    const auto match = rangePattern.match(QString::fromStdString(request.header("range")));
    // Only the form "bytes=from-to" is honoured; an open range such as "bytes=4-" gets the whole
    // bundle with 200.
    if (!honourRange || !match.hasMatch()) return StandInResponse::text(200, bundle);
    const qsizetype from = match.captured(1).toLongLong();
    // Both ends are inclusive and the end is cut to the last byte. For a bundle of 10 bytes,
    // "bytes=4-99" gives to = 9, six bytes, and "bytes 4-9/10" as Content-Range.
    const qsizetype to = std::min<qsizetype>(match.captured(2).toLongLong(), bundle.size() - 1);
    StandInResponse response = StandInResponse::text(206, bundle.mid(from, to - from + 1));
    response.headers.push_back({"Content-Range", "bytes " + std::to_string(from) + "-" + std::to_string(to) + "/" +
                                                     std::to_string(bundle.size())});
    return response;
}

}  // namespace tallyhorn::test
