#pragma once

#include <QtCore/QPointer>
#include <QtWidgets/QWidget>

#include <functional>
#include <vector>

namespace tallyhorn {

class ArrowNavItem;

// A list whose rows the arrow keys, Home and End move the focus between while the focus is
// somewhere inside it. Keys with modifiers and keys typed into text fields pass on.
class ArrowNavList : public QWidget {
    Q_OBJECT
public:
    explicit ArrowNavList(QWidget* parent = nullptr);
    ~ArrowNavList() override;

    // The list that holds `widget`, or null.
    static ArrowNavList* of(const QWidget* widget);
    void registerRow(ArrowNavItem* row);
    void unregisterRow(ArrowNavItem* row);
    // The laid-out rows, top to bottom.
    std::vector<ArrowNavItem*> rows() const;
    // Handles a key press from inside the list; true when the focus moved or Enter opened the
    // focused row.
    bool handleKey(QKeyEvent* event);
    // Threads the focus chain through the list's controls in the order they are laid out. Done
    // when a key next walks the chain after the list's controls changed.
    void orderTabStops();
    bool orderPending() const { return orderPending_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void childEvent(QChildEvent* event) override;

private:
    void watch(QObject* object);
    void scheduleTabOrder();
    std::vector<QPointer<ArrowNavItem>> rows_;
    bool orderPending_ = false;
};

// One row of an ArrowNavList: it groups the row's controls and draws the focus outline (primary
// text colour when focused from the keyboard, accent colour when `selected`).
class ArrowNavItem : public QWidget {
    Q_OBJECT
public:
    // A null child is set later (`setChild`), once it is built inside the row: made in place, its
    // style is resolved once where it stays.
    explicit ArrowNavItem(QWidget* child, double radius = 6, int outlineMargin = 0, QWidget* parent = nullptr);
    // The row's one child (made with this row as its parent, or moved in).
    void setChild(QWidget* child);
    ~ArrowNavItem() override;

    void setSelected(bool selected);
    bool isSelected() const { return selected_; }
    // What Enter does while the focus is in the row (what a tap on it does); none: Enter passes on.
    void setActivation(std::function<void()> activate) { activate_ = std::move(activate); }
    bool activate();
    // Focuses the row's first focusable control; false when there is none.
    bool focusRow(bool forward);
    bool containsFocus() const;
    // The outline drawn now: 0 none, 1 keyboard focus, 2 selected.
    int outlineKind() const;

protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    friend class ArrowNavList;
    void refresh();

    class Outline;
    Outline* outline_;
    QPointer<ArrowNavList> list_;
    // Cut in the destructor: the children's teardown moves the focus after this object is gone.
    QMetaObject::Connection focusWatch_;
    std::function<void()> activate_;
    bool selected_ = false;
    bool keyboardFocus_ = false;
    // The outline the last refresh drew (outlineKind's values).
    int shownOutline_ = 0;
    double radius_;
    int margin_;
};

}  // namespace tallyhorn
