#pragma once

#include <QtCore/QUrl>

namespace tallyhorn {

// Opens links in the user's browser. Each call answers true or false; none throws.
class LinkOpener {
public:
    virtual ~LinkOpener() = default;
    // Whether the link may be handed to the browser at all (its scheme is allowed).
    virtual bool canLaunch(const QUrl& url) = 0;
    // Opens the link in an outside application (the browser).
    virtual bool openExternal(const QUrl& url) = 0;
    // Opens the link in the platform's default way.
    virtual bool openPlatformDefault(const QUrl& url) = 0;
};

}  // namespace tallyhorn
