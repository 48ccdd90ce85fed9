#include "ui/widgets/split_pane.h"

#include "ui/theme/app_colors.h"
#include "ui/theme/app_icons.h"
#include "ui/theme/app_theme.h"
#include "ui/theme/theme_roles.h"
#include "ui/theme/layout_utils.h"
#include "ui/theme/text_style.h"
#include "ui/base/navigator.h"
#include "ui/base/page_parent.h"
#include "ui/widgets/pending_layouts.h"

#include <QtCore/QEvent>
#include <QtCore/QTimer>
#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QStackedLayout>
#include <QtWidgets/QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace tallyhorn {
namespace {

QPushButton* chip(const QString& label, QWidget* parent) {
    auto* b = new QPushButton(label, parent);
    b->setObjectName(QStringLiteral("paneTabChip:") + label);
    b->setCheckable(true);
    // One sheet for both states: showing another tab checks another chip, nothing is restyled.
    // Made again on a palette switch: the chips of a pane left open kept the old palette's fills.
    AppTheme::styleWith(b, [] {
        return QStringLiteral("QPushButton { background: %1; border: 1px solid %2; color: %3; border-radius: 14px; padding: 6px 14px; }"
                              "QPushButton:checked { background: %4; border: 1px solid %4; color: %5; }")
            .arg(AppTheme::css(AppColors::secondaryBackground()), AppTheme::css(AppColors::cardBorder()),
                 AppTheme::css(AppTheme::secondaryTextOn(AppColors::secondaryBackground())), AppTheme::css(AppColors::accentColor()),
                 AppTheme::css(onAccentText()));
    });
    return b;
}

// The chip of the shown tab is checked, bold and cannot be tapped.
void markChip(QPushButton* b, bool selected) {
    b->setChecked(selected);
    b->setCursor(selected ? Qt::ArrowCursor : Qt::PointingHandCursor);
    TextStyle::apply(b, 13, selected ? QFont::DemiBold : QFont::Normal);
}

QToolButton* headerButton(const QString& glyph, const QString& tip, const QString& name, int size, QWidget* parent) {
    auto* b = new QToolButton(parent);
    b->setObjectName(name);
    b->setText(glyph);
    b->setToolTip(tip);
    AppTheme::styleWith(b, [] { return QStringLiteral("QToolButton { color: %1; background: transparent; border: none; }").arg(AppTheme::css(AppColors::primaryText())); });
    TextStyle::apply(b, size);
    return b;
}

}  // namespace

SplitPane::SplitPane(SplitPaneController* controller, QWidget* primary, std::vector<PaneTab> tabs, bool enabled,
                     int minPaneWidth, QWidget* parent)
    : QWidget(parent), controller_(controller), tabs_(std::move(tabs)), enabled_(enabled), minPaneWidth_(minPaneWidth) {
    setObjectName(QStringLiteral("splitPane:") + controller->paneId());
    primaryHost_ = new QWidget(this);
    primaryHost_->setObjectName(QStringLiteral("SplitPane.primary"));
    auto* pl = new QVBoxLayout(primaryHost_);
    pl->setContentsMargins(0, 0, 0, 0);
    primary->setParent(primaryHost_);
    pl->addWidget(primary);

    divider_ = new PaneDivider(this);
    companion_ = new QWidget(this);
    companion_->setObjectName(QStringLiteral("paneCompanion"));
    auto* cl = new QVBoxLayout(companion_);
    cl->setContentsMargins(0, 0, 0, 0);
    cl->setSpacing(0);
    chips_ = new QWidget(companion_);
    chips_->setObjectName(QStringLiteral("paneChips"));
    auto* chipRow = new QHBoxLayout(chips_);
    chipRow->setContentsMargins(8, 8, 8, 4);
    chipRow->setSpacing(8);
    cl->addWidget(chips_);
    header_ = new QWidget(companion_);
    header_->setObjectName(QStringLiteral("paneEntryHeader"));
    // A click on the header's buttons (close, back, full screen) leaves the keyboard focus on the
    // primary side. Without a taker here the click hands the focus to the first ancestor that
    // takes one (the window's tab shell), and a widget gaining or losing the focus repaints all of
    // itself: every open and close of a page repainted the whole window.
    if (primary->focusPolicy() & Qt::ClickFocus) {
        header_->setFocusPolicy(Qt::ClickFocus);
        header_->setFocusProxy(primary);
    }
    auto* hl = new QHBoxLayout(header_);
    hl->setContentsMargins(4, 2, 4, 2);
    cl->addWidget(header_);
    bodyHost_ = new QWidget(companion_);
    bodyHost_->setObjectName(QStringLiteral("paneBodies"));
    bodies_ = new QStackedLayout(bodyHost_);
    cl->addWidget(bodyHost_, 1);

    connect(controller, &SplitPaneController::changed, this, [this] { rebuild(); });
    connect(controller, &SplitPaneController::prepareWanted, this, [this](const QString& tab, const PaneEntryPtr& entry) { prepare(tab, entry); });
    // A palette switch or a new text scale would restyle every kept page (thousands of widgets
    // each, seconds): they are let go first and built again when asked for.
    AppTheme::beforeRestyle(this, [this] {
        dropKept();
        // Their colours are fixed when made: the next rebuild makes them in the new look.
        chipsFor_.clear();
        headerFor_.clear();
    });
    rebuild();
}

