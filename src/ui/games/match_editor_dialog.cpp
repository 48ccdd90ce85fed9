/*
 * Edits one finished match in a modal dialog and stores the result as a changed record.
 * `runMatchEditor` drives it: it gathers the disposition options, shows the dialog, waits for its
 * future, asks for scores when the outcome needs them, and hands the edited record to the history
 * service. Inside the dialog the widgets write into one working copy, `values_`, and `refresh`
 * redraws the chips, dropdowns, buttons and score line from it. The date, list and round editors
 * are coroutines that change the same copy once they are answered. Nothing reaches the store
 * before Save.
 */
#include "ui/games/match_editor_dialog.h"

#include <QtCore/QPointer>
#include <QtWidgets/QCalendarWidget>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QVBoxLayout>

#include "app/games/match_history_service.h"
#include "app/reference/reference_data_provider.h"
#include "app/reference/reference_source_resolver.h"
#include "app/lists/list_lifecycle.h"
#include "app/lists/list_store.h"
#include "app/util/qt_text.h"
#include "core/roster/army_list_metadata.h"
#include "app/base/service_registry.h"
#include "core/util/log.h"
#include "ui/games/game_tracking_widgets.h"
#include "ui/games/match_controls.h"
#include "ui/games/match_round_editors.h"
#include "ui/games/tag_editor.h"
#include "ui/widgets/list_selection_sheet.h"
#include "ui/theme/app_colors.h"
#include "ui/theme/app_icons.h"
#include "ui/base/app_root.h"
#include "ui/theme/app_theme.h"
#include "ui/theme/text_style.h"
#include "ui/widgets/bottom_sheet.h"
#include "ui/widgets/flow_layout.h"
#include "ui/widgets/sheet_yield.h"

#include <set>

