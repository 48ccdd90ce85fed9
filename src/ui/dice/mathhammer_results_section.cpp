/*
 * Shows the targets with their average damage and kills, as table rows on a wide section and as
 * cards on a narrow one. setInputs stores data and callbacks and calls rebuild, which replaces the
 * header and the whole body. Each entry turns mouse and key events into calls of tap, moveByKey or
 * the three drag methods, and the section passes edits and moves to the owner without changing the
 * targets itself. Which targets are expanded is kept by order id, so it outlasts a rebuild. Work
 * that may replace an entry is mostly queued until that entry's event is over.
 */
#include "ui/dice/mathhammer_results_section.h"

#include <algorithm>

#include "app/util/qt_text.h"
#include "core/dice/mathhammer_results.h"

#include "core/dice/dice_format.h"
#include "core/dice/mathhammer_display.h"
#include "core/dice/mathhammer_targets.h"
#include "ui/dice/mathhammer_style.h"
#include "ui/dice/mathhammer_weapon_breakdown.h"
#include "ui/theme/app_colors.h"
#include "ui/theme/app_icons.h"
#include "ui/theme/app_theme.h"
#include "ui/theme/layout_utils.h"
#include "ui/theme/text_style.h"
#include "ui/widgets/flow_layout.h"

#include <QtGui/QKeyEvent>
#include <QtGui/QMouseEvent>
#include <QtWidgets/QApplication>
#include <QtWidgets/QGraphicsDropShadowEffect>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QVBoxLayout>
#include <nlohmann/json.hpp>

