/*
 * Shows one calculated outcome as a column of cards and opens it in a bottom sheet. The outcome is
 * fixed at construction; what can change is the chosen step and whether two cards fit side by
 * side, and either change throws the body away and builds it again through rebuild. Each rebuild
 * asks shownStep which step to show and hands that step's odds to the charts and the result card.
 * A click on the close button leaves as closeRequested, which showDruCalcDetail turns into
 * dismissing the sheet.
 */
#include "ui/drumvale/calc/dru_calc_detail.h"

#include "app/util/future.h"
#include "app/util/qt_text.h"
#include "ui/drumvale/calc/dru_calc_cards.h"
#include "ui/drumvale/calc/dru_calc_chart.h"
#include "ui/drumvale/calc/dru_calc_figures.h"
#include "ui/drumvale/style/dru_style.h"
#include "ui/theme/app_icons.h"
#include "ui/widgets/bottom_sheet.h"

#include <QtCore/QPointer>
#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QGridLayout>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QToolButton>

namespace tallyhorn {
namespace {

QColor druCalcDetailRgba(QRgb value) { return QColor::fromRgba(value); }

// Labels may start without a parent, since adding them to a layout hands them to the widget that
// the layout belongs to.
QLabel* text(const QString& t, const DruTextStyle& style, QWidget* parent = nullptr) {
    auto* label = new QLabel(t, parent);
    style.applyTo(label);
    return label;
}

// A label on the left and a value on the right, on one baseline.
QWidget* line(const QString& label, const QString& value, const DruTextStyle& valueStyle, const QString& key = {}) {
    auto* row = new QWidget();
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 2, 0, 2);
    layout->addWidget(text(DruType::caps(label), DruType::micro(druCalcDetailRgba(DruPalette::mutedInk), 9.5)), 1, Qt::AlignBottom);
    QLabel* figure = text(value, valueStyle);
    // The key names the value label and not the row, so the figure itself can be found by object
    // name.
    if (!key.isEmpty()) figure->setObjectName(key);
    layout->addWidget(figure, 0, Qt::AlignBottom);
    return row;
}

}  // namespace

// column_ must exist before rebuild, which adds the body to it. The first build is stacked because
// sideBySide_ starts false; a resize event corrects that when the widget is wide.
DruCalcDetail::DruCalcDetail(DruCalcOutcome outcome, std::optional<std::string> attackName, bool melee,
                             DruCalcFacts::IconLookup statIcons, QWidget* parent)
    : QWidget(parent), outcome_(std::move(outcome)), attackName_(std::move(attackName)), melee_(melee),
      statIcons_(std::move(statIcons)) {
    setObjectName(QStringLiteral("dru-calc-detail"));
    column_ = new QVBoxLayout(this);
    column_->setContentsMargins(16, 16, 16, 16);
    rebuild();
}

// chosen_ stays as it is when its step is not offered; the fallback affects only what is shown.
DruCalcStep DruCalcDetail::shownStep() const {
    const auto steps = outcome_.breakdown.steps();
    return std::find(steps.begin(), steps.end(), chosen_) != steps.end() ? chosen_ : DruCalcStep::damage;
}

// Rebuilds even when the step is already shown. A widget inside the body should reach this through
// a queued call, as the chips' callback does, because the body is replaced here.
void DruCalcDetail::chooseStep(DruCalcStep step) {
    chosen_ = step;
    rebuild();
}

void DruCalcDetail::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // 32 is the left and right margin of column_, 16 each, so the cards stand side by side from a
    // width of 632.
    const bool wide = width() - 32 >= 600;
    if (wide != sideBySide_) {
        sideBySide_ = wide;
        // Only a change of arrangement rebuilds, not every resize. The call is queued because
        // replacing the body here would alter the layout in the middle of a resize. The flag is
        // set first, so further resizes on the same side of the limit queue nothing.
        QMetaObject::invokeMethod(this, [this] { rebuild(); }, Qt::QueuedConnection);
    }
}

