#pragma once

#include <QtWidgets/QScrollArea>

namespace tallyhorn {

// A scroll area that measures its content only while it is shown. A plain one lays out its whole
// content on every style change and layout request, and a page built first and then placed under
// a styled parent gets one style change per level it is moved down: thousands of labels shaped
// again each time. Hidden, the change is noted and the content measured once the area is shown.
// (setWidget still measures at once: give it the content before the content is filled.)
class ShownScrollArea : public QScrollArea {
public:
    explicit ShownScrollArea(QWidget* parent = nullptr);

protected:
    bool event(QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    bool stale_ = false;
};

}  // namespace tallyhorn
