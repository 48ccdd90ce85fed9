#pragma once

#include <QtCore/QMargins>
#include <QtGui/QFont>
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
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void changeEvent(QEvent* event) override;

private:
    // Forgets the heights and hints when what they are of has changed.
    void checkMeasured() const;
    // What the heights are of: the text, the font, the margins, frame and format. A style change
    // alone (every level a built page is moved down under a styled parent sends one) keeps them.
    mutable QString measured_;
    mutable QFont measuredFont_;
    mutable QMargins measuredMargins_;
    mutable std::array<int, 5> measuredInsets_{};  // margin, indent, frame width, format, wrapping
    // Width and height; width 0: free. A scroll area's page is asked at more widths than four in
    // one showing (its minimum and preferred widths, the viewport's with and without the bar and
    // the widths tried between), and four slots pushed out the widths asked again.
    mutable std::array<std::pair<int, int>, 16> heights_{};
    mutable std::size_t next_ = 0;
    // QLabel forgets its own hints on every style change.
    mutable QSize sizeHint_;
    mutable QSize minimumSizeHint_;
};

}  // namespace tallyhorn