// The old body is deleted later, from the event loop, so that code of its widgets that is still
// running can finish. Everything below is created afresh, so pointers into a former body must not
// be kept.
void DruCalcDetail::rebuild() {
    if (body_) body_->deleteLater();
    body_ = new QWidget(this);
    auto* column = new QVBoxLayout(body_);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    column->addWidget(header());
    const auto steps = outcome_.breakdown.steps();
    const DruCalcStep step = shownStep();
    if (steps.size() > 1)
        column->addWidget(new DruCalcStepChips(steps, step, [this](DruCalcStep s) {
            // Queued so that the chip's click handler has returned before its body is replaced.
            // With this as the context, the call is dropped if the detail is destroyed first.
            QMetaObject::invokeMethod(this, [this, s] { chooseStep(s); }, Qt::QueuedConnection);
        }));
    auto* cards = new QBoxLayout(sideBySide_ ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom);
    cards->setSpacing(8);
    cards->addWidget(targetCard(), 1);
    cards->addWidget(resultCard(), 1);
    column->addLayout(cards);
    const auto& events = outcome_.breakdown.events;
    // A lone event lends its name to the total card and gets no card of its own below. Having no
    // events also gives "All of it", without reading events[0].
    const QString totalName = events.size() == 1 ? toQString(events[0].name) : QStringLiteral("All of it");
    column->addWidget(distribution(totalName, outcome_.breakdown.pmfOf(step), QStringLiteral("dru-calc-detail-total")));
    if (events.size() >= 2)
        for (const auto& event : events)
            if (step == DruCalcStep::damage || !event.fixed) column->addWidget(distribution(toQString(event.name), event.pmfOf(step)));
    // stages dereferences outcome_.result, so it may be called only when there is one.
    column->addWidget(outcome_.result ? stages() : fixedNote());
    column_->addWidget(body_);
}

QWidget* DruCalcDetail::header() {
    auto* row = new QWidget();
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* names = new QVBoxLayout();
    names->setSpacing(3);
    names->addWidget(text(toQString(outcome_.target.name), DruType::name(21, druCalcDetailRgba(DruPalette::ink), 700)));
    QStringList under;
    // A missing and an empty attack name are treated alike, leaving the origin alone on the line.
    if (attackName_ && !attackName_->empty()) under << toQString(*attackName_);
    under << druTargetOrigin(outcome_.target);
    QLabel* sub = text(DruType::caps(under.join(QStringLiteral(" · "))), DruType::micro(druCalcDetailRgba(DruPalette::mutedInk), 10));
    sub->setObjectName(QStringLiteral("dru-calc-detail-origin"));
    names->addWidget(sub);
    layout->addLayout(names, 1);
    auto* close = new QToolButton(row);
    close->setObjectName(QStringLiteral("dru-calc-detail-close"));
    close->setToolTip(QStringLiteral("Close"));
    close->setAutoRaise(true);
    close->setIcon(AppIcons::icon(QStringLiteral("close"), druCalcDetailRgba(DruPalette::mutedInk)));
    // The widget only asks to be closed; dismissing the sheet is left to the receiver of the
    // signal.
    connect(close, &QToolButton::clicked, this, &DruCalcDetail::closeRequested);
    layout->addWidget(close, 0, Qt::AlignTop);
    return row;
}

// The layout takes over lines as a child of the card. The style rule selects the object name,
// which both cards share, so the border and background apply to the card and not to the labels
// inside.
QWidget* DruCalcDetail::frame(const QString& title, const QString& subtitle, QWidget* lines) {
    auto* card = new QFrame();
    card->setObjectName(QStringLiteral("dru-calc-detail-card"));
    card->setStyleSheet(QStringLiteral("#dru-calc-detail-card { background: %1; border: 1px solid %2; border-radius: 10px; }")
                            .arg(druCalcDetailRgba(DruPalette::panel).name(), druCss(DruColors::hairline(0.24))));
    auto* layout = new QVBoxLayout(card);
    layout->setContentsMargins(12, 12, 12, 12);
    layout->setSpacing(0);
    layout->addWidget(text(DruType::caps(title), DruType::micro(druCalcDetailRgba(DruPalette::mutedInk), 9.5).withLetterSpacing(2.2)));
    layout->addSpacing(3);
    layout->addWidget(text(subtitle, DruType::name(16)));
    layout->addSpacing(10);
    layout->addWidget(lines);
    // Takes up spare height below the lines, so that the shorter of two cards side by side keeps
    // its content at the top.
    layout->addStretch(1);
    return card;
}

