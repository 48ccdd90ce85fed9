/*
 * Draws a profile's links as tinted chips and opens a tapped one after a question. The row's
 * constructor classifies each address, takes an icon and colour for it, and builds a button whose
 * icon label starts with the site's symbol and swaps in the favicon once that has been fetched. A
 * click runs a static coroutine with its own copies of the address and the link, so it needs
 * nothing from the row while the question is open. The address reaches the opener only after the
 * answer, a parse and the opener's own check.
 */
#include "ui/social/profile_links_row.h"

#include "app/export/link_opener.h"
#include "app/base/service_registry.h"
#include "app/social/favicon_cache.h"
#include "app/util/qt_text.h"
#include "ui/base/desktop_link_opener.h"
#include "ui/theme/app_colors.h"
#include "ui/theme/app_icons.h"
#include "ui/theme/app_theme.h"
#include "ui/theme/text_style.h"
#include "ui/widgets/flow_layout.h"
#include "ui/widgets/message_dialog.h"

#include <QtCore/QUrl>
#include <QtGui/QPixmap>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QPushButton>

namespace tallyhorn {

// Only youtube, instagram, twitch and discord have an outline form here; for the other types
// `outlined` changes nothing.
LinkSiteLook linkSiteLook(LinkSiteType type, bool outlined) {
    switch (type) {
    case LinkSiteType::youtube: return {outlined ? "play-circle-outline" : "play-circle", QColor(0xF44336)};
    case LinkSiteType::patreon: return {"hand-heart", QColor(0xFF9800)};
    case LinkSiteType::twitter: return {"at", QColor(0x2196F3)};
    case LinkSiteType::instagram: return {outlined ? "camera-outline" : "camera", QColor(0xE91E63)};
    case LinkSiteType::tiktok: return {"music-note", QColor(0x009688)};
    case LinkSiteType::twitch: return {outlined ? "controller-classic-outline" : "controller-classic", QColor(0x9C27B0)};
    case LinkSiteType::discord: return {outlined ? "forum-outline" : "forum", QColor(0x3F51B5)};
    case LinkSiteType::reddit: return {"reddit", QColor(0xFF5722)};
    case LinkSiteType::other: break;
    }
    // Reached by `other` and by a value that has no case, so the caller gets a usable look for
    // whatever type it passes.
    return {"link-variant", QColor(0x9E9E9E)};
}

// The registry is asked on each call, so an opener registered later counts from the next tap. The
// desktop one is a function-local static, which is why a reference to it can be returned.
LinkOpener& profileLinkOpener() {
    if (LinkOpener* registered = ServiceRegistry::shared().find<LinkOpener>()) return *registered;
    static DesktopLinkOpener desktop;
    return desktop;
}

FaviconIcon::FaviconIcon(const QString& url, const QString& fallbackIcon, const QColor& colour, QWidget* parent)
    : QLabel(parent), fallbackIcon_(fallbackIcon), colour_(colour) {
    setObjectName(QStringLiteral("profileLinkIcon"));
    setFixedSize(16, 16);
    // The mouse passes through to the chip, which carries the tooltip and the click.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    showFallback();
    load(url).detach();
}

void FaviconIcon::showFallback() {
    if (AppIcons::has(fallbackIcon_)) setPixmap(AppIcons::pixmap(fallbackIcon_, colour_, 16, devicePixelRatioF()));
}

Future<void> FaviconIcon::load(QString url) {
    auto loading = FaviconCache::shared().load(url);
    // The wait goes through lifetime_ because members are written after it, and the label may be
    // deleted while the fetch runs.
    const std::optional<QString> file = co_await lifetime_.guard(loading);
    // Set before the file is tested: it tells that the attempt has ended, while showsFavicon_
    // tells that it gave a picture.
    loaded_ = true;
    if (!file) co_return;
    QPixmap image(*file);
    if (image.isNull()) co_return;  // not a picture: the fallback stays
    image.setDevicePixelRatio(1.0);
    setPixmap(image.scaled(QSize(16, 16) * devicePixelRatioF(), Qt::KeepAspectRatio, Qt::SmoothTransformation));
    showsFavicon_ = true;
}

QString ProfileLinksRow::labelForLink(const ProfileLink& link) { return toQString(profileLinkLabel(link)); }

ProfileLinksRow::ProfileLinksRow(std::vector<ProfileLink> links, QWidget* parent) : QWidget(parent), links_(std::move(links)) {
    setObjectName(QStringLiteral("profileLinksRow"));
    auto* flow = new FlowLayout(this, 8, 8);
    flow->setCentred(true);
    for (const ProfileLink& link : links_) {
        const LinkSiteLook look = linkSiteLook(detectSiteType(link.url));
        auto* chip = new QPushButton(this);
        chip->setObjectName(QStringLiteral("profileLinkChip"));
        chip->setCursor(Qt::PointingHandCursor);
        chip->setToolTip(toQString(link.url));
        QColor fill = look.colour;
        fill.setAlphaF(0.12);
        chip->setStyleSheet(QStringLiteral("#profileLinkChip { background: rgba(%1,%2,%3,0.12); border: none; border-radius: 14px; "
                                           "padding: 5px 12px; }")
                                .arg(fill.red())
                                .arg(fill.green())
                                .arg(fill.blue()));
        auto* inner = new QHBoxLayout(chip);
        inner->setContentsMargins(12, 5, 12, 5);
        inner->setSpacing(6);
        inner->addWidget(new FaviconIcon(toQString(link.url), look.icon, look.colour, chip));
        auto* text = new QLabel(labelForLink(link), chip);
        text->setTextFormat(Qt::PlainText);  // another user's words
        text->setObjectName(QStringLiteral("profileLinkLabel"));
        text->setAttribute(Qt::WA_TransparentForMouseEvents);
        TextStyle::apply(text, 13, QFont::Medium);
        AppTheme::styleWith(text, [] { return QStringLiteral("color: %1; background: transparent;").arg(AppTheme::css(AppColors::primaryText())); });
        inner->addWidget(text);
        // A push button takes its size hint from its own text and icon, not from a layout placed
        // inside it, so without this minimum the chip could be too small for its contents.
        chip->setMinimumSize(inner->sizeHint());
        connect(chip, &QPushButton::clicked, this, [link] { openUrl(toQString(link.url), link).detach(); });
        flow->addWidget(chip);
    }
    setVisible(!links_.empty());
}

Future<void> ProfileLinksRow::openUrl(QString url, ProfileLink link) {
    auto asking = MessageDialog::ask(QStringLiteral("Open link?"), QStringLiteral("Open \"") + labelForLink(link) + QStringLiteral("\" in your browser?"),
                                     {QStringLiteral("Cancel"), QStringLiteral("Open")});
    const QString answer = co_await asking;
    // The comparison is with the text of the second button, so Cancel, or whatever else the dialog
    // returns, opens nothing.
    if (answer != QStringLiteral("Open")) co_return;
    const QUrl address(url.trimmed(), QUrl::TolerantMode);
    // An address without a scheme, such as a bare host name, parses as relative and ends here
    // without a message.
    if (!address.isValid() || address.isRelative()) co_return;
    LinkOpener& opener = profileLinkOpener();
    if (opener.canLaunch(address)) opener.openExternal(address);
}

}  // namespace tallyhorn
