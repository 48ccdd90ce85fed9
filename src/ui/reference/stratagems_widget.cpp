/*
 * Shows stratagems as expandable tiles inside one collapsible card, with a row of phase chips that
 * narrows the list. A clicked chip calls back into StratagemsWidget::setPhase, which changes the
 * selected set and runs applyFilter; that marks the chips to match and shows or hides the rows.
 * The selected set belongs to StratagemsWidget, and the chips only mirror it. rebuild has to come
 * before any applyFilter, because it creates the filter and fills the rows. Open states are kept
 * by stratagem id, so they outlive the tiles.
 */
#include "ui/reference/stratagems_widget.h"
#include "ui/theme/role_widgets.h"

#include "app/util/qt_text.h"
#include "core/reference/reference_elements.h"
#include "core/reference/stratagem_phase.h"
#include "ui/reference/catalogue_reference_widgets.h"
#include "ui/reference/reference_expand_tile.h"
#include "ui/reference/reference_highlight.h"
#include "ui/reference/reference_widgets.h"
#include "ui/theme/app_colors.h"
#include "ui/theme/app_theme.h"
#include "ui/theme/text_style.h"
#include "ui/widgets/flow_layout.h"
#include "ui/widgets/scroll_anchor.h"

#include <QtCore/QPointer>
#include <QtCore/QEvent>
#include <QtCore/QTimer>
#include <QtWidgets/QAbstractScrollArea>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QVBoxLayout>

#include <algorithm>

namespace tallyhorn {
namespace {

// Lets turn keys be compared whatever their case: "YourTurn" and "yourturn" give the same key.
QString lowerKey(const std::string& s) { return toQString(s).toLower(); }

// The filter's vertical place on screen, when it is laid out and shown.
std::optional<int> globalDy(const QWidget* w) {
    // No value is returned instead of 0, because 0 is a real place on screen and would be taken
    // for one when the two positions are compared.
    if (!w || !w->isVisible()) return std::nullopt;
    return w->mapToGlobal(QPoint(0, 0)).y();
}

// The search starts at the parent, so a scroll area passed in is never its own answer. Gives null
// for a null widget or when no ancestor scrolls.
QAbstractScrollArea* nearestScrollArea(QWidget* w) {
    for (QWidget* p = w ? w->parentWidget() : nullptr; p; p = p->parentWidget())
        if (auto* area = qobject_cast<QAbstractScrollArea*>(p)) return area;
    return nullptr;
}

// A wrapped label that measures its height once per width. A phase toggle shows and hides
// tiles, and the list's relayout asks every shown tile for its height again: measuring the
// wrapped names and rule lines anew was most of a toggle's cost. Texts never change here.
class MeasuredLabel : public QLabel {
public:
    explicit MeasuredLabel(QWidget* parent) : QLabel(parent) {}
    // A width asked before is answered from the kept pairs, and a new one is measured by QLabel
    // and added. The method is const, which is why the store is mutable.
    int heightForWidth(int width) const override {
        // Layouts ask for a few widths in turn (the row's, the minimum's); each is kept.
        for (const auto& [w, h] : measured_)
            if (w == width) return h;
        const int height = QLabel::heightForWidth(width);
        // Keeps at most eight widths: a ninth pushes out the one measured first, so dragging a
        // window's edge cannot make the list grow without end.
        if (measured_.size() >= 8) measured_.erase(measured_.begin());
        measured_.emplace_back(width, height);
        return height;
    }

protected:
    void changeEvent(QEvent* event) override {
        // Heights measured in the old font or style no longer hold. They are dropped before QLabel
        // handles the event, so a height asked for during that handling is measured anew. A new
        // text does not clear them.
        if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange) measured_.clear();
        QLabel::changeEvent(event);
    }

private:
    mutable std::vector<std::pair<int, int>> measured_;
};

}  // namespace

// A stratagem's name on the list-item colour (one of no known turn), named by the page's sheet.
class ListItemMeasuredLabel : public MeasuredLabel {
    Q_OBJECT
public:
    using MeasuredLabel::MeasuredLabel;
};

