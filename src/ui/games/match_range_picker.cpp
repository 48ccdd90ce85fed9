/*
 * Lets the user choose a first and a last day on two calendars and delivers the choice through a
 * future. A change on either calendar runs follow(), which raises the end calendar's minimum to
 * the first day and rewrites the summary line. Save, Cancel and Escape all end in done(), which
 * answers the future before the dialog closes and deletes itself. Callers should therefore keep
 * the future and not the picker.
 */
#include "ui/games/match_range_picker.h"

#include "ui/theme/app_colors.h"
#include "ui/base/app_root.h"
#include "ui/theme/app_theme.h"
#include "ui/theme/text_style.h"

#include <QtWidgets/QCalendarWidget>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QVBoxLayout>

namespace tallyhorn {
namespace {

// Fixed to English, so the month names do not follow the system language.
QString shortDate(QDate d) { return QLocale(QLocale::English).toString(d, QStringLiteral("d MMM yyyy")); }

// Expects first to be no later than last.
QDate clampDate(QDate d, QDate first, QDate last) { return d < first ? first : d > last ? last : d; }

}  // namespace

MatchRangePicker::MatchRangePicker(QDate firstAllowed, QDate lastAllowed, std::optional<Range> initial, QWidget* parent)
    : QDialog(parent) {
    setObjectName(QStringLiteral("matchRangePicker"));
    setWindowTitle(QStringLiteral("Date range"));
    setModal(true);
    setAttribute(Qt::WA_DeleteOnClose);
    AppTheme::styleWith(this, [] {
        return QStringLiteral("QDialog#matchRangePicker { background: %1; } QDialog#matchRangePicker QLabel { color: %2; }")
                          .arg(AppTheme::css(AppColors::modalBackground()), AppTheme::css(AppColors::primaryText()));
    });
    auto* layout = new QVBoxLayout(this);
    auto* title = new QLabel(QStringLiteral("Date range"));
    TextStyle::apply(title, 17, QFont::DemiBold);
    layout->addWidget(title);
    summary_ = new QLabel;
    summary_->setObjectName(QStringLiteral("rangeSummary"));
    layout->addWidget(summary_);
    auto* calendars = new QHBoxLayout;
    const auto column = [&](const QString& caption, const QString& name) {
        auto* v = new QVBoxLayout;
        auto* label = new QLabel(caption);
        TextStyle::apply(label, 12, QFont::Bold);
        v->addWidget(label);
        auto* calendar = new QCalendarWidget;
        calendar->setObjectName(name);
        calendar->setGridVisible(false);
        calendar->setVerticalHeaderFormat(QCalendarWidget::NoVerticalHeader);
        // Both calendars begin with the full allowed range. Only the end calendar's minimum moves
        // later, so the start calendar keeps the original limits for setRange().
        calendar->setDateRange(firstAllowed, lastAllowed);
        calendar->setMinimumSize(300, 240);
        v->addWidget(calendar);
        calendars->addLayout(v);
        return calendar;
    };
    start_ = column(QStringLiteral("From"), QStringLiteral("rangeStartCalendar"));
    end_ = column(QStringLiteral("To"), QStringLiteral("rangeEndCalendar"));
    layout->addLayout(calendars);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto* cancel = new QPushButton(QStringLiteral("Cancel"));
    cancel->setObjectName(QStringLiteral("rangeCancel"));
    auto* save = new QPushButton(QStringLiteral("Save"));
    save->setObjectName(QStringLiteral("rangeSave"));
    save->setDefault(true);
    AppTheme::styleWith(save, [] { return QStringLiteral("color: %1;").arg(AppTheme::css(AppColors::accentColor())); });
    buttons->addWidget(cancel);
    buttons->addWidget(save);
    layout->addLayout(buttons);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(save, &QPushButton::clicked, this, &QDialog::accept);

    // Without an initial range the picker opens on a single day, the last allowed one.
    const Range shown = initial ? *initial : Range{lastAllowed, lastAllowed};
    // Runs before the signals are connected, and needs both calendars and the summary label to
    // exist.
    setRange(shown.first, shown.second);
    connect(start_, &QCalendarWidget::selectionChanged, this, [this] { follow(); });
    connect(end_, &QCalendarWidget::selectionChanged, this, [this] { follow(); });
}

MatchRangePicker* MatchRangePicker::open(QDate firstAllowed, QDate lastAllowed, std::optional<Range> initial) {
    AppRoot* root = AppRoot::current();
    auto* picker = new MatchRangePicker(firstAllowed, lastAllowed, initial, root);
    if (root) root->addModal(picker, false);
    // The static open() hides the inherited one, so the base class has to be named. It shows the
    // dialog without blocking.
    picker->QDialog::open();
    return picker;
}

MatchRangePicker::Range MatchRangePicker::range() const { return {start_->selectedDate(), end_->selectedDate()}; }

void MatchRangePicker::setRange(QDate start, QDate end) {
    // A range outside the allowed days opens on the nearest allowed ones.
    start = clampDate(start, start_->minimumDate(), start_->maximumDate());
    // Clamped against the start already corrected above: a range of 10 May to 5 May becomes 10 May
    // to 10 May.
    end = clampDate(end, start, end_->maximumDate());
    start_->setSelectedDate(start);
    // The minimum has to move before the day is selected. If it still stood at 10 May, a new range
    // of 3 to 5 May could not select the 5th.
    end_->setMinimumDate(start);
    end_->setSelectedDate(end);
    follow();
}

void MatchRangePicker::follow() {
    // The last day never comes before the first.
    const QDate start = start_->selectedDate();
    // Moving the minimum back as well as forward makes earlier last days available again when the
    // first day moves back.
    if (end_->minimumDate() != start) end_->setMinimumDate(start);
    if (end_->selectedDate() < start) end_->setSelectedDate(start);
    summary_->setText(shortDate(start) + QStringLiteral(" \u2013 ") + shortDate(end_->selectedDate()));
}

// accept() and reject() both arrive here. The answer is set before the base call because closing
// schedules the dialog's deletion, and the destructor answers with nothing.
void MatchRangePicker::done(int code) {
    if (code == QDialog::Accepted) result_.setValue(range());
    else result_.setValue(std::nullopt);
    QDialog::done(code);
}

}  // namespace tallyhorn