SplitPane::~SplitPane() = default;

QWidget* SplitPane::tabContent(const QString& tabId) const {
    auto it = built_.find(tabId);
    return it == built_.end() ? nullptr : it->second.widget.data();
}

const PaneTab* SplitPane::shownTab() const {
    if (tabs_.empty()) return nullptr;
    for (const PaneTab& t : tabs_)
        if (t.id == controller_->activeTab()) return &t;
    return &tabs_.front();
}

void SplitPane::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    rebuild();
}

void SplitPane::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    rebuild();
}

void SplitPane::rebuild() {
    if (!controller_ || rebuilding_) return;
    rebuilding_ = true;
    const bool available = enabled_ && !tabs_.empty() && isWideLayout(this);
    shown_ = available && controller_->visible();
    QSet<QString> ids;
    for (const PaneTab& t : tabs_) ids.insert(t.id);
    controller_->attach(Navigator::pageOf(this), shown_, ids, available);
    if (shown_) rebuildCompanion();
    layoutSides();
    rebuilding_ = false;
}

void SplitPane::layoutSides() {
    const int h = height();
    if (!shown_) {
        clearPaneMediaWidth(primaryHost_);
        primaryHost_->setGeometry(0, 0, width(), h);
        divider_->hide();
        companion_->hide();
        return;
    }
    const double w = std::max(0, splitWidth());
    const double m = w >= 2.0 * minPaneWidth_ ? minPaneWidth_ : w / 2;
    const double r = dragRatio_ ? *dragRatio_ : controller_->ratio();
    const double p = std::clamp(r * w, m, std::max(m, w - m));
    const double c = w - p;
    const int pw = static_cast<int>(std::lround(p));
    setPaneMediaWidth(primaryHost_, p);
    setPaneMediaWidth(companion_, c);
    primaryHost_->setGeometry(0, 0, pw, h);
    divider_->setGeometry(pw, 0, dividerWidth, h);
    companion_->setGeometry(pw + dividerWidth, 0, width() - pw - dividerWidth, h);
    divider_->show();
    companion_->show();
    divider_->raise();
}

void SplitPane::refreshTitle() {
    if (!controller_) return;
    const PaneTab* tab = shownTab();
    // The header's own title (a replaced header's labels may wait for deletion beside it).
    QLabel* title = nullptr;
    for (int i = 0; header_->layout() && i < header_->layout()->count() && !title; ++i)
        if (auto* label = qobject_cast<QLabel*>(header_->layout()->itemAt(i)->widget()); label && label->objectName() == QLatin1String("paneEntryTitle"))
            title = label;
    if (!controller_ || !tab || !title) return;
    const auto stack = controller_->stackOf(tab->id);
    if (stack.empty() || !stack.back()->title) return;
    const QString now = stack.back()->title();
    if (title->text() != now) title->setText(now);
}

