/*
 * Derives the games from the posts in its constructor and wraps a GameFilterRow around them, or
 * stays a hidden widget without height.
 */
#include "ui/social/post_game_filter_row.h"

#include "core/social/post_games.h"
#include "ui/library/create/game_filter_row.h"

#include <QtWidgets/QVBoxLayout>

namespace tallyhorn {

PostGameFilterRow::PostGameFilterRow(const std::vector<PostFeedItem>& posts, const std::string& selectedGameKey,
                                     std::function<void(const std::string&)> onSelected, QWidget* parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("postGameFilterRow"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    std::vector<GameProfile> games = PostGames::of(posts);
    // Leaving here keeps row_ null and the margins at zero, so callers must check row() before
    // using it.
    if (games.size() < 2) {
        setFixedHeight(0);
        hide();
        return;
    }
    layout->setContentsMargins(0, 0, 0, 8);
    row_ = new GameFilterRow(std::move(games), PostGames::effective(posts, selectedGameKey), std::move(onSelected), this);
    layout->addWidget(row_);
}

}  // namespace tallyhorn
