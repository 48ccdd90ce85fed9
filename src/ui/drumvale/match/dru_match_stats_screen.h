#pragma once

#include <QtWidgets/QWidget>

#include <optional>
#include <string>
#include <utility>
#include <vector>

class QVBoxLayout;

namespace tallyhorn {

struct DruMatchStats;
struct DruRecord;

// The linked player's Drumvale record, overall or with one list: win rate, W-L-T overall and
// ranked, the standing, the rating over ranked matches and the record by own and opposing
// faction. It counts again from the held matches at every change.
class DruMatchStatsScreen : public QWidget {
    Q_OBJECT
public:
    DruMatchStatsScreen(std::optional<std::string> listId, std::optional<std::string> listName, bool embedded,
                        QWidget* parent = nullptr);

    const std::optional<std::string>& listId() const { return listId_; }

private:
    void rebuild();
    QWidget* summary(const DruMatchStats& stats);
    QWidget* trend(const DruMatchStats& stats);
    QWidget* tables(const DruMatchStats& stats);
    QWidget* table(const QString& title, const std::vector<std::pair<std::string, DruRecord>>& rows);

    std::optional<std::string> listId_;
    std::optional<std::string> listName_;
    QVBoxLayout* host_ = nullptr;
    QWidget* content_ = nullptr;
};

}  // namespace tallyhorn