// Makes one chip for each phase found in the stratagems. The callback is called from a chip's
// click, not from setSelected.
StratagemPhaseFilter::StratagemPhaseFilter(const std::vector<Stratagem>& stratagems, const std::set<std::string>& selected,
                                           OnChanged onChanged, QWidget* parent)
    : QWidget(parent), onChanged_(std::move(onChanged)) {
    setObjectName(QStringLiteral("stratagemPhaseFilter"));
    const auto present = StratagemPhase::bucketsPresent(stratagems);
    if (present.size() < 2) {
        // With fewer than two phases there is nothing to choose between, so the widget takes no
        // height. The chip list stays empty, and setSelected and toggle then do nothing.
        setFixedHeight(0);
        return;
    }
    setContentsMargins(8, 0, 8, 4);
    auto* flow = new FlowLayout(this, 6, 6);
    flow->setContentsMargins(0, 0, 0, 0);
    for (const std::string& phase : present) {
        auto* chip = new PhaseChip(this);
        chip->setObjectName(QStringLiteral("phaseChip:") + toQString(phase));
        chip->setProperty("phaseChip", true);
        chip->setText(toQString(StratagemPhase::labelOf(phase)));
        chip->setCheckable(true);
        chip->setFocusPolicy(Qt::StrongFocus);
        chip->setCursor(Qt::PointingHandCursor);
        chip->setAccessibleName(chip->text());
        // Listens to clicked, not toggled: setChecked in setSelected emits only toggled, so
        // marking the chips from outside does not come back here as a new change.
        connect(chip, &QToolButton::clicked, this, [this, phase](bool checked) { changeKeepingPosition(phase, checked); });
        flow->addWidget(chip);
        chips_.emplace_back(phase, chip);
    }
    setSelected(selected);
}

// A new chip has no "bold" property yet, so the first call gives it a font even when it is not
// selected. Later calls touch the font only where the state differs.
void StratagemPhaseFilter::setSelected(const std::set<std::string>& selected) {
    for (auto& [phase, chip] : chips_) {
        const bool on = selected.count(phase) > 0;
        chip->setChecked(on);
        // A font set again relays the chips out; only a chip that changed gets one.
        if (chip->property("bold").isValid() && chip->property("bold").toBool() == on) continue;
        chip->setProperty("bold", on);
        TextStyle::apply(chip, 12, on ? QFont::Bold : QFont::Normal);
    }
}

// Goes through click(), which flips the chip and emits clicked, so a call from code takes the same
// path as the user's. A phase without a chip is ignored.
void StratagemPhaseFilter::toggle(const std::string& phase) {
    for (auto& [p, chip] : chips_)
        if (p == phase) chip->click();
}

// Changing the filter alters the height of the list, which can shift the page under the pointer.
// This keeps the chips where they were on screen, through the scroll anchor if there is one, else
// by correcting the scroll bar afterwards.
void StratagemPhaseFilter::changeKeepingPosition(const std::string& phase, bool selected) {
    if (auto* anchor = ScrollAnchorSliver::maybeOf(this)) {
        // Comes before the callback, since the position to hold is the one from before the rows
        // change.
        anchor->holdPosition(this);
        onChanged_(phase, selected);
        return;
    }
    // Without an anchor: move the nearest scroll area by as much as the chips moved.
    QPointer<QAbstractScrollArea> area = nearestScrollArea(this);
    const auto before = globalDy(this);
    onChanged_(phase, selected);
    if (!area || !before) return;
    // Both ends are held weakly, because the widget or the scroll area may be gone by the time the
    // timer fires.
    QPointer<StratagemPhaseFilter> self(this);
    const int old = *before;
    // Waits for the event loop, because hidden and shown rows move the layout only when its posted
    // requests are handled; read at once, the position would still be the old one.
    QTimer::singleShot(0, this, [self, area, old] {
        if (!self || !area) return;
        const auto now = globalDy(self);
        if (!now || *now == old) return;
        QScrollBar* bar = area->verticalScrollBar();
        // If the chips were at 300 and are now at 260, they moved up by 40. A bar at 500 goes to
        // 500 + 260 - 300 = 460, which brings the content down by 40 again. Near either end the
        // clamp lets the chips move by the rest.
        bar->setValue(std::clamp(bar->value() + *now - old, bar->minimum(), bar->maximum()));
    });
}

