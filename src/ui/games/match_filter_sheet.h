#pragma once

#include <QtCore/QPointer>
#include <QtWidgets/QWidget>

#include "core/games/match_record.h"
#include "core/games/match_stats_filter.h"

#include <functional>
#include <vector>

class QComboBox;
class QVBoxLayout;

namespace tallyhorn {

class BottomSheet;

// The statistics' filter sheet: the date chips ("All time", "30 days", "90 days", "This year",
// "Custom…") and ten dropdowns. Every choice applies at once through `apply`; the sheet keeps
// no filter of its own and reads the current one on every rebuild. The options come from all
// records as they were when the sheet opened, so they do not shrink as filters narrow.
class MatchFilterSheet : public QWidget {
    Q_OBJECT
public:
    struct Hooks {
        std::function<MatchStatsFilter()> current;
        std::function<void(MatchStatsFilter)> apply;
        std::function<DateTime()> now;  // local time
    };

    MatchFilterSheet(std::vector<MatchRecord> all, Hooks hooks, QWidget* parent = nullptr);

    // Opens the sheet over the application root.
    static BottomSheet* open(std::vector<MatchRecord> all, Hooks hooks);

    // Rebuilds the chips and dropdowns from the current filter.
    void refresh();
    // The date chip with that text ("All time" ...) and whether it shows as selected.
    QWidget* dateChip(const QString& text) const;
    static bool isChipSelected(const QWidget* chip);

private:
    void applyFilter(const MatchStatsFilter& next);
    void pickCustomRange();
    QWidget* dateChips(const MatchStatsFilter& filter, const DateTime& now);
    QComboBox* dropdown(QVBoxLayout* into, const QString& objectName, const QString& label, const QString& first,
                        const std::vector<std::pair<QString, QVariant>>& entries, const QVariant& current,
                        std::function<void(MatchStatsFilter&, const QVariant&)> set);

    std::vector<MatchRecord> all_;
    Hooks hooks_;
    QVBoxLayout* content_;
    QWidget* body_ = nullptr;
};

}  // namespace tallyhorn
