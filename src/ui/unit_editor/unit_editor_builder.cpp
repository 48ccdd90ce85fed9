/*
 * Draws the unit editor's page and keeps its widgets from one redraw to the next. UnitEditorModel
 * works out what to show; the build methods turn that into cards and option rows, each under a key
 * and a look text, and reclaim hands back the earlier widget when both match. redrawWhole goes
 * through the unit from the top, moving what it takes back from kept_ to keeping_ and dropping the
 * rest, while patchRows does the same for named rows. Clicks travel the other way: a row's
 * TileBinding is resolved against the unit as it stands, and the edit goes to the Host. A binding
 * carries the tree revision it was taken at, so option controls from before a change do nothing.
 */
#include "ui/unit_editor/unit_editor_builder.h"

#include "core/drumvale/profiles/dru_profile_order.h"
#include "core/edit/option_count_rules.h"
#include "core/gamedata/game_data_ids.h"
#include "core/gamedata/game_profiles.h"
#include "core/reference/edition_reference_source.h"
#include "core/roster/army_list.h"
#include "core/roster/installed_system_key.h"
#include "core/rules/cost_names.h"
#include "core/rules/cost_service.h"
#include "core/rules/force_unique_use.h"
#include "core/rules/profile_resolution.h"
#include "core/rules/rules_state.h"
#include "core/rules/unit_size_options.h"
#include "core/structure/detachments.h"
#include "core/structure/model_loadout_arrangement.h"
#include "core/util/log.h"
#include "ui/drumvale/kit/dru_term_tip.h"
#include "ui/drumvale/style/dru_style.h"
#include "ui/reference/game_term_description.h"
#include "ui/reference/keyword_chip.h"
#include "ui/theme/app_colors.h"
#include "ui/theme/app_icons.h"
#include "ui/theme/text_style.h"
#include "ui/unit_editor/option_tile.h"
#include "ui/unit_editor/profile_order.h"
#include "ui/unit_editor/subfaction_host_tiles.h"
#include "ui/unit_editor/unit_profile_blocks.h"
#include "ui/widgets/collapsible_card.h"
#include "ui/widgets/flow_layout.h"
#include "ui/widgets/generic_profile_list.h"
#include "ui/widgets/pending_layouts.h"

#include <QtCore/QTimer>
#include <QtGui/QKeyEvent>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QRadioButton>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QVBoxLayout>

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <utility>

namespace tallyhorn {

using namespace unit_editor_paths;

namespace {

QString q(std::string_view s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }

// An empty part matches nothing here, although find would report it at position 0. The terms
// compared can come from a game profile, and an empty one would otherwise mark every parent or
// group name as a match.
bool contains(std::string_view text, std::string_view part) { return !part.empty() && text.find(part) != std::string_view::npos; }

QLabel* smallLabel(const QString& text, const QColor& color, QWidget* parent, const QString& name) {
    auto* label = new QLabel(text, parent);
    label->setObjectName(name);
    label->setWordWrap(true);
    TextStyle::apply(label, 12);
    label->setStyleSheet(QStringLiteral("color: %1;").arg(color.name()));
    return label;
}

// The icon of the set that stands for a button's glyph, empty when it has none.
QString iconFor(const QString& glyph) {
    // The minus is the character U+2212, not the ASCII hyphen. A button made with a plain "-"
    // would find no icon here and would show its text alone.
    if (glyph == QStringLiteral("\u2212")) return QStringLiteral("minus");
    if (glyph == QStringLiteral("+")) return QStringLiteral("plus");
    if (glyph == QStringLiteral("\u2190")) return QStringLiteral("arrow-left");
    if (glyph == QStringLiteral("reference")) return QStringLiteral("book-open-variant");
    return {};
}

// An option's control whose click shows in the frame that shows what the click changed: a Qt
// button repaints itself at once on press and again on release, two frames of their own before
// the edit's, each painting the window down to the control. Its pressed look is drawn only for a
// press held longer than a click: a press and its release handled on two turns of the event loop
// (as a real window's input often is) would paint a frame between them.
template <class Button>
class OneFrameButton : public Button {
public:
    using Button::Button;

protected:
    // Handling the press can run slots that delete the button, so the guarded pointer is tested
    // before the button is touched again. No paint is asked for at this point: the pressed look is
    // left to the timer in showPressedWhenHeld.
    void mousePressEvent(QMouseEvent* event) override {
        const QPointer<QWidget> self(this);
        withoutPaints([&] { Button::mousePressEvent(event); }, false);
        if (self && this->isDown()) showPressedWhenHeld();
    }
    // The click is emitted inside the base handler, so the edit it starts runs while repaints are
    // off. The paint asked for afterwards shows the released button together with whatever the
    // edit changed.
    void mouseReleaseEvent(QMouseEvent* event) override {
        withoutPaints([&] { Button::mouseReleaseEvent(event); }, true);
    }
    // Space presses and releases the control as the pointer does, with the same immediate
    // repaints.
    void keyPressEvent(QKeyEvent* event) override {
        // Keys other than Space, and the repeats a held Space produces, go to the base class as
        // they are. Only the first press and the final release of Space are treated like a
        // pointer's press and release.
        if (event->key() != Qt::Key_Space || event->isAutoRepeat()) return Button::keyPressEvent(event);
        const QPointer<QWidget> self(this);
        withoutPaints([&] { Button::keyPressEvent(event); }, false);
        if (self && this->isDown()) showPressedWhenHeld();
    }
    void keyReleaseEvent(QKeyEvent* event) override {
        if (event->key() != Qt::Key_Space || event->isAutoRepeat()) return Button::keyReleaseEvent(event);
        withoutPaints([&] { Button::keyReleaseEvent(event); }, true);
    }

private:
    static constexpr std::chrono::milliseconds kHeldPress{150};

    void showPressedWhenHeld() {
        // A release does not cancel the timer; the test of isDown does that job. A click released
        // after 80 ms finds the button up at 150 ms and paints nothing extra, while a press still
        // held then gets its pressed look. With the button as context, the timer is dropped if the
        // button is destroyed first.
        QTimer::singleShot(kHeldPress, this, [this] {
            if (this->isDown()) this->update();
        });
    }