namespace tallyhorn {
namespace {

constexpr int kNameLimit = 80;
// A day is 86,400 × 1,000,000 = 86,400,000,000 microseconds, more than 32 bits hold, so both
// factors of the product below must stay 64-bit.
constexpr std::int64_t kMicrosPerSecond = 1'000'000;
constexpr std::int64_t kMicrosPerDay = 86'400 * kMicrosPerSecond;
const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// The static lives inside the function, so it is created on first use and does not depend on the
// initialisation order of other files. It starts out null, which means no override.
std::shared_ptr<ReferenceDataProvider>& providerOverride() {
    static std::shared_ptr<ReferenceDataProvider> provider;
    return provider;
}

// Looked up afresh on each call and null when no history service is registered, so callers test it
// before use and do not keep it across a wait.
MatchHistoryService* history() { return ServiceRegistry::shared().find<MatchHistoryService>(); }

// Takes the calendar fields as they stand and does no time zone conversion. Callers pass a time
// that has already gone through `toLocal`; a UTC time near midnight could give the neighbouring
// day.
QDate dayOf(const DateTime& localDate) {
    const DateTime::Fields f = localDate.fields();
    return QDate(f.year, f.month, f.day);
}

QLabel* sectionLabel(const QString& text) {
    auto* l = new QLabel(text);
    TextStyle::apply(l, 12, QFont::Bold);
    AppTheme::styleWith(l, [] { return QStringLiteral("color:%1;").arg(AppColors::secondaryText().name()); });
    return l;
}

// Builds the whole style sheet from the current palette, so the text goes stale when the theme
// changes and has to be made again. Both variants share border width, radius and padding; they
// differ in colours and font weight.
QString chipStyle(bool selected) {
    const QColor accent = AppColors::accentColor();
    QColor tint = accent;
    tint.setAlphaF(0.18);
    if (selected) {
        // The label reads on the tint as laid over the dialog, whichever surface that is.
        QColor ink = AppColors::primaryText();
        for (const QColor& base : {AppColors::cardBackground(), AppColors::modalBackground()}) {
            // Blends one colour channel as an 18% tint over an opaque base, with 0.5 added so that
            // the cast rounds to the nearest whole number. Accent 200 over base 100 gives 36 + 82
            // = 118. The 0.18 must match the alpha set on the tint above, or the ink is judged
            // against a colour that is not drawn.
            const auto mix = [&](int t, int b) { return static_cast<int>(t * 0.18 + b * 0.82 + 0.5); };
            // The ink found for the first surface is the starting ink for the second, so the two
            // passes build on each other.
            ink = AppTheme::readable(ink, QColor(mix(accent.red(), base.red()), mix(accent.green(), base.green()), mix(accent.blue(), base.blue())));
        }
        return QStringLiteral("QPushButton{background:%1;border:1px solid %2;border-radius:14px;padding:5px 12px;color:%3;font-weight:600;}")
            .arg(AppTheme::css(tint), AppTheme::css(accent), AppTheme::css(ink));
    }
    const QColor fill = AppColors::secondaryBackground();
    return QStringLiteral("QPushButton{background:%1;border:1px solid %2;border-radius:14px;padding:5px 12px;color:%3;font-weight:400;}")
        .arg(AppTheme::css(fill), AppTheme::css(AppColors::cardBorder()), AppTheme::css(AppTheme::secondaryTextOn(fill)));
}

QPushButton* outlinedButton(const QString& text, const QString& icon, const QString& objectName) {
    auto* button = new QPushButton(text);
    button->setObjectName(objectName);
    button->setCursor(Qt::PointingHandCursor);
    AppIcons::attach(button, icon, [] { return AppColors::primaryText(); }, text);
    button->setText(text);
    AppTheme::styleWith(button, [] { return QStringLiteral("QPushButton{background:transparent;border:1px solid %1;border-radius:8px;padding:7px 12px;color:%2;text-align:left;}")
                              .arg(AppColors::cardBorder().name(), AppColors::primaryText().name()); });
    return button;
}

// The platform's date picker: a calendar limited to the allowed days, opened on `start`.
Future<std::optional<QDate>> askDay(QWidget* over, QDate start, std::pair<QDate, QDate> range) {
    // The dialog is opened without blocking and deletes itself on close. The answer therefore
    // travels through the returned future, and the caller must not hold on to the dialog.
    auto* dialog = new QDialog(over);
    dialog->setObjectName(QStringLiteral("matchDatePicker"));
    dialog->setWindowTitle(QStringLiteral("Date"));
    dialog->setModal(true);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    auto* layout = new QVBoxLayout(dialog);
    auto* calendar = new QCalendarWidget(dialog);
    calendar->setObjectName(QStringLiteral("matchDateCalendar"));
    calendar->setDateRange(range.first, range.second);
    calendar->setSelectedDate(start);
    calendar->setGridVisible(false);
    layout->addWidget(calendar);
    auto* row = new QHBoxLayout;
    row->addStretch(1);
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), dialog);
    cancel->setObjectName(QStringLiteral("datePickerCancel"));
    auto* ok = new QPushButton(QStringLiteral("OK"), dialog);
    ok->setObjectName(QStringLiteral("datePickerOk"));
    ok->setDefault(true);
    row->addWidget(cancel);
    row->addWidget(ok);
    layout->addLayout(row);
    // Shared by the handlers below, which outlive this function: whichever runs first settles the
    // answer, and the others see that it is done.
    auto promise = std::make_shared<Promise<std::optional<QDate>>>();
    // Only a confirmed day counts; the day the picker merely opened on is not a choice.
    auto choose = [dialog, calendar, promise] {
        if (!promise->isDone()) promise->setValue(calendar->selectedDate());
        dialog->accept();
    };
    QObject::connect(ok, &QPushButton::clicked, dialog, choose);
    // Double-clicking a day or pressing Enter on it confirms at once, the same as OK. A plain
    // click just moves the selection.
    QObject::connect(calendar, &QCalendarWidget::activated, dialog, choose);
    QObject::connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
    // Each way of closing ends in `finished`. After OK the promise already holds the day and this
    // does nothing; after Cancel or Escape it is still open and gets an empty answer, so the
    // waiting coroutine resumes in both cases.
    QObject::connect(dialog, &QDialog::finished, dialog, [promise] {
        if (!promise->isDone()) promise->setValue(std::nullopt);
    });
    dialog->open();
    return promise->future();
}

}  // namespace

// ---- working values ----

MatchEditorValues MatchEditorValues::of(const MatchRecord& record) {
    // Fields the dialog edits directly are copied out beside the full game state. The round
    // editors can then replace `game` as a whole without losing a choice made in the other
    // controls.
    const GameScoreState& g = record.game();
    MatchEditorValues v;
    v.name = toQString(record.name());
    v.notes = toQString(g.notes.value_or(""));
    v.game = g;
    // Held in local time while editing, because the label and the calendar work with local days;
    // `runMatchEditor` turns it back into UTC when saving.
    v.date = toLocal(record.completedAt());
    v.playerDeployedFirst = g.playerDeployedFirst;
    v.playerWentFirst = g.playerWentFirst;
    v.playerDisposition = g.player.disposition;
    v.opponentDisposition = g.opponent.disposition;
    v.listId = g.listId;
    v.wtcScoring = g.wtcScoring;
    v.isEvent = g.isEvent;
    v.isPublic = g.isPublic;
    v.tags = g.tags;
    // The concession is tested first because a conceded match may carry final score overrides as
    // well; tested the other way round, such a match would open as one with entered final scores.
    // Side 0 is the player, so `concededBy` 0 becomes `youConceded`.
    if (g.concededBy) v.outcome = *g.concededBy == 0 ? MatchOutcome::youConceded : MatchOutcome::opponentConceded;
    else if (g.player.finalScoreOverride || g.opponent.finalScoreOverride) v.outcome = MatchOutcome::finalScores;
    else v.outcome = MatchOutcome::played;
    return v;
}

