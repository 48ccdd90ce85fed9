#pragma once

#include <QtWidgets/QLabel>

#include <array>
#include <utility>

namespace tallyhorn {

// A word-wrapped label that remembers its height for the last few widths it was asked about.
// A layout asks each of its labels again on every pass (a scroll area for the width with and
// without its bar, the minimum and the preferred height), and a plain label shapes its whole
// text for every answer: in a long list that is most of a click's time.
class WrapLabel : public QLabel {
public:
    explicit WrapLabel(const QString& text, QWidget* parent = nullptr);

    int heightForWidth(int width) const override;

protected:
    void changeEvent(QEvent* event) override;

private:
    mutable QString measured_;  // the text the heights are of
    // Width and height; width 0: free. A scroll area's page is asked at more widths than four in
    // one showing (its minimum and preferred widths, the viewport's with and without the bar and
    // the widths tried between), and four slots pushed out the widths asked again.
    mutable std::array<std::pair<int, int>, 16> heights_{};
    mutable std::size_t next_ = 0;
};

}  // namespace tallyhorn
