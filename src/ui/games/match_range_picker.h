#pragma once

#include <QtCore/QDate>
#include <QtWidgets/QDialog>

#include <optional>
#include <utility>

// Qt headers first (moc reads this header in C++17 mode).
#include "app/util/future.h"

class QCalendarWidget;
class QLabel;
class QPushButton;

namespace tallyhorn {

// A date range picked on two calendars side by side: the first day on the left, the last day
// on the right (never before the first). Its future gives the range on "Save" and nothing on
// "Cancel" or Escape.
class MatchRangePicker : public QDialog {
    Q_OBJECT
public:
    using Range = std::pair<QDate, QDate>;

    MatchRangePicker(QDate firstAllowed, QDate lastAllowed, std::optional<Range> initial, QWidget* parent = nullptr);
    // A picker destroyed unanswered answers nothing, so no caller waits for ever.
    ~MatchRangePicker() override { result_.setValue(std::nullopt); }

    // Opens a picker over the application root and returns at once.
    static MatchRangePicker* open(QDate firstAllowed, QDate lastAllowed, std::optional<Range> initial);

    Future<std::optional<Range>> result() const { return result_.future(); }
    // The range shown now.
    Range range() const;
    void setRange(QDate start, QDate end);
    QCalendarWidget* startCalendar() const { return start_; }
    QCalendarWidget* endCalendar() const { return end_; }

protected:
    void done(int code) override;

private:
    void follow();

    QCalendarWidget* start_;
    QCalendarWidget* end_;
    QLabel* summary_;
    Promise<std::optional<Range>> result_;
};

}  // namespace tallyhorn
