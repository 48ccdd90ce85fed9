#pragma once

#include <QtWidgets/QWidget>

namespace tallyhorn {

// The marker above a full Drumvale page: views below it (labels, tips, dialogs opened from it)
// take the Drumvale colours. It holds its child and nothing else, and never asks the views
// below it to redraw.
class DruGameScreen : public QWidget {
    Q_OBJECT
public:
    // Wraps `child` (may be null, set later with setChild) without margins.
    explicit DruGameScreen(QWidget* child = nullptr, QWidget* parent = nullptr);

    void setChild(QWidget* child);
    QWidget* child() const { return child_; }

    // Whether a marker stands above the widget, however deep; the widget itself counts too.
    static bool isIn(const QWidget* widget);

private:
    QWidget* child_ = nullptr;
};

}  // namespace tallyhorn