QWidget* DruCalcDetail::targetCard() {
    auto* lines = new QWidget();
    auto* layout = new QVBoxLayout(lines);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    // outcome_.health replaces the Health in the target's stats, so this card agrees with the
    // limit that colours the gold columns and is named in the note beneath the chart.
    layout->addWidget(new DruCalcFacts(druTargetStats(outcome_.target, melee_, outcome_.health), 14, statIcons_));
    const QString keywords = druTargetKeywordText(outcome_.target, QStringLiteral(" · "));
    if (!keywords.isEmpty()) layout->addWidget(text(DruType::caps(keywords), DruType::micro(druCalcDetailRgba(DruPalette::iconCyan), 9.5)));
    return frame(QStringLiteral("Target"), toQString(outcome_.target.name), lines);
}

// Only the "At least" row follows the chosen step. Expected damage, chance to destroy and range
// come from the outcome's overall distribution and stay the same whichever step is shown.
QWidget* DruCalcDetail::resultCard() {
    const DruCalcStep step = shownStep();
    const auto stepPmf = outcome_.breakdown.pmfOf(step);
    // This is the median, but no less than 1: a median of 3 for the wounds step reads "At least 3
    // wounds", followed by the chance of that many or more.
    const int atLeast = druAtLeastCount(stepPmf);
    const auto& d = outcome_.distribution;
    auto* lines = new QWidget();
    auto* layout = new QVBoxLayout(lines);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);
    layout->addWidget(line(QStringLiteral("Expected damage"), QString::number(d.mean, 'f', 2), DruType::value(22),
                           QStringLiteral("dru-calc-detail-expected")));
    layout->addWidget(line(QStringLiteral("Chance to destroy"), druPercent(d.destroy), DruType::value(22, druCalcDetailRgba(0xFFFFC832)),
                           QStringLiteral("dru-calc-detail-destroy")));
    layout->addWidget(line(QStringLiteral("At least %1 %2").arg(atLeast).arg(druStepName(step).toLower()),
                           druPercent(druChanceAtLeast(stepPmf, atLeast)), DruType::value(17), QStringLiteral("dru-calc-detail-atleast")));
    layout->addWidget(line(QStringLiteral("Range"), QStringLiteral("%1 to %2").arg(d.min).arg(d.max), DruType::value(15),
                           QStringLiteral("dru-calc-detail-range")));
    return frame(QStringLiteral("Result"), attackName_ ? toQString(*attackName_) : QStringLiteral("The attack"), lines);
}

// Stat cards and chart are built from the same pmf, so the figures and the columns describe the
// same odds. Only the total card is given a key; the cards of single events keep the name
// DruCalcCard gives them.
QWidget* DruCalcDetail::distribution(const QString& name, const std::vector<double>& pmf, const QString& key) {
    const DruCalcStep step = shownStep();
    auto* body = new QWidget();
    auto* layout = new QVBoxLayout(body);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(new DruCalcStatCards(druPmfStats(pmf)));
    layout->addSpacing(14);
    layout->addWidget(new DruCalcDistributionChart(pmf, step, outcome_.health, 240));
    // The chart marks gold for the damage step alone, so under another step the note would have
    // nothing to explain.
    if (step == DruCalcStep::damage) {
        layout->addSpacing(6);
        QLabel* note = text(QStringLiteral("Gold totals destroy the target (%1 Health). Tap the chart to read a total.").arg(outcome_.health),
                            DruType::body(druCalcDetailRgba(DruPalette::mutedInk), 12.5));
        note->setWordWrap(true);
        layout->addWidget(note);
    }
    DruCalcCard::Options options;
    options.forceDrumvale = true;
    auto* card = new DruCalcCard(name, {body}, options);
    if (!key.isEmpty()) card->setObjectName(key);
    return card;
}