void SplitPane::rebuildCompanion() {
    const PaneTab* tab = shownTab();
    if (!tab) return;
    const QString tabId = tab->id;

    // Chips only with two or more tabs; the shown one cannot be tapped. Made once (again after a
    // restyle); another tab shown checks another chip.
    auto* chipRow = static_cast<QHBoxLayout*>(chips_->layout());
    if (chipsFor_.isEmpty()) {
        while (QLayoutItem* item = chipRow->takeAt(0)) {
            if (item->widget()) item->widget()->deleteLater();
            delete item;
        }
        chipButtons_.clear();
        if (tabs_.size() >= 2) {
            chipRow->addStretch(1);
            for (const PaneTab& t : tabs_) {
                QPushButton* b = chip(t.label, chips_);
                connect(b, &QPushButton::clicked, this, [this, b, id = t.id] {
                    const PaneTab* shown = shownTab();
                    if (shown && shown->id == id) b->setChecked(true);  // the shown tab's chip has no action
                    else if (controller_) controller_->setTab(id);
                });
                chipRow->addWidget(b);
                chipButtons_.push_back(b);
            }
            chipRow->addStretch(1);
        }
    }
    chips_->setVisible(tabs_.size() >= 2);
    if (chipsFor_ != tabId) {
        chipsFor_ = tabId;
        for (std::size_t i = 0; i < chipButtons_.size() && i < tabs_.size(); ++i)
            if (chipButtons_[i]) markChip(chipButtons_[i], tabs_[i].id == tabId);
    }

    // The header of the open page. Its buttons stay while what they do stays (the same tab and
    // depth, no actions of the page's own): then only the title is set.
    const auto stack = controller_->stackOf(tabId);
    const PaneEntryPtr topEntry = stack.empty() ? nullptr : stack.back();
    // No page open: the header is hidden with its buttons kept for the next page of the same
    // tab and depth (a unit closed, then the next one opened).
    if (!topEntry) header_->setVisible(false);
    const QString headerKey = topEntry ? headerKeyOf(tabId, static_cast<int>(stack.size()), *topEntry) : QString();
    const bool keepHeader = !topEntry || (!headerKey.isEmpty() && headerKey == headerFor_);
    if (topEntry) headerFor_ = headerKey;
    if (keepHeader && topEntry) {
        header_->setVisible(true);
        refreshTitle();
    }
    if (!keepHeader) {
        header_->setVisible(!stack.empty());
        makeHeader(tabId, topEntry, static_cast<int>(stack.size()));
    }

    // The tab bodies: the shown tab, and kept-alive tabs once visited.
    visited_.insert(tabId);
    for (const PaneTab& t : tabs_) {
        const bool build = t.id == tabId || (t.keepAlive && visited_.count(t.id));
        Built& slot = built_[t.id];
        if (!build) {
            retire(t.id, slot);
            continue;
        }
        const PaneEntryPtr top = controller_->topOf(t.id);
        const QString key = top ? QStringLiteral("entry:%1").arg(top->key) : QStringLiteral("pane-tab:") + t.id;
        if (slot.widget && slot.key == key) continue;
        const QString reuseKey = top ? top->reuseKey : QString();
        if (!reuseKey.isEmpty() && slot.widget && slot.reuseKey == reuseKey && slot.widget->property("paneReusable") != QVariant(false)) {
            // A new entry for the page already shown (a tile opened, then closed).
            slot.key = key;
            continue;
        }
        // Taken before the shown page is put away, so that it is not the one that makes room.
        QWidget* content = reuseKey.isEmpty() ? nullptr : takeKept(t.id, reuseKey);
        if (!top)
            if (auto base = bases_.find(t.id); base != bases_.end()) {
                content = base->second;
                bases_.erase(base);
            }
        retire(t.id, slot, true);
        // The page made room for: a page of the same tab that fits the entry is filled again.
        if (!content && top && top->refill && spare_.widget && spare_.tabId == t.id && top->refill(spare_.widget)) {
            content = spare_.widget;
            spare_ = {};
        }
        if (!content) content = makePage(t.id, top ? top->builder : t.builder);
        slot = {key, content, reuseKey};
    }
    dropSpare();
    if (QWidget* current = built_[tabId].widget) {
        bodies_->setCurrentWidget(current);
        // A kept page shown again: the stack's switch passed over it while its updates were off.
        if (!current->updatesEnabled()) current->setUpdatesEnabled(true);
    }
}

