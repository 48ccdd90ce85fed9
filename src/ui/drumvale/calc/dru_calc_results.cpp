/*
 * Shows the calculator's outcomes either as one table or as a stack of cards, with a breakdown
 * under each row that is open. rebuild() makes the whole body anew from the stored outcomes and
 * inputs; a click on a fold button changes the set of open rows and queues another rebuild. While
 * the table is built, its header and rows record their grids, button areas and blank slots.
 * resizeEvent() then measures the texts and sets the same name column width in all those grids, so
 * the separate grids line up. The recorded pointers belong to the current body and must be cleared
 * whenever it is replaced.
 */
#include "ui/drumvale/calc/dru_calc_results.h"

#include "app/util/qt_text.h"
#include "ui/drumvale/calc/dru_calc_figures.h"
#include "ui/drumvale/calc/dru_calc_rows.h"
#include "ui/drumvale/kit/dru_art_image.h"
#include "ui/drumvale/kit/dru_ui.h"
#include "ui/drumvale/style/dru_style.h"
#include "ui/theme/app_icons.h"

#include <QtGui/QResizeEvent>
#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QGridLayout>
#include <QtWidgets/QToolButton>

#include <algorithm>

namespace tallyhorn {
namespace {

QColor druCalcResultsRgba(QRgb value) { return QColor::fromRgba(value); }
constexpr QRgb gold = 0xFFFFC832;

QLabel* druCalcResultsText(const QString& t, const DruTextStyle& style) {
    auto* label = new QLabel(t);
    style.applyTo(label);
    return label;
}

// A table cell whose column width comes from the column's share alone, so that the header and
// every row, each its own grid, line up whatever their texts.
QWidget* shared(QWidget* cell) {
    QSizePolicy policy = cell->sizePolicy();  // a breakable heading keeps its height for width
    policy.setHorizontalPolicy(QSizePolicy::Ignored);
    cell->setSizePolicy(policy);
    return cell;
}

QWidget* rule(double alpha) {
    auto* line = new QWidget();
    line->setFixedHeight(1);
    line->setStyleSheet(QStringLiteral("background: %1").arg(druCss(DruColors::hairline(alpha))));
    return line;
}

// Gives one widget a background and border through a style sheet bound to its object name, so that
// its children do not inherit them. A widget that needs a name of its own must get it before this
// call: a later rename would stop the selector from matching. Unnamed widgets get a numbered name.
QWidget* filled(QWidget* w, const QColor& fill, const QString& border = {}, int radius = 0) {
    static int serial = 0;
    const QString name = QStringLiteral("dru-fill-%1").arg(++serial);
    if (w->objectName().isEmpty()) w->setObjectName(name);
    w->setAttribute(Qt::WA_StyledBackground);
    // name() writes the colour as #RRGGBB without its alpha, so the fill should be opaque, as a
    // stripe already mixed with its base is.
    w->setStyleSheet(QStringLiteral("#%1 { background: %2; %3 border-radius: %4px; }")
                         .arg(w->objectName(), fill.name(), border.isEmpty() ? QString() : QStringLiteral("border: 1px solid %1;").arg(border))
                         .arg(radius));
    return w;
}

QToolButton* iconAction(const QString& tooltip, const QString& icon, std::function<void()> action, QRgb colour = DruPalette::mutedInk) {
    auto* b = new QToolButton();
    b->setToolTip(tooltip);
    // The button shows no text, so the tooltip also serves as the name that screen readers
    // announce.
    b->setAccessibleName(tooltip);
    b->setAutoRaise(true);
    b->setMinimumSize(32, 32);
    b->setIconSize(QSize(18, 18));
    b->setIcon(AppIcons::icon(icon, druCalcResultsRgba(colour)));
    // The button itself is the connection's context, so the action is dropped together with it.
    QObject::connect(b, &QToolButton::clicked, b, std::move(action));
    return b;
}

QWidget* figureCell(const std::pair<QString, QString>& f) {
    // The gold depends on the exact label "Destroy" in the figures; another spelling there would
    // fall back to the plain ink.
    QLabel* l = druCalcResultsText(f.second, DruType::value(14, druCalcResultsRgba(f.first == QLatin1String("Destroy") ? gold : DruPalette::ink)).withWeight(700));
    l->setAlignment(Qt::AlignCenter);
    return l;
}

}  // namespace

// The wide form of the breakdown. Each row is a grid of its own with stretch shares of 26 for the
// name and 10 for each of the six figures, so the name gets 26 of 86 parts, about 30 percent of
// the width to share.
QWidget* druCalcBreakdownTable(const DruCalcBreakdown& breakdown) {
    auto* box = new QWidget();
    box->setObjectName(QStringLiteral("dru-calc-breakdown"));
    filled(box, druCalcResultsRgba(DruPalette::ground), druCss(DruColors::hairline(0.18)), 6);
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    const auto addRow = [&](QWidget* name, const DruFigures& figures, std::optional<QColor> fill, bool header) {
        auto* row = new QWidget();
        if (fill) filled(row, *fill);
        auto* grid = new QGridLayout(row);
        grid->setContentsMargins(10, 6, 10, 6);
        grid->setColumnStretch(0, 26);
        grid->addWidget(name, 0, 0);
        for (int c = 0; c < 6; ++c) {
            grid->setColumnStretch(c + 1, 10);
            const auto& f = figures[static_cast<std::size_t>(c)];
            QWidget* cell = header ? druCalcResultsText(DruType::caps(f.first), DruType::micro(druCalcResultsRgba(DruPalette::mutedInk), 9)) : figureCell(f);
            if (auto* l = qobject_cast<QLabel*>(cell)) l->setAlignment(Qt::AlignCenter);
            grid->addWidget(cell, 0, c + 1);
        }
        column->addWidget(row);
    };
    const auto& events = breakdown.events;
    // The header uses only the labels of these pairs and ignores their values, so it is complete
    // even when there are no events.
    addRow(druCalcResultsText(DruType::caps(QStringLiteral("Attack")), DruType::micro(druCalcResultsRgba(DruPalette::mutedInk), 9)),
           druTotalFigures(breakdown), std::nullopt, true);
    for (std::size_t i = 0; i < events.size(); ++i)
        addRow(new DruElidedLabel(toQString(events[i].name)), druEventFigures(events[i], breakdown.health),
               druZebra(static_cast<int>(i), druCalcResultsRgba(DruPalette::ground)), false);
    // With a single event the total would repeat its line, so it appears from two events on. Its
    // stripe carries on the count: after three events it has index 3, an odd row with the veil.
    if (events.size() >= 2)
        addRow(druCalcResultsText(QStringLiteral("All of it"), DruType::name(13.5)), druTotalFigures(breakdown),
               druZebra(static_cast<int>(events.size()), druCalcResultsRgba(DruPalette::ground)), false);
    // This runs after the rows are in place and reaches just the event names, the elided labels in
    // this box; the header, the figures and the total's name keep the styles set above.
    for (auto* l : box->findChildren<DruElidedLabel*>()) DruType::name(13.5, druCalcResultsRgba(DruPalette::mutedInk)).applyTo(l);
    return box;
}

// The narrow form, used inside the cards: one block for each event, with its six figures stacked
// as label and value lines. It carries the same object name as the table, so either form is found
// by that name.
QWidget* druCalcBreakdownList(const DruCalcBreakdown& breakdown) {
    auto* list = new QWidget();
    list->setObjectName(QStringLiteral("dru-calc-breakdown"));
    auto* column = new QVBoxLayout(list);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    const auto block = [&](const QString& name, const DruFigures& figures, int index) {
        auto* b = new QWidget();
        filled(b, druZebra(index, druCalcResultsRgba(DruPalette::ground)), druCss(DruColors::hairline(0.16)), 6);
        auto* inner = new QVBoxLayout(b);
        inner->setContentsMargins(10, 8, 10, 8);
        inner->addWidget(druCalcResultsText(name, DruType::name(14.5)));
        for (const auto& f : figures) {
            auto* row = new QHBoxLayout();
            // The stretch of 1 gives the label the spare width and pushes the value to the right
            // edge.
            row->addWidget(druCalcResultsText(DruType::caps(f.first), DruType::micro(druCalcResultsRgba(DruPalette::mutedInk), 10)), 1);
            row->addWidget(druCalcResultsText(f.second, DruType::value(14.5, druCalcResultsRgba(f.first == QLatin1String("Destroy") ? gold : DruPalette::ink))));
            inner->addLayout(row);
        }
        column->addWidget(b);
    };
    const auto& events = breakdown.events;
    for (std::size_t i = 0; i < events.size(); ++i)
        block(toQString(events[i].name), druEventFigures(events[i], breakdown.health), static_cast<int>(i));
    if (events.size() >= 2) block(QStringLiteral("All of it"), druTotalFigures(breakdown), static_cast<int>(events.size()));
    return list;
}

DruCalcResults::DruCalcResults(std::vector<DruCalcOutcome> outcomes, DruCalcResultsInputs inputs, QWidget* parent)
    : QWidget(parent), outcomes_(std::move(outcomes)), inputs_(std::move(inputs)) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    // The layout must exist before this call, because rebuild() adds the new body to it.
    rebuild();
}

