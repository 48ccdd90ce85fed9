#pragma once

#include "core/social/profile_records.h"

#include <QtWidgets/QWidget>

#include <functional>
#include <string>
#include <vector>

namespace tallyhorn {

class GameFilterRow;

// The game pills above a profile's posts: nothing when the posts span fewer than two games,
// else the shared game row with the effective selection and 8 units of space below. Stateless:
// the owner builds a new one when the posts or the selection change.
class PostGameFilterRow : public QWidget {
    Q_OBJECT
public:
    PostGameFilterRow(const std::vector<PostFeedItem>& posts, const std::string& selectedGameKey,
                      std::function<void(const std::string&)> onSelected, QWidget* parent = nullptr);

    // The row of pills, or null when there is nothing to choose.
    GameFilterRow* row() const { return row_; }

private:
    GameFilterRow* row_ = nullptr;
};

}  // namespace tallyhorn
