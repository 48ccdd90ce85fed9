#pragma once

#include <QtWidgets/QWidget>

#include <optional>
#include <vector>

#include "core/games/match_stats_filter.h"

class QVBoxLayout;

namespace tallyhorn {

class Clock;
class MatchStats;
class ResponsiveGrid;

// Figures and charts over the finished matches that pass the screen's filter: the overview,
// the results ring, win-rate bars, secondaries, per-round columns, the score distribution,
// stratagems and unit tallies. Rebuilt whenever the stored records or the filter change.
class MatchStatsScreen : public QWidget {
    Q_OBJECT
public:
    // `listId`: start limited to that list's matches; `embedded`: content only, no app bar.
    MatchStatsScreen(std::optional<std::string> listId, bool embedded, QWidget* parent = nullptr, Clock* clock = nullptr);

    const MatchStatsFilter& filter() const { return filter_; }
    void setFilter(MatchStatsFilter filter);
    // Columns of the card grid (0 when there is no grid).
    int columns() const;

    // One decimal with "+" for zero and more: "+0.0", "-1.5".
    static QString signedOneDecimal(double value);
    // Rounded half away from zero, no decimals.
    static QString rounded(double value);
    // Wins over games as a rounded percentage, "0" for no games.
    static QString winPercent(std::int64_t wins, std::int64_t games);

private:
    void rebuild();
    QWidget* content();
    QWidget* filterBar(const std::vector<MatchRecord>& all);
    // The filter sheet over all stored records (its options do not shrink as filters narrow).
    void openFilterSheet(const std::vector<MatchRecord>& all);
    QWidget* overview(const MatchStats& stats, std::size_t games);
    QWidget* results(const MatchStats& stats);
    QWidget* card(const QString& title, QWidget* body);
    QWidget* empty(const QString& text);
    DateTime now() const;

    std::optional<std::string> listId_;
    bool embedded_;
    Clock* clock_;
    MatchStatsFilter filter_;
    QVBoxLayout* layout_;
    QWidget* body_ = nullptr;
    ResponsiveGrid* grid_ = nullptr;
};

}  // namespace tallyhorn
