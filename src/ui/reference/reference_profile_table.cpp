/*
 * Paints a profile's short values as one grid widget and stacks it with headings, keywords and
 * long texts for a reference page. Size hints, painting and hit testing all start from the same
 * kept measures and the same column rule, so a tap lands on the cell that was drawn there. The
 * measures are taken on first need and dropped on a font change, while the cells stay as the
 * constructor received them. The list builder first has each profile sorted into kinds of value,
 * then adds a widget for each kind present.
 */
#include "ui/reference/reference_profile_table.h"
#include "ui/reference/reference_rich_label.h"

#include "app/util/qt_text.h"
#include "core/util/text_utils.h"
#include "core/view/generic_profile_layout.h"
#include "ui/theme/app_colors.h"
#include "ui/theme/app_theme.h"
#include "ui/widgets/generic_profile_list.h"
#include "ui/widgets/ui_utils.h"
#include "ui/widgets/wrap_label.h"

#include <QtCore/QEvent>
#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtWidgets/QLabel>
#include <QtWidgets/QVBoxLayout>

#include <algorithm>

namespace tallyhorn {
namespace {

// What a cell label leaves right of its text, and how it aligns it (a label's own defaults).
constexpr int kCellRightInset = 2;
constexpr int kTextFlags = Qt::AlignLeft | Qt::AlignVCenter | Qt::TextForceLeftToRight;

// A label's room for a line of plain text: its text box laid out in a 2000 pixel square.
QSize textBox(const QFontMetrics& metrics, const QString& text) {
    // No wrap flag is passed, so a text breaks only at its own newlines and the width found is its
    // natural one.
    return metrics.boundingRect(QRect(0, 0, 2000, 2000), Qt::AlignLeft, text).size();
}

// A blank value returns before the asterisk is added, so it shows a bare dash even when modified;
// a modified 4 shows as 4*.
QString shownValue(const ::tallyhorn::Characteristic& c) {
    if (GenericProfileLayout::isBlank(c)) return QStringLiteral("-");
    QString v = toQString(TextUtils::trim(c.value));
    if (c.isModified) v += QLatin1Char('*');
    return v;
}

}  // namespace

ReferenceValueGrid::ReferenceValueGrid(std::vector<Cell> cells, std::function<void(const std::string& term)> onTerm, QWidget* parent)
    : QWidget(parent), cells_(std::move(cells)), onTerm_(std::move(onTerm)) {
    setObjectName(QStringLiteral("referenceValueGrid"));
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    setCursor(Qt::PointingHandCursor);
}

QFont ReferenceValueGrid::valueFont() const {
    QFont bold = font();
    bold.setBold(true);
    return bold;
}

// Filled on the first call and kept until changeEvent resets it, so a returned reference must not
// be held across a font change. The heights are maxima over all cells, which lets every row share
// one height.
const ReferenceValueGrid::Measures& ReferenceValueGrid::measures() const {
    if (measures_) return *measures_;
    Measures m;
    const QFontMetrics names(font());
    const QFontMetrics values(valueFont());
    for (const Cell& cell : cells_) {
        const QSize name = textBox(names, cell.name);
        const QSize value = textBox(values, cell.value);
        m.nameHeight = std::max(m.nameHeight, name.height());
        m.valueHeight = std::max(m.valueHeight, value.height());
        // The inset is added here because nameRect and valueRect take it off again: a name 30 wide
        // over a value 41 wide needs a cell of 43.
        m.widest = std::max({m.widest, name.width() + kCellRightInset, value.width() + kCellRightInset});
    }
    measures_ = m;
    return *measures_;
}

int ReferenceValueGrid::columns() const {
    // A widget not yet given a size may be 0 wide; the grid is then worked out for 1 pixel.
    return GenericProfileLayout::gridFor(std::max(width(), 1), cells_.size(), false, measures().widest).columns;
}

int ReferenceValueGrid::heightForWidth(int width) const {
    const auto grid = GenericProfileLayout::gridFor(std::max(width, 1), cells_.size(), false, measures().widest);
    // Rounded up so that a part-filled last row counts: 7 cells in 3 columns give (7 + 2) / 3 = 3
    // rows. No cells give no height.
    const int rows = cells_.empty() ? 0 : static_cast<int>((cells_.size() + grid.columns - 1) / grid.columns);
    return rows * (measures().nameHeight + measures().valueHeight);
}

QSize ReferenceValueGrid::sizeHint() const {
    // Asks for room to put all cells side by side, at least 60 pixels each: 5 cells with a widest
    // of 48 ask for 300.
    const int w = static_cast<int>(cells_.size()) * std::max(60, measures().widest);
    return {w, heightForWidth(w)};
}

QSize ReferenceValueGrid::minimumSizeHint() const {
    // One widest cell, but not under 52 pixels; the height is what the grid takes at that narrow
    // width.
    const int w = std::max(52, measures().widest);
    return {w, heightForWidth(w)};
}

QRect ReferenceValueGrid::cellRect(std::size_t index) const {
    const auto grid = GenericProfileLayout::gridFor(std::max(width(), 1), cells_.size(), false, measures().widest);
    const int rowHeight = measures().nameHeight + measures().valueHeight;
    const int col = static_cast<int>(index % grid.columns);
    const int row = static_cast<int>(index / grid.columns);
    // Both edges are cut to whole pixels from the running product, so neighbours meet without a
    // gap or overlap. With a cellWidth of 66.5 the left edges are 0, 66 and 133, making the first
    // two cells 66 and 67 wide.
    const int x = static_cast<int>(col * grid.cellWidth);
    const int nextX = static_cast<int>((col + 1) * grid.cellWidth);
    return {x, row * rowHeight, nextX - x, rowHeight};
}

QRect ReferenceValueGrid::nameRect(std::size_t index) const {
    const QRect cell = cellRect(index);
    return {cell.x(), cell.y(), cell.width() - kCellRightInset, measures().nameHeight};
}

// Starts where the name's strip ends; the two strips together fill the row height of cellRect.
QRect ReferenceValueGrid::valueRect(std::size_t index) const {
    const QRect cell = cellRect(index);
    return {cell.x(), cell.y() + measures().nameHeight, cell.width() - kCellRightInset, measures().valueHeight};
}

void ReferenceValueGrid::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // The colours the page's labels take: a value in the text colour, its name muted.
    const QColor nameInk = AppTheme::mutedTextOnAny();
    const QColor valueInk = AppColors::primaryText();
    const QFont nameFont = font();
    const QFont boldFont = valueFont();
    for (std::size_t i = 0; i < cells_.size(); ++i) {
        const QRect name = nameRect(i);
        const QRect value = valueRect(i);
        // Each text clipped to its own box, as a label is to itself.
        painter.setClipRect(name);
        painter.setFont(nameFont);
        painter.setPen(nameInk);
        painter.drawText(name, kTextFlags, cells_[i].name);
        // This replaces the name's clip instead of narrowing it; the value lies wholly outside the
        // name's box and would vanish under an intersection.
        painter.setClipRect(value);
        painter.setFont(boldFont);
        painter.setPen(valueInk);
        painter.drawText(value, kTextFlags, cells_[i].value);
    }
}

