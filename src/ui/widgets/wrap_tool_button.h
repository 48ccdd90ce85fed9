#pragma once

#include <QtWidgets/QToolButton>

#include <array>
#include <utility>

namespace tallyhorn {

// A tool button whose text wraps onto more lines when its row is narrow: a plain tool button
// asks for its whole text on one line as its least width, so a long name (a bodyguard with its
// Leaders) pushes whatever stands beside it out of view.
class WrapToolButton : public QToolButton {
public:
    explicit WrapToolButton(QWidget* parent = nullptr);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    bool event(QEvent* event) override;

private:
    // The room around the text: what the style gives a text-only tool button.
    QSize padding() const;
    QRect textRect() const;
    // The heights at the last widths asked for, while text, font and style are the same: a row
    // of tiles asks again at every layout pass (at its least and its given width), and each
    // answer shapes the text anew. A style change or polish forgets them (the padding may change).
    mutable std::array<std::pair<int, int>, 4> measured_{{{-1, -1}, {-1, -1}, {-1, -1}, {-1, -1}}};
    mutable std::size_t nextMeasured_ = 0;
    mutable QString measuredText_;
    mutable QFont measuredFont_;
};

}  // namespace tallyhorn
