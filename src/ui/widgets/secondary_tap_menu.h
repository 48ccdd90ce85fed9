#pragma once

#include <QtWidgets/QWidget>

namespace tallyhorn {

// Wraps a row so that a right click anywhere on it opens the row's own pop-up menu (the menu of
// the first menu button found below it).
class SecondaryTapMenu : public QWidget {
    Q_OBJECT
public:
    explicit SecondaryTapMenu(QWidget* child, QWidget* parent = nullptr);

    // Walks the widgets below `at` depth-first, children in order, and opens the menu of the
    // first menu button; false (and nothing happens) when there is none.
    static bool openMenuIn(QWidget* at);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    void watch(QWidget* widget);
};

}  // namespace tallyhorn
