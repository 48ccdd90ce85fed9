#pragma once

#include <QtCore/QString>
#include <QtWidgets/QWidget>

#include <vector>

namespace tallyhorn {

// One row of the controls help: the keys and what they do.
struct HintRow {
    QString keys;
    QString action;
};

// The keyboard rows (wide adds Ctrl+5, Ctrl+\ and the longer Enter and Esc texts).
std::vector<HintRow> keyboardHints(bool wide);
// The gesture rows, worded for the mouse ("Drag") or touch ("Swipe").
std::vector<HintRow> gestureHints(bool mouse = false);
// The right-click row followed by the mouse gestures.
std::vector<HintRow> mouseHints();
// The side-panel rows (wide layouts only).
std::vector<HintRow> sidePanelHints();

// The help panel of every keyboard, side-panel and mouse control.
class ControlsHelp : public QWidget {
    Q_OBJECT
public:
    explicit ControlsHelp(QWidget* parent = nullptr);
    // The section titles shown now.
    QStringList sectionTitles() const;

protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void rebuild();
    bool wide_ = false;
    bool twoColumns_ = false;
    bool built_ = false;
    QStringList titles_;
};

}  // namespace tallyhorn