QString SplitPane::headerKeyOf(const QString& tabId, int depth, const PaneEntry& top) {
    return top.actions ? QString() : QStringLiteral("%1|%2|%3").arg(tabId).arg(depth).arg(top.route.isEmpty() ? 0 : 1);
}

void SplitPane::makeHeader(const QString& tabId, const PaneEntryPtr& top, int count) {
    auto* hl = static_cast<QHBoxLayout*>(header_->layout());
    while (QLayoutItem* item = hl->takeAt(0)) {
        if (item->widget()) item->widget()->deleteLater();
        delete item;
    }
    if (!top) return;
    QToolButton* first = count == 1 ? headerButton(QStringLiteral("\u2715"), QStringLiteral("Close"), QStringLiteral("paneClose"), 20, header_)
                                    : headerButton(QStringLiteral("\u2190"), QStringLiteral("Back"), QStringLiteral("paneBack"), 20, header_);
    connect(first, &QToolButton::clicked, this, [this, tabId] { if (controller_) controller_->pop(tabId); });
    hl->addWidget(first);
    auto* title = new QLabel(top->title ? top->title() : QString(), header_);
    title->setObjectName(QStringLiteral("paneEntryTitle"));
    TextStyle::apply(title, 15, QFont::DemiBold);
    title->setMinimumWidth(0);
    title->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    hl->addWidget(title, 1);
    if (top->actions)
        for (QWidget* action : top->actions()) {
            action->setParent(header_);
            hl->addWidget(action);
        }
    if (!top->route.isEmpty()) {
        QToolButton* full = headerButton(QStringLiteral("\u2922"), QStringLiteral("Open full screen"), QStringLiteral("paneOpenFull"), 18, header_);
        connect(full, &QToolButton::clicked, this, [this, tabId] { if (controller_) controller_->popOut(tabId); });
        hl->addWidget(full);
    }
    if (count >= 2) {
        QToolButton* closeAll = headerButton(QStringLiteral("\u2715"), QStringLiteral("Close"), QStringLiteral("paneCloseAll"), 20, header_);
        connect(closeAll, &QToolButton::clicked, this, [this, tabId] { if (controller_) controller_->closeAll(tabId); });
        hl->addWidget(closeAll);
    }
    // Added to a shown header, Qt shows each on a queued call, after the click's frame: each a
    // frame of its own, the page under the header drawn again. Shown now, with the page; a page's
    // action it hid itself stays hidden, as Qt would leave it.
    for (int i = 0; i < hl->count(); ++i)
        if (QWidget* w = hl->itemAt(i)->widget(); w && header_->isVisible() && w->isHidden() && !w->testAttribute(Qt::WA_WState_ExplicitShowHide))
            w->show();
}

QWidget* SplitPane::makePage(const QString& tabId, const std::function<QWidget*()>& builder, std::optional<QRect> room) {
    QWidget* content = nullptr;
    {
        // A page that takes its parent is made where it goes.
        const PageParent::Scope into(bodyHost_);
        content = builder ? builder() : new QWidget();
    }
    if (!content) content = new QWidget();
    content->setParent(bodyHost_);
    // The page's place, before it is shown: its first layout is at the width it keeps, not at a
    // new widget's default size and then again (every wrapped text measured twice).
    content->setGeometry(room.value_or(bodyHost_->contentsRect()));
    content->setProperty("paneSlot", QStringLiteral("pane-slot:") + tabId);
    bodies_->addWidget(content);
    return content;
}

