/*
 * Shows how one stack's loadout options are shared out among its models, as a foldable grid with a
 * row per model and a column per slot. Taps and action buttons become `ArrangeLoadoutEdit::Change`
 * values handed to the owner's callback; nothing here changes the stack itself. The owner then
 * calls `follow` with the current stack, which rebuilds the content only when a text fingerprint
 * of what is shown has changed. Folding and cell selection live in the shared `State` and redraw
 * at once, without the owner.
 */
#include "ui/unit_editor/model_loadout_table.h"
#include "app/util/qt_text.h"
#include "ui/theme/app_theme.h"

#include "core/roster/selection.h"
#include "ui/theme/app_colors.h"
#include "ui/theme/text_style.h"

#include <QtWidgets/QGridLayout>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QVBoxLayout>

#include "core/structure/model_loadout_arrangement.h"

namespace tallyhorn {

namespace {

// Bold black on a light accent, white on a dark one.
QColor contrastOn(const QColor& background) { return background.lightnessF() > 0.6 ? Qt::black : Qt::white; }
}  // namespace

// `stack` is kept as a plain pointer, so it must stay alive until `follow` supplies another.
// `state` must not be null, as it is read without a check. Both callbacks may be empty: headings
// then fall back to the slot key, and edits go nowhere.
ModelLoadoutTable::ModelLoadoutTable(Selection& stack, std::shared_ptr<State> state, SlotTitle slotTitle, Rearrange onRearrange,
                                     QWidget* parent)
    : QFrame(parent), stack_(&stack), state_(std::move(state)), slotTitle_(std::move(slotTitle)), onRearrange_(std::move(onRearrange)) {
    setObjectName(toQString("loadout_" + stack.id));
    setFrameShape(QFrame::StyledPanel);
    // The rule is bound to this frame's object name, so the fill and border do not spread to the
    // labels and buttons inside it.
    AppTheme::styleWith(this, [name = objectName()] {
        return QStringLiteral("#%1 { background: %2; border: 1px solid %3; border-radius: 6px; }")
            .arg(name, AppTheme::css(AppColors::secondaryCardBackground()), AppTheme::css(AppColors::secondaryCardBorder()));
    });
    layout_ = new QVBoxLayout(this);
    layout_->setContentsMargins(8, 6, 8, 6);
    // The first build needs the layout, the state and the callbacks in place, so it comes last.
    rebuild();
}

const std::string& ModelLoadoutTable::stackId() const { return stack_->id; }

// Returns true when the content was rebuilt, false when the table already showed the same.
bool ModelLoadoutTable::follow(Selection& stack) {
    // Repointed before the comparison, since `look` reads through it, and kept even when nothing
    // is redrawn, because the old stack may be gone.
    stack_ = &stack;
    if (look() == shownLook_) return false;
    rebuild();
    return true;
}

// Joins whatever the content depends on into one string for comparison. Anything new that
// `buildContent` shows must be added here too, or `follow` will leave it stale.
QString ModelLoadoutTable::look() const {
    QString out = statusText() + QChar(0x1f) + QString::number(state_->expanded) + QChar(0x1f) + toQString(state_->selectedKey) +
                  QChar(0x1f) + QString::number(state_->selectedIndex) + QChar(0x1f) + QString::number(stack_->number);
    // A folded table shows the header alone, so changes in its cells cause no rebuild.
    if (!state_->expanded) return out;
    for (const auto& slot : ModelLoadoutArrangement::loadoutSlots(*stack_)) {
        // 0x1e starts a slot and 0x1f parts the fields, so that texts "ab", "c" and "a", "bc" do
        // not compare equal.
        out += QChar(0x1e) + toQString(slot.key) + QChar(0x1f) + (slotTitle_ ? slotTitle_(slot) : QString());
        for (std::int64_t m = 0; m < stack_->number; ++m) out += QChar(0x1f) + toQString(slot.cellLabel(m));
    }
    return out;
}

QString ModelLoadoutTable::statusText() const {
    return ModelLoadoutArrangement::isArranged(*stack_) ? QStringLiteral("Arranged") : QStringLiteral("Automatic");
}

// The selected cell is left alone, so it is still marked when the table is opened again.
void ModelLoadoutTable::toggleExpanded() {
    state_->expanded = !state_->expanded;
    rebuild();
}

// `index` counts models from 0. With slot "a" and index 0 selected, a tap on "a" at 2 asks for a
// swap of 0 and 2, a tap on "a" at 0 clears the selection, and a tap in slot "b" moves the
// selection there.
void ModelLoadoutTable::tapCell(const std::string& slotKey, std::int64_t index) {
    if (state_->selectedKey.empty() || state_->selectedKey != slotKey) {
        state_->selectedKey = slotKey;
        state_->selectedIndex = index;
    } else if (state_->selectedIndex != index) {
        edit(ArrangeLoadoutEdit::Change::swapping(slotKey, state_->selectedIndex, index));
        // No rebuild here: the swapped cells are drawn when the owner calls `follow`.
        return;
    } else {
        state_->selectedKey.clear();
        state_->selectedIndex = -1;
    }
    rebuild();
}

// Matches on the button's text, so these strings must equal the ones `buildContent` passes to
// `action`; any other label does nothing.
void ModelLoadoutTable::runAction(const QString& label) {
    using Op = ArrangeLoadoutEdit::Change::Op;
    if (label == QStringLiteral("Concentrate")) edit(ArrangeLoadoutEdit::Change::of(Op::concentrate));
    else if (label == QStringLiteral("Spread")) edit(ArrangeLoadoutEdit::Change::of(Op::spread));
    else if (label == QStringLiteral("Reset to automatic")) edit(ArrangeLoadoutEdit::Change::of(Op::reset));
}

void ModelLoadoutTable::edit(const ArrangeLoadoutEdit::Change& change) {
    // Cleared before the callback, which may lead straight into `follow`. The cleared selection
    // also changes the look, so the highlight goes even if the edit leaves every cell the same.
    state_->selectedKey.clear();
    state_->selectedIndex = -1;
    // The owner's redraw hands the table its stack anew (`follow`): the edit may replace it.
    if (onRearrange_) onRearrange_(change);
}

void ModelLoadoutTable::rebuild() {
    shownLook_ = look();
    QWidget* fresh = buildContent();
    // The new rows take the old ones' place in the same frame: the table is never blank.
    if (content_) {
        // `replaceWidget` hands back the old layout item, which the caller must delete; the old
        // widget itself is not deleted by this.
        delete layout_->replaceWidget(content_, fresh);
        content_->hide();
        // Deletion is deferred because a rebuild can run inside the click of a button that belongs
        // to this old content.
        content_->deleteLater();
    } else {
        layout_->addWidget(fresh);
    }
    fresh->show();
    content_ = fresh;
}

QWidget* ModelLoadoutTable::buildContent() {
    auto* content = new QWidget(this);
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);