StratagemsWidget::StratagemsWidget(std::vector<Stratagem> stratagems, Cleaner clean, std::optional<QString> highlight, QWidget* parent)
    : QFrame(parent), stratagems_(std::move(stratagems)), clean_(std::move(clean)), highlight_(std::move(highlight)) {
    setObjectName(QStringLiteral("stratagemsWidget"));
    setProperty("referenceCardFrame", true);
    // An empty std::function throws when called, so a missing cleaner becomes one that returns the
    // text unchanged. rebuild uses it, so this must be settled first.
    if (!clean_) clean_ = [](std::string_view s) { return std::string(s); };
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    card_ = new ReferenceExpandTile(QStringLiteral("Stratagems"), true, QStringLiteral("stratagems_section"), this);
    auto* title = referenceui::plainLabel(QStringLiteral("Stratagems"), 16, QFont::Normal, AppColors::primaryText(), card_);
    card_->titleRow()->addWidget(title, 1);
    title->setAttribute(Qt::WA_TransparentForMouseEvents);
    // The list is only created here; rebuild puts it into the card's body, after the filter, so
    // that the chips stand above the tiles.
    list_ = new QWidget(card_);
    listLayout_ = new QVBoxLayout(list_);
    listLayout_->setContentsMargins(0, 0, 0, 0);
    listLayout_->setSpacing(0);
    layout->addWidget(card_);
    rebuild();
}

// The selected phases and the open states are kept, so the new list appears already filtered, and
// a stratagem whose id returns is open or closed as before.
void StratagemsWidget::setStratagems(std::vector<Stratagem> stratagems) {
    stratagems_ = std::move(stratagems);
    rebuild();
}

void StratagemsWidget::setPhase(const std::string& phase, bool selected) {
    if (selected)
        selected_.insert(phase);
    else
        selected_.erase(phase);
    applyFilter();
}

// Asks isHidden, the row's own flag, and not isVisible, so the tiles that pass the filter are
// returned even while the page itself is not on screen. They come in the sorted order of the rows.
std::vector<ReferenceExpandTile*> StratagemsWidget::tiles() const {
    std::vector<ReferenceExpandTile*> out;
    for (const auto& [index, w] : rows_)
        if (!w->isHidden())
            if (auto* tile = w->findChild<ReferenceExpandTile*>()) out.push_back(tile);
    return out;
}

void StratagemsWidget::rebuild() {
    // Runs on the first call only. The filter and the list join the body once, and later calls
    // just refill the list.
    if (!filter_) {
        filter_ = new StratagemPhaseFilter(stratagems_, selected_, [this](const std::string& phase, bool on) { setPhase(phase, on); }, card_);
        card_->body()->addWidget(filter_);
        card_->body()->addWidget(list_);
    }
    while (QLayoutItem* item = listLayout_->takeAt(0)) {
        if (QWidget* w = item->widget()) {
            // deleteLater destroys the row only when control is back in the event loop, so it is
            // hidden now to keep it from lying over the new rows. Deleting the layout item does
            // not delete its widget.
            w->hide();
            w->deleteLater();
        }
        delete item;
    }
    rows_.clear();
    // Every tile is built once per list, in the sorted order; the phase chips only show and hide
    // them, so a toggle costs no rebuild and each tile keeps its open state.
    const auto sorted = referenceelements::sortedStratagems(stratagems_);
    // Rows stand in sorted order but applyFilter works in input order, so each row remembers its
    // input index. If inputs 1 and 3 have the same id and name, the first of them takes 1 and
    // marks it used, and the second takes 3.
    std::vector<bool> used(stratagems_.size(), false);
    bool anchored = false;
    for (const Stratagem& s : sorted) {
        // The index of this stratagem in the input (ids may repeat; take the first unused).
        std::size_t index = 0;
        for (std::size_t i = 0; i < stratagems_.size(); ++i)
            if (!used[i] && stratagems_[i].id == s.id && stratagems_[i].name == s.name) {
                index = i;
                break;
            }
        used[index] = true;
        // The highlight is compared with the cleaned name, the same text the tile shows. Several
        // stratagems may match: all of them open at first, but only the first in sorted order
        // becomes the anchor.
        const bool highlighted = highlight_ && toQString(clean_(s.name)) == *highlight_;
        QWidget* row = tileFor(s, highlighted, highlighted && !anchored);
        anchored = anchored || highlighted;
        listLayout_->addWidget(row);
        rows_.emplace_back(index, row);
    }
    listLayout_->addSpacing(4);
    applyFilter();
}