void SplitPane::prepare(const QString& tabId, const PaneEntryPtr& entry) {
    const PaneTab* tab = shownTab();
    if (!controller_ || !shown_ || !entry || entry->reuseKey.isEmpty() || !tab || tab->id != tabId || bodies_->count() == 0) return;
    const auto same = [&](const Kept& k) { return k.tabId == tabId && k.reuseKey == entry->reuseKey && k.widget; };
    if (const Built& shown = built_[tabId]; shown.widget && shown.reuseKey == entry->reuseKey) return;
    if (std::any_of(kept_.begin(), kept_.end(), same) || std::any_of(ahead_.begin(), ahead_.end(), same)) return;
    // Full: the pages made first stay (the tiles at the top of the list, in view); a page shown
    // makes room for the next.
    std::erase_if(ahead_, [](const Kept& k) { return !k.widget; });
    if (ahead_.size() >= pagesMadeAhead) return;
    // The page shows under its entry's header: with none shown (no page open), the header its
    // entry gets is made now, hidden, so that the page is laid out at the height it will have;
    // the click then shows that header as it stands.
    QRect room = bodyHost_->contentsRect();
    if (header_->isHidden()) {
        if (const QString key = headerKeyOf(tabId, 1, *entry); !key.isEmpty() && key != headerFor_) {
            makeHeader(tabId, entry, 1);
            headerFor_ = key;
        }
        header_->ensurePolished();
        room.setHeight(std::max(0, room.height() - header_->sizeHint().height()));
    }
    QWidget* page = makePage(tabId, entry->builder, room);
    if (page->property("paneReusable") == QVariant(false)) {
        bodies_->removeWidget(page);
        delete page;
        return;
    }
    // Made now and laid out on the next turn of the event loop, out of sight, so that the click
    // that opens it only shows it, and neither step holds the loop longer than a page's making
    // or its layout; its updates stay off until it is shown (the stack's switches pass over it).
    page->setUpdatesEnabled(false);
    ahead_.push_back({tabId, entry->reuseKey, page});
    QTimer::singleShot(0, page, [this, page] {
        // Taken meanwhile: it was laid out where it showed.
        if (std::none_of(ahead_.begin(), ahead_.end(), [page](const Kept& k) { return k.widget == page; })) return;
        layOutHidden(page);
    });
}

void SplitPane::retire(const QString& tabId, Built& slot, bool keepBase) {
    QWidget* page = slot.widget;
    const QString reuseKey = slot.reuseKey;
    const QString key = slot.key;
    slot = {};
    if (!page) return;
    // The tab's own page (its prompt) stays, hidden by the stack, for the next time the tab's
    // last entry closes.
    if (keepBase && key.startsWith(QLatin1String("pane-tab:"))) {
        if (QWidget* other = bases_[tabId]; other && other != page) {
            bodies_->removeWidget(other);
            other->deleteLater();
        }
        bases_[tabId] = page;
        page->hide();
        return;
    }
    // A page that failed to load is not kept: the next entry of its key loads it again.
    if (reuseKey.isEmpty() || page->property("paneReusable") == QVariant(false)) {
        bodies_->removeWidget(page);
        page->deleteLater();
        return;
    }
    // Kept where it is, hidden by the stack: moving a built page restyles all of it. Its updates
    // are off so that the stack's switches (which turn the host's off and on) skip its widgets.
    page->hide();
    page->setUpdatesEnabled(false);
    kept_.push_back({tabId, reuseKey, page});
    while (kept_.size() > keptPages_) {
        dropSpare();
        spare_ = kept_.front();
        kept_.erase(kept_.begin());
    }
}

void SplitPane::dropSpare() {
    if (QWidget* page = spare_.widget) {
        bodies_->removeWidget(page);
        page->deleteLater();
    }
    spare_ = {};
}

