#pragma once

#include <QtCore/QMargins>
#include <QtCore/QRectF>
#include <QtGui/QFont>
#include <QtWidgets/QLabel>

#include <array>
#include <cstdint>
#include <memory>
#include <utility>

class QPainter;
class QTextDocument;

namespace tallyhorn {

// A word-wrapped label that remembers its height for the last few widths it was asked about.
// A layout asks each of its labels again on every pass (a scroll area for the width with and
// without its bar, the minimum and the preferred height, each level above at its own preferred
// width), and a plain label shapes its whole text for every answer: in a long list that is most
// of a click's time. What it answers is shared by every label of the same text, font and insets:
// a datasheet repeats the same weapon and rule texts in many tiles, and a page made again (a
// theme switch, a unit opened again) measures nothing it measured before.
class WrapLabel : public QLabel {
public:
    explicit WrapLabel(const QString& text, QWidget* parent = nullptr);

    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    // How many times a label laid out its text to answer (for the tests and benchmarks).
    static std::uint64_t textLayouts();
    // The answers of one text, font and insets (shared).
    struct Measures;

    // How many times a rich text was laid out to be drawn (for the tests and benchmarks).
    static std::uint64_t documentLayouts();

protected:
    void changeEvent(QEvent* event) override;
    // Where a label draws its text: its contents less its margin and indent (labels that draw
    // their text themselves place it as a label does).
    QRectF textRect() const;
    // A rich text is drawn from one laid-out document per text, font and width, shared by every
    // label showing it; a label of its own lays its text out two or three times when first drawn.
    void paintEvent(QPaintEvent* event) override;
    // Draws a laid-out document in the text's place as a label draws its rich text: aligned
    // vertically within it, in the label's palette and foreground role, clipped to it.
    void drawDocument(QPainter& painter, const QRectF& rect, QTextDocument& document) const;

private:
    // Finds the shared answers again when what they are of has changed.
    void checkMeasured() const;
    // What the answers are of: the text, the font, the margins, frame and format. A style change
    // alone (every level a built page is moved down under a styled parent sends one) keeps them.
    mutable QString measured_;
    mutable QFont measuredFont_;
    mutable QMargins measuredMargins_;
    // margin, indent, frame width, format, wrapping, alignment, direction, minimum and maximum
    // size, dpi
    mutable std::array<int, 11> measuredInsets_{};
    mutable std::shared_ptr<Measures> measures_;
    mutable QString measuredKey_;  // what the shared answers are found by
    // The document this label drew last, at its width.
    std::shared_ptr<QTextDocument> drawn_;
    QString drawnKey_;
};

}  // namespace tallyhorn