// With no phase selected everything is shown. Otherwise a stratagem needs only one of the selected
// phases, so each further chip widens the list, and one that belongs to any phase stays in
// whatever is selected.
void StratagemsWidget::applyFilter() {
    filter_->setSelected(selected_);
    std::vector<bool> shown(stratagems_.size(), selected_.empty());
    if (!selected_.empty())
        for (std::size_t i = 0; i < stratagems_.size(); ++i) {
            const auto buckets = StratagemPhase::bucketsFor(stratagems_[i]);
            shown[i] = buckets.count(StratagemPhase::anyPhase) > 0 ||
                       std::any_of(selected_.begin(), selected_.end(), [&](const std::string& k) { return buckets.count(k) > 0; });
        }
    // One relayout and one repaint for the whole change, not one per tile shown or hidden.
    const bool updates = list_->updatesEnabled();
    list_->setUpdatesEnabled(false);
    // Equal values mean the row is in the wrong state: hidden (true) while it should be shown
    // (true), or not hidden (false) while it should not be shown (false). Rows already right are
    // left alone.
    for (const auto& [index, row] : rows_)
        if (row->isHidden() == shown[index]) row->setVisible(shown[index]);
    // Puts back the earlier value, not simply true, so that a caller who had turned updates off
    // still has them off.
    list_->setUpdatesEnabled(updates);
}