void SplitPane::dropKept() {
    if (QWidget* page = spare_.widget) {
        bodies_->removeWidget(page);
        delete page;
    }
    spare_ = {};
    for (const Kept& kept : kept_)
        if (QWidget* page = kept.widget) {
            bodies_->removeWidget(page);
            delete page;
        }
    kept_.clear();
    for (const Kept& ahead : ahead_)
        if (QWidget* page = ahead.widget) {
            bodies_->removeWidget(page);
            delete page;
        }
    ahead_.clear();
    for (auto& [tabId, page] : bases_)
        if (page) {
            bodies_->removeWidget(page);
            delete page;
        }
    bases_.clear();
}

QWidget* SplitPane::takeKept(const QString& tabId, const QString& reuseKey) {
    for (std::vector<Kept>* pages : {&kept_, &ahead_})
        for (auto it = pages->begin(); it != pages->end(); ++it) {
            if (it->tabId != tabId || it->reuseKey != reuseKey) continue;
            QWidget* page = it->widget;
            pages->erase(it);
            if (!page || page->property("paneReusable") == QVariant(false)) {
                if (page) {
                    bodies_->removeWidget(page);
                    page->deleteLater();
                }
                return nullptr;
            }
            // Its updates come back on once the stack shows it (see rebuild).
            return page;
        }
    return nullptr;
}

void SplitPane::dragStart() { dragRatio_ = controller_->ratio(); }

void SplitPane::dragUpdate(double dx) {
    const double w = std::max(1, splitWidth());
    dragRatio_ = std::clamp(dragRatio_.value_or(controller_->ratio()) + dx / w, 0.15, 0.85);
    layoutSides();
    divider_->update();
}

void SplitPane::dragEnd() {
    const double r = dragRatio_.value_or(controller_->ratio());
    dragRatio_.reset();
    controller_->setRatio(SplitPaneController::snap(r));
    layoutSides();
    divider_->update();
}

void SplitPane::dragCancel() {
    dragRatio_.reset();
    layoutSides();
    divider_->update();
}

void SplitPane::resetRatio() { controller_->setRatio(controller_->defaultRatio()); }

PaneDivider::PaneDivider(SplitPane* pane) : QWidget(pane), pane_(pane) {
    setObjectName(QStringLiteral("paneDivider"));
    setCursor(Qt::SplitHCursor);
    setMouseTracking(true);
}

void PaneDivider::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const int line = dragging_ ? 3 : (hovered_ ? 2 : 1);
    const QColor colour = dragging_ ? AppColors::accentColor() : AppColors::cardBorder();
    painter.fillRect((width() - line) / 2, 0, line, height(), colour);
}

void PaneDivider::enterEvent(QEnterEvent* event) {
    hovered_ = true;
    update();
    QWidget::enterEvent(event);
}

void PaneDivider::leaveEvent(QEvent* event) {
    hovered_ = false;
    update();
    QWidget::leaveEvent(event);
}

void PaneDivider::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return QWidget::mousePressEvent(event);
    dragging_ = true;
    lastX_ = event->globalPosition().x();
    pane_->dragStart();
    update();
}

void PaneDivider::mouseMoveEvent(QMouseEvent* event) {
    if (!dragging_) return QWidget::mouseMoveEvent(event);
    const double x = event->globalPosition().x();
    pane_->dragUpdate(x - lastX_);
    lastX_ = x;
}

void PaneDivider::mouseReleaseEvent(QMouseEvent* event) {
    if (!dragging_ || event->button() != Qt::LeftButton) return QWidget::mouseReleaseEvent(event);
    dragging_ = false;
    pane_->dragEnd();
    update();
}

void PaneDivider::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return QWidget::mouseDoubleClickEvent(event);
    if (dragging_) {
        dragging_ = false;
        pane_->dragCancel();
    }
    pane_->resetRatio();
}

