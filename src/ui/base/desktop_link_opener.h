#pragma once

#include "app/export/link_opener.h"

namespace tallyhorn {

// The desktop's browser through QDesktopServices. Only https links, plain http to a loopback
// address, and files of the program's private export folder (the redirect page) can be
// launched: a server-given "javascript:", "file:" or other link is never handed on.
class DesktopLinkOpener : public LinkOpener {
public:
    bool canLaunch(const QUrl& url) override;
    bool openExternal(const QUrl& url) override;
    bool openPlatformDefault(const QUrl& url) override;

    // The scheme allow-list behind canLaunch.
    static bool isAllowed(const QUrl& url);
};

}  // namespace tallyhorn