void ReferenceValueGrid::changeEvent(QEvent* event) {
    // A text-size switch: the cells are measured again, and the page asked for their new room.
    if (event->type() == QEvent::FontChange) {
        // Reset ahead of updateGeometry, so the sizes the layout asks for next come from the new
        // font.
        measures_.reset();
        updateGeometry();
    }
    QWidget::changeEvent(event);
}

// Empty for a point beside the last cell of a part-filled row, since only real cells are tried.
std::optional<std::size_t> ReferenceValueGrid::cellAt(const QPoint& at) const {
    for (std::size_t i = 0; i < cells_.size(); ++i)
        if (cellRect(i).contains(at)) return i;
    return std::nullopt;
}

void ReferenceValueGrid::mousePressEvent(QMouseEvent* event) {
    pressed_ = cellAt(event->position().toPoint());
    // Left to the page above, as a cell of labels left it.
    QWidget::mousePressEvent(event);
}

void ReferenceValueGrid::mouseReleaseEvent(QMouseEvent* event) {
    // A tap is a press and a release on the same cell.
    const auto released = cellAt(event->position().toPoint());
    // Cleared whatever the outcome, so an old press cannot pair with a later release.
    const auto pressed = std::exchange(pressed_, std::nullopt);
    // Two empty results compare equal, hence the separate test of released. Pressing cell 2 and
    // letting go on cell 3 calls nothing.
    if (onTerm_ && released && released == pressed) onTerm_(cells_[*released].name.toStdString());
    QWidget::mouseReleaseEvent(event);
}

QWidget* referenceProfileList(std::vector<Profile> profiles, const std::optional<std::string>& primaryProfileId,
                              std::function<void(const std::string& keyword)> onKeyword,
                              std::function<void(const std::string& term)> onTerm, QWidget* parent) {
    // Everything below hangs from this widget by Qt parentage and is deleted with it; without a
    // parent the caller owns the list. No profiles give an empty widget.
    auto* list = new QWidget(parent);
    list->setObjectName(QStringLiteral("genericProfileList"));
    auto* layout = new QVBoxLayout(list);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);
    for (const Profile& profile : profiles) {
        auto* box = new QWidget(list);
        box->setObjectName(QStringLiteral("genericProfile"));
        auto* column = new QVBoxLayout(box);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(4);
        const auto arranged = GenericProfileLayout::of(profile);
        // Matched by id, not by name; with no primary id every profile gets its heading.
        if (!primaryProfileId || *primaryProfileId != profile.id) {
            auto* heading = new QLabel(toQString(profile.name), box);
            heading->setObjectName(QStringLiteral("genericProfileHeading"));
            // Keeps a name that contains markup characters from being read as rich text.
            heading->setTextFormat(Qt::PlainText);
            QFont f = heading->font();
            f.setBold(true);
            heading->setFont(f);
            column->addWidget(heading);
        }
        if (arranged.hasGrid()) {
            std::vector<ReferenceValueGrid::Cell> cells;
            // The name stored here is also what onTerm receives on a tap, so it is kept
            // undecorated, unlike the value.
            for (const ::tallyhorn::Characteristic& c : arranged.shortValues) cells.push_back({toQString(c.name), shownValue(c)});
            column->addWidget(new ReferenceValueGrid(std::move(cells), onTerm, box));
        }
        if (arranged.keywords) column->addWidget(GenericProfileList::keywordsWidget(*arranged.keywords, onKeyword, box));
        for (const ::tallyhorn::Characteristic& c : arranged.longTexts) {
            QString html = UIUtils::ruleDialogHtml(toQString(TextUtils::trim(c.value)));
            // The name is escaped because it joins a string that is read as HTML. A text named
            // exactly Description goes without the bold lead-in.
            if (c.name != "Description") html = QStringLiteral("<b>%1:</b> ").arg(toQString(c.name).toHtmlEscaped()) + html;
            // Laid out once per width: a datasheet's rule texts are most of what its cards measure.
            auto* label = new ReferenceRichLabel(html, box);
            label->setObjectName(QStringLiteral("genericLongText"));
            column->addWidget(label);
        }
        layout->addWidget(box);
    }
    return list;
}

}  // namespace tallyhorn