SplitPaneToggleButton::SplitPaneToggleButton(SplitPaneController* controller, QWidget* parent)
    : QToolButton(parent), controller_(controller) {
    setObjectName(QStringLiteral("splitPaneToggle"));
    setText(QStringLiteral("\u25EB"));
    TextStyle::apply(this, 20);
    connect(this, &QToolButton::clicked, this, [this] { if (controller_) controller_->toggleVisible(); });
    connect(controller, &SplitPaneController::changed, this, [this] { refresh(); });
    // Its colours are the palette's of the moment: made again on a switch.
    AppTheme::onRestyle(this, [this] { refresh(); });
    refresh();
}

void SplitPaneToggleButton::showEvent(QShowEvent* event) {
    QToolButton::showEvent(event);
    if (window()) window()->installEventFilter(this);
    refresh();
}

bool SplitPaneToggleButton::eventFilter(QObject* watched, QEvent* event) {
    if (watched == window() && event->type() == QEvent::Resize) refresh();
    return QToolButton::eventFilter(watched, event);
}

void SplitPaneToggleButton::refresh() {
    const bool offered = controller_ && controller_->hideable() && isWideLayout(this);
    setFixedSize(offered ? QSize(36, 36) : QSize(0, 0));
    if (!offered) return;
    const bool visible = controller_->visible();
    const QString tip = visible ? QStringLiteral("Hide side panel") : QStringLiteral("Show side panel");
    // 4.5:1, not the 3:1 of an icon: where the icon is missing its glyph stands in as text; and on
    // each surface a screen's bar may have (the list's, a card's, the page's).
    QColor colour = AppColors::primaryText();
    if (visible) {
        colour = AppColors::accentColor();
        for (const QColor& surface : {AppColors::rosterEditorBackground(), AppColors::cardBackground(), AppColors::primaryBackground(),
                                      AppColors::secondaryBackground(), AppColors::rosterEditorBackground()})
            colour = AppTheme::readable(colour, surface, 4.5);
    }
    const QString css = QStringLiteral("QToolButton { color: %1; background: transparent; border: 2px solid transparent; border-radius: 6px; }"
                                       "QToolButton:focus { border-color: %2; }")
                            .arg(AppTheme::css(colour), AppTheme::css(AppTheme::focusRing()));
    // Every change of the pane (each page opened in it) comes here; a style sheet set again, even
    // the same one, polishes the button anew and its icon is drawn again, so an unchanged look is
    // left as it is. The icon follows a theme switch by itself.
    if (css == styleSheet() && tip == toolTip() && AppIcons::attachedName(this) == QLatin1String("dock-right")) return;
    setToolTip(tip);
    setStyleSheet(css);
    setIconSize(QSize(24, 24));
    AppIcons::attach(this, QStringLiteral("dock-right"), [colour] { return colour; }, QStringLiteral("\u25EB"));
}

PanePrompt::PanePrompt(const QString& message, const QString& actionLabel, std::function<void()> onAction, const QString& icon,
                       QWidget* parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("panePrompt"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 24, 24, 24);
    layout->addStretch(1);
    auto* text = new QLabel(message, this);
    text->setObjectName(QStringLiteral("panePromptMessage"));
    text->setAlignment(Qt::AlignCenter);
    text->setWordWrap(true);
    layout->addWidget(text);
    if (!actionLabel.isEmpty() && onAction) {
        layout->addSpacing(12);
        auto* button = new QPushButton(icon + QLatin1Char(' ') + actionLabel, this);
        button->setObjectName(QStringLiteral("panePromptAction"));
        AppTheme::styleWith(button, [] {
            return QStringLiteral("QPushButton { background: %1; color: %2; padding: 8px 14px; }")
                .arg(AppTheme::css(AppColors::accentColor()), AppTheme::css(onAccentText()));
        });
        TextStyle::apply(button, 13);
        connect(button, &QPushButton::clicked, this, [onAction] { onAction(); });
        layout->addWidget(button, 0, Qt::AlignHCenter);
    }
    layout->addStretch(1);
}

}  // namespace tallyhorn
