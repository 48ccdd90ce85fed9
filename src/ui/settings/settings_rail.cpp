/*
 * Runs a two-pane settings view, with a rail of titles at the left and the scrolled sections at
 * the right. The controller sorts the attached sections, works out the selected title and emits
 * changed(); the layout answers by rebuilding its tiles, and a click on a tile goes back through
 * select(). Attaching and detaching are gathered into one later signal, while select() signals at
 * once. The layout wraps each entry in a slot, and the sections in a slot must be detached before
 * it is deleted, since the controller lists them until told otherwise.
 */
#include "ui/settings/settings_rail.h"

#include "ui/settings/settings_section.h"
#include "ui/theme/app_colors.h"
#include "ui/theme/layout_utils.h"
#include "ui/base/split_pane_controller.h"
#include "ui/theme/text_style.h"

#include <QtCore/QTimer>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QVBoxLayout>

#include <algorithm>

namespace tallyhorn {
namespace {

// Dynamic property that setEntries() writes on each slot and slotIndexOf() reads back.
constexpr const char* kSlotIndex = "tallyhornSettingsSlot";
constexpr int kPaneMaxWidth = 760;

// One title of the rail: a dense rounded tile, tinted with the accent colour when selected.
class RailTile : public QAbstractButton {
public:
    // The selected state is fixed for the life of a tile; when the selection moves, rebuildRail()
    // makes new tiles.
    RailTile(const QString& title, bool selected, QWidget* parent) : QAbstractButton(parent), selected_(selected) {
        setText(title);
        setObjectName(QStringLiteral("settingsRailTile"));
        setProperty("selected", selected);
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::StrongFocus);
        TextStyle::apply(this, 15, selected ? 600 : QFont::Normal);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }
    bool isSelected() const { return selected_; }
    // At least 40 pixels high, growing with the font: a font height of 18 stays at 40, one of 26
    // gives 46.
    QSize sizeHint() const override { return {200, std::max(40, fontMetrics().height() + 20)}; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        if (selected_) {
            QColor fill = AppColors::accentColor();
            fill.setAlphaF(0.18);
            p.setPen(Qt::NoPen);
            p.setBrush(fill);
            p.drawRoundedRect(box, 8, 8);
        } else if (underMouse()) {
            p.setPen(Qt::NoPen);
            p.setBrush(AppColors::primaryTextWithOpacity10());
            p.drawRoundedRect(box, 8, 8);
        }
        // The ring is drawn over either fill. Its 2-pixel pen is centred on the path, so the extra
        // inset of 1 keeps the whole stroke inside the widget.
        if (hasFocus()) {
            p.setPen(QPen(AppColors::accentColor(), 2));
            p.setBrush(Qt::NoBrush);
            p.drawRoundedRect(box.adjusted(1, 1, -1, -1), 8, 8);
        }
        p.setPen(AppColors::primaryText());
        p.setFont(font());
        // The 16-pixel margins at both sides match the 32 taken off the width for eliding.
        p.drawText(rect().adjusted(16, 0, -16, 0), Qt::AlignVCenter | Qt::AlignLeft,
                   fontMetrics().elidedText(text(), Qt::ElideRight, width() - 32));
    }
    // paintEvent() reads underMouse(), so entering and leaving each have to ask for a repaint.
    void enterEvent(QEnterEvent* event) override {
        update();
        QAbstractButton::enterEvent(event);
    }
    void leaveEvent(QEvent* event) override {
        update();
        QAbstractButton::leaveEvent(event);
    }

private:
    bool selected_;
};

}  // namespace

// ---- SettingsRailController ---------------------------------------------------------------

SettingsRailController::SettingsRailController(QObject* parent) : QObject(parent) {
    // The title read here may belong to a section that is not attached yet; selectedTitle() copes
    // with that.
    stored_ = PanePrefs::read(QString::fromLatin1(paneId)).tab;
}

SettingsRailController::~SettingsRailController() { released_ = true; }

// Answers pointers into entries_, to be used before the next attach(), detach() or release().
// Equal orders fall back to the sequence of first attachment.
std::vector<const SettingsRailController::Entry*> SettingsRailController::sorted() const {
    std::vector<const Entry*> list;
    list.reserve(entries_.size());
    for (const Entry& e : entries_) list.push_back(&e);
    std::stable_sort(list.begin(), list.end(), [](const Entry* a, const Entry* b) {
        if (a->order != b->order) return a->order < b->order;
        return a->sequence < b->sequence;
    });
    return list;
}