    const auto loadoutSlots = ModelLoadoutArrangement::loadoutSlots(*stack_);
    auto* header = new QPushButton(content);
    header->setObjectName(QStringLiteral("loadoutHeader"));
    header->setFlat(true);
    header->setCursor(Qt::PointingHandCursor);
    header->setText(QStringLiteral("Allocation   ") + statusText() + (state_->expanded ? QStringLiteral("  ▲") : QStringLiteral("  ▼")));
    AppTheme::styleWith(header, [] { return QStringLiteral("text-align: left; border: none; color: %1;").arg(AppColors::primaryText().name()); });
    connect(header, &QPushButton::clicked, this, [this] { toggleExpanded(); });
    column->addWidget(header);
    // Folded, or with no slots to arrange, the content is the header alone.
    if (!state_->expanded || loadoutSlots.empty()) return content;

    auto* hint = new QLabel(QStringLiteral("Tap two cells in the same column to swap them."), content);
    hint->setObjectName(QStringLiteral("loadoutHint"));
    TextStyle::apply(hint, 12);
    // The table's texts are drawn on its own fill, the secondary card colour.
    AppTheme::styleWith(hint, [] { return QStringLiteral("color: %1;").arg(AppTheme::css(AppTheme::secondaryTextOn(AppColors::secondaryCardBackground()))); });
    column->addWidget(hint);

