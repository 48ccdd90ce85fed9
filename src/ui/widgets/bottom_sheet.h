#pragma once

#include <QtCore/QPointer>
#include <QtCore/QVariant>
#include <QtWidgets/QWidget>

// Qt headers first (moc reads this header in C++17 mode).
#include "app/util/future.h"

namespace tallyhorn {

// A sheet that slides over the bottom of the window on a dimmed backdrop, at most 640 wide.
// Escape or a click on the backdrop closes it; its future completes with the closing value.
class BottomSheet : public QWidget {
    Q_OBJECT
public:
    static constexpr int maxWidth = 640;

    // Shows `content` in a sheet over the application root (over `host` when given).
    static BottomSheet* open(QWidget* content, QWidget* host = nullptr);

    Future<QVariant> result() const { return result_.future(); }
    QWidget* panel() const { return panel_; }
    // Closes the sheet with a value (also what Escape, a backdrop click and back do).
    void dismiss(const QVariant& value = {});

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    bool focusNextPrevChild(bool next) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    BottomSheet(QWidget* content, QWidget* host);
    void place();
    // The panel's controls that Tab visits, in focus-chain order.
    QList<QWidget*> tabStops() const;

    QWidget* panel_;
    Promise<QVariant> result_;
};

}  // namespace tallyhorn
