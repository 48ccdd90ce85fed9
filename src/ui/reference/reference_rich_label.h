#pragma once

#include "ui/widgets/wrap_label.h"

#include <cstdint>
#include <memory>

namespace tallyhorn {

// A word-wrapped rich-text label of a reference page that lays its text out once per width: its
// hints are a label's, from one document per text and font kept for every label showing it, and
// it draws from that document at the width it measured. A label answers each hint and height
// from a document of its own, laid out again for every width asked and once more to put back the
// width it had: a datasheet's long rule texts took a fifth of a tile's click.
class ReferenceRichLabel : public WrapLabel {
public:
    explicit ReferenceRichLabel(const QString& html, QWidget* parent = nullptr);

    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    // How many times a text was laid out (for the tests and benchmarks).
    static std::uint64_t textLayouts();

    struct Shared;

protected:
    void changeEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    // What a label answers for `width` (negative: the width it would take), as a label measures.
    QSize sizeFor(int width) const;
    Shared& shared() const;
    // Whether this label is drawn from the shared document (rich, wrapped, only shown).
    bool ownDrawing() const;

    mutable std::shared_ptr<Shared> shared_;
    mutable QString sharedKey_;
};

// The same in the theme's secondary colour (its class is what the theme's sheet names).
class SecondaryReferenceRichLabel : public ReferenceRichLabel {
    Q_OBJECT
public:
    using ReferenceRichLabel::ReferenceRichLabel;
};

}  // namespace tallyhorn