    auto* scroll = new QScrollArea(content);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* grid = new QWidget(scroll);
    auto* table = new QGridLayout(grid);
    table->setContentsMargins(0, 0, 0, 0);
    table->setHorizontalSpacing(6);
    table->setVerticalSpacing(4);
    auto heading = [&](const QString& text, int col) {
        auto* label = new QLabel(text, grid);
        label->setObjectName(QStringLiteral("loadoutHeading"));
        label->setWordWrap(true);
        label->setMaximumHeight(label->fontMetrics().lineSpacing() * 2 + 4);
        TextStyle::apply(label, 12, QFont::Bold);
        table->addWidget(label, 0, col, Qt::AlignVCenter);
    };
    heading(QStringLiteral("Model"), 0);
    // Column 0 holds the model numbers, so slot `s` sits in column `s + 1`.
    for (std::size_t s = 0; s < loadoutSlots.size(); ++s) heading(slotTitle_ ? slotTitle_(loadoutSlots[s]) : toQString(loadoutSlots[s].key), static_cast<int>(s) + 1);

    const QColor accent = AppColors::accentColor();
    for (std::int64_t m = 0; m < stack_->number; ++m) {
        auto* ordinal = new QLabel(QString::number(m + 1), grid);
        // Row 0 holds the headings: the model at index 2 is shown as 3 and sits in row 3.
        table->addWidget(ordinal, static_cast<int>(m) + 1, 0, Qt::AlignVCenter);
        for (std::size_t s = 0; s < loadoutSlots.size(); ++s) {
            const std::string key = loadoutSlots[s].key;
            auto* cell = new QToolButton(grid);
            cell->setObjectName(toQString("loadoutCell:" + key + ":" + std::to_string(m)));
            cell->setText(toQString(loadoutSlots[s].cellLabel(m)));
            cell->setToolButtonStyle(Qt::ToolButtonTextOnly);
            cell->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
            // With slot "a" and index 1 selected, that cell is filled, the other cells of "a" get
            // an accent border as swap targets, and other columns stay plain.
            const bool selected = state_->selectedKey == key && state_->selectedIndex == m;
            const bool sameColumn = !selected && state_->selectedKey == key;
            cell->setProperty("cellLook", selected ? "selected" : (sameColumn ? "column" : "plain"));
            if (selected)
                cell->setStyleSheet(QStringLiteral("QToolButton { background: %1; color: %2; font-weight: bold; border-radius: 4px; padding: 4px; }")
                                        .arg(accent.name(), contrastOn(accent).name()));
            else if (sameColumn)
                cell->setStyleSheet(QStringLiteral("QToolButton { border: 1px solid %1; border-radius: 4px; padding: 4px; }").arg(accent.name()));
            else
                AppTheme::styleWith(cell, [] { return QStringLiteral("QToolButton { border: 1px solid %1; border-radius: 4px; padding: 4px; }")
                                        .arg(AppColors::cardBorder().name()); });
            // `key` is captured by value, as the slot list ends with this function while the cell
            // lives on.
            connect(cell, &QToolButton::clicked, this, [this, key, m] { tapCell(key, m); });
            table->addWidget(cell, static_cast<int>(m) + 1, static_cast<int>(s) + 1, Qt::AlignVCenter);
        }
    }
    scroll->setWidget(grid);
    // The vertical scroll bar is off, so the area is made tall enough for all rows; only the width
    // scrolls.
    scroll->setMinimumHeight(grid->sizeHint().height() + 4);
    column->addWidget(scroll);

    auto* actions = new QHBoxLayout();
    auto action = [&](const QString& label) {
        auto* b = new QPushButton(label, content);
        b->setObjectName(QStringLiteral("loadoutAction:") + label);
        b->setFlat(true);
        b->setCursor(Qt::PointingHandCursor);
        AppTheme::styleWith(b, [] {
            return QStringLiteral("color: %1; border: none;").arg(AppTheme::css(AppTheme::accentTextOn(AppColors::secondaryCardBackground())));
        });
        connect(b, &QPushButton::clicked, this, [this, label] { runAction(label); });
        actions->addWidget(b);
    };
    action(QStringLiteral("Concentrate"));
    action(QStringLiteral("Spread"));
    // Offered only for an arranged stack. `look` includes the same status, so an edit that changes
    // it brings the button in or takes it away.
    if (ModelLoadoutArrangement::isArranged(*stack_)) action(QStringLiteral("Reset to automatic"));
    actions->addStretch(1);
    column->addLayout(actions);
    return content;
}

}  // namespace tallyhorn
