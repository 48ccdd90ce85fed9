#include "ui/reference/reference_rich_label.h"

#include <QtCore/QEvent>
#include <QtCore/QHash>
#include <QtGui/QAbstractTextDocumentLayout>
#include <QtGui/QPainter>
#include <QtGui/QTextDocument>
#include <QtGui/QTextFrame>
#include <QtWidgets/QStyle>
#include <QtWidgets/QStyleOption>

#include <algorithm>
#include <cmath>
#include <vector>

namespace tallyhorn {

namespace {

std::uint64_t layoutCount = 0;

}  // namespace

// One text in one font: its document, the width it was last laid out at, and what was measured.
struct ReferenceRichLabel::Shared {
    QTextDocument document;
    qreal laidOutAt = -2;
    // The text's room laid out at a width (by width), and the width it would take.
    std::vector<std::pair<int, QSizeF>> sizes;
    std::optional<QSizeF> natural;

    void layOut(qreal width) {
        if (laidOutAt == width) return;
        document.setTextWidth(width);
        laidOutAt = width;
        ++layoutCount;
    }
    QSizeF at(int width) {
        for (const auto& [w, size] : sizes)
            if (w == width) return size;
        layOut(width);
        const QSizeF size = document.size();
        // Widths asked again and again are few: the view's, the page's and those a layout tries.
        if (sizes.size() >= 16) sizes.erase(sizes.begin());
        sizes.emplace_back(width, size);
        return size;
    }
    // The width the text would take, as a document adjusts its size to its text.
    QSizeF adjusted() {
        if (natural) return *natural;
        // Three or four layouts of its own; the last at the text's ideal width.
        document.adjustSize();
        layoutCount += 4;
        laidOutAt = document.textWidth();
        natural = document.size();
        return *natural;
    }
};

namespace {

// The shared documents by text, font and alignment; dropped whole when full (a label keeps the
// one it holds).
QHash<QString, std::shared_ptr<ReferenceRichLabel::Shared>>& documents() {
    static QHash<QString, std::shared_ptr<ReferenceRichLabel::Shared>> all;
    return all;
}
constexpr qsizetype kSharedDocuments = 1024;

}  // namespace

std::uint64_t ReferenceRichLabel::textLayouts() { return layoutCount; }

ReferenceRichLabel::ReferenceRichLabel(const QString& html, QWidget* parent) : WrapLabel(QString(), parent) {
    setTextFormat(Qt::RichText);
    setWordWrap(true);
    setText(html);
}

bool ReferenceRichLabel::ownDrawing() const {
    return textFormat() == Qt::RichText && wordWrap() && !(textInteractionFlags() & ~Qt::LinksAccessibleByMouse) && pixmap().isNull() &&
           !buddy();
}

ReferenceRichLabel::Shared& ReferenceRichLabel::shared() const {
    const QString key = font().toString() + QLatin1Char('|') + QString::number(int(alignment())) + QLatin1Char('|') +
                        QString::number(logicalDpiY()) + QLatin1Char('\n') + text();
    if (shared_ && sharedKey_ == key) return *shared_;
    sharedKey_ = key;
    auto& all = documents();
    auto found = all.find(key);
    if (found == all.end()) {
        if (all.size() >= kSharedDocuments) all.clear();
        auto made = std::make_shared<Shared>();
        // As a label sets up the document it measures and draws its rich text from.
        made->document.setUndoRedoEnabled(false);
        made->document.setDefaultFont(font());
        made->document.setHtml(text());
        QTextOption option = made->document.defaultTextOption();
        option.setAlignment(alignment());
        option.setWrapMode(QTextOption::WordWrap);
        made->document.setDefaultTextOption(option);
        QTextFrameFormat frame = made->document.rootFrame()->frameFormat();
        frame.setMargin(0);
        made->document.rootFrame()->setFrameFormat(frame);
        found = all.insert(key, std::move(made));
    }
    shared_ = found.value();
    return *shared_;
}

QSize ReferenceRichLabel::sizeFor(int width) const {
    // A label's arithmetic: its margin on each side, an indent where it is aligned, its contents
    // margins around, and at least its minimum size.
    int hextra = 2 * margin();
    int vextra = hextra;
    int inset = indent();
    if (inset < 0 && frameWidth()) inset = fontMetrics().horizontalAdvance(QLatin1Char('x')) - margin() * 2;
    const int align = QStyle::visualAlignment(layoutDirection(), alignment());
    if (inset > 0) {
        if ((align & Qt::AlignLeft) || (align & Qt::AlignRight)) hextra += inset;
        if ((align & Qt::AlignTop) || (align & Qt::AlignBottom)) vextra += inset;
    }
    const QMargins m = contentsMargins();
    const QSizeF text = width >= 0 ? shared().at(std::max(width - hextra - m.left() - m.right(), 0)) : shared().adjusted();
    const QSize room(static_cast<int>(std::ceil(text.width())) + hextra, static_cast<int>(std::ceil(text.height())) + vextra);
    return (room + QSize(m.left() + m.right(), m.top() + m.bottom())).expandedTo(minimumSize());
}

int ReferenceRichLabel::heightForWidth(int width) const {
    if (!ownDrawing()) return WrapLabel::heightForWidth(width);
    return sizeFor(width).height();
}

QSize ReferenceRichLabel::sizeHint() const {
    if (!ownDrawing()) return WrapLabel::sizeHint();
    ensurePolished();
    return sizeFor(-1);
}

QSize ReferenceRichLabel::minimumSizeHint() const {
    if (!ownDrawing()) return WrapLabel::minimumSizeHint();
    ensurePolished();
    // A label's least room: one line's height, as wide as its widest word, no taller than its hint.
    const QSize hint = sizeFor(-1);
    QSize least(sizeFor(0).width(), sizeFor(QWIDGETSIZE_MAX).height());
    if (hint.height() < least.height()) least.setHeight(hint.height());
    return least;
}

void ReferenceRichLabel::changeEvent(QEvent* event) {
    // A font change is a new key, looked up on the next measure; the page is asked for room again.
    if (event->type() == QEvent::FontChange || event->type() == QEvent::ContentsRectChange) shared_.reset();
    WrapLabel::changeEvent(event);
}

void ReferenceRichLabel::paintEvent(QPaintEvent* event) {
    if (!ownDrawing()) {
        WrapLabel::paintEvent(event);
        return;
    }
    // Drawn as a label draws its rich text, from the document laid out at this width.
    QPainter painter(this);
    drawFrame(&painter);
    const QRectF rect = textRect();
    Shared& text = shared();
    text.layOut(rect.width());
    drawDocument(painter, rect, text.document);
}

}  // namespace tallyhorn