QStringList SettingsRailController::titles() const {
    QStringList out;
    for (const Entry* e : sorted()) out.append(e->title);
    return out;
}

// The stored title wins only while a section with that title is attached; otherwise the first
// initially expanded section in rail order is taken, then simply the first. The fallback is not
// written to stored_, so a stored "Hobby Tracking" shows "Account" while only that is attached and
// takes over once its own section arrives. Empty when nothing is attached.
std::optional<QString> SettingsRailController::selectedTitle() const {
    const auto list = sorted();
    if (list.empty()) return std::nullopt;
    if (stored_) {
        for (const Entry* e : list)
            if (e->title == *stored_) return *stored_;
    }
    for (const Entry* e : list)
        if (e->initiallyExpanded) return e->title;
    return list.front()->title;
}

void SettingsRailController::select(const QString& title) {
    // Both checks are needed: a stored title whose section is absent is not the one showing, so it
    // must not end the call early.
    if (stored_ == title && selectedTitle() == title) return;
    stored_ = title;
    // Listeners hear of the choice before it is saved, so the view does not wait for the store;
    // the result of the save is not awaited.
    emit changed();
    PanePrefs::save(QString::fromLatin1(paneId), std::nullopt, title).detach();
}

// Adds a section or updates the one already listed, found by its pointer. An update keeps the old
// sequence number, so a retitled section does not move among others of equal order, and an
// unchanged repeat sends no signal.
void SettingsRailController::attach(const QObject* section, const QString& title, int order, bool initiallyExpanded) {
    if (released_ || !section) return;
    auto it = std::find_if(entries_.begin(), entries_.end(), [section](const Entry& e) { return e.section == section; });
    if (it == entries_.end()) {
        entries_.push_back(Entry{section, title, order, initiallyExpanded, counter_});
        ++counter_;
    } else {
        if (it->title == title && it->order == order && it->initiallyExpanded == initiallyExpanded) return;
        it->title = title;
        it->order = order;
        it->initiallyExpanded = initiallyExpanded;
    }
    scheduleNotify();
}

void SettingsRailController::detach(const QObject* section) {
    const auto before = entries_.size();
    std::erase_if(entries_, [section](const Entry& e) { return e.section == section; });
    if (entries_.size() != before) scheduleNotify();
}

// Gathers many changes into one signal: ten sections attached in a row set the flag once and give
// a single changed() when control returns to the event loop. The timer is bound to this object, so
// it does not fire after destruction.
void SettingsRailController::scheduleNotify() {
    if (notifyScheduled_ || released_) return;
    notifyScheduled_ = true;
    QTimer::singleShot(0, this, [this] {
        notifyScheduled_ = false;
        if (!released_) emit changed();
    });
}

// Final: the flag is not cleared again, so later attach() calls are ignored and a signal already
// queued is dropped. All listeners of changed() are cut off as well.
void SettingsRailController::release() {
    released_ = true;
    entries_.clear();
    disconnect(this, &SettingsRailController::changed, nullptr, nullptr);
}

// ---- SettingsRailLayout -------------------------------------------------------------------