void DruCalcResults::toggle(const std::string& targetId) {
    // The set of open ids is reached through a pointer in the inputs, which must be set. The fold
    // state therefore lives outside the widgets and survives their replacement.
    auto& open = *inputs_.openRows;
    // erase() returns how many ids it removed: 1 means the row was open and is now closed, 0 means
    // it was closed and has to be added.
    if (!open.erase(targetId)) open.insert(targetId);
    // The call comes from the click of a button inside the body that rebuild() discards, so the
    // work waits until that click has been handled. With this view as context, it is dropped if
    // the view is destroyed first.
    QMetaObject::invokeMethod(this, [this] { rebuild(); }, Qt::QueuedConnection);
}

void DruCalcResults::rebuild() {
    if (body_) body_->deleteLater();
    // The old body lives on until the event loop deletes it, but its grids and slots must leave
    // these lists now, or a resize after the deletion would use dead pointers.
    grids_.clear();
    actionSlots_.clear();
    blankSlots_.clear();
    body_ = new QWidget(this);
    auto* column = new QVBoxLayout(body_);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(inputs_.table ? 0 : 8);
    if (inputs_.table) {
        auto* rows = new QWidget();
        auto* inner = new QVBoxLayout(rows);
        inner->setContentsMargins(0, 0, 0, 0);
        inner->setSpacing(0);
        inner->addWidget(tableHeader());
        for (std::size_t i = 0; i < outcomes_.size(); ++i) {
            inner->addWidget(rule(0.14));
            inner->addWidget(tableRow(outcomes_[i], static_cast<int>(i)));
        }
        DruPanel::Options look;
        // The header and rows bring their own margins, so the panel adds none; this lets their
        // stripes reach its edges.
        look.padding = QMargins();
        column->addWidget(new DruPanel(rows, look));
    } else {
        for (std::size_t i = 0; i < outcomes_.size(); ++i) column->addWidget(card(outcomes_[i], static_cast<int>(i)));
    }
    layout()->addWidget(body_);
}