namespace tallyhorn {
namespace {

// The order of the columns is shared by three places: these titles, the weights below and the
// cells in buildTableRow. The tests on column numbers 1, 6 and 7 depend on it as well.
const char* const kColumns[] = {"Number", "Target", "T", "W", "Sv", "Invul", "Avg Damage", "Avg Kills", "Trade Value"};
// Stretch shares, not pixels: they add up to 96, so the name column gets 20 / 96 of the width left
// beside the actions.
const int kColumnWeights[] = {8, 20, 8, 8, 8, 8, 12, 12, 12};
constexpr int kIconSlot = 40;
// Room for three icon slots and the narrow arrow: 3 * 40 + 24 = 144.
constexpr int kActionsWidth = 144;

// A target without the flag counts as built-in.
bool isCustom(const nlohmann::json& t) { return t.value("isCustom", false) == true; }
int customIndexOf(const nlohmann::json& t) { return targetInt(t, "customIndex", 0); }
// The id that expanded_ is keyed by; a missing or non-string value gives an empty one.
QString orderIdOf(const nlohmann::json& t) {
    const auto it = t.find("_orderId");
    return it != t.end() && it->is_string() ? toQString(it->get<std::string>()) : QString();
}
std::string nameOf(const nlohmann::json& t) {
    // The type is tested first because the JSON library throws when a value that is not a string
    // is read as one.
    const auto it = t.find("name");
    return it != t.end() && it->is_string() ? it->get<std::string>() : std::string();
}
// "≈ " before the figures of a target when any of its weapons' damage is an estimate.
QString estimatePrefix(const std::vector<WeaponBreakdown>& breakdowns) {
    // One estimated weapon marks the whole target, since the figures shown cover all of its
    // weapons together.
    const bool any = std::any_of(breakdowns.begin(), breakdowns.end(), [](const WeaponBreakdown& b) { return b.estimated; });
    return any ? QStringLiteral("≈ ") : QString();
}

// Zero stands for "no such save" and shows as a dash; 4 shows as "4+".
QString invulText(const nlohmann::json& t) {
    const int invul = targetInt(t, "invul", 0);
    return invul == 0 ? QStringLiteral("-") : QString::number(invul) + QStringLiteral("+");
}

QToolButton* iconButton(const QString& icon, const QString& glyph, const QString& tip, const QString& name, QWidget* parent) {
    auto* b = new QToolButton(parent);
    b->setObjectName(name);
    b->setToolTip(tip);
    b->setAccessibleName(tip);
    b->setAutoRaise(true);
    // The button is 36 pixels wide, a little less than the 40 of its slot.
    b->setFixedSize(kIconSlot - 4, 32);
    AppIcons::attach(b, icon, [] { return AppColors::secondaryText(); }, glyph);
    return b;
}

// A name on the accent chip that marks custom targets.
QLabel* customChip(const QString& text, QWidget* parent) {
    auto* chip = new QLabel(text, parent);
    // A name is text: read as markup it would take the clicks meant for its entry.
    chip->setTextFormat(Qt::PlainText);
    chip->setObjectName(QStringLiteral("mathhammer.customChip"));
    chip->setAlignment(Qt::AlignCenter);
    AppTheme::styleWith(chip, [] { return QStringLiteral("QLabel { background: %1; color: white; border-radius: 8px; padding: 2px 8px; }")
                            .arg(AppTheme::css(AppColors::yourTurnStratagem())); });
    return chip;
}

QLabel* mutedItalic(const QString& text, QWidget* parent) {
    auto* l = new QLabel(text, parent);
    l->setObjectName(QStringLiteral("mathhammer.targetModifiers"));
    l->setWordWrap(true);
    QFont f = TextStyle::font(11);
    f.setItalic(true);
    l->setFont(f);
    AppTheme::styleWith(l, [] { return QStringLiteral("color: %1;").arg(AppTheme::css(AppTheme::mutedTextOnAny())); });
    return l;
}

// Sets the resting look or the lifted look of a dragged entry. Both replace the whole stylesheet,
// so the focus border has to be repeated in it.
void entryLook(MathhammerTargetEntry* entry, const QColor& base, bool raised) {
    entry->setAttribute(Qt::WA_StyledBackground);
    entry->setStyleSheet(QStringLiteral("QFrame#mathhammer\\.target { background: %1; border: %2; border-radius: 6px; }"
                                        "QFrame#mathhammer\\.target:focus { border: 2px solid %3; }"
                                        "QLabel { color: %4; }")
                             .arg(AppTheme::css(base),
                                  raised ? QStringLiteral("2px solid ") + AppTheme::css(AppColors::accentColor())
                                         : QStringLiteral("1px solid transparent"),
                                  AppTheme::css(AppTheme::focusRing()), AppTheme::css(AppColors::primaryText())));
    if (raised) {
        auto* shadow = new QGraphicsDropShadowEffect(entry);
        shadow->setBlurRadius(16);
        shadow->setOffset(0, 4);
        shadow->setColor(AppColors::shadowColor());
        // The entry takes ownership of the effect and deletes the one it had before.
        entry->setGraphicsEffect(shadow);
    } else {
        entry->setGraphicsEffect(nullptr);
    }
}

}  // namespace

MathhammerTargetEntry::MathhammerTargetEntry(MathhammerResultsSection* section, int index, QWidget* parent)
    : QFrame(parent), section_(section), index_(index) {
    setObjectName(QStringLiteral("mathhammer.target"));
    setFocusPolicy(Qt::StrongFocus);
    hold_.setSingleShot(true);
    hold_.setInterval(kHoldMs);
    // The hold has lasted long enough: if the button is still down, the press becomes a drag. From
    // here on moves and the release go to the section's drag methods and no tap follows.
    connect(&hold_, &QTimer::timeout, this, [this] {
        if (!pressed_) return;
        dragging_ = true;
        section_->beginDrag(this);
    });
}

// Starts the hold timer; whether this is a tap or a drag is settled later, by the timer, the
// movement or the release. A press on one of the entry's icon buttons is taken by that button and
// does not arrive here.
void MathhammerTargetEntry::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return QFrame::mousePressEvent(event);
    pressed_ = true;
    pressPos_ = event->position().toPoint();
    hold_.start();
    event->accept();
}

void MathhammerTargetEntry::mouseMoveEvent(QMouseEvent* event) {
    if (dragging_) {
        // The section measures drop places in its own coordinates, so the entry's position is
        // converted first.
        section_->dragMove(mapTo(section_, event->position().toPoint()));
    } else if (pressed_ && (event->position().toPoint() - pressPos_).manhattanLength() > QApplication::startDragDistance()) {
        // Moved before the hold ended: not a pick-up and not a tap.
        hold_.stop();
        // With the press forgotten, the release does nothing. At a drag distance of 10, moving 6
        // across and 5 down gives 11 and ends the press.
        pressed_ = false;
    }
    event->accept();
}

void MathhammerTargetEntry::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return QFrame::mouseReleaseEvent(event);
    // Remembered because the flag is cleared before the section is called; the entry's own state
    // is then settled whatever the call sets off.
    const bool wasPressed = pressed_;
    pressed_ = false;
    hold_.stop();
    event->accept();
    if (dragging_) {
        dragging_ = false;
        section_->endDrag(mapTo(section_, event->position().toPoint()));
    } else if (wasPressed) {
        section_->tap(index_);
    }
}