SettingsRailLayout::SettingsRailLayout(SettingsRailController* controller, std::vector<QWidget*> entries, QWidget* footer,
                                       int railWidth, QWidget* parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("settingsRailLayout"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);

    auto* railScroll = new QScrollArea(this);
    railScroll->setObjectName(QStringLiteral("settingsRailScroll"));
    railScroll->setWidgetResizable(true);
    railScroll->setFrameShape(QFrame::NoFrame);
    railScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    railScroll->setFixedWidth(railWidth);
    rail_ = new QWidget(railScroll);
    rail_->setObjectName(QStringLiteral("settingsRail"));
    railColumn_ = new QVBoxLayout(rail_);
    railColumn_->setContentsMargins(0, 8, 0, 8);
    railColumn_->setSpacing(0);
    auto* tilesHost = new QWidget(rail_);
    railTiles_ = new QVBoxLayout(tilesHost);
    railTiles_->setContentsMargins(0, 0, 0, 0);
    railTiles_->setSpacing(0);
    railColumn_->addWidget(tilesHost);
    railColumn_->addSpacing(8);
    railColumn_->addStretch(1);
    railScroll->setWidget(rail_);
    row->addWidget(railScroll);

    auto* divider = new QWidget(this);
    divider->setObjectName(QStringLiteral("railDivider"));
    divider->setAttribute(Qt::WA_StyledBackground);
    divider->setFixedWidth(1);
    row->addWidget(divider);

    paneScroll_ = new QScrollArea(this);
    paneScroll_->setObjectName(QStringLiteral("settingsPane"));
    paneScroll_->setWidgetResizable(true);
    paneScroll_->setFrameShape(QFrame::NoFrame);
    paneScroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    paneColumn_ = new QWidget(paneScroll_);
    paneColumn_->setObjectName(QStringLiteral("settingsPaneColumn"));
    paneLayout_ = new QVBoxLayout(paneColumn_);
    paneLayout_->setSpacing(0);
    paneLayout_->setContentsMargins(0, 8, 0, 8);
    paneScroll_->setWidget(paneColumn_);
    // The insets follow the viewport's own width: when this layout hears of its resize the
    // viewport may not have its width yet (the pane showed full width until something resized
    // it again, a theme switch for one, and then narrowed to the readable width).
    paneScroll_->viewport()->installEventFilter(this);
    row->addWidget(paneScroll_, 1);

    // The footer needs railColumn_ built above. The controller is set before the entries, so that
    // it is in place when setEntries() refreshes the sections.
    setFooter(footer);
    setController(controller);
    setEntries(std::move(entries));
}

SettingsRailLayout::~SettingsRailLayout() {
    disconnect(listener_);
    // Sections leave the controller before their slots go, so that it never lists the dead.
    if (controller_)
        for (SettingsSection* s : findChildren<SettingsSection*>()) controller_->detach(s);
}

// Starts at the parent, so a layout passed in does not find itself, only one around it.
SettingsRailLayout* SettingsRailLayout::of(const QWidget* widget) {
    for (const QWidget* w = widget ? widget->parentWidget() : nullptr; w; w = w->parentWidget()) {
        if (auto* layout = qobject_cast<SettingsRailLayout*>(const_cast<QWidget*>(w))) return layout;
    }
    return nullptr;
}

// Starts at the widget itself and stops at the nearest rail layout, so an outer layout's slot
// number is not picked up. The answer 0 means either the first slot or no slot at all.
int SettingsRailLayout::slotIndexOf(const QWidget* widget) {
    for (const QWidget* w = widget; w; w = w->parentWidget()) {
        const QVariant index = w->property(kSlotIndex);
        if (index.isValid()) return index.toInt();
        if (qobject_cast<const SettingsRailLayout*>(w)) break;
    }
    return 0;
}

void SettingsRailLayout::setController(SettingsRailController* controller) {
    if (controller == controller_) return;
    disconnect(listener_);
    SettingsRailController* old = controller_;
    controller_ = controller;
    if (controller_) listener_ = connect(controller_, &SettingsRailController::changed, this, [this] { onControllerChanged(); });
    if (old) refreshSections();
    rebuildRail();
}

void SettingsRailLayout::setFooter(QWidget* footer) {
    if (footer_ == footer) return;
    if (footer_) footer_->deleteLater();
    footer_ = footer;
    // Index 2 lies after the tiles and the 8-pixel gap and before the stretch, which keeps the
    // footer directly under the titles.
    if (footer) railColumn_->insertWidget(2, footer);
}