namespace {

// The class and keywords line under a target's name, as shown.
QString druCalcOriginLine(const DruCalcTarget& target) {
    // nameBlock() shows this text and nameNeed() measures it, so both must use this one function.
    // "Typed in" with the keywords "Swarm, Flying" becomes "Typed in · Swarm, Flying" before the
    // caps are applied.
    QString under = druTargetOrigin(target);
    const QString keywords = druTargetKeywordText(target);
    if (!keywords.isEmpty()) under += QStringLiteral(" · ") + keywords;
    return DruType::caps(under);
}

}  // namespace

QWidget* DruCalcResults::nameBlock(const DruCalcTarget& target) {
    auto* block = new QWidget();
    auto* row = new QHBoxLayout(block);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(10);
    if (target.entryId) {
        auto* placeholder = new QWidget();
        placeholder->setFixedSize(34, 34);
        auto* portrait = DruArtImage::unit(inputs_.gameSystemId, *target.entryId, {}, {}, placeholder, 34);
        // nameNeed() counts this frame's 36 pixels and the row's spacing of 10 for a target with
        // an entry id; change the numbers in both places.
        row->addWidget(new DruFramed(portrait, std::nullopt, 36));
    }
    auto* names = new QVBoxLayout();
    names->setSpacing(2);
    // The name wraps at its spaces where the column is narrower than it: whole, not cut.
    QLabel* name = druCalcResultsText(toQString(target.name), DruType::name(15));
    name->setWordWrap(true);
    names->addWidget(name);
    // The class and keywords line is the name's footnote: it ends in an ellipsis rather than
    // take rows, and says itself whole when pointed at.
    auto* origin = new DruElidedLabel(druCalcOriginLine(target));
    origin->setToolTip(origin->text());
    DruType::micro(druCalcResultsRgba(0xFF6F8C96), 9).applyTo(origin);
    origin->setObjectName(QStringLiteral("dru-calc-origin"));
    names->addWidget(origin);
    row->addLayout(names, 1);
    return block;
}