// Lays the separately edited fields over a copy of the working game, so rounds, labels and
// whatever else has no control here pass through unchanged. The outcome is left out on purpose of
// this step: `withOutcome` applies it after the scores have been asked for.
GameScoreState MatchEditorValues::editedGame() const {
    GameScoreState g = game;
    g.isEvent = isEvent;
    g.wtcScoring = wtcScoring;
    g.tags = tags;
    g.isPublic = isPublic;
    // Notes made up of nothing but white space are stored as no notes at all, not as an empty
    // string; otherwise the trimmed text is stored.
    const QString trimmedNotes = notes.trimmed();
    if (trimmedNotes.isEmpty()) g.notes.reset();
    else g.notes = trimmedNotes.toStdString();
    g.playerDeployedFirst = playerDeployedFirst;
    g.playerWentFirst = playerWentFirst;
    g.listId = listId;
    g.player.disposition = playerDisposition;
    g.opponent.disposition = opponentDisposition;
    return g;
}

// Works on its own copy and returns it. In `scores`, the first number belongs to the player and
// the second to the opponent. When `scores` is empty, the two outcomes that use them leave the
// existing overrides alone.
GameScoreState withOutcome(GameScoreState game, MatchOutcome outcome, const std::optional<std::pair<std::int64_t, std::int64_t>>& scores) {
    switch (outcome) {
        case MatchOutcome::played:
            // A match that was played out takes its result from the rounds, so both overrides and
            // the concession have to go. An override left behind would make
            // `MatchEditorValues::of` read the match as `finalScores` the next time it is opened.
            game.player.finalScoreOverride.reset();
            game.opponent.finalScoreOverride.reset();
            game.concededBy.reset();
            break;
        case MatchOutcome::finalScores:
            if (scores) {
                game.player.finalScoreOverride = scores->first;
                game.opponent.finalScoreOverride = scores->second;
            }
            game.concededBy.reset();
            break;
        case MatchOutcome::youConceded:
        case MatchOutcome::opponentConceded:
            // The concession is kept next to the scores, not instead of them. With
            // `opponentConceded` and scores 70 and 45, `concededBy` becomes 1, the player's
            // override 70 and the opponent's 45.
            game.concededBy = outcome == MatchOutcome::youConceded ? 0 : 1;
            if (scores) {
                game.player.finalScoreOverride = scores->first;
                game.opponent.finalScoreOverride = scores->second;
            }
            break;
    }
    return game;
}

// Replaces the day and keeps the time of day, down to the second. A match finished on 5 March at
// 18:30:10 and moved to 7 March ends up at 18:30:10 on 7 March. A fraction of a second is dropped.
DateTime withPickedDay(const DateTime& date, const QDate& day) {
    const DateTime::Fields f = date.fields();
    DateTime out = DateTime::fromLocalFields(day.year(), day.month(), day.day(), f.hour, f.minute, f.second);
    out.isUtc = date.isUtc;
    return out;
}

std::pair<QDate, QDate> pickerRange(const DateTime& now) {
    // The last moment allowed is 24 hours from now, so tomorrow's date can be picked.
    const DateTime later = toLocal(DateTime{toUtc(now).micros + kMicrosPerDay, true});
    // With now at 10 June 15:00 local time, the last day offered is 11 June. The first is fixed at
    // 1 January 2020.
    return {QDate(2020, 1, 1), dayOf(later)};
}

// Clamps the match's own day into the allowed range, so that the calendar opens on a day it can
// show. A match from 1 May 2019 opens on 1 January 2020, and its stored date still stays as it was
// unless a day is confirmed.
QDate pickerStartDay(const DateTime& date, const DateTime& now) {
    const auto [first, last] = pickerRange(now);
    const QDate day = dayOf(toLocal(date));
    if (day < first) return first;
    if (day > last) return last;
    return day;
}

// Gives labels such as "Mar 5, 2024". Months count from 1 and the table from 0, hence the
// subtraction; the month must lie between 1 and 12. The names come from the table, so the label
// does not follow the system language.
QString matchDateLabel(const DateTime& localDate) {
    const DateTime::Fields f = localDate.fields();
    return QStringLiteral("%1 %2, %3").arg(QLatin1String(kMonths[f.month - 1])).arg(f.day).arg(f.year, 4, 10, QLatin1Char('0'));
}

// ---- the dialog ----

void MatchEditorDialog::setProviderForTests(std::shared_ptr<ReferenceDataProvider> provider) { providerOverride() = std::move(provider); }

// A provider set through `setProviderForTests` wins until it is replaced, and setting null brings
// back the one for the active edition. The result may be null, which `matchDispositionOptions`
// checks for.
std::shared_ptr<ReferenceDataProvider> MatchEditorDialog::provider() {
    if (providerOverride()) return providerOverride();
    return ReferenceSourceResolver::providerOf(ReferenceSourceResolver::forActiveEdition());
}

