/*
 * Brings one named item of a reference page into view. A page finds the item's position with
 * highlightedIndex() and hands its tile to anchorAndReveal(), which names and opens the tile and
 * leaves a helper object on it. The helper waits until the tile is visible, then lets the event
 * loop turn once before reveal() animates the scroll areas around it.
 */
#include "ui/reference/reference_highlight.h"

#include "ui/widgets/collapsible_card.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QEasingCurve>
#include <QtCore/QEvent>
#include <QtCore/QPointer>
#include <QtCore/QPropertyAnimation>
#include <QtCore/QTimer>
#include <QtWidgets/QLayout>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QScrollBar>

#include <algorithm>

namespace tallyhorn::referencehighlight {

// The comparison is case-sensitive, and of duplicate names the first wins.
std::optional<std::size_t> highlightedIndex(const std::vector<QString>& names, const std::optional<QString>& highlight) {
    if (!highlight || highlight->isEmpty()) return std::nullopt;
    for (std::size_t i = 0; i < names.size(); ++i)
        if (names[i] == *highlight) return i;
    return std::nullopt;
}

// For an item at 1000, 200 high, in a viewport of 600, the free height is 400 and a tenth of it
// 40, so the result is 960, or 800 if that is the maximum. An item at 20 gives a negative target
// and ends at 0. A negative maximum is raised to 0, since std::clamp needs ordered bounds.
int revealOffset(int itemTop, int itemHeight, int viewportHeight, int maximum) {
    const double target = itemTop - (viewportHeight - itemHeight) * alignment;
    return std::clamp(static_cast<int>(target + 0.5), 0, std::max(0, maximum));
}

namespace {

QEasingCurve easeInOut() {
    // The usual ease-in-out bezier (0.42, 0, 0.58, 1).
    QEasingCurve curve(QEasingCurve::BezierSpline);
    curve.addCubicBezierSegment(QPointF(0.42, 0.0), QPointF(0.58, 1.0), QPointF(1.0, 1.0));
    return curve;
}

void reveal(QWidget* tile) {
    // The opened tile's layout first, so that places and scroll ranges are current.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    // Walk outwards: the nearest area reveals the tile, each outer one the inner area holding it.
    QWidget* item = tile;
    for (QWidget* w = tile->parentWidget(); w; w = w->parentWidget()) {
        auto* area = qobject_cast<QScrollArea*>(w);
        // An area counts only if its content holds the item; one without content, or with the item
        // outside it, is passed over.
        if (!area || !area->widget() || !area->widget()->isAncestorOf(item)) continue;
        QWidget* content = area->widget();
        if (QLayout* layout = content->layout()) layout->activate();
        QScrollBar* bar = area->verticalScrollBar();
        // Measured in the content's coordinates, so the current scroll position does not matter.
        const int top = item->mapTo(content, QPoint(0, 0)).y();
        const int to = revealOffset(top, item->height(), area->viewport()->height(), bar->maximum());
        if (to != bar->value()) {
            // A child of the bar, so it goes with the bar if the page closes in mid-scroll;
            // otherwise it deletes itself when it stops.
            auto* animation = new QPropertyAnimation(bar, "value", bar);
            animation->setDuration(scrollMs);
            animation->setEasingCurve(easeInOut());
            animation->setStartValue(bar->value());
            animation->setEndValue(to);
            animation->start(QAbstractAnimation::DeleteWhenStopped);
        }
        item = area;
    }
}

// Waits for the tile's first show, then for the frame after it.
class RevealOnce : public QObject {
public:
    // A child of the tile, so a tile deleted early takes the waiting helper and its timer along.
    explicit RevealOnce(QWidget* tile) : QObject(tile), tile_(tile) {
        if (tile->isVisible())
            schedule();
        else
            tile->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == tile_ && event->type() == QEvent::Show) {
            tile_->removeEventFilter(this);
            schedule();
        }
        // Only watches: the tile must still receive its show event.
        return false;
    }

private:
    void schedule() {
        QTimer::singleShot(0, this, [this] {
            // A tile hidden again by now is not scrolled to, and as the helper deletes itself
            // either way, there is no second try.
            if (tile_ && tile_->isVisible()) reveal(tile_);
            deleteLater();
        });
    }

    QPointer<QWidget> tile_;
};

}  // namespace

void anchorAndReveal(QWidget* tile) {
    if (!tile) return;
    tile->setObjectName(QString::fromLatin1(anchorName));
    if (auto* card = qobject_cast<CollapsibleCard*>(tile)) card->setExpanded(true);
    new RevealOnce(tile);
}

}  // namespace tallyhorn::referencehighlight