QWidget* DruCalcResults::statLine(const DruCalcTarget& target) {
    const auto stats = druTargetStats(target, inputs_.melee);
    // The choice is made for the whole line, and figuresNeed() asks the same question for the
    // table's heading widths.
    if (inputs_.icons.hasStats()) return new DruCalcNumbers(inputs_.icons, stats);
    QLabel* line = druCalcResultsText(druStatLineText(stats), DruType::micro(druCalcResultsRgba(DruPalette::mutedInk), 10.5));
    line->setObjectName(QStringLiteral("dru-calc-statline"));
    return line;
}

// Builds the edit, remove, chart and fold buttons of one outcome. An example can be neither edited
// nor removed, so two blanks of 32 pixels stand there and keep the other two buttons in line with
// those of the rows around it.
QWidget* DruCalcResults::actions(const DruCalcOutcome& outcome) {
    auto* actionSlots = new QWidget();
    auto* row = new QHBoxLayout(actionSlots);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    const DruCalcTarget& t = outcome.target;
    const QString name = toQString(t.name);
    const bool example = t.kind == DruCalcTargetKind::preset;
    const auto empty = [this] {
        auto* w = new QWidget();
        w->setFixedWidth(32);
        // Each example adds two entries here; resizeEvent() compares that number with the number
        // of rows.
        blankSlots_.push_back(w);
        return w;
    };
    // The handler holds its own copy of the target, and looks at click time whether a callback is
    // set, so a view without one simply does nothing.
    row->addWidget(example ? empty() : iconAction(QStringLiteral("Edit ") + name, QStringLiteral("pencil"), [this, t] {
        if (inputs_.edit) inputs_.edit(t);
    }));
    row->addWidget(example ? empty() : iconAction(QStringLiteral("Remove ") + name, QStringLiteral("close"), [this, t] {
        if (inputs_.remove) inputs_.remove(t);
    }));
    row->addWidget(iconAction(QStringLiteral("Odds and charts for ") + name, QStringLiteral("chart-bar"), [this, outcome] {
        if (inputs_.open) inputs_.open(outcome);
    }, DruPalette::iconCyan));
    // The state is read once while building. The chevron changes direction because toggle() leads
    // to a rebuild, not because the button updates itself.
    const bool open = inputs_.openRows->count(t.id) > 0;
    auto* chevron = new QToolButton();
    chevron->setObjectName(QStringLiteral("dru-calc-row-fold"));
    chevron->setAutoRaise(true);
    QColor c = druCalcResultsRgba(DruPalette::line);
    c.setAlphaF(0.7f);
    chevron->setIcon(AppIcons::icon(open ? QStringLiteral("chevron-up") : QStringLiteral("chevron-down"), c));
    chevron->setIconSize(QSize(22, 22));
    const std::string id = t.id;
    connect(chevron, &QToolButton::clicked, this, [this, id] { toggle(id); });
    row->addWidget(chevron);
    return actionSlots;
}