MatchEditorDialog::MatchEditorDialog(const MatchRecord& record, std::vector<std::string> dispositionOptions,
                                     std::vector<std::string> tagSuggestions, QWidget* parent)
    : QDialog(parent), values_(MatchEditorValues::of(record)), recordName_(record.name()) {
    setObjectName(QStringLiteral("matchEditorDialog"));
    setWindowTitle(QStringLiteral("Edit match"));
    setModal(true);
    setAttribute(Qt::WA_DeleteOnClose);
    setMinimumWidth(420);
    AppTheme::styleWith(this, [] {
        return QStringLiteral("QDialog#matchEditorDialog { background: %1; } QDialog#matchEditorDialog QLabel { color: %2; }")
                          .arg(AppTheme::css(AppColors::modalBackground()), AppTheme::css(AppColors::primaryText()));
    });
    // The order matters: `refresh` uses the buttons and labels that `build` creates, and it gives
    // the date button, the list button and the score line their first text.
    build(dispositionOptions, tagSuggestions);
    refresh();
    new SheetYield(this);
}

void MatchEditorDialog::build(const std::vector<std::string>& dispositionOptions, const std::vector<std::string>& tagSuggestions) {
    const GameScoreState& g = values_.game;
    auto* outer = new QVBoxLayout(this);
    auto* heading = new QLabel(QStringLiteral("Edit match"), this);
    heading->setObjectName(QStringLiteral("dialogTitle"));
    TextStyle::apply(heading, 18, QFont::DemiBold);
    outer->addWidget(heading);

    const MatchDialogScroll scroll = matchDialogScroll(this, QStringLiteral("matchEditorScroll"));
    QVBoxLayout* column = scroll.column;
    column->setContentsMargins(0, 0, 8, 0);
    column->setSpacing(8);
    outer->addWidget(scroll.scroll, 1);

    QPointer<MatchEditorDialog> self(this);
    // Makes a chip from an action and a question. The click runs the action on `values_` and then
    // refreshes all chips, since choosing one usually deselects its neighbour. The chip holds no
    // state of its own: `selected` is asked again at each redraw, so a new chip needs just these
    // two functions.
    auto chip = [this, self](const QString& text, const QString& name, std::function<void()> onTap, std::function<bool()> selected) {
        auto* button = new QPushButton(text);
        button->setObjectName(name);
        button->setCursor(Qt::PointingHandCursor);
        TextStyle::apply(button, 13);
        connect(button, &QPushButton::clicked, this, [self, onTap = std::move(onTap)] {
            if (!self) return;
            onTap();
            self->refresh();
        });
        chips_.emplace_back(button, std::move(selected));
        return button;
    };
    auto chipRow = [](std::initializer_list<QPushButton*> chips) {
        auto* row = new QWidget;
        auto* flow = new FlowLayout(row, 8, 8);
        for (QPushButton* c : chips) flow->addWidget(c);
        return row;
    };

    // 1. Name, with the character counter.
    auto* nameCaption = sectionLabel(QStringLiteral("Match name"));
    column->addWidget(nameCaption);
    nameField_ = new QLineEdit(values_.name);
    nameField_->setObjectName(QStringLiteral("matchNameField"));
    nameField_->setMaxLength(kNameLimit);
    nameField_->setPlaceholderText(QStringLiteral("Match name"));
    column->addWidget(nameField_);
    nameCounter_ = new QLabel;
    nameCounter_->setObjectName(QStringLiteral("matchNameCounter"));
    nameCounter_->setAlignment(Qt::AlignRight);
    TextStyle::apply(nameCounter_, 11);
    column->addWidget(nameCounter_);
    // Connected after the field has been filled, so it reacts to later changes and the first
    // counter text has to be set separately below.
    connect(nameField_, &QLineEdit::textChanged, this, [this](const QString& text) {
        values_.name = text;
        nameCounter_->setText(QStringLiteral("%1/%2").arg(text.size()).arg(kNameLimit));
    });
    nameCounter_->setText(QStringLiteral("%1/%2").arg(values_.name.size()).arg(kNameLimit));

    // 2. Date.
    column->addWidget(sectionLabel(QStringLiteral("Date")));
    dateButton_ = outlinedButton(QString(), QStringLiteral("calendar"), QStringLiteral("matchDateButton"));
    connect(dateButton_, &QPushButton::clicked, this, [self] {
        if (self) self->pickDate().detach();
    });
    column->addWidget(dateButton_, 0, Qt::AlignLeft);

    // 3. Scoring.
    column->addWidget(sectionLabel(QStringLiteral("Scoring")));
    column->addWidget(chipRow({chip(QStringLiteral("Normal"), QStringLiteral("scoringChip:Normal"), [this] { values_.wtcScoring = false; },
                                    [this] { return !values_.wtcScoring; }),
                               chip(QStringLiteral("WTC"), QStringLiteral("scoringChip:WTC"), [this] { values_.wtcScoring = true; },
                                    [this] { return values_.wtcScoring; })}));

    // 4. Event flag.
    eventSwitch_ = new QCheckBox(QStringLiteral("Event game"));
    eventSwitch_->setObjectName(QStringLiteral("eventGameSwitch"));
    eventSwitch_->setChecked(values_.isEvent);
    connect(eventSwitch_, &QCheckBox::toggled, this, [this](bool on) { values_.isEvent = on; });
    column->addWidget(eventSwitch_);

    // 5, 6. Two-choice chips: tapping the selected one unsets the value.
    auto twoChoice = [&](const QString& title, const QString& key, std::optional<bool> MatchEditorValues::*field) {
        column->addWidget(sectionLabel(title));
        // The value has three states. From unset, tapping "You" stores true and tapping it again
        // unsets it; tapping "Opponent" while "You" is chosen goes straight to false.
        auto tap = [this, field](bool you) {
            auto& value = values_.*field;
            if (value && *value == you) value.reset();
            else value = you;
        };
        column->addWidget(chipRow({chip(QStringLiteral("You"), key + QStringLiteral(":You"), [tap] { tap(true); },
                                        [this, field] { return (values_.*field).value_or(false); }),
                                   chip(QStringLiteral("Opponent"), key + QStringLiteral(":Opponent"), [tap] { tap(false); },
                                        [this, field] { return (values_.*field) == std::optional<bool>(false); })}));
    };
    twoChoice(QStringLiteral("Deployed first"), QStringLiteral("deployedFirstChip"), &MatchEditorValues::playerDeployedFirst);
    twoChoice(QStringLiteral("First turn"), QStringLiteral("firstTurnChip"), &MatchEditorValues::playerWentFirst);

    // 7. Dispositions, only when there is something to choose.
    if (!dispositionOptions.empty()) {
        auto* section = new QWidget;
        section->setObjectName(QStringLiteral("dispositionsSection"));
        auto* sectionLayout = new QVBoxLayout(section);
        sectionLayout->setContentsMargins(0, 0, 0, 0);
        sectionLayout->addWidget(sectionLabel(QStringLiteral("Dispositions")));
        auto sideRow = [&](const std::string& label, bool isOpponent) {
            auto* row = new QHBoxLayout;
            auto* name = new QLabel;
            // Cut to the same 160 pixels as the fixed width below; the tooltip keeps the full
            // label readable.
            name->setText(name->fontMetrics().elidedText(toQString(label), Qt::ElideRight, 160));
            name->setToolTip(toQString(label));
            name->setFixedWidth(160);  // both rows line their dropdowns up
            row->addWidget(name);
            auto* box = new QComboBox;
            box->setObjectName(QStringLiteral("dispositionBox:") + (isOpponent ? QStringLiteral("opponent") : QStringLiteral("player")));
            box->addItem(QStringLiteral("None"));
            for (const auto& option : dispositionOptions) box->addItem(toQString(option));
            // Must be connected after the items are added. The first item added to an empty box
            // makes it current and emits this signal with index 0, which would erase the stored
            // disposition before `refresh` could select it.
            connect(box, &QComboBox::currentIndexChanged, this, [this, box, isOpponent](int index) {
                auto& value = isOpponent ? values_.opponentDisposition : values_.playerDisposition;
                // Index 0 is "None" and -1 means no selection; both clear the value, so the word
                // "None" is not stored as a disposition.
                if (index <= 0) value.reset();
                else value = box->itemText(index).toStdString();
            });
            row->addWidget(box, 1);
            sectionLayout->addLayout(row);
            return box;
        };
        playerDisposition_ = sideRow(g.player.label, false);
        opponentDisposition_ = sideRow(g.opponent.label, true);
        column->addWidget(section);
    }

    // 8. Linked list.
    column->addWidget(sectionLabel(QStringLiteral("Linked list")));
    auto* listRow = new QHBoxLayout;
    listButton_ = outlinedButton(QString(), QStringLiteral("link-variant"), QStringLiteral("linkedListButton"));
    connect(listButton_, &QPushButton::clicked, this, [self] {
        if (self) self->pickList().detach();
    });
    listRow->addWidget(listButton_, 1);
    unlinkButton_ = new QPushButton;
    unlinkButton_->setObjectName(QStringLiteral("unlinkButton"));
    unlinkButton_->setToolTip(QStringLiteral("Unlink"));
    unlinkButton_->setFlat(true);
    AppIcons::attach(unlinkButton_, QStringLiteral("link-variant-off"), [] { return AppColors::secondaryText(); }, QStringLiteral("×"));
    connect(unlinkButton_, &QPushButton::clicked, this, [this] {
        // An empty id is how "no list" is represented, in the button text, in the visibility of
        // this button and in the saved game.
        values_.listId.clear();
        refresh();
    });
    listRow->addWidget(unlinkButton_);
    column->addLayout(listRow);

    // 9. Outcome.
    column->addWidget(sectionLabel(QStringLiteral("Outcome")));
    auto outcomeChip = [&](const QString& text, const QString& key, MatchOutcome outcome) {
        return chip(text, QStringLiteral("outcomeChip:") + key, [this, outcome] { values_.outcome = outcome; },
                    [this, outcome] { return values_.outcome == outcome; });
    };
    column->addWidget(chipRow({outcomeChip(QStringLiteral("Played out"), QStringLiteral("played"), MatchOutcome::played),
                               outcomeChip(QStringLiteral("Final scores entered"), QStringLiteral("finalScores"), MatchOutcome::finalScores),
                               outcomeChip(toQString(g.player.label + " conceded"), QStringLiteral("youConceded"), MatchOutcome::youConceded),
                               outcomeChip(toQString(g.opponent.label + " conceded"), QStringLiteral("opponentConceded"), MatchOutcome::opponentConceded)}));

    // 10. The round editors, and the score they lead to.
    auto* editors = new QHBoxLayout;
    auto* rounds = outlinedButton(QStringLiteral("Round scores"), QStringLiteral("table"), QStringLiteral("roundScoresButton"));
    connect(rounds, &QPushButton::clicked, this, [self] {
        if (self) self->editRoundScores().detach();
    });
    auto* cp = outlinedButton(QStringLiteral("Command points"), QStringLiteral("flash"), QStringLiteral("commandPointsButton"));
    connect(cp, &QPushButton::clicked, this, [self] {
        if (self) self->editCommandPoints().detach();
    });
    editors->addWidget(rounds);
    editors->addWidget(cp);
    editors->addStretch(1);
    column->addLayout(editors);
    scoreLine_ = new QLabel;
    scoreLine_->setObjectName(QStringLiteral("matchScoreLine"));
    TextStyle::apply(scoreLine_, 12);
    AppTheme::styleWith(scoreLine_, [] { return QStringLiteral("color:%1;").arg(AppColors::secondaryText().name()); });
    column->addWidget(scoreLine_);

    // 11. Tags.
    column->addWidget(sectionLabel(QStringLiteral("Tags")));
    tags_ = new TagEditor(values_.tags, tagSuggestions, [self](const TagEditor::Tags& tags) {
        if (self) self->values_.tags = tags;
    });
    tags_->setObjectName(QStringLiteral("matchTagEditor"));
    column->addWidget(tags_);

    // 12. Notes.
    column->addWidget(sectionLabel(QStringLiteral("Notes")));
    notes_ = new MatchNotesField(values_.notes, 2, 5);
    notes_->setObjectName(QStringLiteral("matchNotesField"));
    column->addWidget(notes_);

    // 13. Public flag.
    publicSwitch_ = new PublicMatchSwitch(values_.isPublic, [self](bool on) {
        if (self) self->values_.isPublic = on;
    });
    publicSwitch_->setObjectName(QStringLiteral("publicMatchSwitch"));
    column->addWidget(publicSwitch_);
    column->addStretch(1);

    const MatchDialogActions actions =
        matchDialogActions(this, QStringLiteral("matchEditorCancel"), QStringLiteral("Save"), QStringLiteral("matchEditorSave"));
    connect(actions.cancel, &QPushButton::clicked, this, &MatchEditorDialog::pressCancel);
    connect(actions.confirm, &QPushButton::clicked, this, &MatchEditorDialog::pressSave);
    outer->addLayout(actions.row);

    // Fits the dialog to the window within fixed bounds. A 500 by 900 window gives 476 by 852, a
    // 1200 by 1000 one gives the upper limits of 560 by 880, and a very small one stops at 420 by
    // 480.
    if (QWidget* host = AppRoot::current()) resize(std::min(560, std::max(420, host->width() - 24)), std::min(880, std::max(480, host->height() - 48)));
    // The chips' colours are the palette's: made again on every switch.
    AppTheme::onRestyle(this, [this] {
        for (auto& [button, selected] : chips_) button->setStyleSheet(chipStyle(selected()));
    });
}