// Ctrl with Up or Down moves the target by one place, while Enter and Space do the same as a tap.
// Arrows without Ctrl go to the base class.
void MathhammerTargetEntry::keyPressEvent(QKeyEvent* event) {
    const bool moveKey = event->modifiers() & Qt::ControlModifier;
    if (moveKey && event->key() == Qt::Key_Up) return section_->moveByKey(index_, -1);
    if (moveKey && event->key() == Qt::Key_Down) return section_->moveByKey(index_, 1);
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter || event->key() == Qt::Key_Space)
        return section_->tap(index_);
    QFrame::keyPressEvent(event);
}

MathhammerResultsSection::MathhammerResultsSection(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("mathhammer.resultsSection"));
    layout_ = new QVBoxLayout(this);
    layout_->setContentsMargins(0, 0, 0, 0);
    layout_->setSpacing(8);
}

// Any change of data arrives as a full new set. The entries are built anew and a drag in progress
// is dropped, but expanded_ is left as it is.
void MathhammerResultsSection::setInputs(Inputs inputs) {
    inputs_ = std::move(inputs);
    rebuild();
}

void MathhammerResultsSection::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // Rebuilds only when the width crosses between table and cards. It is queued because replacing
    // the children in the middle of a resize would disturb the layout that is under way; before
    // any inputs are set there is nothing to redo.
    if (isWideLayout(this) != wide_ && inputs_.breakdownsFor) QMetaObject::invokeMethod(this, [this] { rebuild(); }, Qt::QueuedConnection);
}

// Gives the entries of the current body in target order; before the first rebuild the list is
// empty.
std::vector<MathhammerTargetEntry*> MathhammerResultsSection::entries() const {
    std::vector<MathhammerTargetEntry*> out;
    if (!body_) return out;
    for (auto* e : body_->findChildren<MathhammerTargetEntry*>(QString(), Qt::FindDirectChildrenOnly)) out.push_back(e);
    // The sort is needed because raise() in beginDrag moves the dragged entry to the end of its
    // parent's children.
    std::sort(out.begin(), out.end(), [](auto* a, auto* b) { return a->index() < b->index(); });
    return out;
}

// Rebuilds at once, also when called from an arrow's click; that works because rebuild defers the
// deletion of the old widgets.
void MathhammerResultsSection::setExpanded(const QString& orderId, bool expanded) {
    if (expanded) expanded_.insert(orderId);
    else expanded_.remove(orderId);
    rebuild();
}

