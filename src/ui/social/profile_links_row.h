#pragma once

#include <QtGui/QColor>
#include <QtWidgets/QLabel>
#include <QtWidgets/QWidget>

// Qt headers first (moc reads this header in C++17 mode).
#include "app/util/future.h"
#include "app/util/lifetime.h"
#include "core/social/profile_links.h"

#include <vector>

namespace tallyhorn {

class LinkOpener;

// The icon and colour a site's links are drawn with; `outlined` picks the editor's outline
// forms where the set has one.
struct LinkSiteLook {
    QString icon;
    QColor colour;
};
LinkSiteLook linkSiteLook(LinkSiteType type, bool outlined = false);

// Where profile screens open outside links: the registered LinkOpener (tests), else the desktop
// browser with its scheme allow-list.
LinkOpener& profileLinkOpener();

// A link chip's icon: the site's fallback icon at 16 in the site colour until the site's favicon
// has been fetched (FaviconCache), then that image, once; an image that cannot be decoded
// keeps the fallback.
class FaviconIcon : public QLabel {
    Q_OBJECT
public:
    FaviconIcon(const QString& url, const QString& fallbackIcon, const QColor& colour, QWidget* parent = nullptr);
    bool loaded() const { return loaded_; }
    // Whether the fetched image is shown.
    bool showsFavicon() const { return showsFavicon_; }

private:
    Future<void> load(QString url);
    void showFallback();

    QString fallbackIcon_;
    QColor colour_;
    bool loaded_ = false;
    bool showsFavicon_ = false;
    Lifetime lifetime_;
};

// A profile's links as a centred, wrapping row of chips (the site's icon and the link's label,
// tinted with the site's colour); a tap asks "Open link?" and opens the address in the browser.
// No links: the row is hidden.
class ProfileLinksRow : public QWidget {
    Q_OBJECT
public:
    explicit ProfileLinksRow(std::vector<ProfileLink> links, QWidget* parent = nullptr);

    static QString labelForLink(const ProfileLink& link);
    // Asks, then opens the address when it reads as a URL the opener may launch.
    static Future<void> openUrl(QString url, ProfileLink link);

private:
    std::vector<ProfileLink> links_;
};

}  // namespace tallyhorn