// Rebuilds the pane in the order given. A null entry still gets an empty slot, so positions hold:
// in {A, null, B} the slot of B has index 2. Entries are reparented into their slots, so one left
// out of a later call is deleted along with its old slot and must not be used again.
void SettingsRailLayout::setEntries(std::vector<QWidget*> entries) {
    std::vector<QWidget*> kept;
    kept.reserve(entries.size());
    // Slots whose entry stays are reused, so the widgets inside never change parent.
    std::vector<QWidget*> oldSlots = slots_;
    slots_.clear();
    while (paneLayout_->count() > 0) delete paneLayout_->takeAt(0);
    for (std::size_t i = 0; i < entries.size(); ++i) {
        QWidget* entry = entries[i];
        QWidget* slot = nullptr;
        if (entry) {
            // An entry still sitting in one of the old slots is recognised by its parent. Taking
            // that slot off the list spares it from the removal below.
            auto it = std::find_if(oldSlots.begin(), oldSlots.end(), [entry](QWidget* s) { return entry->parentWidget() == s; });
            if (it != oldSlots.end()) {
                slot = *it;
                oldSlots.erase(it);
            }
        }
        if (!slot) {
            slot = new QWidget(paneColumn_);
            slot->setObjectName(QStringLiteral("settingsSlot"));
            auto* box = new QVBoxLayout(slot);
            box->setContentsMargins(0, 0, 0, 0);
            box->setSpacing(0);
            if (entry) box->addWidget(entry);
        }
        // Reused slots are renumbered too, before refreshSections() runs, so that slotIndexOf()
        // answers the new position by then.
        slot->setProperty(kSlotIndex, static_cast<int>(i));
        paneLayout_->addWidget(slot);
        // A child added to a parent that is already visible stays hidden until it is shown.
        slot->show();
        slots_.push_back(slot);
    }
    paneLayout_->addStretch(1);
    for (QWidget* gone : oldSlots) {
        // Deletion is deferred, so without this the controller would go on listing the removed
        // sections in the meantime.
        if (controller_)
            for (SettingsSection* s : gone->findChildren<SettingsSection*>()) controller_->detach(s);
        gone->hide();
        gone->deleteLater();
    }
    refreshSections();
    updatePaneInsets();
}

void SettingsRailLayout::refreshSections() {
    for (QWidget* slot : slots_)
        for (SettingsSection* s : slot->findChildren<SettingsSection*>()) s->updateRegistration();
}

void SettingsRailLayout::onControllerChanged() {
    if (!controller_) return;
    const std::optional<QString> selected = controller_->selectedTitle();
    if (selected != lastSelected_) {
        // A changed selection starts at the top of the pane. The first one seen leaves the scroll
        // position alone, since nothing was switched.
        if (seenSelection_ && paneScroll_->verticalScrollBar()) paneScroll_->verticalScrollBar()->setValue(0);
        lastSelected_ = selected;
        seenSelection_ = true;
    }
    // Done even when the selection is the same, because titles or their order may have changed.
    rebuildRail();
}

void SettingsRailLayout::rebuildRail() {
    while (QLayoutItem* item = railTiles_->takeAt(0)) {
        if (QWidget* w = item->widget()) {
            // A click on a tile reaches this through select() and changed() while the tile is
            // still sending its signal, so it may only be deleted later. Hiding it keeps old tiles
            // from showing beside the new ones until then.
            w->hide();
            w->deleteLater();
        }
        // Items taken from a layout belong to the caller, and deleting one leaves its widget
        // alone.
        delete item;
    }
    if (!controller_) return;
    const std::optional<QString> selected = controller_->selectedTitle();
    for (const QString& title : controller_->titles()) {
        auto* holder = new QWidget(rail_);
        auto* box = new QVBoxLayout(holder);
        box->setContentsMargins(8, 2, 8, 2);
        auto* tile = new RailTile(title, selected == title, holder);
        box->addWidget(tile);
        // The title is captured by value because the tile outlives this loop. Selection goes by
        // title, so sections sharing one would be highlighted together.
        connect(tile, &QAbstractButton::clicked, this, [this, title] {
            if (controller_) controller_->select(title);
        });
        railTiles_->addWidget(holder);
    }
}

void SettingsRailLayout::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    updatePaneInsets();
}

bool SettingsRailLayout::eventFilter(QObject* watched, QEvent* event) {
    // Only watches the viewport's resize; the event is passed on to the base class, not consumed.
    if (event->type() == QEvent::Resize && paneScroll_ && watched == paneScroll_->viewport()) updatePaneInsets();
    return QWidget::eventFilter(watched, event);
}

void SettingsRailLayout::updatePaneInsets() {
    // Uses the viewport's width, which leaves out a vertical scroll bar that takes up room, rather
    // than the width of the whole layout.
    const int available = paneScroll_->viewport()->width();
    paneLayout_->setContentsMargins(readableInsetsFor(available, kPaneMaxWidth, QMargins(0, 8, 0, 8)));
}

}  // namespace tallyhorn