void MathhammerResultsSection::rebuild() {
    // The old body goes at once: a rebuild inside an entry's own event only hides it.
    while (QLayoutItem* item = layout_->takeAt(0)) {
        if (QWidget* w = item->widget()) {
            w->hide();
            w->deleteLater();
        }
        delete item;
    }
    // The pointer would otherwise refer to an entry of the old body. A release that still reaches
    // that entry finds null in endDrag and does nothing.
    dragged_ = nullptr;
    // Has to be known before buildHeader, which chooses between the long and the short button
    // texts by it.
    wide_ = isWideLayout(this);
    layout_->addWidget(buildHeader());
    body_ = new QWidget(this);
    body_->setObjectName(QStringLiteral("mathhammer.resultsBody"));
    auto* v = new QVBoxLayout(body_);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(wide_ ? 0 : 8);
    layout_->addWidget(body_);
    // The old line goes with the old body. It stays null when the method returns early below,
    // which is why the drag methods test it.
    dropLine_ = nullptr;
    if (!inputs_.hasWeapons || !inputs_.breakdownsFor) {
        auto* none = new QLabel(QStringLiteral("No weapons available for calculation"), body_);
        none->setObjectName(QStringLiteral("mathhammer.noWeapons"));
        none->setAlignment(Qt::AlignCenter);
        v->addWidget(none);
        return;
    }
    if (wide_) {
        auto* header = new QWidget(body_);
        header->setObjectName(QStringLiteral("mathhammer.tableHeader"));
        auto* h = new QHBoxLayout(header);
        h->setContentsMargins(4, 4, 4, 4);
        for (int c = 0; c < 9; ++c) {
            auto* l = new QLabel(QString::fromUtf8(kColumns[c]), header);
            // Column 7 is "Avg Kills", whose meaning needs the extra note.
            if (c == 7) l->setToolTip(mathhammer_style::expectedKillsNote());
            l->setAlignment(Qt::AlignCenter);
            TextStyle::apply(l, 13, QFont::Bold);
            h->addWidget(l, kColumnWeights[c]);
        }
        // The same width as the actions of each row, so that the titles stand above their columns.
        h->addSpacing(kActionsWidth);
        v->addWidget(header);
    }
    for (int i = 0; i < static_cast<int>(inputs_.targets.size()); ++i) {
        // The entry's index is its place in inputs_.targets; tap, the key moves and the drop slots
        // all rely on that.
        const nlohmann::json& t = inputs_.targets[static_cast<std::size_t>(i)];
        v->addWidget(wide_ ? buildTableRow(t, i) : buildCard(t, i));
    }
    // The simulation's figures read differently; say what these count.
    bool anyEstimate = false;
    // The note on estimates is added once below the list, as soon as a single target has an
    // estimated figure.
    for (const nlohmann::json& t : inputs_.targets)
        if (!estimatePrefix(inputs_.breakdownsFor(t)).isEmpty()) anyEstimate = true;
    QLabel* killsNote = mutedItalic(mathhammer_style::expectedKillsNote() +
                                        (anyEstimate ? QStringLiteral(" ") + mathhammer_style::estimateNote() : QString()),
                                    body_);
    // mutedItalic names its labels as target modifiers, so this one needs its own name.
    killsNote->setObjectName(QStringLiteral("mathhammer.killsNote"));
    killsNote->setWordWrap(true);
    killsNote->setContentsMargins(4, 6, 4, 0);
    killsNote->setStyleSheet(QStringLiteral("color: %1;").arg(AppTheme::css(AppTheme::secondaryTextOn(AppColors::rosterEditorBackground()))));
    v->addWidget(killsNote);
    // The line is a child of the body but not part of its layout, so dragMove can place it freely
    // between the entries.
    dropLine_ = new QFrame(body_);
    dropLine_->setObjectName(QStringLiteral("mathhammer.dropLine"));
    dropLine_->setFixedHeight(3);
    AppTheme::styleWith(dropLine_, [] { return QStringLiteral("background: %1;").arg(AppTheme::css(AppColors::accentColor())); });
    dropLine_->hide();
}

// Builds the title and only those buttons that the inputs allow; the flow layout wraps them when
// the width is short.
QWidget* MathhammerResultsSection::buildHeader() {
    auto* header = new QWidget(this);
    header->setObjectName(QStringLiteral("mathhammer.resultsHeader"));
    auto* flow = new FlowLayout(header, 8, 8);
    flow->setContentsMargins(0, 0, 0, 0);
    auto* title = new QLabel(QStringLiteral("Results"), header);
    TextStyle::apply(title, 16, QFont::Bold);
    flow->addWidget(title);
    auto button = [&](const QString& narrow, const QString& wideLabel, const QString& name, const QColor& fill,
                      const QColor& text, const std::function<void()>& action) {
        auto* b = new QPushButton(wide_ ? wideLabel : narrow, header);
        b->setObjectName(name);
        mathhammer_style::pill(b, fill, fill, text, true);
        // The handler holds its own copy of the action, so it stays valid even if the action
        // replaces inputs_ while it runs.
        connect(b, &QPushButton::clicked, this, [action] { if (action) action(); });
        flow->addWidget(b);
    };
    if (inputs_.canAddCustomTarget)
        button(QStringLiteral("Custom"), QStringLiteral("Add Custom Target"), QStringLiteral("mathhammer.addCustomTarget"),
               AppColors::yourTurnStratagem(), Qt::white, inputs_.onAddCustomTarget);
    // Needs its callback as well as the flag, whereas "Custom" is shown by the flag alone.
    if (inputs_.canAddCustomTarget && inputs_.onAddReferenceTarget)
        button(QStringLiteral("Reference"), QStringLiteral("Add from Reference"), QStringLiteral("mathhammer.addReferenceTarget"),
               AppColors::secondaryCardBackground(), AppColors::primaryText(), inputs_.onAddReferenceTarget);
    if (inputs_.hasHiddenTargets)
        button(QStringLiteral("Unhide"), QStringLiteral("Unhide Targets"), QStringLiteral("mathhammer.unhide"),
               AppColors::secondaryCardBackground(), AppColors::primaryText(), inputs_.onUnhideAll);
    return header;
}

