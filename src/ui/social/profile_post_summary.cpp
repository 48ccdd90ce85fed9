/*
 * Builds one bordered row for a posted list from top to bottom: title, a line of facts, caption,
 * then counts. Parts with no data are left out, while the title and the counts line are present
 * for every post.
 */
#include "ui/social/profile_post_summary.h"

#include "app/util/qt_text.h"
#include "core/social/feed_options.h"
#include "ui/shell/app_colors.h"
#include "ui/shell/app_theme.h"
#include "ui/shell/text_style.h"
#include "ui/social/social_widgets.h"

#include <QtWidgets/QFrame>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QVBoxLayout>

namespace tallyhorn {
namespace {

}  // namespace

// The frame's colours are read once, while the row is built, so after a palette switch the row has
// to be built again to match.
QFrame* profilePostSummary(const PostFeedItem& post, const MatchSummary* record, QHBoxLayout** actions, QWidget* parent) {
    auto* row = new QFrame(parent);
    row->setObjectName(QStringLiteral("profilePost"));
    row->setStyleSheet(QStringLiteral("#profilePost { background: %1; border: 1px solid %2; border-radius: 12px; }")
                           .arg(AppTheme::css(AppColors::secondaryBackground()), AppTheme::css(AppColors::cardBorder())));
    auto* column = new QVBoxLayout(row);
    column->setContentsMargins(14, 10, 14, 10);
    column->setSpacing(4);
    auto* top = new QHBoxLayout();
    auto* name = socialLabel(toQString(post.listName.empty() ? std::string("Untitled list") : post.listName), 16, AppColors::primaryText(), row, QFont::DemiBold);
    name->setObjectName(QStringLiteral("profilePostName"));
    top->addWidget(name, 1);
    column->addLayout(top);
    // The title was added with stretch 1, so widgets the caller adds to this layout end up at the
    // right edge. The layout belongs to the row, so the caller must not delete it.
    if (actions) *actions = top;
    QStringList facts;
    // Only facts that are present join the list, so no separator is left dangling: 2000 points, no
    // game system and a faction of "Elves" give "2000 pts · Elves".
    if (post.points) facts << QString::number(*post.points) + QStringLiteral(" pts");
    if (post.gameSystem && !post.gameSystem->empty()) facts << toQString(*post.gameSystem);
    const std::string faction = FeedOptions::simplifiedFaction(post.catalogue);
    if (!faction.empty()) facts << toQString(faction);
    if (post.detachment && !post.detachment->empty()) facts << toQString(*post.detachment);
    const QColor surface = AppColors::secondaryBackground();
    if (!facts.isEmpty()) column->addWidget(socialLabel(facts.join(QStringLiteral(" \u00B7 ")), 13, AppTheme::secondaryTextOn(surface), row));
    if (post.caption && !post.caption->empty()) {
        auto* caption = socialLabel(toQString(*post.caption), 14, AppColors::primaryText(), row);
        caption->setObjectName(QStringLiteral("profilePostCaption"));
        column->addWidget(caption);
    }
    // Only a count of exactly 1 takes the singular: one like and no comments read "1 like · 0
    // comments". A record of 3 wins, 1 loss and no draws then adds " · 3W-1L-0D".
    QString counts = QString::number(post.totalLikes) + (post.totalLikes == 1 ? QStringLiteral(" like") : QStringLiteral(" likes")) +
                     QStringLiteral(" \u00B7 ") + QString::number(post.commentCount) +
                     (post.commentCount == 1 ? QStringLiteral(" comment") : QStringLiteral(" comments"));
    if (record) counts += QStringLiteral(" \u00B7 %1W-%2L-%3D").arg(record->wins).arg(record->losses).arg(record->draws);
    auto* countLine = socialLabel(counts, 12, AppTheme::mutedTextOn(surface), row);
    countLine->setObjectName(QStringLiteral("profilePostCounts"));
    column->addWidget(countLine);
    return row;
}

}  // namespace tallyhorn
