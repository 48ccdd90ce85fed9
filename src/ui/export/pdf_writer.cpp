/*
 * Turns texts prepared for export into PDF bytes held in memory. Both write functions pass a
 * drawing callback to document(), which sets up the writer, painter and page, lends the callback a
 * Flow and returns the finished bytes. Flow holds the position that everything shares, the y
 * coordinate on the current page: text() and table() measure a piece, make room for it, draw it
 * and move down, in that order. Missing fonts, a painter that does not start and an empty result
 * are reported as std::runtime_error.
 */
#include "ui/export/pdf_writer.h"

#include "app/util/qt_text.h"
#include "app/util/worker_thread.h"

#include <QtCore/QBuffer>
#include <QtCore/QCoreApplication>
#include <QtCore/QMutex>
#include <QtCore/QThread>
#include <QtGui/QFont>
#include <QtGui/QFontDatabase>
#include <QtGui/QFontMetricsF>
#include <QtGui/QPainter>
#include <QtGui/QPdfWriter>

#include <numeric>
#include <stdexcept>

namespace tallyhorn::pdf_writer {
namespace {

// The Roboto families of the bundled resources, registered once.
struct Fonts {
    QString regular, bold, italic;
};

// The mutex is there because drawings run on worker threads and two of them may get here together.
// `loaded` is filled only after all three families are found, so a failed load throws, leaves it
// empty and is tried again by the next call.
const Fonts& fonts() {
    static QMutex mutex;
    static std::optional<Fonts> loaded;
    QMutexLocker lock(&mutex);
    if (!loaded) {
        const auto family = [](const QString& resource) {
            const int id = QFontDatabase::addApplicationFont(resource);
            const QStringList families = id >= 0 ? QFontDatabase::applicationFontFamilies(id) : QStringList{};
            if (families.isEmpty()) throw std::runtime_error("Could not load " + resource.toStdString());
            return families.front();
        };
        loaded = Fonts{family(QStringLiteral(":/fonts/Roboto-Regular.ttf")), family(QStringLiteral(":/fonts/Roboto-Bold.ttf")),
                       family(QStringLiteral(":/fonts/Roboto-Italic.ttf"))};
    }
    return *loaded;
}

// Bold wins over italic in the choice of family; a call with both takes the bold family and still
// asks Qt for italic.
QFont font(double size, bool bold = false, bool italic = false) {
    const Fonts& f = fonts();
    QFont out(bold ? f.bold : italic ? f.italic : f.regular);
    out.setPointSizeF(size);
    out.setBold(bold);
    out.setItalic(italic);
    out.setKerning(true);
    return out;
}

// A flow of content down the pages: each piece asks for its height and moves to a new page when
// it does not fit (a piece taller than a page is drawn where it starts).
class Flow {
public:
    Flow(QPdfWriter& writer, QPainter& painter) : writer_(writer), painter_(painter) {
        // The area inside the margins: A4 is 595 by 842 points here, so margins of 32 leave 531 by
        // 778. y_ counts from the top of this area.
        const QRectF page = writer.pageLayout().paintRect(QPageLayout::Point);
        width_ = page.width();
        height_ = page.height();
    }
    double width() const { return width_; }
    QPainter& painter() { return painter_; }
    double y() const { return y_; }
    // Not checked against the end of the page: y_ may pass height_, and the next reserve() then
    // starts the new page.
    void space(double points) { y_ += points; }
    // Makes room for `height`, starting a new page when needed.
    void reserve(double height) {
        // The test of y_ keeps a piece taller than the page from leaving an empty page before it.
        // With a height of 778 and y_ at 770, a piece of 10 moves on, while one of 8 ends exactly
        // at 778 and stays.
        if (y_ > 0 && y_ + height > height_) {
            writer_.newPage();
            y_ = 0;
        }
    }
    // Lays the text out in a box far taller than a page, so only the width limits it. Font and
    // wrapping must match the later drawing, or the lines would not fit the height reserved. `f`
    // stays set on the painter.
    double textHeight(const QString& text, const QFont& f, double width) {
        painter_.setFont(f);
        return painter_.boundingRect(QRectF(0, 0, width, 1e6), Qt::TextWordWrap | Qt::AlignLeft, text).height();
    }
    void text(const QString& text, const QFont& f, double x = 0, double width = -1) {
        if (width < 0) width = width_;
        // Measured before reserve(), while the rectangle is built after it, because reserve() may
        // set y_ back to the top of a new page.
        const double h = textHeight(text, f, width);
        reserve(h);
        painter_.setFont(f);
        painter_.drawText(QRectF(x, y_, width, h), Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignTop, text);
        y_ += h;
    }