// Brings the widgets in line with `values_` and has to run after each change made from code. The
// name, notes, tags and the two switches are not touched here, since they hold their own input.
void MatchEditorDialog::refresh() {
    for (auto& [button, selected] : chips_) {
        const bool on = selected();
        button->setProperty("selected", on);
        button->setStyleSheet(chipStyle(on));
    }
    dateButton_->setText(matchDateLabel(values_.date));
    // Room for the whole date next to the icon, whatever the style's font.
    dateButton_->setMinimumWidth(dateButton_->fontMetrics().horizontalAdvance(dateButton_->text()) + 64);
    auto select = [](QComboBox* box, const std::optional<std::string>& value) {
        if (!box) return;
        // Selecting an entry from code must not count as a choice. Without the blocker, a stored
        // disposition that is not in the list would show as "None" and also be cleared in
        // `values_`.
        const QSignalBlocker block(box);
        // `findText` returns -1 for an unknown text, and the line below turns that into 0, the
        // "None" entry.
        const int index = value && !value->empty() ? box->findText(toQString(*value)) : 0;
        box->setCurrentIndex(std::max(0, index));
    };
    select(playerDisposition_, values_.playerDisposition);
    select(opponentDisposition_, values_.opponentDisposition);
    listButton_->setText(linkedListText());
    unlinkButton_->setVisible(!values_.listId.empty());
    // Reads the working game, so the line follows the round editors. Choosing an outcome chip does
    // not move it, because the outcome enters the game during saving.
    const GameScoreState& g = values_.game;
    scoreLine_->setText(toQString(g.player.label) + QStringLiteral(" ") + QString::number(g.player.totalScore()) + QStringLiteral(" \u2013 ") +
                        QString::number(g.opponent.totalScore()) + QStringLiteral(" ") + toQString(g.opponent.label));
}