// Turns the ratio into a whole percentage: 1.25 becomes "125%". The text is empty when there is no
// ratio; a row then shows a dash and a card leaves the line out.
QString MathhammerResultsSection::tradeText(const nlohmann::json& target, double kills) const {
    if (!inputs_.pointsKilledPerPoint) return {};
    const std::optional<double> ratio = inputs_.pointsKilledPerPoint(kills, target);
    if (!ratio) return {};
    return toQString(formatFixed(*ratio * 100, 0)) + QStringLiteral("%");
}

// Builds one table row: the nine cells, the actions, a second line for the target's modifiers and,
// when expanded, the weapon table. The kills computed here also feed the trade value.
QWidget* MathhammerResultsSection::buildTableRow(const nlohmann::json& t, int index) {
    const std::vector<WeaponBreakdown>& breakdowns = inputs_.breakdownsFor(t);
    const auto totals = breakdownTotals(breakdowns, t);
    const double damage = totals.first, kills = totals.second;
    const QString approx = estimatePrefix(breakdowns);
    const QString orderId = orderIdOf(t);
    const bool custom = isCustom(t);
    auto* entry = new MathhammerTargetEntry(this, index, body_);
    entry->setProperty("orderId", orderId);
    // Every second row is tinted: index 0 is plain, index 1 tinted.
    const QColor base = index % 2 == 1 ? mathhammer_style::oddTint(AppColors::cardBackground()) : AppColors::cardBackground();
    entryLook(entry, base, false);
    auto* v = new QVBoxLayout(entry);
    v->setContentsMargins(4, 2, 4, 2);
    v->setSpacing(0);
    auto* line = new QHBoxLayout();
    const QString trade = tradeText(t, kills);
    // The cells follow the order of kColumns. A damage of 3.456 is shown as "3.46", or as "≈ 3.46"
    // when it is an estimate.
    const QStringList cells{QString::number(targetInt(t, "number", 1)), toQString(nameOf(t)),
                            QString::number(targetInt(t, "toughness", 1)), QString::number(targetInt(t, "wounds", 1)),
                            QString::number(targetInt(t, "save", 6)) + QStringLiteral("+"), invulText(t),
                            approx + toQString(formatFixed(damage, 2)), approx + toQString(formatFixed(kills, 2)),
                            trade.isEmpty() ? QStringLiteral("-") : trade};
    for (int c = 0; c < cells.size(); ++c) {
        QLabel* cell = c == 1 && custom ? customChip(cells[c], entry) : new QLabel(cells[c], entry);
        cell->setTextFormat(Qt::PlainText);
        cell->setProperty("column", c);
        if ((c == 6 || c == 7) && !approx.isEmpty()) cell->setToolTip(mathhammer_style::estimateNote());
        // The chip of a custom target keeps the object name that customChip gave it.
        if (c != 1 || !custom) cell->setObjectName(QStringLiteral("mathhammer.cell"));
        cell->setAlignment(Qt::AlignCenter);
        line->addWidget(cell, kColumnWeights[c]);
    }
    auto* actions = new QWidget(entry);
    actions->setFixedWidth(kActionsWidth);
    auto* a = new QHBoxLayout(actions);
    a->setContentsMargins(0, 0, 0, 0);
    a->setSpacing(0);
    if (inputs_.onMonteCarlo) {
        auto* mc = iconButton(QStringLiteral("chart-bell-curve"), QStringLiteral("∿"), QStringLiteral("Monte Carlo simulation"),
                              QStringLiteral("mathhammer.monteCarlo"), actions);
        // The target is captured as a copy, since inputs_.targets may have been replaced by the
        // time of the click.
        connect(mc, &QToolButton::clicked, this, [this, t] { if (inputs_.onMonteCarlo) inputs_.onMonteCarlo(t); });
        a->addWidget(mc);
    } else {
        // The empty slot keeps the other icons in the same place from row to row.
        a->addSpacing(kIconSlot);
    }
    const std::string name = nameOf(t);
    // Only a custom target has an index. Hiding passes the name together with this optional index,
    // so the owner can tell the two kinds apart.
    const std::optional<int> customIndex = custom ? std::optional<int>(customIndexOf(t)) : std::nullopt;
    auto* hide = iconButton(QStringLiteral("eye-off-outline"), QStringLiteral("⊘"), QStringLiteral("Hide target"),
                            QStringLiteral("mathhammer.hideTarget"), actions);
    connect(hide, &QToolButton::clicked, this, [this, name, customIndex] { if (inputs_.onToggleHide) inputs_.onToggleHide(name, customIndex); });
    a->addWidget(hide);
    if (custom) {
        auto* del = iconButton(QStringLiteral("delete-outline"), QStringLiteral("🗑"), QStringLiteral("Delete custom target"),
                               QStringLiteral("mathhammer.deleteTarget"), actions);
        // The value can be read without a test because this branch is reached for custom targets
        // only.
        const int ci = *customIndex;
        connect(del, &QToolButton::clicked, this, [this, ci] { if (inputs_.onDeleteCustomTarget) inputs_.onDeleteCustomTarget(ci); });
        a->addWidget(del);
    } else {
        a->addSpacing(kIconSlot);
    }
    const bool open = expanded_.contains(orderId);
    auto* arrow = iconButton(open ? QStringLiteral("chevron-up") : QStringLiteral("chevron-down"), open ? QStringLiteral("▴") : QStringLiteral("▾"),
                             open ? QStringLiteral("Collapse") : QStringLiteral("Expand"), QStringLiteral("mathhammer.expand"), actions);
    arrow->setFixedWidth(24);
    // The handler keeps the state the arrow was built with; each rebuild makes a new arrow with
    // the opposite action.
    connect(arrow, &QToolButton::clicked, this, [this, orderId, open] { setExpanded(orderId, !open); });
    a->addWidget(arrow);
    line->addWidget(actions);
    v->addLayout(line);
    const std::string modifiers = targetModifiersText(t);
    if (!modifiers.empty()) {
        auto* second = new QHBoxLayout();
        // The stretches 8 and 88 make up the same 96 as the column weights, so the text starts
        // near the target's name and not under the number.
        second->addStretch(8);
        second->addWidget(mutedItalic(toQString(modifiers), entry), 88);
        second->addSpacing(120);
        v->addLayout(second);
    }
    if (open) v->addWidget(new MathhammerBreakdownTable(breakdowns, entry));
    return entry;
}

