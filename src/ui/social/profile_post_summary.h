#pragma once

#include "app/games/match_history_api_service.h"
#include "core/social/profile_records.h"

class QFrame;
class QHBoxLayout;
class QWidget;

namespace tallyhorn {

// A short form of a posted list for the profile pages (name, points, game, faction, caption,
// counts and the list's match record), until the pages show the full post card. `actions`
// receives the row at the end of the title, for the page's own buttons.
QFrame* profilePostSummary(const PostFeedItem& post, const MatchSummary* record, QHBoxLayout** actions = nullptr, QWidget* parent = nullptr);

}  // namespace tallyhorn