    // Handles the event with the control's immediate repaints off; when `paint`, it asks for its
    // paint in the coming frame.
    template <class Handle>
    void withoutPaints(Handle&& handle, bool paint) {
        const QPointer<QWidget> self(this);
        // Updates may already be off, through the button itself or a parent. The attribute is then
        // left alone, because clearing it at the end would switch on updates that someone else had
        // turned off.
        if (!this->updatesEnabled()) {
            handle();
            return;
        }
        // A widget whose updates are off is not repainted at once.
        this->setAttribute(Qt::WA_UpdatesDisabled, true);
        handle();
        // The handler may have deleted the button, for example when its click led to a redraw.
        // Nothing of the object may be used after that.
        if (!self) return;
        // The attribute is cleared directly rather than through setUpdatesEnabled(true), which
        // asks for a repaint of its own. After a press that would bring back the extra frame this
        // class avoids, so the paint flag alone decides.
        this->setAttribute(Qt::WA_UpdatesDisabled, false);
        if (paint) this->update();
    }
};

}  // namespace

// The text also selects the icon through iconFor. With optionControl set, the button holds back
// its immediate repaints, which suits controls whose click redraws the row; without it, as for
// association and reference buttons, a plain QToolButton is made.
QToolButton* UnitEditorBuilder::roundButton(const QString& text, const QString& name, QWidget* parent, bool optionControl) {
    auto* b = optionControl ? new OneFrameButton<QToolButton>(parent) : new QToolButton(parent);
    b->setObjectName(name);
    b->setText(text);
    b->setIconSize(QSize(22, 22));
    if (const QString icon = iconFor(text); !icon.isEmpty())
        AppIcons::attach(b, icon, [] { return AppColors::primaryText(); }, text == QStringLiteral("reference") ? QStringLiteral("Ref") : text);
    b->setMinimumSize(32, 32);
    b->setAutoRaise(true);
    b->setCursor(Qt::PointingHandCursor);
    return b;
}

namespace {

// What tests and tools read off a tile: where it stands in the roster and what it offers.
void describeTile(QWidget* tile, const SelectionEntry& entry, const Selection& parent, const Selection* existing,
                  const std::string& groupPath) {
    // placeOptionRow calls this for a new row and again when a kept row's state text changed, so
    // the properties follow the row. An option that is not chosen gets an empty existingId.
    tile->setProperty("optionId", q(entry.id));
    tile->setProperty("entryType", q(entry.type));
    tile->setProperty("parentId", q(parent.id));
    tile->setProperty("existingId", existing ? q(existing->id) : QString());
    tile->setProperty("groupPath", q(groupPath));
}

QWidget* spacer(QWidget* parent) {
    auto* w = new QWidget(parent);
    w->setObjectName(QStringLiteral("entrySpacer"));
    w->setFixedHeight(4);
    return w;
}

}  // namespace

// The key is used in two places: in expanded_ for the card's open state and, after the prefix
// "header|", in kept_ for the card itself. patchRows finds the card through this same method, so
// both uses follow a change made here.
QString UnitEditorBuilder::headerKey(const Selection& unit) { return q(unit.entryId + "_" + unit.id + "_" + unit.id); }

// Finds what a control acts on, as the unit is at the click. It fails for an outdated row, a
// parent that is gone, or a chosen selection that was named but is gone. A reference to nothing is
// no failure: an option not yet chosen gives true with existing null, and the edit is then made on
// the parent alone.
bool UnitEditorBuilder::controlTargets(int builtAt, const SelectionRef& parentRef, const SelectionRef& existingRef,
                                         Selection*& parent, Selection*& existing) const {
    parent = existing = nullptr;
    if (!builtForCurrentTree(builtAt)) return false;
    parent = resolve(parentRef);
    existing = resolve(existingRef);
    return parent && (existingRef.isNone() || existing);
}

bool UnitEditorBuilder::builtForCurrentTree(int builtAt) const {
    // The revisions must be equal, not merely close. Between an edit and the redraw that follows
    // it, a second click on an old row ends here instead of being applied to a tree the row was
    // not drawn from.
    if (builtAt == host_.treeRevision()) return true;
    Log::debug("EditSelectionScreen: ignoring a control built before the last change of the list");
    return false;
}

// Makes a reference that can outlast changes of the tree. A selection with an id is remembered by
// that id and looked up again later; one without an id cannot be looked up, so its address is
// kept. That address must stay valid as long as the row may use it, which is why placeholderFor
// reuses its objects.
UnitEditorBuilder::SelectionRef UnitEditorBuilder::refTo(const Selection* selection) {
    if (!selection) return {};
    // Placeholders live in this screen's own (mutable) store.
    if (selection->id.empty()) return {std::string(), const_cast<Selection*>(selection)};
    return {selection->id, nullptr};
}

Selection* UnitEditorBuilder::resolve(const SelectionRef& ref) const {
    if (ref.placeholder) return ref.placeholder;
    if (ref.id.empty()) return nullptr;
    Selection* top = host_.unit();
    Selection* found = top ? UnitEditorModel::findById(*top, ref.id) : nullptr;
    if (!found) Log::debug(fmt::format("EditSelectionScreen: selection {} is no longer in the unit", ref.id));
    return found;
}

// What a row's controls act on. A kept row's binding takes the values of each redraw that keeps

struct UnitEditorBuilder::TileBinding {
    int built = 0;          // the tree revision the values were taken at
    QString key;            // the row's key, the prefix of its blocks' keys
    SelectionEntry entry;   // the option (or the group's entry for group rows)
    SelectionEntryGroup group;  // group rows: the group
    SelectionRef parent, existing, shown;
    std::optional<std::string> linkId;
    std::string groupPath;
    bool detachment = false;    // the option stands under a detachment
    // What a patch builds the row again from: where it comes from, and what its builder was given.
    RowOrigin origin;
    // Guarded, because the box a row was built into can be deleted while the binding still exists.
    // patchRows refuses the whole patch when it finds this null.
    QPointer<QWidget> into;
    // Entry of a group: the options as the group listed them, this one's place among them, and
    // the group.
    std::shared_ptr<const std::vector<OptionRecord>> records;
    // The index is valid for the list in records, which is shared and constant. A patch can
    // therefore read the same option again after the group's own content has been worked out anew.
    std::size_t recordAt = 0;
    std::shared_ptr<const SelectionEntryGroup> groupOf;
    bool singleChoice = false, severalChoice = false;
    std::string parentGroupName;  // group: the group path above it
    bool association = false;     // its option is itself a per-model upgrade: no upgrade rows under it
    bool readsOtherUnits = false; // an option an army takes once: it names the other unit holding it
};

Selection& UnitEditorBuilder::placeholderFor(const QString& key) {
    const Selection& none = UnitOptionEdits::placeholder();
    if (auto it = placeholders_.find(key); it != placeholders_.end()) return *it->second;
    std::unique_ptr<Selection> stand;
    if (auto it = unclaimedPlaceholders_.find(key); it != unclaimedPlaceholders_.end()) {
        stand = std::move(it->second);
        unclaimedPlaceholders_.erase(it);
        // The same address for the kept row, as the options' rules first made it.
        *stand = Selection(none.id, none.name, none.entryId, none.number);
    } else {
        stand = std::make_unique<Selection>(none.id, none.name, none.entryId, none.number);
    }
    return *placeholders_.emplace(key, std::move(stand)).first->second;
}

QString UnitEditorBuilder::uniqueKey(const QString& key) const {
    // During a redraw kept_ still holds the last round's rows, which are there to be claimed
    // again, so a key counts as taken only once this round has used it. Checking kept_ then would
    // give every returning row a new key and rebuild it.
    const QHash<QString, Kept>& taken = redrawing_ ? keeping_ : kept_;
    const auto free = [&](const QString& k) {
        const auto it = taken.find(k);
        return it == taken.end() || !it->widget;
    };
    // The first user of a key gets it plain, the second gets "#2" and the third "#3". An entry
    // whose widget has been deleted counts as free.
    if (free(key)) return key;
    for (int n = 2;; ++n)
        if (const QString next = key + QLatin1Char('#') + QString::number(n); free(next)) return next;
}

namespace {

// A widget no redraw shows any more: out of its parent at once (so nothing finds it there), and
// deleted later, as it may hold the control whose click led here.
void letGo(QWidget* w) {
    w->hide();
    w->setParent(nullptr);
    w->deleteLater();
}

}  // namespace

// Hands back the widget shown before under this key, or null when the caller must build one. The
// look must match too: it covers what the caller does not set in place, so a difference there
// means a new widget. Moving the entry to keeping_ lets it be claimed once per redraw and saves it
// from the clean-up at the end.
QWidget* UnitEditorBuilder::reclaim(const QString& key, const QString& look, const TileBinding* fresh) {
    // Only a redraw takes widgets back: content built on opening a row is new.
    if (!redrawing_) return nullptr;
    const auto it = kept_.find(key);
    if (it == kept_.end() || !it->widget || it->look != look) return nullptr;
    Kept kept = *it;
    kept_.erase(it);
    // The values are written into the existing binding instead of swapping the pointer. The
    // lambdas connected when the row was made share that object, so they act on the new selections
    // and revision without being connected again.
    if (fresh && kept.binding) *kept.binding = *fresh;
    // The layout it goes into moves it, when it goes elsewhere than before.
    keeping_.insert(key, kept);
    return kept.widget;
}

// Registers a new widget so that a later redraw can find it. In a redraw it joins the rows of this
// round; content built when the user opens a row goes straight into kept_, as no round is under
// way. A null widget is ignored.
void UnitEditorBuilder::keep(const QString& key, const QString& look, QWidget* widget, std::shared_ptr<TileBinding> binding) {
    if (!widget) return;
    (redrawing_ ? keeping_ : kept_).insert(key, Kept{widget, look, std::move(binding)});
}

// Makes the layout hold exactly these widgets in this order, plus a stretch at the end when asked.
// A layout that already matches is not touched, which spares a new layout pass. Otherwise it is
// emptied and filled again; taking an item out does not delete its widget, so the ones still
// wanted keep their state.
void UnitEditorBuilder::relayout(QVBoxLayout* layout, const std::vector<QWidget*>& widgets, bool stretch) {
    std::vector<QWidget*> held;
    bool stretched = false;
    for (int i = 0; i < layout->count(); ++i) {
        QLayoutItem* item = layout->itemAt(i);
        // Each item that is not a widget sets the flag anew, and only the last position can make
        // it true. A spacer anywhere else therefore does not pass for the closing stretch.
        if (QWidget* w = item->widget()) held.push_back(w);
        else stretched = item->spacerItem() != nullptr && i == layout->count() - 1;
    }
    if (held != widgets || stretched != stretch) {
        while (QLayoutItem* item = layout->takeAt(0)) {
            // A widget no longer wanted here is noted, not released, because another layout may
            // take it later in the same redraw. endRedraw decides once every layout has been
            // filled.
            if (QWidget* w = item->widget(); w && std::find(widgets.begin(), widgets.end(), w) == widgets.end()) dropped_.push_back(w);
            delete item;
        }
        for (QWidget* w : widgets) layout->addWidget(w);
        if (stretch) layout->addStretch(1);
    }
    for (QWidget* w : widgets) {
        placed_.insert(w);
        // Shown now, not on the layout's later turn: no frame shows the row missing.
        showWithParent(w);
    }
    // Outside a redraw, such as when a row is opened, no other layout is waiting for these
    // widgets, so they can go at once.
    if (!redrawing_) {
        for (const QPointer<QWidget>& w : dropped_)
            if (w) letGo(w);
        dropped_.clear();
    }
}

UnitEditorBuilder::UnitEditorBuilder(Host& host, QWidget* owner) : host_(host), owner_(owner) {}
UnitEditorBuilder::~UnitEditorBuilder() = default;

// Without a list the lookup is made with an empty system id, so callers get a profile in either
// case and need no test of their own.
GameProfile UnitEditorBuilder::gameProfile() const {
    const auto list = host_.currentList();
    return GameProfiles::forSystemId(list ? list->gameSystemId : std::string());
}

std::optional<std::string> UnitEditorBuilder::gameSystemId() const {
    const auto list = host_.currentList();
    if (!list) return std::nullopt;
    // The installed folder: the game's own reference (terms, keywords) is read from it.
    return installedSystemKey(*list);
}

bool UnitEditorBuilder::is11e() const {
    const auto list = host_.currentList();
    return list && EditionUtils::editionFor(list->gameSystemId).isEleventh();
}

bool UnitEditorBuilder::isDetachmentScreen() const {
    Selection* s = host_.unit();
    return s && UnitEditorModel::isDetachmentName(host_.rulesState().getSharedEntryForSelection(*s).name);
}

// Reads the unit's association slots for the rows under its models. redrawWhole calls it before
// building, because buildAssociationRows works from slots_; patchRows does not call it and uses
// the slots as they are. A missing unit, or one without an id, leaves no slots behind from an
// earlier unit.
void UnitEditorBuilder::refreshAssociationSlots() {
    Selection* s = host_.unit();
    if (!s || s->id.empty()) {
        slots_.clear();
        return;
    }
    AssociationService associations(host_.rulesState());
    slots_ = associations.slotsForUnit(*s);
    if (!slots_.empty()) associations.reconcileUnit(*s, slots_);
}

// Releases the widgets that were taken out and not put anywhere else. The test against placed_
// matters for a row that moved: its old layout lists it as dropped while its new layout lists it
// as placed, and it must survive.
void UnitEditorBuilder::endRedraw() {
    for (const QPointer<QWidget>& w : dropped_)
        if (w && !placed_.contains(w)) letGo(w);
    dropped_.clear();
    placed_.clear();
}

void UnitEditorBuilder::redrawWhole(QScrollArea* scroll, bool fresh) {
    rowsShown_ = rowsTouched_ = rowsMade_ = rowsPatched_ = 0;
    patchedRows_.clear();
    lastRedrawPatched_ = false;
    if (fresh && page_) {
        // Colours and sizes changed: nothing drawn before is kept.
        kept_.clear();
        // takeWidget gives ownership back to the caller, so the page has to be deleted here. It is
        // deleted later because the call may come from a control that sits on it.
        if (QWidget* old = scroll->takeWidget()) {
            old->hide();
            old->deleteLater();
        }
        page_ = nullptr;
        column_ = nullptr;
    }
    if (!page_) {
        auto* page = new QWidget();
        page->setObjectName(QStringLiteral("editSelectionPage"));
        page->setStyleSheet(OptionTile::pageStyleSheet());
        auto* centre = new QHBoxLayout(page);
        centre->setContentsMargins(16, 16, 16, 16);
        auto* bodyWidget = new QWidget(page);
        bodyWidget->setObjectName(QStringLiteral("editSelectionColumn"));
        bodyWidget->setMaximumWidth(960);
        bodyWidget->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
        centre->addStretch(1);
        // The column takes nearly all the width until it reaches its maximum of 960, and the two
        // stretches then share the rest. In a page 800 wide, 768 remain inside the margins and the
        // column gets about 766; at 1200, 1168 remain and each side gets 104.
        centre->addWidget(bodyWidget, 1000);
        centre->addStretch(1);
        auto* column = new QVBoxLayout(bodyWidget);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(6);
        page_ = page;
        column_ = bodyWidget;
        scroll->setWidget(page);
    }
    // The stand-ins and the edit helper that rows let go of this time outlive them by one redraw.
    previousPlaceholders_ = std::move(unclaimedPlaceholders_);
    unclaimedPlaceholders_ = std::move(placeholders_);
    placeholders_.clear();
    previousEdits_ = std::move(edits_);
    // While this is set, reclaim gives widgets back, keep and uniqueKey work on keeping_, and
    // relayout defers its releases. It has to be cleared before kept_ is replaced.
    redrawing_ = true;
    keeping_.clear();
    placed_.clear();

    std::vector<QWidget*> shown;
    refreshAssociationSlots();
    Selection* selected = host_.unit();
    const auto list = host_.currentList();
    // Without a unit or a list nothing is built. The layout is then filled with no widgets, and
    // everything shown before is dropped by the same steps as in any other redraw.
    if (selected && list) {
        RulesState& state = host_.rulesState();
        // The builder's own rules change only stand-ins (options under an option not chosen);
        // changes of the list are edits applied through the session.
        edits_ = std::make_unique<UnitOptionEdits>(state, *selected, UnitOptionEdits::HandOff());
        const SelectionEntry entry = state.getSharedEntryForSelection(*selected);
        const GameProfile profile = gameProfile();
        const auto part = SubfactionHostTiles::partFor(*selected, profile);
        if (part == SubfactionHostPart::faction) {
            // This page is not passed to keep, so each whole redraw makes a new one and relayout
            // drops the one before it.
            shown.push_back(new SubfactionHostFactionDetails(*list, *selected, column_));
        } else {
            // The subfaction part of a host is shown without a header card, as are entries the
            // model calls headerless. Their option list follows directly.
            if (part != SubfactionHostPart::subfaction && !UnitEditorModel::isHeaderless(entry.name))
                shown.push_back(buildHeaderCard(*selected, entry, column_));
            shown.push_back(buildSelectionsEntries(entry, *selected, std::string(), column_, QStringLiteral("unit|") + q(selected->id)));
        }
    }
    // The stretch at the end takes the spare height, so a short unit stays at the top of the page
    // instead of being spread over it.
    relayout(static_cast<QVBoxLayout*>(column_->layout()), shown, true);

    // What this redraw did not take back goes.
    redrawing_ = false;
    // What is still in kept_ was not claimed this round. It joins the dropped widgets before
    // endRedraw runs, so that one place releases both kinds.
    for (const Kept& left : std::as_const(kept_))
        if (left.widget) dropped_.push_back(left.widget);
    endRedraw();
    kept_ = std::move(keeping_);
    keeping_.clear();
}

// Describes the rows on screen so that the model can decide which of them an edit concerns. The
// two lists run in parallel: the row at index i has its key at keys[i]. Cards, spacers and boxes
// have no binding and are passed over, as are entries whose widget is gone.
std::vector<UnitEditorModel::ShownRow> UnitEditorBuilder::shownRows(std::vector<QString>& keys) const {
    std::vector<UnitEditorModel::ShownRow> out;
    keys.clear();
    for (auto it = kept_.cbegin(); it != kept_.cend(); ++it) {
        const TileBinding* b = it->binding.get();
        if (!it->widget || !b || b->origin.kind == RowKind::other) continue;
        const auto* tile = qobject_cast<const OptionTile*>(it->widget.data());
        UnitEditorModel::ShownRow row;
        row.kind = b->origin.kind;
        if (!b->parent.placeholder) row.parentId = b->parent.id;
        row.matchId = b->origin.matchId;
        row.linkTarget = b->origin.linkTarget;
        row.entryId = b->entry.id.view();
        row.existingId = b->existing.id;
        row.groupPath = b->groupPath;
        row.groupId = b->group.id.view();
        row.tile = tile != nullptr;
        row.open = tile && tile->isOpen();
        // The mark comes from uniqueKey, which adds "#2" and so on to repeated keys. Such a row
        // cannot be rebuilt alone under its own key, because with no other row claimed yet
        // uniqueKey would give it the plain one.
        row.keyedApart = it.key().contains(QLatin1Char('#'));
        out.push_back(std::move(row));
        keys.push_back(it.key());
    }
    return out;
}

// Rebuilds the header and the named rows in place and leaves the rest of the page alone. It
// returns false, before anything is changed, when the unit, a row's parent or a row's box can no
// longer be found. The keys must belong to kept rows with a binding, as those from shownRows and
// rowsReadingOtherUnits do.
bool UnitEditorBuilder::patchRows(const std::vector<QString>& rows) {
    Selection* top = host_.unit();
    if (!top || !column_) return false;
    // Every row is built again from its parent as it stands now.
    for (const QString& key : rows) {
        const TileBinding& b = *kept_.value(key).binding;
        if (!resolve(b.parent) || !b.into) return false;
    }
    const SelectionEntry& entry = host_.rulesState().getSharedEntryForSelection(*top);
    QWidget* header = nullptr;
    // A unit that calls for a header but has none kept cannot be patched. This also covers the
    // subfaction part of a host, which redrawWhole shows without its card.
    if (!UnitEditorModel::isHeaderless(entry.name) && !(header = kept_.value(QStringLiteral("header|") + headerKey(*top)).widget)) return false;

    rowsTouched_ = rowsMade_ = rowsPatched_ = 0;
    patchedRows_.clear();
    lastRedrawPatched_ = true;
    redrawing_ = true;
    keeping_.clear();
    placed_.clear();
    // The widget a row's builder gave takes the place of the one shown before.
    const auto place = [&](QWidget* before, QWidget* after) {
        // A reclaimed row comes back as the same widget and already stands in its place, so there
        // is nothing to exchange.
        if (!after || after == before || !before) return;
        if (QWidget* holder = before->parentWidget(); holder && holder->layout()) {
            // replaceWidget returns the layout item of the old widget and leaves it to the caller
            // to delete. The old widget itself stays alive and is noted as dropped below.
            delete holder->layout()->replaceWidget(before, after);
            showWithParent(after);
        }
        dropped_.push_back(before);
    };
    // The builders count each row they go through, also those that are already on the page. With
    // 40 rows shown, patching 3 options would leave the count at 43 or more, so the old number is
    // put back at the end.
    const int shownBefore = rowsShown_;
    // The header: the unit's cost and profiles.
    if (header) {
        const SelectionEntry unitEntry = entry;
        place(header, buildHeaderCard(*top, unitEntry, column_));
    }
    for (const QString& key : rows) {
        const Kept kept = kept_.value(key);
        // A row named here may already have been rebuilt as part of a row before it, when that one
        // refreshed its open content. Its key has then moved from kept_ to keeping_, the lookup
        // gives an empty entry, and the row is not built twice.
        if (!kept.widget || !kept.binding) continue;
        // This has to be a copy. The builders are given references into it, and reclaim overwrites
        // the row's own binding while they are still at work.
        const TileBinding b = *kept.binding;
        Selection* parent = resolve(b.parent);
        if (!parent || !b.into) continue;
        QWidget* after = nullptr;
        switch (b.origin.kind) {
            case RowKind::option:
                // The chosen selection is looked up again rather than taken from the binding,
                // since the edit that caused the patch may have added or removed it. The origin
                // tells which lookup to use: by id for a direct option, by id and link target for
                // one behind a link.
                after = buildSelectionTile(b.entry, UnitEditorModel::chosenChild(*parent, b.origin.matchId), *parent, b.groupPath, std::nullopt, b.into,
                                           b.origin);
                break;
            case RowKind::linkOption:
                after = buildSelectionTile(b.entry, UnitEditorModel::chosenThroughLink(*parent, b.origin.matchId, b.origin.linkTarget), *parent,
                                           b.groupPath, b.linkId, b.into, b.origin);
                break;
            case RowKind::groupEntry:
                // The option is built from the group's shared records, with the single or several
                // choice worked out when the group was last filled. The group itself is not read
                // again for this.
                if (b.records && b.groupOf && b.recordAt < b.records->size())
                    after = buildEntryTile((*b.records)[b.recordAt], *b.groupOf, *parent, b.groupPath, b.singleChoice, b.severalChoice,
                                           b.into, b.records, b.recordAt, b.groupOf);
                break;
            case RowKind::group: {
                // Its count alone: its entries are rows of their own, patched when named.
                auto* tile = qobject_cast<OptionTile*>(kept.widget.data());
                const QString countText = QString::number(UnitEditorModel::groupCount(*parent, b.groupPath));
                // The text must be put together exactly as in buildSelectionGroupTile. If the two
                // differed, the next whole redraw would take an unchanged group for a changed one.
                const QString rowState = q(b.groupPath + '\x1f' + parent->id) + QLatin1Char('\x1f') + countText;
                ++rowsPatched_;
                if (lastRedrawPatched_) patchedRows_.emplace_back(tile);
                if (tile && tile->property("rowState").toString() != rowState) {
                    ++rowsTouched_;
                    tile->setProperty("rowState", rowState);
                    if (auto* count = tile->findChild<QLabel*>(QStringLiteral("groupCount")); count && count->text() != countText)
                        count->setText(countText);
                }
                break;
            }
            case RowKind::other: break;
        }
        place(kept.widget, after);
    }
    // The per-model upgrade rows and the loadout table under each model's row read the whole
    // unit (the upgrades' holders, the other models, the stack's own choices): those of the rows
    // not gone through above follow it, and a row whose rows below changed counts as gone through.
    for (auto it = kept_.cbegin(); it != kept_.cend(); ++it) {
        const TileBinding* b = it->binding.get();
        auto* tile = qobject_cast<OptionTile*>(it->widget.data());
        // Left out are rows rebuilt above, rows that were named, and rows hidden in a closed row.
        // Only entries of type "model" carry anything below them that depends on the rest of the
        // unit.
        if (!b || !tile || b->entry.type != "model" || keeping_.contains(it.key()) ||
            std::find(rows.begin(), rows.end(), it.key()) != rows.end() || !tile->isVisibleTo(column_))
            continue;
        Selection* shown = resolve(b->shown);
        // fillBelow tells whether anything changed, so a model whose upgrade rows and table stayed
        // the same is not counted as patched.
        if (!shown || !fillBelow(tile, b->entry, b->association, *shown)) continue;
        ++rowsPatched_;
        ++rowsTouched_;
        patchedRows_.emplace_back(tile);
    }
    // From here the patch is over: the rows it rebuilt go back among the untouched ones under
    // their keys, and the dropped widgets are released after that.
    redrawing_ = false;
    // The rows it went through take their places among those it left as they were.
    for (auto it = keeping_.cbegin(); it != keeping_.cend(); ++it) kept_.insert(it.key(), it.value());
    keeping_.clear();
    endRedraw();
    // The rows left as they were see the tree as it is now: nothing they act on changed.
    for (const Kept& k : std::as_const(kept_))
        if (k.binding) k.binding->built = host_.treeRevision();
    // A row made anew took the place of the one it stands for.
    rowsShown_ = shownBefore;
    return true;
}

// ---- Header, notes, profiles, rules, keywords --------------------------------------------------

QWidget* UnitEditorBuilder::buildHeaderCard(Selection& unit, const SelectionEntry& entry, QWidget* parent) {
    // The card's key is the prefix of the keys of its profile, rules, keyword and notes blocks.
    // Each block is reclaimed on its own, so a changed keyword rebuilds that block while the card
    // and the others stay.
    const QString key = headerKey(unit);
    const QString rowKey = uniqueKey(QStringLiteral("header|") + key);
    const auto list = host_.currentList();
    const QString cost = list ? q(UnitEditorModel::unitCostText(host_.rulesState(), unit, *list)) : QString();
    // The look holds whether there is a cost, not the cost itself. A change from one cost to
    // another keeps the card and sets the chip's text, whereas a cost that appears or disappears
    // makes a new card, since the chip is added when the card is built.
    const QString look = q(unit.name) + QStringLiteral("|cost:") + QString::number(!cost.isEmpty());
    auto* card = qobject_cast<CollapsibleCard*>(reclaim(rowKey, look));
    if (card) {
        if (auto* chip = card->findChild<QLabel*>(QStringLiteral("costChip")); chip && chip->text() != cost) chip->setText(cost);
    } else {
        card = new CollapsibleCard(q(unit.name), expanded_.contains(key), parent);
        card->setObjectName(QStringLiteral("unitHeaderCard"));
        // Made in the header's row, where it stays: no restyle as it is put in.
        if (!cost.isEmpty()) card->addHeaderWidget(makeCostChip(cost, card->headerButton()->parentWidget()));
        // The open state lives in expanded_ rather than in the card, so a card built anew for the
        // same unit opens as the user left it. The owner as context ends the connection together
        // with the screen.
        QObject::connect(card, &CollapsibleCard::expandedChanged, owner_, [this, key](bool open) {
            if (open) expanded_.insert(key);
            else expanded_.remove(key);
        });
        keep(rowKey, look, card);
    }
    std::vector<QWidget*> blocks;
    if (!entry.profiles.empty())
        if (QWidget* p = buildProfile(entry.profiles, entry, unit, card, rowKey)) blocks.push_back(p);
    if (QWidget* r = buildRules(entry.rules, contains(entry.name, "Detachment"), card, rowKey)) blocks.push_back(r);
    if (QWidget* k = buildCategoryLinks(entry.categoryLinks, entry.type, unit, card, rowKey)) blocks.push_back(k);
    if (QWidget* n = buildNotes(unit, card, rowKey)) blocks.push_back(n);
    relayout(card->body(), blocks);
    return card;
}

// The full text of the notes is the look, so an edit of them makes a new card, closed at first.
// Without notes the method returns null and the card shown before is dropped with the other
// unclaimed widgets.
QWidget* UnitEditorBuilder::buildNotes(const Selection& selection, QWidget* parent, const QString& key) {
    if (!selection.notes || selection.notes->empty()) return nullptr;
    const QString look = q(*selection.notes);
    if (QWidget* kept = reclaim(key + QStringLiteral("|notes"), look)) return kept;
    auto* card = new CollapsibleCard(QStringLiteral("Notes"), false, parent);
    card->setObjectName(QStringLiteral("notesCard"));
    auto* text = new QLabel(q(*selection.notes), card);
    text->setObjectName(QStringLiteral("notesText"));
    text->setWordWrap(true);
    text->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    TextStyle::apply(text, 14);
    card->body()->addWidget(text);
    keep(key + QStringLiteral("|notes"), look, card);
    return card;
}

namespace {

// Everything of the profiles a block draws, so that a block showing the same is kept.
QString profilesLook(const std::vector<Profile>& profiles) {
    // Control characters separate the fields so that text cannot slide from one into the next: the
    // name "AB" with type "C" gives a different result from "A" with "BC". A profile field that a
    // block starts to draw must be added here, or a kept block would go on showing the old value.
    std::string out;
    for (const auto& p : profiles) {
        out += "\x1e" + p.id + '\x1f' + p.name + '\x1f' + p.typeId + '\x1f' + p.typeName + (p.hidden ? "\x1fh" : "\x1fv") +
               (p.isModified ? "\x1fm" : "\x1fu");
        for (const auto& c : p.characteristics) {
            out += '\x1d' + c.name + '\x1f' + c.typeId + '\x1f' + c.value + (c.isModified ? "\x1fm" : "\x1fu");
            for (const auto& t : c.modifiedTokens) out += '\x1c' + t;
        }
    }
    return q(out);
}

}  // namespace

QWidget* UnitEditorBuilder::buildProfile(const SharedList<Profile>& profiles, const SelectionEntry& entry, const Selection& shown,
                                           QWidget* parent, const QString& key) {
    std::vector<Profile> copies = UnitEditorModel::shownProfiles(host_.rulesState(), profiles, entry, shown, host_.unit());
    if (copies.empty()) return nullptr;
    bool ownFound = false;
    const auto arranged = ProfileOrder::arrange(std::move(copies), entry.name, &ownFound);
    const bool wh40k = gameProfile().isWh40k();
    const std::optional<std::string> systemId = gameSystemId();
    const QString blockKey = key + QStringLiteral("|profile");
    // Besides the profiles, the look names what selects the way they are drawn: the game, the
    // installed system and whether the unit's own profile was found. The same profiles under
    // another of these give a new block.
    const QString look = QStringLiteral("%1|%2|%3|").arg(wh40k).arg(ownFound).arg(q(systemId.value_or(std::string()))) + profilesLook(arranged);
    if (QWidget* kept = reclaim(blockKey, look)) return kept;
    if (wh40k) {
        QWidget* block = UnitProfileBlocks::wh40kProfiles(arranged, ownFound, parent);
        keep(blockKey, look, block);
        return block;
    }
    // The screen's title already names the unit, so its own profile goes without a heading.
    GenericProfileList::Options options;
    // arrange has put the profile named like the entry in front, but only when ownFound says so.
    // Its id is taken before the list may be ordered differently below, so the right profile stays
    // marked wherever it ends up.
    if (ownFound && !arranged.empty()) options.primaryProfileId = arranged.front().id;
    // Drumvale lists its profiles in the game's own order: stat line, weapons, wargear, abilities.
    std::vector<Profile> shownProfiles = systemId && druStyled(*systemId) ? druOrderedProfiles(arranged) : arranged;
    const EditionReferenceSource source = EditionReferenceSource::forSystemId(systemId.value_or(std::string()));
    // The builder lives as long as its screen: while the screen is there, so is the builder.
    QPointer<QWidget> self(owner_);
    // Keywords get a handler only when there is a reference to explain them. It keeps a reference
    // to the selection instead of a pointer and resolves it when the answer arrives, by which time
    // the unit may have changed.
    if (source.isAvailable()) {
        const SelectionRef shownRef = refTo(&shown);
        options.onKeyword = [this, self, source, shownRef](const std::string& keyword) {
            if (!self) return;
            // The keyword's description when the reference has one, else its reference page.
            Future<bool> described = GameTermDescription::show(self, q(keyword), source);
            described.onFinished([this, self, described, shownRef, keyword] {
                // A failed lookup counts as no description and leads to the reference page as
                // well. If the screen or the selection has gone in the meantime, nothing happens.
                const bool shown = !described.hasError() && described.result();
                if (shown || !self) return;
                if (Selection* now = resolve(shownRef)) host_.navigateToReferenceWithKeyword(*now, q(keyword));
            });
        };
    }
    options.onTerm = [self, source](const std::string& term) {
        if (self) GameTermDescription::show(self, q(term), source).detach();
    };
    auto* list = new GenericProfileList(std::move(shownProfiles), std::move(options), parent);
    list->setObjectName(QStringLiteral("profileBlock"));
    keep(blockKey, look, list);
    return list;
}

QWidget* UnitEditorBuilder::buildRules(const SharedList<Rule>& rules, bool showAll, QWidget* parent, const QString& key) {
    // Rules are filtered before the look is made, so a rule that becomes hidden changes the look
    // and the block. When none are left the method returns null and the card shows no empty block.
    const std::vector<Rule> kept = UnitEditorModel::shownRules(host_.rulesState(), rules, showAll, host_.unit());
    if (kept.empty()) return nullptr;
    std::string look = showAll ? "all" : "shown";
    for (const auto& r : kept) look += "\x1e" + r.id + '\x1f' + r.name + '\x1f' + r.description;
    const QString blockKey = key + QStringLiteral("|rules");
    if (QWidget* again = reclaim(blockKey, q(look))) return again;
    QWidget* block = UnitProfileBlocks::rules(kept, showAll, parent);
    keep(blockKey, q(look), block);
    return block;
}

QWidget* UnitEditorBuilder::buildCategoryLinks(const SharedList<CategoryLink>& links, const std::string& type,
                                                 const Selection& shown, QWidget* parent, const QString& key) {
    const std::vector<const CategoryLink*> kept = UnitEditorModel::shownKeywords(links, type);
    if (kept.empty()) return nullptr;
    // The system id is part of the look because the tip around each chip depends on it. The names
    // follow in the order shown, so a new order makes a new card too.
    std::string look = gameSystemId().value_or(std::string());
    for (const CategoryLink* link : kept) look += '\x1e' + link->name;
    const QString blockKey = key + QStringLiteral("|keywords");
    if (QWidget* again = reclaim(blockKey, q(look))) return again;
    auto* card = new CollapsibleCard(QStringLiteral("Keywords"), true, parent);
    card->setObjectName(QStringLiteral("keywordsCard"));
    auto* row = new QWidget(card);
    auto* flow = new FlowLayout(row, 6, 6);
    const SelectionRef shownRef = refTo(&shown);
    for (const CategoryLink* link : kept) {
        // The chip's click keeps a copy of the name. The link pointers refer to the entry passed
        // in and are used only within this call.
        const QString keyword = q(link->name);
        auto* chip = new KeywordChip(keyword, QString(), [this, shownRef, keyword] {
            if (Selection* now = resolve(shownRef)) host_.navigateToReferenceWithKeyword(*now, keyword);
        });
        // Drumvale's lists explain the keyword when the pointer rests on it; other games show the chip alone.
        flow->addWidget(new DruTermTip(gameSystemId(), keyword, std::nullopt, chip, false, row));
    }
    card->body()->addWidget(row);
    keep(blockKey, q(look), card);
    return card;
}

// ---- Entry lists ---------------------------------------------------------------------------------

QWidget* UnitEditorBuilder::buildSelectionsEntries(const SelectionEntry& entry, Selection& parent, const std::string& groupPath,
                                                     QWidget* into, const QString& scope) {
    const QString boxKey = uniqueKey(scope + QStringLiteral("|entries"));
    // The box draws nothing of its own, so its look is empty and a matching key is enough to keep
    // it. Its rows are reclaimed one by one and relayout puts them in order.
    QWidget* box = reclaim(boxKey, QString());
    if (!box) {
        box = new QWidget(into);
        box->setObjectName(QStringLiteral("entryList"));
        auto* layout = new QVBoxLayout(box);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(4);
        keep(boxKey, QString(), box);
    }
    // Spacers are numbered within their box, so each returns to its own place. With one shared
    // key, a second spacer could not be reclaimed and would be made anew at each redraw.
    const auto spacerAt = [&](int n) {
        const QString key = boxKey + QStringLiteral("|spacer") + QString::number(n);
        QWidget* s = reclaim(key, QString());
        if (!s) {
            s = spacer(box);
            keep(key, QString(), s);
        }
        return s;
    };
    std::vector<Item> items;
    for (const UnitEditorModel::EntryItem& item : UnitEditorModel::entryItems(host_.rulesState(), entry, parent, groupPath, host_.unit())) {
        switch (item.kind) {
            case UnitEditorModel::EntryItem::Kind::spacer: items.push_back({0, spacerAt(item.spacer)}); break;
            case UnitEditorModel::EntryItem::Kind::option:
                if (QWidget* tile = buildSelectionTile(item.entry, item.existing, parent, groupPath, item.linkId, box,
                                                       {item.origin, item.matchId, item.linkTarget}))
                    items.push_back({optionRank(item.entry.name), tile});
                break;
            case UnitEditorModel::EntryItem::Kind::group:
                if (QWidget* tile = buildSelectionGroupTile(item.group, parent, item.parentGroupName, box))
                    items.push_back({optionRank(item.group.name), tile});
                break;
        }
    }

    // The sort is stable, so options of equal rank keep the order the model gave them. With a
    // plain sort they could change places between two redraws of the same unit.
    std::stable_sort(items.begin(), items.end(), [](const Item& a, const Item& b) { return a.rank < b.rank; });
    std::vector<QWidget*> widgets;
    for (const auto& item : items) widgets.push_back(item.widget);
    relayout(static_cast<QVBoxLayout*>(box->layout()), widgets);
    return box;
}

// The buttons do not change the number beside them. It follows when the row is redrawn after the
// edit, so a click the rules refuse leaves the label as it was.
QWidget* UnitEditorBuilder::countControls(QWidget* into, std::int64_t count, std::function<void()> minus, std::function<void()> plus) {
    auto* box = new QWidget(into);
    box->setObjectName(QStringLiteral("optionStepper"));
    auto* row = new QHBoxLayout(box);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(2);
    auto* m = roundButton(QStringLiteral("\u2212"), QStringLiteral("optionMinus"), box, true);
    auto* label = new QLabel(QString::number(count), box);
    label->setObjectName(QStringLiteral("optionCount"));
    label->setMinimumWidth(24);
    label->setAlignment(Qt::AlignCenter);
    auto* p = roundButton(QStringLiteral("+"), QStringLiteral("optionPlus"), box, true);
    QObject::connect(m, &QToolButton::clicked, owner_, std::move(minus));
    QObject::connect(p, &QToolButton::clicked, owner_, std::move(plus));
    row->addWidget(m);
    row->addWidget(label);
    row->addWidget(p);
    return box;
}

// ---- Selection tiles -----------------------------------------------------------------------------

std::vector<QWidget*> UnitEditorBuilder::optionContent(const TileBinding& b, bool withRules, bool indented, QWidget* host) {
    std::vector<QWidget*> widgets;
    // Opened after a change but before the redraw: built from the unit as it is now.
    Selection* shown = resolve(b.shown);
    // With the selection gone there is nothing to build from, and the row stays empty. Otherwise
    // the entry list is added even when it holds no rows.
    if (!shown) return widgets;
    if (QWidget* p = buildProfile(b.entry.profiles, b.entry, *shown, host, b.key)) widgets.push_back(p);
    if (withRules)
        if (QWidget* r = buildRules(b.entry.rules, b.detachment, host, b.key)) widgets.push_back(r);
    if (QWidget* k = buildCategoryLinks(b.entry.categoryLinks, b.entry.type, *shown, host, b.key)) widgets.push_back(k);
    QWidget* sub = buildSelectionsEntries(b.entry, *shown, b.groupPath, host, b.key);
    if (indented) sub->setContentsMargins(16, 0, 0, 0);
    widgets.push_back(sub);
    return widgets;
}

// Fills the space under a row with the upgrade rows and the loadout table, which entries of type
// "model" have. The widgets already there are offered to the two builders, which may hand them
// back. The result is true when a widget was exchanged or the kept table redrew itself; patchRows
// relies on it.
bool UnitEditorBuilder::fillBelow(OptionTile* tile, const SelectionEntry& entry, bool association, Selection& shown) {
    QVBoxLayout* below = tile->below();
    std::vector<QWidget*> held;
    for (int i = 0; i < below->count(); ++i)
        if (QWidget* w = below->itemAt(i)->widget()) held.push_back(w);
    // The rows and the table shown before are kept when they show the same (they are of the
    // same model and stack): a count changed elsewhere in the unit redraws neither.
    std::vector<QWidget*> widgets;
    // buildLoadoutTable sets this flag when a kept table changed inside. The widget is then the
    // same as before, so comparing the lists alone would miss the change. It is cleared before and
    // after use so that one row's result does not reach the next.
    belowRedrawn_ = false;
    if (entry.type == "model") {
        if (!association)
            if (QWidget* rows = buildAssociationRows(shown, tile, held)) widgets.push_back(rows);
        if (QWidget* table = buildLoadoutTable(shown, tile, held)) widgets.push_back(table);
    }
    const bool tableRedrawn = std::exchange(belowRedrawn_, false);
    if (held == widgets) return tableRedrawn;
    while (QLayoutItem* item = below->takeAt(0)) {
        // Released at once, unlike in relayout: these widgets are found again through this row's
        // own layout, so no other row could be about to claim them.
        if (QWidget* w = item->widget(); w && std::find(widgets.begin(), widgets.end(), w) == widgets.end()) letGo(w);
        delete item;
    }
    for (QWidget* w : widgets) {
        below->addWidget(w);
        showWithParent(w);
    }
    return true;
}

QString UnitEditorBuilder::dispositionLook(const std::string& name) const {
    // What the disposition lines under a detachment show.
    std::string out = "dispositions|" + name;
    if (is11e()) {
        const auto* found = host_.dispositions(name);
        // A null result means the dispositions are not known yet. Putting that in the look is what
        // brings the lines onto the page later: once they are known the look differs, and the next
        // redraw makes the row anew instead of keeping it.
        if (!found) out += "|unknown";
        else if (*found)
            for (const auto& d : **found) out += '\x1f' + d;
        const auto list = host_.currentList();
        const auto chosen = list ? detachment_utils::selectedDetachmentNames(*list) : std::vector<std::string>{};
        // The list's current disposition counts only for a chosen detachment, whose lines are
        // radio buttons. Choosing another one therefore rebuilds that detachment's row and leaves
        // the rows of the others alone.
        if (std::find(chosen.begin(), chosen.end(), name) != chosen.end()) out += "|chosen:" + (list->disposition ? *list->disposition : "");
    }
    if (host_.isHomebrewDetachment(name)) out += "|homebrew";
    return q(out);
}

// ---- Option rows ---------------------------------------------------------------------------------

struct UnitEditorBuilder::OptionRow {
    // The pointers in this struct are meant for the length of one placeOptionRow call. What must
    // last longer is copied into the row's TileBinding, with selections turned into references
    // that can be resolved later.
    const SelectionEntry* entry = nullptr;
    Selection* parent = nullptr;
    Selection* existing = nullptr;
    Selection* shown = nullptr;
    std::string groupPath;
    bool inGroup = false;        // an entry of a group: its edits name the group
    QString objectName;          // "selectionTile:<name>" or "entryTile:<name>"
    QString rowKey;              // the row's key among this redraw's rows
    QString look;                // what is not set in place on a kept row
    QString openKey;             // the key its open or closed state is kept under
    // badge, single (a tick of its own), groupSingle (one of the group), several (a tick that
    // adds or removes), automatic (a count the rules set) or stepper.
    QString control;
    bool leaf = false;           // nothing to open
    bool association = false;
    bool ticked = false;
    std::int64_t count = 0;
    std::optional<std::string> holder;  // the other unit that holds it
    bool readsOtherUnits = false;       // whether another unit may hold it (and be named by it)
    bool dispositionLines = false;
    std::optional<QString> costText;    // entries of a group show their cost
    Selection* actsOn = nullptr;        // the chosen selection its control changes
    std::optional<std::string> linkId;  // the entry link it was reached through
    bool detachment = false;            // the option stands under a detachment
    // What a patch builds it again from.
    RowOrigin origin;
    std::shared_ptr<const std::vector<OptionRecord>> records;
    std::size_t recordAt = 0;
    std::shared_ptr<const SelectionEntryGroup> groupOf;
    bool singleChoice = false, severalChoice = false;
};

// Shows one option, either by updating the row kept from before or by making a new one. Options of
// a unit and entries of a group both end here. The look decides between the two ways, and the
// state text decides whether a kept row needs any work on its labels.
QWidget* UnitEditorBuilder::placeOptionRow(const OptionRow& row, QWidget* into) {
    const SelectionEntry& entry = *row.entry;
    auto fresh = std::make_shared<TileBinding>();
    fresh->built = host_.treeRevision();
    fresh->key = row.rowKey;
    fresh->origin = row.origin;
    fresh->into = into;
    fresh->records = row.records;
    fresh->recordAt = row.recordAt;
    fresh->groupOf = row.groupOf;
    fresh->singleChoice = row.singleChoice;
    fresh->severalChoice = row.severalChoice;
    fresh->entry = entry;
    fresh->parent = refTo(row.parent);
    fresh->existing = refTo(row.actsOn);
    fresh->shown = refTo(row.shown);
    fresh->linkId = row.linkId;
    fresh->groupPath = row.groupPath;
    fresh->detachment = row.detachment;
    fresh->association = row.association;
    fresh->readsOtherUnits = row.readsOtherUnits;
    const QString countText = q(UnitEditorModel::countText(row.association, row.count));
    // A box can be disabled when another unit holds the option. The result is part of the state
    // text, so a kept row has its box switched on or off in place.
    const bool boxEnabled = UnitEditorModel::boxEnabled(row.control.toStdString(), row.holder.has_value());
    ++rowsShown_;
    // Everything a kept row sets in place; a row showing the same as last time is left alone.
    const QString state = q(entry.id + '\x1f' + entry.type + '\x1f' + row.parent->id + '\x1f' +
                            (row.existing ? row.existing->id : std::string()) + '\x1f' + row.groupPath) +
                          QLatin1Char('\x1f') + row.costText.value_or(QStringLiteral("\x1e")) + QLatin1Char('\x1f') + countText +
                          QLatin1Char('\x1f') + QString::number(row.ticked) + QString::number(!boxEnabled);
    // The new binding is written into the kept row by this call, even when the state text turns
    // out the same. Without that, its controls would keep the old revision and their clicks would
    // be ignored.
    if (auto* tile = qobject_cast<OptionTile*>(reclaim(row.rowKey, row.look, fresh.get()))) {
        ++rowsPatched_;
        if (lastRedrawPatched_) patchedRows_.emplace_back(tile);
        // The same option as before: its count, tick, cost and place are set in place.
        if (tile->property("rowState").toString() != state) {
            ++rowsTouched_;
            tile->setProperty("rowState", state);
            describeTile(tile, entry, *row.parent, row.existing, row.groupPath);
            if (row.costText) tile->setCostText(*row.costText);
            if (auto* badge = tile->findChild<QLabel*>(QStringLiteral("associationBadge")); badge && badge->text() != countText)
                badge->setText(countText);
            if (auto* label = tile->findChild<QLabel*>(QStringLiteral("optionCount")); label && label->text() != countText)
                label->setText(countText);
            if (auto* check = tile->findChild<QCheckBox*>(QStringLiteral("optionCheck"))) check->setEnabled(boxEnabled);
        }
        // The box follows the list even when the row is unchanged: a click the rules refused
        // ticked it on screen alone.
        if (auto* check = tile->findChild<QCheckBox*>(QStringLiteral("optionCheck")); check && check->isChecked() != row.ticked)
            check->setChecked(row.ticked);
        // The content is refreshed before the open state is set, so that a row left open rebuilds
        // from the new binding and a closed one drops content drawn from the old. setOpen then
        // builds it if the row is to be open.
        tile->refreshContent();
        tile->setOpen(expanded_.contains(row.openKey));
        fillBelow(tile, entry, row.association, *row.shown);
        return tile;
    }

    ++rowsTouched_;
    ++rowsMade_;
    auto* tile = new OptionTile(q(entry.name), row.leaf, into);
    tile->setObjectName(row.objectName);
    tile->setProperty("rowState", state);
    describeTile(tile, entry, *row.parent, row.existing, row.groupPath);
    if (row.costText) tile->setCostText(*row.costText);
    tile->setProperty("control", row.control);
    // The lambdas below and the entry in kept_ share this one object, which is how a later reclaim
    // reaches controls that were connected here.
    const std::shared_ptr<TileBinding> b = fresh;
    const bool inGroup = row.inGroup;
    // The edit of a control, on the selections its row was last drawn for.
    const auto act = [this, b](OptionCountEdit::Kind kind, const std::string& groupPath = {}, bool state = false,
                               const std::optional<std::string>& linkId = std::nullopt) {
        Selection *parentPtr, *existingPtr;
        // Revision, parent and chosen selection are checked at the click. If any of them no longer
        // fits, the click has no effect on the list.
        if (controlTargets(b->built, b->parent, b->existing, parentPtr, existingPtr))
            host_.applyOption(kind, b->entry, *parentPtr, existingPtr, groupPath, state, linkId);
    };
    if (row.association) {
        tile->setControl(smallLabel(countText, AppColors::secondaryText(), tile->controlParent(), QStringLiteral("associationBadge")));
    } else if (row.control == QStringLiteral("automatic")) {
        auto* label = new QLabel(countText, tile->controlParent());
        label->setObjectName(QStringLiteral("optionCount"));
        label->setMinimumWidth(24);
        label->setAlignment(Qt::AlignCenter);
        tile->setControl(label);
    } else if (row.control == QStringLiteral("stepper")) {
        tile->setControl(countControls(
            tile->controlParent(), row.count, [act] { act(OptionCountEdit::Kind::minus); },
            [act, b, inGroup] { act(OptionCountEdit::Kind::plus, inGroup ? b->groupPath : std::string()); }));
    } else {
        auto* check = new OneFrameButton<QCheckBox>(tile->controlParent());
        check->setObjectName(QStringLiteral("optionCheck"));
        check->setChecked(row.ticked);
        check->setEnabled(boxEnabled);
        const std::string control = row.control.toStdString();
        // The signal is clicked, not toggled. A redraw that sets a kept box with setChecked emits
        // no click and so starts no edit. The argument is the box's state after the click, from
        // which boxEdit picks the kind of change for this sort of control.
        QObject::connect(check, &QCheckBox::clicked, owner_, [act, b, control](bool state) {
            switch (const auto kind = UnitEditorModel::boxEdit(control, state)) {
                case OptionCountEdit::Kind::tick: act(kind, {}, state, b->linkId); break;
                case OptionCountEdit::Kind::groupChoice: act(kind, b->groupPath, state, b->linkId); break;
                case OptionCountEdit::Kind::plus: act(kind, b->groupPath); break;
                case OptionCountEdit::Kind::minus: act(kind); break;
            }
        });
        // Going by the rule given at setControl, a threshold of 24 moves the box below the name
        // when the title is narrower than about 53 (24 / 0.45). Steppers with their 104 move below
        // about 231.
        tile->setControl(check, 24);
    }

    if (row.dispositionLines) tile->setSubtitle(dispositionSubtitle(entry.name, tile));
    else if (row.holder)
        tile->setSubtitle(smallLabel(QStringLiteral("In use by ") + q(*row.holder), AppColors::mutedText(), tile, QStringLiteral("heldByNote")));

    // An option's own content shows its rules when its selection has any and is indented under
    // it; an entry of a group shows them always, flush with the group.
    tile->setContentBuilder([this, b, inGroup](QVBoxLayout* layout, QWidget* host) {
        const Selection* shownNow = resolve(b->shown);
        const bool withRules = inGroup || (shownNow && shownNow->rules.isPresent());
        relayout(layout, optionContent(*b, withRules, !inGroup, host));
    });
    // This has to follow setContentBuilder, because opening the row for the first time builds its
    // content.
    tile->setOpen(expanded_.contains(row.openKey));
    QObject::connect(tile, &OptionTile::toggled, owner_, [this, key = row.openKey](bool open) {
        if (open) expanded_.insert(key);
        else expanded_.remove(key);
    });
    fillBelow(tile, entry, row.association, *row.shown);
    keep(row.rowKey, row.look, tile, b);
    return tile;
}

// Collects what an option row outside a group shows and hands it to placeOptionRow. It returns
// null for names that are not shown at all, so callers test the result before laying it out.
QWidget* UnitEditorBuilder::buildSelectionTile(const SelectionEntry& entry, Selection* existing, Selection& parent,
                                                 const std::string& groupPath, const std::optional<std::string>& entryLinkId,
                                                 QWidget* into, const RowOrigin& origin) {
    if (isUiSuppressedName(entry.name)) return nullptr;
    OptionRow row;
    row.origin = origin;
    row.entry = &entry;
    row.parent = &parent;
    row.existing = existing;
    row.groupPath = groupPath;
    row.objectName = QStringLiteral("selectionTile:") + q(entry.name);
    // Not the chosen selection's id: a row whose option is chosen by its click is the same row.
    row.rowKey = uniqueKey(q("option|" + entry.id + "|" + parent.id + "|" + groupPath + "|" + entryLinkId.value_or(std::string())));
    Selection& shown = existing ? *existing : placeholderFor(row.rowKey);
    row.shown = &shown;
    // The chosen selection's id is part of this key, unlike the row key. Entry e1 under parent p1
    // has the key "e1__p1" while it is not chosen and "e1_s7_p1" once selection s7 exists, so the
    // two states are opened and closed separately.
    row.openKey = q(entry.id + "_" + shown.id + "_" + parent.id);
    row.holder = heldByOtherUnit(entry, !shown.id.empty());
    row.readsOtherUnits = heldElsewhereShown(entry);
    const bool hasContent = UnitEditorModel::optionHasContent(entry, shown);
    row.leaf = !hasContent;
    const UnitEditorModel::OptionChoice choice = UnitEditorModel::optionChoice(*edits_, entry, existing, parent, entryLinkId);
    row.association = choice.association;
    row.count = choice.count;
    row.ticked = choice.ticked;
    row.control = q(choice.control);
    const GameProfile profile = gameProfile();
    row.dispositionLines = contains(parent.name, profile.subfactionHostName);
    // The look lists what a kept row does not update: the name, the kind of control, whether there
    // is something to open, and the subtitle. A count or a tick is left out on purpose, since
    // including it would rebuild the row at each click.
    row.look = q(entry.name) + QStringLiteral("|") + row.control + QStringLiteral("|") + QString::number(hasContent) + QStringLiteral("|") +
               (row.dispositionLines ? dispositionLook(entry.name) : row.holder ? q("held:" + *row.holder) : QString());

    row.actsOn = existing && !existing->id.empty() ? existing : nullptr;
    row.linkId = entryLinkId;
    row.detachment = contains(parent.name, "Detachment");
    return placeOptionRow(row, into);
}

// ---- Option groups -------------------------------------------------------------------------------

QWidget* UnitEditorBuilder::buildSelectionGroupTile(const SelectionEntryGroup& group, Selection& parent,
                                                      const std::string& parentGroupName, QWidget* into) {
    Selection* top = host_.unit();
    // A group that is hidden, or has nothing visible in it, gets no row. This is tested before a
    // key is claimed, so such a group leaves no trace among the kept rows.
    if (isUiSuppressedName(group.name) || host_.rulesState().isEntryHidden(group, top) ||
        !UnitEditorModel::hasUnhiddenElements(host_.rulesState(), group, top))
        return nullptr;
    const QString key = q("group_" + group.id + "_" + parent.id);
    const auto list = host_.currentList();
    // Groups with one of these words in their name, or in the path above them, are not opened by
    // the setting that starts groups expanded. "Enhancement" counts only when the list is a
    // Crusade force.
    std::vector<std::string> collapsed{"Crusade"};
    if (list && CostService::isCrusadeForce(*list)) collapsed.push_back("Enhancement");
    if (!expanded_.contains(key)) {
        const bool collapsedName = std::any_of(collapsed.begin(), collapsed.end(), [&](const std::string& n) {
            return contains(group.name, n) || contains(parentGroupName, n);
        });
        if (!collapsedName && host_.groupsStartExpanded()) expanded_.insert(key);
    }
    // Paths are built from group ids joined by "::". A group g1 at the top has the path "g1", and
    // a group g2 inside it has "g1::g2". Edits and counts use the path to tell apart the choices
    // of one entry in different groups.
    const std::string groupPath = parentGroupName.empty() ? group.id.str() : parentGroupName + "::" + group.id;
    const QString countText = QString::number(UnitEditorModel::groupCount(parent, groupPath));
    const QString rowKey = uniqueKey(q("group|" + groupPath + "|" + parent.id));
    const QString look = q(group.name);
    auto fresh = std::make_shared<TileBinding>();
    fresh->built = host_.treeRevision();
    fresh->key = rowKey;
    fresh->group = group;
    fresh->parent = refTo(&parent);
    fresh->groupPath = groupPath;
    fresh->origin.kind = RowKind::group;
    fresh->parentGroupName = parentGroupName;
    fresh->into = into;

    ++rowsShown_;
    const QString state = q(groupPath + '\x1f' + parent.id) + QLatin1Char('\x1f') + countText;
    // The look is the name alone; the count is set in place. Choosing an option inside therefore
    // keeps the group's row, and its entries are gone through by refreshContent when the group is
    // open.
    if (auto* tile = qobject_cast<OptionTile*>(reclaim(rowKey, look, fresh.get()))) {
        ++rowsPatched_;
        if (lastRedrawPatched_) patchedRows_.emplace_back(tile);
        if (tile->property("rowState").toString() != state) {
            ++rowsTouched_;
            tile->setProperty("rowState", state);
            tile->setProperty("groupPath", q(groupPath));
            tile->setProperty("parentId", q(parent.id));
            if (auto* count = tile->findChild<QLabel*>(QStringLiteral("groupCount")); count && count->text() != countText)
                count->setText(countText);
        }
        tile->refreshContent();
        tile->setOpen(expanded_.contains(key));
        return tile;
    }

    ++rowsTouched_;
    ++rowsMade_;
    auto* tile = new OptionTile(q(group.name), false, into);
    tile->setObjectName(QStringLiteral("groupTile:") + q(group.name));
    tile->setProperty("rowState", state);
    tile->setProperty("groupPath", q(groupPath));
    tile->setProperty("parentId", q(parent.id));
    auto* count = new QLabel(countText, tile->controlParent());
    count->setObjectName(QStringLiteral("groupCount"));
    // A threshold of 0 cannot exceed a share of the title's width, so the count stays beside the
    // name on narrow titles too.
    tile->setControl(count, 0);
    const std::shared_ptr<TileBinding> b = fresh;
    tile->setContentBuilder([this, b](QVBoxLayout* layout, QWidget* host) {
        // After a change the body is drawn again on the next turn; until then the group stays empty.
        std::vector<QWidget*> widgets;
        if (builtForCurrentTree(b->built))
            if (Selection* parentNow = resolve(b->parent)) widgets = fillGroupContent(b->group, *parentNow, b->groupPath, host);
        relayout(layout, widgets);
    });
    tile->setOpen(expanded_.contains(key));
    QObject::connect(tile, &OptionTile::toggled, owner_, [this, key](bool open) {
        if (open) expanded_.insert(key);
        else expanded_.remove(key);
    });
    keep(rowKey, look, tile, b);
    return tile;
}

std::vector<QWidget*> UnitEditorBuilder::fillGroupContent(const SelectionEntryGroup& group, Selection& parent,
                                                            const std::string& groupPath, QWidget* host) {
    UnitEditorModel::GroupContent content = UnitEditorModel::groupContent(host_.rulesState(), *edits_, group, parent, host_.unit(),
                                                                          host_.currentList().get(), isDetachmentScreen());
    // Nested groups are built first but placed after the entries, so a group lists its own options
    // before the groups within it.
    std::vector<QWidget*> childGroups;
    for (const SelectionEntryGroup& g : content.childGroups)
        if (QWidget* t = buildSelectionGroupTile(g, parent, groupPath, host)) childGroups.push_back(t);
    const bool singleChoice = content.singleChoice, severalChoice = content.severalChoice;
    std::vector<QWidget*> widgets;
    // Shared by the entries' rows: a patch builds one again from them.
    const auto records = std::make_shared<const std::vector<OptionRecord>>(std::move(content.options));
    const auto sharedGroup = std::make_shared<const SelectionEntryGroup>(group);
    for (std::size_t i = 0; i < records->size(); ++i)
        if (QWidget* t = buildEntryTile((*records)[i], group, parent, groupPath, singleChoice, severalChoice, host, records, i, sharedGroup))
            widgets.push_back(t);
    widgets.insert(widgets.end(), childGroups.begin(), childGroups.end());
    return widgets;
}

// Builds the row of one entry in a group, both when the group is filled and when a patch redraws
// that entry alone. The records, the index and the shared group are passed through to the binding
// so that the second case has the same input as the first.
QWidget* UnitEditorBuilder::buildEntryTile(const OptionRecord& option, const SelectionEntryGroup& group, Selection& parent,
                                             const std::string& groupPath, bool singleChoice, bool severalChoice, QWidget* into,
                                             const std::shared_ptr<const std::vector<OptionRecord>>& records, std::size_t at,
                                             const std::shared_ptr<const SelectionEntryGroup>& sharedGroup) {
    const SharedGameData& shared = host_.rulesState().sharedData();
    // The resolved entry is a local object, and the row holds a pointer to it until placeOptionRow
    // returns. The binding receives its own copy there.
    const SelectionEntry entry = resolveProfiles(host_.rulesState(), option.entry, shared.sharedProfiles, shared.sharedSelectionEntries,
                                                 shared.sharedInfoGroups, shared.sharedRules);
    const UnitEditorModel::GroupEntryChoice chosen = UnitEditorModel::groupEntryChoice(entry, parent, groupPath, singleChoice, severalChoice);
    Selection* existing = chosen.existing;
    const std::int64_t count = chosen.choice.count;
    Selection* top = host_.unit();
    const auto list = host_.currentList();
    QString costText;
    // Without a list or a unit the text stays empty, but it is still set on the row, so a cost
    // shown earlier is cleared.
    if (list && top) costText = q(UnitEditorModel::groupOptionCostText(host_.rulesState(), entry, option.displayCosts, *list, *top));
    OptionRow row;
    row.entry = &entry;
    row.parent = &parent;
    row.existing = existing;
    row.groupPath = groupPath;
    row.inGroup = true;
    row.objectName = QStringLiteral("entryTile:") + q(entry.name);
    row.origin.kind = RowKind::groupEntry;
    row.records = records;
    row.recordAt = at;
    row.groupOf = sharedGroup;
    row.singleChoice = singleChoice;
    row.severalChoice = severalChoice;
    row.costText = costText;
    row.count = count;
    row.association = chosen.choice.association;
    row.holder = heldByOtherUnit(entry, count > 0);
    row.readsOtherUnits = heldElsewhereShown(entry);
    row.control = q(chosen.choice.control);
    row.ticked = chosen.choice.ticked;
    const GameProfile profile = gameProfile();
    row.dispositionLines = contains(group.name, profile.subfactionTerm);
    // The link id is part of the key, so one entry reached through two links of the same group
    // gets two rows, each with its own widget.
    row.rowKey = uniqueKey(q("entry|" + parent.id + "|" + groupPath + "|" + entry.id + "|" + option.entryLinkId.value_or(std::string())));
    row.look = q(entry.name) + QStringLiteral("|") + row.control + QStringLiteral("|") +
               (row.dispositionLines ? dispositionLook(entry.name) : row.holder ? q("held:" + *row.holder) : QString());
    // Open or closed as the user left it across the redraw after every edit (a tick inside a
    // model must not fold the model away): one tile per parent, group and entry, whichever of
    // the entry's selections it shows.
    row.openKey = q("entry_" + parent.id + "_" + groupPath + "_" + std::string(lastSegment(entry.id)));
    Selection& shown = existing ? *existing : placeholderFor(row.rowKey);
    row.shown = &shown;

    row.actsOn = existing;
    row.linkId = option.entryLinkId;
    row.detachment = contains(group.name, "Detachment");
    return placeOptionRow(row, into);
}

// ---- Associations, loadouts, holders -------------------------------------------------------------

namespace {

// The per-model rows of the association upgrades, with what each row's buttons act on; a redraw
// that finds the same names and counts keeps the rows and hands them the slots anew.
class AssociationRowsBox : public QWidget {
public:
    using QWidget::QWidget;
    // The names and numbers the rows were drawn with. Equal text means the rows can stay as they
    // are, with only the targets replaced.
    QString look;
    std::vector<std::pair<AssociationSlot, std::string>> targets;  // slot and model id, per row
};

}  // namespace

QWidget* UnitEditorBuilder::buildAssociationRows(const Selection& model, QWidget* into, const std::vector<QWidget*>& held) {
    Selection* top = host_.unit();
    if (slots_.empty() || model.id.empty() || model.number <= 0 || !top) return nullptr;
    const auto options = AssociationService::optionsForModel(*top, model, slots_);
    if (options.empty()) return nullptr;
    QString look = q(model.id);
    std::vector<std::pair<AssociationSlot, std::string>> targets;
    for (const auto& option : options) {
        // Of the number that can still be added, only whether it is at least 1 matters, since that
        // is what enables the plus button. A drop from 5 to 3 keeps the rows, and a drop from 1 to
        // 0 rebuilds them.
        look += QChar(0x1e) + q(option.name()) + QChar(0x1f) + QString::number(option.assigned) + QChar(0x1f) +
                QString::number(option.addable >= 1);
        targets.emplace_back(option.slot, option.model ? option.model->id : std::string());
    }
    for (QWidget* w : held)
        if (auto* kept = dynamic_cast<AssociationRowsBox*>(w); kept && kept->look == look) {
            // The slots found by this redraw replace the old ones although nothing changes on
            // screen. The buttons look up their target by index at the click and so act on the
            // current slot.
            kept->targets = std::move(targets);
            return kept;
        }
    auto* box = new AssociationRowsBox(into);
    box->look = look;
    box->targets = std::move(targets);
    box->setObjectName(QStringLiteral("associationRows"));
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(16, 0, 0, 0);
    for (std::size_t i = 0; i < options.size(); ++i) {
        const auto& option = options[i];
        auto* row = new QWidget(box);
        row->setObjectName(QStringLiteral("associationRow:") + q(option.name()));
        auto* h = new QHBoxLayout(row);
        h->setContentsMargins(0, 0, 0, 0);
        h->addWidget(smallLabel(q(option.name()), AppColors::secondaryText(), row, QStringLiteral("associationName")), 1);
        auto* minus = roundButton(QStringLiteral("\u2212"), QStringLiteral("associationMinus"), row);
        minus->setEnabled(option.assigned >= 1);
        auto* count = new QLabel(QString::number(option.assigned), row);
        count->setObjectName(QStringLiteral("associationCount"));
        auto* plus = roundButton(QStringLiteral("+"), QStringLiteral("associationPlus"), row);
        plus->setEnabled(option.addable >= 1);
        const QColor dim = [] {
            QColor c = AppColors::secondaryText();
            c.setAlpha(90);
            return c;
        }();
        // The disabled colour is written with its alpha, which plain name() would leave out. At 90
        // of 255 the text is drawn at about a third of its strength.
        for (QToolButton* b : {minus, plus})
            b->setStyleSheet(QStringLiteral("QToolButton { color: %1; } QToolButton:disabled { color: %2; }")
                                 .arg(AppColors::primaryText().name(), dim.name(QColor::HexArgb)));
        // The row's slot as the last redraw found it, looked up at click time.
        const auto act = [this, box, i](int change) {
            if (i >= box->targets.size()) return;
            // Taken as a copy, because the adjustment can lead to a redraw that replaces
            // box->targets while the call is still using the slot and the model id.
            const auto target = box->targets[i];
            host_.adjustAssociation(target.first, target.second, change);
        };
        QObject::connect(minus, &QToolButton::clicked, owner_, [act] { act(-1); });
        QObject::connect(plus, &QToolButton::clicked, owner_, [act] { act(1); });
        h->addWidget(minus);
        h->addWidget(count);
        h->addWidget(plus);
        column->addWidget(row);
    }
    return box;
}

QWidget* UnitEditorBuilder::buildLoadoutTable(Selection& stack, QWidget* into, const std::vector<QWidget*>& held) {
    if (stack.id.empty() || !ModelLoadoutArrangement::hasChoices(stack)) return nullptr;
    // The state is kept by stack id and outlives the table. A table made anew for the same stack
    // receives the same state object.
    auto& state = loadoutStates_[stack.id];
    if (!state) state = std::make_shared<ModelLoadoutTable::State>();
    // The stack's table shown before follows the stack as the redraw finds it.
    for (QWidget* w : held)
        if (auto* kept = qobject_cast<ModelLoadoutTable*>(w); kept && kept->stackId() == stack.id && &kept->state() == state.get()) {
            // follow updates the table to the stack and tells whether it redrew. The result goes
            // out through belowRedrawn_, because the returned widget is the one already shown.
            if (kept->follow(stack)) belowRedrawn_ = true;
            return kept;
        }
    // The callbacks hold the id and not the stack, which an edit may remove or replace. The title
    // lookup searches the unit again and gives an empty text when the stack is gone.
    const std::string stackId = stack.id;
    return new ModelLoadoutTable(
        stack, state, [this, stackId](const LoadoutSlot& slot) {
            Selection* top = host_.unit();
            Selection* now = top ? UnitEditorModel::findById(*top, stackId) : nullptr;
            return now ? q(UnitEditorModel::loadoutSlotTitle(host_.rulesState(), slot, *now)) : QString();
        },
        [this, stackId](const ArrangeLoadoutEdit::Change& change) { host_.arrangeLoadout(stackId, change); },
        into);
}

std::optional<std::string> UnitEditorBuilder::heldByOtherUnit(const SelectionEntry& entry, bool chosenHere) {
    // An option chosen in this unit is not reported as held elsewhere, so its row keeps its normal
    // control and has no note about another unit.
    if (chosenHere) return std::nullopt;
    const auto list = host_.currentList();
    if (!list || gameProfile().isWh40k()) return std::nullopt;
    return ForceUniqueUse::heldByOther(entry, *list, host_.unit());
}

bool UnitEditorBuilder::heldElsewhereShown(const SelectionEntry& entry) const {
    // Asks whether another unit could hold the option, not whether one does now. Rows marked this
    // way have to be looked at again when other units change, even if they carry no note at
    // present.
    return host_.currentList() && !gameProfile().isWh40k() && ForceUniqueUse::isOncePerForce(entry);
}

std::vector<QString> UnitEditorBuilder::rowsReadingOtherUnits() const {
    // The keys are those of kept_, so they can be passed to patchRows as they are.
    std::vector<QString> keys;
    for (auto it = kept_.cbegin(); it != kept_.cend(); ++it)
        if (it->widget && it->binding && it->binding->readsOtherUnits) keys.push_back(it.key());
    return keys;
}

// ---- Dispositions and the detachment reference ---------------------------------------------------

QWidget* UnitEditorBuilder::dispositionSubtitle(const std::string& name, QWidget* into) {
    auto* box = new QWidget(into);
    box->setObjectName(QStringLiteral("dispositionSubtitle"));
    auto* row = new QHBoxLayout(box);
    row->setContentsMargins(0, 0, 0, 0);
    auto* left = new QVBoxLayout();
    row->addLayout(left, 1);
    if (is11e()) {
        const auto* found = host_.dispositions(name);
        if (!found) {
            // Nothing is drawn while the answer is pending. The row's look says "unknown" during
            // that time, so the redraw after the answer has arrived makes this subtitle again with
            // its lines.
            host_.ensureDispoResolved(name);
        } else if (*found && !(*found)->empty()) {
            const auto list = host_.currentList();
            const auto chosenNames = list ? detachment_utils::selectedDetachmentNames(*list) : std::vector<std::string>{};
            const bool chosen = std::find(chosenNames.begin(), chosenNames.end(), name) != chosenNames.end();
            for (const auto& d : **found) {
                // Only a detachment that the list has chosen offers its dispositions as radio
                // buttons. For the others the same names are shown as plain italic text.
                if (chosen) {
                    auto* radio = new QRadioButton(q(d), box);
                    radio->setObjectName(QStringLiteral("dispositionLine:") + q(d));
                    QFont f = radio->font();
                    f.setItalic(true);
                    radio->setFont(f);
                    const bool current = list && list->disposition && *list->disposition == d;
                    radio->setChecked(current);
                    // Qt would otherwise treat the radio buttons of this box as one group and
                    // uncheck the current one at the click. The choice is left to the list, and
                    // the redraw that follows a change builds the buttons anew with the right one
                    // checked.
                    radio->setAutoExclusive(false);
                    QObject::connect(radio, &QRadioButton::clicked, owner_, [this, d, current, radio] {
                        // With auto-exclusion off, a click on the checked button would clear it,
                        // so it is checked again and no edit is sent. The captured value stays
                        // right because the list's disposition is part of the row's look, and a
                        // change of it makes new buttons.
                        if (current) {
                            radio->setChecked(true);
                            return;
                        }
                        host_.chooseDisposition(d);
                    });
                    left->addWidget(radio);
                } else {
                    // The italic tags make the label rich text, so the name is escaped first. A
                    // "<" or "&" in it would otherwise be read as markup.
                    auto* label = new QLabel(QStringLiteral("<i>%1</i>").arg(q(d).toHtmlEscaped()), box);
                    label->setObjectName(QStringLiteral("dispositionLine:") + q(d));
                    left->addWidget(label);
                }
            }
        }
    }
    const bool homebrew = host_.isHomebrewDetachment(name);
    // A homebrew detachment gets no reference button. Its status is also part of dispositionLook,
    // so a change of it rebuilds the row with or without the button.
    if (!homebrew) row->addWidget(detachmentReferenceButton(name, box));
    return box;
}

QWidget* UnitEditorBuilder::detachmentReferenceButton(const std::string& name, QWidget* into) {
    auto* button = roundButton(QStringLiteral("reference"), QStringLiteral("detachmentReference"), into);
    button->setToolTip(q(gameProfile().subfactionTerm) + QStringLiteral(" reference"));
    // The name is captured by value, so the button does not depend on the entry it was made from
    // and needs no lookup in the unit.
    QObject::connect(button, &QToolButton::clicked, owner_, [this, name] { host_.navigateToDetachmentReference(name); });
    return button;
}

}  // namespace tallyhorn
