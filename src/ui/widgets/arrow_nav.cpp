#include "ui/widgets/arrow_nav.h"

#include "ui/theme/app_colors.h"

#include <QtCore/QEvent>
#include <QtCore/QSet>
#include <QtCore/QTimer>
#include <QtGui/QKeyEvent>
#include <QtGui/QPainter>
#include <QtWidgets/QAbstractSpinBox>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLayout>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPlainTextEdit>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QTextEdit>
#include <QtWidgets/QVBoxLayout>

#include <algorithm>

namespace tallyhorn {
namespace {

bool isEditable(const QWidget* w) {
    if (auto* line = qobject_cast<const QLineEdit*>(w)) return !line->isReadOnly();
    if (auto* text = qobject_cast<const QTextEdit*>(w)) return !text->isReadOnly();
    if (auto* plain = qobject_cast<const QPlainTextEdit*>(w)) return !plain->isReadOnly();
    return qobject_cast<const QAbstractSpinBox*>(w) != nullptr;
}

int topOnScreen(const QWidget* w) { return w->mapToGlobal(QPoint(0, 0)).y(); }

// Controls of a row that can take the focus, top first, then the outer ones first.
std::vector<QWidget*> focusables(const QWidget* row) {
    std::vector<QWidget*> out;
    for (QWidget* w : row->findChildren<QWidget*>())
        if (w->isVisibleTo(row) && w->isEnabled() && (w->focusPolicy() & Qt::TabFocus)) out.push_back(w);
    auto depth = [row](const QWidget* w) {
        int d = 0;
        for (const QWidget* p = w; p && p != row; p = p->parentWidget()) ++d;
        return d;
    };
    std::stable_sort(out.begin(), out.end(), [&](QWidget* a, QWidget* b) {
        const int ya = topOnScreen(a), yb = topOnScreen(b);
        return ya != yb ? ya < yb : depth(a) < depth(b);
    });
    return out;
}

// Shown, or made and not yet shown by its layout (that happens on a later turn of the loop).
bool notHidden(const QWidget* w, const QWidget* list) {
    for (; w && w != list; w = w->parentWidget())
        if (w->isHidden() && w->testAttribute(Qt::WA_WState_ExplicitShowHide)) return false;
    return true;
}

bool isTabStop(const QWidget* w) {
    return w->isEnabled() && (w->focusPolicy() & Qt::TabFocus) && !w->focusProxy();
}

void collectInReadingOrder(QWidget* w, const QWidget* list, std::vector<QWidget*>& out, QSet<QWidget*>& seen);

void collectLayout(QLayout* layout, const QWidget* list, std::vector<QWidget*>& out, QSet<QWidget*>& seen) {
    for (int i = 0; i < layout->count(); ++i) {
        QLayoutItem* item = layout->itemAt(i);
        if (QWidget* child = item->widget()) collectInReadingOrder(child, list, out, seen);
        else if (QLayout* inner = item->layout()) collectLayout(inner, list, out, seen);
    }
}

// The controls under `w` in the order they are laid out (not the order they were made in, which
// a rebuilt card breaks), then any children outside the layout.
void collectInReadingOrder(QWidget* w, const QWidget* list, std::vector<QWidget*>& out, QSet<QWidget*>& seen) {
    if (seen.contains(w) || !notHidden(w, list)) return;
    seen.insert(w);
    if (w != list && isTabStop(w)) out.push_back(w);
    if (QLayout* layout = w->layout()) collectLayout(layout, list, out, seen);
    for (QObject* child : w->children())
        if (auto* cw = qobject_cast<QWidget*>(child); cw && !cw->isWindow()) collectInReadingOrder(cw, list, out, seen);
}

}  // namespace

ArrowNavList::ArrowNavList(QWidget* parent) : QWidget(parent) { setObjectName(QStringLiteral("arrowNavList")); }

void ArrowNavList::orderTabStops() {
    orderPending_ = false;
    std::vector<QWidget*> stops;
    QSet<QWidget*> seen;
    collectInReadingOrder(this, this, stops, seen);
    if (stops.empty()) return;
    // Controls made later (a card built again after an edit) join the end of the window's focus
    // chain: Tab and Shift+Tab would skip them where they stand. They are put back in reading
    // order, right after the scroll area that shows the list when there is one.
    QWidget* anchor = nullptr;
    for (QWidget* p = parentWidget(); p && !anchor; p = p->parentWidget())
        if (qobject_cast<QScrollArea*>(p)) anchor = p;
    if (anchor && anchor->window() == window()) {
        const Qt::FocusPolicy policy = anchor->focusPolicy();
        // The order is kept only between controls that take the focus.
        if (policy == Qt::NoFocus) anchor->setFocusPolicy(Qt::TabFocus);
        QWidget::setTabOrder(anchor, stops.front());
        if (policy == Qt::NoFocus) anchor->setFocusPolicy(policy);
    }
    for (std::size_t i = 1; i < stops.size(); ++i) QWidget::setTabOrder(stops[i - 1], stops[i]);
}

namespace {

// Puts the lists whose controls changed in reading order when the focus chain is next used: a
// Tab or Shift+Tab typed anywhere in the program. Walking a whole list after each rebuilt row
// cost the click that rebuilt it; the order matters only once a key walks the chain.
class TabOrderKeeper : public QObject {
public:
    static TabOrderKeeper& instance() {
        static QPointer<TabOrderKeeper> keeper;
        if (!keeper) {
            keeper = new TabOrderKeeper(QCoreApplication::instance());
            QCoreApplication::instance()->installEventFilter(keeper);
        }
        return *keeper;
    }
    void add(ArrowNavList* list) {
        // Lists gone meanwhile (a screen built again) are let go here, so none piles up.
        std::erase_if(pending_, [](const QPointer<ArrowNavList>& p) { return p.isNull(); });
        pending_.emplace_back(list);
    }
    void orderAll() {
        std::vector<QPointer<ArrowNavList>> lists;
        lists.swap(pending_);
        for (const auto& list : lists)
            if (list && list->orderPending()) list->orderTabStops();
    }

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() != QEvent::KeyPress || pending_.empty()) return false;
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Tab || key == Qt::Key_Backtab) orderAll();
        return false;
    }