    // A table with a 0.5 point line on every edge, its columns sharing the width by factor.
    void table(const PdfTable& t, double cellSize, double keywordSize) {
        if (t.rows.empty()) return;
        std::vector<double> factors = t.widths;
        // The header decides the number of columns: missing factors become 1, surplus ones are
        // dropped. Factors {2, 1} under three headings become {2, 1, 1} with a sum of 4, which
        // splits 531 points into 265.5, 132.75 and 132.75.
        factors.resize(t.header.size(), 1.0);
        const double sum = std::accumulate(factors.begin(), factors.end(), 0.0);
        std::vector<double> widths;
        for (double f : factors) widths.push_back(width_ * f / sum);
        // The tallest cell sets the height. The 4 points taken off the width and the 2 added to
        // the height are the padding that drawRow leaves: 2 at each side, 1 above and 1 below.
        const auto rowHeight = [&](const std::vector<std::string>& cells, bool header) {
            double h = 0;
            for (std::size_t i = 0; i < cells.size() && i < widths.size(); ++i) {
                const bool small = !header && i < t.smallColumns.size() && t.smallColumns[i];
                h = std::max(h, textHeight(toQString(cells[i]), font(small ? keywordSize : cellSize, header), widths[i] - 4));
            }
            return h + 2;
        };
        // A row is reserved as a whole, so its cells stay on one page. Cells missing at the end
        // still get their box; cells beyond the header's columns are left out.
        const auto drawRow = [&](const std::vector<std::string>& cells, bool header) {
            const double h = rowHeight(cells, header);
            reserve(h);
            painter_.setPen(QPen(Qt::black, 0.5));
            double x = 0;
            for (std::size_t i = 0; i < widths.size(); ++i) {
                painter_.drawRect(QRectF(x, y_, widths[i], h));
                if (i < cells.size()) {
                    const bool small = !header && i < t.smallColumns.size() && t.smallColumns[i];
                    painter_.setFont(font(small ? keywordSize : cellSize, header));
                    painter_.drawText(QRectF(x + 2, y_ + 1, widths[i] - 4, h - 2), Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignTop,
                                      toQString(cells[i]));
                }
                x += widths[i];
            }
            y_ += h;
        };
        // The header is drawn once; rows that move to a new page carry on there without it.
        drawRow(t.header, true);
        for (const auto& row : t.rows) drawRow(row, false);
    }

private:
    QPdfWriter& writer_;
    QPainter& painter_;
    double width_ = 0, height_ = 0, y_ = 0;
};

// Calls `draw` before returning, so the callers' lambdas may capture their arguments by reference.
template <typename Draw>
QByteArray document(double margins, const QString& title, Draw draw) {
    fonts();  // fails before anything is drawn when the fonts are missing
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    {
        QPdfWriter writer(&buffer);
        writer.setTitle(title);
        writer.setCreator(QStringLiteral("Tallyhorn"));
        writer.setResolution(72);  // one unit is one point
        writer.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait,
                                         QMarginsF(margins, margins, margins, margins), QPageLayout::Point));
        // Declared after the writer so that it is destroyed first, also when `draw` throws: a
        // painter must not outlive its device.
        QPainter painter;
        if (!painter.begin(&writer)) throw std::runtime_error("Could not start the PDF document");
        painter.setPen(Qt::black);
        Flow flow(writer, painter);
        draw(flow);
        painter.end();
    }
    if (bytes.isEmpty()) throw std::runtime_error("The PDF document is empty");
    // The PDF engine rounds A4 to whole points; the exact size is put back in place. Both texts
    // have the same length, so every offset of the cross-reference table stays right.
    static const QByteArray rounded("/MediaBox [0 0 595.000000 842.000000]");
    static const QByteArray exact("/MediaBox [0 0 595.280000 841.890000]");
    static_assert(sizeof("/MediaBox [0 0 595.000000 842.000000]") == sizeof("/MediaBox [0 0 595.280000 841.890000]"));
    bytes.replace(rounded, exact);
    return bytes;
}