// The narrow counterpart of buildTableRow, from the same figures and callbacks. Each value carries
// its own label here, as there is no table header.
QWidget* MathhammerResultsSection::buildCard(const nlohmann::json& t, int index) {
    const std::vector<WeaponBreakdown>& breakdowns = inputs_.breakdownsFor(t);
    const auto totals = breakdownTotals(breakdowns, t);
    const double damage = totals.first, kills = totals.second;
    const QString approx = estimatePrefix(breakdowns);
    const QString orderId = orderIdOf(t);
    const bool custom = isCustom(t);
    auto* entry = new MathhammerTargetEntry(this, index, body_);
    entry->setProperty("orderId", orderId);
    const QColor base = AppColors::secondaryBackground();
    entryLook(entry, index % 2 == 1 ? mathhammer_style::oddTint(base) : base, false);
    auto* v = new QVBoxLayout(entry);
    v->setContentsMargins(10, 8, 10, 8);
    auto* top = new QHBoxLayout();
    auto* left = new QVBoxLayout();
    // The number of models follows the name in brackets, such as "Name (5)".
    const QString nameLine = toQString(nameOf(t)) + QStringLiteral(" (") + QString::number(targetInt(t, "number", 1)) + QStringLiteral(")");
    QLabel* name = custom ? customChip(nameLine, entry) : new QLabel(nameLine, entry);
    name->setTextFormat(Qt::PlainText);
    if (!custom) name->setObjectName(QStringLiteral("mathhammer.targetName"));
    TextStyle::apply(name, 14, QFont::Bold);
    left->addWidget(name, 0, Qt::AlignLeft);
    auto* stats = new QWidget(entry);
    auto* statFlow = new FlowLayout(stats, 10, 2);
    statFlow->setContentsMargins(0, 0, 0, 0);
    for (const QString& s : {QStringLiteral("T: ") + QString::number(targetInt(t, "toughness", 1)),
                             QStringLiteral("W: ") + QString::number(targetInt(t, "wounds", 1)),
                             QStringLiteral("Sv: ") + QString::number(targetInt(t, "save", 6)) + QStringLiteral("+"),
                             QStringLiteral("Inv: ") + invulText(t)}) {
        auto* l = new QLabel(s, stats);
        l->setObjectName(QStringLiteral("mathhammer.stat"));
        statFlow->addWidget(l);
    }
    left->addWidget(stats);
    const std::string modifiers = targetModifiersText(t);
    if (!modifiers.empty()) left->addWidget(mutedItalic(toQString(modifiers), entry));
    top->addLayout(left, 1);
    auto* right = new QVBoxLayout();
    auto* dmg = new QLabel(QStringLiteral("Avg Dmg: ") + approx + toQString(formatFixed(damage, 2)), entry);
    dmg->setObjectName(QStringLiteral("mathhammer.avgDamage"));
    auto* kl = new QLabel(QStringLiteral("Avg Kills: ") + approx + toQString(formatFixed(kills, 2)), entry);
    kl->setObjectName(QStringLiteral("mathhammer.avgKills"));
    for (QLabel* l : {dmg, kl}) {
        if (!approx.isEmpty()) l->setToolTip(mathhammer_style::estimateNote());
        TextStyle::apply(l, 13, QFont::Bold);
        right->addWidget(l, 0, Qt::AlignRight);
    }
    const QString trade = tradeText(t, kills);
    // Without a table to keep in line, a missing value needs no dash and the line is left out.
    if (!trade.isEmpty()) {
        auto* tl = new QLabel(QStringLiteral("Trade Value: ") + trade, entry);
        tl->setObjectName(QStringLiteral("mathhammer.tradeValue"));
        TextStyle::apply(tl, 11);
        AppTheme::styleWith(tl, [] { return QStringLiteral("color: %1;").arg(AppTheme::css(AppTheme::mutedTextOnAny())); });
        right->addWidget(tl, 0, Qt::AlignRight);
    }
    top->addLayout(right);
    v->addLayout(top);
    auto* icons = new QHBoxLayout();
    // The stretch pushes the icons to the right. No empty slots are needed in a card, so a missing
    // icon simply closes up.
    icons->addStretch(1);
    const std::string targetName = nameOf(t);
    const std::optional<int> customIndex = custom ? std::optional<int>(customIndexOf(t)) : std::nullopt;
    if (inputs_.onMonteCarlo) {
        auto* mc = iconButton(QStringLiteral("chart-bell-curve"), QStringLiteral("∿"), QStringLiteral("Monte Carlo simulation"),
                              QStringLiteral("mathhammer.monteCarlo"), entry);
        connect(mc, &QToolButton::clicked, this, [this, t] { if (inputs_.onMonteCarlo) inputs_.onMonteCarlo(t); });
        icons->addWidget(mc);
    }
    if (custom) {
        auto* del = iconButton(QStringLiteral("delete-outline"), QStringLiteral("🗑"), QStringLiteral("Delete custom target"),
                               QStringLiteral("mathhammer.deleteTarget"), entry);
        const int ci = *customIndex;
        connect(del, &QToolButton::clicked, this, [this, ci] { if (inputs_.onDeleteCustomTarget) inputs_.onDeleteCustomTarget(ci); });
        icons->addWidget(del);
    }
    auto* hide = iconButton(QStringLiteral("eye-off-outline"), QStringLiteral("⊘"), QStringLiteral("Hide target"),
                            QStringLiteral("mathhammer.hideTarget"), entry);
    connect(hide, &QToolButton::clicked, this, [this, targetName, customIndex] {
        if (inputs_.onToggleHide) inputs_.onToggleHide(targetName, customIndex);
    });
    icons->addWidget(hide);
    const bool open = expanded_.contains(orderId);
    auto* arrow = iconButton(open ? QStringLiteral("chevron-up") : QStringLiteral("chevron-down"), open ? QStringLiteral("▴") : QStringLiteral("▾"),
                             open ? QStringLiteral("Collapse") : QStringLiteral("Expand"), QStringLiteral("mathhammer.expand"), entry);
    connect(arrow, &QToolButton::clicked, this, [this, orderId, open] { setExpanded(orderId, !open); });
    icons->addWidget(arrow);
    v->addLayout(icons);
    if (open) v->addWidget(new MathhammerBreakdownList(breakdowns, entry));
    return entry;
}