private:
    using QObject::QObject;
    std::vector<QPointer<ArrowNavList>> pending_;
};

}  // namespace

void ArrowNavList::scheduleTabOrder() {
    if (orderPending_) return;
    orderPending_ = true;
    TabOrderKeeper::instance().add(this);
}

ArrowNavList::~ArrowNavList() {
    // The rows are destroyed after this object (with the widget's children): they must not reach
    // back into it then.
    for (auto& row : rows_)
        if (row) row->list_ = nullptr;
    rows_.clear();
}

ArrowNavList* ArrowNavList::of(const QWidget* widget) {
    for (const QWidget* w = widget ? widget->parentWidget() : nullptr; w; w = w->parentWidget())
        if (auto* list = qobject_cast<ArrowNavList*>(const_cast<QWidget*>(w))) return list;
    return nullptr;
}

void ArrowNavList::registerRow(ArrowNavItem* row) {
    rows_.erase(std::remove(rows_.begin(), rows_.end(), row), rows_.end());
    rows_.push_back(row);
}

void ArrowNavList::unregisterRow(ArrowNavItem* row) {
    rows_.erase(std::remove_if(rows_.begin(), rows_.end(), [row](const QPointer<ArrowNavItem>& r) { return r == row || r.isNull(); }),
                rows_.end());
}

std::vector<ArrowNavItem*> ArrowNavList::rows() const {
    std::vector<ArrowNavItem*> out;
    for (const auto& r : rows_)
        if (r && r->isVisibleTo(this) && r->height() > 0) out.push_back(r);
    std::stable_sort(out.begin(), out.end(), [](ArrowNavItem* a, ArrowNavItem* b) { return topOnScreen(a) < topOnScreen(b); });
    return out;
}

void ArrowNavList::childEvent(QChildEvent* event) {
    if (event->added()) {
        watch(event->child());
        scheduleTabOrder();
    }
    QWidget::childEvent(event);
}

void ArrowNavList::watch(QObject* object) {
    object->installEventFilter(this);
    for (QObject* child : object->children()) watch(child);
}

bool ArrowNavList::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::ChildAdded) {
        watch(static_cast<QChildEvent*>(event)->child());
        scheduleTabOrder();
    }
    if (event->type() == QEvent::KeyPress && watched == QApplication::focusWidget()) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if ((key == Qt::Key_Tab || key == Qt::Key_Backtab) && orderPending_) orderTabStops();
        if (handleKey(static_cast<QKeyEvent*>(event))) return true;
    }
    return QWidget::eventFilter(watched, event);
}

