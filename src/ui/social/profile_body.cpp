/*
 * Builds the parts of a profile page and swaps a newly built body for the shown one. A page builds
 * a whole new body for each change and hands it to replaceProfileBody(), which compares prints and
 * either drops it or installs it. On a swap, post cards and scroll places are carried over from
 * the old body first, so the page seems to change in place.
 */
#include "ui/social/profile_body.h"

#include "app/games/match_history_answers.h"
#include "app/util/qt_text.h"
#include "core/social/profile_links.h"
#include "ui/social/profile_links_row.h"
#include "ui/social/profile_post_card.h"
#include "ui/social/social_widgets.h"
#include "ui/theme/app_colors.h"
#include "ui/theme/app_icons.h"
#include "ui/theme/app_theme.h"
#include "ui/theme/text_style.h"
#include "ui/widgets/scroll_anchor.h"
#include "ui/widgets/shown_print.h"
#include "ui/widgets/side_column_layout.h"

#include <QtWidgets/QFrame>
#include <QtWidgets/QGraphicsDropShadowEffect>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLayout>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QVBoxLayout>

namespace tallyhorn {

ProfileHeaderCard buildProfileHeaderCard(const ProfileHeaderContent& content) {
    QFrame* header = socialCard(content.prefix + QStringLiteral("Header"));
    if (content.shadow) {
        auto* shadow = new QGraphicsDropShadowEffect(header);
        shadow->setBlurRadius(18);
        shadow->setOffset(0, 2);
        shadow->setColor(AppColors::lightShadowColor());
        header->setGraphicsEffect(shadow);
    }
    auto* column = new QVBoxLayout(header);
    column->setContentsMargins(20, 24, 20, 20);
    column->setSpacing(10);
    auto* avatar = new QLabel(header);
    avatar->setObjectName(content.prefix + QStringLiteral("Avatar"));
    // The border radius of 46 below is half of this size and makes the square a circle; change
    // both together.
    avatar->setFixedSize(92, 92);
    avatar->setAlignment(Qt::AlignCenter);
    AppTheme::styleWith(avatar, [] {
        return QStringLiteral("background: %1; border: 3px solid %2; border-radius: 46px; color: %3;")
            .arg(AppTheme::css(AppColors::secondaryBackground()), AppTheme::css(AppColors::accentColor()),
            AppTheme::css(AppColors::primaryText()));
    });
    // Without initials and without an account icon the circle simply stays empty.
    if (const std::optional<std::string> initials = profileInitials(content.initialsOf)) {
        avatar->setText(toQString(*initials));
        TextStyle::apply(avatar, 28, QFont::DemiBold);
    } else if (AppIcons::has(QStringLiteral("account"))) {
        avatar->setPixmap(AppIcons::pixmap(QStringLiteral("account"), AppColors::primaryText(), 48, content.pixelRatio));
    }
    column->addWidget(avatar, 0, Qt::AlignHCenter);
    auto* name = socialLabel(content.name, content.nameSize, AppColors::primaryText(), header, QFont::Bold);
    name->setObjectName(content.prefix + QStringLiteral("Name"));
    name->setAlignment(Qt::AlignCenter);
    column->addWidget(name);
    auto* handle = socialLabel(QStringLiteral("@") + content.handle, 14, AppTheme::mutedTextOn(AppColors::cardBackground()), header);
    handle->setObjectName(content.prefix + QStringLiteral("Handle"));
    handle->setAlignment(Qt::AlignCenter);
    column->addWidget(handle);
    if (!content.bio.isEmpty()) {
        auto* bio = socialLabel(content.bio, 14, AppColors::primaryText(), header);
        bio->setObjectName(content.bioObjectName);
        bio->setAlignment(Qt::AlignCenter);
        column->addWidget(bio);
    }
    if (!content.links.empty()) column->addWidget(new ProfileLinksRow(content.links, header));
    return {header, column};
}

QWidget* profileColumns(QWidget* header, QWidget* posts, const QString& objectName) {
    auto* layout = new SideColumnLayout(socialColumnCell(header), {socialColumnCell(posts)}, 380, 760, SideColumnGaps{20, 28, 40});
    layout->setObjectName(objectName);
    return layout;
}

namespace {

// The scroll areas of a body, in the order they were made.
QList<QScrollArea*> scrollAreasOf(QWidget* body) { return body ? body->findChildren<QScrollArea*>() : QList<QScrollArea*>(); }

// Each new scroll area goes back to where its shown counterpart was.
void keepScrollPlaces(const QList<QScrollArea*>& shown, const QList<QScrollArea*>& made) {
    // Areas are paired by their position in the two lists. With two shown and three made, no pair
    // can be relied on, so none is moved; the same goes for a first body, which has no
    // counterpart.
    if (shown.size() != made.size()) return;
    for (qsizetype i = 0; i < shown.size(); ++i) keepScrollPlace(made[i]->verticalScrollBar(), shown[i]->verticalScrollBar()->value());
}

}  // namespace

// Takes over `body` either way: it is scheduled for deletion or added to the layout, so the caller
// must check the result before using it further. `content` must already have a layout.
bool replaceProfileBody(QWidget* content, QWidget* body, QString& shown, bool force) {
    QLayout* layout = content->layout();
    // The print is taken from the body as built, before anything is carried over into it, so that
    // it compares with the next freshly built one.
    QString print = shownPrint(body);
    // An empty layout always takes the body, even if its print equals the stored one.
    if (!force && layout->count() > 0 && print == shown) {
        body->deleteLater();
        return false;
    }
    shown = std::move(print);
    QWidget* shownBody = layout->count() > 0 ? layout->itemAt(0)->widget() : nullptr;
    // Both steps need the old body, so they come before the loop that removes it. With `force` the
    // old body is withheld from the card step, while the scroll places are still kept.
    keepShownPostCards(force ? nullptr : shownBody, body);
    keepScrollPlaces(scrollAreasOf(shownBody), scrollAreasOf(body));
    // takeAt() hands over only the layout item; the widget still belongs to its parent and needs
    // its own deletion.
    while (QLayoutItem* item = layout->takeAt(0)) {
        if (QWidget* w = item->widget()) w->deleteLater();
        delete item;
    }
    layout->addWidget(body);
    return true;
}

// Gives nothing both for a post without a localId and for one whose localId has no summary, so
// callers needn't tell the two apart.
std::optional<PostMatchRecord> postMatchRecord(const PostFeedItem& post, const std::map<std::string, MatchSummary>& summaries) {
    if (!post.localId) return std::nullopt;
    const auto it = summaries.find(*post.localId);
    if (it == summaries.end()) return std::nullopt;
    // The fields are filled by position as draws, losses, wins: 5 wins, 2 losses and 1 draw become
    // {1, 2, 5}.
    return PostMatchRecord{static_cast<int>(it->second.draws), static_cast<int>(it->second.losses), static_cast<int>(it->second.wins)};
}

}  // namespace tallyhorn