// A sub line that is empty or a lone dash, and a description of nothing but white space, are left
// out and take no height.
void entry(Flow& flow, const PdfTextEntry& e) {
    flow.space(1);
    flow.text(toQString(e.heading), font(6, true));
    if (!e.subLine.empty() && e.subLine != "-") flow.text(toQString(army_summary::cleanSummaryValue(e.subLine)), font(5));
    if (!QString::fromStdString(e.description).trimmed().isEmpty()) flow.text(toQString(e.description), font(5.5));
}

// Only the title line is reserved as one piece. Tables and entries reserve their own room, so a
// block can run over several pages.
void block(Flow& flow, const PdfUnitBlock& b) {
    // The title line: the title takes what the information leaves, both on one baseline.
    QPainter& p = flow.painter();
    const QFont titleFont = font(8, true), infoFont = font(7);
    p.setFont(infoFont);
    const double infoWidth = b.info.empty() ? 0 : QFontMetricsF(infoFont, p.device()).horizontalAdvance(toQString(b.info)) + 2;
    const double titleWidth = std::max(20.0, flow.width() - infoWidth);
    const double h = std::max(flow.textHeight(toQString(b.title), titleFont, titleWidth), flow.textHeight(toQString(b.info), infoFont, infoWidth + 1));
    flow.reserve(h);
    // Read after reserve(), which may have set it back to 0. Both texts are drawn at this y
    // without moving the flow, so space(h) below has to step past them.
    const double y = flow.y();
    p.setFont(titleFont);
    p.drawText(QRectF(0, y, titleWidth, h), Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignBottom, toQString(b.title));
    if (!b.info.empty()) {
        p.setFont(infoFont);
        p.drawText(QRectF(titleWidth, y, infoWidth, h), Qt::AlignRight | Qt::AlignBottom, toQString(b.info));
    }
    flow.space(h);
    if (!b.attachedTo.empty()) flow.text(toQString(b.attachedTo), font(6, false, true));
    if (!b.statTable.rows.empty()) {
        flow.space(1);
        flow.table(b.statTable, 6, 5);
    }
    if (!b.weaponTable.rows.empty()) {
        flow.space(3);
        flow.table(b.weaponTable, 6, 5);
    }
    for (const auto& e : b.entries) entry(flow, e);
    if (!b.keywords.empty()) {
        flow.space(1);
        flow.text(toQString(b.keywords), font(6, false, true));
    }
    flow.space(6);
}

}  // namespace

QByteArray writeListPdf(const std::string& header, const std::vector<PdfUnitBlock>& blocks, const std::vector<std::string>& headerLines) {
    return document(32, toQString(header), [&](Flow& flow) {
        flow.text(toQString(header), font(10, true));
        for (const auto& line : headerLines) flow.text(toQString(line), font(7));
        flow.space(4);
        for (const auto& b : blocks) block(flow, b);
    });
}

QByteArray writeSummaryPdf(const std::string& header, const std::vector<PdfTable>& tables) {
    return document(24, toQString(header), [&](Flow& flow) {
        flow.text(toQString(header + " - Summary"), font(11, true));
        flow.space(4);
        for (const auto& t : tables) {
            if (!t.title.empty()) {
                flow.text(toQString(t.title), font(7, true));
                flow.space(1);
            }
            flow.table(t, 6, 5);
            flow.space(4);
        }
    });
}

// What `draw` captures is used on the worker thread, possibly after this call has returned, so it
// must own its data or have it kept alive elsewhere.
Future<QByteArray> inBackground(std::function<QByteArray()> draw) {
    // The result is handed back on the event loop, where the waiting export runs.
    return onWorkerThread<QByteArray>(std::move(draw));
}

}  // namespace tallyhorn::pdf_writer