// Lays out one outcome for the card view: the name beside three numbers, then the stat line beside
// the buttons and, if the target is open, its breakdown as a list.
QWidget* DruCalcResults::card(const DruCalcOutcome& outcome, int index) {
    const DruCalcTarget& t = outcome.target;
    auto* body = new QWidget();
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    auto* first = new QHBoxLayout();
    first->addWidget(nameBlock(t), 1);
    // The numbers sit in a box of their own so that the stretching name block cannot squeeze them.
    auto* numbersBox = new QWidget();
    numbersBox->setObjectName(QStringLiteral("dru-calc-card-numbers"));
    numbersBox->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    auto* numbers = new QGridLayout(numbersBox);
    numbers->setContentsMargins(0, 0, 0, 0);
    numbers->setHorizontalSpacing(8);
    numbers->setVerticalSpacing(0);
    const std::tuple<QString, QString, double, QRgb> lines[] = {
        {QStringLiteral("Avg dmg"), QString::number(outcome.distribution.mean, 'f', 2), 17, DruPalette::ink},
        {QStringLiteral("Destroy"), druPercent(outcome.distribution.destroy), 17, gold},
        {QStringLiteral("Points"), druPointsText(t.points, outcome.distribution.destroy), 15, DruPalette::mutedInk}};
    int r = 0;
    for (const auto& [label, value, size, colour] : lines) {
        numbers->addWidget(druCalcResultsText(DruType::caps(label), DruType::micro(druCalcResultsRgba(DruPalette::mutedInk), 9)), r, 0, Qt::AlignRight | Qt::AlignBottom);
        auto* v = new DruFitLabel(value);
        DruType::value(size, druCalcResultsRgba(colour)).applyTo(v);
        v->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        // One fixed width for each value lines the numbers up from card to card; the fit label
        // shrinks a longer text to stay within it.
        v->setFixedWidth(68);
        // The name comes from the label in lower case without spaces: "Avg dmg" gives
        // "dru-calc-avgdmg".
        v->setObjectName(QStringLiteral("dru-calc-") + label.toLower().remove(' '));
        numbers->addWidget(v, r++, 1);
    }
    first->addWidget(numbersBox, 0, Qt::AlignTop);
    column->addLayout(first);
    auto* second = new QHBoxLayout();
    second->addWidget(statLine(t), 1);
    second->addWidget(actions(outcome));
    column->addLayout(second);
    if (inputs_.openRows->count(t.id)) {
        column->addWidget(rule(0.14));
        column->addWidget(druCalcBreakdownList(outcome.breakdown));
    }
    DruPanel::Options look;
    look.fill = druZebra(index);
    const std::string id = t.id;
    auto* panel = new DruPanel(body, look);
    panel->setObjectName(QStringLiteral("dru-calc-row-") + toQString(id));
    return panel;
}

QWidget* DruCalcResults::tableHeader() {
    auto* header = new QWidget();
    auto* grid = new QGridLayout(header);
    grid->setContentsMargins(12, 8, 12, 8);
    // These shares must equal those in tableRow(), since header and rows are separate grids. They
    // add up to 87 and divide the width left beside the fixed button area.
    const int weights[] = {26, 6, 6, 6, 6, 13, 13, 11};
    const QString heads[] = {QStringLiteral("Target"), inputs_.melee ? QStringLiteral("Martial") : QStringLiteral("Dodge"),
                             QStringLiteral("Durability"), QStringLiteral("Armor"), QStringLiteral("Health"),
                             QStringLiteral("Avg damage"), QStringLiteral("Destroy"), QStringLiteral("Points")};
    for (int c = 0; c < 8; ++c) {
        grid->setColumnStretch(c, weights[c]);
        // Only the four stat columns ask for an icon. A null answer leads to the text heading, so
        // one missing icon does not affect the other columns.
        QWidget* icon = c >= 1 && c <= 4 ? inputs_.icons.stat(heads[c]) : nullptr;
        QWidget* cell = nullptr;
        if (icon) {
            cell = new QWidget();
            auto* box = new QHBoxLayout(cell);
            box->setContentsMargins(0, 0, 0, 0);
            box->addWidget(icon, 0, Qt::AlignCenter);
        } else {
            // Narrow columns break their heading at its spaces, then shrink it, rather than cut it.
            auto* head = new DruFitLabel(DruType::caps(heads[c]));
            head->setBreakable(true);
            // A stat's one-digit column has room for its first letters only at large text.
            if (c >= 1 && c <= 4) head->setShortText(DruType::caps(heads[c].left(3)));
            DruType::micro(druCalcResultsRgba(DruPalette::mutedInk), 9.5).applyTo(head);
            head->setAlignment(c == 0 ? Qt::AlignLeft | Qt::AlignVCenter : Qt::AlignCenter);
            cell = head;
        }
        grid->addWidget(shared(cell), 0, c);
    }
    // The header has no buttons, so an empty cell takes up their width; without it the header's
    // columns would be wider than those of the rows. It is recorded as a slot too, so that it
    // narrows together with them.
    auto* spare = new QWidget();
    spare->setFixedWidth(128);
    grid->addWidget(spare, 0, 8);
    grids_.push_back(grid);
    actionSlots_.push_back(spare);
    return header;
}