// The last text covers an id that matches no stored list as well as a missing list service. In
// both cases the id itself stays in `values_` and is saved again unless the user unlinks it.
QString MatchEditorDialog::linkedListText() const {
    if (values_.listId.empty()) return QStringLiteral("Not linked");
    if (auto* app = ServiceRegistry::shared().find<ListLifecycle>())
        for (const ArmyListMetadata& m : app->listStore().armyListMetadata().value())
            if (m.id == values_.listId) return toQString(m.displayName());
    return QStringLiteral("Unknown list (deleted)");
}

Future<void> MatchEditorDialog::pickDate() {
    QPointer<MatchEditorDialog> self(this);
    // Taken once, so the start day and the allowed range agree even when midnight passes between
    // the two calls.
    const DateTime now = DateTime::now();
    auto asking = askDay(this, pickerStartDay(values_.date, now), pickerRange(now));
    const std::optional<QDate> day = co_await asking;
    // The dialog may have been destroyed while the picker was open, so `self` is checked before
    // any member is used. The same check follows each wait in the three coroutines below.
    if (!self || !day) co_return;
    self->values_.date = withPickedDay(self->values_.date, *day);
    self->refresh();
}

Future<void> MatchEditorDialog::pickList() {
    QPointer<MatchEditorDialog> self(this);
    // Carries the tapped id from the sheet's callback to the code after the wait. It is shared so
    // that the callback can still write to it whatever happens to this coroutine.
    auto picked = std::make_shared<std::optional<std::string>>();
    ListSelectionOptions options;
    options.title = QStringLiteral("Link to a list");
    options.subtitle = QStringLiteral("This game will count toward the chosen list's history and stats.");
    options.emptyMessage = QStringLiteral("No 11th edition lists found.");
    // Lists without an id are left out, because linking one would look the same as not being
    // linked.
    options.where = [](const ArmyListMetadata& m) { return !m.id.empty() && !m.name.empty() && isEleventhEditionList(m); };
    options.onItemTap = [picked](BottomSheet* sheet, ArmyListMetadata list) -> Future<void> {
        *picked = list.id;
        if (sheet) sheet->dismiss();
        return Future<void>::ready();
    };
    auto closed = showListSelectionSheet(std::move(options));
    (void)co_await closed;
    // Closing the sheet without a tap leaves `picked` empty, and the current link stays.
    if (!self || !*picked) co_return;
    self->values_.listId = **picked;
    self->refresh();
}