QWidget* StratagemsWidget::tileFor(const Stratagem& s, bool highlighted, bool anchor) {
    const QString id = toQString(s.id);
    // What was recorded wins over the highlight: a highlighted tile that the user has closed stays
    // closed after a rebuild. Stratagems with the same id share one record.
    const bool open = expanded_.contains(id) ? expanded_.value(id) : highlighted;
    auto* outer = new QWidget(list_);
    auto* margin = new QVBoxLayout(outer);
    margin->setContentsMargins(8, 4, 8, 4);
    auto* tile = new ReferenceExpandTile(toQString(clean_(s.name)), open, QStringLiteral("stratagem_") + id, outer);
    tile->setProperty("stratagemId", id);
    const QString key = lowerKey(s.key);
    // Folds every unknown or empty key into "other". It is set before the name label is made,
    // because the label's class and ink are chosen from it.
    tile->setProperty("turn", key == "opponentsturn" || key == "eitherplayer" || key == "yourturn" ? key : QStringLiteral("other"));
    auto* name = tile->property("turn").toString() == QLatin1String("other") ? new ListItemMeasuredLabel(tile) : new MeasuredLabel(tile);
    name->setTextFormat(Qt::PlainText);
    name->setText(toQString(clean_(s.name)));
    TextStyle::apply(name, 13, QFont::Bold);
    name->setObjectName(QStringLiteral("stratagemName"));
    name->setWordWrap(true);
    // A stratagem of no known turn sits on the light list-item colour.
    if (tile->property("turn").toString() == QLatin1String("other")) {
        name->setProperty("onListItem", true);
    } else {
        // On a turn's colour the name takes the ink that reads on that very colour.
        const QString turn = tile->property("turn").toString();
        // Only the turn is captured. The colours are read inside the function, so each run uses
        // the palette of that moment for both the fill and the ink.
        AppTheme::styleWith(name, [turn] {
            const QColor fill = turn == QLatin1String("yourturn")        ? AppColors::yourTurnStratagem()
                                : turn == QLatin1String("opponentsturn") ? AppColors::opponentTurnStratagem()
                                                                         : AppColors::eitherPlayerStratagem();
            return QStringLiteral("color: %1; background: transparent;").arg(AppTheme::css(AppTheme::readable(AppColors::primaryText(), fill)));
        });
    }
    tile->titleRow()->addWidget(name, 1);
    auto* cp = referenceTag(QString::number(s.cpCost) + QStringLiteral(" CP"), tile);
    cp->setObjectName(QStringLiteral("stratagemCp"));
    tile->titleRow()->addWidget(cp, 0, Qt::AlignVCenter);
    // Runs after the title row is filled, so that the labels just added are found too and a click
    // on them reaches the header below.
    for (QLabel* l : tile->header()->findChildren<QLabel*>()) l->setAttribute(Qt::WA_TransparentForMouseEvents);

    auto* panel = new ReferencePanelFrame(tile);
    panel->setProperty("referencePanel", true);
    auto* lines = new QVBoxLayout(panel);
    lines->setContentsMargins(12, 12, 12, 12);
    lines->setSpacing(0);
    // The label is rich text for the bold heading, so the heading and the cleaned text are both
    // escaped: a "<" in a rule becomes "&lt;" and is drawn as a plain sign. The property keeps the
    // same line without markup or escapes.
    auto line = [&](const QString& label, const std::string& text, bool gapAfter) {
        auto* l = new MeasuredLabel(panel);
        l->setObjectName(QStringLiteral("stratagemLine"));
        l->setTextFormat(Qt::RichText);
        l->setWordWrap(true);
        l->setText(QStringLiteral("<b>") + label.toHtmlEscaped() + QStringLiteral("</b>") + toQString(clean_(text)).toHtmlEscaped());
        l->setProperty("plainText", label + toQString(clean_(text)));
        TextStyle::apply(l, 14);
        lines->addWidget(l);
        if (gapAfter) lines->addSpacing(8);
    };
    if (!s.whenRules.empty()) line(QStringLiteral("When: "), s.whenRules, true);
    if (!s.targetRules.empty()) line(QStringLiteral("Target: "), s.targetRules, true);
    // A part without text makes no line. From here on the gap depends on what follows: an effect
    // with restrictions after it gets 8 pixels, while an effect that ends the panel gets none.
    if (!s.effectRules.empty()) line(QStringLiteral("Effect: "), s.effectRules, !s.restrictionRules.empty() || !s.secondaryEffect.empty());
    if (!s.secondaryEffect.empty())
        line(toQString(referenceelements::secondaryEffectLabel(s.secondaryEffectAdditionalCpCost)), s.secondaryEffect, !s.restrictionRules.empty());
    if (!s.restrictionRules.empty()) line(QStringLiteral("Restrictions: "), s.restrictionRules, false);
    auto* panelMargin = new QWidget(tile);
    auto* pm = new QVBoxLayout(panelMargin);
    pm->setContentsMargins(8, 8, 8, 8);
    panel->setParent(panelMargin);
    pm->addWidget(panel);
    tile->body()->addWidget(panelMargin);
    // Records the state on each change, by id and not by tile, so that tileFor can give it to the
    // tile that replaces this one. A tile nobody has touched has no record.
    connect(tile, &ReferenceExpandTile::expandedChanged, this, [this, id](bool isOpen) { expanded_.insert(id, isOpen); });
    margin->addWidget(tile);
    if (anchor) {
        // The reveal happens once in the life of the widget. An anchor tile made by a later
        // rebuild only takes the anchor's object name, so a change of data does not ask for the
        // reveal again.
        if (!revealed_) {
            revealed_ = true;
            referencehighlight::anchorAndReveal(tile);
        } else {
            tile->setObjectName(QString::fromLatin1(referencehighlight::anchorName));
        }
    }
    return outer;
}

}  // namespace tallyhorn

#include "stratagems_widget.moc"
