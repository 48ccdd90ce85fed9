#pragma once

#include <QtCore/QString>

#include <memory>

namespace tallyhorn::test {

class LoopbackServer;

// The web-font service the overlay pages link, on 127.0.0.1: "/css2" answers a stylesheet whose
// font files it serves as empty fonts, so that a page under test never reaches out.
class OverlayFontStandIn {
public:
    OverlayFontStandIn();
    ~OverlayFontStandIn();
    // The address to set as TALLYHORN_OVERLAY_FONT_BASE.
    QString baseUrl() const;
    int stylesheetRequests() const;

private:
    std::unique_ptr<LoopbackServer> server_;
};

}  // namespace tallyhorn::test
