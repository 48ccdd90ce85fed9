/*
 * Shows how models spread over the painting stages, as a ring with a legend and as a column of
 * expandable lists. The donut turns its counts and points into categories once, in the
 * constructor; the ring gets a copy of them and the legend is written from the same list, so order
 * and colours agree. After that only the arrangement changes: unless a width was fixed, each
 * resize chooses again between legend beside and legend below. The dots of legend and list
 * headings come from one drawing function.
 */
#include "ui/hobby/hobby_stage_donut.h"

#include "app/util/qt_text.h"
#include "ui/theme/app_colors.h"
#include "ui/theme/app_theme.h"
#include "ui/theme/text_style.h"
#include "ui/theme/painted_pixmap.h"
#include "ui/widgets/collapsible_card.h"

#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtGui/QResizeEvent>
#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QToolButton>

#include <cmath>

namespace tallyhorn {

// The canvas is in device pixels while the drawing is in logical ones: at ratio 2 it is 20 by 20,
// but the painter still sees 10 by 10. The circle runs from 0.5 to 9.5, so its 1-wide outline ends
// exactly at the edge and isn't clipped. The painter must end before the image is handed on.
QPixmap hobbyDotPixmap(const QColor& colour, qreal ratio) {
    QImage canvas = pixmapCanvas(QSize(10, 10) * ratio);
    canvas.setDevicePixelRatio(ratio);
    QPainter p(&canvas);
    p.setRenderHint(QPainter::Antialiasing);
    QColor border = AppColors::primaryText();
    border.setAlphaF(0.25f);
    p.setPen(QPen(border, 1));
    p.setBrush(colour);
    p.drawEllipse(QRectF(0.5, 0.5, 9, 9));
    p.end();
    return keptPixmap(canvas);
}

namespace {

// Stage colours are plain RGB numbers; the top byte is filled with full alpha, so 0x2E8B8B becomes
// 0xFF2E8B8B.
QColor hobbyStageDonutOpaque(std::uint32_t rgb) { return QColor(QRgb(0xFF000000u | rgb)); }

QLabel* dot(const QColor& colour, QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setObjectName(QStringLiteral("hobbyDot"));
    label->setFixedSize(10, 10);
    label->setPixmap(hobbyDotPixmap(colour, parent->devicePixelRatioF()));
    return label;
}

// The ring: segments by count in category order, outlined in the background colour.
class DonutChart : public QWidget {
public:
    DonutChart(std::vector<HobbyDonutCategory> categories, QString text, QString label, QColor background, QWidget* parent)
        : QWidget(parent), categories_(std::move(categories)), text_(std::move(text)), label_(std::move(label)), background_(background) {
        setObjectName(QStringLiteral("hobbyDonutChart"));
        setFixedSize(150, 150);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QPointF centre(width() / 2.0, height() / 2.0);
        // At the fixed size of 150 the outer radius is 0.8 * 75 = 60 and the inner one 0.68 * 60 =
        // 40.8, which leaves a band of 19.2.
        const double outer = 0.8 * (width() / 2.0);
        const double inner = 0.68 * outer;
        std::int64_t sum = 0;
        for (const auto& c : categories_) sum += c.count;
        // Guards the division below; with a sum of 0 the centre text isn't drawn either.
        if (sum <= 0) return;
        double start = 90.0;  // from the top, clockwise
        const QRectF outerBox(centre.x() - outer, centre.y() - outer, 2 * outer, 2 * outer);
        const QRectF innerBox(centre.x() - inner, centre.y() - inner, 2 * inner, 2 * inner);
        for (const auto& c : categories_) {
            // Qt counts angles anticlockwise from three o'clock, so the negative span runs
            // clockwise. Counts of 3 and 1 give spans of -270 and -90: the first segment goes from
            // 90 to -180, the second from there to -270, which is the top again.
            const double span = -360.0 * static_cast<double>(c.count) / static_cast<double>(sum);
            QPainterPath segment;
            segment.arcMoveTo(outerBox, start);
            segment.arcTo(outerBox, start, span);
            // Joins the end of the outer arc to the inner one and runs back along it, hence the
            // reversed span; closing the path draws the other straight edge.
            segment.arcTo(innerBox, start + span, -span);
            segment.closeSubpath();
            // The outline in the background colour looks like a gap between segments. A lone
            // segment is a full ring, where an outline would show as a seam at the top, so it gets
            // no pen.
            p.setPen(QPen(background_, categories_.size() > 1 ? 1.5 : 0.0));
            if (categories_.size() == 1) p.setPen(Qt::NoPen);
            p.setBrush(hobbyStageDonutOpaque(c.color));
            p.drawPath(segment);
            start += span;
        }
        const QFont big = TextStyle::font(18, QFont::Bold);
        const QFont small = TextStyle::font(10);
        const QFontMetricsF bigMetrics(big), smallMetrics(small);
        const double blockHeight = bigMetrics.height() + smallMetrics.height();
        // The two lines of text are centred as one block, so the larger figure sits slightly above
        // the middle and its label right below.
        const double top = centre.y() - blockHeight / 2;
        p.setFont(big);
        p.setPen(AppColors::primaryText());
        p.drawText(QRectF(0, top, width(), bigMetrics.height()), Qt::AlignHCenter | Qt::AlignVCenter, text_);
        p.setFont(small);
        p.setPen(AppColors::mutedText());
        p.drawText(QRectF(0, top + bigMetrics.height(), width(), smallMetrics.height()), Qt::AlignHCenter | Qt::AlignVCenter, label_);
    }

private:
    std::vector<HobbyDonutCategory> categories_;
    QString text_, label_;
    QColor background_;
};

}  // namespace

HobbyStageDonut::HobbyStageDonut(Fields fields, QWidget* parent) : QWidget(parent), fields_(std::move(fields)) {
    setObjectName(QStringLiteral("hobbyStageDonut"));
    // Must run before the test below, which relies on the finished categories. On the early return
    // box_ stays null, and arrange() takes that as nothing to lay out.
    categories_ = hobbyDonutCategories(fields_.stageCounts, fields_.stagePoints);
    if (fields_.totalModels < 1 || categories_.empty()) {
        // Nothing to show, and no room taken.
        setFixedSize(0, 0);
        hide();
        return;
    }
    const QColor background = fields_.background.value_or(AppColors::cardBackground());
    box_ = new QBoxLayout(QBoxLayout::TopToBottom, this);
    box_->setContentsMargins(0, 0, 0, 0);
    box_->addWidget(new DonutChart(categories_, fields_.centreText, fields_.centreLabel, background, this), 0, Qt::AlignLeft | Qt::AlignTop);
    auto* legend = new QWidget(this);
    legend->setObjectName(QStringLiteral("hobbyDonutLegend"));
    auto* rows = new QVBoxLayout(legend);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(6);
    for (const auto& c : categories_) {
        auto* row = new QWidget(legend);
        row->setObjectName(QStringLiteral("hobbyLegendRow"));
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(0, 0, 0, 0);
        line->setSpacing(8);
        line->addWidget(dot(hobbyStageDonutOpaque(c.color), row));
        auto* text = new QLabel(row);
        text->setObjectName(QStringLiteral("hobbyLegendText"));
        text->setTextFormat(Qt::RichText);
        text->setWordWrap(true);
        // The colours and texts go in through one arg() call, so a label that contains something
        // like %1 isn't taken for a placeholder. Label and figures are escaped because the text is
        // rich text. The double blanks are replaced after the escaping, which would otherwise turn
        // the & of &nbsp; into visible text; left as blanks, they would collapse into one.
        text->setText(QStringLiteral("<span style=\"font-weight:500; color:%1;\">%2</span><span style=\"font-size:small; color:%3;\">%4</span>")
                          .arg(AppTheme::css(AppColors::primaryText()), toQString(c.label).toHtmlEscaped(),
                               AppTheme::css(AppColors::secondaryText()),
                               toQString(hobbyLegendFigures(c, fields_.totalModels)).toHtmlEscaped().replace(QStringLiteral("  "), QStringLiteral("&nbsp;&nbsp;"))));
        line->addWidget(text, 1);
        rows->addWidget(row);
    }
    rows->addStretch(1);
    box_->addWidget(legend, 1);
    arrange(fields_.width.value_or(width()));
}

HobbyStageDonut::Layout HobbyStageDonut::layoutFor(double width) { return width >= 380 ? Layout::sideBySide : Layout::stacked; }

// Switches the direction of the existing layout, so ring and legend are kept and not built again.
// A width of 380 puts them side by side with a gap of 16, 379 stacks them with 12.
void HobbyStageDonut::arrange(double width) {
    if (!box_) return;
    layout_ = layoutFor(width);
    if (layout_ == Layout::sideBySide) {
        box_->setDirection(QBoxLayout::LeftToRight);
        box_->setSpacing(16);
    } else {
        box_->setDirection(QBoxLayout::TopToBottom);
        box_->setSpacing(12);
    }
}

void HobbyStageDonut::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // A width given in the fields has already settled the layout in the constructor, so later
    // sizes don't change it.
    if (!fields_.width) arrange(event->size().width());
}