Future<void> MatchEditorDialog::editRoundScores() {
    QPointer<MatchEditorDialog> self(this);
    // The qualifier is needed: inside the class, the plain name finds this member, not the free
    // function. The editor starts from the working game, so reopening it shows changes that are
    // not saved yet.
    auto editing = tallyhorn::editRoundScores(values_.game, this);
    const std::optional<GameScoreState> game = co_await editing;
    if (!self || !game) co_return;
    self->values_.game = *game;
    self->refresh();
}

Future<void> MatchEditorDialog::editCommandPoints() {
    QPointer<MatchEditorDialog> self(this);
    auto editing = tallyhorn::editCommandPoints(values_.game, this);
    const std::optional<GameScoreState> game = co_await editing;
    if (!self || !game) co_return;
    // Replaces the whole game state. Tags, notes, flags and dispositions chosen in the dialog
    // survive because they are kept beside it and laid over it again by `editedGame`.
    self->values_.game = *game;
    self->refresh();
}

void MatchEditorDialog::pressSave() {
    values_.name = nameField_->text();
    // The notes have no change handler in this dialog, so this is where they enter `values_`; a
    // new way of saving would have to read them too.
    values_.notes = notes_->text();
    finish(values_);
}

void MatchEditorDialog::pressCancel() { finish(std::nullopt); }
// Qt calls this for Escape and for the window's close button, so both count as Cancel and the
// waiting coroutine gets its answer.
void MatchEditorDialog::reject() { finish(std::nullopt); }

// The single exit of the dialog. The flag is set before anything else, so a second press or a
// `reject` arriving during closing returns at once and the promise is given one value.
void MatchEditorDialog::finish(std::optional<MatchEditorValues> values) {
    if (finished_) return;
    finished_ = true;
    setProperty("closed", true);
    result_.setValue(std::move(values));
    // Closes with the same code after Save and Cancel. Whether there is something to store is told
    // by the future's value, not by the dialog's result code. The base version is called directly,
    // so `reject` is not entered again.
    QDialog::done(QDialog::Rejected);
}

