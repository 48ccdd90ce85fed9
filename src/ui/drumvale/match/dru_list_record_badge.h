#pragma once

#include <QtWidgets/QWidget>

#include <string>

class QHBoxLayout;

namespace tallyhorn {

class MatchRecordBadge;

// A list's win-loss-tie record in Drumvale matches, on its library tile. Nothing (and no size)
// while the list has no counted game or no list records are kept; follows the records live.
class DruListRecordBadge : public QWidget {
    Q_OBJECT
public:
    explicit DruListRecordBadge(std::string listId, QWidget* parent = nullptr);

    // The badge shown now, or null.
    MatchRecordBadge* badge() const { return badge_; }

private:
    void rebuild();

    std::string listId_;
    QHBoxLayout* layout_ = nullptr;
    MatchRecordBadge* badge_ = nullptr;
};

}  // namespace tallyhorn