HobbyStageBreakdown::HobbyStageBreakdown(const std::vector<HobbyStageBreakdownSection>& sections, QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("hobbyStageBreakdown"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    for (const auto& section : sections) {
        auto* card = new CollapsibleCard(toQString(hobbyBreakdownHeading(section)), true, this);
        card->setObjectName(QStringLiteral("hobbyBreakdownSection"));
        QToolButton* header = card->headerButton();
        header->setIcon(QIcon(hobbyDotPixmap(hobbyStageDonutOpaque(section.color), devicePixelRatioF())));
        header->setIconSize(QSize(10, 10));
        QFont bold = header->font();
        bold.setBold(true);
        header->setFont(bold);
        for (const auto& text : section.lines) {
            const QString line = toQString(text);
            // The line is split at its first blank to colour the count apart from the name: "3
            // Rock Golems" gives "3 " and "Rock Golems". The blank stays with the count because
            // the row has no spacing. A line without one is shown whole as the count.
            const int blank = line.indexOf(' ');
            auto* row = new QWidget(card);
            row->setObjectName(QStringLiteral("hobbyBreakdownLine"));
            auto* h = new QHBoxLayout(row);
            h->setContentsMargins(0, 0, 0, 0);
            h->setSpacing(0);
            auto* count = new QLabel(blank < 0 ? line : line.left(blank + 1), row);
            count->setObjectName(QStringLiteral("lineCount"));
            AppTheme::styleWith(count, [] { return QStringLiteral("color: %1; font-weight: 600;").arg(AppTheme::css(AppColors::accentColor())); });
            h->addWidget(count);
            if (blank >= 0) {
                auto* name = new QLabel(line.mid(blank + 1), row);
                name->setObjectName(QStringLiteral("lineName"));
                name->setWordWrap(true);
                AppTheme::styleWith(name, [] { return QStringLiteral("color: %1;").arg(AppTheme::css(AppColors::primaryText())); });
                h->addWidget(name, 1);
            } else {
                h->addStretch(1);
            }
            card->body()->addWidget(row);
        }
        column->addWidget(card);
    }
}

}  // namespace tallyhorn
