#include "ui/widgets/wrap_label.h"

#include <QtCore/QEvent>
#include <QtCore/QHash>
#include <QtGui/QAbstractTextDocumentLayout>
#include <QtGui/QPainter>
#include <QtGui/QTextDocument>
#include <QtGui/QTextFrame>
#include <QtWidgets/QStyleOption>

#include <cmath>

namespace tallyhorn {

struct WrapLabel::Measures {
    // Width and height; width 0: free. A scroll area's page is asked at more widths than four in
    // one showing (its minimum and preferred widths, the viewport's with and without the bar and
    // the widths tried between), and four slots pushed out the widths asked again.
    std::array<std::pair<int, int>, 16> heights{};
    std::size_t next = 0;
    QSize sizeHint;
    QSize minimumSizeHint;
};

namespace {

std::uint64_t layouts = 0;

// The answers of every text measured lately, by what they are of. Dropped whole when full: a
// label keeps the answers it holds, and a text shown again is measured once more.
QHash<QString, std::shared_ptr<WrapLabel::Measures>>& shared() {
    static QHash<QString, std::shared_ptr<WrapLabel::Measures>> measures;
    return measures;
}
constexpr qsizetype kSharedTexts = 4096;

std::uint64_t documentLayoutCount = 0;

// Laid-out documents by text, font, insets and width; fewer than the answers (each holds its
// whole layout). A label keeps the one it draws.
QHash<QString, std::shared_ptr<QTextDocument>>& documents() {
    static QHash<QString, std::shared_ptr<QTextDocument>> laidOut;
    return laidOut;
}
constexpr qsizetype kSharedDocuments = 512;

}  // namespace

std::uint64_t WrapLabel::textLayouts() { return layouts; }
std::uint64_t WrapLabel::documentLayouts() { return documentLayoutCount; }

WrapLabel::WrapLabel(const QString& text, QWidget* parent) : QLabel(text, parent) { setWordWrap(true); }

void WrapLabel::checkMeasured() const {
    // The text is compared, not followed: QLabel::setText is not virtual.
    // A label's hints are also at least its minimum size.
    const std::array<int, 11> insets{margin(),        indent(),       frameWidth(),     int(textFormat()),
                                     int(wordWrap()), int(alignment()), int(layoutDirection()), minimumWidth(),
                                     minimumHeight(), maximumWidth(), logicalDpiY()};
    if (measures_ && measured_ == text() && measuredFont_ == font() && measuredMargins_ == contentsMargins() && measuredInsets_ == insets)
        return;
    measured_ = text();
    measuredFont_ = font();
    measuredMargins_ = contentsMargins();
    measuredInsets_ = insets;
    // A label with a buddy draws its mnemonic, which others of its text do not: its own answers.
    if (buddy()) {
        measures_ = std::make_shared<Measures>();
        measuredKey_.clear();
        return;
    }
    QString key = measuredFont_.toString();
    for (int v : insets) key += QLatin1Char('|') + QString::number(v);
    for (int v : {measuredMargins_.left(), measuredMargins_.top(), measuredMargins_.right(), measuredMargins_.bottom()})
        key += QLatin1Char('|') + QString::number(v);
    key += QLatin1Char('\n') + measured_;
    measuredKey_ = key;
    auto& all = shared();
    auto found = all.find(key);
    if (found == all.end()) {
        if (all.size() >= kSharedTexts) all.clear();
        found = all.insert(key, std::make_shared<Measures>());
    }
    measures_ = found.value();
}

// A label measured before it is polished is polished while it measures (a label made in a shown
// page is laid out with it): its font may change meanwhile, and with it what the answers are of.
// Each answer is kept under what it was measured with, looked up again after.

QSize WrapLabel::sizeHint() const {
    checkMeasured();
    if (!measures_->sizeHint.isValid()) {
        ++layouts;
        const QSize hint = QLabel::sizeHint();
        checkMeasured();
        measures_->sizeHint = hint;
    }
    return measures_->sizeHint;
}

QSize WrapLabel::minimumSizeHint() const {
    checkMeasured();
    if (!measures_->minimumSizeHint.isValid()) {
        ++layouts;
        const QSize hint = QLabel::minimumSizeHint();
        checkMeasured();
        measures_->minimumSizeHint = hint;
    }
    return measures_->minimumSizeHint;
}

int WrapLabel::heightForWidth(int width) const {
    checkMeasured();
    for (const auto& [w, h] : measures_->heights)
        if (w == width && w != 0) return h;
    ++layouts;
    const int height = QLabel::heightForWidth(width);
    checkMeasured();
    measures_->heights[measures_->next] = {width, height};
    measures_->next = (measures_->next + 1) % measures_->heights.size();
    return height;
}

void WrapLabel::changeEvent(QEvent* event) {
    // A font or margins change every answer (and are compared again when asked); a style change
    // that brings neither keeps them.
    switch (event->type()) {
        case QEvent::FontChange:
        case QEvent::ContentsRectChange:
        case QEvent::LayoutDirectionChange:
            measures_.reset();
            break;
        default:
            break;
    }
    QLabel::changeEvent(event);
}

QRectF WrapLabel::textRect() const {
    QRectF rect = contentsRect();
    rect.adjust(margin(), margin(), -margin(), -margin());
    const int align = QStyle::visualAlignment(layoutDirection(), alignment());
    int inset = indent();
    if (inset < 0 && frameWidth()) inset = fontMetrics().horizontalAdvance(QLatin1Char('x')) / 2 - margin();
    if (inset > 0) {
        if (align & Qt::AlignLeft) rect.setLeft(rect.left() + inset);
        else if (align & Qt::AlignRight) rect.setRight(rect.right() - inset);
        if (align & Qt::AlignTop) rect.setTop(rect.top() + inset);
        else if (align & Qt::AlignBottom) rect.setBottom(rect.bottom() - inset);
    }
    return rect;
}

void WrapLabel::paintEvent(QPaintEvent* event) {
    // What a label draws by its own document is drawn here the same way from the shared one: rich
    // text that is only shown (no selection, no link focus, no mnemonic; a link taken by the
    // mouse draws nothing of its own).
    checkMeasured();
    if (textFormat() != Qt::RichText || !wordWrap() || (textInteractionFlags() & ~Qt::LinksAccessibleByMouse) || measuredKey_.isEmpty() ||
        !pixmap().isNull()) {
        QLabel::paintEvent(event);
        return;
    }
    QPainter painter(this);
    drawFrame(&painter);
    const QRectF rect = textRect();
    const QString key = measuredKey_ + QLatin1Char('@') + QString::number(rect.width());
    if (!drawn_ || drawnKey_ != key) {
        auto& all = documents();
        auto found = all.find(key);
        if (found == all.end()) {
            if (all.size() >= kSharedDocuments) all.clear();
            auto document = std::make_shared<QTextDocument>();
            document->setUndoRedoEnabled(false);
            document->setDefaultFont(font());
            document->setHtml(text());
            QTextOption option = document->defaultTextOption();
            option.setAlignment(alignment());
            option.setWrapMode(QTextOption::WordWrap);
            document->setDefaultTextOption(option);
            QTextFrameFormat frame = document->rootFrame()->frameFormat();
            frame.setMargin(0);
            document->rootFrame()->setFrameFormat(frame);
            document->setTextWidth(rect.width());
            ++documentLayoutCount;
            found = all.insert(key, std::move(document));
        }
        drawn_ = found.value();
        drawnKey_ = key;
    }
    drawDocument(painter, rect, *drawn_);
}

void WrapLabel::drawDocument(QPainter& painter, const QRectF& rect, QTextDocument& document) const {
    const qreal textHeight = document.documentLayout()->documentSize().height();
    qreal top = rect.top();
    if (alignment() & Qt::AlignVCenter) top += std::max((rect.height() - textHeight) / 2, qreal(0));
    else if (alignment() & Qt::AlignBottom) top += std::max(rect.height() - textHeight, qreal(0));
    QStyleOption styleOption;
    styleOption.initFrom(this);
    QAbstractTextDocumentLayout::PaintContext context;
    context.palette = styleOption.palette;
    if (foregroundRole() != QPalette::Text && isEnabled()) context.palette.setColor(QPalette::Text, context.palette.color(foregroundRole()));
    painter.translate(rect.left(), top);
    painter.setClipRect(QRectF(0, 0, rect.width(), rect.height()));
    document.documentLayout()->draw(&painter, context);
}

}  // namespace tallyhorn
