#pragma once

#include <QtCore/QObject>
#include <QtCore/QPointer>

#include <optional>

class QScrollArea;
class QScrollBar;
class QWidget;

namespace tallyhorn {

// Keeps a chosen item of a scroll area where the user sees it while content above it changes:
// `holdPosition` just before the change, and after the next layout the area scrolls by as much
// as the item moved (never above the start of the content). An anchor acts once.
class ScrollAnchorSliver : public QObject {
    Q_OBJECT
public:
    // Attaches an anchor to the scroll area (it is owned by the area).
    explicit ScrollAnchorSliver(QScrollArea* area);

    // The anchor of the nearest scroll area around `widget` that has one, or null.
    static ScrollAnchorSliver* maybeOf(const QWidget* widget);

    void holdPosition(QWidget* item);
    // Applies a held anchor now (done by itself on the next turn of the event loop).
    void apply();

private:
    int offsetOf(QWidget* item) const;

    QScrollArea* area_;
    QPointer<QWidget> anchored_;
    std::optional<int> oldOffset_;
};

// Brings the bar to `place` as soon as its range reaches it (content laid out after a redraw),
// unless the player scrolls first: a page drawn again stays where it was read.
void keepScrollPlace(QScrollBar* bar, int place);

}  // namespace tallyhorn
