/*
 * Renders profiles as blocks of an optional heading, a grid of short values, keywords and long
 * texts. GenericProfileLayout decides which characteristic goes where and how many columns fit;
 * the code here makes the widgets and connects clicks to the handlers in the options.
 * ProfileCellGrid positions its cells by hand instead of using a QLayout, so it has to answer size
 * queries itself and tell its parent when its measurements change. The blocks are built once, in
 * the constructor.
 */
#include "ui/widgets/generic_profile_list.h"
#include "ui/theme/role_widgets.h"
#include "ui/widgets/role_labels.h"
#include "ui/widgets/wrap_label.h"

#include <QtGui/QIcon>
#include <QtGui/QMouseEvent>
#include <QtWidgets/QLabel>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QVBoxLayout>

#include <algorithm>

#include "app/util/qt_text.h"
#include "core/util/text_utils.h"
#include "core/view/generic_profile_layout.h"
#include "ui/widgets/flow_layout.h"
#include "ui/widgets/ui_utils.h"

namespace tallyhorn {

namespace {

// A blank value shows "-" even when it is modified; otherwise the trimmed value gets a trailing
// "*" for a modification.
QString shownValue(const Characteristic& c) {
    if (GenericProfileLayout::isBlank(c)) return QStringLiteral("-");
    QString v = toQString(TextUtils::trim(c.value));
    if (c.isModified) v += QLatin1Char('*');
    return v;
}

// A cell that runs its action on a click.
class TapCell : public QWidget {
public:
    TapCell(std::function<void()> onTap, QWidget* parent) : QWidget(parent), onTap_(std::move(onTap)) {
        setCursor(Qt::PointingHandCursor);
    }

protected:
    void mouseReleaseEvent(QMouseEvent* event) override {
        // Releasing outside the cell cancels the tap, as with an ordinary button.
        if (onTap_ && rect().contains(event->position().toPoint())) onTap_();
        QWidget::mouseReleaseEvent(event);
    }

private:
    std::function<void()> onTap_;
};

}  // namespace

ProfileCellGrid::ProfileCellGrid(bool iconMode, QWidget* parent) : QWidget(parent), iconMode_(iconMode) {
    setObjectName(QStringLiteral("profileCellGrid"));
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    // Makes a parent layout ask heightForWidth(), since fewer columns mean more rows and a taller
    // grid.
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

void ProfileCellGrid::addCell(QWidget* cell) {
    cell->setParent(this);
    cells_.push_back(cell);
    // Lays out the cells added so far again, because a new one can change the column count, the
    // widest cell and the row height for the others.
    place(width());
}

int ProfileCellGrid::widestCell() const {
    int widest = 0;
    for (auto* c : cells_) widest = std::max(widest, c->minimumSizeHint().width());
    return widest;
}

// Must use the same grid and row height as place(), or the height given to the parent would not
// match the rows drawn.
int ProfileCellGrid::heightForWidth(int width) const {
    const int widest = widestCell();
    const auto grid = GenericProfileLayout::gridFor(std::max(width, 1), cells_.size(), iconMode_, widest);
    int rowHeight = 0;
    for (auto* c : cells_) rowHeight = std::max(rowHeight, c->sizeHint().height());
    // Remembers the measurements behind this answer for event() to compare. None of the three
    // depends on the width, so queries for different widths between two changes store the same
    // values.
    answered_ = {widest, rowHeight, static_cast<int>(cells_.size())};
    // Rounds up to whole rows: 7 cells in 3 columns give (7 + 2) / 3 = 3 rows. An empty grid has
    // height 0.
    const int rows = cells_.empty() ? 0 : static_cast<int>((cells_.size() + grid.columns - 1) / grid.columns);
    return rows * rowHeight;
}

QSize ProfileCellGrid::sizeHint() const {
    // Prefers a single row: 6 text cells whose widest needs 48 pixels ask for 6 * 60 = 360.
    const int w = static_cast<int>(cells_.size()) * std::max(iconMode_ ? 36 : 60, widestCell());
    return {w, heightForWidth(w)};
}

QSize ProfileCellGrid::minimumSizeHint() const {
    // One cell's width is the least the grid accepts, leaving the rest to wrap into further rows.
    const int w = std::max(iconMode_ ? 30 : 52, widestCell());
    return {w, heightForWidth(w)};
}

void ProfileCellGrid::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    place(width());
}

bool ProfileCellGrid::event(QEvent* event) {
    // A cell's text changed size (the text scale): the columns are counted again. Only a change
    // in what the grid measures is asked of its parent: every cell's layout asks here when shown,
    // and each ask sends a new layout pass up the whole page.
    if (event->type() == QEvent::LayoutRequest) {
        // Placing first refreshes placedWith_, so the next line compares the current measurements
        // with those last reported to the parent. If a larger text raises the row height from 30
        // to 36 they differ and the parent is asked again; if they are equal the request stops
        // here.
        place(width());
        if (placedWith_ != answered_) updateGeometry();
    }
    return QWidget::event(event);
}

void ProfileCellGrid::place(int width) {
    const int widest = widestCell();
    const auto grid = GenericProfileLayout::gridFor(std::max(width, 1), cells_.size(), iconMode_, widest);
    columns_ = grid.columns;
    cellWidth_ = grid.cellWidth;
    int rowHeight = 0;
    for (auto* c : cells_) rowHeight = std::max(rowHeight, c->sizeHint().height());
    placedWith_ = {widest, rowHeight, static_cast<int>(cells_.size())};
    for (std::size_t i = 0; i < cells_.size(); ++i) {
        const int col = static_cast<int>(i % grid.columns);
        const int row = static_cast<int>(i / grid.columns);
        // Each cell ends where the next begins, both edges being rounded down from the same
        // product. A cellWidth of 33.4 gives edges 0, 33, 66 and 100, so widths of 33, 33 and 34
        // with no gaps or drift.
        const int x = static_cast<int>(col * grid.cellWidth);
        const int nextX = static_cast<int>((col + 1) * grid.cellWidth);
        cells_[i]->setGeometry(x, row * rowHeight, nextX - x, rowHeight);
    }
}

GenericProfileList::GenericProfileList(std::vector<Profile> profiles, Options options, QWidget* parent)
    : QWidget(parent), profiles_(std::move(profiles)), options_(std::move(options)) {
    setObjectName(QStringLiteral("genericProfileList"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);
    for (const auto& p : profiles_) layout->addWidget(profileBlock(p));
}

QWidget* GenericProfileList::keywordsWidget(const Characteristic& k, const std::function<void(const std::string& keyword)>& onKeyword,
                                            QWidget* parent) {
    // Without a handler the keywords become one italic text. It is escaped because the label
    // receives it inside markup, where a "<" in a keyword would otherwise be read as a tag.
    if (!onKeyword) {
        QString text = toQString(TextUtils::trim(k.value));
        if (k.isModified) text += QLatin1Char('*');
        auto* label = new MutedWrapLabel(QStringLiteral("<i>%1</i>").arg(text.toHtmlEscaped()), parent);
        label->setObjectName(QStringLiteral("genericKeywords"));
        label->setProperty("muted", true);
        label->setWordWrap(true);
        return label;
    }
    auto* chips = new QWidget(parent);
    chips->setObjectName(QStringLiteral("genericKeywordChips"));
    auto* flow = new FlowLayout(chips);
    std::string_view rest = k.value;
    while (true) {
        const auto comma = rest.find(',');
        // At the last keyword comma is npos, and substr() then takes the whole rest. Empty parts
        // are skipped, so "A, , B," makes two chips. The part is copied into a string because the
        // click handler keeps it after this view is gone.
        const std::string part(TextUtils::trim(rest.substr(0, comma)));
        if (!part.empty()) {
            QString label = toQString(part);
            // The mark is decided for each keyword here, while the plain text above carries one
            // for the whole value.
            if (k.isTokenModified(part)) label += QLatin1Char('*');
            auto* chip = new QToolButton(chips);
            chip->setObjectName(QStringLiteral("genericKeywordChip"));
            chip->setText(label);
            QObject::connect(chip, &QToolButton::clicked, chip, [onKeyword, part] { onKeyword(part); });
            flow->addWidget(chip);
        }
        if (comma == std::string_view::npos) break;
        rest.remove_prefix(comma + 1);
    }
    return chips;
}

QWidget* GenericProfileList::profileBlock(const Profile& profile) {
    auto* box = new QWidget(this);
    box->setObjectName(QStringLiteral("genericProfile"));
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    const auto arranged = GenericProfileLayout::of(profile);
    // The primary profile gets no heading; with no primary id set, each profile has one.
    if (!options_.primaryProfileId || *options_.primaryProfileId != profile.id) {
        QString heading = toQString(profile.name);
        if (options_.nameSuffix) heading += toQString(options_.nameSuffix(profile));
        auto* label = new QLabel(heading, box);
        label->setObjectName(QStringLiteral("genericProfileHeading"));
        label->setTextFormat(Qt::PlainText);
        QFont f = label->font();
        f.setBold(true);
        label->setFont(f);
        layout->addWidget(label);
    }
    if (arranged.hasGrid()) {
        // Icons are all or nothing: if statIcon lacks one for a single value, the whole grid shows
        // names, so the two styles don't mix in a row. The icons are collected before the grid is
        // made because its constructor needs the final mode.
        bool iconMode = static_cast<bool>(options_.statIcon);
        std::vector<std::optional<QIcon>> icons;
        for (const auto& c : arranged.shortValues) {
            icons.push_back(options_.statIcon ? options_.statIcon(c.name) : std::nullopt);
            iconMode = iconMode && icons.back().has_value();
        }
        auto* grid = new ProfileCellGrid(iconMode, box);
        for (std::size_t i = 0; i < arranged.shortValues.size(); ++i) {
            const auto& c = arranged.shortValues[i];
            // The name is copied since c belongs to the local arrangement, which ends with this
            // method. Capturing this works because the cell is a descendant of the list and is
            // destroyed with it.
            auto* cell = new TapCell([this, name = c.name] { if (options_.onTerm) options_.onTerm(name); }, grid);
            cell->setObjectName(QStringLiteral("profileCell"));
            auto* cl = new QVBoxLayout(cell);
            cl->setContentsMargins(0, 0, 2, 0);
            cl->setSpacing(0);
            if (iconMode) {
                auto* icon = new QLabel(cell);
                // Dereferencing relies on iconMode being true only when each entry holds an icon,
                // and on icons sharing the index order of shortValues.
                icon->setPixmap(icons[i]->pixmap(20, 20));
                cl->addWidget(icon);
            } else {
                auto* name = new MutedLabel(toQString(c.name), cell);
                name->setTextFormat(Qt::PlainText);
                name->setObjectName(QStringLiteral("profileCellName"));
                name->setProperty("muted", true);
                cl->addWidget(name);
            }
            auto* value = new QLabel(shownValue(c), cell);
            value->setTextFormat(Qt::PlainText);
            value->setObjectName(QStringLiteral("profileCellValue"));
            QFont vf = value->font();
            vf.setBold(true);
            value->setFont(vf);
            cl->addWidget(value);
            grid->addCell(cell);
        }
        layout->addWidget(grid);
    }
    if (arranged.keywords) layout->addWidget(keywordsWidget(*arranged.keywords, options_.onKeyword, box));
    for (const auto& c : arranged.longTexts) {
        QString html = UIUtils::ruleDialogHtml(toQString(TextUtils::trim(c.value)));
        // A text named "Description" stands without a label; others start with their name in bold,
        // escaped because the label is rich text.
        if (c.name != "Description") html = QStringLiteral("<b>%1:</b> ").arg(toQString(c.name).toHtmlEscaped()) + html;
        // Rich text is laid out again for every height asked: a datasheet asks hundreds of them.
        auto* label = new WrapLabel(html, box);
        label->setObjectName(QStringLiteral("genericLongText"));
        label->setTextFormat(Qt::RichText);
        label->setWordWrap(true);
        layout->addWidget(label);
    }
    return box;
}

}  // namespace tallyhorn
