#include "ui/base/desktop_link_opener.h"

#include "app/export/export_files.h"
#include "app/export/outside_services.h"

#include <QtCore/QDir>
#include <QtCore/QFileInfo>
#include <QtGui/QDesktopServices>

namespace tallyhorn {

bool DesktopLinkOpener::isAllowed(const QUrl& url) {
    if (url.isLocalFile()) {
        // Only a page the program wrote into its own private folder.
        const QString folder = QDir(ExportFiles::privateTemporaryDirectory()).canonicalPath();
        const QString file = QFileInfo(url.toLocalFile()).canonicalFilePath();
        return !folder.isEmpty() && !file.isEmpty() && file.startsWith(folder + QLatin1Char('/'));
    }
    return OutsideServices::isSafeLink(url);
}

bool DesktopLinkOpener::canLaunch(const QUrl& url) { return isAllowed(url); }

bool DesktopLinkOpener::openExternal(const QUrl& url) { return isAllowed(url) && QDesktopServices::openUrl(url); }

// The desktop has one way to open a link; the second try repeats it.
bool DesktopLinkOpener::openPlatformDefault(const QUrl& url) { return isAllowed(url) && QDesktopServices::openUrl(url); }

}  // namespace tallyhorn