void MathhammerResultsSection::tap(int index) {
    // The index comes from an entry that may be older than the present inputs, so it is checked
    // before use.
    if (index < 0 || index >= static_cast<int>(inputs_.targets.size())) return;
    const nlohmann::json& t = inputs_.targets[static_cast<std::size_t>(index)];
    // A custom target's content opens its editor; a built-in one expands or collapses.
    if (isCustom(t)) {
        if (inputs_.onEditCustomTarget) inputs_.onEditCustomTarget(customIndexOf(t));
        return;
    }
    const QString id = orderIdOf(t);
    // Queued because the rebuild would discard the entry whose event is still running. The state
    // is read when the call runs, so two quick taps expand and collapse again.
    QMetaObject::invokeMethod(this, [this, id] { setExpanded(id, !expanded_.contains(id)); }, Qt::QueuedConnection);
}

// Moves a target one place up or down. At either end, or without onReorder, nothing happens.
void MathhammerResultsSection::moveByKey(int index, int delta) {
    const int n = static_cast<int>(inputs_.targets.size());
    const int to = index + delta;
    if (to < 0 || to >= n || !inputs_.onReorder) return;
    // Slots count before the entry is taken out: one place down is the slot after the next.
    const int slot = delta > 0 ? to + 1 : to;
    QMetaObject::invokeMethod(this, [this, index, slot, to] {
        inputs_.onReorder(index, slot);
        // The entries are asked for only after the reorder, so that new ones are found if the
        // owner has set new inputs in the callback. Focusing the moved target lets the next key
        // press move it on.
        for (MathhammerTargetEntry* e : entries())
            if (e->index() == to) e->setFocus();
    }, Qt::QueuedConnection);
}

