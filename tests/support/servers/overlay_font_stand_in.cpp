/*
 * Serves one stylesheet and the empty font it names from a loopback server. The stylesheet points
 * back to the same server through baseUrl(), and other paths get 404.
 */
#include "support/servers/overlay_font_stand_in.h"

#include "support/servers/loopback_server.h"

namespace tallyhorn::test {

OverlayFontStandIn::OverlayFontStandIn() {
    server_ = std::make_unique<LoopbackServer>([this](const StandInRequest& request) {
        if (request.path == QLatin1String("/css2")) {
            // Built per request, because baseUrl() needs server_, which is still unset while this
            // handler is being passed to its constructor.
            const QByteArray css = "@font-face { font-family: 'Teko'; font-display: swap; src: url(" +
                                   baseUrl().toUtf8() + "/teko.woff2) format('woff2'); }\n";
            return StandInResponse{200, {{"Content-Type", "text/css"}, {"Access-Control-Allow-Origin", "*"}}, css};
        }
        if (request.path == QLatin1String("/teko.woff2"))
            return StandInResponse{200, {{"Content-Type", "font/woff2"}, {"Access-Control-Allow-Origin", "*"}}, QByteArray()};
        return StandInResponse::text(404, QByteArray());
    });
}

// Defined here, where LoopbackServer is complete; the header only declares it, and unique_ptr
// needs the full type to delete it.
OverlayFontStandIn::~OverlayFontStandIn() = default;

QString OverlayFontStandIn::baseUrl() const { return server_->baseUrl(); }

int OverlayFontStandIn::stylesheetRequests() const { return server_->countRequests(QStringLiteral("/css2")); }

}  // namespace tallyhorn::test