// ---- opening and saving ----

Future<std::vector<std::string>> matchDispositionOptions(MatchRecord record) {
    // The set drops duplicates and sorts: "B", "A", "B" come out as "A", "B". Empty and missing
    // labels are filtered out by `add`.
    std::set<std::string> options;
    auto add = [&options](const std::optional<std::string>& label) {
        if (label && !label->empty()) options.insert(*label);
    };
    // The reference data is optional here. If it is missing or fails to load, the failure is
    // logged and the editor still opens with the dispositions found in the history and in the
    // record.
    try {
        std::shared_ptr<ReferenceDataProvider> provider = MatchEditorDialog::provider();
        if (!provider) throw std::runtime_error("no reference provider");
        auto asking = provider->getDetachmentDispositionLabels();
        const auto labels = co_await asking;
        for (const auto& [detachment, names] : labels)
            for (const auto& name : names) add(name);
    } catch (const std::exception& e) {
        Log::debug(std::string("Edit match: disposition options load failed: ") + e.what());
    }
    if (MatchHistoryService* service = history())
        for (const MatchRecord& r : service->records.value()) {
            add(r.game().player.disposition);
            add(r.game().opponent.disposition);
        }
    // The record's own dispositions are added even when the other sources lack them, so the
    // dropdowns can show what is stored.
    add(record.game().player.disposition);
    add(record.game().opponent.disposition);
    co_return std::vector<std::string>(options.begin(), options.end());
}

namespace {

// The outcome's final scores, asked again on every save (from the scores entered before); none
// when the sheet was closed without an answer.
Future<std::optional<std::optional<std::pair<std::int64_t, std::int64_t>>>> askOutcomeScores(const GameScoreState& game,
                                                                                            MatchOutcome outcome) {
    using Scores = std::optional<std::pair<std::int64_t, std::int64_t>>;
    // Two levels of optional keep two cases apart. Here the outer one is filled and the inner one
    // empty: no scores are needed, so saving goes on. An empty outer one, returned below, means
    // the user backed out.
    if (outcome == MatchOutcome::played) co_return Scores{};
    std::optional<bool> opponentConceded;
    // Left empty for entered final scores, where nobody conceded; otherwise true when the opponent
    // conceded and false when the player did.
    if (outcome != MatchOutcome::finalScores) opponentConceded = outcome == MatchOutcome::opponentConceded;
    auto asking = showConcessionSheet(opponentConceded, game.opponent.totalScore(), game.player.totalScore(), game.opponent.label,
                                      game.player.label);
    const Scores scores = co_await asking;
    if (!scores) co_return std::nullopt;
    co_return scores;
}

}  // namespace

Future<bool> runMatchEditor(QWidget* contextWidget, MatchRecord record) {
    // Tracks the opening screen across the waits. The record is taken by value for the same
    // reason: the coroutine goes on after its caller has returned.
    QPointer<QWidget> screen(contextWidget);
    auto loading = matchDispositionOptions(record);
    const std::vector<std::string> options = co_await loading;
    if (!screen) co_return false;
    MatchHistoryService* service = history();
    std::vector<std::string> suggestions = service ? service->allTags() : std::vector<std::string>{};
    AppRoot* root = AppRoot::current();
    auto* dialog = new MatchEditorDialog(record, options, std::move(suggestions), root);
    if (root) root->addModal(dialog, false);
    dialog->open();
    auto answering = dialog->result();
    const std::optional<MatchEditorValues> values = co_await answering;
    // Cancel, dismissal, or the history screen gone meanwhile: nothing is stored.
    if (!values || !screen) co_return false;

    GameScoreState game = values->editedGame();
    auto asking = askOutcomeScores(game, values->outcome);
    const auto scores = co_await asking;
    // Closing the score sheet abandons the whole save, including the changes made in the dialog,
    // which is already closed by then.
    if (!scores || !screen) co_return false;
    game = withOutcome(std::move(game), values->outcome, *scores);

    const QString trimmed = values->name.trimmed();
    // A blank name keeps the old one: "   " leaves the record's name as it was, while " Final " is
    // stored as "Final".
    const std::string name = trimmed.isEmpty() ? record.name() : trimmed.toStdString();
    const MatchRecord saved = record.edited(toUtc(values->date), game, name, DateTime::nowUtc());
    // Fetched again because the pointer from before the dialog may be out of date after the waits.
    service = history();
    if (!service) co_return false;
    auto storing = service->updateRecord(saved);
    co_await storing;
    // True is returned after the update has completed, so a caller that waits for it can rely on
    // the service having finished.
    co_return true;
}

// Starts the editor and returns right away. The outcome is dropped, so code that needs to know
// whether something was saved should wait for `runMatchEditor` itself.
void openMatchEditor(QWidget* context, const MatchRecord& record) { runMatchEditor(context, record).detach(); }

}  // namespace tallyhorn
