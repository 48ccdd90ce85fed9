#pragma once

#include <QtWidgets/QWidget>

#include <optional>

namespace tallyhorn {

// A small chip with a win–loss(–draw) record and an optional win rate, drawn with QPainter.
class MatchRecordBadge : public QWidget {
    Q_OBJECT
public:
    MatchRecordBadge(int wins, int losses, int draws, QString drawSuffix, std::optional<double> winRate, QString tooltip,
                     QWidget* parent = nullptr);

    // "3W 1L", "3W 1L 1D", then " · 67%" with a win rate (rounded half away from zero).
    static QString text(int wins, int losses, int draws, const QString& drawSuffix, std::optional<double> winRate);
    QString text() const { return text(wins_, losses_, draws_, drawSuffix_, winRate_); }
    // Wins at least equal to losses read as a good record.
    bool positive() const { return wins_ >= losses_; }
    QColor foreground() const;
    QColor background() const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int wins_, losses_, draws_;
    QString drawSuffix_;
    std::optional<double> winRate_;
};

}  // namespace tallyhorn