// Lifts the entry by its look only: it stays at its place in the layout, and dragMove shows the
// line that marks the target place.
void MathhammerResultsSection::beginDrag(MathhammerTargetEntry* entry) {
    dragged_ = entry;
    entryLook(entry, AppColors::cardBackground(), true);
    entry->raise();
    if (dropLine_) {
        dropLine_->setFixedWidth(body_->width());
        dropLine_->raise();
    }
}

// Gives the gap the pointer is over, from 0 before the first entry to the count after the last.
// With three entries 40 high from y = 0, the centres lie at 19, 59 and 99; y = 70 is past two of
// them and gives slot 2.
int MathhammerResultsSection::dropSlot(const QPoint& sectionPos) const {
    int slot = 0;
    for (MathhammerTargetEntry* e : entries()) {
        const QRect r(e->mapTo(this, QPoint(0, 0)), e->size());
        if (sectionPos.y() > r.center().y()) slot = e->index() + 1;
    }
    return slot;
}

void MathhammerResultsSection::dragMove(const QPoint& sectionPos) {
    if (!dragged_ || !dropLine_) return;
    const int slot = dropSlot(sectionPos);
    const auto list = entries();
    int y = 0;
    if (!list.empty()) {
        // A slot is also the index of the entry below the gap, because the list is sorted; only
        // the last slot has none and uses the bottom edge of the last entry.
        y = slot < static_cast<int>(list.size()) ? list[static_cast<std::size_t>(slot)]->geometry().top()
                                                 : list.back()->geometry().bottom() + 1;
    }
    // One pixel up centres the 3-pixel line on the edge: an entry starting at 80 puts it at 79. At
    // the very top it is held at 0.
    dropLine_->move(0, std::max(0, y - 1));
    dropLine_->show();
    dropLine_->raise();
}

void MathhammerResultsSection::endDrag(const QPoint& sectionPos) {
    // Null when a rebuild has replaced the entries during the drag; the drop is then ignored.
    if (!dragged_) return;
    const int from = dragged_->index();
    const int slot = dropSlot(sectionPos);
    dragged_ = nullptr;
    if (dropLine_) dropLine_->hide();
    // Dropped where it was: nothing moves, the look comes back.
    if (slot == from || slot == from + 1 || !inputs_.onReorder) {
        // Entry 1 dropped in slot 1 or 2 stays where it is. Only building the entries anew takes
        // the lifted look away again.
        QMetaObject::invokeMethod(this, [this] { rebuild(); }, Qt::QueuedConnection);
        return;
    }
    // The release event is still running in the dragged entry, so the owner is told afterwards. As
    // in moveByKey, the slot is counted with the entry still in the list.
    QMetaObject::invokeMethod(this, [this, from, slot] { inputs_.onReorder(from, slot); }, Qt::QueuedConnection);
}

}  // namespace tallyhorn