bool ArrowNavList::handleKey(QKeyEvent* event) {
    if (event->modifiers() & (Qt::ControlModifier | Qt::MetaModifier | Qt::AltModifier | Qt::ShiftModifier)) return false;
    int step = 0;
    bool home = false, end = false;
    switch (event->key()) {
    case Qt::Key_Down: step = 1; break;
    case Qt::Key_Up: step = -1; break;
    case Qt::Key_Home: home = true; break;
    case Qt::Key_End: end = true; break;
    case Qt::Key_Return:
    case Qt::Key_Enter: break;
    default: return false;
    }
    QWidget* focused = QApplication::focusWidget();
    if (focused && isEditable(focused)) return false;
    const std::vector<ArrowNavItem*> list = rows();
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        auto it = std::find_if(list.begin(), list.end(), [](ArrowNavItem* r) { return r->containsFocus(); });
        return it != list.end() && (*it)->activate();
    }
    if (list.empty()) return false;
    const int n = static_cast<int>(list.size());
    int index;
    if (home) index = 0;
    else if (end) index = n - 1;
    else {
        auto it = std::find_if(list.begin(), list.end(), [](ArrowNavItem* r) { return r->containsFocus(); });
        if (it != list.end()) index = static_cast<int>(it - list.begin()) + step;
        else {
            const int centre = focused ? focused->mapToGlobal(focused->rect().center()).y() : 0;
            index = -1;
            if (step > 0) {
                for (int i = 0; i < n && index < 0; ++i)
                    if (topOnScreen(list[static_cast<std::size_t>(i)]) > centre) index = i;
            } else {
                for (int i = n - 1; i >= 0 && index < 0; --i)
                    if (topOnScreen(list[static_cast<std::size_t>(i)]) < centre) index = i;
            }
            if (index < 0) return false;
        }
    }
    const bool forward = step > 0 || end;
    while (index >= 0 && index < n) {
        if (list[static_cast<std::size_t>(index)]->focusRow(forward)) return true;
        if (home || end) return false;
        index += step;
    }
    return false;
}

class ArrowNavItem::Outline : public QWidget {
public:
    explicit Outline(ArrowNavItem* item) : QWidget(item), item_(item) {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setFocusPolicy(Qt::NoFocus);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        const int kind = item_->outlineKind();
        if (kind == 0) return;
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(kind == 1 ? AppColors::primaryText() : AppColors::accentColor(), 2));
        const int m = item_->margin_;
        painter.drawRoundedRect(QRectF(rect()).adjusted(m + 1, m + 1, -m - 1, -m - 1), item_->radius_, item_->radius_);
    }

private:
    ArrowNavItem* item_;
};


void ArrowNavItem::setChild(QWidget* child) {
    if (child->parentWidget() != this) child->setParent(this);
    layout()->addWidget(child);
    // Drawn over the child.
    outline_->raise();
}

ArrowNavItem::ArrowNavItem(QWidget* child, double radius, int outlineMargin, QWidget* parent)
    : QWidget(parent), radius_(radius), margin_(outlineMargin) {
    setObjectName(QStringLiteral("arrowNavItem"));
    setFocusPolicy(Qt::NoFocus);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    outline_ = new Outline(this);
    if (child) setChild(child);
    focusWatch_ = connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) {
        const bool inside = now && isAncestorOf(now);
        const int was = shownOutline_;
        // The focus outline shows only for keyboard focus; a mouse click takes it away.
        keyboardFocus_ = inside && now->property("tallyhornMouseFocus").toBool() == false && QApplication::mouseButtons() == Qt::NoButton;
        // Only a row whose outline changes is drawn again: every row hears every focus change,
        // and a click anywhere repainted every row of the list.
        if (outlineKind() != was) refresh();
    });
}

bool ArrowNavItem::activate() {
    if (!activate_) return false;
    // The row may be rebuilt by what it opens: run it after the key press is done with.
    QTimer::singleShot(0, this, activate_);
    return true;
}

ArrowNavItem::~ArrowNavItem() {
    disconnect(focusWatch_);
    if (list_) list_->unregisterRow(this);
}

void ArrowNavItem::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    ArrowNavList* list = ArrowNavList::of(this);
    if (list != list_) {
        if (list_) list_->unregisterRow(this);
        list_ = list;
        if (list_) list_->registerRow(this);
    }
    refresh();
}

void ArrowNavItem::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    refresh();
}

void ArrowNavItem::setSelected(bool selected) {
    if (selected_ == selected) return;
    selected_ = selected;
    refresh();
}

bool ArrowNavItem::containsFocus() const {
    QWidget* f = QApplication::focusWidget();
    return f && isAncestorOf(f);
}

int ArrowNavItem::outlineKind() const {
    if (keyboardFocus_ && containsFocus()) return 1;
    return selected_ ? 2 : 0;
}

bool ArrowNavItem::focusRow(bool forward) {
    const auto controls = focusables(this);
    if (controls.empty()) return false;
    controls.front()->setFocus(forward ? Qt::TabFocusReason : Qt::BacktabFocusReason);
    // Keep the row in view: at the bottom edge moving forward, at the top edge moving back.
    for (QWidget* p = parentWidget(); p; p = p->parentWidget())
        if (auto* scroll = qobject_cast<QScrollArea*>(p)) {
            scroll->ensureWidgetVisible(this, 0, 0);
            break;
        }
    return true;
}

void ArrowNavItem::refresh() {
    shownOutline_ = outlineKind();
    outline_->setGeometry(rect());
    outline_->raise();
    outline_->update();
}

}  // namespace tallyhorn
