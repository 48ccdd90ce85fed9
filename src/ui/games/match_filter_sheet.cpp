/*
 * Shows a scrolling column of date chips and dropdowns that edit a filter held by the caller. A
 * press or choice copies the filter from the `current` hook, changes its own part and hands the
 * copy to applyFilter, which calls the `apply` hook and then rebuilds the controls from `current`.
 * The caller must therefore have stored the filter by the time `apply` returns, or the rebuilt
 * controls show the old one. Dropdown options are gathered from the records in `all_`, while
 * custom dates arrive later from a separate picker, after a wait that the sheet may not outlive.
 */
#include "ui/games/match_filter_sheet.h"

#include "app/util/qt_text.h"
#include "core/games/match_stats.h"
#include "ui/games/match_range_picker.h"
#include "ui/theme/app_colors.h"
#include "ui/theme/app_theme.h"
#include "ui/theme/text_style.h"
#include "ui/widgets/bottom_sheet.h"
#include "ui/widgets/flow_layout.h"

#include <QtWidgets/QComboBox>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QVBoxLayout>

namespace tallyhorn {
namespace {

QLabel* matchFilterSheetSectionLabel(const QString& text) {
    auto* label = new QLabel(text);
    TextStyle::apply(label, 12, QFont::Bold);
    // Reads the font back after TextStyle has run, so the spacing is added to the label's size and
    // weight instead of replacing them.
    QFont f = label->font();
    f.setLetterSpacing(QFont::AbsoluteSpacing, 0.4);
    label->setFont(f);
    AppTheme::styleWith(label, [] { return QStringLiteral("color: %1;").arg(AppTheme::css(AppColors::secondaryText())); });
    return label;
}

// The colours are fixed when the string is built, so a chip keeps them until the next refresh
// creates a new one. Both variants have a 1px border, which keeps a chip's frame the same
// thickness when it becomes selected.
QString pillStyle(bool selected) {
    return selected ? QStringLiteral("QPushButton { background: %1; border: 1px solid %1; color: %2; border-radius: 14px; padding: 6px 12px; font-weight: 600; }")
                          .arg(AppTheme::css(AppColors::accentColor()), AppTheme::css(AppColors::primaryText()))
                    : QStringLiteral("QPushButton { background: %1; border: 1px solid %2; color: %3; border-radius: 14px; padding: 6px 12px; }")
                          .arg(AppTheme::css(AppColors::secondaryBackground()), AppTheme::css(AppColors::cardBorder()),
                               AppTheme::css(AppColors::secondaryText()));
}

// Makes dropdown entries whose visible text is also the value stored in the filter. Lists need a
// separate id and label, so refresh builds those entries itself.
std::vector<std::pair<QString, QVariant>> textEntries(const std::vector<std::string>& values) {
    std::vector<std::pair<QString, QVariant>> out;
    for (const auto& v : values) out.emplace_back(toQString(v), toQString(v));
    return out;
}

// An unset filter becomes an invalid QVariant, the same data that the first entry of each dropdown
// carries. A set but empty string still gives a valid one, so the two cases stay apart.
QVariant textValue(const std::optional<std::string>& value) { return value ? QVariant(toQString(*value)) : QVariant(); }

// The inverse of textValue: choosing the first entry, whose data is invalid, clears the field.
std::optional<std::string> textOf(const QVariant& value) {
    if (!value.isValid()) return std::nullopt;
    return value.toString().toStdString();
}

// Converts to local time before taking the day, because the calendar day depends on the zone:
// 23:30 UTC on 4 May is already 5 May at UTC+2.
QDate dateOf(const DateTime& time) {
    const DateTime::Fields f = toLocal(time).fields();
    return QDate(f.year, f.month, f.day);
}

}  // namespace

MatchFilterSheet::MatchFilterSheet(std::vector<MatchRecord> all, Hooks hooks, QWidget* parent)
    : QWidget(parent), all_(std::move(all)), hooks_(std::move(hooks)) {
    setObjectName(QStringLiteral("matchFilterSheet"));
    setMaximumWidth(560);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* inner = new QWidget;
    content_ = new QVBoxLayout(inner);
    content_->setContentsMargins(16, 8, 16, 16);
    scroll->setWidget(inner);
    outer->addWidget(scroll);
    // Needs `content_` in place, since refresh adds the body to it, and has to run before the
    // measuring below, which would otherwise see an empty widget.
    refresh();
    // As tall as the content needs, within the window.
    inner->adjustSize();
    // Content 500 high gives a minimum of 504, while content 900 high is held to 640 and scrolls.
    // The height is set once here, so later rebuilds leave it alone.
    setMinimumHeight(std::min(inner->sizeHint().height() + 4, 640));
}

// The sheet is created without a parent. "Done" later finds its BottomSheet by climbing the parent
// chain, so it depends on this call placing the widget somewhere beneath one.
BottomSheet* MatchFilterSheet::open(std::vector<MatchRecord> all, Hooks hooks) {
    return BottomSheet::open(new MatchFilterSheet(std::move(all), std::move(hooks)));
}

// The order matters: refresh reads the filter back through the `current` hook, so calling it first
// would redraw the old choice. `next` is the whole filter, not a change to merge.
void MatchFilterSheet::applyFilter(const MatchStatsFilter& next) {
    if (hooks_.apply) hooks_.apply(next);
    refresh();
}

// Right after a rebuild, two chips with the same text can exist, because the old body is deleted
// later; the "retired" property tells them apart. Returns null when no live chip has the text.
QWidget* MatchFilterSheet::dateChip(const QString& text) const {
    for (auto* b : findChildren<QPushButton*>(QStringLiteral("dateChip")))
        if (b->text() == text && !b->property("retired").toBool()) return b;
    return nullptr;
}

// A null chip, or a widget that never had the property set, counts as not selected.
bool MatchFilterSheet::isChipSelected(const QWidget* chip) { return chip && chip->property("selected").toBool(); }

// Whether a chip is selected is worked out from the filter's dates on each rebuild, not remembered
// from the last press. All chips are judged against the same `now`, but a press asks the hook for
// the time again, so a sheet left open past midnight counts from the new day.
QWidget* MatchFilterSheet::dateChips(const MatchStatsFilter& filter, const DateTime& now) {
    auto* box = new QWidget;
    box->setObjectName(QStringLiteral("dateChips"));
    auto* flow = new FlowLayout(box, 8, 8);
    flow->setContentsMargins(0, 4, 0, 12);
    const auto add = [&](const QString& text, bool selected, std::function<void()> tap) {
        auto* b = new QPushButton(text);
        b->setObjectName(QStringLiteral("dateChip"));
        b->setProperty("selected", selected);
        b->setCursor(Qt::PointingHandCursor);
        b->setStyleSheet(pillStyle(selected));
        TextStyle::apply(b, 12, selected ? QFont::DemiBold : QFont::Normal);
        connect(b, &QPushButton::clicked, this, std::move(tap));
        flow->addWidget(b);
    };
    // Replaces both ends of the range and keeps the rest of the filter, so dropdown choices
    // survive a date press. It captures only `this`, by value, because the click handlers keep
    // copies of it after this function has returned.
    const auto range = [this](std::optional<DateTime> from, std::optional<DateTime> to) {
        MatchStatsFilter next = hooks_.current();
        next.from = from;
        next.to = to;
        applyFilter(next);
    };
    add(QStringLiteral("All time"), !filter.from && !filter.to, [range] { range(std::nullopt, std::nullopt); });
    // The presets set only a start and leave the end open. Passing nullopt for `to` also removes
    // the end date left by an earlier custom range.
    add(QStringLiteral("30 days"), filter.isPreset(30, now), [this, range] { range(MatchStatsFilter::daysAgo(30, hooks_.now()), std::nullopt); });
    add(QStringLiteral("90 days"), filter.isPreset(90, now), [this, range] { range(MatchStatsFilter::daysAgo(90, hooks_.now()), std::nullopt); });
    add(QStringLiteral("This year"), filter.isYtd(now), [this, range] { range(MatchStatsFilter::startOfYear(hooks_.now()), std::nullopt); });
    // Pressing this chip changes nothing by itself; the filter moves only once a range is
    // confirmed in the picker.
    add(QStringLiteral("Custom\u2026"), filter.isCustom(now), [this] { pickCustomRange(); });
    return box;
}

void MatchFilterSheet::pickCustomRange() {
    const DateTime now = toLocal(hooks_.now());
    const QDate today = dateOf(now);
    // The earliest day offered is 1 January ten years back: on any day in 2025 that is 1 January
    // 2015.
    const QDate first(today.year() - 10, 1, 1);
    const MatchStatsFilter filter = hooks_.current();
    std::optional<MatchRangePicker::Range> initial;
    // Opens the picker on the present range, with today standing in for an open end, so a 30-day
    // preset appears as its start day up to today. Without a start date nothing is preselected.
    if (filter.from) initial = MatchRangePicker::Range{dateOf(*filter.from), filter.to ? dateOf(*filter.to) : today};
    MatchRangePicker* picker = MatchRangePicker::open(first, today, initial);
    // The coroutine takes its values as parameters because they are copied into its frame.
    // Captures would belong to the temporary lambda, which is gone before the picker answers. The
    // QPointer becomes null if the sheet is destroyed during the wait.
    [](QPointer<MatchFilterSheet> self, MatchRangePicker* picker) -> Future<void> {
        Future<std::optional<MatchRangePicker::Range>> answer = picker->result();
        const std::optional<MatchRangePicker::Range> picked = co_await answer;
        // Only a confirmed range, and only while the sheet is still there to apply it.
        if (!self || !picked) co_return;
        const auto [start, end] = MatchStatsFilter::customRange(
            DateTime::fromLocalFields(picked->first.year(), picked->first.month(), picked->first.day()),
            DateTime::fromLocalFields(picked->second.year(), picked->second.month(), picked->second.day()));
        // Reads the filter again after the wait instead of reusing the copy taken when the picker
        // opened, so a change made in between is not overwritten.
        MatchStatsFilter next = self->hooks_.current();
        next.from = start;
        next.to = end;
        self->applyFilter(next);
    }(QPointer<MatchFilterSheet>(this), picker)
        .detach();
}

// Builds one captioned dropdown and appends it to `into`. Entry 0 shows `first` and carries an
// invalid QVariant, meaning "no filter"; `set` receives the chosen entry's data and must treat an
// invalid value as clearing its field. `current` has to be of the same type as the entries' values
// for findData to match it.
QComboBox* MatchFilterSheet::dropdown(QVBoxLayout* into, const QString& objectName, const QString& label, const QString& first,
                                      const std::vector<std::pair<QString, QVariant>>& entries, const QVariant& current,
                                      std::function<void(MatchStatsFilter&, const QVariant&)> set) {
    auto* frame = new QFrame;
    frame->setObjectName(objectName + QStringLiteral("Field"));
    // The selector names this one frame because a QLabel is also a QFrame, and a plain QFrame rule
    // would draw a border around the caption too.
    frame->setStyleSheet(QStringLiteral("QFrame#%1 { border: 1px solid %2; border-radius: 6px; }")
                             .arg(frame->objectName(), AppTheme::css(AppColors::cardBorder())));
    auto* v = new QVBoxLayout(frame);
    v->setContentsMargins(10, 4, 10, 6);
    v->setSpacing(0);
    auto* caption = new QLabel(label);
    TextStyle::apply(caption, 13);
    AppTheme::styleWith(caption, [] { return QStringLiteral("color: %1; border: none;").arg(AppTheme::css(AppColors::secondaryText())); });
    v->addWidget(caption);
    auto* combo = new QComboBox;
    combo->setObjectName(objectName);
    combo->setAccessibleName(label);
    // Sizes the box for about 12 characters plus an icon rather than for its longest entry, so a
    // long name cannot widen the sheet.
    combo->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    combo->setMinimumContentsLength(12);
    TextStyle::apply(combo, 14);
    combo->addItem(first, QVariant());
    for (const auto& [text, value] : entries) combo->addItem(text, value);
    int index = 0;
    if (current.isValid()) {
        index = combo->findData(current);
        // A value that no record offers (a list without matches) still shows as chosen.
        if (index < 0) {
            // The raw value serves as the text here, so a list found in none of the records
            // appears by its id.
            combo->addItem(current.toString(), current);
            index = combo->count() - 1;
        }
    }
    combo->setCurrentIndex(index);
    // `activated` fires only when the user picks an entry, not on setCurrentIndex. Rebuilding the
    // dropdowns therefore never applies a filter, which would otherwise start another rebuild.
    connect(combo, &QComboBox::activated, this, [this, combo, set = std::move(set)](int i) {
        MatchStatsFilter next = hooks_.current();
        set(next, combo->itemData(i));
        applyFilter(next);
    });
    v->addWidget(combo);
    into->addWidget(frame);
    into->addSpacing(10);
    return combo;
}

// Throws the whole body away and builds a new one, so no control has to be updated in place. On
// the first call, from the constructor, there is no old body to retire.
void MatchFilterSheet::refresh() {
    if (body_) {
        content_->removeWidget(body_);
        // Deletion waits for the event loop, so the old body is hidden at once to keep it from
        // showing along with the new one.
        body_->hide();
        // Retired chips are left out of lookups until they are gone.
        for (auto* b : body_->findChildren<QPushButton*>(QStringLiteral("dateChip"))) b->setProperty("retired", true);
        // Must be deferred: refresh often runs inside the signal of a chip or dropdown belonging
        // to this very body, and deleting it here would destroy the sender while its signal is
        // still being handled.
        body_->deleteLater();
    }
    // The fallbacks let the sheet be built with empty hooks. The press handlers call `current`
    // directly, so a sheet that is to be used needs that hook set.
    const MatchStatsFilter filter = hooks_.current ? hooks_.current() : MatchStatsFilter{};
    const DateTime now = hooks_.now ? hooks_.now() : DateTime::now();
    body_ = new QWidget;
    auto* v = new QVBoxLayout(body_);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(0);

    auto* handle = new QFrame;
    handle->setFixedSize(36, 4);
    AppTheme::styleWith(handle, [] { return QStringLiteral("background: %1; border-radius: 2px;").arg(AppTheme::css(AppColors::cardBorder())); });
    v->addWidget(handle, 0, Qt::AlignHCenter);
    v->addSpacing(8);
    auto* titleRow = new QHBoxLayout;
    auto* title = new QLabel(QStringLiteral("Filters"));
    TextStyle::apply(title, 17, QFont::DemiBold);
    titleRow->addWidget(title, 1);
    auto* clear = new QPushButton(QStringLiteral("Clear all"));
    clear->setObjectName(QStringLiteral("sheetClearAll"));
    clear->setFlat(true);
    // A default filter resets the dates and every dropdown in one step.
    connect(clear, &QPushButton::clicked, this, [this] { applyFilter(MatchStatsFilter{}); });
    titleRow->addWidget(clear);
    v->addLayout(titleRow);
    v->addSpacing(8);
    v->addWidget(matchFilterSheetSectionLabel(QStringLiteral("Date range")));
    v->addWidget(dateChips(filter, now));
    v->addWidget(matchFilterSheetSectionLabel(QStringLiteral("Match")));
    v->addSpacing(6);

    const std::span<const MatchRecord> all(all_);
    // `distinct` serves fields with one value per record, such as the faction; `distinctMulti`
    // serves those with several, such as detachments and tags, where each value becomes its own
    // entry.
    const auto distinct = [&](MatchStats::TextOf read) { return textEntries(MatchStats::distinct(all, read)); };
    const auto distinctMulti = [&](MatchStats::TextsOf read) { return textEntries(MatchStats::distinctMulti(all, read)); };
    // Turns a pointer to a filter field into the setter that dropdown expects. The pointer is
    // captured by value, since the setter lives on in the combo's handler after refresh returns.
    const auto textField = [](std::optional<std::string> MatchStatsFilter::*field) {
        return [field](MatchStatsFilter& f, const QVariant& value) { f.*field = textOf(value); };
    };
    dropdown(v, QStringLiteral("filterPlayerFaction"), QStringLiteral("Your faction"), QStringLiteral("All"),
             distinct([](const MatchRecord& r) { return r.game().player.faction; }), textValue(filter.playerFaction),
             textField(&MatchStatsFilter::playerFaction));
    dropdown(v, QStringLiteral("filterPlayerDetachment"), QStringLiteral("Detachment"), QStringLiteral("All"),
             distinctMulti([](const MatchRecord& r) { return r.game().player.detachments; }), textValue(filter.playerDetachment),
             textField(&MatchStatsFilter::playerDetachment));
    dropdown(v, QStringLiteral("filterPlayerDisposition"), QStringLiteral("Your disposition"), QStringLiteral("All"),
             distinct([](const MatchRecord& r) { return r.game().player.disposition; }), textValue(filter.playerDisposition),
             textField(&MatchStatsFilter::playerDisposition));
    dropdown(v, QStringLiteral("filterOpponentFaction"), QStringLiteral("Opponent faction"), QStringLiteral("All"),
             distinct([](const MatchRecord& r) { return r.game().opponent.faction; }), textValue(filter.opponentFaction),
             textField(&MatchStatsFilter::opponentFaction));
    dropdown(v, QStringLiteral("filterOpponentDisposition"), QStringLiteral("Opponent disposition"), QStringLiteral("All"),
             distinct([](const MatchRecord& r) { return r.game().opponent.disposition; }), textValue(filter.opponentDisposition),
             textField(&MatchStatsFilter::opponentDisposition));
    dropdown(v, QStringLiteral("filterTag"), QStringLiteral("Tag"), QStringLiteral("All"),
             distinctMulti([](const MatchRecord& r) { return r.game().tags; }), textValue(filter.tag), textField(&MatchStatsFilter::tag));
    std::vector<std::pair<QString, QVariant>> lists;
    // The label is shown but the id is stored, so lists are told apart by id even if their labels
    // are equal.
    for (const auto& [id, label] : MatchStats::distinctListsWithLabels(all)) lists.emplace_back(toQString(label), toQString(id));
    dropdown(v, QStringLiteral("filterList"), QStringLiteral("List"), QStringLiteral("All"), lists, textValue(filter.listId),
             textField(&MatchStatsFilter::listId));
    // Results travel as int, so that findData compares plain numbers and the setter below can cast
    // the same number back.
    const auto resultValue = [](MatchResult r) { return QVariant(static_cast<int>(r)); };
    dropdown(v, QStringLiteral("filterResult"), QStringLiteral("Result"), QStringLiteral("All"),
             {{QStringLiteral("Wins"), resultValue(MatchResult::win)},
              {QStringLiteral("Losses"), resultValue(MatchResult::loss)},
              {QStringLiteral("Draws"), resultValue(MatchResult::draw)}},
             filter.result ? resultValue(*filter.result) : QVariant(), [](MatchStatsFilter& f, const QVariant& value) {
                 if (value.isValid()) f.result = static_cast<MatchResult>(value.toInt());
                 else f.result.reset();
             });
    // These fields have three states: unset shows all games, true and false each select one side.
    // Only the first entry, with its invalid data, resets the field.
    const auto flagField = [](std::optional<bool> MatchStatsFilter::*field) {
        return [field](MatchStatsFilter& f, const QVariant& value) {
            if (value.isValid()) f.*field = value.toBool();
            else (f.*field).reset();
        };
    };
    // Tests whether the flag is set, not its value: a stored false gives a valid QVariant(false)
    // and selects "Non-event", whereas an unset flag selects "All games".
    const auto flagValue = [](const std::optional<bool>& flag) { return flag ? QVariant(*flag) : QVariant(); };
    dropdown(v, QStringLiteral("filterEvent"), QStringLiteral("Event"), QStringLiteral("All games"),
             {{QStringLiteral("Event games"), QVariant(true)}, {QStringLiteral("Non-event"), QVariant(false)}}, flagValue(filter.event),
             flagField(&MatchStatsFilter::event));
    // Here false means that conceded games are left out, and true that only those are kept.
    dropdown(v, QStringLiteral("filterConceded"), QStringLiteral("Concessions"), QStringLiteral("Include (all games)"),
             {{QStringLiteral("Exclude conceded"), QVariant(false)}, {QStringLiteral("Conceded only"), QVariant(true)}},
             flagValue(filter.conceded), flagField(&MatchStatsFilter::conceded));

    auto* done = new QPushButton(QStringLiteral("Done"));
    done->setObjectName(QStringLiteral("filterDone"));
    TextStyle::apply(done, 15, QFont::DemiBold);
    AppTheme::styleWith(done, [] { return QStringLiteral("QPushButton { background: %1; color: %2; border: none; border-radius: 8px; padding: 12px; }")
                            .arg(AppTheme::css(AppColors::accentColor()), AppTheme::css(AppColors::primaryText())); });
    connect(done, &QPushButton::clicked, this, [this] {
        // Climbs to the nearest enclosing BottomSheet and dismisses it. There is nothing left to
        // apply at this point, and outside such a sheet the button does nothing.
        for (QWidget* w = parentWidget(); w; w = w->parentWidget())
            if (auto* sheet = qobject_cast<BottomSheet*>(w)) {
                sheet->dismiss();
                return;
            }
    });
    v->addSpacing(6);
    v->addWidget(done);
    content_->addWidget(body_);
}

}  // namespace tallyhorn