QWidget* DruCalcResults::tableRow(const DruCalcOutcome& outcome, int index) {
    const DruCalcTarget& t = outcome.target;
    auto* row = new QWidget();
    // The name is set before filled() is called, because the fill's selector is built from it.
    row->setObjectName(QStringLiteral("dru-calc-row-") + toQString(t.id));
    filled(row, druZebra(index));
    auto* column = new QVBoxLayout(row);
    // The 12 pixels left and right match the header's margins; resizeEvent() subtracts both sides
    // as 24.
    column->setContentsMargins(12, 6, 12, 6);
    auto* grid = new QGridLayout();
    const int weights[] = {26, 6, 6, 6, 6, 13, 13, 11};
    for (int c = 0; c < 8; ++c) grid->setColumnStretch(c, weights[c]);
    grid->addWidget(shared(nameBlock(t)), 0, 0);
    // Centred, and scaled down rather than cut where the column is narrow.
    const auto centred = [](const QString& value, const DruTextStyle& style) {
        auto* label = new DruFitLabel(value);
        style.applyTo(label);
        label->setAlignment(Qt::AlignCenter);
        return shared(label);
    };
    int c = 1;
    // Starting at 1, the four stat pairs fill columns 1 to 4 in the order of the header. The
    // figures after them have fixed columns, so a further pair would land on the average damage.
    for (const auto& [label, value] : druTargetStats(t, inputs_.melee)) grid->addWidget(centred(value, DruType::value(15)), 0, c++);
    grid->addWidget(centred(QString::number(outcome.distribution.mean, 'f', 2), DruType::value(16)), 0, 5);
    grid->addWidget(centred(druPercent(outcome.distribution.destroy), DruType::value(16, druCalcResultsRgba(gold))), 0, 6);
    grid->addWidget(centred(druPointsText(t.points, outcome.distribution.destroy), DruType::value(15, druCalcResultsRgba(DruPalette::mutedInk))), 0, 7);
    QWidget* actionSlots = actions(outcome);
    actionSlots->setFixedWidth(128);
    grid->addWidget(actionSlots, 0, 8, Qt::AlignRight);
    grids_.push_back(grid);
    actionSlots_.push_back(actionSlots);
    column->addLayout(grid);
    // The breakdown goes below the grid but inside the same row widget, so it shares the row's
    // stripe and does not affect the column widths.
    if (inputs_.openRows->count(t.id)) {
        auto* indent = new QHBoxLayout();
        indent->setContentsMargins(56, 4, 0, 6);
        indent->addWidget(druCalcBreakdownTable(outcome.breakdown));
        column->addLayout(indent);
    }
    return row;
}

// The width at which the longest name and class line both fit on one line, or 0 without outcomes.
int DruCalcResults::nameNeed() const {
    const QFontMetrics metrics(DruType::name(15).font());
    // The class line under the name too: it was cut to an ellipsis while the row had room.
    const QFontMetrics under(DruType::micro(QColor(), 9).font());
    int need = 0;
    for (const DruCalcOutcome& outcome : outcomes_) {
        const int text = std::max(metrics.horizontalAdvance(toQString(outcome.target.name)), under.horizontalAdvance(druCalcOriginLine(outcome.target)));
        // For a name of 100 pixels, a class line of 130 and a portrait, this is 130 + 2 + 46 =
        // 178. The 2 is slack beyond the measured text.
        need = std::max(need, text + 2 + (outcome.target.entryId ? 36 + 10 : 0));
    }
    return need;
}