QWidget* DruCalcDetail::stages() {
    auto* body = new QWidget();
    auto* layout = new QVBoxLayout(body);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* table = new QGridLayout();
    table->setHorizontalSpacing(6);
    table->setVerticalSpacing(6);
    table->setColumnStretch(0, 14);
    for (int c = 1; c < 6; ++c) table->setColumnStretch(c, 10);
    const QStringList heads{QString(), "Mod", "Needs", "Passes", "Crit on", "Crits"};
    for (int c = 0; c < 6; ++c)
        table->addWidget(text(DruType::caps(heads[c]), DruType::micro(druCalcDetailRgba(DruPalette::mutedInk), 9.5)), 0, c, Qt::AlignCenter);
    // Row 0 holds the headings. Each stage then takes two rows, a thin rule across all six columns
    // and its cells below: the first stage uses rows 1 and 2, the second 3 and 4.
    int row = 1;
    for (const DruStageOdds& stage : outcome_.result->stages) {
        auto* rule = new QWidget();
        rule->setFixedHeight(1);
        rule->setStyleSheet(QStringLiteral("background: %1").arg(druCss(DruColors::hairline(0.14))));
        table->addWidget(rule, row++, 0, 1, 6);
        // The six cells come in the order of heads, so a change to the columns has to be made both
        // here and in druStageCells.
        const auto cells = druStageCells(stage);
        const QColor muted = druCalcDetailRgba(DruPalette::mutedInk);
        const QColor ink = druCalcDetailRgba(DruPalette::ink);
        const QColor colours[6] = {ink, stage.mod != 0 ? druCalcDetailRgba(DruPalette::iconCyan) : muted, ink, ink, muted, muted};
        for (int c = 0; c < 6; ++c) {
            QLabel* cell = text(cells[static_cast<std::size_t>(c)], c == 0 ? DruType::name(14.5) : DruType::value(15, colours[c]));
            cell->setObjectName(QStringLiteral("stage-%1-%2").arg(toQString(stage.name).toLower()).arg(c));
            table->addWidget(cell, row, c, Qt::AlignCenter);
        }
        ++row;
    }
    layout->addLayout(table);
    layout->addSpacing(10);
    QLabel* sentence = text(druStageSentence(outcome_.result->stages), DruType::body(druCalcDetailRgba(DruPalette::mutedInk), 12.5));
    sentence->setWordWrap(true);
    sentence->setObjectName(QStringLiteral("dru-calc-detail-through"));
    layout->addWidget(sentence);
    DruCalcCard::Options options;
    options.forceDrumvale = true;
    auto* card = new DruCalcCard(QStringLiteral("Each test (2D6, 7 or more passes)"), {body}, options);
    card->setObjectName(QStringLiteral("dru-calc-detail-stages"));
    return card;
}

// Takes the place of the stage table when the outcome has no result and so no tests to list.
QWidget* DruCalcDetail::fixedNote() {
    DruCalcCard::Options options;
    options.forceDrumvale = true;
    auto* card = new DruCalcCard(QStringLiteral("Each test"),
                                 {text(QStringLiteral("Fixed damage: nothing is rolled."), DruType::body(druCalcDetailRgba(DruPalette::mutedInk), 13))},
                                 options);
    card->setObjectName(QStringLiteral("dru-calc-detail-fixed"));
    return card;
}

// The arguments are taken by value because a coroutine can outlive the caller's expression, and
// references to temporaries would dangle. context is used only before the wait, so that widget
// need not live as long as the sheet.
Future<void> showDruCalcDetail(QWidget* context, DruCalcOutcome outcome, std::optional<std::string> attackName, bool melee,
                               DruCalcFacts::IconLookup statIcons) {
    auto* scroll = new QScrollArea();
    scroll->setObjectName(QStringLiteral("dru-calc-detail-sheet"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setStyleSheet(QStringLiteral("#dru-calc-detail-sheet, #dru-calc-detail { background: %1; }").arg(druCalcDetailRgba(DruPalette::ground).name()));
    auto* detail = new DruCalcDetail(std::move(outcome), std::move(attackName), melee, std::move(statIcons));
    scroll->setWidget(detail);
    // context may be null; the sheet then opens without a host and no minimum height is set. A
    // host 1000 high gives a minimum of 600.
    QWidget* host = context ? context->window() : nullptr;
    if (host) scroll->setMinimumHeight(static_cast<int>(host->height() * 0.6));
    BottomSheet* sheet = BottomSheet::open(scroll, host);
    // The pointer turns null once the sheet is destroyed, so a late request does nothing. Using
    // the sheet as the connection's context also ends the connection with it.
    QPointer<BottomSheet> guard(sheet);
    QObject::connect(detail, &DruCalcDetail::closeRequested, sheet, [guard] {
        if (guard) guard->dismiss();
    });
    const Future<QVariant> closed = sheet->result();
    // The value the sheet returns is ignored; only the moment of closing matters.
    co_await closed;
}

}  // namespace tallyhorn