int DruCalcResults::figuresNeed(int spacing) const {
    // The widest of each column's heading (its short form for a stat; its widest word where it
    // breaks) and figures, in the fonts they are drawn in.
    const QFontMetrics head(DruType::micro(QColor(), 9.5).font());
    const QFontMetrics stat(DruType::value(15).font()), figure(DruType::value(16).font());
    const bool icons = inputs_.icons.hasStats();
    // The order is the four stats, then average damage, destroy and points, as in the table's
    // columns 1 to 7.
    int columns[7] = {0, 0, 0, 0, head.horizontalAdvance(QStringLiteral("DAMAGE")), head.horizontalAdvance(QStringLiteral("DESTROY")),
                      head.horizontalAdvance(QStringLiteral("POINTS"))};
    // The 24 pixels hold a stat icon at its default size of 18 with 6 to spare.
    for (int c = 0; c < 4; ++c) columns[c] = icons ? 24 : head.horizontalAdvance(QStringLiteral("DUR"));
    for (const DruCalcOutcome& outcome : outcomes_) {
        int c = 0;
        // The comma keeps the increment under the same condition, so a pair beyond the fourth is
        // skipped and cannot overwrite the damage column.
        for (const auto& [label, value] : druTargetStats(outcome.target, inputs_.melee))
            if (c < 4) columns[c] = std::max(columns[c], stat.horizontalAdvance(value)), ++c;
        // The figures are formatted here just as in tableRow(); a change of format there must be
        // made here too, or the reserved width no longer fits the text.
        columns[4] = std::max(columns[4], figure.horizontalAdvance(QString::number(outcome.distribution.mean, 'f', 2)));
        columns[5] = std::max(columns[5], figure.horizontalAdvance(druPercent(outcome.distribution.destroy)));
        columns[6] = std::max(columns[6], stat.horizontalAdvance(druPointsText(outcome.target.points, outcome.distribution.destroy)));
    }
    int sum = 0;
    // Each column also counts one gap, so a width of 30 with a spacing of 6 adds 38. The eighth
    // gap of the nine-column grid is subtracted in resizeEvent().
    for (int w : columns) sum += w + 2 + spacing;
    return sum;
}

void DruCalcResults::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // The cards record no grids, so their view stops here and leaves the widths to the layouts.
    if (grids_.empty()) return;
    // At large text the name column's share falls short of the names while the figures' columns
    // have room to spare: it takes what the names need, short of what the figures need whole,
    // and the figures share the rest. The same for the header and every row, so they line up.
    const int spacing = std::max(0, grids_.front()->horizontalSpacing());
    const int figures = figuresNeed(spacing);
    // Subtracts the side margins, the button area, the remaining gap and the figures. A width of
    // 900 with a spacing of 6 and figures of 400 leaves 900 - 24 - 128 - 6 - 400 = 342 for the
    // names.
    int room = width() - 24 - 128 - spacing - figures;
    // Where the names still fall short, the blank slots of example targets give up their room.
    const bool tight = nameNeed() > room && !blankSlots_.empty() && blankSlots_.size() == 2 * (actionSlots_.size() - 1);
    // The blanks give way only if each row is an example. The slots include the header's, hence
    // the minus one: three examples make 4 slots and 6 blanks, and 6 equals 2 * 3. A single row
    // with real edit and remove buttons breaks the match, since it needs the full width.
    if (tight) room += 64;
    // Visibility and slot width are set on every resize, so the blanks return once the view is
    // wide enough. Hiding two blanks of 32 frees the 64 pixels that each slot, the header's
    // included, gives up.
    for (QWidget* blank : blankSlots_) blank->setVisible(!tight);
    for (QWidget* slot : actionSlots_) slot->setFixedWidth(tight ? 64 : 128);
    // The names get what they need but no more than the room: 500 needed with 342 free gives 342.
    // In a very narrow view the room can be negative, and the outer limit turns that into 0.
    const int need = std::max(0, std::min(nameNeed(), room));
    // Setting a minimum width makes a grid lay itself out again, so grids that already have this
    // value are left alone.
    for (QGridLayout* grid : grids_)
        if (grid->columnMinimumWidth(0) != need) grid->setColumnMinimumWidth(0, need);
}

}  // namespace tallyhorn
